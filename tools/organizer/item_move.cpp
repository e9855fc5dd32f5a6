// Moves and deletions as the member's commands, with their checks, their
// messages and the Name Conflict loop.
#include <cstring>
#include <string>

#include "org_strings.h"
#include "qel/database.h"
#include "qel/msgbox.h"
#include "qel/wait_state.h"
#include "service_parts.h"
#include "views.h"
#include "windows.h"

namespace org {

namespace {

constexpr uint32_t kGidConfirmDeleteItem = 0x1400005B;
constexpr uint32_t kGidConfirmDeleteFolder = 0x1400005C;

// While this is null, ResolveConflict returns 0 and a move that meets a used name counts as
// cancelled.
NameDialogFn g_nameDialog = nullptr;

QelWord W(const void* p) { return reinterpret_cast<QelWord>(p); }

void Report(bool report, uint32_t stringId) {
  if (report) InfoBox("%s", OrgString(stringId));
}

// A child of folder other than item with that name (case-blind).
bool NameUsed(Item* folder, const Item* item, const char* name) {
  for (Item* c = FirstChild(folder); c != nullptr; c = c->next) {
    if (c != item && lstrcmpi(c->name, name) == 0) return true;
  }
  return false;
}

// Returns 1 once item is placed, 0 when refused. A nonzero answer to a check event refuses the
// move. Callbacks may delete nodes, so the items are tested with IsLive again before they are used
// further.
uint32_t MoveOne(Item* target, Item* item, bool report, bool firstPlace, bool copying, bool* cancelled) {
  if (FireEvent(target, ORG_EVENT_TARGET_CHECK, W(item), report ? 0 : 1) != 0) return 0;
  if (!IsLive(target) || !IsLive(item)) return 0;
  // An item that must stay in its folder, dropped on a sibling folder, is placed beside that
  // folder instead of inside it.
  bool stay = (item->flags & ORG_FLAG_STAYS) && target->parent != nullptr && target->parent == item->parent;
  Item* destination = (target->flags & ORG_FLAG_FOLDER) && !stay ? target : target->parent;
  if (destination == nullptr) return 0;
  // Placing an item inside itself or its own subtree would turn the parent chain into a loop.
  if (IsAncestorOrSelf(item, destination) || IsFileRoot(item)) {
    Report(report, kStrCannotDrop);
    return 0;
  }
  if (item->flags & ORG_FLAG_NO_MOVE) {
    Report(report, kStrCannotMove);
    return 0;
  }
  if (FireEvent(item, ORG_EVENT_MAY_MOVE, 0, 0) != 0) {
    if (report && IsLive(item)) FireEvent(item, ORG_EVENT_MOVE_REFUSED, 0, 0);
    return 0;
  }
  if ((item->flags & ORG_FLAG_STAYS) && destination != item->parent) {
    Report(report, kStrStaysInFolder);
    return 0;
  }
  // Lives on the stack, so its address is good only during the two events below.
  OrgMoveRecord record = {report ? 0u : 1u, W(item), W(target), W(destination)};
  if (FireEvent(destination, ORG_EVENT_DROP_CHECK, W(&record), 0) != 0) return 0;
  if (!IsLive(item) || !IsLive(destination)) return 0;
  if (FireEvent(item, ORG_EVENT_MOVING, W(&record), 0) != 0) return 0;
  if (!IsLive(item) || !IsLive(destination) || !IsLive(target)) return 0;
  // A move within the same parent skips the name check. The event is fired for folders too, but
  // its answer matters only for other kinds; a folder's name is compared either way.
  if (item->parent != destination &&
      (FireEvent(item, ORG_EVENT_NAME_CHECK, W(destination), W(target)) != 0 || item->kind == ORG_KIND_FOLDER) &&
      IsLive(item) && NameUsed(destination, item, item->name)) {
    if (!ResolveConflict(item, destination)) {
      *cancelled = true;
      return 0;
    }
  }
  if (!IsLive(item) || !IsLive(destination) || !IsLive(target)) return 0;
  // Noted before the unlink so that a failed placement can be undone. A copy has no old place, and
  // MoveItem disposes of it.
  Item* oldParent = copying ? nullptr : item->parent;
  Item* oldNext = copying ? nullptr : item->next;
  VmStore* oldStore = item->store;
  if (!copying) UnlinkItem(item, 1);
  bool placed;
  Item* first = FirstChild(destination);
  // An empty folder has no first child to go before, so firstPlace falls through to the cases
  // below.
  if (firstPlace && first != nullptr) {
    placed = InsertBefore(first, item);
  } else if (destination != target || stay) {
    // Here target is a child of destination, and the item goes directly before it.
    placed = InsertBefore(target, item);
  } else {
    placed = InsertChildSorted(destination, item);
  }
  if (!placed) {
    // Put back where it was rather than lose it (the target's file could
    // not take its data, say).
    if (oldParent != nullptr && IsLive(oldParent) && IsLive(item)) {
      // If the old next sibling is gone or was moved, the item goes to the end of its old parent
      // instead.
      bool back = oldNext != nullptr && IsLive(oldNext) && oldNext->parent == oldParent && InsertBefore(oldNext, item);
      if (!back) AppendChild(oldParent, item);
      Refresh(oldParent);
    }
    return 0;
  }
  // An item that changed files is saved in its new file, deferred or not,
  // before its old file is saved without it: a kill in between may leave
  // it in both, never in neither.
  if (oldStore != nullptr && item->store != oldStore) SaveItemTree(item);
  FireEvent(destination, ORG_EVENT_RECEIVED, W(item), W(target));
  // The event before this one may have deleted the item.
  if (IsLive(item)) FireEvent(item, ORG_EVENT_MOVED, W(destination), W(target));
  if (IsLive(destination)) Refresh(destination);
  if (oldParent != nullptr && IsLive(oldParent)) Refresh(oldParent);
  return 1;
}

}  // namespace

// A copy goes through the same checks as a move, made on the duplicate. cancelled is only ever set
// to true, so the caller must clear it beforehand.
uint32_t MoveItem(Item* target, Item* item, bool report, bool firstPlace, bool copy, bool* cancelled) {
  bool ignored = false;
  if (cancelled == nullptr) cancelled = &ignored;
  if (target == nullptr || item == nullptr || target == item) return 0;
  if (!copy) return MoveOne(target, item, report, firstPlace, false, cancelled);
  Item* copied = DeepCopy(item);
  uint32_t moved = MoveOne(target, copied, report, firstPlace, true, cancelled);
  // A refused copy hangs under no parent, so nothing else would free it.
  if (!moved && IsLive(copied) && copied->parent == nullptr) DeleteSubtree(copied);
  return moved;
}

// item must not be null. Returns 1 only when the subtree was deleted.
uint32_t DeleteConfirmed(Item* item) {
  if (item->flags & ORG_FLAG_PERMANENT) {
    InfoBox("%s", OrgString(kStrPermanent));
    return 0;
  }
  if (FireEvent(item, ORG_EVENT_MAY_DELETE, 0, 0) != 0) {
    if (IsLive(item)) FireEvent(item, ORG_EVENT_DELETE_REFUSED, 0, 0);
    return 0;
  }
  // A root, having no parent, is not deleted here.
  if (!IsLive(item) || item->parent == nullptr) return 0;
  bool folderWithChildren = (item->flags & ORG_FLAG_FOLDER) && FirstChild(item) != nullptr;
  uint32_t record = folderWithChildren ? kGidConfirmDeleteFolder : kGidConfirmDeleteItem;
  // A stored value of 0 skips the question and deletes at once.
  if (DB_GetValue(record) != 0 && !YesNoBox("%s", OrgString(folderWithChildren ? kStrDeleteFolder : kStrDeleteItem))) {
    return 0;
  }
  if (!IsLive(item)) return 0;
  TurnWaitOn();
  // Read now because DeleteSubtree frees item.
  Item* parent = item->parent;
  DeleteSubtree(item);
  if (parent != nullptr && IsLive(parent)) Refresh(parent);
  TurnWaitOff();
  return 1;
}

// Asks until the name is free in folder or the dialog is declined (0). text is kept between
// rounds, so the dialog starts from the last entry.
uint32_t ResolveConflict(Item* item, Item* folder) {
  char text[kNameSize];
  lstrcpyn(text, item->name, sizeof text);
  for (;;) {
    if (g_nameDialog == nullptr || !g_nameDialog(item->name, text)) return 0;
    if (!IsLive(item) || !IsLive(folder)) return 0;
    std::string name(text);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Trailing spaces are cut first, as SetName cuts them: "Notes " is tested as "Notes" and
    // cannot slip past a sibling of that name, and a name of spaces alone counts as empty.
    if (name.empty()) {
      InfoBox("%s", OrgString(kStrConflictEmpty));
    } else if (NameUsed(folder, item, name.c_str())) {
      InfoBox("%s", OrgString(kStrConflictUsed));
    } else {
      SetName(item, name.c_str(), true);
      // The rename event fired by SetName may have deleted the item.
      if (IsLive(item)) Refresh(item);
      return 1;
    }
  }
}

void SetNameConflictDialog(NameDialogFn dialog) { g_nameDialog = dialog; }

}  // namespace org
