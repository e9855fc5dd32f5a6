// The connection-script service Qelscript on its own: the networks of the
// SCRIPTS folder by name, and a script run on a port over a pseudo-terminal
// (statuses, texts to the line, answers read from it, extern commands asked
// again until done, their time limits, failures asked by the driver).
#include <algorithm>

#include "modem_world.h"
#include "qelscript.h"

namespace conntest {
namespace {

QelWord Script(uint16_t msg, std::vector<QelWord> args = {}) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_SCRIPT, msg, &rc, static_cast<uint32_t>(args.size()), args.data());
}

// What the script told its caller, and how the caller answers the externs.
struct Caller {
  std::vector<std::string> events;  // "status 1000 hello", "extern DIAL", "failure 1105", ...
  int dialAsked = 0;
  bool finishDial = false;    // DIAL is done when first asked
  uint32_t failInDial = 0;    // DIAL asks for this failure instead
  bool closed = false;
};
Caller* g_caller = nullptr;

QelWord Callback(uint32_t event, QelWord a, QelWord b) {
  Caller& c = *g_caller;
  auto text = [](QelWord w) { return w != 0 ? std::string(" ") + reinterpret_cast<const char*>(w) : std::string(); };
  switch (event) {
    case SCRIPT_EVENT_EXTERN: {
      const std::string name = reinterpret_cast<const char*>(a);
      if (name == "DIAL") {
        if (c.dialAsked++ == 0) c.events.push_back("extern DIAL" + text(b));
        if (c.failInDial != 0) Script(MSG_SCRIPT_FAILED, {c.failInDial, 0});
        else if (c.finishDial) Script(MSG_SCRIPT_DONE, {static_cast<QelWord>(-1)});
        return 0;
      }
      c.events.push_back("extern " + name + text(b));
      Script(MSG_SCRIPT_DONE, {static_cast<QelWord>(-1)});
      return 0;
    }
    case SCRIPT_EVENT_SUCCESS: c.events.push_back("success"); return 0;
    case SCRIPT_EVENT_FAILURE: c.events.push_back("failure " + std::to_string(a) + text(b)); return 0;
    case SCRIPT_EVENT_STATUS: c.events.push_back("status " + std::to_string(a) + text(b)); return 0;
    case SCRIPT_EVENT_CLOSED: c.closed = true; return 0;
    default: return 0;
  }
}

class ScriptTest : public ModemWorld {
 protected:
  void SetUp() override {
    ModemWorld::SetUp();
    MapPort(2, line_.slave());
    WriteAppFile("SCRIPTS/test.csl",
                 "# a test network\r\n"
                 "network TestNet 7\r\n"
                 "status 1000 \"Set up\"\r\n"
                 "extern SETUP\r\n"
                 "send \"AT\\x41\\r\"\r\n"
                 "expect 400 1106 \"OK\":go \"BUSY\":1105\r\n"
                 "extern DIAL 9 limit 300 1104\r\n"
                 "status 1005\r\n");
    StartModem();
    g_caller = &caller_;
  }
  void TearDown() override {
    Script(MSG_SCRIPT_STOP);
    g_caller = nullptr;
    ModemWorld::TearDown();
  }
  RawLine line_;
  Caller caller_;
};

TEST_F(ScriptTest, NetworksAreFoundByNameWhateverTheirCase) {
  const struct {
    const char* name;
    QelWord number;
  } names[] = {{"TestNet", 7}, {"TESTNET", 7}, {"QELnet", 1}, {"Qelnet", 1}, {"QELGLOBALnet", 2},
               {"QelGLOBALnet", 2}, {"Tymnet", 0}, {"", 0}};
  for (const auto& n : names) {
    EXPECT_EQ(Script(MSG_SCRIPT_NUMBER, {reinterpret_cast<QelWord>(n.name)}), n.number) << n.name;
  }
  // The enumeration gives every network once, then none.
  std::vector<std::string> all;
  QelWord previous = 0;
  for (int i = 0; i < 10; ++i) {
    const QelWord next = Script(MSG_SCRIPT_NEXT_NAME, {previous, 0});
    if (previous != 0) Mem_Free2(reinterpret_cast<void*>(previous));
    previous = next;
    if (next == 0) break;
    all.emplace_back(reinterpret_cast<const char*>(next));
  }
  EXPECT_EQ(previous, 0u);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"QELGLOBALnet", "QELnet", "QELnetPPP", "TestNet"}));
  // Extern names are looked up in the caller's table; unknown is its length.
  const char* table[] = {"DIAL", "SETUP", "TLN", nullptr};
  EXPECT_EQ(Script(MSG_SCRIPT_EXTERN, {reinterpret_cast<QelWord>("setup"), reinterpret_cast<QelWord>(table)}), 1u);
  EXPECT_EQ(Script(MSG_SCRIPT_EXTERN, {reinterpret_cast<QelWord>("HANGUP"), reinterpret_cast<QelWord>(table)}), 3u);
}

TEST_F(ScriptTest, RunsOnThePortUntilItsEndOrAFailure) {
  const struct {
    const char* what;
    const char* answer;  // written to the line once the script has sent its text; "" for silence
    bool finishDial;
    uint32_t failInDial;
    std::vector<std::string> events;
    const char* left;  // what the driver reads after the script has ended
  } runs[] = {
      {"to its end", "\r\nOK\r\nCONNECT", true, 0,
       {"status 1000 Set up", "extern SETUP", "extern DIAL 9", "status 1005", "success"}, "\r\nCONNECT"},
      {"an answer's code", "\r\nBUSY\r\n", true, 0, {"status 1000 Set up", "extern SETUP", "failure 1105"}, "\r\n"},
      {"silence", "", true, 0, {"status 1000 Set up", "extern SETUP", "failure 1106"}, ""},
      {"an extern left pending", "ok", false, 0,
       {"status 1000 Set up", "extern SETUP", "extern DIAL 9", "failure 1104"}, ""},
      {"the driver's failure", "OK", false, 1103,
       {"status 1000 Set up", "extern SETUP", "extern DIAL 9", "failure 1103"}, ""},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.what);
    caller_ = Caller{};
    caller_.finishDial = r.finishDial;
    caller_.failInDial = r.failInDial;
    QelwirePortRecord* port = QelwireOpenPort(DEVICE_TYPE_MODEM, "COM2");
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(Script(MSG_SCRIPT_START, {reinterpret_cast<QelWord>(port), reinterpret_cast<QelWord>("testnet"),
                                       reinterpret_cast<QelWord>(Callback)}),
              0u);
    // One script at a time.
    EXPECT_NE(Script(MSG_SCRIPT_START, {reinterpret_cast<QelWord>(port), reinterpret_cast<QelWord>("TestNet"),
                                        reinterpret_cast<QelWord>(Callback)}),
              0u);
    EXPECT_EQ(line_.Read(100), "ATA\r");
    line_.Write(r.answer);
    ASSERT_TRUE(PumpUntil([&] { return caller_.closed; }, 3000));
    EXPECT_EQ(caller_.events, r.events);
    if (!r.finishDial && r.failInDial == 0) {
      EXPECT_GT(caller_.dialAsked, 2);  // asked on every tick
    }
    uint8_t rest[64];
    const uint16_t n = QelwireReadPort(port, rest, sizeof rest);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), n), r.left);
    QelwireClosePort(port, 1, 0);
  }
  // A network without a script is refused with its name.
  const QelWord refusal = Script(MSG_SCRIPT_START, {reinterpret_cast<QelWord>(Port()), reinterpret_cast<QelWord>("Tymnet"),
                                                    reinterpret_cast<QelWord>(Callback)});
  ASSERT_NE(refusal, 0u);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(refusal)).find("\"Tymnet\""), std::string::npos);
}

}  // namespace
}  // namespace conntest
