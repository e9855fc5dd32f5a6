// The attribute atoms as the host sends them: flags from bools, fields and
// the radio group's value, personal titles, tab stops, a hot key made real
// in the main program's loop and fired by an injected key, the link record
// handed to a form, favourite places through the organizer, and the
// language list.
#include <cstring>
#include <string>

#include "forms_env.h"
#include "plat/input.h"
#include "plat/operator.h"
#include "program_internal.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/atoms.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelformmake.h"

namespace forms {
namespace {

// The gid of the form that Build makes. It also serves as the way back: each object's atoms end by
// selecting this gid again.
constexpr uint32_t kForm = 0x00205000;

// Build suits tests that need many objects on one form, each with its own atoms. Tests that care
// about open streams, the form's own atoms or the closing of a stream write their scripts out
// instead.
class AttributeAtoms : public FormsTest {
 protected:
  // A form of objects of the given kinds (RIDs 1, 2, ...), then each
  // object's atoms in turn; answers the objects.
  std::vector<FormObject*> Build(const std::vector<std::pair<uint8_t, std::string>>& objects) {
    // The gid is preset before START_OBJECT so that the new form takes it; the lookup at the end
    // of Build depends on that.
    std::string script = "packet 2 0x100\nuni START_STREAM u8:1\nman PRESET_GID_CONTEXT u32:" + std::to_string(kForm) +
                         "\nman START_OBJECT u8:1\n";
    // All objects are made first, each one closed at once, so they are siblings directly under the
    // form. RIDs are the index plus one: objects[0] becomes RID 1.
    for (size_t i = 0; i < objects.size(); ++i)
      script += "man PRESET_RID u16:" + std::to_string(i + 1) + "\nman START_OBJECT u8:" +
                std::to_string(objects[i].first) + "\nman END_OBJECT\n";
    // The second pass selects an object by RID, applies its atoms, then goes back to the form so
    // that the next RID is looked up from there. The atoms are joined without a separator, so each
    // string must end in a newline, or be empty.
    for (size_t i = 0; i < objects.size(); ++i)
      script += "man SET_CONTEXT_RID u16:" + std::to_string(i + 1) + "\n" + objects[i].second +
                "man SET_CONTEXT_GID u32:" + std::to_string(kForm) + "\n";
    Run(script + "man END_OBJECT\nuni END_STREAM\n");
    FormObject* form = QelformFindByGid(kForm, nullptr);
    std::vector<FormObject*> made;
    // The answer keeps the order of the input: made[i] is the object with RID i + 1, and callers
    // index it by the row they passed.
    for (size_t i = 0; i < objects.size(); ++i) made.push_back(QelformFindByRid(uint32_t(i + 1), form));
    return made;
  }
};

// Every row becomes one object on a single shared form, so one stream exercises the whole table
// and the flags are read after it has ended.
TEST_F(AttributeAtoms, BoolsSetOrClearTheirFlags) {
  struct Case {
    uint8_t kind;
    const char* atoms;
    // The flag number read back, which need not be the number in the atom's name: FLAG_27 sets
    // flag 34 on an item, and FLAG_66 sets flag 70 on an edit.
    uint32_t flag;
    bool set;
  };
  // The same atom can have another effect, or none, on another kind, hence the pairs of rows that
  // differ only in the kind. Missing data is not uniform either: FLAG_29 without data clears its
  // flag, while FLAG_86 without data sets FORM_FLAG_HIDDEN.
  const Case cases[] = {
      {FORM_KIND_EDIT, "mat FLAG_29 u8:1\n", 29, true},
      {FORM_KIND_EDIT, "mat FLAG_29 u8:1\nmat FLAG_29 u8:0\n", 29, false},
      {FORM_KIND_EDIT, "mat FLAG_29 hex:00010000\n", 29, false},  // its low 16 bits are 0
      {FORM_KIND_EDIT, "mat FLAG_29 u8:1\nmat FLAG_29\n", 29, false},
      {FORM_KIND_EDIT, "mat FLAG_27 u8:1\n", FORM_FLAG_STRETCH_V, true},
      {FORM_KIND_ITEM, "mat FLAG_27 u8:1\n", 34, true},
      {FORM_KIND_ITEM, "mat FLAG_28 u8:1\n", FORM_FLAG_STRETCH_H, false},
      {FORM_KIND_EDIT, "mat DISABLED u8:1\n", FORM_FLAG_DISABLED, true},
      {FORM_KIND_PLAIN_BUTTON, "mat DISABLED u8:1\n", FORM_FLAG_DISABLED, false},
      {FORM_KIND_ITEM, "mat FLAG_69 u8:1\n", 69, true},
      {FORM_KIND_EDIT, "mat FLAG_69 u8:1\n", 69, false},
      {FORM_KIND_EDIT, "mat FLAG_72 u8:1\nmat FLAG_72 u8:0\n", 72, true},  // only ever set
      {FORM_KIND_EDIT, "mat FLAG_66 u8:1\n", 70, true},
      {FORM_KIND_EDIT, "mat FLAG_86\n", FORM_FLAG_HIDDEN, true},
      {FORM_KIND_EDIT, "mat OFFLINE_ONLY u8:1\n", FORM_FLAG_OFFLINE_ONLY, true},
      {FORM_KIND_EDIT, "mat FLAG_92 u8:1\n", FORM_FLAG_AUTO_CLOSE, false},  // form windows only
      {FORM_KIND_EDIT, "mat HIDDEN u8:1\n", FORM_FLAG_RELAYOUT, true},
      {FORM_KIND_EDIT, "mat INVISIBLE u8:0\n", FORM_FLAG_CHANGED, false},  // unchanged: not marked
      {FORM_KIND_EDIT, "mat ATTR155 text:\"Drops\"\n", FORM_FLAG_ACCEPTS_DROPS, true},
      {FORM_KIND_EDIT, "mat ATTR155 text:\"Drops\"\nmat ATTR155\n", FORM_FLAG_ACCEPTS_DROPS, false},
      // A bool is a 16-bit word: above it nothing counts.
      {FORM_KIND_EDIT, "mat FLAG_29 hex:00010001\n", 29, true},
      {FORM_KIND_EDIT, "mat DISABLED hex:00010000\n", FORM_FLAG_DISABLED, false},
  };
  std::vector<std::pair<uint8_t, std::string>> objects;
  for (const Case& c : cases) objects.emplace_back(c.kind, c.atoms);
  const std::vector<FormObject*> made = Build(objects);
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].atoms);
    ASSERT_NE(made[i], nullptr);
    EXPECT_EQ(QelformTestFlag(made[i], cases[i].flag), cases[i].set ? 1u : 0u);
  }
  // Index 7 is the edit row with DISABLED u8:1: there the atom must reach the window style as well
  // as the flag. A row added above it in the table shifts this index.
  EXPECT_NE(made[7]->style & WS_DISABLED, 0u);
}

TEST_F(AttributeAtoms, FieldsTakeTheirAtomsAndAFontKeepsWhatItDoesNotName) {
  // The checks below address these objects by position, so a new row belongs at the end, and the
  // expected size changes with it.
  const std::vector<FormObject*> made = Build({
      {FORM_KIND_EDIT, "mat FONT hex:0307\n"},
      {FORM_KIND_EDIT, "mat FONT hex:030709\nmat FONT_SIZE u8:12\n"},
      {FORM_KIND_EDIT, "mat MNEMONIC text:\"q\"\nmat HOST_BYTE u8:5\nmat OWNER_TOOL u16:75\n"},
      {FORM_KIND_EDIT, "mat SIZE hex:102003e8\n"},
      {FORM_KIND_EDIT, "mat HOST_VALUE1 u32:0x12345\nmat HOST_WORD u32:0x10007\nmat ALT_GID u32:0x00201111\n"},
      {FORM_KIND_EDIT, "mat RANGE_MIN u8:1\nmat RANGE_MAX u16:500\nmat RANGE_STEP u8:5\n"},
      {FORM_KIND_EDIT, "mat COLOR_82 hex:000000\nmat COLOR_90 hex:ff8000\nmat COLOR_NIBBLES u8:0x4b\n"},
      {FORM_KIND_EDIT, "mat DFD_INDEX u32:0x10000\n"},
  });
  ASSERT_EQ(made.size(), 8u);
  // FONT carries id, size and style, one byte each. Here only 03 and 07 are sent, so the style
  // stays at 0.
  EXPECT_EQ((std::vector<int>{made[0]->fontId, made[0]->fontSize, made[0]->fontStyle}), (std::vector<int>{3, 7, 0}));
  // 03 07 09 sets all three, then FONT_SIZE replaces only the 7 with 12; the id 3 and style 9
  // survive.
  EXPECT_EQ((std::vector<int>{made[1]->fontId, made[1]->fontSize, made[1]->fontStyle}), (std::vector<int>{3, 12, 9}));
  EXPECT_EQ(made[2]->mnemonic, 'Q');
  EXPECT_EQ(made[2]->hostByte, 5);
  EXPECT_EQ(made[2]->ownerTool, 75u);
  // The data 10 20 03 e8 is read from the left: width 0x10, height 0x20, then the big-endian word
  // 0x03e8, which is the 1000 checked below.
  EXPECT_EQ(made[3]->requestWidth, 0x10);
  EXPECT_EQ(made[3]->requestHeight, 0x20);
  uint32_t size = 0;
  const void* edit = QelformGetAttr(made[3], FORM_ATTR_EDIT_DATA, &size);
  EXPECT_EQ(FormBlockGet16(edit, FORM_EDIT_TEXT_LIMIT), 1000u);  // bytes after the sizes: the text limit
  EXPECT_EQ(made[4]->hostValue1, 0x2345u);                       // 16 bits kept
  // 0x10007 loses its upper half and leaves 7, whereas the gid in the next check keeps all 32
  // bits.
  EXPECT_EQ(made[4]->hostWord, 7u);
  EXPECT_EQ(made[4]->altGid, 0x00201111u);
  const uint32_t* pair = QelformGetValuePair(made[5]);
  // The atoms arrive as one or two byte numbers and are widened to 32 bits, in the order minimum,
  // maximum, step.
  EXPECT_EQ((std::vector<uint32_t>{pair[0], pair[1], pair[2]}), (std::vector<uint32_t>{1, 500, 5}));
  const void* colors = QelformGetAttr(made[6], FORM_ATTR_COLORS, nullptr);
  EXPECT_NE(FormBlockGet32(colors, FORM_COLOR_FILL), 0u);  // black is a colour, not the system colour
  // The atom sends red, green, blue as ff 80 00, while a COLORREF keeps red in its lowest byte, so
  // the value reads 0x0080FF. The mask drops the bits above the colour.
  EXPECT_EQ(FormBlockGet32(colors, FORM_COLOR_26) & 0xFFFFFF, 0x0080FFu);
  EXPECT_EQ(FormBlockGet32(colors, FORM_COLOR_SET26), 1u);
  // One byte holds two values: 0x4b splits into 4 from the high half and 0xb, or 11, from the low
  // half.
  EXPECT_EQ(static_cast<const uint8_t*>(colors)[FORM_COLOR_NIBBLE_HIGH], 4);
  EXPECT_EQ(static_cast<const uint8_t*>(colors)[FORM_COLOR_NIBBLE_LOW], 11);
  // 0x10000 is the edge: it is stored unchanged, while 0x10001 in the next test is stored as 1.
  EXPECT_EQ(QelformGetAttrLong(made[7], FORM_ATTR_DFD_INDEX, 0), 0x10000u);
}

TEST_F(AttributeAtoms, AnIndexAboveTheFirstPageMarksTheFormAnnouncedWhenItsStreamCloses) {
  // The atom 5 0 records the object that is current at that point as a probe. Here that is the
  // form itself, which has no preset gid to find it by.
  Run("packet 2 0x101\nuni START_STREAM u8:1\nman START_OBJECT u8:1\nmat DFD_INDEX u32:0x10001\n5 0\n"
      "man END_OBJECT\nuni END_STREAM\n");
  FormObject* form = F().probes.at(0).object;
  EXPECT_EQ(QelformGetAttrLong(form, FORM_ATTR_DFD_INDEX, 0), 1u);
  const auto notes = CallsOf(TOOL_CLASS_MSG, TOOL_BROADCAST);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].msg, NOTIFY_INDEXED_FORM_READY);
  // The broadcast carries the index as the host sent it, 0x10001, although the form now holds only
  // 1.
  EXPECT_EQ(notes[0].args, (std::vector<QelWord>{0x10001, QelWordOf(form)}));
}

// The group's value is the one-based position of the chosen button, not its RID: choosing RID 12,
// the second button, gives 2. Zero means that no button is chosen.
TEST_F(AttributeAtoms, AValueInARadioGroupSetsOrClearsTheGroupsChoice) {
  struct Case {
    const char* atoms;     // on the group's buttons 1 and 2 (RIDs 11, 12)
    int32_t groupValue;
  };
  // The third row shows why a zero must compare before it clears: with button 2 chosen, VALUE 0 on
  // button 1 has to leave the 2 alone.
  const Case cases[] = {
      {"man SET_CONTEXT_RID u8:12\nmat VALUE u8:1\n", 2},
      {"man SET_CONTEXT_RID u8:12\nmat VALUE u8:1\nmat VALUE u8:0\n", 0},  // it held this button: cleared
      {"man SET_CONTEXT_RID u8:12\nmat VALUE u8:1\nman SET_CONTEXT_RID u8:11\nmat VALUE u8:0\n", 2},  // another: kept
  };
  uint32_t sid = 0x110;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atoms);
    ++sid;
    // The probe comes right after the group's START_OBJECT, so it names the group and not the
    // form. The group is left open, so the RIDs that follow are selected inside it.
    Run("packet 2 " + std::to_string(sid) + "\nuni START_STREAM u8:1\nman START_OBJECT u8:1\n"
        "man START_OBJECT u8:5\n5 0\nman PRESET_RID u8:11\nman START_OBJECT u8:6\nman END_OBJECT\n"
        "man PRESET_RID u8:12\nman START_OBJECT u8:6\nman END_OBJECT\n" + std::string(c.atoms) + "uni END_STREAM\n");
    // The probe was taken before the VALUE atoms ran, but the value is read through the object
    // now, so it shows their result.
    EXPECT_EQ(F().probes.at(0).object->value, c.groupValue);
  }
}

TEST_F(AttributeAtoms, APersonalTitlePutsTheScreenNameInTheTitle) {
  const std::string long305(305, 'm');
  struct Case {
    const char* what;
    const char* name;  // the member's name; 0: the session's, "Ann "
    uint8_t form;
    std::string title;
    std::string expected;
  };
  // In these rows 0x10 asks for the name before the title and 0x02 for the name after it; with
  // both, 0x12, the second form wins. Blanks at the end of the name are dropped. In the last row
  // "Sam's " takes 6 characters, which leaves room for 301 of the 305 to reach 307.
  const Case cases[] = {
      {"name's title", "Sam  ", 0x10, "Mail", "Sam's Mail"},
      {"title for name replaces it", "Sam", 0x12, "Mail", "Mail for Sam"},
      {"title for name alone", "Sam", 0x02, "Mail", "Mail for Sam"},
      {"neither", "Sam", 0x00, "Mail", "Mail"},
      {"a new member's name changes nothing", "New User", 0x10, "Mail", "Mail"},
      {"the session's name", nullptr, 0x10, "Mail", "Ann's Mail"},
      {"cut at 307 characters", "Sam", 0x10, long305, "Sam's " + long305.substr(0, 301)},
  };
  uint32_t sid = 0x120;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++sid;
    // For the session row the member's name is set to "Zed", so taking the name from the wrong
    // source would show up as "Zed's Mail".
    SetLastname(c.name != nullptr ? c.name : "Zed");
    F().session28 = c.name != nullptr ? 0 : 1;
    // The session's name is present in every row, which also proves that it is ignored while
    // session28 is 0.
    F().strings[{QelWordOf(QelformGetRoot()), 3}] = "Ann ";
    char form[8];
    // The script takes the number in decimal, so 0x10 is written as 16.
    std::snprintf(form, sizeof form, "%u", c.form);
    // The title comes with START_OBJECT and must be there before PERSONAL_TITLE, which rewrites
    // the title it finds.
    Run("packet 2 " + std::to_string(sid) + "\nuni START_STREAM u8:1\nman START_OBJECT u8:1 text:\"" + c.title +
        "\"\nmat PERSONAL_TITLE u8:" + form + "\n5 0\nuni END_STREAM\n");
    EXPECT_STREQ(QelformGetAttrString(F().probes.at(0).object, FORM_ATTR_TITLE), c.expected.c_str());
  }
}

// TAB_STOPS adds to the stops already there, so one more byte after fifteen is enough to pass the
// limit.
TEST_F(AttributeAtoms, FifteenTabStopsFitAndTheSixteenthShowsTheBox) {
  const std::string fifteen = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f";
  // The stream is left open on purpose: the later packets with the same stream number go on with
  // the same field.
  Run("packet 2 0x130\nuni START_STREAM u8:1\nman START_OBJECT u8:1\nman START_OBJECT u8:9\n"
      "mat TAB_STOPS hex:0102030405060708090a0b0c0d0e0f\n5 0\n");
  FormObject* field = F().probes.at(0).object;
  EXPECT_EQ(std::string(field->tabStops), fifteen);
  EXPECT_TRUE(Boxes().empty());
  Run("packet 2 0x130\nmat TAB_STOPS u8:16\n");
  // The refused stop changes nothing. Comparing as a string also checks that a zero byte follows
  // the fifteenth stop.
  EXPECT_EQ(std::string(field->tabStops), fifteen);
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "This document contains too many tab stops.  Documents can include up to 15 tab stops."});
  Run("packet 2 0x130\nmat TAB_STOPS\nuni END_STREAM\n");
  EXPECT_EQ(field->tabStops[0], 0);  // empty data empties them
}

// ---- A hot key made real by the main program ----

class HotKeys : public AttributeAtoms {
 protected:
  // The program's real message handler is registered as SVC_MAIN, so a HOTKEY atom reaches the
  // code that registers keys. The base fixture comes first because it sets up what this builds on.
  void SetUp() override {
    AttributeAtoms::SetUp();
    ToolRegister(TOOL_CLASS_MSG, SVC_MAIN, ToolMsgHandler, "Qelmain", 0);
  }
  // Taken down in the reverse order: the handler and the loop's state go before the base fixture
  // does.
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, SVC_MAIN, ToolMsgHandler);
    FreeLoopState();
    AttributeAtoms::TearDown();
  }
  // Presses the key with the modifier held and runs the program's loop;
  // answers the NOTIFY_HOTKEY broadcasts it made.
  std::vector<std::vector<QelWord>> Press(UINT modifier, UINT key) {
    // Broadcasts from an earlier press or from the stream must not count towards this one.
    F().calls.clear();
    SetFocus(env_.frame());
    // The modifier goes down before the key and up after it, so that the key arrives as a
    // combination.
    QelInputKey(modifier, TRUE);
    QelInputKeyPress(key);
    QelInputKey(modifier, FALSE);
    // The injected keys take effect only when their messages are handled. PeekMessage does not
    // wait, so the loop ends as soon as the queue is empty.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) LoopHandleMessage(&msg);
    std::vector<std::vector<QelWord>> keys;
    for (const Call& c : CallsOf(TOOL_CLASS_MSG, TOOL_BROADCAST))
      if (c.msg == NOTIFY_HOTKEY) keys.push_back(c.args);
    return keys;
  }
};

TEST_F(HotKeys, AHotKeyAtomRegistersARealKeyAndASecondOneReleasesTheFirst) {
  // The text "K" names only the key, and the modifier is then Control, reported as 1 in the
  // broadcast.
  Run("packet 2 0x140\nuni START_STREAM u8:1\nman START_OBJECT u8:1\nman START_OBJECT u8:6\n"
      "mat HOTKEY text:\"K\"\n");
  EXPECT_EQ(Press(VK_CONTROL, 'K'), (std::vector<std::vector<QelWord>>{{1, 'K'}}));
  // The bytes are the key, 4c for L, then the modifier, 02 for Shift. The same open stream is
  // used, so the atom reaches the object that already owns Control+K.
  Run("packet 2 0x140\nmat HOTKEY hex:4c02\nuni END_STREAM\n");
  // The old combination must be dead, not merely joined by the new one.
  EXPECT_TRUE(Press(VK_CONTROL, 'K').empty());
  EXPECT_EQ(Press(VK_SHIFT, 'L'), (std::vector<std::vector<QelWord>>{{2, 'L'}}));
}

// ---- Links handed to forms, favourite places ----

constexpr uint32_t kLinkObject = 0x002016F1;

// The atoms here read a link, ask for a form to be opened and hand that form a record. The fixture
// supplies both ends: the link's variables come from the fake tables, and OpenForm stands in for
// the form store. Dropped then finds the record among the window messages.
class Links : public AttributeAtoms {
 protected:
  void SetUp() override {
    AttributeAtoms::SetUp();
    F().openForm = [this](uint32_t gid) { OpenForm(gid); };
  }
  // The link object with its URL, title and value.
  FormObject* LinkObject(const std::string& url, const std::string& title, uint32_t value, uint32_t folder = 0) {
    FormObject* link = Form(kLinkObject);
    // The tables are keyed by the object and a variable number: 318 is the URL, 319 the title, 321
    // the value and 320 the folder, where 0 means none.
    F().strings[{QelWordOf(link), 318}] = url;
    F().strings[{QelWordOf(link), 319}] = title;
    F().longs[{QelWordOf(link), 321}] = value;
    F().longs[{QelWordOf(link), 320}] = folder;
    return link;
  }
  // What the form store would open: the form with its objects, shown in
  // windows, the form active.
  void OpenForm(uint32_t gid) {
    FormObject* form = Form(gid);
    // The tests read what the atoms leave for rendering: kept out of it.
    QelformSetFlag(form, FORM_FLAG_SKIP_RENDER);
    BindWindow(form, true);
    // One set of objects serves both forms that the tests open: RID 2 receives the shared link,
    // while mailing uses 12 for the link, 8 for the title text and 3 for the focus.
    for (uint32_t rid : {2u, 3u, 8u, 12u}) {
      FormObject* o = Child(form, rid == 8 ? FORM_KIND_EDIT : FORM_KIND_ITEM, rid);
      // Kept by RID alone, so opening another form replaces the windows noted for the one before.
      windows_[rid] = BindWindow(o);
    }
  }
  // A form with an address box of kind 2 (history links) holding entries,
  // the one numbered `selected` chosen; the entry "Visited" has a URL.
  FormObject* HistoryBox(uint32_t gid, std::vector<const char*> titles, int32_t selected) {
    FormObject* form = Form(gid);
    FormObject* box = Child(form, FORM_KIND_TYPE_AHEAD_LIST, 1);
    QelformSetFlag(box, FORM_FLAG_ADDRESS_BOX);
    const uint8_t kind = 2;
    QelformSetAttrData(box, FORM_ATTR_ADDRESS_KIND, &kind, 1);
    box->userWord = 1;
    for (const char* title : titles) {
      FormObject* entry = Child(box, FORM_KIND_ITEM);
      QelformSetTitle(entry, title);
      if (std::string(title) == "Visited") F().strings[{QelWordOf(entry), 305}] = "http://qel.example/visited";
    }
    // The choice counts from 1: with "Other" and "Visited", 2 selects "Visited".
    box->value = selected;
    return form;
  }
  // The record the object with that RID received.
  const WindowDropRecord* Dropped(uint32_t rid) {
    // Finds the first message with drop data sent to that window. Without one the answer is null,
    // so tests assert on it before reading the record.
    for (const WindowMessage& m : WindowMessages())
      if (m.window == windows_[rid] && !m.drop.empty()) return reinterpret_cast<const WindowDropRecord*>(m.drop.data());
    return nullptr;
  }
  std::map<uint32_t, HWND> windows_;
};

TEST_F(Links, SharingALinkHandsTheFormTheLinkRecord) {
  // A title of 200 characters is longer than the record can hold, which forces the cut checked
  // below.
  FormObject* link = LinkObject("http://qel.example/a", std::string(200, 'T'), 77);
  Run("packet 2 0x150\nuni START_STREAM u8:1\nmat SET_VARIABLE\nuni END_STREAM\n");
  EXPECT_EQ(QelformIsLive(QelWordOf(link)), 0u);  // the link object is closed
  const auto opens = CallsOf(TOOL_CLASS_MSG, SVC_FORMS);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].args, (std::vector<QelWord>{0x002000E1, 0, 0}));
  const WindowDropRecord* record = Dropped(2);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->value, 0u);
  EXPECT_EQ(std::string(record->title), std::string(127, 'T'));  // cut: it never reaches `form`
  EXPECT_EQ(record->form, nullptr);
  // The link's variable 321 ends up here, not in the record's value, which stays 0.
  EXPECT_EQ(record->flag91, 77u);
  EXPECT_STREQ(record->url, "http://qel.example/a");
}

TEST_F(Links, MailingALinkTitlesTheRecordAndTheMailAndMarksTheForm) {
  LinkObject("http://qel.example/b", "Weather", 5);
  Run("packet 2 0x151\nuni START_STREAM u8:1\nmat TITLE_CHECK_OUT\nuni END_STREAM\n");
  FormObject* form = QelformFindByGid(0x00201215, nullptr);
  ASSERT_NE(form, nullptr);
  const WindowDropRecord* record = Dropped(12);
  ASSERT_NE(record, nullptr);
  // The two texts differ: the record's title gets "Click here: " in front, the mail's own title
  // "Check out ".
  EXPECT_STREQ(record->title, "Click here: Weather");
  EXPECT_STREQ(record->url, "http://qel.example/b");
  EXPECT_STREQ(QelformFindByRid(8, form)->pendingText, "Check out Weather");
  FormObject* focus = QelformFindByRid(3, form);
  EXPECT_EQ(QelformTestFlag(focus, FORM_FLAG_WANTS_FOCUS), 1u);
  const auto mail = CallsOf(TOOL_CLASS_MSG, SVC_MIP);
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].msg, 18u);
  EXPECT_EQ(mail[0].args, std::vector<QelWord>{QelWordOf(form)});
}

TEST_F(Links, WithoutALinkObjectTheSelectedHistoryEntryIsTheLink) {
  // No link object exists in this test, so the title and URL can come only from the chosen entry.
  // "Other" stands first to show that the choice decides, not the order.
  HistoryBox(0x00205100, {"Other", "Visited"}, 2);
  Run("packet 2 0x152\nuni START_STREAM u8:1\nmat SET_VARIABLE\nuni END_STREAM\n");
  const WindowDropRecord* record = Dropped(2);
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->title, "Visited");
  EXPECT_STREQ(record->url, "http://qel.example/visited");
}

TEST_F(Links, AFavoritePlaceGoesToTheLinksFolderOrToFavoritePlaces) {
  struct Case {
    const char* what;
    uint32_t linkFolder;    // variable 320, 0 none
    QelWord favorites;      // the organizer's "Favorite Places" folder, 0 none
    std::vector<std::string> named;  // texts of MSG_ORG_NEW_NAMED, empty when none was sent
    bool dropStatus;
  };
  // The first row has a history entry as well, and the link object must win over it. The second
  // row has no link object and falls back to the entry and the organizer's folder. With no folder
  // from either source, nothing is sent.
  const Case cases[] = {
      {"the link's own folder", 0x77, 0, {"Title", "http://qel.example/c"}, true},
      {"favorite places with the history link", 0, 0x88, {"Visited", "http://qel.example/visited"}, true},
      {"no folder at all", 0, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    F().calls.clear();
    FormObject* form = HistoryBox(0x00205200, {"Visited"}, 1);
    FormObject* link = c.linkFolder != 0 ? LinkObject("http://qel.example/c", "Title", 9, c.linkFolder) : nullptr;
    F().organizerFolder = c.favorites;
    Run("packet 2 0x153\nuni START_STREAM u8:1\nmat FAVORITE u8:0\nuni END_STREAM\n");
    std::vector<std::string> named;
    for (const Call& o : CallsOf(TOOL_CLASS_MSG, SVC_ORGANIZER))
      if (o.msg == 35) {
        named = o.texts;
        // The first argument is the target folder: 0x77 from the link itself, or 0x88 from the
        // organizer.
        EXPECT_EQ(o.args.at(0), c.linkFolder != 0 ? c.linkFolder : c.favorites);
      }
    EXPECT_EQ(named, c.named);
    const auto session = CallsOf(TOOL_CLASS_MSG, SVC_SESSION);
    // Expects exactly one session message with the text "Drop" where a place was made; for the row
    // without a folder this must not hold.
    EXPECT_EQ(session.size() == 1 && session[0].texts == std::vector<std::string>{"Drop"}, c.dropStatus);
    // The next row builds a form with the same gid and may rely on there being no link object, so
    // both are removed here.
    QelformDestroy(form);
    QelformDestroy(link);
  }
}

// ---- The language list ----

TEST_F(AttributeAtoms, TheLanguageListAddsTheNamedLanguagesAndReadsAtMostTenCodes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> record;  // big-endian count and codes
    std::vector<std::string> entries;
  };
  // The rows cover three limits: a code without a name adds no entry, a count of 9 with two codes
  // present stops at the end of the record, and of twelve codes only the first ten, 0 to 9, are
  // read.
  const Case cases[] = {
      {"three codes, one without a name", {0, 3, 0, 0, 0, 11, 0, 12}, {"ENGLISH", "Japanese"}},
      {"a count past the record", {0, 9, 0, 2, 0, 23}, {"German", "Korean"}},
      {"twelve codes", {0, 12, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 13, 0, 15},
       {"ENGLISH", "French", "German", "Italian", "Dutch", "Swedish", "Spanish", "Danish", "Portuguese", "Norwegian"}},
  };
  uint32_t sid = 0x160;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++sid;
    // The record must be in the database before the script runs, since LANGUAGE_LIST reads it when
    // it is applied.
    DB_Put(0x14000068, c.record.data(), uint32_t(c.record.size()));
    // Forms of earlier rows are not destroyed here, so each gets its own gid: the first is
    // 0x00205300 + 0x161 = 0x00205461.
    const uint32_t gid = 0x00205300 + sid;
    Run("packet 2 " + std::to_string(sid) + "\nuni START_STREAM u8:1\nman PRESET_GID_CONTEXT u32:" +
        std::to_string(gid) + "\nman START_OBJECT u8:1\nman PRESET_RID u8:4\nman START_OBJECT u8:4\n"
        "mat LANGUAGE_LIST u8:1\nman END_OBJECT\nman END_OBJECT\nuni END_STREAM\n");
    FormObject* form = QelformFindByGid(gid, nullptr);
    ASSERT_NE(form, nullptr);
    std::vector<std::string> entries;
    // The languages are child objects of the list, compared in sibling order, so the order of the
    // codes is checked too.
    for (FormObject* e = QelformFindByRid(4, form)->firstChild; e != nullptr; e = e->nextSibling)
      entries.emplace_back(QelformGetAttrString(e, FORM_ATTR_TITLE));
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(form->languagesAdded, 1u);
  }
}

}  // namespace
}  // namespace forms
