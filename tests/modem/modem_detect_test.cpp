// Modem detection with the modem peer on COM2 only: COM1 is skipped, the
// model, speed and line properties are found and the device item is made;
// the speed steps down when the speed file never matches; a cancel closes
// the port; a file stored unscrambled is refused; no port at all still
// ends the detection.
#include "dice_atoms_util.h"
#include "modem_files.h"
#include "modem_world.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace conntest {
namespace {

struct Report {
  uint32_t finished, cancelled;
  std::string info;
  ModemDeviceData data;
};
std::vector<Report> g_reports;

uint32_t Collect(uint32_t finished, uint32_t cancelled, const char* info, void* device, uint32_t size) {
  Report r = {finished, cancelled, info != nullptr ? info : "", {}};
  if (device != nullptr && size == sizeof(ModemDeviceData)) {
    r.data = *static_cast<ModemDeviceData*>(device);
    r.data.callWaitingCode = nullptr;  // the driver's texts
    r.data.outsidePrefix = nullptr;
  }
  g_reports.push_back(r);
  return 1;
}

class DetectTest : public ModemWorld {
 protected:
  void SetUp() override {
    ModemWorld::SetUp();
    g_reports.clear();
    WriteAppFile("MODEMS/MDMCSTM.DAT", "[Default]\r\nEsc=+++\r\n");
  }
  void Begin(const std::string& peerConfig) {
    peer_ = std::make_unique<ModemPeer>(peerConfig);
    MapPort(2, peer_->path());
    StartModem();
  }
  // A detection file made from a readable tree.
  void MakeTree(const std::string& name, const std::string& tree, bool plain = false) {
    const std::string source = ::testing::TempDir() + "/" + name + std::to_string(getpid()) + ".tree";
    std::ofstream(source) << tree;
    const std::string out = app_.host() + "/MODEMS/" + name + ".DAT";
    EXPECT_EQ(Output("python3 " + std::string(QEL_SOURCE_DIR) + "/tools/connection/port/modems/make_detect.py " +
                     (plain ? "--plain " : "") + out + " " + source),
              "");
  }
  static bool Finished() { return !g_reports.empty() && (g_reports.back().finished != 0 || g_reports.back().cancelled != 0); }
  std::unique_ptr<ModemPeer> peer_;
};

const char kPeer[] = R"({"ident": {"4": "QELMODEM 28800 DATA/FAX"}})";

TEST_F(DetectTest, TheModemOnCom2IsFoundWithItsPropertiesAndBecomesADevice) {
  Begin(kPeer);
  SendAtoms(1, {Atom(57, DICE_ENUM_DEVICES)}, true);
  const std::string name = "Modem: Generic 28800 Data Modem on COM2";
  ASSERT_TRUE(PumpUntil([&] { return Item("Devices\\" + name) != nullptr; }, 30000));
  const std::vector<std::string> traces = Traces();
  EXPECT_TRUE(Has(traces, "Unable to open Port"));  // COM1, below the highest port that opened
  EXPECT_TRUE(Has(traces, "GotAttrib SEARCH_ATTRIB_MODEM_TYPE Generic 28800 Data Modem"));
  EXPECT_TRUE(Has(traces, "Detecting complete"));
  auto* r = reinterpret_cast<DiceDeviceRecord*>(Dice(MSG_DICE_LOAD_DEVICE, {reinterpret_cast<QelWord>(Item("Devices\\" + name))}));
  ASSERT_NE(r, nullptr);
  auto* d = static_cast<ModemDeviceData*>(r->driverData);
  EXPECT_EQ(d->port, 1u);
  EXPECT_EQ(d->speed, 57600u);
  EXPECT_STREQ(d->model, "Generic 28800 Data Modem");
  EXPECT_EQ(d->phoneLine, 1u);
  EXPECT_EQ(d->touchTone, 1u);
  EXPECT_EQ(d->outsideLine, 0u);  // a dial tone without a prefix
  EXPECT_EQ(d->callWaiting, 1u);
  EXPECT_STREQ(d->callWaitingCode, "*70,");
  EXPECT_STREQ(d->outsidePrefix, "9,");
  Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(r)});
  // The tone-dial record holds what was found; the profile was made.
  EXPECT_EQ(RecordValue((20u << 24) | 143u), 1u);
  EXPECT_TRUE(qelport::ProfileSectionExists(MODEMS_CUSTOM, "Generic 28800 Data Modem"));
  // What the modem saw: each attribute's command once, and the hang-ups.
  const std::string commands = peer_->Commands();
  for (const char* c : {"ATE0V1", "ATI4", "ATX4DT;", "ATDT1;", "ATDT*70;", "ATH"}) {
    EXPECT_NE(commands.find(c), std::string::npos) << c << " in " << commands;
  }
}

TEST_F(DetectTest, ASpeedFileThatNeverMatchesStepsTheSpeedDownToTheFloor) {
  MakeTree("SPEED", "tick 20\nanswer 200\nsilence 50\nnode command \"AT\\r\"\n  node expect \"NEVER\" result \"57600\"\n");
  for (const char* skipped : {"PHONELIN", "DTMF", "DIAL9", "CALLWAIT"}) {
    std::filesystem::remove(app_.host() + "/MODEMS/" + skipped + ".DAT");
  }
  Begin(kPeer);
  ASSERT_EQ(QelwireDetectDevices(Collect, 0), 1u);
  ASSERT_TRUE(PumpUntil(Finished, 30000));
  int fails = 0;
  for (const std::string& t : Traces()) fails += t.find("SEARCH_ATTRIB_MODEM_SPEED fail") != std::string::npos;
  EXPECT_EQ(fails, 4);  // 57600, 38400, 19200, then 9600 is kept
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].data.speed, 9600u);
  EXPECT_EQ(g_reports[0].info, "Modem: Generic 28800 Data Modem on COM2");
  EXPECT_EQ(g_reports[0].data.phoneLine, 0u);  // no phone-line file: not probed
  EXPECT_EQ(g_reports[1].finished, 1u);
}

TEST_F(DetectTest, LineRunsThatFindNothingStillSetThePhoneLineAndTheToneRecord) {
  // Neither the phone-line nor the tone run ever matches: the phone line is
  // still 1, touch-tone is 0 in the device, and the tone record becomes 1.
  MakeTree("PHONELIN", "tick 20\nanswer 200\nsilence 50\nnode command \"ATX4DT;\\r\"\n  node expect \"NEVER\" result \"1\"\n");
  MakeTree("DTMF", "tick 20\nanswer 200\nsilence 50\nnode command \"ATDT1;\\r\"\n  node expect \"NEVER\" result \"1\"\n");
  Begin(kPeer);
  ASSERT_EQ(QelwireDetectDevices(Collect, 0), 1u);
  ASSERT_TRUE(PumpUntil(Finished, 30000));
  ASSERT_EQ(g_reports.size(), 2u);
  const std::vector<std::string> traces = Traces();
  EXPECT_TRUE(Has(traces, "GotAttrib SEARCH_ATTRIB_PHONE_LINE 0"));
  EXPECT_TRUE(Has(traces, "GotAttrib SEARCH_ATTRIB_DTMF 0"));
  EXPECT_EQ(g_reports[0].data.phoneLine, 1u);
  EXPECT_EQ(g_reports[0].data.touchTone, 0u);
  EXPECT_EQ(g_reports[0].data.outsideLine, 0u);  // not probed without tone dialling
  EXPECT_EQ(RecordValue((20u << 24) | 143u), 1u);
}

TEST_F(DetectTest, CancelDuringARunClosesThePortAndReportsTheCancel) {
  MakeTree("ATMODEM", "tick 20\nanswer 5000\nsilence 5000\nnode command \"ATE0V1\\r\"\n  node expect \"OK\" result \"1\"\n");
  Begin(kPeer);
  ASSERT_EQ(QelwireDetectDevices(Collect, 0), 1u);
  ASSERT_TRUE(PumpUntil([&] { return peer_->Commands().find("ATE0V1") != std::string::npos; }, 10000));
  Port()->EnumFunc(0, nullptr, 1);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].cancelled, 1u);
  EXPECT_TRUE(PumpUntil([&] { return peer_->Events().find("dtr") != std::string::npos &&
                                     peer_->Query("events[-1]['event']") == "dtr"; }, 3000));
  // Nothing of the cancelled run calls back later.
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(QelwireDetectDevices(Collect, 0), 1u);  // a new detection may start
  Port()->EnumFunc(0, nullptr, 1);
}

TEST_F(DetectTest, AFileStoredUnscrambledIsRefusedAndNoPortStillEnds) {
  MakeTree("ATMODEM", "node command \"AT\\r\"\n  node expect \"OK\" result \"1\"\n", true);
  Begin(kPeer);
  ASSERT_EQ(QelwireDetectDevices(Collect, 0), 1u);
  ASSERT_TRUE(PumpUntil(Finished, 30000));
  EXPECT_TRUE(Has(Boxes(), "Auto-Detection can not be performed.")) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(g_reports.size(), 1u);  // nothing present: only the end
  // No port to open at all: the end is still reported.
  UnmapPort(2);
  g_reports.clear();
  ASSERT_EQ(QelwireDetectDevices(Collect, 0), 1u);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].finished, 1u);
}

TEST(DetectFile, TreesAreReadWithinTheirBounds) {
  using namespace qelport;
  auto scrambled = [](std::vector<uint8_t> b) {
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
      uint32_t w;
      memcpy(&w, &b[i], 4);
      w ^= DETECT_SCRAMBLE_KEY;
      memcpy(&b[i], &w, 4);
    }
    return b;
  };
  // A node frame: expected text, has-sibling and has-child flags.
  auto node = [](const std::string& expected, uint16_t sibling, uint16_t child) {
    std::vector<uint8_t> items = {1, 0, 5, static_cast<uint8_t>(expected.size()), 0, 0, 0};
    items.insert(items.end(), expected.begin(), expected.end());
    for (uint8_t id : {6, 7}) {
      const uint16_t v = id == 6 ? sibling : child;
      items.insert(items.end(), {id, 0, 3, static_cast<uint8_t>(v), 0});
    }
    std::vector<uint8_t> f(8 + items.size());
    const uint8_t start[8] = {'Q', 'E', 'L', 'H', static_cast<uint8_t>(items.size() + 12), 0, 0, 0};
    std::copy(start, start + 8, f.begin());
    std::copy(items.begin(), items.end(), f.begin() + 8);
    for (const char c : {'Q', 'E', 'L', 'F'}) f.push_back(static_cast<uint8_t>(c));
    return f;
  };
  const std::vector<uint8_t> head = {50, 0, 0, 0, 0xDC, 5, 0, 0, 200, 0, 0, 0};
  auto file = [&](const std::vector<std::vector<uint8_t>>& nodes) {
    std::vector<uint8_t> b = head;
    for (const auto& n : nodes) b.insert(b.end(), n.begin(), n.end());
    return b;
  };
  DetectFile f;
  // Pre-order: a, its child b, then a's sibling c.
  auto good = scrambled(file({node("a", 1, 1), node("b", 0, 0), node("c", 0, 0)}));
  ASSERT_EQ(DetectParse(good.data(), static_cast<uint32_t>(good.size()), &f), DETECT_LOADED);
  EXPECT_EQ(f.tickMs, 50u);
  EXPECT_EQ(f.answerMs, 1500u);
  EXPECT_STREQ(f.root->expected, "a");
  EXPECT_STREQ(f.root->child->expected, "b");
  EXPECT_STREQ(f.root->sibling->expected, "c");
  DetectFree(&f);
  const auto plain = file({node("a", 0, 0)});
  EXPECT_EQ(DetectParse(plain.data(), static_cast<uint32_t>(plain.size()), &f), DETECT_UNSCRAMBLED);
  // A child promised and never written; a frame cut short; an unknown item;
  // a tree deeper than its bound; too little to hold the timings.
  std::vector<std::vector<uint8_t>> deep;
  for (int i = 0; i < 70; ++i) deep.push_back(node("d", 0, 1));
  auto cut = scrambled(file({node("a", 0, 0)}));
  cut.resize(cut.size() - 3);
  auto unknown = file({node("a", 0, 0)});
  unknown[12 + 8] = 9;
  for (const auto& bad : {scrambled(file({node("a", 0, 1)})), cut, scrambled(unknown), scrambled(file(deep)),
                          std::vector<uint8_t>(head.begin(), head.begin() + 8)}) {
    EXPECT_EQ(DetectParse(bad.data(), static_cast<uint32_t>(bad.size()), &f), DETECT_DAMAGED);
    EXPECT_EQ(f.root, nullptr);
  }
}

}  // namespace
}  // namespace conntest
