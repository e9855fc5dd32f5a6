// The tree control's class, its window procedure, the selection, scrolling
// and the keys.
#include <algorithm>
#include <cstring>

#include "tree_internal.h"

namespace org {

namespace {

// What all trees share: the window class with its brush and cursors, filled by TreeRegisterClass,
// and the owner's callbacks. The callbacks are set separately and stay set when the class is
// unregistered.
struct ClassState {
  HINSTANCE instance = nullptr;
  bool registered = false;
  HBRUSH background = nullptr;
  HCURSOR cursors[kCurCount] = {};
  const TreeOwnerCalls* owner = nullptr;
};
// Built at the first call, so TreeSetOwnerCalls may run before TreeRegisterClass.
ClassState& C() {
  static ClassState s;
  return s;
}

// Resource names, indexed by TreeCursor just as ClassState::cursors is; the order here must follow
// that enumeration.
constexpr const char* kCursorNames[kCurCount] = {"DragCur", "MultDragCur", "DragCopyCur", "MultDragCopyCur",
                                                 "NotCur"};

void SetScrollBar(TreeControl* t) {
  // The range is set without redrawing, so the bar is drawn once, by the position call. A range of
  // 0 to 0 hides the bar.
  SetScrollRange(t->hwnd, SB_VERT, 0, t->maxTop, FALSE);
  SetScrollPos(t->hwnd, SB_VERT, t->top, TRUE);
}

// The largest top line for the lines and the client height; the top line
// stays within it.
void UpdateRange(TreeControl* t) {
  // Only whole rows count, so the last line can be scrolled fully into view. With 50 lines, a
  // height of 205 and lines of 20, ten rows fit and maxTop is 40. The line height must not be 0.
  t->maxTop = std::max(0, t->lines - t->clientHeight / t->lineHeight);
  t->top = std::clamp(t->top, 0, t->maxTop);
  SetScrollBar(t);
}

// Moves the top line to top (clamped), scrolling the window by the lines
// it moved, or redrawing it when the jump is larger than a page.
int ScrollTo(TreeControl* t, int top) {
  top = std::clamp(top, 0, t->maxTop);
  int move = top - t->top;
  if (move == 0) return 0;
  t->top = top;
  SetScrollBar(t);
  if (std::abs(move) > TreeVisibleRows(t)) {
    InvalidateRect(t->hwnd, nullptr, TRUE);
  } else {
    // The content moves against the top line: going 3 lines down with a line height of 20 shifts
    // the pixels by -60.
    ScrollWindow(t->hwnd, 0, -move * t->lineHeight, nullptr, nullptr);
  }
  // Paints the uncovered strip at once instead of waiting for the message queue. The result is the
  // signed number of lines really moved, 0 at either end.
  UpdateWindow(t->hwnd);
  return move;
}

LRESULT SetCount(TreeControl* t, int lines) {
  t->lines = std::max(0, lines);
  UpdateRange(t);
  // The old line numbers may now stand for other lines, so neither the selection nor the drop
  // target is carried over.
  TreeClearSelection(t);
  t->dropTarget = -1;
  if (t->lines == 0) {
    t->current = -1;
  } else if (t->current >= t->lines) {
    t->current = t->lines - 1;
  }
  InvalidateRect(t->hwnd, nullptr, TRUE);
  if (t->lines > 0 && t->current < 0) {
    t->current = 0;
    SendMessage(t->hwnd, TREE_CURRENT_CHANGED, 0, 0);
  }
  return 0;
}

LRESULT VScroll(TreeControl* t, int code, int position) {
  // At least one line, so paging still moves in a window lower than a single row.
  int page = std::max(1, TreeVisibleRows(t));
  switch (code) {
    case SB_LINEUP: TreeScrollBy(t, -1); break;
    case SB_LINEDOWN: TreeScrollBy(t, 1); break;
    case SB_PAGEUP: TreeScrollBy(t, -page); break;
    case SB_PAGEDOWN: TreeScrollBy(t, page); break;
    case SB_THUMBTRACK: ScrollTo(t, position); break;
    case SB_TOP: ScrollTo(t, 0); break;
    case SB_BOTTOM: ScrollTo(t, t->maxTop); break;
    default: break;
  }
  return 0;
}

// The keys that move the current line; any other goes to the owner.
LRESULT KeyDown(TreeControl* t, WPARAM key, LPARAM lp) {
  // A key pressed during a drag can change which cursor applies; WM_KEYUP does the same when it is
  // released.
  if (t->dragging) TreeRefreshDragCursor(t);
  int rows = std::max(1, TreeVisibleRows(t));
  int last = t->lines - 1;
  int to = t->current;
  bool moves = true;
  switch (key) {
    case VK_PRIOR: to = std::max(0, t->current - rows + 1); break;
    case VK_NEXT: to = std::min(last, t->current + rows - 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = last; break;
    case VK_UP: to = t->current > 0 ? t->current - 1 : t->current; break;
    case VK_DOWN: to = t->current < last ? t->current + 1 : t->current; break;
    default: moves = false; break;
  }
  if (moves) {
    if (t->lines > 0) {
      bool collapsed = !t->selection.empty();
      TreeClearSelection(t);
      // With no current line, the up key leaves to at -1; the first line is taken instead. The
      // check on lines above keeps an empty tree out of here.
      if (to < 0) to = 0;
      if (to != t->current || collapsed) {
        TreeMakeCurrent(t, to);
        SendMessage(t->hwnd, TREE_CURRENT_CHANGED, static_cast<WPARAM>(t->current), 0);
      } else {
        // Nothing to announce, but the call still scrolls the current line back into view.
        TreeMakeCurrent(t, to);
      }
    }
  } else {
    SendMessage(t->hwnd, TREE_KEY, key, 0);
  }
  return DefWindowProc(t->hwnd, WM_KEYDOWN, key, lp);
}

LRESULT Char(TreeControl* t, WPARAM ch) {
  // The style is read from the window at each space, so a later style change takes effect. With
  // the style set, the space is used up even when no line is current.
  if (ch == ' ' && (GetWindowLong(t->hwnd, GWL_STYLE) & TREE_STYLE_SPACE_OPENS)) {
    if (t->current >= 0) SendMessage(t->hwnd, TREE_OPEN_LINE, static_cast<WPARAM>(t->current), 0);
    return 0;
  }
  SendMessage(t->hwnd, TREE_CHAR, ch, 0);
  return 0;
}

// Returns the length without the terminator, or -1 for a line outside the tree. The buffer size is
// not known here: out must hold the whole text, up to TREE_TEXT_SIZE bytes.
LRESULT GetText(TreeControl* t, int line, char* out, bool lengthOnly) {
  TreeLineRecord r;
  if (!TreeFill(t, line, &r)) return -1;
  if (!lengthOnly && out != nullptr) std::memcpy(out, r.text, std::strlen(r.text) + 1);
  return static_cast<LRESULT>(std::strlen(r.text));
}

LRESULT SetFont(TreeControl* t, HFONT font, bool redraw) {
  t->font = font;
  t->lineHeight = TreeMeasureLineHeight(font);
  // A new line height changes how many rows fit, so the scroll range and the top line are worked
  // out again.
  UpdateRange(t);
  if (redraw) InvalidateRect(t->hwnd, nullptr, TRUE);
  return 0;
}

// The tree talks to its owner by sending messages such as TREE_FILL_LINE, TREE_KEY and
// TREE_CURRENT_CHANGED to its own window. This procedure has no case for them, so an owner must
// pick them up in a procedure placed in front of it.
LRESULT CALLBACK TreeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* t = new TreeControl;
    t->hwnd = hwnd;
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
    t->multi = (cs->style & TREE_STYLE_MULTI) != 0;
    // Measured before WM_SIZE can arrive, because UpdateRange divides by it.
    t->lineHeight = TreeMeasureLineHeight(nullptr);
    t->selection.reserve(100);
    // From here on TreeOf finds the record. The window owns it until WM_NCDESTROY.
    SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(t));
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  TreeControl* t = TreeOf(hwnd);
  // Windows sends some messages before WM_NCCREATE, and others may follow the cleanup; neither
  // finds a record.
  if (t == nullptr) return DefWindowProc(hwnd, msg, wp, lp);
  // Signed, since the mouse can be left of or above the window while it is captured: a low word of
  // 0xFFFB means -5.
  const int x = static_cast<short>(LOWORD(lp));
  const int y = static_cast<short>(HIWORD(lp));
  switch (msg) {
    case WM_NCDESTROY:
      // The rename ends while the tree's record still exists. The pointer is then cleared before
      // the delete, so no later message can reach freed memory through TreeOf.
      if (TreeRenameTree() == hwnd) TreeEndRename();
      SetWindowLongPtr(hwnd, 0, 0);
      delete t;
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_SIZE:
      t->clientWidth = LOWORD(lp);
      t->clientHeight = HIWORD(lp);
      UpdateRange(t);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      TreePaint(t, dc, ps.rcPaint);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      t->hasFocus = msg == WM_SETFOCUS;
      TreeRedrawLine(t, t->current);
      return 0;
    case WM_GETDLGCODE:
      // In a dialog this brings the arrow keys and characters to the tree instead of letting them
      // move the focus.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
      return KeyDown(t, wp, lp);
    case WM_KEYUP:
      if (t->dragging) TreeRefreshDragCursor(t);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_CHAR:
      return Char(t, wp);
    case WM_LBUTTONDOWN:
      return TreeLeftDown(t, x, y, wp);
    case WM_MOUSEMOVE:
      return TreeMouseMove(t, x, y);
    case WM_LBUTTONUP:
      return TreeLeftUp(t, x, y);
    case WM_LBUTTONDBLCLK:
      return TreeDoubleClick(t, x, y);
    case WM_RBUTTONDOWN:
      return TreeRightDown(t, x, y);
    case WM_CAPTURECHANGED:
      // Losing the capture, for whatever reason, ends the drag.
      t->dragging = false;
      return 0;
    case WM_VSCROLL:
      return VScroll(t, LOWORD(wp), static_cast<short>(HIWORD(wp)));
    case WM_SETFONT:
      return SetFont(t, reinterpret_cast<HFONT>(wp), lp != 0);
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(t->font != nullptr ? t->font : GetStockObject(SYSTEM_FONT));
    case TREE_SET_COUNT:
      return SetCount(t, static_cast<int>(wp));
    case TREE_GET_CURRENT:
    // The list box messages are answered next to the tree's own, so code that speaks to a list box
    // can read and set lines here.
    case LB_GETCURSEL:
      return t->current;
    case TREE_SET_CURRENT:
    case LB_SETCURSEL:
      // A number outside the lines, -1 included, changes nothing. The answer is the line that is
      // current afterwards, and TREE_CURRENT_CHANGED is not sent.
      if (static_cast<int>(wp) >= 0 && static_cast<int>(wp) < t->lines) TreeMakeCurrent(t, static_cast<int>(wp));
      return t->current;
    case LB_GETCOUNT:
      return t->lines;
    case LB_GETTEXT:
      return GetText(t, static_cast<int>(wp), reinterpret_cast<char*>(lp), false);
    case LB_GETTEXTLEN:
      return GetText(t, static_cast<int>(wp), nullptr, true);
    case TREE_LINE_AT:
      return TreeLineAt(t, static_cast<int>(wp));
    case TREE_SET_DROP_TARGET: {
      int line = static_cast<int>(wp);
      // -1 takes the mark away; TreeRedrawLine ignores it when it comes up as the old or new line.
      if (line < -1 || line >= t->lines) return 0;
      int old = t->dropTarget;
      t->dropTarget = line;
      TreeRedrawLine(t, old);
      TreeRedrawLine(t, line);
      return 0;
    }
    case TREE_REDRAW_LINE:
      TreeRedrawLine(t, static_cast<int>(wp));
      return 0;
    case TREE_SELECTED_COUNT:
      // An empty selection means that the current line alone counts as selected; TREE_GET_SELECTED
      // and TreeIsSelected keep the same rule.
      return !t->selection.empty() ? static_cast<LRESULT>(t->selection.size()) : t->current >= 0 ? 1 : 0;
    case TREE_GET_SELECTED: {
      auto* out = reinterpret_cast<int32_t*>(lp);
      if (!t->selection.empty()) {
        // The caller provides room for as many entries as TREE_SELECTED_COUNT reports; with a null
        // buffer only the count is returned.
        if (out != nullptr) std::copy(t->selection.begin(), t->selection.end(), out);
        return static_cast<LRESULT>(t->selection.size());
      }
      // No line at all gives -1 here, while TREE_SELECTED_COUNT gives 0.
      if (t->current < 0) return -1;
      if (out != nullptr) out[0] = t->current;
      return 1;
    }
    case TREE_SELECT_ALL:
      if (!(GetWindowLong(hwnd, GWL_STYLE) & TREE_STYLE_MULTI) || t->lines == 0) return 0;
      t->selection.clear();
      for (int i = 0; i < t->lines; ++i) t->selection.push_back(i);
      if (t->current < 0) t->current = 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      // Sent even if the current line is the same, because the selection has changed.
      SendMessage(hwnd, TREE_CURRENT_CHANGED, static_cast<WPARAM>(t->current), 0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace

TreeControl* TreeOf(HWND hwnd) { return reinterpret_cast<TreeControl*>(GetWindowLongPtr(hwnd, 0)); }

// Only the pointer is kept, so the structure must live as long as trees may call through it.
void TreeSetOwnerCalls(const TreeOwnerCalls* calls) { C().owner = calls; }

// No owner or no callback counts as a refusal.
bool TreeOwnerMayRename(HWND tree, int line) {
  const TreeOwnerCalls* o = C().owner;
  return o != nullptr && o->mayRename != nullptr && o->mayRename(tree, line);
}

bool TreeOwnerPlaceText(HWND tree, int line, std::string* text) {
  const TreeOwnerCalls* o = C().owner;
  return o != nullptr && o->placeText != nullptr && o->placeText(tree, line, text);
}

void TreeOwnerRenameStarted(HWND tree, int line) {
  const TreeOwnerCalls* o = C().owner;
  if (o != nullptr && o->renameStarted != nullptr) o->renameStarted(tree, line);
}

HCURSOR TreeCursorHandle(TreeCursor which) { return C().cursors[which]; }

bool TreeRegisterClass(HINSTANCE instance) {
  ClassState& c = C();
  // A second call keeps the class and the instance of the first.
  if (c.registered) return true;
  c.instance = instance;
  c.background = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  WNDCLASS wc = {};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = TreeProc;
  // Room for the TreeControl pointer that WM_NCCREATE stores at offset 0 and TreeOf reads.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = c.background;
  wc.lpszClassName = kTreeClass;
  if (RegisterClass(&wc) == 0) {
    // A class that was not registered does not take over the brush, so it is freed here. The
    // cursors have not been loaded yet.
    DeleteObject(c.background);
    c.background = nullptr;
    return false;
  }
  for (int i = 0; i < kCurCount; ++i) {
    c.cursors[i] = instance != nullptr ? LoadCursor(instance, kCursorNames[i]) : nullptr;
    // Without the tool's resources (a test linking the code) the arrow
    // stands in, so a drag always has a cursor to show.
    if (c.cursors[i] == nullptr) c.cursors[i] = LoadCursor(nullptr, i == kCurNot ? IDC_NO : IDC_ARROW);
  }
  c.registered = true;
  return true;
}

void TreeUnregisterClass() {
  ClassState& c = C();
  // ToolInit's cleanup comes here even when the class was never registered.
  if (!c.registered) return;
  UnregisterClass(kTreeClass, c.instance);
  for (HCURSOR& cursor : c.cursors) {
    if (cursor != nullptr) DestroyCursor(cursor);
    cursor = nullptr;
  }
  if (c.background != nullptr) DeleteObject(c.background);
  c.background = nullptr;
  c.registered = false;
}

bool TreeLineText(HWND tree, int line, char* text, uint32_t size) {
  TreeControl* t = TreeOf(tree);
  TreeLineRecord r;
  if (t == nullptr || size == 0 || !TreeFill(t, line, &r)) return false;
  // A longer text is cut to size - 1 characters and still terminated.
  lstrcpyn(text, r.text, static_cast<int>(size));
  return true;
}

// ---- Shared with the other parts ----------------------------------------------

bool TreeIsSelected(const TreeControl* t, int line) {
  // Without this check, line -1 would count as selected in a tree with no current line.
  if (line < 0) return false;
  if (t->selection.empty()) return line == t->current;
  return std::find(t->selection.begin(), t->selection.end(), line) != t->selection.end();
}

void TreeClearSelection(TreeControl* t) {
  if (t->selection.empty()) return;
  t->selection.clear();
  InvalidateRect(t->hwnd, nullptr, TRUE);
}

// Whole rows only; the result is 0 when the window is lower than one line, which is why callers
// that page or scroll raise it to 1.
int TreeVisibleRows(const TreeControl* t) { return t->clientHeight / t->lineHeight; }

// Moves the current line without telling the owner; TreeMoveCurrent does the same and sends the
// message. A line outside the tree is ignored.
void TreeMakeCurrent(TreeControl* t, int line) {
  if (line < 0 || line >= t->lines) return;
  int old = t->current;
  t->current = line;
  TreeRedrawLine(t, old);
  TreeRedrawLine(t, line);
  int rows = std::max(1, TreeVisibleRows(t));
  if (line < t->top) {
    ScrollTo(t, line);
  } else if (line >= t->top + rows) {
    ScrollTo(t, line - rows + 1);
  }
}

void TreeMoveCurrent(TreeControl* t, int line) {
  int old = t->current;
  TreeMakeCurrent(t, line);
  // Compared with the old line because TreeMakeCurrent may have refused the new one.
  if (t->current != old) SendMessage(t->hwnd, TREE_CURRENT_CHANGED, static_cast<WPARAM>(t->current), 0);
}

int TreeScrollBy(TreeControl* t, int delta) { return ScrollTo(t, t->top + delta); }

void TreeRedrawLine(TreeControl* t, int line) {
  // The top line is never negative, so this also turns away -1, the value for no line.
  if (line < t->top || line >= t->lines) return;
  RECT r = {0, (line - t->top) * t->lineHeight, t->clientWidth, (line - t->top + 1) * t->lineHeight};
  // A last row that is only partly visible still starts above the client height and is redrawn.
  if (r.top >= t->clientHeight) return;
  InvalidateRect(t->hwnd, &r, TRUE);
}

int TreeLineAt(const TreeControl* t, int y) {
  if (y < 0) return -1;
  int line = t->top + y / t->lineHeight;
  return line < t->lines ? line : -1;
}

bool TreeFill(TreeControl* t, int line, TreeLineRecord* record) {
  // Cleared first, so fields the owner leaves alone read as empty, and so does the whole record
  // when the line is refused.
  std::memset(record, 0, sizeof *record);
  if (line < 0 || line >= t->lines) return false;
  // The record belongs to the caller, so the owner must fill it before SendMessage returns and not
  // keep the pointer.
  SendMessage(t->hwnd, TREE_FILL_LINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(record));
  // The owner's texts must end inside their fields.
  record->text[TREE_TEXT_SIZE - 1] = 0;
  record->connectors[TREE_TEXT_SIZE - 1] = 0;
  return true;
}

// One level for each connector character.
int TreeLevels(const TreeLineRecord& record) { return static_cast<int>(std::strlen(record.connectors)); }

void TreeStopRenameTimer(TreeControl* t) {
  if (t->renameTimer) KillTimer(t->hwnd, 1);
  t->renameTimer = false;
}

}  // namespace org
