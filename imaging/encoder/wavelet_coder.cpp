// The wavelet coder.
#include "encoder_handle.h"

namespace ziq {

VY_STATUS VyeWaveletCompress(VyEHandleRecord* h) {
  (void)h;
  return VYE_CODER_NOT_AVAILABLE;
}

}  // namespace ziq
