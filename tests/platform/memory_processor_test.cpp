// Memory figures in 64 bits (and the test's physical size), and the
// processor's identification that GetSystemInfo follows.
#include <gtest/gtest.h>

#include <cstdio>

#include "plat/sysinfo.h"
#include "windows.h"

namespace {

TEST(MemoryStatusEx, FiguresAbove4GbAreWhole) {
  const uint64_t kSix = 6ull << 30;
  QelSetPhysicalMemory(kSix);
  MEMORYSTATUSEX ex{};
  ex.dwLength = sizeof ex;
  ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
  EXPECT_EQ(ex.ullTotalPhys, kSix);
  EXPECT_LE(ex.ullAvailPhys, kSix);
  EXPECT_GE(ex.ullTotalPageFile, kSix);
  MEMORYSTATUS old{};
  GlobalMemoryStatus(&old);
  EXPECT_EQ(old.dwTotalPhys, 0x7FFFFFFFu);  // the 32-bit call stays capped
  QelSetPhysicalMemory(0);

  // Back to the host's own figure, as /proc/meminfo has it.
  unsigned long long kb = 0;
  FILE* f = std::fopen("/proc/meminfo", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fscanf(f, "MemTotal: %llu kB", &kb), 1);
  std::fclose(f);
  ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
  EXPECT_EQ(ex.ullTotalPhys, kb * 1024);

  ex.dwLength = sizeof(MEMORYSTATUS);
  EXPECT_FALSE(GlobalMemoryStatusEx(&ex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(GlobalMemoryStatusEx(nullptr));
}

TEST(Processor, SetProcessorDrivesSignatureAndSystemInfo) {
  struct Case {
    DWORD type;
    BOOL identifies;
    DWORD signature;
    DWORD wantType;
    WORD wantLevel;
    BOOL wantIdentifies;
  } cases[] = {
      {486, FALSE, 0, 486, 4, FALSE},
      {486, TRUE, 0x0435, 486, 4, TRUE},
      {586, TRUE, 0x0543, 586, 5, TRUE},
      {386, FALSE, 0x1234, 386, 3, FALSE},
  };
  for (const Case& c : cases) {
    QelSetProcessor(c.type, c.identifies, c.signature);
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_EQ(si.dwProcessorType, c.wantType);
    EXPECT_EQ(si.wProcessorLevel, c.wantLevel);
    DWORD signature = 0xDEAD;
    EXPECT_EQ(QelCpuSignature(&signature), c.wantIdentifies);
    EXPECT_EQ(signature, c.wantIdentifies ? c.signature : 0xDEADu);
  }
  QelSetProcessor(0, FALSE, 0);
#if defined(__x86_64__)
  // The host's processor identifies itself, with a family of 5 or more
  // (its base family field; newer families are 15 plus an extension).
  DWORD signature = 0;
  ASSERT_TRUE(QelCpuSignature(&signature));
  EXPECT_GE((signature >> 8) & 0xF, 5u);
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  EXPECT_EQ(si.dwProcessorType, static_cast<DWORD>(PROCESSOR_INTEL_PENTIUM));
#endif
}

}  // namespace
