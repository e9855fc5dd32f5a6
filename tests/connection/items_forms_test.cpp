// The connectivity items' callbacks (menus, drops, opening) and the set-up
// and access-number forms the tool fills, with the organizer and display
// stand-ins; the object texts and form variables come from Qelprime.
#include "dice_atoms_util.h"
#include "link_world.h"
#include "windows.h"

namespace conntest {
namespace {

constexpr uint32_t kLocationForm = 0x00295D7A;  // 41-23930
constexpr uint32_t kNumberForm = 0x0028C377;    // 40-50039
constexpr uint32_t kResults = 0x00295205;       // 41-20997
constexpr uint32_t kInfo = 0x0029438E;          // 41-17294
constexpr uint32_t kAddNumber = 0x00295EA7;     // 41-24231

std::string T(uint32_t gid, uint32_t rid) { return Display().texts[{gid, rid}]; }

// Menu and Drop wrap the argument that their organizer event carries, so a test names just the
// items. Number reads the branch that MakeNumbers builds and must not be called before it.
class Items : public LinkWorld {
 protected:
  void TearDown() override {
    QelOperatorReset();
    LinkWorld::TearDown();
  }
  // The command ids a kind's context menu gets.
  std::vector<UINT> Menu(FakeItem* item) {
    // The tool adds its commands to a menu the caller made. The handle stays the test's, so it is
    // destroyed here once the ids are copied out, in menu order.
    HMENU menu = CreatePopupMenu();
    EXPECT_EQ(org_->Event(item, 5, reinterpret_cast<QelWord>(menu)), 1u);
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
    DestroyMenu(menu);
    return ids;
  }
  // The event's argument points to four words: the dragged item is in the second, the child it
  // lands on in the third, and the outer two stay 0. A null target means a drop on the item
  // itself. The record lives on this stack frame and is gone once Drop returns.
  QelWord Drop(FakeItem* on, FakeItem* dragged, FakeItem* target = nullptr) {
    const QelWord record[4] = {0, reinterpret_cast<QelWord>(dragged), reinterpret_cast<QelWord>(target), 0};
    return org_->Event(on, 4, reinterpret_cast<QelWord>(record));
  }
  // Two numbers of the area 1\212 in the order of their cities (the first
  // with dialling kind 1).
  void MakeNumbers() {
    // Atoms 25, 26 and 27 go down one level each: "1", "212", then the number. Atom 13 picks a
    // field by a character and atom 14 gives its value. One atom 2 closes the first number, so the
    // second lands beside it under 212; the three at the end close the second number, the area and
    // "1".
    SendAtoms(600, {Atom(57, 25, Text("1")), Atom(57, 26, Text("212")), Atom(57, 27, Text("555-0100")),
                    Atom(57, 13, {'5'}), Atom(57, 14, Text("New York")), Atom(57, 13, {'6'}), Atom(57, 14, Text("NY")),
                    Atom(57, 13, {'3'}), Atom(57, 14, Text("212")), Atom(57, 13, {'='}), Atom(57, 14, Num(1, 4)),
                    Atom(57, 13, {'B'}), Atom(57, 14, Text("28800")), Atom(57, 2), Atom(57, 27, Text("555-0199")),
                    Atom(57, 13, {'5'}), Atom(57, 14, Text("Queens")), Atom(57, 2), Atom(57, 2), Atom(57, 2)},
              true);
  }
  // 0 is 555-0100 in New York and 1 is 555-0199 in Queens. The index is not checked, so other
  // values read past the children.
  FakeItem* Number(int n) { return Item("Access\\1\\212")->children[static_cast<size_t>(n)]; }
};

TEST_F(Items, ContextMenusByKind) {
  Start();
  AddDevice("Modem A");
  AddConnection("Home", "Line 1", "Modem A", 1);
  MakeNumbers();
  // The lists are compared with their order. An id does not belong to one kind: 510 is in the
  // menus of devices and numbers, 511 in those of connections and numbers.
  EXPECT_EQ(Menu(Item("Devices\\Modem A")), (std::vector<UINT>{513, 512, 510, 514}));
  EXPECT_EQ(Menu(Item("Localities\\Home")), (std::vector<UINT>{517, 518, 516}));
  EXPECT_EQ(Menu(Item("Localities\\Home\\Line 1")), (std::vector<UINT>{511, 516}));
  EXPECT_EQ(Menu(Item("Localities")), (std::vector<UINT>{516}));
  EXPECT_EQ(Menu(Number(0)), (std::vector<UINT>{510, 511}));
}

TEST_F(Items, ModemDroppedOnALocationMakesAConnectionOrChangesTheOneItLandsOn) {
  Start();
  AddDevice("Modem A");
  AddDevice("Modem B");
  AddConnection("Home", "Line 1", "Modem A", 1);
  // Onto the location: a connection named after the modem, its number form.
  EXPECT_EQ(Drop(Item("Localities\\Home"), Item("Devices\\Modem B")), static_cast<QelWord>(-1));
  // The new connection comes after the existing one, and its name is the modem's.
  EXPECT_EQ(org_->ChildNames(Item("Localities\\Home")), (std::vector<std::string>{"Line 1", "Modem B"}));
  EXPECT_TRUE(Display().open.count(kNumberForm));
  EXPECT_EQ(T(kNumberForm, 1), "Modem B");
  // back() on an empty list is undefined, so the test stops here if no event was sent.
  ASSERT_FALSE(Display().events.empty());
  EXPECT_EQ(Display().events.back(), std::make_pair(uint16_t{1}, DisplayFake::ObjectOf(kNumberForm, 2)));
  // Onto a connection in it: only that connection's device changes.
  EXPECT_EQ(Drop(Item("Localities\\Home"), Item("Devices\\Modem B"), Item("Localities\\Home\\Line 1")),
            static_cast<QelWord>(-1));
  EXPECT_EQ(org_->ChildNames(Item("Localities\\Home")).size(), 2u);
  char device[64] = {};
  // The loaded record belongs to the caller until it is handed back with MSG_DICE_FREE_CONNECTION.
  // The device name is copied out before that, because r must not be read afterwards.
  auto* r = reinterpret_cast<DiceConnectionRecord*>(
      Dice(MSG_DICE_LOAD_CONNECTION, {reinterpret_cast<QelWord>(Item("Localities\\Home\\Line 1"))}));
  ASSERT_NE(r, nullptr);
  snprintf(device, sizeof device, "%s", r->deviceName);
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
  EXPECT_STREQ(device, "Modem B");
  // Refused: a location onto the Devices folder; allowed: a device there.
  EXPECT_EQ(Drop(Item("Devices"), Item("Localities\\Home")), static_cast<QelWord>(-1));
  // Only this drop answers 0. The answer -1 came both from drops that made or changed a connection
  // and from the refused one, so it does not tell whether something changed.
  EXPECT_EQ(Drop(Item("Devices"), Item("Devices\\Modem A")), 0u);
  EXPECT_EQ(Drop(Item("Localities"), Item("Devices\\Modem A")), static_cast<QelWord>(-1));
}

TEST_F(Items, RemovingADeviceAsksToReassignAndDropsTheDefaultOnlyWhenItWasTheDefault) {
  Start();
  AddDevice("Modem A");
  AddDevice("Modem B");
  Dice(MSG_DICE_SET_DEFAULT_DEVICE, {reinterpret_cast<QelWord>("Modem A")});
  // Reads the record anew at each call. "<missing>" keeps a deleted record apart from one that
  // holds an empty name.
  auto defaultDevice = [] {
    char name[64] = {};
    return DB_GetStringSized(GID_DICE_DEFAULT_DEVICE, name, sizeof name) != nullptr ? std::string(name) : "<missing>";
  };
  // The devices form closed, or a removal with the flag set: no question.
  org_->Event(Item("Devices"), 2, reinterpret_cast<QelWord>(Item("Devices\\Modem B")), 0);
  // The question needs both the form open and the flag 0. The event before this line has the flag
  // 0 but no form, the one after it has the form but the flag 1, so neither asks. With the flag 1
  // even the removal of the default device leaves its record.
  Display().open.insert(0x00295DE0);  // 41-24032
  org_->Event(Item("Devices"), 2, reinterpret_cast<QelWord>(Item("Devices\\Modem A")), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(defaultDevice(), "Modem A");
  // Another device removed: the question, the member's default kept.
  org_->Event(Item("Devices"), 2, reinterpret_cast<QelWord>(Item("Devices\\Modem B")), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("automatically assign a connection device"), std::string::npos);
  EXPECT_EQ(defaultDevice(), "Modem A");
  // The default itself removed: its record goes.
  org_->Event(Item("Devices"), 2, reinterpret_cast<QelWord>(Item("Devices\\Modem A")), 0);
  // The boxes are not cleared in between: one from Modem B and one from this removal make two.
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(defaultDevice(), "<missing>");
}

TEST_F(Items, SecondLocationFormIsRefusedWithABox) {
  Start();
  AddConnection("Home", "Line 1", "", 1);
  AddConnection("Work", "Line 2", "", 1);
  SetPasses("Home", 3);
  EXPECT_EQ(org_->Event(Item("Localities\\Home"), 3), 1u);
  EXPECT_TRUE(Display().open.count(kLocationForm));
  EXPECT_EQ(T(kLocationForm, 1), "Home");
  EXPECT_EQ(T(kLocationForm, 2), "Home");
  // 517 is the first command of a location's menu, sent here with event 6, while Home was opened
  // with event 3. Both answer 1, so the refusal shows only in the box and in the form, which still
  // holds Home.
  EXPECT_EQ(org_->Event(Item("Localities\\Work"), 6, 517), 1u);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("Another location is being edited"), std::string::npos);
  EXPECT_EQ(T(kLocationForm, 1), "Home");
}

TEST_F(Items, NumberInformationShowsTheFirstOfTwoSelectedWithABox) {
  Start(true);
  MakeNumbers();
  Display().open.insert(kResults);
  // "Access\\1" between the two numbers is a folder, not a number. It is passed over: the box
  // complains about two numbers and the form shows the first. Selected alone, further down, it
  // counts as no number.
  org_->selection = {Number(0), Item("Access\\1"), Number(1)};
  SendAtoms(601, {Atom(57, 36, {7})}, true);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("only select one number"), std::string::npos);
  EXPECT_TRUE(Display().open.count(kInfo));
  EXPECT_EQ(T(kInfo, 4), "555-0100");
  EXPECT_EQ(T(kInfo, 7), "New York");
  org_->selection = {Item("Access\\1")};
  SendAtoms(602, {Atom(57, 36, {7})}, true);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_NE(Boxes()[1].find("no numbers selected"), std::string::npos);
}

TEST_F(Items, SameNumberAddedTwiceGetsACounter) {
  Start(true);
  AddDevice("Modem A");
  AddConnection("Home", "Line 1", "Modem A", 1);
  MakeNumbers();
  Display().open.insert(kResults);
  org_->selection = {Number(0)};
  org_->chosen = Item("Localities\\Home\\Line 1");
  for (int i = 0; i < 2; ++i) {
    SendAtoms(603, {Atom(57, 36, {8})}, true);
    ASSERT_TRUE(Display().open.count(kAddNumber));
    // The area and the number are joined with a hyphen: 212 and 555-0100.
    EXPECT_EQ(T(kAddNumber, 2), "212-555-0100");
    EXPECT_EQ(T(kAddNumber, 5), "This number is in New York, NY, Area Code 212.");
    EXPECT_EQ(T(kAddNumber, 11), "Home");
    Display().texts[{kAddNumber, 3}] = "Modem A";  // the device the member chose
    SendAtoms(604, {Atom(57, 36, {13})}, true);
    EXPECT_FALSE(Display().open.count(kAddNumber));
  }
  // The name is built from the number, the city, the state and the 28800 of field 'B'. The second
  // round finds that name taken and adds " 2".
  EXPECT_EQ(org_->ChildNames(Item("Localities\\Home")),
            (std::vector<std::string>{"Line 1", "212-555-0100     New York, NY  (28800)",
                                      "212-555-0100     New York, NY  (28800) 2"}));
  EXPECT_EQ(T(kAddNumber, 6), "Home");
}

}  // namespace
}  // namespace conntest
