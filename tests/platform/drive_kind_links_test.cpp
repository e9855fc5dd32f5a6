// Drive kinds a test can set (so a search of the fixed drives leaves the
// host's root alone), and symbolic links seen as reparse points by folder
// searches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kernel_b/temp_dir.h"
#include "plat/disk.h"
#include "windows.h"

namespace {

using kernel_b_test::TempDir;

TEST(DriveKind, HookMakesADriveCountAsAnotherKind) {
  TempDir dir;
  ASSERT_EQ(QelDiskMapDrive('D', dir.Host().c_str()), 1);
  QelDiskSetDriveType('c', DRIVE_REMOTE);
  QelDiskSetDriveType('D', DRIVE_CDROM);
  QelDiskSetDriveType('Q', DRIVE_REMOTE);  // a drive that does not exist stays absent
  struct Case {
    const char* root;
    UINT kind;
  } cases[] = {{"C:\\", DRIVE_REMOTE}, {"d:", DRIVE_CDROM}, {"Q:\\", DRIVE_NO_ROOT_DIR}, {"C:\\tmp", DRIVE_NO_ROOT_DIR}};
  for (const Case& c : cases) EXPECT_EQ(GetDriveType(c.root), c.kind) << c.root;
  QelDiskClearDriveType('C');
  QelDiskClearDriveType('d');
  QelDiskClearDriveType('Q');
  EXPECT_EQ(GetDriveType("C:\\"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveType("D:\\"), DRIVE_FIXED);
  QelDiskMapDrive('D', nullptr);
}

TEST(FolderSearch, SymbolicLinksAreReparsePoints) {
  TempDir dir;
  std::filesystem::create_directories(dir.Host("tree/real"));
  ASSERT_EQ(symlink(dir.Host("tree/real").c_str(), dir.Host("tree/linked").c_str()), 0);
  ASSERT_EQ(symlink(dir.Host("tree/gone").c_str(), dir.Host("tree/dangling").c_str()), 0);
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile((dir.Win("tree") + "\\*.*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::string seen;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    seen += name + ":";
    seen += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "d" : "f";
    seen += (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? "r " : "- ";
  } while (FindNextFile(search, &found));
  FindClose(search);
  EXPECT_EQ(seen, "dangling:fr linked:dr real:d- ");
}

}  // namespace
