// The display tool's frame, driven through the bus as the main program and
// the other tools drive it: start-up stages, the online, offline and stage-5
// switches, hot keys, the wait state and its cursors, activation requests,
// closing the objects of an aborted stream, and a refused start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_fakes.h"
#include "display_env.h"
#include "display_internal.h"
#include "peer_util.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/gid_names.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelformmake.h"
#include "qelviewutil.h"
#include "qelwire.h"

// Runs the tool from ToolInit to ToolEnd against fake services that log the calls they receive in
// g_calls. The fixture starts the tool and sends stage 1 before each test, then clears the log, so
// a test begins with no start-up calls in it. Tests act through Broadcast, Frame or direct calls,
// then compare the result, the log as filtered by CallsOf, the form objects and the tool's state
// in D(). Posted messages reach the fakes only when DispatchPostMsgHandler runs, so a test that
// expects one has to run it before reading the log.
extern "C" int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord);
extern "C" int32_t ToolEnd(QelWord);
extern "C" uint32_t QELQueryWaitState(void);

namespace {

using display::D;

// One logged bus call. The arguments are copied, so an entry stays readable after the sender's
// array is gone.
struct Call {
  uint16_t cls;
  int16_t protocol;
  uint32_t msg;
  std::vector<QelWord> args;
};
std::vector<Call> g_calls;
// The answers Session gives to the two messages it is scripted for. SetUp puts both back to 0, so
// a test sets them after that and before the broadcast that makes the tool ask.
QelWord g_sessionOnline = 0;
QelWord g_session31 = 0;

// A null args is logged as an empty list, whatever nargs says.
void Note(uint16_t cls, int16_t protocol, uint32_t msg, uint32_t nargs, const QelWord* args) {
  g_calls.push_back({cls, protocol, msg, args ? std::vector<QelWord>(args, args + nargs) : std::vector<QelWord>{}});
}

// The session service a test scripts.
QelWord Session(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  Note(TOOL_CLASS_MSG, SVC_SESSION, msg, nargs, args);
  *result = 1;
  // Other messages are answered 0, but *result is 1 for them as well, so a sender that looks at
  // the result sees them as taken.
  return msg == MSG_SESSION_IS_ONLINE ? g_sessionOnline : msg == MSG_SESSION_31 ? g_session31 : 0;
}
// Unlike Session this leaves the result alone, so the sender's starting value stands.
QelWord Forms(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  Note(TOOL_CLASS_MSG, SVC_FORMS, msg, nargs, args);
  return 0;
}
QelWord Events(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  Note(TOOL_CLASS_EVENT, TOOL_BROADCAST, msg, nargs, args);
  return 0;
}
QelWord Notices(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  // This fake sits on the same class and protocol that Broadcast sends to. Without the filter the
  // tests' own notifications would fill the log; only the two form announcements are kept.
  if (msg == NOTIFY_FORM_READY || msg == NOTIFY_INDEXED_FORM_READY) Note(TOOL_CLASS_MSG, TOOL_BROADCAST, msg, nargs, args);
  return 0;
}

// SetUp and TearDown pass this same table, so a fake added here is both registered and removed.
const BusFake kFakes[] = {
    {TOOL_CLASS_MSG, SVC_SESSION, Session},
    {TOOL_CLASS_MSG, SVC_FORMS, Forms},
    {TOOL_CLASS_EVENT, TOOL_BROADCAST, Events},
    {TOOL_CLASS_MSG, TOOL_BROADCAST, Notices},
};

// Returns the result word, not what ToolSendList returns. It starts as TOOL_RC_PASS, which is what
// comes back when no receiver writes it.
uint32_t Broadcast(uint16_t notification, std::vector<QelWord> args = {}) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendList(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &result, uint32_t(args.size()), args.data());
  return result;
}

// The reverse of Broadcast: a window message's answer is the return value of the send, and the
// result word is dropped.
QelWord Frame(uint16_t msg, std::vector<QelWord> args) {
  uint32_t result = TOOL_RC_PASS;
  return ToolSendList(TOOL_CLASS_WM, TOOL_BROADCAST, msg, &result, uint32_t(args.size()), args.data());
}

// Returns copies in the order the calls were made, so the list survives a later g_calls.clear().
std::vector<Call> CallsOf(uint16_t cls, int16_t protocol) {
  std::vector<Call> out;
  for (const Call& c : g_calls)
    if (c.cls == cls && c.protocol == protocol) out.push_back(c);
  return out;
}

std::string Dump(FormObject* o = nullptr) {
  // The first call has no buffer and only measures. The extra byte holds the terminator the second
  // call writes, and pop_back takes it off again so that the text compares equal to a plain
  // literal.
  std::string text(QelformDumpTree(o, nullptr, 0) + 1, '\0');
  QelformDumpTree(o, text.data(), uint32_t(text.size()));
  text.pop_back();
  return text;
}

// TearDown shuts the tool down again, so a test that stops it in its body has to leave it started
// at the end, with stage 1 sent.
class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_sessionOnline = g_session31 = 0;
    // The fakes go in before the tool starts, so that calls made during start-up already find
    // their services.
    RegisterFakes(kFakes);
    record_.toolId = DISPLAY_TOOL_ID;
    record_.module = GetModuleHandle(nullptr);
    // A failure here skips the test body, but TearDown still runs.
    ASSERT_EQ(Start(), 0);
    Broadcast(NOTIFY_START_STAGE1);
    g_calls.clear();
  }
  void TearDown() override {
    // Start-up undone in reverse: the notice first, then the tool's end, then its window class,
    // which must be free before the next test starts the tool.
    Broadcast(NOTIFY_SHUTDOWN);
    ToolEnd(0);
    // What the main program does after its loop.
    UnregisterClass("QEL Child", GetModuleHandle(nullptr));
    // Only after the tool has ended, so its last calls still find their services. Messages still
    // posted are dispatched after this, so they neither reach the fakes nor carry over into the
    // next test.
    UnregisterFakes(kFakes);
    DispatchPostMsgHandler();
  }
  // Gives ToolInit's own code: 0 when the tool starts, -1 when it refuses. Tests call it again
  // after ToolEnd to restart with other records or classes in place.
  int32_t Start() {
    return ToolInit(env_.client(), env_.frame(), env_.toolbar(), 0, GetModuleHandle(nullptr), GetGlobalEnv(), &record_, 0);
  }
  // A form window under the root, with objects flagged as given.
  FormObject* Form(uint32_t gid) {
    FormObject* form = QelformmakeCreate(FORM_KIND_FORM, 0);
    QelformAppendChild(QelformGetRoot(), form);
    QelformSetGid(form, gid);
    return form;
  }
  // The sid is handed to the object's creation and marks the stream it belongs to; the flags are
  // set once it is in the tree.
  FormObject* Child(FormObject* parent, std::initializer_list<uint32_t> flags, uint32_t sid = 0) {
    FormObject* o = QelformmakeCreate(FORM_KIND_EDIT, sid);
    QelformAppendChild(parent, o);
    for (uint32_t f : flags) QelformSetFlag(o, f);
    return o;
  }
  DisplayEnv env_;
  ToolRecord record_{};
};

TEST_F(Tool, StageOneMakesTheRootObjectsAndFillsTheSharedRecord) {
  EXPECT_EQ(Dump(),
            "gid=1 rid=0 kind=16 type=16 flags=39 title=\n"
            "  gid=2 rid=0 kind=4 type=16 flags=6,9,39 title=\n"
            "    gid=31 rid=0 kind=4 type=5 flags=18,39 title=\n"
            "  gid=52 rid=0 kind=0 type=0 flags=6,39 title=\n"
            "  gid=53 rid=0 kind=0 type=0 flags=6,39 title=\n"
            "  gid=3 rid=0 kind=1 type=1 flags=6,39 title=\n");
  // The toolbar window handed to ToolInit must lead back to the toolbar object stage 1 made.
  FormObject* toolbar = QelformFromWindow(env_.toolbar());
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->gid, FORM_GID_FRAME_TOOLBAR);
  EXPECT_EQ(DisplaySharedGet32(D().shared, DISPLAY_SHARED_VALUE10), 9u);  // record missing
  EXPECT_EQ(DisplaySharedGet32(D().shared, DISPLAY_SHARED_COLORS), QelviewutilGetColorCount());
  EXPECT_EQ(QelformGetSharedRecord(), D().shared);
  EXPECT_NE(D().msgWindowDrop, 0u);
  // RegisterWindowMessage gives the same number for the same name, so equality shows which name
  // the tool registered.
  EXPECT_EQ(D().msgWindowDrop, RegisterWindowMessage("_QEL_ManWD"));
  // A second stage 1 (a late load replaying it) makes no second set.
  Broadcast(NOTIFY_START_STAGE1);
  // Six, as in the six lines of the dump above; a second set would raise the count.
  EXPECT_EQ(QelformCount(), 6u);
}

TEST_F(Tool, TheCaptionPictureFallsBackWhenMissingOrTooTall) {
  const std::string path = env_.host() + "/p.bmp";
  auto put = [&](uint32_t gid, int height) {
    peer::Run("convert -size 8x" + std::to_string(height) + " xc:red -type TrueColor BMP3:" + path);
    // The picture record is a 40-byte header with the data's length at offset 22, followed by the
    // bitmap file itself.
    std::vector<uint8_t> rec(40, 0);
    const std::vector<uint8_t> data = peer::ReadFile(path);
    const uint32_t n = uint32_t(data.size());
    std::memcpy(&rec[22], &n, 4);
    rec.insert(rec.end(), data.begin(), data.end());
    DB_PutArt(gid, rec.data(), uint32_t(rec.size()));
  };
  auto pointAt = [](uint32_t record, uint32_t picture) {
    // A record that points to a picture holds the id high byte first: 0x01000001 is stored as 01
    // 00 00 01.
    const uint8_t be[4] = {uint8_t(picture >> 24), uint8_t(picture >> 16), uint8_t(picture >> 8), uint8_t(picture)};
    DB_Put(record, be, 4);
  };
  // The tallest picture accepted is as high as a caption button. A picture of exactly that height
  // is kept; one pixel more makes the tool turn to the alternative.
  const int caption = GetSystemMetrics(SM_CYSIZE);
  put(0x01000001, caption);
  put(0x01000002, caption + 1);
  struct Case {
    uint32_t first, second;
    int height;  // of the picture kept, 0 none
  };
  // By row: the first picture fits; the first is a pixel too tall, so the second is taken; the
  // first has no record, so the second is taken; neither has one, so captionPicture stays null.
  for (Case c : {Case{0x01000001, 0x01000002, caption}, Case{0x01000002, 0x01000001, caption},
                 Case{0x01000099, 0x01000001, caption}, Case{0x01000099, 0x01000098, 0}}) {
    pointAt(GID_CAPTION_PICTURE, c.first);
    pointAt(GID_CAPTION_PICTURE_ALT, c.second);
    // The picture is chosen while the tool starts, so each row needs a full stop and restart after
    // its records are written. The class has to go too, or the next Start could not register it.
    Broadcast(NOTIFY_SHUTDOWN);
    ToolEnd(0);
    UnregisterClass("QEL Child", GetModuleHandle(nullptr));
    ASSERT_EQ(Start(), 0);
    Broadcast(NOTIFY_START_STAGE1);
    EXPECT_EQ(D().captionPicture ? D().captionPicture->height : 0, c.height) << std::hex << c.first;
  }
}

TEST_F(Tool, StagesThreeAndFourOpenTheStartFormAndTellTheSession) {
  Broadcast(NOTIFY_START_STAGE3);
  EXPECT_TRUE(CallsOf(TOOL_CLASS_MSG, SVC_FORMS).empty());  // posted, not sent
  DispatchPostMsgHandler();
  const auto opens = CallsOf(TOOL_CLASS_MSG, SVC_FORMS);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].msg, MSG_FORMS_OPEN);
  EXPECT_EQ(opens[0].args, (std::vector<QelWord>{GID_FORM_STAGE3, 0, 0}));
  // Cleared first, so that finding the flag set at the end proves stage 4 set it.
  QelwireClearFlags(QELWIRE_FLAG_STAGE4);
  Broadcast(NOTIFY_START_STAGE4);
  const auto session = CallsOf(TOOL_CLASS_MSG, SVC_SESSION);
  ASSERT_EQ(session.size(), 1u);
  EXPECT_EQ(session[0].msg, MSG_SESSION_SET_CLIENT_WINDOW);
  EXPECT_EQ(session[0].args, std::vector<QelWord>{QelWordOf(env_.client())});
  EXPECT_EQ(QelwireGetFlags() & QELWIRE_FLAG_STAGE4, uint32_t(QELWIRE_FLAG_STAGE4));
}

// The switches, on objects flagged 81 (offline only), 82 (online only), 83
// (signed on only) and their pairs: which end disabled.
TEST_F(Tool, OnlineOfflineAndStageFiveSwitchesFollowFlags81To83) {
  // One row: the state before the switch, the notification, and what must hold afterwards. Letters
  // in disabled stand for the six objects in the order they are made.
  struct Case {
    const char* name;
    uint16_t notification;
    QelWord sessionOnline;
    bool markBefore;       // online mark set before
    bool startDisabled;    // every object disabled before
    const char* disabled;  // the objects A{81} B{82} C{83} D{81,82} E{82,83} F{81,83} left disabled
    int windowEvent;       // the event every window got, or -1
    bool markAfter;
  };
  // Going online disables flag 81, and flag 83 too unless signed on: not signed on leaves only B
  // enabled, while signed on frees C, E and F, so 83 outweighs 81 in F. Going offline disables
  // whatever has 82, hence B, D and E. D, with 81 and 82, is therefore disabled both ways. Stage 5
  // touches only the objects with 83, and enables C and F but not E, which also needs to be
  // online.
  const Case cases[] = {
      {"online, not signed on", NOTIFY_ONLINE, 0, false, false, "ACDEF", EVENT_WINDOW_ONLINE, true},
      {"online, signed on", NOTIFY_ONLINE, 1, false, false, "AD", EVENT_WINDOW_ONLINE, true},
      {"signed on", NOTIFY_SIGNED_ON, 1, false, false, "AD", EVENT_WINDOW_ONLINE, true},
      {"show offline", NOTIFY_SHOW_OFFLINE, 1, false, false, "BDE", EVENT_WINDOW_OFFLINE, false},
      {"offline while online", NOTIFY_OFFLINE, 1, true, false, "BDE", EVENT_WINDOW_OFFLINE, false},
      {"offline while offline", NOTIFY_OFFLINE, 1, false, false, "", -1, false},
      {"session end", NOTIFY_SESSION_END, 1, true, false, "BDE", EVENT_WINDOW_OFFLINE, false},
      {"stage 5, not signed on", NOTIFY_START_STAGE5, 0, false, false, "CEF", EVENT_WINDOW_STARTED, false},
      {"stage 5, signed on", NOTIFY_START_STAGE5, 1, false, true, "ABDE", EVENT_WINDOW_STARTED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormObject* form = Form(0x2000E9);
    const std::initializer_list<uint32_t> flags[] = {{81}, {82}, {83}, {81, 82}, {82, 83}, {81, 83}};
    std::vector<FormObject*> objects;
    for (const auto& f : flags) {
      objects.push_back(Child(form, f));
      if (c.startDisabled) {
        // Flag and window style are set together, because the check after the switch wants them to
        // agree on every object.
        QelformSetFlag(objects.back(), FORM_FLAG_DISABLED);
        objects.back()->style |= WS_DISABLED;
      }
    }
    // NOTIFY_OFFLINE depends on this mark: at 1 it disables B, D and E, at 0 it changes nothing
    // and sends no event. NOTIFY_SHOW_OFFLINE does its work even with the mark at 0.
    DisplaySharedSet32(D().shared, DISPLAY_SHARED_ONLINE, c.markBefore ? 1 : 0);
    g_sessionOnline = c.sessionOnline;
    display::UpdateObject(form);  // shown before the switch
    // Drops the events that showing the form caused, so only those of the switch are counted.
    g_calls.clear();
    Broadcast(c.notification);
    std::string disabled;
    for (size_t i = 0; i < objects.size(); ++i)
      if (QelformTestFlag(objects[i], FORM_FLAG_DISABLED)) disabled += char('A' + i);
    EXPECT_EQ(disabled, c.disabled);
    for (FormObject* o : objects)
      EXPECT_EQ((o->style & WS_DISABLED) != 0, QelformTestFlag(o, FORM_FLAG_DISABLED) != 0);
    std::vector<uint32_t> events;
    // The third of a window event's four arguments is the object; events for other windows are
    // left out. Comparing whole lists also catches an event sent twice.
    for (const Call& e : CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST))
      if (e.args.size() == 4 && e.args[2] == QelWordOf(form)) events.push_back(e.msg);
    EXPECT_EQ(events, c.windowEvent < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{uint32_t(c.windowEvent)});
    EXPECT_EQ(DisplaySharedGet32(D().shared, DISPLAY_SHARED_ONLINE), c.markAfter ? 1u : 0u);
    // Each row makes a form with the same gid, so this one goes before the next row starts.
    DestroyWindow(form->hwnd);
  }
}

TEST_F(Tool, GoingOnlineEmptiesTheOfflineContext) {
  FormObject* context = QelformFindByGid(FORM_GID_CONTEXT_OFFLINE, nullptr);
  FormObject* form = QelformmakeCreate(FORM_KIND_FORM, 0);
  QelformAppendChild(context, form);
  Broadcast(NOTIFY_ONLINE);
  // The form is gone by now, so only its address is used, as a number to look up; it must not be
  // dereferenced. The context itself stays, empty.
  EXPECT_EQ(QelformIsLive(QelWordOf(form)), 0u);
  EXPECT_EQ(QelformCheck(QelWordOf(context)), context);
  EXPECT_EQ(context->firstChild, nullptr);
}

LRESULT CALLBACK PopupProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

TEST_F(Tool, HotKeysFollowTheWaitStateTheModalFormAndTheToolbarMnemonics) {
  // A modal form in a window of its own, and two auto-repeat buttons with
  // mnemonics on the frame toolbar, one of them disabled.
  WNDCLASS wc{};
  wc.lpfnWndProc = PopupProc;
  wc.lpszClassName = "HotkeyPopup";
  RegisterClass(&wc);
  HWND popup = CreateWindowEx(0, "HotkeyPopup", "", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, nullptr, nullptr, nullptr, nullptr);
  FormObject* modal = Form(0x2000AA);
  QelformSetFlag(modal, FORM_FLAG_MODAL);
  // Ties the popup to the modal form, so that the tool finds that form when the popup is the
  // active window.
  ASSERT_EQ(QelformSetWindowLong(popup, 0, QelWordOf(modal)), 1u);
  FormObject* toolbar = QelformFindByGid(FORM_GID_FRAME_TOOLBAR, nullptr);
  FormObject* k = Child(toolbar, {FORM_FLAG_AUTO_REPEAT});
  k->mnemonic = 'K';
  FormObject* d = Child(toolbar, {FORM_FLAG_AUTO_REPEAT, FORM_FLAG_DISABLED});
  d->mnemonic = 'D';
  // used is the expected result of the broadcast. fired is the button whose event is expected; it
  // is null throughout the table and filled in by the loop for the one row that fires.
  struct Case {
    bool modalTarget;
    bool wait;
    uint32_t modifier, key;
    uint32_t used;
    FormObject* fired;
  };
  const Case cases[] = {
      {false, true, 1, 'A', 0, nullptr},   // in the wait state only a bare Esc goes on
      {false, true, 18, 'K', 0, nullptr},
      {true, true, 0, 27, 0, nullptr},
      {true, false, 1, 'C', 0, nullptr},   // a modal form lets Ctrl+C, Ctrl+V through
      {true, false, 1, 'V', 0, nullptr},
      {true, false, 18, 'K', 0, nullptr},  // and the Alt forms
      {true, false, 0, 'X', 0, nullptr},   // and keys without modifier
      {true, false, 1, 'X', 1, nullptr},   // and swallows the rest
      {true, false, 2, 'X', 1, nullptr},
      {true, false, 3, 'X', 1, nullptr},
      {true, false, 1, 0x61, 0, nullptr},  // except keypad digits
      {false, false, 18, 'K', 1, nullptr},
      {false, false, 18, 'D', 1, nullptr},  // disabled: used, not fired
      {false, false, 18, 'Z', 0, nullptr},
      {false, false, 1, 'X', 0, nullptr},
      {false, false, 0, 27, 0, nullptr},
  };
  int row = 0;
  for (Case c : cases) {
    SCOPED_TRACE(row++);
    // Alt+K fires only with the frame active and no wait state. The same key is in the table for
    // the wait state and for the modal form, where it must not fire.
    if (c.modifier == 18 && c.key == 'K' && !c.modalTarget && !c.wait) c.fired = k;
    // The active window decides which rules apply: the modal form's with the popup, the toolbar
    // mnemonics with the frame.
    SetActiveWindow(c.modalTarget ? popup : env_.frame());
    display::TurnModalStateOn(c.wait ? uint32_t{DISPLAY_WAIT_DEFAULT} : 0u);
    g_calls.clear();
    EXPECT_EQ(Broadcast(NOTIFY_HOTKEY, {c.modifier, c.key}), c.used);
    std::vector<QelWord> fired;
    for (const Call& e : CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST))
      if (e.msg == 26) fired.push_back(e.args[2]);
    EXPECT_EQ(fired, c.fired ? std::vector<QelWord>{QelWordOf(c.fired)} : std::vector<QelWord>{});
    // Null again after every key, including the one that fired.
    EXPECT_EQ(D().keyFiredObject, nullptr);
  }
  display::TurnModalStateOn(0);
  DestroyWindow(popup);
}

TEST_F(Tool, WaitModesAndModalCursorChoicesSetTheCursorAndItsState) {
  const HCURSOR wait = LoadCursor(nullptr, IDC_WAIT), arrow = LoadCursor(nullptr, IDC_ARROW),
                ibeam = LoadCursor(nullptr, IDC_IBEAM), hand = LoadCursor(nullptr, IDC_HAND);
  // The mode's low byte picks the cursor, first match wins; none keeps it.
  struct ModeCase {
    uint32_t mode;
    int cursor;  // 0 wait, 1 arrow, 2 I-beam, 3 modal, 4 kept
    bool waitOn;
  };
  // 0x05 has bits 4 and 1, and 4 wins: the modal cursor. 0x0A has 8 and 2, and 2 wins: the arrow.
  // 0x70000 has an empty low byte, so the cursor is kept, yet the wait state is on because the
  // mode is not zero. Mode 0 ends the wait state and brings back the arrow.
  for (ModeCase c : {ModeCase{0x04, 3, true}, ModeCase{0x05, 3, true}, ModeCase{0x01, 0, true}, ModeCase{0x0A, 1, true},
                     ModeCase{0x08, 2, true}, ModeCase{0x70000, 4, true}, ModeCase{0, 1, false}}) {
    SCOPED_TRACE(c.mode);
    // The hand is none of the cursors a mode sets, so finding it afterwards means the cursor was
    // left alone.
    SetCursor(hand);
    Broadcast(NOTIFY_WAIT_MODE, {c.mode});
    // Built after the broadcast, so that modalCursor is compared as it is then.
    const HCURSOR want[] = {wait, arrow, ibeam, D().modalCursor, hand};
    EXPECT_EQ(GetCursor(), want[c.cursor]);
    EXPECT_EQ(QELQueryWaitState(), c.waitOn ? 1u : 0u);
  }
  Broadcast(NOTIFY_WAIT_ON);
  EXPECT_EQ(D().waitMode, uint32_t(DISPLAY_WAIT_DEFAULT));
  Broadcast(NOTIFY_WAIT_OFF);
  EXPECT_EQ(QELQueryWaitState(), 0u);
  // SetModalCursor by choice, with and without the mode's wait bit.
  struct ChoiceCase {
    uint32_t mode;
    uint16_t choice;
    int cursor;  // as above
    uint16_t state;
  };
  // With mode 0, choice 1 gives the arrow and state 2 and choice 5 the I-beam and state 8; with
  // the wait bit set both give the wait cursor and state 1. Choices 4 and 6 do nothing, so the
  // hand and the 7 set beforehand remain.
  const ChoiceCase choices[] = {
      {0, 0, 0, 1}, {0, 2, 0, 1}, {0, 1, 1, 2}, {1, 1, 0, 1}, {0, 3, 3, 4},
      {0, 5, 2, 8}, {1, 5, 0, 1}, {0, 4, 4, 7}, {0, 6, 4, 7},
  };
  for (const ChoiceCase& c : choices) {
    SCOPED_TRACE(c.choice);
    D().waitMode = c.mode;
    // No choice in the table writes 7, so it shows when the state was not touched.
    D().cursorState = 7;
    SetCursor(hand);
    display::SetModalCursor(c.choice);
    const HCURSOR want[] = {wait, arrow, ibeam, D().modalCursor, hand};
    EXPECT_EQ(GetCursor(), want[c.cursor]);
    EXPECT_EQ(D().cursorState, c.state);
  }
  // Checked first, so that the null after choice 7 shows that this choice dropped the cursor.
  ASSERT_NE(D().modalCursor, nullptr);
  display::SetModalCursor(7);
  EXPECT_EQ(D().modalCursor, nullptr);
  // The rows wrote the mode directly, so it is put back to no wait by hand.
  D().waitMode = 0;
}

TEST_F(Tool, AWindowAskedToActivateTwiceIsSwallowedTheSecondTime) {
  WNDCLASS wc{};
  wc.lpfnWndProc = PopupProc;
  wc.lpszClassName = "ActivatePopup";
  RegisterClass(&wc);
  HWND shown = CreateWindowEx(0, "ActivatePopup", "", WS_POPUP, 0, 0, 9, 9, nullptr, nullptr, nullptr, nullptr);
  HWND hidden = CreateWindowEx(0, "ActivatePopup", "", WS_POPUP, 0, 0, 9, 9, nullptr, nullptr, nullptr, nullptr);
  FormObject* a = Form(0x2000B1);
  FormObject* h = Form(0x2000B2);
  QelformSetFlag(h, FORM_FLAG_HIDDEN);
  QelformSetWindowLong(shown, 0, QelWordOf(a));
  QelformSetWindowLong(hidden, 0, QelWordOf(h));
  struct Case {
    HWND child;
    QelWord answer;
    bool activatedEvent;
  };
  // The first request for a window is answered 0 and an immediate repeat 1. The third is answered
  // 0 again, so swallowing a request also forgets it. A window whose form is hidden is answered 1
  // at once, and is the only one here that gets an event.
  const Case cases[] = {{shown, 0, false}, {shown, 1, false}, {shown, 0, false}, {hidden, 1, true}, {shown, 0, false}};
  for (const Case& c : cases) {
    g_calls.clear();
    EXPECT_EQ(Frame(WM_MDIACTIVATE, {QelWordOf(c.child)}), c.answer);
    EXPECT_EQ(CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST).size(), c.activatedEvent ? 1u : 0u);
  }
  DestroyWindow(shown);
  DestroyWindow(hidden);
}

TEST_F(Tool, AnAbortedStreamClosesTheObjectsItMadeOutsideRenderedOnes) {
  struct Case {
    QelWord sid, code;
    bool closes;
  };
  // Only an abort with the objects' own sid closes them. The other two close codes leave stream
  // 5's objects alone, and an abort with sid 0 closes nothing.
  for (Case c : {Case{5, STREAM_CLOSE_ABORT, true}, Case{5, STREAM_CLOSE_NORMAL, false}, Case{5, STREAM_CLOSE_CHILD, false},
                 Case{0, STREAM_CLOSE_ABORT, false}}) {
    SCOPED_TRACE(c.code);
    FormObject* made = Form(0x2000C1);
    made->streamSid = 5;
    FormObject* other = Form(0x2000C2);
    other->streamSid = 6;
    // Belongs to stream 5 but sits in a form of stream 6: the abort must take it and its child and
    // leave the form around them.
    FormObject* inside = Child(other, {}, 5);
    FormObject* insideMade = Child(inside, {}, 5);
    FormObject* keptForm = QelformmakeCreate(FORM_KIND_FORM, 5);  // under a rendered context: skipped
    QelformAppendChild(QelformFindByGid(FORM_GID_CONTEXT_ONLINE, nullptr), keptForm);
    Broadcast(NOTIFY_STREAM_ENDED, {c.sid, c.code});
    // Lookups by address only, since these objects may already be destroyed.
    EXPECT_EQ(QelformIsLive(QelWordOf(made)), c.closes ? 0u : 1u);
    EXPECT_EQ(QelformIsLive(QelWordOf(inside)), c.closes ? 0u : 1u);
    EXPECT_EQ(QelformIsLive(QelWordOf(insideMade)), c.closes ? 0u : 1u);
    EXPECT_EQ(QelformIsLive(QelWordOf(other)), 1u);
    EXPECT_EQ(QelformIsLive(QelWordOf(keptForm)), 1u);
    for (FormObject* o : {made, other, keptForm}) QelformDestroy(o);
  }
}

// Each stream keeps its own build state: closing another stream announces
// nothing, though any stream's close clears the preset form id; the
// stream's own close announces its form.
TEST_F(Tool, AClosedStreamAnnouncesItsOwnPendingForm) {
  FormObject* form = Form(0x2000D1);
  // State set by hand as a stream would leave it in the middle of a build: a form waiting to be
  // announced, and its preset id.
  display::StreamBuild* nine = display::BuildFor(9);
  nine->pendingForm = form;
  nine->presetFormId = 0x2000D1;
  D().build.lastPresetFormId = 0x2000D1;
  // The second argument is the stream's sid. This closes stream 8, which has nothing pending.
  Broadcast(NOTIFY_STREAM_CLOSED, {0, 8, 0, 0});
  EXPECT_TRUE(CallsOf(TOOL_CLASS_MSG, TOOL_BROADCAST).empty());
  EXPECT_EQ(D().build.lastPresetFormId, 0u);
  Broadcast(NOTIFY_STREAM_CLOSED, {0, 9, 0, 0});
  // The close dropped stream 9's state, so this is a fresh one. Had the old one lived on, its
  // pending form would be announced a second time and the count below would be three.
  display::StreamBuild* again = display::BuildFor(9);
  again->indexedForm = form;
  again->indexedFormIndex = 0x10002;
  Broadcast(NOTIFY_STREAM_CLOSED, {0, 9, 0, 0});
  // The announcements are posted, so both arrive here, in the order of the two closes. An
  // announcement wrongly posted for stream 8 would show up in the count as well.
  DispatchPostMsgHandler();
  const auto notes = CallsOf(TOOL_CLASS_MSG, TOOL_BROADCAST);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].msg, NOTIFY_FORM_READY);
  EXPECT_EQ(notes[0].args, std::vector<QelWord>{QelWordOf(form)});
  EXPECT_EQ(notes[1].msg, NOTIFY_INDEXED_FORM_READY);
  EXPECT_EQ(notes[1].args, (std::vector<QelWord>{0x10002, QelWordOf(form)}));
  EXPECT_EQ(D().build.lastPresetFormId, 0u);
  EXPECT_TRUE(D().build.streams.empty());
}

TEST_F(Tool, TheLocalRecordIdRangeIsReadAsMachineOrderWords) {
  struct Case {
    std::vector<uint8_t> low;  // empty: no record
    uint32_t expectLow;
  };
  // The bytes 00 F0 00 EE read low byte first give 0xEE00F000. This is the opposite of the caption
  // picture's records, which hold their ids high byte first.
  const Case cases[] = {
      {{}, GID_ALLOC_DEFAULT_LOW},
      {{0x00, 0xF0, 0x00, 0xEE}, 0xEE00F000},  // little-endian in the record
      {{0x12, 0x34}, GID_ALLOC_DEFAULT_LOW},   // not a word: the default
  };
  for (const Case& c : cases) {
    // Removes the previous row's record; a row with no bytes then runs with none at all.
    DB_Delete(GID_ALLOC_LOW);
    if (!c.low.empty()) DB_Put(GID_ALLOC_LOW, c.low.data(), uint32_t(c.low.size()));
    display::LoadGidRange();
    EXPECT_EQ(D().gidLow, c.expectLow);
    // No row writes a record for the upper end, so it stays at its default whatever the lower one
    // holds.
    EXPECT_EQ(D().gidHigh, GID_ALLOC_DEFAULT_HIGH);
  }
}

TEST_F(Tool, AFormClassThatCannotBeRegisteredRefusesTheToolAndLeavesNothing) {
  Broadcast(NOTIFY_SHUTDOWN);
  ToolEnd(0);
  // The tool's end took its form window class (its procedure is the
  // tool's); a class of the program's own under that name refuses the tool.
  WNDCLASS wc{};
  EXPECT_FALSE(GetClassInfo(GetModuleHandle(nullptr), "QEL Child", &wc));
  wc.lpfnWndProc = DefWindowProc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "QEL Child";
  ASSERT_TRUE(RegisterClass(&wc));
  ASSERT_EQ(Start(), -1);
  // The starting value must survive the send: a refused tool may not stay on the bus as a receiver
  // of form atoms.
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_ATOM, ATOM_PROTO_MAN, 0, &result, 0);
  EXPECT_EQ(result, uint32_t(TOOL_RC_PASS));  // nobody takes form atoms
  EXPECT_EQ(QelformGetClassName(FORM_SLOT_BUTTON), nullptr);
  EXPECT_EQ(D().shared, nullptr);
  // The program's own class has to go before the tool can register its class under that name.
  UnregisterClass("QEL Child", GetModuleHandle(nullptr));
  ASSERT_EQ(Start(), 0);  // the fixture's shutdown follows
  Broadcast(NOTIFY_START_STAGE1);
}

}  // namespace
