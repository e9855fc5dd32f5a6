// The scroll bars of windows with WS_HSCROLL or WS_VSCROLL: drawn in the
// area the window manager sets aside for them, and a click on them run as
// Windows runs it, with the mouse held until the button goes up.
#include <algorithm>

#include "controls/controls_internal.h"
#include "windows.h"

namespace {

struct Parts {
  bool vertical;
  int length, across, arrow, thumbStart, thumbSize;
  SCROLLINFO si;
};

Parts Measure(HWND hwnd, int bar, const RECT& r) {
  Parts p = {};
  p.vertical = bar == SB_VERT;
  p.length = p.vertical ? r.bottom - r.top : r.right - r.left;
  p.across = p.vertical ? r.right - r.left : r.bottom - r.top;
  p.si = {sizeof p.si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, bar, &p.si);
  plat::ScrollBarParts(p.si.nMin, p.si.nMax, p.si.nPage, p.si.nPos, p.length, p.across, &p.arrow,
                       &p.thumbStart, &p.thumbSize);
  return p;
}

int Along(const Parts& p, const RECT& r, POINT pt) {
  return p.vertical ? pt.y - r.top : pt.x - r.left;
}

void Send(HWND hwnd, const Parts& p, int code, int pos = 0) {
  SendMessage(hwnd, p.vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), 0);
}

}  // namespace

namespace plat {

void ScrollBarPaintWindowBar(HWND hwnd, HDC dc, int bar, const RECT* rect) {
  if (!rect || IsRectEmpty(rect)) return;
  const RECT& r = *rect;
  Parts p = Measure(hwnd, bar, r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_SCROLLBAR));
  RECT a1 = p.vertical ? RECT{r.left, r.top, r.right, r.top + p.arrow}
                       : RECT{r.left, r.top, r.left + p.arrow, r.bottom};
  RECT a2 = p.vertical ? RECT{r.left, r.bottom - p.arrow, r.right, r.bottom}
                       : RECT{r.right - p.arrow, r.top, r.right, r.bottom};
  // The up/left and down/right arrows are disabled one bit each.
  const UINT off = ScrollBarWindowBarArrows(hwnd, bar);
  DrawFrameControl(dc, &a1, DFC_SCROLL,
                   (p.vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | (off & ESB_DISABLE_UP ? DFCS_INACTIVE : 0));
  DrawFrameControl(dc, &a2, DFC_SCROLL,
                   (p.vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | (off & ESB_DISABLE_DOWN ? DFCS_INACTIVE : 0));
  int span = p.si.nMax - p.si.nMin + 1 - (int)std::max(1u, p.si.nPage) + 1;
  if (span > 1 && p.length > 2 * p.arrow && off != ESB_DISABLE_BOTH) {
    RECT t = p.vertical ? RECT{r.left, r.top + p.thumbStart, r.right, r.top + p.thumbStart + p.thumbSize}
                        : RECT{r.left + p.thumbStart, r.top, r.left + p.thumbStart + p.thumbSize, r.bottom};
    FillRect(dc, &t, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
  }
}

void ScrollBarTrackWindowBar(HWND hwnd, int bar, const RECT* rect, POINT point) {
  if (!rect || !IsWindow(hwnd)) return;
  const RECT& r = *rect;
  // A disabled bar takes no clicks.
  if (ScrollBarWindowBarArrows(hwnd, bar) == ESB_DISABLE_BOTH) return;
  Parts p = Measure(hwnd, bar, r);
  int at = Along(p, r, point);
  int code = -1;
  if (at < p.arrow) code = SB_LINEUP;
  else if (at >= p.length - p.arrow) code = SB_LINEDOWN;
  else if (at < p.thumbStart) code = SB_PAGEUP;
  else if (at >= p.thumbStart + p.thumbSize) code = SB_PAGEDOWN;
  if (code >= 0) Send(hwnd, p, code);
  int grab = at - p.thumbStart;
  int track = p.si.nPos;
  bool dragged = false;
  RECT win;
  GetWindowRect(hwnd, &win);
  // The mouse belongs to the bar until the button goes up.
  SetCapture(hwnd);
  MSG m;
  while (GetCapture() == hwnd && GetMessage(&m, nullptr, 0, 0) > 0) {
    if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) break;
    if (code < 0 && (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE)) {
      POINT s = m.pt;
      POINT inWin = {s.x - win.left, s.y - win.top};
      int pos = ScrollBarPosFromThumb(p.si.nMin, p.si.nMax, p.si.nPage, p.length, p.across,
                                      Along(p, r, inWin) - grab);
      if (pos != track) {
        track = pos;
        dragged = true;
        Send(hwnd, p, SB_THUMBTRACK, pos);
      }
      continue;
    }
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  if (code < 0 && dragged) Send(hwnd, p, SB_THUMBPOSITION, track);
  Send(hwnd, p, SB_ENDSCROLL);
}

}  // namespace plat
