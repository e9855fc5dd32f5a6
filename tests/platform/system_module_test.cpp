// The kernel's module name: GetModuleHandle("KERNEL32") answers the
// platform library, and its calls are found under their ANSI names too.
#include <gtest/gtest.h>

#include "plat/dll_entry.h"
#include "windows.h"

namespace {

TEST(SystemModule, KernelNameIsThePlatformLibrary) {
  HMODULE kernel = GetModuleHandle("KERNEL32");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetModuleHandle("kernel32.dll"), kernel);
  EXPECT_EQ(kernel, QelModuleOf(reinterpret_cast<const void*>(&GetModuleHandle)));
  EXPECT_NE(kernel, GetModuleHandle(nullptr));  // not the program itself

  struct Case {
    const char* name;
    FARPROC expected;
  } cases[] = {
      {"GetDiskFreeSpaceExA", reinterpret_cast<FARPROC>(&GetDiskFreeSpaceEx)},
      {"GetDiskFreeSpaceEx", reinterpret_cast<FARPROC>(&GetDiskFreeSpaceEx)},
      {"GetDriveTypeA", reinterpret_cast<FARPROC>(&GetDriveType)},
      {"NoSuchCallA", nullptr},
      {"A", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(GetProcAddress(kernel, c.name), c.expected) << c.name;
}

}  // namespace
