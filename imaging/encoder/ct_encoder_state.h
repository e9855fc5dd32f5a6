// Working state of the continuous-tone (photographic) coder: its geometry,
// planes, codebook slots and the lists that the coding passes leave for the
// stream writer. One record per handle, allocated through the handle's
// tracked allocator the first time the coder runs.
#pragma once

#include <cstdint>

#include "encoder_handle.h"

namespace ziq {

constexpr uint32_t kCtMinCols = 112, kCtMaxCols = 640, kCtMinRows = 112;
constexpr uint32_t kCtMaxStrips = 200;
constexpr uint32_t kVqMaxCodewords = 239;

// Channel flag bits.
enum : uint32_t {
  kCtChanLuma = 1,
  kCtChanChroma16 = 2,
  kCtChanVq1 = 4,
  kCtChanEnhance = 8,
  kCtChanVq3 = 16,
  kCtChanVq4 = 32,
};

enum CtSlot : uint32_t { kVq1 = 0, kVq2 = 1, kVq3 = 2, kVq4 = 3 };

struct CtGeometry {
  uint32_t rows, cols;
  uint32_t pr, pc;          // padded to multiples of 16
  uint32_t halfRows, halfCols;
  uint32_t mbRows, mbCols;  // macroblocks down and across
  uint32_t quarterRows, quarterCols;
  uint32_t blockCount;      // PR x PC / 64
  uint32_t mbCount;         // PR x PC / 256 (also the Y2 block count)
  uint32_t strips;          // strips of 32 padded rows, the last maybe 16
  uint32_t halfStrip;       // 1 when PR is not a multiple of 32
  uint32_t enhancePatterns; // 16 x the enhancement macroblocks
};

struct VqCodebook {
  uint8_t patterns[256 * 16];
  int16_t ids[256];
  uint32_t count;
};

// The lists a VQ slot keeps for the value keys and for training.
struct VqLists {
  uint8_t* source;
  uint32_t sourceCapacity, sourceCount;  // capacity in bytes, count in patterns
  uint8_t* exceptions;
  uint32_t exceptionCapacity, exceptionCount;
  uint32_t* index;
  uint32_t indexCapacity, indexCount;
};

// A growing byte list with strip separators.
struct ByteList {
  uint8_t* data;
  uint32_t size, capacity;
};

constexpr int kSquares = 511;

struct CtEncoderState {
  CtGeometry g;
  // Planes (row-major, signed 32-bit samples).
  int32_t *fullY, *fullU, *fullV;
  int32_t *y2, *u4, *v4, *u16, *v16;
  // Kept copies: with SaveMemory off, of the planes right after building;
  // with MultiplePass, of full Y at the start of every compression.
  int32_t *keptY, *keptY2, *keptU4, *keptV4, *keptU16, *keptV16;
  int32_t* keptFullY;
  bool keptFullYValid;
  bool planesFromCopies;  // the kept plane copies belong to the current input
  // Tables.
  int32_t yuv[6][256];
  // Squared byte differences, entry 255 + d for d of -255..255 (511 entries:
  // a pattern byte of 255 against a codeword byte of 0 needs the last one).
  uint32_t squares[kSquares];
  int32_t quant[64];  // zigzag order
  // Lists of one compression.
  int16_t* coef;  // 64 per Y2 block, zigzag
  int16_t *uValues, *vValues;
  ByteList vq1, vq3, vq4, enhIndex;
  bool centroidOn;
  int16_t centroid[63][200];
  uint32_t enhCount;
  uint16_t* enhList;
  uint16_t* enhPatterns;  // 16 words per pattern
  uint32_t stripCounts[kCtMaxStrips];
  uint8_t palette[768];  // Y, U, V triplets of the palette segment
  uint32_t paletteCount;
  bool paletteMade;
  // Codebooks and their lists.
  VqCodebook cb[4];
  VqLists lists[4];
  uint32_t codebookId[4];
  // Transmission of grown codebooks.
  int16_t txIds[3][256];
  uint32_t txCount[3];
  uint8_t newPatterns0[512 * 16];
  int16_t newIds0[512];
  uint32_t newCount0;
  uint8_t newPatterns1[256 * 16];
  int16_t newIds1[256];
  uint32_t newCount1;
  // Visual priority map of the current input (one byte per macroblock).
  uint8_t* priorityMap;
  bool priorityMapValid;
};

// ct_planes.cpp
VY_STATUS VyeCtSetGeometry(VyEHandleRecord* h, CtGeometry* g);
CtEncoderState* VyeCtState(VyEHandleRecord* h);
// Y, U and V of one pixel on the 10-bit scale (U = 4 Cb + 512, V = 4 (Cb +
// Cr) + 512), with the product tables of the state.
void VyeCtPixelToYuv(const int32_t yuv[6][256], uint8_t r, uint8_t g, uint8_t b, int32_t* y, int32_t* u,
                     int32_t* v);
void VyeCtBuildTables(CtEncoderState* s);
VY_STATUS VyeCtBuildPlanes(VyEHandleRecord* h, CtEncoderState* s);
// Image row `row` of the input as red, green, blue bytes; 29335 for palette
// input without a palette, 17054 for an unknown depth.
VY_STATUS VyeCtInputRow(VyEHandleRecord* h, uint32_t row, uint8_t* rgb);
void VyeDecimate2(const int32_t* in, int32_t* out, uint32_t h, uint32_t w);
void VyeDecimate4(const int32_t* in, int32_t* out, uint32_t h, uint32_t w);
void VyeCtPostFilter(const int32_t* in, int32_t* out, uint32_t h, uint32_t w, uint32_t shift);
void VyeCtFreePlanes(VyEHandleRecord* h, CtEncoderState* s, bool keepCopies);

// ct_vq.cpp
uint32_t VyeVqNearest(const uint8_t* pattern, const uint8_t* codewords, const uint32_t* squares, uint32_t count,
                      uint32_t threshold, int32_t* index);
VY_STATUS VyeCtLoadCodebooks(VyEHandleRecord* h, CtEncoderState* s);
VY_STATUS VyeResLoadCodebook(VyEHandleRecord* h, const uint8_t* res, uint32_t resSize, uint32_t serial,
                             VqCodebook* cb);
uint32_t VyeVqTrain(VyEHandleRecord* h, VqCodebook* cb, uint32_t a, uint32_t b, const uint8_t* exceptions,
                    uint32_t count, uint32_t threshold);
VY_STATUS VyeVqCodePatterns(VyEHandleRecord* h, CtEncoderState* s, const uint16_t* patterns, ByteList* out,
                            uint32_t count, uint32_t slot);
// Prepares a slot's lists for n patterns; false when out of memory.
bool VyeVqPrepareLists(VyEHandleRecord* h, CtEncoderState* s, uint32_t slot, uint32_t n);
// Keeps one coded pattern in the slot's lists.
void VyeVqKeep(VyEHandleRecord* h, CtEncoderState* s, uint32_t slot, const uint8_t* pattern, uint32_t distance,
               uint32_t number);
VY_STATUS VyeCtTrainLuma(VyEHandleRecord* h, CtEncoderState* s);
VY_STATUS VyeCtTrainColor(VyEHandleRecord* h, CtEncoderState* s);
VY_STATUS VyeCtCodebookLists(VyEHandleRecord* h, CtEncoderState* s);

// ct_passes.cpp
void VyeCtQuantTable(int32_t* table, int32_t quality);
void VyeFdct8x8(int16_t* block);
bool VyeCtCoefStats(const int16_t* coef, uint32_t blocks, int16_t tables[63][200], const int32_t* quant);
VY_STATUS VyeCtCodeLuma(VyEHandleRecord* h, CtEncoderState* s);
VY_STATUS VyeCtScaleChroma(VyEHandleRecord* h, CtEncoderState* s, bool v);
VY_STATUS VyeCtCodeChromaScaled(VyEHandleRecord* h, CtEncoderState* s, bool v);
VY_STATUS VyeCtCodeChroma(VyEHandleRecord* h, CtEncoderState* s, bool v);
VY_STATUS VyeCtCodeEnhancement(VyEHandleRecord* h, CtEncoderState* s);
bool VyeListPut(VyEHandleRecord* h, ByteList* l, uint8_t b);
void VyeListReset(ByteList* l);

// ct_stream.cpp
// One Huffman symbol of a channel with its extra bits; a group (strip or
// row) ends with symbol 0 and no extra bits, the terminator never coded.
struct CtSymbol {
  uint32_t symbol, extraBits, extra;
};
// The byte symbols of an index, gap or CSDIFF list (255 after each group
// and once more at the end) and the word symbols of TAU16 rows (0xFFFF
// after each row). Return the number of symbols written, 0 when the input
// is refused or does not fit.
uint32_t VyeByteSymbols(VyEHandleRecord* h, const uint8_t* in, uint32_t n, CtSymbol* out, uint32_t capacity);
uint32_t VyeWordSymbols(VyEHandleRecord* h, const uint16_t* in, uint32_t n, CtSymbol* out, uint32_t capacity);
VY_STATUS VyeCtWriteStream(VyEHandleRecord* h, CtEncoderState* s);
// Closed-loop DPCM of an M x N array (N at most 40) with residuals limited
// to -930..930, predicting as the decoder does.
void VyeCtDpcm(const int32_t* x, uint32_t M, uint32_t N, int32_t* residual);

extern const uint8_t kCtZigzag[64];
extern const uint8_t kCtBaseQuant[64];
extern const uint8_t kCtLevelLimits[64];

}  // namespace ziq
