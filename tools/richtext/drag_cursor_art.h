// The view's drag cursors, drawn as rows of characters and turned into
// cursor resource records at compile time: '#' black, 'o' white, anything
// else shows what lies below. The picture is 32 x 32 (rows left out at the
// bottom are see-through); the record is the hot spot, an information header
// of twice the height, a black and white colour table, then the picture
// (XOR) rows and the mask (AND) rows, bottom-up, as the resource reader takes
// a monochrome cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rich_cursors {

constexpr int kSide = 32;
constexpr size_t kRowBytes = kSide / 8;
constexpr size_t kTableAt = 4 + 40;
constexpr size_t kPictureAt = kTableAt + 8;
constexpr size_t kImageBytes = kPictureAt + 2 * kRowBytes * kSide;
constexpr size_t kGroupBytes = 20;

using Art = std::array<std::string_view, 20>;

// An arrow with its tip at the top left and a sheet under it: the move.
constexpr Art kMoveArt = {
    "#",
    "##",
    "#o#",
    "#oo#",
    "#ooo#",
    "#oooo#",
    "#ooooo#",
    "#oooooo#",
    "#ooooooo#",
    "#oooo#####",
    "#oo#oo#",
    "#o# #oo#",
    "##  #oo#",
    "     #oo#",
    "     #oo###########",
    "      ## #ooooooo#",
    "         #ooooooo#",
    "         #ooooooo#",
    "         #ooooooo#",
    "         #########",
};

// The same arrow with a plus on the sheet: the copy.
constexpr Art kCopyArt = {
    "#",
    "##",
    "#o#",
    "#oo#",
    "#ooo#",
    "#oooo#",
    "#ooooo#",
    "#oooooo#",
    "#ooooooo#",
    "#oooo#####",
    "#oo#oo#",
    "#o# #oo#",
    "##  #oo#",
    "     #oo#",
    "     #oo###########",
    "      ## #ooo#ooo#",
    "         #o#####o#",
    "         #ooo#ooo#",
    "         #ooo#ooo#",
    "         #########",
};

template <size_t N>
constexpr void Put(std::array<uint8_t, N>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr char CellOf(const Art& art, int x, int y) {
  if (y >= static_cast<int>(art.size())) return ' ';
  const std::string_view row = art[static_cast<size_t>(y)];
  return x < static_cast<int>(row.size()) ? row[static_cast<size_t>(x)] : ' ';
}

constexpr std::array<uint8_t, kImageBytes> Image(const Art& art, uint16_t hotX, uint16_t hotY) {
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
      const char c = CellOf(art, x, y);
      if (c == 'o') b[kPictureAt + at] = static_cast<uint8_t>(b[kPictureAt + at] | bit);
      if (c != '#' && c != 'o') b[mask + at] = static_cast<uint8_t>(b[mask + at] | bit);
    }
  }
  return b;
}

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

}  // namespace rich_cursors
