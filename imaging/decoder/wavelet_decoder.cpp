// The wavelet decoder.
#include "segment_decoders.h"

namespace ziq {

// Without a segment handler the context refuses the family's streams as
// not supported.
const SegmentDecoderOps kWaveletDecoderOps = {nullptr, nullptr, nullptr};

}  // namespace ziq
