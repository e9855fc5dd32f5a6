// Filing received mail: a test tool's filter claims a mail into a folder it
// names in a 256-byte field; a name that leaves "Mail" files the mail in
// the default folder; a received mail is never filed twice; the filtering
// of an automatic session's mails reports all of them.
#include <cstring>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_world.h"
#include "qel/services.h"

namespace mailtest {
namespace {

using namespace mail;

// A filter callback registered with the mail tool plays the part of another tool: it claims a mail
// by naming a folder and is told later which item was filed. Each test sets the claim in globals,
// hands records to the filing code and then checks the folder the items ended up in. The globals
// outlive a test, so the setup resets the list and the switch, and the teardown takes the callback
// out again.
const char kDefault[] = "Mail\\Incoming/Saved Mail";

char g_claim[256];
bool g_claims = false;
std::vector<QelWord> g_filed;
// Called at more than one stage. Once a mail is filed it only notes the item; before that,
// returning 1 claims the mail for the folder copied into the record, and 0 leaves it alone.
QelWord Claim(MailFilterRecord* r) {
  if (r->stage == MAIL_FILTER_FILED) {
    g_filed.push_back(r->item);
    return 0;
  }
  if (!g_claims) return 0;
  // Copies the whole field and not a string, so that a name without a terminating zero reaches the
  // filing code unchanged.
  std::memcpy(r->folder, g_claim, sizeof r->folder);
  return 1;
}

class Filing : public MailWorld {
 protected:
  void SetUp() override {
    MailWorld::SetUp();
    Start();
    RebuildFolders();
    const QelWord work = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, QelWord{ORG_FLAG_FOLDER}, "Work");
    ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, FindPath("Mail"), work), 0u);
    SetRecord(76, 1);  // received mail is filed
    Mip(MSG_MIP_ADD_CALLBACK, QelWord{1}, reinterpret_cast<QelWord>(&Claim));
    g_filed.clear();
    g_claims = false;
  }
  void TearDown() override {
    // The same number and function as at registration, while the tool is still running.
    Mip(MSG_MIP_REMOVE_CALLBACK, QelWord{1}, reinterpret_cast<QelWord>(&Claim));
    MailWorld::TearDown();
  }
  // The caller frees the record. The part's length of 5 counts the zero after "text".
  static MailRecord* Mail(uint32_t id) {
    MailRecord* r = MailNew();
    r->mailId = id;
    r->from = TextCopy("ann@example.com");
    r->subject = TextCopy(("Mail " + std::to_string(id)).c_str());
    r->date = TextCopy("03/01/1997");
    MailAddPiece(r, PART_TEXT, "text", 5);
    return r;
  }
};

TEST_F(Filing, AClaimingFilterNamesAFolderBelowMailOrTheDefaultIsTaken) {
  struct Case {
    const char* label;
    std::string name;
    const char* folder;
  } cases[] = {
      {"a folder of Mail", "Work", "Mail\\Work"},
      {"one that does not exist", "Missing", kDefault},
      {"climbing out", "..\\Newsgroups", kDefault},
      {"climbing out through a folder", "Work\\..\\..\\Newsgroups", kDefault},
      {"from the root", "\\Newsgroups", kDefault},
      {"an empty part", "Work\\\\", kDefault},
      {"empty", "", kDefault},
      {"a field without its zero", std::string(256, 'W'), kDefault},
  };
  uint32_t id = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::memset(g_claim, 0, sizeof g_claim);
    // Shorter names are followed by the zeros set above; the one of 256 characters fills the field
    // and leaves no zero.
    std::memcpy(g_claim, c.name.data(), c.name.size() < sizeof g_claim ? c.name.size() : sizeof g_claim);
    g_claims = true;
    g_filed.clear();
    // Every case takes a new id, 701 to 708, because a mail that was already filed would not be
    // filed again.
    MailRecord* r = Mail(++id);
    FileCopy(r, true, 0);
    MailFree(r);
    ASSERT_EQ(g_filed.size(), 1u);
    EXPECT_EQ(FolderPathOf(g_filed[0]), c.folder);
  }
}

TEST_F(Filing, AReceivedMailIsNeverFiledTwice) {
  for (int i = 0; i < 2; ++i) {
    MailRecord* r = Mail(900);
    FileCopy(r, true, 0);
    MailFree(r);
  }
  EXPECT_EQ(g_filed.size(), 1u);
  EXPECT_EQ(Children(FindPath(kDefault)).size(), 1u);
}

TEST_F(Filing, FilteringFortyOneMailsMovesThemAllAndCountsThemAll) {
  const QelWord fetched = FindPath(kDefault);
  ASSERT_NE(fetched, 0u);
  QelWord collection = 0;
  for (uint32_t i = 0; i < 41; ++i) {
    MailRecord* r = Mail(1000 + i);
    const QelWord item = NewMailItem(MAIL_KIND_LISTED, 40, r->subject, r->mailId);
    ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, fetched, item), 0u);
    PackAndWrite(item, r);
    MailFree(r);
    // Each call takes the collection so far, 0 for the first, and its result is carried into the
    // next.
    collection = Org(MSG_ORG_NEW_VIEW_NODE, collection, item);
  }
  T().autoSession.filterCollection = collection;
  std::strcpy(g_claim, "Work");
  g_claims = true;
  FilterCollection();
  EXPECT_EQ(T().autoSession.filterCollection, 0u);
  EXPECT_EQ(Children(FindPath("Mail\\Work")).size(), 41u);
  EXPECT_TRUE(Children(fetched).empty());
  std::string all;
  for (const std::string& l : Display().StatusLines()) all += l + "\n";
  const size_t start = all.find("Filtering Mail, 41 Messages to Filter");
  const size_t forty = all.find("40 Messages left to Filter");
  const size_t twenty = all.find("20 Messages left to Filter");
  const size_t done = all.find("Filtering Mail Complete");
  EXPECT_NE(start, std::string::npos) << all;
  // npos is the largest value, so a missing earlier line already breaks the chain of comparisons;
  // only done needs its own test, as twenty < npos would hold. The counts fall from 41 to 40 after
  // one mail and to 20 after 21.
  EXPECT_TRUE(start < forty && forty < twenty && twenty < done && done != std::string::npos) << all;
}

}  // namespace
}  // namespace mailtest
