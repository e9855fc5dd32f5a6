// Qelviewutil's drawing primitives for buttons and check boxes: frames by
// edge, shades, the disabled pattern, pictures copied, drawn through their
// mask, as a silhouette and greyed, memory DCs, and labels with their
// mnemonic marked.
//
// Pictures are QelArt records of qelviewutil.h: a 24-bit image and, for a
// transparent picture, a mask (white = shown). The copies the drawing
// calls make of a picture (its colour and mask bitmaps, its grey copy) are
// kept with it until it is freed.
#pragma once

#include <cstdint>

#include "qelviewutil.h"
#include "windows.h"

// Edges of a frame: the border flags (1 left, 2 top, 4 right, 8 bottom;
// 3 left and top, 12 right and bottom, 15 all four). Each edge is width
// pixels thick, drawn inward from rect's side, in color.
enum : uint32_t { QELVIEWUTIL_EDGE_LEFT = 1, QELVIEWUTIL_EDGE_TOP = 2, QELVIEWUTIL_EDGE_RIGHT = 4,
                  QELVIEWUTIL_EDGE_BOTTOM = 8 };
QELVIEWUTIL_API void QelviewutilDrawFrame(HDC dc, const RECT* rect, uint32_t edges, COLORREF color, int32_t width);
// Shades rect: a negative shade darkens each pixel to -shade/256 of its
// brightness (-143 about half, -233 a little), a positive one lightens it
// toward white by shade/256; 0 leaves it.
QELVIEWUTIL_API void QelviewutilFillShade(HDC dc, const RECT* rect, int32_t shade);
// The disabled pattern: every other pixel of rect (a checkerboard starting
// at its top-left corner) takes color.
QELVIEWUTIL_API void QelviewutilDrawArtInRect(HDC dc, const RECT* rect, COLORREF color);
// A picture at (x, y): copied whole (SRCCOPY); through its mask (the mask
// with SRCAND, then the picture with the inverting copy), or copied when
// it has none; its silhouette (the shown pixels black, with SRCAND); its
// grey copy, through the mask when it has one. 1, or 0 without picture.
QELVIEWUTIL_API uint32_t QelviewutilBlitArt(HDC dc, QelArt* art, int32_t x, int32_t y);
QELVIEWUTIL_API uint32_t QelviewutilBlitArtMask(HDC dc, QelArt* art, int32_t x, int32_t y);
QELVIEWUTIL_API uint32_t QelviewutilBlitSilhouette(HDC dc, QelArt* art, int32_t x, int32_t y);
QELVIEWUTIL_API uint32_t QelviewutilDrawArt(HDC dc, QelArt* art, int32_t x, int32_t y);
// Makes the picture's grey copy (once); 1, or 0 without picture.
QELVIEWUTIL_API uint32_t QelviewutilPrepareArt(QelArt* art);
// A memory DC compatible with dc holding a width x height bitmap (the
// caller ends it with QelviewutilDeleteMemDC, which deletes the bitmap).
QELVIEWUTIL_API HDC QelviewutilCreateMemDC(HDC dc, int32_t width, int32_t height);
QELVIEWUTIL_API void QelviewutilDeleteMemDC(HDC memory);
// A label for a title: every "&" doubled, then the first letter equal to
// mnemonic (case-blind) marked with "&", into dest (size bytes, always
// ended). The length written.
QELVIEWUTIL_API uint32_t QelviewutilMakeLabel(char* dest, uint32_t size, const char* title, uint8_t mnemonic);
// Width of text in the font selected into dc.
QELVIEWUTIL_API int32_t QelviewutilTextWidth(HDC dc, const char* text);
