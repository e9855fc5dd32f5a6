// The built-in codebook block of the continuous-tone coder: 4006 bytes, the
// magic "VC", six skipped bytes, then codebook records under ZIQ tags
// (entries ids 1..90 and codebook 1, entries 91..190 and codebook 2, entries
// 191..220 and codebook 3). The encoder and the decoder read the same bytes.
#pragma once

#include <cstdint>

namespace ziq {

extern const uint8_t kCtCodebookBlock[];
extern const uint32_t kCtCodebookBlockSize;

}  // namespace ziq
