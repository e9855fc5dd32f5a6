// The DICE atoms through the real atom-stream engine: selections and their
// stack, text enumerations, fields, select by name, the atom hooks, and
// the connection-control atoms.
#include "dice_atoms_util.h"
#include "link_world.h"

namespace conntest {
namespace {

// What the atom hooks see of the context at each atom.
struct Seen {
  uint16_t atom;
  uint16_t kind;
  QelWord selection;
  int depth;
};
// The hook is registered as a bare function address, which cannot carry a test's state, so what it
// records lives in globals that SetUp resets.
std::vector<Seen> g_seen;
// The atom the hook claims. Atom() writes the number as one byte, so 0xFFFF matches none and lets
// them pass.
uint16_t g_takeAtom = 0xFFFF;
// Runs before the tool acts on the atom, so an entry shows the context as the atoms before it left
// it. The depth is counted by walking the selection stack.
QelWord Watch(DiceContext* d, QelWord, QelWord) {
  int depth = 0;
  for (DiceSelectionNode* n = d->stack; n != nullptr; n = n->next) ++depth;
  g_seen.push_back({d->kit.atom, d->selectionKind, d->selection, depth});
  // A nonzero answer claims the atom and the tool then leaves it alone; 0 lets the tool carry it
  // out.
  return d->kit.atom == g_takeAtom ? 1 : 0;
}

// SetUp clears the globals before Start and registers Watch after it, so a test begins with the
// hook listening and claiming nothing. Streams are told apart by their sid and keep their
// selection from one SendAtoms to the next, so only the first send for a sid starts the stream.
class Atoms : public LinkWorld {
 protected:
  void SetUp() override {
    LinkWorld::SetUp();
    g_seen.clear();
    g_takeAtom = 0xFFFF;
    Start();
    Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_ATOM_HOOKS, reinterpret_cast<QelWord>(Watch)});
  }
  // The context as the hook saw it at the last atom of a token.
  static Seen After(uint16_t sid, const std::vector<Bytes>& records) {
    // The extra atom goes last in the same token, so its entry, the newest in g_seen, shows what
    // the given records led to. No start is sent here: a new sid needs UNI_START_STREAM among its
    // records.
    std::vector<Bytes> all = records;
    all.push_back(Atom(57, DICE_SELECT_FIELD, {0}));  // a harmless atom to look with
    SendAtoms(sid, all);
    return g_seen.back();
  }
  // For atoms that answer a text, where the value is a pointer. A 0 becomes "<0>", so a missing
  // text fails the comparison instead of being read through a null pointer.
  static std::string TextValue(QelWord v) { return v != 0 ? reinterpret_cast<const char*>(v) : "<0>"; }
};

TEST_F(Atoms, SelectionsPushAndPopAndAtomsThatDoNotFitChangeNothing) {
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 1);
  SendAtoms(1, {}, true);
  EXPECT_EQ(After(1, {Atom(57, DICE_END_SELECT)}).kind, DICE_SEL_NONE);  // an empty stack keeps the selection
  Seen s = After(1, {Atom(57, DICE_SELECT_DEVICE, {1})});
  EXPECT_EQ(s.kind, DICE_SEL_DEVICE);
  EXPECT_EQ(s.depth, 1);
  // Selecting a connection needs a location: with a device selected it does
  // nothing and pushes nothing.
  s = After(1, {Atom(57, DICE_SELECT_CONNECTION, {1})});
  EXPECT_EQ(s.kind, DICE_SEL_DEVICE);
  EXPECT_EQ(s.depth, 1);
  // The stack keeps the earlier selections: nothing, then the device, then the location, which
  // makes three. Two DICE_END_SELECT take off two of them and bring the device back with a depth
  // of 1.
  s = After(1, {Atom(57, DICE_SELECT_LOCATION_BY_NAME, Text("Home")), Atom(57, DICE_SELECT_CONNECTION, {1})});
  EXPECT_EQ(s.kind, DICE_SEL_CONNECTION);
  EXPECT_EQ(s.depth, 3);
  EXPECT_EQ(TextValue(SendAtoms(1, {Atom(57, DICE_GET_FIELD, {0})})), "A");
  EXPECT_EQ(TextValue(SendAtoms(1, {Atom(57, DICE_GET_FIELD, {17})})), "Home");
  // This field answers a number, not a text, so the value is compared directly. It is the type of
  // the device that the connection uses.
  EXPECT_EQ(SendAtoms(1, {Atom(57, DICE_GET_FIELD, {13})}), DEVICE_TYPE_MODEM);
  s = After(1, {Atom(57, DICE_END_SELECT), Atom(57, DICE_END_SELECT)});
  EXPECT_EQ(s.kind, DICE_SEL_DEVICE);
  EXPECT_EQ(s.depth, 1);
  // Another stream has its own selection.
  EXPECT_EQ(After(2, {Atom(0, UNI_START_STREAM, {57})}).kind, DICE_SEL_NONE);
}

TEST_F(Atoms, ASelectedItemDeletedMeanwhileIsNoLongerUsed) {
  AddDevice("Modem A");
  AddDevice("Modem B");
  // Devices are counted from 1, so {1} is Modem A, the first one added.
  const QelWord before = SendAtoms(1, {Atom(57, DICE_SELECT_DEVICE, {1}), Atom(57, DICE_GET_FIELD, {3})}, true);
  EXPECT_EQ(TextValue(before), "Modem A");
  // The member deletes the device while the stream still has it selected:
  // the stream's atoms find nothing selected and change nothing.
  org_->Handle(11, 1, std::vector<QelWord>{reinterpret_cast<QelWord>(Item("Devices\\Modem A"))}.data());
  // An atom that finds nothing selected sets no value, so the answer is still the word from the
  // earlier atom. The two words are only compared; the text behind them is not read again.
  EXPECT_EQ(SendAtoms(1, {Atom(57, DICE_GET_FIELD, {13})}), before);
  SendAtoms(1, {Atom(57, DICE_SELECT_FIELD, {3}), Atom(57, DICE_SET_FIELD, Text("Renamed"))});
  EXPECT_EQ(org_->ChildNames(Item("Devices")), std::vector<std::string>{"Modem B"});
}

TEST_F(Atoms, TextsAreEnumeratedByKindUntilNone) {
  AddDevice("Alpha");
  AddDevice("Net", DEVICE_TYPE_NETWORK);
  AddDevice("Beta");
  AddConnection("Home", "H1", "Alpha", 1);
  AddConnection("", "Solo", "Net", 1);
  AddConnection("Work", "W1", "Beta", 1);
  SendAtoms(1, {}, true);
  // Picks a kind and its argument, then fetches one text per DICE_GET_TEXT until the answer is 0.
  // A text is copied before the next atom is sent. The limit of 10 makes an enumeration that never
  // ends fail the comparison instead of hanging the test.
  auto texts = [](uint32_t kind, const Bytes& argument) {
    SendAtoms(1, {Atom(57, DICE_SELECT_TEXT, {static_cast<uint8_t>(kind)}), Atom(57, DICE_TEXT_DATA, argument)});
    std::vector<std::string> out;
    for (int i = 0; i < 10; ++i) {
      const QelWord v = SendAtoms(1, {Atom(57, DICE_GET_TEXT)});
      if (v == 0) break;
      out.push_back(reinterpret_cast<const char*>(v));
    }
    return out;
  };
  // The two argument bytes filter by device type: {0, 10} leaves out Net, and {0, 20} below leaves
  // only the connection that uses Net. An empty argument does not filter.
  EXPECT_EQ(texts(1, {0, 10}), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(texts(1, {}), (std::vector<std::string>{"Alpha", "Net", "Beta"}));
  EXPECT_EQ(texts(2, {}), (std::vector<std::string>{"H1", "Solo", "W1"}));
  EXPECT_EQ(texts(2, {0, 20}), (std::vector<std::string>{"Solo"}));
  EXPECT_EQ(texts(4, {}), (std::vector<std::string>{"Network (TCP/IP connection)", "Modem (telephone line connection)"}));
  EXPECT_EQ(texts(6, {}), std::vector<std::string>{});
  // The search is by the texts of kind 4 and ignores case. An unknown name gives 0.
  EXPECT_EQ(SendAtoms(1, {Atom(57, DICE_FIND_DEVICE_TYPE, Text("network (tcp/ip connection)"))}), DEVICE_TYPE_NETWORK);
  EXPECT_EQ(SendAtoms(1, {Atom(57, DICE_FIND_DEVICE_TYPE, Text("Fax"))}), 0u);
}

TEST_F(Atoms, SetFieldWritesTheSelectedRecordUnlessAHookTakesIt) {
  AddDevice("Modem A");
  // Neither Home nor "New line" exists yet: selecting by name makes what is missing.
  SendAtoms(1, {Atom(57, DICE_SELECT_LOCATION_BY_NAME, Text("Home")),
                Atom(57, DICE_SELECT_CONNECTION_BY_NAME, Text("New line")), Atom(57, DICE_SELECT_FIELD, {1})},
            true);
  ASSERT_NE(Item("Localities\\Home\\New line"), nullptr);
  EXPECT_EQ(SendAtoms(1, {Atom(57, DICE_GET_FIELD, {1})}), 1u);  // made with one try
  SendAtoms(1, {Atom(57, DICE_SET_FIELD, {0x00, 0x03})});
  EXPECT_EQ(SendAtoms(1, {Atom(57, DICE_GET_FIELD, {1})}), 3u);
  // A copy of the whole stored record, so that a change to any of its bytes would show, not only
  // one to the tries.
  const std::vector<uint8_t> before = Item("Localities\\Home\\New line")->data;
  g_takeAtom = DICE_SET_FIELD;
  SendAtoms(1, {Atom(57, DICE_SET_FIELD, {0x00, 0x09})});
  EXPECT_EQ(Item("Localities\\Home\\New line")->data, before);
  // Without this the hook would also claim the DICE_SET_FIELD atoms below, and neither the device
  // nor the name would change.
  g_takeAtom = 0xFFFF;
  // Field 3 assigns a device; field 0 renames (made safe).
  SendAtoms(1, {Atom(57, DICE_SELECT_FIELD, {3}), Atom(57, DICE_SET_FIELD, Text("Modem A")),
                Atom(57, DICE_SELECT_FIELD, {0}), Atom(57, DICE_SET_FIELD, Text("#2"))});
  EXPECT_EQ(TextValue(SendAtoms(1, {Atom(57, DICE_GET_FIELD, {3})})), "Modem A");
  // The '#' of "#2" is replaced by '~'.
  EXPECT_NE(Item("Localities\\Home\\~2"), nullptr);
  // The location's passes.
  SendAtoms(1, {Atom(57, DICE_END_SELECT), Atom(57, DICE_SELECT_FIELD, {1}), Atom(57, DICE_SET_FIELD, {9})});
  // DICE_END_SELECT went back from the connection to its location, so field 1 now means the
  // location's passes, kept in byte 11 of its data. One byte is enough for the value here, while
  // the tries above were sent as two.
  EXPECT_EQ(Item("Localities\\Home")->data[11], 9);
}

TEST_F(Atoms, SelectLocationByNameNeverTakesAnotherKindsName) {
  AddDevice("Modem A");
  // With no location given, the connection stands directly under Localities and takes the name
  // "Solo" there.
  AddConnection("", "Solo", "Modem A", 1);
  const size_t entries = Item("Localities")->children.size();
  Seen s = After(1, {Atom(0, UNI_START_STREAM, {57}), Atom(57, DICE_SELECT_LOCATION_BY_NAME, Text("Solo"))});
  EXPECT_EQ(s.kind, DICE_SEL_NONE);
  EXPECT_EQ(s.depth, 0);
  // The name is taken by a connection, so it is neither selected nor made a second time as a
  // location. The free name "Away" below adds exactly one entry.
  EXPECT_EQ(Item("Localities")->children.size(), entries);
  s = After(1, {Atom(57, DICE_SELECT_LOCATION_BY_NAME, Text("Away"))});
  EXPECT_EQ(s.kind, DICE_SEL_LOCATION);
  EXPECT_EQ(Item("Localities")->children.size(), entries + 1);
}

TEST_F(Atoms, RenamingTheCurrentLocationOverAnotherTakesTheNameTheMemberGives) {
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 1);
  AddConnection("Work", "B", "Modem A", 1);
  Dice(MSG_DICE_SELECT_LOCATION, {reinterpret_cast<QelWord>("Home")});
  std::string asked;
  std::string answer = "#Office";
  // The lambda holds asked and answer by reference, so clearing answer later in the test makes the
  // member give no name. The first item is the one being renamed, not the one that has the name.
  org_->onConflict = [&](FakeItem* item, FakeItem*) {
    asked = item->name;
    return answer;
  };
  // "Work" is taken: the member is asked and gives "#Office", made safe; the
  // location stays the current one under its new name.
  SendAtoms(1, {Atom(57, DICE_SELECT_LOCATION_BY_NAME, Text("Home")), Atom(57, DICE_SELECT_FIELD, {0}),
                Atom(57, DICE_SET_FIELD, Text("Work"))},
            true);
  EXPECT_EQ(asked, "Home");
  EXPECT_NE(Item("Localities\\~Office"), nullptr);
  EXPECT_NE(Item("Localities\\Work"), nullptr);
  EXPECT_EQ(SendAtoms(1, {Atom(57, DICE_GET_CURRENT_LOCATION)}), 1u);
  // The current location is stored by name, so the rename must update this record too, or it would
  // name an entry that is gone.
  char current[64] = {};
  DB_GetStringSized(GID_DICE_CURRENT_LOCATION, current, sizeof current);
  EXPECT_STREQ(current, "~Office");
  // Without an answer nothing changes; a free name is taken as it is.
  answer.clear();
  // The location and its field 0 are still selected from the first send, so DICE_SET_FIELD alone
  // is enough.
  SendAtoms(1, {Atom(57, DICE_SET_FIELD, Text("Work"))});
  EXPECT_NE(Item("Localities\\~Office"), nullptr);
  SendAtoms(1, {Atom(57, DICE_SET_FIELD, Text("Away"))});
  EXPECT_NE(Item("Localities\\Away"), nullptr);
  EXPECT_EQ(SendAtoms(1, {Atom(57, DICE_GET_CURRENT_LOCATION)}), 1u);
}

TEST_F(Atoms, QueryNineteenOpensTheFormOfTheCurrentLocation) {
  constexpr uint32_t kLocationForm = 0x00295D7A;  // 41-23930
  constexpr uint32_t kNumberForm = 0x0028C377;    // 40-50039
  constexpr uint32_t kNoLocation = 0x0020193B;    // 32-6459
  struct Case {
    const char* what;
    const char* current;  // the entry made current, or none
    uint32_t form;
  };
  // The case without a current location has to come first: a location made current stays so in the
  // later rounds, and nothing here takes it back.
  const Case cases[] = {
      {"no current location", nullptr, kNoLocation},
      {"a location", "Home", kLocationForm},
      {"a connection by itself", "Solo", kNumberForm},
  };
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 1);
  AddConnection("", "Solo", "Modem A", 1);
  uint16_t sid = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied in each round so that the comparison proves that exactly one form opened.
    Display().open.clear();
    if (c.current != nullptr) Dice(MSG_DICE_SELECT_LOCATION, {reinterpret_cast<QelWord>(c.current)});
    SendAtoms(sid++, {Atom(57, DICE_QUERY, {19})}, true);
    EXPECT_EQ(Display().open, (std::set<uint32_t>{c.form}));
  }
  // The texts are not cleared between rounds. Home is from the second one, and the connection's
  // round has not written over it.
  EXPECT_EQ((Display().texts[{kLocationForm, 1}]), "Home");
}

TEST_F(Atoms, ConnectionControlHangsUp) {
  AddDevice("Modem A");
  FakeItem* a = AddConnection("", "A", "Modem A", 1);
  Driver().fallback = Dial::KeepGoing;
  Dice(MSG_DICE_START_CONNECT, {Dice(MSG_DICE_LOAD_CONNECTION, {reinterpret_cast<QelWord>(a)}), 0, 1, ORG_KIND_CONNECTION});
  ASSERT_TRUE(Pump([] { return Driver().dialled.size() == 1; }));
  uint32_t rc = 0;
  SendAtoms(9, {Atom(34, 2)}, true, 34, &rc);  // not a hang-up: not claimed
  // The device type is still the modem's, so the attempt goes on after the atom that was not
  // claimed.
  EXPECT_EQ(Dice(MSG_DICE_GET_DEVICE_TYPE), DEVICE_TYPE_MODEM);
  SendAtoms(9, {Atom(34, CCL_HANG_UP_ALT)}, false, 34, &rc);
  // The hang-up reaches the driver as an abort, and afterwards there is no device in use, which
  // the type 0 shows.
  EXPECT_EQ(Driver().commands.back(), DEVCMD_ABORT);
  EXPECT_EQ(Dice(MSG_DICE_GET_DEVICE_TYPE), 0u);
  // Starts at 7 so that the 0 checked below must have been written by the call. By now the attempt
  // is over, and the hang-up message still answers 0.
  uint32_t result = 7;
  EXPECT_EQ(ToolSendMsg(TOOL_CLASS_MSG, SVC_CCL, MSG_CCL_HANG_UP_ALT, &result, 0), 0u);
  EXPECT_EQ(result, 0u);
}

}  // namespace
}  // namespace conntest
