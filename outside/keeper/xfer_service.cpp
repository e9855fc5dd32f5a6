// The transfer service as far as the client asks it: no transfer runs
// through this stand-in.
#include "keeper_internal.h"
#include "qel/services.h"

namespace qelkeeper {

namespace {

QelWord IsActive(const QelWord*, uint32_t) { return 0; }

const MessageRow kRows[] = {
    {MSG_XFER_IS_ACTIVE, IsActive},
};

}  // namespace

QelWord XferServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  return Dispatch(kRows, sizeof kRows / sizeof kRows[0], msg, result, nargs, args);
}

}  // namespace qelkeeper
