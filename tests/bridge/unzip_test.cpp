// DUNZIP32 against Debian's zip and unzip: what zip packs is counted,
// described and unpacked as unzip lists it, byte for byte; hostile and
// damaged archives are refused without a file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "bridge_files.h"
#include "dunzip.h"

namespace bridgetest {
namespace {

namespace fs = std::filesystem;

// Drives the library through its single command structure and compares the outcome with what zip,
// zipinfo and unzip say of the same archive. Command fills the fields shared by all calls, and
// Unzipper adds those of opening, describing and extracting. The tests pack archives with the
// shell or have a Python script make the damaged ones, then check return codes, member details and
// the files on disk.
DunzipCommand Command(uint32_t function, const std::string& archive) {
  DunzipCommand c{};
  c.size = sizeof c;
  c.function = function;
  // Only the pointer is kept, so the archive string must outlive the command.
  c.archive = archive.c_str();
  c.quiet = 1;
  return c;
}

// Holds nothing but the path: each call names the archive again, so Describe and Extract can also
// be tried after an Open that failed.
struct Unzipper {
  std::string archive;  // Windows path
  int32_t Open(uint32_t* count) {
    DunzipCommand c = Command(DUNZIP_OPEN, archive);
    const int32_t rc = dunzip(&c);
    // The count is left alone on failure; the refusal test relies on this when it expects its 99
    // to be still there.
    if (rc == DUNZIP_OK) *count = c.memberCount;
    return rc;
  }
  int32_t Describe(uint32_t n, DunzipMemberInfo* info) {
    DunzipCommand c = Command(DUNZIP_DESCRIBE, archive);
    c.member = n;
    c.info = info;
    return dunzip(&c);
  }
  int32_t Extract(uint32_t n, const std::string& destination, DunzipProgressFn progress = nullptr) {
    DunzipCommand c = Command(DUNZIP_EXTRACT, archive);
    c.member = n;
    c.destination = destination.c_str();
    c.overwrite = 1;
    c.progress = progress;
    c.statusText = "Now unzipping";
    return dunzip(&c);
  }
};

// A global, because the callback is handed no pointer of the caller's.
uint32_t g_lastPercent = 0;
int32_t Progress(uint32_t, uint32_t percent, const char* text) {
  EXPECT_STREQ(text, "Now unzipping");
  g_lastPercent = percent;
  return 0;
}

TEST(Dunzip, UnpacksWhatZipPackedAsUnzipListsIt) {
  const std::string src = Scratch("/zipsrc");
  std::map<std::string, std::string> files = {
      {"top.txt", Pattern(3000, 1)},       {"data.bin", Pattern(70000, 2)},  // .bin is stored
      {"sub/inner.txt", Pattern(200000, 3)}, {"sub/deeper/empty.txt", ""},
  };
  for (const auto& [name, bytes] : files) WriteAll(src + "/" + name, bytes);
  const std::string zip = Scratch("/zipout") + "/a.zip";
  int status = 0;
  // With -n .bin, files of that suffix are stored uncompressed, so one archive covers both stored
  // and packed members. The cd keeps the names relative.
  Shell("cd '" + src + "' && zip -q -r -n .bin '" + zip + "' .", &status);
  ASSERT_EQ(status, 0);

  // unzip's own listing: names in archive order and their sizes and methods.
  std::vector<std::string> names;
  std::map<std::string, std::pair<uint32_t, std::string>> listed;
  std::istringstream lines(Shell("zipinfo -l '" + zip + "'"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string perm, ver, os, size, kind, csize, method, date, time, name;
    // Heading and total lines drop out here or at the next check, since a member line has ten
    // words and starts with ten characters such as -rw-r--r--. A name with a space would be cut at
    // it, so the test uses none.
    if (!(f >> perm >> ver >> os >> size >> kind >> csize >> method >> date >> time >> name)) continue;
    if (perm.size() != 10) continue;
    names.push_back(name);
    listed[name] = {static_cast<uint32_t>(std::stoul(size)), method};
  }
  // Four files plus the folders sub/ and sub/deeper/ make six.
  ASSERT_GE(names.size(), 6u);  // the files and their folders

  Unzipper u{WinPath(zip)};
  uint32_t count = 0;
  ASSERT_EQ(u.Open(&count), DUNZIP_OK);
  ASSERT_EQ(count, names.size());
  const std::string dest = Scratch("/zipdest");
  for (uint32_t n = 0; n < count; ++n) {
    DunzipMemberInfo info;
    ASSERT_EQ(u.Describe(n, &info), DUNZIP_OK);
    std::string name = info.name;
    // The library names members with backslashes, zipinfo with slashes.
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    ASSERT_EQ(name, names[n]);
    EXPECT_EQ(info.size, listed[name].first) << name;
    EXPECT_EQ(info.method == 0, listed[name].second == "stor") << name;
    EXPECT_EQ((info.flags & DUNZIP_MEMBER_FOLDER) != 0, name.back() == '/') << name;
    EXPECT_EQ(strlen(info.text), 16u);
    // Cleared for each member, so that the 100 left by the one before cannot pass for this one's.
    g_lastPercent = 0;
    ASSERT_EQ(u.Extract(n, WinPath(dest), Progress), DUNZIP_OK) << name;
    if (name.back() != '/') {
      EXPECT_EQ(g_lastPercent, 100u) << name;
    }
  }
  for (const auto& [name, bytes] : files) EXPECT_EQ(ReadAll(dest + "/" + name), bytes) << name;
  // What unzip itself makes of the archive is the same.
  const std::string check = Scratch("/zipcheck");
  Shell("cd '" + check + "' && unzip -o -q '" + zip + "'", &status);
  ASSERT_EQ(status, 0);
  for (const auto& [name, bytes] : files) EXPECT_EQ(ReadAll(check + "/" + name), ReadAll(dest + "/" + name));
}

// The progress callback may call the library again (the tool pumps its
// messages there, and another install may run): the extraction under way
// keeps reading its own archive to the end.
std::string g_otherArchive;
uint32_t g_nestedCalls = 0;
int32_t CallsBackIn(uint32_t, uint32_t, const char*) {
  ++g_nestedCalls;
  Unzipper other{g_otherArchive};
  uint32_t count = 0;
  EXPECT_EQ(other.Open(&count), DUNZIP_OK);
  DunzipMemberInfo info;
  EXPECT_EQ(other.Describe(0, &info), DUNZIP_OK);
  // Takes no archive, so it closes what the library has open while the outer extraction is still
  // under way.
  DunzipCloseArchive();
  return 0;
}

TEST(Dunzip, AnExtractionOutlivesCallsFromItsProgressCallback) {
  const std::string src = Scratch("/nested");
  // Large enough for several progress calls; the test needs more than one, so that reading goes on
  // after a nested open and close.
  WriteAll(src + "/a/big.bin", Pattern(300000, 4));
  WriteAll(src + "/b/small.txt", "other");
  Shell("cd '" + src + "/a' && zip -q ../a.zip big.bin && cd ../b && zip -q ../b.zip small.txt");
  g_otherArchive = WinPath(src + "/b.zip");
  g_nestedCalls = 0;
  Unzipper u{WinPath(src + "/a.zip")};
  uint32_t count = 0;
  ASSERT_EQ(u.Open(&count), DUNZIP_OK);
  const std::string dest = Scratch("/nested-out");
  ASSERT_EQ(u.Extract(0, WinPath(dest), CallsBackIn), DUNZIP_OK);
  EXPECT_GT(g_nestedCalls, 1u);
  // Compared as a truth value, so a failure does not print 300000 bytes.
  EXPECT_TRUE(ReadAll(dest + "/big.bin") == Pattern(300000, 4));
  DunzipCloseArchive();
}

// The archives are made once for all tests of this class, which is why the folder is static.
class DunzipRefuses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = Scratch("/hostile");
    int status = 0;
    Shell("python3 '" + std::string(QEL_SOURCE_DIR) + "/tests/bridge/make_archives.py' '" + folder_ + "'", &status);
    ASSERT_EQ(status, 0);
  }
  static std::string folder_;
};
std::string DunzipRefuses::folder_;

// Nothing of these is unpacked: the library refuses the whole archive at
// open, and a member asked for directly is refused too.
TEST_F(DunzipRefuses, MembersThatCouldLeaveTheFolderOrAreLinks) {
  for (const char* name : {"dotdot", "deep", "absolute", "drive", "backslash", "dots", "device", "link"}) {
    SCOPED_TRACE(name);
    Unzipper u{WinPath(folder_ + "/" + name + ".zip")};
    uint32_t count = 99;
    EXPECT_EQ(u.Open(&count), DUNZIP_ERR_UNSAFE_MEMBER);
    EXPECT_EQ(count, 99u);
    const std::string dest = Scratch("/unsafe");
    // Extracts one level below the scratch folder, so a member that climbed out with a single ".."
    // would land in dest and be found by the check that it is empty.
    EXPECT_EQ(u.Extract(1, WinPath(dest + "/in")), DUNZIP_ERR_UNSAFE_MEMBER);
    DunzipMemberInfo info;
    EXPECT_EQ(u.Describe(1, &info), DUNZIP_ERR_UNSAFE_MEMBER);
    EXPECT_TRUE(fs::is_empty(dest));
    EXPECT_FALSE(fs::exists(folder_ + "/x.txt"));
  }
}

TEST_F(DunzipRefuses, DamagedArchivesLeaveNoFile) {
  struct Case {
    const char* archive;
    int32_t open;     // DUNZIP_OPEN
    int32_t extract;  // member 1 (when the open succeeded)
  } cases[] = {
      {"badcrc", DUNZIP_OK, DUNZIP_ERR_DAMAGED},
      {"oversize", DUNZIP_OK, DUNZIP_ERR_DAMAGED},
      {"cut", DUNZIP_ERR_DAMAGED, 0},
      {"notzip", DUNZIP_ERR_DAMAGED, 0},
      {"missing", DUNZIP_ERR_OPEN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    Unzipper u{WinPath(folder_ + "/" + c.archive + ".zip")};
    uint32_t count = 0;
    EXPECT_EQ(u.Open(&count), c.open);
    if (c.open != DUNZIP_OK) continue;
    const std::string dest = Scratch("/damaged");
    // Member 0 is sound and must survive the failure of member 1: the one file counted at the end
    // is ok.txt, so nothing partial of the damaged member remains.
    EXPECT_EQ(u.Extract(0, WinPath(dest)), DUNZIP_OK);
    EXPECT_EQ(u.Extract(1, WinPath(dest)), c.extract);
    EXPECT_EQ(ReadAll(dest + "/ok.txt"), "fine");
    int files = 0;
    for (const auto& e : fs::directory_iterator(dest)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
  }
}

TEST(Dunzip, BadCommandsAreRefused) {
  DunzipCommand c{};
  EXPECT_EQ(dunzip(nullptr), DUNZIP_ERR_COMMAND);
  EXPECT_EQ(dunzip(&c), DUNZIP_ERR_COMMAND);  // no size
  c.size = sizeof c;
  // Not a known function. The refusal is a command error, not the open error that a missing
  // archive gives.
  c.function = 5;
  c.archive = "C:\\nothing.zip";
  EXPECT_EQ(dunzip(&c), DUNZIP_ERR_COMMAND);
  const std::string src = Scratch("/one");
  WriteAll(src + "/a.txt", "abc");
  Shell("cd '" + src + "' && zip -q one.zip a.txt");
  Unzipper u{WinPath(src + "/one.zip")};
  uint32_t count = 0;
  ASSERT_EQ(u.Open(&count), DUNZIP_OK);
  ASSERT_EQ(count, 1u);
  DunzipMemberInfo info;
  // Members count from 0, so with one member the number 1 is already the first past the end.
  EXPECT_EQ(u.Describe(1, &info), DUNZIP_ERR_COMMAND);
  EXPECT_EQ(u.Extract(7, WinPath(src)), DUNZIP_ERR_COMMAND);
}

}  // namespace
}  // namespace bridgetest
