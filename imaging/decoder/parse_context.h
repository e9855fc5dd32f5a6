// The parse context of a decompressor: takes the caller's bytes in pieces
// of any size, reads the ZIQ header and segments incrementally, hands each
// complete segment to the decoder of its type, runs the output stage over
// the rows those decoders produce and publishes them as bands.
#pragma once

#include <cstdint>

#include "decode_pool.h"
#include "output_colour.h"
#include "output_mapping.h"
#include "resampler.h"
#include "ziq_container.h"
#include "ziqdec.h"

namespace ziq {

struct ParseContext;
struct ForeignState;

// A band of rows that a decoder publishes; rows run top-down.
struct VyRowBand {
  uint32_t kind;  // 1 image rows, 2 miniature rows, 3 layer or preview rows, 0 none
  uint32_t rows;
  uint32_t columns;
  int32_t top;
  int32_t left;
  uint32_t stride;
  uint32_t format;  // VY_PIXFMT_*
  uint8_t* data;
  // The rows were written straight into the bitmap that bitmapRows gave:
  // data points at them there and nothing is copied.
  bool inPlace;
};

enum : uint32_t { kBandImage = 1, kBandMiniature = 2, kBandLayer = 3 };

// The coder families whose segments the context hands on.
enum SegmentDecoderKind : uint32_t {
  kDecoderContinuousTone = 0,
  kDecoderGraphic = 1,
  kDecoderWavelet = 2,
  kDecoderKinds = 3,
};

// A segment decoder: takes the complete segments of its types, publishes
// bands (returning VYD_HEADER_READY), and may suspend the reader while it
// has more rows to give.
struct SegmentDecoderOps {
  VY_STATUS (*segment)(ParseContext* ctx, uint32_t type, const uint8_t* payload, uint32_t length);
  VY_STATUS (*resume)(ParseContext* ctx);
  void (*end)(ParseContext* ctx);
  // Optional: takes a segment of a type consumed while it streams in, piece
  // by piece as its bytes arrive (count bytes of a payload of length bytes;
  // the call whose bytes complete the payload ends the segment, and a
  // payload of 0 bytes gets one call with none). Returns like segment.
  // Without it such a segment is buffered and handed to segment whole.
  VY_STATUS (*piece)(ParseContext* ctx, uint32_t type, const uint8_t* bytes, uint32_t count, uint32_t length) = nullptr;
};

// Installs the decoder of a family for every context made afterwards; a
// family without one refuses its segments as not supported. Not exported.
void SetSegmentDecoder(SegmentDecoderKind kind, const SegmentDecoderOps* ops);

// The output stage's state for the current image.
struct ImageState {
  uint32_t paletteMode;
  bool dither;
  uint32_t stageBits;           // 4, 8 or 24
  uint32_t pixelFormat;         // the caller's format
  uint8_t palette[256 * 4];     // output palette, R,G,B,x
  uint32_t paletteCount;
  uint8_t callerPalette[256 * 4];
  uint32_t callerCount;
  uint8_t imagePalette[256 * 4];  // the image's own palette, R,G,B,x
  uint32_t imageCount;            // 0: the image brings none
  uint8_t* inverseMap;
  bool gammaOn;
  uint8_t gamma[256];
  MappingState* mapping;
  uint64_t mappingSize;
  SharedColourTable* shared;
  bool mapsUncorrected;           // the shared map takes rows before gamma
  uint32_t sourceWords[256];      // palette of indexed source rows
  uint32_t sourceCount;
  bool setUpDone;
};

// kStreaming: the payload of the current segment goes to its decoder's
// piece entry as it arrives; recordLength counts the bytes handed over.
enum class ReaderState : uint32_t { kStart, kHeader, kTag, kPayload, kStreaming };

struct ParseContext {
  VyDecodePool pool;
  ImageState* image;
  // The stream state.
  uint32_t subVersion;
  uint32_t rows, columns;            // of the image, from its header segment
  // Decoder states (0 until the header segment of the family arrives).
  void* decoderState[kDecoderKinds];
  const SegmentDecoderOps* decoders[kDecoderKinds];
  // The record reader.
  ReaderState readerState;
  uint32_t wanted;
  bool headerAccepted;
  ZiqTag tag;
  uint8_t* record;
  uint32_t recordLength;
  bool firstFeed;
  PreScan preScan;
  bool streamWhole;
  bool holdsEdges;
  // While a segment is dispatched: the caller's bytes that follow it.
  const uint8_t* ahead;
  uint32_t aheadCount;
  // The published band.
  VyRowBand band;
  bool bandReady;
  // The image's bands are whole rows of the output size in 24 bits, one
  // after another from one edge: a bitmap for it need not be cleared first.
  bool wholeRows;
  // The bitmap the image's whole rows may be written to in place, made on
  // the first call: the address of its top row and the distance from one
  // row to the next; null when the caller keeps none (or it exists already).
  uint8_t* (*bitmapRows)(void* user, int32_t* stride);
  void* bitmapUser;
  uint8_t* maskRows;
  // Suspension.
  bool suspended;
  uint32_t resumeKind;
  uint32_t suspendedDecoder;
  // Errors.
  bool errorFlag;
  VY_STATUS lastError;
  // Flags.
  uint32_t flags;
  bool oneBlock;
  bool maskWanted;
  uint32_t debug;
  RegionRequest region;
  // Colours.
  uint8_t background[3];   // B,G,R
  uint8_t transparent[3];  // B,G,R
  bool transparencyPresent;
  bool indexTransparency;
  uint32_t transparentIndex;
  uint32_t transparentOverride;
  int32_t screenBackground;
  // Screen and frame values.
  uint32_t screenFlag, screenValue, frameValue, frameModeBits;
  int32_t frameLeft, frameTop;
  uint32_t screenRows, screenColumns;
  // Foreign data goes to the reader library through the bridge.
  bool foreignData;
  ForeignState* foreign;
  // Tags.
  uint32_t formatTag;
  uint32_t forcedTag;
  // Rows of 32-bit output still to be widened and delivered one at a time.
  uint8_t* wideRow;
  uint32_t wideRowWidth;
  uint8_t* wideBand;
  uint32_t pendingWideRows;
  uint32_t pendingWideNext;
  VyRowBand pendingBand;
  uint8_t* pendingMask;
  // The layer fill being painted band by band.
  uint8_t* fillBand;
  uint8_t* fillMask;
  uint32_t fillBandRows;
  uint32_t fillRowsDone;
  uint32_t fillStride;
};

// Resume kinds: which producer gives the next band of a suspended reader.
enum : uint32_t { kResumeLayerFill = 5, kResumeLayerRows = 6, kResumeGraphicRows = 7, kResumeWaveletRows = 8 };

// Makes a context: (pixel format, decode flags, palette R,G,B,x or a shared
// colour table with count 0, count).
VY_STATUS ParseContextCreate(ParseContext** out, uint32_t pixelFormat, uint32_t flags, const uint8_t* palette,
                             SharedColourTable* shared, uint32_t paletteCount, const Allocator& a);
void ParseContextEnd(ParseContext* ctx);
// Feeds bytes; *taken receives the bytes consumed.
VY_STATUS ParseContextFeed(ParseContext* ctx, const uint8_t* bytes, uint32_t count, uint32_t* taken);

VY_STATUS ParseContextSetRegion(ParseContext* ctx, uint32_t flags, uint32_t size, uint32_t columns, uint32_t rows);
VY_STATUS ParseContextSetForcedTag(ParseContext* ctx, uint32_t tag);
VY_STATUS ParseContextSetGamma(ParseContext* ctx, uint32_t imageGamma, uint32_t displayGamma);
void ParseContextSetBackground(ParseContext* ctx, uint32_t colour);
void ParseContextSetTransparentIndex(ParseContext* ctx, uint32_t index);

// The output rows and columns of the current image (the region's size when
// one was asked for).
void ParseContextOutputSize(const ParseContext* ctx, uint32_t* rows, uint32_t* columns);

// For the decoders.
void ParseContextSetImageSize(ParseContext* ctx, uint32_t rows, uint32_t columns);
void ParseContextSetImagePalette(ParseContext* ctx, const uint8_t* rgbx, uint32_t count);
VY_STATUS SetUpOutput(ParseContext* ctx, uint32_t pixels, bool dither);
// Runs gamma, palette mapping and packing over 24-bit rows (3 x pixels
// bytes apart) in place; *stride receives the stride of the result.
VY_STATUS RunOutputSteps(ParseContext* ctx, uint8_t* rows, uint32_t rowCount, uint32_t pixels, uint32_t* stride);
void PublishBand(ParseContext* ctx, const VyRowBand& band, uint8_t* maskRows);
void Suspend(ParseContext* ctx, uint32_t decoder, uint32_t resumeKind);
void EndSuspension(ParseContext* ctx);
// True when the bytes that follow the segment being dispatched begin with a
// complete tag of this type.
bool ParseContextNextSegmentIs(const ParseContext* ctx, uint32_t type);
void* ContextAlloc(ParseContext* ctx, uint64_t size);
void ContextFree(ParseContext* ctx, void* block);

}  // namespace ziq
