// The transfer service as far as the client asks it: whether a transfer
// runs (none does unless a test says so), the stop the external interface
// tool asks for with atom 0 of the transfer protocol, recorded, and how long
// a transfer would take.
#include "keeper_internal.h"
#include "qel/services.h"
#include "qelkeeper.h"

namespace qelkeeper {

namespace {

QelWord g_active = 0;
uint32_t g_stops = 0;

QelWord IsActive(const QelWord*, uint32_t) { return g_active; }

// The connection's speed in bits per second; 0 for a network connection.
uint32_t g_speed = 0;
// A network connection is taken to carry a million bits a second.
constexpr uint64_t kNetworkBitsPerSecond = 1000000;

// 14 (size in bytes): the minutes the transfer takes, rounded up.
QelWord EstimateMinutes(const QelWord* args, uint32_t) {
  const uint64_t rate = g_speed != 0 ? g_speed : kNetworkBitsPerSecond;
  const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(args[0])) * 8;
  return static_cast<QelWord>((bits + rate * 60 - 1) / (rate * 60));
}

QelWord Speed(const QelWord*, uint32_t) { return g_speed; }

const MessageRow kRows[] = {
    {MSG_XFER_IS_ACTIVE, IsActive},
    {14, EstimateMinutes},
    {15, Speed},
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
void QelkeeperSetSpeed(uint32_t bitsPerSecond) { qelkeeper::g_speed = bitsPerSecond; }
