// Atom protocol 24: host forms drive organizer views and items through the
// atom kit. Each stream's context carries the current item and a stack of
// saved positions (paths, resolved again when popped).
#include "org_atoms.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "atomkit.h"
#include "compaction.h"
#include "dialogs.h"
#include "display_calls.h"
#include "qel/display.h"
#include "files.h"
#include "org_strings.h"
#include "outside_calls.h"
#include "places.h"
#include "qel/atoms.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/trace.h"
#include "search.h"
#include "service_parts.h"
#include "views.h"

namespace org {

namespace {

constexpr uint32_t kFormLaunch = 0x20123B;
// Flags for the folders that NewFolderNamedAtom makes; the other two callers of AppendNew pass 0.
constexpr uint32_t kNewFolderFlags = 0x10001;

// A saved position: no item, the current root (which has no path), or the
// path of an item.
struct Saved {
  // The path is filled for kPath alone. Keeping text instead of a pointer means an item freed
  // between push and pop leaves nothing dangling in the stack.
  enum Kind { kNone, kCurrentRoot, kPath } kind;
  std::string path;
};

// The kit's part must stay the first member, because Ctx casts the kit's pointer straight to this
// type. CreateContext sets nothing, so the code counts on current and stack starting out null:
// Push takes a null stack to mean that none has been made yet.
struct OrgContext {
  AtomKitContext kit;
  Item* current;
  std::vector<Saved>* stack;
};

OrgContext* Ctx(AtomKitContext* c) { return reinterpret_cast<OrgContext*>(c); }

void CreateContext(AtomKitContext*) {}

void DestroyContext(AtomKitContext* c) {
  // The context owns the stack. It is still null for a stream that pushed nothing, and deleting
  // null does nothing.
  delete Ctx(c)->stack;
  Ctx(c)->stack = nullptr;
}

// The current item, when it is still a live item.
Item* Current(AtomKitContext* c) {
  Item* item = Ctx(c)->current;
  // The pointer is tested before anything reads through it, as the item may have been deleted
  // since the last atom. A dead one is also cleared in the context, so that a later item at the
  // same address is not taken for it.
  if (item != nullptr && !IsLive(item)) item = Ctx(c)->current = nullptr;
  return item;
}

void SetCurrent(AtomKitContext* c, Item* item) { Ctx(c)->current = item; }

// Adds exactly one entry per call, even when there is no current item, so that each push can be
// matched by one pop.
void Push(AtomKitContext* c) {
  OrgContext* o = Ctx(c);
  if (o->stack == nullptr) o->stack = new std::vector<Saved>;
  Item* item = Current(c);
  Saved s{Saved::kNone, ""};
  // With neither an item nor a root both sides are null; the second test keeps that case from
  // being saved as the root.
  if (item == CurrentRoot() && item != nullptr) {
    s.kind = Saved::kCurrentRoot;
  } else if (item != nullptr) {
    // An item that yields no path is saved as kNone, and the matching pop then leaves no current
    // item. The path buffer belongs to the caller and is freed once copied.
    if (char* path = PathOf(item)) {
      s.kind = Saved::kPath;
      s.path = path;
      Mem_Free2(path);
    }
  }
  o->stack->push_back(std::move(s));
}

void Pop(AtomKitContext* c) {
  OrgContext* o = Ctx(c);
  // A pop too many is not an error: it clears the current item, and the handlers that need one
  // then do nothing or answer with their default.
  if (o->stack == nullptr || o->stack->empty()) {
    SetCurrent(c, nullptr);
    return;
  }
  Saved s = std::move(o->stack->back());
  o->stack->pop_back();
  switch (s.kind) {
    case Saved::kNone: SetCurrent(c, nullptr); break;
    // This is the root at the time of the pop, which may differ from the one at the time of the
    // push if another tree has become current in between.
    case Saved::kCurrentRoot: SetCurrent(c, CurrentRoot()); break;
    case Saved::kPath: SetCurrent(c, ResolvePath(nullptr, s.path.c_str())); break;
  }
}

View* ViewOf(AtomKitContext* c) { return FindView(c->object); }

// The atom's text: converted from the stream's code page when it has one.
std::string Text(AtomKitContext* c, const uint8_t* data) {
  if (data == nullptr) return "";
  // The atom's bytes need not end in a zero, so the search for one stops at the atom's length.
  // Five bytes "ab", zero, "cd" give "ab"; five bytes without a zero are all taken.
  std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), c->length));
  std::string converted;
  // When the conversion fails, the bytes are used as they came rather than dropped.
  if (c->codePage != 0 && ConvertFromHost(text, c->codePage, &converted)) return converted;
  return text;
}

void SetValue(AtomKitContext* c, QelWord value) { c->value = value; }

// Deleting atoms leave the global tree (locations, devices) and the
// member's own files alone, and never delete what is permanent or what its
// owner keeps.
bool MayDeleteFromHost(Item* item) {
  if (item == nullptr || IsFileRoot(item)) return false;
  // The limits hold for whole trees, so the test is made on the topmost item and covers everything
  // below it.
  Item* top = TopRoot(item);
  if (top == GlobalRoot() || UserFilePathOf(top) != nullptr) return false;
  if (item->flags & ORG_FLAG_PERMANENT) return false;
  // The owner is asked last, after the cheaper tests, and 0 means it does not object. Its handler
  // may itself remove the item, so the item is tested once more before the caller gets to delete
  // it.
  return FireEvent(item, ORG_EVENT_MAY_DELETE, 0, 0) == 0 && IsLive(item);
}

// Only the first character counts: "$x" and "#x" are refused, "x$" passes. An empty path passes
// because the callers give it a meaning of their own, the current item in DeletePath and the
// view's root in ShowPath.
bool PathFromHostAllowed(const std::string& path) { return path.empty() || (path[0] != '$' && path[0] != '#'); }

void Reload(View* v) {
  LinesChanged();
  if (v->tree != nullptr) ReloadView(v);
}

// ---- Handlers -------------------------------------------------------------------

void NewFolder(AtomKitContext* c) {
  if (View* v = ViewOf(c)) NewFolderDialog(v);
}

void DeleteSelected(AtomKitContext* c) {
  if (View* v = ViewOf(c)) DeleteSelection(v);
}

// The view shows root from now on; a view with a window keeps the user
// file of its new root open and lets go of the old one's.
void Reroot(AtomKitContext* c, View* v, Item* root) {
  Item* old = v->root;
  v->root = root;
  // The old selection belongs to what the view showed before, so it must not outlive the change of
  // root.
  v->selected = nullptr;
  if (v->tree != nullptr) {
    // The new root's file is reported open before the old one's is let go, so that if both roots
    // lie in one file there is no moment at which this view holds neither.
    UserFileViewOpened(root);
    if (old != nullptr) UserFileViewClosed(old);
  }
  // The view is looked up again before it is used, in case the calls above led to its removal.
  if (FindView(c->object) == v) Reload(v);
}

void SetViewRoot(AtomKitContext* c, const uint8_t* data) {
  View* v = ViewOf(c);
  if (v == nullptr) return;
  std::string path = Text(c, data);
  Item* item = ResolvePath(v->root, path.c_str());
  // The path is resolved from the view's present root. When it leads back to that same root
  // nothing is done, which also keeps the selection that Reroot would clear.
  if (item == nullptr || item == v->root) return;
  Reroot(c, v, item);
}

void CountChildrenAtom(AtomKitContext* c) {
  Item* item = Current(c);
  if (item == nullptr) {
    View* v = ViewOf(c);
    // Without a current item the view's root is counted instead; with no view either, the stream's
    // value stays as it was.
    item = v != nullptr ? v->root : nullptr;
  }
  if (item != nullptr) SetValue(c, CountChildren(item));
}

// The option is a template argument, so each row of kRows gets a plain function of its own.
// showRoot changes which lines exist and needs a reload, fullRow only how they are painted, and
// multiSelect is mirrored in the tree window's style; deleteKey is merely stored.
template <bool View::*Option>
void SetOption(AtomKitContext* c, uint32_t on) {
  View* v = ViewOf(c);
  if (v == nullptr) return;
  v->*Option = on != 0;
  if (Option == &View::multiSelect && v->tree != nullptr) {
    // The style is read first and written back with one bit changed, so the window's other style
    // bits survive.
    LONG style = GetWindowLong(v->tree, GWL_STYLE);
    SetWindowLong(v->tree, GWL_STYLE, on != 0 ? (style | 0x1) : (style & ~0x1L));
  }
  if (Option == &View::showRoot) Reload(v);
  if (Option == &View::fullRow && v->tree != nullptr) InvalidateRect(v->tree, nullptr, TRUE);
}

void ViewItem(AtomKitContext* c) {
  if (View* v = ViewOf(c)) RenameSelected(v);
}

void OpenSelected(AtomKitContext* c) {
  View* v = ViewOf(c);
  if (v != nullptr && v->selected != nullptr) OpenItem(v, v->selected, 1);
}

void ViewGlobalRoot(AtomKitContext* c) {
  View* v = ViewOf(c);
  Item* next = NextViewRoot();
  // Returning here leaves the pending root in place, so an atom that arrives before its view
  // exists does not use it up.
  if (v == nullptr || next == nullptr || !IsLive(next)) return;
  // The root is for the next view alone: a later organizer window shows
  // the Stashery again.
  NextViewRoot() = nullptr;
  if (next != v->root) Reroot(c, v, next);
}

void DeletePath(AtomKitContext* c, const uint8_t* data) {
  std::string path = Text(c, data);
  if (!PathFromHostAllowed(path)) return;
  Item* current = Current(c);
  Item* item = path.empty() ? current : ResolvePath(current, path.c_str());
  if (!MayDeleteFromHost(item)) return;
  // The parent is read now because the item cannot be touched after DeleteSubtree. It is tested
  // for life before the redraw, as a deletion can have wider effects than the one item.
  Item* parent = item->parent;
  DeleteSubtree(item);
  if (parent != nullptr && IsLive(parent)) Refresh(parent);
}

void BindView(AtomKitContext* c) {
  if (c->object == 0) return;
  // ToolObjNotifyHandler ignores records whose owner tool is not ORG_TOOL_ID, so the object is
  // claimed before a view is made for it.
  DisplayAtObject(MSG_DISPLAY_SET_OWNER_FIELD, c->object, {ORG_TOOL_ID});
  MakeView(c->object);
}

void ShowSearchAtom(AtomKitContext* c) {
  if (View* v = ViewOf(c)) ShowSearch(v);
}

// Besides making the item current, this empties it: each child that MayDeleteFromHost lets go is
// deleted. The former current item is not pushed, so a pop does not bring it back.
void ShowPath(AtomKitContext* c, const uint8_t* data) {
  std::string path = Text(c, data);
  if (!PathFromHostAllowed(path)) return;
  Item* item = nullptr;
  if (path.empty()) {
    View* v = ViewOf(c);
    item = v != nullptr ? v->root : nullptr;
  } else {
    item = ResolvePath(CurrentRoot(), path.c_str());
  }
  SetCurrent(c, item);
  if (item == nullptr) return;
  Item* top = TopRoot(item);
  // In the global tree and in user files the item still becomes current, but its children are left
  // alone.
  if (top == GlobalRoot() || UserFilePathOf(top) != nullptr) return;
  // Children the member may not lose stay.
  std::vector<Item*> children;
  // The children are listed before the first deletion, because a deleted child's next pointer can
  // no longer be followed. Asking an owner or deleting one child may also remove or move others,
  // hence the tests of life and parent for each.
  for (Item* ch = FirstChild(item); ch != nullptr; ch = ch->next) children.push_back(ch);
  for (Item* ch : children) {
    if (IsLive(ch) && ch->parent == item && MayDeleteFromHost(ch)) DeleteSubtree(ch);
  }
  if (IsLive(item)) Refresh(item);
}

void SelectPath(AtomKitContext* c, const uint8_t* data) {
  std::string path = Text(c, data);
  // The push comes before the lookup and happens whether or not the path is found. A failed lookup
  // leaves no current item, and the stream's matching pop still brings back the earlier one.
  Push(c);
  SetCurrent(c, ResolvePath(Current(c), path.c_str()));
}

void PopAtom(AtomKitContext* c) { Pop(c); }

// Appends a new item to current; push; current := it.
Item* AppendNew(AtomKitContext* c, const char* name, uint16_t kind, uint32_t flags) {
  Item* parent = Current(c);
  if (parent == nullptr) return nullptr;
  Item* item = NewItem(name, kind, flags);
  if (!AppendChild(parent, item)) {
    // A refused item has no parent to own it and is freed here. Nothing is pushed in that case,
    // and the current item stays the intended parent.
    FreeTree(item);
    return nullptr;
  }
  Refresh(parent);
  // The parent is still current at this point, so it is what gets saved. With folder A current,
  // the stream goes on in the new item and its pop returns to A.
  Push(c);
  SetCurrent(c, IsLive(item) ? item : nullptr);
  return item;
}

// The kind is cut to 16 bits, so 0x10002 would arrive as 2. The item starts without a name; as it
// is now current, later atoms can name it and fill it through RenameItem and SetItemData.
void NewItemKind(AtomKitContext* c, uint32_t kind) { AppendNew(c, "", static_cast<uint16_t>(kind), 0); }

void RenameItem(AtomKitContext* c, const uint8_t* data) {
  Item* item = Current(c);
  if (item == nullptr) return;
  SetName(item, Text(c, data).c_str(), true);
  // Renaming may run other code that removes the item, so it is tested before the redraw.
  if (IsLive(item)) Refresh(item);
}

void SetItemData(AtomKitContext* c, const uint8_t* data) {
  Item* item = Current(c);
  if (item == nullptr) return;
  std::string text = Text(c, data);
  // The terminating zero is stored with the text: "abc" is written as 4 bytes, an empty text as 1.
  WriteData(item, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

void SetItemFlag(AtomKitContext* c, uint32_t on) {
  Item* item = Current(c);
  if (item == nullptr) return;
  item->flags = on != 0 ? (item->flags | ORG_FLAG_OPEN) : (item->flags & ~uint32_t{ORG_FLAG_OPEN});
  MarkChanged(item);
  Refresh(item);
}

void NewFolderNamedAtom(AtomKitContext* c, const uint8_t* data) {
  Item* parent = Current(c);
  if (parent == nullptr) return;
  std::string name = Text(c, data);
  for (Item* ch = FirstChild(parent); ch != nullptr; ch = ch->next) {
    // The comparison ignores case, so "mail" finds an existing "Mail".
    if (lstrcmpi(ch->name, name.c_str()) == 0) {
      // The folder is there: said once, and the stream goes on in it, so
      // that its pushes and pops stay paired.
      InfoBox("%s", OrgString(kStrNameExists));
      // The value is set to 0 for a name that is taken; when a folder is made, the value is left
      // as it was.
      SetValue(c, 0);
      Push(c);
      SetCurrent(c, IsLive(ch) ? ch : nullptr);
      return;
    }
  }
  AppendNew(c, name.c_str(), ORG_KIND_FOLDER, kNewFolderFlags);
}

void NewEntryNamed(AtomKitContext* c, const uint8_t* data) {
  AppendNew(c, Text(c, data).c_str(), ORG_KIND_FAVORITE, 0);
}

void MultiSelected(AtomKitContext* c) {
  if (View* v = ViewOf(c)) SetValue(c, SelectedItems(v).size() > 1 ? 1 : 0);
}

// Pushes only when it answers 1, so a stream must pop after a 1 and not after a 0. Without a view
// it neither pushes nor sets a value.
void SelectViewTarget(AtomKitContext* c) {
  View* v = ViewOf(c);
  if (v == nullptr) return;
  if (v->selected == nullptr) {
    SetValue(c, 0);
    return;
  }
  Push(c);
  SetCurrent(c, v->selected);
  SetValue(c, 1);
}

void CanDelete(AtomKitContext* c) {
  Item* item = Current(c);
  if (item == nullptr) {
    SetValue(c, 1);
    return;
  }
  // A permanent item is refused without asking its owner. DeletePath goes further and also checks
  // which tree the item lies in, so a 1 here is no promise that it will delete the item.
  bool refused = (item->flags & ORG_FLAG_PERMANENT) || FireEvent(item, ORG_EVENT_MAY_DELETE, 0, 0) != 0;
  SetValue(c, refused ? 0 : 1);
}

void TestFlag8(AtomKitContext* c) {
  Item* item = Current(c);
  // The answer is 0 for a current item that may not be renamed, and 1 otherwise, including when
  // there is no current item.
  SetValue(c, item != nullptr && (item->flags & ORG_FLAG_NO_RENAME) ? 0 : 1);
}

void GetKindAtom(AtomKitContext* c) {
  Item* item = Current(c);
  SetValue(c, item != nullptr ? item->kind : 0);
}

// Null stands for no view, no selection or a selection of another kind. The two callers therefore
// ask for the view again: without one they stay silent, with one they show a message.
Item* SelectedPlace(AtomKitContext* c) {
  View* v = ViewOf(c);
  return v != nullptr && v->selected != nullptr && v->selected->kind == ORG_KIND_FAVORITE ? v->selected : nullptr;
}

// This goes to the selected place and edits nothing; the edit dialog is reached through
// AddToPlacesMenu.
void EditSelectedPlace(AtomKitContext* c) {
  if (Item* place = SelectedPlace(c)) {
    GoPlace(place);
  } else if (ViewOf(c) != nullptr) {
    InfoBox("%s", OrgString(kStrCannotLink));
  }
}

void AddPlaceAtom(AtomKitContext* c, const uint8_t* data) {
  if (View* v = ViewOf(c)) AddPlace(v, Text(c, data).c_str());
}

void SetPlaceText(AtomKitContext* c, const uint8_t* data) {
  std::string text = Text(c, data);
  KeepPlaceText(text.c_str());
}

void UpdatePlaceAtom(AtomKitContext* c, const uint8_t* data) { UpdatePlace(c->object, Text(c, data).c_str()); }

void AddToPlacesMenu(AtomKitContext* c) {
  Item* place = SelectedPlace(c);
  if (place != nullptr && !(place->flags & ORG_FLAG_PLACE_LOCKED)) {
    EditPlace(place);
  } else if (ViewOf(c) != nullptr) {
    InfoBox("%s", OrgString(kStrCannotModify));
  }
}

void LaunchPendingAtom(AtomKitContext*) { LaunchPending(); }
void SetForm(AtomKitContext* c) { KeepPlaceForm(c->object); }
void CompactNowAtom(AtomKitContext*) { CompactNow(); }

void OpenPlaceForm(AtomKitContext* c, const uint8_t* data) {
  std::string text = Text(c, data);
  KeepTextAndOpen(text.c_str(), nullptr, kFormLaunch);
}

void ConfirmCompact(AtomKitContext*) { CompactionCancelQuestion(); }
void CheckSize(AtomKitContext*) { CompactionSizeCheck(); }
void CompactOffer(AtomKitContext*) { CompactionOffer(); }

void CanAddFolder(AtomKitContext* c) {
  Item* item = Current(c);
  if (item == nullptr) return;
  // An item that is no folder answers for the folder it lies in. If there is none, the value is
  // left unchanged.
  Item* folder = (item->flags & ORG_FLAG_FOLDER) ? item : item->parent;
  if (folder != nullptr) SetValue(c, (folder->flags & ORG_FLAG_NO_NEW_FOLDER) ? 0 : 1);
}

// The number is handed on as the event's argument. It goes to a single selected item: with several
// the member is told to pick one, with none nothing happens.
void ItemEvent22(AtomKitContext* c, uint32_t number) {
  View* v = ViewOf(c);
  if (v == nullptr) return;
  std::vector<Item*> items = SelectedItems(v);
  if (items.size() == 1) {
    FireEvent(items[0], ORG_EVENT_ACTION, number, v->object);
  } else if (items.size() > 1) {
    ErrorMsg(OrgString(kStrOneAtATime));
  }
}

void SetTagAtom(AtomKitContext* c, const uint8_t* data) {
  Item* item = Current(c);
  if (item != nullptr && SetTag(item, Text(c, data).c_str())) Refresh(item);
}

void GetNameAtom(AtomKitContext* c) {
  // The stream's value receives the address of this buffer, so it has to outlive the call. All
  // streams share it, and the next call overwrites it; a longer name is cut to kNameSize - 1
  // characters.
  static char name[kNameSize];
  Item* item = Current(c);
  if (item == nullptr) return;
  lstrcpyn(name, item->name, sizeof name);
  SetValue(c, reinterpret_cast<QelWord>(name));
}

// Pushes only when the child exists, as SelectViewTarget does and unlike SelectPath. A stream can
// thus walk the children by number until it reads 0, with one pop after each 1.
void SelectChild(AtomKitContext* c, uint32_t n) {
  Item* child = NthChild(Current(c), n);
  if (child == nullptr) {
    SetValue(c, 0);
    return;
  }
  Push(c);
  SetCurrent(c, child);
  SetValue(c, 1);
}

void SaveFolderAsAtom(AtomKitContext* c) {
  if (Item* item = Current(c)) SaveFolderAs(item);
}

// With Hide the item joins the view's hidden list, without it the item leaves the list. An item is
// added only when it is absent, so erasing one entry is enough to show it again. The path starts
// at the current root, not at the stream's current item.
template <bool Hide>
void ViewPath(AtomKitContext* c, const uint8_t* data) {
  View* v = ViewOf(c);
  if (v == nullptr) return;
  std::string path = Text(c, data);
  Item* item = ResolvePath(CurrentRoot(), path.c_str());
  if (item == nullptr) return;
  auto& h = v->hidden;
  auto at = std::find(h.begin(), h.end(), item);
  if (Hide && at == h.end()) h.push_back(item);
  if (!Hide && at != h.end()) h.erase(at);
  Reload(v);
}

void SetViewTarget(AtomKitContext* c) {
  View* v = ViewOf(c);
  Item* item = Current(c);
  if (v == nullptr || item == nullptr) return;
  SelectInView(v, item);
  if (IsLive(item) && item->parent != nullptr) Refresh(item->parent);
}

// SwapInName rewrites the name table alone, while HandOverStashery also moves the file. Both
// results are dropped here, so the stream's value does not show a failure.
void SwapIn(AtomKitContext* c, const uint8_t* data) { SwapInName(Text(c, data).c_str()); }
void RenameSry(AtomKitContext* c, const uint8_t* data) { HandOverStashery(Text(c, data).c_str()); }

void NewFolderInSelected(AtomKitContext* c, const uint8_t* data) {
  View* v = ViewOf(c);
  if (v == nullptr) return;
  SetValue(c, NewFolderNamed(v, Text(c, data).c_str()));
}

// The screen-name check first, for the atoms that act on the Stashery.
template <void (*F)(AtomKitContext*)>
void CheckedNone(AtomKitContext* c) {
  // The check has to come before the handler, so that its own lookups of view and current item see
  // the state the check leaves behind. As F is a template argument, the result is still a plain
  // function that fits a table row.
  CheckScreenName();
  F(c);
}
template <void (*F)(AtomKitContext*, uint32_t)>
void CheckedNumber(AtomKitContext* c, uint32_t n) {
  CheckScreenName();
  F(c, n);
}
template <void (*F)(AtomKitContext*, const uint8_t*)>
void CheckedData(AtomKitContext* c, const uint8_t* d) {
  CheckScreenName();
  F(c, d);
}

// Ties each atom to its handler; the row macro must match the handler's parameters. Go by the
// handler rather than the atom's name: ORG_OPEN_SRY compacts, ORG_VIEW_ITEM starts a rename and
// ORG_VIEW_ADD_PATH hides an item. Rows without a Checked wrapper run with no screen-name check
// beforehand.
const AtomKitRow kRows[] = {
    AtomKitRowNone(ORG_NEW_FOLDER, CheckedNone<NewFolder>),
    AtomKitRowNone(ORG_DELETE_SELECTED, CheckedNone<DeleteSelected>),
    AtomKitRowData(ORG_SET_VIEW_ROOT, CheckedData<SetViewRoot>),
    AtomKitRowNone(ORG_COUNT_CHILDREN, CheckedNone<CountChildrenAtom>),
    AtomKitRowData(ORG_DELETE_PATH, CheckedData<DeletePath>),
    AtomKitRowData(ORG_SHOW_PATH, CheckedData<ShowPath>),
    AtomKitRowNumber(ORG_VIEW_OPTION_16, ATOM_ARG_BOOL, CheckedNumber<SetOption<&View::showRoot>>),
    AtomKitRowNone(ORG_VIEW_ITEM, CheckedNone<ViewItem>),
    AtomKitRowNone(ORG_OPEN_SELECTED, CheckedNone<OpenSelected>),
    AtomKitRowNone(ORG_VIEW_GLOBAL_ROOT, CheckedNone<ViewGlobalRoot>),
    AtomKitRowNone(ORG_BIND_VIEW, BindView),
    AtomKitRowNumber(ORG_VIEW_OPTION_20, ATOM_ARG_BOOL, CheckedNumber<SetOption<&View::fullRow>>),
    AtomKitRowNumber(ORG_VIEW_OPTION_24, ATOM_ARG_BOOL, CheckedNumber<SetOption<&View::multiSelect>>),
    AtomKitRowNone(ORG_SHOW_SEARCH, ShowSearchAtom),
    AtomKitRowData(ORG_SELECT_PATH, CheckedData<SelectPath>),
    AtomKitRowNone(ORG_POP_ITEM, CheckedNone<PopAtom>),
    AtomKitRowNumber(ORG_NEW_ITEM_KIND, ATOM_ARG_NUMBER_ALT, CheckedNumber<NewItemKind>),
    AtomKitRowNone(ORG_POP_ITEM_ALT, CheckedNone<PopAtom>),
    AtomKitRowData(ORG_RENAME_ITEM, CheckedData<RenameItem>),
    AtomKitRowData(ORG_SET_ITEM_DATA, CheckedData<SetItemData>),
    AtomKitRowNumber(ORG_SET_ITEM_FLAG, ATOM_ARG_BOOL, CheckedNumber<SetItemFlag>),
    AtomKitRowData(ORG_NEW_FOLDER_NAMED, CheckedData<NewFolderNamedAtom>),
    AtomKitRowData(ORG_NEW_ENTRY_NAMED, CheckedData<NewEntryNamed>),
    AtomKitRowNone(ORG_MULTI_SELECTED, CheckedNone<MultiSelected>),
    AtomKitRowNone(ORG_SELECT_VIEW_TARGET, CheckedNone<SelectViewTarget>),
    AtomKitRowNone(ORG_CAN_DELETE, CheckedNone<CanDelete>),
    AtomKitRowNone(ORG_TEST_FLAG8, CheckedNone<TestFlag8>),
    AtomKitRowNone(ORG_GET_KIND, CheckedNone<GetKindAtom>),
    AtomKitRowNone(ORG_EDIT_SELECTED_PLACE, EditSelectedPlace),
    AtomKitRowNone(ORG_ADD_TO_PLACES_MENU, AddToPlacesMenu),
    AtomKitRowData(ORG_SET_PLACE_TEXT, SetPlaceText),
    AtomKitRowData(ORG_ADD_PLACE, AddPlaceAtom),
    AtomKitRowData(ORG_UPDATE_PLACE, UpdatePlaceAtom),
    AtomKitRowNone(ORG_LAUNCH_PENDING, LaunchPendingAtom),
    AtomKitRowNone(ORG_SET_FORM, SetForm),
    AtomKitRowNumber(ORG_VIEW_OPTION_28, ATOM_ARG_BOOL, CheckedNumber<SetOption<&View::deleteKey>>),
    AtomKitRowNone(ORG_OPEN_SRY, CompactNowAtom),
    AtomKitRowData(ORG_OPEN_PLACE_FORM, OpenPlaceForm),
    AtomKitRowNone(ORG_CONFIRM_COMPACT, ConfirmCompact),
    AtomKitRowNone(ORG_CHECK_SRY_SIZE, CheckSize),
    AtomKitRowNone(ORG_COMPACT_SRY, CompactOffer),
    AtomKitRowNone(ORG_CAN_ADD_FOLDER, CheckedNone<CanAddFolder>),
    AtomKitRowNone(ORG_GET_NAME, GetNameAtom),
    AtomKitRowNumber(ORG_SELECT_CHILD, ATOM_ARG_NUMBER, CheckedNumber<SelectChild>),
    AtomKitRowNone(ORG_SAVE_FOLDER_AS, SaveFolderAsAtom),
    AtomKitRowNumber(ORG_ITEM_EVENT_22, ATOM_ARG_NUMBER, CheckedNumber<ItemEvent22>),
    AtomKitRowData(ORG_ITEM_TEXT_46, SetTagAtom),
    AtomKitRowData(ORG_VIEW_ADD_PATH, CheckedData<ViewPath<true>>),
    AtomKitRowData(ORG_VIEW_REMOVE_PATH, CheckedData<ViewPath<false>>),
    AtomKitRowNone(ORG_SET_VIEW_TARGET, CheckedNone<SetViewTarget>),
    AtomKitRowData(ORG_SWAP_IN_NAME, SwapIn),
    AtomKitRowData(ORG_RENAME_SRY, RenameSry),
    AtomKitRowData(ORG_NEW_FOLDER_NAMED_IN_SELECTED, NewFolderInSelected),
    AtomKitRowEnd(),
};

}  // namespace

bool RegisterAtoms() {
  // The kit is told the size of the whole OrgContext, so that its contexts have room for the
  // current item and the stack behind its own part. This comes before the table, whose handlers
  // depend on that room.
  AtomKitInit(sizeof(OrgContext), CreateContext, DestroyContext);
  return AtomKitRegisterTable(ATOM_PROTO_ORG, kRows, nullptr) != 0;
}

void UnregisterAtoms() { AtomKitShutdown(); }

// The end row is not counted: an array of three rows has a count of 2 and valid indexes 0 and 1.
size_t AtomRowCount() { return sizeof kRows / sizeof kRows[0] - 1; }
// An index at or past the count gives 0 instead of reading the end row or beyond the array.
uint16_t AtomRowNumber(size_t i) { return i < AtomRowCount() ? kRows[i].atom : 0; }

}  // namespace org
