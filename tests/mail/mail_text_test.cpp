// The mail texts: the address-list parser (the rules' own cases, and RFC
// 5322 lists beside Python's email.utils), subject lines, the list line,
// the header markup (hostile host texts hold only its own tags), blind
// copies and address lists of compose fields, icons by flags.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../data/core/loader/temp_app.h"
#include "mail_internal.h"
#include "mail_world.h"
#include "plat/codepage.h"
#include "qel/database.h"
#include "qel/gid.h"
#include "qel/mem.h"

namespace mailtest {
namespace {

using namespace mail;

class MailText : public ::testing::Test {
 protected:
  void SetUp() override {
    T().addressSwitch138 = 0;
    T().addressSwitch139 = 0;
  }
  void TearDown() override {
    T().addressSwitch138 = 0;
    T().addressSwitch139 = 0;
    QelSetAnsiCodePage(1252);
  }
  TempApp app_;  // a record database for the options
};

TEST_F(MailText, AddressParserFollowsItsRules) {
  struct Case {
    const char* text;
    uint32_t switches;  // 138 | 139 as bits 1 and 2
    const char* address;
    bool valid;
    size_t consumed;  // 0: the whole text
  };
  const Case cases[] = {
      {"Bob", 0, "Bob", true, 0},                                   // a member name of three letters
      {"Al", 0, "Al", false, 0},                                    // of two: too short
      {"Jane Smith1", 0, "Jane Smith1", true, 0},                   // letters, digits and blanks
      {"jane@example.com", 0, "jane@example.com", true, 0},
      {"\"jane@example.com", 0, "\"jane@example.com", false, 0},    // inside an open quote
      {"jane.doe", 0, "jane.doe", false, 0},                        // punctuation, no at-sign
      {"jane.doe", 4, "jane.doe", true, 0},                         // ... valid with 20-0-139
      {"  ,\x7F" "To:\tann@example.com, bob", 0, "ann@example.com", true, 23},
      {"From:\tann@example.org", 0, "ann@example.org", true, 0},    // a label is skipped
      {"reply-TO:\tann@example.org", 0, "ann@example.org", true, 0},
      {"Jane <jd@example.com>", 0, "Jane <jd@example.com>", true, 0},
      {"Jane <jd@example.com", 0, "Jane <jd@example.com", false, 0},  // the angle bracket stays open
      {"(home) bob@example.com", 0, "(home) bob@example.com", true, 0},  // a leading comment
      {"undisclosed-recipients:;", 0, "undisclosed-recipients:;", true, 0},  // a group
      {"Jane/a Doe", 0, "Jane/a Doe", true, 0},                     // "/a" belongs to a member name
      {"ann\\", 0, "ann\\", false, 0},                              // an escape left open
      {"ann smith\r\nbob", 0, "ann smith", true, 9},
      {"\"Doe, Jane\" <jd@example.com>", 0, "\"Doe", false, 4},     // a comma ends it: no special yet
      {"\"x@y\", z", 0, "\"x@y\", z", false, 0},                    // a special in quotes: the comma stays
      {"\"x@y\", z", 2, "\"x@y\"", false, 5},                       // ... not with 20-0-138
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    T().addressSwitch138 = (c.switches & 2) != 0;
    T().addressSwitch139 = (c.switches & 4) != 0;
    const ParsedAddress a = ParseAddress(c.text);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.address, c.address);
    EXPECT_EQ(a.valid, c.valid);
    EXPECT_EQ(a.consumed, c.consumed != 0 ? c.consumed : std::strlen(c.text));
  }
  EXPECT_FALSE(ParseAddress(" , \r\n").found);
}

TEST_F(MailText, AddressListsReadAsPythonsEmailUtilsReadsThem) {
  // Lists where the rules agree with RFC 5322: each address the client
  // reads holds the addr-spec Python finds, in order.
  const std::vector<std::string> lists = {
      "jane@example.com",
      "Jane Smith <jane@example.com>, bob@example.org",
      "<carl@example.net>,dana@example.com ,  eve@example.com",
      "Ann Lee <ann.lee@example.com>, \"Bob\" <bob@example.org>, carl@example.net",
      "x1@a.example, x2@b.example, x3@c.example, x4@d.example",
  };
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    const std::string py = Output(
        "python3 -c \"import sys,email.utils; print('\\n'.join(a for n,a in email.utils.getaddresses([sys.argv[1]])))\" '" +
        list + "'");
    std::vector<std::string> want;
    for (size_t at = 0; at <= py.size();) {
      const size_t end = std::min(py.find('\n', at), py.size());
      want.push_back(py.substr(at, end - at));
      at = end + 1;
    }
    const std::list<ParsedAddress> got = Addresses(list.c_str());
    ASSERT_EQ(got.size(), want.size());
    size_t i = 0;
    for (const ParsedAddress& a : got) {
      EXPECT_TRUE(a.valid) << a.address;
      EXPECT_NE(a.address.find(want[i]), std::string::npos) << a.address << " / " << want[i];
      ++i;
    }
  }
}

TEST_F(MailText, SubjectLinesHaveOnePrefixAndAtMostEightyCharacters) {
  const std::string s76(76, 's'), s75(75, 's');
  struct Case {
    std::string subject;
    bool forward;
    std::string line;
  };
  const Case cases[] = {
      {"Re: re:Lunch", false, "Re: Lunch"},
      {"  RE:Re: Lunch", false, "Re: Lunch"},
      {"Re: Lunch", true, "Fwd: Lunch"},
      {"Fwd: Re: Lunch", true, "Fwd: Lunch"},
      {"", false, "Re: "},
      {s75, false, "Re: " + s75},
      {s76, false, "Re: " + std::string(73, 's') + "..."},
      {s75, true, "Fwd: " + std::string(72, 's') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    const std::string line = SubjectLine(c.subject.c_str(), c.forward);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(line.size(), 80u);
  }
  // A two-byte character at the cut is not split.
  ASSERT_TRUE(QelSetAnsiCodePage(932));
  const std::string wide = std::string(72, 'a') + "\x82\xA0" + std::string(10, 'b');
  EXPECT_EQ(SubjectLine(wide.c_str(), false), "Re: " + std::string(72, 'a') + "...");
}

TEST_F(MailText, ListLinesTakeTheDatesFirstPieceTheFirstAddressAndTheSubject) {
  MailRecord r = {};
  char date1[] = "Mon, 17 Mar 1997 10:00:00 -0500";
  char date2[] = "03/07/1997 10:15:00";
  char from[] = "Ann Lee <ann.lee@example.com>\n bob@example.org";
  char to[] = "carl@example.net";
  char subject[] = "Lunch";
  r.date = date1;
  r.from = from;
  r.to = to;
  r.subject = subject;
  // "Mon," is shorter than 5 characters: the date runs to its third blank.
  EXPECT_EQ(MailListLine(&r, true), "Mon, 17 Mar\tAnn Lee <ann.lee\tLunch");
  r.date = date2;
  EXPECT_EQ(MailListLine(&r, false), "03/07/1997\tcarl@example.net\tLunch");
  // A long subject: the line is cut to its buffer on a character boundary.
  ASSERT_TRUE(QelSetAnsiCodePage(932));
  std::string longSubject(246, 'x');
  for (int i = 0; i < 20; ++i) longSubject += "\x82\xA0";
  r.subject = longSubject.data();
  const std::string line = MailListLine(&r, false);
  EXPECT_LE(line.size(), 287u);
  EXPECT_EQ(line.size(), 286u);  // 28 + 246 + 6 two-byte characters; the 7th would pass 287
  r = MailRecord{};
}

// Every '<' of the header starts one of its own tags, and a mail link's
// attribute value holds no quote or angle bracket.
void ExpectOnlyOwnTags(const std::string& markup) {
  static const char* const kTags[] = {"<HTML>", "</HTML>", "<PRE>", "</PRE>", "<BODY QELMAILHEADER>",
                                      "<FONT FACE=\"Arial\" COLOR=\"#000000\">", "</FONT>",
                                      "<FONT COLOR=\"#??????\">", "<H7>", "</H7>", "</A>", "< 1 minute"};
  for (size_t at = 0; (at = markup.find('<', at)) != std::string::npos; ++at) {
    const std::string rest = markup.substr(at);
    bool own = false;
    for (const char* tag : kTags) own = own || rest.rfind(tag, 0) == 0;
    // A mail link: its value runs to the next quote and holds no bracket.
    for (const char* link : {"<H M=\"", "<A HREF=\"mailto:"}) {
      if (rest.rfind(link, 0) != 0) continue;
      const size_t start = std::strlen(link);
      const size_t end = rest.find('"', start);
      own = end != std::string::npos && rest.compare(end, 2, "\">") == 0 &&
            rest.substr(start, end - start).find_first_of("<>") == std::string::npos;
    }
    EXPECT_TRUE(own) << rest.substr(0, 60);
  }
}

TEST_F(MailText, HeaderMarkupLaysOutAddressesAndKeepsHostTextOutOfTags) {
  MailRecord* r = MailNew();
  r->subject = TextCopy("Lunch");
  r->date = TextCopy("Fri, 07 Mar 1997");
  r->from = TextCopy("ann@example.com\tAnn");
  r->to = TextCopy("first.person@example.com\n second.person@example.com\n third@example.com");
  const std::string plain = HeaderMarkup(r);
  EXPECT_EQ(plain,
            "<HTML><PRE><BODY QELMAILHEADER><FONT FACE=\"Arial\" COLOR=\"#000000\">Subj:\t<H7>Lunch</H7>\r\n"
            "Date:\tFri, 07 Mar 1997\r\nFrom:\tann@example.com\r\n"
            "To:\tfirst.person@example.com\r\n"  // the next address would pass 51 characters
            "To:\tsecond.person@example.com, third@example.com\r\n</FONT><FONT COLOR=\"#??????\"></PRE></HTML>");
  ExpectOnlyOwnTags(plain);
  MailFree(r);

  // Hostile texts, with the addresses as mail links.
  SetRecord(324, 1);
  r = MailNew();
  r->subject = TextCopy("<A HREF=\"http://evil\">click</A> \"quoted\"");
  r->date = TextCopy("<B>today</B>");
  r->from = TextCopy("\"x\"><IMG SRC=y>\" <z@example.com>");
  r->to = TextCopy("a\"b@example.com\n c>d<e@example.com");
  MailAddPiece(r, PART_HEADER, "Reply-to: \"><B>evil@example.com rest <I>", 41);
  MailAddPiece(r, PART_HEADER, "Reply-to:\tgood@example.com thanks", 34);
  MailPiece* file = MailAddPiece(r, PART_FILE, nullptr, 0);
  const uint8_t head[ATTACH_HEAD] = {};
  PieceAppend(file, head, sizeof head);
  AttachSetName(file, "<IMG SRC=\"x\">.exe", 17);
  AttachSet32(file, ATTACH_SIZE, 1234);
  const std::string hostile = HeaderMarkup(r);
  ExpectOnlyOwnTags(hostile);
  EXPECT_NE(hostile.find("Subj:\t<H7>\x8B" "A HREF=\"http://evil\">click\x8B/A> \"quoted\"</H7>"), std::string::npos);
  EXPECT_NE(hostile.find("Date:\t\x8B" "B>today\x8B/B>"), std::string::npos);
  EXPECT_NE(hostile.find("From:\t<H M=\"'x'\x9B\x8BIMG SRC=y\x9B' \x8Bz@example.com\x9B\">"), std::string::npos);
  // A Reply-to address ends at a quote: this one is empty and no link.
  EXPECT_NE(hostile.find("Reply-to: \">\x8B" "B>evil@example.com rest \x8BI>"), std::string::npos) << hostile;
  EXPECT_NE(hostile.find("Reply-to:\t<A HREF=\"mailto:good@example.com\">good@example.com</A> thanks"),
            std::string::npos);
  EXPECT_NE(hostile.find("File:  \x8BIMG SRC=\"x\">.exe (1234 bytes)\r\nDL Time (TCP/IP): < 1 minute\r\n"),
            std::string::npos);
  MailFree(r);
}

TEST_F(MailText, BlindCopiesAreTheParenthesisedSectionsThatBeginAnEntry) {
  struct Case {
    const char* text;
    const char* stays;
    const char* blind;
  };
  const Case cases[] = {
      {"jane@example.com (Jane), (bob@example.org)", "jane@example.com (Jane)", "bob@example.org"},
      {"(ann@example.com), carl@example.net", "carl@example.net", "ann@example.com"},
      {"a@example.com, Bob (bob@example.org)", "a@example.com, Bob", "bob@example.org"},
      {"no parentheses, here@example.com", "no parentheses, here@example.com", ""},
      {"Jane (home)", "Jane (home)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string stays, blind;
    SplitBlindCopies(c.text, &stays, &blind);
    EXPECT_EQ(stays, c.stays);
    EXPECT_EQ(blind, c.blind);
  }
  EXPECT_EQ(AppendAddresses("ann@example.com  ", "bob@example.org", false), "ann@example.com, bob@example.org");
  EXPECT_EQ(AppendAddresses("ann@example.com,", "bob@example.org", false), "ann@example.com, bob@example.org");
  EXPECT_EQ(AppendAddresses("ann@example.com, (", "bob@example.org", false), "ann@example.com, (bob@example.org");
  EXPECT_EQ(AppendAddresses("", "bob@example.org", true), "(bob@example.org)");
}

TEST_F(MailText, IconsFollowTheReadMarkAndTheFileAndPictureFlags) {
  struct Case {
    uint32_t flags;
    uint32_t icon;
  };
  const Case cases[] = {
      {0, MAKE_GID(1, 1, 25399)},  {2, MAKE_GID(1, 1, 25400)},  {8, MAKE_GID(1, 1, 25395)},
      {10, MAKE_GID(1, 1, 25403)}, {1, MAKE_GID(1, 1, 25657)},  {3, MAKE_GID(1, 1, 25396)},
      {9, MAKE_GID(1, 1, 25397)},  {11, MAKE_GID(1, 1, 25398)}, {15, MAKE_GID(1, 1, 25398)},
  };
  for (const Case& c : cases) EXPECT_EQ(MailIcon(c.flags), c.icon) << c.flags;
}

}  // namespace
}  // namespace mailtest
