// The in-place rename edit of the tree control: its timer, the edit over the
// line, the message hook that commits it when the member turns elsewhere,
// and its removal. One rename runs at a time in the process.
#include "tree_internal.h"

namespace org {

namespace {

struct RenameState {
  HWND edit = nullptr;
  HWND tree = nullptr;
  int line = -1;
  WNDPROC editProc = nullptr;
  HHOOK hook = nullptr;
  bool showingMessage = false;
};
RenameState& R() {
  static RenameState s;
  return s;
}

// After the edit's own handling of a key, Enter and Escape tell the tree.
LRESULT CALLBACK RenameEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  RenameState& r = R();
  WNDPROC own = r.editProc;
  HWND tree = r.tree;
  LRESULT result = own != nullptr ? CallWindowProc(own, hwnd, msg, wp, lp) : DefWindowProc(hwnd, msg, wp, lp);
  if (msg == WM_KEYDOWN && (wp == VK_RETURN || wp == VK_ESCAPE) && r.edit == hwnd) {
    UINT code = wp == VK_RETURN ? TREE_RENAME_COMMIT : TREE_RENAME_CANCEL;
    SendMessage(tree, WM_COMMAND, MAKEWPARAM(TREE_RENAME_ID, code), reinterpret_cast<LPARAM>(hwnd));
  }
  return result;
}

// Messages for other windows that mean the member turned elsewhere commit
// the rename, unless the rename's own message is up.
LRESULT CALLBACK RenameHook(int code, WPARAM wp, LPARAM lp) {
  RenameState& r = R();
  HHOOK hook = r.hook;
  const MSG* m = reinterpret_cast<const MSG*>(lp);
  if (code >= 0 && m != nullptr && r.edit != nullptr && m->hwnd != r.edit && !r.showingMessage) {
    switch (m->message) {
      case WM_ACTIVATE:
      case WM_NCLBUTTONDOWN:
      case WM_SYSCOMMAND:
      case WM_INITMENU:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        SendMessage(r.edit, WM_KEYDOWN, VK_RETURN, 0);
        break;
      default:
        break;
    }
  }
  return CallNextHookEx(hook, code, wp, lp);
}

}  // namespace

bool TreeStartRename(HWND tree, int line, const char* text) {
  TreeControl* t = TreeOf(tree);
  if (t == nullptr || line < 0 || line >= t->lines) return false;
  TreeEndRename();
  TreeMakeCurrent(t, line);
  TreeLineRecord record;
  if (!TreeFill(t, line, &record)) return false;
  const int x = TreeTextX(TreeLevels(record));
  const int y = (line - t->top) * t->lineHeight;
  HWND edit = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER | ES_AUTOHSCROLL, x,
                             y, t->clientWidth - x, t->lineHeight, tree, reinterpret_cast<HMENU>(TREE_RENAME_ID),
                             reinterpret_cast<HINSTANCE>(GetWindowLongPtr(tree, GWLP_HINSTANCE)), nullptr);
  if (edit == nullptr) return false;  // the rename ends silently
  RenameState& r = R();
  r.edit = edit;
  r.tree = tree;
  r.line = line;
  SendMessage(edit, EM_LIMITTEXT, 79, 0);
  SendMessage(edit, WM_SETFONT, static_cast<WPARAM>(SendMessage(tree, WM_GETFONT, 0, 0)), 0);
  SendMessage(edit, EM_SETMARGINS, EC_LEFTMARGIN, 0);
  SetWindowText(edit, text != nullptr ? text : "");
  SendMessage(edit, EM_SETSEL, 0, -1);
  r.editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RenameEditProc)));
  r.hook = SetWindowsHookEx(WH_GETMESSAGE, RenameHook, nullptr, GetCurrentThreadId());
  SetFocus(edit);
  TreeOwnerRenameStarted(tree, line);
  return true;
}

HWND TreeRenameEdit() { return R().edit; }
HWND TreeRenameTree() { return R().tree; }
int TreeRenameLine() { return R().line; }
void TreeRenameShowingMessage(bool on) { R().showingMessage = on; }

void TreeEndRename() {
  RenameState& r = R();
  if (r.edit == nullptr) return;
  RenameState ending = r;
  r = RenameState();
  if (ending.hook != nullptr) UnhookWindowsHookEx(ending.hook);
  bool hadFocus = GetFocus() == ending.edit;
  if (IsWindow(ending.edit)) {
    if (ending.editProc != nullptr) {
      SetWindowLongPtr(ending.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ending.editProc));
    }
    DestroyWindow(ending.edit);
  }
  if (hadFocus && IsWindow(ending.tree)) SetFocus(ending.tree);
}

}  // namespace org

void InplaceRenamingTimerProc(HWND tree, UINT, UINT_PTR, DWORD) {
  KillTimer(tree, 1);
  org::TreeControl* t = org::TreeOf(tree);
  if (t == nullptr || !t->renameTimer) return;
  t->renameTimer = false;
  const int line = t->renameLine;
  char text[org::TREE_TEXT_SIZE];
  if (!org::TreeOwnerMayRename(tree, line) || !org::TreeLineText(tree, line, text, sizeof text)) return;
  org::TreeStartRename(tree, line, text);
}
