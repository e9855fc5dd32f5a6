// The continuous-tone (photographic) decoder.
#include "segment_decoders.h"

namespace ziq {

// Without a segment handler the context refuses the family's streams as
// not supported.
const SegmentDecoderOps kCtDecoderOps = {nullptr, nullptr, nullptr};

}  // namespace ziq
