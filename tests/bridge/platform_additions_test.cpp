// What the platform learnt for the external interface tool: ending the
// Windows session is recorded and refused; a process of the same user is
// opened by its id and watched; a window is named by its process and
// number; a program carries its version in its file.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "bridge_files.h"
#include "plat/screen.h"
#include "windows.h"

extern char** environ;

namespace bridgetest {
namespace {

TEST(PlatformAdditions, EndingTheWindowsSessionIsRecordedNeverDone) {
  unsigned int flags = 99, reserved = 0;
  const unsigned int before = QelExitWindowsRequests(nullptr, nullptr);
  SetLastError(0);
  EXPECT_FALSE(ExitWindowsEx(EWX_LOGOFF, 0xFFFFFFFF));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  EXPECT_EQ(QelExitWindowsRequests(&flags, &reserved), before + 1);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(reserved, 0xFFFFFFFFu);
}

TEST(PlatformAdditions, AProcessOpenedByItsIdIsWatchedUntilItEnds) {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("0.3"), nullptr};
  ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
  ASSERT_NE(h, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_FALSE(TerminateProcess(h, 3));  // an opened process is not ours to end
  EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(h);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);  // the handle did not reap it
  for (DWORD id : {0u, 0x7FFFFFF0u}) {
    SetLastError(0);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, id), nullptr) << id;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(PlatformAdditions, AWindowOfAProcessIsNamedByItsNumber) {
  WNDCLASS wc = {};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "AdditionsProbe";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND w = CreateWindow("AdditionsProbe", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  const auto number = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(w));
  EXPECT_EQ(QelWindowOfProcess(GetCurrentProcessId(), number), w);
  EXPECT_EQ(QelWindowOfProcess(GetCurrentProcessId(), number + 1000), nullptr);
  EXPECT_EQ(QelWindowOfProcess(0x7FFFFFF0u, number), nullptr);  // no such process
  EXPECT_EQ(QelWindowOfProcess(GetCurrentProcessId(), 0), nullptr);
  EXPECT_EQ(QelMessageSenderProcessId(), 0u);  // no message of another process is handled
  DestroyWindow(w);
  UnregisterClass("AdditionsProbe", nullptr);
}

}  // namespace
}  // namespace bridgetest
