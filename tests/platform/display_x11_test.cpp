#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "plat/display.h"
#include "plat/operator.h"
#include "plat/snapshot.h"
#include "windows.h"
#include "xvfb_session.h"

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
  xvfb::Session x;
  ASSERT_TRUE(x.Start(90)) << "Xvfb is needed";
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
    xwin = x.Run("timeout 10 xdotool search --sync --name Qelora | head -1");
    if (xwin.empty()) return;
    x.Run("xdotool windowfocus --sync " + xwin + " type --delay 20 hello");
    x.Run("xdotool mousemove --window " + xwin + " 20 30 click 1");
    // A click with Shift held: the click says so.
    x.Run("xdotool keydown shift click 1 keyup shift");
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
  std::string geometry = x.Run("xdotool getwindowgeometry " + xwin);
  EXPECT_NE(geometry.find("Position: 50,60"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Geometry: 300x200"), std::string::npos) << geometry;

  // The server shows the window's composed pixels at its place.
  plat::SnapshotImage image;
  ASSERT_TRUE(plat::SnapshotWindow(hwnd, &image));
  long shown = -1;
  for (int i = 0; i < 50; i++) {
    shown = x.Pixel(50 + 150, 60 + 100);
    if (shown == static_cast<long>(image.At(150, 100))) break;
    usleep(20000);
  }
  EXPECT_EQ(image.At(150, 100), 0x128040u);
  EXPECT_EQ(shown, static_cast<long>(image.At(150, 100)));

  DestroyWindow(hwnd);
  QelDisplayStop();
  EXPECT_NE(QelOperatorIsHeadless(), 0);
  x.Stop();
}

int g_downs = 0;
int g_doubles = 0;
int g_handlingMs = 0;  // how long each press keeps the thread busy

LRESULT CALLBACK ClickingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
    (msg == WM_LBUTTONDOWN ? g_downs : g_doubles)++;
    if (g_handlingMs > 0) usleep(static_cast<useconds_t>(g_handlingMs) * 1000);
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Double clicks on the server are timed by the X events' own times: two
// slow clicks read late and back to back stay two clicks, and a quick
// double click stays one though its second press is read long after the
// first.
TEST(DisplayX11, DoubleClicksFollowTheServersEventTimes) {
  xvfb::Session x;
  ASSERT_TRUE(x.Start(90)) << "Xvfb is needed";
  WNDCLASS wc = {};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ClickingProc;
  wc.lpszClassName = "DisplayClicking";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("DisplayClicking", "Clicking", WS_POPUP | WS_VISIBLE, 50, 60, 200, 150, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  auto pumpUntil = [](int presses) {
    for (int i = 0; i < 500 && g_downs + g_doubles < presses; i++) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      usleep(10000);
    }
  };
  std::string xwin = x.Run("timeout 10 xdotool search --sync --name Qelora | head -1");
  ASSERT_FALSE(xwin.empty());
  const int apartMs = static_cast<int>(GetDoubleClickTime()) + 400;

  // Two clicks further apart than the double-click time, all read at once.
  g_downs = g_doubles = 0;
  g_handlingMs = 0;
  x.Run("xdotool mousemove --window " + xwin + " 40 40 click --repeat 2 --delay " + std::to_string(apartMs) +
        " 1");
  usleep(200000);  // the display thread has queued them
  pumpUntil(2);
  EXPECT_EQ(g_downs, 2);
  EXPECT_EQ(g_doubles, 0);

  // A quick double click whose first press keeps the thread busy longer than
  // the double-click time.
  usleep(static_cast<useconds_t>(apartMs) * 1000);
  g_downs = g_doubles = 0;
  g_handlingMs = apartMs;
  std::thread person([&] { x.Run("xdotool click --repeat 2 --delay 60 1"); });
  pumpUntil(2);
  person.join();
  EXPECT_EQ(g_downs, 1);
  EXPECT_EQ(g_doubles, 1);

  g_handlingMs = 0;
  DestroyWindow(hwnd);
  QelDisplayStop();
  x.Stop();
}

}  // namespace
