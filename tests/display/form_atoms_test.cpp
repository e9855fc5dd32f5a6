// The form atoms as the host sends them: presets and contexts, the text
// buffer, the open-window limit, two-byte texts split between atoms, the
// value stack, the client size, object timers and frame tables on the
// manual clock, and secure fields through the security service. Each case
// is a small form script; probe atoms (protocol 5) read the stream's value
// and current object where the case needs them.
#include <cstring>
#include <string>

#include "forms_env.h"
#include "peer_util.h"
#include "plat/clock.h"
#include "plat/codepage.h"
#include "qel/atoms.h"
#include "qel/mem.h"
#include "qel/timer_event.h"
#include "qel/wait_state.h"
#include "qel/global_env.h"
#include "plat/operator.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"

namespace forms {
namespace {

// The stream closed with code (normal or abort), or stayed open (-1).
int ClosedWith(uint32_t sid) {
  for (const auto& [s, code] : F().closed)
    if (s == sid) return int(code);
  return -1;
}

bool Traced(const std::string& text) {
  for (const std::string& line : F().traces)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class FormAtoms : public FormsTest {};

// ---- Presets and contexts ----

TEST_F(FormAtoms, PresetsAndContextsAnswerTheIdOrCloseTheStream) {
  FormObject* form = Form(0x00201100);
  FormObject* field = Child(form, FORM_KIND_EDIT, 4);
  struct Case {
    const char* what;
    std::string script;    // atoms of stream 0x31 after its start
    QelWord answer;        // the probe's stream value
    FormObject* current;   // the probe's current object (0: no probe reached)
    int closed;            // close code, -1 still open before the end
    const char* trace;     // a warning traced, or ""
  };
  const Case cases[] = {
      {"preset an existing GID: context", "man PRESET_GID_CONTEXT u32:0x00201100\n", 0x00201100, form, -1, ""},
      {"preset an existing RID: context",
       "man SET_CONTEXT_GID u32:0x00201100\nman PRESET_RID u32:4\n", 4, field, -1, ""},
      {"set context by GID", "man SET_CONTEXT_GID u32:0x00201100\n", 0x00201100, form, -1, ""},
      {"set context by index", "man SET_CONTEXT_GID u32:0x00201100\nman SET_CONTEXT_INDEX u8:1\n", 1, field, -1, ""},
      {"a missing GID closes the stream", "man SET_CONTEXT_GID u32:0x00201199\n", 0, nullptr,
       int(STREAM_CLOSE_NORMAL), "Couldn't set context to GID"},
      {"a missing RID closes the stream", "man SET_CONTEXT_GID u32:0x00201100\nman SET_CONTEXT_RID u8:9\n", 0,
       nullptr, int(STREAM_CLOSE_NORMAL), "Couldn't set context to RID 9"},
      {"atom 68 fails quietly", "man SET_CONTEXT_GID u32:0x00201100\nman SET_CONTEXT_RID_68 u8:9\n", 0, form, -1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    F().closed.clear();
    F().traces.clear();
    const auto probes = Run("packet 2 0x31\nuni START_STREAM u8:1\n" + c.script + "5 0\nuni END_STREAM\n");
    if (c.current == nullptr) {
      EXPECT_TRUE(probes.empty());
      EXPECT_EQ(ClosedWith(0x31), c.closed);
    } else {
      ASSERT_EQ(probes.size(), 1u);
      EXPECT_EQ(probes[0].value, c.answer);
      EXPECT_EQ(probes[0].object, c.current);
    }
    EXPECT_EQ(std::string(c.trace).empty() || Traced(c.trace), true) << c.trace;
  }
}

// One stream presets a GID; another opens the form of that GID meanwhile:
// the first stream's start then raises that window and ends the stream.
TEST_F(FormAtoms, APresetGidIsTakenByTheNextObjectOrRaisesItsOpenWindow) {
  const auto probes = Run(
      "packet 2 0x33\nuni START_STREAM u8:1\nman PRESET_GID_CONTEXT u32:0x00201200\n5 0\n"
      "packet 2 0x32\nuni START_STREAM u8:1\nman PRESET_GID_CONTEXT u32:0x00201200\n"
      "man START_OBJECT u8:1 text:\"New\"\nman END_OBJECT\nuni END_STREAM\n");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].value, 0u);  // no object had the GID
  FormObject* made = QelformFindByGid(0x00201200, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(QelformGetAttrString(made, FORM_ATTR_TITLE), "New");
  const uint32_t before = QelformCount();
  Run("packet 2 0x33\nman START_OBJECT u8:1 text:\"Again\"\n5 1\nuni END_STREAM\n");
  EXPECT_EQ(ClosedWith(0x33), int(STREAM_CLOSE_NORMAL));
  EXPECT_EQ(QelformCount(), before);
  // A new stream starts without the preset.
  Run("packet 2 0x34\nuni START_STREAM u8:1\nman START_OBJECT u8:1 text:\"Plain\"\n5 2\nuni END_STREAM\n");
  ASSERT_EQ(F().probes.size(), 1u);
  EXPECT_EQ(F().probes[0].object->gid, 0u);
}

// Each stream presets its own form id; the service answers the one set
// last, until any stream closes.
TEST_F(FormAtoms, ThePresetFormIdIsTheStreamsOwnAndTheServiceAnswersTheLastSet) {
  Run("packet 2 0x35\nuni START_STREAM u8:1\nman PRESET_GID u32:0x00201250\n"
      "packet 2 0x36\nuni START_STREAM u8:1\nman PRESET_GID u32:0x00201251\n");
  EXPECT_EQ(Service(MSG_DISPLAY_GET_PRESET_GID, {DISPLAY_ADDR_NONE}), 0x00201251u);
  // Closing the form by the stream's own preset: each closes its own.
  Form(0x00201250);
  Form(0x00201251);
  Run("packet 2 0x35\nman CLOSE_GID u8:0\n");
  EXPECT_EQ(QelformFindByGid(0x00201250, nullptr), nullptr);
  EXPECT_NE(QelformFindByGid(0x00201251, nullptr), nullptr);
  Run("packet 2 0x35\nuni END_STREAM\n");
  EXPECT_EQ(Service(MSG_DISPLAY_GET_PRESET_GID, {DISPLAY_ADDR_NONE}), 0u) << "not the stream that set it";
  // The other stream still closes its own form by its preset.
  Run("packet 2 0x36\nman CLOSE_GID u8:0\nuni END_STREAM\n");
  EXPECT_EQ(QelformFindByGid(0x00201251, nullptr), nullptr);
}

TEST_F(FormAtoms, PresetTextsAndBlobsKeepTheirLimits) {
  const std::string title127(127, 't'), title128(128, 't'), url255(255, 'u');
  const std::string blob256(512, 'a'), blob257(514, 'a');  // hex digits
  struct Case {
    const char* what;
    std::string presets;
    std::string title;  // of the object made
    uint32_t blobSize;  // attribute 164, 0 none
    bool box;           // a limit box shown
    int closed;
  };
  const Case cases[] = {
      {"title of 127", "man PRESET_TITLE text:\"" + title127 + "\"\n", title127, 0, false, int(STREAM_CLOSE_NORMAL)},
      {"title of 128 keeps the old one", "man PRESET_TITLE text:\"old\"\nman PRESET_TITLE text:\"" + title128 + "\"\n",
       "old", 0, true, int(STREAM_CLOSE_NORMAL)},
      {"URL of 255", "man PRESET_URL text:\"" + url255 + "\"\n", "", 0, false, int(STREAM_CLOSE_NORMAL)},
      {"blob of 256", "man PRESET_BLOB hex:" + blob256 + "\n", "", 258, false, int(STREAM_CLOSE_NORMAL)},
      {"blob of 257 is refused", "man PRESET_BLOB hex:" + blob257 + "\n", "", 0, false, int(STREAM_CLOSE_ABORT)},
  };
  uint32_t sid = 0x40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QelOperatorLogClear();
    F().closed.clear();
    ++sid;
    Run("packet 2 " + std::to_string(sid) + "\nuni START_STREAM u8:1\n" + c.presets +
        "man PRESET_GID_CONTEXT u32:" + std::to_string(0x00201300 + sid) +
        "\nman START_OBJECT u8:1\nman END_OBJECT\nuni END_STREAM\n");
    EXPECT_EQ(ClosedWith(sid), c.closed);
    EXPECT_EQ(!Boxes().empty(), c.box);
    FormObject* made = QelformFindByGid(0x00201300 + sid, nullptr);
    if (c.closed == int(STREAM_CLOSE_ABORT)) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    const char* title = QelformGetAttrString(made, FORM_ATTR_TITLE);
    EXPECT_EQ(title != nullptr ? std::string(title) : std::string(), c.title);
    uint32_t size = 0;
    QelformGetAttr(made, FORM_ATTR_BLOB, &size);
    EXPECT_EQ(size, c.blobSize);
  }
}

// The current title comes from another tool: a longer one is cut to what a
// pending title holds, and never inside a two-byte character.
TEST_F(FormAtoms, TheCurrentTitleIsCutOnACharacterBoundary) {
  ASSERT_TRUE(QelSetAnsiCodePage(932));
  struct Case {
    std::string current;
    std::string title;
  };
  const std::string twoByte = "\x93\xfa";
  const Case cases[] = {
      {std::string(127, 'c'), std::string(127, 'c')},
      {std::string(200, 'c'), std::string(127, 'c')},
      {std::string(126, 'c') + twoByte, std::string(126, 'c')},
  };
  uint32_t sid = 0x48;
  for (const Case& c : cases) {
    ++sid;
    QelformSetCurrentText(c.current.c_str());
    Run("packet 2 " + std::to_string(sid) + "\nuni START_STREAM u8:1\nman USE_CURRENT_TITLE\n"
        "man START_OBJECT u8:7\n5 0\nuni END_STREAM\n");
    EXPECT_EQ(QelformGetAttrString(F().probes.at(0).object, FORM_ATTR_TITLE), c.title);
  }
  QelSetAnsiCodePage(1252);
}

// Closing the current object and ending it: the stream goes back to the
// object that was current before it, as an end does.
TEST_F(FormAtoms, ClosingTheCurrentObjectEndsItFirst) {
  const auto probes = Run(
      "packet 2 0x4A\nuni START_STREAM u8:1\nman START_OBJECT u8:1\n5 0\nman START_OBJECT u8:7\n"
      "man CLOSE_AND_END\n5 1\nuni END_STREAM\n");
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[1].object, probes[0].object);
  EXPECT_EQ(probes[0].object->firstChild, nullptr);
}

// ---- The text buffer ----

TEST_F(FormAtoms, TheTextBufferTitlesTheCurrentObjectAndFailsWithoutABegin) {
  struct Case {
    const char* what;
    std::string atoms;
    const char* title;  // of the object, 0 when the stream aborted
  };
  const Case cases[] = {
      {"begin, add, tab, value, end",
       "man TEXT_BEGIN text:\"a\"\nman TEXT_ADD text:\"b\"\nman TEXT_ADD_TAB\nman TEXT_ADD_VALUE u32:70000\n"
       "man TEXT_END text:\"!\"\n",
       "ab\t70000!"},
      {"an empty begin and end", "man TEXT_BEGIN\nman TEXT_END\n", ""},
      {"add without begin", "man TEXT_ADD text:\"x\"\n", nullptr},
      {"end without begin", "man TEXT_END text:\"x\"\n", nullptr},
      {"an empty add", "man TEXT_BEGIN text:\"a\"\nman TEXT_ADD\n", nullptr},
      {"ended once, then added", "man TEXT_BEGIN\nman TEXT_END text:\"a\"\nman TEXT_ADD_TAB\n", nullptr},
  };
  uint32_t sid = 0x50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++sid;
    F().closed.clear();
    const auto probes = Run("packet 2 " + std::to_string(sid) +
                            "\nuni START_STREAM u8:1\nman START_OBJECT u8:1 text:\"before\"\n" + c.atoms +
                            "5 0\nuni END_STREAM\n");
    if (c.title == nullptr) {
      EXPECT_EQ(ClosedWith(sid), int(STREAM_CLOSE_ABORT));
      EXPECT_TRUE(probes.empty());
      continue;
    }
    ASSERT_EQ(probes.size(), 1u);
    ASSERT_NE(probes[0].object, nullptr);
    EXPECT_STREQ(QelformGetAttrString(probes[0].object, FORM_ATTR_TITLE), c.title);
    // The answer is a copy of the title that the stream may read.
    EXPECT_NE(probes[0].value, 0u);
  }
}

// ---- The open-window limit ----

TEST_F(FormAtoms, TheTwentyFirstWindowClosesTheOldestThatMayCloseOrShowsTheLimit) {
  struct Setup {
    std::initializer_list<uint32_t> flags;
    uint8_t type;
  };
  // Windows flagged 92 that may not close all the same: minimised on close
  // (29), kept (type 14), modal (12); then two that may.
  const Setup blocked[] = {{{92, 29}, FORM_TYPE_FORM}, {{92}, FORM_TYPE_FORM_KEPT}, {{92, 12}, FORM_TYPE_FORM}};
  for (bool mayClose : {true, false}) {
    SCOPED_TRACE(mayClose ? "one may close" : "none may close");
    std::vector<FormObject*> windows;
    for (const Setup& s : blocked) {
      windows.push_back(Form(0x00201400 + uint32_t(windows.size())));
      for (uint32_t f : s.flags) QelformSetFlag(windows.back(), f);
      windows.back()->type = s.type;
    }
    while (windows.size() < 21) {
      windows.push_back(Form(0x00201400 + uint32_t(windows.size())));
      if (mayClose && (windows.size() == 6 || windows.size() == 9)) QelformSetFlag(windows.back(), FORM_FLAG_AUTO_CLOSE);
    }
    ASSERT_EQ(QelformmakeCountWindows(), 21u);
    QelOperatorLogClear();
    F().calls.clear();
    F().closed.clear();
    Run("packet 2 0x60\nuni START_STREAM u8:1\nman PRESET_GID_CONTEXT u32:0x00201499\n"
        "man START_OBJECT u8:1\nman END_OBJECT\nuni END_STREAM\n");
    std::vector<QelWord> autoClosed;
    for (const Call& e : CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST))
      if (e.msg == EVENT_WINDOW_AUTO_CLOSE) autoClosed.push_back(e.args.at(2));
    if (mayClose) {
      EXPECT_EQ(autoClosed, std::vector<QelWord>{QelWordOf(windows[5])});
      EXPECT_EQ(QelformIsLive(QelWordOf(windows[5])), 0u);
      EXPECT_NE(QelformFindByGid(0x00201499, nullptr), nullptr);
      EXPECT_EQ(QelformmakeCountWindows(), 21u);
      EXPECT_TRUE(Boxes().empty());
    } else {
      EXPECT_TRUE(autoClosed.empty());
      EXPECT_EQ(QelformFindByGid(0x00201499, nullptr), nullptr);
      EXPECT_EQ(ClosedWith(0x60), int(STREAM_CLOSE_ABORT));
      EXPECT_EQ(Boxes(), std::vector<std::string>{
                             "You have reached the open-window limit.  Please close some of the open windows before "
                             "proceeding."});
      EXPECT_TRUE(Traced("Too many open objects."));
    }
    for (FormObject* w : windows) QelformDestroy(w);
    QelformDestroy(QelformFindByGid(0x00201499, nullptr));
  }
}

// ---- Two-byte host texts ----

std::string Hex(const std::string& text, const char* codec) {
  return peer::Run("/usr/bin/python3 -c 'import sys; sys.stdout.write(\"" + text + "\".encode(\"" + codec +
                   "\").hex())'");
}

TEST_F(FormAtoms, ATwoByteTextSplitAtAnOddByteIsConvertedWhole) {
  ASSERT_TRUE(QelSetAnsiCodePage(932));
  // The host writes simplified Chinese (code page 936, host number 2984);
  // the machine shows Japanese (932). Python's codecs give both sides.
  const std::string host = Hex("\\u65e5\\u672c\\u8a9e", "gbk");  // three characters, six bytes
  const std::string local = Hex("\\u65e5\\u672c\\u8a9e", "cp932");
  ASSERT_EQ(host.size(), 12u);
  struct Case {
    const char* what;
    std::vector<size_t> pieces;      // bytes of each APPEND_DATA
    std::vector<size_t> shownAfter;  // local bytes the field holds after each piece
  };
  const Case cases[] = {
      {"3 + 3", {3, 3}, {2, 6}},
      {"1 + 5", {1, 5}, {0, 6}},
      {"2 + 2 + 2", {2, 2, 2}, {2, 4, 6}},
      {"5 + 1", {5, 1}, {4, 6}},
  };
  uint32_t sid = 0x70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++sid;
    std::string script = "packet 2 " + std::to_string(sid) +
                         "\nuni START_STREAM u8:1\nman START_OBJECT u8:1\nman START_OBJECT u8:9\n"
                         "uni SET_CODE_PAGE hex:0ba8\n";
    size_t at = 0;
    for (size_t n : c.pieces) {
      script += "man APPEND_DATA hex:" + host.substr(at * 2, n * 2) + "\n5 0\n";
      at += n;
    }
    // The code page is the engine's, not the stream's: it goes back to none.
    const auto probes = Run(script + "uni RESET_CODE_PAGE\nuni END_STREAM\n");
    ASSERT_EQ(probes.size(), c.pieces.size());
    for (size_t i = 0; i < probes.size(); ++i) {
      std::string shown;
      for (const unsigned char ch : probes[i].pendingText) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", ch);
        shown += two;
      }
      EXPECT_EQ(shown, local.substr(0, c.shownAfter[i] * 2)) << "after piece " << i + 1;
    }
    EXPECT_EQ(probes.back().object->carryPending, 0u);
  }
  QelSetAnsiCodePage(1252);
}

// ---- Texts answered to a stream ----

// A long-lived stream answered text after text keeps only the one that is
// still its value (an atom that answers nothing leaves it readable); the
// others are freed as its next atom begins.
TEST_F(FormAtoms, AnsweredTextsAreKeptOnlyWhileTheyAreTheStreamsValue) {
  std::string script = "packet 2 0x3A\nuni START_STREAM u8:1\nman START_OBJECT u8:1 text:\"Texts\"\n";
  for (int i = 0; i < 300; ++i) {
    if (i % 50 == 49) script += "packet 2 0x3A\n";
    script += "mat TITLE text:\"Title " + std::to_string(i) + "\"\n";
  }
  script += "mat WIDTH u16:120\n5 0\n";
  const auto probes = Run(script);
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(probes[0].value), "Title 299");
  const auto& streams = display::D().build.streams;
  auto stream = streams.find(probes[0].sid);
  ASSERT_NE(stream, streams.end());
  EXPECT_LE(stream->second->answered.size(), 2u);
  // The stream's own atoms still read it (an atom of protocol 5 built with
  // the value's text: UNI_USE_LAST_ATOM_STRING).
  Run("packet 2 0x3A\n0 10 hex:0500\nmat WIDTH u16:80\nuni END_STREAM\n");
  EXPECT_EQ(ClosedWith(probes[0].sid), int(STREAM_CLOSE_NORMAL));
}

// A text the stream saved as its result (UNI_SAVE_RESULT) is still there
// when later atoms have answered others and the stream restores it
// (UNI_GET_SAVED_RESULT) and sends it on as a string.
TEST_F(FormAtoms, ASavedAnsweredTextIsStillReadWhenTheStreamRestoresIt) {
  const auto probes = Run(
      "packet 2 0x3B\nuni START_STREAM u8:1\nman START_OBJECT u8:1 text:\"Texts\"\n"
      "mat TITLE text:\"Saved title\"\n0 12\n"
      "mat TITLE text:\"Second\"\nmat TITLE text:\"Third\"\nmat TITLE text:\"Fourth\"\n"
      "0 21\n0 10 hex:0500\nmat WIDTH u16:80\nuni END_STREAM\n");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].data, "Saved title");
  EXPECT_EQ(ClosedWith(0x3B), int(STREAM_CLOSE_NORMAL));
}

// ---- The value stack ----

TEST_F(FormAtoms, TheValueStackPushesPeeksPopsAndClears) {
  const auto probes = Run(
      "packet 2 0x80\nuni START_STREAM u8:1\n"
      "man PRESET_GID_CONTEXT u32:0x00201500\nman START_OBJECT u8:1\n"
      "man VALUE_STACK\n5 1\n"             // empty: 0
      "man PUSH_VALUE u32:0\n5 2\n"        // 0 is not pushed
      "man PUSH_VALUE u16:7\n5 3\n"        // 7
      "man PUSH_VALUE\n5 4\n"              // the current object's GID
      "man VALUE_STACK u8:0\n5 5\n"        // peek: the GID
      "man VALUE_STACK\n5 6\n"             // pop: the GID
      "man VALUE_STACK u8:1\n5 7\n"        // pop: 7
      "man VALUE_STACK u8:1\n5 8\n"        // empty again: 0
      "man PUSH_VALUE u8:9\nman VALUE_STACK u8:2\n5 9\n"   // clear: 0
      "man VALUE_STACK u8:0\n5 10\n"       // and empty
      "man PUSH_VALUE u8:9\nman VALUE_STACK u8:7\n5 11\n"  // another operation: 0
      "man VALUE_STACK u8:0\n5 12\n"       // left the stack as it was
      "uni END_STREAM\n");
  const std::vector<QelWord> expected = {0, 0, 7, 0x00201500, 0x00201500, 0x00201500, 7, 0, 0, 0, 0, 9};
  ASSERT_EQ(probes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(probes[i].value, expected[i]) << "probe " << i + 1;
}

TEST_F(FormAtoms, AFullValueStackRefusesThe257thValue) {
  std::string script = "packet 2 0x81\nuni START_STREAM u8:1\n";
  for (int i = 1; i <= 257; ++i) script += "man PUSH_VALUE u16:" + std::to_string(i) + "\n";
  const auto probes = Run(script + "5 0\nman VALUE_STACK u8:0\n5 1\nman VALUE_STACK u8:2\nuni END_STREAM\n");
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].value, 0u);
  EXPECT_EQ(probes[1].value, 256u);
}

// ---- The client size ----

TEST_F(FormAtoms, TheClientSizeIsTheMdiClientLessItsFramesOrAPercentOfIt) {
  const int width = 801 + 2 * GetSystemMetrics(SM_CXFRAME);
  const int height = 400 + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
  MoveWindow(env_.client(), 0, 40, width, height, FALSE);
  struct Case {
    const char* data;
    QelWord answer;  // 1234: the stream value stays
  };
  const Case cases[] = {
      {"u8:0", 801}, {"hex:0032", 400}, {"hex:0063", 792}, {"hex:0064", 801}, {"hex:0000", 801},
      {"u8:1", 400}, {"hex:0119", 100}, {"u8:2", 1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const auto probes = Run(std::string("packet 2 0x90\nuni START_STREAM u8:1\nman PUSH_VALUE u16:1234\n"
                                        "man VALUE_STACK u8:0\nman GET_CLIENT_SIZE ") +
                            c.data + "\n5 0\nman VALUE_STACK u8:2\nuni END_STREAM\n");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].value, c.answer);
  }
}

// ---- Object timers ----

class ObjectTimers : public FormAtoms {
 protected:
  void SetUp() override {
    QelClockSetManual(1000, 0);
    InitTimerSystem(&active_);
    FormAtoms::SetUp();
  }
  void TearDown() override {
    FormAtoms::TearDown();
    ShutdownTimerSystem();
    QelClockSetReal();
  }
  uint32_t active_ = 0;
  void Advance(uint64_t ms) {
    QelClockAdvance(ms);
    ProcessMessages(1);
  }
  // The events the timers raised (event number, object).
  std::vector<uint32_t> TimerEvents(FormObject* o) {
    std::vector<uint32_t> events;
    for (const Call& e : CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST))
      if (e.args.size() == 4 && e.args[2] == QelWordOf(o) && e.args[3] == 0) events.push_back(e.msg);
    return events;
  }
};

TEST_F(ObjectTimers, StartAtomsRaiseTheEventOnceOrRepeatedlyUntilStopped) {
  auto probes = Run(
      "packet 2 0xA0\nuni START_STREAM u8:1\nman START_OBJECT u8:1\nman START_OBJECT u8:6\n"
      "mat TIMER_91 u16:700\nmat TIMER_92 u16:100\nman START_TIMER\n5 0\n");
  ASSERT_EQ(probes.size(), 1u);
  FormObject* o = probes[0].object;
  Advance(100);
  Advance(100);
  EXPECT_EQ(TimerEvents(o), std::vector<uint32_t>{700});
  F().calls.clear();
  Run("packet 2 0xA0\nman START_TIMER_REPEAT\n");
  Advance(100);
  Advance(100);
  Advance(100);
  EXPECT_EQ(TimerEvents(o), (std::vector<uint32_t>{700, 700, 700}));
  Run("packet 2 0xA0\nman STOP_TIMER\n");
  const uint32_t stopped = QelformaidGetTimerRecord(o)->timerId;
  EXPECT_NE(stopped, 0u);  // the id stays in the record
  F().calls.clear();
  Advance(300);
  EXPECT_TRUE(TimerEvents(o).empty());
  // A start without an interval shows the timer box and starts nothing.
  QelOperatorLogClear();
  Run("packet 2 0xA0\nmat TIMER_92 u8:0\nman START_TIMER\nuni END_STREAM\n");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind("An error has occurred.  Please close other programs", 0), 0u);
}

TEST_F(ObjectTimers, AFrameTableShowsEachFrameForItsStepsAndEndsAtTheLastWholePair) {
  struct Case {
    const char* what;
    const char* table;   // pairs (position, steps)
    bool repeat;
    std::vector<uint32_t> positions;  // after 0, 20, 50, 80 ms
    bool running;                     // a timer runs at the end
  };
  const Case cases[] = {
      {"two frames, once", "05020703", false, {5, 7, 7, 7}, false},
      {"two frames, repeating", "05020703", true, {5, 7, 5, 7}, true},
      {"an odd byte is no frame", "050207", false, {5, 5, 5, 5}, false},
  };
  uint32_t sid = 0xB0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++sid;
    const auto probes = Run("packet 2 " + std::to_string(sid) +
                            "\nuni START_STREAM u8:1\nman START_OBJECT u8:1\nman START_OBJECT u8:6\n"
                            "mat TIMER_98 u8:10\nmat TIMER_DATA hex:" + c.table + "\nmat TIMER_100 u8:" +
                            (c.repeat ? "1" : "0") + "\n5 0\nuni END_STREAM\n");
    ASSERT_EQ(probes.size(), 1u);
    FormObject* o = probes[0].object;
    ASSERT_TRUE(QelformTestFlag(o, FORM_FLAG_TIMER_PENDING));
    display::StartObjectTimer(o);
    EXPECT_FALSE(QelformTestFlag(o, FORM_FLAG_TIMER_PENDING));
    std::vector<uint32_t> positions{QelformaidGetTimerStep(o)};
    for (uint64_t ms : {20, 30, 30}) {
      Advance(ms);
      positions.push_back(QelformaidGetTimerStep(o));
    }
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(QelformaidGetTimerRecord(o)->timerId != 0, c.running);
    QelformDestroy(QelformGetTopLevel(o));
  }
}

TEST_F(ObjectTimers, AStepTimerWalksThePictureListAndStopsAtItsEndWhenPlayedOnce) {
  const auto probes = Run(
      "packet 2 0xC0\nuni START_STREAM u8:1\nman START_OBJECT u8:1\nman START_OBJECT u8:6\n"
      "mat PICTURE_LIST_1 text:\"11,12,13\"\nmat TIMER_98 u8:10\nmat TIMER_100 u8:0\n5 0\nuni END_STREAM\n");
  FormObject* o = probes.at(0).object;
  display::StartObjectTimer(o);
  std::vector<uint32_t> positions;
  for (int i = 0; i < 4; ++i) {
    Advance(10);
    positions.push_back(QelformaidGetTimerStep(o));
  }
  EXPECT_EQ(positions, (std::vector<uint32_t>{1, 2, 2, 2}));
  EXPECT_EQ(QelformaidGetTimerRecord(o)->timerId, 0u);
}

TEST_F(ObjectTimers, ATimerWhoseObjectLeftEndsItself) {
  const auto probes = Run(
      "packet 2 0xC1\nuni START_STREAM u8:1\nman START_OBJECT u8:1\nman START_OBJECT u8:6\n"
      "mat TIMER_91 u16:701\nmat TIMER_92 u16:50\nman START_TIMER_REPEAT\n5 0\nuni END_STREAM\n");
  FormObject* o = probes.at(0).object;
  QelformDestroy(QelformGetTopLevel(o));
  F().calls.clear();
  Advance(50);
  Advance(50);
  EXPECT_TRUE(TimerEvents(o).empty());
}

// ---- Secure fields ----

TEST_F(FormAtoms, ASecureFieldStartsUnwrapsAndEndsItsSessionThroughTheSecurityService) {
  const auto probes = Run(
      "packet 2 0xD0\nuni START_STREAM u8:1\nman START_OBJECT u8:1\nman START_OBJECT u8:9\n"
      "man SECURE_TEXT text:\"session-key\"\nman SECURE_START hex:0007 u16:0x0102\n"
      "man SECURE_DATA hex:aabbcc\nman SECURE_END u8:3\n5 0\nuni END_STREAM\n");
  ASSERT_EQ(probes.size(), 1u);
  FormObject* field = probes[0].object;
  const auto* record = static_cast<const SecureFieldRecord*>(QelformGetAttr(QelformGetTopLevel(field), FORM_ATTR_SECURE_FIELD, nullptr));
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->text, "session-key");
  EXPECT_EQ(record->textLength, 11u);
  const auto calls = CallsOf(TOOL_CLASS_MSG, SVC_SECURITY);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].msg, 5u);
  EXPECT_EQ(calls[0].args.at(0), 0x0102u);
  EXPECT_EQ(calls[0].args.at(1), 7u);
  EXPECT_EQ(calls[0].args.at(3), 11u);
  EXPECT_EQ(calls[0].texts, std::vector<std::string>{"session-key"});
  EXPECT_EQ(calls[1].msg, 7u);
  EXPECT_EQ(calls[1].args.at(4), 3u);  // the data's length
  EXPECT_EQ(calls[2].msg, 6u);
  EXPECT_EQ(calls[2].args, std::vector<QelWord>{3});
  // The field shows the secure text and the unwrapped data after it.
  EXPECT_STREQ(field->pendingText, "session-keyplain text");
  EXPECT_NE(UniGetWaitState(), 0u);
  TurnWaitOff();
}

TEST_F(FormAtoms, ASecureTextTooLongForItsRecordIsRefusedWhole) {
  const std::string text79(79, 'k'), text80(80, 'k');
  for (const std::string* text : {&text79, &text80}) {
    SCOPED_TRACE(text->size());
    QelOperatorLogClear();
    F().calls.clear();
    const auto probes = Run("packet 2 0xD1\nuni START_STREAM u8:1\nman START_OBJECT u8:1\nman START_OBJECT u8:9\n"
                            "man SECURE_TEXT text:\"" + *text + "\"\nman SECURE_START hex:0001\n5 0\nuni END_STREAM\n");
    FormObject* field = probes.at(0).object;
    const bool kept = text->size() < SECURE_TEXT_SIZE;
    EXPECT_EQ(QelformGetAttr(QelformGetTopLevel(field), FORM_ATTR_SECURE_FIELD, nullptr) != nullptr, kept);
    EXPECT_EQ(CallsOf(TOOL_CLASS_MSG, SVC_SECURITY).size(), kept ? 1u : 0u);
    EXPECT_EQ(Boxes().size(), kept ? 0u : 2u);  // the text, then the start: no secure field
    TurnWaitOff();
  }
}

}  // namespace
}  // namespace forms
