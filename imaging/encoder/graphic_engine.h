// The plane coding engine of the graphic coders: string matching of rows
// against the bytes already coded (within a colour tolerance), and the
// writers of the coded palette, the stored block and the data segments.
#pragma once

#include <cstdint>

#include "encoder_handle.h"
#include "graphic_format.h"

namespace ziq {

// Engine failures (the coders keep them as the handle's status).
enum : uint32_t {
  kEngineParamsRefused = 29,
  kEnginePaletteRefused = 1,
  kEngineCodeFailed = 28,
  kEngineBadRowCount = 30,
};

// A token: a literal (its byte), a copy (bit 31, candidate value v in bits
// 0-12, length - L0 in bits 13-28), or the end of a row.
constexpr uint32_t kTokenCopy = 0x80000000u;
constexpr uint32_t kTokenRowEnd = 0xFFFFFFFFu;

struct GraphicEncoder {
  GraphicParams params;
  uint32_t stride, history, windowRows;
  bool hasPalette;
  uint32_t paletteCount;
  uint8_t palette[256 * 3];  // green, blue, red, quantised
  uint32_t* distance;        // 256 x 256 (palette only)
  uint8_t* window;
  uint32_t windowSize, pos;
  int64_t planeStart;
  uint32_t rowsDone;
  CandidateList list;
  uint8_t* scratch;
  uint32_t* tokens;
  uint64_t tokenCount, tokenCapacity;
  // With a predictor the window holds residuals; above is the previous
  // reconstructed row (zero before the first), recon the current one.
  uint8_t* above;
  uint8_t* recon;
  uint8_t* source;
  // Rows per data segment when the coder asks for fewer than the header's
  // chunk (0: the header's).
  uint32_t segmentRows;
};

// Sets up an engine for a plane of params (as a header states them); the
// palette (green, blue, red entries) is quantised to its bits. transparent:
// the transparent index or 0xFFFFFFFF. Returns 0 or a failure.
uint32_t GraphicEncoderInit(VyEHandleRecord* h, GraphicEncoder* e, const GraphicParams& params,
                            uint32_t windowRows, const GraphicPalette* palette, uint32_t transparent);
void GraphicEncoderFree(VyEHandleRecord* h, GraphicEncoder* e);
// Clears the predictor (in the engine and in *params) when the plane's
// horizontal differences do not fall off as a smooth picture's do.
void GraphicTestPredictor(GraphicEncoder* e, GraphicParams* params, const uint8_t* rows, uint32_t rowStep,
                          uint32_t rowCount);
// Codes rowCount rows of the plane into the token list.
uint32_t GraphicMatchRows(GraphicEncoder* e, const uint8_t* rows, uint32_t rowStep, uint32_t rowCount);

// The payloads of one coded plane.
struct GraphicPlaneOutput {
  uint8_t* palette;  // coded palette (mode 0), or null
  uint32_t paletteLength;
  uint8_t* stored;
  uint32_t storedLength;
  uint8_t* data;  // the data segments' payloads, one after another
  uint32_t dataLength;
  uint32_t segmentCount;
  uint32_t* segmentLengths;
};

// Writes the palette (when the plane has a coded palette), the stored
// block and the data segments. Returns 0 or a failure.
uint32_t GraphicWritePlane(VyEHandleRecord* h, GraphicEncoder* e, const GraphicPalette* palette,
                           GraphicPlaneOutput* out);
void GraphicPlaneOutputFree(VyEHandleRecord* h, GraphicPlaneOutput* out);

// Packs count entries (green, blue, red) with the given bits into a coded
// palette; returns its length, 0 when refused.
uint32_t PackGraphicPalette(const uint8_t* entries, uint32_t count, const uint32_t bits[3], uint8_t* out);

}  // namespace ziq
