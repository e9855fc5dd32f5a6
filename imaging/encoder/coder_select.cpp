// The routes from EncodeType to a coder, with the AUTO decision.
#include "encoder_handle.h"

namespace ziq {

VY_STATUS VyeRouteCompress(VyEHandleRecord* h) {
  (void)h;
  return VYE_CODER_NOT_AVAILABLE;
}

}  // namespace ziq
