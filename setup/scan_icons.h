// The eight frames of the scan dialog's animation: 32 x 32 icons of 16
// colours, a ring of eight dots of which one, moving on each frame, is lit.
// Built at compile time as the icon group and icon image records the
// resource reader takes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace scan_icons {

constexpr int kSide = 32;
constexpr int kFrames = 8;
constexpr size_t kXorBytes = kSide * kSide / 2;  // 4 bits a pixel
constexpr size_t kAndBytes = kSide * 4;          // 1 bit a pixel, rows of 4 bytes
constexpr size_t kImageSize = 40 + 16 * 4 + kXorBytes + kAndBytes;
constexpr size_t kGroupSize = 6 + 14;

constexpr int kDots[kFrames][2] = {{16, 6}, {23, 9}, {26, 16}, {23, 23}, {16, 26}, {9, 23}, {6, 16}, {9, 9}};
constexpr uint8_t kClear = 0, kDot = 1, kLit = 12;  // black (masked out), dark blue, red

template <size_t N>
constexpr void Put16(std::array<uint8_t, N>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
template <size_t N>
constexpr void Put32(std::array<uint8_t, N>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Colour index of pixel (x, y), y from the top, in frame.
constexpr uint8_t Pixel(int frame, int x, int y) {
  for (int d = 0; d < kFrames; ++d) {
    int dx = x - kDots[d][0], dy = y - kDots[d][1];
    if (dx * dx + dy * dy <= 9) return d == frame ? kLit : kDot;
  }
  return kClear;
}

// One frame's image: header (twice the height for picture and mask), the 16
// standard colours, bottom-up picture rows, then the mask (1 where clear).
constexpr std::array<uint8_t, kImageSize> BuildImage(int frame) {
  std::array<uint8_t, kImageSize> b{};
  Put32(b, 0, 40);
  Put32(b, 4, kSide);
  Put32(b, 8, kSide * 2);
  Put16(b, 12, 1);
  Put16(b, 14, 4);
  Put32(b, 20, static_cast<uint32_t>(kXorBytes + kAndBytes));
  constexpr uint8_t colours[16][3] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                                      {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
                                      {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                      {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  for (size_t i = 0; i < 16; ++i) {  // blue, green, red, 0
    b[40 + 4 * i] = colours[i][2];
    b[40 + 4 * i + 1] = colours[i][1];
    b[40 + 4 * i + 2] = colours[i][0];
  }
  const size_t bits = 40 + 16 * 4, mask = bits + kXorBytes;
  for (int row = 0; row < kSide; ++row) {
    int y = kSide - 1 - row;
    for (int x = 0; x < kSide; ++x) {
      uint8_t c = Pixel(frame, x, y);
      size_t at = bits + static_cast<size_t>(row) * (kSide / 2) + static_cast<size_t>(x / 2);
      b[at] = static_cast<uint8_t>(b[at] | (x % 2 == 0 ? c << 4 : c));
      if (c == kClear) b[mask + static_cast<size_t>(row) * 4 + static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return b;
}

// The group record of one frame: one entry naming image imageId.
constexpr std::array<uint8_t, kGroupSize> BuildGroup(uint16_t imageId) {
  std::array<uint8_t, kGroupSize> b{};
  Put16(b, 2, 1);
  Put16(b, 4, 1);
  b[6] = kSide;
  b[7] = kSide;
  b[8] = 16;
  Put16(b, 10, 1);
  Put16(b, 12, 4);
  Put32(b, 14, static_cast<uint32_t>(kImageSize));
  Put16(b, 18, imageId);
  return b;
}

}  // namespace scan_icons
