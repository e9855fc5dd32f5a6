// The test hook of injected write failures: a write after a given count fails
// (once, or from then on), writing nothing or only whole 512-byte sectors.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel_b/temp_dir.h"
#include "plat/disk.h"
#include "windows.h"

namespace {

using kernel_b_test::TempDir;

struct WriteHookReset {
  ~WriteHookReset() { QelDiskClearWriteFailure(); }
};

std::string HostBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Case {
  const char* what;
  uint32_t position;  // where the failing write starts
  uint32_t length;
  uint32_t flags;
  DWORD expectWritten;
};

TEST(DiskWriteFailure, FailingWriteWritesNothingOrWholeSectorsOnly) {
  const Case cases[] = {
      {"nothing", 100, 1000, 0, 0},
      {"short within one sector", 100, 300, QEL_DISK_FAIL_SHORT, 0},
      {"short across one boundary", 100, 1000, QEL_DISK_FAIL_SHORT, 924},
      {"short across two boundaries", 100, 1512, QEL_DISK_FAIL_SHORT, 1436},
      {"short ending on a boundary", 0, 1024, QEL_DISK_FAIL_SHORT, 512},
  };
  TempDir dir;
  WriteHookReset reset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.Win("f.bin");
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<char> zeros(c.position + c.length, '0');
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, zeros.data(), static_cast<DWORD>(zeros.size()), &done, nullptr));
    QelDiskFailWritesAfter(1, c.flags);
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(WriteFile(h, "a", 1, &done, nullptr));  // the one write still allowed
    std::vector<char> ones(c.length, '1');
    SetFilePointer(h, static_cast<LONG>(c.position), nullptr, FILE_BEGIN);
    EXPECT_FALSE(WriteFile(h, ones.data(), c.length, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(done, c.expectWritten);
    // Not sticky: the next write goes through.
    SetFilePointer(h, 1, nullptr, FILE_BEGIN);
    EXPECT_TRUE(WriteFile(h, "b", 1, &done, nullptr));
    CloseHandle(h);
    std::string expect(c.position + c.length, '0');
    expect[0] = 'a';
    expect.replace(c.position, c.expectWritten, std::string(c.expectWritten, '1'));
    expect[1] = 'b';
    EXPECT_EQ(HostBytes(dir.Host("f.bin")), expect);
  }
}

TEST(DiskWriteFailure, StickyFailureLastsUntilClearedAndWritesAreCounted) {
  TempDir dir;
  WriteHookReset reset;
  HANDLE h = CreateFile(dir.Win("g.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  uint64_t before = QelDiskWriteCount();
  QelDiskFailWritesAfter(0, QEL_DISK_FAIL_STICKY);
  DWORD done = 7;
  EXPECT_FALSE(WriteFile(h, "abc", 3, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(WriteFile(h, "abc", 3, &done, nullptr));
  QelDiskClearWriteFailure();
  EXPECT_TRUE(WriteFile(h, "abc", 3, &done, nullptr));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(QelDiskWriteCount() - before, 3u);
  CloseHandle(h);
  EXPECT_EQ(HostBytes(dir.Host("g.bin")), "abc");
}

}  // namespace
