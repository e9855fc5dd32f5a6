// The records of organizer views and how they follow changes of the trees.
#include "views.h"

#include <algorithm>

#include "display_calls.h"
#include "files.h"
#include "qel/bus.h"
#include "search.h"
#include "tree_control.h"

namespace org {

namespace {

// The flag of a form whose view is locked: its views are not rebuilt.
constexpr uint32_t kFormFlagLocked = 10;

std::vector<View*>& Views() {
  static std::vector<View*> views;
  return views;
}

// A depth, not a switch: batches may nest, and only the outermost end refreshes.
int g_batch = 0;
// Bare pointers, each listed once; the two functions for leaving and deleted items take them out
// before they go stale.
std::vector<Item*> g_batched;
bool g_closingAll = false;
bool g_wait = false;

// The selection moves to the next sibling, else the previous one, else the
// parent, when the item it is on (or an ancestor of it) goes away.
void MoveSelectionOff(View* view, Item* leaving) {
  if (view->selected == nullptr || !IsAncestorOrSelf(leaving, view->selected)) return;
  // Must run while the item is still linked, since its neighbours are read here. Among A, B and C,
  // losing B selects C, losing C selects B, and losing an only child selects the parent.
  Item* to = leaving->next != nullptr ? leaving->next : leaving->prev != nullptr ? leaving->prev : leaving->parent;
  view->selected = to;
}

void Broadcast(uint16_t event, QelWord object) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, event, &result, 4, 0, 0, object, 0);
}

// Compares pointers without reading the record, so it can be asked about a view that may already
// be freed.
bool Listed(const std::vector<View*>& list, const View* view) {
  return std::find(list.begin(), list.end(), view) != list.end();
}

}  // namespace

const std::vector<View*>& AllViews() { return Views(); }
bool ClosingAllViews() { return g_closingAll; }

View* FindView(QelWord object) {
  if (object == 0) return nullptr;
  for (View* v : Views()) {
    if (v->object == object) return v;
  }
  return nullptr;
}

View* FindViewByTree(HWND hwnd) {
  // Views without a window hold a null handle, so a null search would otherwise find one of them.
  if (hwnd == nullptr) return nullptr;
  for (View* v : Views()) {
    if (v->tree == hwnd) return v;
  }
  return nullptr;
}

View* MakeView(QelWord object) {
  if (View* v = FindView(object)) return v;
  View* v = new View;
  v->object = object;
  v->root = CurrentRoot();
  Views().insert(Views().begin(), v);
  return v;
}

// A second call for the same view does nothing. The view leaves the list before others are told,
// and its root is copied before the record is freed.
void RemoveView(View* view) {
  auto& views = Views();
  if (!Listed(views, view)) return;
  views.erase(std::remove(views.begin(), views.end(), view), views.end());
  SearchViewRemoved(view);
  Item* root = view->root;
  delete view;
  if (root != nullptr && IsLive(root)) UserFileViewClosed(root);
}

void RemoveAllViews() {
  // Tells the window procedure to leave the records alone, so that each view is removed by this
  // loop and not also by its window's end.
  g_closingAll = true;
  std::vector<View*> all = Views();
  for (View* v : all) {
    if (v->tree != nullptr && IsWindow(v->tree)) DestroyWindow(v->tree);
    RemoveView(v);
  }
  Views().clear();
  g_closingAll = false;
}

void CloseViewsBelow(Item* root) {
  // Collected first, because removal changes the list being walked. The broadcast may itself close
  // views, so each is checked before and after it.
  std::vector<View*> closing;
  for (View* v : Views()) {
    if (v->root != nullptr && IsAncestorOrSelf(root, v->root)) closing.push_back(v);
  }
  for (View* v : closing) {
    if (!Listed(Views(), v)) continue;
    Broadcast(EVENT_ORG_VIEW_CLOSE, v->object);
    if (!Listed(Views(), v)) continue;
    // The view leaves before its window goes: the window's end then finds
    // no view of its own to remove.
    HWND tree = v->tree;
    RemoveView(v);
    if (tree != nullptr && IsWindow(tree)) DestroyWindow(tree);
  }
}

bool HiddenInView(const View* view, const Item* item) {
  if (view->hidden.empty()) return false;
  for (const Item* n = item; n != nullptr; n = n->parent) {
    if (std::find(view->hidden.begin(), view->hidden.end(), n) != view->hidden.end()) return true;
  }
  return false;
}

bool SelectInView(View* view, Item* item) {
  if (view == nullptr || item == nullptr || HiddenInView(view, item)) return false;
  // Only closed folders below the view's root are opened. Refresh can run other code, so the view
  // and item are checked after each one.
  for (Item* a = item->parent; a != nullptr && a != view->root; a = a->parent) {
    if ((a->flags & ORG_FLAG_FOLDER) && !(a->flags & ORG_FLAG_OPEN)) {
      a->flags |= ORG_FLAG_OPEN;
      MarkChanged(a);
      Refresh(a);
      if (!Listed(Views(), view) || !IsLive(item)) return false;
    }
  }
  view->selected = item;
  if (view->tree != nullptr) {
    int line = ViewLineOf(view, item);
    if (line >= 0) SendMessage(view->tree, TREE_SET_CURRENT, static_cast<WPARAM>(line), 0);
  }
  return true;
}

std::vector<Item*> SelectedItems(View* view) {
  std::vector<Item*> items;
  if (view == nullptr) return items;
  if (view->tree != nullptr) {
    LRESULT count = SendMessage(view->tree, TREE_SELECTED_COUNT, 0, 0);
    if (count > 0) {
      std::vector<int32_t> lines(static_cast<size_t>(count));
      LRESULT n = SendMessage(view->tree, TREE_GET_SELECTED, 0, reinterpret_cast<LPARAM>(lines.data()));
      // Bounded by both answers, so the buffer is not overrun if the two disagree.
      for (LRESULT i = 0; i < n && i < count; ++i) {
        if (Item* item = ViewItemAt(view, lines[static_cast<size_t>(i)])) items.push_back(item);
      }
    }
  } else if (view->selected != nullptr) {
    items.push_back(view->selected);
  }
  // An item whose ancestor is listed goes with that ancestor.
  std::vector<Item*> kept;
  for (Item* i : items) {
    bool covered = false;
    // IsAncestorOrSelf is also true for the item itself, hence the first test. With a folder and
    // its child both selected, only the folder stays, and the child is not moved or deleted twice.
    for (Item* other : items) covered = covered || (other != i && IsAncestorOrSelf(other, i));
    if (!covered) kept.push_back(i);
  }
  return kept;
}

// Only this item is taken out of the batch; items below it stay queued, unlike in
// ViewsSubtreeDeleting.
void ViewsItemLeaving(Item* item) {
  LinesChanged();
  for (View* v : Views()) MoveSelectionOff(v, item);
  auto& b = g_batched;
  b.erase(std::remove(b.begin(), b.end(), item), b.end());
}

void ViewsSubtreeDeleting(Item* item) {
  LinesChanged();
  // Views rooted in the subtree are closed first; the loop then repairs the selection and hidden
  // list of those that remain.
  CloseViewsBelow(item);
  for (View* v : Views()) {
    MoveSelectionOff(v, item);
    auto& h = v->hidden;
    h.erase(std::remove_if(h.begin(), h.end(), [item](Item* x) { return IsAncestorOrSelf(item, x); }), h.end());
  }
  auto& b = g_batched;
  b.erase(std::remove_if(b.begin(), b.end(), [item](Item* x) { return IsAncestorOrSelf(item, x); }), b.end());
  if (NextViewRoot() != nullptr && IsAncestorOrSelf(item, NextViewRoot())) NextViewRoot() = nullptr;
}

void Refresh(Item* item) {
  if (item == nullptr) return;
  if (g_batch > 0) {
    // Collected once however often it changes, so a batch refreshes and saves it a single time.
    if (std::find(g_batched.begin(), g_batched.end(), item) == g_batched.end()) g_batched.push_back(item);
    return;
  }
  LinesChanged();
  // A copy is walked because the broadcast and the reload may remove views, and each one is
  // checked against the live list before use.
  std::vector<View*> views = Views();
  for (View* v : views) {
    if (!Listed(Views(), v) || !IsLive(item)) continue;
    if (v->root == nullptr || !IsAncestorOrSelf(v->root, item)) continue;
    // A selection inside a closed folder moves up to the folder, so that
    // it stays visible.
    if (v->selected != nullptr) {
      Item* shown = v->selected;
      // The climb goes on to the view's root, so the outermost closed folder wins: with A and B
      // both closed and B inside A, a selection in B moves to A.
      for (Item* a = v->selected->parent; a != nullptr && a != v->root; a = a->parent) {
        if (!(a->flags & ORG_FLAG_OPEN)) shown = a;
      }
      v->selected = shown;
    }
    if (v->tree == nullptr) continue;
    if ((item->flags & ORG_FLAG_FOLDER) && !FormHasFlag(v->object, kFormFlagLocked)) {
      Broadcast(EVENT_ORG_VIEW_RELOAD, v->object);
      if (!Listed(Views(), v)) continue;
      ReloadView(v);
    } else {
      RedrawItem(v, item);
    }
  }
  // The tree is saved even if no view shows the item, but not if a handler deleted it.
  if (!IsLive(item)) return;
  Item* top = TopRoot(item);
  if (!(top->flags & ORG_FLAG_DEFERRED_SAVE)) SaveTree(top, false);
}

void BeginBatch() { ++g_batch; }

void EndBatch() {
  // An end without a begin is ignored.
  if (g_batch == 0 || --g_batch > 0) return;
  std::vector<Item*> items;
  // Emptied before the loop, with the depth already 0, so these calls refresh at once. Items in
  // the local list are no longer taken out on deletion, so each is checked for life first.
  items.swap(g_batched);
  for (Item* i : items) {
    if (IsLive(i)) Refresh(i);
  }
}

void SetWaitFlag(bool on) { g_wait = on; }
bool WaitFlag() { return g_wait; }

}  // namespace org
