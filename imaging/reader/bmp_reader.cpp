// The BMP reader: Windows bitmaps with or without the file header, with a
// 40-byte or 12-byte information header, uncompressed, RLE8 or RLE4.
#include <cstring>

#include "reader_internal.h"

namespace ziqread {
namespace {

constexpr uint32_t kHeaderLook = 1110;
constexpr uint64_t kMaxStride = 1u << 26;  // larger rows are refused as damaged
// A run-length code of two bytes sets at most 255 pixels, so rows that a
// file codes fully never come to more than 128 bytes for each byte of codes.
// A file that would give more (a huge width with bare end-of-line codes) is
// damaged or made to exhaust memory: it is refused as bad data.
constexpr uint64_t kRleExpansion = 128;

enum RunPhase : uint32_t { kCount, kValue, kEscape, kAbsolute, kPad };

struct BmpState {
  uint32_t rows, columns, bits, colours, compression;
  bool topDown;
  uint32_t stride;
  // The row buffer grows with the bytes that fill it, up to one stride, so
  // that a header promising huge rows costs no memory the data does not
  // back.
  uint8_t* row;
  uint32_t rowCapacity;
  void* (*alloc)(uint32_t size);
  void (*free)(void* block);
  uint32_t rowsLeft;
  uint32_t fill;      // bytes of the current row filled (uncompressed)
  uint32_t skip;      // bytes between the colour table and the bits
  // Run decoder.
  RunPhase phase;
  uint32_t count;     // pending run count or absolute length
  uint32_t left;      // pixels left of the absolute stretch
  bool padAfter;
  uint32_t x;         // output pixel position in the row
  uint64_t codesRead;      // bytes of run-length codes taken
  uint64_t bytesDelivered;  // row bytes handed to the callback
};

// Grows the row buffer to at least n bytes (at most one stride); the new
// bytes are zero. False when memory runs out.
bool EnsureRow(BmpState* s, uint32_t n) {
  if (n <= s->rowCapacity) return true;
  uint32_t cap = s->rowCapacity ? s->rowCapacity : 64;
  while (cap < n) cap = cap > s->stride / 2 ? s->stride : cap * 2;
  if (cap > s->stride) cap = s->stride;
  uint8_t* grown = static_cast<uint8_t*>(s->alloc(cap));
  if (!grown) return false;
  std::memset(grown, 0, cap);
  if (s->rowCapacity) std::memcpy(grown, s->row, s->rowCapacity);
  s->free(s->row);
  s->row = grown;
  s->rowCapacity = cap;
  return true;
}

uint32_t RowIndex(const BmpState* s) { return s->topDown ? s->rows - s->rowsLeft : s->rowsLeft - 1; }

enum DeliverResult : uint32_t { kRowOut, kLastRowOut, kDeliverBadData, kDeliverNoMemory };

// Delivers the current row. Run-length rows are first checked against the
// codes read so far.
DeliverResult Deliver(BmpState* s, ImageDesc* d) {
  if (s->rowsLeft == 0) return kLastRowOut;
  if (s->compression != 0 && s->bytesDelivered + s->stride > kRleExpansion * s->codesRead) return kDeliverBadData;
  if (!EnsureRow(s, s->stride)) return kDeliverNoMemory;
  d->rowCallback(d->rowUser, RowIndex(s), s->row);
  s->bytesDelivered += s->stride;
  --s->rowsLeft;
  return s->rowsLeft == 0 ? kLastRowOut : kRowOut;
}

uint32_t DeliverStatus(DeliverResult r) {
  return r == kLastRowOut ? kImageDone : r == kDeliverBadData ? kBadData : r == kDeliverNoMemory ? kNoMemory : 0u;
}

bool PutPixel(BmpState* s, uint32_t v) {
  if (s->x >= s->columns) return true;  // pixels beyond the row are dropped
  if (!EnsureRow(s, s->compression == 1 ? s->x + 1 : s->x / 2 + 1)) return false;
  if (s->compression == 1) {
    s->row[s->x] = (uint8_t)v;
  } else {
    uint8_t& b = s->row[s->x >> 1];
    if (s->x & 1) b = (uint8_t)((b & 0xF0) | (v & 0x0F));
    else b = (uint8_t)((b & 0x0F) | (v & 0x0F) << 4);
  }
  ++s->x;
  return true;
}

uint32_t Create(void** state, ImageDesc* d, const uint8_t* data, uint32_t length, uint32_t* consumed) {
  if (!data || !consumed) return kBadArgument;
  uint32_t n = length < kHeaderLook ? length : kHeaderLook;
  uint32_t off = 0;
  uint32_t bitsOffset = 0;
  if (n >= 2 && data[0] == 'B' && data[1] == 'M') {
    if (n < 14) return kNeedData;
    off = 14;
    bitsOffset = Le32(data + 10);
  }
  const uint32_t fileSize = off ? Le32(data + 2) : 0;
  if (n < off + 4) return kNeedData;
  uint32_t hsize = Le32(data + off);
  uint32_t rows, columns, bits, compression, colours, entry, imageSize = 0;
  bool topDown = false;
  if (hsize == 40) {
    if (n < off + 40) return kNeedData;
    int32_t w = (int32_t)Le32(data + off + 4);
    int32_t h = (int32_t)Le32(data + off + 8);
    if (w <= 0 || h == INT32_MIN) return kBadData;
    columns = (uint32_t)w;
    if (h < 0) { topDown = true; rows = (uint32_t)-h; } else rows = (uint32_t)h;
    if (Le16(data + off + 12) != 1) return kBadData;
    bits = Le16(data + off + 14);
    compression = Le32(data + off + 16);
    imageSize = Le32(data + off + 20);
    colours = Le32(data + off + 32);
    entry = 4;
  } else if (hsize == 12) {
    if (n < off + 12) return kNeedData;
    columns = Le16(data + off + 4);
    rows = Le16(data + off + 6);
    if (Le16(data + off + 8) != 1) return kBadData;
    bits = Le16(data + off + 10);
    compression = 0;
    colours = 0;
    entry = 3;
  } else {
    return n >= off + 40 ? kBadData : kNeedData;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return kBadData;
  if (columns == 0) return kBadData;
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  if (colours > 256) return kBadData;
  uint32_t tableEnd = off + hsize + colours * entry;
  if (n < tableEnd) return kNeedData;
  if (compression == 1 || compression == 2) {
    if (bits != (compression == 1 ? 8u : 4u)) return kBadData;
  } else if (compression != 0) {
    return kBadData;
  }
  if (topDown && compression != 0) return kBadData;  // run-length images are bottom-up by definition
  uint64_t stride = ((uint64_t)columns * bits + 31) / 32 * 4;
  if (stride > kMaxStride) return kBadData;
  // The pixel data the header declares (the larger of the image size and
  // what the file size leaves after the colour table), when it says: a
  // picture that so many bytes cannot code is refused at once.
  uint64_t declared = imageSize;
  if (fileSize > tableEnd && fileSize - tableEnd > declared) declared = fileSize - tableEnd;
  if (declared) {
    if (compression == 0 && stride > declared) return kBadData;
    if (compression != 0 && (uint64_t)rows * stride > kRleExpansion * declared) return kBadData;
  }

  BmpState* s = static_cast<BmpState*>(d->alloc(sizeof(BmpState)));
  if (!s) return kNoMemory;
  std::memset(s, 0, sizeof(*s));
  *state = s;
  s->rows = rows;
  s->columns = columns;
  s->bits = bits;
  s->compression = compression;
  s->topDown = topDown;
  s->stride = (uint32_t)stride;
  s->alloc = d->alloc;
  s->free = d->free;
  s->rowsLeft = rows;
  // The file header gives where the bits begin; bytes between the colour
  // table and there are skipped.
  if (off && bitsOffset > tableEnd) s->skip = bitsOffset - tableEnd;

  VyfirInfo& info = d->info;
  info.rows = rows;
  info.columns = columns;
  info.bits = bits;
  info.bottomUp = topDown ? 0 : 1;
  info.passCount = 1;
  info.pass = 1;
  info.rowsCovered = rows;
  info.columnsCovered = columns;
  info.rowStep = 1;
  if (bits <= 8) {
    const uint8_t* t = data + off + hsize;
    for (uint32_t i = 0; i < colours; ++i) {
      d->palette[i * 4 + 0] = t[i * entry + 2];
      d->palette[i * 4 + 1] = t[i * entry + 1];
      d->palette[i * 4 + 2] = t[i * entry + 0];
      d->palette[i * 4 + 3] = 0;
    }
    d->hasPalette = true;
    info.paletteCount = colours;
  }
  *consumed = tableEnd;
  return 0;
}

uint32_t InputPlain(BmpState* s, ImageDesc* d, const uint8_t* data, uint32_t length) {
  uint32_t pos = 0;
  while (pos < length && s->rowsLeft) {
    uint32_t want = s->stride - s->fill;
    uint32_t n = length - pos < want ? length - pos : want;
    if (!EnsureRow(s, s->fill + n)) return kNoMemory;
    std::memcpy(s->row + s->fill, data + pos, n);
    s->fill += n;
    pos += n;
    if (s->fill == s->stride) {
      s->fill = 0;
      if (uint32_t st = DeliverStatus(Deliver(s, d))) return st;
    }
  }
  return s->rowsLeft ? 0u : (uint32_t)kImageDone;
}

uint32_t InputRle(BmpState* s, ImageDesc* d, const uint8_t* data, uint32_t length) {
  bool rle4 = s->compression == 2;
  for (uint32_t pos = 0; pos < length; ++pos) {
    if (s->rowsLeft == 0) return kImageDone;
    uint8_t b = data[pos];
    ++s->codesRead;
    switch (s->phase) {
      case kCount:
        if (b == 0) s->phase = kEscape;
        else { s->count = b; s->phase = kValue; }
        break;
      case kValue:
        for (uint32_t i = 0; i < s->count && s->x < s->columns; ++i)
          if (!PutPixel(s, rle4 ? ((i & 1) ? b & 0x0F : b >> 4) : b)) return kNoMemory;
        s->phase = kCount;
        break;
      case kEscape:
        if (b == 0) {
          s->x = 0;
          s->phase = kCount;
          if (uint32_t st = DeliverStatus(Deliver(s, d))) return st;
        } else if (b == 1) {
          DeliverResult r = Deliver(s, d);
          if (r == kDeliverBadData || r == kDeliverNoMemory) return DeliverStatus(r);
          s->rowsLeft = 0;
          return kImageDone;
        } else if (b == 2) {
          return kBadData;  // deltas are not supported
        } else {
          s->count = b;
          s->left = b;
          uint32_t bytes = rle4 ? (b + 1u) / 2 : b;
          s->padAfter = (bytes & 1) != 0;
          s->phase = kAbsolute;
        }
        break;
      case kAbsolute:
        if (rle4) {
          if (!PutPixel(s, b >> 4)) return kNoMemory;
          --s->left;
          if (s->left) {
            if (!PutPixel(s, b & 0x0F)) return kNoMemory;
            --s->left;
          }
        } else {
          if (!PutPixel(s, b)) return kNoMemory;
          --s->left;
        }
        if (s->left == 0) s->phase = s->padAfter ? kPad : kCount;
        break;
      case kPad:
      default:
        s->phase = kCount;
        break;
    }
  }
  return s->rowsLeft ? 0u : (uint32_t)kImageDone;
}

uint32_t Input(void** state, ImageDesc* d, const uint8_t* data, uint32_t length) {
  BmpState* s = static_cast<BmpState*>(*state);
  if (!s || !d) return kBadArgument;
  if (length && !data) return kBadArgument;
  if (s->skip) {
    uint32_t n = length < s->skip ? length : s->skip;
    s->skip -= n;
    data += n;
    length -= n;
  }
  if (s->rowsLeft == 0) return kImageDone;
  return s->compression == 0 ? InputPlain(s, d, data, length) : InputRle(s, d, data, length);
}

void Destroy(void** state) {
  BmpState* s = static_cast<BmpState*>(*state);
  if (!s) return;
  Free(s->row);
  Free(s);
  *state = nullptr;
}

}  // namespace

const FormatReaderOps kBmpReader = {VY_TAG_BMP, Create, Input, Destroy, nullptr};

}  // namespace ziqread
