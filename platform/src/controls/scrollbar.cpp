// Scroll state of window bars and of SCROLLBAR controls, and the SCROLLBAR
// class: arrows, page areas and a thumb that send WM_HSCROLL/WM_VSCROLL to
// the parent with SB_ codes, and the keyboard while it has the focus.
#include <algorithm>
#include <map>
#include <utility>

#include "controls/controls_internal.h"
#include "windows.h"

namespace {

// Keeps the scroll state of window bars and of scroll bar controls, and implements both the
// control and the scroll bar calls. A window bar's state sits in a map keyed by window and
// direction, a control's in its own record, and both follow the rules of Apply and MaxPos.
// SetScrollInfo and its relatives pick one of the two: SB_CTL turns into an SBM_ message to the
// control, other bars go to the map. User input does not move a control's position; it sends codes
// to the parent, which has to set the new position itself.
struct Bar {
  int min = 0;
  int max = 100;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
  bool shown = true;
  UINT disabled = ESB_ENABLE_BOTH;
};

// The bars of windows, by window and SB_HORZ/SB_VERT. A window bar starts
// with the range 0..100 as Windows gives it.
std::map<std::pair<HWND, int>, Bar>& Bars() {
  static std::map<std::pair<HWND, int>, Bar> bars;
  return bars;
}

// The last position still shows a full page: max 99 with a page of 10 gives 99 - 9 = 90. A page of
// 0 or 1 allows the whole range, and the result does not fall below min.
int MaxPos(const Bar& b) {
  int top = b.max - std::max(0, (int)b.page - 1);
  return std::max(b.min, top);
}

// The order matters: the page is limited by the new range, and the position by both. With the
// range 0 to 99 a page of 200 becomes 100.
void Apply(Bar& b, const SCROLLINFO& si) {
  if (si.fMask & SIF_RANGE) {
    b.min = si.nMin;
    b.max = std::max(si.nMin, si.nMax);
  }
  if (si.fMask & SIF_PAGE) b.page = std::min<UINT>(si.nPage, (UINT)(b.max - b.min + 1));
  if (si.fMask & SIF_POS) b.pos = si.nPos;
  // Done even when no position was passed, because a smaller range or larger page can leave the
  // old one out of reach.
  b.pos = std::clamp(b.pos, b.min, MaxPos(b));
}

void Fill(const Bar& b, SCROLLINFO* si) {
  if (si->fMask & SIF_RANGE) {
    si->nMin = b.min;
    si->nMax = b.max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = b.page;
  if (si->fMask & SIF_POS) si->nPos = b.pos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b.trackPos;
}

bool IsControl(HWND hwnd) {
  char cls[32] = {};
  GetClassName(hwnd, cls, sizeof cls);
  return lstrcmpi(cls, "SCROLLBAR") == 0;
}

// Moves and sizes nothing; SWP_FRAMECHANGED alone makes the window work out its non-client area
// again, where its bars are.
void RedrawFrame(HWND hwnd) {
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// ---- the SCROLLBAR control ----

constexpr int kRecord = 0;

struct Control {
  HWND hwnd = nullptr;
  Bar bar;
  // -1 while no arrow or page area is pressed. SB_LINEUP is 0, so tests for a pressed area have to
  // use >= 0.
  int hitCode = -1;  // the SB_ code being repeated while the button is down
  bool dragging = false;
  // Distance from the start of the thumb to the point where it was gripped, so the thumb does not
  // jump to the mouse.
  int dragOffset = 0;
};

Control* Of(HWND hwnd) { return (Control*)GetWindowLongPtr(hwnd, kRecord); }
bool Vertical(HWND hwnd) { return (GetWindowLong(hwnd, GWL_STYLE) & SBS_VERT) != 0; }

// Pixel positions along the bar, counted from its top or left end, so one set of numbers serves
// both directions.
struct Geometry {
  int length;  // along the bar
  int arrow;   // size of each arrow
  int thumbStart;
  int thumbSize;
};

// Worked out anew from the client size and the bar's state for painting and for hit tests, so that
// both agree on where the thumb is.
Geometry Measure(const Control& c) {
  RECT rc;
  GetClientRect(c.hwnd, &rc);
  bool v = Vertical(c.hwnd);
  Geometry g;
  g.length = v ? rc.bottom : rc.right;
  int across = v ? rc.right : rc.bottom;
  plat::ScrollBarParts(c.bar.min, c.bar.max, c.bar.page, c.bar.pos, g.length, across, &g.arrow,
                       &g.thumbStart, &g.thumbSize);
  return g;
}

int PosFromThumb(const Control& c, int thumbStart) {
  RECT rc;
  GetClientRect(c.hwnd, &rc);
  bool v = Vertical(c.hwnd);
  return plat::ScrollBarPosFromThumb(c.bar.min, c.bar.max, c.bar.page, v ? rc.bottom : rc.right,
                                     v ? rc.right : rc.bottom, thumbStart);
}

// Vertical and horizontal bars differ just in the message. The codes need no translation, since
// SB_LINEUP and SB_LINELEFT have the same value, as do the other pairs.
void SendCode(const Control& c, int code, int pos = 0) {
  HWND parent = GetParent(c.hwnd);
  if (!parent) return;
  SendMessage(parent, Vertical(c.hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
              (LPARAM)c.hwnd);
}

void PaintControl(Control& c) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(c.hwnd, &ps);
  RECT rc;
  GetClientRect(c.hwnd, &rc);
  HWND parent = GetParent(c.hwnd);
  // The parent may supply the background brush; with no parent or a null answer the system scroll
  // bar colour is used.
  HBRUSH back = parent ? (HBRUSH)SendMessage(parent, WM_CTLCOLORSCROLLBAR, (WPARAM)dc, (LPARAM)c.hwnd)
                       : nullptr;
  FillRect(dc, &rc, back ? back : GetSysColorBrush(COLOR_SCROLLBAR));
  Geometry g = Measure(c);
  bool v = Vertical(c.hwnd);
  RECT a1 = v ? RECT{0, 0, rc.right, g.arrow} : RECT{0, 0, g.arrow, rc.bottom};
  RECT a2 = v ? RECT{0, g.length - g.arrow, rc.right, g.length}
              : RECT{g.length - g.arrow, 0, g.length, rc.bottom};
  DrawFrameControl(dc, &a1, DFC_SCROLL, v ? DFCS_SCROLLUP : DFCS_SCROLLLEFT);
  DrawFrameControl(dc, &a2, DFC_SCROLL, v ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT);
  // A disabled bar, or one whose page covers the whole range, is drawn without a thumb.
  if (IsWindowEnabled(c.hwnd) && MaxPos(c.bar) > c.bar.min) {
    RECT t = v ? RECT{0, g.thumbStart, rc.right, g.thumbStart + g.thumbSize}
               : RECT{g.thumbStart, 0, g.thumbStart + g.thumbSize, rc.bottom};
    FillRect(dc, &t, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
  }
  EndPaint(c.hwnd, &ps);
}

// Tests the areas from the outside in. On a bar of length 200 with 16-pixel arrows and the thumb
// from 92 to 108, a press at 50 sends SB_PAGEUP, one at 150 SB_PAGEDOWN, and one at 100 starts a
// drag.
void ButtonDown(Control& c, int x, int y) {
  Geometry g = Measure(c);
  int at = Vertical(c.hwnd) ? y : x;
  // Taken before hitCode and dragging are set, because WM_CAPTURECHANGED resets them both.
  SetCapture(c.hwnd);
  if (at < g.arrow) {
    c.hitCode = SB_LINEUP;
  } else if (at >= g.length - g.arrow) {
    c.hitCode = SB_LINEDOWN;
  } else if (at < g.thumbStart) {
    c.hitCode = SB_PAGEUP;
  } else if (at >= g.thumbStart + g.thumbSize) {
    c.hitCode = SB_PAGEDOWN;
  } else {
    c.hitCode = -1;
    c.dragging = true;
    c.dragOffset = at - g.thumbStart;
    c.bar.trackPos = c.bar.pos;
    return;
  }
  SendCode(c, c.hitCode);
}

void MouseMove(Control& c, int x, int y) {
  if (!c.dragging) return;
  int at = Vertical(c.hwnd) ? y : x;
  int pos = PosFromThumb(c, at - c.dragOffset);
  // Several mouse positions can fall on one scroll position, so the parent hears of a drag only
  // when the value changes.
  if (pos == c.bar.trackPos) return;
  c.bar.trackPos = pos;
  SendCode(c, SB_THUMBTRACK, pos);
}

void ButtonUp(Control& c) {
  // Releasing the capture resets the state (WM_CAPTURECHANGED): read it first.
  bool dragging = c.dragging;
  bool pressed = c.hitCode >= 0;
  c.dragging = false;
  c.hitCode = -1;
  if (GetCapture() == c.hwnd) ReleaseCapture();
  // After a drag the parent gets the final position and then SB_ENDSCROLL; after an arrow or page
  // press just SB_ENDSCROLL. A release that belongs to neither sends nothing.
  if (dragging) SendCode(c, SB_THUMBPOSITION, c.bar.trackPos);
  else if (!pressed) return;
  SendCode(c, SB_ENDSCROLL);
}

struct KeyCode {
  UINT vk;
  int code;
};
constexpr KeyCode kKeys[] = {
    {VK_UP, SB_LINEUP},     {VK_LEFT, SB_LINEUP},   {VK_DOWN, SB_LINEDOWN}, {VK_RIGHT, SB_LINEDOWN},
    {VK_PRIOR, SB_PAGEUP},  {VK_NEXT, SB_PAGEDOWN}, {VK_HOME, SB_TOP},      {VK_END, SB_BOTTOM},
};

LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Control* cp = Of(hwnd);
  if (msg == WM_CREATE && !cp) {
    cp = new Control;
    cp->hwnd = hwnd;
    // A control starts with the empty range 0 to 0, unlike a window bar with its 0 to 100, so it
    // shows no thumb until a range is set.
    cp->bar.max = 0;
    SetWindowLongPtr(hwnd, kRecord, (LONG_PTR)cp);
    return 0;
  }
  if (!cp) return DefWindowProc(hwnd, msg, wParam, lParam);
  Control& c = *cp;
  switch (msg) {
    case WM_NCDESTROY:
      SetWindowLongPtr(hwnd, kRecord, 0);
      delete cp;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_PAINT:
      PaintControl(c);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      ButtonDown(c, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(c, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      ButtonUp(c);
      return 0;
    case WM_CAPTURECHANGED:
      c.dragging = false;
      c.hitCode = -1;
      return 0;
    case WM_KEYDOWN:
      for (const KeyCode& k : kKeys) {
        if (k.vk == wParam) {
          SendCode(c, k.code);
          // A key press counts as a complete scroll, so the end is reported at once and not on key
          // up.
          SendCode(c, SB_ENDSCROLL);
          break;
        }
      }
      return 0;
    case SBM_SETSCROLLINFO: {
      const SCROLLINFO* si = (const SCROLLINFO*)lParam;
      if (si) Apply(c.bar, *si);
      if (wParam) InvalidateRect(hwnd, nullptr, TRUE);
      // Returns the position after clamping, whereas SBM_SETPOS and SBM_SETRANGE return the one
      // before the change.
      return c.bar.pos;
    }
    case SBM_GETSCROLLINFO: {
      SCROLLINFO* si = (SCROLLINFO*)lParam;
      if (!si) return FALSE;
      Fill(c.bar, si);
      return TRUE;
    }
    case SBM_SETPOS: {
      int old = c.bar.pos;
      c.bar.pos = std::clamp((int)wParam, c.bar.min, MaxPos(c.bar));
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case SBM_GETPOS:
      return c.bar.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      int old = c.bar.pos;
      c.bar.min = (int)wParam;
      c.bar.max = std::max((int)wParam, (int)lParam);
      // Pulled into the new range, so a position of 80 becomes 50 when the range shrinks to 0 to
      // 50 with no page.
      c.bar.pos = std::clamp(c.bar.pos, c.bar.min, MaxPos(c.bar));
      if (msg == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case SBM_GETRANGE:
      if (wParam) *(LPINT)wParam = c.bar.min;
      if (lParam) *(LPINT)lParam = c.bar.max;
      return 0;
    case SBM_ENABLE_ARROWS:
      c.bar.disabled = (UINT)wParam;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// The bar record of a window bar, made with Windows' defaults on first use.
Bar* WindowBar(HWND hwnd, int bar) {
  if (!IsWindow(hwnd) || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  return &Bars()[{hwnd, bar}];
}

}  // namespace

namespace plat {

WNDPROC ControlsScrollBarProc() { return ScrollBarProc; }

UINT ScrollBarWindowBarArrows(HWND hwnd, int bar) {
  // Looks the bar up without WindowBar, so that asking does not create a record; a bar not yet
  // known counts as enabled.
  auto it = Bars().find({hwnd, bar});
  return it == Bars().end() ? (UINT)ESB_ENABLE_BOTH : it->second.disabled;
}

// Has to be called when a window goes away: the map is not tied to window lifetime, and a later
// window with the same handle would otherwise inherit the old state.
void ScrollBarWindowDestroyed(HWND hwnd) {
  Bars().erase({hwnd, SB_HORZ});
  Bars().erase({hwnd, SB_VERT});
}

// Divides a bar into arrows, track and thumb. For the range 0 to 99, page 10, position 45, length
// 200 and 16 across: the track is 168, the thumb 168 * 10 / 100 = 16, the room to move 152, and
// the thumb starts at 16 + 152 * 45 / 90 = 92. On a short bar the arrows shrink to half the length
// each.
void ScrollBarParts(int min, int max, UINT page, int pos, int length, int across, int* arrow,
                    int* thumbStart, int* thumbSize) {
  Bar b;
  b.min = min;
  b.max = std::max(min, max);
  b.page = page;
  *arrow = std::min(across, length / 2);
  int track = std::max(0, length - 2 * *arrow);
  int range = b.max - b.min + 1;
  // The thumb is proportional to the page but at least 8 pixels, so it can still be gripped;
  // without a page it is square. The product is taken in long long because pixels times page may
  // exceed an int.
  int size = page ? std::max(8, (int)((long long)track * page / std::max(1, range))) : across;
  *thumbSize = std::min(size, track);
  int span = MaxPos(b) - b.min;
  int room = track - *thumbSize;
  pos = std::clamp(pos, b.min, MaxPos(b));
  *thumbStart = *arrow + (span > 0 ? (int)((long long)room * (pos - b.min) / span) : 0);
}

// The reverse of ScrollBarParts, which it calls for the arrow and thumb sizes; those do not depend
// on the position, so min will do.
int ScrollBarPosFromThumb(int min, int max, UINT page, int length, int across, int thumbStart) {
  Bar b;
  b.min = min;
  b.max = std::max(min, max);
  b.page = page;
  int arrow = 0, start = 0, size = 0;
  ScrollBarParts(min, max, page, min, length, across, &arrow, &start, &size);
  int room = length - 2 * arrow - size;
  int span = MaxPos(b) - b.min;
  if (room <= 0 || span <= 0) return b.min;
  int off = std::clamp(thumbStart - arrow, 0, room);
  // Adding half the room rounds to the nearest position: for the bar of length 200 above, a thumb
  // at 92 gives (76 * 90 + 76) / 152 = 45.
  return b.min + (int)(((long long)off * span + room / 2) / room);
}

}  // namespace plat

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
  if (!info) return 0;
  if (bar == SB_CTL) return (int)SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, (LPARAM)info);
  Bar* b = WindowBar(hwnd, bar);
  if (!b) return 0;
  Apply(*b, *info);
  // Copied now, because showing or hiding the bar below can send WM_SIZE, and a handler may set
  // this same bar again before the call returns.
  int pos = b->pos;
  if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
    // A new range or page decides whether the bar is needed: one that
    // cannot scroll is hidden (the client area grows and the window gets
    // WM_SIZE), or with SIF_DISABLENOSCROLL kept and disabled; one that
    // can scroll is shown and enabled.
    bool needed = MaxPos(*b) > b->min;
    b->disabled = needed ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH;
    bool show = needed || (info->fMask & SIF_DISABLENOSCROLL);
    LONG bit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    if (((GetWindowLong(hwnd, GWL_STYLE) & bit) != 0) != show) {
      ShowScrollBar(hwnd, bar, show);  // lays out the frame again
      return pos;
    }
  }
  if (redraw) RedrawFrame(hwnd);
  return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
  if (!info) return FALSE;
  if (bar == SB_CTL) return (BOOL)SendMessage(hwnd, SBM_GETSCROLLINFO, 0, (LPARAM)info);
  Bar* b = WindowBar(hwnd, bar);
  if (!b) return FALSE;
  Fill(*b, info);
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &si)) return 0;
  int old = si.nPos;
  si.nPos = pos;
  // Passes SIF_POS alone, so the range and page stay and the bar is neither shown nor hidden; the
  // position is clamped on the way.
  SetScrollInfo(hwnd, bar, &si, redraw);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  // Window bars refuse a span of more than 32767 and set the last error; the limit does not apply
  // to controls.
  if (maxPos - minPos > 0x7FFF && bar != SB_CTL) {
    SetLastError(ERROR_INVALID_SCROLLBAR_RANGE);
    return FALSE;
  }
  SCROLLINFO si = {sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
  if (bar == SB_CTL && !IsControl(hwnd)) return FALSE;
  SetScrollInfo(hwnd, bar, &si, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
  SCROLLINFO si = {sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
  if (minPos) *minPos = si.nMin;
  if (maxPos) *maxPos = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!IsWindow(hwnd)) return FALSE;
  if (bar == SB_CTL) {
    ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    return TRUE;
  }
  // A window bar is the WS_HSCROLL/WS_VSCROLL style; the window manager lays
  // out the non-client area from it.
  LONG style = GetWindowLong(hwnd, GWL_STYLE);
  LONG bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL | WS_VSCROLL;
  LONG next = show ? style | bits : style & ~bits;
  // Skipping an unchanged style avoids a needless new layout and the WM_SIZE it could bring.
  if (next != style) {
    SetWindowLong(hwnd, GWL_STYLE, next);
    RedrawFrame(hwnd);
  }
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (bar == SB_CTL) return (BOOL)SendMessage(hwnd, SBM_ENABLE_ARROWS, arrows, 0);
  bool any = false;
  // SB_BOTH sets the two bars in one call; the result is TRUE when at least one record was
  // updated.
  for (int b : {SB_HORZ, SB_VERT}) {
    if (bar == (UINT)b || bar == SB_BOTH) {
      Bar* r = WindowBar(hwnd, b);
      if (r) {
        r->disabled = arrows;
        any = true;
      }
    }
  }
  return any ? TRUE : FALSE;
}
