// The mail protocol through the atom-stream engine: records assembled per
// stream, nested mails, parts, status lines, the stream table's limit, and
// the stored record.
#include <cstring>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_world.h"
#include "outside_calls.h"
#include "qel/atoms.h"
#include "qel/mem.h"
#include "qel/wait_state.h"

namespace mailtest {
namespace {

using namespace mail;

// Feeds hand-built atom streams to the mail tool and checks the records, stored items, status
// lines and state that result. Deliver takes a stream id and a run of atoms, and several calls
// with one id continue the same stream. While a stream is open its record can be looked at with
// StreamRecord; once the mail has ended, the result is read back from the organizer item with
// UnpackItem. For that the item has to be listed first, under the mail id that the stream gives in
// atom 14. The tool's state, reached through T(), outlives a stream, so tests that force a state
// set it back to idle.
constexpr uint16_t P = ATOM_PROTO_MIP;

class MailAtoms : public MailWorld {
 protected:
  void SetUp() override {
    MailWorld::SetUp();
    Start();
    SetRecord(76, 1);  // received mail is filed
  }
  // A listed mail of the new-mail folder, as a list would leave it.
  QelWord Listed(uint32_t mailId, const char* name) {
    const QelWord folder = TemporaryFolder("newmail", true);
    const QelWord item = NewMailItem(MAIL_KIND_LISTED, 0x200088, name, mailId);
    Org(MSG_ORG_APPEND_CHILD, folder, item);
    return item;
  }
  static std::string PartText(const MailRecord* r, int n) {
    const MailPiece* p = r->parts;
    for (int i = 0; i < n && p != nullptr; ++i) p = p->next;
    return p != nullptr && p->data != nullptr ? std::string(reinterpret_cast<char*>(p->data), p->length) : "<none>";
  }
};

TEST_F(MailAtoms, AMailReadIsStoredInItsListedItemAndFiled) {
  const QelWord item = Listed(501, "listed");
  // Atom 19 chooses the list that the following atoms 9 go to: 0 for To, 1 for Cc. So jane and
  // carl become To and dana becomes Cc. Atoms 7 and 8 enclose the attached file, with its kind,
  // name and size between them, and atom 2 ends the mail.
  Deliver(60, Atoms()
                  .Start(P)
                  .Add(P, 0)
                  .Number(P, 14, 501)
                  .Add(P, 17, "Fri, 07 Mar 1997")
                  .Add(P, 28, "Ann")
                  .Add(P, 15, "ann@example.com")
                  .Add(P, 19, std::string(1, '\0'))
                  .Add(P, 9, "jane@example.com")
                  .Add(P, 9, "carl@example.net")
                  .Add(P, 19, std::string(1, '\1'))
                  .Add(P, 9, "dana@example.com")
                  .Add(P, 10, "Lunch")
                  .Add(P, 11, "line one\nline two")
                  .Add(P, 7)
                  .Number(P, 20, 1)
                  .Add(P, 21, "report.txt")
                  .Number(P, 22, 44)
                  .Add(P, 8)
                  .Add(P, 2)
                  .End());
  EXPECT_EQ(T().state, MAIL_STATE_IDLE);
  EXPECT_EQ(StreamCount(), 0u);
  MailRecord* r = UnpackItem(item);
  ASSERT_NE(r, nullptr);
  // The address comes first and the name after a tab, although the name (atom 28) arrived before
  // the address (atom 15).
  EXPECT_STREQ(r->from, "ann@example.com\tAnn");
  EXPECT_STREQ(r->to, "jane@example.com\n carl@example.net");
  EXPECT_STREQ(r->cc, "dana@example.com");
  EXPECT_EQ(r->toCount, 2u);
  EXPECT_EQ(r->ccCount, 1u);
  EXPECT_EQ(PartText(r, 0), "line one\r\nline two");
  // The reading window is shown what is stored: its line breaks normalised.
  std::string shown;
  for (const std::string& text : Display().richText) shown += text;
  EXPECT_NE(shown.find("line one\r\nline two"), std::string::npos) << shown;
  EXPECT_EQ(AttachName(FindAttachment(r)), "report.txt");
  EXPECT_EQ(AttachGet32(FindAttachment(r), ATTACH_SIZE), 44u);
  EXPECT_EQ(r->incomplete, 0u);
  // UnpackItem hands over a record of the caller's own, which must be freed here. Records from
  // StreamRecord belong to their stream and are not freed by the tests.
  MailFree(r);
  // A listed mail counts as read once stored; the filed copy is read and
  // carries the file flag.
  EXPECT_EQ(ItemData2(item) & MAIL_FLAG_READ, MAIL_FLAG_READ);
  const QelWord incoming = Folder("Mail\\Incoming/Saved Mail");
  const QelWord copy = Org(MSG_ORG_FIND_CHILD, incoming, QelWord{0}, QelWord{501});
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(ItemData2(copy), uint32_t{MAIL_FLAG_READ | MAIL_FLAG_FILE});
  // The filed copy is named from the record's date, sender and subject, not from the name "listed"
  // of the item; the date loses its year.
  EXPECT_EQ(NameOf(copy), "Fri, 07 Mar\tann@example.com\tLunch");
}

TEST_F(MailAtoms, ANestedMailBecomesAHeaderPartOfTheOuterMail) {
  const QelWord item = Listed(502, "forward");
  // The second atom 0 comes before the outer mail's atom 2, so it opens a mail one level deeper.
  // The two atoms 2 at the end close the inner and then the outer mail. Only the outer one has a
  // mail id, and everything is stored under 502.
  Deliver(61, Atoms()
                  .Start(P)
                  .Add(P, 0)
                  .Number(P, 14, 502)
                  .Add(P, 15, "dana@example.com")
                  .Add(P, 10, "Fwd: Parking")
                  .Add(P, 11, "See below.")
                  .Add(P, 0)                              // the embedded mail
                  .Add(P, 15, "facilities@example.com")
                  .Add(P, 10, "Parking")
                  .Add(P, 11, "The garage is closed.")
                  .Add(P, 7)                              // a second part of it
                  .Number(P, 20, 4)                       // a header part is text at depth 2
                  .Add(P, 12, "Reply-to: x@example.com")
                  .Add(P, 8)
                  .Add(P, 2)
                  .Add(P, 2)
                  .End());
  MailRecord* r = UnpackItem(item);
  ASSERT_NE(r, nullptr);
  // The outer mail keeps its own texts; the inner one's are in its header.
  EXPECT_STREQ(r->from, "dana@example.com");
  EXPECT_STREQ(r->subject, "Fwd: Parking");
  // Piece 0 is the outer text, piece 1 the inner mail's header with its first text directly behind
  // it, and piece 2 the part opened by atom 7.
  ASSERT_EQ(r->pieceCount, 3);
  EXPECT_EQ(PartText(r, 0), "See below.");
  const std::string inner = PartText(r, 1);
  // rfind with position 0 can match only at the start, so this asks whether the piece begins with
  // that text.
  EXPECT_EQ(inner.rfind("\r\n<HTML>", 0), 0u) << inner;
  EXPECT_NE(inner.find("Subj:\t<H7>Parking</H7>"), std::string::npos);
  EXPECT_NE(inner.find("From:\tfacilities@example.com"), std::string::npos);
  EXPECT_NE(inner.find("</HTML>The garage is closed."), std::string::npos);
  EXPECT_EQ(r->parts->next->next->kind, PART_TEXT);
  EXPECT_EQ(PartText(r, 2), "Reply-to: x@example.com");
  MailFree(r);
}

TEST_F(MailAtoms, PartsAreMadeOnlyAsTheirAtomsAllow) {
  // A stream left open: its record is read in place.
  Deliver(63, Atoms()
                  .Start(P)
                  .Add(P, 0)
                  .Add(P, 12, "more without a part")
                  .Add(P, 7)
                  .Add(P, 11, "data while a part is open")
                  .Add(P, 12, "in the part")
                  .Add(P, 8)
                  .Add(0, UNI_NEXT_ATOM_CODE_PAGE, std::string("\x01\x0E", 2))
                  .Add(P, 11, "<B>markup</B>")
                  .Add(0, UNI_NEXT_ATOM_CODE_PAGE, std::string("\x01\x11", 2))
                  .Add(P, 11, std::string("\x47\x49\x46\0\1", 5))
                  .Add(P, 41, std::string(256, 'f'))
                  .Add(P, 28, "kept"));
  // This pointer stays good across the later deliveries to stream 63, which change the record in
  // place. It must not be used after the stream-closed broadcast below, which drops the record.
  MailRecord* r = StreamRecord(63, false);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->pieceCount, 3);
  EXPECT_EQ(PartText(r, 0), "in the part");
  EXPECT_EQ(r->parts->next->kind, PART_MARKUP);
  EXPECT_EQ(PartText(r, 1), "<B>markup</B>");
  EXPECT_EQ(r->parts->next->next->kind, PART_BINARY);
  EXPECT_EQ(r->parts->next->next->length, 5u);
  // A folder name of 256 bytes is refused whole, not cut; 255 is the longest taken. An atom 41
  // without data clears the name again.
  EXPECT_EQ(r->folderName, nullptr);
  Deliver(63, Atoms().Add(P, 41, std::string(255, 'g')));
  ASSERT_NE(r->folderName, nullptr);
  EXPECT_EQ(std::strlen(r->folderName), 255u);
  Deliver(63, Atoms().Add(P, 41));
  EXPECT_EQ(r->folderName, nullptr);
  // The embedded-data service heard of the picture's stream.
  Broadcast(NOTIFY_STREAM_CLOSED, {0, 63, 0, 0});
  EXPECT_EQ(StreamRecord(63, false), nullptr);
}

std::vector<QelWord> g_seen;
// Test protocol 30: atom 1 sets the stream value to 0x01020304, atom 2
// notes the value it finds.
QelWord ValueProbe(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // A call with too few arguments is left unanswered, since the value is read from args by index
  // below.
  if (nargs < ATOM_MSG_ARG_COUNT) return 0;
  *result = ATOM_RC_VALUE;
  if (atom == 1) return 0x01020304;
  g_seen.push_back(args[ATOM_MSG_VALUE]);
  // With ATOM_RC_VALUE the return value becomes the stream's value, so atom 2 hands back what it
  // found and leaves the value unchanged for the atoms behind it.
  return args[ATOM_MSG_VALUE];
}

TEST_F(MailAtoms, TheSwappedValueIsTheHostsNumberReversed) {
  g_seen.clear();
  ToolRegister(TOOL_CLASS_ATOM, 30, ValueProbe, "test", 0);
  // The probe notes the value before and after atom 33, which turns the four bytes 01 02 03 04
  // into 04 03 02 01.
  Deliver(65, Atoms().Start(P).Add(30, 1).Add(30, 2).Add(P, 33).Add(30, 2).End());
  ToolUnRegister(TOOL_CLASS_ATOM, 30, ValueProbe);
  EXPECT_EQ(g_seen, (std::vector<QelWord>{0x01020304, 0x04030201}));
}

TEST_F(MailAtoms, StatusLinesGoToTheStatusWindowAndTheNoMailLineOnlyBeforeAnyList) {
  // The first byte of atom 5 is a mark and is not shown. The literal is split after \x01 because
  // the F of "First" is a hex digit and would be read as part of the escape.
  Deliver(66, Atoms().Start(P).Add(P, 5, "\x01" "First line").Add(P, 5, "\x01" "Second\rline").End());
  Deliver(67, Atoms().Start(P).Add(P, 5, "\x08").End());  // no folder walked yet
  const std::vector<std::string> lines = Display().StatusLines();
  // A CR of the text is a line break of the window (127).
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("First line (", 0), 0u);
  EXPECT_EQ(lines[1], "Second");
  EXPECT_EQ(lines[2].rfind("line (", 0), 0u);
  EXPECT_EQ(lines[3].rfind("You have no unread mail. (", 0), 0u);
  // Deferred status text waits for atom 53; in a list state it goes to the
  // status box (32-4733).
  T().list.folderWalked = true;
  Deliver(68, Atoms().Start(P).Add(P, 5, "\x08").End());
  EXPECT_EQ(Display().StatusLines().size(), 4u);  // the mark's text after its first byte is empty: nothing shown
  T().state = MAIL_STATE_LIST_FOLDER;
  // Atom 52 starts holding status text back and atom 53 lets it out. The list state set by hand
  // above is what sends it to the status box.
  Deliver(69, Atoms().Start(P).Add(P, 52).Add(P, 5, "\x01Kept 30 days").Add(P, 53).End());
  EXPECT_EQ(Display().Text(0x0020127D, 1), "Kept 30 days");
  T().state = MAIL_STATE_IDLE;
}

TEST_F(MailAtoms, AHostStatusLineWhilePostingsAreFetchedKeepsTheNoPostingsLineAway) {
  const char kNone[] = "You have no unread postings.";
  struct Case {
    bool hostLine;  // the host said something first
    bool noneLine;
  } cases[] = {{false, true}, {true, false}};
  uint32_t sid = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostLine);
    // Without this the second case would still find the first case's "no unread postings" line and
    // fail.
    Display().texts.clear();
    SetState(MAIL_STATE_NEWS);
    T().autoSession.postingCounter = 0;
    if (c.hostLine) Deliver(++sid, Atoms().Start(P).Add(P, 5, "\x01" "The newsgroup server is busy.").End());
    FetchNextPosting();  // "%news" holds no posting
    std::string all;
    for (const std::string& l : Display().StatusLines()) all += l + "\n";
    EXPECT_EQ(all.find(kNone) != std::string::npos, c.noneLine) << all;
    EXPECT_EQ(all.find("busy") != std::string::npos, c.hostLine) << all;
    SetState(MAIL_STATE_IDLE);
  }
}

TEST_F(MailAtoms, ASixtyFifthStreamIsClosedAndNoRecordIsGivenUp) {
  // Ids 100 to 163 are 64 streams, none of them ended, which fills the table exactly.
  for (uint32_t sid = 100; sid < 164; ++sid) {
    Deliver(sid, Atoms().Start(P).Add(P, 15, "sender " + std::to_string(sid)));
  }
  EXPECT_EQ(StreamCount(), 64u);
  Deliver(164, Atoms().Start(P).Add(P, 15, "sixty-fifth").Add(P, 10, "never"));
  EXPECT_EQ(StreamCount(), 64u);
  EXPECT_EQ(StreamRecord(164, false), nullptr);
  const StreamSlot* slot = AtomizerGetSIDPointer(nullptr, 164);
  // Either outcome counts as closed: the engine has forgotten the stream, or keeps its slot marked
  // as not open.
  EXPECT_TRUE(slot == nullptr || slot->open == 0);
  // Checks each sender text, not just the count, to show that the refused stream neither pushed
  // out nor overwrote an earlier record.
  for (uint32_t sid = 100; sid < 164; ++sid) {
    MailRecord* r = StreamRecord(sid, false);
    ASSERT_NE(r, nullptr) << sid;
    EXPECT_EQ(std::string(r->from), "sender " + std::to_string(sid));
  }
  // Once a stream closes, a new one has room.
  Broadcast(NOTIFY_STREAM_CLOSED, {0, 100, 0, 0});
  Deliver(165, Atoms().Start(P).Add(P, 15, "now there is room"));
  ASSERT_NE(StreamRecord(165, false), nullptr);
}

TEST_F(MailAtoms, BinaryDataAppendedThroughTheServiceTakesItsWholeLength) {
  const QelWord item = Listed(503, "pictures");
  // More than 16 bits can count: a length cut to 16 bits would come out as 70000 - 65536 = 4464.
  // The pattern repeats every 251 bytes, which does not divide 65536, so data starting over at
  // that point would differ too: byte 65536 is 25, byte 0 is 0.
  std::vector<uint8_t> picture(70000);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i % 251);
  // The stream is left open because the two service calls below name it by its id and append to
  // its record. Only the later atom 2 stores the mail, with the pieces in the order of the calls.
  Deliver(70, Atoms().Start(P).Add(P, 0).Number(P, 14, 503).Add(P, 10, "Pictures"));
  Mip(MSG_MIP_APPEND_BINARY, QelWord{70}, picture.data(), picture.size());
  Mip(MSG_MIP_APPEND_PART, QelWord{70}, "<B>x</B>", QelWord{8}, QelWord{PART_MARKUP});
  Deliver(70, Atoms().Add(P, 2).End());
  MailRecord* r = UnpackItem(item);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->pieceCount, 2);
  EXPECT_EQ(r->parts->kind, PART_BINARY);
  ASSERT_EQ(r->parts->length, 70000u);
  EXPECT_EQ(std::memcmp(r->parts->data, picture.data(), picture.size()), 0);
  EXPECT_EQ(PartText(r, 1), "<B>x</B>");
  MailFree(r);
  const QelWord copy =
      Org(MSG_ORG_FIND_CHILD, Folder("Mail\\Incoming/Saved Mail"), QelWord{0}, QelWord{503});
  EXPECT_EQ(ItemData2(copy) & MAIL_FLAG_PICTURES, uint32_t{MAIL_FLAG_PICTURES});
}

TEST_F(MailAtoms, ACancelDuringAReadClosesTheStreamAndStoresNothingHalf) {
  const QelWord item = Listed(504, "cancelled");
  // Turned on so that the check for a wait state of 0 further down shows that the cancelled read
  // also ended the wait.
  TurnWaitOn();
  Deliver(71, Atoms().Start(P).Add(P, 0).Number(P, 14, 504).Add(P, 10, "Half"));
  EXPECT_EQ(T().state, MAIL_STATE_READ);
  Broadcast(NOTIFY_HOTKEY, {0, 0x1B});
  EXPECT_EQ(T().cancelRequested, 1u);
  // The key press only sets cancelRequested; the stream is given up when its next atoms arrive.
  // These would otherwise complete the mail and store it.
  Deliver(71, Atoms().Add(P, 11, "never stored").Add(P, 2).End());
  EXPECT_EQ(T().state, MAIL_STATE_IDLE);
  EXPECT_EQ(UniGetWaitState(), 0u);
  EXPECT_EQ(Org(MSG_ORG_IS_STORED, item), 0u);
  const StreamSlot* slot = AtomizerGetSIDPointer(nullptr, 71);
  EXPECT_TRUE(slot == nullptr || slot->open == 0);
}

}  // namespace
}  // namespace mailtest
