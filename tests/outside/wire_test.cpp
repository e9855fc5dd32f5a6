// The communications library stand-in: flags and packet delivery.
#include <gtest/gtest.h>

#include <string>

#include "qel/bus.h"
#include "qelwire.h"

namespace {

std::string g_packet;
uint32_t g_token = 0;

QelWord TokenRecorder(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  g_token = msg;
  g_packet.assign(reinterpret_cast<const char*>(args[0]), nargs == 2 ? args[1] : 0);
  *result = 1;
  return 9;
}

TEST(Wire, PacketReachesTheBusAsATokenBroadcast) {
  ToolRegister(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TokenRecorder, "test", 0);
  // A token that no part of the core claims (the atom-stream tokens are the
  // engine's).
  const uint8_t packet[] = {'Z', 'q', 1, 2, 3};
  EXPECT_EQ(QelwireDeliverPacket(packet, sizeof packet), 9u);
  EXPECT_EQ(g_token, 0x715Au);  // first character in the low byte
  EXPECT_EQ(g_packet, std::string("\x01\x02\x03", 3));
  g_token = 0;
  EXPECT_EQ(QelwireDeliverPacket(packet, 1), 0u);
  EXPECT_EQ(g_token, 0u);
  ToolUnRegister(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TokenRecorder);
}

TEST(Wire, KeepsEnvAndFlags) {
  GlobalEnv* env = GetGlobalEnv();
  QelwireInit(env);
  QelwireSetFlags(QELWIRE_FLAG_STAGE4 | QELWIRE_FLAG_CLEARED_ON_PORT_OPEN);
  QelwireClearFlags(QELWIRE_FLAG_CLEARED_ON_PORT_OPEN);
  EXPECT_EQ(QelwireGetFlags(), static_cast<uint32_t>(QELWIRE_FLAG_STAGE4));
  // Connected means a link runs (tests/connection has the link's tests).
  EXPECT_EQ(QelwireIsConnected(), 0u);
}

}  // namespace
