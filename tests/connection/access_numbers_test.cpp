// The access-number directory: the host's directory atoms kept as country,
// area and number items under "Access", the "AN" requests as the host
// simulator decodes them, update stamps, lists of entries online and
// offline, the update after sign-on and the search call.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "dice_atoms_util.h"
#include "link_world.h"
#include "plat/clock.h"
#include "qelport.h"

namespace conntest {
namespace {

const std::string kDirectory = HostSimDir() + "/scripts/access.dir";

class AccessNumbers : public LinkWorld {
 protected:
  void TearDown() override {
    if (QelClockIsManual()) QelClockSetReal();
    QelOperatorReset();
    LinkWorld::TearDown();
  }
  std::vector<std::string> Names(const std::string& path) { return org_->ChildNames(Item(path)); }
  // The fields of the host's n-th access request, as the simulator read them.
  static std::string Fields(const HostPeer& host, int n) {
    return host.Query("[e['fields'] for e in events if e['event']=='access'][" + std::to_string(n) + "]");
  }
  static int Requests(const HostPeer& host) {
    return std::stoi(host.Query("len([e for e in events if e['event']=='access'])"));
  }
};

// The area 1\212 with two numbers, given in the order rank 5, rank 9.
TEST_F(AccessNumbers, HostFillsTheDirectoryAndTheRequestsGoOutFieldByField) {
  HostPeer host("directory " + kDirectory + R"(
signon accept
expect Qs
stream AT 300 proto 57
  atom 29 "1\\212;44\\171"
end
)");
  SignOn(host);
  ASSERT_TRUE(Pump([&] { return Requests(host) == 2 && Item("AccessView\\London") != nullptr; }));
  // One request per area, each field between its markers (4-byte field
  // numbers), the texts as data.
  EXPECT_EQ(Fields(host, 0), "{'1': 'ClientRequestArea', '2': '1', '3': '212', '4': '0', '5': '0', '7': '1'}");
  EXPECT_EQ(Fields(host, 1), "{'1': 'ClientRequestArea', '2': '44', '3': '171', '4': '0', '5': '0', '7': '1'}");
  const std::string atoms = host.Query("[e['atoms'] for e in events if e.get('token')=='AN'][0]");
  EXPECT_EQ(atoms.substr(0, 24), "[[1, 10, '00000001'], [0");
  EXPECT_NE(atoms.find("[1, 29, '00000007']]"), std::string::npos) << atoms;
  // The directory: countries and areas named by the host, the numbers of
  // an area by rank, higher first.
  std::vector<std::string> countries = Names("Access");
  std::sort(countries.begin(), countries.end());
  EXPECT_EQ(countries, (std::vector<std::string>{"United Kingdom", "United States"}));
  EXPECT_EQ(Names("Access\\United States"), std::vector<std::string>{"New York, NY"});
  EXPECT_EQ(Names("Access\\United States\\New York, NY"),
            (std::vector<std::string>{"Manhattan\t56K\t555-0199", "New York\t28800\t555-0100"}));
  FakeItem* number = Item("Access\\United States\\New York, NY")->children[0];
  EXPECT_EQ(number->kind, ORG_KIND_ACCESS_NUMBER);
  EXPECT_EQ(number->data1, 5550199u);
  EXPECT_EQ(number->tag, "\x09\x02");
  EXPECT_EQ(Names("AccessView"), (std::vector<std::string>{"London", "New York, NY"}));
  EXPECT_TRUE(Display().open.count(0x00295205));  // the result form
  // The directory as the modem driver reads it (messages 55-62).
  const QelWord country = Dice(MSG_DICE_ACCESS_COUNTRY, {reinterpret_cast<QelWord>("1")});
  EXPECT_EQ(country, reinterpret_cast<QelWord>(Item("Access\\United States")));
  EXPECT_EQ(Dice(MSG_DICE_ACCESS_NTH_COUNTRY, {1}), reinterpret_cast<QelWord>(Item("Access\\United States")));
  EXPECT_EQ(Dice(MSG_DICE_ACCESS_NTH_COUNTRY, {static_cast<QelWord>(-1)}), 0u);
  const QelWord area = Dice(MSG_DICE_ACCESS_AREA, {country, reinterpret_cast<QelWord>("212")});
  EXPECT_EQ(Dice(MSG_DICE_ACCESS_NTH_AREA, {country, 0}), area);
  EXPECT_EQ(Dice(MSG_DICE_ACCESS_NUMBER, {area, reinterpret_cast<QelWord>("(555) 0199")}),
            reinterpret_cast<QelWord>(number));
  EXPECT_EQ(Dice(MSG_DICE_ACCESS_NTH_NUMBER, {area, 1}),
            reinterpret_cast<QelWord>(Item("Access\\United States\\New York, NY")->children[1]));
  auto* r = reinterpret_cast<AccessNumberRecord*>(Dice(MSG_DICE_PPP_LOCALITY, {reinterpret_cast<QelWord>(number)}));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->number, "555-0199");
  EXPECT_STREQ(r->country, "1");
  EXPECT_STREQ(r->areaCode, "212");
  EXPECT_EQ(r->rank, 9u);
  EXPECT_EQ(r->pppFlags & ACCESS_PPP_FLAGS, ACCESS_PPP_FLAGS);
  EXPECT_EQ(r->pppPort, 2u);
  EXPECT_STREQ(r->pppAddress, "10.1.2.3");
  EXPECT_EQ(r->parent, reinterpret_cast<void*>(area));
  EXPECT_EQ(Dice(MSG_DICE_FREE_ACCESS_INFO, {reinterpret_cast<QelWord>(r)}), 1u);
}

// Stamps against stored versions: 1/212 stored at 12000 is asked for with
// its version; 1/415 stored at 12345 is current.
TEST_F(AccessNumbers, StampAsksForAreasOlderThanItsVersion) {
  HostPeer host("directory " + kDirectory + R"(
signon accept
expect Qs
stream AT 300 proto 57
  atom 25 "1"
  atom 26 "212"
  atom 13 u8:57
  atom 14 u32:12000
  atom 2
  atom 26 "415"
  atom 13 u8:57
  atom 14 u32:12345
  atom 2
  atom 2
  atom 24 "1/415/12345"
  atom 24 "1/212/12345"
end
)");
  SignOn(host);
  ASSERT_TRUE(Pump([&] { return Requests(host) == 1; }));
  EXPECT_EQ(Fields(host, 0), "{'1': 'ClientRequestArea', '2': '1', '3': '212', '4': '12000', '5': '0', '7': '0'}");
  // The answer brings the area up to the host's version.
  ASSERT_TRUE(Pump([&] { return Names("Access\\United States\\New York, NY").size() == 2; }));
  PumpIdle();
  EXPECT_EQ(Requests(host), 1);
}

TEST_F(AccessNumbers, OfflineEntriesCopyTheAreasAndTheirNeighboursIntoTheView) {
  Start();
  auto area = [](const char* code, const char* neighbours) {
    std::vector<Bytes> r = {Atom(57, 26, Text(code)), Atom(57, 13, {'>'}), Atom(57, 14, Text(neighbours)),
                            Atom(57, 2)};
    return r;
  };
  std::vector<Bytes> atoms = {Atom(57, 25, Text("1"))};
  for (auto [code, near] : {std::pair{"212", "718;917"}, {"718", ""}, {"917", ""}, {"415", "510"}, {"510", ""},
                            {"303", ""}}) {
    for (Bytes& b : area(code, near)) atoms.push_back(b);
  }
  atoms.push_back(Atom(57, 2));
  atoms.push_back(Atom(57, 29, Text("1\\212;1\\415")));
  SendAtoms(400, atoms, true);
  EXPECT_EQ(Names("AccessView"), (std::vector<std::string>{"212", "718", "917", "415", "510"}));
  EXPECT_TRUE(Display().open.count(0x00295205));
  EXPECT_FALSE(Display().open.count(0x002015FA));  // nothing to dial for
  // A missing area waits for the search call: its prompt opens.
  SendAtoms(401, {Atom(57, 29, Text("1/999"))}, true);
  EXPECT_TRUE(Display().open.count(0x002015FA));
  EXPECT_EQ(Names("Access\\1").size(), 6u);
}

// Numbers of an area arriving in any order, over several streams, with one
// deleted, one sent again under another spelling and one whose rank changes
// where it stands, end up where the rule puts them: each new number before
// the first number that it sorts before (higher rank first, then city and
// number without regard to case), else last.
TEST_F(AccessNumbers, NumbersArrivingInAnyOrderGoBeforeTheFirstNumberTheySortBefore) {
  Start();
  struct Number {
    uint32_t rank;
    std::string city, number;
  };
  std::vector<Number> model;  // the area's numbers in child order
  auto sortsBefore = [](const Number& a, const Number& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    int c = strcasecmp(a.city.c_str(), b.city.c_str());
    return c != 0 ? c < 0 : strcasecmp(a.number.c_str(), b.number.c_str()) < 0;
  };
  auto bare = [](std::string t) {
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return std::strchr(" -().", c) != nullptr; }), t.end());
    return t;
  };
  // One stream: the numbers (new or, by their digits, already there).
  uint16_t sid = 500;
  auto send = [&](const std::vector<Number>& numbers) {
    std::vector<Bytes> atoms = {Atom(57, 25, Text("1")), Atom(57, 26, Text("212"))};
    for (const Number& n : numbers) {
      for (const Bytes& b : {Atom(57, 27, Text(n.number)), Atom(57, 13, {':'}), Atom(57, 14, Num(n.rank, 4)),
                             Atom(57, 13, {'5'}), Atom(57, 14, Text(n.city)), Atom(57, 2)}) {
        atoms.push_back(b);
      }
      auto same = std::find_if(model.begin(), model.end(), [&](const Number& m) { return bare(m.number) == bare(n.number); });
      if (same != model.end()) {
        same->rank = n.rank;  // written back where it stands
        same->city = n.city;
        continue;
      }
      auto at = std::find_if(model.begin(), model.end(), [&](const Number& m) { return sortsBefore(n, m); });
      model.insert(at, n);
    }
    atoms.push_back(Atom(57, 2));
    atoms.push_back(Atom(57, 2));
    SendAtoms(sid++, atoms, true);
  };
  auto names = [&] {
    std::vector<std::string> out;
    for (const std::string& name : Names("Access\\1\\212")) out.push_back(name.substr(name.rfind('\t') + 1));
    return out;
  };
  auto expected = [&] {
    std::vector<std::string> out;
    for (const Number& n : model) out.push_back(n.number);
    return out;
  };
  std::mt19937 rng(57);
  const char* cities[] = {"New York", "new york", "Albany", "albany", "Yonkers"};
  std::vector<Number> batch;
  for (int i = 0; i < 60; ++i) {
    batch.push_back({1 + static_cast<uint32_t>(rng() % 3), cities[rng() % 5], "555-" + std::to_string(1000 + rng() % 9000)});
    if (batch.size() == 20) {
      send(batch);
      batch.clear();
      ASSERT_EQ(names(), expected());
    }
  }
  // Deleted by the host.
  const std::string gone = model[model.size() / 2].number;
  SendAtoms(sid++, {Atom(57, 25, Text("1")), Atom(57, 26, Text("212")), Atom(57, 38, Text(gone)), Atom(57, 2), Atom(57, 2)},
            true);
  model.erase(std::find_if(model.begin(), model.end(), [&](const Number& m) { return m.number == gone; }));
  EXPECT_EQ(names(), expected());
  // The same number in another spelling is the same number; a rank that
  // changes leaves it where it stands, and the area out of order.
  const Number moved = model[model.size() - 2];
  send({{9, moved.city, "(" + moved.number.substr(0, 3) + ") " + moved.number.substr(4)}});
  EXPECT_EQ(names(), expected());
  for (int i = 0; i < 20; ++i) {
    batch.push_back({1 + static_cast<uint32_t>(rng() % 9), cities[rng() % 5], "555-" + std::to_string(1000 + rng() % 9000)});
  }
  send(batch);
  EXPECT_EQ(names(), expected());
}

TEST_F(AccessNumbers, UpdateSixtySecondsAfterSignOnAsksForTheListSinceTheBookmark) {
  HostPeer host("directory " + kDirectory + R"(
signon accept
expect Qs
stream AT 300 proto 57
  atom 28 "1997-03-01"
end
)");
  SignOn(host);
  // The timer was armed at the sign-on, a moment of real time ago.
  QelClockSetManual(QelClockTickMs(), QelClockWallMs());
  ASSERT_TRUE(Pump([&] { return Item("Access\\Bookmark") != nullptr; }));
  QelClockAdvance(58000);
  PumpIdle();
  EXPECT_EQ(Requests(host), 0);
  QelClockAdvance(2000);
  ASSERT_TRUE(Pump([&] { return Requests(host) >= 1; }));
  EXPECT_EQ(Fields(host, 0), "{'1': 'ClientRequestList', '2': '', '3': '1997-03-01'}");
  // The list's stamps ask for every area the directory lacks; its new
  // bookmark is kept.
  ASSERT_TRUE(Pump([&] { return Requests(host) == 7; }));
  const std::string bookmark(Item("Access\\Bookmark")->data.begin(), Item("Access\\Bookmark")->data.end());
  EXPECT_EQ(bookmark, std::string("1997-04-01", 11));
}

TEST_F(AccessNumbers, HostThatIsTemporarilyUnableEndsTheSearchCallWithABox) {
  HostPeer host("directory " + kDirectory + R"(
access unavailable
signon accept
expect Qs
stream AT 300 proto 57
  atom 29 "1\\212"
end
)");
  SignOn(host);
  ASSERT_TRUE(Pump([&] { return Requests(host) == 1; }));
  ASSERT_TRUE(Pump([&] { return !Boxes().empty(); }));
  EXPECT_NE(Boxes().back().find("temporarily unavailable"), std::string::npos) << Boxes().back();
}

// The search call dials the toll-free number of the member's country; a
// number that never answers gets ten attempts, then the member is asked;
// Yes starts over, No gives up and empties the wait list.
TEST_F(AccessNumbers, SearchCallRetriesTenTimesThenAsks) {
  Start();
  AddDevice("Modem A");
  PutTollFreeNumbers();
  SendAtoms(400, {Atom(57, 29, Text("1\\212"))}, true);
  ASSERT_TRUE(Display().open.count(0x002015FA));
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDYES);
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDNO);
  Driver().fallback = Dial::Fail;
  SendAtoms(401, {Atom(57, 36, {5})}, true);
  EXPECT_FALSE(Display().open.count(0x002015FA));
  EXPECT_EQ(Dice(MSG_DICE_IS_SEARCH_SESSION), 1u);
  ASSERT_TRUE(Pump([&] { return QelOperatorQueuedCount() == 0 && Dice(MSG_DICE_GET_DEVICE_TYPE) == 0; }));
  PumpIdle();
  ASSERT_EQ(Driver().dialled.size(), 20u);
  EXPECT_EQ(Driver().dialled[0], "Modem A|1-800-555-0100|QELnet");
  ASSERT_NE(Item("Access\\AccessNum"), nullptr);
  EXPECT_EQ(Names("Access\\AccessNum"), std::vector<std::string>{"Modem A"});
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("unable to connect to the access phone number database"), std::string::npos);
  EXPECT_EQ(Dice(MSG_DICE_IS_SEARCH_SESSION), 0u);
}

}  // namespace
}  // namespace conntest
