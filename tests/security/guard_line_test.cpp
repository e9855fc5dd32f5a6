// End to end over the real line: the security tool and Qelprime (its
// session and request stand-ins) loaded by the loader, the communications
// library's network device connected over loopback TCP to the host
// simulator with the host's side of security (host/securehost.py),
// and the atom-stream engine delivering the host's atoms. The connectivity
// tool is played by the test: it tells the session that the connection
// stands, and, once signed on, starts the host session as the session
// stand-in would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dice_devcmd.h"
#include "oracle.h"
#include "peer_process.h"
#include "plat/operator.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/settings.h"
#include "qel/timer_event.h"
#include "qel/wait_state.h"
#include "qelguard.h"
#include "qellink.h"
#include "qelwire.h"

namespace fs = std::filesystem;

namespace {

const std::string kHost = std::string(QEL_TEST_DATA_DIR) + "/security/host/";

DiceListener g_listener = nullptr;
bool g_connected = false;
int g_ready = 0, g_signedOn = 0;
std::vector<std::pair<uint16_t, Bytes>> g_tokens;

// The connectivity tool, as far as the session needs it.
QelWord Dice(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg == MSG_DICE_ADD_CALLBACK && nargs >= 2 && args[0] == DICE_LIST_LISTENERS)
    g_listener = reinterpret_cast<DiceListener>(args[1]);
  if (msg == MSG_DICE_CONNECTED) g_connected = true;
  *result = 1;
  return 0;
}

QelWord Notes(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_SECURITY_READY) ++g_ready;
  if (msg == NOTIFY_SIGNED_ON) ++g_signedOn;  // the session stand-in then starts the host session
  return 0;
}

QelWord Tokens(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (nargs >= 2 && msg == ('I' | ('n' << 8))) {
    const auto* d = reinterpret_cast<const unsigned char*>(args[0]);
    g_tokens.push_back({uint16_t(msg), Bytes(d, d + args[1])});
  }
  return 0;
}

bool Pump(const std::function<bool()>& done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ProcessMessages(1);
    DispatchPostMsgHandler();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Line : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qel-line-XXXXXX";
    host_ = mkdtemp(pattern);
    fs::create_directories(host_ + "/TOOL");
    fs::create_directories(host_ + "/WINDOWS");
    setenv("QEL_WINDIR", (host_ + "/WINDOWS").c_str(), 1);
    win_ = "C:" + host_;
    for (char& c : win_)
      if (c == '/') c = '\\';
    for (const char* tool : {"Qelprime", "Qelguard.QEL"})
      fs::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + tool, host_ + "/TOOL/" + tool);
    ASSERT_EQ(DatabaseCreateMainStore(win_.c_str()), 1u);
    ASSERT_EQ(DatabaseInit(win_.c_str()), 1u);
    LoaderUseAppDirectory(win_.c_str());
    QelOperatorReset();
    QelwireInit(GetGlobalEnv());
    InitTimerSystem(&timers_);
    g_listener = nullptr;
    g_connected = false;
    g_ready = g_signedOn = 0;
    g_tokens.clear();
    ToolRegister(TOOL_CLASS_MSG, SVC_DICE, Dice, "test", 0);
    ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notes, "test", 0);
    ToolRegister(TOOL_CLASS_TOKEN, TOOL_BROADCAST, Tokens, "test", 0);
    char name[64] = "Tester";
    DB_Put(MAKE_GID(20, 3, 26), name, 7);
  }
  void TearDown() override {
    QelwireDisconnect(1);
    Pump([] { return QelwireIsConnected() == 0; }, 2000);
    UnloadAllTools();
    ToolUnRegister(TOOL_CLASS_MSG, SVC_DICE, Dice);
    ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notes);
    ToolUnRegister(TOOL_CLASS_TOKEN, TOOL_BROADCAST, Tokens);
    DispatchPostMsgHandler();
    ShutdownTimerSystem();
    DatabaseTerminate();
    LoaderUseAppDirectory(nullptr);
    LoaderRegisterLib(GetModuleHandle("Qelcore.dll"), nullptr);
    std::error_code ec;
    fs::remove_all(host_, ec);
  }

  // The simulator with a script, on a free port, as this application's host.
  std::unique_ptr<PeerProcess> StartHost(const std::vector<std::string>& extra) {
    std::ofstream(host_ + "/host.script") << "signon accept\n";
    std::vector<std::string> argv = {"python3", std::string(QEL_SOURCE_DIR) + "/host/securehost.py",
                                     "--script", host_ + "/host.script", "--record", host_ + "/record.jsonl",
                                     "--key", kHost + "server.key.pem"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto peer = std::make_unique<PeerProcess>(argv);
    const std::string line = peer->ReadLine();
    EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line;
    char file[MAX_PATH];
    QelWritePrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY, ("127.0.0.1:" + line.substr(5)).c_str(),
                                 QelwireSettingsFile(file));
    return peer;
  }

  // Loads the tools, connects the network device and signs on.
  void SignOn() {
    ASSERT_EQ(LoadAllTools(), 1u);
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE3, &rc, 0);
    ASSERT_NE(g_listener, nullptr);
    ASSERT_EQ(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0), 1u);
    ASSERT_TRUE(Pump([] { return g_connected; }));
    g_listener(DICE_EVENT_CONNECTED, reinterpret_cast<QelWord>(QelwireGetDriverTable(DEVICE_TYPE_NETWORK)), 0);
    ASSERT_TRUE(Pump([] { return g_signedOn == 1; }));
  }

  // The record's security events, as "what state client_finished ..." lines.
  std::string Record(const std::string& expression) const {
    TempDir dir;
    const std::string out = RunCommand("python3 -c \"import json,sys; events=[json.loads(l) for l in open(sys.argv[1]) "
                                       "if l.strip()]; print(" + expression + ")\" '" + host_ + "/record.jsonl'");
    return out.substr(0, out.find_last_not_of('\n') + 1);
  }

  std::string host_, win_;
  uint32_t timers_ = 0;
};

TEST_F(Line, TheSignedOnLineIsSecuredAndCarriesWrappedDataBothWays) {
  // The host wraps one inner packet for the client once the keys stand.
  const Bytes inner = {'I', 'n', 'h', 'e', 'l', 'l', 'o', '\r'};
  auto host = StartHost({"--chain", kHost + "server.der", "--suite", "5", "--wrapped", "Aa", "--wrapped", "Ab",
                         "--send-wrapped", ToHex(inner)});
  SignOn();
  ASSERT_TRUE(Pump([] { return g_ready == 1; }));
  EXPECT_EQ(Record("[e['client_finished'] for e in events if e.get('what') == 'handshake']"), "[True]");
  EXPECT_GT(DB_Exists(GID_SEC_SERVER_CHAIN), 0u);
  // The host's wrapped packet arrives through the line, put back on the bus
  // as its own token.
  ASSERT_TRUE(Pump([] { return !g_tokens.empty(); }));
  EXPECT_EQ(g_tokens[0].second, Bytes(inner.begin() + 2, inner.end()));
  // The caller's bytes reach the host wrapped.
  const std::string text = "wrapped over the line";
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_SECURITY, MSG_SEC_WRAP_DATA, &rc, 6, 4, 'A' * 256 + 'a', 'A' * 256 + 'b', 0,
              text.data(), text.size());
  ToolSendMsg(TOOL_CLASS_MSG, SVC_SECURITY, MSG_SEC_WRAP_END, &rc, 1, 4);
  ASSERT_TRUE(Pump([&] { return Record("len([e for e in events if e['event'] == 'unwrapped'])") == "1"; }));
  EXPECT_EQ(Record("[e['data'] for e in events if e['event'] == 'unwrapped'][0]"), ToHex(Bytes(text.begin(), text.end())));
  EXPECT_EQ(QelOperatorLogCount(), 0);
}

TEST_F(Line, IpSessionOverTheRequestServiceAndTheAtomEngine) {
  auto host = StartHost({"--chain", kHost + "server.der", "--identity", kHost + "ip-identity.der", "--ip-handle",
                         "0x1234", "--suite", "2"});
  SignOn();
  ASSERT_TRUE(Pump([] { return g_ready == 1; }));
  static const char kName[] = "secure.qelora.test";
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_SECURITY, MSG_SEC_START_IP_SESSION, &rc, 4, 0x1234, 'S' * 256 + 'p', kName,
              sizeof kName - 1);
  EXPECT_EQ(UniGetWaitState(), 1u);
  // Complete once the host's Finished has come back as a SEC_IP_DATA atom:
  // the wait ends.
  ASSERT_TRUE(Pump([] { return UniGetWaitState() == 0; }));
  EXPECT_EQ(Record("[e['client_finished'] for e in events if e.get('what') == 'ip-handshake']"), "[True]");
  // The session is found by its peer's name and wraps.
  void* out = nullptr;
  uint16_t length = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_SECURITY, MSG_SEC_WRAP_IP_DATA, &rc, 7, kName, sizeof kName - 1, 0, "card", 4, &out,
              &length);
  ASSERT_NE(out, nullptr);
  EXPECT_GT(length, 50);
  Mem_Free2(out);
}

}  // namespace
