// The security tool loaded by the core loader: its registrations and hook,
// the host session's handshake over "Wh" and "Wk" against the host's peer,
// the switch token, error boxes, and IP sessions over the request service
// and SEC_IP_DATA atoms.
#include <gtest/gtest.h>

#include "guard_app.h"
#include "plat/clock.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/settings.h"
#include "qel/wait_state.h"
#include "qelguard.h"

namespace {

const std::string kAnchors = std::string(QEL_TEST_DATA_DIR) + "/security/anchors/";
const std::string kHost = std::string(QEL_TEST_DATA_DIR) + "/security/host/";
const std::string kError = "Qelora Error|Qelora could not process your request.";

TEST(GuardTool, LoadsRegistersItsHookAndUndoesItAll) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  EXPECT_EQ(app.hookAdds(), 1);
  ASSERT_NE(app.hook(), 0u);
  // The hook stirs the generator and shows nothing.
  auto hook = reinterpret_cast<uint32_t (*)(void*)>(app.hook());
  EXPECT_EQ(hook(nullptr), 0u);
  // Its handlers answer: message 0 sends the client hello.
  app.Message(MSG_SEC_START_SESSION);
  EXPECT_FALSE(app.TakeJoined("Wh").empty());
  EXPECT_EQ(app.hookRemoves(), 1);  // the hook stops once the host session starts
  app.Unload();
  EXPECT_EQ(app.hookRemoves(), 2);
  // Unloaded, nothing answers any more.
  app.Message(MSG_SEC_START_SESSION);
  app.Deliver("Wk", {1, 2, 0, 2, 40});
  EXPECT_TRUE(app.TakePackets().empty());
  EXPECT_TRUE(app.TakeBoxes().empty());
}

TEST(GuardTool, HostSessionSecuresItsLine) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  PeerProcess peer(HostPeerArgs({"--chain", kHost + "server.der"}));
  for (const char* suite : {"9", "2", "6", "13"}) {
    SCOPED_TRACE(suite);
    ASSERT_EQ(peer.Ask(std::string("new suite=") + suite), "ready");
    const int before = app.Ready();
    app.Message(MSG_SEC_START_SESSION);
    // Server flights of several messages come in pieces of 50 bytes: the
    // messages are split over tokens and joined within them.
    auto last = DriveHost(app, peer, 50);
    EXPECT_EQ(last["client-finished"], "ok");
    EXPECT_EQ(last["state"], "done");
    EXPECT_EQ(app.Ready(), before + 1);
    // The accepted chain is kept for the next sign-on.
    EXPECT_GT(DB_Exists(GID_SEC_SERVER_CHAIN), 0u);
    app.Broadcast(NOTIFY_OFFLINE);
  }
  EXPECT_TRUE(app.TakeBoxes().empty());
}

TEST(GuardTool, HandshakePacketsCarryAtMost117Bytes) {
  // A 2048-bit server key makes the key exchange and Finished flight 282
  // bytes: "Wh" packets of 119, 119 and 50 bytes.
  TempDir dir;
  RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir.Path("k.pem") +
             " 2>/dev/null && openssl req -new -key " + dir.Path("k.pem") + " -subj /CN=big.qelora.test -out " +
             dir.Path("r.csr") + " && openssl x509 -req -in " + dir.Path("r.csr") + " -CA " + kAnchors +
             "host-anchor-2.der -CAform DER -CAkey " + kAnchors + "host-anchor-2.key.pem -sha1 -days 30 -outform DER -out " +
             dir.Path("c.der") + " 2>/dev/null");
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  PeerProcess peer({"python3", std::string(QEL_SOURCE_DIR) + "/host/handshake.py", "serve", "--key",
                    dir.Path("k.pem"), "--chain", dir.Path("c.der"), "--suite", "8"});
  app.Message(MSG_SEC_START_SESSION);
  std::vector<Bytes> hello = app.TakePackets();
  ASSERT_EQ(hello.size(), 1u);
  Bytes joined(hello[0].begin() + 2, hello[0].end());
  auto words = Words(peer.Ask(ToHex(joined)));
  app.Deliver("Wk", FromHex(words["out"]));
  std::vector<Bytes> flight = app.TakePackets();
  std::vector<size_t> sizes;
  for (const Bytes& p : flight) {
    sizes.push_back(p.size());
    EXPECT_EQ(std::string(p.begin(), p.begin() + 2), "Wh");
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{119, 119, 50}));
  Bytes rest;
  for (const Bytes& p : flight) rest.insert(rest.end(), p.begin() + 2, p.end());
  words = Words(peer.Ask(ToHex(rest)));
  EXPECT_EQ(words["client-finished"], "ok");
  app.Deliver("Wk", FromHex(words["out"]));
  EXPECT_EQ(app.Ready(), 1);
}

TEST(GuardTool, HandshakeFailuresShowOneBoxAndDropTheCachedChain) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  const Bytes chain = {0x30, 0x00};
  ASSERT_EQ(DB_Put(GID_SEC_SERVER_CHAIN, chain.data(), uint32_t(chain.size())), 1u);
  PeerProcess peer(HostPeerArgs({"--chain", kHost + "server.der", "--fault", "alert"}));
  app.Message(MSG_SEC_START_SESSION);
  DriveHost(app, peer, 1000);
  auto boxes = app.TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], kError);
  EXPECT_EQ(DB_Exists(GID_SEC_SERVER_CHAIN), 0u);
  EXPECT_EQ(app.Ready(), 0);
  // The host can send failure after failure: they are traced, not shown.
  for (int i = 0; i < 3; ++i) app.Deliver("Wk", {1, 2, 0, 2, 40});
  EXPECT_TRUE(app.TakeBoxes().empty());
  // A new sign-on is a new session, which may show its own box.
  app.Broadcast(NOTIFY_OFFLINE);
  app.Message(MSG_SEC_START_SESSION);
  app.TakePackets();
  app.Deliver("Wk", {1, 2, 0, 2, 40});
  EXPECT_EQ(app.TakeBoxes().size(), 1u);
}

TEST(GuardTool, ExpiredHostCertificateNamesTheReason) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  PeerProcess peer(HostPeerArgs({"--chain", kHost + "server.der"}));
  QelClockSetManual(1000, int64_t(0xA0000000) * 1000);  // 2055, long after the certificate's end
  app.Message(MSG_SEC_START_SESSION);
  DriveHost(app, peer, 1000);
  QelClockSetReal();
  auto boxes = app.TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Qelora Error|Qelora could not secure the connection: the host's certificate has expired.");
  EXPECT_EQ(app.Ready(), 0);
}

// ---- Switch tokens --------------------------------------------------------------------------------

Bytes SignedToken(const TempDir& dir, const std::string& key, const std::string& input) {
  RunCommand("openssl pkeyutl -sign -inkey " + key + " -in " + input + " -out " + dir.Path("token"));
  return ReadFile(dir.Path("token"));
}

TEST(GuardTool, SwitchTokenWhilePendingOnlyAndForThatSessionOnly) {
  TempDir dir;
  const Bytes token = SignedToken(dir, kAnchors + "switch-key.key.pem", kAnchors + "switch-constant.bin");
  WriteFile(dir.Path("other.bin"), Bytes(64, 0x55));
  const Bytes otherContent = SignedToken(dir, kAnchors + "switch-key.key.pem", dir.Path("other.bin"));
  const Bytes otherKey = SignedToken(dir, kAnchors + "ip-key-1.key.pem", kAnchors + "switch-constant.bin");
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);

  // Tokens that are not the signed constant change nothing and show nothing.
  app.Message(MSG_SEC_START_SESSION);
  app.TakePackets();
  for (const Bytes& wrong : {otherContent, otherKey, Bytes(token.begin(), token.end() - 1), Bytes(7, 1), Bytes()})
    app.Deliver("Ws", wrong);
  EXPECT_EQ(app.Ready(), 0);
  EXPECT_TRUE(app.TakeBoxes().empty());

  // While the handshake is pending the token turns security off for this
  // session: ready is posted, the data goes out raw, "Wk" is ignored.
  app.Deliver("Ws", token);
  EXPECT_EQ(app.Ready(), 1);
  app.Deliver("Wk", {1, 2, 0, 2, 40});
  EXPECT_TRUE(app.TakePackets().empty());
  EXPECT_TRUE(app.TakeBoxes().empty());

  // It ends with the session: the next sign-on handshakes again, and once
  // its keys are installed a token is ignored.
  app.Broadcast(NOTIFY_OFFLINE);
  PeerProcess peer(HostPeerArgs({"--chain", kHost + "server.der"}));
  app.Message(MSG_SEC_START_SESSION);
  EXPECT_EQ(DriveHost(app, peer, 200)["client-finished"], "ok");
  EXPECT_EQ(app.Ready(), 2);
  app.Deliver("Ws", token);
  EXPECT_EQ(app.Ready(), 2);

  // A setting refuses tokens altogether.
  app.Broadcast(NOTIFY_OFFLINE);
  ASSERT_EQ(QelWriteProfileInt(QELGUARD_SETTINGS_SECTION, QELGUARD_SWITCH_KEY, 0), 1u);
  app.Message(MSG_SEC_START_SESSION);
  app.Deliver("Ws", token);
  EXPECT_EQ(app.Ready(), 2);
  EXPECT_TRUE(app.TakeBoxes().empty());
}

// ---- IP sessions ------------------------------------------------------------------------------------

constexpr uint32_t kHandle = 0x2A00C0DE;
constexpr uint16_t kToken = 0x5370;  // "Sp"

void StartIp(GuardApp& app, uint32_t handle = kHandle) {
  static const char kName[] = "secure.qelora.test";
  app.Message(MSG_SEC_START_IP_SESSION, {handle, kToken, reinterpret_cast<QelWord>(kName), sizeof kName - 1});
}

TEST(GuardTool, IpSessionHandshakeAndItsOwnRecord) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  PeerProcess peer(HostPeerArgs({"--identity", kHost + "ip-identity.der", "--suite", "7"}));
  StartIp(app);
  EXPECT_EQ(UniGetWaitState(), 1u);
  EXPECT_EQ(app.Broadcast(NOTIFY_WAIT_ENDING), 5u);  // pending: the wait stays
  auto last = DriveIp(app, peer, kHandle, 100);
  EXPECT_EQ(last["client-finished"], "ok");
  EXPECT_EQ(UniGetWaitState(), 0u);
  EXPECT_EQ(app.Broadcast(NOTIFY_WAIT_ENDING), 0u);
  // The accepted identity is kept in the tool's own store under the
  // handle, not in a record the host's handle would name.
  EXPECT_EQ(DB_Exists(kHandle), 0u);
  const uint16_t slot = List_Open(SEC_IP_LIST_ID);
  ASSERT_NE(slot, 0);
  EXPECT_GT(List_Exists(slot, kHandle), 0u);
  // The same handle again changes nothing.
  StartIp(app);
  EXPECT_TRUE(app.TakeAtoms().empty());
  EXPECT_TRUE(app.TakeBoxes().empty());
}

TEST(GuardTool, IpHandshakeErrorsAreShownOnceAndReportedToTheHost) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  PeerProcess peer(HostPeerArgs({"--identity", kHost + "ip-identity.der", "--fault", "alert"}));
  StartIp(app);
  std::vector<SentAtom> hello = app.TakeAtoms();
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(hello[0].token, kToken);
  EXPECT_EQ(hello[0].atom, SEC_IP_OUTPUT);
  app.IpData(kHandle, FromHex(Words(peer.Ask(ToHex(hello[0].data)))["out"]));
  std::vector<SentAtom> sent = app.TakeAtoms();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].atom, SEC_IP_OUTPUT);  // the alert
  EXPECT_EQ(sent[1].atom, SEC_ERROR_CODE);
  EXPECT_EQ(ToHex(sent[1].data), "00080001");
  EXPECT_EQ(app.TakeBoxes(), std::vector<std::string>{kError});
  // Later failures are traced, and still reported to the host.
  app.IpData(kHandle, {1, 2, 0, 2, 40});
  EXPECT_TRUE(app.TakeBoxes().empty());
  sent = app.TakeAtoms();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].atom, SEC_ERROR_CODE);

  // An atom for an unknown handle: 0xFA0001 in the box, nothing to the host.
  app.IpData(0x0BADF00D, {1, 2, 0, 2, 40});
  EXPECT_EQ(app.TakeBoxes(), std::vector<std::string>{kError});
  EXPECT_TRUE(app.TakeAtoms().empty());
}

TEST(GuardTool, IpHandshakeTimesOutAfterThirtySeconds) {
  QelClockSetManual(1000, 1700000000000LL);
  {
    GuardApp app;
    ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
    StartIp(app);
    app.TakeAtoms();
    QelClockAdvance(29999);
    ProcessMessages(1);
    EXPECT_TRUE(app.TakeAtoms().empty());
    EXPECT_EQ(app.Broadcast(NOTIFY_WAIT_ENDING), 5u);
    QelClockAdvance(1);
    ProcessMessages(1);
    // The handshake ends with an alert, the wait ends, the box says why.
    std::vector<SentAtom> sent = app.TakeAtoms();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ToHex(sent[0].data), "0102000202");
    EXPECT_EQ(UniGetWaitState(), 0u);
    EXPECT_EQ(app.Broadcast(NOTIFY_WAIT_ENDING), 0u);
    EXPECT_EQ(app.TakeBoxes(), std::vector<std::string>{"Qelora|Qelora could not process your request."});
    // The session is gone.
    app.IpData(kHandle, {1, 2, 0, 2, 40});
    EXPECT_EQ(app.TakeBoxes(), std::vector<std::string>{kError});

    // A session ended by message 6 is never touched by its timer.
    StartIp(app, 7);
    app.Message(MSG_SEC_END_IP_SESSION, {7});
    app.TakeAtoms();
    QelClockAdvance(30000);
    ProcessMessages(1);
    EXPECT_TRUE(app.TakeAtoms().empty());
    EXPECT_TRUE(app.TakeBoxes().empty());
    TurnWaitOff();
  }
  QelClockSetReal();
}

}  // namespace
