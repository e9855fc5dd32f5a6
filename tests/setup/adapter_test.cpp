// Installing the network adapter through the adapter library of the new
// installation's folder: the calls it makes and their order, the restart
// asked for, builds lacking calls, and no library at all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "setup_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace setuptest;

class Adapter : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = tree_.root() + "/nicset.log";
    setenv("QEL_NICSET_LOG", log_.c_str(), 1);
    unsetenv("QEL_NICSET_REBOOT");
    fs::create_directories(tree_.Host("D:\\QEL"));
  }
  void TearDown() override {
    unsetenv("QEL_NICSET_LOG");
    unsetenv("QEL_NICSET_REBOOT");
  }
  // Puts a build of the library into the installation folder.
  void Place(const std::string& build) {
    fs::path from = build == "full" ? fs::path(QEL_APP_DIR) / "Qelnicset.dll"
                                    : fs::path(NICSET_VARIANTS_DIR) / build / "Qelnicset.dll";
    fs::copy_file(from, tree_.Host("D:\\QEL\\Qelnicset.dll"), fs::copy_options::overwrite_existing);
  }
  DriveTree tree_;
  std::string log_;
};

TEST_F(Adapter, CallsTheLibraryInOrderAndAsksForARestart) {
  char saved[MAX_PATH];
  GetCurrentDirectory(sizeof saved, saved);
  const HWND kInstaller = reinterpret_cast<HWND>(0x1234);
  struct Case {
    const char* build;
    const char* reboot;
    const char* calls;
    const char* restart;
  } cases[] = {
      {"full", "1", "do_not_reboot 1|install_qelmac 4660 *|check_reboot_flag|", "W"},
      {"full", "0", "do_not_reboot 1|install_qelmac 4660 *|check_reboot_flag|", "<unset>"},
      {"without_check", "1", "do_not_reboot 1|install_qelmac 4660 *|", "<unset>"},
      {"without_install", "1", "do_not_reboot 1|check_reboot_flag|", "W"},
      {"none", "1", "", "<unset>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.build) + " reboot " + c.reboot);
    Place(c.build);
    fs::remove(log_);
    setenv("QEL_NICSET_REBOOT", c.reboot, 1);
    InstallerBlock block;
    block.vars()->mainWindow = kInstaller;
    block.Set("MAINDIR", "D:\\QEL");
    EXPECT_EQ(CallExport("InstallQELAdapter", block), 1);
    EXPECT_EQ(block.Value("RESTART"), c.restart);
    // One line per call; the folder current during the install is MAINDIR.
    std::string calls;
    for (std::string line, log = ReadHostFile(log_); !log.empty(); log.erase(0, log.find('\n') + 1)) {
      line = log.substr(0, log.find('\n'));
      if (line.rfind("install_qelmac", 0) == 0) {
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "D:\\QEL");
        line = line.substr(0, line.rfind(' ')) + " *";
      }
      calls += line + "|";
    }
    EXPECT_EQ(calls, c.calls);
    char now[MAX_PATH];
    GetCurrentDirectory(sizeof now, now);
    EXPECT_STREQ(now, saved);  // the installer's folder again
  }
}

TEST_F(Adapter, OnlyTheLibraryInTheInstallationFolderIsLoaded) {
  // The build folder beside the platform holds a Qelnicset.dll too: a
  // search by name would find it. Nothing is loaded from there.
  ASSERT_TRUE(fs::exists(fs::path(QEL_APP_DIR) / "Qelnicset.dll"));
  setenv("QEL_NICSET_REBOOT", "1", 1);
  for (const char* mainDir : {"D:\\QEL", "D:\\Missing", ""}) {
    InstallerBlock block;
    block.Set("MAINDIR", mainDir);
    EXPECT_EQ(CallExport("InstallQELAdapter", block), 1) << mainDir;
    EXPECT_FALSE(block.Get("RESTART").has_value()) << mainDir;
  }
  EXPECT_FALSE(fs::exists(log_));
}

}  // namespace
