// Drawing packed DIBs. On a palette device an 8-bit DIB drawn with SRCCOPY
// goes through a cached logical palette of its colours and a cached header
// whose colour table holds palette indices 0, 1, 2 ..., so its pixel values
// reach the device as palette indices without colour matching. The palette
// is built from the first such DIB and kept while later DIBs carry the same
// colours (the service's art shares one palette, so that is the usual case).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core_internal.h"
#include "qel/mem.h"
#include "qel/packed_dib.h"

namespace qelcore {

namespace {

struct DrawCache {
  HPALETTE palette = nullptr;
  BITMAPINFOHEADER* header = nullptr;  // header, then 256 u16 indices (4 bytes of room each)
  uint32_t count = 0;                  // colours of the palette
  RGBQUAD colors[256] = {};            // the colour table the palette was made from
};
DrawCache g_cache;

// Makes the cached palette hold the DIB's colours; false when it cannot.
bool CacheFor(const BITMAPINFOHEADER* dib) {
  const uint32_t count = std::min<uint32_t>(DibColorCount(dib), 256);
  const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(dib) + dib->biSize);
  if (g_cache.header == nullptr) {
    g_cache.header = DibAlloc(sizeof(BITMAPINFOHEADER) + 256 * 4);
    if (g_cache.header == nullptr) return false;
    auto* indices = reinterpret_cast<uint16_t*>(g_cache.header + 1);
    for (uint16_t i = 0; i < 256; ++i) indices[i] = i;
  }
  if (g_cache.palette != nullptr && g_cache.count == count &&
      std::memcmp(g_cache.colors, table, count * sizeof(RGBQUAD)) == 0) {
    return true;
  }
  // A DIB with another colour table gets a palette of its own colours. A
  // palette kept from the first DIB for every later one would have the later
  // DIB's pixel values index the first one's colours: a picture with its own
  // colours would come out in the wrong colours on a 256-colour screen.
  struct {
    WORD version;
    WORD entries;
    PALETTEENTRY colors[256];
  } logical{0x300, static_cast<WORD>(count), {}};
  for (uint32_t i = 0; i < count; ++i) {
    logical.colors[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  }
  HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical));
  if (palette == nullptr) return false;
  if (g_cache.palette != nullptr) DeleteObject(g_cache.palette);
  g_cache.palette = palette;
  g_cache.count = count;
  std::memcpy(g_cache.colors, table, count * sizeof(RGBQUAD));
  return true;
}

}  // namespace

void DibDrawCacheRelease() {
  if (g_cache.palette != nullptr) DeleteObject(g_cache.palette);
  if (g_cache.header != nullptr) Mem_EasyFree2(g_cache.header);
  g_cache = DrawCache{};
}

}  // namespace qelcore

using namespace qelcore;

QEL_CORE_API uint32_t DibDraw(HDC dc, int x, int y, int width, int height, const PackedDib* dib, int srcX,
                              int srcY, int srcWidth, int srcHeight, DWORD rop, UINT usage) {
  if (dib == nullptr) return 0;
  if (srcWidth == -1 && srcHeight == -1) {
    srcWidth = dib->biWidth;
    srcHeight = static_cast<int>(DibRows(dib));
  }
  if (width == -1 && height == -1) {
    width = srcWidth;
    height = srcHeight;
  }
  const void* bits = DibPixels(dib);
  const bool palettePath = (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0 && dib->biBitCount == 8 &&
                           rop == SRCCOPY && dib->biSize == sizeof(BITMAPINFOHEADER) && CacheFor(dib);
  if (!palettePath) {
    StretchDIBits(dc, x, y, width, height, srcX, srcY, srcWidth, srcHeight, bits,
                  reinterpret_cast<const BITMAPINFO*>(dib), usage, rop);
    return 1;
  }
  std::memcpy(g_cache.header, dib, sizeof(BITMAPINFOHEADER));
  g_cache.header->biClrUsed = g_cache.count;
  HPALETTE old = SelectPalette(dc, g_cache.palette, FALSE);
  RealizePalette(dc);
  StretchDIBits(dc, x, y, width, height, srcX, srcY, srcWidth, srcHeight, bits,
                reinterpret_cast<const BITMAPINFO*>(g_cache.header), DIB_PAL_COLORS, rop);
  SelectPalette(dc, old, FALSE);
  return 1;
}
