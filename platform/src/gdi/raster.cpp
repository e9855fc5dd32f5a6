// Pixels: stores, colours as drawn, raster operations, brush paints, span
// filling, blits (BitBlt, StretchBlt, PatBlt, MaskBlt), single pixels and
// flood fill.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gdi/gdi_private.h"
#include "gdi/user_calls.h"
#include "plat/screen_caps.h"

namespace plat::gdi {

// Negative sizes become 0. A monochrome pixel takes one byte and a colour pixel four, with no
// padding between rows.
void PixelStore::Allocate(int w, int h, bool monochrome, uint32_t fill) {
  width = std::max(0, w);
  height = std::max(0, h);
  mono = monochrome;
  size_t bpp = mono ? 1 : 4;
  stride = static_cast<ptrdiff_t>(static_cast<size_t>(width) * bpp);
  // The 4 extra bytes keep the buffer non-empty for a zero-sized store, so base still points at
  // real memory. Since base points into own, whatever replaces own must set base again.
  own.assign(static_cast<size_t>(stride) * static_cast<size_t>(height) + 4, 0);
  base = own.data();
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) Put(x, y, fill);
}

// Keeps the pixels that fit both sizes and gives the rest the fill colour: going from 10 x 10 to 6
// x 20 copies 6 columns of 10 rows.
void PixelStore::Resize(int w, int h, uint32_t fill) {
  PixelStore old;
  old.width = width;
  old.height = height;
  old.mono = mono;
  // The swap hands over the buffer without moving it, so the saved base and stride still describe
  // it. This must come before Allocate, which overwrites all these fields.
  old.own.swap(own);
  old.base = base;
  old.stride = stride;
  Allocate(w, h, mono, fill);
  int cw = std::min(width, old.width), ch = std::min(height, old.height);
  for (int y = 0; y < ch; y++)
    for (int x = 0; x < cw; x++) Put(x, y, old.Get(x, y));
}

// ---------------------------------------------------------------------------
// Colours.

uint32_t ResolveColor(const Dc* dc, COLORREF c) {
  uint32_t rgb = c & 0xFFFFFFu;
  // The top byte tells how to read the rest: 1 is an index into the DC's palette, 2 asks for the
  // palette's nearest colour, and other values are taken as plain RGB.
  uint32_t kind = c >> 24;
  auto toColor = [](const PALETTEENTRY& e) {
    return (static_cast<uint32_t>(e.peRed) << 16) | (static_cast<uint32_t>(e.peGreen) << 8) |
           e.peBlue;
  };
  // COLORREF keeps red in the low byte; our pixels keep it in bits 16-23.
  uint32_t pixel = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  if (kind == 1) {
    const Palette* pal = DcPalette(dc);
    size_t i = c & 0xFFFFu;
    if (!pal || pal->entries.empty()) return 0;
    // An index past the end takes the first entry.
    if (i >= pal->entries.size()) i = 0;
    return toColor(pal->entries[i]);
  }
  // Nearest-entry matching applies only on a 256-colour screen; elsewhere the colour is used as
  // plain RGB.
  if (kind == 2 && ScreenHasPalette()) {
    const Palette* pal = DcPalette(dc);
    if (pal && !pal->entries.empty()) {
      // rgb has its top byte stripped, so GetNearestPaletteIndex searches by colour and does not
      // take it for an index. Its failure value CLR_INVALID fails the range test below.
      UINT i = GetNearestPaletteIndex(static_cast<HPALETTE>(pal->handle), rgb);
      if (i < pal->entries.size()) return toColor(pal->entries[i]);
    }
  }
  return pixel;
}

uint32_t DeviceColor(const Dc* dc, const PixelStore* store, COLORREF c) {
  uint32_t p = ResolveColor(dc, c);
  if (store && store->mono) {
    uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // The weights add up to 100, so 12800 is a brightness of 128. Pure green gives 255 * 59 =
    // 15045 and turns white; pure red gives 7650 and turns black.
    return (r * 30 + g * 59 + b * 11) >= 12800 ? 0xFFFFFFu : 0u;
  }
  // Only stores marked as device are reduced to the screen's colours; other colour stores keep the
  // full colour.
  if (store && store->device) return ScreenMapColor(p);
  return p;
}

uint32_t Rop2Apply(int rop2, uint32_t pen, uint32_t dst) {
  // R2 codes run from 1 to 16, and one less is a four-bit truth table over pen and destination.
  // R2_XORPEN is 7, so code 6 selects the two terms where exactly one input is set.
  uint32_t code = static_cast<uint32_t>(rop2 - 1) & 0xF;
  uint32_t out = 0;
  if (code & 1) out |= ~pen & ~dst;
  if (code & 2) out |= ~pen & dst;
  if (code & 4) out |= pen & ~dst;
  if (code & 8) out |= pen & dst;
  // The inversions also set the top byte, which is no part of a pixel.
  return out & 0xFFFFFFu;
}

uint32_t Rop3Apply(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  // These cases are shortcuts for common codes and give the same results as the general loop
  // below.
  switch (code) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFu;
    case 0xCC: return s & 0xFFFFFFu;
    case 0xF0: return p & 0xFFFFFFu;
    case 0x55: return ~d & 0xFFFFFFu;
    case 0x66: return (s ^ d) & 0xFFFFFFu;
    case 0x88: return s & d & 0xFFFFFFu;
    case 0xEE: return (s | d) & 0xFFFFFFu;
    case 0x5A: return (p ^ d) & 0xFFFFFFu;
    default: break;
  }
  uint32_t out = 0;
  // Bit i of the code is the result when pattern, source and destination have the bits of i, from
  // high to low. 0xCC has bits 2, 3, 6 and 7 set, the ones where the source bit is 1, so it yields
  // the source.
  for (int i = 0; i < 8; i++) {
    if (!((code >> i) & 1)) continue;
    uint32_t term = (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
    out |= term;
  }
  return out & 0xFFFFFFu;
}

// ---------------------------------------------------------------------------
// Paints.

namespace {

// x and y are positions in an 8 x 8 cell, with y growing downwards. An unknown style has no lines,
// which leaves only the background.
bool HatchBit(ULONG_PTR hatch, int x, int y) {
  switch (hatch) {
    case HS_HORIZONTAL: return y == 4;
    case HS_VERTICAL: return x == 4;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x == 7 - y;
    case HS_CROSS: return x == 4 || y == 4;
    case HS_DIAGCROSS: return x == y || x == 7 - y;
    default: return false;
  }
}

}  // namespace

// The colour is converted for the target here, so that FillSpan can write it without converting
// each pixel.
Paint SolidPaint(const Target& t, COLORREF c) {
  Paint p;
  p.color = DeviceColor(t.dc, t.store, c);
  return p;
}

Paint BrushPaint(const Target& t, HBRUSH brush) {
  Paint p;
  // Small values are colour numbers, not handles, so they have to be tested before the handle
  // lookup.
  uintptr_t value = reinterpret_cast<uintptr_t>(brush);
  // FillRect and its kin take a system colour index + 1 as a brush.
  if (value >= 1 && value <= 31) return SolidPaint(t, SysColor(static_cast<int>(value - 1)));
  Brush* b = LookupAs<Brush>(brush, OBJ_BRUSH);
  // A handle that does not resolve acts like a null brush: FillSpan then draws nothing.
  if (!b || b->log.lbStyle == BS_NULL) {
    p.none = true;
    return p;
  }
  // This stock brush takes its colour from the DC, not from the brush object.
  if (brush == Stock(DC_BRUSH)) return SolidPaint(t, t.dc->st.dcBrushColor);
  // The pattern is anchored to the DC's origin plus its brush origin, not to the shape being
  // filled, so neighbouring fills join without a seam.
  p.orgX = t.dc->origin.x + t.dc->st.brushOrg.x;
  p.orgY = t.dc->origin.y + t.dc->st.brushOrg.y;
  switch (b->log.lbStyle) {
    case BS_HATCHED: {
      p.solid = false;
      uint32_t fg = DeviceColor(t.dc, t.store, b->log.lbColor);
      uint32_t bg = DeviceColor(t.dc, t.store, t.dc->st.bkColor);
      // With a background mode other than OPAQUE the gaps between the lines are marked
      // transparent, and FillSpan skips them.
      bool opaque = t.dc->st.bkMode == OPAQUE;
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
          bool on = HatchBit(b->log.lbHatch, x, y);
          p.pattern[y * 8 + x] = on ? fg : bg;
          p.transparent[y * 8 + x] = !on && !opaque;
        }
      return p;
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
      p.solid = false;
      uint32_t fg = DeviceColor(t.dc, t.store, t.dc->st.textColor);
      uint32_t bg = DeviceColor(t.dc, t.store, t.dc->st.bkColor);
      for (int i = 0; i < 64; i++) {
        uint32_t c = b->pattern[i];
        // In a monochrome pattern, set pixels take the DC's background colour and clear ones its
        // text colour, so one brush can look different in each DC. Colour patterns are swapped
        // into COLORREF order for DeviceColor.
        if (b->patternMono)
          p.pattern[i] = c ? bg : fg;
        else
          p.pattern[i] = DeviceColor(t.dc, t.store,
                                     ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16));
      }
      return p;
    }
    default: return SolidPaint(t, b->log.lbColor);
  }
}

// ---------------------------------------------------------------------------
// Filling.

void FillSpan(const Target& t, int y, int x0, int x1, const Paint& p, int rop2) {
  // x1 is not painted, so a span with x0 == x1 is empty.
  if (p.none || !t.store || x0 >= x1) return;
  // Each clip rectangle is painted separately. They must not overlap, or an operation that reads
  // the destination would be applied twice to the shared pixels.
  for (const RECT& c : t.clip.rects) {
    if (y < c.top || y >= c.bottom) continue;
    int a = std::max(x0, static_cast<int>(c.left)), b = std::min(x1, static_cast<int>(c.right));
    if (a >= b) continue;
    // The plain case writes whole 32-bit pixels directly into the row. Monochrome stores hold one
    // byte per pixel and must go through Put.
    if (p.solid && rop2 == R2_COPYPEN && !t.store->mono) {
      std::fill(t.store->Row32(y) + a, t.store->Row32(y) + b, p.color & 0xFFFFFFu);
      continue;
    }
    for (int x = a; x < b; x++) {
      if (p.Skip(x, y)) continue;
      uint32_t v = p.At(x, y);
      if (rop2 != R2_COPYPEN) v = Rop2Apply(rop2, v, t.store->Get(x, y));
      t.store->Put(x, y, v);
    }
  }
}

void FillDeviceRect(const Target& t, const RECT& r, const Paint& p, int rop2) {
  for (int y = r.top; y < r.bottom; y++) FillSpan(t, y, r.left, r.right, p, rop2);
}

void FillRegion(const Target& t, const Region& rgn, const Paint& p, int rop2) {
  for (const RECT& r : rgn.rects) FillDeviceRect(t, r, p, rop2);
}

void FillSpans(const Target& t, const std::vector<Span>& spans, const Paint& p, int rop2) {
  if (rop2 == R2_COPYPEN || rop2 == R2_BLACK || rop2 == R2_WHITE || rop2 == R2_NOTCOPYPEN ||
      rop2 == R2_NOP) {
    // Painting a pixel twice gives the same result: no need to merge.
    for (const Span& s : spans) FillSpan(t, s.y, s.x0, s.x1, p, rop2);
    return;
  }
  // The other operations read the destination, so spans are first merged into a region. With
  // R2_XORPEN, a pixel covered twice would return to its old value.
  FillRegion(t, RegionFromSpans(spans), p, rop2);
}

// ---------------------------------------------------------------------------
// Blits.

void StretchToTarget(const Target& t, int x, int y, int w, int h, const BlitSource& src, int sx,
                     int sy, int sw, int sh, DWORD rop) {
  if (!t.store || w == 0 || h == 0) return;
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  // The source matters if either the main operation or, with a mask, the background operation
  // reads it.
  bool useSrc = RopUsesSource(code) || (src.mask && RopUsesSource(src.backRop));
  if (useSrc && (sw == 0 || sh == 0 || src.width <= 0 || src.height <= 0)) return;
  // Flips are worked out from the signs before the sizes are made positive below. Two negative
  // sizes cancel out and give an unmirrored copy.
  bool mirrorX = (w < 0) != (sw < 0);
  bool mirrorY = (h < 0) != (sh < 0);
  // Both corners are converted and the device size is taken from their difference, so scaling or a
  // flipped axis in the mapping is included.
  const POINT corner = ToDevice(t, x, y), far = ToDevice(t, x + w, y + h);
  int X = corner.x, Y = corner.y;
  w = far.x - corner.x;
  h = far.y - corner.y;
  if (w == 0 || h == 0) return;
  // A negative size extends backwards from the corner: X = 100 with w = -20 becomes X = 80 with w
  // = 20.
  if (w < 0) {
    X += w;
    w = -w;
  }
  if (h < 0) {
    Y += h;
    h = -h;
  }
  if (sw < 0) {
    sx += sw;
    sw = -sw;
  }
  if (sh < 0) {
    sy += sh;
    sh = -sh;
  }
  bool usePat = RopUsesPattern(code) || (src.mask && RopUsesPattern(src.backRop));
  Paint pat;
  if (usePat) pat = BrushPaint(t, t.dc->st.brush);
  uint32_t text = DeviceColor(t.dc, t.store, t.dc->st.textColor);
  uint32_t back = DeviceColor(t.dc, t.store, t.dc->st.bkColor);
  // Asked once before the loops, because ScreenMapsColors takes the lock on each call.
  bool mapScreen = t.store->device && !t.store->mono && ScreenMapsColors();
  RECT dest{X, Y, X + w, Y + h};
  for (const RECT& c : t.clip.rects) {
    RECT r;
    if (!IntersectRect(&r, &dest, &c)) continue;
    for (int py = r.top; py < r.bottom; py++) {
      int j = py - Y;
      // Samples at the middle of each destination row. Stretching 2 rows to 4 reads rows 0, 0, 1,
      // 1; shrinking 4 to 2 reads rows 1 and 3. The 64-bit product avoids overflow with large
      // sizes.
      int srow = static_cast<int>((static_cast<int64_t>(2 * j + 1) * sh) / (2 * h));
      if (mirrorY) srow = sh - 1 - srow;
      int syy = sy + srow;
      for (int px = r.left; px < r.right; px++) {
        int i = px - X;
        uint32_t s = 0;
        int sxx = 0;
        // The mask position is derived from the source column, so that is needed even when no
        // source pixel is read.
        if (useSrc || src.mask) {
          int scol = static_cast<int>((static_cast<int64_t>(2 * i + 1) * sw) / (2 * w));
          if (mirrorX) scol = sw - 1 - scol;
          sxx = sx + scol;
        }
        if (useSrc) {
          // Where the source has no pixel, the destination is left as it was.
          if (sxx < 0 || syy < 0 || sxx >= src.width || syy >= src.height) continue;
          s = src.Get(sxx, syy);
          // Going from monochrome to colour, set pixels become the target DC's background colour
          // and clear ones its text colour. The other way round, pixels equal to the source DC's
          // background colour become white and the rest black.
          if (src.Mono() && !t.store->mono) {
            s = s ? back : text;
          } else if (!src.Mono() && t.store->mono) {
            s = s == src.monoBk ? 0xFFFFFFu : 0u;
          } else if (mapScreen) {
            s = ScreenMapColor(s);
          }
        }
        uint8_t op = code;
        if (src.mask) {
          // The mask is read at the same offset from its corner as the source, so it follows
          // stretching and mirroring. Positions outside the mask count as background and use
          // backRop.
          int mx = src.maskX + (sxx - sx), my = src.maskY + (syy - sy);
          bool fore = mx >= 0 && my >= 0 && mx < src.mask->width && my < src.mask->height &&
                      src.mask->Get(mx, my) != 0;
          if (!fore) op = src.backRop;
        }
        uint32_t p = 0;
        if (usePat) {
          if (pat.none) {
            p = 0;
          } else {
            p = pat.At(px, py);
          }
        }
        uint32_t d = t.store->Get(px, py);
        t.store->Put(px, py, Rop3Apply(op, p, s, d));
      }
    }
  }
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

BOOL DoBlit(HDC dest, int x, int y, int w, int h, HDC src, int xs, int ys, int sw, int sh,
            DWORD rop, HBITMAP mask, int xm, int ym) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!BeginDraw(dest, &t)) return FALSE;
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  uint8_t backCode = static_cast<uint8_t>(rop >> 24);
  BlitSource bs;
  PixelStore temp;
  // The source DC is looked up only when an operation reads it, which is why PatBlt can pass none.
  bool needSrc = RopUsesSource(code) || (mask && RopUsesSource(backCode));
  if (needSrc) {
    Dc* sdc = LookupDc(src);
    if (!sdc) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    PixelStore* ss = SourceStore(sdc, nullptr);
    // A source DC without a surface counts as success, with nothing drawn.
    if (!ss) {
      EndDraw(&t);
      return TRUE;
    }
    // Source coordinates are only shifted to the surface; the source size is used as given.
    POINT o = LogicalOffset(sdc);
    xs += sdc->origin.x + o.x;
    ys += sdc->origin.y + o.y;
    // Converted for the source's own store, so that StretchToTarget can compare it directly with
    // the pixels read there.
    bs.monoBk = DeviceColor(sdc, ss, sdc->st.bkColor);
    // A blit within one surface reads the pixels as they were before it.
    if (ss == t.store) {
      temp.Allocate(ss->width, ss->height, ss->mono, 0);
      for (int yy = 0; yy < ss->height; yy++)
        std::memcpy(temp.Row8(yy), ss->Row8(yy),
                    static_cast<size_t>(ss->width) * (ss->mono ? 1 : 4));
      // Allocate does not set the device mark, so it is carried over by hand. The copy is declared
      // outside this block because the blit source points at it until the drawing is done.
      temp.device = ss->device;
      ss = &temp;
    }
    bs.store = ss;
    bs.width = ss->width;
    bs.height = ss->height;
  }
  if (mask) {
    Bitmap* mb = LookupBitmap(mask);
    // Only a monochrome bitmap can serve as a mask.
    if (!mb || !mb->store.mono) {
      EndDraw(&t);
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    bs.mask = &mb->store;
    bs.maskX = xm;
    bs.maskY = ym;
    bs.backRop = backCode;
  }
  StretchToTarget(t, x, y, w, h, bs, xs, ys, sw, sh, rop);
  EndDraw(&t);
  return TRUE;
}

}  // namespace

WINAPI_EXPORT BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc,
                          int ySrc, DWORD rop) {
  return DoBlit(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop, nullptr, 0, 0);
}

WINAPI_EXPORT BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc,
                              int ySrc, int srcWidth, int srcHeight, DWORD rop) {
  return DoBlit(dest, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, rop, nullptr, 0,
                0);
}

WINAPI_EXPORT BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc,
                           int ySrc, HBITMAP mask, int xMask, int yMask, DWORD rop) {
  // Without a mask the background operation in the top byte has no use, and the call becomes a
  // plain blit.
  if (!mask) rop = (rop & 0x00FFFFFFu);
  return DoBlit(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop, mask, xMask,
                yMask);
}

WINAPI_EXPORT BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  // There is no source DC here, so an operation that reads one is refused: SRCCOPY has code 0xCC
  // and fails, PATCOPY has 0xF0 and passes.
  if (RopUsesSource(code)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return DoBlit(hdc, x, y, width, height, nullptr, 0, 0, width, height, rop, nullptr, 0, 0);
}

WINAPI_EXPORT COLORREF GetPixel(HDC hdc, int x, int y) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!BeginDraw(hdc, &t)) return CLR_INVALID;
  POINT p = ToDevice(t, x, y);
  // A point outside the clip region gives CLR_INVALID, even if the surface has a pixel there.
  if (!t.store || !t.clip.Contains(p.x, p.y)) return CLR_INVALID;
  uint32_t c = t.store->Get(p.x, p.y);
  return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

WINAPI_EXPORT COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!BeginDraw(hdc, &t)) return CLR_INVALID;
  POINT p = ToDevice(t, x, y);
  if (!t.store || !t.clip.Contains(p.x, p.y)) return CLR_INVALID;
  uint32_t c = DeviceColor(t.dc, t.store, color);
  t.store->Put(p.x, p.y, c);
  EndDraw(&t);
  // Returns the colour as stored, which can differ from the one asked for: on a monochrome surface
  // it is black or white.
  return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

WINAPI_EXPORT BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
  // A stored colour has a zero top byte, so it cannot be mistaken for CLR_INVALID.
  return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

WINAPI_EXPORT BOOL FloodFill(HDC hdc, int x, int y, COLORREF border) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!BeginDraw(hdc, &t)) return FALSE;
  POINT start = ToDevice(t, x, y);
  if (!t.store || !t.clip.Contains(start.x, start.y)) return FALSE;
  // The border colour is converted the same way as drawn pixels; otherwise it might match nothing
  // on a monochrome or palette surface.
  uint32_t stop = DeviceColor(t.dc, t.store, border);
  if (t.store->Get(start.x, start.y) == stop) return FALSE;
  Paint p = BrushPaint(t, t.dc->st.brush);
  // Marks the area first, then paints it, so a brush of the border's
  // colour cannot confuse the search.
  std::vector<uint8_t> seen(static_cast<size_t>(t.store->width) * t.store->height, 0);
  std::vector<POINT> stack{start};
  std::vector<Span> spans;
  // An explicit stack replaces recursion, so a large area cannot exhaust the call stack.
  while (!stack.empty()) {
    POINT q = stack.back();
    stack.pop_back();
    // The bounds must be checked before the index into seen is computed.
    if (q.x < 0 || q.y < 0 || q.x >= t.store->width || q.y >= t.store->height) continue;
    size_t i = static_cast<size_t>(q.y) * t.store->width + q.x;
    // Neighbours are pushed unchecked and tested here, so a point pushed several times is still
    // recorded once.
    if (seen[i] || !t.clip.Contains(q.x, q.y) || t.store->Get(q.x, q.y) == stop) continue;
    seen[i] = 1;
    spans.push_back(Span{static_cast<int>(q.y), static_cast<int>(q.x), static_cast<int>(q.x) + 1});
    // Only the four direct neighbours are followed, so the fill does not leak through a diagonal
    // border line.
    stack.push_back(POINT{q.x + 1, q.y});
    stack.push_back(POINT{q.x - 1, q.y});
    stack.push_back(POINT{q.x, q.y + 1});
    stack.push_back(POINT{q.x, q.y - 1});
  }
  FillSpans(t, spans, p, R2_COPYPEN);
  EndDraw(&t);
  return TRUE;
}
