// The decoder's exports: decompressors, their feed loop and bitmaps, the
// queries on a stream, and the calls that only answer.
#include <cstring>

#include "decoder_memory.h"
#include "global_memory.h"
#include "foreign_bridge.h"
#include "parse_context.h"
#include "ziq_container.h"
#include "ziqdec.h"

using namespace ziq;

namespace {

constexpr uint32_t kBitmapInfoHeaderSize = 40;

// The decompressor record, in the global block whose handle the caller
// holds.
struct Decompressor {
  ParseContext* ctx;
  HGLOBAL image;
  bool imageTaken;
  int32_t imageStride;  // negative: rows are bottom-up
  uint32_t outputBits;
  HGLOBAL mask;
  bool maskTaken;
  int32_t maskStride;
  VyDecompressInfo info;
  uint32_t flags;
  uint32_t level;
  bool withhold;
  bool released;
  bool maskWanted;
  uint32_t rows, columns;
  uint32_t paletteMode;
  uint32_t paletteCount;
  uint8_t palette[256 * 4];
  uint32_t imageRows, imageColumns;
  uint32_t formatTag;
  uint32_t transparentIndex;
  bool framePending;  // a frame ended; the next one's rows get new bitmaps
  // A bitmap made without clearing holds what its block held before
  // outside the rows written so far, [writtenTop, writtenEnd) from the top;
  // those bytes are cleared before anyone else sees the bitmap.
  bool uncleared;
  uint32_t writtenTop, writtenEnd;
};

struct DecompressorLock {
  Decompressor* d;
  explicit DecompressorLock(HGLOBAL h) : d(static_cast<Decompressor*>(GlobalBlockLock(h))) {}
};

}  // namespace

// A context that prepares the palette mapping once for its decompressors.
struct VyDecompressContext {
  VyDecompressParams params;
  uint8_t palette[256 * 4];
  uint32_t paletteCount;
  SharedColourTable* shared;
};

namespace {

uint32_t PixelFormatOfBits(uint32_t bits) {
  switch (bits) {
    case 4: return VY_PIXFMT_4;
    case 8: return VY_PIXFMT_8;
    case 16: return VY_PIXFMT_16;
    case 24: return VY_PIXFMT_24;
    case 32: return VY_PIXFMT_32;
    default: return 0;
  }
}

uint32_t DibStride(uint32_t columns, uint32_t bits) { return ((columns * bits + 31) / 32) * 4; }

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A packed DIB: BITMAPINFOHEADER, the colour table for 8 bits or fewer
// (entries blue, green, red, 0), then the rows bottom-up.
HGLOBAL MakeDib(uint32_t columns, uint32_t rows, uint32_t bits, const uint8_t* rgbx, uint32_t count,
                uint32_t* pixelOffset, bool clear = true) {
  uint32_t stride = DibStride(columns, bits);
  uint32_t tableEntries = bits <= 8 ? 1u << bits : 0;
  uint64_t offset = kBitmapInfoHeaderSize + 4ull * tableEntries;
  uint64_t imageSize = static_cast<uint64_t>(rows) * stride;
  if (imageSize > 0xFFFFFFFFull) return nullptr;
  HGLOBAL h = clear ? GlobalBlockAlloc(offset + imageSize) : GlobalBlockAllocUncleared(offset + imageSize);
  if (!h) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(GlobalBlockLock(h));
  if (!clear) std::memset(p, 0, offset);
  PutU32(p, kBitmapInfoHeaderSize);
  PutU32(p + 4, columns);
  PutU32(p + 8, rows);
  PutU16(p + 12, 1);
  PutU16(p + 14, bits);
  PutU32(p + 16, 0);
  PutU32(p + 20, static_cast<uint32_t>(imageSize));
  for (uint32_t i = 0; i < count && i < tableEntries; ++i) {
    p[40 + 4 * i] = rgbx[4 * i + 2];
    p[40 + 4 * i + 1] = rgbx[4 * i + 1];
    p[40 + 4 * i + 2] = rgbx[4 * i];
    p[40 + 4 * i + 3] = 0;
  }
  *pixelOffset = static_cast<uint32_t>(offset);
  return h;
}

uint32_t DibPixelOffset(uint32_t bits) { return kBitmapInfoHeaderSize + (bits <= 8 ? 4u << bits : 0); }

void CopyGeometry(Decompressor* d) {
  ParseContext* ctx = d->ctx;
  ParseContextOutputSize(ctx, &d->rows, &d->columns);
  d->paletteMode = ctx->image->paletteMode;
  d->paletteCount = ctx->image->paletteCount;
  // Only the entries in use are read (this runs for every band).
  std::memcpy(d->palette, ctx->image->palette, 4ull * (d->paletteCount < 256 ? d->paletteCount : 256));
  d->imageRows = ctx->rows;
  d->imageColumns = ctx->columns;
  d->formatTag = ctx->formatTag;
  d->transparentIndex = ctx->transparentIndex;
  VyDecompressInfo& in = d->info;
  in.paletteMode = d->paletteMode;
  in.formatTag = d->formatTag;
  in.paletteCount = d->paletteCount;
  in.transparentIndex = d->transparentIndex;
  // Loop, delay and disposal come from the stream's screen and frame
  // records, or from the reader's record for a foreign image.
  in.screenFlag = ctx->screenFlag;
  in.screenValue = ctx->screenValue;
  in.frameValue = ctx->frameValue;
  in.frameModeBits = ctx->frameModeBits;
  in.backgroundPresent = ctx->screenBackground >= 0 ? 1 : 0;
  const uint32_t bg = in.backgroundPresent ? static_cast<uint32_t>(ctx->screenBackground) : 0;
  in.background[0] = static_cast<uint8_t>(bg >> 16);
  in.background[1] = static_cast<uint8_t>(bg >> 8);
  in.background[2] = static_cast<uint8_t>(bg);
  in.background[3] = 0;
  // A frame keeps its place on the screen; outside frame mode the screen is
  // the image.
  const bool frames = (d->flags & VY_DECODE_FRAMES) != 0;
  in.frameLeft = frames ? ctx->frameLeft : 0;
  in.frameTop = frames ? ctx->frameTop : 0;
  in.frameRight = in.frameLeft + static_cast<int32_t>(d->columns);
  in.frameBottom = in.frameTop + static_cast<int32_t>(d->rows);
  in.screenRows = frames && ctx->screenRows && ctx->screenColumns ? ctx->screenRows : d->rows;
  in.screenColumns = frames && ctx->screenRows && ctx->screenColumns ? ctx->screenColumns : d->columns;
}

// Clears the rows of an uncleared bitmap that were not written.
// Clears the rows of an uncleared bitmap that hold nothing written: those
// outside the written run and outside [keepTop, keepEnd), the rows of a band
// written in place before it was published.
void ClearUnwritten(Decompressor* d, uint32_t keepTop = 0, uint32_t keepEnd = 0) {
  if (!d->uncleared) return;
  d->uncleared = false;
  uint8_t* dib = static_cast<uint8_t*>(GlobalBlockLock(d->image)) + DibPixelOffset(d->outputBits);
  const size_t stride = DibStride(d->columns, d->outputBits);
  auto kept = [&](uint32_t r) {
    return (r >= d->writtenTop && r < d->writtenEnd) || (r >= keepTop && r < keepEnd);
  };
  for (uint32_t r = 0; r < d->rows;) {
    if (kept(r)) {
      ++r;
      continue;
    }
    uint32_t end = r + 1;
    while (end < d->rows && !kept(end)) ++end;
    // Rows are stored bottom-up: image rows r..end-1 lie below row r - 1.
    std::memset(dib + (d->rows - end) * stride, 0, (end - r) * stride);
    r = end;
  }
}

// Keeps the record of the rows written to an uncleared bitmap; a band that
// does not extend them by whole rows ends it, the rest being cleared (but
// for the band's own rows when it was written in place).
void NoteRowsWritten(Decompressor* d, uint32_t top, uint32_t rows, uint32_t left, uint32_t cols, bool inPlace) {
  if (!d->uncleared) return;
  const bool whole = left == 0 && cols == d->columns;
  if (whole && d->writtenTop == d->writtenEnd) {
    d->writtenTop = top;
    d->writtenEnd = top + rows;
  } else if (whole && top == d->writtenEnd) {
    d->writtenEnd += rows;
  } else if (whole && top + rows == d->writtenTop) {
    d->writtenTop = top;
  } else if (!whole || top < d->writtenTop || top + rows > d->writtenEnd) {
    ClearUnwritten(d, inPlace ? top : 0, inPlace ? top + rows : 0);
  }
}

// Copies the published band into the bitmap (and its mask rows into the
// mask); false when a bitmap could not be made.
// Makes the bitmap for the image's geometry; false when it cannot be made.
bool MakeImage(Decompressor* d) {
  uint32_t offset = 0;
  // A bitmap that whole rows will fill one after another is not cleared
  // first; the rows not written are cleared when it is handed out.
  const bool fill = d->ctx->wholeRows && d->outputBits == 24 && !d->maskWanted;
  d->image = MakeDib(d->columns, d->rows, d->outputBits, d->palette, d->paletteCount, &offset, !fill);
  if (!d->image) return false;
  d->imageStride = -static_cast<int32_t>(DibStride(d->columns, d->outputBits));
  d->uncleared = fill;
  d->writtenTop = d->writtenEnd = 0;
  return true;
}

// The parse context's bitmapRows: the bitmap for whole 24-bit rows written
// in place (bottom-up, so the top row is the last in memory), made now, or
// the image's bitmap made already when it has the output size. Never in
// frame mode, where a bitmap made already may be an earlier frame's, freed
// when the next frame's first band arrives.
uint8_t* BitmapRows(void* user, int32_t* stride) {
  Decompressor* d = static_cast<Decompressor*>(user);
  if (!d->ctx->wholeRows || d->outputBits != 24) return nullptr;
  if (d->image) {
    uint32_t rows = 0, columns = 0;
    ParseContextOutputSize(d->ctx, &rows, &columns);
    if ((d->flags & VY_DECODE_FRAMES) || rows != d->rows || columns != d->columns) return nullptr;
  } else {
    CopyGeometry(d);
    if (d->rows == 0 || !MakeImage(d)) return nullptr;
  }
  uint8_t* dib = static_cast<uint8_t*>(GlobalBlockLock(d->image)) + DibPixelOffset(d->outputBits);
  *stride = d->imageStride;
  return dib + static_cast<size_t>(d->rows - 1) * DibStride(d->columns, d->outputBits);
}

bool CopyBand(Decompressor* d) {
  ParseContext* ctx = d->ctx;
  const VyRowBand& b = ctx->band;
  if (!d->image && !MakeImage(d)) return false;
  if (d->maskWanted && ctx->maskRows && !d->mask) {
    static const uint8_t kBlackWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    uint32_t offset = 0;
    d->mask = MakeDib(d->columns, d->rows, 1, kBlackWhite, 2, &offset);
    if (!d->mask) return false;
    d->maskStride = -static_cast<int32_t>(DibStride(d->columns, 1));
  }
  int32_t top = b.top < 0 ? 0 : b.top;
  int32_t left = b.left < 0 ? 0 : b.left;
  if (static_cast<uint32_t>(top) >= d->rows || static_cast<uint32_t>(left) >= d->columns) return true;
  uint32_t rows = b.rows;
  if (top + rows > d->rows) rows = d->rows - top;
  uint32_t cols = b.columns;
  if (left + cols > d->columns) cols = d->columns - left;
  const uint32_t bits = d->outputBits;
  uint8_t* dib = static_cast<uint8_t*>(GlobalBlockLock(d->image)) + DibPixelOffset(bits);
  const uint32_t stride = DibStride(d->columns, bits);
  NoteRowsWritten(d, static_cast<uint32_t>(top), rows, static_cast<uint32_t>(left), cols, b.inPlace);
  uint32_t leftBytes = bits == 4 ? left / 2 : bits == 1 ? left / 8 : left * (bits / 8);
  uint32_t bytes = (cols * bits + 7) / 8;
  // Rows of an uncleared bitmap are whole: their padding is cleared here.
  const uint32_t pad = d->uncleared ? stride - bytes : 0;
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* dst = dib + static_cast<size_t>(d->rows - 1 - top - r) * stride + leftBytes;
    if (!b.inPlace) std::memcpy(dst, b.data + static_cast<size_t>(r) * b.stride, bytes);
    if (pad) std::memset(dst + bytes, 0, pad);
  }
  if (d->mask && ctx->maskRows) {
    uint8_t* mask = static_cast<uint8_t*>(GlobalBlockLock(d->mask)) + DibPixelOffset(1);
    const uint32_t mstride = DibStride(d->columns, 1);
    const uint32_t srcStride = ((b.columns + 31) / 32) * 4;
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* dst = mask + static_cast<size_t>(d->rows - 1 - top - r) * mstride + left / 8;
      std::memcpy(dst, ctx->maskRows + static_cast<size_t>(r) * srcStride, (cols + 7) / 8);
    }
  }
  VyDecompressInfo& in = d->info;
  in.bandLeft = left;
  in.bandTop = top;
  in.bandRight = left + static_cast<int32_t>(cols) - 1;
  in.bandBottom = top + static_cast<int32_t>(rows) - 1;
  if (in.unionRight <= in.unionLeft || in.unionBottom <= in.unionTop) {
    in.unionLeft = left;
    in.unionTop = top;
    in.unionRight = left + static_cast<int32_t>(cols);
    in.unionBottom = top + static_cast<int32_t>(rows);
  } else {
    if (left < in.unionLeft) in.unionLeft = left;
    if (top < in.unionTop) in.unionTop = top;
    if (left + static_cast<int32_t>(cols) > in.unionRight) in.unionRight = left + static_cast<int32_t>(cols);
    if (top + static_cast<int32_t>(rows) > in.unionBottom) in.unionBottom = top + static_cast<int32_t>(rows);
  }
  if (d->withhold && !d->released && in.unionBottom >= static_cast<int32_t>(d->rows)) {
    d->released = true;
    in.unionTop = 0;
  }
  return true;
}

VY_STATUS MakeDecompressor(HGLOBAL* out, const VyDecompressParams& p, const uint8_t* palette, uint32_t count,
                           SharedColourTable* shared) {
  BuildYccToRgbTables();
  uint32_t format = PixelFormatOfBits(p.outputBits);
  if (format == 0) return VYD_BAD_PARAM;
  uint32_t flags = p.flags;
  if (p.level > 7) flags |= VY_DECODE_LAYERS;
  HGLOBAL h = GlobalBlockAlloc(sizeof(Decompressor));
  if (!h) return VYD_NO_MEMORY;
  Decompressor* d = static_cast<Decompressor*>(GlobalBlockLock(h));
  d->outputBits = p.outputBits;
  d->flags = flags;
  d->level = p.level;
  d->maskWanted = (flags & VY_DECODE_MASK) != 0;
  d->transparentIndex = 0xFFFF;
  VY_STATUS st = ParseContextCreate(&d->ctx, format, flags, p.outputBits <= 8 ? palette : nullptr,
                                    p.outputBits <= 8 ? shared : nullptr, count, DecoderAllocator());
  if (st == 0 && p.regionFlags != 0)
    st = ParseContextSetRegion(d->ctx, p.regionFlags, p.regionSize, p.regionColumns, p.regionRows);
  if (st == 0 && (flags & VY_DECODE_FORCED_TAG) && p.forcedTag != 0) st = ParseContextSetForcedTag(d->ctx, p.forcedTag);
  if (st == 0 && (flags & VY_DECODE_GAMMA) && p.imageGamma != p.displayGamma)
    st = ParseContextSetGamma(d->ctx, p.imageGamma, p.displayGamma);
  if (st == 0 && (flags & VY_DECODE_BACKGROUND)) ParseContextSetBackground(d->ctx, p.background);
  if (st == 0 && (flags & VY_DECODE_TRANSPARENT_INDEX)) ParseContextSetTransparentIndex(d->ctx, p.transparentIndex);
  // Whole 24-bit rows may go straight into the bitmap, unless a mask is
  // made beside it or each frame gets bitmaps of its own.
  if (st == 0 && p.outputBits == 24 && !d->maskWanted && !(flags & VY_DECODE_FRAMES)) {
    d->ctx->bitmapRows = BitmapRows;
    d->ctx->bitmapUser = d;
  }
  if (st != 0) {
    ParseContextEnd(d->ctx);
    GlobalBlockFree(h);
    return st;
  }
  std::memset(&d->info, 0, sizeof(d->info));
  d->info.size = sizeof(VyDecompressInfo);
  d->info.transparentIndex = 0xFFFF;
  d->withhold = p.withhold != 0 && (flags & VY_DECODE_LAYERS) && (flags & VY_DECODE_FULL);
  *out = h;
  return 0;
}

VyDecompressParams CopyParams(const VyDecompressParams* params) {
  VyDecompressParams p;
  std::memset(&p, 0, sizeof(p));
  if (params) std::memcpy(&p, params, params->size < sizeof(p) ? params->size : sizeof(p));
  return p;
}

}  // namespace

ZIQ_API VY_STATUS VyInitDecompress(HGLOBAL* out, const VyDecompressParams* params) {
  if (!out) return VYD_BAD_PARAM;
  *out = nullptr;
  if (!params) return VYD_BAD_PARAM;
  VyDecompressParams p = CopyParams(params);
  if (p.outputBits <= 8 && p.palette && (p.paletteCount == 0 || p.paletteCount > 256)) return VYD_BAD_PARAM;
  return MakeDecompressor(out, p, p.palette, p.palette ? p.paletteCount : 0, nullptr);
}

ZIQ_API VY_STATUS VyCreateDecompressContext(VyDecompressContext** out, const VyDecompressParams* params) {
  if (!out) return VYD_BAD_PARAM;
  *out = nullptr;
  if (!params) return VYD_BAD_PARAM;
  VyDecompressParams p = CopyParams(params);
  if (p.outputBits <= 8 && p.palette && (p.paletteCount == 0 || p.paletteCount > 256)) return VYD_BAD_PARAM;
  const Allocator& a = DecoderAllocator();
  auto* c = static_cast<VyDecompressContext*>(a.Alloc(sizeof(VyDecompressContext)));
  if (!c) return VYD_NO_MEMORY;
  std::memset(c, 0, sizeof(*c));
  c->params = p;
  if (p.palette) {
    std::memcpy(c->palette, p.palette, 4ull * p.paletteCount);
    c->paletteCount = p.paletteCount;
  }
  c->params.palette = nullptr;
  if (!(p.flags & VY_DECODE_GAMMA)) c->params.imageGamma = c->params.displayGamma = 100;
  if ((p.flags & VY_DECODE_MAP_PALETTE) && p.outputBits <= 8) {
    uint8_t rgbx[256 * 4];
    uint32_t count = c->paletteCount;
    if (count > 0) {
      std::memcpy(rgbx, c->palette, 4ull * count);
    }
    uint32_t ig = c->params.imageGamma, dg = c->params.displayGamma;
    bool gamma = ig != dg;
    if (gamma) {
      if (count == 0) FillColorCube332(rgbx, &count);
      uint8_t table[256];
      // The map is built on the palette passed through the reversed pair,
      // so that it applies to rows that are not gamma corrected.
      if (BuildGammaTable(dg, ig, table) != 0) {
        a.Free(c);
        return VYD_BAD_GAMMA;
      }
      for (uint32_t i = 0; i < count; ++i)
        for (int ch = 0; ch < 3; ++ch) rgbx[4 * i + ch] = table[rgbx[4 * i + ch]];
    }
    uint32_t words[256];
    for (uint32_t i = 0; i < count; ++i) words[i] = PackColour(rgbx[4 * i + 2], rgbx[4 * i + 1], rgbx[4 * i]);
    uint32_t st = CreateSharedColourTable(&c->shared, words, count, a);
    if (st != 0) {
      a.Free(c);
      return st == 0x2352 ? VYD_NO_MEMORY : VYD_BAD_PARAM;
    }
  }
  *out = c;
  return 0;
}

ZIQ_API VY_STATUS VyCreateDecompressor(HGLOBAL* out, const VyDecompressContext* context,
                                       const VyDecompressParams* params) {
  if (!out) return VYD_BAD_PARAM;
  *out = nullptr;
  if (!context) return VYD_BAD_PARAM;
  VyDecompressParams p = params ? CopyParams(params) : context->params;
  p.flags = (p.flags & ~0x402u) | (context->params.flags & 0x402u);
  p.imageGamma = context->params.imageGamma;
  p.displayGamma = context->params.displayGamma;
  if (context->shared) {
    if (!context->shared->mapBlock) {
      // A table without a map: fall back to the colour cube.
      return MakeDecompressor(out, p, nullptr, 0, nullptr);
    }
    return MakeDecompressor(out, p, context->paletteCount ? context->palette : nullptr, context->paletteCount,
                            context->shared);
  }
  return MakeDecompressor(out, p, context->paletteCount ? context->palette : nullptr, context->paletteCount, nullptr);
}

ZIQ_API VY_STATUS VyDestroyDecompressContext(VyDecompressContext* context) {
  if (!context) return VYD_BAD_PARAM;
  const Allocator& a = DecoderAllocator();
  ReleaseSharedColourTable(context->shared, a);
  a.Free(context);
  return 0;
}

ZIQ_API VY_STATUS VyDecompressImageBlock(HGLOBAL h, const uint8_t* bytes, uint32_t count, uint32_t* rowsReady) {
  if (rowsReady) *rowsReady = 0;
  DecompressorLock lock(h);
  Decompressor* d = lock.d;
  if (!d) return VYD_NO_MEMORY;
  d->info.frameComplete = 0;
  if (d->info.errorFlag) return d->info.lastError;
  if (d->info.imageComplete) {
    // Nothing is read after the image end; the record says so.
    d->info.bytesConsumed = 0;
    return 0;
  }
  d->info.rowsReady = 0;
  d->info.bytesConsumed = 0;
  if (!bytes) count = 0;
  bool wrote = false;
  for (;;) {
    uint32_t taken = 0;
    VY_STATUS st = ParseContextFeed(d->ctx, bytes, count, &taken);
    bytes += taken;
    count -= taken;
    d->info.bytesConsumed += taken;
    if (st == VYD_HEADER_READY) {
      if ((d->flags & VY_DECODE_FRAMES) && d->framePending) {
        // The next frame's first rows: the previous frame's bitmaps that
        // were not taken are freed, and this frame gets its own.
        if (!d->imageTaken) GlobalBlockFree(d->image);
        if (!d->maskTaken) GlobalBlockFree(d->mask);
        d->image = d->mask = nullptr;
        d->imageTaken = d->maskTaken = false;
        d->framePending = false;
        d->info.unionLeft = d->info.unionTop = d->info.unionRight = d->info.unionBottom = 0;
      }
      CopyGeometry(d);
      if (!CopyBand(d)) {
        d->info.errorFlag = 1;
        d->info.lastError = VYD_NO_MEMORY;
        return VYD_NO_MEMORY;
      }
      wrote = true;
      continue;
    }
    if (st == VYD_NEED_DATA) {
      if (count == 0) break;
      continue;
    }
    if (st == VYD_IMAGE_DONE) {
      d->info.imageComplete = 1;
      if ((d->flags & VY_DECODE_FRAMES) && !d->framePending) d->info.frameComplete = 1;
      break;
    }
    if (st == VYD_FRAME_DONE) {
      if (d->flags & VY_DECODE_FRAMES) {
        d->info.frameComplete = 1;
        d->framePending = true;
      } else {
        d->info.imageComplete = 1;
      }
      break;
    }
    if (st == VYD_SHORT_DATA) break;
    if (st == 0) st = VYD_INTERNAL;
    d->info.errorFlag = 1;
    d->info.lastError = st;
    return st;
  }
  if (wrote && (!d->withhold || d->released)) {
    d->info.rowsReady = 1;
    if (rowsReady) *rowsReady = 1;
  }
  return 0;
}

ZIQ_API VY_STATUS VyGetDecompressInfo(HGLOBAL h, VyDecompressInfo* info) {
  DecompressorLock lock(h);
  if (!lock.d) return VYD_NO_MEMORY;
  if (!info || info->size == 0) return VYD_BAD_PARAM;
  uint32_t size = info->size;
  VyDecompressInfo copy = lock.d->info;
  if (lock.d->withhold && !lock.d->released) copy.rowsReady = 0;
  std::memcpy(info, &copy, size < sizeof(copy) ? size : sizeof(copy));
  info->size = size;
  return 0;
}

static VY_STATUS TakeBitmap(HGLOBAL h, HGLOBAL* dib, bool mask) {
  DecompressorLock lock(h);
  Decompressor* d = lock.d;
  if (!d) return VYD_NO_MEMORY;
  if (!dib) return VYD_BAD_PARAM;
  if (d->info.errorFlag) return d->info.lastError;
  if (mask) {
    *dib = d->mask;
    if (d->mask) d->maskTaken = true;
  } else {
    *dib = (d->withhold && !d->released) ? nullptr : d->image;
    if (*dib) {
      ClearUnwritten(d);
      d->imageTaken = true;
    }
  }
  return 0;
}

ZIQ_API VY_STATUS VyGetImage(HGLOBAL h, HGLOBAL* dib) { return TakeBitmap(h, dib, false); }
ZIQ_API VY_STATUS VyGetImageHandleDIB(HGLOBAL h, HGLOBAL* dib) { return TakeBitmap(h, dib, false); }
ZIQ_API VY_STATUS VyGetMask(HGLOBAL h, HGLOBAL* dib) { return TakeBitmap(h, dib, true); }
ZIQ_API VY_STATUS VyGetMaskDIB(HGLOBAL h, HGLOBAL* dib) { return TakeBitmap(h, dib, true); }

ZIQ_API VY_STATUS VyDecompressDone(HGLOBAL h) {
  DecompressorLock lock(h);
  Decompressor* d = lock.d;
  if (!d) return VYD_NO_MEMORY;
  ParseContextEnd(d->ctx);
  if (!d->imageTaken) GlobalBlockFree(d->image);
  if (!d->maskTaken) GlobalBlockFree(d->mask);
  GlobalBlockFree(h);
  return 0;
}

ZIQ_API VY_STATUS VyGlobalFree(HGLOBAL block) {
  if (!block) return VYD_BAD_HANDLE;
  GlobalBlockFree(block);
  return 0;
}

ZIQ_API VY_STATUS VyDestroyDecompressor(HGLOBAL h) {
  if (h) VyDecompressDone(h);
  return 0;
}

ZIQ_API VY_STATUS VySetDebug(HGLOBAL h, uint32_t value) {
  DecompressorLock lock(h);
  if (!lock.d) return VYD_NO_MEMORY;
  lock.d->ctx->debug = value;
  return 0;
}

ZIQ_API VY_STATUS VyGetImageInfo(const uint8_t* bytes, uint32_t count, VyImageInfo* info) {
  if (!bytes || count < 2) return VYD_SHORT_DATA;
  ImageHeaderFound found;
  VY_STATUS st = FindImageHeader(bytes, count, &found);
  if (st == VYD_SHORT_DATA) return st;
  if (!info || info->size == 0) return VYD_BAD_PARAM;
  uint32_t size = info->size;
  VyImageInfo r;
  std::memset(&r, 0, sizeof(r));
  r.size = size;
  if (st != 0) {
    // Foreign data: the reader library describes it.
    VyfirInfo fi;
    st = ForeignImageInfo(bytes, count, &fi);
    r.formatTag = fi.formatTag;
    if (st == 0) {
      r.valid = 1;
      r.rows = fi.rows;
      r.columns = fi.columns;
      r.bitsPerPixel = fi.bits;
      r.paletteBased = fi.palette != nullptr && fi.paletteCount > 0;
      r.screenFlag = fi.loopFlag;
      r.screenValue = fi.loopCount;
      r.screenRows = fi.screenRows;
      r.screenColumns = fi.screenColumns;
    }
    std::memcpy(info, &r, size < sizeof(r) ? size : sizeof(r));
    info->size = size;
    return st;
  }
  if (st == 0) {
    r.version = found.version;
    r.subVersion = found.subVersion;
    r.valid = found.valid;
    r.rows = found.rows;
    r.columns = found.columns;
    r.paletteBased = found.paletteBased;
    r.formatTag = VY_TAG_ZIQ;
    r.bitsPerPixel = found.bitsPerPixel;
    r.screenFlag = found.screenFlag;
    r.screenValue = found.screenValue;
    // Screen sizes default to the image's when either is 0.
    const bool screen = found.screen && found.screenRows != 0 && found.screenColumns != 0;
    r.screenRows = screen ? found.screenRows : found.rows;
    r.screenColumns = screen ? found.screenColumns : found.columns;
  }
  std::memcpy(info, &r, size < sizeof(r) ? size : sizeof(r));
  info->size = size;
  return st;
}

ZIQ_API VY_STATUS VyQueryZiqImage(const uint8_t* bytes, uint32_t count) {
  if (!bytes) count = 0;
  return CheckSupportedHeader(bytes, count, nullptr);
}

ZIQ_API VY_STATUS VyGetMiniatureOffset(const uint8_t* bytes, uint32_t count, uint32_t* offset) {
  if (!offset) return VYD_BAD_PARAM;
  if (!bytes) count = 0;
  return MiniatureOffset(bytes, count, offset);
}

ZIQ_API VY_STATUS VyGetDecompressCaps(const VyFormatCaps** out) {
  static const VyFormatCaps kCaps[2] = {
      {sizeof(VyFormatCaps), VY_TAG_ZIQ, 0, ".ziq", "Vantorell"},
      {0, 0, 0, nullptr, nullptr},
  };
  if (!out) return VYD_BAD_PARAM;
  // The reader library's table when it can be bound, else the built-in one.
  const VyFormatCaps* reader = ForeignReaderCaps();
  *out = reader ? reader : kCaps;
  return 0;
}

ZIQ_API VY_STATUS VyGetDecoderVersion(char* text) {
  if (!text) return VYD_BAD_PARAM;
  std::memcpy(text, "1.2", 4);
  return 0;
}

ZIQ_API VY_STATUS VySetDecompressResourceBuffer(void*, uint32_t) { return 0; }
ZIQ_API VY_STATUS VyGetMiniatureDIB(HGLOBAL, HGLOBAL*) { return VYD_NOT_SUPPORTED; }
ZIQ_API VY_STATUS VyNewDIBDepth(HGLOBAL, uint32_t, uint32_t, void*, uint32_t, HGLOBAL*) { return VYD_NOT_SUPPORTED; }
ZIQ_API VY_STATUS VyGetOptimalPalette(HGLOBAL, void*, uint32_t) { return VYD_NOT_SUPPORTED; }
