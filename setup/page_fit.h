// How much of a text goes on one printed page.
#pragma once

#include "windows.h"

namespace qelsetup {

// How a page's body is drawn and measured: wrapped at words, tabs
// expanded, "&" drawn as it is.
constexpr UINT kPageBodyFormat = DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;

// The number of the remaining characters of text (at least 1 when any
// remain) that fill a body of width whose wrapped text may be height high,
// as dc measures it: the longest piece that fits, ended before the last
// white space of it when the text goes on.
int PageLength(HDC dc, const char* text, int remaining, int width, int height);

}  // namespace qelsetup
