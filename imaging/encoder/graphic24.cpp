// GRAPHIC24: the true-colour graphic coder.
#include "encoder_handle.h"

namespace ziq {

VY_STATUS VyeGraphic24Compress(VyEHandleRecord* h) {
  (void)h;
  return VYE_CODER_NOT_AVAILABLE;
}

}  // namespace ziq
