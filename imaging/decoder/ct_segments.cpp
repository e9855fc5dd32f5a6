// The continuous-tone decoder's segment handlers: header and geometry,
// palette, code tables, CSDIFF, coded tables, codebooks, TAU16, edge tables
// and the main channel.
#include <cstring>

#include "byte_reader.h"
#include "ct_codebook.h"
#include "ct_rounding.h"
#include "ct_state.h"
#include "graphic_format.h"
#include "output_colour.h"
#include "ziq_container.h"

namespace ziq {

namespace {

// Quantisation base table, zigzag order.
const uint8_t kBase[64] = {16, 11, 12, 14, 12, 18, 20, 18, 14, 16, 24, 16, 11, 23, 21, 40,
                           22, 12, 12, 16, 40, 30, 15, 15, 20, 18, 18, 30, 33, 29, 26, 24,
                           29, 30, 31, 40, 55, 45, 40, 43, 48, 43, 39, 40, 80, 109, 81, 87,
                           95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 150};

void* Zeroed(ParseContext* ctx, uint64_t size) {
  void* p = ContextAlloc(ctx, size);
  if (p) std::memset(p, 0, size);
  return p;
}

void ComputeSteps(CtState* st) {
  const uint32_t q = st->quality;
  for (uint32_t k = 0; k < 64; ++k) {
    uint32_t step;
    if (q == 0 || q >= 100) step = 1;
    else if (q <= 50) step = (q / 2 + kBase[k] * 50u) / q;
    else step = (kBase[k] * (100u - q) * 2 + 50) / 100;
    st->steps[k] = static_cast<uint16_t>(step);
  }
}

// Blocks of the strip that may carry enhancement: its 8x8 Y2 blocks.
uint32_t StripBlocks(const CtState* st, uint32_t s) { return st->mbCols * CtStripBlockRows(st, s); }

// Grows a byte store to hold extra more bytes (at most limit in all).
bool GrowStore(ParseContext* ctx, uint8_t** data, uint32_t* length, uint32_t* capacity, uint32_t extra) {
  uint64_t need = static_cast<uint64_t>(*length) + extra;
  if (need <= *capacity) return true;
  uint64_t cap = *capacity ? *capacity : 1024;
  while (cap < need) cap *= 2;
  auto* p = static_cast<uint8_t*>(ContextAlloc(ctx, cap));
  if (!p) return false;
  if (*length) std::memcpy(p, *data, *length);
  ContextFree(ctx, *data);
  *data = p;
  *capacity = static_cast<uint32_t>(cap);
  return true;
}

VY_STATUS Header(ParseContext* ctx, const uint8_t* p, uint32_t length) {
  if (length < 14) return VYD_INTERNAL;
  if (ctx->decoderState[kDecoderContinuousTone]) return VYD_BAD_DATA;  // one image per stream
  ByteReader r(p, length);
  const uint32_t imageFlags = r.U16le(), rows = r.U16le(), cols = r.U16le(), quality = r.U16le(), dcFold = r.U16le();
  const uint32_t channels = r.U8(), m = r.U8(), acCount = r.U8();
  if (rows == 0 || cols == 0 || rows > kCtMaxRows || cols > kCtMaxCols || acCount >= 64 || (m != 1 && m != 2))
    return VYD_BAD_DATA;
  auto* st = static_cast<CtState*>(Zeroed(ctx, sizeof(CtState)));
  if (!st) return VYD_NO_MEMORY;
  ctx->decoderState[kDecoderContinuousTone] = st;
  st->imageFlags = imageFlags;
  st->rows = rows;
  st->cols = cols;
  st->quality = quality;
  st->dcStep = SignUnfold(dcFold);
  st->channels = channels;
  st->m = m;
  st->acCount = acCount;
  st->paddedRows = (rows + 15) & ~15u;
  st->paddedCols = (cols + 15) & ~15u;
  st->stripHeight = 16 * m;
  if (st->paddedRows % st->stripHeight != 0) {
    if (imageFlags & 0x2) st->lastHalf = true;
    else st->paddedRows += 16;
  }
  st->strips = (st->paddedRows + st->stripHeight - 1) / st->stripHeight;
  st->mbCols = st->paddedCols / 16;
  st->mbRows = st->paddedRows / 16;
  const uint32_t g = st->mbRows > st->mbCols ? st->mbRows : st->mbCols;
  st->previewLevel = g > 17 ? 0 : g >= 10 ? 2 : 1;
  const uint32_t big = rows > cols ? rows : cols;
  st->miniRows = (big / 2 + rows * 72) / big;
  st->miniCols = (big / 2 + cols * 72) / big;
  const uint32_t bigPadded = st->paddedRows > st->paddedCols ? st->paddedRows : st->paddedCols;
  st->miniPaddedRows = (bigPadded / 2 + st->paddedRows * 72) / bigPadded;
  st->miniPaddedCols = (bigPadded / 2 + st->paddedCols * 72) / bigPadded;
  const uint32_t bits = ctx->image->stageBits;
  if ((bits == 4 || (bits == 8 && !ctx->image->dither)) && (st->miniPaddedCols & 1)) ++st->miniPaddedCols;
  ComputeSteps(st);
  st->lastDecoded = -1;
  st->lastTarget = -1;
  ParseContextSetImageSize(ctx, rows, cols);
  // 24-bit rows at the image's size come strip after strip, from the top:
  // the caller's bitmap need not be cleared first (rows written out of that
  // order make the bitmap clear the rest), and the strips may write their
  // rows into it in place.
  ctx->wholeRows = ctx->image->pixelFormat == VY_PIXFMT_24 && !ctx->region.active &&
                   !(ctx->flags & (VY_DECODE_MINIATURE | VY_DECODE_FRAMES));

  // Planes kept for the whole image.
  const uint64_t mbs = static_cast<uint64_t>(st->mbCols) * st->mbRows;
  st->dc = static_cast<int16_t*>(Zeroed(ctx, 2 * mbs));
  st->cb16 = static_cast<int16_t*>(Zeroed(ctx, 2 * mbs));
  st->cr16 = static_cast<int16_t*>(Zeroed(ctx, 2 * mbs));
  st->enhCounts = static_cast<uint8_t*>(Zeroed(ctx, st->strips));
  if (!st->dc || !st->cb16 || !st->cr16 || !st->enhCounts) return VYD_NO_MEMORY;
  for (uint32_t k = 0; k < 3; ++k) {
    st->sets[k] = static_cast<int16_t(*)[16]>(Zeroed(ctx, 256 * 16 * sizeof(int16_t)));
    if (!st->sets[k]) return VYD_NO_MEMORY;
  }
  if (imageFlags & 0x8) {
    st->keptOffset = static_cast<uint32_t*>(Zeroed(ctx, 4ull * st->strips));
    st->keptSize = static_cast<uint32_t*>(Zeroed(ctx, 4ull * st->strips));
    st->keptPresent = static_cast<bool*>(Zeroed(ctx, st->strips));
    if (!st->keptOffset || !st->keptSize || !st->keptPresent) return VYD_NO_MEMORY;
  }
  if (st->previewLevel != 0 || (ctx->flags & VY_DECODE_FULL)) {
    const uint32_t pc = st->paddedCols, blocks = st->mbCols * m;
    st->coef = static_cast<int16_t*>(Zeroed(ctx, 2ull * 64 * blocks));
    st->coefPos = static_cast<uint8_t*>(Zeroed(ctx, 64ull * blocks));
    st->y2 = static_cast<int16_t*>(Zeroed(ctx, 2ull * 8 * m * (pc / 2)));
    st->cb4 = static_cast<int16_t*>(Zeroed(ctx, 2ull * 4 * m * (pc / 4)));
    st->cr4 = static_cast<int16_t*>(Zeroed(ctx, 2ull * 4 * m * (pc / 4)));
    st->enh = static_cast<int16_t*>(Zeroed(ctx, 2ull * 16 * m * pc));
    st->vq1 = static_cast<uint8_t*>(Zeroed(ctx, 4ull * blocks));
    st->vq3 = static_cast<uint8_t*>(Zeroed(ctx, blocks));
    st->vq4 = static_cast<uint8_t*>(Zeroed(ctx, blocks));
    st->gaps = static_cast<uint8_t*>(Zeroed(ctx, blocks));
    st->vq2 = static_cast<uint8_t*>(Zeroed(ctx, 16ull * blocks));
    st->edgeGaps = static_cast<uint8_t*>(Zeroed(ctx, blocks));
    st->edgeVq2 = static_cast<uint8_t*>(Zeroed(ctx, 16ull * blocks));
    st->cbPrev = static_cast<int16_t*>(Zeroed(ctx, 2ull * (pc / 4)));
    st->crPrev = static_cast<int16_t*>(Zeroed(ctx, 2ull * (pc / 4)));
    // The working rows have a buffer of their own: with them inside the
    // 65,535-byte output buffer, a strip of 32 rows of 640 pixels (61,440
    // bytes) would leave no room for them.
    st->work = static_cast<int16_t*>(Zeroed(ctx, 2ull * 9 * pc));
    st->out = static_cast<uint8_t*>(Zeroed(ctx, 3ull * pc * 16 * m));
    if (!st->coef || !st->coefPos || !st->y2 || !st->cb4 || !st->cr4 || !st->enh || !st->vq1 || !st->vq3 || !st->vq4 || !st->gaps ||
        !st->vq2 || !st->edgeGaps || !st->edgeVq2 || !st->cbPrev || !st->crPrev || !st->work || !st->out)
      return VYD_NO_MEMORY;
    st->stripBuffers = true;
    if (st->keptOffset) {
      st->edgeKept = static_cast<uint8_t*>(ContextAlloc(ctx, 17ull * st->strips * blocks));
      st->edgeKeptCount = static_cast<uint8_t*>(Zeroed(ctx, st->strips));
      if (!st->edgeKept || !st->edgeKeptCount) return VYD_NO_MEMORY;
    }
    if (st->keptOffset && (ctx->flags & VY_DECODE_FULL)) {
      // Without room the strips are decoded again in full.
      st->cacheY2 = static_cast<int16_t*>(ContextAlloc(ctx, 2ull * st->strips * 8 * m * (pc / 2)));
      st->cacheIdx = static_cast<uint8_t*>(ContextAlloc(ctx, 19ull * st->strips * blocks));
      st->cacheE = static_cast<uint8_t*>(Zeroed(ctx, st->strips));
      st->cacheStamp = static_cast<uint32_t*>(Zeroed(ctx, 4ull * st->strips));
      st->cacheEdgeStamp = static_cast<uint32_t*>(Zeroed(ctx, 4ull * st->strips));
      st->stamp = 1;
      if (!st->cacheY2 || !st->cacheIdx || !st->cacheE || !st->cacheStamp || !st->cacheEdgeStamp) {
        ContextFree(ctx, st->cacheY2);
        ContextFree(ctx, st->cacheIdx);
        ContextFree(ctx, st->cacheE);
        ContextFree(ctx, st->cacheStamp);
        ContextFree(ctx, st->cacheEdgeStamp);
        st->cacheY2 = nullptr;
        st->cacheIdx = st->cacheE = nullptr;
        st->cacheStamp = st->cacheEdgeStamp = nullptr;
      }
    }
    for (uint32_t k = 0; k < 3; ++k) {
      VY_STATUS s = LoadCtCodebook(st, k + 1, k);
      if (s != 0) return s;
    }
  }
  st->progress = kCtHeaderSeen;
  return CtPreviewStart(ctx, st);
}

VY_STATUS Palette(ParseContext* ctx, CtState* st, const uint8_t* p, uint32_t length) {
  if (!(st->progress & kCtHeaderSeen)) return VYD_BAD_DATA;
  if (length < 4) return 0;
  GraphicPalette pal;
  if (ReadCodedPalette(p, length, &pal) != 0 || pal.count == 0 || pal.count > 256) return VYD_BAD_DATA;
  // Channels 0, 1, 2 are Y, Cb, Cr; the output stage keeps R,G,B,x entries,
  // and the strips map against the triplets themselves.
  std::memcpy(st->yccPalette, pal.entries, 3ull * pal.count);
  st->yccCount = pal.count;
  uint8_t ycc[256 * 4];
  for (uint32_t i = 0; i < pal.count; ++i) {
    ycc[4 * i] = pal.entries[3 * i];
    ycc[4 * i + 1] = pal.entries[3 * i + 1];
    ycc[4 * i + 2] = pal.entries[3 * i + 2];
    ycc[4 * i + 3] = 0;
  }
  ConvertYccRowsToBgr(ycc, 1, pal.count, static_cast<int32_t>(4 * pal.count), 4);
  uint8_t rgbx[256 * 4];
  for (uint32_t i = 0; i < pal.count; ++i) {
    rgbx[4 * i] = ycc[4 * i + 2];
    rgbx[4 * i + 1] = ycc[4 * i + 1];
    rgbx[4 * i + 2] = ycc[4 * i];
    rgbx[4 * i + 3] = 0;
  }
  ParseContextSetImagePalette(ctx, rgbx, pal.count);
  return 0;
}

VY_STATUS CodeTables(CtState* st, const uint8_t* p, uint32_t length) {
  if (length < 4) return VYD_TOO_SHORT;
  if (!st->stripBuffers) {
    // No strip is decoded in this image (no preview, no full decode): the
    // tables are not needed, but the segments that follow them are still
    // in order.
    st->progress |= kCtCodeTablesSeen;
    return 0;
  }
  uint32_t n = p[0] < kCtSlots - 2 ? p[0] : kCtSlots - 2;  // slots 0..6 come from this segment
  CtSymbols s(p + 1, length - 1);
  static const CtAlphabet kAlphabets[7] = {CtAlphabet::kSize,  CtAlphabet::kRunSize, CtAlphabet::kBytes,
                                           CtAlphabet::kBytes, CtAlphabet::kBytes,   CtAlphabet::kBytes,
                                           CtAlphabet::kBytes};
  CtCode tmp[7];
  bool present[7] = {};
  for (uint32_t k = 0; k < n; ++k) {
    // Every description must be well formed; empty ones are refused where a
    // channel needs the slot (below), so an empty one is read as absent here.
    uint32_t r = ReadCtDescription(s, &tmp[k], kAlphabets[k], true);
    if (r != 0) return r;
    present[k] = tmp[k].present;
  }
  if (!s.EndsAtEnd()) return VYD_BAD_DATA;
  const uint32_t ch = st->channels;
  const bool needed[7] = {false, (ch & kChLuma) != 0, (ch & kChLumaPatterns) != 0, (ch & kChCbPatterns) != 0,
                          (ch & kChCrPatterns) != 0, false, false};
  for (uint32_t k = 0; k < 7; ++k)
    if (needed[k] && !present[k]) return VYD_BAD_DATA;
  for (uint32_t k = 0; k < 7; ++k) {
    st->codes[k] = tmp[k];
    st->codes[k].present = present[k];
    // The table points into its own record's symbols.
    if (present[k]) st->codes[k].table.symbols = st->codes[k].symbols;
  }
  BuildCtAcFast(st);
  st->progress |= kCtCodeTablesSeen;
  return 0;
}

VY_STATUS Csdiff(CtState* st, const uint8_t* p, uint32_t length) {
  if (!(st->progress & kCtCodeTablesSeen)) return VYD_BAD_DATA;
  if (!st->stripBuffers) return 0;
  // Default levels; an image of quality 0 has steps of 1, so its levels are
  // the magnitudes themselves.
  const uint32_t q = st->quality;
  uint32_t at = 0;
  uint32_t offset[64] = {};
  for (uint32_t pos = 1; pos < 64; ++pos) {
    offset[pos] = at;
    static const uint8_t kCounts[8] = {35, 35, 30, 30, 30, 30, 25, 25};
    uint32_t count = pos <= 8 ? kCounts[pos - 1] : pos <= 12 ? 20 : pos <= 32 ? 15 : pos <= 48 ? 10 : 5;
    for (uint32_t k = 0; k < count; ++k)
      st->levels[at + k] = static_cast<int16_t>(q == 0 ? k : (q / 2 + k * 50u * kBase[pos]) / q);
    at += count;
  }
  static const int8_t kCorrections[4][5] = {{0, -4, -3, -1, -2}, {0, -3, -2, -1, -3}, {0, -5, -4, -1, -4}, {0, -4, -4, 0, -6}};
  for (uint32_t pos = 1; pos <= 4; ++pos)
    for (uint32_t k = 0; k < 5; ++k) st->levels[offset[pos] + k] = static_cast<int16_t>(st->levels[offset[pos] + k] + kCorrections[pos - 1][k]);
  if (length < 2) return VYD_BAD_DATA;
  const uint32_t n = p[0] | p[1] << 8;
  if (n > 2000) return VYD_BAD_DATA;
  CtSymbols s(p + 2, length - 2);
  if (!st->codes[kSlotCsdiff].present && n > 0) return VYD_BAD_DATA;
  uint32_t pos = 1, k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t f = NextCtByte(s, st->codes[kSlotCsdiff], kSlotCsdiff);
    if (s.bad) return VYD_BAD_DATA;
    if (pos > 63) continue;  // the walk has ended; the symbols are still read
    if (f == 2) {
      pos = 64;
      continue;
    }
    if (f == 1) {
      ++pos;
      k = 0;
      continue;
    }
    uint32_t next = pos < 63 ? offset[pos + 1] : kCtCsdiffLevels;
    if (f != 0 && offset[pos] + k < next)
      st->levels[offset[pos] + k] = static_cast<int16_t>(st->levels[offset[pos] + k] + static_cast<int32_t>(f) - 115);
    ++k;
  }
  if (n > 0 ? !s.EndsAtEnd() : length != 2) return VYD_BAD_DATA;
  st->csdiff = true;
  if (st->lastDecoded >= 0 || st->stripsSeen > 0) st->shownBeforeCsdiff = true;
  st->progress |= kCtCsdiffSeen;
  return 0;
}

VY_STATUS CodedTable(CtState* st, const uint8_t* p, uint32_t length) {
  if (!(st->progress & kCtCodeTablesSeen) || length < 4) return VYD_BAD_DATA;
  if (!st->stripBuffers) return 0;
  const uint32_t set = p[0] & 15, n = p[1];
  if (set > 2) return VYD_BAD_DATA;
  const uint32_t start = (p[0] >> 4) ? 0 : st->setSize[set];
  if (start + n > 256) return VYD_BAD_DATA;
  if (!st->codes[kSlotCodedTable].present) return VYD_BAD_DATA;
  CtSymbols s(p + 2, length - 2);
  int16_t vectors[256][16];
  for (uint32_t v = 0; v < n; ++v)
    for (uint32_t k = 0; k < 16; ++k) {
      uint32_t b = NextCtByte(s, st->codes[kSlotCodedTable], kSlotCodedTable);
      if (s.bad) return VYD_BAD_DATA;
      int32_t x = b < 120 ? static_cast<int32_t>(b) : static_cast<int32_t>(b) - 240;
      vectors[v][k] = static_cast<int16_t>(set == 1 ? 4 * x : 4 * x + 512);
    }
  if (!s.EndsAtEnd()) return VYD_BAD_DATA;
  std::memcpy(st->sets[set] + start, vectors, sizeof(vectors[0]) * n);
  st->setSize[set] = start + n;
  st->progress |= kCtCodedTableSeen;
  return 0;
}

VY_STATUS EdgeInit(CtState* st, const uint8_t* p, uint32_t length) {
  if (length < 6) return VYD_TOO_SHORT;
  uint32_t at = 1;
  if (p[0] & 1) {
    if (length - 1 < st->strips) return VYD_TOO_SHORT;
    for (uint32_t s = 0; s < st->strips; ++s) {
      if (p[1 + s] > StripBlocks(st, s)) return VYD_BAD_DATA;
      st->enhCounts[s] = p[1 + s];
    }
    at += st->strips;
  }
  if (at >= length) return VYD_TOO_SHORT;
  if (st->stripBuffers) {
    CtSymbols s(p + at, length - at);
    uint32_t r = ReadCtDescription(s, &st->codes[kSlotGaps], CtAlphabet::kBytes, false);
    if (r == 0) r = ReadCtDescription(s, &st->codes[kSlotVq2], CtAlphabet::kBytes, false);
    if (r != 0) return r;
    if (s.br.exhausted) return VYD_BAD_DATA;
    st->codes[kSlotGaps].table.symbols = st->codes[kSlotGaps].symbols;
    st->codes[kSlotVq2].table.symbols = st->codes[kSlotVq2].symbols;
  }
  st->progress |= kCtEdgeTablesSeen;
  return 0;
}

// Whether strip s, arriving now, will be decoded and shown again by an
// edges segment in the rest of this feed's bytes, before the caller can see
// the bitmap (a failure on the way leaves the bitmap to nobody): its rows
// need not be made now, since the later ones overwrite every one of them.
// Walks the segments that follow as the handlers will take them: the k-th
// edges segment decodes again and shows the k-th strip with enhancement
// blocks (its target); the strip before it, when decoded again, is not
// shown. Only for unscaled true-colour output, whose bands carry no state from
// one to the next; any segment the walk cannot vouch for answers no.
bool ShownAgainInThisFeed(const ParseContext* ctx, const CtState* st, uint32_t s) {
  if (!ctx->ahead || ctx->streamWhole || ctx->region.active || !st->keptPresent || st->refining ||
      st->lastTarget >= 0 || ctx->image->paletteMode != VY_PALETTE_MODE_TRUE_COLOR)
    return false;
  const uint8_t* counts = st->enhCounts;
  bool edgeTables = (st->progress & kCtEdgeTablesSeen) != 0;
  int32_t lastTarget = -1;
  const uint8_t* p = ctx->ahead;
  const size_t n = ctx->aheadCount;
  for (size_t at = 0; at < n;) {
    ZiqTag tag{};
    if (!SegmentComplete(p + at, n - at, &tag)) return false;
    const uint8_t* payload = p + at + tag.headerLength;
    at += tag.headerLength + tag.length;
    switch (tag.type) {
      case ZIQ_SEG_CT_EDGE_INIT:
        if (tag.length < 1) return false;
        if (payload[0] & 1) {
          if (tag.length - 1 < st->strips) return false;
          counts = payload + 1;
        }
        edgeTables = true;
        break;
      case ZIQ_SEG_CT_EDGES: {
        if (!edgeTables) return false;
        uint32_t target = static_cast<uint32_t>(lastTarget + 1);
        while (target < st->strips && counts[target] == 0) ++target;
        if (target == s) return true;
        if (target > s) return false;  // targets only go down the image
        lastTarget = static_cast<int32_t>(target);
        break;
      }
      case ZIQ_SEG_FRAME_END:
        if (ctx->flags & VY_DECODE_FRAMES) return false;
        break;
      case ZIQ_SEG_CT_CODE_TABLES:
      case ZIQ_SEG_MINIATURE_END:
      case ZIQ_SEG_CT_CSDIFF:
      case ZIQ_SEG_CT_CODED_TABLE:
      case ZIQ_SEG_CT_MAIN_CHANNEL:
      case ZIQ_SEG_CT_TAU16:
      case ZIQ_SEG_CT_EDGES_ALT:
      case ZIQ_SEG_CT_CODEBOOK_LIST:
      case ZIQ_SEG_CT_CODEBOOK_ENTRIES:
      case ZIQ_SEG_CT_CODEBOOK_SELECT: break;
      default:
        if (tag.type < ZIQ_SEG_APP_FIRST || tag.type > ZIQ_SEG_APP_LAST) return false;
    }
  }
  return false;
}

VY_STATUS MainChannel(ParseContext* ctx, CtState* st, const uint8_t* p, uint32_t length) {
  if (!(st->progress & kCtCodeTablesSeen)) return VYD_CT_ORDER;
  if ((st->channels & kChEnhancement) && !(st->progress & kCtEdgeTablesSeen)) return VYD_CT_ORDER;
  if (st->refining) return 0;
  if (st->stripsSeen >= st->strips) return VYD_INTERNAL;
  const uint32_t s = st->stripsSeen++;
  if (st->keptOffset) {
    if (!GrowStore(ctx, &st->kept, &st->keptLength, &st->keptCapacity, length)) return VYD_NO_MEMORY;
    if (length) std::memcpy(st->kept + st->keptLength, p, length);
    st->keptOffset[s] = st->keptLength;
    st->keptSize[s] = length;
    st->keptPresent[s] = true;
    st->keptLength += length;
  }
  if (!(ctx->flags & VY_DECODE_FULL) || !st->stripBuffers) return 0;
  if (ctx->streamWhole && ctx->holdsEdges) return 0;  // decoded when the edges arrive
  return DecodeStrip(ctx, st, s, p, length, false, !ShownAgainInThisFeed(ctx, st, s));
}

// TAU16's head: the low-AC byte and the descriptions. Returns 0 with the
// stage unchanged while its bytes have not all arrived.
VY_STATUS Tau16Head(ParseContext* ctx, CtState* st, bool complete) {
  const uint32_t ch = st->channels;
  const bool luma = ch & kChLuma, chroma = ch & kChChromaDc;
  uint32_t n = 0;
  st->tauWords = true;
  st->tauAt = 0;
  if (luma) {
    if (st->tauHave < 1) return complete ? VY_STATUS{VYD_BAD_DATA} : VY_STATUS{0};
    n = st->tauBytes[0] & 0x7F;
    st->tauWords = (st->tauBytes[0] & 0x80) != 0;
    st->tauAt = 1;
  }
  const uint32_t cols = st->mbCols, mbRows = st->mbRows;
  if (static_cast<uint64_t>(n) * cols * mbRows > 64000) return VYD_BAD_DATA;
  CtSymbols s(st->tauBytes + st->tauAt, st->tauHave - st->tauAt);
  uint32_t r = 0;
  if (luma) r = ReadCtDescription(s, &st->codes[kSlotTauDc], CtAlphabet::kWords, false);
  if (r == 0 && luma && n > 0)
    r = ReadCtDescription(s, &st->codes[kSlotTauAc], st->tauWords ? CtAlphabet::kWords : CtAlphabet::kBytes, false);
  if (r == 0 && chroma) r = ReadCtDescription(s, &st->codes[kSlotTauChroma], CtAlphabet::kWords, false);
  // Bits that ran past the bytes so far: the head is not all here yet.
  if (s.br.exhausted) return complete ? VY_STATUS{VYD_BAD_DATA} : VY_STATUS{0};
  if (r != 0) return r;
  for (uint32_t k = kSlotTauDc; k <= kSlotTauChroma; ++k) st->codes[k].table.symbols = st->codes[k].symbols;
  st->tauN = n;
  if (n > 0) {
    st->lowAc = static_cast<int16_t*>(Zeroed(ctx, 2ull * n * cols * mbRows));
    if (!st->lowAc) return VYD_NO_MEMORY;
  }
  st->tauBit = s.br.bitPos;
  st->tauStage = CtTauStage::kRows;
  return 0;
}

// Decodes macroblock row `row` from the saved position. Returns 0 and
// *whole = false when the row's bits ran past the bytes so far (nothing is
// kept: the row is decoded again when more arrive).
VY_STATUS Tau16Row(CtState* st, uint32_t row, bool complete, bool* whole) {
  *whole = false;
  const uint32_t ch = st->channels;
  const bool luma = ch & kChLuma, chroma = ch & kChChromaDc;
  const uint32_t cols = st->mbCols, n = st->tauN;
  CtSymbols s(st->tauBytes + st->tauAt, st->tauHave - st->tauAt, st->tauBit);
  std::memcpy(s.zeros, st->tauZeros, sizeof(s.zeros));
  // DPCM works on the values before the DC step.
  int32_t cur[3][kCtMaxCols / 16];
  auto predict = [&](uint32_t k, uint32_t c, int32_t d) {
    const int32_t* up = st->tauUp[k];
    int32_t pred = row == 0 ? (c == 0 ? 0 : cur[k][c - 1]) : c == 0 ? up[0] : CtTau16Mean(cur[k][c - 1], up[c]);
    cur[k][c] = pred + d;
  };
  const uint64_t base = static_cast<uint64_t>(row) * cols;
  if (luma) {
    for (uint32_t c = 0; c < cols; ++c) predict(0, c, SignUnfold(NextCtWord(s, st->codes[kSlotTauDc], kSlotTauDc)));
    for (uint32_t c = 0; c < cols * n; ++c) {
      uint32_t w = st->tauWords ? NextCtWord(s, st->codes[kSlotTauAc], kSlotTauAc)
                                : NextCtByte(s, st->codes[kSlotTauAc], kSlotTauAc);
      st->lowAc[base * n + c] = static_cast<int16_t>(SignUnfold(w));
    }
  }
  if (chroma) {
    for (uint32_t c = 0; c < cols; ++c) {
      uint32_t u = NextCtWord(s, st->codes[kSlotTauChroma], kSlotTauChroma);
      uint32_t v = NextCtWord(s, st->codes[kSlotTauChroma], kSlotTauChroma);
      predict(1, c, SignUnfold(u));
      predict(2, c, SignUnfold(v));
    }
  }
  if (s.br.exhausted) return complete ? VY_STATUS{VYD_BAD_DATA} : VY_STATUS{0};
  if (s.bad) return VYD_BAD_DATA;
  for (uint32_t c = 0; c < cols; ++c) {
    if (luma) st->dc[base + c] = static_cast<int16_t>(static_cast<uint32_t>(cur[0][c] * st->dcStep));
    if (chroma) {
      st->cb16[base + c] = static_cast<int16_t>(4 * cur[1][c]);
      st->cr16[base + c] = static_cast<int16_t>(4 * cur[2][c] - 4 * cur[1][c]);
    }
  }
  std::memcpy(st->tauUp, cur, sizeof(cur));
  std::memcpy(st->tauZeros, s.zeros, sizeof(s.zeros));
  st->tauBit = s.br.bitPos;
  *whole = true;
  return 0;
}

// Decodes what the bytes so far allow: the head, then each whole row; once
// every row is in and the payload is complete, its bits must end in its
// last byte.
VY_STATUS Tau16Advance(ParseContext* ctx, CtState* st) {
  const bool complete = st->tauHave == st->tauLength;
  const uint32_t ch = st->channels;
  if (!(ch & (kChLuma | kChChromaDc))) {
    if (st->tauLength != 0) return VYD_BAD_DATA;
    st->tauRowsDone = st->mbRows;  // the planes stay zero
    st->tauStage = CtTauStage::kEnd;
  }
  if (st->tauStage == CtTauStage::kHead) {
    VY_STATUS r = Tau16Head(ctx, st, complete);
    if (r != 0) return r;
  }
  while (st->tauStage == CtTauStage::kRows) {
    if (st->tauRowsDone == st->mbRows) {
      st->tauStage = CtTauStage::kEnd;
      break;
    }
    bool whole = false;
    VY_STATUS r = Tau16Row(st, st->tauRowsDone, complete, &whole);
    if (r != 0) return r;
    if (!whole) break;
    ++st->tauRowsDone;
  }
  if (st->tauStage == CtTauStage::kEnd && complete) {
    if (st->tauLength != 0) {
      const size_t bits = st->tauBit, n = st->tauLength - st->tauAt;
      if ((bits + 7) / 8 != n) return VYD_BAD_DATA;
    }
    st->tauStage = CtTauStage::kComplete;
    st->progress |= kCtTau16Done;
    ContextFree(ctx, st->tauBytes);
    st->tauBytes = nullptr;
  }
  return CtPreviewRows(ctx, st);
}

VY_STATUS StoreCodebookRecord(ParseContext* ctx, CtState* st, uint32_t type, const uint8_t* p, uint32_t length) {
  // The limit counts each record with its ZIQ tag in the shortest form
  // (1 byte when empty, 2 up to 511 bytes, else 3); the store itself keeps
  // type and a 16-bit length.
  const uint32_t tagBytes = length == 0 ? 1 : length <= 511 ? 2 : 3;
  if (static_cast<uint64_t>(st->storeCounted) + tagBytes + length > kCtStoreLimit) return VYD_BUSY;
  const uint32_t need = length + 3;
  if (!GrowStore(ctx, &st->store, &st->storeLength, &st->storeCapacity, need)) return VYD_NO_MEMORY;
  st->storeCounted += tagBytes + length;
  // Stored as type, u16 length, payload: the loader walks this store itself.
  uint8_t* d = st->store + st->storeLength;
  d[0] = static_cast<uint8_t>(type);
  PutU16le(d + 1, length);
  if (length) std::memcpy(d + 3, p, length);
  st->storeLength += need;
  return 0;
}

VY_STATUS CodebookSelect(CtState* st, const uint8_t* p, uint32_t length) {
  uint32_t number[3] = {};
  bool named[3] = {};
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t set = p[i] >> 6;
    if (set == 3) continue;
    number[set] = (number[set] << 6) | (p[i] & 63);
    named[set] = true;
  }
  if (!st->stripBuffers) return 0;
  for (uint32_t k = 0; k < 3; ++k)
    if (named[k]) {
      VY_STATUS s = LoadCtCodebook(st, number[k], k);
      if (s != 0) return s;
    }
  return 0;
}

VY_STATUS Edges(ParseContext* ctx, CtState* st, uint32_t type, const uint8_t* p, uint32_t length) {
  if (!(ctx->flags & VY_DECODE_FULL)) return VYD_IMAGE_DONE;
  if (!st->stripBuffers) return VYD_IMAGE_DONE;
  if (type == ZIQ_SEG_CT_EDGES_ALT) {
    // Re-decodes every kept strip after the last target.
    st->refining = true;
    st->refineNext = st->lastTarget < 0 ? 0 : static_cast<uint32_t>(st->lastTarget) + 1;
    st->refineLeadIn = -1;
    if (st->refineNext > 0 && st->lastDecoded != static_cast<int32_t>(st->refineNext) - 1) {
      --st->refineNext;
      st->refineLeadIn = static_cast<int32_t>(st->refineNext);  // state only, as for an edges segment
    }
    st->refineEnd = st->stripsSeen;
    st->refineTarget = -1;
    return CtRefineNext(ctx, st);
  }
  if (!(st->progress & kCtCodeTablesSeen) || !(st->progress & kCtEdgeTablesSeen)) return VYD_CT_ORDER;
  if (!st->refining) {
    st->refining = true;
    st->lastDecoded = -1;
  }
  uint32_t target = st->lastTarget < 0 ? 0 : static_cast<uint32_t>(st->lastTarget) + 1;
  while (target < st->strips && st->enhCounts[target] == 0) ++target;
  if (target >= st->strips) return VYD_BUSY;
  VY_STATUS r = ParseCtEdges(st, st->enhCounts[target], p, length);
  if (r != 0) return r;
  st->lastTarget = static_cast<int32_t>(target);
  st->refineTarget = static_cast<int32_t>(target);
  st->refineLeadIn = -1;
  CtKeepEdgeBlocks(st, target);
  if (ctx->streamWhole && ParseContextNextSegmentIs(ctx, ZIQ_SEG_CT_EDGES) && CtEdgeBlocksValid(st, target)) {
    // With the whole stream in one block every edges segment decodes all
    // strips again, painting only its own target's blocks, and nobody sees
    // the bitmap in between: when another edges segment follows at once,
    // its pass will overwrite every row this one would write, so this one
    // is not run (which kept the work from growing with the square of the
    // strips).
    st->shownBeforeCsdiff = false;
    if (ctx->region.active) CtFreeScalers(ctx, st);
    return 0;
  }
  if (st->shownBeforeCsdiff || ctx->streamWhole || ctx->region.active) {
    // With a requested size the row scalers only run from the top: a
    // refinement decodes from the first strip again.
    st->shownBeforeCsdiff = false;
    st->refineNext = 0;
    st->refineEnd = ctx->streamWhole ? st->strips : target + 1;
    if (ctx->region.active) CtFreeScalers(ctx, st);
  } else {
    // The strip before the target hands it its top working row and its
    // previous chroma row; decoded again here, it starts from its own first
    // rows (not from the strip above it), so its rows, already shown as
    // decoded in order, are not shown again.
    st->refineNext = target;
    if (target > 0 && st->lastDecoded != static_cast<int32_t>(target) - 1) {
      st->refineNext = target - 1;
      st->refineLeadIn = static_cast<int32_t>(target) - 1;
    }
    st->refineEnd = target + 1;
  }
  return CtRefineNext(ctx, st);
}

// Walks codebook records: the stored ones as (type, u16 length, payload),
// the built-in stream under ZIQ tags.
struct RecordWalk {
  const uint8_t* p;
  uint32_t n, at;
  bool ziqTags;  // the built-in stream uses ZIQ tags
  bool Next(uint32_t* type, const uint8_t** payload, uint32_t* length) {
    if (at >= n) return false;
    if (ziqTags) {
      ZiqTag tag;
      if (!ReadTag(p + at, n - at, &tag) || tag.type == ZIQ_SEG_STREAM_END) return false;
      if (tag.length > n - at - tag.headerLength) return false;
      *type = tag.type;
      *payload = p + at + tag.headerLength;
      *length = tag.length;
      at += tag.headerLength + tag.length;
      return true;
    }
    if (n - at < 3) return false;
    *type = p[at];
    *length = p[at + 1] | p[at + 2] << 8;
    if (*length > n - at - 3) return false;
    *payload = p + at + 3;
    at += 3 + *length;
    return true;
  }
};

}  // namespace

VY_STATUS LoadCtCodebook(CtState* st, uint32_t c, uint32_t set) {
  RecordWalk sources[2] = {{st->store, st->storeLength, 0, false},
                           {kCtCodebookBlockSize > 8 ? kCtCodebookBlock + 8 : nullptr,
                            kCtCodebookBlockSize > 8 ? kCtCodebookBlockSize - 8 : 0, 0, true}};
  // The list record.
  const uint8_t* list = nullptr;
  uint32_t listLength = 0;
  for (RecordWalk w : sources) {
    uint32_t type, length;
    const uint8_t* payload;
    while (!list && w.Next(&type, &payload, &length)) {
      if (type != ZIQ_SEG_CT_CODEBOOK_LIST) continue;
      if (length < 4) return VYD_CODEBOOK_SHORT;
      if (static_cast<uint32_t>(payload[1] | payload[2] << 8) != c) continue;
      list = payload;
      listLength = length;
    }
    if (list) break;
  }
  if (!list) return VYD_CODEBOOK_MISSING;
  const uint32_t count = list[3] + 1u;
  if (listLength < 4 + 2 * count) return VYD_CODEBOOK_SHORT;
  uint16_t ids[256];
  bool found[256] = {};
  for (uint32_t i = 0; i < count; ++i) ids[i] = static_cast<uint16_t>(list[4 + 2 * i] | list[5 + 2 * i] << 8);
  uint8_t bytes[256][16];
  uint32_t missing = count;
  for (RecordWalk w : sources) {
    uint32_t type, length;
    const uint8_t* payload;
    while (missing > 0 && w.Next(&type, &payload, &length)) {
      if (type != ZIQ_SEG_CT_CODEBOOK_ENTRIES) continue;
      if (length < 4) return VYD_CODEBOOK_SHORT;
      const uint32_t k = payload[1], first = payload[2] | payload[3] << 8;
      if (length < 20 + 16 * k) return VYD_CODEBOOK_SHORT;
      for (uint32_t i = 0; i < count; ++i)
        if (!found[i] && ids[i] >= first && ids[i] <= first + k) {
          std::memcpy(bytes[i], payload + 4 + 16 * (ids[i] - first), 16);
          found[i] = true;
          --missing;
        }
    }
  }
  if (missing > 0) return VYD_CODEBOOK_INCOMPLETE;
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t k = 0; k < 16; ++k)
      st->sets[set][i][k] = static_cast<int16_t>(set == 1 ? 4 * bytes[i][k] - 512 : 4 * bytes[i][k]);
  st->setSize[set] = count;
  return 0;
}

VY_STATUS CtTau16Piece(ParseContext* ctx, uint32_t type, const uint8_t* bytes, uint32_t count, uint32_t length) {
  if (type != ZIQ_SEG_CT_TAU16) return VYD_INTERNAL;
  auto* st = static_cast<CtState*>(ctx->decoderState[kDecoderContinuousTone]);
  if (!st || !(st->progress & kCtHeaderSeen)) return VYD_BAD_DATA;
  CtNewStamp(st);  // the strips read TAU16's values
  if (!st->tauStarted) {
    // A second TAU16 segment is refused.
    if (st->tauStage != CtTauStage::kHead) return VYD_BAD_DATA;
    st->tauStarted = true;
    st->tauLength = length;
    st->tauHave = 0;
    if (length > 0) {
      st->tauBytes = static_cast<uint8_t*>(ContextAlloc(ctx, length));
      if (!st->tauBytes) return VYD_NO_MEMORY;
    }
  } else if (st->tauStage == CtTauStage::kComplete || length != st->tauLength) {
    return VYD_BAD_DATA;
  }
  if (count > st->tauLength - st->tauHave) return VYD_INTERNAL;
  if (count) std::memcpy(st->tauBytes + st->tauHave, bytes, count);
  st->tauHave += count;
  return Tau16Advance(ctx, st);
}

VY_STATUS CtSegment(ParseContext* ctx, uint32_t type, const uint8_t* payload, uint32_t length) {
  if (type == ZIQ_SEG_CT_HEADER) return Header(ctx, payload, length);
  auto* st = static_cast<CtState*>(ctx->decoderState[kDecoderContinuousTone]);
  if (!st || !(st->progress & kCtHeaderSeen)) return type == ZIQ_SEG_CT_PALETTE ? VY_STATUS{VYD_BAD_DATA} : VY_STATUS{VYD_CT_ORDER};
  // Segments that change what the decoding of a strip up to its rows reads
  // (its tables, the levels, the VQ1 and VQ3/VQ4 codebooks) end the strips'
  // kept results; the edge tables end those of strips with enhancement
  // blocks. The VQ2 codebook is read only when the rows are made.
  switch (type) {
    case ZIQ_SEG_CT_CODE_TABLES:
    case ZIQ_SEG_CT_CSDIFF: CtNewStamp(st); break;
    case ZIQ_SEG_CT_CODED_TABLE:
      if (length < 1 || (payload[0] & 15) != 1) CtNewStamp(st);
      break;
    case ZIQ_SEG_CT_CODEBOOK_SELECT:
      for (uint32_t i = 0; i < length; ++i)
        if ((payload[i] >> 6) != 1) {
          CtNewStamp(st);
          break;
        }
      break;
    case ZIQ_SEG_CT_EDGE_INIT: ++st->edgeStamp; break;
    default: break;
  }
  switch (type) {
    case ZIQ_SEG_CT_PALETTE: return Palette(ctx, st, payload, length);
    case ZIQ_SEG_CT_CODE_TABLES: return CodeTables(st, payload, length);
    case ZIQ_SEG_CT_CSDIFF: return Csdiff(st, payload, length);
    case ZIQ_SEG_CT_CODED_TABLE: return CodedTable(st, payload, length);
    case ZIQ_SEG_CT_MAIN_CHANNEL: return MainChannel(ctx, st, payload, length);
    case ZIQ_SEG_IMAGE_END: return VYD_IMAGE_DONE;
    case ZIQ_SEG_CT_TAU16: return CtTau16Piece(ctx, type, payload, length, length);
    case ZIQ_SEG_CT_EDGE_INIT: return EdgeInit(st, payload, length);
    case ZIQ_SEG_CT_EDGES:
    case ZIQ_SEG_CT_EDGES_ALT: return Edges(ctx, st, type, payload, length);
    case ZIQ_SEG_CT_CODEBOOK_LIST:
    case ZIQ_SEG_CT_CODEBOOK_ENTRIES: return StoreCodebookRecord(ctx, st, type, payload, length);
    case ZIQ_SEG_CT_CODEBOOK_SELECT: return CodebookSelect(st, payload, length);
    default: return 0;
  }
}

}  // namespace ziq
