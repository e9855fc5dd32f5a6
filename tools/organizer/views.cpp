// The records of organizer views and how they follow changes of the trees.
#include "views.h"

#include <algorithm>

#include "files.h"
#include "qel/bus.h"

namespace org {

namespace {

std::vector<View*>& Views() {
  static std::vector<View*> views;
  return views;
}

int g_batch = 0;
std::vector<Item*> g_batched;

// The selection moves to the next sibling, else the previous one, else the
// parent, when the item it is on (or an ancestor of it) goes away.
void MoveSelectionOff(View* view, Item* leaving) {
  if (view->selected == nullptr || !IsAncestorOrSelf(leaving, view->selected)) return;
  Item* to = leaving->next != nullptr ? leaving->next : leaving->prev != nullptr ? leaving->prev : leaving->parent;
  view->selected = to;
}

void Broadcast(uint16_t event, QelWord object) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, event, &result, 4, 0, 0, object, 0);
}

}  // namespace

View* FindView(QelWord object) {
  for (View* v : Views()) {
    if (v->object == object) return v;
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

void RemoveView(View* view) {
  auto& views = Views();
  views.erase(std::remove(views.begin(), views.end(), view), views.end());
  delete view;
}

void RemoveAllViews() {
  for (View* v : Views()) delete v;
  Views().clear();
}

void CloseViewsBelow(Item* root) {
  std::vector<View*> closing;
  for (View* v : Views()) {
    if (v->root != nullptr && IsAncestorOrSelf(root, v->root)) closing.push_back(v);
  }
  for (View* v : closing) {
    Broadcast(EVENT_ORG_VIEW_CLOSE, v->object);
    if (std::find(Views().begin(), Views().end(), v) != Views().end()) RemoveView(v);
  }
}

bool HiddenInView(const View* view, const Item* item) {
  for (const Item* n = item; n != nullptr; n = n->parent) {
    if (std::find(view->hidden.begin(), view->hidden.end(), n) != view->hidden.end()) return true;
  }
  return false;
}

bool SelectInView(View* view, Item* item) {
  if (view == nullptr || item == nullptr || HiddenInView(view, item)) return false;
  for (Item* a = item->parent; a != nullptr && a != view->root; a = a->parent) {
    if ((a->flags & ORG_FLAG_FOLDER) && !(a->flags & ORG_FLAG_OPEN)) {
      a->flags |= ORG_FLAG_OPEN;
      MarkChanged(a);
      Refresh(a);
    }
  }
  view->selected = item;
  return true;
}

void ViewsItemLeaving(Item* item) {
  for (View* v : Views()) MoveSelectionOff(v, item);
  auto& b = g_batched;
  b.erase(std::remove(b.begin(), b.end(), item), b.end());
}

void ViewsSubtreeDeleting(Item* item) {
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
    if (std::find(g_batched.begin(), g_batched.end(), item) == g_batched.end()) g_batched.push_back(item);
    return;
  }
  // A view whose selection is inside a closed folder shows the folder.
  for (View* v : Views()) {
    if (v->root == nullptr || !IsAncestorOrSelf(v->root, item) || v->selected == nullptr) continue;
    Item* shown = v->selected;
    for (Item* a = v->selected->parent; a != nullptr && a != v->root; a = a->parent) {
      if (!(a->flags & ORG_FLAG_OPEN)) shown = a;
    }
    v->selected = shown;
  }
  Item* top = TopRoot(item);
  if (!(top->flags & ORG_FLAG_DEFERRED_SAVE)) SaveTree(top, false);
}

void BeginBatch() { ++g_batch; }

void EndBatch() {
  if (g_batch == 0 || --g_batch > 0) return;
  std::vector<Item*> items;
  items.swap(g_batched);
  for (Item* i : items) {
    if (IsLive(i)) Refresh(i);
  }
}

}  // namespace org
