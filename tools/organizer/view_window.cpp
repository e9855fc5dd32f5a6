// The tree windows of organizer views: their creation for a form object,
// the view procedure that answers the tree control, the member's commands,
// the context menu and the in-place rename's end.
#include <cstring>
#include <string>

#include "dialogs.h"
#include "display_calls.h"
#include "files.h"
#include "org_strings.h"
#include "outside_calls.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "search.h"
#include "service_parts.h"
#include "tree_control.h"
#include "views.h"

namespace org {

namespace {

constexpr uint32_t kFormLocked1 = 0x2019D0;
constexpr uint32_t kFormLocked2 = 0x2019D1;
constexpr uint32_t kFormPlaces = 0x20120B;
constexpr uint32_t kFormMenus = 57;  // the form whose objects 3 and 4 follow the active view
constexpr uint32_t kObjectFlagLocked = 2;
constexpr uint32_t kFormFlagLocked = 10;

// Taken from the first tree made and reused for later ones, as they share one window class. Pass
// hands it what the view procedure does not answer.
WNDPROC g_treeProc = nullptr;  // the control's own procedure
Item* g_renameItem = nullptr;  // the item the rename edit names

// Kinds of mail items: a tree holding one asks for the stored password.
bool IsMailKind(uint16_t kind) {
  switch (kind) {
    case 3: case 5: case 9: case 10: case 14: case 15: case 16:
      return true;
    default:
      return false;
  }
}

// Searches depth first and stops at the first mail item. A hidden item ends the search of its
// whole branch, so mail the view does not show never asks for the password. A null item, as for a
// view without a root, holds none.
bool HoldsMail(View* view, Item* item) {
  if (item == nullptr || HiddenInView(view, item)) return false;
  if (IsMailKind(item->kind)) return true;
  for (Item* c = FirstChild(item); c != nullptr; c = c->next) {
    if (HoldsMail(view, c)) return true;
  }
  return false;
}

LRESULT Pass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return g_treeProc != nullptr ? CallWindowProc(g_treeProc, hwnd, msg, wp, lp) : DefWindowProc(hwnd, msg, wp, lp);
}

// Before the tree window exists the view's stored selection stands in for the tree's current line.
Item* CurrentItem(View* view) {
  if (view->tree == nullptr) return view->selected;
  return ViewItemAt(view, static_cast<int>(SendMessage(view->tree, TREE_GET_CURRENT, 0, 0)));
}

// A child of folder other than item with that name (case-blind).
bool NameTaken(Item* folder, const Item* item, const char* name) {
  // The item itself is skipped, so its present name never counts as taken by another.
  for (Item* c = FirstChild(folder); c != nullptr; c = c->next) {
    if (c != item && lstrcmpi(c->name, name) == 0) return true;
  }
  return false;
}

// The rename edit's Enter or Escape: the name is checked and taken, or
// kept; the edit goes in every case.
void EndRename(View* view, UINT code) {
  // Only an edit that belongs to this view's tree is ended here; one open in another view is left
  // alone.
  HWND edit = TreeRenameEdit();
  if (edit == nullptr || TreeRenameTree() != view->tree) return;
  // The item may have been deleted while the edit was open, so the remembered pointer is used only
  // if it still names a live item. Without one, the edit is closed and nothing is renamed.
  Item* item = IsLive(g_renameItem) ? g_renameItem : nullptr;
  g_renameItem = nullptr;
  if (code == TREE_RENAME_COMMIT && item != nullptr) {
    char text[kNameSize] = "";
    GetWindowText(edit, text, sizeof text);
    // Trailing blanks are cut before the checks: "News  " is tested and stored as "News", and a
    // name of blanks alone counts as empty.
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
    TreeRenameShowingMessage(true);
    if (n == 0) {
      InfoBox("%s", OrgString(kStrConflictEmpty));
    } else if (lstrcmpi(text, item->name) != 0 && item->parent != nullptr && NameTaken(item->parent, item, text)) {
      InfoBox("%s", OrgString(kStrNameTaken));
    } else {
      // Reached also when only the case differs, as from "news" to "News", because the test above
      // looks for a taken name only when the text differs from the old one without regard to case.
      SetName(item, text, true);
    }
    TreeRenameShowingMessage(false);
  }
  TreeEndRename();
  // Liveness is asked again because the message boxes and SetName ran since the first check.
  if (item != nullptr && IsLive(item)) Refresh(item);
}

// The return value is the answer to the broadcast; Command takes anything but zero as a claim on
// the delete command and then deletes nothing itself.
uint32_t BroadcastEvent(uint16_t event, QelWord object) {
  uint32_t result = 0;
  return static_cast<uint32_t>(ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, event, &result, 4, 0, 0, object, 4));
}

void Command(View* view, UINT id, UINT code) {
  if (id == TREE_RENAME_ID) {
    // The rename edit's end is not a member's command: no owner may keep
    // the edit (and its hook) alive by claiming it. The edit's own
    // notifications (changes, focus) end nothing.
    if (code == TREE_RENAME_COMMIT || code == TREE_RENAME_CANCEL) EndRename(view, code);
    return;
  }
  Item* item = CurrentItem(view);
  if (item == nullptr) return;
  // Copied before the event is fired, since a handler may remove the view. Case 502 can then look
  // the object up and compare pointers without reading the old record.
  QelWord object = view->object;
  // The item's owner is asked first. A non-zero answer ends the command, and so does a handler
  // that deleted the item.
  if (FireEvent(item, ORG_EVENT_COMMAND, id, object) != 0 || !IsLive(item)) return;
  switch (id) {
    case 501:
      if (BroadcastEvent(EVENT_ORG_DELETE_COMMAND, object) != 0 || !IsLive(item)) return;
      DeleteConfirmed(item);
      break;
    case 502:
      if (FindView(object) == view) RenameSelected(view);
      break;
    case 503:
      SetCurrentText(item->name);
      // The root is stored before the form opens, so that it is in place while the new window is
      // made. ViewsSubtreeDeleting clears it if the item is deleted first.
      NextViewRoot() = item;
      OpenForm(kFormOrganizerWindow);
      break;
    case 504:
      SaveFolderAs(item);
      break;
    default:
      break;
  }
}

// The item's owner fills the menu first, then the organizer adds its own entries. The choice is
// not read here: it comes back to the tree window as WM_COMMAND, which the view procedure passes
// to Command.
void ContextMenu(View* view, int line) {
  Item* item = ViewItemAt(view, line);
  if (item == nullptr || (item->flags & ORG_FLAG_NO_MENU)) return;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  uint32_t form = FormRecordOf(view->object);
  FireEvent(item, ORG_EVENT_MENU, reinterpret_cast<QelWord>(menu), form);
  if (!IsLive(item)) {
    DestroyMenu(menu);
    return;
  }
  const bool placesForm = form == kFormPlaces;
  const bool folder = (item->flags & ORG_FLAG_FOLDER) != 0;
  // Counted before the organizer's entries are added, so it tells whether there is anything above
  // them to set apart with a separator.
  const bool ownerAdded = GetMenuItemCount(menu) > 0;
  if (!(item->flags & ORG_FLAG_OWNER_MENU)) {
    struct Entry {
      UINT flags;
      UINT id;
      const char* text;
    };
    // The entries are collected first because the separator is wanted only if at least one
    // follows. On the places form a favourite that is no folder yields none, so its menu holds
    // just what the owner added.
    std::vector<Entry> own;
    if (!placesForm) {
      if (!(item->flags & ORG_FLAG_NO_RENAME)) own.push_back({MF_STRING, 502, OrgString(kStrRename)});
      // A permanent item keeps its Delete entry, but greyed, so it cannot be chosen.
      own.push_back({MF_STRING | ((item->flags & ORG_FLAG_PERMANENT) ? UINT{MF_GRAYED} : 0u), 501,
                     OrgString(kStrDelete)});
    }
    if (folder && !(item->flags & ORG_FLAG_NO_NEW_WINDOW)) own.push_back({MF_STRING, 503, OrgString(kStrNewWindow)});
    if (folder) own.push_back({MF_STRING, 504, OrgString(kStrSaveFolderAsMenu)});
    if (ownerAdded && !own.empty() && !(item->kind == ORG_KIND_FAVORITE && placesForm)) {
      AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    }
    for (const Entry& e : own) AppendMenu(menu, e.flags, e.id, e.text);
  }
  // An owner that added nothing, together with ORG_FLAG_OWNER_MENU, leaves the menu empty, and
  // then no menu is shown.
  if (GetMenuItemCount(menu) > 0) {
    POINT p = {};
    GetCursorPos(&p);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, view->tree, nullptr);
  }
  DestroyMenu(menu);
}

void SelectionChanged(View* view, int line) {
  Item* now = ViewItemAt(view, line);
  // The stored selection may have died since it was set; a dead one is reported as null.
  Item* old = IsLive(view->selected) ? view->selected : nullptr;
  QelWord o = reinterpret_cast<QelWord>(old), n = reinterpret_cast<QelWord>(now);
  // Both items get the same pair, old and new, and the old one hears first. Its handler may delete
  // the new item, so that one is checked again before its own event and before it is stored.
  if (old != nullptr) FireEvent(old, ORG_EVENT_SELECTED, o, n);
  if (now != nullptr && IsLive(now)) FireEvent(now, ORG_EVENT_SELECTED, o, n);
  if (FindViewByTree(view->tree) != view) return;
  view->selected = now != nullptr && IsLive(now) ? now : nullptr;
  // While CreateViewWindow restores the first selection the creating flag is set, and listeners
  // are not told of it.
  if (!view->creating) BroadcastEvent(EVENT_ORG_SELECTION, view->object);
}

LRESULT KeyPressed(View* view, HWND hwnd, WPARAM key) {
  // Delete ends here even when the view does not allow it; it is never offered to the display as
  // other keys are.
  if (key == VK_DELETE) {
    if (view->deleteKey) DeleteSelection(view);
    return 0;
  }
  DisplayNoObject(MSG_DISPLAY_FILTER_KEY, {reinterpret_cast<QelWord>(hwnd), key, 0x10001});
  return 0;
}

// The drop protocol of the outside drag manager.
LRESULT WindowDrop(View* view, HWND hwnd, WPARAM phase, LPARAM lp) {
  // The line comes from the cursor's position now, not from the message. Phase 0 marks the line
  // under the cursor and answers 1, phase 1 removes the mark, and phase 2 removes it and carries
  // out the drop.
  POINT p = {};
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  int line = static_cast<int>(SendMessage(hwnd, TREE_LINE_AT, static_cast<WPARAM>(p.y), 0));
  switch (phase) {
    case 0:
      SendMessage(hwnd, TREE_SET_DROP_TARGET, static_cast<WPARAM>(line), 0);
      return 1;
    case 1:
      SendMessage(hwnd, TREE_SET_DROP_TARGET, static_cast<WPARAM>(-1), 0);
      return 0;
    case 2:
      SendMessage(hwnd, TREE_SET_DROP_TARGET, static_cast<WPARAM>(-1), 0);
      DropRecordOnView(view, line, reinterpret_cast<const void*>(lp));
      return 0;
    default:
      return 0;
  }
}

// Drags leaving the window: onto another view's tree, or any other window
// through "_QEL_MUI_DROP".
LRESULT DragOutside(View* view, UINT msg, WPARAM current, HWND window) {
  // A tree of another view is served directly: its line is marked and the move is made here, with
  // no message to its procedure beyond the tree control's own.
  View* other = FindViewByTree(window);
  if (other != nullptr && other != view) {
    POINT p = {};
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    int line = static_cast<int>(SendMessage(window, TREE_LINE_AT, static_cast<WPARAM>(p.y), 0));
    // A point on no line stands for the root of the other view, as in the other drops.
    Item* there = line >= 0 ? ViewItemAt(other, line) : other->root;
    switch (msg) {
      case TREE_DRAG_OVER:
        SendMessage(window, TREE_SET_DROP_TARGET, static_cast<WPARAM>(line), 0);
        // The answer is 1 when both views lie in the same tree and 2 otherwise, also when either
        // side has no item. MoveSelectionTo makes a similar split: without keys held it moves
        // within a file and copies between files.
        return there != nullptr && view->root != nullptr && TopRoot(there) == TopRoot(view->root) ? 1 : 2;
      case TREE_DRAG_LEFT:
        SendMessage(window, TREE_SET_DROP_TARGET, static_cast<WPARAM>(-1), 0);
        return 0;
      default:
        SendMessage(window, TREE_SET_DROP_TARGET, static_cast<WPARAM>(-1), 0);
        // What moves is the whole selection of the source view, not just the line the drag began
        // on.
        if (there != nullptr) MoveSelectionTo(view, there);
        return 0;
    }
  }
  if (window == nullptr) return 0;
  Item* dragged = ViewItemAt(view, static_cast<int>(current));
  // The first parameter is 1 for the drop itself and 0 while the drag passes over or leaves; the
  // second is the dragged item's pointer, null if the line has no item.
  return SendMessage(window, OrganizerDropMessage(), msg == TREE_DROP_OUTSIDE ? 1 : 0,
                     reinterpret_cast<LPARAM>(dragged));
}

// The view is looked up for every message, since it can be gone while its window still lives. A
// window without a view, as during creation or after RemoveView, behaves as a plain tree control.
LRESULT CALLBACK OrganizerTreeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  View* view = FindViewByTree(hwnd);
  if (view == nullptr) return Pass(hwnd, msg, wp, lp);
  // During a wait the member's actions are swallowed, but the control can still have its lines
  // filled and its window destroyed.
  if (WaitFlag()) {
    switch (msg) {
      case TREE_OPEN_LINE: case TREE_DROP_INSIDE: case TREE_DROP_OUTSIDE: case TREE_DRAG_OVER:
      case TREE_DRAG_LEFT: case TREE_CONTEXT_MENU: case TREE_KEY:
        return 0;
      default:
        break;
    }
  }
  // A registered message number is known only at run time, so it cannot be a case label.
  // Registration gives 0 on failure, which must not match message 0.
  if (msg == WindowDropMessage() && msg != 0) return WindowDrop(view, hwnd, wp, lp);
  switch (msg) {
    case WM_DESTROY: {
      // The rename edit is ended before its tree goes, and the remembered item is dropped so that
      // no later rename end can use it.
      if (TreeRenameTree() == hwnd) {
        g_renameItem = nullptr;
        TreeEndRename();
      }
      DisplayAtObject(MSG_DISPLAY_CLOSE_KEEP_WINDOW, view->object);
      // Looked up again because the display call may already have removed the view. While all
      // views are closing only the window handle is cleared, since RemoveAllViews removes the
      // record itself right after.
      if (View* still = FindViewByTree(hwnd)) {
        if (!ClosingAllViews()) {
          RemoveView(still);
        } else {
          still->tree = nullptr;
        }
      }
      return Pass(hwnd, msg, wp, lp);
    }
    case WM_SETFOCUS:
      DisplayAtObject(MSG_DISPLAY_SET_FOCUS_OBJECT2, view->object);
      // Setting the focus may remove the view; the pointers are compared before the record is
      // read.
      if (FindViewByTree(hwnd) == view) UpdateViewMenus(view);
      return Pass(hwnd, msg, wp, lp);
    case WM_KILLFOCUS:
      DisplayAtObject(MSG_DISPLAY_FIND_317, view->object);
      return Pass(hwnd, msg, wp, lp);
    case WM_COMMAND:
      if (LOWORD(wp) >= 500 && LOWORD(wp) <= 599) {
        Command(view, LOWORD(wp), HIWORD(wp));
        return 0;
      }
      return Pass(hwnd, msg, wp, lp);
    case TREE_FILL_LINE:
      FillLine(view, static_cast<int>(wp), reinterpret_cast<TreeLineRecord*>(lp));
      return 0;
    case TREE_OPEN_LINE:
      if (Item* item = ViewItemAt(view, static_cast<int>(wp))) OpenItem(view, item, 0);
      return 0;
    case TREE_DROP_INSIDE: {
      int line = static_cast<int>(lp);
      Item* target = line >= 0 ? ViewItemAt(view, line) : view->root;
      if (target != nullptr) MoveSelectionTo(view, target);
      return 0;
    }
    case TREE_DROP_OUTSIDE:
    case TREE_DRAG_OVER:
    case TREE_DRAG_LEFT:
      return DragOutside(view, msg, wp, reinterpret_cast<HWND>(lp));
    case TREE_CONTEXT_MENU:
      ContextMenu(view, static_cast<int>(wp));
      return 0;
    case TREE_CURRENT_CHANGED:
      SelectionChanged(view, static_cast<int>(wp));
      return 0;
    case TREE_KEY:
      return KeyPressed(view, hwnd, wp);
    case TREE_CHAR: {
      // The typed character becomes a text of length one for the search.
      char text[2] = {static_cast<char>(wp), 0};
      Find(view, text, false, true, true, false);
      return 0;
    }
    case TREE_PLACE_TO_DESKTOP:
      PlaceToDesktop(reinterpret_cast<const void*>(lp));
      return 0;
    case DISPLAY_WM_CHILD_ACTIVE:
      SearchChildActive(view, wp != 0);
      return Pass(hwnd, msg, wp, lp);
    default:
      return Pass(hwnd, msg, wp, lp);
  }
}

// ---- What the tree control asks of the items -------------------------------------

bool MayRename(HWND tree, int line) {
  View* v = FindViewByTree(tree);
  Item* item = v != nullptr ? ViewItemAt(v, line) : nullptr;
  return item != nullptr && !(item->flags & ORG_FLAG_NO_RENAME);
}

bool PlaceText(HWND tree, int line, std::string* text) {
  View* v = FindViewByTree(tree);
  Item* item = v != nullptr ? ViewItemAt(v, line) : nullptr;
  if (item == nullptr || item->kind != ORG_KIND_FAVORITE || !HasData(item)) return false;
  uint32_t length = 0;
  // With no buffer given, ReadData returns a block that is released here with Mem_Free2. The
  // length bounds the copy, so the data need not end in a zero.
  char* data = static_cast<char*>(ReadData(item, nullptr, 0, &length));
  if (data == nullptr) return false;
  text->assign(data, strnlen(data, length));
  Mem_Free2(data);
  return !text->empty();
}

void RenameStarted(HWND tree, int line) {
  View* v = FindViewByTree(tree);
  // The item is remembered rather than the line, because lines can shift while the edit is open.
  g_renameItem = v != nullptr ? ViewItemAt(v, line) : nullptr;
}

// The entries must stay in the order of the fields of TreeOwnerCalls. The table is static because
// its address is handed to the tree control's code.
const TreeOwnerCalls kOwnerCalls = {MayRename, PlaceText, RenameStarted};

}  // namespace

UINT WindowDropMessage() {
  static UINT m = RegisterWindowMessage(DISPLAY_MSG_WINDOW_DROP);
  return m;
}

UINT OrganizerDropMessage() {
  static UINT m = RegisterWindowMessage(DISPLAY_MSG_ORGANIZER_DROP);
  return m;
}

HWND CreateViewWindow(QelWord object, HWND parent, HINSTANCE instance, int x, int y, int width, int height) {
  CheckScreenName();
  TreeSetOwnerCalls(&kOwnerCalls);
  View* view = MakeView(object);
  if (view->tree != nullptr) {
    // A second window for the object: the first one leaves without its view.
    HWND old = view->tree;
    // Cleared before the window is destroyed: its WM_DESTROY then finds no view and cannot remove
    // the record that the new window is about to use.
    view->tree = nullptr;
    if (IsWindow(old)) DestroyWindow(old);
  }
  // Stays set until the first selection is restored, which keeps SelectionChanged from
  // broadcasting it.
  view->creating = true;
  if (view->root == nullptr) view->root = CurrentRoot();
  const uint32_t form = FormRecordOf(object);
  // The two locked forms ask for the password whatever they show; for others the items below the
  // root decide.
  const bool ask = form == kFormLocked1 || form == kFormLocked2 || HoldsMail(view, view->root);
  view = FindView(object);
  if (view == nullptr) return nullptr;
  if (ask && !StasheryPasswordCheck()) {
    // The view is looked up by its object again after each step that may run other code, as it
    // could have been removed meanwhile.
    view = FindView(object);
    if (view == nullptr) return nullptr;
    // A failed check still makes the tree, but without WS_VISIBLE. The flag set on the top-level
    // form also keeps Refresh from reloading the view.
    view->locked = true;
    DisplayAtObject(MSG_DISPLAY_SET_FLAG_N, object, {kObjectFlagLocked});
    if (QelWord top = TopLevelForm(object)) DisplayAtObject(MSG_DISPLAY_SET_FLAG_N, top, {kFormFlagLocked});
  }
  view = FindView(object);
  if (view == nullptr) return nullptr;
  DWORD style = WS_CHILD | WS_BORDER | WS_VSCROLL | WS_TABSTOP | TREE_STYLE_SPACE_OPENS;
  if (!view->locked) style |= WS_VISIBLE;
  if (view->multiSelect) style |= TREE_STYLE_MULTI;
  HWND tree = CreateWindowEx(0, kTreeClass, "", style, x, y, width, height, parent, nullptr, instance, nullptr);
  if (tree == nullptr) {
    view->creating = false;
    return nullptr;
  }
  WNDPROC previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(tree, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OrganizerTreeProc)));
  // Stored before the view gets its window handle, so that Pass has the control's procedure for
  // messages that arrive early.
  if (g_treeProc == nullptr) g_treeProc = previous;
  view->tree = tree;
  if (view->root != nullptr) UserFileViewOpened(view->root);
  SendMessage(tree, TREE_SET_COUNT, ViewLines(view).size(), 0);
  // Setting the count can send messages that remove the view. The window is then returned without
  // touching the record.
  if (FindViewByTree(tree) != view) return tree;
  if (view->selected != nullptr) SelectInView(view, view->selected);
  SearchTakeView(view);
  view->creating = false;
  return tree;
}

void ReloadView(View* view) {
  if (view->tree == nullptr) return;
  // Remembered because setting the count may change the current line and with it the stored
  // selection. The window handle is copied too, so the view can be checked without reading its
  // record.
  Item* keep = view->selected;
  HWND tree = view->tree;
  SendMessage(tree, TREE_SET_COUNT, ViewLines(view).size(), 0);
  if (FindViewByTree(tree) != view) return;
  if (keep != nullptr && IsLive(keep)) SelectInView(view, keep);
}

void RedrawItem(View* view, Item* item) {
  int line = view->tree != nullptr ? ViewLineOf(view, item) : -1;
  if (line >= 0) SendMessage(view->tree, TREE_REDRAW_LINE, static_cast<WPARAM>(line), 0);
}

void UpdateViewMenus(View* view) {
  DisplayAtObject(MSG_DISPLAY_CAN_PASTE, view->object, {31});
  DisplayAtRecord(MSG_DISPLAY_SET_DISABLED, kFormMenus, 4, {view->multiSelect ? 0u : 1u});
  Item* s = view->selected;
  // The flag counts on the selected item or on its direct parent, not on ancestors further up.
  bool event23 = s != nullptr && ((s->flags & ORG_FLAG_EVENT23) ||
                                  (s->parent != nullptr && (s->parent->flags & ORG_FLAG_EVENT23)));
  DisplayAtRecord(MSG_DISPLAY_SET_DISABLED, kFormMenus, 3, {event23 ? 0u : 1u});
  DisplayAtRecord(MSG_DISPLAY_UPDATE, kFormMenus, 0);
}

void OpenItem(View* view, Item* item, QelWord value) {
  QelWord object = view != nullptr ? view->object : 0;
  // A non-zero answer means the owner opened the item itself. Otherwise a folder toggles, and it
  // is marked changed before Refresh because that may save the tree.
  if (FireEvent(item, ORG_EVENT_OPEN, value, object) != 0 || !IsLive(item)) return;
  if (!(item->flags & ORG_FLAG_FOLDER)) return;
  item->flags ^= ORG_FLAG_OPEN;
  MarkChanged(item);
  Refresh(item);
}

void RenameSelected(View* view) {
  if (view->tree == nullptr) return;
  // The tree's current line is renamed, which with several lines selected is a single item.
  int line = static_cast<int>(SendMessage(view->tree, TREE_GET_CURRENT, 0, 0));
  Item* item = ViewItemAt(view, line);
  if (item == nullptr || (item->flags & ORG_FLAG_NO_RENAME)) return;
  TreeStartRename(view->tree, line, item->name);
}

}  // namespace org
