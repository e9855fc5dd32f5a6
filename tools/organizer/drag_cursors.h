// The tree's drag cursors as resource records, made at compile time: an
// arrow with one or two pages beside it, a plus for copies, and a barred
// circle for "no drop". Each is a 32 x 32 monochrome cursor image (hot spot,
// a header of twice the height, a black and white colour table, the picture
// rows then the mask rows, bottom-up) and a group record naming it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace org::cursors {

constexpr int kSide = 32;
constexpr size_t kRowBytes = kSide / 8;
constexpr size_t kImageBytes = 4 + 40 + 8 + 2 * kRowBytes * kSide;
constexpr size_t kGroupBytes = 20;

enum Mark : unsigned { kPage = 1, kPages = 2, kPlus = 4, kBarred = 8 };

constexpr bool Arrow(int x, int y) { return y < 18 && x <= y * 2 / 3; }
constexpr bool Page(int x, int y, int left, int top) { return x >= left && x < left + 9 && y >= top && y < top + 11; }
constexpr bool Plus(int x, int y) { return (x >= 25 && x <= 26 && y >= 21 && y <= 30) || (y >= 25 && y <= 26 && x >= 21 && x <= 30); }
constexpr bool Barred(int x, int y) {
  const int dx = 2 * x - 31, dy = 2 * y - 31, d2 = dx * dx + dy * dy;
  return d2 <= 26 * 26 && (d2 >= 19 * 19 || (dx + dy) * (dx + dy) <= 50);
}

constexpr bool Inside(unsigned marks, int x, int y) {
  if (marks & kBarred) return Barred(x, y);
  bool in = Arrow(x, y) || Page(x, y, 10, 18);
  if (marks & kPages) in = in || Page(x, y, 13, 15);
  if (marks & kPlus) in = in || Plus(x, y);
  return in;
}

template <size_t N>
constexpr void Put(std::array<uint8_t, N>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr std::array<uint8_t, kImageBytes> Image(unsigned marks, uint16_t hotX, uint16_t hotY) {
  std::array<uint8_t, kImageBytes> b{};
  Put(b, 0, hotX, 2);
  Put(b, 2, hotY, 2);
  Put(b, 4, 40, 4);
  Put(b, 8, kSide, 4);
  Put(b, 12, kSide * 2, 4);
  Put(b, 16, 1, 2);
  Put(b, 18, 1, 2);
  Put(b, 24, static_cast<uint32_t>(2 * kRowBytes * kSide), 4);
  b[48] = b[49] = b[50] = 255;  // black, then white
  const size_t picture = 52, mask = picture + kRowBytes * kSide;
  for (int row = 0; row < kSide; ++row) {
    for (int x = 0; x < kSide; ++x) {
      const size_t at = static_cast<size_t>(row) * kRowBytes + static_cast<size_t>(x / 8);
      const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
      if (Inside(marks, x, kSide - 1 - row)) {
        b[picture + at] = static_cast<uint8_t>(b[picture + at] | bit);
      } else {
        b[mask + at] = static_cast<uint8_t>(b[mask + at] | bit);
      }
    }
  }
  return b;
}

constexpr std::array<uint8_t, kGroupBytes> Group(uint16_t imageId) {
  std::array<uint8_t, kGroupBytes> b{};
  Put(b, 2, 2, 2);  // a group of cursors
  Put(b, 4, 1, 2);  // one image
  Put(b, 6, kSide, 2);
  Put(b, 8, kSide * 2, 2);
  Put(b, 10, 1, 2);
  Put(b, 12, 1, 2);
  Put(b, 14, static_cast<uint32_t>(kImageBytes - 4), 4);
  Put(b, 18, imageId, 2);
  return b;
}

}  // namespace org::cursors
