// The early pictures of a continuous-tone image, made from its TAU16 data:
// the miniature (decode flag 0x4, at most 72 pixels on its longer side) and
// the progressive preview (decode flag 0x40).
#include <cstring>

#include "ct_idct.h"
#include "ct_state.h"
#include "output_colour.h"

namespace ziq {

// Preview bands are gathered in a buffer of this size.
constexpr uint32_t kPreviewBandBytes = 65535;
constexpr uint32_t kMaxSide = 8;                       // samples per macroblock side
constexpr uint32_t kMaxRowSamples = kCtMaxCols / 16 * kMaxSide;

struct CtPreview {
  uint32_t blockSize;  // min: luma samples per macroblock side from the transforms
  uint32_t lumaSide;   // w: after widening
  uint32_t chromaSide;
  uint32_t previewSide;  // pm
  uint32_t repeat;       // preview repetition of pixels and rows
  bool miniature, preview;
  bool miniatureDone;
  bool sized;  // the sizes below are worked out
  uint32_t nextRow;  // next macroblock row of the preview
  uint8_t* band;
  // Rows of the previous macroblock row, kept for the vertical means.
  int32_t prevLuma[kMaxRowSamples], prevCb[kMaxRowSamples], prevCr[kMaxRowSamples];
  int32_t prevLumaP[kMaxRowSamples], prevCbP[kMaxRowSamples], prevCrP[kMaxRowSamples];
};

namespace {

inline int32_t Mean(int32_t a, int32_t b) { return (a + b + 1) >> 1; }

// Widens n samples by 2 or 4 with rounded means (previous of the first is
// itself), or by 8 as 4 by means and 2 by repetition, or copies (1).
void WidenSamples(const int32_t* in, uint32_t n, uint32_t f, int32_t* out) {
  if (f == 1) {
    std::memcpy(out, in, 4ull * n);
    return;
  }
  const uint32_t k = f == 8 ? 4 : f;
  int32_t tmp[kMaxRowSamples];
  int32_t* dst = f == 8 ? tmp : out;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t prev = i ? in[i - 1] : in[0], s = in[i];
    if (k == 2) {
      dst[2 * i] = Mean(prev, s);
      dst[2 * i + 1] = s;
    } else {
      const int32_t h = Mean(prev, s);
      dst[4 * i] = Mean(prev, h);
      dst[4 * i + 1] = h;
      dst[4 * i + 2] = Mean(h, s);
      dst[4 * i + 3] = s;
    }
  }
  if (f == 8)
    for (uint32_t i = 0; i < 4 * n; ++i) out[2 * i] = out[2 * i + 1] = tmp[i];
}

// Widens rows (rows x n) by f both ways into out ((rows f) x (n f)); prev
// is the row above the first at the widened width (the first row itself at
// the top of the image), and receives the last widened input row.
void WidenPlane(const int32_t* in, uint32_t rows, uint32_t n, uint32_t f, int32_t* prev, bool top, int32_t* out) {
  const uint32_t w = n * f;
  int32_t cur[kMaxRowSamples];
  int32_t up[kMaxRowSamples];
  for (uint32_t j = 0; j < rows; ++j) {
    WidenSamples(in + static_cast<size_t>(j) * n, n, f, cur);
    if (j == 0) std::memcpy(up, top ? cur : prev, 4ull * w);
    int32_t* o = out + static_cast<size_t>(j) * f * w;
    const uint32_t k = f == 8 ? 4 : f;
    int32_t* rowsOut[8];
    for (uint32_t r = 0; r < f; ++r) rowsOut[r] = o + static_cast<size_t>(r) * w;
    for (uint32_t x = 0; x < w; ++x) {
      const int32_t p = up[x], s = cur[x];
      int32_t v[4];
      if (k == 1) {
        v[0] = s;
      } else if (k == 2) {
        v[0] = Mean(p, s), v[1] = s;
      } else {
        const int32_t h = Mean(p, s);
        v[0] = Mean(p, h), v[1] = h, v[2] = Mean(h, s), v[3] = s;
      }
      for (uint32_t r = 0; r < f; ++r) rowsOut[r][x] = v[f == 8 ? r / 2 : r];
    }
    std::memcpy(up, cur, 4ull * w);
  }
  std::memcpy(prev, up, 4ull * w);
}

inline uint8_t To8Bit(int32_t v) {
  if (v >= 512) return 255;
  int32_t b = (v >> 2) + 128;
  return static_cast<uint8_t>(b < 0 ? 0 : b);
}

// Luma of one macroblock at min x min samples (row-major).
void BlockLuma(const CtState* st, uint64_t mb, uint32_t min, int32_t* out) {
  int32_t zz[64] = {};
  zz[0] = st->dc[mb];
  for (uint32_t k = 1; k <= st->tauN && k < 64; ++k) zz[k] = st->lowAc[mb * st->tauN + k - 1] * st->steps[k];
  static const uint8_t kZigzag[16] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5};
  int32_t c[64] = {};
  for (uint32_t k = 0; k < 16 && k <= st->tauN; ++k) c[kZigzag[k]] = zz[k];
  if (min == 1) {
    out[0] = (c[0] + 1) >> 1;
  } else if (min == 2) {
    const int64_t e = static_cast<int64_t>(c[0]) << 13, h = static_cast<int64_t>(c[8] + c[1]) * 7423,
                  d = static_cast<int64_t>(c[9]) * 6726;
    out[0] = static_cast<int32_t>((h + d + e + 8192) >> 14);
    out[1] = static_cast<int32_t>((static_cast<int64_t>(c[8] - c[1]) * 7423 + e - d + 8192) >> 14);
    out[2] = static_cast<int32_t>((static_cast<int64_t>(c[1] - c[8]) * 7423 + e - d + 8192) >> 14);
    out[3] = static_cast<int32_t>((d + e - h + 8192) >> 14);
  } else if (min == 4) {
    int64_t w[16];
    auto pass = [](const int64_t* v, int64_t* o) {
      const int64_t e = v[0] << 14, d = 15137 * v[2];
      o[0] = e + d + 7373 * v[3] + 20995 * v[1];
      o[1] = e - d + 8697 * v[1] - 17799 * v[3];
      o[2] = e - d + 17799 * v[3] - 8697 * v[1];
      o[3] = e + d - 7373 * v[3] - 20995 * v[1];
    };
    for (uint32_t r = 0; r < 4; ++r) {
      int64_t v[4] = {c[8 * r], c[8 * r + 1], c[8 * r + 2], c[8 * r + 3]}, o[4];
      if (v[1] == 0 && v[2] == 0 && v[3] == 0) {
        for (uint32_t k = 0; k < 4; ++k) w[4 * r + k] = v[0] * 4;
        continue;
      }
      pass(v, o);
      for (uint32_t k = 0; k < 4; ++k) w[4 * r + k] = (o[k] + 2048) >> 12;
    }
    for (uint32_t col = 0; col < 4; ++col) {
      int64_t v[4] = {w[col], w[4 + col], w[8 + col], w[12 + col]}, o[4];
      if (v[1] == 0 && v[2] == 0 && v[3] == 0) {
        for (uint32_t k = 0; k < 4; ++k) out[4 * k + col] = static_cast<int32_t>((v[0] + 4) >> 3);
        continue;
      }
      pass(v, o);
      for (uint32_t k = 0; k < 4; ++k) out[4 * k + col] = static_cast<int32_t>((o[k] + 65536) >> 17);
    }
  } else {
    int16_t nat[64] = {}, res[64];
    static const uint8_t kZz[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    for (uint32_t k = 0; k <= st->tauN && k < 64; ++k) nat[kZz[k]] = static_cast<int16_t>(zz[k]);
    Idct8x8(nat, res, 8);
    for (uint32_t k = 0; k < 64; ++k) out[k] = res[k];
  }
}

// The planes of macroblock row r: luma at side w, chroma at side cw.
void MacroblockRow(CtState* st, CtPreview* pv, uint32_t r, int32_t* luma, int32_t* cb, int32_t* cr, int32_t* prevY,
                   int32_t* prevCb, int32_t* prevCr) {
  const uint32_t cols = st->mbCols, min = pv->blockSize;
  int32_t small[kMaxSide * kMaxRowSamples] = {};
  const uint32_t n = cols * min;
  for (uint32_t c = 0; c < cols; ++c) {
    int32_t blk[64];
    BlockLuma(st, static_cast<uint64_t>(r) * cols + c, min, blk);
    for (uint32_t y = 0; y < min; ++y)
      for (uint32_t x = 0; x < min; ++x) small[y * n + c * min + x] = blk[y * min + x];
  }
  WidenPlane(small, min, n, pv->lumaSide / min, prevY, r == 0, luma);
  int32_t cbRow[kCtMaxCols / 16], crRow[kCtMaxCols / 16];
  for (uint32_t c = 0; c < cols; ++c) {
    cbRow[c] = st->cb16[static_cast<uint64_t>(r) * cols + c];
    crRow[c] = st->cr16[static_cast<uint64_t>(r) * cols + c];
  }
  WidenPlane(cbRow, 1, cols, pv->chromaSide, prevCb, r == 0, cb);
  WidenPlane(crRow, 1, cols, pv->chromaSide, prevCr, r == 0, cr);
}

VY_STATUS MakeMiniature(ParseContext* ctx, CtState* st, CtPreview* pv) {
  const uint32_t mr = st->miniPaddedRows, mc = st->miniPaddedCols;
  if (mr == 0 || mc == 0) return 0;
  // The area scaler only reduces (its weights overflow when a plane has
  // fewer samples than the miniature): chroma planes that would be
  // enlarged are widened to the luma's side first.
  const uint32_t chromaSide = pv->chromaSide;
  if (st->mbRows * pv->chromaSide < mr || st->mbCols * pv->chromaSide < mc) pv->chromaSide = pv->lumaSide;
  const uint32_t sides[3] = {pv->lumaSide, pv->chromaSide, pv->chromaSide};
  AreaScaler sc[3] = {};
  VY_STATUS result = 0;
  auto* image = static_cast<uint8_t*>(ContextAlloc(ctx, 3ull * mr * mc));
  if (!image) return VYD_NO_MEMORY;
  std::memset(image, 0, 3ull * mr * mc);
  const Allocator& a = ctx->pool.alloc;
  for (uint32_t p = 0; p < 3; ++p) {
    sc[p].srcRows = st->mbRows * sides[p];
    sc[p].srcCols = st->mbCols * sides[p];
    sc[p].rowsPerCall = sides[p];
    sc[p].colsPerCall = sides[p];
    sc[p].tgtRows = mr;
    sc[p].tgtCols = mc;
    sc[p].tgtRowStep = 3 * mc;
    sc[p].tgtSampleStep = 3;
    if (AreaScalerInit(&sc[p], a) != 0) {
      for (uint32_t q = 0; q < p; ++q) AreaScalerFree(&sc[q], a);
      ContextFree(ctx, image);
      pv->chromaSide = chromaSide;
      return 0;  // a size the area scaler cannot take: no miniature
    }
  }
  int32_t luma[kMaxSide * kMaxRowSamples], cb[kMaxSide * kMaxRowSamples], cr[kMaxSide * kMaxRowSamples];
  // Rows above of its own: the preview may be part-way through the image.
  int32_t prevLuma[kMaxRowSamples] = {}, prevCb[kMaxRowSamples] = {}, prevCr[kMaxRowSamples] = {};
  uint8_t row8[kMaxRowSamples];
  for (uint32_t r = 0; r < st->mbRows; ++r) {
    MacroblockRow(st, pv, r, luma, cb, cr, prevLuma, prevCb, prevCr);
    const int32_t* planes[3] = {luma, cb, cr};
    for (uint32_t p = 0; p < 3; ++p) {
      const uint32_t w = st->mbCols * sides[p];
      for (uint32_t y = 0; y < sides[p]; ++y) {
        for (uint32_t x = 0; x < w; ++x) row8[x] = To8Bit(planes[p][y * w + x]);
        AreaScalerFeed(&sc[p], row8);
        const uint32_t ready = sc[p].rowsReady - sc[p].rowsDone;
        if (ready) AreaScalerTake(&sc[p], image + 3ull * mc * sc[p].rowsDone + p, ready);
      }
    }
  }
  for (uint32_t p = 0; p < 3; ++p) AreaScalerFree(&sc[p], a);
  pv->chromaSide = chromaSide;
  ConvertYccRowsToBgr(image, mr, mc, static_cast<int32_t>(3 * mc), 3);
  result = SetUpOutput(ctx, mc, ctx->image->dither);
  st->outputSetUp = false;  // the strips set up their own width again
  uint32_t stride = 0;
  if (result == 0) result = RunOutputSteps(ctx, image, mr, mc, &stride);
  if (result != 0) return result;
  const uint32_t bits = ctx->image->stageBits;
  VyRowBand band{};
  band.kind = kBandMiniature;
  band.rows = st->miniRows < mr ? st->miniRows : mr;
  band.columns = st->miniCols < mc ? st->miniCols : mc;
  band.stride = stride;
  band.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  band.data = image;
  PublishBand(ctx, band, nullptr);
  return VYD_HEADER_READY;
}

// The next preview band: the rows of as many macroblock rows as fit.
VY_STATUS NextPreviewBand(ParseContext* ctx, CtState* st, CtPreview* pv) {
  const uint32_t half = st->previewLevel == 2 ? 2 : 1;
  const uint32_t outSide = 16 / half;  // output rows and pixels per macroblock side
  const uint32_t width = st->mbCols * outSide;
  const uint32_t rowBytes = 3 * width;
  const uint32_t imageRows = (st->rows + half - 1) / half, imageCols = (st->cols + half - 1) / half;
  if (pv->nextRow >= st->tauRowsDone) {
    EndSuspension(ctx);
    return 0;
  }
  if (!st->outputSetUp) {
    VY_STATUS r = SetUpOutput(ctx, width, ctx->image->dither);
    if (r != 0) return r;
  }
  const uint32_t first = pv->nextRow;
  uint32_t rowsOut = 0;
  const uint32_t side = pv->previewSide, rep = outSide / side < 1 ? 1 : outSide / side;
  int32_t luma[kMaxSide * kMaxRowSamples], cb[kMaxSide * kMaxRowSamples], cr[kMaxSide * kMaxRowSamples];
  int32_t yP[kMaxSide * 2 * kMaxRowSamples], cbP[kMaxSide * 2 * kMaxRowSamples], crP[kMaxSide * 2 * kMaxRowSamples];
  while (pv->nextRow < st->tauRowsDone && (rowsOut + outSide) * rowBytes <= 60000) {
    const uint32_t r = pv->nextRow++;
    MacroblockRow(st, pv, r, luma, cb, cr, pv->prevLuma, pv->prevCb, pv->prevCr);
    // Widen to the preview's samples per macroblock side.
    const uint32_t cw = st->mbCols * pv->chromaSide;
    WidenPlane(luma, pv->lumaSide, st->mbCols * pv->lumaSide, side / pv->lumaSide, pv->prevLumaP, r == 0, yP);
    WidenPlane(cb, pv->chromaSide, cw, side / pv->chromaSide, pv->prevCbP, r == 0, cbP);
    WidenPlane(cr, pv->chromaSide, cw, side / pv->chromaSide, pv->prevCrP, r == 0, crP);
    // 8-bit Y, Cb, Cr pixels, repeated to the output size (dropping every
    // other sample for a half-size preview of a full side of 16).
    const uint32_t n = st->mbCols * side;
    const uint32_t step = side > outSide ? side / outSide : 1;
    for (uint32_t y = 0; y < outSide; ++y) {
      const uint32_t sy = (y / rep) * step;
      uint8_t* o = pv->band + static_cast<size_t>(rowsOut + y) * rowBytes;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t sx = (x / rep) * step;
        o[3 * x] = To8Bit(yP[sy * n + sx]);
        o[3 * x + 1] = To8Bit(cbP[sy * n + sx]);
        o[3 * x + 2] = To8Bit(crP[sy * n + sx]);
      }
    }
    rowsOut += outSide;
  }
  const uint32_t top = first * outSide;
  uint32_t real = rowsOut;
  if (top + real > imageRows) real = imageRows > top ? imageRows - top : 0;
  ConvertYccRowsToBgr(pv->band, real, width, static_cast<int32_t>(rowBytes), 3);
  uint32_t stride = 0;
  VY_STATUS r = RunOutputSteps(ctx, pv->band, real, width, &stride);
  if (r != 0) return r;
  st->outputSetUp = false;
  const uint32_t bits = ctx->image->stageBits;
  VyRowBand band{};
  band.kind = kBandLayer;
  band.rows = real;
  band.columns = imageCols;
  band.top = static_cast<int32_t>(top);
  band.stride = stride;
  band.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  band.data = pv->band;
  if (pv->nextRow < st->tauRowsDone) Suspend(ctx, kDecoderContinuousTone, kResumePreviewRows);
  else EndSuspension(ctx);
  if (real == 0) return pv->nextRow < st->tauRowsDone ? NextPreviewBand(ctx, st, pv) : 0;
  PublishBand(ctx, band, nullptr);
  return VYD_HEADER_READY;
}

}  // namespace

VY_STATUS CtPreviewStart(ParseContext* ctx, CtState* st) {
  const bool mini = (ctx->flags & VY_DECODE_MINIATURE) != 0;
  const bool preview = (ctx->flags & VY_DECODE_LAYERS) != 0 && st->previewLevel != 0;
  if (!mini && !preview) return 0;
  auto* pv = static_cast<CtPreview*>(ContextAlloc(ctx, sizeof(CtPreview)));
  if (!pv) return VYD_NO_MEMORY;
  std::memset(pv, 0, sizeof(*pv));
  pv->miniature = mini;
  pv->preview = preview;
  st->preview = pv;
  return 0;
}

namespace {

// The sizes of the early pictures: known once TAU16's head is in.
void SizePreview(const CtState* st, CtPreview* pv) {
  // Samples per macroblock side from the transforms.
  const uint32_t n = st->tauN;
  uint32_t min = n == 0 ? 1 : n <= 2 ? 2 : n <= 5 ? 4 : 8;
  if (!(st->channels & kChLuma)) min = 1;
  const uint32_t g = st->mbRows > st->mbCols ? st->mbRows : st->mbCols;
  const uint32_t L = st->miniPaddedRows > st->miniPaddedCols ? st->miniPaddedRows : st->miniPaddedCols;
  uint32_t f = 1;
  int64_t best = -1;
  static const uint32_t kFactors[4] = {1, 2, 4, 8};
  for (uint32_t cand : kFactors) {
    int64_t d = static_cast<int64_t>(g) * cand * 8 / (L ? L : 1) - 16;
    if (d < 0) d = -d;
    if (best < 0 || d < best) best = d, f = cand;
  }
  if (min > f) min = f;
  pv->blockSize = min;
  pv->lumaSide = f;
  pv->chromaSide = f < 4 ? f : 4;
  const uint64_t pixels = static_cast<uint64_t>(st->paddedRows) * st->paddedCols;
  pv->previewSide = (f == 8 || pixels <= 100000) ? 8 : 4;
  pv->sized = true;
}

}  // namespace

VY_STATUS CtPreviewRows(ParseContext* ctx, CtState* st) {
  CtPreview* pv = st->preview;
  if (!pv) {
    EndSuspension(ctx);
    return 0;
  }
  if (!pv->sized) {
    if (st->tauStage == CtTauStage::kHead) return 0;
    SizePreview(st, pv);
  }
  if (pv->miniature && !pv->miniatureDone && (st->progress & kCtTau16Done)) {
    // The miniature is made in one pass over the complete planes, after
    // the preview rows published so far.
    pv->miniatureDone = true;
    VY_STATUS r = MakeMiniature(ctx, st, pv);
    if (r == VYD_HEADER_READY) {
      if (pv->preview && pv->nextRow < st->tauRowsDone) Suspend(ctx, kDecoderContinuousTone, kResumePreviewRows);
      else EndSuspension(ctx);
      return r;
    }
    if (r != 0) return r;
  }
  if (!pv->preview) {
    EndSuspension(ctx);
    return 0;
  }
  if (!pv->band) {
    pv->band = static_cast<uint8_t*>(ContextAlloc(ctx, kPreviewBandBytes));
    if (!pv->band) return VYD_NO_MEMORY;
    pv->nextRow = 0;
  }
  return NextPreviewBand(ctx, st, pv);
}

}  // namespace ziq
