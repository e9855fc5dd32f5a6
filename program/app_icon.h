// The program's icon 101: one 32 x 32 image with 16 colours (a white ring
// on a blue square), as the icon group record and the icon image record the
// resource reader takes, built at compile time.
#pragma once

#include "plat/resources.h"

namespace app_icon {

constexpr int kSide = kQelIconSide;
constexpr uint16_t kImageId = 1;

// Colour index of a pixel (top-down y): 1 blue, 15 white.
constexpr int PixelColour(int x, int y) {
  int dx = 2 * x + 1 - kSide, dy = 2 * y + 1 - kSide;  // twice the distance from the centre
  int d2 = dx * dx + dy * dy;
  return (d2 >= 14 * 14 && d2 <= 22 * 22) ? 15 : 1;
}

// The image, every pixel drawn (the mask is all clear of background).
constexpr auto BuildImage() {
  return QelIconImage16([](int x, int y) { return PixelColour(x, y); }, [](int, int) { return false; });
}

constexpr auto BuildGroup() { return QelIconGroup(kImageId); }

}  // namespace app_icon
