// DefWindowProc: the default answers to window messages, the non-client
// layout (frame, caption and its boxes, menu bar, edges, scroll bars), hit
// testing and painting of the non-client area.
#include <algorithm>
#include <cstring>

#include "user/user_deps.h"
#include "win/controls.h"
#include "user/user_internal.h"

namespace user {

// Splits a window into its non-client parts and its client area, then answers messages from that
// split. Layout works out every part in coordinates relative to the window's top left corner, and
// hit testing, painting, size calculation and the mouse tracking loops call it afresh instead of
// keeping rectangles, so they agree on where things are. DefWindowProc is the entry point: a press
// on the frame becomes a hit code, then usually a WM_SYSCOMMAND, which SysCommand carries out.
// Window records are read under Lock(). Two thread-local values, the pressed caption box and the
// lone menu key, carry state between messages.
void Layout(Wnd* w, NcLayout* l) {
  *l = NcLayout{};
  int width = w->rect.right - w->rect.left;
  int height = w->rect.bottom - w->rect.top;
  DWORD style = w->style;
  int frame = 0;
  // The first matching style decides, so a sizing frame wins over a dialog frame and that over a
  // thin border. WS_CAPTION contains the WS_DLGFRAME bit, so a captioned window without a sizing
  // frame gets the dialog frame. The one thickness serves all four sides.
  if (style & WS_THICKFRAME) {
    frame = Metric(SM_CXFRAME);
  } else if ((style & WS_DLGFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME)) {
    frame = Metric(SM_CXDLGFRAME);
  } else if (style & WS_BORDER) {
    frame = Metric(SM_CXBORDER);
  }
  l->frame = frame;
  int y = frame;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; testing for either one
  // would give a caption to windows that only have a border.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    int ch = (w->exStyle & WS_EX_TOOLWINDOW) ? Metric(SM_CYSMCAPTION) : Metric(SM_CYCAPTION);
    // The caption stops one row short of its height. With a frame of 4 and a height of 19 it
    // covers rows 4 to 21, row 22 is left for the line PaintNonClient draws under it, and the next
    // part starts at 23.
    l->caption = {frame, y, width - frame, y + ch - 1};
    int bw = (w->exStyle & WS_EX_TOOLWINDOW) ? Metric(SM_CXSMSIZE) : Metric(SM_CXSIZE) - 2;
    int bh = ch - 5;
    // The boxes are placed from the right. For a width of 200, a frame of 4 and boxes 16 wide, the
    // close box spans 178 to 194, the maximise box 160 to 176 and the minimise box 144 to 160: a
    // gap of 2 after the close box, none between the other two.
    int right = width - frame - 2;
    int top = y + 2;
    if (style & WS_SYSMENU) {
      // The system-menu box holds the window's small icon when it fits.
      int icon = (w->exStyle & WS_EX_TOOLWINDOW) ? bh : std::min(Metric(SM_CXSMICON), ch - 2);
      int iconTop = y + (ch - 1 - icon) / 2;
      l->sysMenu = {frame + 1, iconTop, frame + 1 + icon, iconTop + icon};
      l->closeBox = {right - bw, top, right, top + bh};
      right -= bw + 2;
      // Either style brings both boxes; the one whose style is absent is greyed by BoxDisabled and
      // BoxState.
      if (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
        l->maxBox = {right - bw, top, right, top + bh};
        right -= bw;
        l->minBox = {right - bw, top, right, top + bh};
      }
    }
    y += ch;
  }
  // Child windows get no menu bar here, whatever w->menu holds; PaintNonClient and SysCommand keep
  // to the same rule.
  if (!(style & WS_CHILD) && w->menu) {
    int mh = Metric(SM_CYMENU);
    // The menu code is asked for the height at the width inside the frame; the plain metric stands
    // in when that function is not there.
    if (plat::MenuBarHeight) mh = plat::MenuBarHeight(w->menu, width - 2 * frame);
    l->menuBar = {frame, y, width - frame, y + mh};
    y += mh;
  }
  RECT c{frame, y, width - frame, height - frame};
  int edge = 0;
  if (w->exStyle & WS_EX_CLIENTEDGE) edge += Metric(SM_CXEDGE);
  if (w->exStyle & WS_EX_STATICEDGE) edge += Metric(SM_CXBORDER);
  // The edges are taken off before the scroll bars are placed, so the bars lie inside the edge,
  // next to the client area.
  InflateRect(&c, -edge, -edge);
  // A bar is left out, its rectangle staying empty, when the remaining area is narrower than the
  // bar. Code elsewhere tests for that with IsRectEmpty, not by looking at the style.
  if ((style & WS_VSCROLL) && c.right - c.left >= Metric(SM_CXVSCROLL)) {
    l->vscroll = {c.right - Metric(SM_CXVSCROLL), c.top, c.right, c.bottom};
    c.right -= Metric(SM_CXVSCROLL);
  }
  if ((style & WS_HSCROLL) && c.bottom - c.top >= Metric(SM_CYHSCROLL)) {
    l->hscroll = {c.left, c.bottom - Metric(SM_CYHSCROLL), c.right, c.bottom};
    c.bottom -= Metric(SM_CYHSCROLL);
    // The horizontal bar was cut after the vertical one had narrowed c, so it already ends at the
    // vertical bar's left side. Shortening the vertical bar as well leaves the corner square to
    // neither.
    if (!IsRectEmpty(&l->vscroll)) l->vscroll.bottom = c.bottom;
  }
  // A window smaller than its frame and caption would give a negative size; the client area
  // becomes empty instead.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  if (style & WS_MINIMIZE) c = {0, 0, 0, 0};
  l->client = c;
}

}  // namespace user

using namespace user;

namespace {

// The client rectangle for a window rectangle (both in parent coordinates).
void CalcClient(HWND hwnd, RECT* r) {
  // Layout takes the size from the window record, so the proposed rectangle is put there for the
  // length of the call and the old one restored, all under one lock so that no other holder of the
  // lock sees the temporary value. The result is shifted back by the proposed corner. For an
  // unknown window *r stays as it was.
  Guard g(Lock());
  Wnd* w = Find(hwnd);
  if (!w) return;
  RECT saved = w->rect;
  w->rect = *r;
  NcLayout l;
  Layout(w, &l);
  w->rect = saved;
  RECT c = l.client;
  OffsetRect(&c, r->left, r->top);
  *r = c;
}

// Takes a screen point and compares it with the layout in window coordinates. The order of the
// tests matters: the client area first, then the sizing border, then the caption with its boxes
// before the bare caption.
LRESULT HitTest(HWND hwnd, POINT pt) {
  Guard g(Lock());
  Wnd* w = Find(hwnd);
  if (!w) return HTNOWHERE;
  RECT wr = ScreenRect(w);
  if (!PtInRect(&wr, pt)) return HTNOWHERE;
  // A minimised window counts as caption all over, so its boxes and frame are not told apart here.
  if (w->style & WS_MINIMIZE) return HTCAPTION;
  POINT p{pt.x - wr.left, pt.y - wr.top};
  NcLayout l;
  Layout(w, &l);
  if (PtInRect(&l.client, p)) return HTCLIENT;
  int width = wr.right - wr.left, height = wr.bottom - wr.top;
  if ((w->style & WS_THICKFRAME) &&
      (p.x < l.frame || p.y < l.frame || p.x >= width - l.frame || p.y >= height - l.frame)) {
    // The corners reach further along the border than the frame is thick, which makes them easier
    // to grab. With a frame of 4, a corner of 16 and a width of 200, the point (10, 2) is
    // HTTOPLEFT, (100, 2) is HTTOP and (190, 2) is HTTOPRIGHT; (2, 10) on the left side is
    // HTTOPLEFT too.
    int corner = Metric(SM_CXSIZE) - 2;
    bool left = p.x < corner, right = p.x >= width - corner;
    bool top = p.y < corner, bottom = p.y >= height - corner;
    if (p.y < l.frame) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (p.y >= height - l.frame) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (p.x < l.frame) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
    return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
  }
  if (PtInRect(&l.caption, p)) {
    if (PtInRect(&l.sysMenu, p)) return HTSYSMENU;
    if (PtInRect(&l.closeBox, p)) return HTCLOSE;
    if (PtInRect(&l.maxBox, p)) return HTMAXBUTTON;
    if (PtInRect(&l.minBox, p)) return HTMINBUTTON;
    return HTCAPTION;
  }
  if (PtInRect(&l.menuBar, p)) return HTMENU;
  if (PtInRect(&l.vscroll, p)) return HTVSCROLL;
  if (PtInRect(&l.hscroll, p)) return HTHSCROLL;
  // What is left is a fixed frame, the line under the caption, the client edges and the corner
  // between two scroll bars.
  return HTBORDER;
}

// Returns null when the window or its class is unknown, or the class has no background. The class
// value is read under the lock and decoded after it is released.
HBRUSH ClassBrush(HWND hwnd) {
  HBRUSH b;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w || !w->cls) return nullptr;
    b = w->cls->background;
  }
  uintptr_t v = reinterpret_cast<uintptr_t>(b);
  // (HBRUSH)(COLOR_x + 1) names a system colour.
  if (v > 0 && v <= COLOR_COUNT) return GetSysColorBrush(int(v - 1));
  return b;
}

// Empty rectangles are skipped, so callers can pass parts that Layout left out without testing
// them first.
void Fill(HDC dc, const RECT& r, int color) {
  if (!FillRect || IsRectEmpty(&r)) return;
  HBRUSH b = GetSysColorBrush(color);
  if (b) FillRect(dc, &r, b);
}

// The caption box the left button went down on, tracked until it goes up:
// drawn pushed while the mouse is over it (TrackCaptionBox).
struct CaptionPress {
  HWND hwnd = nullptr;
  LRESULT box = HTNOWHERE;
  bool over = false;
};
// One per thread, as a tracking loop runs on the thread that got the press. BoxState reads it on
// each paint, so it has to be set before the repaint that should show the box pushed, and cleared
// before the one that should show it raised.
thread_local CaptionPress t_press;

// A caption box that does nothing: the maximise box of a window that can
// only be minimised, and the other way round.
bool BoxDisabled(DWORD style, LRESULT box) {
  if (box == HTMAXBUTTON) return !(style & WS_MAXIMIZEBOX);
  if (box == HTMINBUTTON) return !(style & WS_MINIMIZEBOX);
  return false;
}

// The frame-control state a caption box is drawn with: its glyph (restore
// for the box that would restore the window), pushed, greyed.
UINT BoxState(HWND hwnd, DWORD style, LRESULT box) {
  // The close box matches neither test below and keeps this value; BoxDisabled does not grey it
  // either.
  UINT state = QEL_DFCS_CAPTIONCLOSE;
  if (box == HTMAXBUTTON) state = (style & WS_MAXIMIZE) ? QEL_DFCS_CAPTIONRESTORE : QEL_DFCS_CAPTIONMAX;
  if (box == HTMINBUTTON) state = (style & WS_MINIMIZE) ? QEL_DFCS_CAPTIONRESTORE : QEL_DFCS_CAPTIONMIN;
  if (BoxDisabled(style, box)) state |= QEL_DFCS_INACTIVE;
  // The window, the box and the mouse position must all match, so the same box of another window
  // on this thread is not drawn pushed.
  if (t_press.hwnd == hwnd && t_press.box == box && t_press.over) state |= QEL_DFCS_PUSHED;
  return state;
}

// The icon of the system-menu box: the class's small icon, else its icon,
// else the standard application icon.
HICON CaptionIcon(HWND hwnd) {
  HICON icon = nullptr;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (w && w->cls) icon = w->cls->iconSm ? w->cls->iconSm : w->cls->icon;
  }
  return icon ? icon : LoadIcon(nullptr, IDI_APPLICATION);
}

// The title as it fits in room pixels: whole, or cut and ended with "...".
std::string CaptionTitle(HDC dc, const std::string& text, int room) {
  // Measures with the font selected in dc. Without GetTextExtentPoint32 the text is returned whole
  // and left to the caller's clipping.
  auto width = [&](const std::string& t) {
    SIZE size{};
    if (GetTextExtentPoint32) GetTextExtentPoint32(dc, t.c_str(), int(t.size()), &size);
    return int(size.cx);
  };
  if (!GetTextExtentPoint32 || width(text) <= room) return text;
  std::string cut = text;
  while (!cut.empty() && width(cut + "...") > room) cut.pop_back();
  // When the room is too small even for the dots, the loop stops at an empty string and "..."
  // alone is returned; the caller clips it.
  return cut + "...";
}

// Copies what it needs out of the window record under the lock and draws from the copies after
// releasing it, because the drawing calls out to other code. Nothing is painted for a window that
// VisibleTree rejects.
void PaintNonClient(HWND hwnd) {
  NcLayout l;
  RECT whole;
  DWORD style, exStyle;
  bool active;
  std::string text;
  HMENU menu = nullptr;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w || !VisibleTree(w)) return;
    Layout(w, &l);
    whole = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    style = w->style;
    exStyle = w->exStyle;
    active = w->ncActive;
    text = w->text;
    if (!(style & WS_CHILD)) menu = w->menu;
  }
  HICON icon = IsRectEmpty(&l.sysMenu) ? nullptr : CaptionIcon(hwnd);
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  if (l.frame > 0) {
    int color = (style & WS_THICKFRAME) ? (active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER)
                                        : COLOR_BTNFACE;
    // The bands overlap at the corners, which does no harm as they share one colour.
    RECT bands[4] = {{0, 0, whole.right, l.frame},
                     {0, whole.bottom - l.frame, whole.right, whole.bottom},
                     {0, 0, l.frame, whole.bottom},
                     {whole.right - l.frame, 0, whole.right, whole.bottom}};
    for (const RECT& b : bands) Fill(dc, b, color);
    // The outermost pixel is drawn after the bands, so the dark line lies on top of them.
    // WS_CAPTION contains WS_BORDER, so captioned windows get the line as well.
    if (style & WS_BORDER) {
      RECT lines[4] = {{0, 0, whole.right, 1},
                       {0, whole.bottom - 1, whole.right, whole.bottom},
                       {0, 0, 1, whole.bottom},
                       {whole.right - 1, 0, whole.right, whole.bottom}};
      for (const RECT& b : lines) Fill(dc, b, COLOR_WINDOWFRAME);
    }
  }
  if (!IsRectEmpty(&l.caption)) {
    Fill(dc, l.caption, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    RECT under{l.caption.left, l.caption.bottom, l.caption.right, l.caption.bottom + 1};
    Fill(dc, under, COLOR_BTNFACE);
    // The system-menu icon on the caption's colour; the boxes raised (or
    // pushed) with their glyphs.
    if (icon && DrawIconEx) {
      DrawIconEx(dc, l.sysMenu.left, l.sysMenu.top, icon, l.sysMenu.right - l.sysMenu.left,
                 l.sysMenu.bottom - l.sysMenu.top, 0, nullptr, QEL_DI_NORMAL);
    }
    const struct {
      const RECT* rect;
      LRESULT box;
    } boxes[] = {{&l.closeBox, HTCLOSE}, {&l.maxBox, HTMAXBUTTON}, {&l.minBox, HTMINBUTTON}};
    for (const auto& b : boxes) {
      if (IsRectEmpty(b.rect)) continue;
      RECT r = *b.rect;
      if (DrawFrameControl) {
        DrawFrameControl(dc, &r, QEL_DFC_CAPTION, BoxState(hwnd, style, b.box));
      } else {
        Fill(dc, r, COLOR_BTNFACE);
      }
    }
    if (TextOut && !text.empty()) {
      if (SetBkMode) SetBkMode(dc, QEL_TRANSPARENT);
      if (SetTextColor)
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
      int x = IsRectEmpty(&l.sysMenu) ? l.caption.left + 2 : l.sysMenu.right + 2;
      // The title keeps left of the boxes: a title too long for the room
      // (a minimised window's always is) ends in "..." and is clipped.
      int end = l.caption.right - 2;
      for (const auto& b : boxes)
        if (!IsRectEmpty(b.rect)) end = std::min<int>(end, b.rect->left - 2);
      const std::string shown = CaptionTitle(dc, text, end - x);
      // With no room at all, end can lie left of x; std::max then makes the clip rectangle empty
      // rather than inverted.
      RECT room{x, l.caption.top, std::max(x, end), l.caption.bottom};
      if (ExtTextOut) {
        ExtTextOut(dc, x, l.caption.top + 1, QEL_ETO_CLIPPED, &room, shown.c_str(), UINT(shown.size()), nullptr);
      } else {
        TextOut(dc, x, l.caption.top + 1, shown.c_str(), int(shown.size()));
      }
    }
  }
  if (!IsRectEmpty(&l.menuBar) && menu && plat::MenuBarPaint) {
    plat::MenuBarPaint(dc, menu, &l.menuBar, -1);
  }
  if (exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) {
    // Rebuilds the area inside the edge from the client area and the bars cut from it, since the
    // edge runs around both.
    RECT e = l.client;
    if (!IsRectEmpty(&l.vscroll)) e.right = l.vscroll.right;
    if (!IsRectEmpty(&l.hscroll)) e.bottom = l.hscroll.bottom;
    int edge = ((exStyle & WS_EX_CLIENTEDGE) ? 2 : 0) + ((exStyle & WS_EX_STATICEDGE) ? 1 : 0);
    RECT out = e;
    InflateRect(&out, edge, edge);
    RECT bands[4] = {{out.left, out.top, out.right, e.top},
                     {out.left, e.bottom, out.right, out.bottom},
                     {out.left, out.top, e.left, out.bottom},
                     {e.right, out.top, out.right, out.bottom}};
    // The order settles the two corners where shadow and highlight meet: the bottom and right
    // bands come last, so the bottom left and top right corners end up highlighted, which gives
    // the sunken look.
    Fill(dc, bands[0], COLOR_BTNSHADOW);
    Fill(dc, bands[2], COLOR_BTNSHADOW);
    Fill(dc, bands[1], COLOR_BTNHIGHLIGHT);
    Fill(dc, bands[3], COLOR_BTNHIGHLIGHT);
  }
  // The window's own scroll bars are drawn by the scroll-bar code when it is
  // there, flat otherwise.
  if (plat::ScrollBarPaintWindowBar != nullptr) {
    if (!IsRectEmpty(&l.vscroll)) plat::ScrollBarPaintWindowBar(hwnd, dc, SB_VERT, &l.vscroll);
    if (!IsRectEmpty(&l.hscroll)) plat::ScrollBarPaintWindowBar(hwnd, dc, SB_HORZ, &l.hscroll);
  } else {
    Fill(dc, l.vscroll, COLOR_SCROLLBAR);
    Fill(dc, l.hscroll, COLOR_SCROLLBAR);
  }
  ReleaseDC(hwnd, dc);
}

// The left button went down on a caption box: as Windows does, the mouse
// belongs to the box until the button goes up; the box shows pushed while
// the mouse is over it, and its command runs only when the button goes up
// over it.
void TrackCaptionBox(HWND hwnd, LRESULT box, LPARAM lParam) {
  // Runs its own message loop and returns only when tracking is over. Messages other than mouse
  // input are still dispatched, so the window can be destroyed meanwhile, which is why IsWindow is
  // asked again and again.
  DWORD style = DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
  if (BoxDisabled(style, box)) return;
  t_press = CaptionPress{hwnd, box, true};
  PaintNonClient(hwnd);
  SetCapture(hwnd);
  POINT last{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  MSG m;
  // The loop also ends when something else takes the capture, when the window goes away, or when
  // GetMessage returns 0 for WM_QUIT or -1 for an error.
  while (IsWindow(hwnd) && GetCapture() == hwnd && GetMessage(&m, nullptr, 0, 0) > 0) {
    bool up = m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP;
    bool move = m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE;
    if (up || move) {
      // m.pt is in screen coordinates for client and non-client messages alike, which is what
      // HitTest expects; lParam would differ between the two.
      last = m.pt;
      bool over = HitTest(hwnd, last) == box;
      // Repaints only when the mouse crosses the side of the box, not on each move.
      if (over != t_press.over) {
        t_press.over = over;
        PaintNonClient(hwnd);
      }
      if (up) break;
      continue;
    }
    // Other mouse messages are dropped, so a second button does nothing while the box is held.
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  // The result is saved before the state is cleared, and the state is cleared before the repaint,
  // which then draws the box raised.
  bool over = t_press.over;
  t_press = CaptionPress{};
  if (!IsWindow(hwnd)) return;
  if (GetCapture() == hwnd) ReleaseCapture();
  PaintNonClient(hwnd);
  if (!over) return;
  LPARAM at = MAKELPARAM(last.x, last.y);
  if (box == HTCLOSE) SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, at);
  // The same box minimises or restores, matching the glyph BoxState chose for it.
  if (box == HTMINBUTTON) SendMessage(hwnd, WM_SYSCOMMAND, IsIconic(hwnd) ? SC_RESTORE : SC_MINIMIZE, at);
  if (box == HTMAXBUTTON) SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, at);
}
// Moving and sizing with the mouse (SC_MOVE, SC_SIZE with the WMSZ_ edge in
// the low bits): the window follows the mouse until the left button goes
// up, as with full-window dragging; Esc puts it back where it was. A size
// keeps to the window's tracking limits (WM_GETMINMAXINFO).
void TrackMoveSize(HWND hwnd, WPARAM command, LPARAM lParam) {
  const bool sizing = (command & 0xFFF0) == SC_SIZE;
  const UINT edge = UINT(command & 0xF);
  const DWORD style = DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
  if ((style & (WS_MAXIMIZE | WS_MINIMIZE)) != 0) return;
  // The edge matters only for sizing. A move from the caption arrives as SC_MOVE | HTCAPTION,
  // whose low bits also read as an edge, but follow returns for a move before it looks at the
  // sides.
  if (sizing && ((style & WS_THICKFRAME) == 0 || edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT)) return;
  RECT start{};
  GetWindowRect(hwnd, &start);
  HWND parent = (style & WS_CHILD) ? GetParent(hwnd) : nullptr;
  // SetWindowPos takes parent coordinates for a child window. The rectangle is mapped as two
  // points, its top left and bottom right corners.
  if (parent != nullptr) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&start), 2);
  POINT anchor{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // A zero lParam carries no mouse position, as when the command comes from TrackSystemMenu, so
  // the cursor's present place is the anchor.
  if (lParam == 0) GetCursorPos(&anchor);
  MINMAXINFO limits{};
  MinMaxInfo(hwnd, &limits);
  const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
  const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
  const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
  const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
  auto place = [&](RECT r) {
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  auto follow = [&](POINT at) {
    const LONG dx = at.x - anchor.x, dy = at.y - anchor.y;
    // Each step starts again from the first rectangle and the whole distance from the anchor.
    // Adding up small steps would let the window drift from the mouse after a limit had held it
    // back.
    RECT r = start;
    if (!sizing) {
      OffsetRect(&r, dx, dy);
      place(r);
      return;
    }
    const LONG minW = limits.ptMinTrackSize.x, minH = limits.ptMinTrackSize.y;
    // std::clamp needs its lower bound not to exceed its upper one, so a maximum below the minimum
    // is raised to it.
    const LONG maxW = std::max(limits.ptMaxTrackSize.x, minW), maxH = std::max(limits.ptMaxTrackSize.y, minH);
    // The opposite side stays put. With a start from 100 to 300, a minimum width of 120, a maximum
    // of 500 and dx of 150, the left side would go to 250 but is held between -200 and 180, so it
    // stops at 180 and the window is 120 wide.
    if (left) r.left = std::clamp(start.left + dx, start.right - maxW, start.right - minW);
    if (right) r.right = std::clamp(start.right + dx, start.left + minW, start.left + maxW);
    if (top) r.top = std::clamp(start.top + dy, start.bottom - maxH, start.bottom - minH);
    if (bottom) r.bottom = std::clamp(start.bottom + dy, start.top + minH, start.top + maxH);
    place(r);
  };
  SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  SetCapture(hwnd);
  MSG m;
  while (IsWindow(hwnd) && GetCapture() == hwnd && GetMessage(&m, nullptr, 0, 0) > 0) {
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
      follow(m.pt);
      continue;
    }
    if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
      // The release can come at a point no move message reported, so the window is placed once
      // more.
      follow(m.pt);
      break;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      place(start);
      break;
    }
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) continue;
    // Other keys are swallowed, so typing during a drag does not reach the focused window.
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  if (!IsWindow(hwnd)) return;
  if (GetCapture() == hwnd) ReleaseCapture();
  // Pairs with the WM_ENTERSIZEMOVE sent before the loop; it is left out only when the window no
  // longer exists.
  SendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// The system menu, opened from the caption's icon below it; the chosen
// command goes to the window as a system command.
void TrackSystemMenu(HWND hwnd) {
  if (!GetSystemMenu || !TrackPopupMenu) return;
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  if (menu == nullptr) return;
  const DWORD style = DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
  const bool zoomed = (style & WS_MAXIMIZE) != 0, iconic = (style & WS_MINIMIZE) != 0;
  auto able = [&](UINT id, bool on) {
    if (EnableMenuItem) EnableMenuItem(menu, id, QEL_MF_BYCOMMAND | (on ? QEL_MF_ENABLED : QEL_MF_GRAYED));
  };
  // The items are set afresh at each opening from the style at that moment. A maximised window,
  // for example, can be restored or, with a minimise box, minimised, but not moved, sized or
  // maximised again.
  able(SC_RESTORE, zoomed || iconic);
  able(SC_MOVE, !zoomed && !iconic);
  able(SC_SIZE, !zoomed && !iconic && (style & WS_THICKFRAME) != 0);
  able(SC_MINIMIZE, !iconic && (style & WS_MINIMIZEBOX) != 0);
  able(SC_MAXIMIZE, !zoomed && (style & WS_MAXIMIZEBOX) != 0);
  NcLayout l;
  RECT wr{};
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return;
    Layout(w, &l);
    wr = ScreenRect(w);
  }
  // QEL_TPM_RETURNCMD makes the call return the chosen command, or 0 when the menu is closed
  // without a choice. The window may have gone while the menu was open, hence the check before
  // sending.
  const UINT command = UINT(TrackPopupMenu(menu, QEL_TPM_RETURNCMD, wr.left + l.sysMenu.left,
                                           wr.top + l.caption.bottom, 0, hwnd, nullptr));
  if (command != 0 && IsWindow(hwnd)) SendMessage(hwnd, WM_SYSCOMMAND, command, 0);
}

// Whether Alt or F10 went down alone, so that its release opens the menu.
thread_local bool t_menuKeyAlone = false;

HWND TopLevel(HWND hwnd) {
  Guard g(Lock());
  return TopLevelOf(hwnd);
}

void SysCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  DWORD style = DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
  // The low four bits of a system command carry extra data, such as the sizing edge, and must be
  // masked off: SC_MOVE | HTCAPTION is 0xF012 and masks to 0xF010, SC_MOVE.
  switch (wParam & 0xFFF0) {
    case SC_CLOSE:
      SendMessage(hwnd, WM_CLOSE, 0, 0);
      break;
    case SC_MINIMIZE:
      ShowWindow(hwnd, SW_MINIMIZE);
      break;
    case SC_MAXIMIZE:
      ShowWindow(hwnd, SW_MAXIMIZE);
      break;
    case SC_RESTORE:
      ShowWindow(hwnd, SW_RESTORE);
      break;
    case SC_MOVE:
    case SC_SIZE:
      TrackMoveSize(hwnd, wParam, lParam);
      break;
    case SC_KEYMENU:
    case SC_MOUSEMENU: {
      HMENU menu = (style & WS_CHILD) ? nullptr : GetMenu(hwnd);
      if (!menu || !plat::MenuBarTrack) break;
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      bool keys = (wParam & 0xFFF0) == SC_KEYMENU;
      // For SC_KEYMENU lParam holds the typed character, or 0 when Alt or F10 was pressed alone,
      // so it must not be read as a point; for SC_MOUSEMENU it is the mouse position.
      plat::MenuBarTrack(hwnd, menu, keys ? POINT{0, 0} : pt, keys ? TRUE : FALSE,
                         keys ? UINT(lParam) : 0);
      break;
    }
    default:
      break;
  }
}

}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      const CREATESTRUCT* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      Guard g(Lock());
      Wnd* w = Get(hwnd);
      if (!w) return FALSE;
      // A name can be a small integer identifier in place of a string; copying that as text would
      // read from an invalid address.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      // With wParam set, lParam points to NCCALCSIZE_PARAMS, whose first rectangle is the proposed
      // window; otherwise it points to a single rectangle. Either is overwritten with the client
      // rectangle.
      RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                       : reinterpret_cast<RECT*>(lParam);
      if (r) CalcClient(hwnd, r);
      return 0;
    }
    case WM_NCHITTEST:
      return HitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT:
      PaintNonClient(hwnd);
      return 0;
    case WM_NCACTIVATE: {
      {
        Guard g(Lock());
        Wnd* w = Get(hwnd);
        if (!w) return FALSE;
        w->ncActive = wParam != FALSE;
      }
      // The block above has released the lock by now; PaintNonClient takes it itself and reads the
      // new ncActive.
      PaintNonClient(hwnd);
      return TRUE;
    }
    case WM_SETTEXT: {
      LPCSTR text = reinterpret_cast<LPCSTR>(lParam);
      Guard g(Lock());
      Wnd* w = Get(hwnd);
      if (!w) return FALSE;
      w->text = text ? text : "";
      // The caption is only marked for repainting here, not drawn under the lock.
      if ((w->style & WS_CAPTION) == WS_CAPTION) w->ncDirty = true;
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buf = reinterpret_cast<char*>(lParam);
      if (!buf || wParam == 0) return 0;
      Guard g(Lock());
      Wnd* w = Get(hwnd);
      if (!w) return 0;
      // wParam counts the ending zero. A buffer of 5 for "Hello" gets "Hell" and the zero, and 4
      // is returned; a size of 0 was turned away above, as the subtraction would wrap.
      size_t n = std::min(w->text.size(), size_t(wParam - 1));
      memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: {
      Guard g(Lock());
      Wnd* w = Get(hwnd);
      return w ? LRESULT(w->text.size()) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH b = ClassBrush(hwnd);
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Returning 0 tells the sender that the background has not been erased.
      if (!b || !dc || !FillRect) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, b);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty pair validates the update region; without it the system would go on producing
      // WM_PAINT.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETCURSOR: {
      HWND parent = GetParent(hwnd);
      // The parent goes first and can settle the cursor by returning nonzero. Parents that leave
      // the message to this procedure ask their own parents in turn.
      if ((GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) && parent &&
          SendMessage(parent, WM_SETCURSOR, wParam, lParam))
        return TRUE;
      // Hit codes can be negative: HTERROR, -2, would read as 65534 without the cast to short.
      int hit = static_cast<short>(LOWORD(lParam));
      if (hit == HTCLIENT) {
        HCURSOR c = reinterpret_cast<HCURSOR>(GetClassLongPtr(hwnd, GCL_HCURSOR));
        if (c) {
          SetCursor(c);
          return TRUE;
        }
        return FALSE;
      }
      LPCSTR shape = IDC_ARROW;
      switch (hit) {
        case HTLEFT: case HTRIGHT: shape = IDC_SIZEWE; break;
        case HTTOP: case HTBOTTOM: shape = IDC_SIZENS; break;
        case HTTOPLEFT: case HTBOTTOMRIGHT: shape = IDC_SIZENWSE; break;
        case HTTOPRIGHT: case HTBOTTOMLEFT: shape = IDC_SIZENESW; break;
      }
      SetCursor(LoadCursor(nullptr, shape));
      return FALSE;
    }
    case WM_MOUSEACTIVATE: {
      HWND parent = GetParent(hwnd);
      if ((GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) && parent) {
        LRESULT r = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (r) return r;
      }
      return MA_ACTIVATE;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!wp) return 0;
      RECT c;
      POINT o;
      DWORD style;
      {
        Guard g(Lock());
        Wnd* w = Get(hwnd);
        if (!w) return 0;
        c = w->client;
        // The client rectangle is relative to the window, so its origin is added: a window at (50,
        // 40) with its client area at (4, 23) reports (54, 63). The values are copied so that both
        // messages go out without the lock.
        o = {w->rect.left + c.left, w->rect.top + c.top};
        style = w->style;
      }
      if (!(wp->flags & kSwpNoClientMove)) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
      if (!(wp->flags & kSwpNoClientSize)) {
        WPARAM kind = (style & WS_MINIMIZE) ? SIZE_MINIMIZED
                      : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                              : SIZE_RESTORED;
        SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(c.right - c.left, c.bottom - c.top));
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      SysCommand(hwnd, wParam, lParam);
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is set while Alt is down, so this is Alt+F4.
      if (wParam == VK_F4 && (lParam & (1 << 29))) {
        // Posted, not sent: closing the top-level window may end the
        // program and unload the module whose procedure got the key (an
        // MDI child's), which must not be returned into.
        HWND top = TopLevel(hwnd);
        if (top) PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
      }
      // Bit 30 is set when the key was already down. Such a repeat, or any other system key,
      // clears the flag, so the release opens no menu.
      t_menuKeyAlone = (wParam == VK_MENU || wParam == VK_F10) && !(lParam & (1 << 30));
      return 0;
    case WM_KEYDOWN:
      // An ordinary key in between means that the menu key is no longer alone.
      t_menuKeyAlone = false;
      return 0;
    // The release can arrive as either message, so both are handled.
    case WM_SYSKEYUP:
    case WM_KEYUP:
      if (t_menuKeyAlone && (wParam == VK_MENU || wParam == VK_F10)) {
        t_menuKeyAlone = false;
        HWND top = TopLevel(hwnd);
        if (top) SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SYSCHAR: {
      // A character typed with Alt uses up the key press. It goes on as the lParam of SC_KEYMENU;
      // without clearing the flag, releasing Alt would send a second SC_KEYMENU.
      t_menuKeyAlone = false;
      if (wParam == VK_ESCAPE || wParam == ' ') return 0;
      HWND top = TopLevel(hwnd);
      if (top) SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, LPARAM(wParam));
      return 0;
    }
    case WM_NCLBUTTONDOWN:
      // A press on the frame of a child window (an MDI child's caption,
      // border or boxes) brings it to the top of its siblings, and
      // SetWindowPos tells it with WM_CHILDACTIVATE, which makes an MDI
      // child the active one: a window behind others comes forward.
      if ((GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) && IsWindowEnabled(hwnd) &&
          (wParam == HTCAPTION || wParam == HTSYSMENU || wParam == HTCLOSE || wParam == HTMINBUTTON ||
           wParam == HTMAXBUTTON || wParam == HTBORDER || (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT))) {
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The messages sent by SetWindowPos can lead to the window being destroyed.
        if (!IsWindow(hwnd)) return 0;
      }
      if (wParam == HTCLOSE || wParam == HTMINBUTTON || wParam == HTMAXBUTTON) {
        TrackCaptionBox(hwnd, LRESULT(wParam), lParam);
        return 0;
      }
      // A press on the caption moves the window, one on its sizing border
      // sizes it from that edge (the hit codes HTLEFT to HTBOTTOMRIGHT
      // follow the order of the WMSZ_ edges).
      if (wParam == HTCAPTION) {
        SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        return 0;
      }
      if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT) {
        // HTLEFT is 10 and WMSZ_LEFT is 1, so HTTOPLEFT, 13, becomes 4, WMSZ_TOPLEFT, and
        // HTBOTTOMRIGHT, 17, becomes 8, WMSZ_BOTTOMRIGHT.
        SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE | (wParam - HTLEFT + WMSZ_LEFT), lParam);
        return 0;
      }
      if (wParam == HTSYSMENU) {
        TrackSystemMenu(hwnd);
        return 0;
      }
      if (wParam == HTMENU) {
        SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU + HTMENU, lParam);
      }
      if ((wParam == HTVSCROLL || wParam == HTHSCROLL) && plat::ScrollBarTrackWindowBar != nullptr) {
        // A click on the window's own scroll bar: track it in window
        // coordinates until the button goes up.
        Wnd* w = Find(hwnd);
        if (w != nullptr) {
          RECT wr = ScreenRect(w);
          NcLayout l;
          Layout(w, &l);
          POINT p{GET_X_LPARAM(lParam) - wr.left, GET_Y_LPARAM(lParam) - wr.top};
          bool vertical = wParam == HTVSCROLL;
          plat::ScrollBarTrackWindowBar(hwnd, vertical ? SB_VERT : SB_HORZ,
                                        vertical ? &l.vscroll : &l.hscroll, p);
        }
      }
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX)) {
        SendMessage(hwnd, WM_SYSCOMMAND, (IsZoomed(hwnd) || IsIconic(hwnd)) ? SC_RESTORE : SC_MAXIMIZE,
                    lParam);
      } else if (wParam == HTSYSMENU) {
        SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
      }
      return 0;
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // WM_RBUTTONUP carries client coordinates while WM_CONTEXTMENU takes screen ones.
      ClientToScreen(hwnd, &p);
      SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL: {
      HWND parent = GetParent(hwnd);
      // A child hands the message up, and it climbs until some window handles it or a window that
      // is not a child ends it with 0.
      if ((GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) && parent)
        return SendMessage(parent, msg, wParam, lParam);
      return 0;
    }
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_QUERYOPEN:
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Scroll bars have no text, so the text colour of dc is left alone for them.
      if (msg == WM_CTLCOLORSCROLLBAR) return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
      // Edit and list boxes get the window colour as their background, the other controls the
      // button face.
      bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
      if (dc && SetTextColor) SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_SHOWWINDOW:
      return 0;
    default:
      return 0;
  }
}
