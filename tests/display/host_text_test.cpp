// The language library's host texts against Python's codecs, the display
// text of binary values, and the display utilities' texts and image states.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "peer_util.h"
#include "plat/codepage.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qellocale.h"
#include "qelviewutil.h"

namespace {

// The host's number as the stream hands it: the two bytes swapped.
uint16_t AsStreamHandsIt(uint16_t hostNumber) { return QellocaleHostNumber(hostNumber); }

// What Python's codecs make of a text: its bytes in `from`, and those
// bytes decoded then encoded in `to` with '?' for what `to` lacks.
std::string Python(const std::string& expression) {
  // The expression stands between single quotes in the shell command, so it must hold none itself;
  // callers quote Python strings with double quotes. Writing to the binary buffer adds no line end
  // and no encoding of stdout's own.
  return peer::Run("/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(" + expression + ")'");
}

TEST(HostText, ConvertsFromTheHostsCodePagesAsPythonsCodecsDo) {
  struct Case {
    const char* what;
    UINT machine;
    uint16_t host;      // the host's code page number
    const char* codec;  // Python's name of it
    const char* text;   // a Python string literal
  };
  const Case cases[] = {
      {"Western to Western", 1252, 1252, "cp1252", "\\u0044\\u00e9lta"},
      {"DOS to Western", 1252, 850, "cp850", "caf\\u00e9 \\u00c7a"},
      {"Cyrillic has no Western letters", 1252, 1251, "cp1251", "\\u0416\\u0443\\u043a ok"},
      {"simplified Chinese to Japanese", 932, 2048 + 936, "gbk", "\\u65e5\\u672c\\u8a9e"},
      {"traditional Chinese to Western", 1252, 2048 + 950, "big5", "\\u4e2d abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QelSetAnsiCodePage(c.machine));
    const std::string host = Python(std::string("\"") + c.text + "\".encode(\"" + c.codec + "\")");
    const std::string expected =
        Python(std::string("\"") + c.text + "\".encode(\"cp" + std::to_string(c.machine) + "\", \"replace\")");
    char* converted = QellocaleFromHost(host.data(), uint32_t(host.size()), AsStreamHandsIt(c.host));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(std::string(converted), expected);
    // The caller owns the converted text and frees it through Mem.
    Mem_Free2(converted);
  }
  // The code page outlasts the test, so the Western one is put back for the tests that set none.
  QelSetAnsiCodePage(1252);
}

TEST(HostText, BytesThatAreNoCharactersBecomeMarksAndUnknownPagesAreNotConverted) {
  const uint16_t gbk = AsStreamHandsIt(2048 + 936);
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t codePage;
    const char* expected;  // 0: nothing converted
  };
  // In GBK 0xB0 opens a two-byte character; with no second byte it becomes a single mark. 0xFF can
  // open none, so it alone is replaced and the x after it stays.
  const Case cases[] = {
      {"a first byte cut at the end", "ab\xB0", gbk, "ab?"},
      {"a byte that starts nothing", "\xFFx", gbk, "?x"},
      {"an unknown page", "abc", AsStreamHandsIt(999), nullptr},
      {"no page", "abc", 0, nullptr},
      {"no text", "", gbk, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char* converted = QellocaleFromHost(c.bytes.data(), uint32_t(c.bytes.size()), c.codePage);
    if (c.expected == nullptr) {
      EXPECT_EQ(converted, nullptr);
      continue;
    }
    ASSERT_NE(converted, nullptr);
    EXPECT_STREQ(converted, c.expected);
    Mem_Free2(converted);
  }
}

TEST(HostText, BinaryValuesAreShownAsNumbersOfOneToFourBytes) {
  struct Case {
    std::vector<uint8_t> data;
    uint32_t size;
    const char* text;
  };
  // The first byte is the highest: 01 00 is 1 * 256 + 0 = 256. No bytes, or more than four, give
  // an empty text. The size counts the ending null, so 3 leaves room for "25".
  const Case cases[] = {
      {{7}, 50, "7"},
      {{0x01, 0x00}, 50, "256"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 50, "4294967295"},
      {{1, 2, 3, 4, 5}, 50, ""},
      {{}, 50, ""},
      {{0x01, 0x00}, 3, "25"},  // cut to the buffer
  };
  for (const Case& c : cases) {
    // The "x" shows that an empty result is really written, not just left over.
    char text[50] = "x";
    const uint32_t n = QellocaleFormatAtomValue(c.data.data(), uint32_t(c.data.size()), text, c.size);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(n, std::strlen(c.text));
  }
}

TEST(HostText, ScriptsAndTheMachinesLanguageFollowItsCodePage) {
  for (UINT machine : {1252u, 932u}) {
    SCOPED_TRACE(machine);
    ASSERT_TRUE(QelSetAnsiCodePage(machine));
    const uint32_t twoByte = machine == 932 ? 1 : 0;
    EXPECT_EQ(QellocaleIsDbcs(), twoByte);
    EXPECT_EQ(QellocaleIsFarEast(), twoByte);
    EXPECT_EQ(QellocaleIsScriptValid(QELLOCALE_SCRIPT_TWO_BYTE), twoByte);
    EXPECT_EQ(QellocaleIsScriptValid(QELLOCALE_SCRIPT_SINGLE), 1u);
    EXPECT_EQ(QellocaleIsScriptValid(QELLOCALE_SCRIPT_ANY), 1u);
    EXPECT_EQ(QellocaleIsScriptValid(7), 0u);
  }
  QelSetAnsiCodePage(1252);
}

TEST(ViewTexts, IndentMarksWidenInFieldsAndBecomeBlanksInPlace) {
  // The literal is split because \x7fb would be read as one hex escape. Each mark gives one blank,
  // so the length stays; the tab is kept.
  char fixed[] = "a\x7f" "b\x01\tc";
  QelviewutilFixText(fixed, sizeof fixed - 1);
  EXPECT_STREQ(fixed, "a b \tc");
  char block[32];
  // Here the mark takes five blanks: 1 + 5 + 1 = 7.
  EXPECT_EQ(QelviewutilAppendText(block, "a\x7f" "b", 0), 7u);
  EXPECT_STREQ(block, "a     b");
  // A lone \n or \r becomes \r\n and a pair stays as it is, so the 19 characters grow to 21 in a
  // new block.
  char* dropped = QelviewutilDropText("one\ntwo\r\nthree\rfour", 19);
  EXPECT_STREQ(dropped, "one\r\ntwo\r\nthree\r\nfour");
  Mem_Free2(dropped);
}

TEST(ViewTexts, ACopyEndingInHalfATwoByteCharacterLosesThatHalf) {
  ASSERT_TRUE(QelSetAnsiCodePage(932));
  char whole[] = "a\x93\xfa";
  // 0x93 0xFA is one character on page 932. 0xFA could also open one, so judging by the last byte
  // alone would wrongly shorten this text.
  EXPECT_EQ(QelviewutilAdjustCopiedText(whole, 3), 3u);
  char cut[] = "a\x93\xfa\x96";
  // 0x96 opens a character that never ends: the length drops from 4 to 3 and the text is ended
  // there in place.
  EXPECT_EQ(QelviewutilAdjustCopiedText(cut, 4), 3u);
  EXPECT_STREQ(cut, "a\x93\xfa");
  QelSetAnsiCodePage(1252);
}

TEST(ViewTexts, ANewImageStateHasNoPictureAndZoomOne) {
  // Starting from zeros, handle -1 and zoom 1.0 can only come from the call.
  uint8_t state[DISPLAY_IMAGE_STATE_SIZE] = {};
  ASSERT_EQ(QelviewutilInitImage(state), 1u);
  int16_t handle = 0;
  std::memcpy(&handle, state + DISPLAY_IMAGE_HANDLE, sizeof handle);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(DisplayImageZoom(state), 1.0);
  EXPECT_EQ(QelviewutilPaletteColor(0), 0u);
  // The mask leaves the 24 colour bits, since the high byte may carry a palette flag.
  EXPECT_EQ(QelviewutilPaletteColor(0x02000000) & 0xFFFFFF, 0u);  // black stays a colour
}

}  // namespace
