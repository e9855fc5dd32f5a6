// Mail lists into the organizer's temporary folders, walked in step with
// the arriving lines; lines stored into the Stashery's mail folders; the
// mailbox form and its request for advertisements.
#include <algorithm>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_strings.h"
#include "mail_world.h"
#include "outside_calls.h"
#include "plat/operator.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/wait_state.h"

namespace mailtest {
namespace {

using namespace mail;

constexpr uint16_t L = ATOM_PROTO_MIPLIST;

struct Line {
  uint32_t id;
  uint32_t flags;
};

Atoms ListAtoms(const std::vector<Line>& lines, int16_t kind = -1) {
  Atoms a;
  a.Start(L).Add(L, 3);
  if (kind >= 0) a.Number(L, 7, static_cast<uint32_t>(kind));
  for (const Line& l : lines) {
    a.Add(L, 5, "mail").Add(L, 35).Add(L, 34, std::to_string(l.id)).Number(L, 10, l.id).Number(L, 27, l.flags).Add(L, 6);
  }
  return a.Add(L, 4).End();
}

// The link to the host: while it is up, a request that is sent goes out
// (the session stand-in has no line in these tests); down, the send fails
// as it does once the connection has gone.
bool g_linkUp = true;
QelWord RequestLink(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != MSG_REQUEST_SEND || !g_linkUp) return 0;
  *result = 1;
  return 1;
}

class MailLists : public MailWorld {
 protected:
  void SetUp() override {
    MailWorld::SetUp();
    g_linkUp = true;
    ToolRegister(TOOL_CLASS_MSG, SVC_REQUEST, RequestLink, "test", 1);
    Start();
  }
  void TearDown() override {
    MailWorld::TearDown();
    ToolUnRegister(TOOL_CLASS_MSG, SVC_REQUEST, RequestLink);
  }
  // The member asks for a list (MIP_ACTION 47, 48 or 49), the host answers.
  void List(uint32_t command, const std::vector<Line>& lines) {
    MipAction(command, 0, 0);
    ASSERT_EQ(T().state, MAIL_STATE_LIST_FOLDER);
    Deliver(++sid_, ListAtoms(lines));
    EXPECT_EQ(T().state, MAIL_STATE_IDLE);
    EXPECT_EQ(UniGetWaitState(), 0u);
  }
  static std::vector<uint32_t> Ids(QelWord folder) {
    std::vector<uint32_t> ids;
    for (QelWord c : Children(folder)) ids.push_back(ItemData1(c));
    return ids;
  }
  uint32_t sid_ = 200;
};

TEST_F(MailLists, AListKeepsItsOrderAndLosesOnlyTheMailsGoneOnTheHost) {
  List(47, {{1, 0}, {2, 1}, {3, 2}, {4, 3}});
  const QelWord folder = Folder("%newmail");
  ASSERT_NE(folder, 0u);
  EXPECT_EQ(Ids(folder), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"mail\t1", "mail\t2", "mail\t3", "mail\t4"}));
  const std::vector<QelWord> first = Children(folder);
  // Flags of the line: 1 an attached file, 2 pictures; icons follow.
  const uint32_t flags[] = {0, MAIL_FLAG_FILE, MAIL_FLAG_PICTURES, MAIL_FLAG_FILE | MAIL_FLAG_PICTURES};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ItemData2(first[i]), flags[i]);
    EXPECT_EQ(Org(MSG_ORG_GET_FLAGS2, first[i]) & 0x200088u, 0x200088u);
  }
  struct Step {
    const char* what;
    std::vector<Line> lines;
    std::vector<uint32_t> ids;
  };
  const Step steps[] = {
      {"the same list again", {{1, 0}, {2, 1}, {3, 2}, {4, 3}}, {1, 2, 3, 4}},
      {"a mail gone", {{1, 0}, {3, 2}, {4, 3}}, {1, 3, 4}},
      {"a new mail between", {{1, 0}, {3, 2}, {5, 0}, {4, 3}}, {1, 3, 5, 4}},
      {"an id repeated before the cursor", {{1, 0}, {3, 2}, {1, 0}, {5, 0}, {4, 3}}, {1, 3, 5, 4}},
      {"the end gone", {{1, 0}, {3, 2}}, {1, 3}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const std::vector<QelWord> before = Children(folder);
    List(47, s.lines);
    EXPECT_EQ(Ids(folder), s.ids);
    // Items that stay are the same items.
    for (QelWord item : Children(folder)) {
      const uint32_t id = ItemData1(item);
      for (QelWord old : before) {
        if (ItemData1(old) == id) {
          EXPECT_EQ(item, old) << id;
        }
      }
    }
  }
}

TEST_F(MailLists, OldMailIsMarkedReadAndSentMailSent) {
  List(48, {{7, 0}, {8, 1}});
  for (QelWord item : Children(Folder("%oldmail"))) {
    EXPECT_EQ(ItemData2(item) & MAIL_FLAG_READ, uint32_t{MAIL_FLAG_READ});
  }
  const std::vector<QelWord> old = Children(Folder("%oldmail"));
  ASSERT_EQ(old.size(), 2u);
  List(49, {{9, 0}});
  const std::vector<QelWord> sent = Children(Folder("%outmail"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ItemData2(sent[0]), uint32_t{MAIL_FLAG_SENT});
  // A new-mail line for a mail read meanwhile marks it unread again.
  List(47, {{10, 0}});
  MarkRead(Children(Folder("%newmail"))[0], true);
  List(47, {{10, 0}});
  EXPECT_EQ(ItemData2(Children(Folder("%newmail"))[0]) & MAIL_FLAG_READ, 0u);
}

TEST_F(MailLists, AMailGoneWhileItsWindowIsOpenWaitsInLimboUntilTheWindowCloses) {
  List(47, {{1, 0}, {2, 0}, {3, 0}});
  const QelWord second = Children(Folder("%newmail"))[1];
  const uint32_t window = WindowAdd(second);
  ASSERT_NE(window, 0u);
  Display().open.insert(window);
  Display().texts[{window, 40}] = "2 of 3";
  List(47, {{1, 0}, {3, 0}});
  EXPECT_EQ(Ids(Folder("%newmail")), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(Children(Folder("%limbomail")), std::vector<QelWord>{second});
  // The window lost its navigation.
  EXPECT_EQ(Display().Text(window, 40), "");
  const std::string w = std::to_string(window);
  for (const std::string& entry : {"300 " + w + " 10 1", "244 " + w + " 10 1",
                                   "300 " + w + " 11 1", "244 " + w + " 11 1"}) {
    EXPECT_NE(std::find(Display().log.begin(), Display().log.end(), entry), Display().log.end()) << entry;
  }
  // The window closes: the item goes.
  Broadcast(NOTIFY_OBJECT_DESTROYED, {DisplayFake::ObjectOf(window, 0)});
  EXPECT_TRUE(Children(Folder("%limbomail")).empty());
}

TEST_F(MailLists, AReusedWindowDeletesOnlyTheMailThatWaitedForIt) {
  List(47, {{1, 0}, {2, 0}, {3, 0}});
  const std::vector<QelWord> listed = Children(Folder("%newmail"));
  // Mails 2 and 3, read before, each in a window of its own.
  uint32_t windows[2] = {};
  for (int i = 0; i < 2; ++i) {
    MailRecord* r = RecordFromArguments("ann@example.com", "", "Listed", nullptr, "Text.");
    r->mailId = ItemData1(listed[i + 1]);
    ASSERT_NE(PackAndWrite(listed[i + 1], r), 0u);
    MailFree(r);
    windows[i] = WindowAdd(listed[i + 1]);
    Display().open.insert(windows[i]);
  }
  // A mail of the Stashery.
  const QelWord incoming = Folder("Mail\\Incoming/Saved Mail");
  const QelWord stored = NewMailItem(MAIL_KIND_LISTED, 40, "stored", 900);
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, incoming, stored), 0u);
  MailRecord* r = RecordFromArguments("bob@example.com", "", "Stored", nullptr, "Kept.");
  r->mailId = 900;
  ASSERT_NE(PackAndWrite(stored, r), 0u);
  MailFree(r);
  // 2 and 3 are gone on the host: they wait in limbo for their windows.
  List(47, {{1, 0}});
  ASSERT_EQ(Children(Folder("%limbomail")), (std::vector<QelWord>{listed[1], listed[2]}));
  // Deleted in the first window, which then shows 3 (its other window
  // closes): 3 now waits for the first window.
  DeleteWindowMail(DisplayFake::ObjectOf(windows[0], 0));
  EXPECT_EQ(WindowItem(windows[0]), listed[2]);
  EXPECT_EQ(WindowOfItem(listed[2]), windows[0]);
  EXPECT_EQ(Display().open.count(windows[1]), 0u);
  EXPECT_EQ(Children(Folder("%limbomail")), std::vector<QelWord>{listed[2]});
  // The window moves on to the Stashery's mail (as Next does): 3 goes.
  OpenMailItem(windows[0], stored, false);
  EXPECT_EQ(WindowItem(windows[0]), stored);
  EXPECT_TRUE(Children(Folder("%limbomail")).empty());
  // The window closes: the mail it shows is not one that waited for it.
  Broadcast(NOTIFY_OBJECT_DESTROYED, {DisplayFake::ObjectOf(windows[0], 0)});
  EXPECT_EQ(Children(incoming), std::vector<QelWord>{stored});
  MailRecord* back = UnpackItem(stored);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->subject, "Stored");
  MailFree(back);
}

TEST_F(MailLists, ASecondRequestWhileAListIsStoredIsIgnored) {
  MipAction(47, 0, 0);
  const QelWord request = Send(SVC_REQUEST, MSG_REQUEST_NEW, QelWord{0}, QelWord{159}, QelWord{17});
  MipAction(48, 0, 0);  // ignored: the new-mail list is still arriving
  EXPECT_EQ(T().list.folderKey, "newmail");
  // The request service counts its requests: the next handle shows that
  // the ignored command made none.
  const QelWord next = Send(SVC_REQUEST, MSG_REQUEST_NEW, QelWord{0}, QelWord{159}, QelWord{17});
  EXPECT_EQ(next, request + 1);
  Deliver(300, ListAtoms({{1, 0}}));
  EXPECT_EQ(Ids(Folder("%newmail")), std::vector<uint32_t>{1});
  EXPECT_EQ(Folder("%oldmail"), 0u);
}

TEST_F(MailLists, AListRequestThatCannotBeSentEndsTheWaitAndSaysSo) {
  // The session still says signed on, but the connection has just gone:
  // nothing will answer, so the wait ends at once and the member is told.
  g_linkUp = false;
  QelOperatorReset();
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDOK);
  MipAction(47, 0, 0);
  EXPECT_EQ(UniGetWaitState(), 0u);
  EXPECT_EQ(T().state, MAIL_STATE_IDLE);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box;
  QelOperatorLogEntry(0, &box);
  EXPECT_STREQ(box.text, MailString(kStrSignOnToList));
  // Once the line is back, the next request goes out and its list arrives.
  g_linkUp = true;
  List(48, {{7, 0}});
  EXPECT_EQ(Ids(Folder("%oldmail")), std::vector<uint32_t>{7});
}

TEST_F(MailLists, StoredLinesNeverGiveUpAnItemThatHoldsData) {
  const QelWord incoming = Folder("Mail\\Incoming/Saved Mail");
  ASSERT_NE(incoming, 0u);
  // Two items with ids: one holding a stored mail, one not.
  const QelWord kept = NewMailItem(MAIL_KIND_LISTED, 40, "stored mail", 7);
  Org(MSG_ORG_INSERT_CHILD, incoming, kept);
  MailRecord* r = MailNew();
  r->subject = TextCopy("kept");
  PackAndWrite(kept, r);
  MailFree(r);
  const QelWord plain = NewMailItem(MAIL_KIND_LISTED, 40, "no data", 8);
  Org(MSG_ORG_INSERT_CHILD, incoming, plain);
  // Lines of kind 0 outside a list request go to the Stashery folder.
  Deliver(301, ListAtoms({{7, 1}, {8, 2}, {9, 0}}, 0));
  const QelWord seven = Org(MSG_ORG_FIND_CHILD, incoming, QelWord{0}, QelWord{7});
  EXPECT_EQ(seven, kept);
  EXPECT_EQ(NameOf(seven), "mail\t7");
  EXPECT_EQ(ItemData2(seven) & MAIL_FLAG_FILE, uint32_t{MAIL_FLAG_FILE});
  MailRecord* back = UnpackItem(seven);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->subject, "kept");
  MailFree(back);
  const QelWord eight = Org(MSG_ORG_FIND_CHILD, incoming, QelWord{0}, QelWord{8});
  EXPECT_NE(eight, 0u);
  EXPECT_EQ(ItemData2(eight), uint32_t{MAIL_FLAG_PICTURES});
  EXPECT_NE(Org(MSG_ORG_FIND_CHILD, incoming, QelWord{0}, QelWord{9}), 0u);
  // Kinds 1 and 3 have folders of their own; others are not stored.
  Deliver(302, ListAtoms({{11, 0}}, 1));
  Deliver(303, ListAtoms({{12, 0}}, 2));
  const QelWord waiting = Folder("Mail\\Mail Waiting To Be Sent");
  EXPECT_NE(Org(MSG_ORG_FIND_CHILD, waiting, QelWord{0}, QelWord{11}), 0u);
  EXPECT_EQ(Org(MSG_ORG_FIND_CHILD, incoming, QelWord{0}, QelWord{12}), 0u);
  // What the member made holds id 0 (a composed mail waiting to be sent,
  // an address-book person): a line with id 0 finds it, and it is kept,
  // for its data is nowhere else.
  const QelWord composed = NewMailItem(MAIL_KIND_WAITING, 40, "composed", 0);
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, waiting, composed), 0u);
  MailRecord* unsent = RecordFromArguments("bob@example.com", "", "Unsent", nullptr, "Text.");
  ASSERT_NE(PackAndWrite(composed, unsent), 0u);
  MailFree(unsent);
  const QelWord book = Folder("Address Book");
  const QelWord person = Org(MSG_ORG_NEW_ITEM, MAIL_KIND_PERSON, QelWord{0x102A}, "Ann");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, book, person), 0u);
  AddressPerson ann;
  ann.address = "ann@example.com";
  const std::vector<uint8_t> packed = PackPerson(ann);
  ASSERT_NE(Org(MSG_ORG_WRITE_DATA, person, packed.data(), QelWord{packed.size()}), 0u);
  Deliver(304, ListAtoms({{0, 0}}, 1));
  Deliver(305, ListAtoms({{0, 0}}, 3));
  MailRecord* unsentBack = UnpackItem(Org(MSG_ORG_FIND_CHILD, waiting, QelWord{0}, QelWord{0}));
  ASSERT_NE(unsentBack, nullptr);
  EXPECT_STREQ(unsentBack->subject, "Unsent");
  MailFree(unsentBack);
  const QelWord first = Org(MSG_ORG_FIND_CHILD, book, QelWord{0}, QelWord{0});
  uint32_t length = 0;
  auto* data = reinterpret_cast<uint8_t*>(Org(MSG_ORG_READ_DATA, first, QelWord{0}, &length));
  ASSERT_NE(data, nullptr);
  AddressPerson annBack;
  EXPECT_TRUE(UnpackPerson(data, length, &annBack));
  EXPECT_EQ(annBack.address, "ann@example.com");
  Mem_Free2(data);
}

TEST_F(MailLists, TheMailboxOpensOnItsTabAndAsksForAdvertisementsOnce) {
  Mip(MSG_MIP_OPEN_MAILBOX);
  for (const char* key : {"%newmail", "%oldmail", "%outmail"}) EXPECT_NE(Folder(key), 0u) << key;
  ASSERT_EQ(Display().opened, std::vector<uint32_t>{GID_FORM_MAILBOX});
  EXPECT_NE(std::find(Display().log.begin(), Display().log.end(), "313 2692247 91 0"), Display().log.end());
  MipAction(31, 0, 0);  // the sent-mail tab
  EXPECT_EQ(Display().tabs[GID_FORM_MAILBOX], 2u);
  EXPECT_NE(std::find(Display().log.begin(), Display().log.end(), "313 2692247 93 0"), Display().log.end());
  EXPECT_EQ(Display().opened.size(), 1u);  // brought to the front, not opened again
  // The end of a list asks for advertisements, once.
  const QelWord mailbox = DisplayFake::ObjectOf(GID_FORM_MAILBOX, 0);
  List(47, {{1, 0}});
  EXPECT_EQ(GetVariableLong(mailbox, 33), 1u);
  EXPECT_EQ(GetVariableLong(DisplayFake::ObjectOf(GID_FORM_MAILBOX, 93), 7), 1u);  // the tab's mark
}

}  // namespace
}  // namespace mailtest
