// OrganizerMsgHandler: SVC_ORGANIZER, a table of handlers by message number
// over the item operations.
#include "service.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "files.h"
#include "places.h"
#include "qel/bus.h"
#include "qel/file_util.h"
#include "service_parts.h"
#include "store_file.h"
#include "views.h"
#include "windows.h"

namespace org {

namespace {

// Answers the organizer's bus messages. The message number picks a row of a constant table, and
// the row's handler reads its argument words through Args and calls the matching item, view or
// list operation. Words that name items, views or lists are looked up before use, so a stale word
// turns into null and the handlers test for that. Handlers that change an item mark it and then
// save its tree or refresh it, while those that change the tree's shape refresh the parent. Rows
// that ask for it have the screen name checked before their handler looks anything up.
constexpr uint32_t kFormLaunch = 0x20123B;
constexpr uint32_t kFormPlaceText = 0x289A7A;

// The arguments of one message; words past the end read as 0.
struct Args {
  uint32_t count;
  const QelWord* words;
  QelWord operator[](uint32_t i) const { return i < count && words != nullptr ? words[i] : 0; }
  // Each call looks the word up again, so the answer can turn null after an operation that deletes
  // items.
  Item* item(uint32_t i) const { return LiveItem((*this)[i]); }
  // An item, or the current root for 0; null for a word that names no item.
  Item* itemOrCurrent(uint32_t i) const { return (*this)[i] == 0 ? CurrentRoot() : item(i); }
  // Only the low 16 bits count: a word of 0x10005 reads as kind 5.
  uint16_t kind(uint32_t i) const { return static_cast<uint16_t>((*this)[i]); }
  uint32_t u32(uint32_t i) const { return static_cast<uint32_t>((*this)[i]); }
  const char* text(uint32_t i) const { return reinterpret_cast<const char*>((*this)[i]); }
  View* view(uint32_t i) const { return FindView((*this)[i]); }
};

QelWord W(const void* p) { return reinterpret_cast<QelWord>(p); }

// The item is marked changed and its tree saved unless it defers saving.
void Saves(Item* item) {
  MarkChanged(item);
  if (!(item->flags & ORG_FLAG_DEFERRED_SAVE)) SaveItemTree(item);
}

using Handler = QelWord (*)(const Args& a);

// ---- Items -------------------------------------------------------------------

QelWord NewItemMsg(const Args& a) { return W(NewItem(a.text(2), a.kind(0), a.u32(1))); }

QelWord WriteDataMsg(const Args& a) {
  Item* i = a.item(0);
  return i != nullptr && WriteData(i, reinterpret_cast<const void*>(a[1]), a.u32(2)) ? 1 : 0;
}

QelWord ReadDataMsg(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr) return 0;
  uint32_t* length = reinterpret_cast<uint32_t*>(a[2]);
  void* buffer = reinterpret_cast<void*>(a[1]);
  // A caller's buffer says its size in the length word; without one the
  // data could run past it, so that form is refused.
  if (buffer != nullptr && length == nullptr) return 0;
  // The length word is read as the buffer's capacity before the same pointer goes to ReadData.
  // Without a buffer its value is not read here and the size is 0.
  uint32_t size = buffer != nullptr ? *length : 0;
  return W(ReadData(i, buffer, size, length));
}

QelWord InsertChildMsg(const Args& a) {
  Item* parent = a.itemOrCurrent(0);
  Item* child = a.item(1);
  if (parent == nullptr || child == nullptr || !InsertChildSorted(parent, child)) return 0;
  Refresh(parent);
  return 1;
}

QelWord GetKind(const Args& a) { return a.item(0) ? a.item(0)->kind : 0; }

QelWord FindPath(const Args& a) {
  // A word that names no item must fail here: looked up it gives null, which ResolvePath could not
  // tell from the 0 a caller passes on purpose.
  if (a[0] != 0 && a.item(0) == nullptr) return 0;
  return a.text(1) != nullptr || a[1] == 0 ? W(ResolvePath(a.item(0), a.text(1))) : 0;
}

QelWord SetData1(const Args& a) {
  Item* i = a.item(0);
  // Items with ORG_FLAG_DATA1_ID are refused here and served by SetData1X and GetData1X; the two
  // pairs split the items between them.
  if (i == nullptr || (i->flags & ORG_FLAG_DATA1_ID)) return 0;
  i->data1 = a.u32(1);
  Saves(i);
  return 1;
}

QelWord GetData1(const Args& a) {
  Item* i = a.item(0);
  return i != nullptr && !(i->flags & ORG_FLAG_DATA1_ID) ? i->data1 : 0;
}

QelWord FindChild(const Args& a) {
  Item* parent = a.itemOrCurrent(0);
  if (parent == nullptr) return 0;
  uint16_t kind = a.kind(1);
  // The first child in sibling order with the wanted data1 wins. Kind 0 accepts every kind but
  // skips items with ORG_FLAG_DATA1_ID, while a given kind accepts them too: asked for 7 with kind
  // 0, a flagged child holding 7 is passed over.
  for (Item* c = FirstChild(parent); c != nullptr; c = c->next) {
    if (c->data1 != a.u32(2)) continue;
    if (kind != 0 ? c->kind == kind : !(c->flags & ORG_FLAG_DATA1_ID)) return W(c);
  }
  return 0;
}

QelWord Delete(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr || IsFileRoot(i)) return 0;
  // The parent is read first because i must not be touched after DeleteSubtree. It is tested again
  // before the refresh, in case the deletion reached it as well.
  Item* parent = i->parent;
  DeleteSubtree(i);
  if (parent != nullptr && IsLive(parent)) Refresh(parent);
  return 1;
}

QelWord Unlink(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr) return 0;
  Item* parent = i->parent;
  UnlinkItem(i, 0);
  if (parent != nullptr && IsLive(parent)) Refresh(parent);
  return 1;
}

QelWord SetTypeCallback(const Args& a) {
  return W(reinterpret_cast<void*>(SetKindCallback(a.kind(0), reinterpret_cast<OrgItemCallback>(a[1]))));
}

QelWord CountChildrenMsg(const Args& a) {
  Item* i = a.itemOrCurrent(0);
  return i != nullptr ? CountChildren(i) : 0;
}

QelWord Next(const Args& a) { return a.item(0) ? W(a.item(0)->next) : 0; }
QelWord Prev(const Args& a) { return a.item(0) ? W(a.item(0)->prev) : 0; }
QelWord Parent(const Args& a) { return a.item(0) ? W(a.item(0)->parent) : 0; }
QelWord NthChildMsg(const Args& a) { return a.item(0) ? W(NthChild(a.item(0), a.u32(1))) : 0; }

QelWord SetNameMsg(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr) return 0;
  SetName(i, a.text(1), true);
  // The item was looked up before SetName ran, so it is tested again before it is refreshed.
  if (IsLive(i)) Refresh(i);
  return 1;
}

QelWord SetTagMsg(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr) return 0;
  // The refresh depends on what SetTag reports, but the answer is 1 for any live item.
  if (SetTag(i, a.text(1))) Refresh(i);
  return 1;
}

QelWord IsStored(const Args& a) { return a.item(0) && HasData(a.item(0)) ? 1 : 0; }

// Changes one word of the item, then saves or refreshes.
template <uint32_t Item::*Field, bool RefreshAfter>
QelWord SetWord(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr) return 0;
  i->*Field = a.u32(1);
  // The two forms exclude each other: with RefreshAfter the item is marked and refreshed but no
  // save is asked for here; without it the item goes through Saves and is not refreshed.
  if (RefreshAfter) {
    MarkChanged(i);
    Refresh(i);
  } else {
    Saves(i);
  }
  return 1;
}

QelWord SetKind(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr) return 0;
  i->kind = a.kind(1);
  Saves(i);
  return 1;
}

// Appends to one of the roots.
template <Item* (*Root)()>
QelWord AddToRoot(const Args& a) {
  Item* i = a.item(0);
  Item* root = Root();
  if (i == nullptr || root == nullptr || !AppendChild(root, i)) return 0;
  Refresh(root);
  return 1;
}

QelWord GetData2(const Args& a) { return a.item(0) ? a.item(0)->data2 : 0; }

QelWord GetName(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr) return 0;
  char* buffer = reinterpret_cast<char*>(a[1]);
  // A caller's buffer must hold kNameSize bytes, as no size is passed in; lstrcpyn cuts a longer
  // name and ends it with 0. Without a buffer the answer is a duplicate that nothing here keeps
  // track of, so it is the caller's to look after.
  if (buffer != nullptr) {
    lstrcpyn(buffer, i->name, kNameSize);
    return W(buffer);
  }
  return W(lstrdup(i->name, 0, 0));
}

QelWord InsertBeforeMsg(const Args& a) {
  Item* sibling = a.item(0);
  Item* i = a.item(1);
  if (sibling == nullptr || i == nullptr || !InsertBefore(sibling, i)) return 0;
  Refresh(sibling->parent);
  return 1;
}

// The answer is the flag bit itself, not 1, so callers should test it for non-zero.
QelWord IsFolder(const Args& a) { return a.item(0) ? a.item(0)->flags & ORG_FLAG_FOLDER : 0; }
QelWord SetTypeText(const Args& a) { return SetKindDefaultData0(a.kind(0), a.u32(1)); }

// Empties the folder: its children are deleted and nothing is put in, whatever other words the
// message carries. The item need not have the folder flag, and one without children still answers
// 1.
QelWord Insert(const Args& a) {
  Item* folder = a.item(0);
  if (folder == nullptr) return 0;
  DeleteChildren(folder);
  if (IsLive(folder)) Refresh(folder);
  return 1;
}

QelWord Move(const Args& a) {
  Item* target = a.item(0);
  Item* i = a.item(1);
  return target != nullptr && i != nullptr ? MoveItem(target, i, true, false, false, nullptr) : 0;
}

// Word 3 is not read; the flag is word 4. A word 0 that names no item reaches NewPlaceAt as null,
// just as 0 does.
QelWord NewNamed(const Args& a) { return NewPlaceAt(a.item(0), a.text(1), a.text(2), a[4] != 0); }

QelWord LaunchUrl(const Args& a) { return Launch(a.text(0)); }

QelWord OpenUrl(const Args& a) {
  KeepTextAndOpen(a.text(0), a.text(1), kFormLaunch);
  return 0;
}

QelWord OpenPlaceText(const Args& a) {
  KeepTextAndOpen(a.text(0), nullptr, kFormPlaceText);
  return 0;
}

QelWord WalkNextMsg(const Args& a) {
  Item* root = a.itemOrCurrent(0);
  // A stale word 1 is refused because its null would look like the 0 that stands for no item, and
  // a caller stepping from item to item could be sent back to the start.
  if (root == nullptr || (a[1] != 0 && a.item(1) == nullptr)) return 0;
  return W(WalkNext(root, a.item(1), a[2] != 0));
}

QelWord GetFlags(const Args& a) { return a.item(0) ? a.item(0)->flags : 0; }

QelWord SiblingIndex(const Args& a) {
  Item* i = a.item(0);
  // The index is counted back along prev: 0 for a first child, 2 for a third. Since 0 is a real
  // index, a word that names no item answers -1.
  if (i == nullptr) return QelWordOf(-1);
  uint32_t n = 0;
  for (Item* p = i->prev; p != nullptr; p = p->prev) ++n;
  return n;
}

QelWord GetPath(const Args& a) { return a.item(0) ? W(PathOf(a.item(0))) : 0; }
QelWord SaveFolderAsMsg(const Args& a) { return a.item(0) ? SaveFolderAs(a.item(0)) : 0; }

QelWord FindNextKind(const Args& a) {
  Item* i = a.item(0);
  // Kind 0 stands for the item's own kind. NextSameKind also uses the item's kind but passes true
  // as the last argument, so the two messages are not interchangeable.
  return i ? W(NextOfFamily(i, a.kind(1) != 0 ? a.kind(1) : i->kind, false)) : 0;
}

QelWord FindPrevKind(const Args& a) {
  Item* i = a.item(0);
  return i ? W(PrevOfFamily(i, a.kind(1) != 0 ? a.kind(1) : i->kind, false)) : 0;
}

QelWord FindDescendant(const Args& a) {
  Item* i = a.item(0);
  return i != nullptr && a.kind(1) != 0 ? W(DescendantOfFamily(i, a.kind(1))) : 0;
}

QelWord DeleteConfirm(const Args& a) { return a.item(0) ? DeleteConfirmed(a.item(0)) : 0; }

QelWord SetFlags(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr) return 0;
  // The whole flag word is replaced, so a caller must include each flag it wants kept. Saves then
  // reads the new word: whether the tree is saved now depends on ORG_FLAG_DEFERRED_SAVE in what
  // was just passed.
  i->flags = a.u32(1) | ORG_FLAG_CHANGED;
  Saves(i);
  return 1;
}

QelWord OrFlags(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr) return 0;
  // Flags are only added here; clearing one takes SetFlags.
  i->flags |= a.u32(1) | ORG_FLAG_CHANGED;
  Saves(i);
  return 1;
}

QelWord ResolveConflictMsg(const Args& a) {
  Item* i = a.item(0);
  Item* folder = a.item(1);
  return i != nullptr && folder != nullptr ? ResolveConflict(i, folder) : 0;
}

QelWord FireEvent3(const Args& a) {
  if (Item* i = a.item(0)) FireEvent(i, ORG_EVENT_OPEN, 0, W(i));
  return 0;
}

QelWord SetTypeMenu(const Args& a) {
  SetKindFamily(a.kind(0), reinterpret_cast<const OrgFamilyRecord*>(a[1]));
  return 1;
}

QelWord NextSameKind(const Args& a) { return a.item(0) ? W(NextOfFamily(a.item(0), a.item(0)->kind, true)) : 0; }
QelWord PrevSameKind(const Args& a) { return a.item(0) ? W(PrevOfFamily(a.item(0), a.item(0)->kind, true)) : 0; }

QelWord SetNextViewRoot(const Args& a) {
  // Word 0 clears the stored root, while a word that names no item leaves it as it was.
  if (a[0] == 0 || a.item(0) != nullptr) NextViewRoot() = a.item(0);
  return 0;
}

QelWord Copy(const Args& a) { return a.item(0) ? W(DeepCopy(a.item(0))) : 0; }

QelWord HasFolderChild(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr) return 0;
  for (Item* c = FirstChild(i); c != nullptr; c = c->next) {
    if (c->flags & ORG_FLAG_FOLDER) return 1;
  }
  return 0;
}

QelWord FindByData1Msg(const Args& a) {
  Item* root = a.itemOrCurrent(0);
  return root != nullptr ? W(FindByData1(root, a.u32(1))) : 0;
}

QelWord SetData1X(const Args& a) {
  Item* i = a.item(0);
  if (i == nullptr || !(i->flags & ORG_FLAG_DATA1_ID)) return 0;
  i->data1 = a.u32(1);
  MarkChanged(i);
  // The tree is saved directly rather than through Saves, so ORG_FLAG_DEFERRED_SAVE does not hold
  // this change back.
  SaveItemTree(i);
  return 1;
}

QelWord GetData1X(const Args& a) {
  Item* i = a.item(0);
  return i != nullptr && (i->flags & ORG_FLAG_DATA1_ID) ? i->data1 : 0;
}

QelWord Commit(const Args& a) {
  // Word 0 means the global store. The answer is 1 even when there is no such store, so it does
  // not tell whether anything was committed.
  if (a[0] == 0) {
    if (GlobalStore() != nullptr) VMCommit(GlobalStore());
    return 1;
  }
  // Only a store of the organizer is committed; any other word is ignored.
  if (VmStore* s = StoreOfWord(a[0])) VMCommit(s);
  return 1;
}

QelWord Position(const Args& a) {
  Item* i = a.item(0);
  return i != nullptr ? FamilyPosition(i, reinterpret_cast<uint32_t*>(a[1])) : 0;
}

QelWord RefreshMsg(const Args& a) {
  if (Item* i = a.item(0)) Refresh(i);
  return 0;
}

QelWord IsClosedFolder(const Args& a) {
  Item* i = a.item(0);
  return i != nullptr && (i->flags & ORG_FLAG_FOLDER) ? i->flags & ORG_FLAG_OPEN : 0;
}

QelWord AppendChildMsg(const Args& a) {
  Item* parent = a.itemOrCurrent(0);
  Item* child = a.item(1);
  if (parent == nullptr || child == nullptr || !AppendChild(parent, child)) return 0;
  Refresh(parent);
  return 1;
}

QelWord Flush(const Args& a) {
  if (Item* i = a.item(0)) FlushItem(i);
  // The item is looked up a second time, so the answer is 1 only if it is still live after the
  // flush.
  return a.item(0) ? 1 : 0;
}

// ---- Views and item lists -------------------------------------------------------

QelWord GetSelection(const Args& a) {
  View* v = a.view(0);
  if (v == nullptr) return 0;
  if (v->selected != nullptr) return W(v->selected);
  // With nothing selected, a root that the view does not show is answered in its place. A root
  // that is shown could have been selected itself, so then the answer is 0.
  return v->showRoot ? 0 : W(v->root);
}

QelWord SelectionCount(const Args& a) {
  View* v = a.view(0);
  return v != nullptr ? SelectedItems(v).size() : 0;
}

QelWord SelectedList(const Args& a) {
  View* v = a.view(0);
  if (v == nullptr) return 0;
  OrgItemListNode* list = nullptr;
  // Each add answers the list to go on with, so its result must replace the old pointer. An empty
  // selection leaves the list null and answers 0; otherwise the list passes to the caller, who
  // gives it back with the list-free message.
  for (Item* i : SelectedItems(v)) list = ListAddUnlessCovered(list, i);
  return W(list);
}

QelWord ListCountMsg(const Args& a) { return ListCount(LiveList(a[0])); }
QelWord ListNthMsg(const Args& a) { return ListNth(LiveList(a[0]), a.u32(1)); }

QelWord ListFreeMsg(const Args& a) {
  ListFree(LiveList(a[0]));
  return 1;
}

QelWord GetViewRoot(const Args& a) { return a.view(0) ? W(a.view(0)->root) : 0; }

QelWord NewViewNode(const Args& a) {
  OrgItemListNode* list = LiveList(a[0]);
  // A stale list word is refused, since its null would otherwise be taken for the 0 that begins a
  // new list. An item that is not live leaves the list as it is.
  if (a[0] != 0 && list == nullptr) return 0;
  Item* i = a.item(1);
  return i != nullptr ? W(ListAddUnlessCovered(list, i)) : W(list);
}

// The item word is passed on without a lookup, so an entry can be named even after its item is
// deleted. The caller must go on with the answered list, not the word it sent.
QelWord ListRemove(const Args& a) { return W(ListRemoveItem(LiveList(a[0]), a[1])); }
QelWord ListRemoveNthMsg(const Args& a) { return W(ListRemoveNth(LiveList(a[0]), a.u32(1))); }

QelWord Select(const Args& a) {
  // A view or item that is not found goes on as null, and the answer is 1 either way.
  SelectInView(a.view(0), a.item(1));
  return 1;
}

// Hides the item at the path in the view, or shows it again.
template <bool Hide>
QelWord ViewPath(const Args& a) {
  View* v = a.view(0);
  Item* i = a.text(1) != nullptr ? ResolvePath(nullptr, a.text(1)) : nullptr;
  if (v == nullptr || i == nullptr) return 0;
  auto& h = v->hidden;
  auto at = std::find(h.begin(), h.end(), i);
  // An item enters the hidden list at most once, so the single erase below is enough to show it
  // again. Hiding twice or showing an item that is not hidden changes nothing, and the answer is 0
  // in each case.
  if (Hide && at == h.end()) h.push_back(i);
  if (!Hide && at != h.end()) h.erase(at);
  return 0;
}

// One line of the dispatch table. Handlers share one signature, so a new message needs only its
// handler and a row here.
struct Row {
  uint16_t msg;
  Handler handler;
  bool checksScreenName;
};

// Every message the service answers. Messages 13, 32, 36, 37 and 65 do not
// open the Stashery of a new screen name first.
const Row kRows[] = {
    {MSG_ORG_NEW_ITEM, NewItemMsg, true},
    {MSG_ORG_WRITE_DATA, WriteDataMsg, true},
    {MSG_ORG_READ_DATA, ReadDataMsg, true},
    {MSG_ORG_INSERT_CHILD, InsertChildMsg, true},
    {MSG_ORG_GET_SELECTION, GetSelection, true},
    {MSG_ORG_GET_KIND, GetKind, true},
    {MSG_ORG_FIND_PATH, FindPath, true},
    {MSG_ORG_SET_DATA1, SetData1, true},
    {MSG_ORG_GET_DATA1, GetData1, true},
    {MSG_ORG_FIND_CHILD, FindChild, true},
    {MSG_ORG_DELETE, Delete, true},
    {MSG_ORG_UNLINK, Unlink, true},
    {MSG_ORG_SET_TYPE_CALLBACK, SetTypeCallback, false},
    {MSG_ORG_COUNT_CHILDREN, CountChildrenMsg, true},
    {MSG_ORG_NEXT, Next, true},
    {MSG_ORG_PREV, Prev, true},
    {MSG_ORG_PARENT, Parent, true},
    {MSG_ORG_NTH_CHILD, NthChildMsg, true},
    {MSG_ORG_SET_NAME, SetNameMsg, true},
    {MSG_ORG_SET_TAG, SetTagMsg, true},
    {MSG_ORG_IS_STORED, IsStored, true},
    {MSG_ORG_SET_DATA0, SetWord<&Item::data0, true>, true},
    {MSG_ORG_SET_KIND, SetKind, true},
    {MSG_ORG_ADD_TO_ROOT, AddToRoot<TemporaryRoot>, true},
    {MSG_ORG_SET_DATA2, SetWord<&Item::data2, false>, true},
    {MSG_ORG_GET_DATA2, GetData2, true},
    {MSG_ORG_GET_NAME, GetName, true},
    {MSG_ORG_INSERT_BEFORE, InsertBeforeMsg, true},
    {MSG_ORG_IS_FOLDER, IsFolder, true},
    {MSG_ORG_SET_TYPE_TEXT, SetTypeText, false},
    {MSG_ORG_INSERT, Insert, true},
    {MSG_ORG_MOVE, Move, true},
    {MSG_ORG_NEW_NAMED, NewNamed, true},
    {MSG_ORG_LAUNCH_URL, LaunchUrl, false},
    {MSG_ORG_OPEN_URL, OpenUrl, false},
    {MSG_ORG_WALK_NEXT, WalkNextMsg, true},
    {MSG_ORG_SELECTION_COUNT, SelectionCount, true},
    {MSG_ORG_GET_SELECTED_LIST, SelectedList, true},
    {MSG_ORG_LIST_COUNT, ListCountMsg, true},
    {MSG_ORG_LIST_NTH, ListNthMsg, true},
    {MSG_ORG_LIST_FREE, ListFreeMsg, true},
    {MSG_ORG_GET_VIEW_ROOT, GetViewRoot, true},
    {MSG_ORG_NEW_VIEW_NODE, NewViewNode, true},
    {MSG_ORG_LIST_REMOVE, ListRemove, true},
    {MSG_ORG_LIST_REMOVE_NTH, ListRemoveNthMsg, true},
    {MSG_ORG_OPEN_PLACE_TEXT, OpenPlaceText, true},
    {MSG_ORG_GET_FLAGS2, GetFlags, true},
    {MSG_ORG_ADD_TO_SESSION_ROOT, AddToRoot<GlobalRoot>, true},
    {MSG_ORG_SIBLING_INDEX, SiblingIndex, true},
    {MSG_ORG_GET_PATH, GetPath, true},
    {MSG_ORG_SAVE_FOLDER_AS, SaveFolderAsMsg, true},
    {MSG_ORG_SELECT, Select, true},
    {MSG_ORG_VIEW_ADD_PATH, ViewPath<true>, true},
    {MSG_ORG_VIEW_REMOVE_PATH, ViewPath<false>, true},
    {MSG_ORG_FIND_NEXT_KIND, FindNextKind, true},
    {MSG_ORG_FIND_PREV_KIND, FindPrevKind, true},
    {MSG_ORG_FIND_DESCENDANT, FindDescendant, true},
    {MSG_ORG_DELETE_CONFIRM, DeleteConfirm, true},
    {MSG_ORG_SET_FLAGS2, SetFlags, true},
    {MSG_ORG_SELECT_ALT, Select, true},
    {MSG_ORG_RESOLVE_CONFLICT, ResolveConflictMsg, true},
    {MSG_ORG_FIRE_EVENT3, FireEvent3, true},
    {MSG_ORG_SET_TYPE_MENU, SetTypeMenu, false},
    {MSG_ORG_NEXT_SAME_KIND, NextSameKind, true},
    {MSG_ORG_PREV_SAME_KIND, PrevSameKind, true},
    {MSG_ORG_SET_NEXT_VIEW_ROOT, SetNextViewRoot, true},
    {MSG_ORG_COPY, Copy, true},
    {MSG_ORG_HAS_FOLDER_CHILD, HasFolderChild, true},
    {MSG_ORG_FIND_BY_DATA1, FindByData1Msg, true},
    {MSG_ORG_SET_DATA1X, SetData1X, true},
    {MSG_ORG_GET_DATA1X, GetData1X, true},
    {MSG_ORG_OR_FLAGS2, OrFlags, true},
    {MSG_ORG_COMMIT, Commit, true},
    {MSG_ORG_POSITION, Position, true},
    {MSG_ORG_REFRESH, RefreshMsg, true},
    {MSG_ORG_IS_CLOSED_FOLDER, IsClosedFolder, true},
    {MSG_ORG_SET_DATA0_NOSAVE, SetWord<&Item::data0, false>, true},
    {MSG_ORG_APPEND_CHILD, AppendChildMsg, true},
    {MSG_ORG_FLUSH, Flush, true},
};

// The rows by message number, made once: every message of every tool
// comes through here, thousands in an update of the access numbers.
const Row* RowOf(uint32_t msg) {
  constexpr uint32_t kSlots = 128;
  static const std::array<const Row*, kSlots> byMsg = [] {
    std::array<const Row*, kSlots> slots{};
    for (const Row& r : kRows) {
      // If two rows had the same number the first would win, as it does in the scan below. Numbers
      // without a row keep the null that the array was initialized with.
      if (r.msg < kSlots && slots[r.msg] == nullptr) slots[r.msg] = &r;
    }
    return slots;
  }();
  // Message 40 is answered from its slot, null included. A number of 128 or more, such as 200, has
  // no slot and is searched for in the rows, so a larger number still works, only more slowly.
  if (msg < kSlots) return byMsg[msg];
  for (const Row& r : kRows) {
    if (r.msg == msg) return &r;
  }
  return nullptr;
}

}  // namespace

}  // namespace org

QelWord OrganizerMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // Every message is claimed, answered or not.
  if (result != nullptr) *result = 1;
  const org::Row* row = org::RowOf(msg);
  if (row == nullptr) return 0;
  // The check comes before the handler because it may open another file, and the handler's lookups
  // must see the trees as they are afterwards.
  if (row->checksScreenName) org::CheckScreenName();
  // Without an argument array the count is forced to 0, so each word a handler asks for reads as 0
  // whatever nargs says.
  return row->handler(org::Args{args != nullptr ? nargs : 0, args});
}
