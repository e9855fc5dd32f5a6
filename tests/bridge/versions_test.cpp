// Version texts and the versions of files: the outside application carries
// 4.0.1234.5, which must meet a required 4.0.1234.5 (each part keeps its 16
// bits) so that a current component is not fetched again.
#include <filesystem>

#include "bridge_internal.h"
#include "tool_fixture.h"

namespace bridgetest {
namespace {

using namespace qelbridge;

TEST(VersionText, PartsCompareInOrderMissingOnesCountZero) {
  struct Case {
    const char* a;
    const char* b;
    int32_t want;
  } cases[] = {
      {"2.1", "2.1.0.0", 0}, {"2.10", "2.9", 1},       {"1.0.0.1", "1.0.0.2", -1}, {"", "0.0", 0},
      {"3", "2.99.99.99", 1}, {"4.0.1234.5", "4.0.1234.5", 0}, {"4.0.210.5", "4.0.1234.5", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersionText(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersionText(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(FileVersion, AProgramsVersionResourceIsReadWhole) {
  const std::string app = WinPath(QEL_OUTSIDE_APP);
  struct Case {
    const char* required;
    int32_t want;
  } cases[] = {{"4.0.1234.5", 0}, {"4.0.1234.6", -1}, {"4.0.1234", 1}, {"4.1", -1}, {"", 1}};
  for (const Case& c : cases) EXPECT_EQ(CompareFileVersion(app.c_str(), c.required), c.want) << c.required;
  // A file without version information is older than any version asked.
  const std::string plain = Scratch("/plain") + "/data.dll";
  WriteAll(plain, "no version here");
  EXPECT_EQ(CompareFileVersion(WinPath(plain).c_str(), "0.0.0.1"), -1);
  EXPECT_EQ(CompareFileVersion(WinPath(plain).c_str(), ""), 1);
  EXPECT_EQ(CompareFileVersion(WinPath(plain + ".missing").c_str(), "1"), -1);
}

}  // namespace
}  // namespace bridgetest
