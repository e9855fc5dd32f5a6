// The dial-up IP stack as the driver binds it: every function's answer
// when the stack is not started, when it is, and when the library lacks the
// function (the partial build of the stand-in).
#include "modem_world.h"
#include "ppp_binding.h"
#include "qelipstack.h"

namespace conntest {
namespace {

using namespace qelport;

struct Answers {
  int64_t csl, jstart, connected, toHost, write, writeString, status, disconnect, hangup, release, tunnel, filtered,
      dns;
};

Answers AskAll() {
  char name[QELIPSTACK_SCRIPT_NAME_SIZE] = "QELnet";
  const uint8_t bytes[] = {'x'};
  return Answers{PppCslSelector("QELnet", name),
                 PppJStart(9, 28800),
                 PppIsConnected(),
                 PppConnectToHostIndirect("2125551234", "127.0.0.1", 7),
                 PppWrite(bytes, 1),
                 PppWriteString(bytes, 1),
                 PppGetConnectStatus(),
                 PppDisconnectFromHost(),
                 PppHangup(),
                 PppReleasePort(),
                 PppEnableSupertunnel(),
                 PppSetFilteredConnection(1),
                 PppFudgeDns()};
}

std::string Row(const Answers& a) {
  std::string out;
  for (int64_t v : {a.csl, a.jstart, a.connected, a.toHost, a.write, a.writeString, a.status, a.disconnect, a.hangup,
                    a.release, a.tunnel, a.filtered, a.dns}) {
    out += std::to_string(v) + " ";
  }
  return out;
}

class PppTest : public ModemWorld {
 protected:
  void UseStack(const char* file) {
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/" + file, app_.host() + "/Qelipstack.dll",
                               std::filesystem::copy_options::overwrite_existing);
  }
};

TEST_F(PppTest, AnswersOfTheStackNotStartedStartedAndWithoutFunctions) {
  //                                 csl js con host wr wrs st dis hang rel tun filt dns
  EXPECT_EQ(Row(AskAll()), "0 0 0 0 -1 -1 0 0 0 0 0 0 0 ");  // not started
  ASSERT_EQ(PppInit(nullptr, nullptr), 1u);
  EXPECT_EQ(PppInit(nullptr, nullptr), 1u);  // already started
  // Started, no link: the stack's own answers (COM9 cannot be opened).
  EXPECT_EQ(Row(AskAll()), "1 0 0 0 -1 -1 0 1 1 1 1 1 1 ");
  char name[QELIPSTACK_SCRIPT_NAME_SIZE] = "QELnet";
  PppCslSelector("QELnet", name);
  EXPECT_STREQ(name, "QELnetPPP");
  EXPECT_EQ(PppShutdown(nullptr, nullptr), 0u);
  EXPECT_FALSE(PppStarted());
  // The partial build lacks IsPPPConnected, PPPJStart, PPPWrite,
  // PPPGetConnectStatus, PPPDisconnectFromHost, PPPFudgeDNS and
  // CSLSelector: a missing link counts as connected and a missing start as
  // started, both traced by name; the others answer as the table says.
  UseStack("QelipstackPartial.dll");
  Traces();
  ASSERT_EQ(PppInit(nullptr, nullptr), 1u);
  EXPECT_EQ(Row(AskAll()), "1 1 1 1 -1 -1 0 1 1 1 1 1 1 ");
  const std::vector<std::string> traces = Traces();
  EXPECT_TRUE(Has(traces, "The IP stack has no PPPJStart"));
  EXPECT_TRUE(Has(traces, "The IP stack has no IsPPPConnected"));
  snprintf(name, sizeof name, "QELnet");
  EXPECT_EQ(PppCslSelector("QELnet", name), 1u);
  EXPECT_STREQ(name, "QELnet");  // no selector: the name stays
  PppShutdown(nullptr, nullptr);
  // Without the library nothing starts.
  std::filesystem::remove(app_.host() + "/Qelipstack.dll");
  EXPECT_EQ(PppInit(nullptr, nullptr), 0u);
  EXPECT_EQ(Row(AskAll()), "0 0 0 0 -1 -1 0 0 0 0 0 0 0 ");
}

}  // namespace
}  // namespace conntest
