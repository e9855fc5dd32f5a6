// Monochrome 32 x 32 cursor resources made at compile time, in the layout
// the resource reader takes: an image record (hot spot, an information
// header of twice the height, a black and white colour table, then the
// picture (XOR) rows and the mask (AND) rows, bottom-up) and a group record
// naming it. A tool draws each picture as a function of (x, y), y from the
// top, giving one cell of the picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qelcursor {

constexpr int kSide = 32;
constexpr size_t kRowBytes = kSide / 8;
constexpr size_t kTableAt = 4 + 40;
constexpr size_t kPictureAt = kTableAt + 8;
constexpr size_t kImageBytes = kPictureAt + 2 * kRowBytes * kSide;
constexpr size_t kGroupBytes = 20;

enum Cell : uint8_t { kSeeThrough, kBlack, kWhite };

template <size_t N>
constexpr void Put(std::array<uint8_t, N>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The image record of the picture `cell(x, y)` draws.
template <class CellOf>
constexpr std::array<uint8_t, kImageBytes> Image(CellOf cell, uint16_t hotX, uint16_t hotY) {
  std::array<uint8_t, kImageBytes> b{};
  Put(b, 0, hotX, 2);
  Put(b, 2, hotY, 2);
  Put(b, 4, 40, 4);
  Put(b, 8, kSide, 4);
  Put(b, 12, kSide * 2, 4);
  Put(b, 16, 1, 2);
  Put(b, 18, 1, 2);
  Put(b, 24, static_cast<uint32_t>(2 * kRowBytes * kSide), 4);
  b[kTableAt + 4] = b[kTableAt + 5] = b[kTableAt + 6] = 255;  // entry 0 black, entry 1 white
  const size_t mask = kPictureAt + kRowBytes * kSide;
  for (int y = 0; y < kSide; ++y) {
    const size_t row = static_cast<size_t>(kSide - 1 - y) * kRowBytes;
    for (int x = 0; x < kSide; ++x) {
      const size_t at = row + static_cast<size_t>(x / 8);
      const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
      const Cell c = cell(x, y);
      if (c == kWhite) b[kPictureAt + at] = static_cast<uint8_t>(b[kPictureAt + at] | bit);
      if (c == kSeeThrough) b[mask + at] = static_cast<uint8_t>(b[mask + at] | bit);
    }
  }
  return b;
}

// The group record of one image, `imageId`.
constexpr std::array<uint8_t, kGroupBytes> Group(uint16_t imageId) {
  std::array<uint8_t, kGroupBytes> b{};
  Put(b, 2, 2, 2);  // a group of cursors
  Put(b, 4, 1, 2);  // of one image
  Put(b, 6, kSide, 2);
  Put(b, 8, kSide * 2, 2);
  Put(b, 10, 1, 2);
  Put(b, 12, 1, 2);
  Put(b, 14, static_cast<uint32_t>(kImageBytes - 4), 4);
  Put(b, 18, imageId, 2);
  return b;
}

}  // namespace qelcursor
