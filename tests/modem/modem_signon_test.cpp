// End to end through the modem: the client dials the modem peer, the
// network's script runs, the peer relays the line to the host simulator and
// the client signs on; a busy number and a lost carrier are retried and
// fail with their texts; the same sign-on through the dial-up IP stack; a
// port the telephony service holds; the hang-up drops DTR; the search call
// for access numbers dialling its toll-free number through the modem.
#include "modem_world.h"

#include <memory>

#include "dice_atoms_util.h"
#include "qel/crash_context.h"
#include "qel/settings.h"
#include "qelipstack.h"
#include "tapi.h"

namespace conntest {
namespace {

std::vector<uint16_t> g_notes;
QelWord Notes(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_ONLINE || msg == NOTIFY_SIGNED_ON || msg == NOTIFY_OFFLINE) g_notes.push_back(static_cast<uint16_t>(msg));
  return 0;
}

// The host port the dial-up stack is to reach, named by the directory entry.
uint16_t g_hostPort = 0;

class SignOnModem : public ModemWorld {
 protected:
  void SetUp() override {
    ModemWorld::SetUp();
    g_notes.clear();
    ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notes, "test", 0);
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notes);
    ModemWorld::TearDown();
  }
  // Peer on COM2, the modem device, a location "Home" with one connection.
  void Begin(const std::string& peerConfig, uint16_t tries = 1) {
    peer_ = std::make_unique<ModemPeer>(peerConfig);
    MapPort(2, peer_->path());
    StartModem();
    SetLastname("Tester");
    device_ = AddModem(1);
    AddModemConnection("Home", "Line 1", device_, tries, "555-1234");
    SetPasses("Home", 1);
    Dice(MSG_DICE_SELECT_LOCATION, {reinterpret_cast<QelWord>("Home")});
  }
  void Dial() {
    auto* location = static_cast<DiceLocationRecord*>(Mem_StdAlloc2(sizeof(DiceLocationRecord), 1));
    location->item = Item("Localities\\Home");
    location->passes = 1;
    ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {reinterpret_cast<QelWord>(location), 1, 0, ORG_KIND_LOCALITY}), 0u);
  }
  static bool SignedOn() { return std::count(g_notes.begin(), g_notes.end(), NOTIFY_SIGNED_ON) == 1; }
  std::unique_ptr<ModemPeer> peer_;
  std::string device_;
};

std::string PeerConfig(int hostPort, const std::string& dial = R"([{"answer": "CONNECT 28800", "delay": 100}])") {
  return std::string(R"({"guard_ms": 400, "dial": )") + dial +
         (hostPort != 0 ? R"(, "host": "127.0.0.1:)" + std::to_string(hostPort) + "\"" : "") + "}";
}

TEST_F(SignOnModem, TheClientSignsOnThroughTheModemAndTheHangUpDropsDtr) {
  HostPeer host("signon accept\nexpect Qs\n");
  Begin(PeerConfig(host.port()));
  Dial();
  ASSERT_TRUE(Pump(SignedOn, 20000)) << peer_->Events();
  EXPECT_EQ(host.Query("[e['name'] for e in events if e['event']=='signon']"), "['Tester']");
  // The modem saw the profile's set-up and dial strings byte for byte.
  EXPECT_EQ(peer_->Commands(), "ATE0V1X4&C1&D2|ATDT555-1234");
  EXPECT_EQ(peer_->Query("[e['address'] for e in events if e['event']=='attention']"), "['31061000001']");
  EXPECT_EQ(Dice(MSG_DICE_GET_SPEED), 28800u);
  EXPECT_TRUE(std::find(statuses_.begin(), statuses_.end(), "Step 3: Connected at 28800 bps...") != statuses_.end())
      << ::testing::PrintToString(statuses_);
  EXPECT_TRUE(std::find(statuses_.begin(), statuses_.end(), "Step 2: Dialing 555-1234...") != statuses_.end());
  // Hanging up: the escape and "ATH" reach the modem, then DTR drops.
  Dice(MSG_DICE_HANG_UP);
  ASSERT_TRUE(Pump([] { return !g_notes.empty() && g_notes.back() == NOTIFY_OFFLINE; }, 5000));
  ASSERT_TRUE(Pump([&] { return peer_->Query("events[-1]['event']") == "dtr"; }, 5000)) << peer_->Events();
  const std::string events = peer_->Events();
  const std::string end = "escape answer command relay-end hangup answer dtr";
  EXPECT_EQ(events.substr(events.size() - std::min(events.size(), end.size())), end) << events;
  EXPECT_EQ(peer_->Commands(), "ATE0V1X4&C1&D2|ATDT555-1234|ATH");
  ASSERT_TRUE(Pump([&] { return host.Events().find("closed") != std::string::npos; }, 5000));
}

TEST_F(SignOnModem, ABusyNumberIsTriedAgainAndFailsWithItsText) {
  Begin(PeerConfig(0, R"([{"answer": "BUSY", "delay": 50}])"), 2);
  Dial();
  ASSERT_TRUE(Pump([&] { return !Boxes().empty(); }, 20000)) << peer_->Events();
  EXPECT_EQ(peer_->Query("len([e for e in events if e['event']=='dial'])"), "2");
  const std::string box = Boxes().back();
  EXPECT_EQ(box.substr(0, box.find('|')), "The Connection Failed");
  EXPECT_NE(box.find("The number dialed is busy.\n\nPlease try again in a moment. "), std::string::npos) << box;
  const std::vector<std::string> log = LogLines();
  EXPECT_TRUE(Has(log, "The number dialed is busy.")) << ::testing::PrintToString(log);
}

TEST_F(SignOnModem, ALostCarrierIsTriedAgainThroughAPortTheTelephonyServiceHolds) {
  Begin(PeerConfig(0, R"([{"answer": "NO CARRIER", "delay": 50}, {"answer": "CONNECT 14400", "delay": 50}])"), 2);
  // The telephony service has the modem: the driver goes through its line.
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Enum\\Root\\Modem\\0000", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"Class", "MODEM"}, {"PORTNAME", "COM2"},
                                    {"FriendlyName", "Modem on COM2"}}) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
  }
  RegCloseKey(key);
  ASSERT_EQ(QelTapiHoldPort("COM2"), 1);
  Dial();
  ASSERT_TRUE(Pump([&] {
    return std::any_of(events_.begin(), events_.end(), [](const ConnectEvent& e) { return e.event == DICE_EVENT_CONNECTED; });
  }, 20000)) << peer_->Events();
  EXPECT_EQ(peer_->Query("[e['number'] for e in events if e['event']=='dial']"), "['555-1234', '555-1234']");
  EXPECT_EQ(Dice(MSG_DICE_GET_SPEED), 14400u);
  EXPECT_TRUE(Has(DiagTexts(), "OpenCommViaTapi: successful"));
  Dice(MSG_DICE_HANG_UP);
  PumpIdle();
  QelTapiReleasePort("COM2");
}

TEST_F(SignOnModem, TheClientSignsOnThroughTheDialUpIpStack) {
  HostPeer host("signon accept\nexpect Qs\n");
  g_hostPort = static_cast<uint16_t>(host.port());
  Begin(PeerConfig(0));
  // The directory entry, as the host sends it: its information names the
  // host (only the low half of the port word is the port).
  SendAtoms(700, {Atom(57, 25, Text("44")), Atom(57, 26, Text("212")), Atom(57, 27, Text("555-1234")),
                  Atom(57, 13, {'3'}), Atom(57, 14, Text("212")), Atom(57, 13, {'@'}), Atom(57, 14, Num(3, 4)),
                  Atom(57, 13, {'A'}), Atom(57, 14, Text("127.0.0.1")), Atom(57, 13, {'?'}),
                  Atom(57, 14, Num(0x10000u | g_hostPort, 4)), Atom(57, 2), Atom(57, 2), Atom(57, 2)},
            true);
  FakeItem* entry = Item("Access\\44\\212")->children.at(0);
  // The connection is linked to its directory entry.
  DiceConnectionRecord* r = LoadConnection(Item("Localities\\Home\\Line 1"));
  auto* c = static_cast<ModemConnectionData*>(r->driverData);
  EXPECT_EQ(Cmd(DEVCMD_LINK_ACCESS_ENTRY, reinterpret_cast<QelWord>(c), reinterpret_cast<QelWord>(entry)), 1u);
  EXPECT_STREQ(c->linkNumber, "555-1234");
  Mem_Free2(c->linkNumber);
  c->linkNumber = static_cast<char*>(Mem_StdAlloc2(8, 1));
  strcpy(c->linkNumber, "5551234");
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
  Dial();
  ASSERT_TRUE(Pump(SignedOn, 20000)) << peer_->Events();
  EXPECT_EQ(host.Query("[e['name'] for e in events if e['event']=='signon']"), "['Tester']");
  EXPECT_EQ(peer_->Query("[e['line'] for e in events if e['event']=='link']"), "['~QLINK START 28800']");
  EXPECT_EQ(Cmd(DEVCMD_IS_PPP_CONNECTED), 1u);
  Dice(MSG_DICE_HANG_UP);
  ASSERT_TRUE(Pump([&] { return peer_->Query("events[-1]['event']") == "dtr"; }, 5000)) << peer_->Events();
  EXPECT_NE(peer_->Commands().find("ATH"), std::string::npos);
}

// The member starts a search for an area the directory lacks: the call
// dials the toll-free number of the member's country through the modem,
// is tried again after a lost carrier, signs on, asks the host for the
// area when the host's search service says so, keeps its numbers and hangs
// up.
TEST_F(SignOnModem, TheSearchCallDialsTheTollFreeNumberAndHangsUpWithTheArea) {
  // Signed on, the host's search service asks for the waiting requests.
  HostPeer host("directory " + HostSimDir() + "/scripts/access.dir\nsignon accept\nexpect Qs\n"
                "stream AT 300 proto 57\n  atom 22\nend\n");
  peer_ = std::make_unique<ModemPeer>(
      PeerConfig(host.port(), R"([{"answer": "NO CARRIER", "delay": 50}, {"answer": "CONNECT 28800", "delay": 100}])"));
  MapPort(2, peer_->path());
  StartModem();
  SetLastname("Tester");
  AddModem(1);
  PutTollFreeNumbers();
  SendAtoms(400, {Atom(57, 29, Text("1\\212"))}, true);
  SendAtoms(401, {Atom(57, 36, {5})}, true);
  ASSERT_TRUE(Pump([&] { return peer_->Query("[e['up'] for e in events if e['event']=='dtr'][-1:]") == "[False]" &&
                                Item("Access\\United States\\New York, NY") != nullptr; },
                   30000))
      << peer_->Events() << "\n" << host.Events() << "\n" << ::testing::PrintToString(Boxes());
  EXPECT_EQ(peer_->Query("[e['number'] for e in events if e['event']=='dial']"),
            "['1-800-555-0100', '1-800-555-0100']");
  EXPECT_EQ(host.Query("[e['name'] for e in events if e['event']=='signon']"), "['Tester']");
  EXPECT_EQ(host.Query("[e['fields']['1'] for e in events if e['event']=='access']"), "['ClientRequestArea']");
  EXPECT_EQ(org_->ChildNames(Item("Access\\United States\\New York, NY")),
            (std::vector<std::string>{"Manhattan\t56K\t555-0199", "New York\t28800\t555-0100"}));
  EXPECT_NE(peer_->Commands().find("ATH"), std::string::npos) << peer_->Commands();
  EXPECT_EQ(Dice(MSG_DICE_IS_SEARCH_SESSION), 0u);
}

}  // namespace
}  // namespace conntest
