// Qelviewutil's help for form windows and controls: fonts, the messages
// form windows hand on (palette, size and focus), backgrounds, hit tests,
// the spin field's arrow strip, cascade cells, caches, image windows,
// window pictures, framed group art and tabbed text with its effect.
#pragma once

#include <cstdint>

#include "qelviewutil_drawing.h"
#include "windows.h"

// ---- Fonts ----------------------------------------------------------------------

// The default font id (0) and the default font (the system's GUI font).
QELVIEWUTIL_API uint32_t QelviewutilGetDefaultFontId(void);
QELVIEWUTIL_API HFONT QelviewutilGetDefaultFont(void);
// A font made from a font id and a description word: its second byte the
// size in points (0: 8), bit 16 bold, bit 24 the fixed (not scaled) size.
// Id 1 is a fixed-pitch face, any other id the sans-serif face. The caller
// deletes it (DeleteObject); 0 when it cannot be made.
QELVIEWUTIL_API HFONT QelviewutilCreateFont(uint32_t fontId, uint32_t description);

// ---- Messages of form windows ------------------------------------------------------

// Messages form windows hand on: WM_QUERYNEWPALETTE and WM_PALETTECHANGED
// realise the shared palette (256 colours) and answer 1 when it changed;
// 2265 (a form window was sized) and 2266 (it took the focus) are counted
// (QelviewutilGetMessageCount); every other message answers 0.
enum : UINT { QELVIEWUTIL_MSG_SIZED = 2265, QELVIEWUTIL_MSG_FOCUSED = 2266 };
QELVIEWUTIL_API LRESULT QelviewutilHandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
QELVIEWUTIL_API uint32_t QelviewutilGetMessageCount(UINT msg);

// ---- Backgrounds, hit tests, cascade cells --------------------------------------

// Fills rect with the window colour.
QELVIEWUTIL_API void QelviewutilClearBackground(HDC dc, const RECT* rect);
// Nonzero when the client point (x, y) lies in the window's client area.
QELVIEWUTIL_API uint32_t QelviewutilHitTest(HWND hwnd, int32_t x, int32_t y);
// Coordinate of cell index (0, 1, 2) of a three-cell division of extent
// for a window of size: cell 0 at 0, cell 1 centred, cell 2 at the end
// (extent - size); never below 0.
QELVIEWUTIL_API int32_t QelviewutilPlaceCascade(int32_t extent, int32_t size, int32_t index);
// Forgets every cached picture (held ones stay valid), so a retried
// allocation finds the memory they used.
QELVIEWUTIL_API void QelviewutilReleaseCaches(void);

// ---- The spin field's arrow strip --------------------------------------------------

// The strip's width for a window: two thirds of SM_CXVSCROLL.
QELVIEWUTIL_API int32_t QelviewutilSpinWidth(void);
// Paints the strip in the window's non-client area on the right: two
// arrows, pressed: 0 none, 1 the upper one, 2 the lower one.
QELVIEWUTIL_API void QelviewutilPaintSpin(HWND hwnd, uint32_t pressed);

// ---- Image windows and window pictures -----------------------------------------

// The interval (ms) an image of that format is driven at: 100 for GIF
// (animation), 17 otherwise.
QELVIEWUTIL_API uint32_t QelviewutilGetImageInterval(uint16_t format);
// Sizes an image window to a picture of width x height (client size).
QELVIEWUTIL_API void QelviewutilSizeImageWindow(HWND hwnd, int32_t width, int32_t height);
// The picture a form window of that id and title is made with: noted as
// the most recent form (QelviewutilNoteRecentForm).
QELVIEWUTIL_API void QelviewutilSetWindowArt(uint32_t formId, const char* title);

// ---- Group art and text effects --------------------------------------------------------

// A framed group: the frame style (1 sunken, 2 raised, any other a line)
// drawn around rect with the highlight and shadow colours (0: the system
// ones), the inside filled with fill (0: not filled).
QELVIEWUTIL_API void QelviewutilTileArt(HDC dc, const RECT* rect, uint32_t frameStyle, COLORREF highlight,
                                        COLORREF shadow, COLORREF fill);
// The text effect of a colour record (attribute 143): its effect colour at
// byte 26 drawn one pixel right and down of the text (a shadow) with the
// tab stops; the text itself is drawn by the caller.
QELVIEWUTIL_API void QelviewutilDrawTabbedText(HDC dc, int32_t x, int32_t y, const char* text, int32_t length,
                                               int32_t tabCount, const int32_t* tabs, const uint8_t* colors);
