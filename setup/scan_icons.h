// The eight frames of the scan dialog's animation: a ring of eight dots of
// which one, moving on each frame, is lit.
#pragma once

#include "plat/resources.h"

namespace scan_icons {

constexpr int kFrames = 8;
constexpr int kDots[kFrames][2] = {{16, 6}, {23, 9}, {26, 16}, {23, 23}, {16, 26}, {9, 23}, {6, 16}, {9, 9}};
constexpr BYTE kClear = 0, kDot = 1, kLit = 12;  // black (masked out), dark blue, red

// Colour index of pixel (x, y) in frame.
constexpr BYTE Pixel(int frame, int x, int y) {
  for (int d = 0; d < kFrames; ++d) {
    int dx = x - kDots[d][0], dy = y - kDots[d][1];
    if (dx * dx + dy * dy <= 9) return d == frame ? kLit : kDot;
  }
  return kClear;
}

constexpr auto BuildImage(int frame) {
  return QelIconImage16([frame](int x, int y) { return Pixel(frame, x, y); },
                        [frame](int x, int y) { return Pixel(frame, x, y) == kClear; });
}

}  // namespace scan_icons
