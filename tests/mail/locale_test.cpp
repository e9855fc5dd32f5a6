// The language library's text calls the mail, rich-text and connectivity
// tools use: scans over two-byte text, case-blind comparison, field
// scripts, dates, character sets and the conversion for the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/clock.h"
#include "plat/codepage.h"
#include "qellocale.h"

namespace {

// Checks the locale calls under two ANSI code pages, 1252 (one byte per character) and 932 (one or
// two), mostly by running a table of cases through one call and comparing the answer. The code
// page and the platform clock are settings outside the test object, so a test picks the page it
// needs before calling. TearDown puts back 1252 and the real clock, which lets tests that never
// choose a page rely on 1252 whatever ran before them.
class Locale : public ::testing::Test {
 protected:
  void TearDown() override {
    QelSetAnsiCodePage(1252);
    QelClockSetReal();
  }
};

TEST_F(Locale, ScansStepOverTwoByteCharacters) {
  // In the two-byte mode "\x82\x5C" is one character whose second byte is
  // the backslash's value.
  const char text[] = "a\\\x82\x5C" "b\\c";
  struct Case {
    bool twoByte;
    int byte;
    int first, last;  // offsets, -1 absent
  };
  // The offsets are a=0, backslash=1, the pair=2 and 3, b=4, backslash=5. Searching for 0 finds
  // nothing, unlike strchr, which would answer the terminator.
  const Case cases[] = {
      {false, '\\', 1, 5}, {true, '\\', 1, 5}, {false, 0x5C, 1, 5}, {true, 'b', 4, 4}, {true, 'z', -1, -1},
      {true, 0, -1, -1},
  };
  for (const Case& c : cases) {
    QelSetAnsiCodePage(c.twoByte ? 932 : 1252);
    const char* first = QellocaleStrChr(text, c.byte);
    const char* last = QellocaleStrRChr(text, c.byte);
    EXPECT_EQ(first == nullptr ? -1 : int(first - text), c.first) << c.byte;
    EXPECT_EQ(last == nullptr ? -1 : int(last - text), c.last) << c.byte;
  }
  QelSetAnsiCodePage(932);
  const char wide[] = "x\x82\x5Cy";
  EXPECT_EQ(QellocaleStrChr(wide, 0x5C), nullptr);  // only the trail byte has that value
  // A match may not begin inside a character: the bytes 5C 79 do stand at offset 2, but under 932
  // that is the second half of the pair. Under 1252 the same search below succeeds there.
  EXPECT_EQ(QellocaleStrStr(wide, "\x5Cy"), nullptr);
  EXPECT_EQ(QellocaleStrStr(wide, "\x82\x5Cy"), wide + 1);
  EXPECT_EQ(QellocaleStrStr(wide, ""), wide);
  QelSetAnsiCodePage(1252);
  EXPECT_EQ(QellocaleStrStr(wide, "\x5Cy"), wide + 2);
}

TEST_F(Locale, ComparesWithoutRegardToCase) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t count;
    int sign;
  };
  // The count is an upper limit: "Re:x" and "rE:y" are equal over 3 characters and differ at the
  // fourth. The end of a string stops the comparison earlier, so "ab" sorts before "abc" and two
  // empty strings are equal at count 5.
  const Case cases[] = {
      {"Reply-to:", "REPLY-TO:", 9, 0}, {"Re:x", "rE:y", 3, 0}, {"Re:x", "rE:y", 4, -1}, {"abc", "abd", 2, 0},
      {"ab", "abc", 3, -1},             {"\xC9t\xE9", "\xE9T\xC9", 3, 0},  // accented letters of 1252
      {"", "", 5, 0},                   {"b", "A", 1, 1},
  };
  for (const Case& c : cases) {
    const int r = QellocaleStrNICmp(c.a, c.b, c.count);
    EXPECT_EQ(r < 0 ? -1 : r > 0 ? 1 : 0, c.sign) << c.a << " / " << c.b;
  }
}

TEST_F(Locale, FieldsTakeTheCharactersOfTheirScript) {
  struct Case {
    bool twoByte;
    uint32_t character, script;
    uint32_t allowed;
  };
  // Script 0 refuses both a lone lead byte (0x82) and a whole pair (0x82A0) under 932, while
  // script 1 takes the pair. Script 255 takes the pair even under 1252.
  const Case cases[] = {
      {false, 'a', 0, 1}, {false, 0xE9, 0, 1}, {true, 0x82, 0, 0},   {true, 0x82A0, 0, 0}, {true, 0x82A0, 1, 1},
      {false, 'a', 1, 0}, {false, 0x82A0, 255, 1}, {false, 'a', 7, 0},
  };
  for (const Case& c : cases) {
    QelSetAnsiCodePage(c.twoByte ? 932 : 1252);
    EXPECT_EQ(QellocaleIsCharAllowed(c.character, c.script, ""), c.allowed) << std::hex << c.character;
  }
  QelSetAnsiCodePage(932);
  EXPECT_EQ(QellocaleIsTextAllowed("ab\x82\xA0", 0), 0u);
  EXPECT_EQ(QellocaleIsTextAllowed("ab\x82\xA0", 1), 1u);
  EXPECT_EQ(QellocaleIsTextAllowed("abc", 0), 1u);
}

TEST_F(Locale, DatesAreTheLocalDateAndTimeOfThePlatformClock) {
  setenv("TZ", "UTC", 1);
  QelClockSetManual(0, int64_t{1702781845} * 1000);  // Sun 17 Dec 2023 02:57:25 UTC
  char now[32];
  EXPECT_EQ(QellocaleFormatNow(now, sizeof now), 19u);
  EXPECT_STREQ(now, "12/17/2023 02:57:25");
  // Room for 10 characters and the terminator: the text is cut after the date, and the answer is
  // the 10 characters written, not the 19 of the full text.
  char cut[11];
  EXPECT_EQ(QellocaleFormatNow(cut, sizeof cut), 10u);
  EXPECT_STREQ(cut, "12/17/2023");
  char today[QELLOCALE_DATE_SIZE];
  EXPECT_EQ(QellocaleFormatToday(today), 10u);
  EXPECT_STREQ(today, "12/17/2023");
}

TEST_F(Locale, CharacterSetsAndLanguagesGoBothWays) {
  for (uint8_t charset : {0, 128, 129, 134, 136, 161, 162, 177, 178, 186, 204, 222, 238}) {
    EXPECT_EQ(QellocaleLanguageToCharset(QellocaleCharsetToLanguage(charset)), charset);
  }
  EXPECT_EQ(QellocaleCharsetToLanguage(128), 0x0411);
  EXPECT_EQ(QellocaleCharsetToLanguage(77), 0x0409);
  EXPECT_EQ(QellocaleLanguageToCharset(0x0C0C), 0);
}

TEST_F(Locale, TextForTheHostKeepsItsBytesAndAnnouncesATwoByteText) {
  struct Case {
    bool twoByte;
    const char* text;
    uint16_t flag;
    uint16_t code;
  };
  // A code is announced only when three things meet: page 932, a two-byte character in the text
  // and a nonzero flag. Each other row lacks one or more of them and gets 0.
  const Case cases[] = {
      {false, "caf\xE9", 1, 0}, {true, "abc", 1, 0}, {true, "a\x82\xA0", 1, QELLOCALE_HOST_CODE_932},
      {true, "a\x82\xA0", 0, 0},
  };
  for (const Case& c : cases) {
    QelSetAnsiCodePage(c.twoByte ? 932 : 1252);
    QellocaleToHostRecord r = {c.text, static_cast<uint32_t>(std::strlen(c.text)), 77, c.flag};
    EXPECT_EQ(QellocaleToHost(&r), nullptr);
    EXPECT_EQ(r.code, c.code) << c.text;
    EXPECT_EQ(r.length, std::strlen(c.text));
  }
}

}  // namespace
