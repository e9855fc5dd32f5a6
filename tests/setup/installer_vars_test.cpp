// The installer's variable block as the exports use it: values read and
// written by name, refused when they do not fit their slots or the block is
// full; the folder exports that work on variables alone.
#include <gtest/gtest.h>

#include <string>

#include "setup_test_env.h"

namespace {

using setuptest::CallExport;
using setuptest::InstallerBlock;

TEST(MainDir, EachCallNamesTheNextFolder) {
  struct Case {
    const char* dir;
    const char* saved;
    const char* next;
  } cases[] = {
      {"D:\\QEL", "D:\\QEL", "D:\\QELa"},  {"D:\\QELa", "D:\\QEL", "D:\\QELb"},
      {"D:\\QELy", "D:\\QEL", "D:\\QELz"}, {"D:\\QELz", "D:\\QEL", "D:\\QELaa"},
      {"D:\\QELaz", "D:\\QEL", "D:\\QELaaa"}, {"", "D:\\QEL", "a"},
  };
  for (const Case& c : cases) {
    InstallerBlock block;
    block.Set("MAINDIR", c.dir);
    block.Set("MAINDIR_SAVE", c.saved);
    EXPECT_EQ(CallExport("ModifyMainDir", block), 1);
    EXPECT_EQ(block.Value("MAINDIR"), c.next) << c.dir;
  }
  // Undefined variables read as empty texts: the name becomes "a".
  InstallerBlock empty;
  EXPECT_EQ(CallExport("ModifyMainDir", empty), 1);
  EXPECT_EQ(empty.Value("MAINDIR"), "a");
}

TEST(VariableBlock, ValuesThatDoNotFitAreRefusedWhole) {
  // Value slots of 8 bytes: "D:\QELa" fits (7 characters), "D:\QELaa" does not.
  InstallerBlock block(4, 32, 8);
  block.Set("MAINDIR", "D:\\QEL");
  block.Set("MAINDIR_SAVE", "D:\\QEL");
  CallExport("ModifyMainDir", block);
  EXPECT_EQ(block.Value("MAINDIR"), "D:\\QELa");
  block.Set("MAINDIR", "D:\\QELz");
  CallExport("ModifyMainDir", block);
  EXPECT_EQ(block.Value("MAINDIR"), "D:\\QELz");  // unchanged, nothing past the slot

  // A full block takes no new variable; one that is defined still changes.
  InstallerBlock full(2, 32, 4096);
  full.Set("OLDQELDIRS", "D:\\A\r\nD:\\B\r\n");
  full.Set("PADDING", "x");
  EXPECT_EQ(CallExport("GetOldDirByLetter", full, "B"), 1);
  EXPECT_FALSE(full.Get("OLDDIR").has_value());
  // Name slots too narrow for "%SPACEAVAIL%" take no new variable either.
  InstallerBlock narrow(4, 12, 4096);
  narrow.Set("X", "1");
  EXPECT_EQ(CallExport("DetermineDiskSpace", narrow, "C:\\"), 1);
  EXPECT_EQ(narrow.vars()->used, 1u);

  // A value longer than the library's 260-byte buffers reads as undefined.
  InstallerBlock longValue;
  longValue.Set("MAINDIR", std::string(300, 'x'));
  longValue.Set("MAINDIR_SAVE", "D:\\QEL");
  CallExport("ModifyMainDir", longValue);
  EXPECT_EQ(longValue.Value("MAINDIR"), "a");
}

TEST(OldDirByLetter, PicksANonEmptyLine) {
  const std::string kList = "D:\\QEL40\r\n\r\nE:\\Old\nD:\\Third\r\n";
  struct Case {
    const char* letter;
    LONG result;
    const char* dir;
  } cases[] = {
      {"A", 1, "D:\\QEL40"}, {"B", 1, "E:\\Old"},    {"C", 1, "D:\\Third"}, {"Cz", 1, "D:\\Third"},
      {"", 1, "D:\\QEL40"},  {"0", 1, "D:\\QEL40"},  {"D", 0, ""},           {"z", 0, ""},
  };
  for (const Case& c : cases) {
    InstallerBlock block;
    block.Set("OLDQELDIRS", kList);
    block.Set("OLDDIR", "stale");
    EXPECT_EQ(CallExport("GetOldDirByLetter", block, c.letter), c.result) << c.letter;
    EXPECT_EQ(block.Value("OLDDIR"), c.dir) << c.letter;
  }
}

TEST(DirNotEmpty, CountsEntriesNotBeginningWithAPoint) {
  setuptest::DriveTree tree;
  std::filesystem::create_directories(tree.Host("D:\\empty"));
  std::filesystem::create_directories(tree.Host("D:\\hidden\\.git"));
  setuptest::WriteHostFile(tree.Host("D:\\hidden\\.profile"), "x");
  std::filesystem::create_directories(tree.Host("D:\\folder\\sub"));
  setuptest::WriteHostFile(tree.Host("D:\\file\\a.txt"), "x");
  InstallerBlock block;
  struct Case {
    const char* folder;
    LONG result;
  } cases[] = {{"D:\\empty", 0}, {"D:\\hidden", 0}, {"D:\\folder", 1}, {"D:\\file", 1}, {"D:\\missing", 0}};
  for (const Case& c : cases) EXPECT_EQ(CallExport("IsDirNotEmpty", block, c.folder), c.result) << c.folder;
}

}  // namespace
