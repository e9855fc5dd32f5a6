// How much of a text goes on one printed page (see page_fit.h).
#include "page_fit.h"

namespace qelsetup {
namespace {

// Whether the first n characters of text, wrapped to width, are at most
// height high.
bool Fits(HDC dc, const char* text, int n, int width, int height) {
  RECT r = {0, 0, width, 0};
  return DrawText(dc, text, n, &r, kPageBodyFormat | DT_CALCRECT) <= height;
}

}  // namespace

// A search that halves its step until it pins the longest piece that fits.
int PageLength(HDC dc, const char* text, int remaining, int width, int height) {
  if (remaining <= 0) return 0;
  int n = remaining / 2, step = remaining / 4, previous = -1, result = -1;
  // Each try moves n or ends; the bound only guards against a measure that
  // changes its mind.
  for (int tries = 0; result < 0 && tries < 4 * remaining + 64; ++tries) {
    n = n < 0 ? 0 : n > remaining ? remaining : n;
    if (!Fits(dc, text, n, width, height)) {
      if ((step == 1 && previous < n) || n == 0) {
        result = previous;
      } else {
        previous = n;
        n -= step;
      }
    } else {
      if (step == 1 && n < previous) {
        result = n;
      } else if (n == remaining) {
        result = remaining;
      } else {
        previous = n;
        n += step;
      }
    }
    step = step / 2 < 2 ? 1 : step / 2;
  }
  if (result < 0) result = previous > 0 ? previous : 0;
  if (result < remaining) {
    // The page ends before the last white space at or before the searched
    // length; the next page begins with it.
    for (int k = result; k >= 1; --k) {
      if (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n') {
        result = k;
        break;
      }
    }
  }
  // A page on which not even one character fits still takes one, so that
  // printing always comes to an end.
  return result < 1 ? 1 : result;
}

}  // namespace qelsetup
