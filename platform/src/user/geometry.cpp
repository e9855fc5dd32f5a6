// Window geometry: the non-client layout, SetWindowPos and its family,
// ShowWindow with minimising and maximising, placements, coordinates and
// finding windows by point.
#include <algorithm>
#include <vector>
#include <cstring>

#include "user/user_deps.h"
#include "user/user_internal.h"

namespace user {

constexpr UINT kSwpStateChanged = 0x8000;

void ComputeNonClient(DWORD style, DWORD exStyle, bool hasMenu, HMENU hmenu, int width,
                      RECT* b) {
  *b = {0, 0, 0, 0};
  int frame = 0;
  if (style & WS_THICKFRAME) {
    frame = Metric(SM_CXFRAME);
  } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    frame = Metric(SM_CXDLGFRAME);
  } else if (style & WS_BORDER) {
    frame = Metric(SM_CXBORDER);
  }
  b->left = b->right = b->top = b->bottom = frame;
  if ((style & WS_CAPTION) == WS_CAPTION) {
    b->top += (exStyle & WS_EX_TOOLWINDOW) ? Metric(SM_CYSMCAPTION) : Metric(SM_CYCAPTION);
  }
  if (hasMenu && !(style & WS_CHILD)) {
    int h = Metric(SM_CYMENU);
    if (hmenu && plat::MenuBarHeight) h = plat::MenuBarHeight(hmenu, width - 2 * frame);
    b->top += h;
  }
  int edge = 0;
  if (exStyle & WS_EX_CLIENTEDGE) edge += Metric(SM_CXEDGE);
  if (exStyle & WS_EX_STATICEDGE) edge += Metric(SM_CXBORDER);
  b->left += edge;
  b->right += edge;
  b->top += edge;
  b->bottom += edge;
}

void MinMaxInfo(HWND hwnd, MINMAXINFO* mmi) {
  RECT b{};
  int areaW, areaH;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return;
    // Only the frame lies outside the screen when maximised.
    int frame = (w->style & WS_THICKFRAME) ? Metric(SM_CXFRAME)
                : ((w->style & WS_DLGFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME)) ? Metric(SM_CXDLGFRAME)
                : (w->style & WS_BORDER) ? Metric(SM_CXBORDER) : 0;
    b = {frame, frame, frame, frame};
    if ((w->style & WS_CHILD) && w->parent && !IsDesktop(w->parent)) {
      Wnd* p = Find(w->parent);
      areaW = p ? p->client.right - p->client.left : 0;
      areaH = p ? p->client.bottom - p->client.top : 0;
    } else {
      areaW = Metric(SM_CXSCREEN);
      areaH = Metric(SM_CYSCREEN);
    }
  }
  memset(mmi, 0, sizeof *mmi);
  mmi->ptMaxSize = {areaW + b.left + b.right, areaH + b.top + b.bottom};
  mmi->ptMaxPosition = {-b.left, -b.top};
  mmi->ptMinTrackSize = {Metric(SM_CXMINTRACK), Metric(SM_CYMINTRACK)};
  mmi->ptMaxTrackSize = {std::max<LONG>(Metric(SM_CXMAXTRACK), mmi->ptMaxSize.x),
                         std::max<LONG>(Metric(SM_CYMAXTRACK), mmi->ptMaxSize.y)};
  SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(mmi));
}

namespace {

// A window a top-level window owns stays above it, as on Windows: when the
// owner moves in the order, the windows it owns (and theirs) move with it,
// just above it, in the order they had among themselves. Without this an
// activated frame would cover its own dialog (a Find dialog whose buttons a
// click could no longer reach).
void KeepOwnedAbove(Wnd* w) {
  if (w->style & WS_CHILD) return;
  Wnd* p = Find(w->parent);
  if (!p) return;
  auto& ch = p->children;
  std::vector<HWND> owners{w->self};
  std::vector<HWND> owned;
  for (size_t k = 0; k < owners.size(); ++k) {
    for (HWND h : ch) {
      Wnd* c = Find(h);
      if (c && c->owner == owners[k] && h != w->self &&
          std::find(owned.begin(), owned.end(), h) == owned.end()) {
        owned.push_back(h);
        owners.push_back(h);
      }
    }
  }
  if (owned.empty()) return;
  // Their order among themselves is the order they have now.
  std::vector<HWND> moving;
  for (HWND h : ch) {
    if (std::find(owned.begin(), owned.end(), h) != owned.end()) moving.push_back(h);
  }
  ch.erase(std::remove_if(ch.begin(), ch.end(),
                          [&](HWND h) { return std::find(moving.begin(), moving.end(), h) != moving.end(); }),
           ch.end());
  auto at = std::find(ch.begin(), ch.end(), w->self);
  ch.insert(at, moving.begin(), moving.end());
}

void ZOrder(Wnd* w, HWND after) {
  Wnd* p = Find(w->parent);
  if (!p) return;
  auto& ch = p->children;
  if (after == HWND_TOPMOST) {
    w->exStyle |= WS_EX_TOPMOST;
    after = HWND_TOP;
  } else if (after == HWND_NOTOPMOST) {
    w->exStyle &= ~DWORD(WS_EX_TOPMOST);
    after = HWND_TOP;
  }
  ch.erase(std::remove(ch.begin(), ch.end(), w->self), ch.end());
  if (after == HWND_BOTTOM) {
    // A topmost window sent to the bottom stops being topmost.
    w->exStyle &= ~DWORD(WS_EX_TOPMOST);
    ch.push_back(w->self);
    return;
  }
  if (after != HWND_TOP) {
    auto it = std::find(ch.begin(), ch.end(), after);
    if (it != ch.end()) {
      Wnd* a = Find(after);
      // Below a topmost window only topmost windows stay; others go to the
      // top of the ordinary windows.
      if (!a || (a->exStyle & WS_EX_TOPMOST) == (w->exStyle & WS_EX_TOPMOST) ||
          (w->exStyle & WS_EX_TOPMOST) == 0) {
        if (!(a && (a->exStyle & WS_EX_TOPMOST) && !(w->exStyle & WS_EX_TOPMOST))) {
          ch.insert(it + 1, w->self);
          KeepOwnedAbove(w);
          return;
        }
      }
    }
  }
  LinkAtTop(w);
  KeepOwnedAbove(w);
}

void ActivateIfNeeded(HWND hwnd, UINT flags, bool wasActive) {
  Wnd* w;
  bool top, visible, child;
  {
    Guard g(Lock());
    w = Find(hwnd);
    if (!w) return;
    child = (w->style & WS_CHILD) != 0;
    top = !child;
    visible = (w->style & WS_VISIBLE) != 0;
  }
  if (flags & SWP_HIDEWINDOW) {
    if (wasActive) ActivateNextAfter(hwnd);
    return;
  }
  if (flags & SWP_NOACTIVATE) return;
  if (top && visible && !(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MINIMIZE)) {
    ActivateWindow(hwnd, WA_ACTIVE);
  } else if (child && visible) {
    SendMessage(hwnd, WM_CHILDACTIVATE, 0, 0);
  }
}

}  // namespace

BOOL SetPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS wp{};
  RECT oldRect, oldClient;
  bool wasActive;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return FALSE;
    if (IsDesktop(hwnd) || w->remote) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    oldRect = w->rect;
    oldClient = w->client;
    if (flags & SWP_NOMOVE) {
      x = oldRect.left;
      y = oldRect.top;
    }
    if (flags & SWP_NOSIZE) {
      cx = oldRect.right - oldRect.left;
      cy = oldRect.bottom - oldRect.top;
    }
    bool visible = (w->style & WS_VISIBLE) != 0;
    if ((flags & SWP_SHOWWINDOW) && visible) flags &= ~UINT(SWP_SHOWWINDOW);
    if ((flags & SWP_HIDEWINDOW) && !visible) flags &= ~UINT(SWP_HIDEWINDOW);
    if ((w->style & WS_CHILD) && (after == HWND_TOPMOST || after == HWND_NOTOPMOST)) after = HWND_TOP;
    if (after == hwnd) flags |= SWP_NOZORDER;
    wp = {hwnd, after, x, y, cx, cy, flags};
    wasActive = CurrentActive() == hwnd;
  }
  if (!(flags & SWP_NOSENDCHANGING)) {
    SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  }
  wp.flags = (wp.flags & ~(kSwpNoClientMove | kSwpNoClientSize)) | (flags & kSwpStateChanged);
  if (wp.cx < 0) wp.cx = 0;
  if (wp.cy < 0) wp.cy = 0;
  RECT newRect{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  if (wp.flags & SWP_NOMOVE) OffsetRect(&newRect, oldRect.left - newRect.left, oldRect.top - newRect.top);
  if (wp.flags & SWP_NOSIZE) {
    newRect.right = newRect.left + (oldRect.right - oldRect.left);
    newRect.bottom = newRect.top + (oldRect.bottom - oldRect.top);
  }
  bool sized = newRect.right - newRect.left != oldRect.right - oldRect.left ||
               newRect.bottom - newRect.top != oldRect.bottom - oldRect.top;
  bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
  RECT newClientWin = oldClient;  // relative to the window
  if (sized || moved || (wp.flags & (SWP_FRAMECHANGED | kSwpStateChanged))) {
    NCCALCSIZE_PARAMS p{};
    p.rgrc[0] = newRect;
    p.rgrc[1] = oldRect;
    p.rgrc[2] = oldClient;
    OffsetRect(&p.rgrc[2], oldRect.left, oldRect.top);
    p.lppos = &wp;
    SendMessage(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    newClientWin = p.rgrc[0];
    OffsetRect(&newClientWin, -newRect.left, -newRect.top);
    if (newClientWin.right < newClientWin.left) newClientWin.right = newClientWin.left;
    if (newClientWin.bottom < newClientWin.top) newClientWin.bottom = newClientWin.top;
  }
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return FALSE;
    w->rect = newRect;
    w->client = newClientWin;
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normal = newRect;
    bool clientSized = newClientWin.right - newClientWin.left != oldClient.right - oldClient.left ||
                       newClientWin.bottom - newClientWin.top != oldClient.bottom - oldClient.top;
    bool clientMoved = newRect.left + newClientWin.left != oldRect.left + oldClient.left ||
                       newRect.top + newClientWin.top != oldRect.top + oldClient.top;
    if (!(wp.flags & SWP_NOZORDER)) ZOrder(w, wp.hwndInsertAfter);
    if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (wp.flags & SWP_HIDEWINDOW) w->style &= ~DWORD(WS_VISIBLE);
    bool redraw = !(wp.flags & SWP_NOREDRAW);
    if (clientSized || (wp.flags & SWP_SHOWWINDOW)) {
      if (redraw || (wp.flags & SWP_SHOWWINDOW)) {
        w->invalid = true;
        w->erase = true;
        w->update = {0, 0, newClientWin.right - newClientWin.left,
                     newClientWin.bottom - newClientWin.top};
      }
    }
    if (sized || (wp.flags & (SWP_FRAMECHANGED | SWP_SHOWWINDOW | kSwpStateChanged))) w->ncDirty = true;
    if (!clientSized && !(wp.flags & kSwpStateChanged)) wp.flags |= kSwpNoClientSize;
    if (!clientMoved) wp.flags |= kSwpNoClientMove;
  }
  wp.x = newRect.left;
  wp.y = newRect.top;
  wp.cx = newRect.right - newRect.left;
  wp.cy = newRect.bottom - newRect.top;
  if (sized || moved || (wp.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) {
    HWND client = nullptr;
    {
      Guard g(Lock());
      Wnd* w = Find(hwnd);
      if (w && (w->exStyle & WS_EX_MDICHILD)) client = w->parent;
    }
    if (client) MdiChildMoved(client);  // its scroll bars may come or go
  }
  SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  ActivateIfNeeded(hwnd, wp.flags, wasActive);
  return TRUE;
}

}  // namespace user

using namespace user;

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  flags &= ~UINT(kSwpNoClientMove | kSwpNoClientSize | kSwpStateChanged);
  return SetPos(hwnd, insertAfter, x, y, cx, cy, flags);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetPos(hwnd, nullptr, x, y, width, height,
                SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Deferred positions: the records are kept and applied in order at the end.
namespace {

struct DeferInfo {
  std::vector<WINDOWPOS> items;
};
std::vector<DeferInfo*>& g_defers = *new std::vector<DeferInfo*>;
constexpr uintptr_t kDeferBase = 0x70000000;

DeferInfo* DeferOf(HDWP h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v <= kDeferBase || v - kDeferBase > g_defers.size()) return nullptr;
  return g_defers[v - kDeferBase - 1];
}

}  // namespace

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Guard g(Lock());
  for (size_t i = 0; i < g_defers.size(); i++) {
    if (!g_defers[i]) {
      g_defers[i] = new DeferInfo;
      return reinterpret_cast<HDWP>(kDeferBase + i + 1);
    }
  }
  g_defers.push_back(new DeferInfo);
  return reinterpret_cast<HDWP>(kDeferBase + g_defers.size());
}

HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                    UINT flags) {
  Guard g(Lock());
  DeferInfo* d = DeferOf(info);
  if (!d) {
    SetLastError(ERROR_INVALID_DWP_HANDLE);
    return nullptr;
  }
  if (!Get(hwnd)) return nullptr;
  for (WINDOWPOS& p : d->items) {
    if (p.hwnd == hwnd) {
      // A second record for one window merges into the first.
      if (!(flags & SWP_NOMOVE)) {
        p.x = x;
        p.y = y;
        p.flags &= ~UINT(SWP_NOMOVE);
      }
      if (!(flags & SWP_NOSIZE)) {
        p.cx = cx;
        p.cy = cy;
        p.flags &= ~UINT(SWP_NOSIZE);
      }
      if (!(flags & SWP_NOZORDER)) {
        p.hwndInsertAfter = insertAfter;
        p.flags &= ~UINT(SWP_NOZORDER);
      }
      p.flags |= flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED);
      return info;
    }
  }
  d->items.push_back({hwnd, insertAfter, x, y, cx, cy, flags});
  return info;
}

BOOL EndDeferWindowPos(HDWP info) {
  DeferInfo* d;
  {
    Guard g(Lock());
    d = DeferOf(info);
    if (!d) {
      SetLastError(ERROR_INVALID_DWP_HANDLE);
      return FALSE;
    }
    g_defers[reinterpret_cast<uintptr_t>(info) - kDeferBase - 1] = nullptr;
  }
  BOOL ok = TRUE;
  for (const WINDOWPOS& p : d->items) {
    if (!SetWindowPos(p.hwnd, p.hwndInsertAfter, p.x, p.y, p.cx, p.cy, p.flags)) ok = FALSE;
  }
  delete d;
  return ok;
}

// ---------------------------------------------------------------------------
// ShowWindow.

namespace {

RECT MinimisedRect(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Find(hwnd);
  int cw = Metric(SM_CXMINIMIZED), ch = Metric(SM_CYMINIMIZED);
  if (!w) return {};
  if (w->minPos.x != -1 || w->minPos.y != -1) {
    return {w->minPos.x, w->minPos.y, w->minPos.x + cw, w->minPos.y + ch};
  }
  if (!(w->style & WS_CHILD)) return {-32000, -32000, -32000 + cw, -32000 + ch};
  // Children line up along the bottom of the parent, in the first free place.
  Wnd* p = Find(w->parent);
  int areaH = p ? p->client.bottom - p->client.top : 0;
  int areaW = p ? p->client.right - p->client.left : 0;
  int perRow = std::max(1, areaW / Metric(SM_CXMINSPACING));
  for (int slot = 0;; slot++) {
    int x = (slot % perRow) * Metric(SM_CXMINSPACING);
    int y = areaH - ch - (slot / perRow) * Metric(SM_CYMINSPACING);
    RECT r{x, y, x + cw, y + ch};
    bool taken = false;
    if (p) {
      for (HWND s : p->children) {
        Wnd* sw = Find(s);
        if (sw && sw != w && (sw->style & WS_MINIMIZE) && sw->rect.left == x && sw->rect.top == y)
          taken = true;
      }
    }
    if (!taken || slot > 1000) return r;
  }
}

}  // namespace

BOOL ShowWindow(HWND hwnd, int cmd) {
  DWORD style;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return FALSE;
    if (w->remote || IsDesktop(hwnd)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    style = w->style;
  }
  bool wasVisible = (style & WS_VISIBLE) != 0;
  UINT flags = 0;
  RECT r{};
  bool setRect = false;
  DWORD newState = style & (WS_MINIMIZE | WS_MAXIMIZE);
  switch (cmd) {
    case SW_HIDE: {
      if (!wasVisible) return FALSE;
      SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
      SetPos(hwnd, nullptr, 0, 0, 0, 0,
             SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      // A hidden child gives the focus it held to its parent.
      HWND focus = GetFocus();
      if ((style & WS_CHILD) && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(GetParent(hwnd));
      return TRUE;
    }
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      flags = SWP_SHOWWINDOW;
      if (cmd != SW_SHOWMINIMIZED) flags |= SWP_NOACTIVATE | SWP_NOZORDER;
      newState = WS_MINIMIZE;
      break;
    case SW_SHOWMAXIMIZED:
      flags = SWP_SHOWWINDOW;
      newState = WS_MAXIMIZE;
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      flags = SWP_SHOWWINDOW;
      if (cmd == SW_SHOWNOACTIVATE) flags |= SWP_NOACTIVATE | SWP_NOZORDER;
      if (style & WS_MINIMIZE) {
        Guard g(Lock());
        Wnd* w = Find(hwnd);
        newState = (w && w->restoreToMax && cmd == SW_RESTORE) ? WS_MAXIMIZE : 0;
      } else {
        newState = 0;
      }
      break;
    case SW_SHOW:
      flags = SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE;
      break;
    case SW_SHOWNA:
      flags = SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  DWORD oldState = style & (WS_MINIMIZE | WS_MAXIMIZE);
  if (newState != oldState) {
    if (AnyHook(WH_CBT) && CallHooks(WH_CBT, HCBT_MINMAX, reinterpret_cast<WPARAM>(hwnd), cmd))
      return wasVisible;
    if (newState == WS_MAXIMIZE) {
      MINMAXINFO mmi;
      MinMaxInfo(hwnd, &mmi);
      r = {mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
           mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
    } else if (newState == WS_MINIMIZE) {
      r = MinimisedRect(hwnd);
    }
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return FALSE;
    if (newState == 0) r = w->normal;
    if (oldState == 0) w->normal = w->rect;
    if (newState == WS_MINIMIZE) w->restoreToMax = oldState == WS_MAXIMIZE;
    w->style = (w->style & ~DWORD(WS_MINIMIZE | WS_MAXIMIZE)) | newState;
    flags &= ~UINT(SWP_NOSIZE | SWP_NOMOVE);
    flags |= SWP_FRAMECHANGED | kSwpStateChanged;
    setRect = true;
  }
  if (!wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
  if (!IsWindow(hwnd)) return FALSE;
  if (!setRect) flags |= SWP_NOSIZE | SWP_NOMOVE;
  SetPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
  if (newState == WS_MINIMIZE && oldState != WS_MINIMIZE && cmd == SW_MINIMIZE) {
    if (CurrentActive() == hwnd) ActivateNextAfter(hwnd);
  }
  return wasVisible;
}

BOOL ShowOwnedPopups(HWND owner, BOOL show) {
  std::vector<HWND> list;
  {
    Guard g(Lock());
    if (!Get(owner)) return FALSE;
    for (HWND h : AllWindows()) {
      Wnd* w = Find(h);
      if (w && w->owner == owner && (w->style & WS_POPUP)) list.push_back(h);
    }
  }
  for (HWND h : list) {
    ShowWindow(h, show ? SW_SHOWNA : SW_HIDE);
  }
  return TRUE;
}

BOOL CloseWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ShowWindow(hwnd, SW_MINIMIZE);
  return TRUE;
}

BOOL OpenIcon(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ShowWindow(hwnd, SW_RESTORE);
  return TRUE;
}

BOOL IsIconic(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Find(hwnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Find(hwnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w || !wp) return FALSE;
  wp->length = sizeof *wp;
  wp->flags = w->restoreToMax ? WPF_RESTORETOMAXIMIZED : 0;
  wp->showCmd = (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                           : SW_SHOWNORMAL;
  wp->ptMinPosition = w->minPos;
  wp->ptMaxPosition = w->maxPos;
  wp->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normal : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
  if (!wp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD state;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return FALSE;
    w->normal = wp->rcNormalPosition;
    if (wp->flags & WPF_SETMINPOSITION) w->minPos = wp->ptMinPosition;
    w->maxPos = wp->ptMaxPosition;
    w->restoreToMax = (wp->flags & WPF_RESTORETOMAXIMIZED) != 0;
    state = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
  }
  const RECT& r = wp->rcNormalPosition;
  bool normalCmd = wp->showCmd == SW_SHOWNORMAL || wp->showCmd == SW_RESTORE ||
                   wp->showCmd == SW_SHOWNOACTIVATE || wp->showCmd == SW_SHOW ||
                   wp->showCmd == SW_SHOWNA || wp->showCmd == SW_SHOWDEFAULT;
  if (state == 0) {
    SetPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
           SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (wp->showCmd == SW_HIDE) {
    ShowWindow(hwnd, SW_HIDE);
  } else if (!(normalCmd && state == 0 && wp->showCmd != SW_SHOWNORMAL)) {
    ShowWindow(hwnd, int(wp->showCmd));
  } else {
    ShowWindow(hwnd, int(wp->showCmd));
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Rectangles and coordinates.

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w || !rect) return FALSE;
  if (w->remote) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *rect = ScreenRect(w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w || !rect) return FALSE;
  *rect = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  RECT b;
  // A window that is not a child or pop-up always has a caption.
  if (!(style & (WS_POPUP | WS_CHILD))) style |= WS_CAPTION;
  ComputeNonClient(style, exStyle, menu != FALSE, nullptr, 0, &b);
  rect->left -= b.left;
  rect->top -= b.top;
  rect->right += b.right;
  rect->bottom += b.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

namespace {

bool OriginOf(HWND hwnd, POINT* o) {
  if (!hwnd || IsDesktop(hwnd)) {
    *o = {0, 0};
    return true;
  }
  Wnd* w = Get(hwnd);
  if (!w || w->remote) return false;
  *o = ClientOrigin(w);
  return true;
}

}  // namespace

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
  Guard g(Lock());
  POINT o;
  if (!pt || !Get(hwnd) || !OriginOf(hwnd, &o)) return FALSE;
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
  Guard g(Lock());
  POINT o;
  if (!pt || !Get(hwnd) || !OriginOf(hwnd, &o)) return FALSE;
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  Guard g(Lock());
  POINT a, b;
  if (!OriginOf(from, &a) || !OriginOf(to, &b)) return 0;
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; i++) {
    points[i].x += dx;
    points[i].y += dy;
  }
  SetLastError(0);
  return MAKELONG(dx, dy);
}

namespace {

// The deepest visible, enabled window under the screen point, starting with
// the children of parent.
HWND Deepest(HWND parent, POINT screen) {
  Wnd* p = Find(parent);
  if (!p) return nullptr;
  for (HWND h : p->children) {
    Wnd* w = Find(h);
    if (!w || w->remote || !(w->style & WS_VISIBLE)) continue;
    RECT r = ScreenRect(w);
    if (!PtInRect(&r, screen)) continue;
    if (w->style & WS_DISABLED) return (w->style & WS_CHILD) ? parent : h;
    if (!(w->style & WS_MINIMIZE)) {
      POINT o = ClientOrigin(w);
      RECT cr{o.x, o.y, o.x + w->client.right - w->client.left, o.y + w->client.bottom - w->client.top};
      if (PtInRect(&cr, screen)) {
        HWND deeper = Deepest(h, screen);
        if (deeper) return deeper;
      }
    }
    return h;
  }
  return nullptr;
}

}  // namespace

namespace user {
HWND WindowAt(POINT screen) {
  Guard g(Lock());
  return Deepest(Desktop(), screen);
}
}  // namespace user

HWND WindowFromPoint(POINT pt) { return WindowAt(pt); }

HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) {
  Guard g(Lock());
  Wnd* p = Get(parent);
  if (!p) return nullptr;
  RECT cr{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
  if (!IsDesktop(parent) && !PtInRect(&cr, pt)) return nullptr;
  for (HWND h : p->children) {
    Wnd* w = Find(h);
    if (!w || w->remote) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !(w->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (w->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (w->exStyle & WS_EX_TRANSPARENT)) continue;
    if (PtInRect(&w->rect, pt)) return h;
  }
  return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

UINT ArrangeIconicWindows(HWND hwnd) {
  std::vector<HWND> icons;
  {
    Guard g(Lock());
    Wnd* p = Get(hwnd);
    if (!p) return 0;
    for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
      Wnd* w = Find(*it);
      if (w && (w->style & WS_MINIMIZE) && (w->style & WS_VISIBLE)) icons.push_back(*it);
    }
    for (HWND h : icons) Find(h)->rect = {-1000000, -1000000, -1000000, -1000000};
  }
  int height = Metric(SM_CYMINIMIZED);
  for (HWND h : icons) {
    RECT r = MinimisedRect(h);
    SetPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
           SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
  }
  return icons.empty() ? 0 : UINT(height);
}
