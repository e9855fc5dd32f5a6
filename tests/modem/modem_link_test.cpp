// The access-number link timer on the manual clock, against the
// connectivity tool's own directory filled with the host's DICE atoms
// (countries by their codes, their areas and numbers): a known area code is
// looked up, an unknown one scanned over several ticks, a number without
// entry is marked and given up. A message hook ahead of the directory's
// own sees what the driver asks and moves the clock as areas are walked.
#include "dice_atoms_util.h"
#include "modem_world.h"
#include "plat/clock.h"

namespace conntest {
namespace {

struct Area {
  std::string name;
  std::vector<std::string> numbers;
};
struct Country {
  std::string name;  // the country code
  std::vector<Area> areas;
};
struct Directory {
  uint32_t msPerArea = 0;  // the manual clock moves this much per area asked
  std::vector<uint16_t> asked;
};
Directory g_dir;

QelWord Observer(uint32_t msg, uint32_t*, uint32_t, const QelWord*, uint32_t*) {
  if (msg < MSG_DICE_ACCESS_COUNTRY || msg > MSG_DICE_FREE_ACCESS_INFO) return 0;
  g_dir.asked.push_back(static_cast<uint16_t>(msg));
  if (msg == MSG_DICE_ACCESS_NTH_AREA) QelClockAdvance(g_dir.msPerArea);
  return 0;
}

// The directory as the host would send it (each number names its area).
void Fill(const std::vector<Country>& countries) {
  std::vector<Bytes> atoms;
  for (const Country& c : countries) {
    atoms.push_back(Atom(57, 25, Text(c.name)));
    for (const Area& a : c.areas) {
      atoms.push_back(Atom(57, 26, Text(a.name)));
      for (const std::string& n : a.numbers) {
        atoms.push_back(Atom(57, 27, Text(n)));
        atoms.push_back(Atom(57, 13, {'3'}));
        atoms.push_back(Atom(57, 14, Text(a.name)));
        atoms.push_back(Atom(57, 2));
      }
      atoms.push_back(Atom(57, 2));
    }
    atoms.push_back(Atom(57, 2));
  }
  SendAtoms(700, atoms, true);
  g_dir.asked.clear();
}

class LinkTest : public ModemWorld {
 protected:
  void SetUp() override {
    ModemWorld::SetUp();
    g_dir = Directory{};
    QelClockSetManual(10000000, 0);
    StartModem();
    Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_MESSAGE_HOOKS, reinterpret_cast<QelWord>(Observer)});
    // The directory's hook goes in again behind the observer.
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE2, &rc, 0);
    device_ = AddModem(1);
  }
  void TearDown() override {
    ModemWorld::TearDown();
    QelClockSetReal();
  }
  static void Tick() {
    QelClockAdvance(60000);
    ProcessMessages(1);
  }
  ModemConnectionData Link(const std::string& connection) {
    DiceConnectionRecord* r = LoadConnection(Item("Localities\\" + connection));
    ModemConnectionData c = *static_cast<ModemConnectionData*>(r->driverData);
    link_ = std::string(c.linkLocality != nullptr ? c.linkLocality : "") + "/" + (c.linkArea != nullptr ? c.linkArea : "") +
            "/" + (c.linkNumber != nullptr ? c.linkNumber : "");
    Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
    return c;
  }
  std::string device_;
  std::string link_;
};

TEST_F(LinkTest, AKnownAreaCodeIsLookedUpInTheDirectoryTop) {
  Fill({{"21843", {{"415", {"555-0000"}}, {"212", {"555-1234", "555-9999"}}}}});
  AddModemConnection("", "New York", device_, 1, "1 (212) 555-1234");
  Tick();
  EXPECT_EQ(Link("New York").linkState, MODEM_LINK_LINKED);
  EXPECT_EQ(link_, "21843/212/555-1234");
  EXPECT_TRUE(Has(Traces(), "Locality New York with number 1 (212) 555-1234 linked to 555-1234"));
  // Nothing is left to link: the timer stops.
  g_dir.asked.clear();
  Tick();
  Tick();
  EXPECT_TRUE(g_dir.asked.empty());
}

TEST_F(LinkTest, AnUnknownAreaIsScannedOverSeveralTicksWithinTheirTimeBudget) {
  // Area code 000 goes straight to the scan; the number sits in the second country's eleventh area.
  Country first{"33", {}};
  for (int j = 0; j < 3; ++j) first.areas.push_back({std::to_string(200 + j), {"555-000" + std::to_string(j)}});
  Country second{"44", {}};
  for (int j = 0; j < 11; ++j) second.areas.push_back({std::to_string(600 + j), {}});
  second.areas[10].numbers = {"000-555-1234"};
  Fill({first, second});
  g_dir.msPerArea = 500;  // eight areas use a tick's budget
  AddModemConnection("", "Somewhere", device_, 1, "000-555-1234");
  Tick();
  ModemConnectionData c = Link("Somewhere");
  EXPECT_EQ(c.linkState, MODEM_LINK_SCANNING);  // not done within the budget
  EXPECT_EQ(c.linkPosition, 1u);                // the first country is done
  Tick();
  c = Link("Somewhere");
  EXPECT_EQ(c.linkState, MODEM_LINK_LINKED);
  EXPECT_EQ(link_, "44/610/000-555-1234");
  EXPECT_EQ(c.linkIndex, 0u);
  EXPECT_EQ(c.linkPosition, 0u);
}

TEST_F(LinkTest, AKnownAreaWithoutTheDirectoryTopGivesUpAndStopsTheTimer) {
  Fill({{"33", {{"212", {"555-1234"}}}}});
  AddModemConnection("", "Paris", device_, 1, "1 (212) 555-1234");
  Tick();
  const ModemConnectionData c = Link("Paris");
  EXPECT_EQ(c.linkState, 0u);
  EXPECT_EQ(c.linkIndex, 0u);
  g_dir.asked.clear();
  Tick();
  EXPECT_TRUE(g_dir.asked.empty());
}

TEST_F(LinkTest, ANumberWithoutEntryIsMarkedAndTheSameConnectionTwiceStopsTheTimer) {
  Fill({{"33", {{"212", {"555-0000"}}}}});
  AddModemConnection("", "Nowhere", device_, 1, "555-7777");  // fewer than ten digits: scanned
  Tick();
  EXPECT_EQ(Link("Nowhere").linkState, MODEM_LINK_NO_MATCH);
  // The next tick takes it up again in the second search, the one after
  // finds it once more and stops.
  Tick();
  Tick();
  g_dir.asked.clear();
  Tick();
  EXPECT_TRUE(g_dir.asked.empty());
  EXPECT_EQ(Cmd(DEVCMD_LINK_ACCESS_ENTRY, 0, 0), 0u);
}

}  // namespace
}  // namespace conntest
