// What the member wrote or stored survives a write that fails (the disk
// full from a given moment) or a move the organizer refuses: a composed
// mail keeps its window, an edited address-book entry keeps its old one,
// a copy that could not be written leaves nothing that blocks filing it
// again and is not reported as saved, and an item moved into a folder
// that does not take it stays where it was.
#include <cstring>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_strings.h"
#include "mail_world.h"
#include "plat/disk.h"
#include "plat/operator.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelpost_exports.h"
#include "../support/operator_log.h"

namespace mailtest {
namespace {

using namespace mail;

constexpr uint32_t kPersonEditor = 0x002917EB;  // 41-6123
constexpr uint32_t kGroupEditor = 0x002917F0;   // 41-6128

// The organizer refuses to insert anything into this folder (an insert
// that fails), and passes every other message on.
QelWord g_refusingFolder = 0;
QelWord RefuseInserts(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg == MSG_ORG_INSERT_CHILD && nargs >= 2 && args[0] == g_refusingFolder && g_refusingFolder != 0) {
    *result = 1;
    return 0;
  }
  return 0;
}

// The organizer refuses inserts into folders made in this group.
QelWord g_threadGroup = 0;
QelWord RefuseThreadInserts(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg == MSG_ORG_INSERT_CHILD && nargs >= 2 && g_threadGroup != 0 && Org(MSG_ORG_PARENT, args[0]) == g_threadGroup &&
      Org(MSG_ORG_GET_KIND, args[0]) == ORG_KIND_FOLDER) {
    *result = 1;
    return 0;
  }
  return 0;
}

// While set, the organizer also refuses to put anything before another
// item (the place an item left cannot take it again).
bool g_refuseInsertBefore = false;
QelWord RefuseInsertBefore(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg == MSG_ORG_INSERT_BEFORE && g_refuseInsertBefore) {
    *result = 1;
    return 0;
  }
  return 0;
}

class StoreFailure : public MailWorld {
 protected:
  void SetUp() override {
    MailWorld::SetUp();
    Start();
    RebuildFolders();
    QelOperatorReset();
    ToolRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, RefuseInserts, "refuse", 1);
    g_refusingFolder = 0;
  }
  void TearDown() override {
    QelDiskClearWriteFailure();
    ToolUnRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, RefuseInserts);
    WindowMapClear();
    MailWorld::TearDown();
  }
  // From now on every write to a disk file fails, as on a full disk.
  static void DiskFull(bool full) {
    if (full) {
      QelDiskFailWritesAfter(0, QEL_DISK_FAIL_STICKY);
    } else {
      QelDiskClearWriteFailure();
    }
  }
  static std::vector<std::string> Boxes() { return OperatorLogTexts(); }
  static MailRecord* Mail(uint32_t id, const char* subject) {
    MailRecord* r = MailNew();
    r->mailId = id;
    r->from = TextCopy("ann@example.com");
    r->subject = TextCopy(subject);
    r->date = TextCopy("03/01/1997");
    MailAddPiece(r, PART_TEXT, "text", 5);
    return r;
  }
  // A mail item of the kind holding the record, in the folder.
  static QelWord Stored(QelWord folder, uint16_t kind, const char* name, MailRecord* r) {
    const QelWord item = NewMailItem(kind, 40, name, r->mailId);
    EXPECT_NE(Org(MSG_ORG_INSERT_CHILD, folder, item), 0u);
    EXPECT_NE(PackAndWrite(item, r), 0u);
    MailFree(r);
    return item;
  }
  static std::string SubjectOf(QelWord item) {
    MailRecord* r = UnpackItem(item);
    const std::string subject = r != nullptr && r->subject != nullptr ? r->subject : "<none>";
    MailFree(r);
    return subject;
  }
};

TEST_F(StoreFailure, AComposedMailThatCannotBeWrittenKeepsItsWindowAndLeavesNoEmptyItem) {
  const QelWord waiting = Folder("Mail\\Mail Waiting To Be Sent");
  ASSERT_NE(waiting, 0u);
  const QelWord edited = Stored(waiting, MAIL_KIND_WAITING, "old line", Mail(0, "Old subject"));
  SetRecord(41, 1);  // a stored mail's window closes
  struct Case {
    const char* what;
    bool existing;  // the window edits the stored mail
    bool notify;    // NOTIFY_SAVE (the window closing), else command 6
  } cases[] = {
      {"a new mail saved as its window closes", false, true},
      {"a new mail kept to send later", false, false},
      {"an edited waiting mail saved as its window closes", true, true},
  };
  for (bool full : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (full ? ", disk full" : ""));
      Mip(MSG_MIP_COMPOSE, "bob@example.com", "", "New subject", QelWord{0}, "New text.");
      const QelWord form = DisplayFake::ObjectOf(GID_FORM_COMPOSE, 0);
      ASSERT_NE(FormGid(form), 0u);
      if (c.existing) WindowRelink(FormGid(form), edited, false);
      const std::vector<QelWord> before = Children(waiting);
      QelOperatorLogClear();
      DiskFull(full);
      QelWord answer = 1;
      if (c.notify) {
        uint32_t rc = 0;
        const QelWord args[2] = {form, 256};
        answer = ToolSendList(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_SAVE, &rc, 2, args);
      } else {
        MipAction(6, form, 0);
      }
      DiskFull(false);
      if (full) {
        // Not saved, and said so: the window stays with the member's text;
        // the waiting folder and the edited mail are as they were.
        if (c.notify) {
          EXPECT_EQ(answer, NOTIFY_SAVE_FAILED);
        }
        EXPECT_EQ(Boxes(), std::vector<std::string>{MailString(kStrNotSaved)});
        EXPECT_EQ(Children(waiting), before);
        EXPECT_EQ(Display().open.count(GID_FORM_COMPOSE), 1u);
        EXPECT_EQ(NameOf(edited), "old line");
        EXPECT_EQ(SubjectOf(edited), "Old subject");
      } else {
        EXPECT_EQ(answer, 1u);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(Children(waiting).size(), before.size() + (c.existing ? 0 : 1));
        EXPECT_EQ(SubjectOf(c.existing ? edited : Children(waiting).back()), "New subject");
      }
      Send(SVC_DISPLAY, MSG_DISPLAY_CLOSE, QelWord{0x02}, QelWord{GID_FORM_COMPOSE}, QelWord{0}, QelWord{0});
      WindowMapClear();
    }
  }
}

TEST_F(StoreFailure, AnEditedAddressBookEntryIsGoneOnlyOnceItsNewOneIsWritten) {
  const QelWord book = MailFolder(MailString(kStrAddressBook));
  ASSERT_NE(book, 0u);
  AddressPerson ann;
  ann.first = "Ann";
  ann.address = "ann@example.com";
  ann.notes = "Met in Lyon.";
  const std::vector<uint8_t> person = PackPerson(ann);
  const std::vector<uint8_t> group = PackGroup("Team", "ann@example.com, bob@example.com");
  struct Case {
    const char* what;
    uint16_t kind;
    const std::vector<uint8_t>* data;
    uint32_t editor;
    uint32_t command;
  } cases[] = {
      {"a person", MAIL_KIND_PERSON, &person, kPersonEditor, 41},
      {"a group", MAIL_KIND_GROUP, &group, kGroupEditor, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QelWord old = Org(MSG_ORG_NEW_ITEM, c.kind, QelWord{0x102A}, "entry");
    ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, book, old), 0u);
    ASSERT_NE(Org(MSG_ORG_WRITE_DATA, old, c.data->data(), QelWord{c.data->size()}), 0u);
    // The editor, opened from the entry and changed by the member.
    QelWord event = c.kind == MAIL_KIND_PERSON ? AddressBookPersonHandler(0, old, 22, 1, 0)
                                               : AddressBookGroupHandler(0, old, 22, 1, 0);
    ASSERT_EQ(event, 0u);
    ASSERT_EQ(Display().open.count(c.editor), 1u);
    const QelWord editor = DisplayFake::ObjectOf(c.editor, 0);
    Display().texts[{c.editor, c.kind == MAIL_KIND_PERSON ? 3u : 2u}] = "cy@example.com";
    QelOperatorLogClear();
    DiskFull(true);
    AddressBookCommand(c.command, editor);
    DiskFull(false);
    // The old entry with its data is still there, the editor still open.
    EXPECT_EQ(Children(book), std::vector<QelWord>{old});
    uint32_t length = 0;
    auto* data = reinterpret_cast<uint8_t*>(Org(MSG_ORG_READ_DATA, old, QelWord{0}, &length));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), *c.data);
    Mem_Free2(data);
    EXPECT_EQ(Display().open.count(c.editor), 1u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{MailString(kStrBookNotSaved)});
    // With room again the same save replaces it.
    AddressBookCommand(c.command, editor);
    const std::vector<QelWord> now = Children(book);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], old);
    EXPECT_EQ(Display().open.count(c.editor), 0u);
    Org(MSG_ORG_DELETE, now[0]);
  }
}

TEST_F(StoreFailure, ACopyThatCouldNotBeWrittenIsNeitherKeptNorReportedAsSaved) {
  SetRecord(76, 1);  // received mail is filed
  const QelWord incoming = Folder("Mail\\Incoming/Saved Mail");
  ASSERT_NE(incoming, 0u);
  // Filing a received mail: nothing stays that would stop it being filed
  // once there is room again.
  MailRecord* r = Mail(501, "Filed");
  DiskFull(true);
  FileCopy(r, true, 0);
  DiskFull(false);
  EXPECT_TRUE(Children(incoming).empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{MailString(kStrNotSaved)});
  FileCopy(r, true, 0);
  MailFree(r);
  ASSERT_EQ(Children(incoming).size(), 1u);
  EXPECT_EQ(SubjectOf(Children(incoming)[0]), "Filed");
  // Saving the mail of a reading window into a folder.
  const QelWord kept = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, QelWord{0x10029}, "Kept");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, Folder("Mail"), kept), 0u);
  const uint32_t window = WindowAdd(Children(incoming)[0]);
  Display().open.insert(window);
  Display().active = window;
  QelOperatorLogClear();
  DiskFull(true);
  Mip(MSG_MIP_SAVE_TO_FOLDER, kept);
  DiskFull(false);
  EXPECT_TRUE(Children(kept).empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{MailString(kStrNotSaved)});
  QelOperatorLogClear();
  Mip(MSG_MIP_SAVE_TO_FOLDER, kept);
  ASSERT_EQ(Children(kept).size(), 1u);
  EXPECT_EQ(SubjectOf(Children(kept)[0]), "Filed");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("saved into the Kept folder"), std::string::npos) << Boxes()[0];
}

// A filter that claims every mail for "Mail\Work".
QelWord ClaimForWork(MailFilterRecord* r) {
  if (r->stage != MAIL_FILTER_ASK) return 0;
  std::strcpy(r->folder, "Work");
  return 1;
}

TEST_F(StoreFailure, AnItemAFolderDoesNotTakeStaysWhereItWas) {
  const QelWord incoming = Folder("Mail\\Incoming/Saved Mail");
  const QelWord work = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, QelWord{ORG_FLAG_FOLDER}, "Work");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, Folder("Mail"), work), 0u);
  // A fetched mail a filter claims, moved by the filtering.
  const QelWord fetched = Stored(incoming, MAIL_KIND_LISTED, "fetched", Mail(601, "Claimed"));
  T().autoSession.filterCollection = Org(MSG_ORG_NEW_VIEW_NODE, QelWord{0}, fetched);
  Mip(MSG_MIP_ADD_CALLBACK, QelWord{1}, reinterpret_cast<QelWord>(&ClaimForWork));
  g_refusingFolder = work;
  FilterCollection();
  Mip(MSG_MIP_REMOVE_CALLBACK, QelWord{1}, reinterpret_cast<QelWord>(&ClaimForWork));
  EXPECT_EQ(ItemParent(fetched), incoming);
  EXPECT_EQ(Children(incoming), std::vector<QelWord>{fetched});
  // An old newsgroup folder directly under "Newsgroups", with its posting,
  // moving below the postings' folder.
  const QelWord news = Folder("Newsgroups");
  const QelWord base = Folder("Newsgroups\\Incoming/Saved Postings");
  ASSERT_NE(base, 0u);
  const QelWord old = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, QelWord{0x10029}, "alt.old");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, news, old), 0u);
  Org(MSG_ORG_WRITE_DATA, old, "alt.old", QelWord{8});
  const QelWord posting = Org(MSG_ORG_NEW_ITEM, MAIL_KIND_POSTING, QelWord{40}, "Kept posting");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, old, posting), 0u);
  g_refusingFolder = base;
  NewsgroupFolder("alt.old");
  EXPECT_EQ(ItemParent(old), news);
  EXPECT_EQ(Children(old), std::vector<QelWord>{posting});
  // A posting joining a thread folder made for it and its reply.
  g_refusingFolder = 0;
  const QelWord group = NewsgroupFolder("alt.test");
  ASSERT_NE(group, 0u);
  const QelWord first = Org(MSG_ORG_NEW_ITEM, MAIL_KIND_POSTING, QelWord{40}, "Question");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, group, first), 0u);
  // The thread folder made in the group does not take the posting.
  g_threadGroup = group;
  ToolRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, RefuseThreadInserts, "thread", 1);
  MailRecord* reply = MailNew();
  reply->mailKind = 5;
  reply->folderName = TextCopy("alt.test");
  const char header[] = "Subject: Re: Question\r\nFrom: bob@example.com\r\nDate: 03/02/1997\r\n";
  MailAddPiece(reply, PART_POSTING_HEADER, header, sizeof header - 1);
  FilePosting(reply);
  MailFree(reply);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, RefuseThreadInserts);
  EXPECT_EQ(ItemParent(first), group);
  for (QelWord c : Children(group)) EXPECT_NE(ItemKind(c), QelWord{ORG_KIND_FOLDER}) << NameOf(c);
}

// A move the folder refuses puts the item back; when its old place cannot
// take it again either, it goes at the end of its old folder rather than
// belonging to none.
TEST_F(StoreFailure, AnItemWhoseOldPlaceIsRefusedStaysInItsOldFolder) {
  const QelWord from = Folder("Mail\\Incoming/Saved Mail");
  ASSERT_NE(from, 0u);
  const QelWord refusing = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, QelWord{0x8014D}, "Refusing");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, Folder("Mail"), refusing), 0u);
  for (QelWord item : Children(from)) Org(MSG_ORG_DELETE, item);
  const QelWord first = NewMailItem(MAIL_KIND_LISTED, 40, "first", 1);
  const QelWord second = NewMailItem(MAIL_KIND_LISTED, 40, "second", 2);
  ASSERT_NE(Org(MSG_ORG_APPEND_CHILD, from, first), 0u);
  ASSERT_NE(Org(MSG_ORG_APPEND_CHILD, from, second), 0u);
  g_refusingFolder = refusing;
  g_refuseInsertBefore = true;
  ToolRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, RefuseInsertBefore, "before", 1);
  EXPECT_FALSE(MoveItem(first, refusing));
  ToolUnRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, RefuseInsertBefore);
  g_refuseInsertBefore = false;
  EXPECT_EQ(ItemParent(first), from);
  EXPECT_EQ(Children(from), (std::vector<QelWord>{second, first}));
  EXPECT_TRUE(Children(refusing).empty());
  // A folder never goes into a folder of its own.
  g_refusingFolder = 0;
  const QelWord inner = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, QelWord{0x8014D}, "Inner");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, refusing, inner), 0u);
  EXPECT_FALSE(MoveItem(refusing, inner));
  EXPECT_EQ(ItemParent(refusing), Folder("Mail"));
  Org(MSG_ORG_DELETE, refusing);
}

}  // namespace
}  // namespace mailtest
