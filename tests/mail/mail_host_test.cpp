// End to end with the host simulator: the client signs on over the network
// device, asks for its mail lists and mails, and the host answers from the
// RFC 5322 messages of tests/data/mail; what the client stored is read back
// after the store is reopened and compared with what Python's email package
// reads from the same messages.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_strings.h"
#include "mail_world.h"
#include "outside_calls.h"
#include "plat/operator.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/wait_state.h"

namespace mailtest {
namespace {

using namespace mail;

std::string MailDir() { return std::string(QEL_TEST_DATA_DIR) + "/mail"; }

class MailHost : public MailWorld {
 protected:
  // A command of a form bound to a local stream (MIP_ACTION).
  void Command(uint32_t command) {
    Deliver(++sid_, Atoms().Start(ATOM_PROTO_MIP).Number(ATOM_PROTO_MIP, 29, command).End());
  }
  // Lists a folder and waits for the host's list to be stored.
  void ListFolder(uint32_t command) {
    Command(command);
    ASSERT_EQ(T().state, MAIL_STATE_LIST_FOLDER);
    ASSERT_TRUE(PumpUntil([] { return T().state == MAIL_STATE_IDLE; })) << "no list for command " << command;
  }
  // What the client's read request asks: the mail, new.
  static void Read(uint32_t mailId) {
    TurnWaitOn();
    const QelWord h = Send(SVC_REQUEST, MSG_REQUEST_NEW, QelWord{0}, QelWord{159}, QelWord{17});
    Send(SVC_REQUEST, MSG_REQUEST_SET_TOKEN, h, QelWord{'m' * 256 + '3'});
    Send(SVC_REQUEST, MSG_REQUEST_ADD_NUMBER, h, QelWord{mailId}, QelWord{4}, QelWord{43}, QelWord{17});
    Send(SVC_REQUEST, MSG_REQUEST_ADD_NUMBER, h, QelWord{1}, QelWord{4}, QelWord{49}, QelWord{17});
    Send(SVC_REQUEST, MSG_REQUEST_SEND, h);
  }
  static std::vector<uint32_t> Ids(QelWord folder) {
    std::vector<uint32_t> ids;
    for (QelWord c : Children(folder)) ids.push_back(ItemData1(c));
    return ids;
  }
  uint32_t sid_ = 500;
};

TEST_F(MailHost, ListsFromTheHostBecomeTheTemporaryFoldersAndTheMailboxAsksOnce) {
  conntest::HostPeer host("mailbox " + MailDir() +
                          "\n"
                          "maillist new 101 102 103 104 106\n"
                          "maillist new 101 103 104 106\n"
                          "maillist new 101 103 101 104 106\n"
                          "maillist old 105 102\n"
                          "maillist sent 201\n");
  Start();
  SignOn(host.port());
  Mip(MSG_MIP_OPEN_MAILBOX);
  ListFolder(47);
  const QelWord folder = Folder("%newmail");
  EXPECT_EQ(Ids(folder), (std::vector<uint32_t>{101, 102, 103, 104, 106}));
  EXPECT_EQ(NameOf(Children(folder)[0]), "03/07/97\tann.lee@exampl\tLunch on Friday");
  EXPECT_EQ(ItemData2(Children(folder)[2]), uint32_t{MAIL_FLAG_FILE});
  EXPECT_EQ(ItemData2(Children(folder)[4]), uint32_t{MAIL_FLAG_PICTURES});
  const std::vector<QelWord> first = Children(folder);
  ListFolder(47);  // 102 is gone on the host
  EXPECT_EQ(Ids(folder), (std::vector<uint32_t>{101, 103, 104, 106}));
  EXPECT_EQ(Children(folder)[1], first[2]);
  ListFolder(47);  // 101 listed twice
  EXPECT_EQ(Ids(folder), (std::vector<uint32_t>{101, 103, 104, 106}));
  ListFolder(48);
  EXPECT_EQ(Ids(Folder("%oldmail")), (std::vector<uint32_t>{105, 102}));
  for (QelWord item : Children(Folder("%oldmail"))) EXPECT_EQ(ItemData2(item), uint32_t{MAIL_FLAG_READ});
  ListFolder(49);
  ASSERT_EQ(Ids(Folder("%outmail")), std::vector<uint32_t>{201});
  EXPECT_EQ(NameOf(Children(Folder("%outmail"))[0]), "03/07/97\tann.lee@exampl\tRe: Lunch on Friday");
  EXPECT_EQ(ItemData2(Children(Folder("%outmail"))[0]), uint32_t{MAIL_FLAG_SENT});
  // What the host received: the requests, and the advertisement request
  // once, after the first list.
  ASSERT_TRUE(PumpUntil([&] { return host.Query("len([e for e in events if e['event']=='in'])") == "7"; }));
  EXPECT_EQ(host.Query("' '.join(e['token'] for e in events if e['event']=='in')"), "Qs m7 aS m7 m7 m9 m8");
  EXPECT_EQ(host.Query("[e['atoms'] for e in events if e.get('token')=='aS']"),
            "[[[0, 14, '353030303030302c313131'], [1, 9, '00291497']]]");
  EXPECT_EQ(host.Query("[e['atoms'] for e in events if e.get('token')=='m7'][0]"), "[]");
}

// The stored record as JSON for check_stored.py: texts and part data as
// Latin-1 characters.
std::string Json(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    char esc[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
std::string JsonList(const char* list) {
  std::string out = "[";
  const std::string text = list != nullptr ? list : "";
  size_t at = 0;
  while (!text.empty()) {
    const size_t end = text.find("\n ", at);
    if (out.size() > 1) out += ", ";
    out += Json(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out + "]";
}
std::string JsonRecord(const MailRecord* r) {
  auto text = [](const char* t) { return Json(t != nullptr ? t : ""); };
  std::string out = "{\"id\": " + std::to_string(r->mailId) + ", \"from\": " + text(r->from) +
                    ", \"to\": " + JsonList(r->to) + ", \"cc\": " + JsonList(r->cc) + ", \"bcc\": " + JsonList(r->bcc) +
                    ", \"subject\": " + text(r->subject) + ", \"date\": " + text(r->date) + ", \"parts\": [";
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    if (p != r->parts) out += ", ";
    out += "{\"kind\": " + std::to_string(p->kind);
    if (p->kind == PART_FILE) {
      out += ", \"name\": " + Json(AttachName(p)) + ", \"size\": " + std::to_string(AttachGet32(p, ATTACH_SIZE));
    } else {
      out += ", \"data\": " + Json(std::string(reinterpret_cast<char*>(p->data), p->length));
    }
    out += "}";
  }
  return out + "]}";
}

TEST_F(MailHost, MailsReadFromTheHostAreStoredAsPythonsEmailPackageReadsThem) {
  conntest::HostPeer host("mailbox " + MailDir() + "\nmaillist new 101 102 103 104 105 106 108\n");
  Start();
  SetRecord(76, 1);  // received mail is filed
  SignOn(host.port());
  ListFolder(47);
  const std::vector<uint32_t> ids = {101, 102, 103, 104, 105, 106};
  for (uint32_t id : ids) {
    Read(id);
    const QelWord item = Org(MSG_ORG_FIND_CHILD, Folder("%newmail"), QelWord{0}, QelWord{id});
    ASSERT_TRUE(PumpUntil([&] { return Org(MSG_ORG_IS_STORED, item) != 0 && T().state == MAIL_STATE_IDLE; }))
        << "mail " << id << " not stored";
    EXPECT_EQ(UniGetWaitState(), 0u);
  }
  // The status text of mail 105, read into a window, was told in a box.
  bool told = false;
  for (int i = 0; i < QelOperatorLogCount(); ++i) {
    QelUiLogEntry box;
    QelOperatorLogEntry(i, &box);
    told = told || std::string(box.text) == "This mail is kept for 30 days.";
  }
  EXPECT_TRUE(told);
  // Escape while mail 108 arrives (its host pauses before its text): the
  // stream closes and nothing of it is stored.
  Read(108);
  ASSERT_TRUE(PumpUntil([] { return T().state == MAIL_STATE_READ; }));
  Broadcast(NOTIFY_HOTKEY, {0, 0x1B});
  ASSERT_TRUE(PumpUntil([] { return T().state == MAIL_STATE_IDLE; }));
  EXPECT_EQ(UniGetWaitState(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return host.Query("len([e for e in events if e['event']=='out'])") == "10"; }));
  PumpUntil([] { return false; }, 200);  // the rest of the paused stream arrives and is dropped
  const QelWord slow = Org(MSG_ORG_FIND_CHILD, Folder("%newmail"), QelWord{0}, QelWord{108});
  EXPECT_EQ(Org(MSG_ORG_IS_STORED, slow), 0u);
  EXPECT_EQ(Org(MSG_ORG_FIND_CHILD, Folder("Mail\\Incoming/Saved Mail"), QelWord{0}, QelWord{108}), 0u);

  // The Stashery's copies, read back after the store is reopened.
  Restart();
  const QelWord incoming = Folder("Mail\\Incoming/Saved Mail");
  ASSERT_NE(incoming, 0u);
  std::string json = "[";
  for (uint32_t id : ids) {
    MailRecord* r = UnpackItem(Org(MSG_ORG_FIND_CHILD, incoming, QelWord{0}, QelWord{id}));
    ASSERT_NE(r, nullptr) << id;
    if (json.size() > 1) json += ",\n";
    json += JsonRecord(r);
    MailFree(r);
  }
  json += "]";
  const std::string path = ::testing::TempDir() + "/stored_mail.json";
  std::ofstream(path) << json;
  EXPECT_EQ(Output("python3 '" + std::string(QEL_SOURCE_DIR) + "/tests/mail/check_stored.py' '" + MailDir() +
                             "' '" + path + "'"),
            "");
}

TEST_F(MailHost, ReadingAListedMailFetchesMarksMovesAndDeletesOnTheHost) {
  conntest::HostPeer host("mailbox " + MailDir() + "\nmaillist new 101 103 104\n");
  Start();
  SignOn(host.port());
  Mip(MSG_MIP_OPEN_MAILBOX);
  ListFolder(47);
  const std::vector<QelWord> items = Children(Folder("%newmail"));
  ASSERT_EQ(items.size(), 3u);
  auto requests = [&] {
    return host.Query("' '.join(e['token'] for e in events if e['event']=='in' and e['token'][0]=='m')");
  };
  auto wait = [&](const std::string& tokens) {
    return PumpUntil([&] { return T().state == MAIL_STATE_IDLE && !T().displayPending && requests() == tokens; });
  };
  // An unread mail: fetched as new, then marked read.
  OpenMailItem(0, items[0], false);
  ASSERT_TRUE(wait("m7 m3 m2")) << requests();
  EXPECT_EQ(host.Query("[a for e in events if e.get('token')=='m3' for a in e['atoms'] if a[1] in (43, 49)]"),
            "[[17, 43, '00000065'], [17, 49, '00000001']]");
  EXPECT_EQ(host.Query("[e['atoms'] for e in events if e.get('token')=='m2']"),
            "[[[17, 43, '00000065'], [17, 44, '00000003']]]");
  const uint32_t window = WindowOfItem(items[0]);
  ASSERT_NE(window, 0u);
  // The next mail in the same window; then back, which is stored now.
  NextOrPrevious(DisplayFake::ObjectOf(window, 0), true);
  ASSERT_TRUE(wait("m7 m3 m2 m3 m2")) << requests();
  EXPECT_EQ(WindowItem(window), items[1]);
  NextOrPrevious(DisplayFake::ObjectOf(window, 0), false);
  EXPECT_EQ(WindowItem(window), items[0]);
  // Deleting a received mail: "m2" 4, and the window shows the next one.
  DeleteWindowMail(DisplayFake::ObjectOf(window, 0));
  ASSERT_TRUE(wait("m7 m3 m2 m3 m2 m2")) << requests();
  EXPECT_EQ(host.Query("[e['atoms'] for e in events if e.get('token')=='m2'][-1]"),
            "[[17, 43, '00000065'], [17, 44, '00000004']]");
  EXPECT_EQ(Children(Folder("%newmail")).size(), 2u);
  EXPECT_EQ(WindowItem(window), items[1]);
  // A read batch fetches the mails not stored yet, one after the other.
  ReadBatchAdd(items[2]);
  ASSERT_TRUE(PumpUntil([&] { return T().state == MAIL_STATE_IDLE && T().readBatch == 0; }));
  EXPECT_NE(Org(MSG_ORG_IS_STORED, items[2]), 0u);
}

TEST_F(MailHost, SavingAListedMailWithAFileAsksWhetherToFetchTheFile) {
  conntest::HostPeer host("mailbox " + MailDir() + "\nmaillist new 101 103\n");
  Start();
  SignOn(host.port());
  auto setActive = KeeperExport<void (*)(QelWord)>("QelkeeperSetTransferActive");
  ASSERT_NE(setActive, nullptr);
  Mip(MSG_MIP_OPEN_MAILBOX);
  ListFolder(47);
  const std::vector<QelWord> items = Children(Folder("%newmail"));
  ASSERT_EQ(items.size(), 2u);
  auto fetched = [&] { return host.Query("[e['atoms'] for e in events if e.get('token')=='eD']"); };
  const struct {
    const char* label;
    QelWord item;        // the mail shown in the reading window
    int answer;          // to the question, 0 when none is asked
    QelWord transfer;    // a transfer runs
    int boxes;           // boxes shown
    const char* asked;   // the end of the first box's text
    const char* wantFetched;
  } cases[] = {
      {"no file: told only", items[0], 0, 0, 1, "folder in your Stashery.", "[]"},
      {"a file, not fetched", items[1], IDNO, 0, 1, "download the attachment?", "[]"},
      {"a file while a transfer runs", items[1], IDYES, 1, 2, "download the attachment?", "[]"},
      {"a file fetched", items[1], IDYES, 0, 1, "download the attachment?", "[[[0, 14, '00000067']]]"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpenMailItem(0, c.item, false);
    ASSERT_TRUE(PumpUntil([&] { return T().state == MAIL_STATE_IDLE && Org(MSG_ORG_IS_STORED, c.item) != 0; }));
    // Each case saves into a folder of its own under "Mail".
    const std::string name = "Kept " + std::to_string(++n);
    const QelWord folder = Org(MSG_ORG_NEW_ITEM, QelWord{1}, QelWord{0x10029}, name.c_str());
    ASSERT_NE(Org(MSG_ORG_INSERT_CHILD, Folder("Mail"), folder), 0u);
    setActive(c.transfer);
    QelOperatorReset();
    QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, c.answer != 0 ? c.answer : IDOK);
    QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDOK);
    Mip(MSG_MIP_SAVE_TO_FOLDER, folder);
    ASSERT_EQ(QelOperatorLogCount(), c.boxes);
    QelUiLogEntry box;
    QelOperatorLogEntry(0, &box);
    const std::string text = box.text;
    EXPECT_NE(text.find("saved into the " + name + " folder"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.asked)), c.asked) << text;
    ASSERT_EQ(Children(folder).size(), 1u);
    EXPECT_EQ(ItemData1(Children(folder)[0]), ItemData1(c.item));
    // Saved again into the same folder: nothing is added, nothing asked.
    QelOperatorReset();
    Mip(MSG_MIP_SAVE_TO_FOLDER, folder);
    EXPECT_EQ(QelOperatorLogCount(), 0);
    EXPECT_EQ(Children(folder).size(), 1u);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(fetched(), c.wantFetched);
    setActive(0);
    WindowMapClear();
  }
}

TEST_F(MailHost, OfflineAMailNotStoredAsksToSignOn) {
  Start();
  auto answer = PrimeExport<void (*)(uint16_t, QelWord)>("QelprimeSetSessionAnswer");
  answer(MSG_SESSION_IS_ONLINE, 0);
  const QelWord folder = TemporaryFolder("newmail", true);
  const QelWord item = NewMailItem(MAIL_KIND_LISTED, 40, "03/07/1997\tann@example.com\tHello", 101);
  ASSERT_NE(Org(MSG_ORG_APPEND_CHILD, folder, item), 0u);
  QelOperatorReset();
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDOK);
  OpenMailItem(0, item, false);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box;
  QelOperatorLogEntry(0, &box);
  EXPECT_STREQ(box.text, MailString(kStrSignOnToView));
  EXPECT_EQ(T().state, MAIL_STATE_IDLE);
}

}  // namespace
}  // namespace mailtest
