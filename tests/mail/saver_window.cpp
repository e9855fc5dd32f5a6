// The screen saver's control window in a process of its own, for the tests
// of the scheduler's due check: a window of class "BSI:ADCONTROL" that
// answers message 4024 with whether its password lock is on, and writes a
// line "4030" to its record file for each message 4030. Started "locked",
// the lock stays on; started "releases", message 4030 turns it off. It
// writes "ready" once its window can be found, and ends when its window is
// closed or after a minute.
//
// usage: saver_window RUNTIME_DIR RECORD locked|releases
#include <cstdio>
#include <cstring>

#include "plat/screen.h"
#include "win/user.h"

namespace {

bool g_locked = true;
bool g_releases = false;
FILE* g_record = nullptr;

constexpr UINT kLockAsked = 4024, kRelease = 4030;
constexpr UINT_PTR kLifeTimer = 1;

LRESULT CALLBACK SaverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kLockAsked:
      return g_locked ? 1 : 0;
    case kRelease:
      std::fputs("4030\n", g_record);
      std::fflush(g_record);
      if (g_releases) g_locked = false;
      return 0;
    case WM_TIMER:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 10;
  QelScreenSetRuntimeDir(argv[1]);
  g_record = std::fopen(argv[2], "w");
  if (g_record == nullptr) return 11;
  g_releases = std::strcmp(argv[3], "releases") == 0;
  WNDCLASS wc{};
  wc.lpfnWndProc = SaverProc;
  wc.lpszClassName = "BSI:ADCONTROL";
  if (!RegisterClass(&wc)) return 12;
  HWND own = CreateWindow("BSI:ADCONTROL", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!own) return 13;
  SetTimer(own, kLifeTimer, 60000, nullptr);
  std::fputs("ready\n", g_record);
  std::fflush(g_record);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
  std::fclose(g_record);
  return 0;
}
