#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "kernel_c/test_support.h"
#include "windows.h"

namespace {

using kernel_c::TempFolder;

std::string UniqueName(const char* what) {
  return std::string("qel-test-") + what + "-" + std::to_string(getpid());
}

// Starts the child program holding (or owning) the named mutex and waits
// until it has it; returns its process information.
PROCESS_INFORMATION StartHolder(const TempFolder& tmp, const std::string& mode, const std::string& name,
                                std::string* report) {
  std::string ready = tmp.Host("ready-" + name);
  unlink(ready.c_str());
  std::string line = "\"" + kernel_c::ChildWin() + "\" " + mode + " " + name + " \"" + tmp.Win("ready-" + name) + "\"";
  STARTUPINFO si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  // The child makes the file and then writes its report: wait for the
  // report itself, not only the file (a loaded machine can part the two).
  report->clear();
  for (int i = 0; i < 4000 && report->empty(); ++i) {
    if (access(ready.c_str(), F_OK) == 0) *report = kernel_c::ReadText(ready);
    if (report->empty()) usleep(5000);
  }
  return pi;
}

void Kill(PROCESS_INFORMATION& pi) {
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST(SyncMutex, NamedMutexIsSeenFromASecondProcessAndFreedWhenItDies) {
  TempFolder tmp;
  std::string name = UniqueName("held");
  std::string report;
  PROCESS_INFORMATION child = StartHolder(tmp, "hold-mutex", name, &report);
  EXPECT_EQ(report, "created");

  SetLastError(0);
  HANDLE h = CreateMutex(nullptr, FALSE, name.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE opened = OpenMutex(SYNCHRONIZE, FALSE, ("Global\\" + name).c_str());
  EXPECT_NE(opened, nullptr);
  CloseHandle(opened);
  CloseHandle(h);

  Kill(child);
  // Nobody holds it any more: it is new again, and cannot be opened.
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_EQ(OpenMutex(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  h = CreateMutex(nullptr, FALSE, name.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  // And this process's hold is seen by the next child.
  child = StartHolder(tmp, "hold-mutex", name, &report);
  EXPECT_EQ(report, "existed");
  Kill(child);
  CloseHandle(h);
}

TEST(SyncMutex, OwnerThatDiesLeavesTheMutexAbandoned) {
  TempFolder tmp;
  std::string name = UniqueName("owned");
  std::string report;
  PROCESS_INFORMATION child = StartHolder(tmp, "own-mutex", name, &report);
  EXPECT_EQ(report, "created");
  HANDLE h = CreateMutex(nullptr, TRUE, name.c_str());  // existed: not owned
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(ReleaseMutex(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  Kill(child);
  EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(h));
  // Released cleanly, the next wait is an ordinary one.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(h));
  CloseHandle(h);
}

TEST(SyncMutex, OwnershipIsPerThreadAndRecursive) {
  TempFolder tmp;
  for (const char* name : {static_cast<const char*>(nullptr), "qel-test-threads"}) {
    SCOPED_TRACE(name != nullptr ? name : "unnamed");
    std::string full = name != nullptr ? std::string(name) + std::to_string(getpid()) : "";
    HANDLE h = CreateMutex(nullptr, TRUE, name != nullptr ? full.c_str() : nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);  // recursion: owned twice
    std::atomic<DWORD> other{0};
    std::thread([&] { other = WaitForSingleObject(h, 0); }).join();
    EXPECT_EQ(other.load(), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(h));
    std::thread([&] { other = WaitForSingleObject(h, 0); }).join();
    EXPECT_EQ(other.load(), WAIT_TIMEOUT);  // still owned once
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_FALSE(ReleaseMutex(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // A waiting thread gets it as soon as it is released.
    ASSERT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    std::thread waiter([&] {
      other = WaitForSingleObject(h, 10000);
      ReleaseMutex(h);
    });
    usleep(20000);
    EXPECT_TRUE(ReleaseMutex(h));
    waiter.join();
    EXPECT_EQ(other.load(), WAIT_OBJECT_0);
    CloseHandle(h);
  }
}

TEST(SyncMutex, NamesAndRuntimeFolderAreChecked) {
  TempFolder tmp;
  SetLastError(0);
  EXPECT_EQ(CreateMutex(nullptr, FALSE, "bad\\name"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(OpenMutex(SYNCHRONIZE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Names with any bytes stay inside the runtime folder.
  std::string odd = "../..//" + UniqueName("odd");
  HANDLE h = CreateMutex(nullptr, FALSE, odd.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(h);
  EXPECT_EQ(access(tmp.Host("run/qel").c_str(), F_OK), 0);

  // A runtime folder others can enter could hold forged lock files.
  ASSERT_EQ(chmod(tmp.Host("run/qel").c_str(), 0755), 0);
  SetLastError(0);
  EXPECT_EQ(CreateMutex(nullptr, FALSE, UniqueName("open-folder").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(SyncMutex, BadHandlesFail) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE bad[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234), event};
  for (HANDLE b : bad) {
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(b));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(event);
}

}  // namespace
