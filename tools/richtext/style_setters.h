// Setting single attributes and style words of a view's text in the
// engine, the view's size steps, and the list of installed fonts.
#pragma once

#include <cstdint>

#include "rich_view.h"

enum : uint32_t {
  RICH_STYLE_BOLD = 1,
  RICH_STYLE_ITALIC = 2,
  RICH_STYLE_UNDERLINE = 4,
  RICH_STYLE_SUPERSCRIPT = 4096,
  RICH_STYLE_SUBSCRIPT = 8192,
};

// Sets (on) or clears one attribute over [start, end), or the selection
// (and the insertion style) when both are -1. Turning on what the whole
// range has, or off what none of it has, changes nothing; bold is always
// cleared when asked. Drawn with the view's draw mode.
void RichSetStyleFlag(HWND window, uint32_t attribute, int on, int32_t start, int32_t end);
// One style word (28 to 31) at the selection; word 30 with flag 1 marks the
// tool's link-style flag.
void RichSetStyleWord(RichView* view, int word, int flag, int16_t value);
// Size step of relative sizes: the current font's height from the view's
// base size and shift (a larger shift makes larger text).
void RichApplySizeShift(RichView* view, int32_t shift);
// The view window's LOGPIXELSY, measured once.
int32_t RichLogPixelsY(RichView* view);

// Installed fonts, sizes and the font dialog are in fonts.h.
#include "fonts.h"
