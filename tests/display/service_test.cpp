// The display service as other tools drive it: every form of address, the
// update step, the check of objects named directly, the messages other
// tools use (a table), list queries, text copies, items, modal windows,
// pictures drawn and the drop markup read back with Python's html.parser.
#include <cstring>
#include <functional>
#include <string>

#include "forms_env.h"
#include "peer_util.h"
#include "plat/operator.h"
#include "qel/atoms.h"
#include "qel/mem.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelpict.h"
#include "screen_colours.h"

namespace forms {
namespace {

// GID of the fixture's form. Tests that need another GID pick a different number, such as
// 0x00206999 for a GID nobody has or 0x00206200 to 0x00206202 for the modal forms, so a clash with
// this one would make their lookups ambiguous.
constexpr uint32_t kFormGid = 0x00206000;

// Messages the service posts to itself (the update step's flush).
std::vector<uint32_t> g_posted;
// Bus handler registered beside the service under its own number. It notes the message number in
// g_posted and answers 0. Only messages that really travel over the bus show up here, which is how
// Updated can tell that a flush was posted.
QelWord SeePosted(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  g_posted.push_back(msg);
  return 0;
}

// Fixture for driving the service by message number. SetUp builds one small form, Send passes a
// message in and delivers what it posted, and the tests then compare the answer, the objects'
// fields and Updated(). Objects are created directly through the store, so a failing row points at
// the service rather than at the way the form was built.
class DisplayService : public FormsTest {
 protected:
  // The base fixture comes first because the form, the stream script and the handler below are all
  // built on its environment.
  void SetUp() override {
    FormsTest::SetUp();
    ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, SeePosted, nullptr, 1);
    // g_posted is a global and outlives a test, so it starts empty here.
    g_posted.clear();
    // A form with a field (RID 5) holding two entries, a text view drawn by
    // the rich-text tool (RID 4), and the stream 0x200 standing on the form.
    form_ = Form(kFormGid);
    // These tests look at what the service leaves for rendering (texts,
    // flags, events), so the form is kept out of rendering.
    QelformSetFlag(form_, FORM_FLAG_SKIP_RENDER);
    field_ = Child(form_, FORM_KIND_EDIT, 5);
    // The edit data block must exist before the code page row runs: that row writes the character
    // set through the service and then reads the byte straight from this block.
    QelformCreateAttr(field_, FORM_ATTR_EDIT_DATA, FORM_EDIT_DATA_SIZE);
    // The order of creation fixes the child numbers, which count from 1: first_ is child 1 and
    // second_ child 2. The index address and the selection tests rely on it.
    first_ = Child(field_, FORM_KIND_ITEM);
    second_ = Child(field_, FORM_KIND_ITEM);
    view_ = Child(form_, FORM_KIND_TEXT_VIEW, 4);
    // With an owner tool set, texts and requests for this view go out as object events instead of
    // being kept in the object. field_ has no owner, so the two cover both paths.
    view_->ownerTool = DISPLAY_OWNER_RICHTEXT;
    // The script names the form by its GID, so the form has to exist by now. The number is written
    // in decimal: 0x00206000 goes out as u32:2121728.
    Run("packet 2 0x200\nuni START_STREAM u8:1\nman SET_CONTEXT_GID u32:" + std::to_string(kFormGid) + "\n");
  }
  void TearDown() override {
    // Names the same class, number and handler as SetUp did, and runs before the base fixture
    // takes its environment down.
    ToolUnRegister(TOOL_CLASS_MSG, SVC_DISPLAY, SeePosted);
    FormsTest::TearDown();
  }
  // Sends the message and delivers what it posted; answers its answer.
  QelWord Send(uint16_t msg, std::vector<QelWord> args, uint32_t* result = nullptr) {
    // Posts from earlier messages are dropped, so that Updated() speaks for this message alone.
    g_posted.clear();
    const QelWord answer = Service(msg, std::move(args), result);
    // The flush is posted, not sent, so it reaches SeePosted only when the queue is delivered.
    // Without this step Updated() would stay false.
    DispatchPostMsgHandler();
    return answer;
  }
  // True when the last Send led to a flush. It searches the whole list, because the service may
  // post other messages beside the flush.
  bool Updated() const {
    for (uint32_t m : g_posted)
      if (m == MSG_DISPLAY_FLUSH_PENDING) return true;
    return false;
  }
  // Plain pointers to objects that belong to the store; the fixture does not free them itself.
  FormObject *form_, *field_, *first_, *second_, *view_;
};

// Word 0 says which address words count. Word 1 is the base (object, GID or stream), word 2 the
// RID and word 3 the child number, and each step starts from what the step before it found.
TEST_F(DisplayService, EveryFormOfAddressFindsItsObjectOrAnswersZero) {
  // Created and destroyed at once, which gives an address that used to be an object. It is only
  // passed on as a word and must be refused by the live check.
  FormObject* dead = Child(form_, FORM_KIND_ITEM);
  QelformDestroy(dead);
  // Its address is readable memory that never was an object.
  int onStack = 0;
  // A null `found` stands for the answer 0, so hits and misses go through the same comparison.
  struct Case {
    const char* what;
    std::vector<QelWord> args;
    FormObject* found;
  };
  // For "object, RID, child" the base is form_, RID 5 leads to field_ and child 2 of that is
  // second_. RID 0 leaves the base as it is, so in the row with child 9 the index is tried on
  // form_ itself, which has only two children. RID 0 without a base still finds nothing.
  const Case cases[] = {
      {"the object itself", {DISPLAY_ADDR_OBJECT, QelWordOf(form_)}, form_},
      {"an address that is no object", {DISPLAY_ADDR_OBJECT, QelWordOf(&onStack)}, nullptr},
      {"an object that left", {DISPLAY_ADDR_OBJECT, QelWordOf(dead)}, nullptr},
      {"a GID", {DISPLAY_ADDR_GID, kFormGid}, form_},
      {"a GID nobody has", {DISPLAY_ADDR_GID, 0x00206999}, nullptr},
      {"a stream's current object", {DISPLAY_ADDR_SID, 0x200}, form_},
      {"a stream that is not open", {DISPLAY_ADDR_SID, 0x299}, nullptr},
      {"a RID in a form", {DISPLAY_ADDR_GID | DISPLAY_ADDR_RID, kFormGid, 5}, field_},
      {"RID 0 is skipped", {DISPLAY_ADDR_GID | DISPLAY_ADDR_RID, kFormGid, 0}, form_},
      {"a RID without a base", {DISPLAY_ADDR_RID, 0, 5}, nullptr},
      {"RID 0 without a base", {DISPLAY_ADDR_RID, 0, 0}, nullptr},
      {"object, RID, child", {DISPLAY_ADDR_OBJECT | DISPLAY_ADDR_RID | DISPLAY_ADDR_INDEX, QelWordOf(form_), 5, 2},
       second_},
      {"a child that is not there", {DISPLAY_ADDR_GID | DISPLAY_ADDR_INDEX, kFormGid, 0, 9}, nullptr},
      {"no object", {DISPLAY_ADDR_NONE}, nullptr},
      {"no arguments", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Send(MSG_DISPLAY_FIND, c.args), QelWordOf(c.found));
  }
}

// The update step needs three things here: the flag in word 0 (or a message that updates by
// itself), an object that was found, and an answer that is that object. The rows take away one of
// these at a time.
TEST_F(DisplayService, TheUpdateStepFollowsTheFlagButNotAMissingObjectOrADestroyedOne) {
  struct Case {
    const char* what;
    uint16_t msg;
    std::vector<QelWord> args;
    QelWord answer;  // 1: the form
    bool updated;
  };
  // The item for the destroy row is created while the table is being built and lives until that
  // row runs. The size row expects the address of the width field inside the form, which is an
  // answer but not an object.
  const Case cases[] = {
      {"find with the flag", MSG_DISPLAY_FIND, {DISPLAY_ADDR_UPDATE | DISPLAY_ADDR_GID, kFormGid}, 1, true},
      {"find without it", MSG_DISPLAY_FIND, {DISPLAY_ADDR_GID, kFormGid}, 1, false},
      {"update always", MSG_DISPLAY_UPDATE, {DISPLAY_ADDR_GID, kFormGid}, 1, true},
      {"a missing GID", MSG_DISPLAY_GET_ACTIVE, {DISPLAY_ADDR_UPDATE | DISPLAY_ADDR_GID, 0x00206999}, 0, false},
      {"no update for a pointer answer", MSG_DISPLAY_GET_SIZE_PTR, {DISPLAY_ADDR_UPDATE | DISPLAY_ADDR_GID, kFormGid},
       QelWordOf(&form_->width), false},
      {"destroy answers 0 without update", MSG_DISPLAY_DESTROY,
       {DISPLAY_ADDR_UPDATE | DISPLAY_ADDR_OBJECT, QelWordOf(Child(form_, FORM_KIND_ITEM))}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Answer 1 in the table is replaced by the form's address. The other expected values, 0 and
    // the width pointer, are compared as they are.
    EXPECT_EQ(Send(c.msg, c.args), c.answer == 1 ? QelWordOf(form_) : c.answer);
    EXPECT_EQ(Updated(), c.updated);
  }
}

// The answer 0 alone does not say whether an object was refused, so each case also looks at the
// result word: 0 when the message was taken, 2 when word 0 named no valid object.
TEST_F(DisplayService, ObjectsNamedDirectlyAreCheckedAndRefusedWithResultTwo) {
  HWND formWindow = BindWindow(form_, true);
  // A real window that is bound to no object. It differs from formWindow only in that binding, so
  // a refusal must come from the object lookup and not from a bad handle.
  HWND plain = CreateWindowEx(0, "STATIC", "", WS_CHILD, 0, 0, 5, 5, env_.frame(), nullptr, nullptr, nullptr);
  int onStack = 0;
  struct Case {
    const char* what;
    uint16_t msg;
    QelWord word0;
    QelWord answer;
    uint32_t result;
  };
  // Number 100 appears twice: with an object in word 0 the result is 0, with word 0 empty it is 2.
  // The object is therefore checked even for a number the service does not list. Message 0 gives
  // result 0 whatever word 0 holds.
  const Case cases[] = {
      {"a form's window", MSG_DISPLAY_IS_FORM_WINDOW, QelWordOf(formWindow), 1, 0},
      {"another window", MSG_DISPLAY_IS_FORM_WINDOW, QelWordOf(plain), 0, 2},
      {"a window's object", MSG_DISPLAY_OBJECT_FROM_WINDOW, QelWordOf(formWindow), QelWordOf(form_), 0},
      {"memory that is no object", MSG_DISPLAY_GET_ACTION, QelWordOf(&onStack), 0, 2},
      {"message 0", 0, QelWordOf(formWindow), 0, 0},
      {"an unlisted number on an object", 100, QelWordOf(form_), 0, 0},
      {"an unlisted number without one", 100, 0, 0, 2},
      {"the GID of an object", MSG_DISPLAY_GET_GID, QelWordOf(form_), kFormGid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value that is neither 0 nor 2, so a result the service did not write would show up as a
    // mismatch.
    uint32_t result = 99;
    EXPECT_EQ(Send(c.msg, {c.word0}, &result), c.answer);
    EXPECT_EQ(result, c.result);
  }
  // This test created the window itself, so it also destroys it.
  DestroyWindow(plain);
}

// What the other tools ask of the service, message by message.
TEST_F(DisplayService, TheMessagesOtherToolsSendAnswerAsTheServiceSays) {
  // Both windows are bound before the table is built, because rows compare against these handles:
  // 7 and 261 use the field's window, 343 the form's.
  HWND formWindow = BindWindow(form_, true);
  HWND fieldWindow = BindWindow(field_);
  // Kind and type are both set to the tab control. Row 360 then works on this object, while the
  // same message sent to field_ just answers the field.
  FormObject* tabs = Child(form_, FORM_KIND_TAB_CONTROL, 6);
  tabs->type = FORM_TYPE_TAB_CONTROL;
  HWND tabWindow = BindWindow(tabs);
  // Rows 51 and 365 expect this object to be found as the default button. Its owner tool lets the
  // press arrive in ownerEvents.
  FormObject* button = Child(form_, FORM_KIND_ITEM, 12);
  button->ownerTool = DISPLAY_OWNER_RICHTEXT;
  // Plays the owner tool for the three events that ask for text: it puts a pointer and a length of
  // 6, without the closing zero, into the event record. Rows 346 and 359 get the text back as a
  // copy they must free, row 379 gets the length.
  F().ownerAnswer = [](DisplayObjectEvent* e, uint32_t event) {
    // Static because the record keeps the pointer after this function has returned.
    static char quote[] = "quoted";
    if (event == OBJ_MSG_GET_QUOTE || event == OBJ_MSG_GET_SELECTION_TEXT || event == OBJ_MSG_TAKE_QUOTE_LENGTH) {
      e->data = quote;
      e->length = 6;
    }
  };
  // F3 addresses by GID, F7 by GID and RID, both with the update flag. Neither sets the index bit,
  // so word 3 is free for the message: row 287 reads it as a length of 3 and row 360 as tab number
  // 3. For many rows it is 0 and the value follows in word 4.
  const QelWord F3 = DISPLAY_ADDR_UPDATE | DISPLAY_ADDR_GID, F7 = F3 | DISPLAY_ADDR_RID;
  const QelWord form = QelWordOf(form_), field = QelWordOf(field_), view = QelWordOf(view_);
  char text[] = "some text";
  // One message with its arguments. `check` runs after the message has been sent and its posts
  // delivered; it receives the answer and may also look at the effects on objects, windows or
  // events.
  struct Row {
    const char* what;
    uint16_t msg;
    std::vector<QelWord> args;
    std::function<void(QelWord)> check;
  };
  // Takes the expected value by copy, because the returned function is called long after this call
  // has ended.
  auto answers = [](QelWord expected) { return [expected](QelWord a) { EXPECT_EQ(a, expected); }; };
  // Compares only the last event the owner received. The assertion on an empty list comes first,
  // since back() on an empty vector is undefined.
  auto ownerEvent = [](uint32_t event) {
    return [event](QelWord) {
      ASSERT_FALSE(F().ownerEvents.empty());
      EXPECT_EQ(F().ownerEvents.back().event, event);
    };
  };
  // The rows share their objects, so their order matters. Row 264 answers 3 because first_ and
  // second_ are already in the field. Row 350 turns the field into a text view, which row 351
  // reads back, so rows that need an edit field come earlier. Row 307 unbinds the field's window
  // after row 261 has asked for it, and row 232 closes the form last.
  const Row rows[] = {
      {"7 object of a window", MSG_DISPLAY_OBJECT_FROM_WINDOW, {QelWordOf(fieldWindow)}, answers(field)},
      {"42 by GID", MSG_DISPLAY_FIND_BY_GID, {kFormGid}, answers(form)},
      {"43 by GID and RID", MSG_DISPLAY_FIND_BY_GID_RID, {kFormGid, 5}, answers(field)},
      {"46 top level", MSG_DISPLAY_GET_TOP_LEVEL, {QelWordOf(second_)}, answers(form)},
      {"47 GID", MSG_DISPLAY_GET_GID, {form}, answers(kFormGid)},
      {"51 presses the default button", MSG_DISPLAY_PRESS_DEFAULT, {}, ownerEvent(OBJ_MSG_SPELL_CHECK)},
      {"53 no modal window", MSG_DISPLAY_GET_MODAL_WINDOW, {}, answers(0)},
      {"54 activates an owner's object", MSG_DISPLAY_ACTIVATE_OBJECT, {view}, ownerEvent(OBJ_MSG_SPELL_CHECK)},
      {"233 appends", MSG_DISPLAY_APPEND_TEXT, {F7, kFormGid, 5, 0, QelWordOf(text)},
       [&](QelWord a) { EXPECT_EQ(a, field); EXPECT_STREQ(field_->pendingText, "some text"); }},
      {"240 replaces", MSG_DISPLAY_SET_TEXT, {F7, kFormGid, 5, 0, QelWordOf("new")},
       [&](QelWord) { EXPECT_STREQ(field_->pendingText, "new"); }},
      {"240 to an owner", MSG_DISPLAY_SET_TEXT, {F7, kFormGid, 4, 0, QelWordOf("markup")},
       [](QelWord) { EXPECT_EQ(F().ownerEvents.back().event, OBJ_MSG_REPLACE_DATA);
                     // RID 4 has an owner tool, so the new text leaves as an event; for RID 5 the
                     // same message puts it into pendingText.
                     EXPECT_EQ(F().ownerEvents.back().data, "markup");
                     EXPECT_TRUE(F().ownerEvents.back().pendingTextWasData); }},
      {"244 disables", MSG_DISPLAY_SET_DISABLED, {F7, kFormGid, 5, 0, 1},
       [&](QelWord) { EXPECT_EQ(QelformTestFlag(field_, FORM_FLAG_DISABLED), 1u); }},
      {"247 new GID", MSG_DISPLAY_SET_GID, {F7, kFormGid, 5, 0, 0x00206123},
       [&](QelWord) { EXPECT_EQ(QelformFindByGid(0x00206123, nullptr), field_); }},
      {"248 name", MSG_DISPLAY_GET_NAME, {DISPLAY_ADDR_OBJECT, QelWordOf(first_)},
       [](QelWord a) { ASSERT_NE(a, 0u); EXPECT_STREQ(reinterpret_cast<const char*>(a), "one"); }},
      {"249 selects", MSG_DISPLAY_SELECT_VALUE, {F7, kFormGid, 5, 0, 2},
       [&](QelWord) { EXPECT_EQ(field_->value, 2); EXPECT_EQ(QelformTestFlag(field_, FORM_FLAG_VALUE_CHANGED), 1u); }},
      {"253 root", MSG_DISPLAY_GET_ROOT, {DISPLAY_ADDR_NONE}, answers(QelWordOf(QelformGetRoot()))},
      {"261 window", MSG_DISPLAY_GET_HWND, {F7, kFormGid, 5}, answers(QelWordOf(fieldWindow))},
      {"264 adds a text", MSG_DISPLAY_ADD_TEXT, {F7, kFormGid, 5, 0, QelWordOf("three")}, answers(3)},
      {"267 active form", MSG_DISPLAY_GET_ACTIVE, {DISPLAY_ADDR_NONE}, answers(form)},
      {"273 current text", MSG_DISPLAY_SET_CURRENT_TEXT, {DISPLAY_ADDR_NONE, QelWordOf("Next")},
       [](QelWord) { EXPECT_STREQ(QelformGetCurrentTitle(), "Next"); }},
      {"274 hides", MSG_DISPLAY_SET_HIDDEN, {F3, kFormGid, 0, 0, 1},
       [&](QelWord) { EXPECT_EQ(QelformTestFlag(form_, FORM_FLAG_HIDDEN), 1u); }},
      {"280 tab widths", MSG_DISPLAY_GET_VALUE, {F7, kFormGid, 5, 0, 18},
       [](QelWord a) { EXPECT_STREQ(reinterpret_cast<const char*>(a), ""); }},
      {"283 focus", MSG_DISPLAY_SET_FOCUS_OBJECT, {F7, kFormGid, 5},
       [&](QelWord) { EXPECT_EQ(form_->focusChild, field_); }},
      {"287 appends a length", MSG_DISPLAY_APPEND_TEXT_LEN, {F7, kFormGid, 4, 3, QelWordOf("abcdef")},
       [](QelWord) { EXPECT_EQ(F().ownerEvents.back().data, "abc"); }},
      {"288 not an edit field's kind", MSG_DISPLAY_SET_MODIFIED, {F7, kFormGid, 4, 0, 1}, answers(view)},
      {"300 invisible", MSG_DISPLAY_SET_INVISIBLE, {F7, kFormGid, 5, 0, 1},
       [&](QelWord) { EXPECT_EQ(QelformTestFlag(field_, FORM_FLAG_INVISIBLE), 1u); }},
      {"303 title", MSG_DISPLAY_SET_TITLE_2, {F3, kFormGid, 0, 0, QelWordOf("Form")},
       [&](QelWord) { EXPECT_STREQ(QelformGetAttrString(form_, FORM_ATTR_TITLE), "Form"); }},
      {"306 windows", MSG_DISPLAY_COUNT_WINDOWS, {DISPLAY_ADDR_NONE}, answers(1)},
      {"311 value for drops", MSG_DISPLAY_SET_ATTR154, {F3, kFormGid, 0, 0, 44},
       [&](QelWord) { EXPECT_EQ(QelformGetAttrLong(form_, FORM_ATTR_DROP_VALUE, 0), 44u); }},
      {"312 owner", MSG_DISPLAY_SET_OWNER_FIELD, {F7, kFormGid, 5, 0, 75},
       [&](QelWord) { EXPECT_EQ(field_->ownerTool, 75u); field_->ownerTool = 0; }},
      {"313 activate", MSG_DISPLAY_ACTIVATE, {F7, kFormGid, 5},
       [&](QelWord) { EXPECT_EQ(QelformTestFlag(field_, FORM_FLAG_WANTS_FOCUS), 1u); }},
      {"318 RID", MSG_DISPLAY_GET_RID, {F7, kFormGid, 5}, answers(5)},
      {"321 input code page", MSG_DISPLAY_SET_EDIT_CODEPAGE, {F7, kFormGid, 5, 0, 0x81},
       [&](QelWord) { EXPECT_EQ(static_cast<uint8_t*>(QelformGetAttr(field_, FORM_ATTR_EDIT_DATA, nullptr))[FORM_EDIT_CHARSET], 0x81); }},
      {"343 window, no update", MSG_DISPLAY_GET_HWND2, {F3, kFormGid}, answers(QelWordOf(formWindow))},
      {"346 a copy of the quote", MSG_DISPLAY_GET_DATA_COPY, {F7, kFormGid, 4},
       [](QelWord a) { ASSERT_NE(a, 0u); EXPECT_STREQ(reinterpret_cast<char*>(a), "quoted"); Mem_Free2(reinterpret_cast<void*>(a)); }},
      {"379 its length", MSG_DISPLAY_QUERY_EVENT46, {F7, kFormGid, 4}, answers(6)},
      {"347 data begins", MSG_DISPLAY_SEND_EVENT33, {F7, kFormGid, 4}, ownerEvent(OBJ_MSG_DATA_BEGIN)},
      {"348 text was set", MSG_DISPLAY_SEND_EVENT34, {F7, kFormGid, 4}, ownerEvent(OBJ_MSG_SCROLL_END)},
      {"350 kind of an unrendered object", MSG_DISPLAY_SET_KIND, {F7, kFormGid, 5, 0, FORM_KIND_TEXT_VIEW},
       [&](QelWord) { EXPECT_EQ(field_->kind, FORM_KIND_TEXT_VIEW); }},
      {"351 kind", MSG_DISPLAY_GET_KIND, {F7, kFormGid, 5}, answers(FORM_KIND_TEXT_VIEW)},
      {"356 kept text", MSG_DISPLAY_KEEP_TEXT, {DISPLAY_ADDR_OBJECT, form, 0, 4, QelWordOf("kept")},
       [&](QelWord) { EXPECT_STREQ(QelformGetAttrString(form_, FORM_ATTR_STORE_KEPT_TEXT), "kept"); }},
      {"359 the selection", MSG_DISPLAY_GET_SELECTED_TEXT, {F7, kFormGid, 4},
       [](QelWord a) { ASSERT_NE(a, 0u); EXPECT_STREQ(reinterpret_cast<char*>(a), "quoted"); Mem_Free2(reinterpret_cast<void*>(a)); }},
      {"360 selects a tab", MSG_DISPLAY_TAB_SELECT, {F7, kFormGid, 6, 3},
       [&](QelWord) { EXPECT_EQ(tabs->value, 3); EXPECT_EQ(WindowMessages().back().msg, 1029u);
                      // The message has to go to the tab control's own window, and the object's
                      // value must follow it, so that object and window agree on tab 3.
                      EXPECT_EQ(WindowMessages().back().window, tabWindow); }},
      {"360 not a tab control", MSG_DISPLAY_TAB_SELECT, {F7, kFormGid, 5, 3}, answers(field)},
      {"362 the current tab", MSG_DISPLAY_TAB_GET, {F7, kFormGid, 6},
       [&](QelWord) { EXPECT_EQ(WindowMessages().back().msg, 1028u); }},
      {"365 the form's default button", MSG_DISPLAY_DEFAULT_ACTION, {QelWordOf(field_)},
       [&](QelWord a) { EXPECT_EQ(a, 1u); EXPECT_EQ(CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST).back().args.at(2), QelWordOf(button)); }},
      {"377 flag 37", MSG_DISPLAY_SET_FLAG37, {F3, kFormGid, 0, 0, 1},
       [&](QelWord) { EXPECT_EQ(QelformTestFlag(form_, FORM_FLAG_ASK_SAVE_FIELDS), 1u); }},
      {"307 forgets the window", MSG_DISPLAY_CLOSE_KEEP_WINDOW, {F7, kFormGid, 5},
       [&](QelWord a) { EXPECT_EQ(a, 0u); EXPECT_TRUE(IsWindow(fieldWindow)); EXPECT_EQ(QelformFromWindow(fieldWindow), nullptr); }},
      // Asks every form window to close, as Close All does, so it comes late.
      {"292 close check", MSG_DISPLAY_CHECK_CLOSE, {DISPLAY_ADDR_NONE, 0}, answers(1)},
      {"232 closes", MSG_DISPLAY_CLOSE, {F3, kFormGid},
       [&](QelWord a) { EXPECT_EQ(a, 0u); EXPECT_EQ(QelformFindByGid(kFormGid, nullptr), nullptr); }},
  };
  // Row 248 reads this title. Setting it after the table is built is early enough, since rows are
  // sent only in the loop below.
  QelformSetTitle(first_, "one");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Send takes its arguments by value, so the table row stays unchanged.
    r.check(Send(r.msg, r.args));
  }
  (void)view;
}

// Text appended to a shown text view replaces its window text; the trace
// names the object, never the text (it may be a secret or a member's mail).
TEST_F(DisplayService, AppendedTextIsNeverWrittenToTheTrace) {
  // The rendered flag together with a bound window makes this a shown view, so the text goes to
  // the window and not only into the object.
  FormObject* shown = Child(form_, FORM_KIND_TEXT_VIEW, 8);
  QelformSetFlag(shown, FORM_FLAG_RENDERED);
  HWND window = BindWindow(shown);
  // Earlier lines are dropped so that only the trace of this one message is searched.
  F().traces.clear();
  Send(MSG_DISPLAY_APPEND_TEXT, {DISPLAY_ADDR_OBJECT, QelWordOf(shown), 0, 0, QelWordOf("secret words")});
  char text[64] = "";
  GetWindowText(window, text, sizeof text);
  EXPECT_STREQ(text, "secret words");
  // Without at least one trace line the loop below would pass without having looked at anything.
  ASSERT_FALSE(F().traces.empty());
  // Looks for one word of the text, so a line holding only a part of it with that word is caught
  // too.
  for (const std::string& line : F().traces) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// Each query runs on the same field with its selection set directly. The selection counts from 1
// like the child numbers, and 0 means that nothing is chosen.
TEST_F(DisplayService, ListQueriesAnswerTheSelectionOrShowTheirBox) {
  struct Case {
    const char* what;
    uint16_t msg;
    int32_t selection;
    QelWord answer;  // 1: the second entry
    bool box;
  };
  // The two answers of 2 mean different things: the first is the number of entries, with nothing
  // chosen, the second the chosen number. The last two rows both answer 0 without a choice, but
  // only one of them shows a box.
  const Case cases[] = {
      {"entries", MSG_DISPLAY_GET_SELECTED_ITEM_6, 0, 2, false},
      {"chosen number", MSG_DISPLAY_GET_SELECTED_ITEM_2, 2, 2, false},
      {"chosen entry", MSG_DISPLAY_PICK_SELECTED_ITEM, 2, 0, false},
      {"no choice", MSG_DISPLAY_GET_SELECTED_ITEM_5, 0, 0, true},
      {"no choice, quietly", MSG_DISPLAY_GET_SELECTED_ITEM_9, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    field_->value = c.selection;
    // Cleared for each case, so that Boxes() counts the boxes of this message only.
    QelOperatorLogClear();
    const QelWord answer = Send(c.msg, {DISPLAY_ADDR_OBJECT, QelWordOf(field_)});
    // What this message chose is judged by its event, which is looked up after the loop, and not
    // by its answer.
    if (c.msg != MSG_DISPLAY_PICK_SELECTED_ITEM) {
      EXPECT_EQ(answer, c.answer);
    }
    EXPECT_EQ(Boxes().size(), c.box ? 1u : 0u);
  }
  // The chosen entry goes out as a posted event.
  bool chosen = false;
  // Other events may have been broadcast as well, so the whole list is searched. The third word is
  // read only for EVENT_ITEM_CHOSEN, since the && stops before it for other messages.
  for (const Call& e : CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST))
    chosen = chosen || (e.msg == EVENT_ITEM_CHOSEN && e.args.at(2) == QelWordOf(second_));
  EXPECT_TRUE(chosen);
}

// The words after the text are optional: first a stream, then a RID. Their number decides what the
// new item is tied to.
TEST_F(DisplayService, ItemsAreAddedWithTheirTextAStreamOrARid) {
  struct Case {
    std::vector<QelWord> extra;  // after the text
    uint32_t rid;
    bool streamBound;
  };
  // With no extra words the item has neither RID nor stream. With 0x200 alone the stream's current
  // object becomes the item. With 0x200 and 31 the item gets RID 31 and the stream is left alone,
  // so it still stands on the item of the case before.
  const Case cases[] = {{{}, 0, false}, {{0x200}, 0, true}, {{0x200, 31}, 31, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.size());
    // Words 2 and 3 are unused address words here; the text has to be in word 4 for the extra
    // words to follow it.
    std::vector<QelWord> args = {DISPLAY_ADDR_OBJECT, QelWordOf(field_), 0, 0, QelWordOf("item")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // The answer is the field that was addressed, not the new item, which is why the item is
    // looked up below.
    EXPECT_EQ(Send(MSG_DISPLAY_ADD_CHILD, args), QelWordOf(field_));
    // New items go to the end, so the last sibling is the one just added. The field already has
    // first_, so there is a child to start from.
    FormObject* item = field_->firstChild;
    while (item->nextSibling != nullptr) item = item->nextSibling;
    EXPECT_STREQ(QelformGetAttrString(item, FORM_ATTR_TITLE), "item");
    EXPECT_EQ(item->itemByte, 2);
    EXPECT_EQ(item->rid, c.rid);
    // The stream's object comes back as a plain word; QelformCheck turns it into an object
    // pointer, or null if it is not live, before it is compared.
    EXPECT_EQ(QelformCheck(AtomizerGetObject(nullptr, 0x200)) == item, c.streamBound);
  }
}

// A modal window counts as shown here when its object has the modal flag and a bound window. Three
// forms have both, one has only the flag.
TEST_F(DisplayService, ClosingModalWindowsClosesEveryShownOne) {
  std::vector<FormObject*> modal;
  for (uint32_t i = 0; i < 3; ++i) {
    modal.push_back(Form(0x00206200 + i));
    QelformSetFlag(modal.back(), FORM_FLAG_MODAL);
    BindWindow(modal.back());
  }
  FormObject* hidden = Form(0x00206210);  // modal, but not shown
  QelformSetFlag(hidden, FORM_FLAG_MODAL);
  // The answer is the form made last among the shown ones. The hidden form is newer still, so age
  // alone does not decide.
  EXPECT_EQ(Send(MSG_DISPLAY_GET_MODAL_WINDOW, {}), QelWordOf(modal[2]));
  Send(MSG_DISPLAY_CLOSE_MODAL_WINDOWS, {});
  // The pointers are passed only as words to the live check; the closed objects themselves are not
  // touched.
  for (FormObject* m : modal) EXPECT_EQ(QelformIsLive(QelWordOf(m)), 0u);
  EXPECT_EQ(QelformIsLive(QelWordOf(hidden)), 1u);
}

// Each value here would look valid if its upper bits were dropped. The test therefore also checks
// the place where a shortened value would have ended up.
TEST_F(DisplayService, WordsBeyondTheirWidthAreRefusedNotCut) {
  const QelWord field = QelWordOf(field_);
  // 0x10000 + 140 cut to 16 bits would be attribute 140, so the next line makes sure that no such
  // block was made.
  EXPECT_EQ(Send(MSG_DISPLAY_SET_ATTR_DATA, {DISPLAY_ADDR_OBJECT, field, 0x10000 + 140, QelWordOf("x"), 2}), 0u);
  EXPECT_EQ(QelformGetAttr(field_, 140, nullptr), nullptr);
  // A size of 0x10001 cut to 16 bits would be a block of 1 byte.
  EXPECT_EQ(Send(MSG_DISPLAY_CREATE_ATTR, {DISPLAY_ADDR_OBJECT, field, 200, 0x10001}), 0u);
  EXPECT_EQ(QelformGetAttr(field_, 200, nullptr), nullptr);
  // The same attribute with a size of 8 is accepted, which shows that the refusal before was about
  // the size and not the number 200.
  EXPECT_NE(Send(MSG_DISPLAY_CREATE_ATTR, {DISPLAY_ADDR_OBJECT, field, 200, 8}), 0u);
  // The high half of the word holds the flag number, the low half the value to set.
  Send(MSG_DISPLAY_SET_FLAG, {DISPLAY_ADDR_OBJECT, field, 0, 0, (QelWord{96 + 32} << 16) | 1});  // flag 128
  // 96 is the first number past the last flag, 95.
  Send(MSG_DISPLAY_SET_FLAG_N, {DISPLAY_ADDR_OBJECT, field, 0, 0, 96});
  // Looks at the whole set, so a refused number that landed on any other flag would be found. This
  // needs a field whose flags are still clear, so the flag 71 messages come after it.
  for (uint32_t f = 0; f < 96; ++f) EXPECT_EQ(QelformTestFlag(field_, f), 0u) << f;
  Send(MSG_DISPLAY_SET_FLAG71, {DISPLAY_ADDR_OBJECT, field, 0, 0, 1});
  Send(MSG_DISPLAY_SET_FLAG71, {DISPLAY_ADDR_OBJECT, field, 0, 0, 0});
  EXPECT_EQ(QelformTestFlag(field_, 71), 1u);  // never cleared here
  // An image file path longer than the image state holds is refused whole.
  auto* state = static_cast<uint8_t*>(QelformCreateAttr(field_, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE));
  // As many characters as the path area has bytes, which leaves no room for the closing zero.
  const std::string path(DISPLAY_IMAGE_PATH_SIZE, 'p');
  Send(MSG_DISPLAY_SET_IMAGE_FILE, {DISPLAY_ADDR_OBJECT, field, 0, IMAGE_TYPE_BMP, QelWordOf(path.c_str())});
  // Neither the path nor the format may change, so a refused path leaves no half-written state.
  EXPECT_EQ(state[DISPLAY_IMAGE_PATH], 0);
  EXPECT_EQ(FormBlockGet16(state, DISPLAY_IMAGE_FORMAT), 0u);
  // One character less fits exactly together with its closing zero.
  const std::string fits(DISPLAY_IMAGE_PATH_SIZE - 1, 'p');
  Send(MSG_DISPLAY_SET_IMAGE_FILE, {DISPLAY_ADDR_OBJECT, field, 0, IMAGE_TYPE_BMP, QelWordOf(fits.c_str())});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(state + DISPLAY_IMAGE_PATH)), fits);
  EXPECT_EQ(FormBlockGet16(state, DISPLAY_IMAGE_FORMAT), IMAGE_TYPE_BMP);
  // A header with zero in each field, its own size included, describes no picture. The expected
  // answer is a word with all bits set, not 0.
  const BITMAPINFOHEADER none{};
  EXPECT_EQ(Send(MSG_DISPLAY_IMAGE_FROM_DIB, {DISPLAY_ADDR_NONE, QelWordOf(&none)}), QelWord(-1));
}

// ---- Pictures ----

class Pictures : public DisplayService {
 protected:
  // An image object (RID 1) with its picture data and state, and the zoom
  // text (RID 17).
  FormObject* Image(const std::vector<uint8_t>& data, double zoom) {
    // Made anew on each call, so a test that loops over pictures destroys the object before asking
    // for the next one.
    FormObject* image = Child(form_, FORM_KIND_ITEM, 1);
    QelformSetAttrData(image, FORM_ATTR_PICTURE, data.data(), uint32_t(data.size()));
    auto* state = static_cast<uint8_t*>(QelformCreateAttr(image, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE));
    // The state is a block of bytes, so the double is copied in bytewise instead of being written
    // through a cast pointer.
    std::memcpy(state + DISPLAY_IMAGE_ZOOM, &zoom, sizeof zoom);
    return image;
  }
  // A red picture from ImageMagick; with `gap`, that many bytes lie between
  // its header and its pixels (the file's pixel offset says so), which
  // brings a file to an exact length.
  std::vector<uint8_t> Bmp(int width, int height, size_t gap = 0) {
    // Each call writes to this same file. The bytes are read back before the function returns, so
    // the next call may overwrite it.
    const std::string path = testing::TempDir() + "/picture.bmp";
    peer::Run("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:red BMP3:" + path);
    std::vector<uint8_t> data = peer::ReadFile(path);
    // A file shorter than its 54 header bytes is returned as it is, because inserting at byte 54
    // would lie past its end; the caller's size check then reports it.
    if (gap == 0 || data.size() < 54) return data;
    data.insert(data.begin() + 54, gap, 0);
    // Both values are taken after the insertion: the size covers the gap, and the pixels now start
    // that many bytes later. A gap of 46 gives an offset of 100.
    const uint32_t size = uint32_t(data.size()), offset = uint32_t(54 + gap);
    // Bytes 2 and 10 of a BMP file hold its size and its pixel offset. They are not aligned for
    // 32-bit values, so they are copied.
    std::memcpy(&data[2], &size, 4);
    std::memcpy(&data[10], &offset, 4);
    return data;
  }
};

// Only the zoom matters here, so the image object carries no picture data.
TEST_F(Pictures, TheZoomIsShownAsATruncatedPercentage) {
  FormObject* zoomText = Child(form_, FORM_KIND_PLAIN_BUTTON, 17);
  FormObject* image = Image({}, 1.0);
  // 0.995 is the case that tells the rules apart: 99.5 percent is shown as 99, while rounding
  // would give 100.
  for (const auto& [zoom, text] : std::vector<std::pair<double, const char*>>{{1.5, "150%"}, {0.995, "99%"}, {1.0, "100%"}}) {
    // Written straight into the state block, so the message must read the zoom from there each
    // time it is sent.
    std::memcpy(static_cast<uint8_t*>(QelformGetAttr(image, FORM_ATTR_IMAGE_STATE, nullptr)) + DISPLAY_IMAGE_ZOOM, &zoom,
                sizeof zoom);
    EXPECT_EQ(Send(MSG_DISPLAY_SHOW_ZOOM, {DISPLAY_ADDR_OBJECT, QelWordOf(form_)}), QelWordOf(form_));
    EXPECT_STREQ(QelformGetAttrString(zoomText, FORM_ATTR_TITLE), text);
  }
}

TEST_F(Pictures, APictureIsDrawnAtItsOwnSizeCentredWhenItFits) {
  // `red` is the corner pixel of the drawn square and `notRed` the pixel diagonally outside a
  // corner, so a shift by one pixel shows up.
  struct Case {
    int size;        // a red square of that side
    RECT rect;
    POINT red, notRed;
  };
  // The square of 20 starts at (5, 5) and covers pixels up to (24, 24), although its rectangle
  // ends at 15. The square of 4 in a rectangle of 20 starts at (20 - 4) / 2 = 8, so (7, 7) stays
  // white.
  const Case cases[] = {
      {20, {5, 5, 15, 15}, {24, 24}, {4, 4}},   // larger: from the rectangle's corner, past it
      {4, {0, 0, 20, 20}, {8, 8}, {7, 7}},      // smaller: centred
  };
  HDC screen = GetDC(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> bmp = Bmp(c.size, c.size);
    // Leaves out the 14 bytes of the file header. Copying into a new vector puts the info header
    // at the start of its memory, while bmp.data() + 14 would not be aligned for it.
    const std::vector<uint8_t> dib(bmp.begin() + 14, bmp.end());  // the packed DIB, aligned
    const int16_t handle = IMG_create_handle(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()));
    ASSERT_NE(handle, IMG_NO_HANDLE);
    HDC dc = CreateCompatibleDC(screen);
    // Made compatible with the screen and not with dc: a new memory DC holds a monochrome bitmap,
    // and a bitmap made from it would have no colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 40, 40};
    // Gives the untouched pixels a known colour to compare with.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    Send(MSG_DISPLAY_DRAW_IMAGE, {DISPLAY_ADDR_NONE, QelWordOf(handle), QelWordOf(dc), QelWordOf(&c.rect)});
    // The mask keeps the three colour bytes of the value, which is what RGB() builds.
    EXPECT_EQ(GetPixel(dc, c.red.x, c.red.y) & 0xFFFFFF, RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, c.notRed.x, c.notRed.y) & 0xFFFFFF, RGB(255, 255, 255));
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a DC.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    IMG_delete_bitmap(handle);
  }
  ReleaseDC(nullptr, screen);
}

// On a 256-colour display a picture drawn by message 293 keeps its colour
// indexes: they select the entries of the application palette, whatever
// the picture's own colour table says.
TEST_F(Pictures, OnA256ColourScreenADrawnPictureKeepsItsIndexes) {
  // Set before the picture handle and the DCs are made, so that they already see a display with
  // 256 colours. Entry 0 of the palette is a blue, entry 1 a red-orange, and neither colour occurs
  // in the picture's own table.
  display_test::ScreenColours colours(plat::ScreenColors::Palette256, 8,
                                      display_test::PaletteOf({RGB(20, 40, 220), RGB(200, 60, 30)}));
  // 2 x 1 pixels of 8 bits: its table says red and green, its pixels 1, 0.
  struct {
    // Header, colour table and pixels follow each other without padding, which makes the struct a
    // packed DIB. The header's count of 2 colours matters: 0 would mean a table of 256 entries.
    BITMAPINFOHEADER h;
    RGBQUAD table[2];
    // Two pixels and two bytes of padding, since each row of a DIB is filled up to a multiple of 4
    // bytes.
    uint8_t pixels[4];
  } dib{{sizeof(BITMAPINFOHEADER), 2, 1, 1, 8, BI_RGB, 0, 0, 0, 2, 0}, {{0, 0, 255, 0}, {0, 255, 0, 0}}, {1, 0, 0, 0}};
  const int16_t handle = IMG_create_handle(&dib.h);
  ASSERT_NE(handle, IMG_NO_HANDLE);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 1);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT rect{0, 0, 2, 1};
  Send(MSG_DISPLAY_DRAW_IMAGE, {DISPLAY_ADDR_NONE, QelWordOf(handle), QelWordOf(dc), QelWordOf(&rect)});
  // The first pixel has index 1. The picture's table would make it green; palette entry 1 makes it
  // RGB(200, 60, 30).
  EXPECT_EQ(GetPixel(dc, 0, 0) & 0xFFFFFF, RGB(200, 60, 30));
  EXPECT_EQ(GetPixel(dc, 1, 0) & 0xFFFFFF, RGB(20, 40, 220));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  IMG_delete_bitmap(handle);
}

// The drop markup a rich-text view receives, read back by Python's HTML
// parser: the image tag sized by the zoom, the data header, the data in
// pieces of 64000 bytes, the closing text.
TEST_F(Pictures, TheDropMarkupCarriesTheZoomedSizeAndTheDataInPieces) {
  struct Case {
    int height;     // of a picture 100 pixels wide
    size_t gap;     // bytes before its pixels
    size_t length;  // of the file
    std::vector<size_t> pieces;
  };
  // A row of 100 pixels takes 300 bytes, so 60 rows and 54 header bytes make 18054. With 213 rows
  // the file has 63954 bytes; a gap of 46 brings it to exactly 64000 and a gap of 47 to 64001. The
  // exact fit is followed by an empty piece.
  const Case cases[] = {
      {60, 0, 18054, {18054}}, {213, 46, 64000, {64000, 0}}, {213, 47, 64001, {64000, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::vector<uint8_t> bmp = Bmp(100, c.height, c.gap);
    // The piece sizes are valid only for this file length, so a picture written in another layout
    // stops the test here.
    ASSERT_EQ(bmp.size(), c.length);
    FormObject* image = Image(bmp, 0.5);
    F().ownerEvents.clear();
    EXPECT_EQ(Send(MSG_DISPLAY_BUILD_DROP_MARKUP, {QelWordOf(image), QelWordOf(view_)}), 0u);
    const auto& events = F().ownerEvents;
    // Two events come before the pieces, the image tag and the data header, and one comes after
    // them with the closing text.
    ASSERT_EQ(events.size(), c.pieces.size() + 3);
    std::string markup;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].event, OBJ_MSG_APPEND_DATA);
      EXPECT_EQ(events[i].object, view_);
      // An empty piece has no text to compare, so only events with data are checked.
      if (!events[i].data.empty()) {
        EXPECT_TRUE(events[i].pendingTextWasData) << i;
      }
      // Events 2 up to the last but one are the pieces, and event i is piece i - 2. Keeping them
      // out of `markup` leaves only the tags, so the parser does not meet picture bytes.
      if (i >= 2 && i < events.size() - 1) {
        EXPECT_EQ(events[i].data.size(), c.pieces[i - 2]);
      } else {
        markup += events[i].data;
      }
    }
    const std::string file = testing::TempDir() + "/markup.html";
    peer::WriteFile(file, markup.data(), markup.size());
    // The script prints one line for the image tag, one for the data tag and one for each end tag.
    // Their order in the output is their order in the markup.
    const std::string parsed = peer::Run(
        "/usr/bin/python3 -c 'import sys, html.parser\n"
        "class P(html.parser.HTMLParser):\n"
        "  def handle_starttag(self, tag, attrs):\n"
        "    d = dict(attrs)\n"
        "    if tag == \"img\": print(d[\"width\"], d[\"height\"], d[\"datasize\"])\n"
        "    if tag == \"data\": print(d[\"size\"])\n"
        "  def handle_endtag(self, tag):\n"
        "    print(\"/\" + tag)\n"
        "P().feed(open(sys.argv[1]).read())' " + file);
    // With a zoom of 0.5 the width of 100 becomes 50. The height is cut to a whole number, so 213
    // gives 106. The full file length has to appear twice, in the image tag and in the data
    // header.
    EXPECT_EQ(parsed, "50 " + std::to_string(c.height / 2) + " " + std::to_string(c.length) + "\n/html\n" +
                          std::to_string(c.length) + "\n/data\n/binary\n");
    // The next case creates its own object with RID 1, so this one is removed first.
    QelformDestroy(image);
  }
}

// A zoom the host names far beyond any screen keeps the tag's size within
// what an int holds (the paint's own bound) instead of overflowing.
TEST_F(Pictures, TheDropMarkupOfAHugeZoomIsBounded) {
  // 10 pixels at this zoom would be 40000000000, far more than the 2147483647 a 32-bit int can
  // hold.
  FormObject* image = Image(Bmp(10, 10), 4.0e9);
  F().ownerEvents.clear();
  Send(MSG_DISPLAY_BUILD_DROP_MARKUP, {QelWordOf(image), QelWordOf(view_)});
  ASSERT_FALSE(F().ownerEvents.empty());
  // The image tag is the first event sent, so its size is read from there.
  const std::string& tag = F().ownerEvents[0].data;
  EXPECT_NE(tag.find("width=\"67108864\" height=\"67108864\""), std::string::npos) << tag;
  QelformDestroy(image);
}

TEST_F(Pictures, DataThatIsNoPictureSendsNoMarkup) {
  // Twelve bytes of text in place of a picture. The state and a normal zoom are present, so only
  // the data can be the reason for the refusal.
  FormObject* image = Image({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, 1.0);
  Send(MSG_DISPLAY_BUILD_DROP_MARKUP, {QelWordOf(image), QelWordOf(view_)});
  // Also without a view to receive the markup.
  Send(MSG_DISPLAY_BUILD_DROP_MARKUP, {QelWordOf(image), 0});
  EXPECT_TRUE(F().ownerEvents.empty());
}

}  // namespace
}  // namespace forms
