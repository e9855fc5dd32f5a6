#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "plat/display.h"
#include "plat/operator.h"
#include "plat/snapshot.h"
#include "windows.h"

extern char** environ;

namespace {

std::string g_typed;
int g_clicks = 0;
WPARAM g_clickKeys = 0;  // MK_ flags of the last click

LRESULT CALLBACK TypingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CHAR) g_typed.push_back(static_cast<char>(wp));
  if (msg == WM_LBUTTONDOWN) {
    g_clicks++;
    g_clickKeys = wp & (MK_SHIFT | MK_CONTROL);
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Output of a shell command (the tools of the X test environment).
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (fgets(buf, sizeof(buf), p) != nullptr) out += buf;
  pclose(p);
  return out;
}


// The colour (0xRRGGBB) that the X server shows at a root-window point, read
// through the X library loaded at run time (the test does not link it).
long ServerPixel(const std::string& display, int x, int y) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (x11 == nullptr) return -1;
  typedef void* (*OpenFn)(const char*);
  typedef unsigned long (*RootFn)(void*, int);
  typedef int (*DefaultFn)(void*);
  typedef void* (*GetImageFn)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
  typedef int (*CloseFn)(void*);
  auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
  auto root = reinterpret_cast<RootFn>(dlsym(x11, "XRootWindow"));
  auto screen = reinterpret_cast<DefaultFn>(dlsym(x11, "XDefaultScreen"));
  auto getImage = reinterpret_cast<GetImageFn>(dlsym(x11, "XGetImage"));
  auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
  long pixel = -1;
  void* dpy = open != nullptr ? open(display.c_str()) : nullptr;
  if (dpy != nullptr) {
    // XGetImage of one pixel, 2 = ZPixmap, all planes; a 24-bit server
    // keeps it as 32 bits in the image's data, whose pointer follows the
    // leading ints of the image record.
    struct ImageHead {
      int width, height, xoffset, format;
      char* data;
    };
    auto* image = static_cast<ImageHead*>(getImage(dpy, root(dpy, screen(dpy)), x, y, 1, 1, ~0ul, 2));
    if (image != nullptr) {
      uint32_t value;
      memcpy(&value, image->data, sizeof(value));
      pixel = value & 0xffffff;
      typedef int (*DestroyFn)(void*);
      // XDestroyImage is a macro over the image's own function table.
      auto destroy = reinterpret_cast<DestroyFn>(dlsym(x11, "XDestroyImage"));
      if (destroy != nullptr) destroy(image);
    }
    close(dpy);
  }
  dlclose(x11);
  return pixel;
}

TEST(DisplayX11, WithoutDisplayStaysHeadless) {
  const char* old = getenv("DISPLAY");
  std::string saved = old != nullptr ? old : "";
  unsetenv("DISPLAY");
  EXPECT_EQ(QelDisplayStart(), 0);
  EXPECT_EQ(QelDisplayRunning(), 0);
  EXPECT_NE(QelOperatorIsHeadless(), 0);
  if (old != nullptr) setenv("DISPLAY", saved.c_str(), 1);
}

// A private X server (Xvfb): the window shows up there and xdotool types
// into it and clicks it.
TEST(DisplayX11, WindowShownAndTypedIntoUnderXvfb) {
  std::string display = ":" + std::to_string(90 + getpid() % 400);
  pid_t server = 0;
  const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr};
  ASSERT_EQ(posix_spawnp(&server, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ), 0)
      << "Xvfb is needed";
  std::string old = getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "";
  setenv("DISPLAY", display.c_str(), 1);
  int started = 0;
  for (int i = 0; i < 100 && !(started = QelDisplayStart()); i++) usleep(50000);
  ASSERT_EQ(started, 1);
  EXPECT_EQ(QelOperatorIsHeadless(), 0);

  WNDCLASS wc = {};
  wc.lpfnWndProc = TypingProc;
  wc.lpszClassName = "DisplayTyping";
  wc.hbrBackground = CreateSolidBrush(RGB(0x12, 0x80, 0x40));  // unlike the X default background
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("DisplayTyping", "Typing", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 300, 200, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SetFocus(hwnd);
  g_typed.clear();
  g_clicks = 0;

  std::string xwin;
  std::thread person([&] {
    xwin = Shell("DISPLAY=" + display + " timeout 10 xdotool search --sync --name Qelora | head -1");
    while (!xwin.empty() && xwin.back() == '\n') xwin.pop_back();
    if (xwin.empty()) return;
    Shell("DISPLAY=" + display + " xdotool windowfocus --sync " + xwin + " type --delay 20 hello");
    Shell("DISPLAY=" + display + " xdotool mousemove --window " + xwin + " 20 30 click 1");
    // A click with Shift held: the click says so.
    Shell("DISPLAY=" + display + " xdotool keydown shift click 1 keyup shift");
  });
  for (int i = 0; i < 500 && (g_typed != "hello" || g_clicks < 2); i++) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    usleep(10000);
  }
  person.join();
  EXPECT_FALSE(xwin.empty());
  EXPECT_EQ(g_typed, "hello");
  EXPECT_EQ(g_clicks, 2);
  EXPECT_EQ(g_clickKeys, WPARAM{MK_SHIFT});
  std::string geometry = Shell("DISPLAY=" + display + " xdotool getwindowgeometry " + xwin);
  EXPECT_NE(geometry.find("Position: 50,60"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Geometry: 300x200"), std::string::npos) << geometry;

  // The server shows the window's composed pixels at its place.
  plat::SnapshotImage image;
  ASSERT_TRUE(plat::SnapshotWindow(hwnd, &image));
  long shown = -1;
  for (int i = 0; i < 50; i++) {
    shown = ServerPixel(display, 50 + 150, 60 + 100);
    if (shown == static_cast<long>(image.At(150, 100))) break;
    usleep(20000);
  }
  EXPECT_EQ(image.At(150, 100), 0x128040u);
  EXPECT_EQ(shown, static_cast<long>(image.At(150, 100)));

  DestroyWindow(hwnd);
  QelDisplayStop();
  EXPECT_NE(QelOperatorIsHeadless(), 0);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  if (old.empty()) unsetenv("DISPLAY");
  else setenv("DISPLAY", old.c_str(), 1);
}

}  // namespace
