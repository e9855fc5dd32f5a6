// MDI: the "MDICLIENT" class, DefFrameProc and DefMDIChildProc.
//
// The client keeps its children in the order of their ids (first child id,
// first child id + 1, ...), the active child, whether the children are
// maximised, and the list of children at the end of the frame's window menu
// ("&1 Title" items after a separator, the active one checked).
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "user/user_deps.h"
#include "user/user_internal.h"

namespace {

struct MdiInfo {
  HMENU windowMenu = nullptr;
  UINT firstId = 0;
  HWND active = nullptr;
  bool maximized = false;
  std::vector<HWND> children;  // by id
  int separatorPos = -1;       // where our separator sits in the window menu
  DWORD bars = 0;              // WS_HSCROLL / WS_VSCROLL the client was made with
  bool barsPending = false;    // a recalculation of the bars is posted
};

std::map<HWND, MdiInfo>& g_mdi = *new std::map<HWND, MdiInfo>;  // guarded by user::Lock()
thread_local int t_creating = 0;
constexpr int kMenuItems = 9;   // the window menu lists the first nine children

MdiInfo* InfoOf(HWND client) {
  auto it = g_mdi.find(client);
  return it == g_mdi.end() ? nullptr : &it->second;
}

// Posted to the client, once for any number of changes, to show or hide its
// scroll bars (the number Windows gives the same message).
constexpr UINT kCalcChildScroll = 0x003F;
// How far one line of the client's scroll bars moves the children.
constexpr int kScrollLine = 16;

// Shows or hides the scroll bars the client was made with: as the window
// system does, a bar is shown only while a child lies outside the client
// area in its direction (never while a child is maximised). A shown bar's
// range covers the children and the client area, with the client area at
// position 0.
void UpdateBars(HWND client) {
  DWORD want = 0, style = 0;
  int width = 0, height = 0;
  RECT all{};
  bool any = false, maximized = false;
  {
    user::Guard g(user::Lock());
    MdiInfo* info = InfoOf(client);
    user::Wnd* c = user::Find(client);
    if (!info || !c) return;
    info->barsPending = false;
    want = info->bars;
    style = c->style;
    maximized = info->maximized;
    // The area without any bar.
    c->style &= ~DWORD(WS_HSCROLL | WS_VSCROLL);
    user::NcLayout l;
    user::Layout(c, &l);
    c->style = style;
    width = l.client.right - l.client.left;
    height = l.client.bottom - l.client.top;
    for (HWND h : info->children) {
      user::Wnd* w = user::Find(h);
      if (!w || !(w->style & WS_VISIBLE)) continue;
      if (any) {
        UnionRect(&all, &all, &w->rect);
      } else {
        all = w->rect;
        any = true;
      }
    }
  }
  if (!want) return;
  bool needH = false, needV = false;
  int across = width, down = height;
  // Each bar takes room from the other direction: settle in two passes.
  for (int pass = 0; pass < 2 && any && !maximized; pass++) {
    across = width - (needV ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    down = height - (needH ? GetSystemMetrics(SM_CYHSCROLL) : 0);
    needH = (want & WS_HSCROLL) && (all.left < 0 || all.right > across);
    needV = (want & WS_VSCROLL) && (all.top < 0 || all.bottom > down);
  }
  if (SetScrollInfo) {
    if (needH) {
      SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, std::min<int>(all.left, 0),
                    std::max<int>(all.right, across) - 1, UINT(std::max(1, across)), 0, 0};
      SetScrollInfo(client, SB_HORZ, &si, FALSE);
    }
    if (needV) {
      SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, std::min<int>(all.top, 0),
                    std::max<int>(all.bottom, down) - 1, UINT(std::max(1, down)), 0, 0};
      SetScrollInfo(client, SB_VERT, &si, FALSE);
    }
  }
  DWORD next = (style & ~DWORD(WS_HSCROLL | WS_VSCROLL)) | (needH ? WS_HSCROLL : 0) | (needV ? WS_VSCROLL : 0);
  if (next != style) {
    SetWindowLongPtr(client, GWL_STYLE, LONG_PTR(next));
    SetWindowPos(client, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  } else if (needH || needV) {
    user::MarkFrame(client);  // the same bars with another range: redraw them
    InvalidateRect(client, nullptr, FALSE);
  }
}

// Asks for UpdateBars once the current work is done.
void RequestBars(HWND client) {
  {
    user::Guard g(user::Lock());
    MdiInfo* info = InfoOf(client);
    if (!info || !info->bars || info->barsPending) return;
    info->barsPending = true;
  }
  PostMessage(client, kCalcChildScroll, 0, 0);
}

// Hides the bars at once (before tiling and cascading fill the whole area).
void HideBars(HWND client) {
  DWORD style = DWORD(GetWindowLongPtr(client, GWL_STYLE));
  if (!(style & (WS_HSCROLL | WS_VSCROLL))) return;
  SetWindowLongPtr(client, GWL_STYLE, LONG_PTR(style & ~DWORD(WS_HSCROLL | WS_VSCROLL)));
  SetWindowPos(client, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// A scroll-bar message of the client: the children move by what the
// position moves, then the bars are worked out again.
void ScrollChildren(HWND client, int bar, WPARAM wParam) {
  if (!GetScrollInfo) return;
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(client, bar, &si)) return;
  int page = int(std::max(1u, si.nPage));
  int target = si.nPos;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: target -= kScrollLine; break;
    case SB_LINEDOWN: target += kScrollLine; break;
    case SB_PAGEUP: target -= page; break;
    case SB_PAGEDOWN: target += page; break;
    case SB_THUMBPOSITION: target = short(HIWORD(wParam)); break;
    case SB_TOP: target = si.nMin; break;
    case SB_BOTTOM: target = si.nMax; break;
    case SB_ENDSCROLL: RequestBars(client); return;
    default: return;
  }
  target = std::max(si.nMin, std::min(target, si.nMax - page + 1));
  int delta = target - si.nPos;
  if (delta == 0) return;
  std::vector<HWND> children;
  {
    user::Guard g(user::Lock());
    if (MdiInfo* info = InfoOf(client)) children = info->children;
  }
  for (HWND h : children) {
    RECT r;
    if (!GetWindowRect(h, &r)) continue;
    POINT p{r.left, r.top};
    ScreenToClient(client, &p);
    if (bar == SB_HORZ) p.x -= delta; else p.y -= delta;
    SetWindowPos(h, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(client, nullptr, TRUE);
  RequestBars(client);
}

HWND ClientOf(HWND child) {
  user::Guard g(user::Lock());
  user::Wnd* w = user::Find(child);
  if (!w || !(w->exStyle & WS_EX_MDICHILD)) return nullptr;
  return InfoOf(w->parent) ? w->parent : nullptr;
}

HWND FrameOf(HWND client) { return GetParent(client); }

void RemoveList(MdiInfo* info) {
  HMENU menu = info->windowMenu;
  if (!menu || !DeleteMenu || !GetMenuItemCount || !GetMenuItemID) return;
  for (int i = 0; i <= kMenuItems; i++) DeleteMenu(menu, info->firstId + UINT(i), QEL_MF_BYCOMMAND);
  int pos = info->separatorPos;
  if (pos >= 0 && pos < GetMenuItemCount(menu) && GetMenuItemID(menu, pos) == 0)
    DeleteMenu(menu, UINT(pos), QEL_MF_BYPOSITION);
  info->separatorPos = -1;
}

// Rebuilds the list of children in the window menu.
void RefreshMenu(HWND client) {
  MdiInfo copy;
  std::vector<std::string> titles;
  {
    user::Guard g(user::Lock());
    MdiInfo* info = InfoOf(client);
    if (!info || !info->windowMenu || !AppendMenu || !GetMenuItemCount) return;
    RemoveList(info);
    copy = *info;
  }
  std::vector<HWND> listed;
  for (HWND c : copy.children) {
    if (!IsWindowVisible(c) && !IsIconic(c)) continue;
    listed.push_back(c);
    if (int(listed.size()) == kMenuItems) break;
  }
  if (listed.empty()) return;
  int sep = GetMenuItemCount(copy.windowMenu);
  AppendMenu(copy.windowMenu, QEL_MF_SEPARATOR, 0, nullptr);
  for (size_t i = 0; i < listed.size(); i++) {
    char title[256];
    GetWindowText(listed[i], title, sizeof title);
    std::string item = "&" + std::to_string(i + 1) + " " + title;
    UINT id = UINT(GetDlgCtrlID(listed[i]));
    AppendMenu(copy.windowMenu, QEL_MF_STRING | (listed[i] == copy.active ? QEL_MF_CHECKED : 0), id,
               item.c_str());
  }
  user::Guard g(user::Lock());
  if (MdiInfo* info = InfoOf(client)) info->separatorPos = sep;
}

void Activate(HWND client, HWND child) {
  HWND old;
  bool maximized;
  {
    user::Guard g(user::Lock());
    MdiInfo* info = InfoOf(client);
    if (!info) return;
    old = info->active;
    if (old == child) return;
    if (child && std::find(info->children.begin(), info->children.end(), child) == info->children.end())
      return;
    info->active = child;
    maximized = info->maximized;
  }
  if (old && IsWindow(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
  }
  if (child && IsWindow(child)) {
    // A maximised set of children stays maximised: the new one takes the
    // whole client area and the old one goes back to its own size.
    if (maximized && old && IsWindow(old) && !IsZoomed(child)) {
      ShowWindow(child, SW_SHOWMAXIMIZED);
      if (IsZoomed(old)) ShowWindow(old, SW_SHOWNOACTIVATE);
    }
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessage(child, WM_NCACTIVATE, TRUE, 0);
    SendMessage(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    HWND frame = FrameOf(client);
    if (frame && GetActiveWindow() == frame) SetFocus(child);
  }
  RefreshMenu(client);
}

// The next child for WM_MDINEXT and for a child that goes away: the one
// below in the z-order (or the bottom one for the previous), skipping
// hidden and disabled children.
HWND NextChild(HWND client, HWND from, bool previous) {
  std::vector<HWND> order;
  {
    user::Guard g(user::Lock());
    user::Wnd* c = user::Find(client);
    MdiInfo* info = InfoOf(client);
    if (!c || !info) return nullptr;
    for (HWND h : c->children) {
      user::Wnd* w = user::Find(h);
      if (w && (w->exStyle & WS_EX_MDICHILD) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
          !w->destroying)
        order.push_back(h);
    }
  }
  if (order.empty()) return nullptr;
  auto it = std::find(order.begin(), order.end(), from);
  if (it == order.end()) return order.front() == from ? nullptr : order.front();
  if (previous) {
    HWND last = order.back();
    return last == from ? nullptr : last;
  }
  ++it;
  if (it == order.end()) it = order.begin();
  return *it == from ? nullptr : *it;
}

void Cascade(HWND client) {
  std::vector<HWND> list;
  {
    user::Guard g(user::Lock());
    user::Wnd* c = user::Find(client);
    if (!c) return;
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) {
      user::Wnd* w = user::Find(*it);
      if (w && (w->exStyle & WS_EX_MDICHILD) && (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE))
        list.push_back(*it);
    }
  }
  HideBars(client);
  RECT r;
  GetClientRect(client, &r);
  int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  int n = int(list.size());
  int w = std::max<int>(r.right * 3 / 4, r.right - step * (n - 1));
  int h = std::max<int>(r.bottom * 3 / 4, r.bottom - step * (n - 1));
  for (int i = 0; i < n; i++) {
    if (IsZoomed(list[size_t(i)])) ShowWindow(list[size_t(i)], SW_SHOWNOACTIVATE);
    SetWindowPos(list[size_t(i)], HWND_TOP, i * step, i * step, w, h, SWP_NOACTIVATE);
  }
}

void Tile(HWND client, bool horizontal) {
  std::vector<HWND> list;
  bool icons = false;
  {
    user::Guard g(user::Lock());
    user::Wnd* c = user::Find(client);
    if (!c) return;
    for (HWND h : c->children) {
      user::Wnd* w = user::Find(h);
      if (!w || !(w->exStyle & WS_EX_MDICHILD) || !(w->style & WS_VISIBLE)) continue;
      if (w->style & WS_MINIMIZE) {
        icons = true;
        continue;
      }
      list.push_back(h);
    }
  }
  if (list.empty()) return;
  HideBars(client);
  RECT r;
  GetClientRect(client, &r);
  if (icons) r.bottom -= GetSystemMetrics(SM_CYMINSPACING);
  int n = int(list.size());
  int lines = std::max(1, int(std::sqrt(double(n))));
  int across = (n + lines - 1) / lines;
  for (int i = 0; i < n; i++) {
    int line = i / across;
    int pos = i % across;
    int inLine = std::min(across, n - line * across);
    int x, y, w, h;
    if (horizontal) {  // rows of windows, one above the other
      h = (r.bottom - r.top) / lines;
      w = (r.right - r.left) / inLine;
      x = pos * w;
      y = line * h;
    } else {  // columns side by side
      w = (r.right - r.left) / lines;
      h = (r.bottom - r.top) / inLine;
      x = line * w;
      y = pos * h;
    }
    if (IsZoomed(list[size_t(i)])) ShowWindow(list[size_t(i)], SW_SHOWNOACTIVATE);
    SetWindowPos(list[size_t(i)], nullptr, x, y, w, h, SWP_NOACTIVATE | SWP_NOZORDER);
  }
}

HWND CreateChild(HWND client, const MDICREATESTRUCT* mcs) {
  if (!mcs) return nullptr;
  UINT id;
  DWORD clientStyle;
  bool maximized;
  size_t count;
  {
    user::Guard g(user::Lock());
    MdiInfo* info = InfoOf(client);
    user::Wnd* c = user::Find(client);
    if (!info || !c) return nullptr;
    id = info->firstId + UINT(info->children.size());
    clientStyle = c->style;
    maximized = info->maximized && info->active;
    count = info->children.size();
  }
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                WS_MAXIMIZEBOX;
  if (clientStyle & MDIS_ALLCHILDSTYLES) {
    style = mcs->style | WS_CHILD | WS_CLIPSIBLINGS;
  } else {
    style |= mcs->style & (WS_MINIMIZE | WS_MAXIMIZE | WS_HSCROLL | WS_VSCROLL | WS_DISABLED);
  }
  style &= ~DWORD(WS_VISIBLE | WS_POPUP);
  if (maximized) style |= WS_MAXIMIZE;
  int x = mcs->x, y = mcs->y, cx = mcs->cx, cy = mcs->cy;
  HideBars(client);
  RECT r;
  GetClientRect(client, &r);
  int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  if (x == CW_USEDEFAULT) {
    x = int(count % 8) * step;
    y = int(count % 8) * step;
  }
  if (cx == CW_USEDEFAULT) {
    cx = r.right * 3 / 4;
    cy = r.bottom * 3 / 4;
  }
  t_creating++;
  HWND child = CreateWindowEx(WS_EX_MDICHILD, mcs->szClass, mcs->szTitle, style & ~DWORD(WS_MAXIMIZE | WS_MINIMIZE),
                              x, y, cx, cy, client, reinterpret_cast<HMENU>(uintptr_t(id)),
                              static_cast<HINSTANCE>(mcs->hOwner), const_cast<MDICREATESTRUCT*>(mcs));
  t_creating--;
  if (!child) return nullptr;
  {
    user::Guard g(user::Lock());
    MdiInfo* info = InfoOf(client);
    if (!info) return child;
    info->children.push_back(child);
  }
  if (style & WS_MAXIMIZE) {
    ShowWindow(child, SW_SHOWMAXIMIZED);
  } else if (style & WS_MINIMIZE) {
    ShowWindow(child, SW_SHOWMINNOACTIVE);
  } else {
    ShowWindow(child, SW_SHOW);
  }
  Activate(client, child);
  RefreshMenu(client);
  RequestBars(client);
  return child;
}

LRESULT CALLBACK ClientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      // The bars asked for are shown only when children need them.
      {
        user::Guard g(user::Lock());
        user::Wnd* w = user::Find(hwnd);
        if (w) {
          g_mdi[hwnd].bars = w->style & (WS_HSCROLL | WS_VSCROLL);
          w->style &= ~DWORD(WS_HSCROLL | WS_VSCROLL);
        }
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    case kCalcChildScroll:
      UpdateBars(hwnd);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      ScrollChildren(hwnd, msg == WM_HSCROLL ? SB_HORZ : SB_VERT, wParam);
      return 0;
    case WM_CREATE: {
      const CREATESTRUCT* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      const CLIENTCREATESTRUCT* ccs = cs ? static_cast<const CLIENTCREATESTRUCT*>(cs->lpCreateParams) : nullptr;
      user::Guard g(user::Lock());
      MdiInfo& info = g_mdi[hwnd];
      if (ccs) {
        info.windowMenu = static_cast<HMENU>(ccs->hWindowMenu);
        info.firstId = ccs->idFirstChild;
      }
      return 0;
    }
    case WM_NCDESTROY: {
      {
        user::Guard g(user::Lock());
        g_mdi.erase(hwnd);
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    case WM_MDICREATE:
      return reinterpret_cast<LRESULT>(CreateChild(hwnd, reinterpret_cast<const MDICREATESTRUCT*>(lParam)));
    case WM_MDIDESTROY: {
      HWND child = reinterpret_cast<HWND>(wParam);
      if (ClientOf(child) != hwnd) return 0;
      DestroyWindow(child);
      return 0;
    }
    case WM_MDIACTIVATE: {
      HWND child = reinterpret_cast<HWND>(wParam);
      if (ClientOf(child) != hwnd) return 0;
      if (IsIconic(child)) ShowWindow(child, SW_RESTORE);
      Activate(hwnd, child);
      return 0;
    }
    case WM_MDIGETACTIVE: {
      user::Guard g(user::Lock());
      MdiInfo* info = InfoOf(hwnd);
      if (!info) return 0;
      if (lParam) *reinterpret_cast<BOOL*>(lParam) = info->maximized && info->active ? TRUE : FALSE;
      return reinterpret_cast<LRESULT>(info->active);
    }
    case WM_MDINEXT: {
      HWND from = reinterpret_cast<HWND>(wParam);
      if (!from) {
        user::Guard g(user::Lock());
        MdiInfo* info = InfoOf(hwnd);
        from = info ? info->active : nullptr;
      }
      HWND next = NextChild(hwnd, from, lParam != 0);
      if (!next) return 0;
      if (from && lParam == 0) {
        SetWindowPos(from, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
      Activate(hwnd, next);
      return 0;
    }
    case WM_MDIMAXIMIZE:
      if (ClientOf(reinterpret_cast<HWND>(wParam)) == hwnd)
        ShowWindow(reinterpret_cast<HWND>(wParam), SW_SHOWMAXIMIZED);
      return 0;
    case WM_MDIRESTORE:
      if (ClientOf(reinterpret_cast<HWND>(wParam)) == hwnd) ShowWindow(reinterpret_cast<HWND>(wParam), SW_RESTORE);
      return 0;
    case WM_MDITILE:
      Tile(hwnd, (wParam & 1) != 0);
      return TRUE;
    case WM_MDICASCADE:
      Cascade(hwnd);
      return TRUE;
    case WM_MDIICONARRANGE:
      ArrangeIconicWindows(hwnd);
      return 0;
    case WM_MDISETMENU: {
      HMENU frameMenu = reinterpret_cast<HMENU>(wParam);
      HMENU windowMenu = reinterpret_cast<HMENU>(lParam);
      HWND frame = FrameOf(hwnd);
      HMENU old = frame ? GetMenu(frame) : nullptr;
      if (windowMenu) {
        user::Guard g(user::Lock());
        if (MdiInfo* info = InfoOf(hwnd)) {
          if (info->windowMenu != windowMenu) RemoveList(info);
          info->windowMenu = windowMenu;
        }
      }
      if (frameMenu && frame && frameMenu != old) SetMenu(frame, frameMenu);
      RefreshMenu(hwnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_MDIREFRESHMENU: {
      RefreshMenu(hwnd);
      HWND frame = FrameOf(hwnd);
      if (frame) DrawMenuBar(frame);
      return reinterpret_cast<LRESULT>(frame ? GetMenu(frame) : nullptr);
    }
    case WM_SIZE: {
      HWND active = nullptr;
      {
        user::Guard g(user::Lock());
        MdiInfo* info = InfoOf(hwnd);
        if (info && info->maximized) active = info->active;
      }
      if (active && IsZoomed(active)) {
        MINMAXINFO mmi;
        user::MinMaxInfo(active, &mmi);
        SetWindowPos(active, nullptr, mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxSize.x,
                     mmi.ptMaxSize.y, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      RequestBars(hwnd);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    case WM_PARENTNOTIFY: {
      UINT event = LOWORD(wParam);
      if (event == WM_LBUTTONDOWN || event == WM_RBUTTONDOWN || event == WM_MBUTTONDOWN) {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        HWND child = ChildWindowFromPointEx(hwnd, pt, CWP_SKIPINVISIBLE);
        if (child && child != hwnd && ClientOf(child) == hwnd) Activate(hwnd, child);
      }
      return 0;
    }
    case WM_SETFOCUS: {
      HWND active;
      {
        user::Guard g(user::Lock());
        MdiInfo* info = InfoOf(hwnd);
        active = info ? info->active : nullptr;
      }
      if (active && !IsIconic(active)) SetFocus(active);
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

namespace user {

void RegisterMdiClass() {
  AddSystemClass("MDICLIENT", ClientProc, reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1), 0);
}

void MdiChildDestroyed(HWND client, HWND child) {
  HWND active;
  {
    Guard g(Lock());
    MdiInfo* info = InfoOf(client);
    if (!info) return;
    active = info->active;
  }
  if (active == child) {
    HWND next = NextChild(client, child, false);
    if (next) {
      Activate(client, next);
    } else {
      {
        Guard g(Lock());
        if (MdiInfo* info = InfoOf(client)) info->active = nullptr;
      }
      SendMessage(child, WM_NCACTIVATE, FALSE, 0);
      SendMessage(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
    }
  }
  {
    Guard g(Lock());
    MdiInfo* info = InfoOf(client);
    if (!info) return;
    auto& ch = info->children;
    auto it = std::find(ch.begin(), ch.end(), child);
    if (it == ch.end()) return;
    size_t index = size_t(it - ch.begin());
    // The child with the highest id takes the id of the one that went.
    if (index + 1 < ch.size()) {
      HWND last = ch.back();
      ch[index] = last;
      if (Wnd* lw = Find(last)) lw->id = LONG_PTR(info->firstId + index);
    }
    ch.pop_back();
    if (ch.empty()) info->maximized = false;
  }
  RefreshMenu(client);
  RequestBars(client);
}

void MdiChildMoved(HWND client) { RequestBars(client); }

void MdiChildActivated(HWND client, HWND child) { Activate(client, child); }

bool MdiCreating() { return t_creating > 0; }

bool IsMdiClient(HWND hwnd) {
  Guard g(Lock());
  return hwnd && InfoOf(hwnd) != nullptr;
}

void MdiChildSized(HWND child, WPARAM kind) {
  HWND client = ClientOf(child);
  if (!client) return;
  Guard g(Lock());
  MdiInfo* info = InfoOf(client);
  if (!info) return;
  if (kind == SIZE_MAXIMIZED) {
    info->maximized = true;
  } else if (info->active == child || kind == SIZE_RESTORED) {
    bool any = false;
    for (HWND c : info->children) {
      Wnd* w = Find(c);
      if (w && c != child && (w->style & WS_MAXIMIZE)) any = true;
    }
    info->maximized = any;
  }
}

}  // namespace user

using namespace user;

LRESULT DefFrameProc(HWND hwnd, HWND client, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (client && IsWindow(client)) {
    switch (msg) {
      case WM_SIZE: {
        RECT r;
        GetClientRect(hwnd, &r);
        MoveWindow(client, 0, 0, r.right, r.bottom, TRUE);
        return 0;
      }
      case WM_SETFOCUS:
        SetFocus(client);
        return 0;
      case WM_COMMAND: {
        UINT id = LOWORD(wParam);
        HWND target = nullptr, active = nullptr;
        {
          Guard g(Lock());
          MdiInfo* info = InfoOf(client);
          if (info) {
            active = info->active;
            for (HWND c : info->children) {
              Wnd* w = Find(c);
              if (w && UINT(w->id) == id) target = c;
            }
          }
        }
        if (target && HIWORD(wParam) == 0) {
          SendMessage(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(target), 0);
          return 0;
        }
        // Commands of the maximised child's system menu go to the child.
        if (id >= 0xF000 && active) {
          SendMessage(active, WM_SYSCOMMAND, wParam, lParam);
          return 0;
        }
        break;
      }
      case WM_NCACTIVATE: {
        // The active child's caption follows the frame's.
        HWND active = reinterpret_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0));
        if (active) SendMessage(active, WM_NCACTIVATE, wParam, lParam);
        break;
      }
      default:
        break;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT DefMDIChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND client = ClientOf(hwnd);
  if (!client) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CHILDACTIVATE:
      Activate(client, hwnd);
      return 0;
    case WM_SETFOCUS: {
      HWND active = reinterpret_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0));
      if (active != hwnd) Activate(client, hwnd);
      return 0;
    }
    case WM_CLOSE:
      SendMessage(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(hwnd), 0);
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      RefreshMenu(client);
      return r;
    }
    case WM_SIZE:
      MdiChildSized(hwnd, wParam);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_NEXTWINDOW:
          SendMessage(client, WM_MDINEXT, reinterpret_cast<WPARAM>(hwnd), 0);
          return 0;
        case SC_PREVWINDOW:
          SendMessage(client, WM_MDINEXT, reinterpret_cast<WPARAM>(hwnd), 1);
          return 0;
      }
      break;
    case WM_MENUCHAR:
      return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND CreateMDIWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HINSTANCE hInstance, LPARAM lParam) {
  MDICREATESTRUCT mcs{className, windowName, hInstance, x, y, width, height, style, lParam};
  {
    Guard g(Lock());
    if (!Get(parent) || !InfoOf(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  return reinterpret_cast<HWND>(SendMessage(parent, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
}
