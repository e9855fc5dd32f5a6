// The transfer service as far as the client asks it: no transfer runs
// through this stand-in; it estimates how long one would take.
#include "keeper_internal.h"
#include "qel/services.h"
#include "qelkeeper.h"

namespace qelkeeper {

namespace {

QelWord IsActive(const QelWord*, uint32_t) { return 0; }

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

}  // namespace qelkeeper

void QelkeeperSetSpeed(uint32_t bitsPerSecond) { qelkeeper::g_speed = bitsPerSecond; }
