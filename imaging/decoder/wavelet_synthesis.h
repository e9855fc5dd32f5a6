// The synthesis filter bank of the wavelet decoder: one detail level turns
// the lower resolution and the level's HL, LH and HH bands into the next
// resolution, two rows at a time, in 16-bit fixed point with the CDF 9/7
// taps of wavelet_format.h and whole-sample symmetric extension.
#pragma once

#include <cstdint>

namespace ziq {

// One term of an output sample: the index of a band sample and the tap it
// is weighted with, the taps that the mirror folds onto the same sample
// already summed.
struct WaveletTerm {
  uint32_t index;
  int32_t tap;
};

// The terms of output position m (0 to n - 1) of a signal of n samples from
// its lowpass samples (highpass false: positions 2k, ceil(n / 2) of them,
// synthesis lowpass taps) or its highpass samples (positions 2k + 1,
// floor(n / 2) of them, synthesis highpass taps). Returns the count (at
// most 9).
uint32_t WaveletGatherTerms(uint32_t m, uint32_t n, bool highpass, WaveletTerm* terms);

// Horizontal synthesis of one band row of n outputs. low receives the vertically lowpass
// row: the lower resolution's row ll synthesised with the lowpass taps
// ((sum + 32768) >> 16), then the HL coefficients added one term at a time.
// high (when not 0) receives the vertically highpass row: the LH and HH
// coefficients added one term at a time from zero. Each added term c x t is
// rounded by itself: (c x t) >> 16 for t above 0, -((c x -t) >> 16) below.
// A band that is absent is passed as 0 and adds nothing.
void WaveletHorizontal(uint32_t n, const int16_t* ll, const int16_t* hl, const int16_t* lh,
                       const int16_t* hh, int16_t* low, int16_t* high);

// Vertical synthesis of output row m of a resolution of rows rows and
// width columns. lowRow(k) and highRow(k) give the horizontally synthesised
// band rows k (lowpass rows 0 to ceil(rows / 2) - 1, highpass rows 0 to
// floor(rows / 2) - 1). Writes 16-bit samples ((sum + 32768) >> 16) to out16,
// or, when out16 is 0, 8-bit samples ((sum + 131072) >> 18, clamped to 0 to
// 255) to out8.
struct WaveletRowSource {
  const int16_t* (*row)(void* owner, uint32_t k, bool highpass);
  void* owner;
};
void WaveletVertical(const WaveletRowSource& source, uint32_t m, uint32_t rows, uint32_t width, int16_t* out16,
                     uint8_t* out8);

}  // namespace ziq
