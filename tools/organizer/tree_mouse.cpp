// The tree control's mouse: selection by clicks, dragging inside and
// outside the window with feedback cursors, automatic scrolling and drops.
#include <algorithm>
#include <cstring>

#include "drop_record.h"
#include "plat/clock.h"
#include "tree_internal.h"

namespace org {

namespace {

// The answer the drag cursor follows: TREE_DRAG_OVER's, or kOverListView.
constexpr LRESULT kOverListView = -1;
// Shared by all tree windows and set back to 1 at each button press. It lets a change of Shift or
// Ctrl pick a new cursor without asking the owner again.
LRESULT g_lastAnswer = 1;

bool IsListView(HWND hwnd) {
  char name[32] = "";
  return hwnd != nullptr && GetClassName(hwnd, name, sizeof name) > 0 && lstrcmpi(name, "SysListView32") == 0;
}

// The right and bottom edges are exclusive: with a client height of 160, y 159 is inside and y 160
// is not. Negative values do occur, because the captured mouse also reports positions outside the
// window.
bool Inside(const TreeControl* t, int x, int y) {
  return x >= 0 && y >= 0 && x < t->clientWidth && y < t->clientHeight;
}

HWND WindowAt(const TreeControl* t, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(t->hwnd, &p);
  return WindowFromPoint(p);
}

bool HasPlace(TreeControl* t) {
  std::string text;
  return t->current >= 0 && TreeOwnerPlaceText(t->hwnd, t->current, &text);
}

void SetDropTarget(TreeControl* t, int line) {
  if (line == t->dropTarget) return;
  int old = t->dropTarget;
  t->dropTarget = line;
  TreeRedrawLine(t, old);
  TreeRedrawLine(t, line);
}

// Tells the window the drag left that it did.
void LeaveWindow(TreeControl* t, HWND now) {
  // dragWindow is null while the drag is inside the tree, so the first window entered causes no
  // message. Coming back inside passes null for now, which reports the window just left.
  if (t->dragWindow != nullptr && t->dragWindow != now) {
    SendMessage(t->hwnd, TREE_DRAG_LEFT, static_cast<WPARAM>(t->current), reinterpret_cast<LPARAM>(t->dragWindow));
  }
  t->dragWindow = now;
}

// Scrolls one line at a time towards the cursor above or below the window,
// faster the farther away it is, until the next mouse or key input arrives
// or nothing is left to scroll.
void AutoScroll(TreeControl* t, int y) {
  int direction = y < 0 ? -1 : 1;
  int distance = y < 0 ? -y : y - t->clientHeight + 1;
  // One pixel outside gives (100 - 1) / 2 + 1 = 50 ms a line; 100 pixels or more give 1 ms. The
  // cap keeps the subtraction from going negative.
  uint64_t interval = static_cast<uint64_t>((100 - std::min(distance, 100)) / 2 + 1);
  // Input that came before this move is not the next input.
  GetQueueStatus(QS_MOUSE | QS_KEY);
  t->nextScrollTick = QelClockTickMs();
  for (;;) {
    if (TreeScrollBy(t, direction) == 0) return;
    // The steps keep their pace: each is due an interval after the last
    // one was due, however late that one came.
    t->nextScrollTick += interval;
    uint64_t now = QelClockTickMs();
    DWORD wait = t->nextScrollTick > now ? static_cast<DWORD>(t->nextScrollTick - now) : 0;
    // A late step waits 0 ms but still looks for input, so fast scrolling cannot shut out the
    // mouse. The input that ends the loop stays queued, and a further move outside starts the
    // scrolling again.
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_MOUSE | QS_KEY) != WAIT_TIMEOUT) return;
  }
}

// The multiple selection becomes the lines from a to b.
void SelectRange(TreeControl* t, int a, int b) {
  // Both ends are included and may come in either order: 7 and 4 select 4, 5, 6 and 7.
  t->selection.clear();
  for (int i = std::min(a, b); i <= std::max(a, b); ++i) t->selection.push_back(i);
  InvalidateRect(t->hwnd, nullptr, TRUE);
}

// A line is held at most once. New ones go to the end, so the selection is in click order, not
// line order.
void Toggle(TreeControl* t, int line) {
  auto at = std::find(t->selection.begin(), t->selection.end(), line);
  if (at != t->selection.end()) {
    t->selection.erase(at);
  } else {
    t->selection.push_back(line);
  }
  TreeRedrawLine(t, line);
}

// Makes the line current and says so, also when it already was (the
// selection around it changed).
void ReportCurrent(TreeControl* t, int line) {
  TreeMakeCurrent(t, line);
  SendMessage(t->hwnd, TREE_CURRENT_CHANGED, static_cast<WPARAM>(t->current), 0);
}

}  // namespace

// With answer 1 the drag moves unless Ctrl is down; with 2 it copies unless Shift is down. Both
// keys together, or answer 0, show the "not" cursor. Over a list view the keys are ignored.
void TreeSetDragCursor(TreeControl* t, LRESULT answer) {
  g_lastAnswer = answer;
  TreeCursor which;
  if (answer == kOverListView) {
    which = kCurDrag;
  } else {
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if ((shift && ctrl) || answer == 0) {
      which = kCurNot;
    } else {
      bool copy = answer == 1 ? ctrl : !shift;
      bool several = t->selection.size() > 1;
      which = copy ? (several ? kCurMultDragCopy : kCurDragCopy) : (several ? kCurMultDrag : kCurDrag);
    }
  }
  SetCursor(TreeCursorHandle(which));
}

void TreeRefreshDragCursor(TreeControl* t) { TreeSetDragCursor(t, g_lastAnswer); }

LRESULT TreeLeftDown(TreeControl* t, int x, int y, WPARAM keys) {
  const int line = TreeLineAt(t, y);
  if (line < 0) return 0;
  TreeStopRenameTimer(t);
  const bool multi = (GetWindowLong(t->hwnd, GWL_STYLE) & TREE_STYLE_MULTI) != 0;
  const bool shift = (keys & MK_SHIFT) != 0;
  const bool ctrl = (keys & MK_CONTROL) != 0;
  const int old = t->current;
  bool plain = false;
  t->clickedSelected = false;
  if (multi && shift && old >= 0 && old != line) {
    SelectRange(t, old, line);
    ReportCurrent(t, line);
  } else if (multi && ctrl) {
    if (t->selection.empty() && old >= 0) t->selection.push_back(old);
    Toggle(t, line);
    ReportCurrent(t, line);
  } else if (TreeIsSelected(t, line)) {
    // The selection stays for now so that all its lines can be dragged together. TreeLeftUp
    // reduces it if the button is released on the same line.
    TreeMoveCurrent(t, line);
    t->clickedSelected = true;
    plain = true;
  } else {
    TreeClearSelection(t);
    TreeMoveCurrent(t, line);
    plain = true;
  }
  // Only a press on the text of a line that was current beforehand can lead to a rename. With two
  // levels the text starts at 5 + 48 + 29 = 82. The redraw is needed because painting drops
  // highlight and focus while renamePending is set.
  if (plain && line == old) {
    TreeLineRecord r;
    if (TreeFill(t, line, &r) && x >= TreeTextX(TreeLevels(r)) && TreeOwnerMayRename(t->hwnd, line)) {
      t->renamePending = true;
      t->renameLine = line;
      TreeRedrawLine(t, line);
    }
  }
  SetCapture(t->hwnd);
  SetFocus(t->hwnd);
  t->dragging = true;
  t->dragWindow = nullptr;
  g_lastAnswer = 1;
  return 0;
}

LRESULT TreeMouseMove(TreeControl* t, int x, int y) {
  if (!t->dragging) return 0;
  if (Inside(t, x, y)) {
    LeaveWindow(t, nullptr);
    int line = TreeLineAt(t, y);
    // The current line is what is being dragged, so it is not marked as its own target.
    SetDropTarget(t, line == t->current ? -1 : line);
    TreeSetDragCursor(t, 1);
    return 0;
  }
  HWND under = WindowAt(t, x, y);
  if (IsListView(under) && HasPlace(t)) {
    LeaveWindow(t, under);
    SetDropTarget(t, -1);
    TreeSetDragCursor(t, kOverListView);
  } else {
    SetDropTarget(t, -1);
    LeaveWindow(t, under);
    LRESULT answer = SendMessage(t->hwnd, TREE_DRAG_OVER, static_cast<WPARAM>(t->current), reinterpret_cast<LPARAM>(under));
    // The owner may have destroyed the tree while answering, and t with it, so t must not be
    // touched before this check.
    if (!IsWindow(t->hwnd) || TreeOf(t->hwnd) != t) return 0;
    TreeSetDragCursor(t, answer);
  }
  // Only leaving at the top or bottom scrolls. This comes last because AutoScroll blocks until new
  // input arrives or the end is reached.
  if (y < 0 || y >= t->clientHeight) AutoScroll(t, y);
  return 0;
}

LRESULT TreeLeftUp(TreeControl* t, int x, int y) {
  const bool wasDragging = t->dragging;
  // Cleared before the release because ReleaseCapture sends WM_CAPTURECHANGED at once, and its
  // handler should find the drag already over.
  t->dragging = false;
  if (GetCapture() == t->hwnd) ReleaseCapture();
  if (!wasDragging) return 0;
  HWND self = t->hwnd;
  const int current = t->current;
  if (Inside(t, x, y)) {
    const int line = TreeLineAt(t, y);
    SetDropTarget(t, -1);
    // A release below the last line gives line -1 and is still a drop inside, without a target
    // line.
    if (line != current) {
      t->renamePending = false;
      SendMessage(self, TREE_DROP_INSIDE, static_cast<WPARAM>(current), static_cast<LPARAM>(line));
    } else {
      if (t->clickedSelected && !t->selection.empty()) {
        TreeClearSelection(t);
        SendMessage(self, TREE_CURRENT_CHANGED, static_cast<WPARAM>(current), 0);
      }
      if (IsWindow(self) && TreeOf(self) == t && t->renamePending) {
        // The delay outlasts the double-click time, so a second click reaches TreeDoubleClick and
        // stops the timer first. The timer procedure reads renameLine, which stays set when
        // renamePending is cleared below.
        t->renameTimer = SetTimer(self, 1, GetDoubleClickTime() + 1000, InplaceRenamingTimerProc) != 0;
      }
    }
  } else {
    SetDropTarget(t, -1);
    t->renamePending = false;
    HWND under = WindowAt(t, x, y);
    if (IsListView(under)) {
      TreeClearSelection(t);
      std::string place;
      if (current >= 0 && TreeOwnerPlaceText(self, current, &place)) {
        // The title is the line's text, at most 127 characters.
        char title[TREE_TEXT_SIZE] = "";
        TreeLineText(self, current, title, sizeof title);
        DropRecordBuffer record(title, place.c_str());
        // The record lives only in this block, so the receiver must finish with it before
        // returning.
        SendMessage(self, TREE_PLACE_TO_DESKTOP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(record.get()));
      }
    } else {
      SendMessage(self, TREE_DROP_OUTSIDE, static_cast<WPARAM>(current), reinterpret_cast<LPARAM>(under));
    }
  }
  if (!IsWindow(self) || TreeOf(self) != t) return 0;
  t->renamePending = false;
  t->clickedSelected = false;
  t->dragWindow = nullptr;
  TreeRedrawLine(t, t->current);
  return 0;
}

// The second press of a double click comes here instead of to TreeLeftDown, so dragging stays
// false and the release that follows does nothing in TreeLeftUp.
LRESULT TreeDoubleClick(TreeControl* t, int, int y) {
  TreeStopRenameTimer(t);
  t->renamePending = false;
  int line = TreeLineAt(t, y);
  if (line >= 0) SendMessage(t->hwnd, TREE_OPEN_LINE, static_cast<WPARAM>(line), 0);
  return 0;
}

LRESULT TreeRightDown(TreeControl* t, int, int y) {
  TreeStopRenameTimer(t);
  int line = TreeLineAt(t, y);
  if (line < 0) return 0;
  // Noted before clearing, because losing a selection must be reported even when the current line
  // stays the same.
  bool collapsed = !t->selection.empty();
  TreeClearSelection(t);
  int old = t->current;
  TreeMakeCurrent(t, line);
  if (old != t->current || collapsed) SendMessage(t->hwnd, TREE_CURRENT_CHANGED, static_cast<WPARAM>(line), 0);
  HWND self = t->hwnd;
  if (IsWindow(self) && TreeOf(self) == t) SendMessage(self, TREE_CONTEXT_MENU, static_cast<WPARAM>(line), 0);
  return 0;
}

}  // namespace org
