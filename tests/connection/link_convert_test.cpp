// Conversion of an older client's set-up: hand-made 338-byte records in the
// old list store, read through the key store of Qelprime.
#include <cstring>

#include "link_world.h"

namespace conntest {
namespace {

constexpr uint32_t kOldList = 0x002000EF;  // 32-239
constexpr uint32_t kFlags = 0x1400008E;    // 20-0-142

struct OldNumber {
  std::string number;
  int16_t speed = 9, code = 1, tries = 1;
};

// One old location record, written field by field at its offsets.
std::vector<uint8_t> OldRecord(const std::string& name, const OldNumber& a, const OldNumber& b) {
  std::vector<uint8_t> r(338, 0);
  auto text = [&](uint32_t at, const std::string& s, uint32_t slot) { memcpy(&r[at], s.data(), std::min<size_t>(s.size(), slot)); };
  auto i16 = [&](uint32_t at, int16_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  text(0, name, 24);
  i16(24, 1);  // tone dialling
  text(26, a.number, 48);
  text(74, b.number, 48);
  i16(122, a.speed);
  i16(124, b.speed);
  i16(126, a.code);
  i16(128, b.code);
  i16(334, a.tries);
  i16(336, b.tries);
  return r;
}

class Convert : public LinkWorld {
 protected:
  void SetUp() override {
    LinkWorld::SetUp();
    DB_Put(0x14000048, "Modem: Hayes Optima (v1.2)", 26);  // 20-0-72, the old modem model
    const uint8_t port[4] = {0, 0, 0, 2};                   // 20-0-21: COM2
    DB_Put(0x14000015, port, 4);
    for (uint32_t form : {0x0029700Cu, 0x0029700Eu, 0x002941CBu, 0x00295976u}) DB_Put(form, "form", 4);
  }
  void WriteOldList(const std::vector<std::vector<uint8_t>>& records) {
    ASSERT_EQ(List_Create(nullptr, kOldList, 0), 1u);
    const uint16_t slot = List_Open(kOldList);
    for (size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(List_Put(slot, 0x7A000001 + static_cast<uint32_t>(i), records[i].data(),
                         static_cast<uint32_t>(records[i].size())), 1u);
    }
  }
  std::vector<std::string> Entries(const std::string& path) { return org_->ChildNames(Item(path)); }
  uint16_t Passes(const std::string& location) {
    FakeItem* item = Item("Localities\\" + location);
    return item != nullptr && item->data.size() > 12 ? static_cast<uint16_t>(item->data[11] | item->data[12] << 8) : 0;
  }
  DiceConnectionRecord* Load(const std::string& path) {
    return reinterpret_cast<DiceConnectionRecord*>(
        Dice(MSG_DICE_LOAD_CONNECTION, {reinterpret_cast<QelWord>(Item("Localities\\" + path))}));
  }
};

TEST_F(Convert, OldLocationsBecomeLocationsWithTheirConnectionsAndDevices) {
  Start(true);
  WriteOldList({
      OldRecord("Home", {"555-1212", 9, 1, 3}, {"555 12.12", 9, 1, 30}),
      OldRecord("Work", {"555-0001", 6, 6, 2}, {"555-0002", 6, 7, 1}),
      OldRecord(std::string(24, 'X'), {"555-0003", 9, 5, 1}, {"", 9, 1, 1}),
  });
  Dice(MSG_DICE_CONVERT_OLD_SETUP);
  // Localities is refreshed with message 77: message 33 would delete its children.
  EXPECT_EQ(org_->CountCalls(77), 1u);
  EXPECT_EQ(org_->CountCalls(33), 0u);
  EXPECT_EQ(Entries("Localities"), (std::vector<std::string>{"Home", "Work", std::string(24, 'X')}));
  // Numbers equal but for " -()." give one connection; passes 3/30 -> 25, 2/1 -> 5.
  EXPECT_EQ(Entries("Localities\\Home"), std::vector<std::string>{"Home"});
  EXPECT_EQ(Passes("Home"), 25u);
  EXPECT_EQ(Entries("Localities\\Work"), (std::vector<std::string>{"Work", "Work - Next Try"}));
  EXPECT_EQ(Passes("Work"), 5u);
  // The modem: the model cut before "(v", on the old port.
  const std::string modem = "Modem: Hayes Optima  on COM2";
  EXPECT_EQ(Entries("Devices"), (std::vector<std::string>{modem, "Network (TCP/IP connection)"}));
  EXPECT_EQ(Driver().lastValuesPort, 1u);
  EXPECT_EQ(Driver().lastValuesSpeed, 14400u);
  DiceConnectionRecord* home = Load("Home\\Home");
  ASSERT_NE(home, nullptr);
  EXPECT_STREQ(home->deviceName, modem.c_str());
  EXPECT_STREQ(static_cast<TestConnectionData*>(home->driverData)->number, "555-1212");
  EXPECT_STREQ(static_cast<TestConnectionData*>(home->driverData)->network, "SprintNet");
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(home)});
  // Code 5 is a network code: that number went to a network device.
  DiceConnectionRecord* net = Load(std::string(24, 'X') + "\\" + std::string(24, 'X'));
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->deviceType, DEVICE_TYPE_NETWORK);
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(net)});
  // The old list is gone; a generic modem (flag 4) keeps the forms 41-28684 and 41-28686.
  EXPECT_EQ(List_Open(kOldList), 0u);
  EXPECT_EQ(DB_GetValue(kFlags), 0x0400u);  // stored in the machine's order: 04 00
  EXPECT_NE(DB_Exists(0x0029700C), 0u);
  EXPECT_EQ(DB_Exists(0x002941CB), 0u);
  EXPECT_EQ(DB_Exists(0x00295976), 0u);
}

TEST_F(Convert, SameNamesGetTheFirstFreeNumberAndSlowNetworksAreSkipped) {
  Start(true);
  const uint8_t port[4] = {0, 0, 0, 7};  // outside 1-4: COM1
  DB_Put(0x14000015, port, 4);
  WriteOldList({
      OldRecord("Home", {"1"}, {""}),
      OldRecord("Home", {"2"}, {""}),
      OldRecord("Home", {"3"}, {""}),
      OldRecord("Old net", {"4", 9, 2}, {"5", 9, 3}),
  });
  Dice(MSG_DICE_CONVERT_OLD_SETUP);
  EXPECT_EQ(Entries("Localities"), (std::vector<std::string>{"Home", "Home 2", "Home 3"}));
  EXPECT_EQ(Entries("Devices"), std::vector<std::string>{"Modem: Hayes Optima  on COM1"});
  EXPECT_EQ(DB_GetValue(kFlags), 0x0600u);  // 2: a slow network; 4: a generic modem
  EXPECT_NE(DB_Exists(0x002941CB), 0u);
  EXPECT_EQ(DB_Exists(0x00295976), 0u);
}

TEST_F(Convert, AnOldListWaitingAtStartUpIsTakenOverThen) {
  // As a new installation leaves its first set-up: one location whose
  // numbers go through the network device (code 5), the current one.
  WriteOldList({OldRecord("Home", {"", 9, 5}, {"", 9, 5})});
  const uint8_t first[4] = {0, 0, 0, 1};
  DB_Put(0x1400002E, first, 4);  // 20-0-46: its entry is the current one
  Start(true);
  EXPECT_EQ(List_Open(kOldList), 0u);
  EXPECT_EQ(Entries("Localities"), std::vector<std::string>{"Home"});
  EXPECT_EQ(Entries("Localities\\Home"), std::vector<std::string>{"Home"});
  EXPECT_EQ(Item("Localities\\Home")->data0, 0x01018C68u);  // the current location
  DiceConnectionRecord* c = Load("Home\\Home");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->deviceType, DEVICE_TYPE_NETWORK);
  EXPECT_STREQ(c->deviceName, Entries("Devices").at(0).c_str());
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(c)});
}

TEST_F(Convert, WithoutAnOldListTheCurrentLocationIsMadeCurrentAgain) {
  Start(true);
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 1);
  // No current location: only the driver's custom profile is rebuilt.
  Driver().commands.clear();
  Dice(MSG_DICE_CONVERT_OLD_SETUP);
  EXPECT_EQ(Driver().commands, std::vector<uint32_t>{DEVCMD_MAKE_CUSTOM_PROFILE});
  EXPECT_EQ(DB_Exists(kFlags), 0u);
  // With one, it is made current again and the tree is flagged.
  DB_Put(GID_DICE_CURRENT_LOCATION, "Home", 5);
  Dice(MSG_DICE_CONVERT_OLD_SETUP);
  EXPECT_EQ(Item("Localities\\Home")->data0, 0x01018C68u);
  EXPECT_NE(org_->At("Connectivity")->flags2 & 0x2000000, 0u);
}

}  // namespace
}  // namespace conntest
