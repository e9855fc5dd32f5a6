// The encoder's handle record: the image, its settings, the graphic
// coder's parameter block, the sticky status and the tracked allocator
// through which every block of the handle is allocated.
#pragma once

#include <cstdint>

#include "graphic_format.h"
#include "ziqenc.h"

namespace ziq {

constexpr uint32_t kTrackedSlots = 500;

struct TrackedSlot {
  void* block;
  uint32_t size;
};

// The graphic coders' parameter block.
struct GraphicBlock {
  uint32_t rows, cols;
  uint8_t* index;    // one palette index per pixel, row 0 first
  uint8_t* image24;  // blue, green, red per pixel
  uint32_t colourForm;
  int32_t colors, dither;
  int32_t splashCols, splashRows;
  GraphicParams params;
  int32_t quantize[3];  // bits of green, blue, red
  GraphicPalette palette;
  bool indexMade;  // the index image was made here from the 24-bit image
};

// The settings of the continuous-tone coder that this build stores for
// its value queries.
struct CtSettings {
  int32_t colorsInPalette;
  uint32_t channelFlags;
  int32_t edgeThreshold;
  int32_t enhancementAtEnd;
  int32_t centroidTables;
  int32_t thumbnail;
  int32_t qualitySetting;
  int32_t vqSerial[4], vqTransmit[4], vqSaveSource[4], vqSaveExceptions[4], vqExceptionThreshold[4];
};

struct TrainSettings {
  int32_t luminance, color, initDivide, maxLumPatterns, maxColorPatterns;
};

// Working state of the coders that keep more than the graphic block; each
// coder defines its own record and allocates it through the handle.
struct CtEncoderState;
struct WaveletEncoderState;
struct Graphic24State;

struct AutoRecord {
  char reason[100];
  uint8_t* testStream;
  uint32_t testSize;
  uint32_t smallRawSize, smallEncSize, caseEEncSize;
  uint32_t colorCount;
  uint32_t decision;
  int32_t tr[5], c1, c2, testTolerance, table;
};

}  // namespace ziq

struct VyEHandleRecord {
  uint16_t rows, cols;
  uint32_t bits;
  uint8_t* palette;  // 1024 bytes, blue, green, red, reserved
  uint8_t* image;
  uint32_t imageBytes;
  uint8_t* partial;
  uint32_t partialFill;
  uint32_t rowsCompleted;
  // Settings.
  int32_t quality;  // index 0..9
  int32_t preview;  // index 0..2
  int32_t encodeType;
  int32_t inputGamma;
  uint8_t* gamma;
  int32_t multiplePass, saveMemory;
  ziq::CtSettings ct;
  ziq::TrainSettings train;
  ziq::AutoRecord autoRec;
  ziq::GraphicBlock gph;
  uint8_t coderPalette[256 * 3];  // green, blue, red
  uint32_t coderPaletteCount;
  bool transparency;
  uint32_t transparentIndex;
  // Flags.
  bool inputReceived, planesBuilt, mapBuilt, geometryDone, planesPrepared, streamReady;
  uint32_t cropMode;
  uint32_t paddedRows, paddedCols, actualRows, actualCols;
  // Sticky status.
  VY_STATUS status;
  char message[256];
  // Tracked allocation table.
  ziq::TrackedSlot* slots;
  uint32_t nextSearch;
  uint64_t inUse, maxUse;
  // The finished stream.
  uint8_t* stream;
  uint32_t streamSize;
  // Continuous-tone records held for that coder.
  void* ctBlocks[7];
  // Coder states (null until the coder first runs on this handle).
  ziq::CtEncoderState* ctState;
  ziq::WaveletEncoderState* waveletState;
  ziq::Graphic24State* g24State;
};

namespace ziq {

void* VyeAlloc(VyEHandleRecord* h, uint64_t size);
void VyeFree(VyEHandleRecord* h, void* block);
void VyeFreeAll(VyEHandleRecord* h);
// Stores the first error of the handle (a later one does not replace it).
VY_STATUS VyeSetError(VyEHandleRecord* h, VY_STATUS status);
VY_STATUS VyeSetErrorText(VyEHandleRecord* h, VY_STATUS status, const char* text);

// Settings (encoder_settings.cpp).
void VyeResetGraphicBlock(VyEHandleRecord* h);
VY_STATUS VyeApplyQuality(VyEHandleRecord* h);
void VyeSetDefaults(VyEHandleRecord* h);

// Coders. Each compresses the handle's input into h->stream / h->streamSize
// and sets h->streamReady, or returns a status (set sticky where the coder
// says so).
VY_STATUS VyeGraphic8Compress(VyEHandleRecord* h);   // graphic8.cpp
VY_STATUS VyeGraphic24Compress(VyEHandleRecord* h);  // graphic24.cpp
VY_STATUS VyeCtCompress(VyEHandleRecord* h);         // ct_coder.cpp
VY_STATUS VyeWaveletCompress(VyEHandleRecord* h);    // wavelet_coder.cpp
// The routes PHOTO, GRAPHIC, AUTO, AUTO_RETAIL and LOSSLESS: chooses a coder
// (the AUTO decision included) and runs it (coder_select.cpp).
VY_STATUS VyeRouteCompress(VyEHandleRecord* h);

// The continuous-tone coder's geometry and visual priority map, for the
// value queries of the handle (ct_coder.cpp).
VY_STATUS VyeCtPaddedSize(VyEHandleRecord* h, uint32_t* rows, uint32_t* cols);
VY_STATUS VyeCtPriorityMap(VyEHandleRecord* h, uint8_t* dest);

}  // namespace ziq
