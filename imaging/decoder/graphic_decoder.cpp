// The graphic decoder: takes the graphic, layer, part and frame segments
// from the parse context, decodes palette images and three-plane true-colour
// images (after a size record), carries frames through the frame store, and
// gives their rows to the output stage in bands.
#include "graphic_decoder.h"

#include <cstring>
#include <utility>

#include "graphic_format.h"
#include "graphic_rows.h"
#include "output_colour.h"
#include "parse_context.h"
#include "resampler.h"
#include "ziq_stream.h"

namespace ziq {

namespace {

constexpr uint32_t kMaxRowDecoderSize = 21844;
constexpr uint32_t kBandBytes = 16384;

// One plane of a three-plane image: its row decoder, the channel scaler
// from the plane's size to the output size, the counting scaler (plane
// rows to image rows) that tells which plane a data segment belongs to,
// and the data segments that arrived before the plane needed them.
struct PlaneSlot {
  GraphicParams params;
  GraphicRowDecoder* rows;
  bool hasData;
  bool scalersMade;
  RowScaler channel;
  RowScaler order;
  uint32_t given;  // rows of the segments assigned so far
  uint32_t owed;   // of those, rows not yet fed to the counting scaler
  uint8_t* queue;  // segments: u32 length (native), payload
  uint32_t queueRead, queueLength, queueCapacity;
};

struct PlaneSetState {
  uint32_t count;       // headers taken up (0 to 3)
  uint32_t storedNext;  // the slot the next stored block applies to
  bool layer;
  bool ycc;
  bool outputReady;
  uint32_t outRows, outColumns, rowsOut;
  uint32_t bandRows;
  uint8_t* band;
  uint8_t* rowBuffer;
  PlaneSlot slot[3];
};

struct GraphicState {
  // The first header of the image, remembered until its first stored block
  // or data segment, so that its palette and transparency are known.
  uint8_t remembered[12];
  bool headerRemembered;
  uint32_t firstFlags;
  GraphicPalette global;
  GraphicPalette snapshot;
  uint32_t partSkip;  // bit 0 skip the part, bit 1 skip its data
  // The plane being decoded.
  bool active;
  bool layerImage;
  bool partHeader;
  GraphicParams params;
  GraphicRowDecoder* rows;
  uint8_t literal[256 * 4];  // B,G,R,x
  uint32_t literalCount;
  // Output.
  bool outputReady;
  bool direct;  // indices go to the band unchanged
  uint32_t codedRows, codedColumns;
  uint32_t outRows, outColumns;
  uint32_t rowsIn, rowsOut;
  uint32_t bandRows;
  uint8_t* band;
  uint8_t* rowBuffer;
  uint8_t* mask;
  uint32_t maskStride;
  uint32_t maskIndex;  // 0xFFFF: no mask by index
  bool maskWanted;
  bool scaling;
  bool scalersMade;
  RowScaler scalers[3];
  bool seenHeader;
  // Frames.
  bool frameControl;
  FrameControl control;
  // Frames: the frame record's flags, the full size of the frame's header,
  // the frame store that carries pixels from frame to frame, the header
  // bytes kept for frames that bring none, and the kept stored block that a
  // frame without one replays.
  uint32_t frameFlags;
  uint32_t frameRows, frameColumns;
  ChunkedArray* store;
  uint32_t storeRows, storeColumns;
  uint8_t saved[12];
  bool savedValid;   // saved holds a header
  bool headerSaved;  // a header came since the last frame end
  uint8_t* kept;
  uint32_t keptLength;
  bool frameHasStored;
  bool crop;             // rows come from the store around the coded band
  bool replayAll;        // every row of this frame comes from the store
  bool frameEndPending;  // the frame end is reported after the replayed rows
  // True-colour images of three planes (after a size record).
  bool sized;
  uint32_t sizedRows, sizedColumns;
  PlaneSetState planes;
};

GraphicState* StateOf(ParseContext* ctx) { return static_cast<GraphicState*>(ctx->decoderState[kDecoderGraphic]); }

GraphicState* MakeState(ParseContext* ctx) {
  GraphicState* s = StateOf(ctx);
  if (s) return s;
  s = static_cast<GraphicState*>(ContextAlloc(ctx, sizeof(GraphicState)));
  if (!s) return nullptr;
  std::memset(s, 0, sizeof(*s));
  ctx->decoderState[kDecoderGraphic] = s;
  return s;
}

// Margins that leave no coded band inside the frame are bad data.
bool MarginsFit(const GraphicState* s, const GraphicParams& p) {
  if (!s->frameControl) return true;
  const FrameControl& c = s->control;
  return static_cast<uint64_t>(c.top) + c.bottom < p.rows && static_cast<uint64_t>(c.left) + c.right < p.columns;
}

void FreeScalers(ParseContext* ctx, GraphicState* s) {
  if (!s->scalersMade) return;
  for (auto& sc : s->scalers) RowScalerFree(&sc, ctx->pool.alloc);
  s->scalersMade = false;
}

void ResetPlanes(ParseContext* ctx, GraphicState* s) {
  PlaneSetState& ps = s->planes;
  for (auto& sl : ps.slot) {
    if (sl.rows) ContextFree(ctx, sl.rows->segment);
    ContextFree(ctx, sl.rows);
    ContextFree(ctx, sl.queue);
    if (sl.scalersMade) {
      RowScalerFree(&sl.channel, ctx->pool.alloc);
      RowScalerFree(&sl.order, ctx->pool.alloc);
    }
  }
  ContextFree(ctx, ps.band);
  ContextFree(ctx, ps.rowBuffer);
  std::memset(&ps, 0, sizeof(ps));
}

// Ends the plane being decoded; the state stays for the next image.
void ResetSlots(ParseContext* ctx, GraphicState* s) {
  ResetPlanes(ctx, s);
  if (s->rows) ContextFree(ctx, s->rows->segment);
  ContextFree(ctx, s->rows);
  ContextFree(ctx, s->band);
  ContextFree(ctx, s->rowBuffer);
  ContextFree(ctx, s->mask);
  s->rows = nullptr;
  s->band = s->rowBuffer = s->mask = nullptr;
  FreeScalers(ctx, s);
  s->active = false;
  s->layerImage = false;
  s->partHeader = false;
  s->outputReady = false;
  s->rowsIn = s->rowsOut = 0;
}

VY_STATUS Failed(ParseContext* ctx, GraphicState* s, VY_STATUS st) {
  if (s) ResetSlots(ctx, s);
  return st;
}

// Takes up a header into the plane slot and makes its row decoder. In
// frame mode a frame control record crops the coded band out of the frame
// (the rest comes from the frame store); replay: every row of the frame
// comes from the store.
constexpr uint64_t kMaxFrameStorePixels = 1ull << 26;

VY_STATUS TakeUpHeader(ParseContext* ctx, GraphicState* s, const uint8_t* bytes, uint32_t length, bool layer,
                       bool replay = false) {
  if (s->active) return VYD_INTERNAL;
  GraphicParams p;
  if (ReadGraphicHeader(bytes, length, &p) != 0) return Failed(ctx, s, VYD_BAD_DATA);
  if (p.rows == 0 || p.columns == 0) return Failed(ctx, s, VYD_BAD_DATA);
  const uint32_t mode = GraphicMode(p);
  const bool frames = (ctx->flags & VY_DECODE_FRAMES) != 0 && !layer;
  const uint32_t fullRows = p.rows, fullColumns = p.columns;
  s->crop = frames && !replay && s->frameControl && !(s->frameFlags & 8);
  s->replayAll = replay;
  if (s->crop) {
    // Margins that leave no coded band inside the frame are bad data.
    if (!MarginsFit(s, p)) return Failed(ctx, s, VYD_BAD_DATA);
    const FrameControl& c = s->control;
    p.rows -= c.top + c.bottom;
    p.columns -= c.left + c.right;
    ReadGraphicHeader(nullptr, 0, &p);  // the stride follows the coded columns
  }
  if (frames) {
    s->frameRows = fullRows;
    s->frameColumns = fullColumns;
    // A frame without frame control renews the store; a cropped frame
    // without a store of its size starts from a zeroed one (index 0 around
    // its band).
    const bool mismatch = !s->store || s->storeRows != fullRows || s->storeColumns != fullColumns;
    if ((!s->frameControl && !(s->frameFlags & 8) && !replay) || (s->crop && mismatch)) {
      // The store is made and cleared from the header alone, before any
      // data backs it: a frame header of a few bytes could otherwise claim
      // gigabytes. Frames above 64 megapixels are refused.
      if (static_cast<uint64_t>(fullRows) * fullColumns > kMaxFrameStorePixels)
        return Failed(ctx, s, VYD_NO_MEMORY);
      ChunkedArrayFree(s->store, ctx->pool.alloc);
      s->store = ChunkedArrayCreate(fullRows, fullColumns, ctx->pool.alloc);
      if (!s->store) return Failed(ctx, s, VYD_NO_MEMORY);
      for (uint32_t y = 0; y < fullRows; ++y) std::memset(ChunkedArrayElement(s->store, y), 0, fullColumns);
      s->storeRows = fullRows;
      s->storeColumns = fullColumns;
    }
    // A replayed frame needs the store of its size.
    if (replay && (!s->store || s->storeRows != fullRows || s->storeColumns != fullColumns))
      return Failed(ctx, s, VYD_BAD_DATA);
  }
  // Three-plane and interleaved true-colour images are not decoded by this
  // build.
  if (mode == 4 || mode == 5) return Failed(ctx, s, VYD_NOT_SUPPORTED);
  s->params = p;
  s->layerImage = layer;
  s->codedRows = s->crop || replay ? fullRows : p.rows;
  s->codedColumns = s->crop || replay ? fullColumns : p.columns;
  uint32_t n = p.chunkRows;
  while (n > 1 && sizeof(GraphicRowDecoder) + GraphicRowDecoderExtra(p, n) > kMaxRowDecoderSize) --n;
  const uint64_t extra = GraphicRowDecoderExtra(p, n);
  s->rows = static_cast<GraphicRowDecoder*>(ContextAlloc(ctx, sizeof(GraphicRowDecoder) + extra));
  if (!s->rows) return Failed(ctx, s, VYD_NO_MEMORY);
  // Literals: the palette's entry count for a coded palette, else 256.
  uint32_t literals = 256;
  if (p.paletteSource == 2) {
    const GraphicPalette& pal = mode == 3 ? s->snapshot : s->global;
    literals = pal.count;
  }
  GraphicRowDecoderInit(s->rows, p, n, literals, reinterpret_cast<uint8_t*>(s->rows + 1));
  s->active = true;
  s->rowsIn = s->rowsOut = 0;
  s->outputReady = false;
  if (!layer) ParseContextSetImageSize(ctx, s->codedRows, s->codedColumns);
  return 0;
}

// Takes up the header saved from the last graphic or frame header, for a
// frame that brings a stored block or rows but no header of its own.
VY_STATUS TakeUpSaved(ParseContext* ctx, GraphicState* s) {
  if (s->active || s->headerRemembered || !(ctx->flags & VY_DECODE_FRAMES) || !s->savedValid) return 0;
  if (s->global.count > 0) s->snapshot = s->global;
  return TakeUpHeader(ctx, s, s->saved, 12, false);
}

// Keeps a copy of the last frame's stored block for frames without one.
VY_STATUS KeepStored(ParseContext* ctx, GraphicState* s, const uint8_t* p, uint32_t length) {
  ContextFree(ctx, s->kept);
  s->kept = static_cast<uint8_t*>(ContextAlloc(ctx, length + 32ull));
  s->keptLength = 0;
  if (!s->kept) return VYD_NO_MEMORY;
  if (length) std::memcpy(s->kept, p, length);
  s->keptLength = length;
  return 0;
}

VY_STATUS TakeUpRemembered(ParseContext* ctx, GraphicState* s) {
  if (!s->headerRemembered || s->active) return 0;
  s->headerRemembered = false;
  if (s->global.count > 0) s->snapshot = s->global;
  return TakeUpHeader(ctx, s, s->remembered, 12, false);
}

// The output image palette (R,G,B,x) from the global palette.
void PublishGlobalPalette(ParseContext* ctx, GraphicState* s) {
  uint8_t rgbx[256 * 4];
  for (uint32_t i = 0; i < s->global.count; ++i) {
    rgbx[4 * i] = s->global.entries[3 * i + 2];
    rgbx[4 * i + 1] = s->global.entries[3 * i];
    rgbx[4 * i + 2] = s->global.entries[3 * i + 1];
    rgbx[4 * i + 3] = 0;
  }
  ParseContextSetImagePalette(ctx, rgbx, s->global.count);
}

bool EntryIs(const GraphicPalette& pal, uint32_t i, const uint8_t bgr[3]) {
  return pal.entries[3 * i] == bgr[1] && pal.entries[3 * i + 1] == bgr[0] && pal.entries[3 * i + 2] == bgr[2];
}

// Three-plane images. The data segments carry no plane number: a segment
// belongs to the lowest plane whose counting scaler (plane rows to image
// rows) cannot give its next row, after every plane has been stepped while
// all of them could; the writer follows the same rule.
bool PlaneCanGive(PlaneSlot& sl, uint32_t& avail) {
  static const uint8_t kDummy[4] = {};
  while (RowScalerPending(&sl.order) == 0 && avail > 0 && sl.order.srcTaken < sl.order.srcCount) {
    RowScalerPush(&sl.order, kDummy, 1);
    --avail;
  }
  return RowScalerPending(&sl.order) > 0;
}

VY_STATUS PlaneHeader(ParseContext* ctx, GraphicState* s, const uint8_t* p, uint32_t length, bool layer) {
  PlaneSetState& ps = s->planes;
  // A header after a finished image starts the next one (the preview set
  // is followed by the full set).
  if (ps.count == 3 && ps.outputReady && ps.rowsOut >= ps.outRows) ResetPlanes(ctx, s);
  if (ps.count >= 3) return VYD_INTERNAL;
  GraphicParams gp;
  if (ReadGraphicHeader(p, length, &gp) != 0 || gp.rows == 0 || gp.columns == 0) {
    ResetPlanes(ctx, s);
    return VYD_BAD_DATA;
  }
  // Parts of other kinds after a size record have no writer in this
  // system.
  if (GraphicMode(gp) != 4) {
    ResetPlanes(ctx, s);
    return VYD_NOT_SUPPORTED;
  }
  if (ps.count == 0) {
    ps.layer = layer;
    ps.ycc = (gp.flags & 0xF0) != 0;
  } else if (ps.layer != layer) {
    ResetPlanes(ctx, s);
    return VYD_BAD_DATA;
  }
  PlaneSlot& sl = ps.slot[ps.count];
  uint32_t n = gp.chunkRows;
  while (n > 1 && sizeof(GraphicRowDecoder) + GraphicRowDecoderExtra(gp, n) > kMaxRowDecoderSize) --n;
  const uint64_t extra = GraphicRowDecoderExtra(gp, n);
  sl.rows = static_cast<GraphicRowDecoder*>(ContextAlloc(ctx, sizeof(GraphicRowDecoder) + extra));
  if (!sl.rows) {
    ResetPlanes(ctx, s);
    return VYD_NO_MEMORY;
  }
  GraphicRowDecoderInit(sl.rows, gp, n, 256, reinterpret_cast<uint8_t*>(sl.rows + 1));
  sl.params = gp;
  ++ps.count;
  return 0;
}

VY_STATUS PlaneStored(ParseContext* ctx, GraphicState* s, const uint8_t* p, uint32_t length) {
  PlaneSetState& ps = s->planes;
  const uint32_t k = ps.storedNext % 3;
  if (k >= ps.count) return VYD_INTERNAL;
  if (GraphicRowDecoderStored(ps.slot[k].rows, p, length) != 0) {
    ResetPlanes(ctx, s);
    return VYD_BAD_DATA;
  }
  ++ps.storedNext;
  return 0;
}

VY_STATUS PlaneSetUpOutput(ParseContext* ctx, GraphicState* s) {
  PlaneSetState& ps = s->planes;
  if (ps.layer) {
    ps.outRows = ctx->rows;
    ps.outColumns = ctx->columns;
  } else {
    ParseContextOutputSize(ctx, &ps.outRows, &ps.outColumns);
  }
  if (ps.outRows == 0 || ps.outColumns == 0) return VYD_BAD_DATA;
  for (auto& sl : ps.slot) {
    const GraphicParams& gp = sl.params;
    uint32_t st = RowScalerInit(&sl.channel, gp.rows, gp.columns, ps.outRows, ps.outColumns, gp.flags & 15,
                                ctx->pool.alloc);
    if (st == 0) {
      st = RowScalerInit(&sl.order, gp.rows, 1, s->sizedRows, 1, gp.flags & 15, ctx->pool.alloc);
      if (st != 0) RowScalerFree(&sl.channel, ctx->pool.alloc);
    }
    if (st != 0) return st == 0x2352 ? VYD_NO_MEMORY : VYD_BAD_DATA;
    sl.scalersMade = true;
  }
  VY_STATUS st = SetUpOutput(ctx, ps.outColumns, ctx->image->dither);
  if (st != 0) return st;
  const uint64_t rowBytes = 3ull * ps.outColumns;
  ps.bandRows = static_cast<uint32_t>(kBandBytes / rowBytes);
  if (ps.bandRows == 0) ps.bandRows = 1;
  ps.band = static_cast<uint8_t*>(ContextAlloc(ctx, ps.bandRows * rowBytes + 16));
  ps.rowBuffer = static_cast<uint8_t*>(ContextAlloc(ctx, rowBytes + 16));
  if (!ps.band || !ps.rowBuffer) return VYD_NO_MEMORY;
  ps.outputReady = true;
  return 0;
}

// Starts the plane's next queued data segment; false when none is queued.
bool PlaneNextSegment(ParseContext* ctx, PlaneSlot& sl, int* refusal) {
  if (sl.queueRead >= sl.queueLength) return false;
  uint32_t length;
  std::memcpy(&length, sl.queue + sl.queueRead, 4);
  GraphicRowDecoder* d = sl.rows;
  if (length + 8 > d->segmentCapacity) {
    ContextFree(ctx, d->segment);
    d->segment = static_cast<uint8_t*>(ContextAlloc(ctx, length + 8ull));
    d->segmentCapacity = d->segment ? length + 8 : 0;
    if (!d->segment) {
      *refusal = -1;
      return true;
    }
  }
  std::memcpy(d->segment, sl.queue + sl.queueRead + 4, length);
  d->segmentLength = length;
  sl.queueRead += 4 + length;
  if (sl.queueRead == sl.queueLength) sl.queueRead = sl.queueLength = 0;
  *refusal = GraphicRowDecoderStart(d);
  return true;
}

VY_STATUS PlaneBand(ParseContext* ctx, GraphicState* s) {
  PlaneSetState& ps = s->planes;
  const uint32_t cols = ps.outColumns;
  uint32_t made = 0;
  bool starved = false;
  while (!starved && made < ps.bandRows && ps.rowsOut + made < ps.outRows) {
    for (uint32_t c = 0; c < 3 && !starved; ++c) {
      PlaneSlot& sl = ps.slot[c];
      while (RowScalerPending(&sl.channel) == 0) {
        if (sl.channel.srcTaken >= sl.channel.srcCount) return Failed(ctx, s, VYD_BAD_DATA);
        GraphicRowDecoder* d = sl.rows;
        if (d->rowsLeft == 0) {
          int refusal = 0;
          if (!PlaneNextSegment(ctx, sl, &refusal)) {
            starved = true;
            break;
          }
          if (refusal < 0) return Failed(ctx, s, VYD_NO_MEMORY);
          if (refusal != 0) return Failed(ctx, s, VYD_BAD_DATA);
        }
        const uint8_t* row = nullptr;
        if (GraphicRowDecoderNext(d, &row) != 0) return Failed(ctx, s, VYD_BAD_DATA);
        RowScalerPush(&sl.channel, row, 1);
      }
    }
    if (starved) break;
    for (uint32_t c = 0; c < 3; ++c) RowScalerTake(&ps.slot[c].channel, ps.rowBuffer + c, 3);
    // Planes are Y, Cb, Cr, or green, blue, red.
    if (ps.ycc) {
      ConvertYccRowsToBgr(ps.rowBuffer, 1, cols, 0, 3);
    } else {
      for (uint32_t x = 0; x < cols; ++x) std::swap(ps.rowBuffer[3 * x], ps.rowBuffer[3 * x + 1]);
    }
    std::memcpy(ps.band + static_cast<size_t>(made) * 3 * cols, ps.rowBuffer, 3ull * cols);
    ++made;
  }
  if (made == 0) {
    EndSuspension(ctx);
    if (ps.rowsOut >= ps.outRows) ResetPlanes(ctx, s);
    return 0;
  }
  uint32_t stride = cols;
  VY_STATUS st = RunOutputSteps(ctx, ps.band, made, cols, &stride);
  if (st != 0) return Failed(ctx, s, st);
  VyRowBand b{};
  b.kind = ps.layer ? kBandLayer : kBandImage;
  b.rows = made;
  b.columns = cols;
  b.top = static_cast<int32_t>(ps.rowsOut);
  b.stride = stride;
  const uint32_t bits = ctx->image->stageBits;
  b.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  b.data = ps.band;
  ps.rowsOut += made;
  PublishBand(ctx, b, nullptr);
  Suspend(ctx, kDecoderGraphic, kResumeGraphicRows);
  return VYD_HEADER_READY;
}

VY_STATUS PlaneData(ParseContext* ctx, GraphicState* s, const uint8_t* p, uint32_t length) {
  PlaneSetState& ps = s->planes;
  if (ps.count < 3 || length < 1) return Failed(ctx, s, VYD_BAD_DATA);
  if (!ps.outputReady) {
    VY_STATUS st = PlaneSetUpOutput(ctx, s);
    if (st != 0) return Failed(ctx, s, st);
  }
  // Which plane: step the counting scalers while every plane can give its
  // next image row.
  uint32_t k = 3;
  while (ps.slot[0].order.dstProduced < s->sizedRows) {
    bool all = true;
    for (uint32_t c = 0; c < 3; ++c)
      if (!PlaneCanGive(ps.slot[c], ps.slot[c].owed)) {
        all = false;
        if (k == 3) k = c;
      }
    if (!all) break;
    uint8_t sink[4];
    for (auto& sl : ps.slot) RowScalerTake(&sl.order, sink, 1);
  }
  if (k == 3) return Failed(ctx, s, VYD_BAD_DATA);  // every image row already has its data
  PlaneSlot& sl = ps.slot[k];
  const uint32_t segRows = (p[0] & 31) + 1u;
  if (static_cast<uint64_t>(sl.given) + segRows > sl.params.rows) return Failed(ctx, s, VYD_BAD_DATA);
  sl.given += segRows;
  sl.owed += segRows;
  sl.hasData = true;
  // Queue the payload (the parse context reuses its record buffer).
  const uint64_t need = static_cast<uint64_t>(sl.queueLength) + 4 + length;
  if (need > sl.queueCapacity) {
    auto* q = static_cast<uint8_t*>(ContextAlloc(ctx, need * 2 + 64));
    if (!q) return Failed(ctx, s, VYD_NO_MEMORY);
    if (sl.queueLength > sl.queueRead) std::memcpy(q, sl.queue + sl.queueRead, sl.queueLength - sl.queueRead);
    ContextFree(ctx, sl.queue);
    sl.queue = q;
    sl.queueLength -= sl.queueRead;
    sl.queueRead = 0;
    sl.queueCapacity = static_cast<uint32_t>(need * 2 + 64);
  }
  std::memcpy(sl.queue + sl.queueLength, &length, 4);
  std::memcpy(sl.queue + sl.queueLength + 4, p, length);
  sl.queueLength += 4 + length;
  return PlaneBand(ctx, s);
}

VY_STATUS Header(ParseContext* ctx, uint32_t type, const uint8_t* p, uint32_t length) {
  GraphicState* s = StateOf(ctx);
  const bool layers = (ctx->flags & VY_DECODE_LAYERS) != 0;
  const uint32_t flags = length >= 2 ? (p[0] | p[1] << 8) : 0;
  const bool layerHeader = type == ZIQ_SEG_LAYER_HEADER || (flags & kGphFlagLayer) != 0;
  if (type == ZIQ_SEG_PART_HEADER && s) {
    if ((flags & kGphFlagLayer) && !layers) {
      s->partSkip = 1;
      return 0;
    }
    s->partSkip = 0;
  }
  if (type == ZIQ_SEG_LAYER_HEADER && !layers) return 0;
  if (s && s->sized && type == ZIQ_SEG_PART_HEADER) return PlaneHeader(ctx, s, p, length, layerHeader);
  if (!s || !s->seenHeader) {
    if (layerHeader) return 0;
    s = MakeState(ctx);
    if (!s) return VYD_NO_MEMORY;
    GraphicParams gp;
    if (ReadGraphicHeader(p, length, &gp) != 0 || gp.rows == 0 || gp.columns == 0) return VYD_BAD_DATA;
    if (type == ZIQ_SEG_FRAME_HEADER && !MarginsFit(s, gp)) return VYD_BAD_DATA;
    s->seenHeader = true;
    s->firstFlags = gp.flags;
    std::memcpy(s->remembered, p, 12);
    s->headerRemembered = true;
    if (type == ZIQ_SEG_GRAPHIC_HEADER || type == ZIQ_SEG_FRAME_HEADER) {
      std::memcpy(s->saved, p, 12);
      s->savedValid = s->headerSaved = true;
    }
    ParseContextSetImageSize(ctx, gp.rows, gp.columns);
    if (gp.paletteSource == 1) {
      uint8_t bgrx[1024], rgbx[1024];
      uint32_t count = 0;
      if (ExpandGraphicPalette(bgrx, &count, gp, nullptr, nullptr) != 0) return VYD_BAD_DATA;
      for (uint32_t i = 0; i < count; ++i) {
        rgbx[4 * i] = bgrx[4 * i + 2];
        rgbx[4 * i + 1] = bgrx[4 * i + 1];
        rgbx[4 * i + 2] = bgrx[4 * i];
        rgbx[4 * i + 3] = 0;
      }
      ParseContextSetImagePalette(ctx, rgbx, count);
    }
    return 0;
  }
  if (layerHeader && !layers) {
    ResetSlots(ctx, s);
    return 0;
  }
  if (type == ZIQ_SEG_FRAME_HEADER) {
    // A frame's header starts the next frame.
    ResetSlots(ctx, s);
    s->headerRemembered = false;
  }
  if (s->active && s->rowsOut >= s->outRows && s->outputReady) ResetSlots(ctx, s);
  VY_STATUS st = TakeUpHeader(ctx, s, p, length, layerHeader);
  if (st != 0) return st;
  if (type == ZIQ_SEG_PART_HEADER) s->partHeader = true;
  if (type == ZIQ_SEG_GRAPHIC_HEADER || type == ZIQ_SEG_FRAME_HEADER) {
    std::memcpy(s->saved, p, 12);
    s->savedValid = s->headerSaved = true;
  }
  return 0;
}

VY_STATUS Palette(ParseContext* ctx, uint32_t type, const uint8_t* p, uint32_t length) {
  GraphicState* s = StateOf(ctx);
  if (!s || !s->seenHeader) return 0;
  if (type == ZIQ_SEG_PART_PALETTE && (s->partSkip & 1)) return 0;
  const bool toGlobal = type == ZIQ_SEG_FRAME_PALETTE || !s->partHeader;
  GraphicPalette pal;
  if (ReadCodedPalette(p, length, &pal) != 0) return Failed(ctx, s, VYD_BAD_DATA);
  const uint32_t colourBits = toGlobal ? (s->firstFlags >> 4) & 15 : s->params.colourBits;
  // A palette in Y-Cb-Cr (entries Y, Cb, Cr where colour palettes hold
  // green, blue, red) is turned into colours once, here.
  if (colourBits != 0) {
    for (uint32_t i = 0; i < pal.count; ++i) {
      uint8_t* e = pal.entries + 3 * i;
      uint8_t px[3] = {e[0], e[1], e[2]};
      ConvertYccRowsToBgr(px, 1, 1, 0, 3);
      e[0] = px[1];
      e[1] = px[0];
      e[2] = px[2];
    }
    if (toGlobal)
      s->firstFlags &= ~0xF0u;
    else
      s->params.flags &= ~0xF0u, s->params.colourBits = 0;
  }
  if (toGlobal) {
    if (!ctx->transparencyPresent) {
      ctx->transparentIndex = 0xFFFF;
    } else if (ctx->indexTransparency) {
      if (ctx->transparentIndex < pal.count) {
        const uint8_t* e = pal.entries + 3 * ctx->transparentIndex;
        ctx->transparent[0] = e[1];
        ctx->transparent[1] = e[0];
        ctx->transparent[2] = e[2];
      }
    } else {
      for (uint32_t i = 0; i < pal.count; ++i)
        if (EntryIs(pal, i, ctx->transparent)) {
          ctx->transparentIndex = i;
          break;
        }
    }
    if (ctx->transparentOverride < pal.count) {
      const uint8_t* e = pal.entries + 3 * ctx->transparentOverride;
      ctx->transparent[0] = e[1];
      ctx->transparent[1] = e[0];
      ctx->transparent[2] = e[2];
      ctx->transparencyPresent = true;
      ctx->indexTransparency = true;
      ctx->transparentIndex = ctx->transparentOverride;
    }
  }
  if (ctx->transparencyPresent && (ctx->flags & VY_DECODE_BACKGROUND)) {
    uint32_t found = 0xFFFF;
    for (uint32_t i = 0; i < pal.count; ++i)
      if (EntryIs(pal, i, ctx->transparent)) {
        found = i;
        break;
      }
    if (found != 0xFFFF) {
      uint8_t* e = pal.entries + 3 * found;
      e[0] = ctx->background[1];
      e[1] = ctx->background[0];
      e[2] = ctx->background[2];
    }
    ctx->transparentIndex = found;
  }
  if (toGlobal) {
    s->global = pal;
    PublishGlobalPalette(ctx, s);
  } else {
    s->snapshot = pal;
  }
  return 0;
}

VY_STATUS Stored(ParseContext* ctx, uint32_t type, const uint8_t* p, uint32_t length) {
  GraphicState* s = StateOf(ctx);
  if (type == ZIQ_SEG_PART_STORED && (!s || !s->seenHeader || (s->partSkip & 1))) return 0;
  if (!s || !s->seenHeader) return VYD_BAD_DATA;
  if (s->sized && type == ZIQ_SEG_PART_STORED) return PlaneStored(ctx, s, p, length);
  if (type != ZIQ_SEG_LAYER_STORED) {
    VY_STATUS st = TakeUpRemembered(ctx, s);
    if (st == 0 && (type == ZIQ_SEG_GRAPHIC_STORED || type == ZIQ_SEG_FRAME_STORED)) st = TakeUpSaved(ctx, s);
    if (st != 0) return st;
  }
  if (!s->active) return VYD_BAD_DATA;
  // A part's palette arrives after its header: the literals are the
  // palette's entries as they stand when the stored block comes.
  if (s->params.paletteSource == 2) {
    const GraphicPalette& pal = GraphicMode(s->params) == 3 ? s->snapshot : s->global;
    if (pal.count > 0) s->rows->literals = pal.count;
  }
  if (GraphicRowDecoderStored(s->rows, p, length) != 0) return Failed(ctx, s, VYD_BAD_DATA);
  if ((type == ZIQ_SEG_GRAPHIC_STORED || type == ZIQ_SEG_FRAME_STORED) && (ctx->flags & VY_DECODE_FRAMES)) {
    s->frameHasStored = true;
    VY_STATUS st = KeepStored(ctx, s, p, length);
    if (st != 0) return Failed(ctx, s, st);
  }
  return 0;
}

// Once per image, before its first rows: output size, scalers, band and
// mask buffers, and whether indices go out unchanged.
VY_STATUS SetUpImageOutput(ParseContext* ctx, GraphicState* s) {
  const GraphicParams& p = s->params;
  if (ExpandGraphicPalette(s->literal, &s->literalCount, p, &s->global, &s->snapshot) != 0)
    return VYD_BAD_DATA;
  if (s->layerImage) {
    s->outRows = ctx->rows;
    s->outColumns = ctx->columns;
  } else {
    ParseContextOutputSize(ctx, &s->outRows, &s->outColumns);
  }
  if (s->outRows == 0 || s->outColumns == 0) return VYD_BAD_DATA;
  s->scaling = s->outRows != s->codedRows || s->outColumns != s->codedColumns;
  if (s->scaling) {
    for (auto& sc : s->scalers)
      if (RowScalerInit(&sc, s->codedRows, s->codedColumns, s->outRows, s->outColumns, p.flags & 15,
                        ctx->pool.alloc) != 0)
        return VYD_NO_MEMORY;
    s->scalersMade = true;
  }
  VY_STATUS st = SetUpOutput(ctx, s->outColumns, ctx->image->dither);
  if (st != 0) return st;
  const ImageState* im = ctx->image;
  s->direct = !s->scaling && !s->layerImage && im->stageBits == 8 && !im->gammaOn &&
              im->paletteMode == VY_PALETTE_MODE_IMAGE && im->imageCount == s->literalCount;
  const uint32_t rowBytes = 3 * s->outColumns;
  s->bandRows = kBandBytes / rowBytes;
  if (s->bandRows == 0) s->bandRows = 1;
  s->band = static_cast<uint8_t*>(ContextAlloc(ctx, static_cast<uint64_t>(s->bandRows) * rowBytes + 16));
  s->rowBuffer = static_cast<uint8_t*>(ContextAlloc(ctx, 3ull * s->codedColumns + 16));
  if (!s->band || !s->rowBuffer) return VYD_NO_MEMORY;
  s->maskWanted = ctx->maskWanted && ctx->transparencyPresent;
  s->maskIndex = 0xFFFF;
  if (s->maskWanted) {
    if (!ctx->indexTransparency && !(ctx->flags & VY_DECODE_BACKGROUND)) {
      for (uint32_t i = 0; i < s->literalCount; ++i)
        if (std::memcmp(s->literal + 4 * i, ctx->transparent, 3) == 0) {
          s->maskIndex = i;
          break;
        }
    } else {
      s->maskIndex = ctx->transparentIndex;
    }
    if (s->maskIndex >= s->literalCount) s->maskWanted = false;
  }
  if (s->maskWanted) {
    s->maskStride = ((s->outColumns + 31) / 32) * 4;
    s->mask = static_cast<uint8_t*>(ContextAlloc(ctx, static_cast<uint64_t>(s->bandRows) * s->maskStride));
    if (!s->mask) return VYD_NO_MEMORY;
  }
  s->outputReady = true;
  return 0;
}

// Writes one output row (B,G,R in the band, or indices when direct) and
// its mask bits from a row of coded indices.
void EmitRow(GraphicState* s, const uint8_t* indices, uint32_t made) {
  const uint32_t cols = s->outColumns;
  if (s->direct) {
    std::memcpy(s->band + static_cast<size_t>(made) * cols, indices, cols);
  } else {
    uint8_t* out = s->band + static_cast<size_t>(made) * 3 * cols;
    for (uint32_t x = 0; x < cols; ++x) {
      const uint8_t* e = s->literal + 4 * indices[x];
      out[3 * x] = e[0];
      out[3 * x + 1] = e[1];
      out[3 * x + 2] = e[2];
    }
  }
  if (s->maskWanted) {
    uint8_t* m = s->mask + static_cast<size_t>(made) * s->maskStride;
    std::memset(m, 0, s->maskStride);
    for (uint32_t x = 0; x < cols; ++x)
      if (indices[x] != s->maskIndex) m[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

// Ends a frame: the next one starts without frame control, header or
// stored block of its own.
VY_STATUS FrameDone(GraphicState* s) {
  s->frameControl = false;
  s->headerSaved = false;
  s->frameHasStored = false;
  return VYD_FRAME_DONE;
}

// The next row of coded indices of the image or frame: 0 with *row set, 1
// when the rows of the data so far are used up, or a failure status. Frame
// rows outside the coded band (and every row of a replayed frame) come from
// the frame store; coded rows go into it, the overlay key's pixels leaving
// the store's.
VY_STATUS TakeSourceRow(GraphicState* s, const uint8_t** row) {
  if (s->rowsIn >= s->codedRows) return 1;
  const uint32_t y = s->rowsIn;
  GraphicRowDecoder* d = s->rows;
  if (s->replayAll || (s->crop && (y < s->control.top || y >= s->frameRows - s->control.bottom))) {
    *row = ChunkedArrayElement(s->store, y);
    ++s->rowsIn;
    return 0;
  }
  if (d->rowsLeft == 0) return 1;
  const uint8_t* decoded = nullptr;
  if (GraphicRowDecoderNext(d, &decoded) != 0) return VYD_BAD_DATA;
  const uint32_t cols = s->params.columns;
  for (uint32_t x = 0; x < cols; ++x)
    if (decoded[x] >= s->literalCount) return VYD_BAD_DATA;
  ++s->rowsIn;
  if (s->crop) {
    uint8_t* stored = ChunkedArrayElement(s->store, y) + s->control.left;
    const uint8_t key = static_cast<uint8_t>(s->control.overlayKey);
    for (uint32_t x = 0; x < cols; ++x)
      if (decoded[x] != key) stored[x] = decoded[x];
    *row = ChunkedArrayElement(s->store, y);
    return 0;
  }
  if (s->store && s->storeColumns == cols && y < s->storeRows && !s->layerImage &&
      (s->params.flags & kGphFlagLayer) == 0) {
    std::memcpy(ChunkedArrayElement(s->store, y), decoded, cols);
    *row = ChunkedArrayElement(s->store, y);
    return 0;
  }
  *row = decoded;
  return 0;
}

// Produces the next band from the segment's rows; publishes it and
// suspends while rows remain.
VY_STATUS GiveBand(ParseContext* ctx, GraphicState* s) {
  uint32_t made = 0;
  const uint32_t cols = s->outColumns;
  while (made < s->bandRows && s->rowsOut + made < s->outRows) {
    if (s->scaling) {
      if (RowScalerPending(&s->scalers[0]) > 0) {
        uint8_t* out = s->band + static_cast<size_t>(made) * 3 * cols;
        for (int ch = 0; ch < 3; ++ch) RowScalerTake(&s->scalers[ch], out + ch, 3);
        if (s->maskWanted) {
          uint8_t* m = s->mask + static_cast<size_t>(made) * s->maskStride;
          std::memset(m, 0, s->maskStride);
          const uint8_t* t = s->literal + 4 * s->maskIndex;
          for (uint32_t x = 0; x < cols; ++x)
            if (std::memcmp(out + 3 * x, t, 3) != 0) m[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        ++made;
        continue;
      }
      const uint8_t* row = nullptr;
      const VY_STATUS got = TakeSourceRow(s, &row);
      if (got == 1) break;
      if (got != 0) return Failed(ctx, s, got);
      for (uint32_t x = 0; x < s->codedColumns; ++x) std::memcpy(s->rowBuffer + 3 * x, s->literal + 4 * row[x], 3);
      for (int ch = 0; ch < 3; ++ch) RowScalerPush(&s->scalers[ch], s->rowBuffer + ch, 3);
      continue;
    }
    const uint8_t* row = nullptr;
    const VY_STATUS got = TakeSourceRow(s, &row);
    if (got == 1) break;
    if (got != 0) return Failed(ctx, s, got);
    EmitRow(s, row, made);
    ++made;
  }
  if (made == 0) {
    EndSuspension(ctx);
    if (s->rowsOut >= s->outRows) ResetSlots(ctx, s);
    if (s->frameEndPending && !s->active) {
      // The replayed frame's rows are out: its end is reported now.
      s->frameEndPending = false;
      return FrameDone(s);
    }
    return 0;
  }
  uint32_t stride = cols;
  if (!s->direct) {
    VY_STATUS st = RunOutputSteps(ctx, s->band, made, cols, &stride);
    if (st != 0) return Failed(ctx, s, st);
  }
  VyRowBand b{};
  b.kind = s->layerImage ? kBandLayer : kBandImage;
  b.rows = made;
  b.columns = cols;
  b.top = static_cast<int32_t>(s->rowsOut);
  b.stride = stride;
  const uint32_t bits = ctx->image->stageBits;
  b.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  b.data = s->band;
  s->rowsOut += made;
  PublishBand(ctx, b, s->maskWanted ? s->mask : nullptr);
  Suspend(ctx, kDecoderGraphic, kResumeGraphicRows);
  return VYD_HEADER_READY;
}

VY_STATUS Data(ParseContext* ctx, uint32_t type, const uint8_t* p, uint32_t length) {
  GraphicState* s = StateOf(ctx);
  if (!s || !s->seenHeader) return 0;
  if (type == ZIQ_SEG_PART_DATA) {
    if (s->partSkip & 2) return 0;
    if (s->partSkip & 1) {
      s->partSkip = 2;
      return 0;
    }
    if (s->sized) return PlaneData(ctx, s, p, length);
  }
  if (type != ZIQ_SEG_LAYER_DATA) {
    VY_STATUS st = TakeUpRemembered(ctx, s);
    if (st != 0) return st;
  }
  if (!s->active) return 0;
  if (!s->outputReady) {
    VY_STATUS st = SetUpImageOutput(ctx, s);
    if (st != 0) return Failed(ctx, s, st);
  }
  GraphicRowDecoder* d = s->rows;
  if (d->rowsLeft > 0) return Failed(ctx, s, VYD_BAD_DATA);
  // The parse context reuses its record buffer: keep the payload.
  if (length + 8 > d->segmentCapacity) {
    ContextFree(ctx, d->segment);
    d->segment = static_cast<uint8_t*>(ContextAlloc(ctx, length + 8ull));
    if (!d->segment) return Failed(ctx, s, VYD_NO_MEMORY);
    d->segmentCapacity = length + 8;
  }
  std::memcpy(d->segment, p, length);
  d->segmentLength = length;
  if (GraphicRowDecoderStart(d) != 0) return Failed(ctx, s, VYD_BAD_DATA);
  return GiveBand(ctx, s);
}

VY_STATUS FrameRecords(ParseContext* ctx, uint32_t type, const uint8_t* p, uint32_t length) {
  GraphicState* s = MakeState(ctx);
  if (!s) return VYD_NO_MEMORY;
  if (type == ZIQ_SEG_SCREEN) {
    ScreenRecord r;
    int st = ReadScreenRecord(p, length, &r);
    if (st != 0) return static_cast<VY_STATUS>(st);
    ctx->screenColumns = r.columns;
    ctx->screenRows = r.rows;
    ctx->screenBackground = static_cast<int32_t>(r.background);
    ctx->screenFlag = (r.flags & 2) ? 0 : 1;
    ctx->screenValue = r.value;
    return 0;
  }
  if (type == ZIQ_SEG_FRAME) {
    FrameRecord r;
    int st = ReadFrameRecord(p, length, &r);
    if (st != 0) return static_cast<VY_STATUS>(st);
    ctx->frameLeft = static_cast<int32_t>(r.left);
    ctx->frameTop = static_cast<int32_t>(r.top);
    ctx->frameValue = r.value;
    ctx->frameModeBits = r.flags & 3;
    s->frameFlags = r.flags;
    s->frameControl = false;
    return 0;
  }
  FrameControl c;
  int st = ReadFrameControl(p, length, &c);
  if (st != 0) return static_cast<VY_STATUS>(st);
  s->control = c;
  s->frameControl = true;
  return 0;
}

// The end of a frame. A frame that brought no stored block of its own
// repeats the previous frame: the kept stored block is applied again and
// every row comes from the frame store; the frame end is reported once
// those rows are out.
VY_STATUS FrameEnd(ParseContext* ctx) {
  GraphicState* s = StateOf(ctx);
  if (!s) return 0;
  if (s->active && s->outputReady && s->rowsOut >= s->outRows) ResetSlots(ctx, s);
  if ((ctx->flags & VY_DECODE_FRAMES) && !s->frameHasStored && s->kept && s->store && !s->active &&
      s->savedValid) {
    s->frameHasStored = true;
    if (s->global.count > 0) s->snapshot = s->global;
    VY_STATUS st = TakeUpHeader(ctx, s, s->saved, 12, false, true);
    if (st != 0) return st;
    if (GraphicRowDecoderStored(s->rows, s->kept, s->keptLength) != 0) return Failed(ctx, s, VYD_BAD_DATA);
    st = SetUpImageOutput(ctx, s);
    if (st != 0) return Failed(ctx, s, st);
    s->frameEndPending = true;
    return GiveBand(ctx, s);
  }
  if (s->active) return 0;  // rows still to come
  FrameDone(s);
  return 0;
}

// The size record of a true-colour image: the parts follow as part
// segments.
VY_STATUS SizeRecord(ParseContext* ctx, const uint8_t* p, uint32_t length) {
  GraphicState* s = StateOf(ctx);
  if (s && s->seenHeader) return VYD_BAD_DATA;
  if (length < 6) return VYD_BAD_DATA;
  const uint32_t rows = p[2] | p[3] << 8, columns = p[4] | p[5] << 8;
  if (rows == 0 || columns == 0) return VYD_BAD_DATA;
  // A depth code of 15 or less announces palette parts, which no coder of
  // this system writes.
  if (p[1] <= 15) return VYD_NOT_SUPPORTED;
  s = MakeState(ctx);
  if (!s) return VYD_NO_MEMORY;
  s->seenHeader = true;
  s->sized = true;
  s->sizedRows = rows;
  s->sizedColumns = columns;
  s->firstFlags = p[0] | p[1] << 8;
  ParseContextSetImageSize(ctx, rows, columns);
  return 0;
}

VY_STATUS Segment(ParseContext* ctx, uint32_t type, const uint8_t* p, uint32_t length) {
  switch (type) {
    case ZIQ_SEG_GRAPHIC_HEADER:
    case ZIQ_SEG_FRAME_HEADER:
    case ZIQ_SEG_LAYER_HEADER:
    case ZIQ_SEG_PART_HEADER:
      return Header(ctx, type, p, length);
    case ZIQ_SEG_GRAPHIC_PALETTE:
    case ZIQ_SEG_PART_PALETTE:
    case ZIQ_SEG_FRAME_PALETTE:
      return Palette(ctx, type, p, length);
    case ZIQ_SEG_GRAPHIC_STORED:
    case ZIQ_SEG_FRAME_STORED:
    case ZIQ_SEG_LAYER_STORED:
    case ZIQ_SEG_PART_STORED:
      return Stored(ctx, type, p, length);
    case ZIQ_SEG_GRAPHIC_DATA:
    case ZIQ_SEG_FRAME_DATA:
    case ZIQ_SEG_LAYER_DATA:
    case ZIQ_SEG_PART_DATA:
      return Data(ctx, type, p, length);
    case ZIQ_SEG_PART_SIZE:
      return SizeRecord(ctx, p, length);
    case ZIQ_SEG_SCREEN:
    case ZIQ_SEG_FRAME:
    case ZIQ_SEG_FRAME_CONTROL:
      return FrameRecords(ctx, type, p, length);
    case ZIQ_SEG_FRAME_END:
      return FrameEnd(ctx);
    default:
      return 0;
  }
}

VY_STATUS Resume(ParseContext* ctx) {
  GraphicState* s = StateOf(ctx);
  if (s && s->sized && s->planes.outputReady) return PlaneBand(ctx, s);
  if (!s || !s->active) {
    EndSuspension(ctx);
    return 0;
  }
  return GiveBand(ctx, s);
}

void End(ParseContext* ctx) {
  GraphicState* s = StateOf(ctx);
  if (!s) return;
  ResetSlots(ctx, s);
  ChunkedArrayFree(s->store, ctx->pool.alloc);
  ContextFree(ctx, s->kept);
  ContextFree(ctx, s);
  ctx->decoderState[kDecoderGraphic] = nullptr;
}

}  // namespace

const SegmentDecoderOps kGraphicDecoderOps = {Segment, Resume, End};

}  // namespace ziq
