// The diagnostics recorder: "DIAG.DAT" decoded by an independent script,
// heap limits, and the state block.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "qel/diag.h"

namespace {

class Diag : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel-diag.XXXXXX";
    host_ = mkdtemp(tmpl);
    setenv("QEL_WINDIR", (host_ + "/WINDOWS").c_str(), 1);
    QelClockSetManual(1000, 1700000000000LL);
  }
  void TearDown() override {
    DiagEnd();
    QelClockSetReal();
    std::system(("rm -rf '" + host_ + "'").c_str());
  }
  // The file in the system's spelling.
  std::string WinPath(const std::string& name) const {
    std::string w = "C:" + host_ + "/" + name;
    std::replace(w.begin(), w.end(), '/', '\\');
    return w;
  }
  std::string Decode(const std::string& name, int* status) const {
    std::string out;
    FILE* p = popen((std::string("/usr/bin/python3 ") + QEL_SOURCE_DIR + "/tests/core/diag_decode.py '" + host_ + "/" + name + "' 2>&1")
                        .c_str(),
                    "r");
    char buf[4096];
    size_t n;
    while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = p != nullptr ? pclose(p) : -1;
    return out;
  }
  std::string host_;
};

std::vector<uint32_t> g_values;
std::vector<uint16_t> g_lengths;
std::vector<std::string> g_details;
void Collect(const DiagEventEntry* event, const DiagDetailEntry* detail) {
  uint32_t v = 0;
  if (event->length == 4) std::memcpy(&v, event + 1, 4);
  g_values.push_back(v);
  const uint16_t length = event->length;  // a packed field: copied, not referenced
  g_lengths.push_back(length);
  g_details.push_back(detail == nullptr ? "-" : std::string(reinterpret_cast<const char*>(detail + 1), detail->length));
}

// Runs first in its own process: nothing configured the recorder yet.
TEST_F(Diag, OffRecordsNothingAndWritesNoFile) {
  DiagLong(1, 2);
  EXPECT_EQ(DiagDetail(1, "a", 1, "b", 1), nullptr);
  EXPECT_EQ(DiagSetLong(1, 2), 0u);
  DiagDump("x");
  EXPECT_NE(access((host_ + "/DIAG.DAT").c_str(), F_OK), 0);
}

TEST_F(Diag, TwoDumpsDecodeToTheRecordedEvents) {
  const std::string path = WinPath("DIAG.DAT");
  EXPECT_STREQ(DiagConfigure(path.c_str(), 0, 10000, 0, 5000), path.c_str());
  DiagString(10, "count %d of %s", 3, "x");
  DiagLong(11, 0x01020304);
  EXPECT_EQ(DiagSetString(2, "ab"), 1u);
  EXPECT_EQ(DiagSetLong(1, 7), 1u);
  EXPECT_NE(DiagDetail(12, "ev", 2, "detail", 6), nullptr);
  QelClockAdvance(5000);
  DiagEvent(13, "\x00\xff", 2);
  DiagDump("first");
  QelClockAdvance(60000);
  DiagSetLong(1, 9);          // same length: overwritten in place
  DiagSetString(2, "abcd");   // another length: moved to the end
  DiagLong(14, 5);
  DiagDump("second");

  int status = 0;
  const std::string text = Decode("DIAG.DAT", &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_EQ(text,
            "1700000005 5 6669727374\n"
            "1700000005 801 0200020061620100040007000000\n"
            "1700000000 a 636f756e742033206f662078\n"
            "1700000000 b 04030201\n"
            "1700000000 c 657664657461696c\n"
            "1700000005 d 00ff\n"
            "1700000065 5 7365636f6e64\n"
            "1700000065 801 01000400090000000200040061626364\n"
            "1700000065 e 05000000\n");
}

TEST_F(Diag, OldestHeapsDropAtTheLimit) {
  DiagConfigure(WinPath("DIAG.DAT").c_str(), 2, 100, 1, 40);
  // A 4-byte event takes 16 bytes; a 100-byte heap holds five.
  for (uint32_t i = 0; i < 23; ++i) DiagLong(1, i);
  DiagEvent(2, std::string(81, 'x').data(), 81);  // never fits a heap
  g_values.clear();
  g_details.clear();
  DiagDumpToCaller(Collect);
  EXPECT_EQ(g_values, (std::vector<uint32_t>{15, 16, 17, 18, 19, 20, 21, 22}));
  // One 40-byte detail heap: a 12-byte detail fills it, so the next detail
  // drops the heap and the first event goes without its detail.
  uint32_t v = 1;
  EXPECT_NE(DiagDetail(3, &v, 4, "first detail", 12), nullptr);
  v = 2;
  EXPECT_NE(DiagDetail(3, &v, 4, "second", 6), nullptr);
  g_values.clear();
  g_details.clear();
  DiagDumpToCaller(Collect);
  EXPECT_EQ(g_values, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(g_details, (std::vector<std::string>{"-", "second"}));
  g_values.clear();
  DiagDumpToCaller(Collect);  // the dump emptied the log
  EXPECT_TRUE(g_values.empty());
}

TEST_F(Diag, StringIsCutTo255Characters) {
  DiagConfigure(WinPath("DIAG.DAT").c_str(), 0, 10000, 0, 5000);
  const std::string text(400, 'y');
  DiagString(1, "%s", text.c_str());
  DiagString(1, nullptr);
  DiagString(1, "%d", 42);
  g_lengths.clear();
  DiagDumpToCaller(Collect);
  EXPECT_EQ(g_lengths, (std::vector<uint16_t>{255, 2}));
}

}  // namespace
