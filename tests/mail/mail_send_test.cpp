// Sending through the real tool against the host simulator: the simulator
// rebuilds each mail from its header and parts streams as an RFC 5322
// message, and Python's email package reads back what arrived.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "mail_internal.h"
#include "mail_world.h"
#include "plat/operator.h"
#include "qel/services.h"

namespace mailtest {
namespace {

using namespace mail;

std::string MailDir() { return std::string(QEL_TEST_DATA_DIR) + "/mail"; }

// Every test here shares one rhythm: start the tool, sign on to a simulated host, send, wait for
// the send to end, then ask the host what it received. The zip test alone works without a host.
class MailSend : public MailWorld {
 protected:
  void SetUp() override {
    MailWorld::SetUp();
    // Attached files live in a short folder: names over 64 characters are
    // not sent.
    dir_ = "/tmp/qm" + std::to_string(getpid());
    // The process id in the name keeps test processes that run side by side out of each other's
    // files.
    mkdir(dir_.c_str(), 0700);
  }
  void TearDown() override {
    MailWorld::TearDown();
    Output("rm -rf '" + dir_ + "'");
  }
  // The stream is a temporary, so the file is written and closed before its path is returned. A
  // size of 0 still creates the file, which the empty-attachment case relies on.
  std::string File(const std::string& name, size_t size) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << std::string(size, 'z');
    return path;
  }
  // Sends and waits for the host's MIP_DONE to end the send.
  void SendAndWait(const std::function<void()>& send) {
    send();
    // Both conditions must hold, since an idle state with a record still in outgoing is not yet
    // the end. A failed assertion leaves only this helper; the calling test carries on with its
    // own checks.
    ASSERT_TRUE(PumpUntil([] { return T().state == MAIL_STATE_IDLE && T().outgoing == nullptr; }))
        << "the send did not end";
  }
  // The n-th mail as the host rebuilt it.
  struct SentMail {
    std::string to, cc, bcc, subject, files, forward, bodyLength, body, tokens;
  };
  // The index n counts from 0 in the order of arrival. Query evaluates a Python expression on the
  // host's side, here its script's first argument, which is passed on to check_sent.py.
  static SentMail Sent(const conntest::HostPeer& host, int n) {
    std::istringstream out(Output("python3 " + std::string(QEL_SOURCE_DIR) + "/tests/mail/check_sent.py '" +
                                  host.Query("sys.argv[1]") + "' " + std::to_string(n)));
    SentMail m;
    // The script's output is read one line per field, so this order must match the order it
    // prints. A line that is missing leaves its field empty.
    for (std::string* field : {&m.to, &m.cc, &m.bcc, &m.subject, &m.files, &m.forward, &m.bodyLength, &m.body, &m.tokens}) {
      std::getline(out, *field);
    }
    return m;
  }
  std::string dir_;
};

TEST_F(MailSend, MailsArriveAtTheHostWithWhatWasGiven) {
  conntest::HostPeer host("mailbox " + MailDir() + "\n");
  Start();
  SignOn(host.port());
  // 40,000 + 30,000 + 3 gives 70,003 bytes.
  const std::string longBody = std::string(40000, 'a') + std::string(30000, 'b') + "end";
  const std::string small = File("notes.txt", 5);
  const std::string empty = File("empty.txt", 0);
  // With its extension the name has 74 characters, over the limit of 64.
  const std::string longName = File(std::string(70, 'n') + ".txt", 3);
  struct Case {
    const char* label;
    std::string to, cc, subject, file, text;
    std::string wantSubject, wantFiles;
  } cases[] = {
      {"new mail", "ann@example.com, bob@example.com", "cy@example.com", "Lunch", "", "See you at noon.", "Lunch",
       ""},
      {"empty subject", "ann@example.com", "", "", "", "No subject here.", "(no subject)", ""},
      {"an attached file", "ann@example.com", "", "Notes", small, "Attached.", "Notes", small + ":5"},
      {"an empty file is left out", "ann@example.com", "", "Empty", empty, "Nothing.", "Empty", ""},
      {"a long file name is left out", "ann@example.com", "", "Long", longName, "Long name.", "Long", ""},
      {"an anchor", "ann@example.com", "", "Link", "", "see <A HREF=\"http://x.example/\">here</A> today", "Link",
       ""},
      {"a body over 64,000 bytes", "ann@example.com", "", "Big", "", longBody, "Big", ""},
  };
  // The n-th case is matched with the n-th mail, so each case must send exactly one, even when its
  // file is left out.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SendAndWait([&] {
      Mip(MSG_MIP_SEND, c.to.c_str(), c.cc.c_str(), c.subject.c_str(), c.file.empty() ? nullptr : c.file.c_str(),
          c.text.c_str());
    });
    const SentMail m = Sent(host, n++);
    EXPECT_EQ(m.to, c.to);
    EXPECT_EQ(m.cc, c.cc);
    EXPECT_EQ(m.subject, c.wantSubject);
    EXPECT_EQ(m.files, c.wantFiles);
    EXPECT_EQ(m.bodyLength, std::to_string(c.text.size()));
    // Only the 70,003-byte body is over this bound; for that one the length check above has to do.
    if (c.text.size() <= 1000) {
      EXPECT_EQ(m.body, c.text);
    }
  }
  // Without a limit every mail goes header first, then its parts at
  // MIP_SEND_ATTACHMENT; the long body's parts stream takes two packets.
  EXPECT_EQ(Sent(host, 0).tokens, "mN mN mN mN mN mN mN mN mN mN mN mN mN mN mN");
  const std::string lines = [] {
    std::string all;
    for (const std::string& l : Display().StatusLines()) all += l + "\n";
    return all;
  }();
  // Leaving a file out does not stop its mail, so the status lines are where the member learns of
  // it.
  EXPECT_NE(lines.find("The attached file is empty:"), std::string::npos) << lines;
  EXPECT_NE(lines.find("The name of the attached file is too long"), std::string::npos) << lines;
}

TEST_F(MailSend, ForwardsAndSmallMailsSendTheirPartsFirstUnderTheLimit) {
  conntest::HostPeer host("mailbox " + MailDir() + "\n");
  Start();
  SignOn(host.port());
  struct Case {
    const char* label;
    // The text sent below is 15 bytes long, which lies between the two limits used, 10 and 1000; 0
    // means no limit.
    uint32_t limit;
    uint32_t forwardOf;
    const char* tokens;  // of this mail
  } cases[] = {
      {"new mail under the limit", 1000, 0, "mN mN"},
      {"forward under the limit", 1000, 105, "m4 m4"},
      {"forward over the limit", 10, 105, "m4 m5"},
      {"forward without a limit", 0, 105, "m4 m5"},
  };
  std::string all;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The record keeps its value between sends, so each case sets it anew, the last one back to 0.
    SetRecord(99, c.limit);
    SendAndWait([&] {
      SetState(MAIL_STATE_SEND_ONE);
      MailRecord* r = RecordFromArguments("ann@example.com", "", "Fwd: Lunch", nullptr, "Forwarded text.");
      ASSERT_NE(r, nullptr);
      // The arguments above have no place for the forwarded mail's id, so it is set on the
      // finished record before sending.
      r->forwardOf = c.forwardOf;
      SendRecord(r);
    });
    // The host reports the tokens of the whole session, not of one mail. After the second case the
    // expected text is therefore "mN mN m4 m4".
    all += (all.empty() ? "" : " ") + std::string(c.tokens);
    const SentMail m = Sent(host, n++);
    EXPECT_EQ(m.tokens, all);
    EXPECT_EQ(m.forward, c.forwardOf != 0 ? std::to_string(c.forwardOf) : "");
    EXPECT_EQ(m.body, "Forwarded text.");
  }
}

TEST_F(MailSend, RepliesGoFromTheirFormsWithTheAddressesTheFormsWereGiven) {
  conntest::HostPeer host("mailbox " + MailDir() + "\n");
  Start();
  SignOn(host.port());
  // A reply to all puts the sender and the other To address in To, and leaves the Cc address in
  // Cc.
  const struct {
    const char* label;
    uint32_t command;
    const char* to;
    const char* cc;
  } cases[] = {
      {"reply", 0, "ann@example.com", ""},
      {"reply to all", 2, "ann@example.com, carl@example.net", "dana@example.com"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The answered mail, stored and shown in a window of its own.
    MailRecord* r = MailNew();
    r->mailId = 901;
    r->subject = TextCopy("Lunch");
    r->date = TextCopy("Fri, 07 Mar 1997");
    r->from = TextCopy("ann@example.com");
    r->to = TextCopy("carl@example.net");
    r->cc = TextCopy("dana@example.com");
    const QelWord item = NewMailItem(MAIL_KIND_LISTED, 40, "stored", r->mailId);
    Org(MSG_ORG_INSERT_CHILD, Folder("Mail\\Incoming/Saved Mail"), item);
    PackAndWrite(item, r);
    MailFree(r);
    const uint32_t window = WindowAdd(item);
    Display().open.insert(window);
    // The record above has no body. The quoted words exist only as this window's text, so finding
    // them in the sent mail shows that the reply quotes what the window displays.
    Display().texts[{window, 1}] = "Shall we meet?";
    MipAction(c.command, DisplayFake::ObjectOf(window, 0), 0);
    // The reply form as the member sends it (command 24 on the form).
    ASSERT_EQ(Display().opened.back(), GID_FORM_REPLY);
    SendAndWait([&] { MipAction(24, DisplayFake::ObjectOf(GID_FORM_REPLY, 0), 0); });
    const SentMail m = Sent(host, n++);
    EXPECT_EQ(m.to, c.to);
    EXPECT_EQ(m.cc, c.cc);
    EXPECT_EQ(m.subject, "Re: Lunch");
    // The body quotes the answered mail (its first line is read here).
    EXPECT_EQ(m.body, "In a message dated Fri, 07 Mar 1997, ann@example.com writes:");
    // The whole message is searched because the body field holds just the first line; [-1] picks
    // the mail of this case.
    EXPECT_EQ(host.Query("'Shall we meet?' in [e for e in events if e['event'] == 'sent'][-1]['message']"), "True");
    // The next case uses the same form and the same mail id, so the form is closed and the window
    // map emptied first.
    Send(SVC_DISPLAY, MSG_DISPLAY_CLOSE, QelWord{0x02}, QelWord{GID_FORM_REPLY}, QelWord{0}, QelWord{0});
    WindowMapClear();
  }
}

TEST_F(MailSend, ABinarySectionGoesThroughTheEmbeddedDataService) {
  conntest::HostPeer host("mailbox " + MailDir() + "\n");
  Start();
  SignOn(host.port());
  // The escape \x02 ends before the x, which is no hex digit, so the section holds five bytes: 1,
  // 2, x, y and z.
  SendAndWait([] { Mip(MSG_MIP_SEND, "ann@example.com", "", "Data", QelWord{0}, "before <BINARY>\x01\x02xyz</BINARY> after"); });
  // The section is cut out whole, and the spaces on either side of it both stay.
  EXPECT_EQ(Sent(host, 0).body, "before  after");
  EXPECT_EQ(host.Query("[e['message'].count('application/octet-stream') for e in events if e['event']=='sent']"), "[1]");
}

TEST_F(MailSend, OnlyAZipOfTheTemporaryFolderIsDeletedWhenASendEnds) {
  Start();
  for (const char* dir : {"/misc/temp", "/misc/other", "/misc/temp/sub"}) std::filesystem::create_directories(app_.host() + dir);
  // The same folder has two names: the mail holds the Windows form, while the test creates and
  // checks the file by its host path.
  const std::string win = app_.win();
  struct Case {
    const char* host;     // the file made
    std::string given;    // the attached file's name as the mail holds it
    // The ending matches in either case, but the folder must be written out directly. The last
    // file does lie in the temporary folder, yet it is kept because its name gets there through
    // "..".
    bool deleted;
  } cases[] = {
      {"/misc/temp/a.zip", win + "\\misc\\temp\\a.zip", true},
      {"/misc/temp/b.ZIP", win + "\\misc\\temp\\b.ZIP", true},
      {"/misc/temp/c.txt", win + "\\misc\\temp\\c.txt", false},
      {"/misc/other/d.zip", win + "\\misc\\other\\d.zip", false},
      {"/misc/temp/sub/e.zip", win + "\\misc\\temp\\sub\\e.zip", false},
      {"/misc/other/f.zip", win + "\\misc\\temp\\..\\other\\f.zip", false},
      {"/misc/temp/g.zip", win + "\\misc\\other\\..\\temp\\g.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string host = app_.host() + c.host;
    std::ofstream(host) << "zip";
    MailRecord* r = RecordFromArguments("ann@example.com", "", "Zip", c.given.c_str(), "text");
    ASSERT_NE(r, nullptr);
    // Placing the record in outgoing by hand lets EndSend run with no connection and no real send.
    T().outgoing = r;
    EXPECT_TRUE(EndSend());
    EXPECT_EQ(!std::filesystem::exists(host), c.deleted);
  }
}


TEST_F(MailSend, SendNowSendsOnceClosesItsWindowAndAMailWithoutAnAddressStaysWithTheHostsWords) {
  conntest::HostPeer host("mailbox " + MailDir() + "\n");
  Start();
  SignOn(host.port());
  SetRecord(41, 1);  // the compose window closes once its mail is sent
  const QelWord form = DisplayFake::ObjectOf(GID_FORM_COMPOSE, 0);
  // Send Now pressed twice: one mail reaches the host; the window closes.
  Mip(MSG_MIP_COMPOSE, "ann@example.com", "", "Once", QelWord{0}, "Only one copy.");
  // Both presses come before any pumping, so the second arrives while the first send is still
  // under way.
  SendAndWait([&] {
    MipAction(24, form, 0);
    MipAction(24, form, 0);
  });
  EXPECT_EQ(host.Query("len([e for e in events if e['event'] == 'sent'])"), "1");
  EXPECT_EQ(Display().open.count(GID_FORM_COMPOSE), 0u);
  // No address: the host refuses it; its words are shown, nothing was sent,
  // and the window stays with the mail.
  QelOperatorReset();
  // Texts left from the first mail could otherwise supply an address to the second. Erasing
  // returns the next entry, which is why the loop header has no increment.
  for (auto it = Display().texts.begin(); it != Display().texts.end();)
    it = it->first.first == GID_FORM_COMPOSE ? Display().texts.erase(it) : std::next(it);
  Mip(MSG_MIP_COMPOSE, "", "", "", QelWord{0}, "");
  SendAndWait([&] { MipAction(24, form, 0); });
  EXPECT_EQ(host.Query("[e['reason'] for e in events if e['event'] == 'refused']"), "['no address']");
  // The count is still the one mail from the first half.
  EXPECT_EQ(host.Query("len([e for e in events if e['event'] == 'sent'])"), "1");
  EXPECT_EQ(Display().open.count(GID_FORM_COMPOSE), 1u);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box;
  QelOperatorLogEntry(0, &box);
  EXPECT_NE(std::string(box.text).find("it has no address"), std::string::npos) << box.text;
}

}  // namespace
}  // namespace mailtest
