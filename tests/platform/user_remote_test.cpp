// Windows of another process: a second real process finds this test's
// window with FindWindow and sends it WM_COPYDATA; this process finds the
// other's window and sends, copies data and posts to it. Messages that would
// carry a pointer across are refused.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "plat/clock.h"
#include "plat/screen.h"
#include "win/user.h"

extern char** environ;

namespace {

struct Received {
  bool copyData = false;
  ULONG_PTR dwData = 0;
  std::string text;
  HWND sender = nullptr;
  bool posted = false;
  WPARAM postedW = 0;
  LPARAM postedL = 0;
} g_got;

LRESULT CALLBACK TargetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const COPYDATASTRUCT* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    g_got.copyData = true;
    g_got.dwData = cds->dwData;
    g_got.text.assign(static_cast<const char*>(cds->lpData), cds->cbData ? cds->cbData - 1 : 0);
    g_got.sender = reinterpret_cast<HWND>(wParam);
    EXPECT_TRUE(InSendMessage());
    return 1234;
  }
  if (msg == WM_USER + 5) {
    g_got.posted = true;
    g_got.postedW = wParam;
    g_got.postedL = lParam;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Pumps messages until done() or the child ends; false on a 30 s timeout.
template <typename F>
bool PumpUntil(F done) {
  auto start = std::chrono::steady_clock::now();
  while (!done()) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(UserRemote, CopyDataBothWaysWithASecondProcess) {
  QelClockSetReal();
  g_got = Received{};
  char dir[] = "/tmp/qel-user-remote-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The folder goes whatever the outcome.
  struct Cleanup {
    const char* dir;
    ~Cleanup() {
      QelScreenSetRuntimeDir(nullptr);
      std::string cmd = std::string("rm -rf ") + dir;
      if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    }
  } cleanup{dir};
  QelScreenSetRuntimeDir(dir);
  WNDCLASS wc{};
  wc.lpfnWndProc = TargetProc;
  wc.lpszClassName = "QelPeerTarget";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND target = CreateWindow("QelPeerTarget", "Peer target", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
  ASSERT_TRUE(target);

  pid_t child;
  char* args[] = {const_cast<char*>(QEL_USER_PEER_PATH), dir, nullptr};
  ASSERT_EQ(posix_spawn(&child, QEL_USER_PEER_PATH, nullptr, nullptr, args, environ), 0);

  EXPECT_TRUE(PumpUntil([] { return g_got.copyData && g_got.posted; }));
  EXPECT_EQ(g_got.dwData, 42u);
  EXPECT_EQ(g_got.text, "hello from the peer");
  EXPECT_EQ(g_got.postedW, 7u);
  EXPECT_EQ(g_got.postedL, 8);
  char title[32];
  GetWindowText(target, title, sizeof title);
  EXPECT_STREQ(title, "Peer target");  // the refused WM_SETTEXT changed nothing
  // The sender's window came as a handle that reaches the other process.
  ASSERT_TRUE(IsWindow(g_got.sender));
  DWORD pid = 0;
  GetWindowThreadProcessId(g_got.sender, &pid);
  EXPECT_EQ(pid, DWORD(child));

  HWND server = FindWindow("qelpeerserver", "Peer server");
  ASSERT_EQ(server, g_got.sender);
  EXPECT_EQ(SendMessage(server, WM_USER + 1, 20, 22), 42);
  const char data[] = "abc";
  COPYDATASTRUCT cds{7, 3, const_cast<char*>(data)};
  EXPECT_EQ(SendMessage(server, WM_COPYDATA, reinterpret_cast<WPARAM>(target), reinterpret_cast<LPARAM>(&cds)),
            3007);
  EXPECT_FALSE(PostMessage(server, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));  // sent only
  EXPECT_TRUE(PostMessage(server, WM_CLOSE, 0, 0)) << "last error " << GetLastError();

  int status = -1;
  auto start = std::chrono::steady_clock::now();
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FindWindow("QelPeerServer", nullptr), nullptr);  // gone with its process
  EXPECT_FALSE(IsWindow(server));
  EXPECT_EQ(SendMessage(server, WM_USER + 1, 1, 2), 0);

  DestroyWindow(target);
  UnregisterClass("QelPeerTarget", nullptr);
}

TEST(UserRemote, RuntimeFolderOpenToOthersIsTightenedOrRefused) {
  char dir[] = "/tmp/qel-user-perm-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  chmod(dir, 0777);
  QelScreenSetRuntimeDir(dir);
  EXPECT_EQ(FindWindow("NoSuchClassAnywhere", nullptr), nullptr);
  struct stat st{};
  ASSERT_EQ(stat(dir, &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  QelScreenSetRuntimeDir(nullptr);
  rmdir(dir);
}

}  // namespace
