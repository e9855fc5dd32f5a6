// The ZIQ image decoder (Ziqdec.dll).
//
// A caller makes a decompressor from a VyDecompressParams record, feeds the
// stream in blocks of any size with VyDecompressImageBlock, reads progress
// with VyGetDecompressInfo, takes the bitmap with VyGetImage and frees the
// decompressor with VyDecompressDone. Every call returns a VY_STATUS: 0 on
// success, else one of the VYD_* codes below. Errors are sticky: after the
// first error of a feed every later feed, VyGetImage and VyGetMask return
// it.
//
// Ownership: the decompressor owns its bitmaps until the caller takes one
// with VyGetImage or VyGetMask; from then on the caller owns that block.
// Records that carry a size field are copied up to min(size, sizeof record).
#pragma once

#include "ziq_types.h"

// Status codes. Bits 12 to 15 give the class: 1 progress, 2 memory,
// 4 parameter or call order, 5 unsupported, 6 bad or short data,
// 7 internal, 8 call order of the lossless engine.
enum : uint32_t {
  VYD_OK = 0,
  VYD_BUSY = 0x112E,
  VYD_HEADER_READY = 0x113E,   // internal: a band of rows is ready
  VYD_NEED_DATA = 0x113F,      // internal: all input taken, more needed
  VYD_IMAGE_DONE = 0x1140,     // internal: the image is complete
  VYD_NO_READER = 0x1147,
  VYD_NO_MEMORY = 0x212C,
  VYD_BAD_PARAM = 0x412D,
  VYD_NO_HEADER_YET = 0x4133,
  VYD_BAD_GAMMA = 0x414B,
  VYD_FRAME_DONE = 0x414C,     // internal: a frame is complete
  VYD_BAD_HANDLE = 0x416F,
  VYD_BAD_VERSION = 0x5134,
  VYD_BAD_SUBVERSION = 0x5135,
  VYD_NOT_SUPPORTED = 0x514A,
  VYD_BAD_DATA = 0x6130,
  VYD_TOO_SHORT = 0x6137,
  VYD_SHORT_DATA = 0x6138,
  VYD_UNSUPPORTED_VARIANT = 0x6148,
  VYD_UNKNOWN_FORMAT = 0x6149,
  VYD_INTERNAL = 0x7131,
  VYD_PARTITION_OPEN = 0x8145,
};

// Decode flags (VyDecompressParams.flags).
enum : uint32_t {
  VY_DECODE_DITHER = 0x1,
  VY_DECODE_MAP_PALETTE = 0x2,
  VY_DECODE_MINIATURE = 0x4,
  VY_DECODE_FULL = 0x8,
  VY_DECODE_BACKGROUND = 0x10,
  VY_DECODE_LAYERS = 0x40,
  VY_DECODE_ONE_BLOCK = 0x80,
  VY_DECODE_MASK = 0x100,
  VY_DECODE_FORCED_TAG = 0x200,
  VY_DECODE_GAMMA = 0x400,
  VY_DECODE_TRANSPARENT_INDEX = 0x1000,
  VY_DECODE_FRAMES = 0x4000,
};

// The caller's parameters. palette points at count entries of 4 bytes
// (red, green, blue, reserved) and is only read during the call.
struct VyDecompressParams {
  uint32_t size;
  uint32_t outputBits;      // 4, 8, 16, 24 or 32
  uint32_t flags;           // VY_DECODE_*
  const uint8_t* palette;   // for output bits of 8 or fewer; 0 = none
  uint32_t paletteCount;
  uint32_t level;           // above 7 turns VY_DECODE_LAYERS on
  uint32_t withhold;
  uint32_t regionFlags;     // 0 whole image; 1 larger side, 2 columns, 4 rows
  uint32_t regionSize;
  uint32_t regionColumns;
  uint32_t regionRows;
  uint32_t background;      // 0x00BBGGRR, with VY_DECODE_BACKGROUND
  uint32_t reserved;
  uint32_t forcedTag;       // with VY_DECODE_FORCED_TAG
  uint32_t imageGamma;      // with VY_DECODE_GAMMA: hundredths, 100 to 250
  uint32_t displayGamma;
  uint32_t transparentIndex;  // with VY_DECODE_TRANSPARENT_INDEX
};

// Progress record (size-prefixed).
struct VyDecompressInfo {
  uint32_t size;
  uint32_t errorFlag;
  uint32_t imageComplete;
  uint32_t rowsReady;
  uint32_t bytesConsumed;
  int32_t bandLeft, bandTop, bandRight, bandBottom;      // inclusive
  int32_t unionLeft, unionTop, unionRight, unionBottom;  // exclusive
  uint32_t paletteMode;
  uint32_t lastError;
  uint32_t formatTag;
  uint32_t paletteCount;
  uint32_t transparentIndex;  // 0xFFFF none
  uint32_t screenFlag;
  uint32_t screenValue;
  uint32_t frameComplete;
  uint32_t reserved1;
  uint32_t frameValue;
  uint32_t frameModeBits;
  uint32_t reserved2;
  int32_t frameLeft, frameTop, frameRight, frameBottom;
  uint32_t backgroundPresent;
  uint8_t background[4];      // bits 16-23, 8-15, 0-7 of the value, then 0
  uint32_t screenRows;
  uint32_t screenColumns;
};

// What a stream holds, without decoding it (size-prefixed).
struct VyImageInfo {
  uint32_t size;
  uint32_t version;
  uint32_t subVersion;
  uint32_t valid;
  uint32_t rows;
  uint32_t columns;
  uint32_t paletteBased;
  uint32_t severalImages;
  uint32_t formatTag;
  uint32_t bitsPerPixel;
  uint32_t screenFlag;
  uint32_t screenValue;
  uint32_t screenRows;
  uint32_t screenColumns;
};


struct VyDecompressContext;
struct VyLosslessDecoder;

// Progress of the lossless engine; also the record of
// VyLosslessDecompressQuery. size must be sizeof(VyLosslessStatus).
struct VyLosslessStatus {
  uint16_t size;
  int16_t window;             // -1 stored
  uint32_t compressedSize;    // 0 until the block's last byte is produced
  uint32_t inputTotal;        // since the block or partition began
  uint32_t inputLast;         // by the last call
  uint32_t blockLength;
  uint32_t outputTotal;
  uint32_t outputLast;
};
typedef VyLosslessStatus VyLosslessBlockInfo;

// Installs the allocator pair for every later allocation; returns 0.
ZIQ_API VY_STATUS VySetMemCallbacks(VyAllocFn alloc, VyFreeFn free);
// Makes a decompressor; *out is 0 on failure. Free with VyDecompressDone.
ZIQ_API VY_STATUS VyInitDecompress(HGLOBAL* out, const VyDecompressParams* params);
// Makes a context that prepares the palette mapping once for several
// decompressors; it must outlive them. Free with VyDestroyDecompressContext.
ZIQ_API VY_STATUS VyCreateDecompressContext(VyDecompressContext** out, const VyDecompressParams* params);
ZIQ_API VY_STATUS VyCreateDecompressor(HGLOBAL* out, const VyDecompressContext* context,
                                       const VyDecompressParams* params);
ZIQ_API VY_STATUS VyDestroyDecompressContext(VyDecompressContext* context);
// Feeds count bytes; *rowsReady is 1 when rows were written into the bitmap.
ZIQ_API VY_STATUS VyDecompressImageBlock(HGLOBAL h, const uint8_t* bytes, uint32_t count, uint32_t* rowsReady);
ZIQ_API VY_STATUS VyGetDecompressInfo(HGLOBAL h, VyDecompressInfo* info);
// Hands out the image bitmap (a PackedDib); the caller then owns the block.
ZIQ_API VY_STATUS VyGetImage(HGLOBAL h, HGLOBAL* dib);
ZIQ_API VY_STATUS VyGetImageHandleDIB(HGLOBAL h, HGLOBAL* dib);
ZIQ_API VY_STATUS VyGetMask(HGLOBAL h, HGLOBAL* dib);
ZIQ_API VY_STATUS VyGetMaskDIB(HGLOBAL h, HGLOBAL* dib);
// Frees the decompressor and every bitmap not handed out.
ZIQ_API VY_STATUS VyDecompressDone(HGLOBAL h);
// Frees a bitmap taken with VyGetImage or VyGetMask once the caller is done
// with it (the library's global blocks are freed by the library). 0, or
// VYD_BAD_HANDLE for 0.
ZIQ_API VY_STATUS VyGlobalFree(HGLOBAL block);
ZIQ_API VY_STATUS VyDestroyDecompressor(HGLOBAL h);
ZIQ_API VY_STATUS VyGetImageInfo(const uint8_t* bytes, uint32_t count, VyImageInfo* info);
ZIQ_API VY_STATUS VyQueryZiqImage(const uint8_t* bytes, uint32_t count);
ZIQ_API VY_STATUS VyGetMiniatureOffset(const uint8_t* bytes, uint32_t count, uint32_t* offset);
// *out points at a static table; the caller does not free it.
ZIQ_API VY_STATUS VyGetDecompressCaps(const VyFormatCaps** out);
// Writes "1.2"; the buffer must hold at least 8 bytes.
ZIQ_API VY_STATUS VyGetDecoderVersion(char* text);
ZIQ_API VY_STATUS VySetDebug(HGLOBAL h, uint32_t value);
ZIQ_API VY_STATUS VySetDecompressResourceBuffer(void* a, uint32_t b);
ZIQ_API VY_STATUS VyGetMiniatureDIB(HGLOBAL h, HGLOBAL* dib);
ZIQ_API VY_STATUS VyNewDIBDepth(HGLOBAL a, uint32_t b, uint32_t c, void* d, uint32_t e, HGLOBAL* f);
ZIQ_API VY_STATUS VyGetOptimalPalette(HGLOBAL a, void* b, uint32_t c);

// The lossless engine on its own. A decoder is allocated with the allocator
// pair and freed with VyLosslessDecompressDestroy.
ZIQ_API VY_STATUS VyLosslessDecompressCreate(VyLosslessDecoder** out);
ZIQ_API VY_STATUS VyLosslessDecompressDestroy(VyLosslessDecoder* decoder);
ZIQ_API VY_STATUS VyLosslessDecompressReset(VyLosslessDecoder* decoder);
ZIQ_API VY_STATUS VyLosslessDecompressBlock(VyLosslessDecoder* decoder, const uint8_t* input, uint32_t inputSize,
                                            uint8_t* output, uint32_t outputRoom, VyLosslessStatus* status);
ZIQ_API VY_STATUS VyLosslessDecompressPartitionReset(VyLosslessDecoder* decoder);
ZIQ_API VY_STATUS VyLosslessDecompressQuery(const uint8_t* bytes, uint32_t count, VyLosslessBlockInfo* info);
