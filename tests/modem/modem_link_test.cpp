// The access-number link timer on the manual clock, against a directory
// that a message hook answers (countries, their areas and numbers): a
// known area code is looked up, an unknown one scanned over several ticks,
// a number without entry is marked and given up.
#include "modem_world.h"
#include "plat/clock.h"

namespace conntest {
namespace {

struct Area {
  std::string name;
  std::vector<std::string> numbers;
};
struct Country {
  std::string name;
  std::vector<Area> areas;
};
struct Directory {
  std::vector<Country> countries;
  uint32_t msPerArea = 0;  // the manual clock moves this much per area asked
  std::vector<uint16_t> asked;
};
Directory g_dir;

std::string Stripped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (strchr(" -().", c) == nullptr) out += c;
  }
  return out;
}

QelWord CountryItem(size_t i) { return 0x100 + i; }
QelWord AreaItem(size_t i, size_t j) { return 0x10000 + i * 256 + j; }
QelWord NumberItem(size_t i, size_t j, size_t k) { return 0x1000000 + i * 65536 + j * 256 + k; }

QelWord Hook(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args, uint32_t* claimed) {
  if (msg < MSG_DICE_ACCESS_COUNTRY || msg > MSG_DICE_FREE_ACCESS_INFO) return 0;
  *claimed = 1;
  g_dir.asked.push_back(static_cast<uint16_t>(msg));
  auto text = [&](uint32_t i) { return i < nargs && args[i] != 0 ? std::string(reinterpret_cast<const char*>(args[i])) : ""; };
  auto& cs = g_dir.countries;
  switch (msg) {
    case MSG_DICE_ACCESS_COUNTRY:
      for (size_t i = 0; i < cs.size(); ++i) {
        if (cs[i].name == text(0)) return CountryItem(i);
      }
      return 0;
    case MSG_DICE_ACCESS_NTH_COUNTRY: return args[0] < cs.size() ? CountryItem(args[0]) : 0;
    case MSG_DICE_ACCESS_AREA: {
      const size_t i = args[0] - 0x100;
      for (size_t j = 0; i < cs.size() && j < cs[i].areas.size(); ++j) {
        if (cs[i].areas[j].name == text(1)) return AreaItem(i, j);
      }
      return 0;
    }
    case MSG_DICE_ACCESS_NTH_AREA: {
      QelClockAdvance(g_dir.msPerArea);
      const size_t i = args[0] - 0x100;
      return i < cs.size() && args[1] < cs[i].areas.size() ? AreaItem(i, args[1]) : 0;
    }
    case MSG_DICE_ACCESS_NUMBER: {
      const size_t i = args[0] >= 0x10000 ? (args[0] - 0x10000) / 256 : args[0] - 0x100;
      if (args[0] < 0x10000) return 0;  // numbers sit in areas here
      const size_t j = (args[0] - 0x10000) % 256;
      const auto& numbers = cs[i].areas[j].numbers;
      for (size_t k = 0; k < numbers.size(); ++k) {
        if (Stripped(numbers[k]) == Stripped(text(1))) return NumberItem(i, j, k);
      }
      return 0;
    }
    case MSG_DICE_PPP_LOCALITY: {
      const size_t i = (args[0] - 0x1000000) / 65536, j = (args[0] / 256) % 256, k = args[0] % 256;
      auto* r = static_cast<AccessNumberRecord*>(Mem_StdAlloc2(sizeof(AccessNumberRecord), 1));
      auto copy = [](const std::string& s) {
        auto* t = static_cast<char*>(Mem_StdAlloc2(s.size() + 1, 1));
        memcpy(t, s.c_str(), s.size() + 1);
        return t;
      };
      r->country = copy(cs[i].name);
      r->areaCode = copy(cs[i].areas[j].name);
      r->number = copy(cs[i].areas[j].numbers[k]);
      return reinterpret_cast<QelWord>(r);
    }
    case MSG_DICE_FREE_ACCESS_INFO: {
      auto* r = reinterpret_cast<AccessNumberRecord*>(args[0]);
      for (char* t : {r->country, r->areaCode, r->number}) Mem_Free2(t);
      Mem_Free2(r);
      return 1;
    }
    default: return 0;
  }
}

class LinkTest : public ModemWorld {
 protected:
  void SetUp() override {
    ModemWorld::SetUp();
    g_dir = Directory{};
    QelClockSetManual(10000000, 0);
    StartModem();
    Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_MESSAGE_HOOKS, reinterpret_cast<QelWord>(Hook)});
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
  g_dir.countries = {{"21843", {{"415", {"555-0000"}}, {"212", {"555-1234", "555-9999"}}}}};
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
  // No top node (the lookup goes on to the scan); area code 000; the
  // number sits in the second country's eleventh area.
  Country first{"USA", {}};
  for (int j = 0; j < 3; ++j) first.areas.push_back({std::to_string(200 + j), {"555-000" + std::to_string(j)}});
  Country second{"Canada", {}};
  for (int j = 0; j < 11; ++j) second.areas.push_back({std::to_string(600 + j), {}});
  second.areas[10].numbers = {"000-555-1234"};
  g_dir.countries = {first, second};
  g_dir.msPerArea = 500;  // eight areas use a tick's budget
  AddModemConnection("", "Somewhere", device_, 1, "000-555-1234");
  Tick();
  ModemConnectionData c = Link("Somewhere");
  EXPECT_EQ(c.linkState, MODEM_LINK_SCANNING);  // not done within the budget
  EXPECT_EQ(c.linkPosition, 1u);                // the first country is done
  Tick();
  c = Link("Somewhere");
  EXPECT_EQ(c.linkState, MODEM_LINK_LINKED);
  EXPECT_EQ(link_, "Canada/610/000-555-1234");
  EXPECT_EQ(c.linkIndex, 0u);
  EXPECT_EQ(c.linkPosition, 0u);
}

TEST_F(LinkTest, ANumberWithoutEntryIsMarkedAndTheSameConnectionTwiceStopsTheTimer) {
  g_dir.countries = {{"USA", {{"212", {"555-0000"}}}}};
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
