// Tables of the speech coder shared by its encoder and decoder: the scalar
// LSP quantiser, the pitch delay and gain tables, the stochastic gain table,
// both stochastic codebooks, the fractional-delay interpolation filters and
// the polyphase filters of the input resampler. The constant tables are
// plain data; the rest is built once per process (BuildAudioTables).
#pragma once

#include <cstdint>

namespace ziq::audio {

constexpr int kOrder = 10;
constexpr int kFrameSamples = 240;
constexpr int kSubSamples = 60;
constexpr int kSubframes = 4;
constexpr int kDelayCount = 256;
constexpr int kCodebookValues = 1082;
constexpr int kCodewords = 512;
constexpr int kFractions = 6;  // fraction codes 0 (whole), 1..5: 1/4, 1/3, 1/2, 2/3, 3/4

extern const int kLspBits[kOrder];
extern const float kLspLevelsHz[kOrder][16];
extern const float kPitchGain[32];
extern const float kStochGain[32];
extern const float kFractionValue[kFractions];

struct AudioTables {
  // Pitch delays in increasing order: index 0 is delay 20.
  float delay[kDelayCount];
  int16_t delayWhole[kDelayCount];
  uint8_t delayFraction[kDelayCount];  // fraction code
  // Codeword k is the 60 values starting at 1022 - 2k.
  float stage1[kCodebookValues];
  float stage1Energy[kCodewords];
  float stage2[kCodebookValues];
  float stage2Count[kCodewords];
  // Interpolation taps for the value at a fraction g past a sample:
  // value = sum over j of s[i - j] * taps[j + half], at x = j + g.
  float interp8[kFractions][8];
  float interp40[kFractions][40];
  // Input resampler taps: [phase][tap], tap t applied to the sample t
  // behind the newest.
  float resample22[160][38];
  float resample11[320][19];
};

// The process-wide tables, built on first use (thread-safe).
const AudioTables& GetAudioTables();

// The fraction code of a fraction g (1/4 .. 3/4), else 0.
int FractionCode(float g);

}  // namespace ziq::audio
