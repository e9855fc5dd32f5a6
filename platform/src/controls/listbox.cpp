// The LISTBOX class (and the pop-up list of a combo box, "ComboLBox"):
// single, multiple and extended selection, sorted and owner-drawn items,
// tab stops, the keyboard with type-ahead, the mouse, the vertical bar and
// the horizontal bar over the width LB_SETHORIZONTALEXTENT gives.
// Window bytes: the control's record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls/controls_internal.h"
#include "internal/ui_dialog.h"
#include "windows.h"

namespace {

// Runs list controls for two window classes that share one message procedure: a plain list and the
// list of a combo box. Proc allocates a List at WM_CREATE, keeps its pointer in the window bytes
// and frees it at WM_NCDESTROY; messages outside that span get default handling. LB_ messages,
// keys and the mouse change items, selection, caret and top item, then Redraw invalidates the
// window and refreshes its scroll bars, and Paint draws from the top item on. Clicks and key moves
// are reported through Notify once the state is updated. Owner-drawn lists leave measuring and
// drawing to the parent.
constexpr int kRecord = 0;

// With strings, text is the item and data an extra value set by LB_SETITEMDATA. Without strings,
// text stays empty and data is the item itself, taken from the lParam that added it. selected
// counts in multiple and extended lists; a single selection lives in List::cur.
struct Item {
  std::string text;
  ULONG_PTR data = 0;
  bool selected = false;
  int height = 0;  // owner-drawn variable items
};

// cur, caret, anchor and top are indexes into items, not pointers, so code that inserts or erases
// items has to keep them in step.
struct List {
  HWND hwnd = nullptr;
  std::vector<Item> items;
  int cur = -1;  // the selection of a single-selection list
  // The item the keyboard works from and the one that carries the focus rectangle. In a
  // multi-selection list it need not be selected.
  int caret = 0;
  // The fixed end of a Shift selection; the other end is the caret.
  int anchor = 0;
  int top = 0;
  int itemHeight = 16;
  HFONT font = nullptr;
  std::vector<int> tabs;
  int hExtent = 0;    // LB_SETHORIZONTALEXTENT, in pixels
  int hPos = 0;       // pixels the items are scrolled to the left
  int charWidth = 8;  // the font's average character: a line sideways
  bool focus = false;
  // Set while the button that went down on an item is held. WM_CAPTURECHANGED clears it too, so
  // losing the capture ends the drag.
  bool tracking = false;
  HWND combo = nullptr;  // the combo box a "ComboLBox" list belongs to
  int columnWidth = 0;   // LBS_MULTICOLUMN: set by LB_SETCOLUMNWIDTH
  // WS_HSCROLL/WS_VSCROLL the list was made with: the style loses a bar
  // while it is hidden, the list keeps managing it.
  LONG bars = 0;
};

// A multi-column list (LBS_MULTICOLUMN) fills columns top to bottom, each
// as high as the client area holds whole items, and scrolls sideways a
// column at a time; its top item always starts a column.
constexpr int kDefaultColumnWidth = 64;

// Null until WM_CREATE has stored the record and again once WM_NCDESTROY has cleared it, so Proc
// tests it before use.
List* Of(HWND hwnd) { return (List*)GetWindowLongPtr(hwnd, kRecord); }
// Read from the window on each call rather than cached, because the bits can change while the list
// lives: SetScrollInfo drops and restores the scroll bar styles.
LONG Style(const List& l) { return GetWindowLong(l.hwnd, GWL_STYLE); }
int Count(const List& l) { return (int)l.items.size(); }
bool Multi(const List& l) { return (Style(l) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool OwnerDraw(const List& l) {
  return (Style(l) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}
// An owner-drawn list without LBS_HASSTRINGS stores just a value per item; a list that draws
// itself has text whether or not the style bit is set.
bool HasStrings(const List& l) { return !OwnerDraw(l) || (Style(l) & LBS_HASSTRINGS); }
// The owner of a combo box knows the combo box and not its inner list, so owner-draw messages
// carry the id of the combo box.
int CtlId(const List& l) { return GetDlgCtrlID(l.combo ? l.combo : l.hwnd); }

// A combo box hears each code whatever the list's style; a plain list reports to its parent only
// with LBS_NOTIFY. SendMessage runs the parent's handler before returning, so callers finish
// changing the list first.
void Notify(const List& l, int code) {
  if (l.combo) {
    plat::ComboListNotify(l.combo, code);
    return;
  }
  if (!(Style(l) & LBS_NOTIFY)) return;
  HWND parent = GetParent(l.hwnd);
  if (parent)
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(l.hwnd), (WORD)code), (LPARAM)l.hwnd);
}

// A stored height of 0 means not measured and falls back to the common itemHeight. An index
// outside the list gets itemHeight too, which lets ItemRect be asked about the place after the
// last item.
int Height(const List& l, int i) {
  if ((Style(l) & LBS_OWNERDRAWVARIABLE) && i >= 0 && i < Count(l) && l.items[(size_t)i].height)
    return l.items[(size_t)i].height;
  return l.itemHeight;
}

int ClientHeight(const List& l) {
  RECT rc;
  GetClientRect(l.hwnd, &rc);
  return rc.bottom;
}

bool Columns(const List& l) { return (Style(l) & LBS_MULTICOLUMN) != 0; }
int ColumnWidth(const List& l) { return l.columnWidth > 0 ? l.columnWidth : kDefaultColumnWidth; }
// Whole rows per column: a client height of 100 with 16-pixel items gives 6. Both the divisor and
// the result are at least 1, since callers divide by the result.
int ColumnRows(const List& l) { return std::max(1, ClientHeight(l) / std::max(1, l.itemHeight)); }
// Counts whole columns, so a client width of 200 with 64-pixel columns gives 3. It is at least 1,
// so that paging moves even in a very narrow window.
int VisibleColumns(const List& l) {
  RECT rc;
  GetClientRect(l.hwnd, &rc);
  return std::max(1, (int)rc.right / ColumnWidth(l));
}

int ClientWidth(const List& l) {
  RECT rc;
  GetClientRect(l.hwnd, &rc);
  return rc.right;
}

// A single-column list made with WS_HSCROLL scrolls sideways over its
// horizontal extent when that is wider than the client area.
bool ScrollsSideways(const List& l) { return !Columns(l) && (l.bars & WS_HSCROLL); }
int MaxHPos(const List& l) { return std::max(0, l.hExtent - ClientWidth(l)); }

// Counts the whole items that fit from top down, item by item because heights may differ, and
// stops at the end of the list. Three items in a view with room for five give 3, which makes the
// bar's largest position 0 and so hides it. The result is at least 1.
int PageItems(const List& l) {
  if (Columns(l)) return ColumnRows(l) * VisibleColumns(l);
  int h = ClientHeight(l), n = 0;
  for (int i = l.top; i < Count(l) && h >= Height(l, i); i++, n++) h -= Height(l, i);
  return std::max(1, n);
}

// Passes range and page each time, since it is those two that make SetScrollInfo decide whether
// the bar is shown. That can change the client area and bring WM_SIZE, which calls this method
// again.
void UpdateScrollBar(List& l) {
  LONG style = Style(l);
  if (Columns(l)) {
    if (!(l.bars & WS_HSCROLL)) return;
    const int rows = ColumnRows(l);
    // Rounds up so that a part-filled last column counts: 10 items in 4 rows give (10 + 3) / 4 = 3
    // columns, positions 0 to 2.
    const int columns = (Count(l) + rows - 1) / rows;
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, columns - 1),
                     (UINT)VisibleColumns(l), l.top / rows, 0};
    if (style & LBS_DISABLENOSCROLL) si.fMask |= SIF_DISABLENOSCROLL;
    SetScrollInfo(l.hwnd, SB_HORZ, &si, TRUE);
    return;
  }
  if (ScrollsSideways(l)) {
    // The bar is needed only while the extent is wider than the client
    // area (SetScrollInfo hides or disables it otherwise).
    l.hPos = std::clamp(l.hPos, 0, MaxHPos(l));
    // The range ends at the extent less 1 because a bar's last position is max - page + 1: an
    // extent of 300 over a client width of 200 gives 299 - 200 + 1 = 100, the same as MaxHPos.
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, l.hExtent - 1),
                     (UINT)std::max(0, ClientWidth(l)), l.hPos, 0};
    if (style & LBS_DISABLENOSCROLL) si.fMask |= SIF_DISABLENOSCROLL;
    SetScrollInfo(l.hwnd, SB_HORZ, &si, TRUE);
  }
  if (!(l.bars & WS_VSCROLL)) return;
  // Measured after the horizontal bar is settled, because showing or hiding that bar changes the
  // client height.
  int page = PageItems(l);
  SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, Count(l) - 1),
                   (UINT)page, l.top, 0};
  if (style & LBS_DISABLENOSCROLL) si.fMask |= SIF_DISABLENOSCROLL;
  SetScrollInfo(l.hwnd, SB_VERT, &si, TRUE);
}

// With LBS_NOREDRAW both the repaint and the scroll bar update are left out, so a long fill costs
// neither.
void Redraw(List& l) {
  if (Style(l) & LBS_NOREDRAW) return;
  InvalidateRect(l.hwnd, nullptr, TRUE);
  UpdateScrollBar(l);
}

// Works out the place of item i in client coordinates relative to top, so items scrolled out get
// positions outside the client area. The rectangle is filled in even when the result is false;
// Paint relies on that when it asks for the item after the last one.
bool ItemRect(const List& l, int i, RECT* out) {
  RECT rc;
  GetClientRect(l.hwnd, &rc);
  if (Columns(l)) {
    const int rows = ColumnRows(l), rel = i - l.top;
    // Rounds down for items before top, where plain division would round towards zero. With 4 rows
    // and rel = -1 the column is -((1 + 3) / 4) = -1 and the row is -1 + 4 = 3, the bottom of the
    // column to the left.
    const int column = rel >= 0 ? rel / rows : -((-rel + rows - 1) / rows);
    const int row = rel - column * rows;
    const int w = ColumnWidth(l), h = l.itemHeight;
    *out = {column * w, row * h, column * w + w, row * h + h};
    return i >= 0 && i < Count(l);
  }
  // Heights can vary, so the offset is summed between top and i; for an item above top the sum is
  // negative.
  int y = 0;
  if (i >= l.top) {
    for (int k = l.top; k < i; k++) y += Height(l, k);
  } else {
    for (int k = i; k < l.top; k++) y -= Height(l, k);
  }
  *out = {-l.hPos, y, std::max<int>(rc.right, l.hExtent) - l.hPos, y + Height(l, i)};
  return i >= 0 && i < Count(l);
}

// The reverse of ItemRect: gives -1 where there is no item. In a single column x is ignored and y
// is not held to the client height, so a drag below the window reaches hidden items, which SetCur
// then scrolls into view.
int ItemAt(const List& l, int x, int y) {
  if (y < 0) return -1;
  if (Columns(l)) {
    // Division rounds towards zero, so without this test x = -5 would count as the first column.
    if (x < 0) return -1;
    const int rows = ColumnRows(l), row = y / std::max(1, l.itemHeight);
    // The strip under the last whole row belongs to no item; otherwise a click there would reach
    // into the next column.
    if (row >= rows) return -1;
    const int i = l.top + (x / ColumnWidth(l)) * rows + row;
    return i < Count(l) ? i : -1;
  }
  int top = 0;
  for (int i = l.top; i < Count(l); i++) {
    if (y < top + Height(l, i)) return i;
    top += Height(l, i);
  }
  return -1;
}

bool Selected(const List& l, int i) {
  if (i < 0 || i >= Count(l)) return false;
  return Multi(l) ? l.items[(size_t)i].selected : i == l.cur;
}

// Draws one item from the current selection, caret and enabled state. For an owner-drawn list it
// fills a DRAWITEMSTRUCT and sends it to the parent, or to the combo box's parent. Index -1 stands
// for an empty list and goes to the owner alone.
void DrawItem(List& l, HDC dc, int i, UINT action) {
  RECT rc;
  ItemRect(l, i, &rc);
  bool sel = Selected(l, i);
  bool focusRect = l.focus && i == l.caret;
  if (OwnerDraw(l)) {
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = l.combo ? ODT_COMBOBOX : ODT_LISTBOX;
    dis.CtlID = (UINT)CtlId(l);
    dis.itemID = (UINT)i;
    dis.itemAction = action;
    dis.itemState = (sel ? ODS_SELECTED : 0) | (focusRect ? ODS_FOCUS : 0) |
                    (IsWindowEnabled(l.hwnd) ? 0 : ODS_DISABLED);
    dis.hwndItem = l.hwnd;
    dis.hDC = dc;
    dis.rcItem = rc;
    dis.itemData = i >= 0 && i < Count(l) ? l.items[(size_t)i].data : 0;
    SendMessage(GetParent(l.combo ? l.combo : l.hwnd), WM_DRAWITEM, (WPARAM)dis.CtlID, (LPARAM)&dis);
    return;
  }
  if (i < 0 || i >= Count(l)) return;
  if (sel) {
    FillRect(dc, &rc, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    SetTextColor(dc, GetSysColor(IsWindowEnabled(l.hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  }
  const std::string& t = l.items[(size_t)i].text;
  SetBkMode(dc, TRANSPARENT);
  if (Style(l) & LBS_USETABSTOPS) {
    // The tab origin is the text's own left edge, which already includes hPos, so the tab columns
    // move along with the text when the list is scrolled sideways.
    TabbedTextOut(dc, rc.left + 2, rc.top, t.data(), (int)t.size(), (int)l.tabs.size(),
                  l.tabs.empty() ? nullptr : l.tabs.data(), rc.left + 2);
  } else {
    TextOut(dc, rc.left + 2, rc.top, t.data(), (int)t.size());
  }
  // Drawn last, because DrawFocusRect inverts the pixels that are already there.
  if (focusRect) DrawFocusRect(dc, &rc);
}

// Fills the whole client area itself, which is why WM_ERASEBKGND just returns 1. The owner,
// through WM_CTLCOLORLISTBOX, chooses the background brush.
void Paint(List& l) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(l.hwnd, &ps);
  HBRUSH back = plat::UiControlColor(l.combo ? l.combo : l.hwnd, dc, WM_CTLCOLORLISTBOX);
  RECT rc;
  GetClientRect(l.hwnd, &rc);
  FillRect(dc, &rc, back);
  HGDIOBJ old = SelectObject(dc, l.font ? (HGDIOBJ)l.font : GetStockObject(SYSTEM_FONT));
  int y = 0;
  for (int i = l.top; i < Count(l) && y < rc.bottom; i++) {
    DrawItem(l, dc, i, ODA_DRAWENTIRE);
    if (Columns(l)) {
      RECT ir;
      // y is not advanced for columns, so the loop ends here instead: once the next item would
      // start at or beyond the right edge, nothing further can be seen.
      ItemRect(l, i + 1, &ir);
      if (ir.left >= rc.right) break;
      continue;
    }
    y += Height(l, i);
  }
  // There is no item to carry the focus in an empty list, so the owner is called with item -1 to
  // show it.
  if (Count(l) == 0 && OwnerDraw(l) && l.focus) DrawItem(l, dc, -1, ODA_FOCUS);
  SelectObject(dc, old);
  EndPaint(l.hwnd, &ps);
}

// ---- contents ----

void MeasureItem(List& l, int i) {
  if (!OwnerDraw(l)) return;
  MEASUREITEMSTRUCT mis = {};
  mis.CtlType = l.combo ? ODT_COMBOBOX : ODT_LISTBOX;
  mis.CtlID = (UINT)CtlId(l);
  mis.itemID = (UINT)i;
  // Filled in beforehand, so an owner that leaves the structure untouched gives the item the
  // common height.
  mis.itemHeight = (UINT)l.itemHeight;
  mis.itemData = l.items[(size_t)i].data;
  SendMessage(GetParent(l.combo ? l.combo : l.hwnd), WM_MEASUREITEM, mis.CtlID, (LPARAM)&mis);
  if (Style(l) & LBS_OWNERDRAWVARIABLE) l.items[(size_t)i].height = (int)mis.itemHeight;
}

// Negative when a sorts before b. Text is compared without regard to case; a list without strings
// asks the parent with WM_COMPAREITEM, passing the two values.
int Compare(List& l, const Item& a, const Item& b) {
  if (HasStrings(l)) return lstrcmpi(a.text.c_str(), b.text.c_str());
  COMPAREITEMSTRUCT cis = {};
  cis.CtlType = l.combo ? ODT_COMBOBOX : ODT_LISTBOX;
  cis.CtlID = (UINT)CtlId(l);
  cis.hwndItem = l.hwnd;
  // -1 marks the items as having no index, since the new one is not in the list yet.
  cis.itemID1 = (UINT)-1;
  cis.itemData1 = a.data;
  cis.itemID2 = (UINT)-1;
  cis.itemData2 = b.data;
  return (int)SendMessage(GetParent(l.combo ? l.combo : l.hwnd), WM_COMPAREITEM, cis.CtlID,
                          (LPARAM)&cis);
}

// Returns the index the item got, or LB_ERR. A negative position appends, and one past the end is
// refused: with 3 items, -1 becomes 3 while 4 fails.
int Insert(List& l, int at, LPARAM lParam, bool sorted) {
  Item item;
  if (HasStrings(l)) item.text = lParam ? (const char*)lParam : "";
  else item.data = (ULONG_PTR)lParam;
  if (sorted) {
    at = Count(l);
    for (int i = 0; i < Count(l); i++) {
      // Stops at the first item that is strictly greater, so an equal item goes after those
      // already there: adding "b" to "a", "b", "c" gives index 2.
      if (Compare(l, item, l.items[(size_t)i]) < 0) {
        at = i;
        break;
      }
    }
  } else if (at < 0 || at > Count(l)) {
    if (at > Count(l)) return LB_ERR;
    at = Count(l);
  }
  l.items.insert(l.items.begin() + at, item);
  // Keeps the selection on the same item when the new one goes in before it. With nothing selected
  // cur is -1, which is below any position, and stays so.
  if (l.cur >= at) l.cur++;
  // The count already includes the new item, so the test skips the first insertion: the caret has
  // to stay at 0 there, not move past the end.
  if (l.caret >= at && Count(l) > 1) l.caret++;
  // Has to come before Redraw, whose page count for the vertical bar uses the item's height.
  MeasureItem(l, at);
  Redraw(l);
  return at;
}

// Must run while the item is still in the vector, as it passes its index and value. Lists that
// draw themselves send WM_DELETEITEM just for items with a value other than 0.
void SendDelete(List& l, int i) {
  if (!OwnerDraw(l) && !(l.items[(size_t)i].data)) return;
  DELETEITEMSTRUCT dis = {};
  dis.CtlType = l.combo ? ODT_COMBOBOX : ODT_LISTBOX;
  dis.CtlID = (UINT)CtlId(l);
  dis.itemID = (UINT)i;
  dis.hwndItem = l.hwnd;
  dis.itemData = l.items[(size_t)i].data;
  SendMessage(GetParent(l.combo ? l.combo : l.hwnd), WM_DELETEITEM, dis.CtlID, (LPARAM)&dis);
}

// Returns the number of items left. Deleting the selected item clears the selection; deleting one
// before it shifts it, so with cur = 3 the removal of item 1 leaves cur = 2.
int Delete(List& l, int i) {
  if (i < 0 || i >= Count(l)) return LB_ERR;
  SendDelete(l, i);
  l.items.erase(l.items.begin() + i);
  if (l.cur == i) l.cur = -1;
  else if (l.cur > i) l.cur--;
  // Clips the caret to the last item, or to 0 in an empty list, because the space key indexes
  // items with it.
  if (l.caret >= Count(l)) l.caret = std::max(0, Count(l) - 1);
  if (l.top >= Count(l)) l.top = std::max(0, Count(l) - 1);
  Redraw(l);
  return Count(l);
}

// Tells the owner about each item first and clears the vector afterwards, so the indexes it sends
// are still valid.
void Reset(List& l) {
  for (int i = 0; i < Count(l); i++) SendDelete(l, i);
  l.items.clear();
  l.cur = -1;
  l.caret = l.anchor = l.top = 0;
  Redraw(l);
}

// Finds from after start, wrapping round; prefix or whole text, case-blind.
int Find(List& l, int start, const char* s, bool exact) {
  int n = Count(l);
  if (n == 0 || !s) return LB_ERR;
  size_t len = strlen(s);
  // A start of -1 begins at item 0, and so does one outside the list. From start 2 in 5 items the
  // order is 3, 4, 0, 1, 2, so the start item itself is tried last.
  int from = (start < -1 || start >= n) ? 0 : start + 1;
  for (int k = 0; k < n; k++) {
    int i = (from + k) % n;
    const Item& it = l.items[(size_t)i];
    if (!HasStrings(l)) {
      if (it.data == (ULONG_PTR)s) return i;
      continue;
    }
    if (exact ? lstrcmpi(it.text.c_str(), s) == 0 : strncasecmp(it.text.c_str(), s, len) == 0)
      return i;
  }
  return LB_ERR;
}

// Scrolls no further than needed to make item i visible and leaves top alone when it already is.
void ShowItem(List& l, int i) {
  if (i < 0 || i >= Count(l)) return;
  if (Columns(l)) {
    const int rows = ColumnRows(l), column = i / rows, visible = VisibleColumns(l);
    int first = l.top / rows;
    if (column < first) first = column;
    // Puts the wanted column at the right edge: with 4 rows, 2 visible columns and top 0, item 9
    // is in column 2, so first becomes 1 and top 4.
    if (column >= first + visible) first = column - visible + 1;
    if (first * rows != l.top) {
      l.top = first * rows;
      Redraw(l);
    }
    return;
  }
  int top = l.top;
  if (i < top) top = i;
  else {
    // Moves top down until the items from top to i fit. With a client height of 80 and 16-pixel
    // items, i = 7 needs top = 3. It stops at i itself, or an item taller than the window would
    // keep the loop going past it.
    while (true) {
      int h = 0;
      for (int k = top; k <= i; k++) h += Height(l, k);
      if (h <= ClientHeight(l) || top == i) break;
      top++;
    }
  }
  if (top != l.top) {
    l.top = top;
    Redraw(l);
  }
}

// An index outside the list clears the selection but leaves the caret and anchor where they were.
// It sends no notification; callers that act for the user do that themselves.
void SetCur(List& l, int i) {
  l.cur = (i >= 0 && i < Count(l)) ? i : -1;
  if (l.cur >= 0) {
    l.caret = l.anchor = l.cur;
    ShowItem(l, l.cur);
  }
  Redraw(l);
}

// Takes the ends in either order and clips them to the list, so an anchor that points past the
// items does no harm.
void SelectRange(List& l, int a, int b, bool on) {
  if (a > b) std::swap(a, b);
  for (int i = std::max(0, a); i <= b && i < Count(l); i++) l.items[(size_t)i].selected = on;
  Redraw(l);
}

// ---- keyboard and mouse ----

// Moves the caret to i as a key does: selects it in single and extended
// lists (extended with Shift selects from the anchor).
void KeyMove(List& l, int i) {
  if (Count(l) == 0) return;
  i = std::clamp(i, 0, Count(l) - 1);
  LONG style = Style(l);
  bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  if (!Multi(l)) {
    // Compared before SetCur overwrites cur, so that pressing Up on the first item, which is
    // clamped back to 0, reports no change.
    bool changed = i != l.cur;
    SetCur(l, i);
    if (changed) Notify(l, LBN_SELCHANGE);
    return;
  }
  l.caret = i;
  if (style & LBS_EXTENDEDSEL) {
    if (!shift) {
      SelectRange(l, 0, Count(l) - 1, false);
      l.anchor = i;
    } else {
      // The anchor stays put while the old range is cleared, so the range can shrink as well as
      // grow: with the anchor at 2, moving to 5 selects 2 to 5, and moving back to 3 leaves 2 and
      // 3.
      SelectRange(l, 0, Count(l) - 1, false);
    }
    SelectRange(l, l.anchor, i, true);
    ShowItem(l, i);
    Notify(l, LBN_SELCHANGE);
    return;
  }
  // A multiple-selection list moves just the caret; the space key toggles the item under it.
  ShowItem(l, i);
  Redraw(l);
}

void KeyDown(List& l, WPARAM vk) {
  if (Style(l) & LBS_WANTKEYBOARDINPUT) {
    // The parent may take over the key: -2 means it has done everything, an index of 0 or more
    // names the item to move to, and -1 lets the normal handling below go on.
    LRESULT r = SendMessage(GetParent(l.hwnd), WM_VKEYTOITEM, MAKEWPARAM(vk, l.caret),
                            (LPARAM)l.hwnd);
    if (r == -2) return;
    if (r >= 0) {
      KeyMove(l, (int)r);
      return;
    }
  }
  int page = PageItems(l);
  // Left and Right jump a whole column, which is as many items as it has rows; in a single column
  // they act like Up and Down.
  const int across = Columns(l) ? ColumnRows(l) : 1;
  switch (vk) {
    case VK_UP: KeyMove(l, l.caret - 1); break;
    case VK_LEFT: KeyMove(l, l.caret - across); break;
    // With nothing selected in a single-selection list the first press picks item 0 instead of
    // stepping past it.
    case VK_DOWN: KeyMove(l, Multi(l) || l.cur >= 0 ? l.caret + 1 : 0); break;
    case VK_RIGHT: KeyMove(l, Multi(l) || l.cur >= 0 ? l.caret + across : 0); break;
    // Moves one item less than a page, so one item of the old view stays visible: from 10 with a
    // page of 5 the caret goes to 6.
    case VK_PRIOR: KeyMove(l, l.caret - page + 1); break;
    case VK_NEXT: KeyMove(l, l.caret + page - 1); break;
    case VK_HOME: KeyMove(l, 0); break;
    case VK_END: KeyMove(l, Count(l) - 1); break;
    case VK_SPACE:
      if (Multi(l) && Count(l)) {
        Item& it = l.items[(size_t)l.caret];
        it.selected = !it.selected;
        l.anchor = l.caret;
        Redraw(l);
        Notify(l, LBN_SELCHANGE);
      }
      break;
    default:
      break;
  }
}

// Without strings there is nothing to match, so the parent is asked through WM_CHARTOITEM and a
// negative answer leaves the caret alone. Control characters and the space, which KeyDown handles,
// are not searched for.
void Char(List& l, WPARAM ch) {
  if (Style(l) & LBS_WANTKEYBOARDINPUT && !HasStrings(l)) {
    LRESULT r = SendMessage(GetParent(l.hwnd), WM_CHARTOITEM, MAKEWPARAM(ch, l.caret),
                            (LPARAM)l.hwnd);
    if (r >= 0) KeyMove(l, (int)r);
    return;
  }
  if (ch <= ' ' || !HasStrings(l)) return;
  // Type-ahead: the next item starting with the letter.
  char s[2] = {(char)ch, 0};
  // The search begins after the caret, so pressing the same letter again steps through the items
  // that start with it and wraps round.
  int i = Find(l, l.caret, s, false);
  if (i >= 0) KeyMove(l, i);
}

void Click(List& l, int x, int y, WPARAM keys, bool dbl) {
  int i = ItemAt(l, x, y);
  if (!l.combo && GetFocus() != l.hwnd) SetFocus(l.hwnd);
  if (i < 0) return;
  LONG style = Style(l);
  // The first press of the double click has already selected the item, so the second just reports
  // it.
  if (dbl) {
    Notify(l, LBN_DBLCLK);
    return;
  }
  if (style & LBS_MULTIPLESEL) {
    l.items[(size_t)i].selected = !l.items[(size_t)i].selected;
    l.caret = l.anchor = i;
  } else if (style & LBS_EXTENDEDSEL) {
    if (keys & MK_SHIFT) {
      // Ctrl with Shift adds the range to what is selected; Shift alone replaces it. The anchor is
      // left in place either way.
      if (!(keys & MK_CONTROL)) SelectRange(l, 0, Count(l) - 1, false);
      SelectRange(l, l.anchor, i, true);
    } else if (keys & MK_CONTROL) {
      l.items[(size_t)i].selected = !l.items[(size_t)i].selected;
      l.anchor = i;
    } else {
      SelectRange(l, 0, Count(l) - 1, false);
      l.items[(size_t)i].selected = true;
      l.anchor = i;
    }
    l.caret = i;
  } else {
    SetCur(l, i);
  }
  Redraw(l);
  SetCapture(l.hwnd);
  // Set after SetCapture, because a WM_CAPTURECHANGED arriving from that call would clear it.
  l.tracking = true;
  Notify(l, LBN_SELCHANGE);
}

// Lets a single selection follow the mouse while the button is held. Staying on the same item
// returns early, so LBN_SELCHANGE is sent once per item entered.
void Drag(List& l, int x, int y) {
  if (!l.tracking || Multi(l)) return;
  int i = ItemAt(l, x, y);
  if (i < 0 || i == l.cur) return;
  SetCur(l, i);
  Notify(l, LBN_SELCHANGE);
}

// Sideways scrolling of a multi-column list, a column (a page of columns)
// at a time.
LRESULT ScrollColumns(List& l, WPARAM code) {
  const int rows = ColumnRows(l), visible = VisibleColumns(l);
  const int columns = (Count(l) + rows - 1) / rows;
  int first = l.top / rows;
  switch (LOWORD(code)) {
    case SB_LINELEFT: first--; break;
    case SB_LINERIGHT: first++; break;
    case SB_PAGELEFT: first -= visible; break;
    case SB_PAGERIGHT: first += visible; break;
    case SB_LEFT: first = 0; break;
    case SB_RIGHT: first = columns; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: first = HIWORD(code); break;
    default: return 0;
  }
  // Stops when the last column reaches the right edge: 3 columns with 2 visible allow first = 0 or
  // 1, so SB_RIGHT, which asks for 3, ends at 1.
  first = std::clamp(first, 0, std::max(0, columns - visible));
  if (first * rows != l.top) {
    l.top = first * rows;
    Redraw(l);
  }
  return 0;
}

// Sideways scrolling of a single-column list over its horizontal extent, in
// pixels: a character's width a line, the client width a page.
LRESULT ScrollSideways(List& l, WPARAM code) {
  int pos = l.hPos;
  switch (LOWORD(code)) {
    case SB_LINELEFT: pos -= l.charWidth; break;
    case SB_LINERIGHT: pos += l.charWidth; break;
    case SB_PAGELEFT: pos -= ClientWidth(l); break;
    case SB_PAGERIGHT: pos += ClientWidth(l); break;
    case SB_LEFT: pos = 0; break;
    case SB_RIGHT: pos = MaxHPos(l); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = HIWORD(code); break;
    default: return 0;
  }
  pos = std::clamp(pos, 0, MaxHPos(l));
  if (pos != l.hPos) {
    l.hPos = pos;
    Redraw(l);
  }
  return 0;
}

LRESULT Scroll(List& l, WPARAM code) {
  int page = PageItems(l);
  int top = l.top;
  switch (LOWORD(code)) {
    case SB_LINEUP: top--; break;
    case SB_LINEDOWN: top++; break;
    case SB_PAGEUP: top -= page; break;
    case SB_PAGEDOWN: top += page; break;
    case SB_TOP: top = 0; break;
    case SB_BOTTOM: top = Count(l); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: top = HIWORD(code); break;
    default: return 0;
  }
  // The last page stays full: 20 items with a page of 5 let top go up to 15, which is also where
  // SB_BOTTOM ends.
  top = std::clamp(top, 0, std::max(0, Count(l) - page));
  if (top != l.top) {
    l.top = top;
    Redraw(l);
  }
  return 0;
}

// Takes the item height from the font just for lists that draw themselves; a fixed owner-drawn
// list gets its character width here but keeps the height its owner gave.
void UpdateFont(List& l) {
  if (OwnerDraw(l) && (Style(l) & LBS_OWNERDRAWFIXED) == 0) return;
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, l.font ? (HGDIOBJ)l.font : GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm = {};
  bool measured = GetTextMetrics(dc, &tm) != 0;
  if (measured && tm.tmHeight > 0 && !OwnerDraw(l)) l.itemHeight = tm.tmHeight;
  if (measured && tm.tmAveCharWidth > 0) l.charWidth = tm.tmAveCharWidth;
  DeleteDC(dc);
}

LRESULT Create(HWND hwnd, const CREATESTRUCT* cs, bool comboList) {
  List* l = new List;
  l->hwnd = hwnd;
  l->bars = cs->style & (WS_HSCROLL | WS_VSCROLL);
  // Stored before any message is sent, so that messages reaching the window during creation find
  // the record.
  SetWindowLongPtr(hwnd, kRecord, (LONG_PTR)l);
  // The creator of a combo box list has to pass the combo box's handle as the creation parameter;
  // owner messages and notifications depend on it.
  if (comboList) l->combo = (HWND)cs->lpCreateParams;
  UpdateFont(*l);
  if (OwnerDraw(*l) && (cs->style & LBS_OWNERDRAWFIXED)) {
    // A fixed owner-drawn list asks its owner once for the item height.
    MEASUREITEMSTRUCT mis = {};
    mis.CtlType = comboList ? ODT_COMBOBOX : ODT_LISTBOX;
    mis.CtlID = (UINT)CtlId(*l);
    mis.itemID = 0;
    mis.itemHeight = (UINT)l->itemHeight;
    SendMessage(GetParent(comboList ? l->combo : hwnd), WM_MEASUREITEM, mis.CtlID, (LPARAM)&mis);
    if (mis.itemHeight > 0) l->itemHeight = (int)mis.itemHeight;
  }
  UpdateScrollBar(*l);
  return 0;
}

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool comboList) {
  List* lp = Of(hwnd);
  if (msg == WM_NCCREATE) {
    SetWindowLongPtr(hwnd, kRecord, 0);
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  if (msg == WM_CREATE && !lp) return Create(hwnd, (const CREATESTRUCT*)lParam, comboList);
  if (!lp) return DefWindowProc(hwnd, msg, wParam, lParam);
  List& l = *lp;
  LONG style = Style(l);
  switch (msg) {
    case WM_NCDESTROY:
      // Runs while the record is still in place, so the owner gets WM_DELETEITEM for the remaining
      // items before the list is freed.
      Reset(l);
      SetWindowLongPtr(hwnd, kRecord, 0);
      delete lp;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_MOUSEACTIVATE:
      // The dropped list of a combo box leaves the focus in the combo box.
      if (l.combo && (style & WS_POPUP)) return MA_NOACTIVATE;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_SETFONT:
      l.font = (HFONT)wParam;
      UpdateFont(l);
      if (LOWORD(lParam)) Redraw(l);
      return 0;
    case WM_GETFONT:
      return (LRESULT)l.font;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(l);
      return 0;
    case WM_SIZE:
      UpdateScrollBar(l);
      return 0;
    case WM_SETFOCUS:
      l.focus = true;
      Redraw(l);
      Notify(l, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      l.focus = false;
      Redraw(l);
      Notify(l, LBN_KILLFOCUS);
      return 0;
    case WM_KEYDOWN:
      // The combo box sees the key first, and the list handles it when ComboListKey returns false.
      if (l.combo) return plat::ComboListKey(l.combo, wParam) ? 0 : (KeyDown(l, wParam), 0);
      KeyDown(l, wParam);
      return 0;
    case WM_CHAR:
      Char(l, wParam);
      return 0;
    case WM_LBUTTONDOWN:
      if (l.combo && (style & WS_POPUP)) {
        // While dropped the list holds the mouse: a click outside closes it.
        RECT rc;
        GetClientRect(hwnd, &rc);
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (!PtInRect(&rc, p)) {
          plat::ComboListPicked(l.combo, false);
          return 0;
        }
      }
      Click(l, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam, false);
      return 0;
    case WM_LBUTTONDBLCLK:
      Click(l, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam, true);
      return 0;
    case WM_MOUSEMOVE:
      if (l.combo && (style & WS_POPUP) && !l.tracking) {
        int i = ItemAt(l, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // Hovering over a dropped list moves the selection without notifying; the choice is made
        // when the button is released.
        if (i >= 0 && i != l.cur) SetCur(l, i);
        return 0;
      }
      Drag(l, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      if (l.tracking) {
        l.tracking = false;
        ReleaseCapture();
      }
      if (l.combo && (style & WS_POPUP)) {
        // A release over the list picks; the release of the click that
        // opened the list comes over the combo box and keeps it open.
        RECT rc;
        GetClientRect(hwnd, &rc);
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (PtInRect(&rc, p)) plat::ComboListPicked(l.combo, true);
      }
      return 0;
    case WM_CAPTURECHANGED:
      l.tracking = false;
      return 0;
    case WM_VSCROLL:
      return Columns(l) ? 0 : Scroll(l, wParam);
    case WM_MOUSEWHEEL:
      if (Columns(l)) return 0;
      // The wheel delta is signed, so the high word goes through short: 0xFF88 has to become -120,
      // not 65416.
      plat::WheelLines(static_cast<short>(HIWORD(wParam)), [&](WPARAM code) { Scroll(l, code); });
      return 0;
    case WM_HSCROLL:
      if (Columns(l)) return ScrollColumns(l, wParam);
      if (ScrollsSideways(l)) return ScrollSideways(l, wParam);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case LB_SETCOLUMNWIDTH:
      l.columnWidth = std::max(1, (int)wParam);
      Redraw(l);
      return 0;
    case LB_ADDSTRING:
      return Insert(l, -1, lParam, (style & LBS_SORT) != 0);
    case LB_INSERTSTRING:
      return Insert(l, (int)(INT_PTR)wParam, lParam, false);
    case LB_DELETESTRING:
      return Delete(l, (int)(INT_PTR)wParam);
    case LB_RESETCONTENT:
      Reset(l);
      return 0;
    case LB_GETCOUNT:
      return Count(l);
    case LB_GETTEXT: {
      int i = (int)(INT_PTR)wParam;
      if (i < 0 || i >= Count(l) || !lParam) return LB_ERR;
      if (!HasStrings(l)) {
        memcpy((void*)lParam, &l.items[(size_t)i].data, sizeof(ULONG_PTR));
        return sizeof(ULONG_PTR);
      }
      const std::string& t = l.items[(size_t)i].text;
      // The message carries no buffer size, so the caller must provide room for LB_GETTEXTLEN
      // characters and the closing null.
      memcpy((char*)lParam, t.c_str(), t.size() + 1);
      return (LRESULT)t.size();
    }
    case LB_GETTEXTLEN: {
      int i = (int)(INT_PTR)wParam;
      if (i < 0 || i >= Count(l)) return LB_ERR;
      return HasStrings(l) ? (LRESULT)l.items[(size_t)i].text.size() : (LRESULT)sizeof(ULONG_PTR);
    }
    case LB_SETCURSEL: {
      if (Multi(l)) return LB_ERR;
      int i = (int)(INT_PTR)wParam;
      SetCur(l, i);
      return i >= 0 && i < Count(l) ? i : LB_ERR;
    }
    case LB_GETCURSEL:
      if (Multi(l)) return Count(l) ? l.caret : LB_ERR;
      return l.cur;
    case LB_SETSEL: {
      if (!Multi(l)) return LB_ERR;
      int i = (int)(INT_PTR)lParam;
      if (i == -1) {
        SelectRange(l, 0, Count(l) - 1, wParam != 0);
        return 0;
      }
      if (i < 0 || i >= Count(l)) return LB_ERR;
      l.items[(size_t)i].selected = wParam != 0;
      l.caret = l.anchor = i;
      Redraw(l);
      return 0;
    }
    case LB_GETSEL: {
      int i = (int)(INT_PTR)wParam;
      if (i < 0 || i >= Count(l)) return LB_ERR;
      return Selected(l, i) ? 1 : 0;
    }
    case LB_GETSELCOUNT: {
      if (!Multi(l)) return LB_ERR;
      int n = 0;
      for (const Item& it : l.items) n += it.selected;
      return n;
    }
    case LB_GETSELITEMS: {
      if (!Multi(l)) return LB_ERR;
      int* out = (int*)lParam;
      int n = 0;
      for (int i = 0; i < Count(l) && n < (int)wParam; i++)
        if (l.items[(size_t)i].selected) out[n++] = i;
      return n;
    }
    case LB_SELITEMRANGE:
      if (!Multi(l)) return LB_ERR;
      SelectRange(l, LOWORD(lParam), HIWORD(lParam), wParam != 0);
      return 0;
    case LB_SELITEMRANGEEX: {
      if (!Multi(l)) return LB_ERR;
      int a = (int)wParam, b = (int)lParam;
      // The order of the ends chooses the action: 2 and 5 select items 2 to 5, while 5 and 2
      // deselect them.
      if (a <= b) SelectRange(l, a, b, true);
      else SelectRange(l, b, a, false);
      return 0;
    }
    case LB_FINDSTRING:
      return Find(l, (int)(INT_PTR)wParam, (const char*)lParam, false);
    case LB_FINDSTRINGEXACT:
      return Find(l, (int)(INT_PTR)wParam, (const char*)lParam, true);
    case LB_SELECTSTRING: {
      if (Multi(l)) return LB_ERR;
      int i = Find(l, (int)(INT_PTR)wParam, (const char*)lParam, false);
      if (i >= 0) SetCur(l, i);
      return i;
    }
    case LB_GETITEMDATA: {
      int i = (int)(INT_PTR)wParam;
      if (i < 0 || i >= Count(l)) return LB_ERR;
      return (LRESULT)l.items[(size_t)i].data;
    }
    case LB_SETITEMDATA: {
      int i = (int)(INT_PTR)wParam;
      if (i < 0 || i >= Count(l)) return LB_ERR;
      l.items[(size_t)i].data = (ULONG_PTR)lParam;
      return 0;
    }
    case LB_GETITEMHEIGHT:
      return Height(l, (int)(INT_PTR)wParam);
    case LB_SETITEMHEIGHT: {
      int h = LOWORD(lParam);
      if (h <= 0 || h > 255) return LB_ERR;
      int i = (int)(INT_PTR)wParam;
      if ((style & LBS_OWNERDRAWVARIABLE) && i >= 0 && i < Count(l)) l.items[(size_t)i].height = h;
      else l.itemHeight = h;
      Redraw(l);
      return 0;
    }
    case LB_GETTOPINDEX:
      return l.top;
    case LB_SETTOPINDEX: {
      int i = (int)(INT_PTR)wParam;
      if (i < 0 || (i >= Count(l) && Count(l))) return LB_ERR;
      l.top = i;
      Redraw(l);
      return 0;
    }
    case LB_GETITEMRECT: {
      int i = (int)(INT_PTR)wParam;
      if (!lParam || i < 0 || (i >= Count(l) && !(i == 0 && Count(l) == 0))) return LB_ERR;
      ItemRect(l, i, (RECT*)lParam);
      return 1;
    }
    case LB_ITEMFROMPOINT: {
      int y = GET_Y_LPARAM(lParam);
      int i = ItemAt(l, GET_X_LPARAM(lParam), y);
      if (i >= 0) return MAKELRESULT(i, 0);
      // Outside the items: the nearest one, with the high word set.
      return MAKELRESULT(y < 0 ? l.top : std::max(0, Count(l) - 1), 1);
    }
    case LB_SETTABSTOPS: {
      l.tabs.clear();
      int cx = 0, cy = 0;
      plat::UiFontBaseUnits(l.font, &cx, &cy);
      const INT* stops = (const INT*)lParam;
      // Stops come in quarters of the average character width: a stop of 16 with a width of 8 is
      // 16 * 8 / 4 = 32 pixels. A count of 0 leaves the array empty, which gives the default tabs.
      if (wParam == 1 && stops) l.tabs.push_back(stops[0] * cx / 4);
      for (WPARAM i = 0; wParam > 1 && stops && i < wParam; i++) l.tabs.push_back(stops[i] * cx / 4);
      Redraw(l);
      return TRUE;
    }
    case LB_SETHORIZONTALEXTENT:
      l.hExtent = (int)std::min<WPARAM>(wParam, 0x7FFFFFFF);
      Redraw(l);
      return 0;
    case LB_GETHORIZONTALEXTENT:
      return l.hExtent;
    case LB_SETCARETINDEX: {
      int i = (int)(INT_PTR)wParam;
      if (i < 0 || i >= Count(l)) return LB_ERR;
      l.caret = i;
      if (!lParam) ShowItem(l, i);
      Redraw(l);
      return 0;
    }
    case LB_GETCARETINDEX:
      return Multi(l) ? l.caret : l.cur;
    case LB_SETANCHORINDEX:
      l.anchor = (int)wParam;
      return 0;
    case LB_GETANCHORINDEX:
      return l.anchor;
    case LB_INITSTORAGE:
      l.items.reserve(l.items.size() + wParam);
      return (LRESULT)l.items.capacity();
    case LB_DIR:
      return plat::ControlsListDirectory(hwnd, (UINT)wParam, (const char*)lParam, LB_ADDSTRING);
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Proc(hwnd, msg, wParam, lParam, false);
}

LRESULT CALLBACK ComboListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Proc(hwnd, msg, wParam, lParam, true);
}

}  // namespace

namespace plat {
WNDPROC ControlsListBoxProc() { return ListBoxProc; }
WNDPROC ControlsComboListProc() { return ComboListProc; }
}  // namespace plat
