// Coder selection: the routes from EncodeType to a coder and the AUTO
// decision tree with its colour count, grey test and test encodings.
#pragma once

#include <cstdint>

#include "encoder_handle.h"

namespace ziq {

// The coders a route can choose; the values are the AUTO decision codes.
enum AutoCoder : uint32_t {
  kAutoCoderCT = 0,
  kAutoCoderGraphic8 = 1,
  kAutoCoderGraphic24 = 2,
  kAutoCoderWavelet = 3,
};

// The routes: each settles the quality index (applying the presets when it
// changes it) and names the coder in *coder. VYE_NOT_READY without input.
VY_STATUS VyeRoutePhoto(VyEHandleRecord* h, uint32_t* coder);
VY_STATUS VyeRouteGraphic(VyEHandleRecord* h, uint32_t* coder);
VY_STATUS VyeRouteLossless(VyEHandleRecord* h, uint32_t* coder);
// The AUTO and AUTO_RETAIL decision: fills the handle's AUTO record (reason
// text, sizes of the test streams, colour count, decision).
VY_STATUS VyeAutoDecide(VyEHandleRecord* h, uint32_t* coder);

// Runs the chosen coder on the handle's input.
VY_STATUS VyeRunCoder(VyEHandleRecord* h, uint32_t coder);

// Colour count of the handle's image into autoRec.colorCount (at most 260
// for true colour, where counting stops).
VY_STATUS VyeCountColors(VyEHandleRecord* h);
// Distinct colours of a 24-bit image, counting stopped at the 261st (the
// answer is then 260). work: 32 KB.
uint32_t VyeCountTrueColors(const uint8_t* image, uint32_t rows, uint32_t cols, uint32_t rowBytes, void* work);
// 1 for a palette image whose coder palette is grey (components equal
// after dropping their lowest bit), else 0.
uint32_t VyeIsGreyPalette(const VyEHandleRecord* h);
// One GRAPHIC8 test encoding of a sample of the image with colour
// tolerance t; its stream becomes the AUTO record's test stream.
VY_STATUS VyeAutoTestEncode(VyEHandleRecord* h, int32_t tolerance);

}  // namespace ziq
