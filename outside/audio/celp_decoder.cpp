// Decodes coded blocks: leading code, frames, excitation, synthesis.
#include "celp_decoder.h"

#include <cstring>

namespace ziqsnd {

using namespace ziq::audio;

void CelpDecoderInit(CelpDecoder* d, int coderMode) {
  std::memset(d, 0, sizeof(*d));
  d->mode = coderMode;
  d->firstSubframe = 1;
  InitialLsp(d->lspPrev);
  GetAudioTables();
}

BlockResult DecodeBlock(CelpDecoder* d, const uint8_t* data, size_t size, float* out, int* samples, size_t* used) {
  *samples = 0;
  *used = 0;
  if (size == 0) return BlockResult::kShort;
  AudioBitReader r{data, size};
  int code = 0, frames = 0;
  ReadLeadingCode(r, &code, &frames);
  if (r.failed) return BlockResult::kShort;
  if (code == 32768) {
    *used = 1;
    return BlockResult::kEnd;
  }
  // Only the codes this encoder writes carry frames we can decode.
  if ((code != 1 && code != 8 && code != 3) || frames > 8) return BlockResult::kBad;
  for (int f = 0; f < frames; ++f) {
    FrameParams p;
    if (!UnpackFrame(r, d->mode, &p)) return BlockResult::kShort;
    float lspQ[kOrder];
    DequantizeLsp(p.lsp, lspQ);
    for (int s = 0; s < kSubframes; ++s) {
      float lspS[kOrder];
      InterpolateLsp(d->lspPrev, lspQ, s, lspS);
      Predictor pc;
      LspToPredictor(lspS, &pc);
      float exc[kSubSamples];
      BuildExcitation(d->exc + kHistory, d->mode, p, s, d->firstSubframe != 0, exc);
      std::memmove(d->exc, d->exc + kSubSamples, sizeof(float) * kHistory);
      d->firstSubframe = 0;
      SynthesisFilter(pc, exc, out + *samples, kSubSamples, d->synMem);
      *samples += kSubSamples;
    }
    std::memcpy(d->lspPrev, lspQ, sizeof(lspQ));
  }
  *used = r.Bytes();
  return BlockResult::kFrames;
}

}  // namespace ziqsnd
