// The communications library stand-in (see qelwire.h): start, status bits
// and the delivery of host packets to the bus.
#include "qel/bus.h"
#include "qelwire.h"
#include "wire_internal.h"

namespace {

struct WireState {
  GlobalEnv* env = nullptr;
  uint32_t flags = 0;
};

WireState g_wire;

}  // namespace

namespace qelwire {

GlobalEnv* Env() { return g_wire.env; }

}  // namespace qelwire

void QelwireInit(GlobalEnv* env) {
  g_wire.env = env;
  qelwire::NetworkInit();
}

void QelwireSetFlags(uint32_t mask) { g_wire.flags |= mask; }

void QelwireClearFlags(uint32_t mask) { g_wire.flags &= ~mask; }

uint32_t QelwireGetFlags(void) { return g_wire.flags; }

QelWord QelwireDeliverPacket(const uint8_t* packet, uint32_t length) {
  if (packet == nullptr || length < 2) return 0;
  uint16_t token = static_cast<uint16_t>(packet[0] | (packet[1] << 8));
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, token, &result, 2, packet + 2, length - 2);
}
