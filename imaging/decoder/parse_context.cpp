#include "parse_context.h"
#include "foreign_bridge.h"

#include <cstring>
#include <new>

#include "graphic_decoder.h"
#include "segment_decoders.h"
#include "ziq_stream.h"

namespace ziq {

namespace {

const SegmentDecoderOps* g_decoders[kDecoderKinds] = {&kCtDecoderOps, &kGraphicDecoderOps, &kWaveletDecoderOps};

uint32_t StageBitsOf(uint32_t format) {
  switch (format) {
    case VY_PIXFMT_4: return 4;
    case VY_PIXFMT_8: return 8;
    case VY_PIXFMT_24:
    case VY_PIXFMT_32:
    case VY_PIXFMT_16: return 24;
    default: return 0;
  }
}

// Packed words of an R,G,B,x palette for mapping B,G,R rows.
void WordsOfRgbx(const uint8_t* rgbx, uint32_t count, uint32_t* words) {
  for (uint32_t i = 0; i < count; ++i) words[i] = PackColour(rgbx[4 * i + 2], rgbx[4 * i + 1], rgbx[4 * i]);
}

VY_STATUS Fail(ParseContext* ctx, VY_STATUS status) {
  ctx->errorFlag = true;
  ctx->lastError = status;
  return status;
}

// Continuous-tone segments after the header. TAU16 (12) streams to a
// decoder with a piece entry; one without it gets the segment whole.
bool IsCtDataType(uint32_t t) {
  return t == 3 || t == 4 || t == 8 || t == 9 || t == 10 || t == 12 || t == 13 || t == 14 || (t >= 17 && t <= 19);
}

VY_STATUS HandToDecoder(ParseContext* ctx, SegmentDecoderKind kind, uint32_t type, const uint8_t* payload,
                        uint32_t length) {
  const SegmentDecoderOps* ops = ctx->decoders[kind];
  // The coders of this family are not part of this build: their streams
  // are refused as not supported.
  if (!ops || !ops->segment) return VYD_NOT_SUPPORTED;
  return ops->segment(ctx, type, payload, length);
}

VY_STATUS Transparency(ParseContext* ctx, const uint8_t* p, uint32_t length) {
  if (length < 1) return VYD_BAD_DATA;
  switch (p[0]) {
    case 0:
      std::memset(ctx->transparent, 0, 3);
      ctx->transparentIndex = 0xFFFF;
      ctx->indexTransparency = false;
      ctx->transparencyPresent = false;
      return 0;
    case 1:
      if (length < 4) return VYD_BAD_DATA;
      std::memcpy(ctx->transparent, p + 1, 3);
      ctx->transparencyPresent = true;
      ctx->indexTransparency = false;
      return 0;
    case 2:
      if (length < 2) return VYD_BAD_DATA;
      ctx->transparentIndex = p[1];
      ctx->transparencyPresent = true;
      ctx->indexTransparency = true;
      return 0;
    default:
      return VYD_BAD_DATA;
  }
}

// Publishes the next band of the layer fill; ends the fill after its last
// row.
VY_STATUS NextFillBand(ParseContext* ctx) {
  const uint32_t rows = ctx->rows;
  if (ctx->fillRowsDone >= rows) {
    ContextFree(ctx, ctx->fillBand);
    ContextFree(ctx, ctx->fillMask);
    ctx->fillBand = ctx->fillMask = nullptr;
    EndSuspension(ctx);
    ctx->image->setUpDone = false;  // the image's own output set-up is redone
    return 0;
  }
  uint32_t n = rows - ctx->fillRowsDone;
  if (n > ctx->fillBandRows) n = ctx->fillBandRows;
  uint32_t bits = ctx->image->stageBits;
  VyRowBand b{};
  b.kind = kBandLayer;
  b.rows = n;
  b.columns = ctx->columns;
  b.top = static_cast<int32_t>(ctx->fillRowsDone);
  b.stride = ctx->fillStride;
  b.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  // The band goes out from a copy: later output steps (16-bit rows) work in
  // place on what is published.
  uint8_t* out = ctx->fillBand + static_cast<size_t>(ctx->fillBandRows) * 3 * ctx->columns;
  std::memcpy(out, ctx->fillBand, static_cast<size_t>(n) * ctx->fillStride);
  b.data = out;
  ctx->fillRowsDone += n;
  PublishBand(ctx, b, ctx->fillMask);
  Suspend(ctx, kDecoderGraphic, kResumeLayerFill);
  return VYD_HEADER_READY;
}

// Paints the whole layer, the size of the graphic image, in one colour.
VY_STATUS LayerFill(ParseContext* ctx, const uint8_t* p, uint32_t length) {
  if (length < 4 || p[0] != 1) return VYD_BAD_DATA;
  uint8_t colour[3] = {p[1], p[2], p[3]};
  if ((ctx->flags & VY_DECODE_BACKGROUND) && ctx->transparencyPresent && std::memcmp(colour, ctx->transparent, 3) == 0)
    std::memcpy(colour, ctx->background, 3);
  const uint32_t cols = ctx->columns;
  if (cols == 0 || ctx->rows == 0) return VYD_BAD_DATA;
  VY_STATUS st = SetUpOutput(ctx, cols, ctx->image->dither);
  if (st != 0) return st;
  const uint64_t rowBytes = (ctx->image->pixelFormat == VY_PIXFMT_32 ? 4ull : 3ull) * cols;
  uint64_t h = 65535 / rowBytes;
  if (h > 16) h = 16;
  h &= ~1ull;
  if (h == 0) h = 1;
  ContextFree(ctx, ctx->fillBand);
  ctx->fillBand = static_cast<uint8_t*>(ContextAlloc(ctx, 2 * h * 3ull * cols + 4ull * cols));
  if (!ctx->fillBand) return VYD_NO_MEMORY;
  const uint32_t maskStride = ((cols + 31) / 32) * 4;
  ContextFree(ctx, ctx->fillMask);
  ctx->fillMask = nullptr;
  if (ctx->maskWanted && ctx->transparencyPresent) {
    ctx->fillMask = static_cast<uint8_t*>(ContextAlloc(ctx, h * maskStride));
    if (!ctx->fillMask) return VYD_NO_MEMORY;
    bool shown = std::memcmp(colour, ctx->transparent, 3) != 0;
    std::memset(ctx->fillMask, shown ? 0xFF : 0x00, h * maskStride);
  }
  // Rows 0 and 1 pass the output steps; the rest of the band copies them.
  uint32_t first = h >= 2 ? 2 : 1;
  for (uint32_t r = 0; r < first; ++r)
    for (uint32_t x = 0; x < cols; ++x) std::memcpy(ctx->fillBand + (static_cast<size_t>(r) * cols + x) * 3, colour, 3);
  uint32_t stride = 0;
  st = RunOutputSteps(ctx, ctx->fillBand, first, cols, &stride);
  if (st != 0) return st;
  for (uint32_t r = first; r < h; ++r)
    std::memcpy(ctx->fillBand + static_cast<size_t>(r) * stride, ctx->fillBand + static_cast<size_t>(r % first) * stride, stride);
  ctx->fillBandRows = static_cast<uint32_t>(h);
  ctx->fillStride = stride;
  ctx->fillRowsDone = 0;
  return NextFillBand(ctx);
}

VY_STATUS Dispatch(ParseContext* ctx, uint32_t type, const uint8_t* payload, uint32_t length) {
  const bool frames = (ctx->flags & VY_DECODE_FRAMES) != 0;
  const bool layers = (ctx->flags & VY_DECODE_LAYERS) != 0;
  if (type >= ZIQ_SEG_APP_FIRST && type <= ZIQ_SEG_APP_LAST) return 0;
  if (!frames && (type == ZIQ_SEG_FRAME_END || (type >= ZIQ_SEG_SCREEN && type <= ZIQ_SEG_FRAME_CONTROL))) return 0;
  if (type == ZIQ_SEG_CT_HEADER) return HandToDecoder(ctx, kDecoderContinuousTone, type, payload, length);
  if (IsCtDataType(type)) {
    if (!ctx->decoderState[kDecoderContinuousTone]) return VYD_BAD_DATA;
    return HandToDecoder(ctx, kDecoderContinuousTone, type, payload, length);
  }
  if (type == ZIQ_SEG_CT_EDGES_ALT) {
    if (ctx->oneBlock && ctx->holdsEdges && ctx->decoderState[kDecoderContinuousTone])
      return HandToDecoder(ctx, kDecoderContinuousTone, type, payload, length);
    return 0;
  }
  if (type == ZIQ_SEG_IMAGE_END) return VYD_IMAGE_DONE;
  if (type == ZIQ_SEG_TRANSPARENCY || type == ZIQ_SEG_LAYER_TRANSPARENCY || type == ZIQ_SEG_FRAME_TRANSPARENCY)
    return Transparency(ctx, payload, length);
  if (type >= ZIQ_SEG_LAYER_FILL && type <= ZIQ_SEG_LAYER_DATA) {
    if (!layers) return 0;
    if (!ctx->decoderState[kDecoderGraphic]) return VYD_BAD_DATA;
    if (type == ZIQ_SEG_LAYER_FILL) return LayerFill(ctx, payload, length);
    return HandToDecoder(ctx, kDecoderGraphic, type, payload, length);
  }
  if (type == ZIQ_SEG_FRAME_END) {
    if (ctx->decoderState[kDecoderGraphic]) {
      VY_STATUS st = HandToDecoder(ctx, kDecoderGraphic, type, payload, length);
      if (st != 0) return st;
    }
    return VYD_FRAME_DONE;
  }
  if ((type >= ZIQ_SEG_GRAPHIC_HEADER && type <= ZIQ_SEG_LAYER_TRANSPARENCY) ||
      (type >= ZIQ_SEG_SCREEN && type <= ZIQ_SEG_FRAME_CONTROL))
    return HandToDecoder(ctx, kDecoderGraphic, type, payload, length);
  if (type == ZIQ_SEG_WAVELET_HEADER || type == ZIQ_SEG_WAVELET_DATA)
    return HandToDecoder(ctx, kDecoderWavelet, type, payload, length);
  return 0;
}

// Turns the published 24-bit band into 16- or 32-bit rows.
VY_STATUS FinishBand(ParseContext* ctx) {
  VyRowBand& b = ctx->band;
  const uint32_t format = ctx->image->pixelFormat;
  if (b.format != VY_PIXFMT_24 || (format != VY_PIXFMT_16 && format != VY_PIXFMT_32)) return 0;
  if (format == VY_PIXFMT_16) {
    uint32_t stride = ((16 * b.columns + 31) / 32) * 4;
    RowsTo16(b.data, b.rows, b.columns, static_cast<int32_t>(b.stride), static_cast<int32_t>(stride));
    b.stride = stride;
    b.format = VY_PIXFMT_16;
    return 0;
  }
  uint64_t wideStride = 4ull * b.columns;
  if (!ctx->wideRow || ctx->wideRowWidth != b.columns) {
    ContextFree(ctx, ctx->wideRow);
    ContextFree(ctx, ctx->wideBand);
    ctx->wideBand = nullptr;
    ctx->wideRow = static_cast<uint8_t*>(ContextAlloc(ctx, wideStride));
    if (!ctx->wideRow) return VY_STATUS{VYD_NO_MEMORY};
    ctx->wideRowWidth = b.columns;
  }
  if (b.rows * wideStride <= 65503 && b.columns <= 480) {
    if (!ctx->wideBand) {
      ctx->wideBand = static_cast<uint8_t*>(ContextAlloc(ctx, 65503));
      if (!ctx->wideBand) return VY_STATUS{VYD_NO_MEMORY};
    }
    for (uint32_t r = 0; r < b.rows; ++r) RowTo32(b.data + static_cast<size_t>(r) * b.stride, ctx->wideBand + r * wideStride, b.columns);
    b.data = ctx->wideBand;
    b.stride = static_cast<uint32_t>(wideStride);
    b.format = VY_PIXFMT_32;
    return 0;
  }
  // A band too large to widen at once goes out one row at a time; the rest
  // stay pending and are delivered before any further input is read.
  ctx->pendingBand = b;
  ctx->pendingMask = ctx->maskRows;
  ctx->pendingWideRows = b.rows - 1;
  ctx->pendingWideNext = 1;
  RowTo32(b.data, ctx->wideRow, b.columns);
  b.rows = 1;
  b.data = ctx->wideRow;
  b.stride = static_cast<uint32_t>(wideStride);
  b.format = VY_PIXFMT_32;
  return 0;
}

VY_STATUS NextWideRow(ParseContext* ctx) {
  VyRowBand b = ctx->pendingBand;
  uint32_t r = ctx->pendingWideNext++;
  ctx->pendingWideRows--;
  RowTo32(b.data + static_cast<size_t>(r) * b.stride, ctx->wideRow, b.columns);
  ctx->band = b;
  ctx->band.rows = 1;
  ctx->band.top = b.top + static_cast<int32_t>(r);
  ctx->band.data = ctx->wideRow;
  ctx->band.stride = 4 * b.columns;
  ctx->band.format = VY_PIXFMT_32;
  uint32_t maskStride = ((b.columns + 31) / 32) * 4;
  ctx->maskRows = ctx->pendingMask ? ctx->pendingMask + static_cast<size_t>(r) * maskStride : nullptr;
  ctx->bandReady = true;
  return VYD_HEADER_READY;
}

VY_STATUS BandReady(ParseContext* ctx) {
  VY_STATUS st = FinishBand(ctx);
  if (st != 0) return Fail(ctx, st);
  return VYD_HEADER_READY;
}

}  // namespace

void SetSegmentDecoder(SegmentDecoderKind kind, const SegmentDecoderOps* ops) {
  if (kind < kDecoderKinds) g_decoders[kind] = ops;
}

void* ContextAlloc(ParseContext* ctx, uint64_t size) { return DecodePoolAlloc(&ctx->pool, size); }
void ContextFree(ParseContext* ctx, void* block) { DecodePoolFree(&ctx->pool, block); }

VY_STATUS ParseContextCreate(ParseContext** out, uint32_t pixelFormat, uint32_t flags, const uint8_t* palette,
                             SharedColourTable* shared, uint32_t paletteCount, const Allocator& a) {
  *out = nullptr;
  const uint32_t stageBits = StageBitsOf(pixelFormat);
  if (stageBits == 0) return VYD_BAD_PARAM;
  uint8_t cube[256 * 4];
  if (shared) {
    // A prepared mapping: the caller's palette (or, without one, the colour
    // cube) is the output palette, mapped through the shared table.
    flags |= VY_DECODE_MAP_PALETTE;
    if (!palette || paletteCount == 0) {
      FillColorCube332(cube, &paletteCount);
      palette = cube;
    }
  }
  if (palette && (paletteCount > 256 || (stageBits == 4 && paletteCount > 16))) return VYD_BAD_PARAM;
  uint32_t mode;
  if (stageBits > 8) {
    mode = VY_PALETTE_MODE_TRUE_COLOR;
  } else if (palette && paletteCount > 0) {
    mode = (flags & VY_DECODE_MAP_PALETTE) ? VY_PALETTE_MODE_CALLER : VY_PALETTE_MODE_IMAGE;
  } else if (flags & VY_DECODE_MAP_PALETTE) {
    if (stageBits != 8) return VYD_BAD_PARAM;
    mode = VY_PALETTE_MODE_CUBE;
  } else {
    mode = VY_PALETTE_MODE_IMAGE;
  }

  auto* ctx = static_cast<ParseContext*>(a.Alloc(sizeof(ParseContext)));
  if (!ctx) return VYD_NO_MEMORY;
  new (ctx) ParseContext();
  DecodePoolInit(&ctx->pool, a);
  ctx->errorFlag = true;
  ctx->lastError = VYD_BUSY;
  ctx->image = static_cast<ImageState*>(DecodePoolAllocRecord(&ctx->pool, sizeof(ImageState)));
  ctx->record = static_cast<uint8_t*>(ContextAlloc(ctx, ZIQ_RECORD_BUFFER_SIZE));
  if (!ctx->image || !ctx->record) {
    ParseContextEnd(ctx);
    return VYD_NO_MEMORY;
  }
  ImageState* im = ctx->image;
  im->paletteMode = mode;
  im->dither = (flags & VY_DECODE_DITHER) != 0;
  im->stageBits = stageBits;
  im->pixelFormat = pixelFormat;
  im->shared = shared ? ShareColourTable(shared) : nullptr;
  if (palette && paletteCount > 0) {
    std::memcpy(im->callerPalette, palette, 4ull * paletteCount);
    im->callerCount = paletteCount;
  }
  for (uint32_t k = 0; k < kDecoderKinds; ++k) ctx->decoders[k] = g_decoders[k];
  ctx->flags = flags;
  if (flags & VY_DECODE_ONE_BLOCK) ctx->flags &= ~VY_DECODE_LAYERS;
  ctx->oneBlock = (flags & VY_DECODE_ONE_BLOCK) != 0;
  ctx->maskWanted = (flags & VY_DECODE_MASK) != 0;
  ctx->debug = 34;
  ctx->firstFeed = true;
  ctx->formatTag = VY_TAG_AUTO;
  ctx->forcedTag = VY_TAG_AUTO;
  ctx->transparentIndex = 0xFFFF;
  ctx->transparentOverride = 0xFFFF;
  ctx->screenBackground = -1;
  ctx->readerState = ReaderState::kStart;
  ctx->errorFlag = false;
  ctx->lastError = 0;
  *out = ctx;
  return 0;
}

void ParseContextEnd(ParseContext* ctx) {
  if (!ctx) return;
  for (uint32_t k = 0; k < kDecoderKinds; ++k)
    if (ctx->decoderState[k] && ctx->decoders[k] && ctx->decoders[k]->end) ctx->decoders[k]->end(ctx);
  ForeignEnd(ctx);
  Allocator a = ctx->pool.alloc;
  if (ctx->image && ctx->image->shared) ReleaseSharedColourTable(ctx->image->shared, a);
  DecodePoolRelease(&ctx->pool);
  a.Free(ctx);
}

VY_STATUS ParseContextSetRegion(ParseContext* ctx, uint32_t flags, uint32_t size, uint32_t columns, uint32_t rows) {
  if (ctx->region.started) return VYD_BUSY;
  if (flags == 0) {
    ctx->region.active = false;
    return 0;
  }
  bool larger = flags & kRegionLargerSide, cols = flags & kRegionColumns, rws = flags & kRegionRows;
  if ((larger && cols) || (larger && rws)) return VYD_BAD_PARAM;
  if ((larger && size == 0) || (cols && columns == 0) || (rws && rows == 0)) return VYD_BAD_PARAM;
  if (!larger && !cols && !rws) return VYD_BAD_PARAM;
  ctx->region.active = true;
  ctx->region.flags = flags;
  ctx->region.size = size;
  ctx->region.columns = columns;
  ctx->region.rows = rows;
  return 0;
}

VY_STATUS ParseContextSetForcedTag(ParseContext* ctx, uint32_t tag) {
  ctx->forcedTag = tag;
  return 0;
}

VY_STATUS ParseContextSetGamma(ParseContext* ctx, uint32_t imageGamma, uint32_t displayGamma) {
  if (BuildGammaTable(imageGamma, displayGamma, ctx->image->gamma) != 0) return VYD_BAD_GAMMA;
  ctx->image->gammaOn = imageGamma != displayGamma;
  return 0;
}

void ParseContextSetBackground(ParseContext* ctx, uint32_t colour) {
  ctx->background[0] = static_cast<uint8_t>(colour >> 16);
  ctx->background[1] = static_cast<uint8_t>(colour >> 8);
  ctx->background[2] = static_cast<uint8_t>(colour);
}

void ParseContextSetTransparentIndex(ParseContext* ctx, uint32_t index) { ctx->transparentOverride = index; }

void ParseContextOutputSize(const ParseContext* ctx, uint32_t* rows, uint32_t* columns) {
  if (ctx->region.active) {
    *rows = ctx->region.outRows;
    *columns = ctx->region.outColumns;
  } else {
    *rows = ctx->rows;
    *columns = ctx->columns;
  }
}

void ParseContextSetImageSize(ParseContext* ctx, uint32_t rows, uint32_t columns) {
  ctx->rows = rows;
  ctx->columns = columns;
  if (ctx->region.active)
    ComputeRegionSize(&ctx->region, ctx->image->stageBits, ctx->image->dither, columns, rows);
}

void ParseContextSetImagePalette(ParseContext* ctx, const uint8_t* rgbx, uint32_t count) {
  if (count > 256) count = 256;
  std::memcpy(ctx->image->imagePalette, rgbx, 4ull * count);
  ctx->image->imageCount = count;
}

VY_STATUS SetUpOutput(ParseContext* ctx, uint32_t pixels, bool dither) {
  ImageState* im = ctx->image;
  uint64_t size = MappingStateSize(pixels, dither);
  if (size == 0) return VYD_NO_MEMORY;
  if (!im->mapping || im->mappingSize != size) {
    ContextFree(ctx, im->mapping);
    im->mapping = static_cast<MappingState*>(ContextAlloc(ctx, size));
    im->mappingSize = im->mapping ? size : 0;
    if (!im->mapping) return VYD_NO_MEMORY;
  }
  uint32_t mode = im->paletteMode;
  if (mode == VY_PALETTE_MODE_CUBE && im->stageBits == 4) return VYD_BAD_PARAM;
  if (mode == VY_PALETTE_MODE_IMAGE && im->stageBits == 4 && im->imageCount > 16) mode = VY_PALETTE_MODE_CALLER;
  if (mode == VY_PALETTE_MODE_IMAGE && im->imageCount == 0)
    mode = im->callerCount > 0 ? VY_PALETTE_MODE_CALLER : VY_PALETTE_MODE_CUBE;
  if (mode == VY_PALETTE_MODE_CUBE && im->stageBits == 4) return VYD_BAD_PARAM;
  if (mode == VY_PALETTE_MODE_CALLER && im->callerCount == 0) return VYD_BAD_PARAM;
  im->paletteMode = mode;
  uint32_t words[256];
  uint32_t count = 0;
  switch (mode) {
    case VY_PALETTE_MODE_TRUE_COLOR:
      im->setUpDone = true;
      return 0;
    case VY_PALETTE_MODE_IMAGE:
      if (im->stageBits == 4 && im->imageCount > 16) return VYD_BAD_PARAM;
      std::memcpy(im->palette, im->imagePalette, 4ull * im->imageCount);
      im->paletteCount = count = im->imageCount;
      break;
    case VY_PALETTE_MODE_CALLER:
      std::memcpy(im->palette, im->callerPalette, 4ull * im->callerCount);
      im->paletteCount = count = im->callerCount;
      break;
    default: {
      uint32_t n = 0;
      FillColorCube332(im->palette, &n);
      im->paletteCount = n;
      break;
    }
  }
  WordsOfRgbx(im->palette, count, words);
  const bool useShared = mode == VY_PALETTE_MODE_CALLER && im->shared && im->shared->mapBlock;
  // A shared map is built on the palette passed through the reversed gamma
  // pair: it applies to rows that are not gamma corrected.
  im->mapsUncorrected = useShared;
  if (count > 0 && !useShared && !im->inverseMap) {
    im->inverseMap = static_cast<uint8_t*>(ContextAlloc(ctx, kInverseMapSize));
    if (!im->inverseMap) return VYD_NO_MEMORY;
  }
  const bool indexed = im->sourceCount > 0;
  uint32_t status = SetUpMapping(im->mapping, pixels, useShared ? nullptr : words, useShared ? 0 : count,
                                 useShared ? im->shared : nullptr, im->inverseMap, indexed ? kRowKind8 : kRowKind24,
                                 im->sourceWords, im->sourceCount, static_cast<int32_t>(indexed ? pixels : 3 * pixels),
                                 static_cast<int32_t>(pixels), dither, false, false);
  if (status != 0) return VYD_BAD_PARAM;
  im->setUpDone = true;
  return 0;
}

VY_STATUS RunOutputSteps(ParseContext* ctx, uint8_t* rows, uint32_t rowCount, uint32_t pixels, uint32_t* stride) {
  ImageState* im = ctx->image;
  const bool indexed = im->sourceCount > 0;
  if (im->gammaOn && !indexed && !im->mapsUncorrected) ApplyGammaTable(rows, static_cast<int32_t>(3 * pixels), im->gamma, rowCount, pixels);
  if (im->paletteMode == VY_PALETTE_MODE_TRUE_COLOR) {
    *stride = 3 * pixels;
    return 0;
  }
  MapRows(im->mapping, rows, rowCount);
  if (im->stageBits == 4) {
    PackNibbles(rows, rowCount, pixels, static_cast<int32_t>(pixels));
    *stride = (pixels + 1) / 2;
  } else {
    *stride = pixels;
  }
  return 0;
}

bool ParseContextNextSegmentIs(const ParseContext* ctx, uint32_t type) {
  ZiqTag next{};
  return ctx->ahead && ReadTag(ctx->ahead, ctx->aheadCount, &next) && next.type == type;
}

void PublishBand(ParseContext* ctx, const VyRowBand& band, uint8_t* maskRows) {
  ctx->band = band;
  ctx->maskRows = maskRows;
  ctx->bandReady = true;
}

void Suspend(ParseContext* ctx, uint32_t decoder, uint32_t resumeKind) {
  ctx->suspended = true;
  ctx->suspendedDecoder = decoder;
  ctx->resumeKind = resumeKind;
}

void EndSuspension(ParseContext* ctx) {
  ctx->suspended = false;
  ctx->resumeKind = 0;
}

namespace {

// What HandPiece answers when the reader goes on with the input.
constexpr VY_STATUS kPieceTaken = 0xFFFFFFFFu;

// Hands count bytes of the streaming segment to its decoder; at the end of
// the payload the reader reads the next tag. Returns kPieceTaken, or what
// the feed returns (a band, the image's end, a stored error).
VY_STATUS HandPiece(ParseContext* ctx, const uint8_t* piece, uint32_t count) {
  ctx->recordLength += count;
  const bool last = ctx->recordLength == ctx->wanted;
  if (last) {
    ctx->recordLength = 0;
    ctx->readerState = ReaderState::kTag;
  }
  VY_STATUS st = ctx->decoders[kDecoderContinuousTone]->piece(ctx, ctx->tag.type, piece, count, ctx->wanted);
  if (st == VYD_IMAGE_DONE || st == VYD_FRAME_DONE) return st;
  if (st == VYD_HEADER_READY || ctx->bandReady) return BandReady(ctx);
  if (st != 0) return Fail(ctx, st);
  return kPieceTaken;
}

}  // namespace

VY_STATUS ParseContextFeed(ParseContext* ctx, const uint8_t* bytes, uint32_t count, uint32_t* taken) {
  *taken = 0;
  if (ctx->errorFlag) return ctx->lastError;
  ctx->region.started = true;
  ctx->bandReady = false;
  if (ctx->pendingWideRows > 0) return NextWideRow(ctx);

  if (ctx->formatTag == VY_TAG_AUTO && !ctx->foreignData) {
    if (ctx->forcedTag != VY_TAG_AUTO) {
      if (ctx->forcedTag != VY_TAG_ZIQ) ctx->foreignData = true;
      else ctx->formatTag = VY_TAG_ZIQ;
    } else {
      // The first two bytes decide: ZIQ, or a foreign file for the reader
      // library.
      uint8_t first[2];
      uint32_t have = ctx->recordLength;
      uint32_t n = 0;
      for (; n < have && n < 2; ++n) first[n] = ctx->record[n];
      for (uint32_t i = 0; n < 2 && i < count; ++i) first[n++] = bytes[i];
      if (n >= 2) {
        if (first[0] != ZIQ_MAGIC_0 || first[1] != ZIQ_MAGIC_1) ctx->foreignData = true;
        else ctx->formatTag = VY_TAG_ZIQ;
      }
    }
  }

  if (ctx->foreignData) {
    VY_STATUS st = ForeignFeed(ctx, bytes, count, taken);
    if (st == VYD_HEADER_READY) return BandReady(ctx);
    if (st == VYD_NEED_DATA || st == VYD_IMAGE_DONE || st == VYD_FRAME_DONE) return st;
    return Fail(ctx, st);
  }

  if (ctx->firstFeed) {
    ctx->firstFeed = false;
    ctx->preScan = PreScanFirstBlock(bytes, count);
    if (ctx->preScan.holdsImageEnd) ctx->flags &= ~VY_DECODE_LAYERS;
    if (ctx->oneBlock) {
      if (ctx->preScan.endsInsideSegment) return Fail(ctx, VYD_BAD_DATA);
      ctx->streamWhole = true;
      ctx->holdsEdges = ctx->preScan.holdsEdges;
    }
  }

  if (ctx->suspended) {
    const SegmentDecoderOps* ops = ctx->decoders[ctx->suspendedDecoder];
    VY_STATUS st = ctx->resumeKind == kResumeLayerFill ? NextFillBand(ctx)
                   : ops && ops->resume                ? ops->resume(ctx)
                                                       : VY_STATUS{VYD_INTERNAL};
    if (st == VYD_HEADER_READY || ctx->bandReady) return BandReady(ctx);
    // A frame whose rows were all given on resumption ends here.
    if (st == VYD_FRAME_DONE) return st;
    if (st != 0) return Fail(ctx, st);
  }

  uint32_t pos = 0;
  while (pos < count) {
    switch (ctx->readerState) {
      case ReaderState::kStart:
        ctx->wanted = ZIQ_FILE_HEADER_SIZE;
        ctx->readerState = ReaderState::kHeader;
        break;
      case ReaderState::kHeader: {
        uint32_t n = ctx->wanted - ctx->recordLength;
        if (n > count - pos) n = count - pos;
        std::memcpy(ctx->record + ctx->recordLength, bytes + pos, n);
        ctx->recordLength += n;
        pos += n;
        *taken = pos;
        uint8_t sub = 0;
        VY_STATUS st = CheckSupportedHeader(ctx->record, ctx->recordLength, &sub);
        if (st == VYD_TOO_SHORT || st == VYD_SHORT_DATA) break;
        if (st != 0) return Fail(ctx, st);
        ctx->subVersion = sub;
        ctx->headerAccepted = true;
        ctx->recordLength = 0;
        ctx->readerState = ReaderState::kTag;
        break;
      }
      case ReaderState::kTag: {
        ctx->record[ctx->recordLength++] = bytes[pos++];
        *taken = pos;
        if (!ReadTag(ctx->record, ctx->recordLength, &ctx->tag)) break;
        ctx->recordLength = 0;
        if (ctx->tag.type == ZIQ_SEG_CT_TAU16 && !ctx->decoderState[kDecoderContinuousTone])
          return Fail(ctx, VYD_BAD_DATA);
        if (ctx->tag.type == ZIQ_SEG_CT_TAU16 && ctx->decoders[kDecoderContinuousTone] &&
            ctx->decoders[kDecoderContinuousTone]->piece) {
          ctx->wanted = ctx->tag.length;
          ctx->readerState = ReaderState::kStreaming;
          if (ctx->tag.length == 0) {
            // An empty payload still reaches the decoder, which ends it.
            VY_STATUS st = HandPiece(ctx, nullptr, 0);
            if (st != kPieceTaken) return st;
          }
          break;
        }
        if (ctx->tag.length > 0) {
          ctx->wanted = ctx->tag.length;
          ctx->readerState = ReaderState::kPayload;
          break;
        }
        [[fallthrough]];
      }
      case ReaderState::kPayload: {
        if (ctx->readerState == ReaderState::kPayload) {
          uint32_t n = ctx->wanted - ctx->recordLength;
          if (n > count - pos) n = count - pos;
          std::memcpy(ctx->record + ctx->recordLength, bytes + pos, n);
          ctx->recordLength += n;
          pos += n;
          *taken = pos;
          if (ctx->recordLength < ctx->wanted) break;
        }
        uint32_t length = ctx->recordLength;
        ctx->recordLength = 0;
        ctx->readerState = ReaderState::kTag;
        ctx->ahead = bytes + pos;
        ctx->aheadCount = count - pos;
        VY_STATUS st = Dispatch(ctx, ctx->tag.type, ctx->record, length);
        ctx->ahead = nullptr;
        ctx->aheadCount = 0;
        if (st == VYD_IMAGE_DONE || st == VYD_FRAME_DONE) return st;
        if (st == VYD_HEADER_READY || ctx->bandReady) return BandReady(ctx);
        if (st != 0) return Fail(ctx, st);
        break;
      }
      case ReaderState::kStreaming: {
        uint32_t n = ctx->wanted - ctx->recordLength;
        if (n > count - pos) n = count - pos;
        const uint8_t* piece = bytes + pos;
        pos += n;
        *taken = pos;
        VY_STATUS st = HandPiece(ctx, piece, n);
        if (st != kPieceTaken) return st;
        break;
      }
    }
  }
  return VYD_NEED_DATA;
}

}  // namespace ziq
