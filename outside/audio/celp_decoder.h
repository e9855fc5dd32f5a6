// The decoder of the speech coder's blocks: the mirror of the encoder's
// excitation and LPC synthesis, frame by frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_lpc.h"

namespace ziqsnd {

struct CelpDecoder {
  int mode;
  int firstSubframe;
  float lspPrev[ziq::audio::kOrder];
  float exc[ziq::audio::kHistory + ziq::audio::kSubSamples];
  float synMem[ziq::audio::kOrder];
};

void CelpDecoderInit(CelpDecoder* d, int coderMode);

enum class BlockResult { kFrames, kEnd, kShort, kBad };

// Decodes the block at data[0..size): its frames' samples go to out (at
// most 1920), *samples says how many, *used the block's bytes.
BlockResult DecodeBlock(CelpDecoder* d, const uint8_t* data, size_t size, float* out, int* samples, size_t* used);

}  // namespace ziqsnd
