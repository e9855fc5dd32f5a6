// The layout of a packed DIB as Qelpict reads and writes it: the checked
// shape of a header, and pixel access in top-down coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "windows.h"

namespace qelpict {

struct Shape {
  uint32_t headerSize = 0;
  uint32_t tableBytes = 0;  // colour table, or the three masks after a 40-byte header
  uint32_t colors = 0;      // colour-table entries
  int32_t width = 0;
  int32_t rows = 0;         // always positive
  bool topDown = false;
  uint32_t bits = 0;
  uint32_t compression = 0;
  uint32_t stride = 0;
  size_t total = 0;         // header + table + pixels
  uint32_t masks[3] = {};   // red, green, blue for 16 and 32 bits
};

// The shape of the DIB at h, or false when Qelpict does not take it.
bool ReadShape(const BITMAPINFOHEADER* h, Shape* out);

// A picture: the bytes of one packed DIB and its shape.
struct Dib {
  std::vector<uint8_t> bytes;
  Shape shape;

  BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
  uint8_t* Table() { return bytes.data() + shape.headerSize; }
  uint8_t* Row(int32_t y) {
    const int32_t stored = shape.topDown ? y : shape.rows - 1 - y;
    return bytes.data() + shape.headerSize + shape.tableBytes + size_t(stored) * shape.stride;
  }
  // The raw pixel value (index or packed colour) at (x, y) from the top left.
  uint32_t Get(int32_t x, int32_t y);
  void Set(int32_t x, int32_t y, uint32_t value);
  // The pixel's colour as 0x00RRGGBB.
  uint32_t Rgb(int32_t x, int32_t y);
};

// A new picture with src's header, colour table and masks, width x rows
// pixels (zero), its orientation kept.
bool MakeLike(const Dib& src, int32_t width, int32_t rows, Dib* out);
// A new 24-bit picture of the same size and colours.
bool To24(Dib& src, Dib* out);

}  // namespace qelpict
