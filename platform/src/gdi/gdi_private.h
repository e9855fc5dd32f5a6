// The drawing code's own records: the object table, device contexts, pixel
// stores, regions, and the helpers the drawing files share.
//
// Every call takes the one drawing lock (GdiLock) for as long as it looks at
// objects; callbacks into the caller (font enumeration) and messages to
// windows are made with the lock released.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/gdi.h"

namespace plat::gdi {

std::recursive_mutex& GdiMutex();
using GdiLock = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------------------
// Pixels.

// A rectangle of pixels: 32-bit 0x00RRGGBB words, or for monochrome stores
// one byte per pixel (0 black, 1 white). Rows may run bottom-up in memory
// (negative stride) so that a 32-bit DIB section's own bits can be the store.
struct PixelStore {
  int width = 0;
  int height = 0;
  bool mono = false;
  // Colours of this store are the screen's (window surfaces and device
  // bitmaps), so on a palette screen they are matched to the system palette.
  bool device = true;
  uint8_t* base = nullptr;  // row 0 (the top row)
  ptrdiff_t stride = 0;     // bytes from one row to the next
  std::vector<uint8_t> own;

  uint32_t* Row32(int y) const { return reinterpret_cast<uint32_t*>(base + stride * y); }
  uint8_t* Row8(int y) const { return base + stride * y; }
  // A pixel as a colour (monochrome reads as black or white).
  uint32_t Get(int x, int y) const {
    if (mono) return Row8(y)[x] ? 0xFFFFFFu : 0u;
    return Row32(y)[x] & 0xFFFFFFu;
  }
  // Monochrome stores keep the lowest bit of the colour (ROP results on
  // black and white stay black or white).
  void Put(int x, int y, uint32_t c) const {
    if (mono)
      Row8(y)[x] = static_cast<uint8_t>(c & 1u);
    else
      Row32(y)[x] = c & 0xFFFFFFu;
  }
  // Makes an owned store of w x h, filled with fill.
  void Allocate(int w, int h, bool monochrome, uint32_t fill);
  // Changes the size, keeping the content at the top-left; new pixels fill.
  void Resize(int w, int h, uint32_t fill);
};

// ---------------------------------------------------------------------------
// Regions: sorted, non-overlapping rectangles in y-x bands.

struct Region {
  std::vector<RECT> rects;
  bool Empty() const { return rects.empty(); }
  RECT Box() const;
  int Type() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
  void SetRect(const RECT& r);
  void Offset(int dx, int dy);
  bool Contains(int x, int y) const;
};

// dest = a op b (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY).
Region RegionCombine(const Region& a, const Region& b, int mode);
// A region from horizontal spans [x0, x1) on rows y (any order, may overlap).
struct Span {
  int y;
  int x0;
  int x1;
};
Region RegionFromSpans(std::vector<Span> spans);

// ---------------------------------------------------------------------------
// Objects.

struct GdiObject {
  DWORD type = 0;  // OBJ_*
  bool stock = false;
  int selected = 0;  // in how many DCs it is selected
  HGDIOBJ handle = nullptr;
};

struct Pen : GdiObject {
  LOGPEN log{};
};

struct Brush : GdiObject {
  LOGBRUSH log{};
  // BS_PATTERN: the 8 x 8 pattern (monochrome patterns draw in the DC's
  // text and background colours).
  bool patternMono = false;
  uint32_t pattern[64] = {};
};

struct Palette : GdiObject {
  std::vector<PALETTEENTRY> entries;
  // The system palette index of each entry after the last realisation.
  std::vector<int> mapping;
};

struct Font : GdiObject {
  LOGFONT log{};
};

struct Bitmap : GdiObject {
  PixelStore store;
  int bitsPixel = 32;  // what GetObject reports
  HDC selectedIn = nullptr;
  SIZE dimension{};
  // DIB sections.
  bool dib = false;
  BITMAPINFOHEADER dibHeader{};
  std::vector<RGBQUAD> dibColors;
  DWORD dibMasks[3] = {};
  uint8_t* dibBits = nullptr;  // the caller-visible pixels
  size_t dibSize = 0;
  std::unique_ptr<uint8_t[]> dibMemory;
  // The store is a shadow of dibBits, converted at each access.
  bool dibShadow = false;
};

struct RegionObject : GdiObject {
  Region rgn;
};

struct DcState {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  HPALETTE palette = nullptr;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  COLORREF dcBrushColor = 0xFFFFFF;
  COLORREF dcPenColor = 0;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int polyFillMode = ALTERNATE;
  int mapMode = MM_TEXT;
  UINT textAlign = TA_LEFT | TA_TOP;
  int charExtra = 0;
  POINT viewportOrg{};
  POINT windowOrg{};
  SIZE viewportExt{1, 1};  // MM_ANISOTROPIC: logical units scale by viewportExt / windowExt
  SIZE windowExt{1, 1};
  POINT brushOrg{};
  POINT curPos{};
  bool hasClip = false;
  Region clip;  // device units, relative to the DC's origin
};

enum class DcKind { Memory, Window, Display };

struct Dc : GdiObject {
  DcKind kind = DcKind::Memory;
  HWND hwnd = nullptr;
  bool client = false;
  bool info = false;          // an information context: draws nothing
  POINT origin{};             // the DC's (0, 0) in its surface
  bool hasBaseClip = false;   // the window's clip, in surface coordinates
  RECT baseClip{};
  bool paletteBackground = true;
  bool overlayPending = false;  // a desktop DC takes in the screen at its first use
  DcState st;
  std::vector<DcState> saved;
};

// The object behind h when it is of the given type (0: any); null otherwise.
GdiObject* Lookup(HGDIOBJ h, DWORD type = 0);
template <class T>
T* LookupAs(HGDIOBJ h, DWORD type) {
  return static_cast<T*>(Lookup(h, type));
}
Dc* LookupDc(HDC dc);
Bitmap* LookupBitmap(HBITMAP b);
// Adds object (made with new, now the table's) to the table; returns its
// new handle.
HGDIOBJ Register(GdiObject* object, DWORD type);
// Removes and destroys the object.
void Unregister(HGDIOBJ h);
// The stock objects (made on first use).
HGDIOBJ Stock(int index);

// Selecting into a DC with the selection counts kept; no checks.
void SelectInto(Dc* dc, HGDIOBJ h);

// ---------------------------------------------------------------------------
// Drawing targets.

// What a drawing call works on: the pixels, the clip in pixel coordinates,
// and the offset from the DC's logical coordinates to pixel coordinates.
struct Target {
  Dc* dc = nullptr;
  PixelStore* store = nullptr;
  Bitmap* bitmap = nullptr;  // a memory DC's bitmap (DIB sections sync)
  Region clip;
  int dx = 0;
  int dy = 0;
  // MM_ANISOTROPIC: a logical x maps to (x - wx) * vcx / wcx + dx (dx then
  // holding the viewport origin and the DC's origin only); likewise y.
  bool scaled = false;
  int wx = 0, wy = 0;
  int vcx = 1, wcx = 1, vcy = 1, wcy = 1;
};

// Prepares a drawing call on dc: false when dc is no DC (the caller returns
// its failure). An information context or a DC without pixels gives a target
// with an empty clip.
bool BeginDraw(HDC dc, Target* t);
// Ends it: a DIB section's shadow goes back to its bits.
void EndDraw(Target* t);

// The pixels and size of the surface behind dc, for reading (BitBlt's
// source). Null when dc has no pixels.
PixelStore* SourceStore(Dc* dc, Bitmap** bitmap);

// A length of logical units scaled by num / den, rounded to the nearest.
int ScaleUnits(int value, int num, int den);
// Logical to pixel coordinates.
inline POINT ToDevice(const Target& t, int x, int y) {
  if (!t.scaled) return POINT{x + t.dx, y + t.dy};
  return POINT{ScaleUnits(x - t.wx, t.vcx, t.wcx) + t.dx, ScaleUnits(y - t.wy, t.vcy, t.wcy) + t.dy};
}
// A logical rectangle in pixel coordinates (both corners mapped).
inline RECT ToDeviceRect(const Target& t, const RECT& r) {
  const POINT a = ToDevice(t, r.left, r.top), b = ToDevice(t, r.right, r.bottom);
  return RECT{a.x, a.y, b.x, b.y};
}
// A DC's logical point in its own device units (without the DC's origin)
// and back.
POINT LogicalToDevice(const Dc* dc, POINT p);
POINT DeviceToLogical(const Dc* dc, POINT p);
// The logical-to-device offset of a DC (viewport and window origins).
POINT LogicalOffset(const Dc* dc);

// Converts a DIB section's bits into its shadow store and back.
void DibToStore(Bitmap* bm);
void StoreToDib(Bitmap* bm);

// ---------------------------------------------------------------------------
// Colours.

// COLORREF (RGB, PALETTEINDEX or PALETTERGB) to the colour actually drawn on
// the target: palette indexes through the DC's palette, then on a palette
// screen the nearest colour of the system palette; black or white on a
// monochrome store.
uint32_t DeviceColor(const Dc* dc, const PixelStore* store, COLORREF c);
// The colour of a COLORREF with palette indexes resolved (no device mapping).
uint32_t ResolveColor(const Dc* dc, COLORREF c);
// Nearest colour on the screen (identity on a true-colour screen).
uint32_t ScreenMapColor(uint32_t rgb);
// A system colour (COLOR_*), through the window manager when it is there.
COLORREF SysColor(int index);
// The entries of the DC's palette (the default palette when none).
const Palette* DcPalette(const Dc* dc);

// Binary (R2_*) and ternary raster operations on 24-bit colours.
uint32_t Rop2Apply(int rop2, uint32_t pen, uint32_t dst);
uint32_t Rop3Apply(uint8_t code, uint32_t pat, uint32_t src, uint32_t dst);
inline bool RopUsesSource(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
inline bool RopUsesPattern(uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }

// ---------------------------------------------------------------------------
// Filling.

// A paint source for spans: a solid colour, or a brush pattern.
struct Paint {
  bool none = false;      // paints nothing (null brush or pen)
  bool solid = true;
  uint32_t color = 0;
  // Patterns (hatches and bitmaps): 8 x 8 colours, aligned on the brush
  // origin; transparent[i] leaves the pixel alone (hatch gaps with a
  // transparent background).
  uint32_t pattern[64] = {};
  bool transparent[64] = {};
  int orgX = 0;
  int orgY = 0;
  uint32_t At(int x, int y) const {
    if (solid) return color;
    return pattern[(((y - orgY) & 7) << 3) | ((x - orgX) & 7)];
  }
  bool Skip(int x, int y) const {
    return !solid && transparent[(((y - orgY) & 7) << 3) | ((x - orgX) & 7)];
  }
};

// The DC's brush (or brush) as a paint.
Paint BrushPaint(const Target& t, HBRUSH brush);
Paint SolidPaint(const Target& t, COLORREF c);
// Applies paint with rop2 to the span [x0, x1) of pixel row y, clipped.
void FillSpan(const Target& t, int y, int x0, int x1, const Paint& p, int rop2);
// The same for a rectangle in pixel coordinates.
void FillDeviceRect(const Target& t, const RECT& r, const Paint& p, int rop2);
// Spans in pixel coordinates, each pixel painted once.
void FillSpans(const Target& t, const std::vector<Span>& spans, const Paint& p, int rop2);
void FillRegion(const Target& t, const Region& rgn, const Paint& p, int rop2);

// ---------------------------------------------------------------------------
// DIBs.

// A decoded DIB: 32-bit colours, top-down.
struct DibImage {
  int width = 0;
  int height = 0;
  bool topDown = false;
  std::vector<uint32_t> pixels;
};

// Header facts of a BITMAPINFO (or BITMAPCOREHEADER).
struct DibFormat {
  int width = 0;
  int height = 0;  // absolute
  bool topDown = false;
  int bitCount = 0;
  DWORD compression = BI_RGB;
  int colorCount = 0;      // entries of the colour table
  const uint8_t* colors = nullptr;
  int colorEntrySize = 4;  // 3 for core headers, 2 for DIB_PAL_COLORS
  DWORD masks[3] = {};
  size_t stride = 0;
  DWORD sizeImage = 0;
};
bool ParseDibFormat(const BITMAPINFO* info, UINT usage, DibFormat* f);
// The colour table as colours (DIB_PAL_COLORS: through the DC's palette).
std::vector<uint32_t> DibColorTable(const DibFormat& f, UINT usage, const Dc* dc);
// Decodes rows [firstRow, firstRow + rows) of the stored order (0 = first row
// in memory) into out (top-down, full height; other rows untouched).
bool DecodeDib(const DibFormat& f, const void* bits, UINT usage, const Dc* dc, DibImage* out,
               int firstScan = 0, int scans = -1);

// Copies src (w x h colours, or a monochrome store) into the target with a
// ternary raster operation; source pixels are mapped with mono rules.
struct BlitSource {
  const PixelStore* store = nullptr;
  const uint32_t* pixels = nullptr;  // when store is null: w x h colours
  int width = 0;
  int height = 0;
  uint32_t monoBk = 0xFFFFFF;  // colour source to monochrome target: this is white
  // MaskBlt: where the mask's pixel is 0 the background operation applies.
  const PixelStore* mask = nullptr;
  int maskX = 0;
  int maskY = 0;
  uint8_t backRop = 0;
  uint32_t Get(int x, int y) const {
    return store ? store->Get(x, y) : pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu;
  }
  bool Mono() const { return store && store->mono; }
};
// x, y in the target DC's logical units; sx, sy in source pixels. Negative
// extents mirror. src may be empty when the operation uses no source.
void StretchToTarget(const Target& t, int x, int y, int w, int h, const BlitSource& src, int sx,
                     int sy, int sw, int sh, DWORD rop);

// ---------------------------------------------------------------------------
// Fonts.

struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int height = 0;
  int internalLeading = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool fixedPitch = false;
  BYTE family = FF_SWISS;
  BYTE charSet = ANSI_CHARSET;
  int underlinePos = 0;   // below the baseline
  int underlineThick = 1;
  int strikePos = 0;      // above the baseline
  std::string face;       // the Windows-facing face name
};

// A glyph ready to blend: coverage rows, placed relative to the pen position
// on the baseline.
struct Glyph {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;  // rows above the baseline
  int advance = 0;
  std::vector<uint8_t> coverage;
};

// Resolves the DC's font (the system font when none is selected).
const LOGFONT& DcFont(const Dc* dc);
bool FontGetMetrics(const LOGFONT& lf, FontMetrics* m);
// The glyph of a code page 1252 byte; null when FreeType is unavailable.
const Glyph* FontGlyph(const LOGFONT& lf, unsigned char ch);
int FontCharAdvance(const LOGFONT& lf, unsigned char ch);

// The width of text with the DC's character extra.
int TextWidth(const Dc* dc, const char* text, int length);

}  // namespace plat::gdi
