// Image states, packed DIBs handed by other tools, and the colours forms
// are drawn with.
#include <cstring>

#include "qel/display.h"
#include "qel/global_env.h"
#include "qelviewutil.h"

uint32_t QelviewutilInitImage(uint8_t* state) {
  if (state == nullptr) return 0;
  const int16_t none = -1;
  std::memcpy(state + DISPLAY_IMAGE_HANDLE, &none, sizeof none);
  const double zoom = 1.0;
  std::memcpy(state + DISPLAY_IMAGE_ZOOM, &zoom, sizeof zoom);
  return 1;
}

const BITMAPINFOHEADER* QelviewutilGetImageInfo(const void* source) {
  const auto* h = static_cast<const BITMAPINFOHEADER*>(source);
  if (h == nullptr || h->biSize < 40 || h->biSize > 124) return nullptr;
  const int64_t height = h->biHeight < 0 ? -int64_t(h->biHeight) : h->biHeight;
  if (h->biWidth < 1 || h->biWidth > 16384 || height < 1 || height > 16384) return nullptr;
  if (h->biBitCount < 1 || h->biBitCount > 32) return nullptr;
  return h;
}

HPALETTE QelviewutilGetPalette(void) {
  const GlobalEnv* env = GetGlobalEnv();
  return env != nullptr ? env->hPalette : nullptr;
}

COLORREF QelviewutilPaletteColor(uint32_t color) {
  if (color == 0) return 0;
  const COLORREF rgb = color & 0x00FFFFFFu;
  return QelviewutilGetColorCount() == 256 ? rgb | 0x02000000u : rgb;
}

QelWord QelviewutilDmOp290(QelWord, uint16_t, uint16_t, QelWord, QelWord) { return 0; }
