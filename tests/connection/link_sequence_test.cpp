// The sign-on sequence against the scripted driver: attempts in order with
// their log lines, the failure box and its help lines, the fallback dial,
// the refusals, cancel, and the connection report.
#include <fstream>

#include "dice_atoms_util.h"
#include "link_world.h"

namespace conntest {
namespace {

constexpr uint32_t kFallbackNumber = 0x14030025;  // 20-3-37

class Sequence : public LinkWorld {
 protected:
  // A location record of the location, for MSG_DICE_START_CONNECT.
  QelWord LocationRecord(const std::string& location) {
    auto* r = static_cast<DiceLocationRecord*>(Mem_StdAlloc2(sizeof(DiceLocationRecord), 1));
    FakeItem* item = Item("Localities\\" + location);
    r->item = item;
    r->passes = 0;
    // The passes are read from the item's frame: bytes 11-12 of a frame written by SetPasses.
    if (item != nullptr && item->data.size() >= 13) r->passes = static_cast<uint16_t>(item->data[11] | item->data[12] << 8);
    return reinterpret_cast<QelWord>(r);
  }
  QelWord ConnectionRecord(FakeItem* item) {
    return Dice(MSG_DICE_LOAD_CONNECTION, {reinterpret_cast<QelWord>(item)});
  }
  std::vector<std::string> DialledNames() const {
    std::vector<std::string> out;
    for (const std::string& d : Driver().dialled) out.push_back(d.substr(0, d.find('|')));
    return out;
  }
  static bool Idle() { return Dice(MSG_DICE_GET_DEVICE_TYPE) == 0; }
  // A connection started alone with two tries; in a location the entries
  // after it follow (one pass, no restart from the first entry).
  void RunAlone(const std::string& location, const std::vector<std::string>& want) {
    Start();
    AddDevice("Modem A");
    if (!location.empty()) AddConnection(location, "P", "Modem A", 1);
    FakeItem* solo = AddConnection(location, "Solo", "Modem A", 2);
    if (!location.empty()) {
      AddConnection(location, "Q", "Modem A", 1);
      AddConnection(location, "R", "Modem A", 1);
      SetPasses(location, 5);
    }
    Driver().statusId = 9106;
    ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {ConnectionRecord(solo), 0, 1, ORG_KIND_CONNECTION}), DICE_RC_OK);
    ASSERT_TRUE(Pump([&] { return Boxes().size() == 1; })) << ::testing::PrintToString(Driver().dialled);
    EXPECT_EQ(DialledNames(), want);
    EXPECT_TRUE(Idle());
  }
};

const char k9104[] = "The access number or connection you are trying to connect with is invalid.";

TEST_F(Sequence, LocationPassesAndTriesGiveEightAttemptsInOrderThenTheBox) {
  Start();
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 3);
  AddConnection("Home", "B", "Modem A", 1);
  SetPasses("Home", 2);
  Display().open.insert(0x002000DD);  // the sign-on form is open
  Driver().statusId = 9104;
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {LocationRecord("Home"), 1, 0, ORG_KIND_LOCALITY}), DICE_RC_OK);
  ASSERT_TRUE(Pump([&] { return Boxes().size() == 1; }));
  EXPECT_EQ(DialledNames(), (std::vector<std::string>{"A", "A", "A", "B", "A", "A", "A", "B"}));
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 8u);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string name = i == 3 || i == 7 ? "B" : "A";
    EXPECT_EQ(lines[i], "Attempt " + std::to_string(i + 1) + ") [" + name + "] " + k9104);
  }
  EXPECT_EQ(Display().currentText, "Connection Log");
  // Every failure but the last said a further attempt was started.
  ASSERT_EQ(events_.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(events_[i].event, DICE_EVENT_FAILED);
    EXPECT_EQ(events_[i].text, k9104);
    EXPECT_EQ(events_[i].b, i < 7 ? 1u : 0u);
  }
  // The box: 9104's text, its help lines up to 9521 (9522 is one blank),
  // then 9101 (the message box shows as much of it as it holds).
  const std::string box = std::string("The Connection Failed|") + k9104 + "\n\n" +
                          "Click Setup on the Sign On screen, then 'Expert Setup', highlight the access" +
                          " number or connection and click Edit to review the information." +
                          "\n\nFor more information, click Help on the Sign On screen, then select Troubleshooting.";
  ASSERT_GT(Boxes()[0].size(), box.find("\n\nFor more"));
  EXPECT_EQ(box.substr(0, Boxes()[0].size()), Boxes()[0]);
  // The sign-on form came back; the sequence is idle again.
  EXPECT_EQ(Display().open.count(0x00201771), 0u);
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Dice(MSG_DICE_GET_START_MODE), 0u);
}

TEST_F(Sequence, SingleConnectionUnderLocalitiesIsTriedItsTriesThenTheBox) {
  RunAlone("", {"Solo", "Solo"});
}

TEST_F(Sequence, SingleConnectionInALocationGoesOnOnlyWithTheEntriesAfterIt) {
  RunAlone("Work", {"Solo", "Solo", "Q", "R"});
}

TEST_F(Sequence, DriverRefusingAtOnceRunsTheAttemptsInTurnAndReportsInnermostFirst) {
  // Every attempt is refused at once: the failures follow one another
  // without waiting, handled in turn (a long run cannot nest deeper and
  // deeper), and their events go out as nested steps would send them: the
  // last attempt's first, saying the sequence gave up, then the earlier
  // ones, each saying a further attempt was started.
  Start();
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 200);
  SetPasses("Home", 3);
  Driver().fallback = Dial::Refuse;
  Driver().statusId = 0;
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {LocationRecord("Home"), 0, 0, ORG_KIND_LOCALITY}), DICE_RC_OK);
  ASSERT_TRUE(Pump([&] { return events_.size() == 600; }));
  EXPECT_EQ(Driver().dialled.size(), 600u);
  EXPECT_EQ(LogLines().size(), 600u);
  EXPECT_EQ(LogLines().back().substr(0, 18), "Attempt 600) [A] ");
  EXPECT_EQ(events_.front().b, 0u);
  for (size_t i = 1; i < events_.size(); ++i) ASSERT_EQ(events_[i].b, 1u) << i;
  EXPECT_TRUE(Idle());
}

QelWord AllowFallback(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != 34) return 0;
  *result = 1;
  return 1;
}

TEST_F(Sequence, FallbackDialRunsOnceThenTheBox) {
  ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, AllowFallback, "test", 1);
  Start();
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 1, "555-1234");
  SetPasses("Home", 1);
  DB_Put(kFallbackNumber, "555-0100", 9);
  Driver().statusId = 9104;
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {LocationRecord("Home"), 0, 0, ORG_KIND_LOCALITY}), DICE_RC_OK);
  ASSERT_TRUE(Pump([&] { return Boxes().size() == 1; }));
  EXPECT_EQ(Driver().dialled, (std::vector<std::string>{"A|555-1234|", "A|555-0100|Qelnet"}));
  // The temporary location is gone again; the original one is untouched.
  EXPECT_EQ(org_->ChildNames(Item("Access")), std::vector<std::string>{});
  EXPECT_EQ(org_->ChildNames(Item("Localities\\Home")), std::vector<std::string>{"A"});
  EXPECT_NE(Boxes()[0].find(k9104), std::string::npos);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SESSION, AllowFallback);
}

TEST_F(Sequence, FallbackIsCleanedUpAfterAConnection) {
  ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, AllowFallback, "test", 1);
  Start();
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 1);
  SetPasses("Home", 1);
  DB_Put(kFallbackNumber, "555-0100", 9);
  Driver().plan = {Dial::Fail, Dial::Connect};
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {LocationRecord("Home"), 0, 0, ORG_KIND_LOCALITY}), DICE_RC_OK);
  ASSERT_TRUE(Pump([&] { return !events_.empty() && events_.back().event == DICE_EVENT_CONNECTED; }));
  // The dialling status still names the fallback.
  char text[256] = {};
  EXPECT_EQ(Dice(MSG_DICE_DIAL_TEXT, {reinterpret_cast<QelWord>(text)}), 1u);
  EXPECT_STREQ(text, "Step 2: Dialing into Qelora...");
  EXPECT_EQ(DB_Exists(kFallbackNumber), 0u);
  EXPECT_EQ(org_->ChildNames(Item("Access")), std::vector<std::string>{});
  EXPECT_EQ(Boxes().size(), 0u);
  EXPECT_EQ(Dice(MSG_DICE_GET_DEVICE_TYPE), DEVICE_TYPE_MODEM);  // the device stays engaged
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SESSION, AllowFallback);
}

TEST_F(Sequence, RefusalsWhileBusyAndCancel) {
  Start();
  AddDevice("Modem A");
  FakeItem* a = AddConnection("", "A", "Modem A", 1);
  Driver().fallback = Dial::KeepGoing;
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {ConnectionRecord(a), 0, 1, ORG_KIND_CONNECTION}), DICE_RC_OK);
  ASSERT_TRUE(Pump([&] { return Driver().dialled.size() == 1; }));
  // A second start is refused; the host's connect atom, with the single
  // start under way, logs 9028.
  const QelWord second = ConnectionRecord(a);
  EXPECT_EQ(Dice(MSG_DICE_START_CONNECT, {second, 0, 0, ORG_KIND_CONNECTION}), DICE_RC_BUSY);
  Dice(MSG_DICE_FREE_CONNECTION, {second});
  SendAtoms(5, {Atom(57, DICE_CONNECT)}, true);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "You can't sign on now because another connection is already in progress.", ""}));
  // Cancel: the log form is open now, so the cancel is logged; the device is aborted.
  EXPECT_EQ(Dice(MSG_DICE_CANCEL_CONNECT, {1}), 1u);
  EXPECT_EQ(LogLines().size(), 4u);
  EXPECT_EQ(LogLines()[2], "User cancelled connection process");
  EXPECT_EQ(Driver().commands.back(), DEVCMD_ABORT);
  EXPECT_TRUE(Idle());
  // Nothing to dial: 4111 and the form that says so.
  const QelWord empty = 0;
  EXPECT_EQ(Dice(MSG_DICE_START_CONNECT, {empty, 0, 0, ORG_KIND_LOCALITY}), DICE_RC_NO_RECORD);
  EXPECT_EQ(Display().open.count(0x002017B8), 1u);
}

TEST_F(Sequence, ReportIsMarkupWithTheNamesKeptLiteral) {
  Start();
  AddDevice("Modem <1>");
  AddConnection("R&D", "A>B", "Modem <1>", 2, "555");
  SetPasses("R&D", 3);
  Dice(MSG_DICE_SELECT_LOCATION, {reinterpret_cast<QelWord>("R&D")});
  SendAtoms(6, {Atom(57, DICE_BUILD_CONNECTION_LOG)}, true);
  const std::string report = Display().texts[{0x00297BC6, 1}];
  const std::string path = ::testing::TempDir() + "/report.txt";
  std::ofstream(path, std::ios::binary) << report;
  // Python's own parser: the tags, and the text as the member would read it.
  const std::string out = Output(
      "python3 -c \"import html.parser,sys\n"
      "class P(html.parser.HTMLParser):\n"
      "  tags=set(); text=''\n"
      "  def handle_starttag(s,t,a): P.tags.add(t)\n"
      "  def handle_data(s,d): P.text+=d\n"
      "p=P(convert_charrefs=True); p.feed(open(sys.argv[1],encoding='latin-1',newline='').read()); p.close()\n"
      "print(sorted(P.tags)); print(P.text.replace(chr(13),'|').replace(chr(9),'_'))\" '" + path + "'");
  // A '<' of a name goes inside the format's literal block (XMP); the
  // markup has no entities, so '&' and '>' stay as they are.
  EXPECT_EQ(out,
            "['b', 'font', 'u', 'xmp']\n"
            "Devices|Default Device: ||Device 1: Modem <1>||"
            "Locations|Current Location: R&D||Location 1: R&D____Location Tries: 3|"
            "Connection 1: A>B____Connection Tries: 2|Device: Modem <1>|Number: 555|||");
}

}  // namespace
}  // namespace conntest
