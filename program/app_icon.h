// The program's icon 101: one 32 x 32 image with 16 colours (a white ring
// on a blue square), as the icon group record and the icon image record the
// resource reader takes, built at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace app_icon {

constexpr int kSide = 32;
constexpr size_t kXorBytes = kSide * kSide / 2;        // 4 bits a pixel
constexpr size_t kAndBytes = kSide * 4;                 // 1 bit a pixel, rows of 4 bytes
constexpr size_t kImageSize = 40 + 16 * 4 + kXorBytes + kAndBytes;
constexpr size_t kGroupSize = 6 + 14;
constexpr uint16_t kImageId = 1;

template <size_t N>
constexpr void Put16(std::array<uint8_t, N>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
template <size_t N>
constexpr void Put32(std::array<uint8_t, N>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Colour index of a pixel (top-down y): 1 blue, 15 white.
constexpr int PixelColour(int x, int y) {
  int dx = 2 * x + 1 - kSide, dy = 2 * y + 1 - kSide;  // twice the distance from the centre
  int d2 = dx * dx + dy * dy;
  return (d2 >= 14 * 14 && d2 <= 22 * 22) ? 15 : 1;
}

// The image: header (twice the height for the picture and its mask), the
// standard 16 colours, bottom-up picture rows, then an all-clear mask.
constexpr std::array<uint8_t, kImageSize> BuildImage() {
  std::array<uint8_t, kImageSize> b{};
  Put32(b, 0, 40);
  Put32(b, 4, kSide);
  Put32(b, 8, kSide * 2);
  Put16(b, 12, 1);
  Put16(b, 14, 4);
  Put32(b, 20, static_cast<uint32_t>(kXorBytes + kAndBytes));
  const uint8_t colours[16][3] = {{0, 0, 0},     {0, 0, 128},   {0, 128, 0},     {0, 128, 128},
                                  {128, 0, 0},   {128, 0, 128}, {128, 128, 0},   {192, 192, 192},
                                  {128, 128, 128}, {0, 0, 255}, {0, 255, 0},     {0, 255, 255},
                                  {255, 0, 0},   {255, 0, 255}, {255, 255, 0},   {255, 255, 255}};
  for (int i = 0; i < 16; ++i) {  // RGBQUAD: blue, green, red, 0
    b[40 + 4 * i] = colours[i][2];
    b[40 + 4 * i + 1] = colours[i][1];
    b[40 + 4 * i + 2] = colours[i][0];
  }
  size_t bits = 40 + 16 * 4;
  for (int row = 0; row < kSide; ++row) {
    int y = kSide - 1 - row;
    for (int x = 0; x < kSide; x += 2)
      b[bits + static_cast<size_t>(row) * (kSide / 2) + static_cast<size_t>(x / 2)] =
          static_cast<uint8_t>((PixelColour(x, y) << 4) | PixelColour(x + 1, y));
  }
  return b;
}

// The group record: reserved 0, type 1 (icons), one entry that names the
// image by its id.
constexpr std::array<uint8_t, kGroupSize> BuildGroup() {
  std::array<uint8_t, kGroupSize> b{};
  Put16(b, 2, 1);
  Put16(b, 4, 1);
  b[6] = kSide;
  b[7] = kSide;
  b[8] = 16;
  Put16(b, 10, 1);
  Put16(b, 12, 4);
  Put32(b, 14, static_cast<uint32_t>(kImageSize));
  Put16(b, 18, kImageId);
  return b;
}

}  // namespace app_icon
