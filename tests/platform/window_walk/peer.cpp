// A second process for the desktop walk test: two top-level windows of its
// own (a visible main window above a hidden tool window), answering
// messages until the main window is closed.
#include "plat/screen.h"
#include "win/user.h"

namespace {

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY && GetWindowLong(hwnd, GWL_STYLE) & WS_CAPTION) PostQuitMessage(0);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 10;
  QelScreenSetRuntimeDir(argv[1]);
  WNDCLASS wc{};
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = "WalkPeerTool";
  if (!RegisterClass(&wc)) return 11;
  wc.lpszClassName = "WalkPeerMain";
  if (!RegisterClass(&wc)) return 11;
  if (!CreateWindow("WalkPeerTool", "Peer tool", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr))
    return 12;
  if (!CreateWindow("WalkPeerMain", "Peer main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 80, nullptr,
                    nullptr, nullptr, nullptr))
    return 12;
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
  return 0;
}
