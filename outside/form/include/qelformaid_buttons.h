// Qelformaid's help for drawing the titles of buttons and check boxes:
// measuring a title, where it goes, and drawing it with its mnemonic
// underlined, in the object's font.
#pragma once

#include <cstdint>

#include "qelformaid.h"

// The width of the widest line of text (lines end at CR or LF; "&" marks
// the next character as the mnemonic and takes no room, "&&" is one "&")
// in the object's font; *lines (may be null) gets the number of lines.
QELFORMAID_API int32_t QelformaidGetTextWidth(HDC dc, FormObject* object, const char* text, int32_t* lines);
// Where a title goes on a button: the top-left corner that centres the
// title's text box (in the object's font) in rect, into *at. 1, or 0
// without dc, rect or at.
QELFORMAID_API uint32_t QelformaidDrawStyledButton(HDC dc, FormObject* object, const char* text, const RECT* rect,
                                                   POINT* at);
// Draws a title at (x, y) in color, transparent, in the object's font,
// with its mnemonic underlined; lines one under another. 1, or 0 without
// dc or text.
QELFORMAID_API uint32_t QelformaidDrawButton(HDC dc, FormObject* object, const char* text, int32_t x, int32_t y,
                                             COLORREF color);
