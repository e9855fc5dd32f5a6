// A connect attempt against a recording connection-script service: the
// port is opened and set, the network's script started, and the extern
// commands answered one by one (dial and set-up strings, connect speeds,
// the IP stack's start, the network attention), then the hang-up and the
// failure texts.
#include "modem_world.h"
#include "plat/clock.h"
#include "qel/settings.h"
#include "qelipstack.h"
#include "qelscript.h"

namespace conntest {
namespace {

// Switches to the manual clock at the real tick: timers set on it are still
// due once the test goes back to the real clock, which counts from the
// machine's start (a fixed start far ahead left them waiting for hours).
void ManualClockFromNow() { QelClockSetManual(QelClockTickMs(), 0); }

// Stands in for the script service: it keeps the callback and records what
// the driver asks of it.
struct ScriptProbe {
  ScriptCallback callback = nullptr;
  QelwirePortRecord* port = nullptr;
  std::string network;
  std::string refusal;  // answered to the start when not empty
  std::vector<std::string> sent;
  bool done = false;
  uint32_t failed = 0;
  int stops = 0;
};
ScriptProbe g_probe;

QelWord ProbeHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  auto arg = [&](uint32_t i) -> QelWord { return i < nargs ? args[i] : 0; };
  *result = 1;
  switch (msg) {
    case MSG_SCRIPT_START:
      g_probe.port = reinterpret_cast<QelwirePortRecord*>(arg(0));
      g_probe.network = reinterpret_cast<const char*>(arg(1));
      g_probe.callback = reinterpret_cast<ScriptCallback>(arg(2));
      return g_probe.refusal.empty() ? 0 : reinterpret_cast<QelWord>(g_probe.refusal.c_str());
    case MSG_SCRIPT_STOP: ++g_probe.stops; return 0;
    case MSG_SCRIPT_EXTERN: {
      auto* table = reinterpret_cast<const char* const*>(arg(1));
      QelWord i = 0;
      while (table[i] != nullptr && strcmp(table[i], reinterpret_cast<const char*>(arg(0))) != 0) ++i;
      return i;
    }
    case MSG_SCRIPT_DONE: g_probe.done = true; return 0;
    case MSG_SCRIPT_SEND: g_probe.sent.push_back(reinterpret_cast<const char*>(arg(0))); return 0;
    case MSG_SCRIPT_FAILED: g_probe.failed = static_cast<uint32_t>(arg(0)); return 0;
    default: *result = 0; return 0;
  }
}

// The calls the IP stack the tool loaded has recorded.
std::string StackCalls() {
  HMODULE stack = GetModuleHandle(QELIPSTACK_FILE);
  auto calls = stack != nullptr ? reinterpret_cast<uint32_t (*)(char*, uint32_t)>(GetProcAddress(stack, "QelipstackCalls"))
                                : nullptr;
  if (calls == nullptr) return "<no stack>";
  std::string out(calls(nullptr, 0) + 1, '\0');
  calls(out.data(), static_cast<uint32_t>(out.size()));
  out.resize(out.size() - 1);
  return out;
}

class ConnectTest : public ModemWorld {
 protected:
  void SetUp() override {
    ModemWorld::SetUp();
    g_probe = ScriptProbe{};
    MapPort(2, line_.slave());
    StartModem();
    ToolRegister(TOOL_CLASS_MSG, SVC_SCRIPT, ProbeHandler, "test", 1);
    device_ = AddModem(1, "Generic 28800 Data Modem");
    item_ = AddModemConnection("", "Line", device_, 1, "555-1234");
    // Hang-ups without pauses, except where a test wants the profile's own.
    WriteAppFile("MODEMS/MDMCSTM.DAT", "[Default]\r\nEsc=+++\r\n");
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, SVC_SCRIPT, ProbeHandler);
    QelClockSetReal();
    ModemWorld::TearDown();
  }
  // Starts the attempt; the connection's data can be changed first.
  QelWord Connect(const std::function<void(ModemConnectionData*)>& change = nullptr) {
    DiceConnectionRecord* r = LoadConnection(item_);
    if (change) change(static_cast<ModemConnectionData*>(r->driverData));
    const QelWord rc = Cmd(DEVCMD_CONNECT, reinterpret_cast<QelWord>(r), reinterpret_cast<QelWord>(device_.c_str()));
    Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
    return rc;
  }
  // Runs an extern command once: true when it finished.
  static bool Extern(const char* name, const char* arg = nullptr) {
    g_probe.done = false;
    g_probe.sent.clear();
    g_probe.callback(SCRIPT_EVENT_EXTERN, reinterpret_cast<QelWord>(name), reinterpret_cast<QelWord>(arg));
    return g_probe.done;
  }
  static std::string FailureText(uint32_t detail) {
    auto* text = reinterpret_cast<char*>(Cmd(DEVCMD_FAILURE_TEXT, detail));
    std::string s = text != nullptr ? text : "<none>";
    Mem_Free2(text);
    return s;
  }
  // Bytes from the line, through the poll, kept for the extern's reads.
  void Arrive(const std::string& bytes) {
    line_.Write(bytes);
    PumpUntil([] { return false; }, 300);
  }
  RawLine line_;
  std::string device_;
  FakeItem* item_ = nullptr;
};

TEST_F(ConnectTest, AnAttemptOpensAndSetsThePortAndStartsTheNetworksScript) {
  ASSERT_EQ(Connect(), 1u);
  EXPECT_EQ(g_probe.network, "QELnet");
  EXPECT_EQ(g_probe.port, Port());
  DCB dcb = {};
  GetCommState(reinterpret_cast<HANDLE>(Port()->portHandle), &dcb);
  EXPECT_EQ(dcb.BaudRate, 38400u);  // 28800 asked: the first standard speed not below
  EXPECT_EQ(Cmd(DEVCMD_GET_SPEED), 0u);
  // Refusals: by the script service (its text is the failure text), for a
  // missing device or record, for a port that cannot be opened.
  QelwireClosePort(Port(), 1, 0);
  g_probe.refusal = "No script here";
  EXPECT_EQ(Connect(), 0u);
  EXPECT_EQ(FailureText(0), "No script here");
  g_probe.refusal.clear();
  QelwireClosePort(Port(), 1, 0);
  EXPECT_EQ(Cmd(DEVCMD_CONNECT, 0, 0), 0u);
  EXPECT_EQ(FailureText(1), "<none>");  // 9102 is the connectivity tool's text
  EXPECT_EQ(Connect([](ModemConnectionData*) {}), 1u);
  QelwireClosePort(Port(), 1, 0);
  UnmapPort(2);
  EXPECT_EQ(Connect(), 0u);
  EXPECT_EQ(FailureText(0), "The communication port is invalid or busy.");
  EXPECT_EQ(FailureText(1),
            "The communication port is invalid or busy.\n\nThe port may be in use by another device or another "
            "application, such as fax software or an Internet Service Provider.  Please exit that program or restart "
            "Windows to free the port.\n\nIf you have never connected to QEL before, click Setup then select 'Add or "
            "change a modem' to run the Auto-Detection.");
  auto* r = LoadConnection(item_);
  Mem_Free2(r->deviceName);
  r->deviceName = static_cast<char*>(Mem_StdAlloc2(8, 1));
  strcpy(r->deviceName, "Nothing");
  EXPECT_EQ(Cmd(DEVCMD_CONNECT, reinterpret_cast<QelWord>(r), 0), 0u);
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
  EXPECT_EQ(FailureText(0), "<none>");  // 9103
}

TEST_F(ConnectTest, DialAndSetupStringsComeFromTheProfile) {
  WriteAppFile("MODEMS/MDMCSTM.DAT",
               "[Generic 28800 Data Modem]\r\nSetup=AT&F^M\r\nDialPrfx=ATX3D\r\nDialSufx=^M\r\nToneStr=T\r\n");
  struct Case {
    uint32_t tone, outside, waiting;
    std::string dialled;
  } const cases[] = {
      {1, 0, 0, "ATX3DT555-1234\r"},
      {0, 0, 0, "ATX3DP555-1234\r"},
      {1, 1, 1, "ATX3DT9,*70,555-1234\r"},
      {1, 0, 1, "ATX3DT*70,555-1234\r"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Connect([&](ModemConnectionData* d) {
                d->touchTone = c.tone;
                d->outsideLine = c.outside;
                d->callWaiting = c.waiting;
                Mem_Free2(d->outsidePrefix);
                d->outsidePrefix = static_cast<char*>(Mem_StdAlloc2(3, 1));
                strcpy(d->outsidePrefix, "9,");
                Mem_Free2(d->callWaitingCode);
                d->callWaitingCode = static_cast<char*>(Mem_StdAlloc2(5, 1));
                strcpy(d->callWaitingCode, "*70,");
              }),
              1u);
    EXPECT_TRUE(Extern("DIAL"));
    EXPECT_EQ(g_probe.sent, std::vector<std::string>{c.dialled});
    QelwireClosePort(Port(), 1, 0);
  }
  // The speaker of the device goes into the set-up string.
  ASSERT_EQ(Connect([](ModemConnectionData*) {}), 1u);
  EXPECT_TRUE(Extern("SETUP"));
  EXPECT_EQ(g_probe.sent, std::vector<std::string>{"AT&F\r"});  // speaker 2: the modem's own
  // The dial override: a count and a text replace the number while the
  // count lasts.
  const uint32_t count = 1;
  DB_Put((20u << 24) | 335u, &count, 4);
  DB_Put((20u << 24) | 334u, "5550000\r\nATZ", 13);
  EXPECT_TRUE(Extern("DIAL"));
  // (The call-waiting code of the last case stays before it; line ends
  // never reach the modem.)
  EXPECT_EQ(g_probe.sent, std::vector<std::string>{"ATX3DT*70,5550000ATZ\r"});
  EXPECT_EQ(RecordValue((20u << 24) | 335u), 0u);
  // Unknown commands and END finish at once.
  EXPECT_TRUE(Extern("END"));
  EXPECT_TRUE(Extern("NONSENSE"));
}

TEST_F(ConnectTest, ConnectMessagesGiveTheConnectSpeed) {
  ASSERT_EQ(Connect(), 1u);
  const struct {
    const char* message;
    uint32_t speed;
  } cases[] = {
      {" 28\r", 28000}, {" 288\r", 28800}, {" 300\r", 300}, {" 2400\r", 2400}, {" 14400/V42\r", 14400},
      {"CONNECT\r", 28800},  // no number: the connection's speed
  };
  uint8_t rest[64];
  for (const auto& c : cases) {
    while (QelwireReadPort(Port(), rest, sizeof rest) != 0) {
    }  // what an earlier message left behind its end
    Arrive(c.message);
    EXPECT_TRUE(Extern("CONNECTED")) << c.message;
    EXPECT_EQ(Cmd(DEVCMD_GET_SPEED), c.speed) << c.message;
    PumpIdle();
    ASSERT_FALSE(statuses_.empty());
    EXPECT_EQ(statuses_.back(), "Step 3: Connected at " + std::to_string(c.speed) + " bps...");
  }
  // What followed the letter is still there; then a message that has not
  // ended leaves the command pending, and what it read stays for the next
  // call.
  EXPECT_EQ(QelwireReadPort(Port(), rest, sizeof rest), 7u);
  Arrive(" 288");
  EXPECT_FALSE(Extern("CONNECTED"));
  Arrive("00\r");
  EXPECT_TRUE(Extern("CONNECTED"));
  EXPECT_EQ(Cmd(DEVCMD_GET_SPEED), 28800u);
  EXPECT_TRUE(Extern("CARRIER"));
  EXPECT_EQ(Cmd(DEVCMD_GET_SPEED), 57600u);
}

TEST_F(ConnectTest, PortSpeedsFollowTheStandardSpeedsOrTheRecordsPairs) {
  const struct {
    uint32_t requested;
    DWORD baud;  // in the port's state
  } cases[] = {{33600, 38400}, {2400, 2400}, {300000, 9600}, {115200, 115200}};
  for (const auto& c : cases) {
    ASSERT_EQ(Connect([&](ModemConnectionData* d) { d->speed = c.requested; }), 1u);
    DCB dcb = {};
    GetCommState(reinterpret_cast<HANDLE>(Port()->portHandle), &dcb);
    EXPECT_EQ(dcb.BaudRate, c.baud) << c.requested;
    QelwireClosePort(Port(), 1, 0);
  }
  const uint32_t pairs[] = {33600, 57600, 2400, 9600, 0, 0};
  DB_Put((20u << 24) | 313u, pairs, sizeof pairs);
  ASSERT_EQ(Connect([](ModemConnectionData* d) { d->speed = 33600; }), 1u);
  DCB dcb = {};
  GetCommState(reinterpret_cast<HANDLE>(Port()->portHandle), &dcb);
  EXPECT_EQ(dcb.BaudRate, 56000u);
}

TEST_F(ConnectTest, AbortHangsUpWithTheProfilesPausesOnTheManualClock) {
  std::filesystem::remove(app_.host() + "/MODEMS/MDMCSTM.DAT");
  ASSERT_EQ(Connect(), 1u);
  ManualClockFromNow();
  const uint64_t before = QelClockTickMs();
  EXPECT_EQ(Cmd(DEVCMD_ABORT, 1), 1u);
  EXPECT_EQ(QelClockTickMs() - before, 8u * 510u);  // "~~~~+++~~~~": eight pauses
  QelClockSetReal();
  EXPECT_EQ(line_.Read(100), "+++ATH\r");
  EXPECT_EQ(g_probe.stops, 1);
  // The connectivity service closed the port (DTR down).
  EXPECT_TRUE(line_.Hung());
  PumpIdle();
  EXPECT_TRUE(std::find(statuses_.begin(), statuses_.end(), "Aborting Connection") == statuses_.end());
  EXPECT_EQ(Cmd(DEVCMD_ABORT, 0), 1u);  // nothing under way: nothing sent
  EXPECT_EQ(g_probe.stops, 1);
}

TEST_F(ConnectTest, FailureTextsComeFromTheScriptsCodeAndText) {
  const struct {
    uint32_t code;
    const char* text;
    std::string plain, detail;
  } cases[] = {
      {1105, nullptr, "The number dialed is busy.",
       "The number dialed is busy.\n\nPlease try again in a moment.  To find another access phone number, click "
       "'Setup', then select 'Add a new QEL access phone number.'"},
      {1101, "The script's own words", "The script's own words",  // the code is kept with the text
       "The modem was unable to make a connection.\n\nThis can be caused because the modem is not plugged into a "
       "phone line, the number dialed is incorrect, the connection was bad, or the call simply did not go through.  "
       "If you have connected to this number before, then please try again."},
      {1121, nullptr, "The connection failed because a PPP link could not be established.", "<none>"},
      {1201, nullptr, "Opening COM2 failed", std::string("Opening COM2 failed\n\n") +
                                                 "The port may be in use by another device or another application, "
                                                 "such as fax software or an Internet Service Provider.  Please exit "
                                                 "that program or restart Windows to free the port.\n\nIf you have "
                                                 "never connected to QEL before, click Setup then select 'Add or "
                                                 "change a modem' to run the Auto-Detection."},
      {9106, nullptr, "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Connect(), 1u);
    line_.Read(10);
    g_probe.callback(SCRIPT_EVENT_FAILURE, c.code, reinterpret_cast<QelWord>(c.text));
    EXPECT_EQ(FailureText(0), c.plain) << c.code;
    EXPECT_EQ(FailureText(1), c.detail) << c.code;
    EXPECT_EQ(line_.Read(100), "+++ATH\r");  // hung up
    QelwireClosePort(Port(), 1, 0);
  }
}

TEST_F(ConnectTest, StatusLinesAreTheScriptsTextsWithinTheLine) {
  ASSERT_EQ(Connect(), 1u);
  const std::string longText(600, 'x');
  const struct {
    uint32_t id;
    const char* text;
    std::string shown;
  } cases[] = {
      {1000, nullptr, "Step 1: Initializing modem..."},
      {1004, "%s%n%s of the script", "%s%n%s of the script"},  // a text, never a format
      {1004, longText.c_str(), std::string(255, 'x')},
  };
  for (const auto& c : cases) {
    g_probe.callback(SCRIPT_EVENT_STATUS, c.id, reinterpret_cast<QelWord>(c.text));
    PumpIdle();
    ASSERT_FALSE(statuses_.empty());
    EXPECT_EQ(statuses_.back(), c.shown) << c.id;
  }
}

TEST_F(ConnectTest, TheNetworkAttentionNamesTheKeptAddress) {
  ASSERT_EQ(Connect(), 1u);
  // Seeds: three 16-byte texts each; one pair is chosen when 20-3-24 is missing.
  std::string seed(48, '\0'), alt(48, '\0');
  for (int i = 0; i < 3; ++i) {
    seed.replace(i * 16, 6, "A0000" + std::to_string(i));
    alt.replace(i * 16, 6, "B0000" + std::to_string(i));
  }
  DB_Put((20u << 24) | (2u << 16) | 54609u, seed.data(), 48);
  DB_Put((20u << 24) | (2u << 16) | 54610u, alt.data(), 48);
  EXPECT_TRUE(Extern("TLN"));
  ASSERT_EQ(g_probe.sent.size(), 1u);
  const std::string chosen = g_probe.sent[0];
  EXPECT_EQ(chosen.substr(0, 7), "C B0000");
  EXPECT_EQ(chosen.substr(8), "*windows 0001\r");
  EXPECT_TRUE(Extern("TLN", "0"));
  EXPECT_EQ(g_probe.sent[0], "C A0000" + chosen.substr(7, 1) + "*windows 0001\r");  // the same pair
  DB_Put((20u << 24) | (3u << 16) | 24u, "X", 2);  // too short: the built-in address
  EXPECT_TRUE(Extern("TLN"));
  EXPECT_EQ(g_probe.sent[0], "C 31061000001*windows 0001\r");
  DB_Put((20u << 24) | (3u << 16) | 24u, "77\rH", 5);  // a line end would end the command early
  EXPECT_TRUE(Extern("TLN"));
  EXPECT_EQ(g_probe.sent[0], "C 31061000001*windows 0001\r");
}

// A stack that cannot start on the port (it answers 0) is waited for like
// one that starts: the attempt fails with 1121 at the time-out, not at once.
TEST_F(ConnectTest, AStackThatDoesNotStartFailsAtTheTimeOut) {
  ASSERT_EQ(Connect(), 1u);
  ManualClockFromNow();
  UnmapPort(2);  // the stack finds no port to open
  EXPECT_FALSE(Extern("PPPCONNECTED", "1000"));
  EXPECT_NE(StackCalls().find("PPPJStart 2 28800 qelip l0app"), std::string::npos) << StackCalls();
  EXPECT_EQ(g_probe.failed, 0u);
  QelClockAdvance(999);
  EXPECT_FALSE(Extern("PPPCONNECTED"));
  EXPECT_EQ(g_probe.failed, 0u);
  QelClockAdvance(1);
  EXPECT_FALSE(Extern("PPPCONNECTED"));
  EXPECT_EQ(g_probe.failed, MODEM_FAIL_PPP_LINK);
  QelClockSetReal();
}

TEST_F(ConnectTest, TheIpStackStartsOnThePortAndTimesOutOnTheManualClock) {
  ASSERT_EQ(Connect(), 1u);
  ManualClockFromNow();
  // Without STARTPPP first, PPPCONNECTED still starts the stack: it takes
  // the port (index 1: COM2) at the connection's speed.
  EXPECT_FALSE(Extern("PPPCONNECTED", "1000"));
  EXPECT_NE(StackCalls().find("PPPJStart 2 28800 qelip l0app"), std::string::npos) << StackCalls();
  EXPECT_EQ(line_.Read(50), "~QLINK START 28800\r");
  EXPECT_FALSE(Extern("PPPCONNECTED"));
  EXPECT_EQ(g_probe.failed, 0u);
  QelClockAdvance(1000);
  EXPECT_FALSE(Extern("PPPCONNECTED"));
  EXPECT_EQ(g_probe.failed, MODEM_FAIL_PPP_LINK);
  // The link comes up: PPPCONNECTED finishes; PPPFINDQEL without access
  // information waits, unless the profile says the locality takes PPP.
  g_probe.failed = 0;
  QelClockSetReal();
  line_.Write("~QLINK UP\r");
  ASSERT_TRUE(PumpUntil([] { return Cmd(DEVCMD_IS_PPP_CONNECTED) == 1; }));
  EXPECT_TRUE(Extern("PPPCONNECTED"));
  EXPECT_FALSE(Extern("PPPFINDQEL", "500"));
  EXPECT_EQ(g_probe.failed, 0u);
  WriteProfileString("QELMAIN", "LocalitySupportsPPP", "1");
  ManualClockFromNow();
  EXPECT_FALSE(Extern("PPPFINDQEL", "500"));  // no host to reach
  QelClockAdvance(500);
  EXPECT_FALSE(Extern("PPPFINDQEL"));
  EXPECT_EQ(g_probe.failed, MODEM_FAIL_NET_UNREACHABLE);
  EXPECT_NE(StackCalls().find("PPPConnectToHostIndirect - - 0"), std::string::npos) << StackCalls();
  EXPECT_TRUE(Extern("SUPERTUNNEL"));
  EXPECT_NE(StackCalls().find("PPPEnableSupertunnel\nPPPSetFilteredConnection 1"), std::string::npos);
  // The hang-up goes to the stack's line once it has the port.
  QelClockSetReal();
  ManualClockFromNow();
  Cmd(DEVCMD_ABORT, 0);
  QelClockSetReal();
  EXPECT_EQ(line_.Read(100), "+++ATH\r");
  WriteProfileString("QELMAIN", "LocalitySupportsPPP", nullptr);
}

}  // namespace
}  // namespace conntest
