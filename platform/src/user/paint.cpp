// Update regions and painting: GetDC and BeginPaint over the drawing code's
// window surfaces, invalidation, UpdateWindow, RedrawWindow and scrolling.
// A window's update region is kept as one rectangle (the union of what was
// invalidated).
#include <algorithm>

#include "user/user_deps.h"
#include "user/user_internal.h"

namespace user {

// Takes rect in the client coordinates of hwnd, null meaning the whole client area. The lock is
// dropped before waking a thread or descending into children. A remote window is skipped together
// with its children.
void Invalidate(HWND hwnd, const RECT* rect, bool erase, bool children) {
  DWORD tid = 0;
  std::vector<HWND> kids;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w || w->remote) return;
    RECT all{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    RECT r = all;
    // A rectangle outside the client area leaves this window's region alone, but the children are
    // still checked below.
    if (rect && !IntersectRect(&r, rect, &all)) r = {};
    if (!IsRectEmpty(&r)) {
      if (w->invalid) {
        // The union can cover more than was asked for: {0,0,10,10} joined with {50,50,60,60}
        // becomes {0,0,60,60}.
        UnionRect(&w->update, &w->update, &r);
      } else {
        w->update = r;
      }
      w->invalid = true;
      // Sticky: a later call without erase does not cancel an erase already due.
      if (erase) w->erase = true;
      // Left at 0 when nothing was added, which suppresses the wake below.
      tid = w->tid;
    }
    if (children) {
      for (HWND c : w->children) {
        Wnd* cw = Find(c);
        if (!cw) continue;
        RECT ir;
        if (!rect || IntersectRect(&ir, rect, &cw->rect)) kids.push_back(c);
      }
    }
  }
  if (tid && tid != CurrentTid()) Wake(tid, QS_PAINT);
  for (HWND c : kids) {
    RECT cr{};
    RECT* use = nullptr;
    if (rect) {
      // The lock was released after the list was gathered, so the child is looked up again and
      // skipped if gone.
      Guard g(Lock());
      Wnd* cw = Find(c);
      if (!cw) continue;
      cr = *rect;
      // Moves the rectangle from the parent's client coordinates to the child's. With the child at
      // left 20 and its client area 3 further in, a left edge of 30 becomes 7.
      OffsetRect(&cr, -(cw->rect.left + cw->client.left), -(cw->rect.top + cw->client.top));
      use = &cr;
    }
    Invalidate(c, use, erase, true);
  }
}

// Sets the flag without sending anything; BeginPaint or UpdateTree later turns it into WM_NCPAINT.
void MarkFrame(HWND hwnd) {
  Guard g(Lock());
  if (Wnd* w = Find(hwnd)) w->ncDirty = true;
}

}  // namespace user

using namespace user;

HDC GetDC(HWND hwnd) {
  if (!plat::GdiWindowDC) return nullptr;
  {
    Guard g(Lock());
    if (!hwnd) hwnd = Desktop();
    Wnd* w = Get(hwnd);
    if (!w || w->remote) return nullptr;
  }
  // True asks for the client area, where GetWindowDC passes false for the whole window.
  return plat::GdiWindowDC(hwnd, true, nullptr);
}

HDC GetDCEx(HWND hwnd, HRGN, DWORD flags) {
  // The region and the remaining flags have no effect.
  return (flags & DCX_WINDOW) ? GetWindowDC(hwnd) : GetDC(hwnd);
}

HDC GetWindowDC(HWND hwnd) {
  if (!plat::GdiWindowDC) return nullptr;
  {
    Guard g(Lock());
    if (!hwnd) hwnd = Desktop();
    Wnd* w = Get(hwnd);
    if (!w || w->remote) return nullptr;
  }
  return plat::GdiWindowDC(hwnd, false, nullptr);
}

int ReleaseDC(HWND, HDC dc) {
  if (!dc || !plat::GdiReleaseWindowDC) return 0;
  plat::GdiReleaseWindowDC(dc);
  return 1;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  if (!ps) return nullptr;
  bool frame;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w || w->remote) return nullptr;
    frame = w->ncDirty;
    // Cleared before the message goes out, so a frame marked dirty again by the handler is not
    // lost.
    w->ncDirty = false;
  }
  if (frame) SendMessage(hwnd, WM_NCPAINT, 1, 0);
  RECT rc{};
  bool erase;
  {
    Guard g(Lock());
    // Looked up again because the WM_NCPAINT handler may have destroyed the window. Reading the
    // region after that message also picks up what the handler invalidated.
    Wnd* w = Get(hwnd);
    if (!w) return nullptr;
    if (w->invalid) rc = w->update;
    erase = w->erase;
    // The region is consumed here, before erasing and drawing. EndPaint therefore just releases
    // the DC.
    w->invalid = false;
    w->erase = false;
    w->internalPaint = false;
    w->update = {};
  }
  *ps = PAINTSTRUCT{};
  ps->rcPaint = rc;
  ps->hdc = plat::GdiWindowDC ? plat::GdiWindowDC(hwnd, true, &rc) : nullptr;
  ps->fErase = FALSE;
  if (erase) {
    // A nonzero reply means the handler erased the background. Zero sets fErase to TRUE, leaving
    // the erasing to the caller.
    ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
  }
  return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc && plat::GdiReleaseWindowDC) plat::GdiReleaseWindowDC(ps->hdc);
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!hwnd) {
    // Every top-level window.
    std::vector<HWND> tops;
    {
      Guard g(Lock());
      tops = Find(Desktop())->children;
    }
    // With a null window the caller's rect is ignored, and children are included, unlike in the
    // single-window path below.
    for (HWND h : tops) Invalidate(h, nullptr, erase, true);
    return TRUE;
  }
  {
    Guard g(Lock());
    if (!Get(hwnd)) return FALSE;
  }
  Invalidate(hwnd, rect, erase != FALSE, false);
  return TRUE;
}

// The region is ignored and the whole client area is invalidated, which may repaint more than was
// asked.
BOOL InvalidateRgn(HWND hwnd, HRGN, BOOL erase) { return InvalidateRect(hwnd, nullptr, erase); }

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Guard g(Lock());
  if (!hwnd) return TRUE;
  Wnd* w = Get(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    w->invalid = false;
    w->erase = false;
    w->update = {};
    return TRUE;
  }
  RECT left;
  if (!w->invalid) return TRUE;
  // SubtractRect trims only when the remainder is a rectangle. From {0,0,100,100}, taking
  // {0,0,100,40} leaves {0,40,100,100}, but taking {0,0,50,50} leaves it whole. Zero means nothing
  // remains.
  if (!SubtractRect(&left, &w->update, rect)) {
    w->invalid = false;
    w->erase = false;
    w->update = {};
  } else {
    w->update = left;
  }
  return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN) { return ValidateRect(hwnd, nullptr); }

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  bool invalid, needErase;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return FALSE;
    invalid = w->invalid;
    needErase = w->erase;
    if (rect) *rect = invalid ? w->update : RECT{};
  }
  // Works from the snapshot, so the message is sent without the lock. The update region itself is
  // not cleared, and the result describes the state before erasing.
  if (invalid && erase && needErase) {
    HDC dc = GetDC(hwnd);
    if (!SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0)) {
      // Still to be erased by BeginPaint's caller.
    } else {
      Guard g(Lock());
      // The background is done, so BeginPaint need not send WM_ERASEBKGND again.
      if (Wnd* w = Find(hwnd)) w->erase = false;
    }
    ReleaseDC(hwnd, dc);
  }
  return invalid ? TRUE : FALSE;
}

namespace {

// Each step looks the window up afresh, since handlers run between steps and may destroy it. A
// hidden or clean window is not painted, but its children are still visited.
void UpdateTree(HWND hwnd, bool children) {
  bool paint;
  std::vector<HWND> kids;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w || w->remote) return;
    paint = (w->invalid || w->ncDirty) && VisibleTree(w);
    if (children) kids = w->children;
  }
  if (paint) {
    bool frame = false;
    {
      Guard g(Lock());
      if (Wnd* w = Find(hwnd)) {
        frame = w->ncDirty;
        w->ncDirty = false;
      }
    }
    if (frame) SendMessage(hwnd, WM_NCPAINT, 1, 0);
    SendMessage(hwnd, WM_PAINT, 0, 0);
    Guard g(Lock());
    if (Wnd* w = Find(hwnd)) {
      // Cleared here for a handler that never called BeginPaint, whose region would otherwise stay
      // pending.
      w->invalid = false;
      w->erase = false;
      w->ncDirty = false;
      w->update = {};
    }
  }
  // Children paint after their parent, bottom of the z-order first.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) UpdateTree(*it, true);
}

}  // namespace

BOOL UpdateWindow(HWND hwnd) {
  {
    Guard g(Lock());
    if (!Get(hwnd)) return FALSE;
  }
  UpdateTree(hwnd, true);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
  if (!hwnd) {
    Guard g(Lock());
    hwnd = Desktop();
  }
  {
    Guard g(Lock());
    if (!Get(hwnd)) return FALSE;
  }
  bool all = (flags & RDW_ALLCHILDREN) != 0;
  // A region cannot be represented in the one-rectangle scheme, so it widens to the whole client
  // area.
  const RECT* r = rgn ? nullptr : rect;
  if (flags & RDW_INVALIDATE) {
    Invalidate(hwnd, r, (flags & RDW_ERASE) != 0, all);
    if (flags & RDW_FRAME) MarkFrame(hwnd);
  }
  if (flags & RDW_INTERNALPAINT) {
    Guard g(Lock());
    if (Wnd* w = Find(hwnd)) w->internalPaint = true;
  }
  // Runs after the invalidation above, so with both flags set validation has the last word on the
  // rectangle.
  if (flags & RDW_VALIDATE) {
    ValidateRect(hwnd, r);
    if (flags & RDW_NOFRAME) {
      Guard g(Lock());
      if (Wnd* w = Find(hwnd)) w->ncDirty = false;
    }
    if (flags & RDW_NOINTERNALPAINT) {
      Guard g(Lock());
      if (Wnd* w = Find(hwnd)) w->internalPaint = false;
    }
  }
  // RDW_ERASENOW takes the same full paint path; RDW_UPDATENOW also brings in the children.
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateTree(hwnd, all || (flags & RDW_UPDATENOW));
  return TRUE;
}

// There is no copying of surface contents here: the scrolled area is simply
// invalidated and painted again, which gives the same picture.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN,
                   LPRECT updateRect, UINT flags) {
  RECT area;
  std::vector<HWND> kids;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return 0;
    area = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    if (scroll) IntersectRect(&area, &area, scroll);
    if (clip) IntersectRect(&area, &area, clip);
    if (flags & SW_SCROLLCHILDREN) kids = w->children;
  }
  for (HWND c : kids) {
    RECT r;
    {
      Guard g(Lock());
      Wnd* cw = Find(c);
      if (!cw) continue;
      RECT inter;
      // Children that do not touch the scroll rectangle stay where they are.
      if (scroll && !IntersectRect(&inter, scroll, &cw->rect)) continue;
      r = cw->rect;
    }
    // Called without the lock. SWP_NOSIZE makes the two zero sizes irrelevant.
    SetPos(c, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (updateRect) *updateRect = area;
  // The whole area is repainted, not just the uncovered strip: scrolling a 200 by 100 client area
  // by 10 rows invalidates 200 by 100.
  if ((flags & SW_INVALIDATE) && (dx || dy)) Invalidate(hwnd, &area, (flags & SW_ERASE) != 0, false);
  return IsRectEmpty(&area) ? 1 /* NULLREGION */ : 2 /* SIMPLEREGION */;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
  // Children move along only when the whole client area scrolls. ScrollWindowEx returns 0 just for
  // an unknown window, so an empty area still counts as success.
  UINT flags = SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN);
  return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr, flags) ? TRUE : FALSE;
}

// One window at a time may be locked; another lock fails until the first
// is lifted with a null window.
BOOL LockWindowUpdate(HWND hwnd) {
  static HWND locked = nullptr;
  Guard g(Lock());
  if (hwnd == nullptr) {
    locked = nullptr;
    return TRUE;
  }
  // Locking the same window again succeeds, and a holder that no longer exists does not block a
  // new one.
  if (locked != nullptr && locked != hwnd && Get(locked) != nullptr) return FALSE;
  locked = hwnd;
  return TRUE;
}
