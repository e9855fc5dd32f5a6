// Shortcuts to the client made by the client's own shortcut writer, checked
// with Debian's lnkinfo: only those that start the client (its program, or
// an older one's) are deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qel/shortcut.h"
#include "setup_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace setuptest;

TEST(Links, OnlyShortcutsToTheClientAreDeleted) {
  DriveTree tree;
  // The last row has the client's name but a .dll as target, so a match on the link's name or the
  // target's stem alone would fail here.
  struct Case {
    const char* link;
    const char* target;
    bool deleted;
  } cases[] = {
      {"Qelora.lnk", "D:\\QEL\\Qelmain", true},
      {"Old Qelora.lnk", "D:\\Old\\qelmain.exe", true},
      {"Older.LNK", "D:\\Older\\QEL.EXE", true},
      {"Editor.lnk", "D:\\Apps\\editor.exe", false},
      {"Qelmain helper.lnk", "D:\\Apps\\Qelmain.dll", false},
  };
  fs::create_directories(tree.Host("D:\\Links"));
  for (const Case& c : cases) {
    WriteHostFile(tree.Host(c.target), "program");
    std::string link = std::string("D:\\Links\\") + c.link;
    // This must stop the test: a link that was never made would later pass as deleted.
    ASSERT_TRUE(SUCCEEDED(CreateShortCut(c.target, link.c_str(), "-n Alice"))) << c.link;
    // The quotes keep link names with blanks, such as "Old Qelora.lnk", one argument.
    std::string info = setuptest::Run("lnkinfo '" + tree.Host(link) + "'");
    // The leading ": " and the closing newline make the whole target match, not just part of a
    // longer path.
    EXPECT_NE(info.find(std::string(": ") + c.target + "\n"), std::string::npos) << info;
  }
  // One has the right extension without a shortcut's content, the other names the client's program
  // without being a link; both must stay.
  WriteHostFile(tree.Host("D:\\Links\\damaged.lnk"), "not a shortcut");
  WriteHostFile(tree.Host("D:\\Links\\notes.txt"), "D:\\QEL\\Qelmain");

  InstallerBlock block;
  EXPECT_EQ(CallExport("DeleteAllQELLinksFromDir", block, "D:\\Links"), 1);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(tree.Host(std::string("D:\\Links\\") + c.link)), !c.deleted) << c.link;
  EXPECT_TRUE(fs::exists(tree.Host("D:\\Links\\damaged.lnk")));
  EXPECT_TRUE(fs::exists(tree.Host("D:\\Links\\notes.txt")));
  // A missing folder also gives 1, so the result doesn't tell whether anything was deleted.
  EXPECT_EQ(CallExport("DeleteAllQELLinksFromDir", block, "D:\\NoSuchFolder"), 1);
}

}  // namespace
