// The one rounding rule of the continuous-tone coder's TAU16 prediction,
// shared by the encoder and the decoder so that both sides predict alike.
#pragma once

#include <cstdint>

namespace ziq {

// Mean of two reconstructed neighbours (left and above), halves rounded away
// from zero: (s + 1) / 2 for s >= 0 and (s - 1) / 2 for s < 0, divisions
// truncating toward zero. A formula that adds 1 for negative sums too would
// round -1.5 to -1 on one side and -2 on the other, and the DC and chroma
// values would drift apart row by row.
inline int32_t CtTau16Mean(int32_t left, int32_t up) {
  int32_t s = left + up;
  return s >= 0 ? (s + 1) / 2 : (s - 1) / 2;
}

}  // namespace ziq
