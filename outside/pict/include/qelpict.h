// Qelpict: the bitmap library of the image control. A picture is a packed
// DIB held by the library under a 16-bit handle (-1 is no picture); the
// display tool makes handles from the DIBs the image codecs answer, reads
// their bitmap information, and changes them in place.
//
// Pictures: a BITMAPINFOHEADER (biSize 40 to 124), its colour table (or
// three masks for BI_BITFIELDS with a 40-byte header), then the rows, each
// padded to 4 bytes, bottom-up (top-down for a negative height). Accepted:
// 1, 4, 8, 16, 24 and 32 bits per pixel, BI_RGB (and BI_BITFIELDS for 16 and
// 32 bits), sides of 1 to 16384 pixels, at most 256 colour-table entries.
// Anything else is refused: no handle, no change.
//
// Ownership: the library copies what it is given and owns every picture; a
// handle lives until IMG_delete_bitmap. The pointer IMG_bitmap_info answers
// stays valid until the handle's picture next changes (rotate, flip,
// invert, sharpen, grey) or is deleted; the caller never frees it.
#pragma once

#include <cstdint>

#include "windows.h"

#define QELPICT_API extern "C" __attribute__((visibility("default")))

enum : int16_t { IMG_NO_HANDLE = -1 };

// A new handle holding a copy of the packed DIB (only as many bytes as its
// header describes are read); IMG_NO_HANDLE when refused or when every
// handle is taken.
QELPICT_API int16_t IMG_create_handle(const BITMAPINFOHEADER* dib);
// A new handle holding a copy of the picture's crop rectangle (the whole
// picture when none is set); the new picture has no crop rectangle.
QELPICT_API int16_t IMG_copy_handle(int16_t handle);
// The picture's packed DIB, or 0 for a handle that holds none.
QELPICT_API BITMAPINFOHEADER* IMG_bitmap_info(int16_t handle);
// Frees the picture. 1, or 0 for a handle that holds none.
QELPICT_API uint32_t IMG_delete_bitmap(int16_t handle);
// The part of the picture that IMG_copy_handle takes (pixels from the top
// left). A rectangle reaching past the picture is cut to it; an empty one
// (after the cut) selects the whole picture. 1, or 0 for a bad handle.
QELPICT_API uint32_t IMG_set_croprect(int16_t handle, int32_t x, int32_t y, int32_t width, int32_t height);
// Turns the picture clockwise by degrees: a multiple of 90 (negative turns
// back); any other angle is refused. 1 when done.
QELPICT_API uint32_t IMG_rotate_bitmap(int16_t handle, int32_t degrees);
// Mirrors the picture left to right (x) or top to bottom (y).
QELPICT_API uint32_t IMG_flip_bitmapx(int16_t handle);
QELPICT_API uint32_t IMG_flip_bitmapy(int16_t handle);
// The negative: every colour c becomes 255 - c (colour-table entries of
// palette pictures, the pixels of the others).
QELPICT_API uint32_t IMG_invert_bitmap(int16_t handle);
// Sharpens by amount (1 to 100 percent of a 3 x 3 Laplacian added to each
// pixel); a palette picture first becomes a 24-bit one. 0 leaves it.
QELPICT_API uint32_t IMG_sharpen_bitmap(int16_t handle, int32_t amount);
// Turns every colour to its grey level (0.299 R + 0.587 G + 0.114 B).
QELPICT_API uint32_t IMG_color_gray(int16_t handle);
// The library's switch for automatic colour matching, one for the whole
// process. On (the default): a picture's colours are matched to the screen
// by their RGB values. Off: on a palette screen, a picture of at most 8 bits
// per pixel is drawn with its colour indexes going straight into the palette
// selected in the device context, without matching. Nonzero switches it on.
QELPICT_API void IMGLOW_autocolor(uint32_t on);
// 1 while the switch is on, else 0.
QELPICT_API uint32_t IMGLOW_get_autocolor(void);
// Number of pictures held (for tests).
QELPICT_API uint32_t IMG_count_handles(void);
