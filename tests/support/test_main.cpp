// The main function of every test executable. ctest runs each test in a
// process of its own, many at once; each process gets a temporary folder of
// its own (testing::TempDir() follows TEST_TMPDIR), so tests that write
// scratch files under fixed names never share them with another test; its
// Windows folder ($QEL_WINDIR) is in there as well. The tests start python3
// by name for their peers (the host simulator, picture probes, readers):
// they mean the system's python3, which has the packages scripts/setup-deps
// installs, so /usr/bin comes first in PATH. A version manager's shim
// earlier in PATH runs a shell script on every start, seconds each on a
// loaded machine, enough to starve a test of its time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  const char* path = std::getenv("PATH");
  setenv("PATH", ("/usr/bin:/bin:" + std::string(path != nullptr ? path : "")).c_str(), 1);
  std::string dir;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qeltest-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) {
    dir = pattern;
    setenv("TEST_TMPDIR", dir.c_str(), 1);
    // The Windows folder (WIN.INI, the registry) too, so that tests running
    // at once never write one WIN.INI, and none writes into the build tree.
    // QEL_TEST_KEEP_WINDIR keeps the folder the environment names.
    if (std::getenv("QEL_TEST_KEEP_WINDIR") == nullptr) setenv("QEL_WINDIR", (dir + "/WINDOWS").c_str(), 1);
  }
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return rc;
}
