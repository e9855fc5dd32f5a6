// The wavelet image decoder: creates one plane decoder per colour plane,
// routes each chunk to its plane, and enlarges the planes' current
// resolution to the output size with row scalers, so that every level
// shows the whole image a little sharper than the one before.
#include <cstring>

#include "output_colour.h"
#include "parse_context.h"
#include "resampler.h"
#include "segment_decoders.h"
#include "wavelet_format.h"
#include "wavelet_plane.h"
#include "ziq_stream.h"

namespace ziq {

namespace {

constexpr uint32_t kMaxPlanes = 3;
constexpr uint32_t kBatchBytes = 16280;

enum class ImagePhase : uint32_t {
  kLive,      // planes exist and take chunks
  kFinished,  // the last band is out; released at the next call
  kReleased,  // the image is over (or failed); only the record is left
};

struct WaveletImage {
  ImagePhase phase;
  uint32_t W, H;
  uint32_t planeFlags;
  uint32_t planeCount;
  uint32_t outRows, outCols;
  WaveletPlane* planes[kMaxPlanes];
  uint32_t chunks[kMaxPlanes];
  // Rows taken from a plane and not yet given to its scaler.
  uint8_t* rowBuffer[kMaxPlanes];
  uint32_t rowsReady[kMaxPlanes];
  uint32_t rowNext[kMaxPlanes];
  uint32_t rowWidth[kMaxPlanes];
  RowScaler scalers[kMaxPlanes];
  bool scalerSet[kMaxPlanes];
  // Masks of planes: awaiting their first chunk of the pass, waiting for
  // data (their scaler needs rows that have not arrived).
  uint32_t awaitFirst;
  uint32_t waiting;
  // The scheduler: rows each plane received ahead of the slowest one.
  uint32_t counts[kMaxPlanes];
  uint32_t passRows;  // whole-stream mode: rows every plane has of the level
  uint32_t outRow;    // next output row of the pass
  bool whole;
  // Output.
  bool outputReady;
  bool grey;
  bool ycc;
  uint8_t* pixelRow;  // one scaled row, 3 bytes per pixel, scaler width
  uint8_t* batch;     // batchRows rows of 3 x outCols bytes
  uint32_t batchRows;
};

WaveletImage* StateOf(ParseContext* ctx) { return static_cast<WaveletImage*>(ctx->decoderState[kDecoderWavelet]); }

void* PoolAlloc(void* owner, uint64_t size) { return ContextAlloc(static_cast<ParseContext*>(owner), size); }
void PoolFree(void* owner, void* block) { ContextFree(static_cast<ParseContext*>(owner), block); }

uint32_t AllPlanes(const WaveletImage* s) { return (1u << s->planeCount) - 1; }

// Frees everything but the record, which stays so that a second header in
// the same stream is recognised.
void Release(ParseContext* ctx, WaveletImage* s) {
  for (uint32_t b = 0; b < kMaxPlanes; ++b) {
    WaveletPlaneDestroy(s->planes[b]);
    s->planes[b] = nullptr;
    ContextFree(ctx, s->rowBuffer[b]);
    s->rowBuffer[b] = nullptr;
    if (s->scalerSet[b]) RowScalerFree(&s->scalers[b], ctx->pool.alloc);
    s->scalerSet[b] = false;
  }
  ContextFree(ctx, s->pixelRow);
  ContextFree(ctx, s->batch);
  s->pixelRow = s->batch = nullptr;
  s->phase = ImagePhase::kReleased;
}

VY_STATUS Failed(ParseContext* ctx, WaveletImage* s, uint32_t internal) {
  Release(ctx, s);
  EndSuspension(ctx);
  return MapWaveletStatus(internal);
}

VY_STATUS FailedWith(ParseContext* ctx, WaveletImage* s, VY_STATUS status) {
  Release(ctx, s);
  EndSuspension(ctx);
  return status;
}

// ---- Start ----

VY_STATUS Start(ParseContext* ctx, const uint8_t* payload, uint32_t length) {
  WaveletImage* s = StateOf(ctx);
  if (s) {
    // One wavelet image per stream.
    Release(ctx, s);
    return VYD_BAD_DATA;
  }
  s = static_cast<WaveletImage*>(DecodePoolAllocRecord(&ctx->pool, sizeof(WaveletImage)));
  if (!s) return VYD_NO_MEMORY;
  ctx->decoderState[kDecoderWavelet] = s;
  s->phase = ImagePhase::kLive;
  WaveletHeaderFields h{};
  uint32_t st = ReadWaveletHeader(payload, length, &h);
  if (st != WVD_OK) return Failed(ctx, s, st);
  if (h.columns == 0 || h.rows == 0) return FailedWith(ctx, s, VYD_BAD_DATA);
  s->W = h.columns;
  s->H = h.rows;
  s->planeFlags = h.planeFlags;
  s->planeCount = (h.planeFlags & kWaveletThreePlanes) ? 3 : 1;
  ParseContextSetImageSize(ctx, s->H, s->W);
  ParseContextOutputSize(ctx, &s->outRows, &s->outCols);
  if (s->outRows == 0 || s->outCols == 0) return FailedWith(ctx, s, VYD_BAD_DATA);
  s->whole = ctx->streamWhole;
  const WaveletMemory memory{ctx, PoolAlloc, PoolFree, ctx->pool.alloc};
  for (uint32_t b = 0; b < s->planeCount; ++b) {
    st = WaveletPlaneCreate(h, b, s->whole, memory, &s->planes[b]);
    if (st != WVD_OK) return Failed(ctx, s, st);
    s->rowBuffer[b] = static_cast<uint8_t*>(ContextAlloc(ctx, 2ull * s->W));
    if (!s->rowBuffer[b]) return FailedWith(ctx, s, VYD_NO_MEMORY);
  }
  s->awaitFirst = s->waiting = AllPlanes(s);
  s->grey = s->planeCount == 1;
  return 0;
}

// ---- Output set-up, before the first chunk is decoded ----

VY_STATUS SetUpImageOutput(ParseContext* ctx, WaveletImage* s) {
  VY_STATUS st = SetUpOutput(ctx, s->outCols, ctx->image->dither);
  if (st != 0) return st;
  const uint32_t bits = ctx->image->stageBits;
  uint64_t stride = bits == 4 ? (s->outCols + 1ull) / 2 : bits == 8 ? s->outCols : 3ull * s->outCols;
  if (ctx->image->pixelFormat == VY_PIXFMT_32) stride = 4ull * s->outCols;
  uint64_t rows = kBatchBytes / stride;
  if (rows == 0) rows = 1;
  s->batchRows = static_cast<uint32_t>(rows);
  s->batch = static_cast<uint8_t*>(ContextAlloc(ctx, rows * 3 * s->outCols));
  // A scaler's rows are wider than the output by up to 15 / W: every
  // resolution, doubled back up, covers up to 15 columns past the image.
  const uint64_t widest = static_cast<uint64_t>(s->outCols) * (s->W + 15) / s->W + 1;
  s->pixelRow = static_cast<uint8_t*>(ContextAlloc(ctx, 3 * widest));
  if (!s->batch || !s->pixelRow) return VYD_NO_MEMORY;
  s->ycc = (s->planeFlags & kWaveletYcc) != 0 && s->planeCount == 3;
  s->outputReady = true;
  return 0;
}

// ---- Scalers ----

VY_STATUS SetUpScaler(ParseContext* ctx, WaveletImage* s, uint32_t b) {
  if (s->scalerSet[b]) RowScalerFree(&s->scalers[b], ctx->pool.alloc);
  s->scalerSet[b] = false;
  uint32_t wr = 0, hr = 0;
  WaveletPlaneSize(s->planes[b], &wr, &hr);
  const uint32_t r = WaveletPlaneOpened(s->planes[b]) - 1;
  const uint64_t grow = 1ull << (4 - r);
  const uint64_t dstRows = static_cast<uint64_t>(s->outRows) * hr * grow / s->H;
  const uint64_t dstCols = static_cast<uint64_t>(s->outCols) * wr * grow / s->W;
  if (dstRows > 0xFFFFFFFFull || dstCols > 0xFFFFFFFFull) return VYD_NO_MEMORY;
  if (RowScalerInit(&s->scalers[b], hr, wr, static_cast<uint32_t>(dstRows), static_cast<uint32_t>(dstCols),
                    kScaleFirstRowWhole | kScaleFirstSampleWhole, ctx->pool.alloc) != 0)
    return VYD_NO_MEMORY;
  s->scalerSet[b] = true;
  s->rowsReady[b] = 0;
  return 0;
}

// Gives plane b's rows to its scaler until it can give its next row; a
// plane that has no row left is marked as waiting for data.
uint32_t FeedScaler(WaveletImage* s, uint32_t b) {
  RowScaler* sc = &s->scalers[b];
  while (RowScalerPending(sc) == 0) {
    if (sc->srcTaken >= sc->srcCount) {
      // Every row of this resolution is in and nothing more can come out of
      // it: the plane needs the next pass.
      s->waiting |= 1u << b;
      return WVD_OK;
    }
    if (s->rowsReady[b] == 0) {
      if (WaveletPlaneRowsPending(s->planes[b]) == 0) {
        s->waiting |= 1u << b;
        return WVD_OK;
      }
      uint32_t got = 0;
      uint32_t st = WaveletPlaneRows(s->planes[b], s->rowBuffer[b], 2, &got);
      if (st != WVD_OK) return st;
      if (got == 0) return WVD_BAD_ROWS;
      uint32_t rows = 0;
      WaveletPlaneSize(s->planes[b], &s->rowWidth[b], &rows);
      s->rowsReady[b] = got;
      s->rowNext[b] = 0;
    }
    RowScalerPush(sc, s->rowBuffer[b] + static_cast<size_t>(s->rowNext[b]) * s->rowWidth[b], 1);
    ++s->rowNext[b];
    --s->rowsReady[b];
  }
  return WVD_OK;
}

// ---- Passes and batches ----

// The end of a pass: the rows the planes still hold are dropped, and the
// next chunk of every plane starts a new pass.
uint32_t EndPass(WaveletImage* s) {
  for (uint32_t b = 0; b < s->planeCount; ++b) {
    s->rowsReady[b] = 0;
    while (WaveletPlaneRowsPending(s->planes[b]) > 0) {
      uint32_t got = 0;
      uint32_t st = WaveletPlaneRows(s->planes[b], s->rowBuffer[b], 2, &got);
      if (st != WVD_OK) return st;
      if (got == 0) return WVD_BAD_ROWS;
    }
    s->counts[b] = 0;
  }
  s->awaitFirst = s->waiting = AllPlanes(s);
  return WVD_OK;
}

// Produces the next batch of output rows and publishes it.
VY_STATUS ProduceBatch(ParseContext* ctx, WaveletImage* s) {
  const uint32_t cols = s->outCols;
  uint32_t made = 0;
  while (made < s->batchRows && s->outRow < s->outRows && s->waiting == 0) {
    for (uint32_t b = 0; b < s->planeCount; ++b) {
      if (!RowScalerTake(&s->scalers[b], s->pixelRow + b, 3)) return Failed(ctx, s, WVD_BAD_ROWS);
      uint32_t st = FeedScaler(s, b);
      if (st != WVD_OK) return Failed(ctx, s, st);
    }
    if (s->grey)
      for (uint32_t x = 0; x < cols; ++x) s->pixelRow[3 * x + 1] = s->pixelRow[3 * x + 2] = s->pixelRow[3 * x];
    if (s->ycc) ConvertYccRowsToBgr(s->pixelRow, 1, cols, static_cast<int32_t>(3 * cols), 3);
    std::memcpy(s->batch + static_cast<size_t>(made) * 3 * cols, s->pixelRow, 3ull * cols);
    ++made;
    ++s->outRow;
  }
  if (made == 0) {
    EndSuspension(ctx);
    return 0;
  }
  uint32_t stride = 0;
  VY_STATUS out = RunOutputSteps(ctx, s->batch, made, cols, &stride);
  if (out != 0) return FailedWith(ctx, s, out);
  VyRowBand band{};
  band.kind = kBandImage;
  band.rows = made;
  band.columns = cols;
  band.top = static_cast<int32_t>(s->outRow - made);
  band.stride = stride;
  const uint32_t bits = ctx->image->stageBits;
  band.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  band.data = s->batch;
  PublishBand(ctx, band, nullptr);
  if (s->outRow >= s->outRows) {
    uint32_t st = EndPass(s);
    if (st != WVD_OK) return Failed(ctx, s, st);
    // The image is complete once plane 0 has shown its full resolution;
    // the band goes out first and the decoder is released when called
    // again.
    if (WaveletPlaneOpened(s->planes[0]) == kWaveletResolutions) s->phase = ImagePhase::kFinished;
  }
  if (s->phase == ImagePhase::kFinished || s->waiting == 0)
    Suspend(ctx, kDecoderWavelet, kResumeWaveletRows);
  else
    EndSuspension(ctx);
  return VYD_HEADER_READY;
}

// ---- Chunks ----

// The plane that gets the next chunk: each pass begins with planes 0, 1,
// 2 in order; then the plane that has received the fewest rows of the
// level, the lowest on a tie.
uint32_t ChoosePlane(const WaveletImage* s) {
  if (s->awaitFirst) {
    for (uint32_t b = 0; b < s->planeCount; ++b)
      if (s->awaitFirst & (1u << b)) return b;
  }
  uint32_t best = 0;
  for (uint32_t b = 1; b < s->planeCount; ++b)
    if (s->counts[b] < s->counts[best]) best = b;
  return best;
}

// Brings the counts down to the slowest plane; returns the rows every
// plane has now received.
uint32_t SettleCounts(WaveletImage* s) {
  uint32_t least = s->counts[0];
  for (uint32_t b = 1; b < s->planeCount; ++b)
    if (s->counts[b] < least) least = s->counts[b];
  for (uint32_t b = 0; b < s->planeCount; ++b) s->counts[b] -= least;
  return least;
}

VY_STATUS Data(ParseContext* ctx, const uint8_t* payload, uint32_t length) {
  WaveletImage* s = StateOf(ctx);
  if (!s || s->phase != ImagePhase::kLive) return VYD_BAD_DATA;
  if (!s->outputReady) {
    VY_STATUS st = SetUpImageOutput(ctx, s);
    if (st != 0) return FailedWith(ctx, s, st);
  }
  const uint32_t b = ChoosePlane(s);
  const bool firstOfPass = (s->awaitFirst & (1u << b)) != 0;
  ++s->chunks[b];
  uint32_t rows = 0;
  bool opened = false;
  uint32_t st = WaveletPlaneFeed(s->planes[b], payload, length, &rows, &opened);
  if (st != WVD_OK) return Failed(ctx, s, st);
  s->awaitFirst &= ~(1u << b);
  s->counts[b] += rows;
  if (s->whole) {
    // No rows go out before the last level: count the level's rows until
    // every plane has them all.
    if (s->awaitFirst == 0) {
      s->passRows += SettleCounts(s);
      uint32_t wr = 0, hr = 0;
      WaveletPlaneSize(s->planes[0], &wr, &hr);
      if (s->passRows >= hr) {
        s->passRows = 0;
        for (uint32_t k = 0; k < s->planeCount; ++k) s->counts[k] = 0;
        s->awaitFirst = s->waiting = AllPlanes(s);
        if (WaveletPlaneOpened(s->planes[0]) == kWaveletResolutions - 1) s->whole = false;
      }
    }
    return 0;
  }
  if (firstOfPass) {
    // The row buffer still holds rows of the resolution before.
    s->rowsReady[b] = 0;
    VY_STATUS sc = SetUpScaler(ctx, s, b);
    if (sc != 0) return FailedWith(ctx, s, sc);
    if (b == 0) s->outRow = 0;
  }
  if (s->awaitFirst == 0) SettleCounts(s);
  if (!s->scalerSet[b]) return 0;
  s->waiting &= ~(1u << b);
  st = FeedScaler(s, b);
  if (st != WVD_OK) return Failed(ctx, s, st);
  if (s->waiting != 0) return 0;
  return ProduceBatch(ctx, s);
}

VY_STATUS Segment(ParseContext* ctx, uint32_t type, const uint8_t* payload, uint32_t length) {
  if (type == ZIQ_SEG_WAVELET_HEADER) return Start(ctx, payload, length);
  if (type == ZIQ_SEG_WAVELET_DATA) return Data(ctx, payload, length);
  return 0;
}

// Called before further input is read while the decoder is suspended.
VY_STATUS Resume(ParseContext* ctx) {
  WaveletImage* s = StateOf(ctx);
  if (!s || s->phase != ImagePhase::kLive) {
    if (s && s->phase == ImagePhase::kFinished) Release(ctx, s);
    EndSuspension(ctx);
    return 0;
  }
  if (s->whole || s->waiting != 0 || s->outRow >= s->outRows) {
    EndSuspension(ctx);
    return 0;
  }
  return ProduceBatch(ctx, s);
}

void End(ParseContext* ctx) {
  WaveletImage* s = StateOf(ctx);
  if (!s) return;
  Release(ctx, s);
  DecodePoolFreeRecord(&ctx->pool, s);
  ctx->decoderState[kDecoderWavelet] = nullptr;
}

}  // namespace

const SegmentDecoderOps kWaveletDecoderOps = {Segment, Resume, End};

}  // namespace ziq
