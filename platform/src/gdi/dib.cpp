// Device-independent bitmaps: reading their headers, decoding and encoding
// their pixels (1, 4, 8, 16, 24 and 32 bits, RLE8 and RLE4), and the calls
// that move pixels between DIBs and bitmaps or DCs.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "gdi/gdi_private.h"
#include "plat/screen_caps.h"

namespace plat::gdi {

namespace {

// Larger images are refused rather than allocated.
constexpr int64_t kMaxPixels = 64LL * 1024 * 1024;
// Bounds each side as well as the area. It also keeps the stride arithmetic within int: 32768
// pixels of 32 bits are 1048576 bits a row.
constexpr int kMaxSide = 32768;

// Reads byte by byte, so the pointer may have any alignment; DIB headers and pixels come from the
// caller's memory. The other little-endian helpers work the same way.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// One channel of a bit-field pixel, widened to 8 bits.
uint32_t Channel(uint32_t v, uint32_t mask) {
  // Needed before the bit count below: __builtin_ctz of zero is undefined.
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  uint32_t m = mask >> shift;
  uint32_t val = (v & mask) >> shift;
  int bits = 32 - __builtin_clz(m);
  // Wide fields keep their top 8 bits.
  if (bits >= 8) return val >> (bits - 8);
  uint32_t max = m;
  // Narrow fields are scaled with rounding so that the full field gives 255: in a 5-bit field 31
  // gives (7905 + 15) / 31 = 255 and 16 gives (4080 + 15) / 31 = 132.
  return (val * 255 + max / 2) / max;
}

// An 8-bit channel narrowed into a bit field.
uint32_t ToField(uint32_t c8, uint32_t mask) {
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  uint32_t m = mask >> shift;
  int bits = 32 - __builtin_clz(m);
  // Narrowing drops the low bits: 132 into 5 bits is 132 >> 3 = 16, which Channel widens to 132
  // again.
  uint32_t val = bits >= 8 ? (c8 << (bits - 8)) : (c8 >> (8 - bits));
  return (val << shift) & mask;
}

// Turns bytes in the order blue, green, red into 0xRRGGBB. The fourth byte is never read, so it
// also serves 3-byte table entries and 24-bit pixels.
uint32_t FromQuad(const uint8_t* q) {
  return (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[1]) << 8) | q[0];
}

// The 16 colours of a 4-bit table: the static colours without the four
// extra ones.
const uint32_t kVga16[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                             0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                             0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Nearest entry of a colour table, remembered per colour.
struct Quantizer {
  // Not owned: the table has to outlive the quantizer and stay unchanged, because cached answers
  // refer to it.
  const std::vector<uint32_t>* table;
  std::unordered_map<uint32_t, uint32_t> cache;
  // Finds the entry with the smallest squared distance over red, green and blue. Only a strictly
  // smaller distance replaces the best, so among equal entries the lowest index wins; an empty
  // table gives 0.
  uint32_t Index(uint32_t c) {
    auto it = cache.find(c);
    if (it != cache.end()) return it->second;
    uint32_t best = 0, bestD = 0xFFFFFFFFu;
    for (size_t i = 0; i < table->size(); i++) {
      uint32_t t = (*table)[i];
      int dr = static_cast<int>((c >> 16) & 0xFF) - static_cast<int>((t >> 16) & 0xFF);
      int dg = static_cast<int>((c >> 8) & 0xFF) - static_cast<int>((t >> 8) & 0xFF);
      int db = static_cast<int>(c & 0xFF) - static_cast<int>(t & 0xFF);
      uint32_t d = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
      if (d < bestD) {
        bestD = d;
        best = static_cast<uint32_t>(i);
        if (d == 0) break;
      }
    }
    cache[c] = best;
    return best;
  }
};

// Turns one stored row into 0xRRGGBB pixels. The table must have an entry for each value the depth
// can hold, as DibColorTable and SectionTable provide, since the indices are not checked here.
void DecodeRow(const DibFormat& f, const std::vector<uint32_t>& table, const uint8_t* row,
               uint32_t* out) {
  int w = f.width;
  switch (f.bitCount) {
    case 1:
      // The leftmost pixel is the highest bit: x 0 is shifted by 7, x 7 by 0, and x 8 starts the
      // next byte.
      for (int x = 0; x < w; x++) out[x] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      // Even pixels sit in the high half of the byte, odd ones in the low half.
      for (int x = 0; x < w; x++) out[x] = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
      break;
    case 8:
      for (int x = 0; x < w; x++) out[x] = table[row[x]];
      break;
    case 16:
      for (int x = 0; x < w; x++) {
        uint32_t v = Le16(row + 2 * x);
        out[x] = (Channel(v, f.masks[0]) << 16) | (Channel(v, f.masks[1]) << 8) |
                 Channel(v, f.masks[2]);
      }
      break;
    case 24:
      for (int x = 0; x < w; x++) out[x] = FromQuad(row + 3 * x);
      break;
    case 32:
      for (int x = 0; x < w; x++) {
        uint32_t v = Le32(row + 4 * x);
        // Only bit-field images use the masks; for the rest the pixel is already 0xRRGGBB and just
        // its top byte is dropped.
        if (f.compression == BI_BITFIELDS)
          out[x] = (Channel(v, f.masks[0]) << 16) | (Channel(v, f.masks[1]) << 8) |
                   Channel(v, f.masks[2]);
        else
          out[x] = v & 0xFFFFFFu;
      }
      break;
    default: break;
  }
}

// The reverse of DecodeRow for one row. The quantizer is used only at 8 bits and below, where each
// pixel becomes the index of its nearest table entry.
void EncodeRow(const DibFormat& f, Quantizer* q, const uint32_t* in, uint8_t* row) {
  int w = f.width;
  // The 1-bit and 4-bit cases only OR their bits in, so the row must start clear; this also zeroes
  // the padding. All f.stride bytes of the destination are written.
  std::memset(row, 0, f.stride);
  switch (f.bitCount) {
    case 1:
      for (int x = 0; x < w; x++)
        if (q->Index(in[x]) & 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      break;
    case 4:
      for (int x = 0; x < w; x++)
        row[x >> 1] |= static_cast<uint8_t>((q->Index(in[x]) & 0xF) << ((x & 1) ? 0 : 4));
      break;
    case 8:
      for (int x = 0; x < w; x++) row[x] = static_cast<uint8_t>(q->Index(in[x]));
      break;
    case 16:
      for (int x = 0; x < w; x++) {
        uint32_t c = in[x];
        uint32_t v = ToField((c >> 16) & 0xFF, f.masks[0]) | ToField((c >> 8) & 0xFF, f.masks[1]) |
                     ToField(c & 0xFF, f.masks[2]);
        Put16(row + 2 * x, v);
      }
      break;
    case 24:
      for (int x = 0; x < w; x++) {
        row[3 * x] = static_cast<uint8_t>(in[x]);
        row[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
      }
      break;
    case 32:
      for (int x = 0; x < w; x++) {
        uint32_t c = in[x];
        if (f.compression == BI_BITFIELDS)
          Put32(row + 4 * x, ToField((c >> 16) & 0xFF, f.masks[0]) |
                                 ToField((c >> 8) & 0xFF, f.masks[1]) | ToField(c & 0xFF, f.masks[2]));
        else
          Put32(row + 4 * x, c & 0xFFFFFFu);
      }
      break;
    default: break;
  }
}

// RLE8 and RLE4 images: bottom-up, bounded by the image size.
bool DecodeRle(const DibFormat& f, const std::vector<uint32_t>& table, const uint8_t* bits,
               DibImage* out) {
  // The size from the header is the only bound on the encoded data, so without it nothing is
  // decoded.
  if (!f.sizeImage) return false;
  const uint8_t* p = bits;
  const uint8_t* end = bits + f.sizeImage;
  int x = 0, r = 0;  // r counts rows from the bottom
  // Stores one pixel if it is inside the image. The column advances in either case, so a run past
  // the right edge is cut off and does not wrap into the next row.
  auto put = [&](uint32_t index) {
    if (x < f.width && r < f.height)
      out->pixels[static_cast<size_t>(f.height - 1 - r) * f.width + x] = table[index & 0xFF];
    x++;
  };
  bool four = f.compression == BI_RLE4;
  // Each step reads a pair of bytes. Data that ends early, or rows beyond the height, simply end
  // the loop.
  while (p + 2 <= end && r < f.height) {
    int count = p[0], value = p[1];
    p += 2;
    if (count > 0) {
      // An encoded run: count pixels of one value. In RLE4 the two halves of the byte take turns,
      // so count 5 with value 0x12 gives 1, 2, 1, 2, 1.
      for (int i = 0; i < count; i++) put(four ? ((i & 1) ? value & 0xF : value >> 4) : value);
      continue;
    }
    // With a count of 0 the second byte is an escape: 0 ends the row, 1 ends the image, 2 moves
    // the position, and anything larger gives the number of literal pixels.
    if (value == 0) {
      x = 0;
      r++;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (p + 2 > end) break;
      // Skipped pixels keep the colour DecodeDib filled the image with.
      x += p[0];
      r += p[1];
      p += 2;
    } else {
      // Two RLE4 pixels share a byte: 5 literal pixels take 3 bytes.
      int bytes = four ? (value + 1) / 2 : value;
      if (p + bytes > end) break;
      for (int i = 0; i < value; i++) put(four ? ((i & 1) ? p[i / 2] & 0xF : p[i / 2] >> 4) : p[i]);
      // Literal runs are padded to an even number of bytes, so those 3 bytes advance the pointer
      // by 4.
      p += bytes + (bytes & 1);
    }
  }
  // Shortened data still counts as success, with what was decoded so far.
  return true;
}

}  // namespace

// Reads either header form into one DibFormat and refuses what the decoders cannot handle, so that
// the later code can rely on positive, bounded sizes, a known depth and a matching compression. On
// failure f may be partly filled and must not be used.
bool ParseDibFormat(const BITMAPINFO* info, UINT usage, DibFormat* f) {
  if (!info) return false;
  const uint8_t* h = reinterpret_cast<const uint8_t*>(info);
  uint32_t size = info->bmiHeader.biSize;
  *f = DibFormat{};
  int64_t height;
  // The old core header has 16-bit unsigned sizes, so it cannot describe a top-down image, and its
  // colour entries have 3 bytes.
  if (size == sizeof(BITMAPCOREHEADER)) {
    f->width = Le16(h + 4);
    height = Le16(h + 6);
    f->bitCount = Le16(h + 10);
    f->compression = BI_RGB;
    f->colorEntrySize = 3;
    f->colorCount = f->bitCount <= 8 ? 1 << f->bitCount : 0;
    f->colors = h + size;
  } else if (size >= sizeof(BITMAPINFOHEADER)) {
    const BITMAPINFOHEADER& bi = info->bmiHeader;
    f->width = bi.biWidth;
    height = bi.biHeight;
    f->bitCount = bi.biBitCount;
    f->compression = bi.biCompression;
    f->sizeImage = bi.biSizeImage;
    // Refused before the conversion to int, so the colour count cannot turn negative.
    if (bi.biClrUsed > 65536) return false;
    f->colorCount = bi.biClrUsed ? static_cast<int>(bi.biClrUsed)
                                 : (f->bitCount <= 8 ? 1 << f->bitCount : 0);
    f->colors = h + size;
    if (f->compression == BI_BITFIELDS) {
      // The masks start at offset 40 in both layouts: inside a larger header, or right behind a
      // plain 40-byte one. In the second case they push the colour table back by their 12 bytes.
      for (int i = 0; i < 3; i++) f->masks[i] = Le32(h + 40 + 4 * i);
      if (size == sizeof(BITMAPINFOHEADER)) f->colors += 12;
    }
  } else {
    return false;
  }
  // A negative height marks a top-down image. The height is held in 64 bits, so even the lowest
  // 32-bit value can be negated; it then fails the size check.
  if (height < 0) {
    f->topDown = true;
    height = -height;
  }
  f->height = static_cast<int>(height);
  if (f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide ||
      static_cast<int64_t>(f->width) * f->height > kMaxPixels)
    return false;
  switch (f->bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
  }
  switch (f->compression) {
    case BI_RGB:
      // Plain 16-bit pixels have 5 bits a channel. Filling in the masks lets DecodeRow and
      // EncodeRow treat them like bit fields.
      if (f->bitCount == 16) {
        f->masks[0] = 0x7C00;
        f->masks[1] = 0x03E0;
        f->masks[2] = 0x001F;
      } else if (f->bitCount == 32) {
        f->masks[0] = 0xFF0000;
        f->masks[1] = 0xFF00;
        f->masks[2] = 0xFF;
      }
      break;
    case BI_BITFIELDS:
      if (f->bitCount != 16 && f->bitCount != 32) return false;
      break;
    case BI_RLE8:
      // Run-length images exist only bottom-up and at the matching depth; DecodeRle relies on
      // both.
      if (f->bitCount != 8 || f->topDown) return false;
      break;
    case BI_RLE4:
      if (f->bitCount != 4 || f->topDown) return false;
      break;
    default: return false;
  }
  // With palette usage the table holds 16-bit palette indices instead of colours.
  if (usage == DIB_PAL_COLORS && f->colorEntrySize == 4) f->colorEntrySize = 2;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4, so 16
  // bytes.
  f->stride = static_cast<size_t>((f->width * f->bitCount + 31) / 32) * 4;
  return true;
}

// Builds the table as 0xRRGGBB. It always has 2 to the power of bitCount entries, black where the
// DIB gives none, so that no pixel value can index past its end. Depths above 8 bits get an empty
// table.
std::vector<uint32_t> DibColorTable(const DibFormat& f, UINT usage, const Dc* dc) {
  std::vector<uint32_t> table;
  if (f.bitCount > 8) return table;
  size_t n = static_cast<size_t>(1) << f.bitCount;
  table.assign(n, 0);
  // A DIB may list more colours than its depth can address; the surplus is ignored.
  size_t given = std::min(n, static_cast<size_t>(f.colorCount));
  for (size_t i = 0; i < given; i++) {
    const uint8_t* e = f.colors + i * static_cast<size_t>(f.colorEntrySize);
    if (f.colorEntrySize == 2 && usage == DIB_PAL_COLORS)
      table[i] = ResolveColor(dc, PALETTEINDEX(Le16(e)));
    else
      table[i] = FromQuad(e);
  }
  return table;
}

// Decodes into an image of the full size, stored top-down, even when only some scans are supplied.
// The bits start at row firstScan, not at row 0, so SetDIBits can be given a single band.
bool DecodeDib(const DibFormat& f, const void* bits, UINT usage, const Dc* dc, DibImage* out,
               int firstScan, int scans) {
  if (!bits) return false;
  std::vector<uint32_t> table = DibColorTable(f, usage, dc);
  out->width = f.width;
  out->height = f.height;
  out->topDown = f.topDown;
  size_t count = static_cast<size_t>(f.width) * f.height;
  // Rows not supplied, and pixels RLE data skips, show table entry 0, or black without a table. An
  // image that already has the right number of pixels is not cleared.
  if (out->pixels.size() != count) out->pixels.assign(count, table.empty() ? 0 : table[0]);
  const uint8_t* b = static_cast<const uint8_t*>(bits);
  // Encoded rows have no fixed length, so the scan range cannot be applied and the data is decoded
  // from the start.
  if (f.compression == BI_RLE8 || f.compression == BI_RLE4) return DecodeRle(f, table, b, out);
  if (scans < 0) scans = f.height;
  // After both clamps no row outside the image is touched; a negative scans has already become the
  // full height.
  firstScan = std::clamp(firstScan, 0, f.height);
  scans = std::clamp(scans, 0, f.height - firstScan);
  for (int i = 0; i < scans; i++) {
    int r = firstScan + i;  // stored row
    // Stored row 0 of a bottom-up image is its lowest: with height 10 it goes to y 9.
    int y = f.topDown ? r : f.height - 1 - r;
    DecodeRow(f, table, b + static_cast<size_t>(i) * f.stride,
              &out->pixels[static_cast<size_t>(y) * f.width]);
  }
  return true;
}

namespace {

// The format of a DIB section's own bits.
DibFormat SectionFormat(const Bitmap* bm) {
  DibFormat f;
  f.width = bm->store.width;
  f.height = bm->store.height;
  f.topDown = bm->dibHeader.biHeight < 0;
  f.bitCount = bm->dibHeader.biBitCount;
  f.compression = bm->dibHeader.biCompression;
  std::memcpy(f.masks, bm->dibMasks, sizeof(f.masks));
  f.stride = static_cast<size_t>((f.width * f.bitCount + 31) / 32) * 4;
  return f;
}

// Reads the section's current colours each time, so a change made through SetDIBColorTable shows
// at the next conversion. Missing entries are black.
std::vector<uint32_t> SectionTable(const Bitmap* bm) {
  std::vector<uint32_t> t;
  if (bm->dibHeader.biBitCount > 8) return t;
  t.assign(static_cast<size_t>(1) << bm->dibHeader.biBitCount, 0);
  for (size_t i = 0; i < t.size() && i < bm->dibColors.size(); i++)
    t[i] = FromQuad(reinterpret_cast<const uint8_t*>(&bm->dibColors[i]));
  return t;
}

}  // namespace

// Refreshes the 32-bit copy from the section's bits, overwriting whatever the copy held. Drawing
// that has not been written back by StoreToDib is lost, so the order within a call is DibToStore,
// draw, StoreToDib.
void DibToStore(Bitmap* bm) {
  if (!bm->dibShadow) return;
  DibFormat f = SectionFormat(bm);
  std::vector<uint32_t> table = SectionTable(bm);
  std::vector<uint32_t> row(static_cast<size_t>(f.width));
  for (int r = 0; r < f.height; r++) {
    int y = f.topDown ? r : f.height - 1 - r;
    DecodeRow(f, table, bm->dibBits + static_cast<size_t>(r) * f.stride, row.data());
    std::memcpy(bm->store.Row32(y), row.data(), row.size() * 4);
  }
}

// Writes the 32-bit copy back in the section's own format. At low depths colours are matched to
// the nearest table entry, so the next DibToStore may return slightly different ones.
void StoreToDib(Bitmap* bm) {
  if (!bm->dibShadow) return;
  DibFormat f = SectionFormat(bm);
  std::vector<uint32_t> table = SectionTable(bm);
  // One quantizer serves all rows, so each distinct colour is searched for only once.
  Quantizer q{&table, {}};
  for (int r = 0; r < f.height; r++) {
    int y = f.topDown ? r : f.height - 1 - r;
    EncodeRow(f, &q, bm->store.Row32(y), bm->dibBits + static_cast<size_t>(r) * f.stride);
  }
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// Makes a registered bitmap that is either 1 bit or 32 bits deep; other depths exist only as DIB
// sections. Callers check the size first.
HBITMAP NewBitmap(int w, int h, bool mono) {
  Bitmap* bm = new Bitmap;
  bm->store.Allocate(w, h, mono, 0);
  bm->bitsPixel = mono ? 1 : 32;
  return static_cast<HBITMAP>(Register(bm, OBJ_BITMAP));
}

// The same limits as ParseDibFormat, with the area computed in 64 bits.
bool SizeOk(int w, int h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide &&
         static_cast<int64_t>(w) * h <= kMaxPixels;
}

// Device bits (GetBitmapBits format): monochrome rows of 1 bit per pixel,
// colour rows of 32 bits, each row a multiple of 2 bytes.
size_t DeviceStride(const Bitmap* bm) {
  return bm->store.mono ? static_cast<size_t>((bm->store.width + 15) / 16) * 2
                        : static_cast<size_t>(bm->store.width) * 4;
}

// Fills a bitmap from device-format rows, top row first. It stops at the first pixel that is not
// wholly within size, and the pixels after it keep their values.
void LoadDeviceBits(Bitmap* bm, const uint8_t* bits, size_t size, int bitsPixel) {
  PixelStore& s = bm->store;
  if (s.mono) {
    size_t stride = DeviceStride(bm);
    for (int y = 0; y < s.height; y++)
      for (int x = 0; x < s.width; x++) {
        size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(x >> 3);
        if (at >= size) return;
        s.Put(x, y, (bits[at] >> (7 - (x & 7))) & 1);
      }
    return;
  }
  int bytes = bitsPixel == 24 ? 3 : bitsPixel == 16 ? 2 : bitsPixel == 8 ? 1 : 4;
  // Rows are padded to 2 bytes here, not 4 as in a DIB: 3 pixels of 24 bits are 9 bytes, padded to
  // 10.
  size_t stride = ((static_cast<size_t>(s.width) * bytes + 1) / 2) * 2;
  for (int y = 0; y < s.height; y++)
    for (int x = 0; x < s.width; x++) {
      size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytes;
      if (at + bytes > size) return;
      const uint8_t* p = bits + at;
      uint32_t c;
      if (bytes == 4 || bytes == 3) {
        c = FromQuad(p);
      } else if (bytes == 2) {
        uint32_t v = Le16(p);
        c = (Channel(v, 0x7C00) << 16) | (Channel(v, 0x03E0) << 8) | Channel(v, 0x1F);
      } else {
        c = p[0] * 0x010101u;  // 8 bits without a palette: a grey level
      }
      s.Put(x, y, c);
    }
}

// The colour table GetDIBits writes for depths of 8 bits or fewer.
std::vector<uint32_t> OutputTable(const Bitmap* bm, int bitCount, const Dc* dc) {
  // A section read at its own depth keeps its own colours, so its indices stay meaningful.
  if (bm->dib && bm->dibHeader.biBitCount == bitCount) return SectionTable(bm);
  if (bitCount == 1) return {0x000000, 0xFFFFFF};
  if (bitCount == 4) return std::vector<uint32_t>(kVga16, kVga16 + 16);
  std::vector<uint32_t> t;
  const Palette* pal = DcPalette(dc);
  if (pal && !pal->stock) {
    for (size_t i = 0; i < pal->entries.size() && i < 256; i++)
      t.push_back((static_cast<uint32_t>(pal->entries[i].peRed) << 16) |
                  (static_cast<uint32_t>(pal->entries[i].peGreen) << 8) |
                  pal->entries[i].peBlue);
    // Always 256 entries, black where the palette is shorter.
    t.resize(256, 0);
    return t;
  }
  // No palette: the static colours and a 6 x 6 x 6 colour cube.
  const Palette* def = LookupAs<Palette>(Stock(DEFAULT_PALETTE), OBJ_PAL);
  t.assign(256, 0);
  for (int i = 0; i < 10; i++) {
    const PALETTEENTRY& lo = def->entries[static_cast<size_t>(i)];
    const PALETTEENTRY& hi = def->entries[static_cast<size_t>(10 + i)];
    // The first ten static colours go to the start of the table and the last ten to its end, from
    // 246 on.
    t[static_cast<size_t>(i)] = (lo.peRed << 16) | (lo.peGreen << 8) | lo.peBlue;
    t[static_cast<size_t>(246 + i)] = (hi.peRed << 16) | (hi.peGreen << 8) | hi.peBlue;
  }
  // The cube takes the entries 10 to 225 in steps of 51 a channel. Red 1, green 2, blue 3 lands on
  // 10 + 36 + 12 + 3 = 61 and is 0x336699. The entries 226 to 245 stay black.
  int k = 10;
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++)
        t[static_cast<size_t>(k++)] = static_cast<uint32_t>((r * 51) << 16 | (g * 51) << 8 | b * 51);
  return t;
}

// Writes the table right behind the header. The caller's BITMAPINFO must have room for all
// entries: 256 at 8 bits, whatever biClrUsed says.
void WriteTable(BITMAPINFO* info, const std::vector<uint32_t>& table, UINT usage) {
  uint8_t* p = reinterpret_cast<uint8_t*>(info) + info->bmiHeader.biSize;
  for (size_t i = 0; i < table.size(); i++) {
    if (usage == DIB_PAL_COLORS) {
      // Palette usage gets the indices 0, 1, 2 and so on, 2 bytes each, instead of colours.
      Put16(p + 2 * i, static_cast<uint32_t>(i));
    } else {
      p[4 * i] = static_cast<uint8_t>(table[i]);
      p[4 * i + 1] = static_cast<uint8_t>(table[i] >> 8);
      p[4 * i + 2] = static_cast<uint8_t>(table[i] >> 16);
      p[4 * i + 3] = 0;
    }
  }
}

// Copies decoded DIB rows into a bitmap's store (colours matched as the
// store wants them).
void ImageToBitmap(Bitmap* bm, const DibImage& img, int yFrom, int yTo) {
  PixelStore& s = bm->store;
  // Only device bitmaps are matched to the screen's colours; DIB sections keep theirs exact.
  bool map = !s.mono && s.device && plat::ScreenMapsColors();
  for (int y = std::max(0, yFrom); y < yTo && y < s.height && y < img.height; y++)
    for (int x = 0; x < s.width && x < img.width; x++) {
      uint32_t c = img.pixels[static_cast<size_t>(y) * img.width + x];
      if (s.mono) {
        uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        // The weights add up to 100, so 12800 is brightness 128. Pure green, 255 * 59 = 15045,
        // becomes 1; pure red, 7650, becomes 0.
        c = (r * 30 + g * 59 + b * 11) >= 12800 ? 1 : 0;
      } else if (map) {
        c = ScreenMapColor(c);
      }
      s.Put(x, y, c);
    }
}

}  // namespace

WINAPI_EXPORT HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                                   const void* bits) {
  GdiLock lock(GdiMutex());
  // A zero side gives a 1 x 1 monochrome bitmap instead of an error.
  if (width == 0 || height == 0) return NewBitmap(1, 1, true);
  if (!SizeOk(width, height) || planes * bitsPerPixel > 32 || planes == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  UINT depth = planes * bitsPerPixel;
  // Only a depth of 1 stays monochrome; the others are stored as 32 bits and the given pixels
  // converted.
  HBITMAP h = NewBitmap(width, height, depth == 1);
  if (bits) {
    Bitmap* bm = LookupBitmap(h);
    size_t stride = depth == 1 ? static_cast<size_t>((width + 15) / 16) * 2
                               : ((static_cast<size_t>(width) * ((depth + 7) / 8) + 1) / 2) * 2;
    LoadDeviceBits(bm, static_cast<const uint8_t*>(bits), stride * static_cast<size_t>(height),
                   static_cast<int>(depth));
  }
  return h;
}

WINAPI_EXPORT HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

WINAPI_EXPORT HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (width == 0 || height == 0) return NewBitmap(1, 1, true);
  if (!SizeOk(width, height)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A memory DC passes on the kind of bitmap it holds: monochrome while a monochrome one is
  // selected. Other DCs always give a colour bitmap.
  bool mono = false;
  if (dc->kind == DcKind::Memory) {
    Bitmap* cur = LookupBitmap(dc->st.bitmap);
    mono = cur && cur->store.mono;
  }
  return NewBitmap(width, height, mono);
}

WINAPI_EXPORT HBITMAP CreateDiscardableBitmap(HDC hdc, int width, int height) {
  return CreateCompatibleBitmap(hdc, width, height);
}

WINAPI_EXPORT HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init,
                                     const void* bits, const BITMAPINFO* info, UINT usage) {
  GdiLock lock(GdiMutex());
  Dc* dc = hdc ? LookupDc(hdc) : nullptr;
  if (!header || (hdc && !dc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The size comes from header, while info describes the supplied bits. The two may differ, and
  // ImageToBitmap then copies the part they share.
  int w, h;
  if (header->biSize == sizeof(BITMAPCOREHEADER)) {
    const BITMAPCOREHEADER* core = reinterpret_cast<const BITMAPCOREHEADER*>(header);
    w = core->bcWidth;
    h = core->bcHeight;
  } else {
    w = header->biWidth;
    h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  }
  if (!SizeOk(w, h)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // As on Windows, a memory DC that still holds its monochrome bitmap
  // makes a monochrome bitmap.
  bool mono = false;
  if (dc && dc->kind == DcKind::Memory) {
    Bitmap* cur = LookupBitmap(dc->st.bitmap);
    mono = cur && cur->store.mono;
  }
  HBITMAP hb = NewBitmap(w, h, mono);
  // Without CBM_INIT the bits are ignored. Bits that cannot be parsed or decoded do not fail the
  // call: the bitmap is returned without them.
  if ((init & CBM_INIT) && bits && info) {
    DibFormat f;
    DibImage img;
    if (ParseDibFormat(info, usage, &f) && DecodeDib(f, bits, usage, dc, &img))
      ImageToBitmap(LookupBitmap(hb), img, 0, img.height);
  }
  return hb;
}

// Makes a bitmap whose pixels the program can address directly. Standard 32-bit sections are drawn
// on in place; other formats get a 32-bit copy kept in step by DibToStore and StoreToDib.
WINAPI_EXPORT HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits,
                                       HANDLE, DWORD) {
  GdiLock lock(GdiMutex());
  // Cleared first, so the caller holds no stale pointer if the call fails.
  if (bits) *bits = nullptr;
  Dc* dc = hdc ? LookupDc(hdc) : nullptr;
  DibFormat f;
  // Run-length data has no fixed place for a pixel and so cannot back a section; the core header
  // form is refused too.
  if (!ParseDibFormat(info, usage, &f) || f.compression == BI_RLE8 ||
      f.compression == BI_RLE4 || f.colorEntrySize == 3) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Bitmap* bm = new Bitmap;
  bm->dib = true;
  bm->bitsPixel = f.bitCount;
  bm->dibSize = f.stride * static_cast<size_t>(f.height);
  // The trailing parentheses zero the memory, which the first DibToStore below reads.
  bm->dibMemory.reset(new uint8_t[bm->dibSize + 4]());
  bm->dibBits = bm->dibMemory.get();
  BITMAPINFOHEADER hdr = info->bmiHeader;
  // Only the 40-byte part of the header is kept, even if the caller passed a larger one; the masks
  // and colours are stored separately.
  hdr.biSize = sizeof(BITMAPINFOHEADER);
  hdr.biSizeImage = static_cast<DWORD>(bm->dibSize);
  bm->dibHeader = hdr;
  std::memcpy(bm->dibMasks, f.masks, sizeof(f.masks));
  for (uint32_t c : DibColorTable(f, usage, dc))
    bm->dibColors.push_back(RGBQUAD{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8),
                                    static_cast<BYTE>(c >> 16), 0});
  PixelStore& s = bm->store;
  s.device = false;
  // These masks match the store's own 0xRRGGBB layout, so no conversion is needed and the store
  // can point straight at the section's bits.
  if (f.bitCount == 32 && f.masks[0] == 0xFF0000 && f.masks[1] == 0xFF00 && f.masks[2] == 0xFF) {
    // 32-bit pixels are drawn on in place.
    s.width = f.width;
    s.height = f.height;
    s.mono = false;
    ptrdiff_t stride = static_cast<ptrdiff_t>(f.stride);
    if (f.topDown) {
      s.base = bm->dibBits;
      s.stride = stride;
    } else {
      // The store counts rows from the top, so a bottom-up section starts at its last stored row
      // and steps backwards: with 3 rows of 40 bytes, the base is at 80 and the rows follow at 40
      // and 0.
      s.base = bm->dibBits + stride * (f.height - 1);
      s.stride = -stride;
    }
  } else {
    s.Allocate(f.width, f.height, false, 0);
    s.device = false;
    bm->dibShadow = true;
    // A fresh section's pixels are zero: colour-table entry 0.
    DibToStore(bm);
  }
  HBITMAP h = static_cast<HBITMAP>(Register(bm, OBJ_BITMAP));
  if (bits) *bits = bm->dibBits;
  return h;
}

// Copies out up to size bytes and returns how many. With null bits it returns the size needed
// instead.
WINAPI_EXPORT LONG GetBitmapBits(HBITMAP hbm, LONG size, LPVOID bits) {
  GdiLock lock(GdiMutex());
  Bitmap* bm = LookupBitmap(hbm);
  if (!bm || size < 0) return 0;
  if (bm->dib) {
    // A section hands out its raw bits in their stored order and format, not as device rows.
    size_t n = std::min(static_cast<size_t>(size), bm->dibSize);
    if (bits) std::memcpy(bits, bm->dibBits, n);
    return bits ? static_cast<LONG>(n) : static_cast<LONG>(bm->dibSize);
  }
  size_t stride = DeviceStride(bm);
  size_t total = stride * static_cast<size_t>(bm->store.height);
  if (!bits) return static_cast<LONG>(total);
  size_t n = std::min(static_cast<size_t>(size), total);
  // All rows are built in a buffer first, so a size that ends within a row can simply cut the copy
  // short.
  std::vector<uint8_t> out(total, 0);
  for (int y = 0; y < bm->store.height; y++) {
    uint8_t* row = out.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < bm->store.width; x++) {
      uint32_t c = bm->store.Get(x, y);
      if (bm->store.mono) {
        if (c) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        Put32(row + 4 * x, c);
      }
    }
  }
  std::memcpy(bits, out.data(), n);
  return static_cast<LONG>(n);
}

WINAPI_EXPORT LONG SetBitmapBits(HBITMAP hbm, DWORD size, const void* bits) {
  GdiLock lock(GdiMutex());
  Bitmap* bm = LookupBitmap(hbm);
  if (!bm || !bits) return 0;
  if (bm->dib) {
    size_t n = std::min(static_cast<size_t>(size), bm->dibSize);
    // Only the section's bits change here. If there is a 32-bit copy, it is refreshed the next
    // time it is needed.
    std::memcpy(bm->dibBits, bits, n);
    return static_cast<LONG>(n);
  }
  size_t total = DeviceStride(bm) * static_cast<size_t>(bm->store.height);
  size_t n = std::min(static_cast<size_t>(size), total);
  // Colour input is taken as 32 bits a pixel, the form GetBitmapBits hands out.
  LoadDeviceBits(bm, static_cast<const uint8_t*>(bits), n, bm->store.mono ? 1 : 32);
  return static_cast<LONG>(n);
}

WINAPI_EXPORT BOOL GetBitmapDimensionEx(HBITMAP hbm, LPSIZE size) {
  GdiLock lock(GdiMutex());
  Bitmap* bm = LookupBitmap(hbm);
  if (!bm || !size) return FALSE;
  *size = bm->dimension;
  return TRUE;
}

// The dimension is a note kept for the program; it does not change the pixels or their number.
WINAPI_EXPORT BOOL SetBitmapDimensionEx(HBITMAP hbm, int width, int height, LPSIZE old) {
  GdiLock lock(GdiMutex());
  Bitmap* bm = LookupBitmap(hbm);
  if (!bm) return FALSE;
  if (old) *old = bm->dimension;
  bm->dimension = SIZE{width, height};
  return TRUE;
}

// Works in up to three stages, depending on the arguments: a biBitCount of 0 fills in the header
// alone, null bits fill in header and colour table, and otherwise the requested rows are written
// too. The first two return the height, the last the number of rows.
WINAPI_EXPORT int GetDIBits(HDC hdc, HBITMAP hbm, UINT startScan, UINT lines, LPVOID bits,
                            LPBITMAPINFO info, UINT usage) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  Bitmap* bm = LookupBitmap(hbm);
  if (!dc || !bm || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& hdr = info->bmiHeader;
  // The rows below are read from the 32-bit copy, which may be older than the section's bits.
  if (bm->dibShadow) DibToStore(bm);
  if (hdr.biBitCount == 0) {
    // Only the header: the bitmap's own format.
    hdr.biWidth = bm->store.width;
    hdr.biHeight = bm->store.height;
    hdr.biPlanes = 1;
    hdr.biBitCount = static_cast<WORD>(bm->bitsPixel);
    hdr.biCompression = bm->dib ? bm->dibHeader.biCompression : BI_RGB;
    hdr.biSizeImage = static_cast<DWORD>(((hdr.biWidth * hdr.biBitCount + 31) / 32) * 4 *
                                         hdr.biHeight);
    hdr.biClrUsed = 0;
    hdr.biClrImportant = 0;
    return bm->store.height;
  }
  if (hdr.biWidth == 0) hdr.biWidth = bm->store.width;
  if (hdr.biHeight == 0) hdr.biHeight = bm->store.height;
  hdr.biPlanes = 1;
  if (hdr.biCompression == BI_BITFIELDS) {
    uint8_t* m = reinterpret_cast<uint8_t*>(info) + 40;
    // If the caller left all masks at zero, defaults are filled in: 5-6-5 for 16 bits, 8 bits a
    // channel otherwise. This must happen before ParseDibFormat reads them.
    if (Le32(m) == 0 && Le32(m + 4) == 0 && Le32(m + 8) == 0) {
      const uint32_t def16[3] = {0xF800, 0x07E0, 0x001F};
      const uint32_t def32[3] = {0xFF0000, 0xFF00, 0xFF};
      for (int i = 0; i < 3; i++) Put32(m + 4 * i, hdr.biBitCount == 16 ? def16[i] : def32[i]);
    }
  } else if (hdr.biCompression != BI_RGB) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DibFormat f;
  // Parsed only after the header has been completed; usage matters just for the form of the table,
  // which WriteTable handles.
  if (!ParseDibFormat(info, DIB_RGB_COLORS, &f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  hdr.biSizeImage = static_cast<DWORD>(f.stride * static_cast<size_t>(f.height));
  std::vector<uint32_t> table;
  if (f.bitCount <= 8) {
    table = OutputTable(bm, f.bitCount, dc);
    // A count larger than the table written would mislead the caller; 0 means the full table for
    // the depth.
    if (hdr.biClrUsed > table.size()) hdr.biClrUsed = 0;
    WriteTable(info, table, usage);
  }
  if (!bits) return f.height;
  if (startScan >= static_cast<UINT>(f.height)) return 0;
  // With 100 rows, a start of 90 and 20 lines asked for, 10 are delivered.
  lines = std::min(lines, static_cast<UINT>(f.height) - startScan);
  // The same format as the section's own bits: a plain copy.
  bool raw = bm->dib && f.bitCount == bm->dibHeader.biBitCount && f.width == bm->store.width &&
             f.height == bm->store.height && f.topDown == (bm->dibHeader.biHeight < 0) &&
             f.compression == bm->dibHeader.biCompression &&
             std::memcmp(f.masks, bm->dibMasks, sizeof(f.masks)) == 0;
  Quantizer q{&table, {}};
  std::vector<uint32_t> row(static_cast<size_t>(f.width), 0);
  uint8_t* out = static_cast<uint8_t*>(bits);
  for (UINT i = 0; i < lines; i++) {
    int r = static_cast<int>(startScan + i);
    uint8_t* dst = out + static_cast<size_t>(i) * f.stride;
    if (raw) {
      // A plain copy keeps the exact indices; encoding again could choose another entry of the
      // same colour.
      std::memcpy(dst, bm->dibBits + static_cast<size_t>(r) * f.stride, f.stride);
      continue;
    }
    int y = f.topDown ? r : f.height - 1 - r;
    // The DIB may be larger than the bitmap; pixels beyond it are written as 0.
    for (int x = 0; x < f.width; x++)
      row[static_cast<size_t>(x)] =
          (x < bm->store.width && y < bm->store.height) ? bm->store.Get(x, y) : 0;
    EncodeRow(f, &q, row.data(), dst);
  }
  return static_cast<int>(lines);
}

WINAPI_EXPORT int SetDIBits(HDC hdc, HBITMAP hbm, UINT startScan, UINT lines, const void* bits,
                            const BITMAPINFO* info, UINT usage) {
  GdiLock lock(GdiMutex());
  Dc* dc = hdc ? LookupDc(hdc) : nullptr;
  Bitmap* bm = LookupBitmap(hbm);
  DibFormat f;
  if (!bm || !bits || !ParseDibFormat(info, usage, &f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (startScan >= static_cast<UINT>(f.height)) return 0;
  lines = std::min(lines, static_cast<UINT>(f.height) - startScan);
  // StoreToDib at the end rewrites the whole section, so rows outside the given band must be
  // current first, or they would fall back to old pixels.
  if (bm->dibShadow) DibToStore(bm);
  DibImage img;
  if (!DecodeDib(f, bits, usage, dc, &img, static_cast<int>(startScan), static_cast<int>(lines)))
    return 0;
  // The band as top-down rows of the image. Bottom-up with height 100, start 10 and 20 lines, it
  // covers rows 70 up to 90; run-length data covers them all.
  int y0, y1;
  if (f.compression == BI_RLE8 || f.compression == BI_RLE4) {
    y0 = 0;
    y1 = f.height;
  } else if (f.topDown) {
    y0 = static_cast<int>(startScan);
    y1 = static_cast<int>(startScan + lines);
  } else {
    y0 = f.height - static_cast<int>(startScan + lines);
    y1 = f.height - static_cast<int>(startScan);
  }
  ImageToBitmap(bm, img, y0, y1);
  if (bm->dibShadow) StoreToDib(bm);
  return static_cast<int>(lines);
}

WINAPI_EXPORT int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight,
                                int xSrc, int ySrc, int srcWidth, int srcHeight, const void* bits,
                                const BITMAPINFO* info, UINT usage, DWORD rop) {
  GdiLock lock(GdiMutex());
  Target t;
  // The DC comes first because its palette may be needed to decode the colour table. The failure
  // return below happens before anything is drawn, so it needs no EndDraw.
  if (!BeginDraw(hdc, &t)) return 0;
  DibFormat f;
  DibImage img;
  if (!ParseDibFormat(info, usage, &f) || !DecodeDib(f, bits, usage, t.dc, &img)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The source rectangle of a bottom-up DIB is measured from its bottom row.
  int sy = f.topDown ? ySrc : f.height - ySrc - srcHeight;
  BlitSource src;
  src.pixels = img.pixels.data();
  src.width = img.width;
  src.height = img.height;
  StretchToTarget(t, xDest, yDest, destWidth, destHeight, src, xSrc, sy, srcWidth, srcHeight, rop);
  EndDraw(&t);
  // The number of source rows asked for, whatever the clip let through.
  return srcHeight < 0 ? -srcHeight : srcHeight;
}

WINAPI_EXPORT int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height,
                                    int xSrc, int ySrc, UINT startScan, UINT lines,
                                    const void* bits, const BITMAPINFO* info, UINT usage) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!BeginDraw(hdc, &t)) return 0;
  DibFormat f;
  // A start beyond the image is an error here, while SetDIBits just returns 0 without one.
  if (!ParseDibFormat(info, usage, &f) || startScan >= static_cast<UINT>(f.height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lines = std::min(lines, static_cast<UINT>(f.height) - startScan);
  DibImage img;
  if (!DecodeDib(f, bits, usage, t.dc, &img, static_cast<int>(startScan), static_cast<int>(lines)))
    return 0;
  // Rows of the image (top-down) that the bits hold.
  int r0, r1;
  if (f.compression == BI_RLE8 || f.compression == BI_RLE4) {
    r0 = 0;
    r1 = f.height;
  } else if (f.topDown) {
    r0 = static_cast<int>(startScan);
    r1 = static_cast<int>(startScan + lines);
  } else {
    r0 = f.height - static_cast<int>(startScan + lines);
    r1 = f.height - static_cast<int>(startScan);
  }
  // Limited before the conversion, so that a huge DWORD cannot become a negative int.
  int h = static_cast<int>(std::min<DWORD>(height, static_cast<DWORD>(kMaxSide)));
  int w = static_cast<int>(std::min<DWORD>(width, static_cast<DWORD>(kMaxSide)));
  int sy = f.topDown ? ySrc : f.height - ySrc - h;
  int a = std::max(sy, r0), b = std::min(sy + h, r1);
  if (a < b && w > 0) {
    BlitSource src;
    src.pixels = img.pixels.data();
    src.width = img.width;
    src.height = img.height;
    StretchToTarget(t, xDest, yDest + (a - sy), w, b - a, src, xSrc, a, w, b - a, SRCCOPY);
  }
  EndDraw(&t);
  // Returns the lines taken from the bits, even if none of them fell within the requested
  // rectangle.
  return static_cast<int>(lines);
}

// Works on the DIB section selected in the DC; any other bitmap, or a start past the table,
// returns 0. Sections deeper than 8 bits have an empty table and so end up here as well.
WINAPI_EXPORT UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  Bitmap* bm = dc ? LookupBitmap(dc->st.bitmap) : nullptr;
  if (!bm || !bm->dib || !colors || start >= bm->dibColors.size()) return 0;
  count = std::min(count, static_cast<UINT>(bm->dibColors.size()) - start);
  std::copy_n(bm->dibColors.begin() + start, count, colors);
  return count;
}

// Changes only the colours; the pixels keep their indices, so the section's picture takes on the
// new colours when DibToStore next decodes it.
WINAPI_EXPORT UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  Bitmap* bm = dc ? LookupBitmap(dc->st.bitmap) : nullptr;
  if (!bm || !bm->dib || !colors || start >= bm->dibColors.size()) return 0;
  // Entries past the end of the table are dropped: it never grows, and the return value tells how
  // many were set.
  count = std::min(count, static_cast<UINT>(bm->dibColors.size()) - start);
  std::copy_n(colors, count, bm->dibColors.begin() + start);
  return count;
}
