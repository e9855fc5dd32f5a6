// Device contexts: memory DCs, DCs of the display, window DCs over the
// windows' surfaces, saved states, attributes, coordinates and device caps.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <utility>

#include "gdi/gdi_private.h"
#include "gdi/user_calls.h"
#include "gdi/window_surface.h"
#include "gdi/screen_overlay.h"
#include "internal/gdi_window.h"
#include "plat/screen_caps.h"

namespace plat::gdi {

// Creates, looks up and changes device contexts, and prepares them for drawing. Each DC is a
// registered Dc whose current DcState holds the selected objects and attributes; SaveDC and
// RestoreDC push and pop copies of it. A drawing call brackets its work with BeginDraw, which
// finds the pixel store, the offsets and the clip, and EndDraw, which writes shadowed DIB pixels
// back. Exported calls take the GDI lock and resolve the handle under it, while the helpers that
// take a Dc pointer rely on their caller holding the lock.
HGDIOBJ StockDefaultBitmap();

namespace {

// Registers the DC before selecting anything, then puts the stock objects in through SelectInto so
// that their selection counts are kept like those of any other object. Only a memory DC gets a
// bitmap; the other kinds draw on a window's surface or on nothing.
Dc* NewDc(DcKind kind) {
  Dc* dc = new Dc;
  dc->kind = kind;
  Register(dc, kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC);
  SelectInto(dc, Stock(BLACK_PEN));
  SelectInto(dc, Stock(WHITE_BRUSH));
  SelectInto(dc, Stock(SYSTEM_FONT));
  SelectInto(dc, Stock(DEFAULT_PALETTE));
  if (kind == DcKind::Memory) SelectInto(dc, StockDefaultBitmap());
  return dc;
}

// Undoes the selection counts of everything the DC holds, so that the objects no longer look in
// use. A handle that no longer resolves is passed over.
void ReleaseSelections(Dc* dc) {
  HGDIOBJ held[] = {dc->st.pen, dc->st.brush, dc->st.font, dc->st.palette, dc->st.bitmap};
  for (HGDIOBJ h : held) {
    GdiObject* o = Lookup(h);
    if (!o) continue;
    if (o->selected > 0) o->selected--;
    // Once no DC holds the bitmap its owner is cleared; RestoreDC reads this field to decide
    // whether a bitmap may be selected again.
    if (o->type == OBJ_BITMAP && o->selected == 0) static_cast<Bitmap*>(o)->selectedIn = nullptr;
  }
}

// The selections are released first because their handles are read from the Dc, which must not be
// used once it is unregistered.
void FreeDc(Dc* dc) {
  ReleaseSelections(dc);
  Unregister(dc->handle);
}

// Accepts two names, without regard to case; a null name is simply not a match.
bool IsDisplayName(LPCSTR name) {
  return name && (strcasecmp(name, "DISPLAY") == 0 || strcasecmp(name, "\\\\.\\DISPLAY1") == 0);
}

}  // namespace

// Computes value * num / den in 64 bits, so the product of two ints cannot overflow. A zero den
// returns the value unscaled instead of dividing. With num 1 and den 2, 5 gives (10 + 2) / 4 = 3
// and -5 gives (-10 - 2) / 4 = -3.
int ScaleUnits(int value, int num, int den) {
  if (den == 0) return value;
  const int64_t n = int64_t(value) * num;
  // Halves round away from zero.
  const int64_t q = (n >= 0) == (den > 0) ? (2 * n + den) / (2 * int64_t(den)) : (2 * n - den) / (2 * int64_t(den));
  return static_cast<int>(q);
}

namespace {
bool Scaled(const Dc* dc) { return dc->st.mapMode == MM_ANISOTROPIC; }
}  // namespace

// Gives device coordinates relative to the DC, without dc->origin, which BeginDraw adds for
// drawing. Scaled example: window origin 10 and extent 100, viewport origin 5 and extent 200 turn
// logical 60 into 50 * 200 / 100 + 5 = 105.
POINT LogicalToDevice(const Dc* dc, POINT p) {
  if (!Scaled(dc)) {
    POINT o = LogicalOffset(dc);
    return POINT{p.x + o.x, p.y + o.y};
  }
  return POINT{ScaleUnits(p.x - dc->st.windowOrg.x, dc->st.viewportExt.cx, dc->st.windowExt.cx) + dc->st.viewportOrg.x,
               ScaleUnits(p.y - dc->st.windowOrg.y, dc->st.viewportExt.cy, dc->st.windowExt.cy) + dc->st.viewportOrg.y};
}

// The reverse of LogicalToDevice, with the extents swapped: in the same example, device 105 gives
// 100 * 100 / 200 + 10 = 60. Where the scale is not whole, rounding can keep a round trip from
// being exact.
POINT DeviceToLogical(const Dc* dc, POINT p) {
  if (!Scaled(dc)) {
    POINT o = LogicalOffset(dc);
    return POINT{p.x - o.x, p.y - o.y};
  }
  return POINT{ScaleUnits(p.x - dc->st.viewportOrg.x, dc->st.windowExt.cx, dc->st.viewportExt.cx) + dc->st.windowOrg.x,
               ScaleUnits(p.y - dc->st.viewportOrg.y, dc->st.windowExt.cy, dc->st.viewportExt.cy) + dc->st.windowOrg.y};
}

// The whole mapping when no scaling applies: add it to go from logical to device, subtract it to
// go back.
POINT LogicalOffset(const Dc* dc) {
  return POINT{dc->st.viewportOrg.x - dc->st.windowOrg.x,
               dc->st.viewportOrg.y - dc->st.windowOrg.y};
}

// Finds the pixels a DC draws on or reads from, or null when it has none, as for information
// contexts and display DCs. The optional bitmap is set only for memory DCs; EndDraw needs it to
// write the pixels back.
PixelStore* SourceStore(Dc* dc, Bitmap** bitmap) {
  if (bitmap) *bitmap = nullptr;
  if (dc->info) return nullptr;
  if (dc->kind == DcKind::Memory) {
    Bitmap* bm = LookupBitmap(dc->st.bitmap);
    if (!bm) return nullptr;
    // A program can write to a section's bits directly at any time, so the 32-bit copy is
    // refreshed from them before each use.
    if (bm->dibShadow) DibToStore(bm);
    if (bitmap) *bitmap = bm;
    return &bm->store;
  }
  if (dc->kind == DcKind::Window) {
    // A desktop DC starts from what the screen shows when it is first drawn
    // on or read: composing the screen for every DC asked only for its
    // capabilities would cost a whole screen each time.
    if (dc->overlayPending) {
      // Cleared on first use; GdiReleaseWindowDC takes a cleared flag to mean that the desktop DC
      // was really used.
      dc->overlayPending = false;
      OverlayPrepare(dc->hwnd);
    }
    return WindowSurfaceFind(dc->hwnd);
  }
  return nullptr;
}

// Fills the target for one drawing call. False means a bad handle only: a DC without pixels, or
// with nothing visible, returns true with an empty clip, so that the call succeeds and draws
// nothing. The caller must hold the GDI lock and finish with EndDraw after drawing.
bool BeginDraw(HDC hdc, Target* t) {
  Dc* dc = LookupDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  t->dc = dc;
  t->store = SourceStore(dc, &t->bitmap);
  POINT lo = LogicalOffset(dc);
  t->dx = dc->origin.x + lo.x;
  t->dy = dc->origin.y + lo.y;
  t->scaled = Scaled(dc);
  if (t->scaled) {
    // When scaling, the window origin must be subtracted before the multiplication, so it travels
    // separately in wx and wy and is left out of dx and dy.
    t->dx = dc->origin.x + dc->st.viewportOrg.x;
    t->dy = dc->origin.y + dc->st.viewportOrg.y;
    t->wx = dc->st.windowOrg.x;
    t->wy = dc->st.windowOrg.y;
    t->vcx = dc->st.viewportExt.cx;
    t->wcx = dc->st.windowExt.cx;
    t->vcy = dc->st.viewportExt.cy;
    t->wcy = dc->st.windowExt.cy;
  }
  t->clip.rects.clear();
  if (!t->store) return true;
  // The clip is built in the store's own pixels: the store's bounds, cut by the base clip, cut by
  // the program's clip region.
  RECT area{0, 0, t->store->width, t->store->height};
  if (dc->hasBaseClip) {
    RECT r;
    if (!IntersectRect(&r, &area, &dc->baseClip)) return true;
    area = r;
  }
  if (area.left >= area.right || area.top >= area.bottom) return true;
  t->clip.SetRect(area);
  if (dc->st.hasClip) {
    // The region is kept relative to the DC, so a copy is shifted by the DC's origin; the stored
    // region must stay unshifted for the next call.
    Region own = dc->st.clip;
    own.Offset(dc->origin.x, dc->origin.y);
    t->clip = RegionCombine(t->clip, own, RGN_AND);
  }
  return true;
}

// Writes a shadowed DIB section's 32-bit copy back into the program-visible bits. Without it the
// next SourceStore would reload the old bits and lose the drawing.
void EndDraw(Target* t) {
  if (t->bitmap && t->bitmap->dibShadow) StoreToDib(t->bitmap);
}

// ---------------------------------------------------------------------------
// Window DCs (the seam with the window manager).

HDC WindowDc(HWND hwnd, bool client, const RECT* clip) {
  // A null window gives a display DC, which has no surface: drawing on it succeeds without effect.
  if (!hwnd) {
    GdiLock lock(GdiMutex());
    Dc* dc = NewDc(DcKind::Display);
    return static_cast<HDC>(dc->handle);
  }
  // Geometry comes from the window manager before the drawing lock is taken.
  int w = 0, h = 0;
  if (!WindowSize(hwnd, &w, &h)) return nullptr;
  // The surface covers the whole window, frame included. For a client DC the origin is the client
  // corner within it: a window at (100, 100) with its client corner at (104, 123) gives (4, 23),
  // and the area starts there.
  POINT origin{0, 0};
  RECT area{0, 0, w, h};
  if (client && ::GetWindowRect && ::GetClientRect && ::ClientToScreen) {
    RECT wr{}, cr{};
    POINT p{0, 0};
    ::GetWindowRect(hwnd, &wr);
    ::GetClientRect(hwnd, &cr);
    ::ClientToScreen(hwnd, &p);
    origin = POINT{p.x - wr.left, p.y - wr.top};
    area = RECT{origin.x, origin.y, origin.x + cr.right, origin.y + cr.bottom};
  }
  if (clip) {
    RECT c = *clip;
    // The caller's clip is relative to the DC, so it is shifted by the origin to match the area.
    OffsetRect(&c, origin.x, origin.y);
    RECT r;
    // No overlap must leave an empty clip, so that nothing is drawn; BeginDraw then stops at the
    // base clip.
    if (!IntersectRect(&r, &area, &c)) r = RECT{0, 0, 0, 0};
    area = r;
  }
  GdiLock lock(GdiMutex());
  // The surface is brought to the window's current size before a DC can refer to it.
  if (!WindowSurfaceSync(hwnd, w, h)) return nullptr;
  Dc* dc = NewDc(DcKind::Window);
  dc->hwnd = hwnd;
  // The desktop's picture is not composed yet; SourceStore does that on first use.
  dc->overlayPending = IsDesktop(hwnd);
  dc->client = client;
  dc->origin = origin;
  dc->hasBaseClip = true;
  dc->baseClip = area;
  return static_cast<HDC>(dc->handle);
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace plat {

HDC GdiWindowDC(HWND hwnd, bool client, const RECT* clip) {
  return gdi::WindowDc(hwnd, client, clip);
}

// Frees a display or window DC; a memory DC is left alone, since DeleteDC is the call for those.
void GdiReleaseWindowDC(HDC hdc) {
  HWND desktop = nullptr;
  {
    GdiLock lock(GdiMutex());
    Dc* dc = LookupDc(hdc);
    if (dc && dc->kind != DcKind::Memory) {
      // The window is noted before the DC is freed, and only if its overlay was prepared, so a
      // desktop DC that was never drawn on or read settles nothing.
      if (gdi::IsDesktop(dc->hwnd) && !dc->overlayPending) desktop = dc->hwnd;
      FreeDc(dc);
    }
  }
  // Runs after the inner block has released the drawing lock.
  if (desktop != nullptr) gdi::OverlaySettle(desktop);
}

void GdiWindowDestroyed(HWND hwnd) {
  GdiLock lock(GdiMutex());
  WindowSurfaceDrop(hwnd);
}

}  // namespace plat

WINAPI_EXPORT HWND WindowFromDC(HDC hdc) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  return dc ? dc->hwnd : nullptr;
}

// ---------------------------------------------------------------------------
// Creating and deleting DCs.

WINAPI_EXPORT HDC CreateCompatibleDC(HDC hdc) {
  GdiLock lock(GdiMutex());
  // A null handle is allowed. Another handle is only checked: nothing is copied from that DC, and
  // the new one starts with the stock objects.
  if (hdc && !LookupDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Dc* dc = NewDc(DcKind::Memory);
  return static_cast<HDC>(dc->handle);
}

namespace plat {
// The printing code's printer DCs (declared weak so that drawing links alone).
HDC PrinterCreateDc() __attribute__((weak));
// Returns true when it has answered for the DC, with the result in value; GetDeviceCaps then asks
// no further. Being weak, its address is null when the printing code is not linked, so it must be
// tested before the call.
bool PrinterDeviceCaps(HDC dc, int index, int* value) __attribute__((weak));
bool PrinterIsName(const char* driver, const char* device) __attribute__((weak));
}  // namespace plat

WINAPI_EXPORT HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR, const void*) {
  // The printer's DC is made by the printing code (a page in memory).
  if (plat::PrinterIsName != nullptr && plat::PrinterIsName(driver, device)) return plat::PrinterCreateDc();
  // One of the two names is enough to ask for the display.
  if (!IsDisplayName(driver) && !IsDisplayName(device)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiLock lock(GdiMutex());
  Dc* dc = NewDc(DcKind::Display);
  return static_cast<HDC>(dc->handle);
}

// An information context is an ordinary DC with the info flag set, which makes SourceStore give it
// no pixels. A failed CreateDC is passed on as its null handle.
WINAPI_EXPORT HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData) {
  HDC h = CreateDC(driver, device, output, initData);
  GdiLock lock(GdiMutex());
  if (Dc* dc = LookupDc(h)) dc->info = true;
  return h;
}

WINAPI_EXPORT BOOL DeleteDC(HDC hdc) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  FreeDc(dc);
  return TRUE;
}

// The returned depth is the level RestoreDC takes, counted from 1. The copy adds no selection
// counts, so a saved object can be deleted in the meantime; RestoreDC checks for that.
WINAPI_EXPORT int SaveDC(HDC hdc) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  return static_cast<int>(dc->saved.size());
}

// Goes back to a saved level and drops it together with all later ones. A level out of range fails
// and leaves the DC as it was.
WINAPI_EXPORT BOOL RestoreDC(HDC hdc, int level) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc) return FALSE;
  int count = static_cast<int>(dc->saved.size());
  // Negative levels count from the newest: with 3 saves, -1 becomes 3 + 1 - 1 = 3 and -3 becomes
  // 1.
  if (level < 0) level = count + 1 + level;
  if (level <= 0 || level > count) return FALSE;
  // Copied out first, because the resize below destroys the saved entry.
  DcState s = dc->saved[static_cast<size_t>(level - 1)];
  dc->saved.resize(static_cast<size_t>(level - 1));
  // Objects come back through the selection counts; one deleted meanwhile
  // is replaced by the default.
  HGDIOBJ pen = Lookup(s.pen, OBJ_PEN) ? HGDIOBJ(s.pen) : Stock(BLACK_PEN);
  HGDIOBJ brush = Lookup(s.brush, OBJ_BRUSH) ? HGDIOBJ(s.brush) : Stock(WHITE_BRUSH);
  HGDIOBJ font = Lookup(s.font, OBJ_FONT) ? HGDIOBJ(s.font) : Stock(SYSTEM_FONT);
  HGDIOBJ pal = Lookup(s.palette, OBJ_PAL) ? HGDIOBJ(s.palette) : Stock(DEFAULT_PALETTE);
  HGDIOBJ bmp = nullptr;
  if (dc->kind == DcKind::Memory) {
    Bitmap* bm = LookupBitmap(s.bitmap);
    // A bitmap that another DC has selected since the save may not be taken back; the default
    // bitmap is used instead.
    bool usable = bm && (bm->stock || !bm->selectedIn || bm->selectedIn == hdc);
    bmp = usable ? HGDIOBJ(s.bitmap) : StockDefaultBitmap();
  }
  HGDIOBJ cur[] = {dc->st.pen, dc->st.brush, dc->st.font, dc->st.palette, dc->st.bitmap};
  HGDIOBJ want[] = {pen, brush, font, pal, bmp};
  // The state goes in with the handles that are selected now, so that attributes come back at once
  // while objects change only through SelectInto, which has to see the old handle to keep the
  // counts right.
  s.pen = dc->st.pen;
  s.brush = dc->st.brush;
  s.font = dc->st.font;
  s.palette = dc->st.palette;
  s.bitmap = dc->st.bitmap;
  dc->st = s;
  for (int i = 0; i < 5; i++)
    if (want[i] && want[i] != cur[i]) SelectInto(dc, want[i]);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Attributes.

namespace {

// Shared frame of the attribute calls, getters included: takes the lock, resolves the handle, and
// either runs f on the DC or sets the last error and returns fail. The type of fail is also the
// result type.
template <class V, class F>
V SetAttr(HDC hdc, V fail, F&& f) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return fail;
  }
  return f(dc);
}

}  // namespace

// The attribute setters return the previous value through std::exchange, so a caller can put it
// back later.
WINAPI_EXPORT COLORREF SetTextColor(HDC hdc, COLORREF c) {
  return SetAttr(hdc, CLR_INVALID, [&](Dc* dc) { return std::exchange(dc->st.textColor, c); });
}
WINAPI_EXPORT COLORREF GetTextColor(HDC hdc) {
  return SetAttr(hdc, CLR_INVALID, [&](Dc* dc) { return dc->st.textColor; });
}
WINAPI_EXPORT COLORREF SetBkColor(HDC hdc, COLORREF c) {
  return SetAttr(hdc, CLR_INVALID, [&](Dc* dc) { return std::exchange(dc->st.bkColor, c); });
}
WINAPI_EXPORT COLORREF GetBkColor(HDC hdc) {
  return SetAttr(hdc, CLR_INVALID, [&](Dc* dc) { return dc->st.bkColor; });
}
// Changes only the stored colour; which brush is selected does not matter here.
WINAPI_EXPORT COLORREF SetDCBrushColor(HDC hdc, COLORREF c) {
  return SetAttr(hdc, CLR_INVALID, [&](Dc* dc) { return std::exchange(dc->st.dcBrushColor, c); });
}
WINAPI_EXPORT COLORREF SetDCPenColor(HDC hdc, COLORREF c) {
  return SetAttr(hdc, CLR_INVALID, [&](Dc* dc) { return std::exchange(dc->st.dcPenColor, c); });
}
WINAPI_EXPORT int SetBkMode(HDC hdc, int mode) {
  // A bad mode is refused before the handle is looked at, so the last error stays untouched; the
  // other setters with a range check do the same.
  if (mode != OPAQUE && mode != TRANSPARENT) return 0;
  return SetAttr(hdc, 0, [&](Dc* dc) { return std::exchange(dc->st.bkMode, mode); });
}
WINAPI_EXPORT int GetBkMode(HDC hdc) {
  return SetAttr(hdc, 0, [&](Dc* dc) { return dc->st.bkMode; });
}
WINAPI_EXPORT int SetROP2(HDC hdc, int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  return SetAttr(hdc, 0, [&](Dc* dc) { return std::exchange(dc->st.rop2, rop2); });
}
WINAPI_EXPORT int GetROP2(HDC hdc) {
  return SetAttr(hdc, 0, [&](Dc* dc) { return dc->st.rop2; });
}
WINAPI_EXPORT int SetStretchBltMode(HDC hdc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return SetAttr(hdc, 0, [&](Dc* dc) { return std::exchange(dc->st.stretchMode, mode); });
}
WINAPI_EXPORT int GetStretchBltMode(HDC hdc) {
  return SetAttr(hdc, 0, [&](Dc* dc) { return dc->st.stretchMode; });
}
WINAPI_EXPORT int SetPolyFillMode(HDC hdc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return SetAttr(hdc, 0, [&](Dc* dc) { return std::exchange(dc->st.polyFillMode, mode); });
}
WINAPI_EXPORT int GetPolyFillMode(HDC hdc) {
  return SetAttr(hdc, 0, [&](Dc* dc) { return dc->st.polyFillMode; });
}
// Takes the flags unchecked; the failure value is GDI_ERROR because 0 is a valid alignment.
WINAPI_EXPORT UINT SetTextAlign(HDC hdc, UINT align) {
  return SetAttr(hdc, GDI_ERROR, [&](Dc* dc) { return std::exchange(dc->st.textAlign, align); });
}
WINAPI_EXPORT UINT GetTextAlign(HDC hdc) {
  return SetAttr(hdc, GDI_ERROR, [&](Dc* dc) { return dc->st.textAlign; });
}
// Extra spacing may be zero or negative, so the failure value is 0x80000000, the lowest int.
WINAPI_EXPORT int SetTextCharacterExtra(HDC hdc, int extra) {
  return SetAttr(hdc, static_cast<int>(0x80000000u),
                 [&](Dc* dc) { return std::exchange(dc->st.charExtra, extra); });
}
WINAPI_EXPORT int GetTextCharacterExtra(HDC hdc) {
  return SetAttr(hdc, static_cast<int>(0x80000000u), [&](Dc* dc) { return dc->st.charExtra; });
}
WINAPI_EXPORT BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    // The old origin is handed out before the new one is stored; the pointer may be null here and
    // in the similar calls below.
    if (old) *old = dc->st.brushOrg;
    dc->st.brushOrg = POINT{x, y};
    return TRUE;
  });
}
WINAPI_EXPORT BOOL GetBrushOrgEx(HDC hdc, LPPOINT org) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    if (org) *org = dc->st.brushOrg;
    return TRUE;
  });
}
WINAPI_EXPORT BOOL GetCurrentPositionEx(HDC hdc, LPPOINT pos) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    if (pos) *pos = dc->st.curPos;
    return TRUE;
  });
}
// Reports success without taking the lock or touching a DC.
WINAPI_EXPORT BOOL GdiFlush(void) { return TRUE; }

// ---------------------------------------------------------------------------
// Coordinates. MM_TEXT keeps one logical unit a pixel; MM_ANISOTROPIC
// scales logical units by the viewport extent over the window extent; the
// other modes are kept as MM_TEXT.

WINAPI_EXPORT int SetMapMode(HDC hdc, int mode) {
  // Every mode from MM_TEXT to MM_ANISOTROPIC is stored and reported back by GetMapMode, including
  // those that behave as MM_TEXT. Extents set earlier are not reset by a change of mode.
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  return SetAttr(hdc, 0, [&](Dc* dc) { return std::exchange(dc->st.mapMode, mode); });
}
WINAPI_EXPORT int GetMapMode(HDC hdc) {
  return SetAttr(hdc, 0, [&](Dc* dc) { return dc->st.mapMode; });
}
WINAPI_EXPORT BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    if (old) *old = dc->st.viewportOrg;
    dc->st.viewportOrg = POINT{x, y};
    return TRUE;
  });
}
WINAPI_EXPORT BOOL GetViewportOrgEx(HDC hdc, LPPOINT org) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    if (org) *org = dc->st.viewportOrg;
    return TRUE;
  });
}
WINAPI_EXPORT BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    if (old) *old = dc->st.viewportOrg;
    dc->st.viewportOrg.x += dx;
    dc->st.viewportOrg.y += dy;
    return TRUE;
  });
}
// The window origin is the logical point that lands on the viewport origin: with window origin
// (10, 0) and viewport origin (0, 0), logical x 10 is device x 0.
WINAPI_EXPORT BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    if (old) *old = dc->st.windowOrg;
    dc->st.windowOrg = POINT{x, y};
    return TRUE;
  });
}
WINAPI_EXPORT BOOL GetWindowOrgEx(HDC hdc, LPPOINT org) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    if (org) *org = dc->st.windowOrg;
    return TRUE;
  });
}
WINAPI_EXPORT BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    if (old) *old = dc->st.windowOrg;
    dc->st.windowOrg.x += dx;
    dc->st.windowOrg.y += dy;
    return TRUE;
  });
}
namespace {
// Extents change only in MM_ANISOTROPIC (as in the fixed modes, the call
// succeeds without a change otherwise); an extent of 0 is refused.
BOOL SetExtent(HDC hdc, int x, int y, LPSIZE old, SIZE DcState::*which) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    // The old extent is reported even when the change is then ignored or refused.
    if (old) *old = dc->st.*which;
    if (dc->st.mapMode != MM_ANISOTROPIC) return TRUE;
    // Each extent is a divisor in one direction of the conversion, so zero cannot be allowed in.
    if (x == 0 || y == 0) return FALSE;
    dc->st.*which = SIZE{x, y};
    return TRUE;
  });
}
}  // namespace

WINAPI_EXPORT BOOL SetViewportExtEx(HDC hdc, int x, int y, LPSIZE old) {
  return SetExtent(hdc, x, y, old, &DcState::viewportExt);
}
WINAPI_EXPORT BOOL SetWindowExtEx(HDC hdc, int x, int y, LPSIZE old) {
  return SetExtent(hdc, x, y, old, &DcState::windowExt);
}
WINAPI_EXPORT BOOL GetViewportExtEx(HDC hdc, LPSIZE ext) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    if (ext) *ext = dc->st.viewportExt;
    return TRUE;
  });
}
WINAPI_EXPORT BOOL GetWindowExtEx(HDC hdc, LPSIZE ext) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    if (ext) *ext = dc->st.windowExt;
    return TRUE;
  });
}
// Converts the points in place. A null array or a count of zero or less converts nothing and still
// succeeds.
WINAPI_EXPORT BOOL DPtoLP(HDC hdc, LPPOINT points, int count) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    for (int i = 0; points && i < count; i++) points[i] = DeviceToLogical(dc, points[i]);
    return TRUE;
  });
}
WINAPI_EXPORT BOOL LPtoDP(HDC hdc, LPPOINT points, int count) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    for (int i = 0; points && i < count; i++) points[i] = LogicalToDevice(dc, points[i]);
    return TRUE;
  });
}
// Gives the DC's origin on the screen: its offset within the window plus the window's screen
// position. A DC without a window reports its plain origin.
WINAPI_EXPORT BOOL GetDCOrgEx(HDC hdc, LPPOINT org) {
  return SetAttr(hdc, FALSE, [&](Dc* dc) {
    POINT p = dc->origin;
    if (dc->hwnd && ::GetWindowRect) {
      RECT wr{};
      ::GetWindowRect(dc->hwnd, &wr);
      p.x += wr.left;
      p.y += wr.top;
    }
    if (org) *org = p;
    return TRUE;
  });
}

// ---------------------------------------------------------------------------
// Device capabilities of the screen (every DC answers for the screen).

WINAPI_EXPORT int GetDeviceCaps(HDC hdc, int index) {
  int printerValue = 0;
  // The printing code is asked first and without the drawing lock held here; only if it declines
  // does the screen answer.
  if (plat::PrinterDeviceCaps != nullptr && plat::PrinterDeviceCaps(hdc, index, &printerValue)) return printerValue;
  {
    GdiLock lock(GdiMutex());
    // A null handle is accepted and answers for the screen too.
    if (hdc && !LookupDc(hdc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
  }
  plat::ScreenCaps caps = plat::ScreenGetCaps();
  bool pal = caps.colors == plat::ScreenColors::Palette256;
  // A 16-colour screen: 4 bits, 16 fixed colours, no palette. COLORRES is
  // defined for palette devices only; it answers the bits per pixel.
  bool sixteen = caps.colors == plat::ScreenColors::Colors16;
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Millimetres at the 96 dots per inch reported below: 25.4 / 96 written as 254 / 960, rounded
    // down. A width of 1920 gives 508.
    case HORZSIZE: return caps.width * 254 / 960;
    case VERTSIZE: return caps.height * 254 / 960;
    case HORZRES:
    case DESKTOPHORZRES: return caps.width;
    case VERTRES:
    case DESKTOPVERTRES: return caps.height;
    case BITSPIXEL: return pal ? 8 : sixteen ? 4 : 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMMARKERS:
    case NUMFONTS: return 0;
    // -1 stands for more colours than a table of 256 can hold; a palette screen reports its 20
    // static colours.
    case NUMCOLORS: return pal ? 20 : sixteen ? 16 : -1;
    case PDEVICESIZE: return 0;
    case CURVECAPS: return 0xFF;
    case LINECAPS: return 0xFE;
    case POLYGONALCAPS: return 0xFF;
    case TEXTCAPS: return 0x7E07;
    case CLIPCAPS: return 1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT |
             RC_STRETCHBLT | RC_FLOODFILL | RC_STRETCHDIB | (pal ? RC_PALETTE : 0);
    case ASPECTX:
    case ASPECTY: return 36;
    // The diagonal of the two aspects above: the root of 36 * 36 + 36 * 36 is about 50.9.
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return pal ? 256 : 0;
    case NUMRESERVED: return pal ? 20 : 0;
    case COLORRES: return pal ? 18 : sixteen ? 4 : 24;
    case VREFRESH: return 60;
    case BLTALIGNMENT: return 0;
    default: return 0;
  }
}
