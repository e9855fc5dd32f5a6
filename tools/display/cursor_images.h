// The tool's cursors as the resource reader takes them, built at compile
// time: a 32 x 32 monochrome image (hot spot, header of twice the height,
// black and white colour table, picture rows then mask rows, bottom-up) and
// a group record naming it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cursor_images {

constexpr int kSide = 32;
constexpr size_t kRowBytes = kSide / 8;
constexpr size_t kImageSize = 4 + 40 + 2 * 4 + 2 * kRowBytes * kSide;
constexpr size_t kGroupSize = 6 + 14;

enum Shape { kHourglass, kArrowPlus, kNoEntry, kHand };

template <size_t N>
constexpr void Put16(std::array<uint8_t, N>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
template <size_t N>
constexpr void Put32(std::array<uint8_t, N>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Whether pixel (x, y), from the top left, belongs to the shape.
constexpr bool Inside(Shape s, int x, int y) {
  switch (s) {
    case kHourglass: {
      if (y < 2 || y > 29 || x < 6 || x > 25) return false;
      const int half = y < 16 ? 15 - y : y - 16;  // 13 at the rims, 0 at the waist
      return x >= 15 - half && x <= 16 + half;
    }
    case kArrowPlus:
      if (x <= y * 2 / 3 && y < 20) return true;
      return (x >= 20 && x <= 22 && y >= 16 && y <= 28) || (y >= 21 && y <= 23 && x >= 15 && x <= 27);
    case kNoEntry: {
      const int dx = 2 * x - 31, dy = 2 * y - 31, d2 = dx * dx + dy * dy;
      return (d2 <= 28 * 28 && d2 >= 20 * 20) || (d2 <= 28 * 28 && (dx - dy) * (dx - dy) <= 2 * 36);
    }
    case kHand:
      return (x >= 10 && x <= 21 && y >= 12 && y <= 28) || (x >= 10 && x <= 13 && y >= 2 && y <= 12);
  }
  return false;
}

// The image: hot spot, then the picture (1 = white inside the shape) and the
// mask (0 = shown inside the shape).
constexpr std::array<uint8_t, kImageSize> BuildImage(Shape s, uint16_t hotX, uint16_t hotY) {
  std::array<uint8_t, kImageSize> b{};
  Put16(b, 0, hotX);
  Put16(b, 2, hotY);
  Put32(b, 4, 40);
  Put32(b, 8, kSide);
  Put32(b, 12, kSide * 2);
  Put16(b, 16, 1);
  Put16(b, 18, 1);
  Put32(b, 24, static_cast<uint32_t>(2 * kRowBytes * kSide));
  // Colour table: black, white.
  b[44 + 4] = b[44 + 5] = b[44 + 6] = 255;
  const size_t xorAt = 4 + 40 + 8, andAt = xorAt + kRowBytes * kSide;
  for (int row = 0; row < kSide; ++row) {
    const int y = kSide - 1 - row;
    for (int x = 0; x < kSide; ++x) {
      const size_t at = static_cast<size_t>(row) * kRowBytes + static_cast<size_t>(x / 8);
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      if (Inside(s, x, y)) {
        b[xorAt + at] = static_cast<uint8_t>(b[xorAt + at] | bit);
      } else {
        b[andAt + at] = static_cast<uint8_t>(b[andAt + at] | bit);
      }
    }
  }
  return b;
}

constexpr std::array<uint8_t, kGroupSize> BuildGroup(uint16_t imageId) {
  std::array<uint8_t, kGroupSize> b{};
  Put16(b, 2, 2);  // cursors
  Put16(b, 4, 1);
  Put16(b, 6, kSide);
  Put16(b, 8, kSide * 2);
  Put16(b, 10, 1);
  Put16(b, 12, 1);
  Put32(b, 14, static_cast<uint32_t>(kImageSize - 4));
  Put16(b, 18, imageId);
  return b;
}

}  // namespace cursor_images
