// The scan for earlier installations over a drive tree: installations whose
// stores the client's database wrote, of both program kinds, and decoys that
// are not counted; the variables and both files as a person's installer
// reads them back; and an installation's build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "plat/clock.h"
#include "setup_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace setuptest;

time_t LocalDate(int year, int month, int day) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    QelOperatorReset();
    UnloadSetupLibrary();
  }
  void TearDown() override { QelOperatorReset(); }

  // An installation at a Windows path of the tree.
  void Install(const std::string& win, uint8_t super, uint8_t sub, const std::string& version,
               const std::string& revision, const std::string& screenName, Program program, time_t used) {
    std::string host = tree_.Host(win);
    WriteStore(host, InstallationRecords(super, sub, version, revision, screenName), win);
    WriteProgram(host, program);
    SetStoreTime(host, used);
  }
  // Runs the scan as the installer of version 4.0 (revision "b", same builds
  // 5.12 and 6.1) with both files filled with a longer earlier text.
  LONG RunScan(InstallerBlock& block) {
    block.Set("VERSION", "4.0");
    block.Set("REVISION", "b");
    block.Set("SAMEBUILDS", "5.12, 6.1");
    block.Set("OLDQELDIRFILE", tree_.File("dirs.txt", std::string(5000, '#')));
    block.Set("OLDQELSTRFILE", tree_.File("strs.txt", std::string(5000, '#')));
    LetScanDialogRun();
    return CallExport("ScanForQEL", block);
  }
  std::string Files() const {
    return Python("scan_files.py", tree_.root() + "/dirs.txt " + tree_.root() + "/strs.txt");
  }
  DriveTree tree_;
};

TEST_F(Scan, FindsInstallationsAndPassesOverDecoys) {
  Install("D:\\QEL40", 5, 12, "4.0", "b", "Alice", Program::kPe, LocalDate(2021, 3, 4));
  Install("E:\\Programs\\Old\\QEL30", 3, 5, "3.0", "a", "Bob", Program::kElf64, LocalDate(2019, 11, 20));
  // Not counted, so its subfolders are scanned: an installation never used.
  Install("D:\\Fresh", 5, 12, "4.0", "b", "New User  ", Program::kPe, LocalDate(2022, 1, 1));
  Install("D:\\Fresh\\Inner", 2, 9, "3.0", "", "Carol", Program::kNe, 0);
  Install("D:\\Fresh\\Blank", 2, 9, "3.0", "", "", Program::kPe, LocalDate(2022, 1, 1));
  Install("D:\\Zero", 0, 7, "4.0", "b", "Dave", Program::kPe, LocalDate(2022, 1, 1));
  Install("D:\\NoProgram", 5, 12, "4.0", "b", "Erin", Program::kNone, LocalDate(2022, 1, 1));
  Install("D:\\Elf32", 5, 12, "4.0", "b", "Fay", Program::kElf32, LocalDate(2022, 1, 1));
  // Newer than the installer: the latest, never listed.
  Install("E:\\Newer", 1, 1, "5.0", "a", "Gus", Program::kElf64, LocalDate(2023, 6, 7));
  // A link back to the drive's root is not followed (the scan would not end
  // or find the same installations twice).
  ASSERT_EQ(symlink(tree_.Host("D:\\").c_str(), tree_.Host("D:\\Fresh\\loop").c_str()), 0);

  InstallerBlock block;
  ASSERT_EQ(RunScan(block), 1);
  EXPECT_EQ(block.Value("NUMOLDQELS"), "3");
  EXPECT_EQ(block.Value("LATESTDIR"), "E:\\Newer");
  EXPECT_EQ(block.Value("LATESTCOMP"), "1");
  EXPECT_EQ(block.Value("LATESTOS"), "WIN32");
  EXPECT_EQ(Files(),
            "ok\n"
            "'D:\\\\QEL40'\n"
            "'E:\\\\Programs\\\\Old\\\\QEL30'\n"
            "'D:\\\\Fresh\\\\Inner'\n"
            "ok\n"
            "'QEL 4.0, in D:\\\\QEL40, last used on 3/4/21'\n"
            "'QEL 3.0, in E:\\\\Programs\\\\Old\\\\QEL30, last used on 11/20/19'\n"
            "'QEL 3.0, in D:\\\\Fresh\\\\Inner, never used'\n");

  // A second scan in the same run: the best build stays, so only an
  // installation of that version that the installer counts as its own build
  // (comparison 0) is named the latest.
  InstallerBlock again;
  ASSERT_EQ(RunScan(again), 1);
  EXPECT_EQ(again.Value("NUMOLDQELS"), "3");
  EXPECT_FALSE(again.Get("LATESTDIR").has_value());
}

TEST_F(Scan, LatestIsTheBestBuildOfTheInstallersVersion) {
  Install("D:\\A", 3, 5, "3.0", "a", "Old", Program::kPe, LocalDate(2020, 1, 2));
  Install("D:\\B", 5, 12, "4.0", "b", "Same", Program::kNe, LocalDate(2020, 1, 3));
  Install("D:\\C", 7, 1, "4.0", "b", "Other build", Program::kPe, LocalDate(2020, 1, 4));
  InstallerBlock block;
  ASSERT_EQ(RunScan(block), 1);
  EXPECT_EQ(block.Value("NUMOLDQELS"), "3");
  EXPECT_EQ(block.Value("LATESTDIR"), "D:\\B");
  EXPECT_EQ(block.Value("LATESTCOMP"), "0");
  EXPECT_EQ(block.Value("LATESTOS"), "WIN16");
}

TEST_F(Scan, NothingFoundLeavesTheLatestUnsetAndEmptyFiles) {
  fs::create_directories(tree_.Host("D:\\Games\\idb"));
  WriteHostFile(tree_.Host("D:\\Games\\idb\\main.idx"), "not a store");
  InstallerBlock block;
  ASSERT_EQ(RunScan(block), 1);
  EXPECT_EQ(block.Value("NUMOLDQELS"), "0");
  EXPECT_FALSE(block.Get("LATESTDIR").has_value());
  EXPECT_FALSE(block.Get("LATESTCOMP").has_value());
  EXPECT_EQ(ReadHostFile(tree_.root() + "/dirs.txt"), std::string(1, '\0'));
  EXPECT_EQ(ReadHostFile(tree_.root() + "/strs.txt"), std::string(1, '\0'));
}

TEST_F(Scan, LongListsStopAtAWholeLine) {
  // Seventeen installations in folders of 240 characters: their lines do
  // not all fit the 4,096-byte texts, which end at the last whole line.
  std::vector<std::string> folders, descriptions;
  for (int i = 0; i < 17; ++i) {
    std::string folder = "D:\\" + std::to_string(10 + i) + std::string(238, 'q');
    Install(folder, 3, 5, "3.0", "a", "Member", Program::kPe, LocalDate(2020, 1, 1) + 86400 * (17 - i));
    folders.push_back(folder + "\r\n");
    descriptions.push_back("QEL 3.0, in " + folder + ", last used on 1/" + std::to_string(18 - i) + "/20\r\n");
  }
  InstallerBlock block;
  ASSERT_EQ(RunScan(block), 1);
  EXPECT_EQ(block.Value("NUMOLDQELS"), "17");
  for (auto [file, lines] : {std::make_pair("/dirs.txt", folders), std::make_pair("/strs.txt", descriptions)}) {
    std::string expected;
    for (const std::string& line : lines) {
      if (expected.size() + line.size() >= 4096) break;
      expected += line;
    }
    EXPECT_LT(expected.size(), lines.size() * lines[0].size() - 100);  // some lines were left out
    EXPECT_EQ(ReadHostFile(tree_.root() + file), expected + std::string(1, '\0')) << file;
  }
}

// The animation's frames as the library holds them, read by ImageMagick
// from an icon file made of each frame's group entry and image: each lights
// the next dot of the ring, and the background shows between the dots.
TEST(ScanAnimation, EachFrameLightsTheNextDot) {
  DriveTree tree;
  const int kDots[8][2] = {{16, 6}, {23, 9}, {26, 16}, {23, 23}, {16, 26}, {9, 23}, {6, 16}, {9, 9}};
  HMODULE library = SetupLibrary();
  auto resource = [&](WORD type, WORD id) {
    HRSRC found = FindResource(library, MAKEINTRESOURCE(id), MAKEINTRESOURCE(type));
    if (found == nullptr) return std::string();
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(library, found)));
    return std::string(bytes, SizeofResource(library, found));
  };
  for (int frame = 0; frame < 8; ++frame) {
    std::string group = resource(14, static_cast<WORD>(101 + frame));
    ASSERT_EQ(group.size(), 20u) << frame;
    WORD imageId = static_cast<WORD>(static_cast<uint8_t>(group[18]) | static_cast<uint8_t>(group[19]) << 8);
    std::string image = resource(3, imageId);
    ASSERT_FALSE(image.empty()) << frame;
    // An icon file: the group's header and entry, the entry's last field
    // the image's offset in the file instead of its resource id.
    std::string ico = group.substr(0, 18) + std::string("\x16\0\0\0", 4) + image;
    std::string path = tree.root() + "/frame.ico";
    WriteHostFile(path, ico);
    std::string pixels = setuptest::Run("/usr/bin/convert '" + path + "' -alpha on txt:-");
    for (int d = 0; d < 8; ++d) {
      std::string at = std::to_string(kDots[d][0]) + "," + std::to_string(kDots[d][1]) + ": ";
      size_t line = pixels.find("\n" + at);
      ASSERT_NE(line, std::string::npos) << at;
      std::string colour = pixels.substr(line, pixels.find('\n', line + 1) - line);
      EXPECT_NE(colour.find(d == frame ? "#FF0000FF" : "#000080FF"), std::string::npos) << frame << colour;
    }
    size_t centre = pixels.find("\n16,16: ");
    ASSERT_NE(centre, std::string::npos);
    EXPECT_NE(pixels.substr(centre, 60).find("#00000000"), std::string::npos) << pixels.substr(centre, 60);  // clear
  }
}

TEST_F(Scan, DialogEndedOtherwiseGivesZero) {
  InstallerBlock block;
  block.Set("VERSION", "4.0");
  // The headless operator presses Cancel before the scan's timer fires:
  // on the manual clock, which does not move, the timer never fires.
  QelClockSetManual(QelClockTickMs(), 0);
  EXPECT_EQ(CallExport("ScanForQEL", block), 0);
  QelClockSetReal();
  EXPECT_FALSE(block.Get("NUMOLDQELS").has_value());
}

TEST_F(Scan, OldBuildOfAnInstallation) {
  Install("D:\\QEL40", 5, 12, "4.0", "b", "Alice", Program::kPe, LocalDate(2021, 3, 4));
  WriteStore(tree_.Host("D:\\NoBuild"), {{0x14000044, "4.0"}});
  fs::create_directories(tree_.Host("D:\\Empty\\idb"));
  struct Case {
    const char* folder;
    LONG result;
    const char* build;
  } cases[] = {{"D:\\QEL40", 1, "5.12"}, {"D:\\NoBuild", 1, "0.0"}, {"D:\\Empty", 0, "<unset>"},
               {"D:\\Missing", 0, "<unset>"}};
  for (const Case& c : cases) {
    InstallerBlock block;
    EXPECT_EQ(CallExport("GetOldBuild", block, c.folder), c.result) << c.folder;
    EXPECT_EQ(block.Value("OLDBUILDSTR"), c.build) << c.folder;
  }
}

}  // namespace
