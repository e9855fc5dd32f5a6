// The view's drag cursors, drawn as rows of characters and turned into
// cursor resource records at compile time: '#' black, 'o' white, anything
// else shows what lies below. The picture is 32 x 32 (rows left out at the
// bottom are see-through).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plat/cursor_template.h"

namespace rich_cursors {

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

constexpr char CellOf(const Art& art, int x, int y) {
  if (y >= static_cast<int>(art.size())) return ' ';
  const std::string_view row = art[static_cast<size_t>(y)];
  return x < static_cast<int>(row.size()) ? row[static_cast<size_t>(x)] : ' ';
}

constexpr std::array<uint8_t, qelcursor::kImageBytes> Image(const Art& art, uint16_t hotX, uint16_t hotY) {
  return qelcursor::Image(
      [&art](int x, int y) {
        const char c = CellOf(art, x, y);
        return c == '#' ? qelcursor::kBlack : c == 'o' ? qelcursor::kWhite : qelcursor::kSeeThrough;
      },
      hotX, hotY);
}

constexpr auto Group(uint16_t imageId) { return qelcursor::Group(imageId); }

}  // namespace rich_cursors
