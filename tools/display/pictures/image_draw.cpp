// Drawing a picture of the bitmap library into a device context, with or
// without the library's automatic colour matching.
#include <algorithm>

#include "display_internal.h"
#include "qel/packed_dib.h"
#include "qelpict.h"

namespace display {

namespace {

// A picture of at most 8 bits drawn with its pixel values taken as indexes
// into the palette selected in dc: its header followed by the indexes
// 0, 1, 2 ... in place of its colour table.
uint32_t DrawPaletteIndexes(HDC dc, int x, int y, int width, int height, const BITMAPINFOHEADER* dib, int sx, int sy,
                            int sw, int sh) {
  struct {
    BITMAPINFOHEADER header;
    WORD indexes[256];
  } info{};
  info.header = *dib;
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  // The picture's own table (biClrUsed entries, or one per pixel value;
  // the bitmap library holds at most 256) sits between its header and its
  // rows.
  const uint32_t entries = dib->biClrUsed != 0 ? dib->biClrUsed : 1u << dib->biBitCount;
  info.header.biClrUsed = std::min<uint32_t>(entries, 256);
  for (WORD i = 0; i < 256; ++i) info.indexes[i] = i;
  const auto* bits = reinterpret_cast<const uint8_t*>(dib) + dib->biSize + entries * sizeof(RGBQUAD);
  return StretchDIBits(dc, x, y, width, height, sx, sy, sw, sh, bits, reinterpret_cast<const BITMAPINFO*>(&info),
                       DIB_PAL_COLORS, SRCCOPY) != 0
             ? 1
             : 0;
}

}  // namespace

// The picture at its own place in dc, through the core's DIB drawing. The
// source rows count from the picture's top; a bottom-up DIB counts them
// from its bottom row. With the bitmap library's automatic colour matching
// off, a picture of at most 8 bits on a palette device keeps its colour
// indexes: they select the entries of the palette in dc.
uint32_t StretchImageToDC(int16_t handle, HDC dc, int x, int y, int width, int height, int sx, int sy, int sw,
                          int sh) {
  const BITMAPINFOHEADER* dib = IMG_bitmap_info(handle);
  if (dib == nullptr || dc == nullptr) return 0;
  if (dib->biHeight > 0) sy = dib->biHeight - sy - sh;
  if (IMGLOW_get_autocolor() == 0 && dib->biBitCount <= 8 && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0)
    return DrawPaletteIndexes(dc, x, y, width, height, dib, sx, sy, sw, sh);
  return DibDraw(dc, x, y, width, height, dib, sx, sy, sw, sh, SRCCOPY, DIB_RGB_COLORS);
}

}  // namespace display
