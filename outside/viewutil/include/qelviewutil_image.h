// Qelviewutil's part of the image control: the cells of a picture's grid
// (their records, the marking of a cell with the mouse), the rectangle a
// picture takes in its window, the crop band, freeing a picture and the
// encoded bytes of a picture record of the database.
//
// Image states are DisplayImageState blocks (qel/display.h). Cells are
// counted from 1 along the grid of the state's columns (u32 at 308) and
// rows (u32 at 312); a count of 0 is one cell.
//
// A cell record (QELVIEWUTIL_CELL_SIZE bytes, little-endian, owned by the
// library and kept until the picture's state is freed):
//   0 u16 and 2 u16: values the host sets; 6 u32: the event number of the
//   cell (0: the cell is not marked by the mouse); 10 u16 column; 14 u16
//   row; 18, 22, 26, 30, 34, 38 u32: values the host sets (34 and 38 are
//   also the offset ImageRectToWindow takes off); 42 u32: active (the
//   pointer is over a hit cell that has an event).
#pragma once

#include <cstdint>

#include "qelviewutil.h"
#include "windows.h"

enum : uint32_t {
  QELVIEWUTIL_CELL_SIZE = 46,
  QELVIEWUTIL_CELL_EVENT = 6,
  QELVIEWUTIL_CELL_COLUMN = 10,
  QELVIEWUTIL_CELL_ROW = 14,
  QELVIEWUTIL_CELL_ACTIVE = 42,
  // The marked-region value of a state (u32 at 324): nonzero lets a marked
  // cell send its event.
  QELVIEWUTIL_IMAGE_MARK_VALUE = 324,
};

// The record of the cell (column, row) of the state, made on first use; 0
// for a null state.
QELVIEWUTIL_API uint8_t* QelviewutilImageRotate(uint8_t* state, uint32_t column, uint32_t row);
// The state's marked-region value := value.
QELVIEWUTIL_API void QelviewutilImageSetValue(uint8_t* state, uint32_t value);
// Frees the state's picture (handle := -1) and forgets its cell records.
QELVIEWUTIL_API void QelviewutilFreeImage(uint8_t* state);

// The rectangle the picture takes in window (client coordinates): the
// client rectangle under fit, else the picture's size times the zoom at the
// offsets 316/320; size gets the picture's width and height. 0 (an empty
// rectangle and size) without a picture.
QELVIEWUTIL_API uint32_t QelviewutilGetImageRect(HWND window, const uint8_t* state, SIZE* size, RECT* rect);
// Invalidates (erasing) the whole of window, the picture's window, and
// answers in rect the rectangle the window takes in its parent's client
// area (on the screen for a window without a parent): the size the picture
// is shown in. 0 (an empty rectangle) without a window.
QELVIEWUTIL_API uint32_t QelviewutilInvalidateImage(HWND window, RECT* rect);
// Where a picture of width x height goes in client: the cell position of
// a 3 x 3 grid (1 to 9 row by row: 1 top-left, 5 centre, 9 bottom-right;
// 0 and any other value count as 5). offset gets the picture's top-left
// corner less the client's; a picture larger than the client on an axis
// starts at the client's edge there. 0 without client or offset.
QELVIEWUTIL_API uint32_t QelviewutilDrawImage(uint32_t position, const RECT* client, int32_t width, int32_t height,
                                              POINT* offset);
// Scales rect (view coordinates, the view viewWidth x viewHeight) into the
// picture's coordinates (size); an empty view leaves rect as it is.
QELVIEWUTIL_API void QelviewutilFitRect(int32_t viewWidth, int32_t viewHeight, const SIZE* size, RECT* rect);
// The window point where the picture's origin lies (the view's top-left
// corner) into origin. record is not read.
QELVIEWUTIL_API void QelviewutilImageOffset(const uint8_t* state, const uint8_t* record, const RECT* view,
                                            const SIZE* size, POINT* origin);
// The view's width and height into extent. record is not read.
QELVIEWUTIL_API void QelviewutilImageMsg7(const uint8_t* state, const uint8_t* record, const RECT* view,
                                          const SIZE* size, POINT* extent);

// A palette of the colours of a picture of at most 8 bits per pixel
// (header: a packed DIB): its colour table's entries in order (the
// header's count, or 2 to the power of its bits when 0; at most 256). The
// caller deletes it; 0 for a picture of more bits or no colours.
QELVIEWUTIL_API HPALETTE QelviewutilImageCopy(const BITMAPINFOHEADER* header);

// Palette mappings, kept by the library under a nonzero id until freed.
// A mapping of the colours of a picture of at most 8 bits per pixel
// (header: a packed DIB) to the nearest colours (squared RGB distance, the
// first of equal ones) of the palette value names: 1 the application
// palette (GlobalEnv.hPalette), any other value the GID of a database
// record of R, G, B triples (1 to 256 colours). 0 for a picture of more
// bits, or a palette that is missing, empty or damaged.
QELVIEWUTIL_API uint16_t QelviewutilMapPalette(const BITMAPINFOHEADER* header, uint32_t value);
// Replaces each entry of the header's colour table by its nearest colour
// of the mapping's palette and invalidates window (when given). An unknown
// mapping or a picture of more bits is left alone.
QELVIEWUTIL_API void QelviewutilApplyPalette(HWND window, uint16_t mapping, BITMAPINFOHEADER* header);
// Forgets the mapping (an unknown one is ignored).
QELVIEWUTIL_API void QelviewutilFreePaletteMapping(uint16_t mapping);

// The record of the cell under (x, y) in window when one was made, with
// its active word set when the cell has an event; 0 otherwise. The library
// remembers it as the window's hit.
QELVIEWUTIL_API uint8_t* QelviewutilImageHitTest(HWND window, uint8_t* state, int32_t x, int32_t y);
// Turns the feedback of the hit cell (an inverted frame) on or off. x and
// y are not read.
QELVIEWUTIL_API void QelviewutilDragImage(HWND window, uint8_t* state, uint8_t* hit, int32_t x, int32_t y);
// 1 when (x, y) lies in the window's last hit cell, else 0.
QELVIEWUTIL_API uint32_t QelviewutilScrollImage(HWND window, int32_t x, int32_t y);

// Draws (or, drawn again, removes) the band around the crop rectangle
// (u32 x4 at 328), or around the picture when there is none. value is the
// marked-region value; 0 draws the band all the same.
QELVIEWUTIL_API void QelviewutilDrawCrop(HWND window, const uint8_t* state, uint32_t value);
// Removes the shown crop band (flag 0x1000) from dc.
QELVIEWUTIL_API void QelviewutilEndCrop(HDC dc, const uint8_t* state);

// The encoded picture bytes of database record gid (a core-memory block the
// caller frees) with their length; 0 when the record is missing or empty.
QELVIEWUTIL_API uint8_t* QelviewutilImageZoom(uint32_t gid, uint32_t* length);
