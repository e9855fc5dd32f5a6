// The continuous-tone (photographic) coder.
#include "encoder_handle.h"

namespace ziq {

VY_STATUS VyeCtCompress(VyEHandleRecord* h) {
  (void)h;
  return VYE_CODER_NOT_AVAILABLE;
}

VY_STATUS VyeCtPaddedSize(VyEHandleRecord* h, uint32_t* rows, uint32_t* cols) {
  (void)h, (void)rows, (void)cols;
  return VYE_CODER_NOT_AVAILABLE;
}

VY_STATUS VyeCtPriorityMap(VyEHandleRecord* h, uint8_t* dest) {
  (void)h, (void)dest;
  return VYE_CODER_NOT_AVAILABLE;
}

}  // namespace ziq
