// The screen's colours for one display test: the platform screen in a
// colour mode, the display tool's shared colour count as that screen gives
// it, the colour depth and the application palette the test names, and the
// bitmap library's colour matching; each as it was afterwards.
#pragma once

#include <vector>

#include "display_internal.h"
#include "plat/screen_caps.h"
#include "qel/display.h"
#include "qel/global_env.h"
#include "qelpict.h"
#include "qelviewutil.h"

namespace display_test {

// A logical palette of the colours.
inline HPALETTE PaletteOf(const std::vector<COLORREF>& colours) {
  struct {
    WORD version = 0x300, count = 0;
    PALETTEENTRY entries[256];
  } logical;
  for (COLORREF c : colours)
    if (logical.count < 256) logical.entries[logical.count++] = PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0};
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical));
}

class ScreenColours {
 public:
  // palette: the application palette for the test (deleted afterwards), or
  // nullptr to keep the one there is.
  ScreenColours(plat::ScreenColors colors, uint32_t colorBits, HPALETTE palette = nullptr)
      : saved_(plat::ScreenGetCaps()), palette_(palette) {
    GlobalEnv* env = GetGlobalEnv();
    bits_ = env->colorBits;
    before_ = env->hPalette;
    colours_ = DisplaySharedGet32(display::D().shared, DISPLAY_SHARED_COLORS);
    plat::ScreenSetCaps({saved_.width, saved_.height, colors});
    DisplaySharedSet32(display::D().shared, DISPLAY_SHARED_COLORS, QelviewutilGetColorCount());
    env->colorBits = colorBits;
    if (palette_ != nullptr) env->hPalette = palette_;
  }
  ~ScreenColours() {
    GlobalEnv* env = GetGlobalEnv();
    env->colorBits = bits_;
    env->hPalette = before_;
    if (palette_ != nullptr) DeleteObject(palette_);
    DisplaySharedSet32(display::D().shared, DISPLAY_SHARED_COLORS, colours_);
    IMGLOW_autocolor(1);
    plat::ScreenSetCaps(saved_);
  }
  ScreenColours(const ScreenColours&) = delete;
  ScreenColours& operator=(const ScreenColours&) = delete;

 private:
  plat::ScreenCaps saved_;
  HPALETTE palette_;
  HPALETTE before_ = nullptr;
  uint32_t bits_ = 0;
  uint32_t colours_ = 0;
};

}  // namespace display_test
