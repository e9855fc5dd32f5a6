// Checked DIB shapes and pixel access.
#include "dib_layout.h"

#include <cstring>

namespace qelpict {

namespace {

// Checks a DIB header and turns it into a Shape of sizes and masks, then reads and writes pixels
// by that Shape. ReadShape is the gate: MakeLike and To24 also build their results as header bytes
// first and pass them through it, so the Shape they store agrees with its bytes. Get and Set move
// raw values, while Rgb resolves them through the colour table or the masks. Coordinates aren't
// checked against the picture; callers must stay within it.
constexpr int32_t kMaxSide = 16384;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A mask's value scaled to 0..255.
uint32_t Channel(uint32_t value, uint32_t mask) {
  // A zero mask has no lowest set bit for the loop below to find.
  if (mask == 0) return 0;
  uint32_t shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  // Scales by the mask's own maximum: value 0x4000 under mask 0x7C00 gives 16 of 31, and 16 * 255
  // / 31 is 131.
  const uint32_t max = mask >> shift;
  return ((value & mask) >> shift) * 255u / max;
}

}  // namespace

bool ReadShape(const BITMAPINFOHEADER* h, Shape* out) {
  if (h == nullptr || h->biSize < 40 || h->biSize > 124 || h->biPlanes != 1) return false;
  Shape s;
  s.headerSize = h->biSize;
  s.width = h->biWidth;
  s.topDown = h->biHeight < 0;
  // The height's magnitude without overflow for the most negative value.
  const int64_t rows = h->biHeight < 0 ? -int64_t(h->biHeight) : int64_t(h->biHeight);
  // These limits keep the later sums in range: at most 65536 bytes a row and 16384 rows make 1 GiB
  // of pixels.
  if (s.width <= 0 || s.width > kMaxSide || rows <= 0 || rows > kMaxSide) return false;
  s.rows = static_cast<int32_t>(rows);
  s.bits = h->biBitCount;
  s.compression = h->biCompression;
  switch (s.bits) {
    case 1: case 4: case 8: case 24:
      if (s.compression != BI_RGB) return false;
      break;
    case 16: case 32:
      if (s.compression != BI_RGB && s.compression != BI_BITFIELDS) return false;
      break;
    default:
      return false;
  }
  s.colors = h->biClrUsed;
  if (s.colors == 0 && s.bits <= 8) s.colors = 1u << s.bits;
  if (s.colors > 256) return false;
  s.tableBytes = s.colors * 4;
  if (s.compression == BI_BITFIELDS) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(h);
    // The masks sit at offset 40 in both cases, but after a 40-byte header they are extra bytes
    // that push the pixels back by 12, while longer headers contain them.
    if (s.headerSize == 40) {
      for (int i = 0; i < 3; ++i) s.masks[i] = Le32(base + 40 + 4 * i);
      s.tableBytes += 12;
    } else if (s.headerSize >= 52) {
      for (int i = 0; i < 3; ++i) s.masks[i] = Le32(base + 40 + 4 * i);
    } else {
      return false;
    }
  } else if (s.bits == 16) {
    s.masks[0] = 0x7C00, s.masks[1] = 0x03E0, s.masks[2] = 0x001F;
  } else if (s.bits == 32) {
    s.masks[0] = 0xFF0000, s.masks[1] = 0x00FF00, s.masks[2] = 0x0000FF;
  }
  // Rounds each row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 is
  // 4, so 16 bytes.
  s.stride = ((uint32_t(s.width) * s.bits + 31) / 32) * 4;
  s.total = size_t(s.headerSize) + s.tableBytes + size_t(s.stride) * size_t(s.rows);
  *out = s;
  return true;
}

uint32_t Dib::Get(int32_t x, int32_t y) {
  const uint8_t* r = Row(y);
  switch (shape.bits) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (r[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
    case 8: return r[x];
    case 16: return uint32_t(r[2 * x]) | uint32_t(r[2 * x + 1]) << 8;
    case 24: return uint32_t(r[3 * x]) | uint32_t(r[3 * x + 1]) << 8 | uint32_t(r[3 * x + 2]) << 16;
    default: return Le32(r + 4 * size_t(x));
  }
}

void Dib::Set(int32_t x, int32_t y, uint32_t v) {
  uint8_t* r = Row(y);
  switch (shape.bits) {
    case 1: {
      const uint8_t bit = uint8_t(0x80u >> (x & 7));
      r[x >> 3] = (v & 1u) ? uint8_t(r[x >> 3] | bit) : uint8_t(r[x >> 3] & ~bit);
      break;
    }
    case 4:
      r[x >> 1] = (x & 1) ? uint8_t((r[x >> 1] & 0xF0) | (v & 0xF)) : uint8_t((r[x >> 1] & 0x0F) | (v & 0xF) << 4);
      break;
    case 8: r[x] = uint8_t(v); break;
    case 16:
      r[2 * x] = uint8_t(v), r[2 * x + 1] = uint8_t(v >> 8);
      break;
    case 24:
      r[3 * x] = uint8_t(v), r[3 * x + 1] = uint8_t(v >> 8), r[3 * x + 2] = uint8_t(v >> 16);
      break;
    default:
      for (int i = 0; i < 4; ++i) r[4 * size_t(x) + i] = uint8_t(v >> (8 * i));
      break;
  }
}

uint32_t Dib::Rgb(int32_t x, int32_t y) {
  const uint32_t v = Get(x, y);
  if (shape.bits <= 8) {
    // An index past a short colour table gives black instead of taking pixel bytes for a colour.
    if (v >= shape.colors) return 0;
    const uint8_t* e = Table() + 4 * v;
    return uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
  }
  if (shape.bits == 24) return v & 0xFFFFFF;
  return Channel(v, shape.masks[0]) << 16 | Channel(v, shape.masks[1]) << 8 | Channel(v, shape.masks[2]);
}

bool MakeLike(const Dib& src, int32_t width, int32_t rows, Dib* out) {
  const size_t prefix = size_t(src.shape.headerSize) + src.shape.tableBytes;
  std::vector<uint8_t> bytes(src.bytes.begin(), src.bytes.begin() + static_cast<std::ptrdiff_t>(prefix));
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(bytes.data());
  h->biWidth = width;
  h->biHeight = src.shape.topDown ? -rows : rows;
  const uint32_t stride = ((uint32_t(width) * src.shape.bits + 31) / 32) * 4;
  h->biSizeImage = stride * uint32_t(rows);
  bytes.resize(prefix + size_t(stride) * size_t(rows), 0);
  Shape s;
  // The header is taken from bytes again because the resize may have moved it. ReadShape refuses a
  // size out of range, and out is then left as it was.
  if (!ReadShape(reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()), &s)) return false;
  out->bytes = std::move(bytes);
  out->shape = s;
  return true;
}

bool To24(Dib& src, Dib* out) {
  std::vector<uint8_t> bytes(40, 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(bytes.data());
  h->biSize = 40;
  h->biWidth = src.shape.width;
  h->biHeight = src.shape.topDown ? -src.shape.rows : src.shape.rows;
  h->biPlanes = 1;
  h->biBitCount = 24;
  h->biCompression = BI_RGB;
  const uint32_t stride = ((uint32_t(src.shape.width) * 24 + 31) / 32) * 4;
  h->biSizeImage = stride * uint32_t(src.shape.rows);
  bytes.resize(40 + size_t(stride) * size_t(src.shape.rows), 0);
  Dib d;
  d.bytes = std::move(bytes);
  if (!ReadShape(d.Header(), &d.shape)) return false;
  for (int32_t y = 0; y < d.shape.rows; ++y)
    for (int32_t x = 0; x < d.shape.width; ++x) d.Set(x, y, src.Rgb(x, y));
  *out = std::move(d);
  return true;
}

}  // namespace qelpict
