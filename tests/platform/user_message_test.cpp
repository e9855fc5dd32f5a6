// The message queue: send and post order, WM_PAINT and WM_TIMER only when
// nothing else waits, timers on the manual clock, filters and WM_QUIT.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "win/user.h"

namespace {

std::vector<std::string> g_log;
HWND g_win;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_USER + 1:  // sent: sends and posts more while it runs
      g_log.push_back("send1-in");
      PostMessage(hwnd, WM_USER + 10, 0, 0);
      SendMessage(hwnd, WM_USER + 2, 0, 0);
      g_log.push_back("send1-out");
      return 1;
    case WM_USER + 2:
      g_log.push_back("send2");
      return 2;
    case WM_USER + 3:  // posted: posts during its dispatch
      g_log.push_back("post3");
      PostMessage(hwnd, WM_USER + 11, 0, 0);
      SendMessage(hwnd, WM_USER + 2, 0, 0);
      return 0;
    case WM_USER + 10:
    case WM_USER + 11:
    case WM_USER + 12:
      g_log.push_back("post" + std::to_string(msg - WM_USER));
      return 0;
    case WM_PAINT: {
      g_log.push_back("paint");
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      g_log.push_back("timer" + std::to_string(wParam));
      return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

class UserMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    QelClockSetManual(1000, 0);
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "UserMessageTest";
    ASSERT_TRUE(RegisterClass(&wc));
    g_win = CreateWindow("UserMessageTest", "m", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(g_win);
    Pump();
    g_log.clear();
  }
  void TearDown() override {
    DestroyWindow(g_win);
    UnregisterClass("UserMessageTest", nullptr);
    Pump();
    QelClockSetReal();
  }
};

TEST_F(UserMessage, SendsRunAtOncePostsWaitInOrder) {
  PostMessage(g_win, WM_USER + 12, 0, 0);
  EXPECT_EQ(SendMessage(g_win, WM_USER + 1, 0, 0), 1);
  PostMessage(g_win, WM_USER + 3, 0, 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"send1-in", "send2", "send1-out"}));
  Pump();
  // Posts come first in, first out; one made during a dispatch goes last.
  EXPECT_EQ(g_log, (std::vector<std::string>{"send1-in", "send2", "send1-out", "post12", "post10", "post3",
                                             "send2", "post11"}));
}

TEST_F(UserMessage, PaintAndTimerOnlyWhenNothingElseWaits) {
  ShowWindow(g_win, SW_SHOWNA);
  Pump();
  g_log.clear();
  SetTimer(g_win, 7, 100, nullptr);
  QelClockAdvance(100);
  InvalidateRect(g_win, nullptr, TRUE);
  PostMessage(g_win, WM_USER + 10, 0, 0);
  PostMessage(g_win, WM_USER + 11, 0, 0);
  MSG m;
  std::vector<UINT> order;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(m.message);
    DispatchMessage(&m);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 10, WM_USER + 11, WM_PAINT, WM_TIMER}));
  // The timer fired once and waits for its next interval; the window is valid.
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  RECT r;
  EXPECT_FALSE(GetUpdateRect(g_win, &r, FALSE));
  KillTimer(g_win, 7);
}

TEST_F(UserMessage, RepeatingTimerFiresOneIntervalAfterItsLastFiring) {
  SetTimer(g_win, 1, 50, nullptr);
  struct Step {
    uint64_t advance;
    int fired;
  };
  // A long gap gives one firing, not a burst of the missed ones.
  const Step steps[] = {{49, 0}, {1, 1}, {50, 1}, {500, 1}, {49, 0}, {1, 1}};
  for (const Step& s : steps) {
    g_log.clear();
    QelClockAdvance(s.advance);
    Pump();
    EXPECT_EQ(int(g_log.size()), s.fired) << s.advance;
  }
  EXPECT_TRUE(KillTimer(g_win, 1));
  EXPECT_FALSE(KillTimer(g_win, 1));
  QelClockAdvance(100);
  g_log.clear();
  Pump();
  EXPECT_TRUE(g_log.empty());
}

int g_procCalls;
void CALLBACK OneShot(HWND, UINT msg, UINT_PTR id, DWORD time) {
  EXPECT_EQ(msg, UINT(WM_TIMER));
  EXPECT_EQ(time, DWORD(QelClockTickMs()));
  g_procCalls++;
  KillTimer(nullptr, id);
}

TEST_F(UserMessage, TimerProcWithoutWindowGetsANewIdAndCanKillItself) {
  g_procCalls = 0;
  UINT_PTR a = SetTimer(nullptr, 0, 10, OneShot);
  UINT_PTR b = SetTimer(nullptr, 0, 10, OneShot);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  QelClockAdvance(10);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_TIMER));
  EXPECT_EQ(m.hwnd, nullptr);
  DispatchMessage(&m);
  Pump();
  EXPECT_EQ(g_procCalls, 2);
  QelClockAdvance(100);
  Pump();
  EXPECT_EQ(g_procCalls, 2);  // each one fired once
}

TEST_F(UserMessage, FiltersQuitAndQueueStatus) {
  PostMessage(g_win, WM_USER + 10, 0, 0);
  PostMessage(nullptr, WM_USER + 11, 0, 0);
  PostMessage(g_win, WM_USER + 12, 0, 0);
  EXPECT_EQ(HIWORD(GetQueueStatus(QS_POSTMESSAGE)), QS_POSTMESSAGE);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 12, WM_USER + 12, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 12));
  ASSERT_TRUE(PeekMessage(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 11));
  ASSERT_TRUE(PeekMessage(&m, g_win, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 10));
  PostQuitMessage(3);
  // WM_QUIT waits behind what was posted before it.
  ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, UINT(WM_USER + 11));
  EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(GetMessage(&m, reinterpret_cast<HWND>(uintptr_t(0x40000001)), 0, 0), -1);
}

TEST_F(UserMessage, GetMessageWaitsForTheClock) {
  SetTimer(g_win, 2, 30, nullptr);
  std::thread advancer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QelClockAdvance(30);
  });
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  advancer.join();
  EXPECT_EQ(m.message, UINT(WM_TIMER));
  EXPECT_EQ(m.wParam, 2u);
  KillTimer(g_win, 2);
}

TEST_F(UserMessage, PostedFromAnotherThreadWakesGetMessage) {
  std::thread poster([] { PostMessage(g_win, WM_USER + 10, 5, 6); });
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  poster.join();
  EXPECT_EQ(m.message, UINT(WM_USER + 10));
  EXPECT_EQ(m.lParam, 6);
}

// A thread that has made a window but never looked at its queue still gets
// what another thread posts to that window in the meantime.
TEST(UserMessageQueue, PostToANewThreadsWindowBeforeItsFirstPeekWaitsForIt) {
  std::vector<UINT> got;
  std::thread owner([&] {
    HWND w = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    std::thread poster([w] { EXPECT_TRUE(PostMessage(w, WM_USER + 20, 0, 0)); });
    poster.join();
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) got.push_back(m.message);
    DestroyWindow(w);
  });
  owner.join();
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 20}));
}

TEST_F(UserMessage, MsgWaitReturnsForQueueInputOrTimesOut) {
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), DWORD(WAIT_TIMEOUT));
  PostMessage(g_win, WM_USER + 10, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_POSTMESSAGE), DWORD(WAIT_OBJECT_0));
  SetTimer(g_win, 3, 40, nullptr);
  std::thread advancer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QelClockAdvance(40);
  });
  MSG m;
  PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_TIMER), DWORD(WAIT_OBJECT_0));
  advancer.join();
  KillTimer(g_win, 3);
}

TEST(UserRegisteredMessage, SameNameSameIdCaseBlind) {
  UINT a = RegisterWindowMessage("_QEL_SockMsg");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("_qel_sockmsg"), a);
  EXPECT_NE(RegisterWindowMessage("_QEL_RadioMsg"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

}  // namespace
