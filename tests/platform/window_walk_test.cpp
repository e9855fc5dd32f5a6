// The walk of every top-level window of the desktop: this process's first,
// then another real process's, whose class, title and style are read
// through the handles the walk gives (nothing else crosses over).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/screen.h"
#include "win/user.h"

// Runs one test against a spawned peer process. Both sides are pointed at the same temporary
// directory before either creates a window, and the test polls until the peer's main window can be
// found. Collect then turns each window of the walk into a WalkedWindow record, compared by
// position with a fixed list. Closing the peer's main window ends that process, and a second walk
// checks what is left.
extern char** environ;

namespace {

struct WalkedWindow {
  std::string cls, title;
  DWORD style;
  bool remote;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM lParam) {
  auto* out = reinterpret_cast<std::vector<WalkedWindow>*>(lParam);
  char cls[64], title[64];
  GetClassName(hwnd, cls, sizeof cls);
  GetWindowText(hwnd, title, sizeof title);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // The two buffers are copied into strings, so the records outlive this call. A window counts as
  // remote when its process id differs from the caller's.
  out->push_back({cls, title, static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)), pid != DWORD(getpid())});
  return TRUE;
}

TEST(DesktopWalk, ListsOwnWindowsThenThoseOfAnotherProcess) {
  QelClockSetReal();
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char dir[] = "/tmp/qel-walk-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Cleanup {
    const char* dir;
    ~Cleanup() {
      QelScreenSetRuntimeDir(nullptr);
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};
  QelScreenSetRuntimeDir(dir);
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "WalkOwn";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND own = CreateWindow("WalkOwn", "Own window", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(own);

  pid_t child;
  char* args[] = {const_cast<char*>(QEL_WINDOW_WALK_PEER), dir, nullptr};
  ASSERT_EQ(posix_spawn(&child, QEL_WINDOW_WALK_PEER, nullptr, nullptr, args, environ), 0);
  HWND peerMain = nullptr;
  // Up to 3000 tries 10 ms apart, about 30 seconds. The peer creates its main window last, so once
  // that is found the tool window exists too.
  for (int i = 0; i < 3000 && !peerMain; ++i) {
    peerMain = FindWindow("WalkPeerMain", nullptr);
    if (!peerMain) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(peerMain);

  std::vector<WalkedWindow> seen;
  ASSERT_TRUE(EnumDesktopWindows(nullptr, Collect, reinterpret_cast<LPARAM>(&seen)));
  std::vector<WalkedWindow> expected = {
      {"WalkOwn", "Own window", WS_POPUP, false},
      {"WalkPeerMain", "Peer main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, true},
      {"WalkPeerTool", "Peer tool", WS_POPUP, true},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].cls, expected[i].cls) << i;
    EXPECT_EQ(seen[i].title, expected[i].title) << i;
    // WS_CLIPSIBLINGS is masked out because the system may add it to the style given at creation.
    EXPECT_EQ(seen[i].style & ~DWORD(WS_CLIPSIBLINGS), expected[i].style) << i;
    EXPECT_EQ(seen[i].remote, expected[i].remote) << i;
  }
  // The walk's handles are the ones FindWindow gives; another process's
  // window takes no change of style from here.
  EXPECT_EQ(SetWindowLong(peerMain, GWL_STYLE, WS_POPUP), 0);

  EXPECT_TRUE(PostMessage(peerMain, WM_CLOSE, 0, 0));
  // -1 does not read as a normal exit, so a peer still running after the wait is killed and reaped
  // below.
  int status = -1;
  for (int i = 0; i < 3000 && waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!WIFEXITED(status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Collect only appends, so the first walk's records must go before counting again.
  seen.clear();
  EnumDesktopWindows(nullptr, Collect, reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen.size(), 1u);  // the other process's windows went with it
  DestroyWindow(own);
  UnregisterClass("WalkOwn", nullptr);
}

}  // namespace
