// Routines of the speech coder that its encoder and decoder share: linear
// prediction and line spectral pairs, the LSP quantiser, the adaptive
// codebook vector, the frame's parameters and their bit layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_tables.h"

namespace ziq::audio {

// Samples of excitation history kept for the adaptive codebook: the
// longest delay, the interpolation reach and a margin.
constexpr int kHistory = 192;

// Predictor A(z) = pc[0] + pc[1] z^-1 + ... + pc[10] z^-10 with pc[0] = 1;
// synthesis is 1 / A(z).
struct Predictor {
  float pc[kOrder + 1];
};

// LPC of 240 samples: Hamming window, autocorrelation to lag 10, Levinson
// recursion, bandwidth expansion by 0.98. False when the set is unstable
// (a reflection coefficient of magnitude above 1) or the frame is silent.
bool LpcFromFrame(const float* samples, Predictor* out);
// Line spectral pairs as fractions of the sampling rate (0 .. 0.5),
// increasing. False when ten roots are not found.
bool PredictorToLsp(const Predictor& p, float lsp[kOrder]);
void LspToPredictor(const float lsp[kOrder], Predictor* out);
// Nearest levels of the scalar quantiser, each kept above the one before.
void QuantizeLsp(const float lsp[kOrder], int index[kOrder]);
void DequantizeLsp(const int index[kOrder], float lsp[kOrder]);
// The LSPs of subframe s (0..3): w = 7/8, 5/8, 3/8, 1/8 of the previous set.
void InterpolateLsp(const float prev[kOrder], const float cur[kOrder], int subframe, float out[kOrder]);
// The quantised LSPs a coder starts from.
void InitialLsp(float lsp[kOrder]);

// Builds the adaptive codebook vector of delay index d into buf[0..59];
// buf[-kHistory..-1] holds the excitation history (the newest last). taps8
// chooses the short interpolation filters of the search.
void AdaptiveVector(float* buf, int delayIndex, bool taps8);
// Codeword k of a stochastic codebook (60 values).
inline const float* Codeword(const float* book, int k) { return book + (1022 - 2 * k); }

// 1 / A(z) over n samples with a memory of the last 10 outputs (mem[0] the
// newest); x and y may be the same.
void SynthesisFilter(const Predictor& p, const float* x, float* y, int n, float mem[kOrder]);
// A(z) (FIR) over n samples with a memory of the last 10 inputs.
void AnalysisFilter(const Predictor& p, const float* x, float* y, int n, float mem[kOrder]);
// A(z / gamma).
Predictor Expand(const Predictor& p, float gamma);

// Window start of a 6-bit delay difference after the previous index.
int DeltaWindowStart(int prevIndex);

struct FrameParams {
  int lsp[kOrder];
  int delay[kSubframes];  // absolute delay index 0..255
  int pitchGain[kSubframes];
  int flag[kSubframes];  // coder mode 2: stochastic stages used
  int cb1[kSubframes];   // stage-1 codeword (511 when skipped)
  int g1[kSubframes];    // stage-1 gain index (16 when skipped)
  int cb2[kSubframes];
  int g2[kSubframes];
};

// Bits of one frame in a coder mode.
int FrameBits(int mode, const FrameParams& f);

// Most-significant-bit-first bits over a bounded buffer.
struct AudioBitWriter {
  uint8_t* data;
  size_t capacity;
  size_t bitPos = 0;
  bool overflow = false;
  void Put(uint32_t value, int n);
  size_t Bytes() const { return (bitPos + 7) / 8; }
};
struct AudioBitReader {
  const uint8_t* data;
  size_t size;
  size_t bitPos = 0;
  bool failed = false;
  uint32_t Get(int n);
  uint32_t Peek(int n) const;  // zero bits past the end
  size_t Bytes() const { return (bitPos + 7) / 8; }
};

void PackFrame(AudioBitWriter& w, int mode, const FrameParams& f);
// False when the bits run out or a field is out of range.
bool UnpackFrame(AudioBitReader& r, int mode, FrameParams* f);

// Reads a block's leading code: the code value and the frames it announces.
void ReadLeadingCode(AudioBitReader& r, int* code, int* frames);

// The decoder side of a subframe: adds the excitation of the parameters to
// buf (as AdaptiveVector) and returns it in exc[0..59].
void BuildExcitation(float* buf, int mode, const FrameParams& f, int subframe, bool firstSubframe, float* exc);

}  // namespace ziq::audio
