// The speech coder's analysis: per frame of 240 samples the LPC and LSPs,
// per subframe of 60 the adaptive codebook and the stochastic stages,
// found by analysis by synthesis in the perceptually weighted domain.
#pragma once

#include <cstdint>

#include "audio_lpc.h"

namespace ziq::audio {

// Everything the coder keeps between frames; lives in the caller's work
// area (plain data, cleared to zero before CoderInit).
struct CoderState {
  int32_t coderMode;   // 0, 1, 2
  int32_t mode2Level;  // 0..9
  int32_t stage1Count;
  int32_t candidates;
  int32_t fastSearch;
  int32_t firstSubframe;
  int32_t prevDelay;
  float prevFrame[kFrameSamples];  // the previous frame (the coder runs 120 samples behind)
  float lspPrev[kOrder];           // the previous frame's quantised LSPs
  float exc[kHistory + kSubSamples];
  float firMem[kOrder];  // A(z) over the speech
  float wMem[kOrder];    // weighting filter 1/A(z/0.85) over the residual
  float zMem[kOrder];    // the same filter over the chosen excitation
};

// Sets the coder up for a mode; searchOption < 0 when the option flag is
// not given.
void CoderInit(CoderState* st, int coderMode, int mode2Level, int searchOption);

// Codes one frame of 240 new samples; 0 or an internal-check status.
int32_t CodeFrame(CoderState* st, const float* frame, FrameParams* out);

}  // namespace ziq::audio
