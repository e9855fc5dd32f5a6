// What the organizer's screen-name table relies on of the language
// library: copies that never split a two-byte character (the characters
// made by Python's codecs).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plat/codepage.h"
#include "qel/mem.h"
#include "qellocale_copy.h"

namespace {

std::string Python(const std::string& expression) {
  FILE* pipe = popen(("/usr/bin/python3 -c \"" + expression + "\"").c_str(), "r");
  std::string out;
  char buf[256];
  while (pipe != nullptr && fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  if (pipe != nullptr) pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

class HostText : public ::testing::Test {
 protected:
  void TearDown() override { QelSetAnsiCodePage(1252); }
};

TEST_F(HostText, CopiesEndOnACharacterBoundary) {
  ASSERT_TRUE(QelSetAnsiCodePage(932));
  const std::string text = "ab" + FromHex(Python("print('\\u6f22\\u5b57'.encode('cp932').hex())"));  // a, b, two characters
  struct Case {
    uint32_t size;
    size_t kept;
  };
  for (Case c : {Case{1, 0}, Case{3, 2}, Case{4, 2}, Case{5, 4}, Case{6, 4}, Case{7, 6}, Case{40, 6}}) {
    SCOPED_TRACE(c.size);
    char dest[40];
    std::memset(dest, 'x', sizeof dest);
    EXPECT_EQ(QellocaleStrCopyN(dest, text.c_str(), c.size), dest);
    EXPECT_EQ(std::string(dest), text.substr(0, c.kept));
  }
  // A lead byte whose second byte is missing in the text is left out too.
  char dest[8];
  QellocaleStrCopyN(dest, "a\x88", sizeof dest);
  EXPECT_STREQ(dest, "a");
  EXPECT_EQ(QellocaleStrCopyN(nullptr, "a", 4), nullptr);
}

}  // namespace
