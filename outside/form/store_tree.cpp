// The tree: linking objects, the walks, and the lookups by id.
#include <vector>

#include "store_internal.h"

namespace qelform {

namespace {

// The child must have no parent yet, so an object that moves has to go through QelformUnlink
// first. The current root can't be linked below anything.
bool CanLink(const FormObject* parent, const FormObject* child) {
  if (!IsLive(parent) || !IsLive(child) || child->parent != nullptr || child == S().root) return false;
  // A child never goes below itself.
  for (const FormObject* p = parent; p != nullptr; p = p->parent)
    if (p == child) return false;
  return true;
}

}  // namespace

bool IsWithin(const FormObject* object, const FormObject* ancestor) {
  for (const FormObject* p = object; p != nullptr; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

// Settles which of several objects with one id is meant: the scope itself, else the first below it
// in tree order, else the one with the lowest number. With no scope the number decides at once.
FormObject* FirstInWalk(const ObjectList& candidates, FormObject* scope) {
  if (candidates.empty()) return nullptr;
  if (candidates.size() == 1) return candidates[0];
  if (scope != nullptr) {
    for (const FormObject* c : candidates)
      if (c == scope) return scope;
    for (FormObject* o = QelformNextObject(scope, nullptr); o != nullptr; o = QelformNextObject(scope, o))
      for (FormObject* c : candidates)
        if (c == o) return o;
  }
  FormObject* oldest = candidates[0];
  for (FormObject* c : candidates)
    if (c->number < oldest->number) oldest = c;
  return oldest;
}

}  // namespace qelform

using namespace qelform;

// Rescope comes last, once the parent and sibling links are set; the two inserts below and
// QelformUnlink keep the same order.
uint32_t QelformAppendChild(FormObject* parent, FormObject* child) {
  if (!CanLink(parent, child)) return 0;
  FormObject* last = parent->lastChild;
  child->parent = parent;
  child->prevSibling = last;
  child->nextSibling = nullptr;
  if (last) {
    last->nextSibling = child;
  } else {
    parent->firstChild = child;
  }
  parent->lastChild = child;
  parent->childCount++;
  Rescope(child);
  return 1;
}

uint32_t QelformInsertChild(FormObject* parent, FormObject* child) { return QelformAppendChild(parent, child); }

// Passing one object as both arguments is refused: the reference has a parent, and CanLink takes
// no child that has one.
uint32_t QelformInsertBefore(FormObject* reference, FormObject* object) {
  if (!IsLive(reference) || reference->parent == nullptr || !CanLink(reference->parent, object)) return 0;
  FormObject* parent = reference->parent;
  object->parent = parent;
  object->nextSibling = reference;
  object->prevSibling = reference->prevSibling;
  if (reference->prevSibling) {
    reference->prevSibling->nextSibling = object;
  } else {
    parent->firstChild = object;
  }
  reference->prevSibling = object;
  parent->childCount++;
  Rescope(object);
  return 1;
}

uint32_t QelformInsertAfter(FormObject* reference, FormObject* object) {
  if (!IsLive(reference) || reference->parent == nullptr || !CanLink(reference->parent, object)) return 0;
  object->parent = reference->parent;
  object->prevSibling = reference;
  object->nextSibling = reference->nextSibling;
  if (reference->nextSibling) {
    reference->nextSibling->prevSibling = object;
  } else {
    reference->parent->lastChild = object;
  }
  reference->nextSibling = object;
  reference->parent->childCount++;
  Rescope(object);
  return 1;
}

// Takes the object out with everything below it still attached. Of children A, B and C, unlinking
// B joins A to C and lowers the count to 2.
uint32_t QelformUnlink(FormObject* object) {
  if (!IsLive(object) || object->parent == nullptr) return 0;
  FormObject* parent = object->parent;
  if (parent->firstChild == object) parent->firstChild = object->nextSibling;
  if (parent->lastChild == object) parent->lastChild = object->prevSibling;
  if (object->prevSibling) object->prevSibling->nextSibling = object->nextSibling;
  if (object->nextSibling) object->nextSibling->prevSibling = object->prevSibling;
  if (parent->childCount > 0) parent->childCount--;
  // Cleared after the neighbours are joined, since those steps read these links.
  object->parent = object->prevSibling = object->nextSibling = nullptr;
  Rescope(object);
  return 1;
}

// An object with the root flag loses its children but stays live itself.
uint32_t QelformDestroy(FormObject* object) {
  if (!IsLive(object)) return 0;
  if (QelformTestFlag(object, FORM_FLAG_ROOT_OBJECT)) {
    // Emptied: what lies below goes with its windows (a window left over
    // would stay on the screen bound to nothing).
    while (FormObject* child = object->firstChild) {
      QelformClose(child);
      // A child with the root flag outlives QelformClose, because QelformDestroy merely empties
      // it. Without Retire here the loop would meet the same first child again and again.
      if (object->firstChild == child) Retire(child);
    }
    return 1;
  }
  Retire(object);
  return 1;
}

// Gathers the windows before destroying the first, because destroying one sends messages whose
// handlers can change the tree in the middle of a walk. The object itself goes last.
uint32_t QelformClose(FormObject* object) {
  if (!IsLive(object)) return 0;
  // Root objects (flag 39) stay, and so do their windows (the frame's).
  std::vector<HWND> windows;
  auto keep = [](FormObject* o) { return o->hwnd != nullptr && !QelformTestFlag(o, FORM_FLAG_ROOT_OBJECT); };
  if (keep(object)) windows.push_back(object->hwnd);
  for (FormObject* o = QelformNextObject(object, nullptr); o != nullptr; o = QelformNextObject(object, o))
    if (keep(o)) windows.push_back(o->hwnd);
  for (HWND h : windows) {
    if (!IsWindow(h)) continue;  // went with a window destroyed before it
    const LONG_PTR style = GetWindowLongPtr(h, GWL_STYLE);
    if ((style & WS_CHILD) == 0) {
      ShowWindow(h, SW_HIDE);
      DestroyWindow(h);
    } else if ((GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_MDICHILD) != 0) {
      // Win32 has an MDI child closed by its MDI client, the parent window, rather than by
      // DestroyWindow.
      SendMessage(GetParent(h), WM_MDIDESTROY, reinterpret_cast<WPARAM>(h), 0);
    } else {
      DestroyWindow(h);
    }
  }
  // The end of its windows may have taken the object along, so it is checked again before it is
  // destroyed.
  return IsLive(object) ? QelformDestroy(object) : 1;
}

// Indexes start at 1: for children A and B, index 2 gives B, while 0 and 3 give null.
FormObject* QelformGetChildByIndex(FormObject* parent, uint32_t index) {
  if (!IsLive(parent) || index == 0) return nullptr;
  FormObject* c = parent->firstChild;
  for (uint32_t i = 1; c != nullptr && i < index; ++i) c = c->nextSibling;
  return c;
}

uint32_t QelformGetChildIndex(FormObject* object) {
  if (!IsLive(object) || object->parent == nullptr) return 0;
  uint32_t i = 1;
  for (FormObject* c = object->parent->firstChild; c != nullptr && c != object; c = c->nextSibling) ++i;
  return i;
}

// One step of a walk that visits parents before children and leaves out start itself. For start F
// with children A and B, and A1 below A, the steps give A, A1, B, null. No state is kept between
// calls, so a previous object that is no longer live ends the walk; take the next one before
// destroying it.
FormObject* QelformNextObject(FormObject* start, FormObject* previous) {
  if (start == nullptr) start = S().root;
  if (!IsLive(start)) return nullptr;
  if (previous == nullptr) return start->firstChild;
  if (!IsLive(previous)) return nullptr;
  if (previous->firstChild != nullptr) return previous->firstChild;
  for (FormObject* o = previous; o != nullptr && o != start; o = o->parent)
    if (o->nextSibling != nullptr) return o->nextSibling;
  return nullptr;
}

FormObject* QelformNextOfKind(FormObject* start, FormObject* previous, uint8_t kind) {
  FormObject* o = QelformNextObject(start, previous);
  while (o != nullptr && o->kind != kind) o = QelformNextObject(start, o);
  return o;
}

// The object itself counts and the nearest form wins, so inside a form held by another form the
// inner one is returned.
FormObject* QelformGetTopLevel(FormObject* object) {
  if (!IsLive(object)) return nullptr;
  for (FormObject* p = object; p != nullptr; p = p->parent)
    if (p->kind == FORM_KIND_FORM) return p;
  return nullptr;
}

void QelformActivateRoot(FormObject* root) {
  if (IsLive(root)) S().root = root;
}

FormObject* QelformGetRoot(void) { return S().root; }

FormObject* QelformFindByGid(uint32_t gid, FormObject* start) {
  if (gid == 0) return nullptr;
  Store& s = S();
  bool more = false;
  FormObject* first = s.byGid.First(gid, &more);
  if (first == nullptr) return nullptr;
  if (start != nullptr && !IsLive(start)) return nullptr;
  if (!more) return start == nullptr || IsWithin(first, start) ? first : nullptr;
  // The GID repeats: the first in the walk, among those below start.
  ObjectList candidates = decltype(s.byGid)::Chain(first);
  // Filtered first, because FirstInWalk returns a lone candidate without looking at the scope and
  // may fall back on one outside it.
  if (start != nullptr) std::erase_if(candidates, [start](FormObject* c) { return !IsWithin(c, start); });
  return FirstInWalk(candidates, start != nullptr ? start : s.root);
}

// RIDs are looked up per scope: a form is its own scope, other objects use the one they store. The
// same RID may therefore stand in two forms, and the object passed decides which is found.
FormObject* QelformFindByRid(uint32_t rid, FormObject* object) {
  if (rid == 0 || !IsLive(object)) return nullptr;
  FormObject* scope = object->kind == FORM_KIND_FORM ? object : object->scope;
  bool more = false;
  FormObject* first = S().byRid.First(RidKey(scope, rid), &more);
  if (!more) return first;
  return FirstInWalk(decltype(S().byRid)::Chain(first), scope);
}

// The latest holder of an id takes over the map entry, while an earlier one keeps its responseId
// field.
void QelformSetResponseId(uint32_t id, FormObject* object) {
  if (!IsLive(object)) return;
  QelformClearResponseId(object);
  object->responseId = id;
  if (id != 0) S().byResponse[id] = object;
}

uint32_t QelformGetResponseId(FormObject* object) { return IsLive(object) ? object->responseId : 0; }

void QelformClearResponseId(FormObject* object) {
  if (!IsLive(object) || object->responseId == 0) return;
  auto it = S().byResponse.find(object->responseId);
  // After A and then B were given id 5, the entry names B, and clearing A must leave it in place.
  if (it != S().byResponse.end() && it->second == object) S().byResponse.erase(it);
  object->responseId = 0;
}

FormObject* QelformFindByResponseId(uint32_t id) {
  auto it = S().byResponse.find(id);
  return id == 0 || it == S().byResponse.end() ? nullptr : it->second;
}

// Follows the rule of the response ids: the old entry goes if it still names this object, and id 0
// just clears.
void QelformSetPresetId(FormObject* object, uint32_t id) {
  if (!IsLive(object)) return;
  if (object->presetId != 0) {
    auto it = S().byPreset.find(object->presetId);
    if (it != S().byPreset.end() && it->second == object) S().byPreset.erase(it);
  }
  object->presetId = id;
  if (id != 0) S().byPreset[id] = object;
}

FormObject* QelformFindByPresetId(uint32_t id) {
  auto it = S().byPreset.find(id);
  return id == 0 || it == S().byPreset.end() ? nullptr : it->second;
}
