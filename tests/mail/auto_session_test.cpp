// Automatic sessions against the host simulator: the runner signs each
// selected screen name on unattended (a name without a stored password is
// reported and skipped), the steps send the waiting mail, list and fetch the
// new mail, and the session ends with "LO" when scheduled or "SF" when run
// on request; low disk space stops a run; connect events cancel it.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_strings.h"
#include "mail_world.h"
#include "plat/disk.h"
#include "plat/operator.h"
#include "qel/database.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qelkeeper.h"
#include "qelpost_exports.h"

namespace mailtest {
namespace {

using namespace mail;

std::string MailDir() { return std::string(QEL_TEST_DATA_DIR) + "/mail"; }

class AutoSession : public MailWorld {
 protected:
  void TearDown() override {
    QelDiskClearFreeBytes(LoaderGetAppPath()[0]);
    MailWorld::TearDown();
  }
  // Two selected names, "bob" without a password; every step but the
  // postings and the transfer.
  void Prepare() {
    auto names = PrimeExport<void (*)(const char*)>("QelprimeSetScreenNames");
    ASSERT_NE(names, nullptr);
    names("bob\nalice");
    // Offline until the unattended sign-on (the world starts as online).
    PrimeExport<void (*)(uint16_t, QelWord)>("QelprimeSetSessionAnswer")(MSG_SESSION_IS_ONLINE, 0);
    for (const char* name : {"alice", "bob"}) PutKey(GID_MAIL_KEY_SELECTED, name, "1");
    PutKey(GID_MAIL_PASSWORDS, "alice", "s3cret");
    for (uint32_t r : {57u, 59u}) SetRecord(r, 1);
    for (uint32_t r : {58u, 60u, 80u, 81u}) SetRecord(r, 0);
    RebuildFolders();
  }
  static void AddWaitingMail(const char* subject) {
    MailRecord* r = RecordFromArguments("ann@example.com", "", subject, nullptr, "Waiting text.");
    const QelWord item = NewMailItem(MAIL_KIND_WAITING, 40, subject, 0);
    ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, FindPath("Mail\\Mail Waiting To Be Sent"), item), 0u);
    PackAndWrite(item, r);
    MailFree(r);
  }
  static bool Over() {
    auto state = PrimeExport<uint32_t (*)()>("QelprimeSessionState");
    return T().autoRunning == 0 && T().autoPending == 0 && T().state == MAIL_STATE_IDLE && state() == 0;
  }
  static std::string StatusText() {
    std::string all;
    for (const std::string& l : Display().StatusLines()) all += l + "\n";
    return all;
  }
};

TEST_F(AutoSession, ARunSignsOnTheNamesWithPasswordsAndGoesThroughItsSteps) {
  struct Case {
    bool runNow;
    const char* end;
    const char* tokens;
  } cases[] = {
      // Scheduled: the two new mails are fetched, then the last one
      // acknowledged ("m3" with atom 4 only).
      {false, "LO", "Qs mN mN m7 m3 m3 m3 LO"},
      // On request, with the same mails on the host: both are stored
      // already, only the acknowledgement goes.
      {true, "SF", "Qs mN mN m7 m3 SF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    conntest::HostPeer host("mailbox " + MailDir() + "\nmaillist new 101 103\n");
    Start();
    host.UseAsHost();
    Prepare();
    AddWaitingMail("Sent unattended");
    StartAutoSession(c.runNow);
    ASSERT_TRUE(PumpUntil(Over)) << StatusText();
    // The waiting mail went (header, then parts), the new mail was listed
    // and fetched; the session ended as its kind asks.
    EXPECT_EQ(host.Query("' '.join(e['token'] for e in events if e['event'] == 'in')"), c.tokens);
    EXPECT_EQ(host.Query("[e['name'] for e in events if e['event'] == 'signon']"), "['alice']");
    EXPECT_EQ(host.Query("events[-1]['event'] + ' ' + events[-1]['by']"), "closed host");
    char name[64], password[64];
    auto unattended = PrimeExport<uint32_t (*)(char*, uint32_t, char*, uint32_t)>("QelprimeUnattendedSignOn");
    EXPECT_EQ(unattended(name, sizeof name, password, sizeof password), 1u);
    EXPECT_STREQ(name, "alice");
    EXPECT_STREQ(password, "s3cret");
    EXPECT_TRUE(Children(FindPath("Mail\\Mail Waiting To Be Sent")).empty());
    const std::string text = StatusText();
    EXPECT_NE(text.find("no password is stored for bob"), std::string::npos) << text;
    Stop();
  }
}

TEST_F(AutoSession, AttachedFilesAndTheTransferGoThroughTheTransferService) {
  // Mail 103 carries an attached file; the run fetches it and then hands
  // over to the transfer service, whose file events lead it on.
  conntest::HostPeer host("mailbox " + MailDir() + "\nmaillist new 101 103\n");
  Start();
  host.UseAsHost();
  Prepare();
  for (uint32_t r : {58u, 60u}) SetRecord(r, 1);
  auto count = KeeperExport<uint32_t (*)()>("QelkeeperTransferCallCount");
  auto get = KeeperExport<uint32_t (*)(uint32_t, QelkeeperTransferCall*)>("QelkeeperGetTransferCall");
  auto post = KeeperExport<void (*)(uint16_t)>("QelkeeperPostFileEvent");
  ASSERT_TRUE(count != nullptr && get != nullptr && post != nullptr);
  auto calls = [&] {
    std::string all;
    QelkeeperTransferCall call;
    for (uint32_t i = 0; get(i, &call) != 0; ++i) all += std::to_string(call.msg) + " ";
    return all;
  };
  StartAutoSession(false);
  // The file is asked for from the transfer service and from the host.
  ASSERT_TRUE(PumpUntil([&] { return host.Query("[e['hex'] for e in events if e.get('token')=='ek']") != "[]"; }, 60000))
      << host.Query("' '.join(e['token'] for e in events if e['event'] == 'in')") << "\n" << StatusText();
  EXPECT_EQ(calls(), "11 ");
  QelkeeperTransferCall fetch;
  ASSERT_EQ(get(0, &fetch), 1u);
  MailRecord* stored = UnpackItem(Org(MSG_ORG_FIND_CHILD, FindPath("Mail\\Incoming/Saved Mail"), QelWord{0}, 103));
  ASSERT_NE(stored, nullptr);
  const MailPiece* file = FindAttachment(stored);
  ASSERT_NE(file, nullptr);
  // The service keeps the fields and the subject up to its terminator.
  std::vector<uint8_t> sent =
      MailFileRequestBytes(103, AttachGet32(file, ATTACH_SIZE), AttachGet32(file, ATTACH_VALUE24), "The report");
  sent.resize(39 + strlen("The report") + 1);
  EXPECT_EQ(std::vector<uint8_t>(fetch.request, fetch.request + fetch.length), sent);
  MailFree(stored);
  EXPECT_EQ(Send(SVC_XFER, MSG_XFER_IS_ACTIVE), 1u);
  EXPECT_EQ(T().state, MAIL_STATE_GET_FILES);
  // The file arrived: the transfer continues and starts (a scheduled run
  // does not ask it to run); its end ends the session with "LO".
  post(12);
  ASSERT_TRUE(PumpUntil([&] { return calls() == "11 3 1 "; })) << calls();
  EXPECT_EQ(T().state, MAIL_STATE_TRANSFER);
  post(20);
  ASSERT_TRUE(PumpUntil(Over)) << StatusText();
  EXPECT_EQ(host.Query("' '.join(e['token'] for e in events if e['event'] == 'in')"), "Qs m7 m3 m3 m3 ek LO");
  EXPECT_EQ(calls(), "11 3 1 ");
}

TEST_F(AutoSession, AFailedFileEndsTheSession) {
  conntest::HostPeer host("mailbox " + MailDir() + "\nmaillist new 103\n");
  Start();
  host.UseAsHost();
  Prepare();
  SetRecord(58, 1);
  StartAutoSession(true);
  ASSERT_TRUE(PumpUntil([&] { return T().state == MAIL_STATE_GET_FILES; }));
  KeeperExport<void (*)(uint16_t)>("QelkeeperPostFileEvent")(13);
  ASSERT_TRUE(PumpUntil(Over)) << StatusText();
  EXPECT_EQ(host.Query("' '.join(e['token'] for e in events if e['event'] == 'in')"), "Qs m7 m3 m3 ek SF");
}

TEST_F(AutoSession, UnreadPostingsAreFetchedOneByOneAndFiledByGroupAndThread) {
  conntest::HostPeer host("mailbox " + std::string(QEL_TEST_DATA_DIR) + "/news\nmaillist unread 301 302 303\n");
  Start();
  host.UseAsHost();
  Prepare();
  for (uint32_t r : {80u, 81u, 82u}) SetRecord(r, 1);
  StartAutoSession(true);
  ASSERT_TRUE(PumpUntil(Over, 60000)) << StatusText();
  // The list, then each posting by its id (atom 14).
  EXPECT_EQ(host.Query("' '.join(e['token'] for e in events if e['event'] == 'in' and e['token'][0] == 'y')"),
            "yn yo yo yo");
  EXPECT_EQ(host.Query("[int(a[2], 16) for e in events if e.get('token')=='yo' for a in e['atoms'] if a[1]==14]"),
            "[301, 302, 303]");
  EXPECT_TRUE(Children(Folder("%news")).empty());
  // Filed below "Incoming/Saved Postings": the reply joins its question in
  // a thread folder; a group's path of two levels makes two folders.
  const QelWord group = FindPath("Newsgroups\\Incoming/Saved Postings\\alt.test");
  ASSERT_NE(group, 0u);
  const QelWord thread = FindPath("Newsgroups\\Incoming/Saved Postings\\alt.test\\Question");
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(ChildNames(thread), (std::vector<std::string>{"Question", "Re: Question"}));
  const QelWord nested = FindPath("Newsgroups\\Incoming/Saved Postings\\comp\\lang");
  ASSERT_NE(nested, 0u);
  EXPECT_EQ(ChildNames(nested).back(), "Hello");
  // The stored posting keeps its header lines and its text.
  MailRecord* r = UnpackItem(Children(thread)[1]);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mailKind, 5);
  std::string header, text;
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    const std::string data(reinterpret_cast<const char*>(p->data), strnlen(reinterpret_cast<const char*>(p->data), p->length));
    if (p->kind == PART_POSTING_HEADER) header += data;
    if (p->kind == PART_TEXT) text += data;
  }
  MailFree(r);
  EXPECT_NE(header.find("Message-ID: <302@news.example.com>\r\n"), std::string::npos) << header;
  EXPECT_EQ(header.find("X-Mail-Id"), std::string::npos) << header;
  EXPECT_NE(text.find("Forty-two."), std::string::npos) << text;
}

TEST_F(AutoSession, EscapeDuringAFetchEndsTheRunAndTakesNoFurtherName) {
  // Mail 108 pauses before its text: Escape lands while it arrives.
  conntest::HostPeer host("mailbox " + MailDir() + "\nmaillist new 108\n");
  Start();
  host.UseAsHost();
  Prepare();
  PrimeExport<void (*)(const char*)>("QelprimeSetScreenNames")("alice\ncarl");
  PutKey(GID_MAIL_KEY_SELECTED, "carl", "1");
  PutKey(GID_MAIL_PASSWORDS, "carl", "0ther");
  StartAutoSession(false);
  ASSERT_TRUE(PumpUntil([&] { return host.Query("[e['token'] for e in events if e['event']=='in'][-1:]") == "['m3']"; },
                        60000))
      << StatusText();
  Broadcast(NOTIFY_HOTKEY, {0, 0x1B});
  ASSERT_TRUE(PumpUntil(Over, 60000)) << StatusText();
  PumpUntil([] { return false; }, 2500);  // no further name is signed on after the line closed
  EXPECT_EQ(host.Query("[e['name'] for e in events if e['event'] == 'signon']"), "['alice']");
  EXPECT_EQ(host.Query("' '.join(e['token'] for e in events if e['event'] == 'in')"), "Qs m7 m3 LO");
  EXPECT_NE(StatusText().find("Automatic Qel was cancelled."), std::string::npos) << StatusText();
  EXPECT_EQ(Org(MSG_ORG_IS_STORED, Org(MSG_ORG_FIND_CHILD, FindPath("Mail\\Incoming/Saved Mail"), QelWord{0}, 108)),
            0u);
}

// The requests the tool makes, as the request service gets them.
struct SeenRequest {
  uint32_t msg;
  std::vector<QelWord> args;
};
std::vector<SeenRequest> g_seenRequests;
QelWord SeeRequests(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  g_seenRequests.push_back({msg, std::vector<QelWord>(args, args + nargs)});
  return 0;
}
// The numbers of every request with that token, by atom.
std::vector<std::map<uint32_t, uint32_t>> RequestsWithToken(const char* token) {
  std::vector<std::map<uint32_t, uint32_t>> out;
  std::map<QelWord, size_t> open;  // handle -> index in out
  const QelWord word = (static_cast<uint8_t>(token[0]) << 8) | static_cast<uint8_t>(token[1]);
  for (const SeenRequest& r : g_seenRequests) {
    if (r.msg == MSG_REQUEST_SET_TOKEN && r.args.size() >= 2 && r.args[1] == word) {
      open[r.args[0]] = out.size();
      out.emplace_back();
    } else if (r.msg == MSG_REQUEST_ADD_NUMBER && r.args.size() >= 4 && open.count(r.args[0]) != 0) {
      out[open[r.args[0]]][static_cast<uint32_t>(r.args[3])] = static_cast<uint32_t>(r.args[1]);
    }
  }
  return out;
}

TEST_F(AutoSession, AFetchedMailIsAcknowledgedOnlyOnceStored) {
  Start();
  Prepare();
  const QelWord incoming = FindPath("Mail\\Incoming/Saved Mail");
  ASSERT_NE(incoming, 0u);
  ToolRegister(TOOL_CLASS_MSG, SVC_REQUEST, SeeRequests, "see", 1);
  struct Case {
    const char* what;
    bool diskFull;
    bool tooLarge;  // one part more than a mail holds
    uint32_t line;  // the status line that says why
    bool ends;      // the session ends (else the next mail is fetched)
  } cases[] = {
      {"the disk full", true, false, kStrNotSaved, true},
      {"a mail over the limits", false, true, kStrTooLarge, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two listed new mails, the first one being fetched (the folder puts
    // new children first).
    for (QelWord item : Children(incoming)) Org(MSG_ORG_DELETE, item);
    for (uint32_t id : {102u, 101u}) {
      ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, incoming, NewMailItem(MAIL_KIND_LISTED, 40, "listed", id)), 0u);
    }
    T().autoRunning = 1;
    T().autoPending = 1;
    SetState(MAIL_STATE_LIST_NEW);
    ASSERT_EQ(ItemData1(Children(incoming)[0]), 101u);
    T().autoSession.fetchItem = Children(incoming)[0];
    T().autoSession.lastStoredId = 0;
    MailRecord* r = RecordFromArguments("ann@example.com", "", "Fetched", nullptr, "Text.");
    r->mailId = 101;
    for (uint32_t i = 0; c.tooLarge && i <= kMaxMailParts; ++i) MailAddPiece(r, PART_TEXT, "x", 1);
    g_seenRequests.clear();
    if (c.diskFull) QelDiskFailWritesAfter(0, QEL_DISK_FAIL_STICKY);
    FetchedMailEnded(r);
    QelDiskClearWriteFailure();
    MailFree(r);
    // Never acknowledged (atom 4 of a read request), and left new on the
    // host ("m2" with 2).
    for (const auto& read : RequestsWithToken("m3")) EXPECT_EQ(read.count(4), 0u);
    const auto marks = RequestsWithToken("m2");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].at(43), 101u);
    EXPECT_EQ(marks[0].at(44), 2u);
    EXPECT_NE(StatusText().find(MailString(c.line)), std::string::npos) << StatusText();
    EXPECT_EQ(Org(MSG_ORG_FIND_CHILD, incoming, QelWord{0}, QelWord{101}), 0u);
    if (c.ends) {
      EXPECT_EQ(T().autoRunning, 0u);
      EXPECT_EQ(T().autoPending, 0u);
      EXPECT_EQ(T().state, MAIL_STATE_IDLE);
      EXPECT_TRUE(Children(incoming).empty());
    } else {
      // The next mail is fetched.
      const auto reads = RequestsWithToken("m3");
      ASSERT_EQ(reads.size(), 1u);
      EXPECT_EQ(reads[0].at(43), 102u);
      EXPECT_EQ(T().state, MAIL_STATE_LIST_NEW);
      EndSession(false, false);
      T().autoPending = 0;
    }
  }
  ToolUnRegister(TOOL_CLASS_MSG, SVC_REQUEST, SeeRequests);
}

// A fetched posting that cannot be kept is not lost without a word: the
// member is told, and a full disk stops the run instead of fetching the
// next posting; one too large to keep is skipped and the next fetched. A
// posting that is kept fetches the next one.
TEST_F(AutoSession, AFetchedPostingThatCannotBeKeptIsToldAndAFullDiskStopsTheRun) {
  Start();
  Prepare();
  ToolRegister(TOOL_CLASS_MSG, SVC_REQUEST, SeeRequests, "see", 1);
  struct Case {
    const char* what;
    bool diskFull;
    bool tooLarge;
    const char* line;  // the status line that says why ("" none)
    bool ends;         // the session ends (else the next posting is fetched)
  } cases[] = {
      {"kept", false, false, "", false},
      {"the disk full", true, false, MailString(kStrNotSaved), true},
      {"too large to keep", false, true, MailString(kStrTooLarge), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Display().texts.erase({0x002000F1, 1});  // the status lines so far
    const QelWord news = TemporaryFolder("news", true);
    ASSERT_NE(news, 0u);
    for (QelWord item : Children(news)) Org(MSG_ORG_DELETE, item);
    const QelWord entry = Org(MSG_ORG_NEW_ITEM, QelWord{13}, QelWord{128}, "Next posting");
    Org(MSG_ORG_SET_DATA1, entry, QelWord{302});
    ASSERT_NE(Org(MSG_ORG_APPEND_CHILD, news, entry), 0u);
    T().autoRunning = 1;
    T().autoPending = 1;
    SetState(MAIL_STATE_NEWS);
    MailRecord* r = MailNew();
    r->mailKind = 5;
    r->folderName = TextCopy("alt.kept");
    const char header[] = "Subject: Fetched\r\nFrom: bob@example.com\r\nDate: 03/02/1997\r\n";
    MailAddPiece(r, PART_POSTING_HEADER, header, sizeof header - 1);
    for (uint32_t i = 0; c.tooLarge && i <= kMaxMailParts; ++i) MailAddPiece(r, PART_TEXT, "x", 1);
    g_seenRequests.clear();
    if (c.diskFull) QelDiskFailWritesAfter(0, QEL_DISK_FAIL_STICKY);
    PostingEnded(r);
    QelDiskClearWriteFailure();
    MailFree(r);
    const QelWord group = FindPath("Newsgroups\\Incoming/Saved Postings\\alt.kept");
    if (*c.line == 0) {
      ASSERT_NE(group, 0u);
      EXPECT_EQ(ChildNames(group).back(), "Fetched");
    } else {
      EXPECT_NE(StatusText().find(c.line), std::string::npos) << StatusText();
    }
    if (c.ends) {
      EXPECT_NE(StatusText().find(MailString(kStrDiskFullAuto)), std::string::npos) << StatusText();
      EXPECT_TRUE(RequestsWithToken("yo").empty());
      EXPECT_EQ(T().autoRunning, 0u);
      EXPECT_EQ(T().autoPending, 0u);
      EXPECT_EQ(T().state, MAIL_STATE_IDLE);
    } else {
      const auto fetches = RequestsWithToken("yo");
      ASSERT_EQ(fetches.size(), 1u);
      EXPECT_EQ(fetches[0].at(14), 302u);
      EndSession(false, false);
      T().autoPending = 0;
    }
    if (group != 0) Org(MSG_ORG_DELETE, group);
  }
  ToolUnRegister(TOOL_CLASS_MSG, SVC_REQUEST, SeeRequests);
}

TEST_F(AutoSession, LowDiskSpaceStopsARunBeforeItSignsOn) {
  Start();
  Prepare();
  // Below the three megabytes a run needs, above what the database asks.
  QelDiskSetFreeBytes(LoaderGetAppPath()[0], 2900000);
  QelOperatorReset();
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDOK);
  StartAutoSession(false);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box;
  QelOperatorLogEntry(0, &box);
  EXPECT_NE(std::string(box.text).find("not enough free disk space"), std::string::npos) << box.text;
  EXPECT_EQ(T().autoRunning, 0u);
  EXPECT_EQ(T().autoPending, 0u);
  auto unattended = PrimeExport<uint32_t (*)(char*, uint32_t, char*, uint32_t)>("QelprimeUnattendedSignOn");
  EXPECT_EQ(unattended(nullptr, 0, nullptr, 0), 0u);
}

TEST_F(AutoSession, ConnectEventsOneAndThreeCancelARun) {
  struct Case {
    uint32_t event;
    QelWord a, b;
    bool cancels;
  } cases[] = {
      {1, 0, 0, true},   // the connection failed
      {1, 0, 1, false},  // failed, a further attempt runs
      {3, 1, 0, true},   // the line closed during the run
      {3, 0, 0, false},  // closed, not during a run
  };
  Start();
  Prepare();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.event) + " " + std::to_string(c.b));
    T().autoRunning = 1;
    T().autoPending = 1;
    DiceNotifyHandler(c.event, c.a, c.b);
    EXPECT_EQ(T().autoRunning == 0 && T().autoPending == 0, c.cancels);
    T().autoRunning = 0;
    T().autoPending = 0;
  }
  // The member's cancel ends a run the same way and says so.
  T().autoRunning = 1;
  T().autoPending = 1;
  SetState(MAIL_STATE_LIST_NEW);
  Mip(MSG_MIP_CANCEL_AUTO);
  EXPECT_EQ(T().autoRunning, 0u);
  EXPECT_EQ(T().autoPending, 0u);
  EXPECT_EQ(T().state, MAIL_STATE_IDLE);
  EXPECT_NE(StatusText().find("Your Automatic Qel session has been cancelled."), std::string::npos) << StatusText();
}

TEST_F(AutoSession, AttachedFilesAreAskedForWithExactBytes) {
  conntest::HostPeer host("mailbox " + MailDir() + "\n");
  Start();
  SignOn(host.port());
  // "ek": the mail id and value24 high byte first, four zero bytes.
  SendFileTakePacket(0x01020304, 0xA0B0C0D0);
  ASSERT_TRUE(PumpUntil([&] { return host.Query("[e['hex'] for e in events if e.get('token')=='ek']") != "[]"; }));
  EXPECT_EQ(host.Query("[e['hex'] for e in events if e.get('token')=='ek']"), "['656b01020304a0b0c0d000000000']");
  // The transfer service's MailFileRequest: little-endian words, "Mail" in
  // a 21-byte field at 18, the subject (at most 255 bytes) at 39, zeros up
  // to the 333 bytes of the service's transfer record it is read as.
  const std::vector<uint8_t> request = MailFileRequestBytes(0x01020304, 5000, 7, "Report");
  const uint8_t want[] = {4, 3, 2, 1, 0x88, 0x13, 0, 0, 7, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'M', 'a', 'i', 'l', 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'R', 'e', 'p', 'o', 'r', 't', 0};
  std::vector<uint8_t> whole(std::begin(want), std::end(want));
  whole.resize(333, 0);
  EXPECT_EQ(request, whole);
  EXPECT_EQ(MailFileRequestBytes(1, 1, 1, std::string(400, 's').c_str()).size(), 333u);
  const std::vector<uint8_t> longest = MailFileRequestBytes(1, 1, 1, std::string(400, 's').c_str());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(longest.data()) + 39), std::string(255, 's'));
}

}  // namespace
}  // namespace mailtest
