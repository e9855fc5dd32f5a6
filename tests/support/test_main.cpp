// The main function of every test executable. ctest runs the tests of one
// suite in a process (a few at a time for a large suite; see
// cmake/QelTestGroups.cmake), many processes at once; each test gets a
// temporary folder of its own (testing::TempDir() follows TEST_TMPDIR), so
// tests that write scratch files under fixed names never share them with
// another test; its Windows folder ($QEL_WINDIR) is in there as well, made
// afresh for every test. The tests start python3
// by name for their peers (the host simulator, picture probes, readers):
// they mean the system's python3, which has the packages scripts/setup-deps
// installs, so /usr/bin comes first in PATH. A version manager's shim
// earlier in PATH runs a shell script on every start, seconds each on a
// loaded machine, enough to starve a test of its time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

// Gives each test a fresh temporary folder (and Windows folder in it) under
// the process's own, and takes it away after the test.
class TestFolders : public testing::EmptyTestEventListener {
 public:
  TestFolders(std::string base, bool windir) : base_(std::move(base)), windir_(windir) {}

  void OnTestStart(const testing::TestInfo&) override {
    dir_ = base_ + "/t" + std::to_string(++count_);
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    setenv("TEST_TMPDIR", dir_.c_str(), 1);
    if (windir_) setenv("QEL_WINDIR", (dir_ + "/WINDOWS").c_str(), 1);
  }
  void OnTestEnd(const testing::TestInfo&) override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string base_;
  bool windir_;
  std::string dir_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const char* path = std::getenv("PATH");
  setenv("PATH", ("/usr/bin:/bin:" + std::string(path != nullptr ? path : "")).c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  std::string dir;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qeltest-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) {
    dir = pattern;
    setenv("TEST_TMPDIR", dir.c_str(), 1);
    // The Windows folder (WIN.INI, the registry) too, so that tests running
    // at once never write one WIN.INI, and none writes into the build tree.
    // QEL_TEST_KEEP_WINDIR keeps the folder the environment names.
    const bool windir = std::getenv("QEL_TEST_KEEP_WINDIR") == nullptr;
    if (windir) setenv("QEL_WINDIR", (dir + "/WINDOWS").c_str(), 1);
    testing::UnitTest::GetInstance()->listeners().Append(new TestFolders(dir, windir));
  }
  const int rc = RUN_ALL_TESTS();
  // ctest reports a group whose every test skipped itself as skipped.
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (rc == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) {
    std::printf("QEL: every test skipped\n");
  }
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return rc;
}
