// Decoding one continuous-tone strip: the coefficient blocks and their
// dequantisation, the inverse DCT, the luma patterns, the quarter-resolution
// chroma rows and the enhancement blocks; then its output rows (made in
// ct_rows.cpp) and the band of rows. Also the edge refinement's re-decoding
// of kept strips.
#include <algorithm>
#include <cstring>

#include "ct_idct.h"
#include "ct_state.h"

namespace ziq {

namespace {

// Natural position of each zigzag index.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// CSDIFF levels of each AC position: first index into CtState::levels, count.
struct LevelRange {
  uint16_t first[64], count[64];
  LevelRange() {
    static const uint8_t kCounts[8] = {35, 35, 30, 30, 30, 30, 25, 25};
    uint16_t at = 0;
    first[0] = count[0] = 0;
    for (uint32_t p = 1; p < 64; ++p) {
      count[p] = p <= 8 ? kCounts[p - 1] : p <= 12 ? 20 : p <= 32 ? 15 : p <= 48 ? 10 : 5;
      first[p] = at;
      at = static_cast<uint16_t>(at + count[p]);
    }
  }
};
const LevelRange kLevels;

inline int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }


// The decoded values of one block: its non-zero values in vals and their
// zigzag positions (1 to the AC count, rising) in pos, *count of them (the
// position-0 value is read and skipped; TAU16 gives the DC). 0, or a status.
// The reader may run past the end of the data, where it reads zero bits:
// the block is then refused as ending too late (s.bad with the reader
// exhausted), as it would have been at the first symbol past the end.
VY_STATUS ReadBlock(CtState* st, CtSymbols& s, int16_t* vals, uint8_t* pos, uint8_t* count) {
  uint32_t n = 0;
  *count = 0;
  if (st->codes[kSlotDcSize].present) {
    uint32_t size = NextCtSymbol(s, st->codes[kSlotDcSize]);
    s.br.Skip(size);
  }
  const uint32_t a = st->acCount;
  const CtCode& code = st->codes[kSlotAc];
  if (a > 0 && !code.present) {
    s.bad = true;
    return 0;
  }
  CtBits& br = s.br;
  const size_t endBit = br.size * 8;
  // A refusal past the end of the data is the data ending too early.
  auto refuse = [&]() -> VY_STATUS {
    *count = static_cast<uint8_t>(n);
    if (br.bitPos <= endBit) return VYD_BAD_DATA;
    br.exhausted = true;
    s.bad = true;
    return 0;
  };
  uint32_t k = 1;
  while (k <= a) {
    const uint64_t w = br.Window();
    const uint32_t open = a - k + 1;
    // A short code and its value bits, decoded at once by the block table.
    const uint32_t f = st->acFast[w >> (64 - kCtAcFastBits)];
    if (f & 0xFF) {
      br.bitPos += f & 0xFF;
      const uint32_t kind = (f >> 8) & 0xFF;
      if (kind == kCtAcEnd) break;
      if (kind == kCtAcZeros) {
        if (16 > open) return refuse();
        k += 16;
        continue;
      }
      if (kind >= open) return refuse();
      k += kind;
      vals[n] = static_cast<int16_t>(f >> 16);
      pos[n++] = static_cast<uint8_t>(k++);
      continue;
    }
    // The general path: a code of up to 8 bits whose value bits come from
    // the same window, or a longer code.
    const uint32_t e = code.table.first[w >> 56];
    uint32_t sym, len;
    if (e != 0) {
      sym = e >> 4;
      len = e & 15;
      br.bitPos += len;
    } else {
      sym = CtDecodeSymbol(code.table, br);
      len = 0;
    }
    if (br.bitPos > endBit || sym > 255) {
      br.exhausted = br.exhausted || br.bitPos > endBit;
      s.bad = true;
      *count = static_cast<uint8_t>(n);
      return 0;
    }
    if (sym == 0) break;
    const uint32_t run = sym >> 4, c = sym & 15;
    if (c == 0) {  // 0xF0: sixteen zeros
      if (16 > open) return refuse();
      k += 16;
      continue;
    }
    if (run >= open) return refuse();
    k += run;
    const uint32_t bits = len != 0 ? static_cast<uint32_t>((w << len) >> (64 - c)) : br.Peek(c);
    br.Skip(c);
    // Never zero: a value of c bits is at least 1 in magnitude.
    vals[n] = Wrap16(CtExtend(bits, c));
    pos[n++] = static_cast<uint8_t>(k++);
  }
  *count = static_cast<uint8_t>(n);
  if (br.bitPos > endBit) {
    br.exhausted = true;
    s.bad = true;
  }
  return 0;
}

// Reads count byte-stream values of a slot into out, each below limit: 0,
// VYD_BAD_DATA for a value at or above limit, or 0 with s.bad set when a
// symbol is refused or the bits run out (the caller tells the two kinds of
// failure apart). The values NextCtByte would give one by one, a run of
// zeros written at once.
VY_STATUS ReadIndices(CtState* st, CtSymbols& s, uint32_t slot, uint8_t* out, uint32_t count, uint32_t limit) {
  const CtCode& code = st->codes[slot];
  uint32_t& zeros = s.zeros[slot];
  CtBits& br = s.br;
  const size_t endBit = br.size * 8;
  if (s.bad) return 0;
  for (uint32_t i = 0; i < count;) {
    if (zeros > 0) {
      if (limit == 0) return VYD_BAD_DATA;
      const uint32_t n = zeros < count - i ? zeros : count - i;
      std::memset(out + i, 0, n);
      i += n;
      zeros -= n;
      continue;
    }
    if (!code.present) {
      s.bad = true;
      return 0;
    }
    const uint64_t w = br.Window();
    const uint32_t e = code.table.first[w >> 56];
    uint32_t sym;
    if (e != 0) {
      sym = e >> 4;
      br.bitPos += e & 15;
      if (br.bitPos > endBit) br.exhausted = true;
    } else {
      sym = CtDecodeSymbol(code.table, br);
    }
    if (br.exhausted || sym > 255 || sym == 0) {
      s.bad = true;
      return 0;
    }
    if (sym >= 240) {  // a zero, or a run of 2..16 zeros
      zeros = sym - 239;
      continue;
    }
    if (sym >= limit) return VYD_BAD_DATA;
    out[i++] = static_cast<uint8_t>(sym);
  }
  return 0;
}

// Assembles, dequantises and transforms one block into Y2 from the strip's
// non-zero values of the block (as ReadBlock gives them).
VY_STATUS ReconstructBlock(CtState* st, const int16_t* vals, const uint8_t* pos, uint32_t count, uint32_t mbRow,
                           uint32_t mbCol, int16_t* y2, uint32_t y2Stride) {
  int16_t natural[64];
  std::memset(natural, 0, sizeof(natural));
  bool ac = false;  // a coefficient other than the DC is placed
  if (st->channels & kChLuma) {
    const uint64_t mb = static_cast<uint64_t>(mbRow) * st->mbCols + mbCol;
    natural[0] = st->dc[mb];
    // Positions 1..n take TAU16's low AC values, the strip's values move up
    // by n; only positions up to the AC count are used, and zeros
    // dequantise to zero.
    const uint32_t n = st->tauN < 63 ? st->tauN : 63, a = st->acCount;
    const int16_t* low = st->lowAc ? st->lowAc + mb * st->tauN : nullptr;
    auto put = [&](uint32_t k, int32_t v) -> bool {
      int32_t c;
      if (!st->csdiff) {
        c = st->steps[k] * v;
      } else {
        // A magnitude with no level in the table is refused rather than
        // read from outside it.
        uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v);
        if (mag >= kLevels.count[k]) return false;
        c = st->levels[kLevels.first[k] + mag];
        if (v < 0) c = -c;
      }
      natural[kZigzag[k]] = Wrap16(c);
      ac = true;
      return true;
    };
    const uint32_t lowEnd = n < a ? n : a;
    for (uint32_t k = 1; k <= lowEnd; ++k)
      if (low[k - 1] != 0 && !put(k, low[k - 1])) return VYD_BAD_DATA;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t k = pos[i] + n;
      if (k > a) break;
      if (!put(k, vals[i])) return VYD_BAD_DATA;
    }
  }
  if (!ac) {
    // The transform of a block with only its DC term is flat: every result
    // is (DC x 32768 + 32768) >> 16.
    const int16_t flat = static_cast<int16_t>((natural[0] + 1) >> 1);
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t c = 0; c < 8; ++c) y2[r * y2Stride + c] = flat;
    return 0;
  }
  Idct8x8(natural, y2, y2Stride);
  return 0;
}

// Widens a Cb16/Cr16 row (one sample per macroblock) four times.
void WidenChroma16(const int16_t* p, uint32_t n, int16_t* out) {
  out[0] = out[1] = out[2] = p[0];
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const int32_t a = p[i], b = p[i + 1];
    out[4 * i + 3] = p[i];
    out[4 * i + 4] = Wrap16((3 * a + b) >> 2);
    out[4 * i + 5] = Wrap16((a + b) >> 1);
    out[4 * i + 6] = Wrap16((a + 3 * b) >> 2);
  }
  out[4 * n - 1] = p[n - 1];
}

}  // namespace

namespace {

// Paints enhancement blocks into the strip's plane.
VY_STATUS PaintEnhancement(CtState* st, uint32_t blockRows, const uint8_t* gaps, const uint8_t* vq2, uint32_t count) {
  const uint32_t pc = st->paddedCols, end = st->mbCols * blockRows;
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    pos += gaps[i];
    if (pos >= end) break;  // gaps past the strip end the painting
    const uint32_t br = pos / st->mbCols, bc = pos % st->mbCols;
    // More paintings than the list holds (not met: two per block at most)
    // leave the whole plane to be cleared.
    if (st->enhMarks < kCtEnhMarks) st->enhMarked[st->enhMarks] = static_cast<uint16_t>(pos);
    if (st->enhMarks <= kCtEnhMarks) ++st->enhMarks;
    for (uint32_t cell = 0; cell < 16; ++cell) {
      const uint32_t idx = vq2[16 * i + cell];
      if (idx >= st->setSize[1]) return VYD_BAD_DATA;
      const int16_t* pat = st->sets[1][idx];
      const uint32_t top = br * 16 + (cell / 4) * 4, left = bc * 16 + (cell % 4) * 4;
      for (uint32_t r = 0; r < 4; ++r) std::memcpy(st->enh + static_cast<size_t>(top + r) * pc + left, pat + 4 * r, 8);
    }
    ++pos;
  }
  return 0;
}

// Whether every pattern the blocks that fall inside strip s name exists.
bool EdgeBlocksValid(const CtState* st, uint32_t s, const uint8_t* gaps, const uint8_t* vq2, uint32_t count) {
  const uint32_t end = st->mbCols * CtStripBlockRows(st, s);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    pos += gaps[i];
    if (pos >= end) break;
    for (uint32_t cell = 0; cell < 16; ++cell)
      if (vq2[16 * i + cell] >= st->setSize[1]) return false;
    ++pos;
  }
  return true;
}

}  // namespace

bool CtEdgeBlocksValid(const CtState* st, uint32_t s) {
  return EdgeBlocksValid(st, s, st->edgeGaps, st->edgeVq2, st->edgeCount);
}

void CtKeepEdgeBlocks(CtState* st, uint32_t s) {
  if (!st->edgeKept) return;
  uint8_t* to = st->edgeKept + 17ull * s * st->mbCols * st->m;
  std::memcpy(to, st->edgeGaps, st->edgeCount);
  std::memcpy(to + st->edgeCount, st->edgeVq2, 16ull * st->edgeCount);
  st->edgeKeptCount[s] = static_cast<uint8_t>(st->edgeCount);
}

uint32_t CtStripBlockRows(const CtState* st, uint32_t s) {
  return st->lastHalf && s + 1 == st->strips ? 1 : st->m;
}

VY_STATUS ParseCtEdges(CtState* st, uint32_t count, const uint8_t* payload, uint32_t length) {
  CtSymbols s(payload, length);
  ReadIndices(st, s, kSlotGaps, st->edgeGaps, count, 256);
  if (!s.bad) ReadIndices(st, s, kSlotVq2, st->edgeVq2, 16 * count, 256);
  if (s.br.exhausted || (!s.bad && !s.EndsAtEnd())) return VYD_BUSY;
  if (s.bad) return VYD_BAD_DATA;
  st->edgeCount = count;
  return 0;
}

void CtFreeScalers(ParseContext* ctx, CtState* st) {
  if (!st->scalersMade) return;
  for (RowScaler& sc : st->scalers) RowScalerFree(&sc, ctx->pool.alloc);
  st->scalersMade = false;
}

// Sets up the scalers for the image's rows at the requested size; called at
// the first strip of the image, and again when a refinement starts over.
static VY_STATUS StartScaling(ParseContext* ctx, CtState* st) {
  CtFreeScalers(ctx, st);
  ParseContextOutputSize(ctx, &st->outRows, &st->outCols);
  if (st->outRows == 0 || st->outCols == 0) return VYD_BAD_DATA;
  for (RowScaler& sc : st->scalers)
    if (RowScalerInit(&sc, st->rows, st->cols, st->outRows, st->outCols, 0, ctx->pool.alloc) != 0) {
      CtFreeScalers(ctx, st);
      return VYD_BAD_PARAM;
    }
  st->scalersMade = true;
  st->scaledRowsOut = 0;
  if (!st->scaledBand) {
    const uint32_t rowBytes = 3 * st->outCols;
    st->scaledBandRows = 65520 / rowBytes;
    if (st->scaledBandRows > 64) st->scaledBandRows = 64;
    if (st->scaledBandRows == 0) st->scaledBandRows = 1;
    st->scaledBand = static_cast<uint8_t*>(ContextAlloc(ctx, static_cast<uint64_t>(st->scaledBandRows) * rowBytes));
    if (!st->scaledBand) return VYD_NO_MEMORY;
  }
  return 0;
}

VY_STATUS CtScaledRows(ParseContext* ctx, CtState* st) {
  uint32_t made = 0;
  const uint32_t cols = st->outCols;
  while (made < st->scaledBandRows && st->scaledRowsOut + made < st->outRows) {
    if (RowScalerPending(&st->scalers[0]) > 0) {
      uint8_t* out = st->scaledBand + static_cast<size_t>(made) * 3 * cols;
      for (uint32_t ch = 0; ch < 3; ++ch) RowScalerTake(&st->scalers[ch], out + ch, 3);
      ++made;
      continue;
    }
    if (st->pushNext >= st->pushEnd) break;
    const uint8_t* row = st->out + static_cast<size_t>(st->pushNext++) * 3 * st->paddedCols;
    for (uint32_t ch = 0; ch < 3; ++ch) RowScalerPush(&st->scalers[ch], row + ch, 3);
  }
  if (made == 0) {
    EndSuspension(ctx);
    if (st->refining && st->refineNext < st->refineEnd) return CtRefineNext(ctx, st);
    return 0;
  }
  uint32_t stride = 0;
  VY_STATUS r = RunOutputSteps(ctx, st->scaledBand, made, cols, &stride);
  if (r != 0) return r;
  const uint32_t bits = ctx->image->stageBits;
  VyRowBand band{};
  band.kind = kBandImage;
  band.rows = made;
  band.columns = cols;
  band.top = static_cast<int32_t>(st->scaledRowsOut);
  band.stride = stride;
  band.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  band.data = st->scaledBand;
  st->scaledRowsOut += made;
  PublishBand(ctx, band, nullptr);
  Suspend(ctx, kDecoderContinuousTone, kResumeScaledStrip);
  return VYD_HEADER_READY;
}

namespace {

// The strip's bit stream (after its enhancement count e): reads the
// coefficients and indices, checks that the stream ends in its last byte,
// and makes the strip's Y2 rows (blocks, then luma patterns) and its
// chroma and enhancement indices.
VY_STATUS DecodeStripLuma(CtState* st, uint32_t s, const uint8_t* bits, uint32_t length, uint32_t e, int16_t* y2,
                          uint8_t* vq3, uint8_t* vq4, uint8_t* gaps, uint8_t* vq2) {
  const uint32_t blockRows = CtStripBlockRows(st, s), mbCols = st->mbCols, blocks = mbCols * blockRows;
  const uint32_t pc = st->paddedCols, ch = st->channels;
  const uint32_t firstMbRow = s * st->m;
  CtSymbols sy(bits, length);
  VY_STATUS r = 0;
  uint8_t counts[2 * kCtMaxCols / 16] = {};  // per block: the values read
  if (ch & kChLuma)
    for (uint32_t b = 0; b < blocks && r == 0 && !sy.bad; ++b)
      r = ReadBlock(st, sy, st->coef + 64 * b, st->coefPos + 64 * b, &counts[b]);
  if (r == 0 && (ch & kChLumaPatterns)) r = ReadIndices(st, sy, kSlotVq1, st->vq1, 4 * blocks, st->setSize[0]);
  if (r == 0 && (ch & kChCbPatterns)) r = ReadIndices(st, sy, kSlotVq3, vq3, blocks, st->setSize[2]);
  if (r == 0 && (ch & kChCrPatterns)) r = ReadIndices(st, sy, kSlotVq4, vq4, blocks, st->setSize[2]);
  if (r == 0 && e > 0) {
    r = ReadIndices(st, sy, kSlotGaps, gaps, e, 256);
    if (r == 0) r = ReadIndices(st, sy, kSlotVq2, vq2, 16 * e, 256);
  }
  if (r != 0) return r;
  if (sy.br.exhausted) return VYD_BUSY;
  if (sy.bad) return VYD_BAD_DATA;
  if (!sy.EndsAtEnd()) return VYD_BUSY;

  // Luma: blocks, then patterns.
  const uint32_t half = pc / 2;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t br = b / mbCols, bc = b % mbCols;
    r = ReconstructBlock(st, st->coef + 64 * b, st->coefPos + 64 * b, counts[b], firstMbRow + br, bc,
                         y2 + static_cast<size_t>(8 * br) * half + 8 * bc, half);
    if (r != 0) return r;
  }
  if (ch & kChLumaPatterns) {
    for (uint32_t b = 0; b < blocks; ++b) {
      const uint32_t br = b / mbCols, bc = b % mbCols;
      for (uint32_t q = 0; q < 4; ++q) {
        const int16_t* pat = st->sets[0][st->vq1[4 * b + q]];
        int16_t* cell = y2 + static_cast<size_t>(8 * br + (q >> 1) * 4) * half + 8 * bc + (q & 1) * 4;
        for (uint32_t y = 0; y < 4; ++y)
          for (uint32_t x = 0; x < 4; ++x) cell[y * half + x] = Wrap16(cell[y * half + x] + pat[4 * y + x]);
      }
    }
  } else {
    for (uint32_t i = 0; i < 8 * blockRows * half; ++i) y2[i] = Wrap16(y2[i] + 512);
  }
  return 0;
}

}  // namespace

VY_STATUS DecodeStrip(ParseContext* ctx, CtState* st, uint32_t s, const uint8_t* p, uint32_t length, bool edgeBlocks,
                      bool show) {
  const uint32_t blockRows = CtStripBlockRows(st, s), mbCols = st->mbCols, blocks = mbCols * blockRows;
  const uint32_t pc = st->paddedCols, ch = st->channels;
  const uint32_t firstMbRow = s * st->m;

  // Parse the payload.
  uint32_t at = 0, e = 0;
  if (ch & kChEnhancement) {
    if (length < 1) return VYD_BUSY;
    e = p[0];
    if (e > blocks) return VYD_BAD_DATA;
    at = 1;
  }
  // The Y2 rows and indices go to the strip's kept results where there are
  // any; they are read from there when they still hold.
  const size_t y2Size = static_cast<size_t>(8) * st->m * (pc / 2), idxSize = static_cast<size_t>(st->m) * mbCols;
  const bool cached = st->cacheY2 != nullptr;
  int16_t* y2 = cached ? st->cacheY2 + s * y2Size : st->y2;
  uint8_t* idx = cached ? st->cacheIdx + 19 * s * idxSize : nullptr;
  uint8_t* vq3 = cached ? idx : st->vq3;
  uint8_t* vq4 = cached ? idx + idxSize : st->vq4;
  uint8_t* gaps = cached ? idx + 2 * idxSize : st->gaps;
  uint8_t* vq2 = cached ? idx + 3 * idxSize : st->vq2;
  const bool reuse = cached && st->cacheStamp[s] == st->stamp && st->cacheE[s] == e &&
                     (e == 0 || st->cacheEdgeStamp[s] == st->edgeStamp);
  VY_STATUS r = 0;
  if (!reuse) {
    if (cached) st->cacheStamp[s] = 0;
    r = DecodeStripLuma(st, s, p + at, length - at, e, y2, vq3, vq4, gaps, vq2);
    if (r != 0) return r;
    if (cached) {
      st->cacheStamp[s] = st->stamp;
      st->cacheEdgeStamp[s] = st->edgeStamp;
      st->cacheE[s] = static_cast<uint8_t>(e);
    }
  }

  // Chroma quarter rows, one group of four rows per macroblock row.
  const uint32_t half = pc / 2;
  const uint32_t quarter = pc / 4;
  const bool follows = s > 0 && st->lastDecoded == static_cast<int32_t>(s) - 1;
  int16_t cbNew[kCtMaxCols / 4], crNew[kCtMaxCols / 4];
  for (uint32_t i = 0; i < blockRows; ++i) {
    const uint32_t g = firstMbRow + i;
    WidenChroma16(st->cb16 + static_cast<size_t>(g) * mbCols, mbCols, cbNew);
    WidenChroma16(st->cr16 + static_cast<size_t>(g) * mbCols, mbCols, crNew);
    if (i == 0 && (g == 0 || !follows)) {
      std::memcpy(st->cbPrev, cbNew, 2ull * quarter);
      std::memcpy(st->crPrev, crNew, 2ull * quarter);
    }
    static const int16_t kNeutral[16] = {512, 512, 512, 512, 512, 512, 512, 512,
                                         512, 512, 512, 512, 512, 512, 512, 512};
    for (uint32_t q = 0; q < 4; ++q) {
      int16_t* cbRow = st->cb4 + static_cast<size_t>(4 * i + q) * quarter;
      int16_t* crRow = st->cr4 + static_cast<size_t>(4 * i + q) * quarter;
      // Row q of each 4x4 cell's patterns, laid along the quarter row.
      int16_t po[kCtMaxCols / 4], pt[kCtMaxCols / 4];
      for (uint32_t c = 0; c < mbCols; ++c) {
        const uint32_t cell = i * mbCols + c;
        std::memcpy(po + 4 * c, ((ch & kChCbPatterns) ? st->sets[2][vq3[cell]] : kNeutral) + 4 * q, 8);
        std::memcpy(pt + 4 * c, ((ch & kChCrPatterns) ? st->sets[2][vq4[cell]] : kNeutral) + 4 * q, 8);
      }
      // The row between the previous and the new widened row, plus the
      // patterns.
      CtQuarterRow(cbNew, st->cbPrev, crNew, st->crPrev, po, pt, q, quarter, cbRow, crRow);
    }
    std::memcpy(st->cbPrev, cbNew, 2ull * quarter);
    std::memcpy(st->crPrev, crNew, 2ull * quarter);
  }

  // Enhancement plane.
  const uint32_t outRows = 16 * blockRows;
  // The blocks the last strip painted are cleared (the plane is otherwise
  // kept all zero, so it is not cleared whole for every strip).
  if (st->enhMarks > kCtEnhMarks) {
    std::memset(st->enh, 0, 2ull * 16 * st->m * pc);
  } else {
    for (uint32_t i = 0; i < st->enhMarks; ++i) {
      const uint32_t br = st->enhMarked[i] / mbCols, bc = st->enhMarked[i] % mbCols;
      for (uint32_t r = 0; r < 16; ++r) std::memset(st->enh + static_cast<size_t>(br * 16 + r) * pc + bc * 16, 0, 32);
    }
  }
  st->enhMarks = 0;
  if (e > 0) {
    r = PaintEnhancement(st, blockRows, gaps, vq2, e);
    if (r != 0) return r;
  }
  if (edgeBlocks && st->edgeCount > 0) {
    r = PaintEnhancement(st, blockRows, st->edgeGaps, st->edgeVq2, st->edgeCount);
    if (r != 0) return r;
  } else if (st->edgeKeptCount && st->edgeKeptCount[s] > 0) {
    // An earlier target decoded again keeps the blocks its edges segment
    // gave it; blocks whose patterns a later codebook took away are left out.
    const uint32_t n = st->edgeKeptCount[s];
    const uint8_t* keptGaps = st->edgeKept + 17ull * s * mbCols * st->m;
    if (EdgeBlocksValid(st, s, keptGaps, keptGaps + n, n)) {
      r = PaintEnhancement(st, blockRows, keptGaps, keptGaps + n, n);
      if (r != 0) return r;
    }
  }

  const uint32_t firstRow = s * st->stripHeight;
  if (!show) {
    // Only the strip's last working row is kept: the next strip starts
    // from it. The rows themselves are made when the strip is shown.
    CtMakeWorkingRow(y2 + static_cast<size_t>(8 * blockRows - 1) * half,
                     st->cb4 + static_cast<size_t>(4 * blockRows - 1) * quarter,
                     st->cr4 + static_cast<size_t>(4 * blockRows - 1) * quarter, pc,
                     CtWorkRow{st->work, st->work + pc, st->work + 2 * pc});
    st->lastDecoded = static_cast<int32_t>(s);
    if (firstRow < st->rows && !st->outputSetUp) {
      r = CtSetUpOutput(ctx, st, pc);
      if (r != 0) return r;
      st->outputSetUp = true;
    }
    return 0;
  }

  // The output is set up before the image's first rows are made: the set-up
  // settles whether they are made as B,G,R or as Y,Cb,Cr for a palette
  // mapped in that space. (Set up after them, the first strip of such an
  // image was made as B,G,R and then mapped as if it were Y,Cb,Cr, in
  // colours far from the picture's.)
  if (firstRow < st->rows) {
    if (ctx->region.active) {
      // The scalers take the image's rows from the top: they start at the
      // image's first strip (a refinement with a requested size starts there).
      if (s == 0 || !st->scalersMade) {
        r = StartScaling(ctx, st);
        if (r != 0) return r;
        st->outputSetUp = false;
      }
      if (!st->outputSetUp) {
        r = CtSetUpOutput(ctx, st, st->outCols);
        if (r != 0) return r;
        st->outputSetUp = true;
      }
    } else if (!st->outputSetUp) {
      r = CtSetUpOutput(ctx, st, pc);
      if (r != 0) return r;
      st->outputSetUp = true;
    }
  }

  // Output rows: working rows top, middle, bottom.
  CtWorkRow top{st->work, st->work + pc, st->work + 2 * pc};
  CtWorkRow mid{st->work + 3 * pc, st->work + 4 * pc, st->work + 5 * pc};
  CtWorkRow bot{st->work + 6 * pc, st->work + 7 * pc, st->work + 8 * pc};
  if (!follows) CtMakeWorkingRow(y2, st->cb4, st->cr4, pc, top);
  // B,G,R rows as they go out, of an image as wide as its padded rows, are
  // written straight into the caller's bitmap where it offers one; the
  // padding rows below the image go to the strip's buffer.
  uint8_t* bitmapTop = nullptr;
  int32_t bitmapStride = 0;
  const ImageState* im = ctx->image;
  if (ctx->wholeRows && ctx->bitmapRows && !ctx->region.active && st->cols == pc && firstRow < st->rows &&
      im->paletteMode == VY_PALETTE_MODE_TRUE_COLOR && im->stageBits == 24 && !im->gammaOn)
    bitmapTop = ctx->bitmapRows(ctx->bitmapUser, &bitmapStride);
  const uint32_t stride = 3 * pc;
  for (uint32_t i = 0; i < 4 * blockRows; ++i) {
    uint8_t* o = st->out + static_cast<size_t>(4 * i) * stride;
    uint8_t* rows[4] = {o, o + stride, o + 2 * stride, o + 3 * stride};
    for (uint32_t k = 0; bitmapTop && k < 4; ++k)
      if (firstRow + 4 * i + k < st->rows)
        rows[k] = bitmapTop + static_cast<ptrdiff_t>(firstRow + 4 * i + k) * bitmapStride;
    CtGroupRows(top, mid, bot, y2 + static_cast<size_t>(2 * i) * half, y2 + static_cast<size_t>(2 * i + 1) * half,
                st->cb4 + static_cast<size_t>(i) * quarter, st->cr4 + static_cast<size_t>(i) * quarter,
                st->enh + static_cast<size_t>(4 * i) * pc, pc, rows, st->yccRows);
    // The bottom rows are the next top rows.
    std::swap(top, bot);
  }
  // The next strip finds its top rows at the start of the working rows.
  if (top.y != st->work) {
    std::memcpy(st->work, top.y, 2ull * pc);
    std::memcpy(st->work + pc, top.cb, 2ull * pc);
    std::memcpy(st->work + 2 * pc, top.cr, 2ull * pc);
  }
  st->lastDecoded = static_cast<int32_t>(s);

  // The band: the strip's real rows.
  if (firstRow >= st->rows) return 0;
  uint32_t real = st->rows - firstRow;
  if (real > outRows) real = outRows;
  if (ctx->region.active) {
    st->pushNext = 0;
    st->pushEnd = real;
    return CtScaledRows(ctx, st);
  }
  VyRowBand band{};
  band.kind = kBandImage;
  band.rows = real;
  band.columns = st->cols;
  band.top = static_cast<int32_t>(firstRow);
  if (bitmapTop) {
    // True colour without gamma: the output steps leave the rows as they are.
    band.stride = 3 * pc;
    band.format = VY_PIXFMT_24;
    band.data = bitmapTop + static_cast<ptrdiff_t>(firstRow) * bitmapStride;
    band.inPlace = true;
    PublishBand(ctx, band, nullptr);
    return VYD_HEADER_READY;
  }
  uint32_t bandStride = 0;
  r = RunOutputSteps(ctx, st->out, real, pc, &bandStride);
  if (r != 0) return r;
  const uint32_t bits = ctx->image->stageBits;
  band.stride = bandStride;
  band.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  band.data = st->out;
  PublishBand(ctx, band, nullptr);
  return VYD_HEADER_READY;
}

VY_STATUS CtRefineNext(ParseContext* ctx, CtState* st) {
  while (st->refineNext < st->refineEnd) {
    const uint32_t s = st->refineNext++;
    if (!st->keptPresent || !st->keptPresent[s]) continue;  // no kept payload: skipped
    VY_STATUS r = DecodeStrip(ctx, st, s, st->kept + st->keptOffset[s], st->keptSize[s],
                              static_cast<int32_t>(s) == st->refineTarget, static_cast<int32_t>(s) != st->refineLeadIn);
    if (r != VYD_HEADER_READY) {
      EndSuspension(ctx);
      if (r != 0) return r;
      continue;
    }
    if (ctx->suspended && ctx->resumeKind == kResumeScaledStrip) return r;  // the scaled rows go on first
    if (st->refineNext < st->refineEnd) Suspend(ctx, kDecoderContinuousTone, kResumeRefinement);
    else EndSuspension(ctx);
    return VYD_HEADER_READY;
  }
  EndSuspension(ctx);
  return 0;
}

}  // namespace ziq
