// Bitmaps loaded by LoadBitmap (the system's own, drawn by code, and the
// modules' bitmap resources), and icons drawn with DrawIcon(Ex).
#include <algorithm>
#include <cstring>

#include "gdi/gdi_private.h"
#include "gdi/user_calls.h"
#include "plat/screen_caps.h"

using namespace plat::gdi;

namespace {

// A screen-compatible bitmap of w x h drawn by draw(dc, rect).
template <class Draw>
HBITMAP DrawnBitmap(int w, int h, bool mono, Draw draw) {
  // The screen DC is used only as a pattern and is never drawn on. Colour bitmaps are made
  // compatible with it rather than with mem, because a new memory DC holds a 1 x 1 monochrome
  // bitmap and would give a monochrome result.
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bm = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bm);
  RECT r{0, 0, w, h};
  draw(mem, r);
  // Puts the first bitmap back before the DC goes, so that bm is selected nowhere when it is
  // returned. The caller owns it.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteDC(screen);
  return bm;
}

HBITMAP FrameControlBitmap(int w, int h, UINT type, UINT state) {
  return DrawnBitmap(w, h, false, [&](HDC dc, RECT r) {
    // A system colour passed as a brush is its index plus one, so that index 0 is not a null
    // handle. The fill comes first, so whatever the control leaves unpainted shows the button
    // face.
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
    DrawFrameControl(dc, &r, type, state);
  });
}

// Draws a new bitmap on each call, with nothing cached. The OBM_OLD_ ids share the drawing of
// their newer counterparts, and an unknown id gives nullptr, which LoadBitmap turns into an error
// code.
HBITMAP SystemBitmap(int id) {
  switch (id) {
    case OBM_UPARROW:
    case OBM_OLD_UPARROW: return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLUP);
    case OBM_DNARROW:
    case OBM_OLD_DNARROW: return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLDOWN);
    case OBM_LFARROW:
    case OBM_OLD_LFARROW: return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLLEFT);
    case OBM_RGARROW:
    case OBM_OLD_RGARROW: return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLRIGHT);
    case OBM_UPARROWD: return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLUP | DFCS_PUSHED);
    case OBM_DNARROWD: return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_PUSHED);
    case OBM_LFARROWD: return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLLEFT | DFCS_PUSHED);
    case OBM_RGARROWD:
      return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLRIGHT | DFCS_PUSHED);
    case OBM_UPARROWI: return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLUP | DFCS_INACTIVE);
    case OBM_DNARROWI:
      return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_INACTIVE);
    case OBM_LFARROWI:
      return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLLEFT | DFCS_INACTIVE);
    case OBM_RGARROWI:
      return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLRIGHT | DFCS_INACTIVE);
    case OBM_COMBO: return FrameControlBitmap(16, 16, DFC_SCROLL, DFCS_SCROLLCOMBOBOX);
    case OBM_CLOSE:
    case OBM_OLD_CLOSE: return FrameControlBitmap(16, 14, DFC_CAPTION, DFCS_CAPTIONCLOSE);
    case OBM_REDUCE:
    case OBM_OLD_REDUCE: return FrameControlBitmap(16, 14, DFC_CAPTION, DFCS_CAPTIONMIN);
    case OBM_REDUCED: return FrameControlBitmap(16, 14, DFC_CAPTION, DFCS_CAPTIONMIN | DFCS_PUSHED);
    case OBM_ZOOM:
    case OBM_OLD_ZOOM: return FrameControlBitmap(16, 14, DFC_CAPTION, DFCS_CAPTIONMAX);
    case OBM_ZOOMD: return FrameControlBitmap(16, 14, DFC_CAPTION, DFCS_CAPTIONMAX | DFCS_PUSHED);
    case OBM_RESTORE:
    case OBM_OLD_RESTORE: return FrameControlBitmap(16, 14, DFC_CAPTION, DFCS_CAPTIONRESTORE);
    case OBM_RESTORED:
      return FrameControlBitmap(16, 14, DFC_CAPTION, DFCS_CAPTIONRESTORE | DFCS_PUSHED);
    case OBM_SIZE:
    case OBM_BTSIZE:
      return DrawnBitmap(16, 16, false, [](HDC dc, RECT r) {
        FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
        // Three diagonal grooves in the bottom-right corner.
        for (int k = 0; k < 3; k++)
          for (int i = 0; i < 12 - 4 * k; i++) {
            // Each groove climbs to the right from the bottom row to column 15. For k = 0 it runs
            // from (4, 15) to (15, 4) in 12 steps, for k = 1 from (8, 15) to (15, 8), for k = 2
            // from (12, 15) to (15, 12). The shadow pixels at x + 1 and x + 2 pass the right edge
            // at the upper end, where they are clipped.
            int x = 4 + 4 * k + i, y = 15 - i;
            SetPixelV(dc, x, y, SysColor(COLOR_BTNHIGHLIGHT));
            SetPixelV(dc, x + 1, y, SysColor(COLOR_BTNSHADOW));
            SetPixelV(dc, x + 2, y, SysColor(COLOR_BTNSHADOW));
          }
      });
    case OBM_MNARROW:
      return DrawnBitmap(16, 16, true, [](HDC dc, RECT r) {
        PatBlt(dc, 0, 0, r.right, r.bottom, WHITENESS);
        // A triangle pointing right, made of four one-pixel columns centred on the same height:
        // column 6 covers rows 4 to 11, column 9 only rows 7 and 8.
        for (int i = 0; i < 4; i++) PatBlt(dc, 6 + i, 4 + i, 1, 8 - 2 * i, BLACKNESS);
      });
    case OBM_CHECK:
      return DrawnBitmap(14, 14, true, [](HDC dc, RECT r) {
        PatBlt(dc, 0, 0, r.right, r.bottom, WHITENESS);
        // Top of each column of the tick, three pixels tall and counted from row 3. The lowest
        // point is column 5 (rows 7 to 9), and the long arm ends at column 9 (rows 3 to 5).
        static const int kTop[7] = {2, 3, 4, 3, 2, 1, 0};
        for (int i = 0; i < 7; i++) PatBlt(dc, 3 + i, 3 + kTop[i], 1, 3, BLACKNESS);
      });
    case OBM_BTNCORNERS:
      return DrawnBitmap(5, 5, true, [](HDC dc, RECT r) {
        PatBlt(dc, 0, 0, r.right, r.bottom, BLACKNESS);
        // The two white bars form a cross that leaves just the four corner pixels black.
        PatBlt(dc, 1, 0, 3, 5, WHITENESS);
        PatBlt(dc, 0, 1, 5, 3, WHITENESS);
      });
    case OBM_CHECKBOXES:
      // Four columns (plain, checked, pushed, pushed and checked) of check
      // boxes, radio buttons and three-state boxes, 13 x 13 each.
      return DrawnBitmap(52, 39, false, [](HDC dc, RECT r) {
        FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
        const UINT rows[3] = {DFCS_BUTTONCHECK, DFCS_BUTTONRADIO, DFCS_BUTTON3STATE};
        const UINT cols[4] = {0, DFCS_CHECKED, DFCS_PUSHED, DFCS_PUSHED | DFCS_CHECKED};
        for (int y = 0; y < 3; y++)
          for (int x = 0; x < 4; x++) {
            // Row and column pick the flags: y = 1, x = 2 is the cell (26, 13) to (39, 26), a
            // pushed radio button.
            RECT cell{x * 13, y * 13, x * 13 + 13, y * 13 + 13};
            DrawFrameControl(dc, &cell, DFC_BUTTON, rows[y] | cols[x]);
          }
      });
    default: return nullptr;
  }
}

// Reads byte by byte, so p needs no alignment and the host's byte order doesn't matter: 28 00 00
// 00 gives 40. Four readable bytes are the caller's duty.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A bitmap from a packed DIB whose every part is checked against its size.
HBITMAP BitmapFromPackedDib(const uint8_t* data, size_t size) {
  // Some resource compilers keep the file header: skip it.
  if (size >= 14 && data[0] == 'B' && data[1] == 'M') {
    // A packed DIB begins with its header's size, such as 28 00 00 00, so the letters BM mark the
    // 14-byte file header. Its fields are not used; the pixels are located from the colour table
    // instead.
    data += 14;
    size -= 14;
  }
  // Le32 below reads four bytes, and the skip above may have left fewer.
  if (size < 4) return nullptr;
  uint32_t hsize = Le32(data);
  // 12 is the size of the old core header; the info headers start at 40 bytes.
  if (hsize != 12 && (hsize < 40 || hsize > size)) return nullptr;
  // Catches the 12-byte header in shorter data, which the test above lets through.
  if (hsize > size) return nullptr;
  // Work on an aligned copy: resource data need not be aligned.
  std::vector<uint8_t> copy(data, data + size);
  // Both info and the pointers ParseDibFormat leaves in f refer to copy, so copy has to outlive
  // the CreateDIBitmap call.
  const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(copy.data());
  DibFormat f;
  {
    GdiLock lock(GdiMutex());
    if (!ParseDibFormat(info, DIB_RGB_COLORS, &f)) return nullptr;
  }
  // Offset in copy at which the colour table ends and the pixels begin. With a 40-byte header
  // directly followed by 256 entries of 4 bytes it is 40 + 1024 = 1064.
  size_t tableEnd = static_cast<size_t>(f.colors - copy.data()) +
                    static_cast<size_t>(f.colorCount) * static_cast<size_t>(f.colorEntrySize);
  if (tableEnd > size) return nullptr;
  // The length of run-length coded pixels can't be worked out from the dimensions, so the header
  // has to supply it; other formats take stride times height.
  size_t need = (f.compression == BI_RLE8 || f.compression == BI_RLE4)
                    ? f.sizeImage
                    : f.stride * static_cast<size_t>(f.height);
  // tableEnd is known to be at most size here, so the subtraction can't wrap round.
  if (need > size - tableEnd) return nullptr;
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP bm = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, copy.data() + tableEnd, info,
                              DIB_RGB_COLORS);
  DeleteDC(screen);
  return bm;
}

}  // namespace

// A null instance asks for a system bitmap, with the OBM id carried in the pointer value of name;
// any other instance is searched for an RT_BITMAP resource. Either way the caller gets a new
// bitmap to delete.
WINAPI_EXPORT HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
  if (!instance) {
    // System bitmaps have numbers only, so a name given as a string matches none.
    if (!IS_INTRESOURCE(name)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    HBITMAP bm = SystemBitmap(static_cast<int>(reinterpret_cast<uintptr_t>(name)));
    if (!bm) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return bm;
  }
  // The resource functions may be absent from the link, hence the test of their addresses before
  // any call.
  if (!::FindResource || !::LoadResource || !::LockResource || !::SizeofResource) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  HRSRC res = ::FindResource(instance, name, RT_BITMAP);
  // Sets no error of its own, so a code left by FindResource still reaches the caller.
  if (!res) return nullptr;
  HGLOBAL data = ::LoadResource(instance, res);
  const uint8_t* bytes = data ? static_cast<const uint8_t*>(::LockResource(data)) : nullptr;
  DWORD size = ::SizeofResource(instance, res);
  if (!bytes || size == 0) return nullptr;
  HBITMAP bm = BitmapFromPackedDib(bytes, size);
  if (!bm) SetLastError(ERROR_INVALID_DATA);
  return bm;
}

WINAPI_EXPORT BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT,
                              HBRUSH flickerFreeBrush, UINT flags) {
  // The icon's pixels come from the window manager, which owns icons: alpha
  // 0 is transparent (the screen shows through), anything else is opaque.
  int iw = 0, ih = 0;
  std::vector<uint32_t> argb;
  POINT hot{};
  // The size test on argb is what keeps the sy * iw + sx index in the loop below within the
  // vector.
  if (!icon || !user::IconPixels || !user::IconPixels(icon, &iw, &ih, &hot, &argb) || iw <= 0 ||
      ih <= 0 || argb.size() < static_cast<size_t>(iw) * ih) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  // A zero size means 32 with DI_DEFAULTSIZE and the icon's own size without it. Width and height
  // are settled separately.
  if (width == 0) width = (flags & DI_DEFAULTSIZE) ? 32 : iw;
  if (height == 0) height = (flags & DI_DEFAULTSIZE) ? 32 : ih;
  // DI_NORMAL is DI_MASK and DI_IMAGE together, so flags naming neither draw both.
  if (!(flags & DI_NORMAL)) flags |= DI_NORMAL;
  GdiLock lock(GdiMutex());
  Target t;
  if (!BeginDraw(hdc, &t)) return FALSE;
  // Only the corner goes through ToDevice; width and height count device pixels.
  POINT o = ToDevice(t, x, y);
  // Painted over the whole rectangle before the icon, so transparent pixels show the brush instead
  // of the old screen.
  if (flickerFreeBrush)
    FillDeviceRect(t, RECT{o.x, o.y, o.x + width, o.y + height}, BrushPaint(t, flickerFreeBrush),
                   R2_COPYPEN);
  if (t.store) {
    // On a screen of few colours the icon's colours become the screen's
    // nearest, as every other drawing's do.
    bool mapScreen = t.store->device && !t.store->mono && plat::ScreenMapsColors();
    for (int j = 0; j < height; j++)
      for (int i = 0; i < width; i++) {
        int px = o.x + i, py = o.y + j;
        if (!t.clip.Contains(px, py)) continue;
        // Nearest-pixel scaling: a 32-pixel icon drawn 48 wide takes source column 5 * 32 / 48 = 3
        // for i = 5. As i stays below width, sx stays below iw.
        int sx = i * iw / width, sy = j * ih / height;
        uint32_t v = argb[static_cast<size_t>(sy) * iw + sx];
        bool clear = (v >> 24) == 0;
        uint32_t c = clear ? 0 : v & 0xFFFFFFu;
        // Transparent pixels are left out because their c must remain 0 for the XOR below to keep
        // the screen.
        if (mapScreen && !clear) c = ScreenMapColor(c);
        uint32_t d = t.store->Get(px, py);
        // As an AND mask and an XOR image: the mask keeps the screen where
        // the icon is transparent, the colour goes on where it is not.
        if (flags & DI_MASK) d &= clear ? 0xFFFFFFu : 0u;
        // With both flags an opaque pixel becomes 0 ^ c = c and a transparent one d ^ 0 = d. The
        // image alone overwrites, putting black where the icon is transparent; the mask alone
        // blackens the opaque pixels.
        if (flags & DI_IMAGE) d = (flags & DI_MASK) ? (d ^ c) : c;
        t.store->Put(px, py, d);
      }
  }
  EndDraw(&t);
  return TRUE;
}

// Zero sizes without DI_DEFAULTSIZE make DrawIconEx use the icon's own width and height.
WINAPI_EXPORT BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}
