// The set-up store: the tree, the records as packed frames (read back by an
// independent reader), names, marks, the current location, the default
// device, devices of connections, and damaged item data.
#include <fstream>

#include "dice_atoms_util.h"
#include "link_world.h"

namespace conntest {
namespace {

class Store : public LinkWorld {
 protected:
  // The item's data as the independent reader of packed frames sees it.
  std::string Frames(FakeItem* item) {
    if (item == nullptr) return "<no item>";
    const std::string path = ::testing::TempDir() + "/item.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(item->data.data()),
                                                static_cast<std::streamsize>(item->data.size()));
    return Output("python3 '" + std::string(QEL_SOURCE_DIR) + "/tests/connection/packed_frames.py' '" + path + "'");
  }
  static std::string DbText(uint32_t gid) {
    uint16_t length = 0;
    void* data = DB_GetDataAndLength(gid, nullptr, &length, nullptr);
    if (data == nullptr) return "<missing>";
    std::string s(static_cast<char*>(data), length);
    Mem_Free2(data);
    return s;
  }
};

constexpr QelWord kCurrent = 0x01018C68, kOther = 0x01018C69, kStampOn = 0x01016BD1, kStampOff = 0x01015757;

TEST_F(Store, TreeAndRecordsAreStoredAsFramesWithTheDriversPart) {
  Start();
  FakeItem* top = org_->At("Connectivity");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->kind, 1u);
  EXPECT_EQ(top->flags2, 0x0201010Du);
  EXPECT_EQ(org_->ChildNames(top), (std::vector<std::string>{"Devices", "Localities", "Access", "AccessView"}));
  EXPECT_EQ(Item("Devices")->kind, ORG_KIND_DEVICES);
  EXPECT_EQ(Item("Devices")->flags2, 0x0201011Du);
  EXPECT_EQ(Item("Localities")->kind, ORG_KIND_LOCALITIES);
  EXPECT_EQ(Item("Access")->flags2, 0x0201030Du);
  // A second stage 2 finds the tree and makes nothing new.
  Broadcast(NOTIFY_START_STAGE2);
  EXPECT_EQ(org_->root()->children.size(), 1u);
  AddDevice("Modem A");
  AddConnection("Home", "Line 1", "Modem A", 2, "555-0199");
  FakeItem* device = Item("Devices\\Modem A");
  FakeItem* location = Item("Localities\\Home");
  FakeItem* line = Item("Localities\\Home\\Line 1");
  ASSERT_TRUE(device != nullptr && location != nullptr && line != nullptr);
  EXPECT_EQ(device->kind, ORG_KIND_DEVICE);
  EXPECT_EQ(device->flags2, 0x02000008u);
  EXPECT_EQ(device->data0, kStampOff);
  EXPECT_EQ(location->kind, ORG_KIND_LOCALITY);
  EXPECT_EQ(location->flags2, 0x02410111u);
  EXPECT_EQ(location->data0, kOther);  // the kind's value, given with message 32
  EXPECT_EQ(line->flags2, 0x02000000u);
  EXPECT_EQ(line->data0, kStampOff);
  EXPECT_EQ(Frames(device), "[[(1, 2, 10), (2, 5, 'Modem A')], [(13, 5, '')]]");
  EXPECT_EQ(Frames(location), "[[(1, 2, 5), (6, 3, 0), (7, 3, 0), (8, 3, 0), (9, 5, ''), (10, 5, '')]]");
  EXPECT_EQ(Frames(line),
            "[[(1, 5, 'Line 1'), (2, 2, 10), (3, 5, 'Modem A'), (4, 2, 2), (5, 5, '')], "
            "[(6, 5, '555-0199'), (7, 5, '')]]");
}

TEST_F(Store, NamesAreMadeSafeAndDefaultNamesTakeTheNextNumber) {
  Start();
  AddDevice("Modem A");
  struct Case {
    const char* given;
    const char* stored;
  };
  // (The organizer itself drops trailing blanks: three blanks, made "~" and
  // two blanks, are stored as "~".)
  const Case cases[] = {{"#1", "~1"}, {"   ", "~"}, {"$x", "~x"}, {"%y", "~y"}, {"a\\b", "a~b"}};
  for (const Case& c : cases) {
    Dice(MSG_DICE_FIND_CONNECTION, {reinterpret_cast<QelWord>(c.given), reinterpret_cast<QelWord>("c"), 1});
    EXPECT_NE(Item(std::string("Localities\\") + c.stored), nullptr) << "'" << c.given << "'";
  }
  // Default names: "Home" when free; then "Location" numbered from the count.
  auto defaultLocation = [] {
    return std::string(reinterpret_cast<const char*>(SendAtoms(3, {Atom(57, DICE_SELECT_LOCATION_BY_NAME)}, true)));
  };
  EXPECT_EQ(defaultLocation(), "Home");
  AddConnection("Home", "x", "Modem A", 1);
  const size_t entries = Item("Localities")->children.size();
  EXPECT_EQ(defaultLocation(), "Location " + std::to_string(entries + 1));
  Dice(MSG_DICE_FIND_CONNECTION, {reinterpret_cast<QelWord>(("Location " + std::to_string(entries + 1)).c_str()),
                                  reinterpret_cast<QelWord>("c"), 1});
  EXPECT_EQ(defaultLocation(), "Location " + std::to_string(entries + 2));
  // Connections: "Number (Connection)", then numbered past every folder's count.
  auto defaultConnection = [] {
    return std::string(reinterpret_cast<const char*>(SendAtoms(4, {Atom(57, DICE_SELECT_CONNECTION_BY_NAME)}, true)));
  };
  EXPECT_EQ(defaultConnection(), "Number (Connection)");
  AddConnection("Home", "Number (Connection)", "Modem A", 1);
  EXPECT_EQ(defaultConnection(), "Number (Connection) " + std::to_string(Item("Localities")->children.size() + 1));
}

TEST_F(Store, MakingAnEntryCurrentMarksItAndClearsEveryOther) {
  Start();
  AddDevice("Modem A");
  AddConnection("L1", "c1", "Modem A", 1);
  AddConnection("", "S", "Modem A", 1);
  AddConnection("L2", "c2", "Modem A", 1);
  ASSERT_EQ(org_->ChildNames(Item("Localities")), (std::vector<std::string>{"L1", "S", "L2"}));
  Dice(MSG_DICE_SELECT_LOCATION, {reinterpret_cast<QelWord>("L2")});
  EXPECT_EQ(Item("Localities\\L1")->data0, kOther);
  EXPECT_EQ(Item("Localities\\L2")->data0, kCurrent);
  EXPECT_EQ(Item("Localities\\S")->data0, kStampOff);
  EXPECT_EQ(DbText(GID_DICE_CURRENT_LOCATION), std::string("L2\0", 3));
  uint16_t index = 0, count = 0;
  EXPECT_EQ(Dice(MSG_DICE_GET_CURRENT_LOCATION, {reinterpret_cast<QelWord>(&index), reinterpret_cast<QelWord>(&count)}), 0u);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(count, 1u);
  // Position 1 is the connection S: its driver's mark for the current entry.
  SendAtoms(7, {Atom(57, DICE_SET_CURRENT_LOCATION, {2})}, true);
  EXPECT_EQ(Item("Localities\\S")->data0, kStampOn);
  EXPECT_EQ(Item("Localities\\L2")->data0, kOther);
  EXPECT_EQ(Dice(MSG_DICE_GET_CURRENT_LOCATION, {reinterpret_cast<QelWord>(&index), reinterpret_cast<QelWord>(&count)}), 0u);
  EXPECT_EQ(count, 0xFFFFu);
  EXPECT_EQ(SendAtoms(7, {Atom(57, DICE_GET_CURRENT_LOCATION)}), 2u);
}

TEST_F(Store, DefaultDeviceAndDevicesOfConnections) {
  Start();
  AddDevice("Modem A");
  AddDevice("Modem B");
  AddDevice("Net", DEVICE_TYPE_NETWORK);
  FakeItem* line = AddConnection("Home", "Line", "Modem A", 1, "555");
  Dice(MSG_DICE_SET_DEFAULT_DEVICE, {reinterpret_cast<QelWord>("Modem B")});
  EXPECT_EQ(Item("Devices\\Modem A")->data0, kStampOff);
  EXPECT_EQ(Item("Devices\\Modem B")->data0, kStampOn);
  EXPECT_EQ(DbText(GID_DICE_DEFAULT_DEVICE), std::string("Modem B\0", 8));
  // A rename of the device reaches its connections.
  Dice(MSG_DICE_RENAME_ITEM, {reinterpret_cast<QelWord>(Item("Devices\\Modem A")), reinterpret_cast<QelWord>("Modem X")});
  EXPECT_EQ(Frames(Item("Devices\\Modem X")), "[[(1, 2, 10), (2, 5, 'Modem X')], [(13, 5, '')]]");
  EXPECT_NE(Frames(line).find("(3, 5, 'Modem X')"), std::string::npos);
  // Sweep: connections of the default device's type take its name.
  SendAtoms(8, {Atom(57, DICE_QUERY, {17})}, true);
  EXPECT_NE(Frames(line).find("(3, 5, 'Modem B')"), std::string::npos);
  // A device of another type: the modem data is freed, the network driver
  // makes its own; the connection is of type 20 now.
  Driver().commands.clear();
  Dice(MSG_DICE_SET_CONNECTION_DEVICE, {reinterpret_cast<QelWord>(line), reinterpret_cast<QelWord>("Net")});
  EXPECT_NE(std::find(Driver().commands.begin(), Driver().commands.end(), DEVCMD_FREE_CONNECTION_DATA),
            Driver().commands.end());
  EXPECT_EQ(Frames(line), "[[(1, 5, 'Line'), (2, 2, 20), (3, 5, 'Net'), (4, 2, 1), (5, 5, '')], [(1, 5, '')]]");
}

TEST_F(Store, DamagedItemDataGivesNoRecordAndUnreadDriverDataIsKept) {
  Start();
  AddDevice("Modem A");
  FakeItem* line = AddConnection("", "Line", "Modem A", 1, "555");
  const std::vector<uint8_t> sound = line->data;
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> longer = sound;
  longer[4] = static_cast<uint8_t>(sound.size() + 50);  // the frame claims more than there is
  std::vector<uint8_t> unknown = sound;
  unknown[8] = 0x63;  // an item id the table does not hold
  const Case cases[] = {
      {"empty", {}},
      {"cut", std::vector<uint8_t>(sound.begin(), sound.begin() + 10)},
      {"length past the data", longer},
      {"unknown item", unknown},
  };
  for (const Case& c : cases) {
    line->data = c.data;
    EXPECT_EQ(Dice(MSG_DICE_LOAD_CONNECTION, {reinterpret_cast<QelWord>(line)}), 0u) << c.name;
  }
  // A driver's part that no driver reads is kept as it is when the record
  // is written back.
  line->data = sound;
  Driver().Unregister();
  Dice(MSG_DICE_SET_TRIES, {reinterpret_cast<QelWord>(line), 4});
  Driver().Register();
  EXPECT_EQ(Frames(line), "[[(1, 5, 'Line'), (2, 2, 10), (3, 5, 'Modem A'), (4, 2, 4), (5, 5, '')], "
                          "[(6, 5, '555'), (7, 5, '')]]");
}

}  // namespace
}  // namespace conntest
