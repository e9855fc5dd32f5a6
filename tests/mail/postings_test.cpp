// Newsgroup postings filed by group and thread: a group's path comes from
// the host, so it stays below "Newsgroups\Incoming/Saved Postings" and only
// newsgroup folders are moved there.
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_world.h"
#include "qel/services.h"

namespace mailtest {
namespace {

using namespace mail;

// These tests build posting records, hand them to FilePosting and read back from the organizer's
// tree where the items landed. The first fixture starts the tool and rebuilds the standard
// folders, so its tests can find "Newsgroups" and the base by path. They cover which group names
// are accepted, which existing folders are moved, how replies gather in a thread folder and which
// form a follow-up opens. The last test sends a waiting posting to a host peer and compares the
// host's transcript with the folders afterwards.
const char kBase[] = "Newsgroups\\Incoming/Saved Postings";

class Postings : public MailWorld {
 protected:
  void SetUp() override {
    MailWorld::SetUp();
    Start();
    RebuildFolders();
  }
  // Files a posting whose header names the group (or whose folder name is
  // the group when folderName is set); the item, 0 when not filed.
  static QelWord File(const std::string& group, const std::string& subject = "Hello", bool folderName = false) {
    MailRecord* r = MailNew();
    r->mailKind = 5;
    if (folderName) r->folderName = TextCopy(group.c_str());
    // With folderName set the header names another group, so a path that ends in the group shows
    // that the folder name won over the header.
    const std::string header = (folderName ? std::string("Newsgroups: other.group") : "Newsgroups: " + group) +
                               "\r\nSubject: " + subject + "\r\nFrom: ann@example.com\r\nDate: 03/01/1997\r\n";
    // The extra byte counts the text's terminating NUL as part of the piece.
    MailAddPiece(r, PART_POSTING_HEADER, header.c_str(), static_cast<uint32_t>(header.size() + 1));
    const QelWord item = FilePosting(r);
    MailFree(r);
    return item;
  }
  // Every folder name under the root, recursively, for "nothing else moved".
  static void Tree(QelWord folder, const std::string& at, std::vector<std::string>* out) {
    for (QelWord c : Children(folder)) {
      // Postings and other entries are skipped, so the list changes only when a folder is made,
      // moved or renamed.
      if (ItemKind(c) != ORG_KIND_FOLDER) continue;
      out->push_back(at + NameOf(c));
      Tree(c, at + NameOf(c) + "\\", out);
    }
  }
  static std::vector<std::string> Tree() {
    std::vector<std::string> all;
    // The walk starts at the parent of "Mail", so it covers "Newsgroups" and the other top folders
    // too, not just the mail.
    Tree(Org(MSG_ORG_PARENT, FindPath("Mail")), "", &all);
    return all;
  }
};

TEST_F(Postings, GroupPathsStayBelowTheBase) {
  const std::string base = kBase;
  struct Case {
    const char* group;
    bool folderName;
    // Leading backslashes of a header's group are dropped, and a comma ends the first group, the
    // only one used. Inside a folder name a backslash makes a level, so "top\sub.group" gives two
    // folders, while an empty, blank or ".." level refuses the whole name.
    std::string path;  // "" refused
  } cases[] = {
      {"alt.test", false, base + "\\alt.test"},
      {"comp.lang,alt.other", false, base + "\\comp.lang"},
      {"\\rooted.group", false, base + "\\rooted.group"},
      {"\\\\Mail", false, base + "\\Mail"},
      {"top\\sub.group", true, base + "\\top\\sub.group"},
      {"..\\..\\Mail", true, ""},
      {"a\\..\\b", true, ""},
      {"a\\\\b", true, ""},
      {"a\\ \\b", true, ""},
      {".", false, ""},
      {"\\", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    // Taken anew for each case, since the accepted ones before it have added folders.
    const std::vector<std::string> before = Tree();
    const QelWord item = File(c.group, "Hello", c.folderName);
    if (c.path.empty()) {
      EXPECT_EQ(item, 0u);
      // A refusal must come before any folder is made: "a\..\b" may not leave an "a" behind.
      EXPECT_EQ(Tree(), before);
    } else {
      ASSERT_NE(item, 0u);
      EXPECT_EQ(FolderPathOf(item), c.path);
    }
  }
}

TEST_F(Postings, OnlyNewsgroupFoldersMoveBelowTheBase) {
  const QelWord news = FindPath("Newsgroups");
  ASSERT_NE(news, 0u);
  // An older newsgroup folder, and a folder of the member's own.
  const QelWord group = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, QelWord{0x10029}, "old.group");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, news, group), 0u);
  // The length 10 is the nine characters of "old.group" and the NUL.
  Org(MSG_ORG_WRITE_DATA, group, "old.group", QelWord{10});
  // This folder has neither the 0x10029 word nor a stored group name, though it sits beside the
  // other one under "Newsgroups".
  const QelWord mine = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, QelWord{0}, "Mine");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, news, mine), 0u);

  const QelWord a = File("old.group");
  ASSERT_NE(a, 0u);
  EXPECT_EQ(Org(MSG_ORG_PARENT, a), group);  // the same folder, moved
  EXPECT_EQ(FolderPathOf(a), std::string(kBase) + "\\old.group");

  const QelWord b = File("Mine");
  ASSERT_NE(b, 0u);
  // A posting to a group of the same name gets a new folder below the base instead of taking over
  // the member's.
  EXPECT_NE(Org(MSG_ORG_PARENT, b), mine);
  EXPECT_EQ(FolderPathOf(b), std::string(kBase) + "\\Mine");
  EXPECT_EQ(Org(MSG_ORG_PARENT, mine), news);  // stays where the member put it
}

TEST_F(Postings, RepliesJoinTheirThread) {
  const QelWord first = File("alt.test", "Lunch");
  const QelWord second = File("alt.test", "Re: Lunch");
  const QelWord third = File("alt.test", "Re: Lunch");
  const QelWord other = File("alt.test", "Dinner");
  const std::string group = std::string(kBase) + "\\alt.test";
  // The paths are read after all four are filed. "Dinner" shows that a posting without a reply
  // stays in the group folder, so the first "Lunch" was moved into the thread folder when its
  // reply came. The folder's name leaves out the "Re: ".
  EXPECT_EQ(FolderPathOf(first), group + "\\Lunch");
  EXPECT_EQ(FolderPathOf(second), group + "\\Lunch");
  EXPECT_EQ(FolderPathOf(third), group + "\\Lunch");
  EXPECT_EQ(FolderPathOf(other), group);
  // The group folder starts with its "Create New Posting" entry.
  const std::vector<QelWord> children = Children(FindPath(group.c_str()));
  ASSERT_FALSE(children.empty());
  EXPECT_EQ(ItemKind(children[0]), uint32_t{MAIL_KIND_NEW_POSTING});
}

TEST_F(Postings, AFollowUpToPosterBecomesAMailToTheAuthor) {
  struct Case {
    // An empty value leaves the Followup-To line out of the header altogether.
    const char* followUpTo;
    uint32_t form;  // opened
  } cases[] = {{"poster", 0x00201215}, {"", 0x00201237}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.followUpTo);
    MailRecord* r = MailNew();
    r->mailKind = 5;
    std::string header = "Newsgroups: alt.test\r\nSubject: Question\r\nFrom: Ann Lee <ann@example.com>\r\n"
                         "Date: 03/01/1997\r\nMessage-ID: <1@example.com>\r\n";
    if (*c.followUpTo != 0) header += std::string("Followup-To: ") + c.followUpTo + "\r\n";
    MailAddPiece(r, PART_POSTING_HEADER, header.c_str(), static_cast<uint32_t>(header.size() + 1));
    const QelWord item = FilePosting(r);
    MailFree(r);
    ASSERT_NE(item, 0u);
    const uint32_t window = WindowAdd(item);
    // Forgets the forms opened so far, so that the last one recorded below comes from this
    // follow-up.
    Display().opened.clear();
    FollowUp(DisplayFake::ObjectOf(window, 0), 34);
    ASSERT_FALSE(Display().opened.empty());
    EXPECT_EQ(Display().opened.back(), c.form);
    if (c.form == 0x00201215) {
      // Only the bare address is filled in; the name "Ann Lee" and the angle brackets are left
      // out.
      EXPECT_EQ(Display().Text(c.form, 3), "ann@example.com");
    }
    WindowRemove(window);
  }
}

// Has no SetUp of its own, because the test must have its host running and be signed on before it
// rebuilds the folders.
class PostingsOnline : public MailWorld {};

TEST_F(PostingsOnline, WaitingPostingsGoAsYpAndAreKeptAmongTheSentOnes) {
  conntest::HostPeer host("mailbox " + std::string(QEL_TEST_DATA_DIR) + "/mail\n");
  Start();
  SignOn(host.port());
  RebuildFolders();
  SetRecord(80, 0);  // no unread postings fetched
  SetRecord(81, 1);
  SetRecord(82, 1);
  const QelWord waiting = FindPath("Newsgroups\\Postings Waiting To Be Sent");
  ASSERT_NE(waiting, 0u);
  MailRecord* r = MailNew();
  r->mailKind = 5;
  r->to = TextCopy("alt.test");
  r->subject = TextCopy("Hello group");
  const std::string header = "Newsgroups: alt.test\r\nSubject: Hello group\r\n";
  MailAddPiece(r, PART_POSTING_HEADER, header.c_str(), static_cast<uint32_t>(header.size() + 1));
  // 13 is the twelve characters and the NUL; the text the host receives below has no NUL.
  MailAddPiece(r, PART_TEXT, "Posted text.", 13);
  const QelWord item = Org(MSG_ORG_NEW_ITEM, QelWord{MAIL_KIND_POSTING_WAITING}, QelWord{40}, "Hello group");
  ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, waiting, item), 0u);
  PackAndWrite(item, r);
  MailFree(r);
  SendWaitingPostings();
  // Sending goes on while messages are pumped, so the folders are checked only once the tool is
  // idle and holds no item to send.
  ASSERT_TRUE(PumpUntil([] { return T().state == MAIL_STATE_IDLE && T().sendItem == 0; }));
  // The host's record is waited for separately, before its fields are queried.
  ASSERT_TRUE(PumpUntil([&] { return host.Query("'yp' in [e.get('token') for e in events]") == "True"; }));
  // The transcript: field numbers (protocol 1, atom 10) and their texts
  // (protocol 3, atom 1).
  EXPECT_EQ(host.Query("[int(a[2], 16) for e in events if e.get('token')=='yp' for a in e['atoms'] if a[0]==1 and a[1]==10]"),
            "[1, 2, 5]");
  // The texts come in the order of the field numbers above: 1 is the group, 2 the subject and 5
  // the body.
  EXPECT_EQ(host.Query("[bytes.fromhex(a[2]).decode() for e in events if e.get('token')=='yp' for a in e['atoms'] if a[0]==3]"),
            "['alt.test', 'Hello group', 'Posted text.']");
  EXPECT_TRUE(Children(waiting).empty());
  const QelWord sent = FindPath("Newsgroups\\Postings You've Sent");
  ASSERT_NE(sent, 0u);
  // Together with the empty waiting folder this shows that the posting changed folders and was
  // neither lost nor doubled.
  ASSERT_EQ(Children(sent).size(), 1u);
  EXPECT_EQ(NameOf(Children(sent)[0]), "Hello group");
}

}  // namespace
}  // namespace mailtest
