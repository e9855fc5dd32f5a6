// The mail service, the broadcasts the tool acts on and its item kinds,
// with the tool started beside the real organizer.
#include <cstring>
#include <vector>

#include "mail_internal.h"
#include "mail_world.h"
#include "outside_calls.h"
#include "plat/operator.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/wait_state.h"

namespace mailtest {
namespace {

using namespace mail;

// Drives the mail tool from outside, by service messages, broadcasts and direct calls of its item
// callbacks, and compares the answers, result words, message boxes and organizer items with tables
// of cases. SetUp starts the tool anew for each test, and the base class's TearDown stops it
// again. The tests reach the tool's own state through T() and the recording display through
// Display(), so a row has to set what it depends on before it sends its message. Tests that change
// the tool's state put it back to idle when their rows are done.
class MailService : public MailWorld {
 protected:
  // The base SetUp comes first: it registers the fake services and copies the tool files that
  // Start then loads.
  void SetUp() override {
    MailWorld::SetUp();
    Start();
  }
};

// The busy answer follows T().state: idle gives 0, reading a mail or listing a folder gives 1. The
// result word is the pass value in all rows, whatever the answer, so a caller has to look at the
// answer itself.
TEST_F(MailService, MessagesAnswerAsTheServiceTableSays) {
  struct Case {
    uint16_t msg;
    std::vector<QelWord> args;
    int16_t state;  // the tool's state while asked
    QelWord answer;
  };
  const Case cases[] = {
      {MSG_MIP_IS_BUSY, {}, MAIL_STATE_IDLE, 0},
      {MSG_MIP_IS_BUSY, {}, MAIL_STATE_READ, 1},
      {MSG_MIP_IS_BUSY, {}, MAIL_STATE_LIST_FOLDER, 1},
      {MSG_MIP_IDLE_TIMEOUT, {}, MAIL_STATE_IDLE, 0},       // no automatic session: the engine goes on
      {MSG_MIP_ABORT_AUTO, {W("x")}, MAIL_STATE_IDLE, 0},
      {MSG_MIP_IS_SCHEDULED_RUN, {}, MAIL_STATE_IDLE, 0},
      {MSG_MIP_IS_AUTO_RUNNING, {}, MAIL_STATE_IDLE, 0},
      {MSG_MIP_IS_AUTO_PENDING, {}, MAIL_STATE_IDLE, 0},
      {MSG_MIP_ADDRESS_DROP, {1, 2, 0}, MAIL_STATE_IDLE, 0},
      {MSG_MIP_15, {}, MAIL_STATE_IDLE, 1},                 // passes: result word 0, answer 1
      {99, {}, MAIL_STATE_IDLE, 1},
  };
  for (const Case& c : cases) {
    T().state = c.state;
    // Starts at 7, so a result word that was never set to the pass value fails the check below.
    uint32_t rc = 7;
    // A message without arguments goes out with count 0 and a null list, because data() of an
    // empty vector promises no usable address.
    const QelWord answer = ToolSendList(TOOL_CLASS_MSG, SVC_MIP, c.msg, &rc, static_cast<uint32_t>(c.args.size()),
                                        c.args.empty() ? nullptr : c.args.data());
    EXPECT_EQ(answer, c.answer) << c.msg << " in state " << c.state;
    EXPECT_EQ(rc, TOOL_RC_PASS) << c.msg;
  }
  T().state = MAIL_STATE_IDLE;
  // 18 marks the form; 26 reads variable 161 of form 1.
  Mip(MSG_MIP_MARK_FORM, DisplayFake::ObjectOf(0x00201217, 0));
  EXPECT_EQ(GetVariableLong(DisplayFake::ObjectOf(0x00201217, 0), 130), 1u);
  // The display fake resolves a form only while its GID is in the open set, so form 1 is put there
  // by hand before the service is asked for its variable.
  Display().open.insert(1);
  SetVariableLong(DisplayFake::ObjectOf(1, 0), 161, 42);
  EXPECT_EQ(Mip(MSG_MIP_GET_161), 42u);
}

// One No is queued for the whole test. The first check must not use it up, which the empty log
// proves; the second takes it and answers 0; the third, after the closing message, leaves the log
// at one entry.
TEST_F(MailService, TheCloseCheckAsksOnlyWhileTheSchedulerIsOn) {
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDNO);
  EXPECT_EQ(Mip(MSG_MIP_CLOSE_CHECK), 1u);  // scheduler off: passes
  EXPECT_EQ(QelOperatorLogCount(), 0);
  MipAction(7, 0, 0);  // scheduler on
  EXPECT_EQ(Mip(MSG_MIP_CLOSE_CHECK), 0u);  // the member said No
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box;
  QelOperatorLogEntry(0, &box);
  EXPECT_STREQ(box.title, "Warning");
  Mip(MSG_MIP_CLOSING);
  EXPECT_EQ(Mip(MSG_MIP_CLOSE_CHECK), 1u);  // closing: no question
  EXPECT_EQ(QelOperatorLogCount(), 1);
}

// Filters that change the list while they are asked.
std::vector<int> g_asked;
// Declared ahead because FilterA needs its address to remove it and add it again.
QelWord FilterB(MailFilterRecord*);
// Changes the filter list from inside the walk that is calling it. It answers 0, so RunFilters
// does not end with an answer from here.
QelWord FilterA(MailFilterRecord*) {
  g_asked.push_back(1);
  Mip(MSG_MIP_REMOVE_CALLBACK, 1, W(reinterpret_cast<void*>(FilterA)));
  Mip(MSG_MIP_REMOVE_CALLBACK, 1, W(reinterpret_cast<void*>(FilterB)));
  Mip(MSG_MIP_ADD_CALLBACK, 1, W(reinterpret_cast<void*>(FilterB)));
  return 0;
}
// Writes a folder name into the record and answers 1; the test finds both again, the name in its
// record and the 1 as the answer of RunFilters.
QelWord FilterB(MailFilterRecord* r) {
  g_asked.push_back(2);
  std::strcpy(r->folder, "Filed");
  return 1;
}

TEST_F(MailService, FiltersAreAddedOnlyWithListOneAndMayChangeTheListWhileAsked) {
  // The list of calls is a global that outlives a test, so it is emptied before the first filter
  // is asked.
  g_asked.clear();
  Mip(MSG_MIP_ADD_CALLBACK, 2, W(reinterpret_cast<void*>(FilterA)));  // another list: nothing
  EXPECT_TRUE(T().filters.empty());
  Mip(MSG_MIP_ADD_CALLBACK, 1, W(reinterpret_cast<void*>(FilterA)));
  Mip(MSG_MIP_ADD_CALLBACK, 1, W(reinterpret_cast<void*>(FilterB)));
  MailFilterRecord record = {};
  // A removes itself and B and adds B again: the B asked in this walk is
  // gone; the new B is asked from the next walk on.
  EXPECT_EQ(RunFilters(&record), 0u);
  EXPECT_EQ(g_asked, std::vector<int>{1});
  // The list now holds just the B that was added during the first walk. It appends 2 and answers
  // 1; a second 1 in g_asked would mean that A was still listed.
  EXPECT_EQ(RunFilters(&record), 1u);
  EXPECT_EQ(g_asked, (std::vector<int>{1, 2}));
  EXPECT_STREQ(record.folder, "Filed");
  Mip(MSG_MIP_REMOVE_CALLBACK, 1, W(reinterpret_cast<void*>(FilterB)));
  EXPECT_TRUE(T().filters.empty());
}

// The result word carries the outcome: 5 keeps the wait, 0 lets it end. Form 0x002000E7 ends it
// for the new mail list, yet the same form leaves the news state at 5, so which forms count
// depends on the state.
TEST_F(MailService, WaitEndingKeepsTheWaitOfANewMailListUnlessItsFormsAreOpen) {
  struct Case {
    int16_t state;
    uint32_t openForm;
    uint32_t rc;
  };
  const Case cases[] = {
      {MAIL_STATE_LIST_NEW, 0, 5}, {MAIL_STATE_LIST_NEW, 0x002000E7, 0}, {MAIL_STATE_SEND_WAITING, 0x002824C3, 0},
      {MAIL_STATE_NEWS, 0x002000E7, 5}, {MAIL_STATE_SEND_POSTINGS, 0, 5}, {MAIL_STATE_READ, 0, 0},
  };
  for (const Case& c : cases) {
    T().state = c.state;
    // Without this the form opened for one row would still be open in the next.
    Display().open.clear();
    if (c.openForm != 0) Display().open.insert(c.openForm);
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_WAIT_ENDING, &rc, 0);
    EXPECT_EQ(rc, c.rc) << c.state << " " << c.openForm;
  }
  T().state = MAIL_STATE_IDLE;
}

// A cancel needs a wait, an operation under way and a plain Escape (0x1B with modifiers 0)
// together; the rows that expect no cancel each break one of these.
TEST_F(MailService, EscapeWhileWaitingCancelsTheOperationUnderWay) {
  struct Case {
    bool waiting;
    int16_t state;
    QelWord modifiers, key;
    bool cancels;
  };
  const Case cases[] = {
      {true, MAIL_STATE_READ, 0, 0x1B, true},          {true, MAIL_STATE_LIST_FOLDER, 0, 0x1B, true},
      {false, MAIL_STATE_READ, 0, 0x1B, false},        // no wait: the key is the forms'
      {true, MAIL_STATE_IDLE, 0, 0x1B, false},         // nothing under way
      {true, MAIL_STATE_READ, 1, 0x1B, false},         // Ctrl+Esc is another key
      {true, MAIL_STATE_READ, 0, 'S', false},
  };
  for (const Case& c : cases) {
    // The request stays set once made, so it is cleared before each row; otherwise a cancelling
    // row would make the next one look cancelled too.
    T().cancelRequested = 0;
    T().state = c.state;
    if (c.waiting) TurnWaitOn();
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_HOTKEY, &rc, 2, c.modifiers, c.key);
    EXPECT_EQ(T().cancelRequested, c.cancels ? 1u : 0u) << c.state;
    EXPECT_EQ(rc, c.cancels ? 1u : 0u);
    // Runs for rows without a wait as well, so that each row begins with the wait off.
    TurnWaitOff();
  }
  // The top-form notification is no cancel.
  T().state = MAIL_STATE_READ;
  // The state is one in which Escape would cancel, so a 0 afterwards comes from the kind of
  // notification and not from an idle tool.
  T().cancelRequested = 0;
  Broadcast(NOTIFY_TOP_FORM);
  EXPECT_EQ(T().cancelRequested, 0u);
  T().state = MAIL_STATE_IDLE;
}

// Checks the folders made at the start, then the repair of a renamed one. The new "Incoming/Saved
// Mail" is deleted and a folder with the old name is put under "Mail"; rebuilding must keep that
// very item, rename it and give it id 301.
TEST_F(MailService, FoldersAreMadeWithTheirKindsFlagsAndIds) {
  struct Case {
    const char* path;
    uint16_t kind;
    uint32_t data1;
  };
  const Case cases[] = {
      {"Mail", 1, 300},
      {"Address Book", MAIL_KIND_ADDRESS_BOOK, 0},
      {"Mail\\Incoming/Saved Mail", 1, 301},
      {"Mail\\Mail Waiting To Be Sent", MAIL_KIND_WAITING_FOLDER, 302},
      {"Mail\\Mail You've Sent", 1, 303},
      {"Newsgroups", 1, 400},
      {"Newsgroups\\Incoming/Saved Postings", 1, 401},
      {"Newsgroups\\Postings Waiting To Be Sent", MAIL_KIND_POSTINGS_FOLDER, 402},
      {"Newsgroups\\Postings You've Sent", 1, 403},
      {"%limbomail", MAIL_KIND_LIST_FOLDER, 0},
  };
  for (const Case& c : cases) {
    const QelWord folder = Folder(c.path);
    ASSERT_NE(folder, 0u) << c.path;
    // The kind is compared in the low 16 bits of the answer only.
    EXPECT_EQ(Org(MSG_ORG_GET_KIND, folder) & 0xFFFF, c.kind) << c.path;
    EXPECT_EQ(Org(MSG_ORG_GET_DATA1X, folder), c.data1) << c.path;
  }
  // An old folder takes the new name; a second rebuild makes nothing twice.
  Org(MSG_ORG_DELETE, Folder("Mail\\Incoming/Saved Mail"));
  const QelWord old = Org(MSG_ORG_NEW_ITEM, 1, 0x1014D, "Incoming Mail");
  Org(MSG_ORG_INSERT_CHILD, Folder("Mail"), old);
  RebuildFolders();
  RebuildFolders();
  EXPECT_EQ(Folder("Mail\\Incoming/Saved Mail"), old);
  EXPECT_EQ(Org(MSG_ORG_GET_DATA1X, old), 301u);
  // Three children mean that the old folder was renamed in place; a newly made one beside it would
  // give four.
  EXPECT_EQ(ChildNames(Folder("Mail")).size(), 3u);
  // A path lookup answers a single item and would not show a doubled folder, so the names are
  // counted one by one.
  int limbo = 0;
  for (const std::string& name : ChildNames(Folder("%"))) limbo += name == "limbomail" ? 1 : 0;
  EXPECT_EQ(limbo, 1);
}

// Each waiting folder takes its own kind of item and refuses the other, and the list folder
// refuses the mail. A refusal puts up one box when quiet is 0 and none when it is 1; the refusal
// itself is the same.
TEST_F(MailService, DropsOntoMailFoldersAreCheckedAndToldOnlyWhenNotQuiet) {
  const QelWord waiting = Folder("Mail\\Mail Waiting To Be Sent");
  const QelWord postings = Folder("Newsgroups\\Postings Waiting To Be Sent");
  const QelWord list = TemporaryFolder("newmail", true);
  const QelWord mail = Org(MSG_ORG_NEW_ITEM, MAIL_KIND_WAITING, QelWord{40}, "waiting mail");
  const QelWord posting = Org(MSG_ORG_NEW_ITEM, MAIL_KIND_POSTING_WAITING, QelWord{40}, "waiting posting");
  struct Case {
    QelWord folder;
    QelWord item;
    QelWord quiet;
    bool refused;
    int boxes;
  };
  const Case cases[] = {
      {waiting, mail, 0, false, 0},  {waiting, posting, 1, true, 0},  {waiting, posting, 0, true, 1},
      {postings, posting, 0, false, 0}, {postings, mail, 0, true, 1}, {list, mail, 1, true, 0},
      {list, mail, 0, true, 1},
  };
  OrgItemCallback callbacks[3];
  for (int i = 0; i < 3; ++i) {
    const uint16_t kind = i == 0 ? MAIL_KIND_WAITING_FOLDER : i == 1 ? MAIL_KIND_POSTINGS_FOLDER : MAIL_KIND_LIST_FOLDER;
    // Setting a callback answers the former one, so 0 is set to read it and the next line puts it
    // back at once. Index 0 is the waiting mail folder, 1 the postings folder, 2 the list folder.
    callbacks[i] = reinterpret_cast<OrgItemCallback>(Org(MSG_ORG_SET_TYPE_CALLBACK, kind, QelWord{0}));
    Org(MSG_ORG_SET_TYPE_CALLBACK, kind, callbacks[i]);
    ASSERT_NE(callbacks[i], nullptr);
  }
  for (const Case& c : cases) {
    // Empties the operator's log, so the box count below belongs to this row alone.
    QelOperatorReset();
    OrgMoveRecord move = {c.quiet, c.item, c.folder, c.folder};
    const int which = c.folder == waiting ? 0 : c.folder == postings ? 1 : 2;
    // Calls the callback directly with the check event; a nonzero answer refuses the drop.
    const QelWord answer = callbacks[which](ItemKind(c.folder), c.folder, ORG_EVENT_DROP_CHECK, W(&move), 0);
    EXPECT_EQ(answer != 0, c.refused) << which << " " << NameOf(c.item);
    EXPECT_EQ(QelOperatorLogCount(), c.boxes);
  }
  // The two items were never put into a folder, so the test deletes them itself.
  Org(MSG_ORG_DELETE, mail);
  Org(MSG_ORG_DELETE, posting);
}

}  // namespace
}  // namespace mailtest

namespace mailtest {
namespace {

// The callback the tool installed for a kind (read by putting it back).
OrgItemCallback CallbackOf(uint16_t kind) {
  // The kind has no callback between this line and the next, so nothing may be sent to its items
  // in between.
  auto callback = reinterpret_cast<OrgItemCallback>(Org(MSG_ORG_SET_TYPE_CALLBACK, kind, QelWord{0}));
  Org(MSG_ORG_SET_TYPE_CALLBACK, kind, callback);
  return callback;
}

// The menu depends on the mailbox's tab: tab 0 offers 514 and 515, tab 1 leaves out 515, and tab 2
// has 516 in the place of 514.
TEST_F(MailService, AListedMailsMenuAndCommandsBelongToTheActiveMailbox) {
  const QelWord folder = TemporaryFolder("newmail", true);
  const QelWord item = NewMailItem(MAIL_KIND_LISTED, 0x200088, "line", 5);
  Org(MSG_ORG_APPEND_CHILD, folder, item);
  const OrgItemCallback callback = CallbackOf(MAIL_KIND_LISTED);
  ASSERT_NE(callback, nullptr);
  // Reads the ids in menu order, including an entry whose id is 0, so the comparison covers order
  // and grouping.
  auto items = [](HMENU menu) {
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
    return ids;
  };
  // Without the mailbox in front: nothing.
  HMENU menu = CreatePopupMenu();
  EXPECT_EQ(callback(MAIL_KIND_LISTED, item, ORG_EVENT_MENU, W(menu), 0), 0u);
  EXPECT_EQ(GetMenuItemCount(menu), 0);
  Mip(MSG_MIP_OPEN_MAILBOX);
  struct Case {
    uint32_t tab;
    std::vector<UINT> ids;
  };
  const Case cases[] = {
      {0, {511, 512, 0, 514, 513, 515}},
      {1, {511, 512, 0, 514, 513}},
      {2, {511, 512, 0, 516, 513}},
  };
  for (const Case& c : cases) {
    Display().tabs[GID_FORM_MAILBOX] = c.tab;
    // A fresh menu for each tab, because the callback adds to the menu it is given.
    HMENU m = CreatePopupMenu();
    EXPECT_EQ(callback(MAIL_KIND_LISTED, item, ORG_EVENT_MENU, W(m), 0), 1u);
    EXPECT_EQ(items(m), c.ids) << c.tab;
    DestroyMenu(m);
  }
  DestroyMenu(menu);
  // Commands become form events of the mailbox.
  static std::vector<std::pair<uint32_t, QelWord>> events;
  events.clear();
  auto listen = [](uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) -> QelWord {
    events.emplace_back(msg, nargs > 2 ? args[2] : 0);
    return 0;
  };
  ToolRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, listen, "test", 0);
  // Seven commands give six events, so one of them raises none; 517 is in none of the menus above.
  for (QelWord command : {511, 512, 513, 514, 515, 516, 517}) callback(MAIL_KIND_LISTED, item, ORG_EVENT_COMMAND, command, 0);
  ToolUnRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, listen);
  const QelWord mailbox = DisplayFake::ObjectOf(GID_FORM_MAILBOX, 0);
  EXPECT_EQ(events, (std::vector<std::pair<uint32_t, QelWord>>{
                        {136, mailbox}, {133, mailbox}, {22, mailbox}, {134, mailbox}, {135, mailbox}, {137, mailbox}}));
}

// The item is found by text in its address fields and its plain text part, while the subject and
// the markup part are not looked at. "GARAGE" finds "garage" only with matchCase 0.
TEST_F(MailService, TextSearchLooksAtTheAddressesAndTheTextParts) {
  const QelWord item = NewMailItem(MAIL_KIND_MAIL, 40, "stored", 6);
  Org(MSG_ORG_INSERT_CHILD, Folder("Mail\\Incoming/Saved Mail"), item);
  MailRecord* r = MailNew();
  r->to = TextCopy("carl@example.net");
  r->cc = TextCopy("dana@example.com");
  r->subject = TextCopy("Not searched");
  // The length is given without the terminating zero: the text has 20 characters.
  MailAddPiece(r, PART_TEXT, "The garage is closed", 20);
  MailAddPiece(r, PART_MARKUP, "<B>markup</B>", 13);
  PackAndWrite(item, r);
  MailFree(r);
  const OrgItemCallback callback = CallbackOf(MAIL_KIND_MAIL);
  struct Case {
    const char* text;
    QelWord matchCase;
    QelWord found;
  };
  const Case cases[] = {{"GARAGE", 0, 1}, {"GARAGE", 1, 0}, {"dana@", 0, 1}, {"carl", 0, 1},
                        {"Not searched", 0, 0}, {"markup", 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(callback(MAIL_KIND_MAIL, item, ORG_EVENT_SEARCH, W(c.text), c.matchCase), c.found) << c.text;
  }
  // A copy of a mail item is flagged; a deleted item's window closes.
  EXPECT_EQ(callback(MAIL_KIND_MAIL, item, ORG_EVENT_COPIED, 0, 0), 0u);
  EXPECT_EQ(Org(MSG_ORG_GET_FLAGS2, item) & 0x8, 0x8u);
  // The window's id is put into the open set by hand. Deleting the item must both close it on the
  // display and drop the tool's own entry from window to item.
  const uint32_t window = WindowAdd(item);
  Display().open.insert(window);
  Org(MSG_ORG_DELETE, item);
  EXPECT_EQ(Display().open.count(window), 0u);
  EXPECT_EQ(WindowItem(window), 0u);
}

}  // namespace
}  // namespace mailtest
