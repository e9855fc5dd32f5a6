// The transfer service as far as the client asks it: whether a transfer
// runs (none does unless a test says so), and the stop the external
// interface tool asks for with atom 0 of the transfer protocol, recorded.
#include "keeper_internal.h"
#include "qel/services.h"
#include "qelkeeper.h"

namespace qelkeeper {

namespace {

QelWord g_active = 0;
uint32_t g_stops = 0;

QelWord IsActive(const QelWord*, uint32_t) { return g_active; }

const MessageRow kRows[] = {
    {MSG_XFER_IS_ACTIVE, IsActive},
};

}  // namespace

QelWord XferServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  return Dispatch(kRows, sizeof kRows / sizeof kRows[0], msg, result, nargs, args);
}

// Atom 0 of the transfer protocol stops the transfer under way; the atom
// passes on to any other handler.
QelWord XferAtomHandler(uint32_t atom, uint32_t*, uint32_t, const QelWord*) {
  if (atom == 0) {
    ++g_stops;
    g_active = 0;
  }
  return 0;
}

void XferServiceReset() {
  g_active = 0;
  g_stops = 0;
}

}  // namespace qelkeeper

void QelkeeperSetTransferActive(QelWord active) { qelkeeper::g_active = active; }
uint32_t QelkeeperTransferStops(void) { return qelkeeper::g_stops; }
