// The wavelet coder's shared pieces: plane and band records, the forward
// transform, the symbol classes of the band coders and the rate
// allocation that chooses every band's quantisation step.
#pragma once

#include <cstdint>

#include "encoder_handle.h"
#include "wavelet_format.h"

namespace ziq {

// Limits and sizes of the coder (the stream's own constants are shared
// with the decoder).
constexpr uint32_t kWaveletMinSide = 64;
constexpr uint32_t kWaveletMaxSide = 1560;
constexpr uint32_t kWaveletMaxChunks = 4096;

// A band inside a transformed plane (the plane's stride is the image's
// columns). step 0 means the band is absent.
struct WaveletCoderBand {
  int16_t* first;
  uint32_t rows, cols;
  uint32_t widthClass;
  uint32_t step;
};

// One coded plane: its samples, the parameter that sets its rate, and its
// bands: LL, then for levels 4 to 1 the HL, LH and HH bands.
struct WaveletCoderPlane {
  int16_t* samples;
  float param;
  bool reduced;  // level 1 computed lowpass only
  WaveletCoderBand ll;
  WaveletCoderBand detail[12];  // level 4 HL, LH, HH, level 3 ..., level 1 HH
};

// The byte count that PutWaveletCount writes for value (0 to 32767).
inline uint32_t WaveletCountBytes(uint32_t value) { return value < 128 ? 1 : 2; }

// A growing byte string in a block of fixed capacity (the caller sizes it
// for the worst case).
struct WaveletSymbolWriter {
  uint8_t* data;
  uint32_t size, capacity;
  bool overflow;
  void Byte(uint32_t b) {
    if (size >= capacity) {
      overflow = true;
      return;
    }
    data[size++] = static_cast<uint8_t>(b);
  }
  void Word(uint32_t w) {
    Byte(w & 0xFF);
    Byte((w >> 8) & 0xFF);
  }
};

// Symbols of a zero-residual run (1 to 65535) and of a nonzero residual in
// the given class, as the LL band and the rate model write them.
void PutClassRun(WaveletSymbolWriter& w, const WaveletSymbolClass& c, uint32_t run);
void PutClassValue(WaveletSymbolWriter& w, const WaveletSymbolClass& c, int32_t m);

// Forward transform of a plane of rows x cols samples, four levels, in
// place; temp holds WaveletTempSamples(rows, cols) samples.
uint64_t WaveletTempSamples(uint32_t rows, uint32_t cols);
void WaveletForward(int16_t* plane, uint32_t rows, uint32_t cols, bool reduced, int16_t* temp);
// Fills in the band geometry of a transformed plane.
void WaveletBandLayout(WaveletCoderPlane* p, uint32_t rows, uint32_t cols);

// Quantisation of a detail sample with step q (not 0).
int32_t WaveletQuantise(int32_t s, uint32_t q);

// Codes the LL band (rows x cols from first, row stride) with step q in the
// closed loop of the coder: every sample but (0, 0) is replaced by its
// reconstruction. Symbols (width class 2) go to w; rowEnds (optional, rows
// entries) receives the symbol bytes after column 0 and row 0 and after each
// later row. halfInteger: the threshold is q / 2 truncated (the rate model)
// rather than q / 2 exactly. Returns the sum of squared reconstruction
// errors.
double WaveletCodeLL(int16_t* first, uint32_t rows, uint32_t cols, uint32_t stride, uint32_t q, bool halfInteger,
                     WaveletSymbolWriter& w, uint32_t* rowEnds);

// Rate allocation: fills in the LL step and the detail steps of a plane.
// Returns 0, VYE_NO_MEMORY or VYE_KEY_UNKNOWN (a trial coding failed).
VY_STATUS WaveletAllocate(VyEHandleRecord* h, WaveletCoderPlane* p, uint32_t rows, uint32_t cols);

// The coder's state kept in the handle between calls: the statistics of the
// last compression, for tests and the benchmark.
struct WaveletEncoderState {
  uint32_t planes;
  uint32_t divisor;
  uint32_t chunks;
  uint32_t llStep[3];
  uint32_t steps[3][12];
};

}  // namespace ziq
