// The GIF reader: GIF87a and GIF89a, one frame at a time, LZW image data
// decoded as its bytes arrive, interlaced images top-down or pass by pass.
#include <cstring>

#include "reader_internal.h"

namespace ziqread {
namespace {

constexpr uint32_t kMaxCodes = 4096;
constexpr uint64_t kMaxEvenBuffer = 1u << 28;

const uint32_t kPassStart[4] = {0, 4, 2, 1};
const uint32_t kPassStep[4] = {8, 8, 4, 2};
const uint32_t kPassRowStep[4] = {8, 4, 2, 1};  // rows a progressive display fills

struct Lzw {
  uint32_t minSize, clear, end, firstFree;
  uint32_t width, limit, next;
  uint32_t prev;
  uint8_t prevFirst;
  bool afterClear;
  bool finished;  // end code seen
  uint32_t bits, bitCount;
  uint16_t prefix[kMaxCodes + 1];
  uint8_t suffix[kMaxCodes + 1];
  uint8_t stack[kMaxCodes];
};

struct GifState {
  uint32_t phase;  // 1 between images, 2 inside image data, 3 trailer seen
  bool firstImage;
  uint32_t screenW, screenH;
  uint8_t globalTable[256 * 4];
  uint32_t globalCount;
  bool hasGlobal;
  // Current image.
  uint32_t left, top, width, height;
  bool interlaced;
  uint8_t* row;
  uint32_t rowCapacity;
  uint32_t fill;        // bytes of the current row filled
  uint32_t decoded;     // rows decoded
  uint32_t pass;        // 0..3
  uint32_t y;           // row index of the row being decoded
  uint8_t* even;        // even rows of a top-down interlaced image
  uint64_t evenCapacity;
  uint32_t subLeft;     // bytes left of the current data sub-block
  Lzw lzw;
};

// Reads the bytes of a block that may end before the data does.
struct Cursor {
  const uint8_t* p;
  uint32_t pos, len;
  bool Has(uint32_t n) const { return len - pos >= n; }
  uint8_t U8() { return p[pos++]; }
  uint16_t U16() {
    uint16_t v = Le16(p + pos);
    pos += 2;
    return v;
  }
};

// Skips data sub-blocks up to and including the zero-length one.
bool SkipSubBlocks(Cursor& c) {
  for (;;) {
    if (!c.Has(1)) return false;
    uint8_t n = c.U8();
    if (n == 0) return true;
    if (!c.Has(n)) return false;
    c.pos += n;
  }
}

bool ReadTable(Cursor& c, uint8_t packed, uint8_t* table, uint32_t* count) {
  uint32_t n = 1u << ((packed & 7) + 1);
  if (!c.Has(n * 3)) return false;
  std::memset(table, 0, 256 * 4);
  for (uint32_t i = 0; i < n; ++i) {
    table[i * 4 + 0] = c.U8();
    table[i * 4 + 1] = c.U8();
    table[i * 4 + 2] = c.U8();
  }
  *count = n;
  return true;
}

void LzwReset(Lzw& z) {
  z.width = z.minSize + 1;
  z.limit = 1u << z.width;
  z.next = z.firstFree;
  z.afterClear = true;
}

void LzwInit(Lzw& z, uint32_t minSize) {
  z.minSize = minSize;
  z.clear = 1u << minSize;
  z.end = z.clear + 1;
  z.firstFree = z.clear + 2;
  for (uint32_t i = 0; i < kMaxCodes; ++i) {
    z.prefix[i] = (uint16_t)i;
    z.suffix[i] = (uint8_t)i;
  }
  z.bits = 0;
  z.bitCount = 0;
  z.finished = false;
  z.prev = 0;
  z.prevFirst = 0;
  LzwReset(z);
}

uint32_t RowIndexOf(const GifState* s) { return s->y; }

void AdvanceRow(GifState* s) {
  ++s->decoded;
  if (!s->interlaced) {
    ++s->y;
    return;
  }
  s->y += kPassStep[s->pass];
  while (s->y >= s->height && s->pass < 3) {
    ++s->pass;
    s->y = kPassStart[s->pass];
  }
}

// A decoded row is complete: deliver it as the layout asks.
void RowDone(GifState* s, ImageDesc* d) {
  uint32_t y = RowIndexOf(s);
  if (!s->interlaced) {
    d->rowCallback(d->rowUser, y, s->row);
  } else if (d->progressive) {
    d->info.pass = s->pass + 1;
    d->info.rowStep = kPassRowStep[s->pass];
    d->info.rowsCovered = s->decoded + 1 == s->height ? s->height : y + 1;
    d->rowCallback(d->rowUser, y, s->row);
  } else if ((y & 1) == 0) {
    std::memcpy(s->even + (uint64_t)(y / 2) * s->width, s->row, s->width);
  } else {
    d->rowCallback(d->rowUser, y - 1, s->even + (uint64_t)((y - 1) / 2) * s->width);
    d->rowCallback(d->rowUser, y, s->row);
  }
  AdvanceRow(s);
  if (s->interlaced && !d->progressive && s->decoded == s->height && (s->height & 1)) {
    uint32_t last = s->height - 1;
    d->rowCallback(d->rowUser, last, s->even + (uint64_t)(last / 2) * s->width);
  }
}

void PutBytes(GifState* s, ImageDesc* d, const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n && s->decoded < s->height; ++i) {
    s->row[s->fill++] = bytes[i];
    if (s->fill == s->width) {
      s->fill = 0;
      RowDone(s, d);
    }
  }
}

// Runs one code through the decoder; false on a damaged code stream.
bool LzwCode(GifState* s, ImageDesc* d, uint32_t code) {
  Lzw& z = s->lzw;
  if (code == z.clear) {
    LzwReset(z);
    return true;
  }
  if (code == z.end) {
    z.finished = true;
    return true;
  }
  if (z.afterClear) {
    if (code >= z.clear) return false;
    uint8_t b = (uint8_t)code;
    PutBytes(s, d, &b, 1);
    z.prev = code;
    z.prevFirst = b;
    z.afterClear = false;
    return true;
  }
  if (code > z.next) return false;
  uint32_t sp = kMaxCodes;
  uint32_t c = code;
  bool fresh = code == z.next;
  if (fresh) {
    if (z.next >= kMaxCodes) return false;
    c = z.prev;
  }
  while (c >= z.firstFree) {
    if (sp == 0) return false;
    z.stack[--sp] = z.suffix[c];
    c = z.prefix[c];
  }
  if (sp == 0) return false;
  z.stack[--sp] = (uint8_t)c;
  uint8_t first = (uint8_t)c;
  if (fresh) {
    if (sp == 0) return false;
    // The new string is the previous one followed by its own first byte.
    std::memmove(z.stack + sp - 1, z.stack + sp, kMaxCodes - sp);
    --sp;
    z.stack[kMaxCodes - 1] = first;
  }
  PutBytes(s, d, z.stack + sp, kMaxCodes - sp);
  if (z.next < kMaxCodes) {
    z.prefix[z.next] = (uint16_t)z.prev;
    z.suffix[z.next] = first;
    ++z.next;
    if (z.next >= z.limit && z.width < 12) {
      ++z.width;
      z.limit <<= 1;
    }
  }
  z.prev = code;
  z.prevFirst = first;
  return true;
}

bool LzwByte(GifState* s, ImageDesc* d, uint8_t byte) {
  Lzw& z = s->lzw;
  if (z.finished || s->decoded >= s->height) return true;
  z.bits |= (uint32_t)byte << z.bitCount;
  z.bitCount += 8;
  while (z.bitCount >= z.width && !z.finished && s->decoded < s->height) {
    uint32_t code = z.bits & ((1u << z.width) - 1);
    z.bits >>= z.width;
    z.bitCount -= z.width;
    if (!LzwCode(s, d, code)) return false;
  }
  return true;
}

void ClearFrameFields(ImageDesc* d) {
  d->info.graphicControl = 0;
  d->info.transparent = 0;
  d->info.transparentIndex = 0;
  d->info.imageDescriptor = 0;
  d->info.delayMs = 0;
  d->info.disposal = 0;
}

// Parses blocks up to an image's code size byte (0) or the trailer
// (kImageDone); kNeedData when the data ends first.
uint32_t ParseBlocks(GifState* s, ImageDesc* d, Cursor& c, uint32_t* committed) {
  for (;;) {
    *committed = c.pos;
    if (!c.Has(1)) return kNeedData;
    uint8_t intro = c.U8();
    if (intro == 0x21) {
      if (!c.Has(1)) return kNeedData;
      uint8_t label = c.U8();
      if (label == 0xF9) {
        if (!c.Has(1)) return kNeedData;
        uint8_t size = c.U8();
        if (!c.Has(size)) return kNeedData;
        if (size >= 4) {
          uint8_t packed = c.p[c.pos];
          d->info.graphicControl = 1;
          d->info.delayMs = Le16(c.p + c.pos + 1) * 10u;
          d->info.transparent = packed & 1;
          d->info.disposal = (packed >> 2) & 7;
          d->info.transparentIndex = c.p[c.pos + 3];
        }
        c.pos += size;
        if (!SkipSubBlocks(c)) return kNeedData;
      } else if (label == 0xFF) {
        if (!c.Has(1)) return kNeedData;
        uint8_t size = c.U8();
        if (!c.Has(size)) return kNeedData;
        bool netscape = size == 11 && std::memcmp(c.p + c.pos, "NETSCAPE", 8) == 0;
        c.pos += size;
        bool firstSub = true;
        for (;;) {
          if (!c.Has(1)) return kNeedData;
          uint8_t n = c.U8();
          if (n == 0) break;
          if (!c.Has(n)) return kNeedData;
          if (netscape && firstSub && n >= 3) {
            d->info.loopFlag = 1;
            d->info.loopCount = Le16(c.p + c.pos + 1);
          }
          firstSub = false;
          c.pos += n;
        }
      } else {
        // Plain text, comment and unknown extensions are passed over.
        if (!SkipSubBlocks(c)) return kNeedData;
      }
    } else if (intro == 0x2C) {
      if (!c.Has(9)) return kNeedData;
      uint32_t left = c.U16(), top = c.U16(), width = c.U16(), height = c.U16();
      uint8_t packed = c.U8();
      uint32_t count = 0;
      uint8_t table[256 * 4];
      if (packed & 0x80) {
        if (!ReadTable(c, packed, table, &count)) return kNeedData;
      }
      if (!c.Has(1)) return kNeedData;
      uint8_t minSize = c.U8();
      if (minSize < 2 || minSize > 9) return kBadData;
      // The image is taken: commit its fields.
      if (packed & 0x80) {
        std::memcpy(d->palette, table, sizeof(table));
        d->info.paletteCount = count;
      } else {
        std::memcpy(d->palette, s->globalTable, sizeof(s->globalTable));
        d->info.paletteCount = s->globalCount;
      }
      d->hasPalette = true;
      d->info.imageDescriptor = 1;
      if (s->firstImage) {
        if (width > s->screenW) s->screenW = width;
        if (height > s->screenH) s->screenH = height;
        s->firstImage = false;
      }
      if (d->info.transparentIndex >= d->info.paletteCount) d->info.transparent = 0;
      s->left = left;
      s->top = top;
      s->width = width;
      s->height = height;
      s->interlaced = (packed & 0x40) != 0;
      d->info.rows = height;
      d->info.columns = width;
      d->info.frameLeft = left;
      d->info.frameTop = top;
      d->info.screenColumns = s->screenW;
      d->info.screenRows = s->screenH;
      d->info.bits = 8;
      LzwInit(s->lzw, minSize);
      *committed = c.pos;
      return 0;
    } else if (intro == 0x3B || intro == 0x3C || intro == 0) {
      *committed = c.pos;
      return kImageDone;
    } else {
      return kBadData;
    }
  }
}

// Prepares the buffers and the row layout of the image just described.
uint32_t StartImage(GifState* s, ImageDesc* d) {
  if (s->width > s->rowCapacity) {
    Free(s->row);
    s->row = static_cast<uint8_t*>(d->alloc((s->width + 3) & ~3u));
    s->rowCapacity = s->row ? s->width : 0;
    if (!s->row) return kNoMemory;
  }
  if (s->interlaced && !d->progressive) {
    // Sized by this frame, so that a later taller frame gets a larger one.
    uint64_t need = (uint64_t)s->width * ((s->height + 1) / 2);
    if (need > kMaxEvenBuffer) return kBadData;
    if (need > s->evenCapacity) {
      Free(s->even);
      s->even = static_cast<uint8_t*>(d->alloc((uint32_t)need));
      s->evenCapacity = s->even ? need : 0;
      if (!s->even) return kNoMemory;
    }
  }
  s->fill = 0;
  s->decoded = 0;
  s->pass = 0;
  s->y = 0;
  s->subLeft = 0;
  if (s->width == 0) s->decoded = s->height;  // nothing to decode
  d->info.passCount = s->interlaced && d->progressive ? 4 : 1;
  d->info.pass = 1;
  d->info.rowStep = s->interlaced && d->progressive ? 8 : 1;
  d->info.rowsCovered = s->height;
  d->info.columnsCovered = s->width;
  s->phase = 2;
  return 0;
}

uint32_t Create(void** state, ImageDesc* d, const uint8_t* data, uint32_t length, uint32_t* consumed) {
  if (!data || !consumed) return kBadArgument;
  Cursor c{data, 0, length};
  if (!c.Has(3)) return length && (data[0] | 0x20) != 'g' ? kBadData : kNeedData;
  if ((data[0] | 0x20) != 'g' || (data[1] | 0x20) != 'i' || (data[2] | 0x20) != 'f') return kBadData;
  if (!c.Has(13)) return kNeedData;
  if (data[3] != '8' || (data[4] != '7' && data[4] != '9') || (data[5] | 0x20) != 'a') return kUnsupported;
  c.pos = 6;
  GifState* s = static_cast<GifState*>(d->alloc(sizeof(GifState)));
  if (!s) return kNoMemory;
  *state = s;
  s->firstImage = true;
  s->screenW = c.U16();
  s->screenH = c.U16();
  uint8_t packed = c.U8();
  uint8_t bg = c.U8();
  c.U8();
  if (packed & 0x80) {
    if (!ReadTable(c, packed, s->globalTable, &s->globalCount)) return kNeedData;
    s->hasGlobal = true;
    if (bg < s->globalCount)
      d->info.background = (uint32_t)s->globalTable[bg * 4] << 16 | s->globalTable[bg * 4 + 1] << 8 |
                           s->globalTable[bg * 4 + 2];
  }
  std::memcpy(d->palette, s->globalTable, sizeof(s->globalTable));
  d->info.paletteCount = s->globalCount;
  d->hasPalette = true;
  d->info.bits = 8;
  d->info.screenColumns = s->screenW;
  d->info.screenRows = s->screenH;
  d->info.passCount = 1;
  d->info.pass = 1;
  d->info.rowStep = 1;
  uint32_t committed = 0;
  uint32_t st = ParseBlocks(s, d, c, &committed);
  if (st == kImageDone) {
    s->phase = 3;
    *consumed = committed;
    return 0;
  }
  if (st != 0) return st;
  st = StartImage(s, d);
  if (st != 0) return st;
  *consumed = committed;
  return 0;
}

uint32_t Input(void** state, ImageDesc* d, const uint8_t* data, uint32_t length) {
  GifState* s = static_cast<GifState*>(*state);
  if (!s || !d) return kBadArgument;
  if (length && !data) return kBadArgument;
  uint32_t pos = 0;
  for (;;) {
    if (s->phase == 3) {
      d->consumed = pos;
      d->consumedSet = true;
      return kImageDone;
    }
    if (s->phase == 1) {
      Cursor c{data, pos, length};
      uint32_t committed = pos;
      uint32_t st = ParseBlocks(s, d, c, &committed);
      if (st == kImageDone) {
        s->phase = 3;
        pos = committed;
        continue;
      }
      if (st == kNeedData) {
        d->consumed = committed;
        d->consumedSet = true;
        return kNeedData;
      }
      if (st != 0) return st;
      pos = committed;
      st = StartImage(s, d);
      if (st != 0) return st;
    }
    // Phase 2: data sub-blocks.
    while (pos < length) {
      if (s->subLeft == 0) {
        uint8_t n = data[pos++];
        if (n == 0) {
          s->phase = 1;
          ClearFrameFields(d);
          d->consumed = pos;
          d->consumedSet = true;
          return kFrameDone;
        }
        s->subLeft = n;
        continue;
      }
      uint32_t n = length - pos < s->subLeft ? length - pos : s->subLeft;
      for (uint32_t i = 0; i < n; ++i) {
        if (!LzwByte(s, d, data[pos + i])) {
          if (s->decoded < s->height) return kBadData;
          s->lzw.finished = true;
        }
      }
      pos += n;
      s->subLeft -= n;
    }
    d->consumed = length;
    d->consumedSet = true;
    return 0;
  }
}

void Destroy(void** state) {
  GifState* s = static_cast<GifState*>(*state);
  if (!s) return;
  Free(s->row);
  Free(s->even);
  Free(s);
  *state = nullptr;
}

}  // namespace

const FormatReaderOps kGifReader = {VY_TAG_GIF, Create, Input, Destroy, nullptr};

}  // namespace ziqread
