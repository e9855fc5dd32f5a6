// The tree's drag cursors as resource records, made at compile time: an
// arrow with one or two pages beside it, a plus for copies, and a barred
// circle for "no drop", white on see-through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "plat/cursor_template.h"

namespace org::cursors {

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

constexpr std::array<uint8_t, qelcursor::kImageBytes> Image(unsigned marks, uint16_t hotX, uint16_t hotY) {
  return qelcursor::Image(
      [marks](int x, int y) { return Inside(marks, x, y) ? qelcursor::kWhite : qelcursor::kSeeThrough; }, hotX, hotY);
}

constexpr auto Group(uint16_t imageId) { return qelcursor::Group(imageId); }

}  // namespace org::cursors
