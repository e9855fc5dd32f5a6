// Organizer views: a form object of a host form that shows the items below
// a root. This holds each view's record (root, selection, hidden items,
// options) and how views follow the trees; the tree window that draws a
// view is made by the organizer's window code.
#pragma once

#include <vector>

#include "items.h"
#include "qel/core_types.h"

namespace org {

struct View {
  QelWord object = 0;        // the form object
  Item* root = nullptr;
  Item* selected = nullptr;
  bool showRoot = false;     // the root is the first line
  bool fullRow = false;
  bool multiSelect = true;
  bool deleteKey = true;
  std::vector<Item*> hidden;  // items not shown, with their subtrees
};

// The view of a form object; null when the object is not an organizer view.
View* FindView(QelWord object);
// The view of the object, made with the current root when new.
View* MakeView(QelWord object);
void RemoveView(View* view);
// Every view whose root lies in the subtree of root is told to close
// (EVENT_ORG_VIEW_CLOSE) and removed.
void CloseViewsBelow(Item* root);
void RemoveAllViews();
// True when item or one of its ancestors is hidden in the view.
bool HiddenInView(const View* view, const Item* item);
// Selects the item in the view, opening its closed ancestors.
bool SelectInView(View* view, Item* item);

// Refreshing after a change: views showing the item follow it, then the
// item's tree is saved unless its root defers saving. While a batch runs the
// items are collected and refreshed when it ends.
void Refresh(Item* item);
void BeginBatch();
void EndBatch();

}  // namespace org
