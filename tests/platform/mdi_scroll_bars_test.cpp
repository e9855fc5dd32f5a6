// The scroll bars of an MDI client made with both: each is shown only while
// a child lies outside the client area in its direction, never while a
// child is maximised, and moving along a bar moves the children.
#include <gtest/gtest.h>

#include "plat/snapshot.h"
#include "win/controls.h"
#include "win/user.h"

namespace {

HWND g_barsClient;

LRESULT CALLBACK BarsFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefFrameProc(hwnd, g_barsClient, msg, wParam, lParam);
}

void BarsPump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

class MdiScrollBars : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = BarsFrameProc;
    wc.lpszClassName = "MdiBarsFrame";
    ASSERT_TRUE(RegisterClass(&wc));
    wc.lpfnWndProc = DefMDIChildProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "MdiBarsChild";
    ASSERT_TRUE(RegisterClass(&wc));
    frame_ = CreateWindow("MdiBarsFrame", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr,
                          nullptr, nullptr, nullptr);
    ASSERT_TRUE(frame_);
    CLIENTCREATESTRUCT ccs{nullptr, 600};
    g_barsClient = CreateWindow("MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0, 10,
                                10, frame_, nullptr, nullptr, &ccs);
    ASSERT_TRUE(g_barsClient);
    SendMessage(frame_, WM_SIZE, 0, 0);  // the client fills the frame
    BarsPump();
    GetClientRect(g_barsClient, &area_);
  }
  void TearDown() override {
    DestroyWindow(frame_);
    UnregisterClass("MdiBarsFrame", nullptr);
    UnregisterClass("MdiBarsChild", nullptr);
  }
  HWND Child(int x, int y) {
    MDICREATESTRUCT mcs{"MdiBarsChild", "Child", nullptr, x, y, 120, 90, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0};
    HWND h = reinterpret_cast<HWND>(SendMessage(g_barsClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    BarsPump();
    return h;
  }
  // Which bars are shown: "", "H", "V" or "HV".
  static std::string Bars() {
    LONG style = GetWindowLong(g_barsClient, GWL_STYLE);
    return std::string(style & WS_HSCROLL ? "H" : "") + (style & WS_VSCROLL ? "V" : "");
  }
  // The child's top-left corner in the client's coordinates.
  static POINT Corner(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    POINT p{r.left, r.top};
    ScreenToClient(g_barsClient, &p);
    return p;
  }
  HWND frame_ = nullptr;
  RECT area_{};  // the client area without bars
};

TEST_F(MdiScrollBars, ShownOnlyWhileAChildLiesOutsideTheClientArea) {
  EXPECT_EQ(Bars(), "");
  RECT full;
  GetClientRect(g_barsClient, &full);
  EXPECT_EQ(full.right, area_.right);
  HWND child = Child(10, 10);
  ASSERT_TRUE(child);
  EXPECT_EQ(Bars(), "");
  const int w = area_.right, h = area_.bottom;
  const struct {
    int x, y;
    const char* bars;
  } rows[] = {
      {10, 10, ""},
      {w - 60, 10, "H"},       // past the right edge
      {-30, 10, "H"},          // past the left edge
      {10, h - 40, "V"},       // past the bottom
      {10, -20, "V"},          // past the top
      {w - 60, h - 40, "HV"},  // past both
      {w - 121, h - 91, ""},   // just inside
      {w - 125, -10, "HV"},    // inside across, but the vertical bar leaves it less room
  };
  for (const auto& row : rows) {
    MoveWindow(child, row.x, row.y, 120, 90, TRUE);
    BarsPump();
    EXPECT_EQ(Bars(), row.bars) << row.x << "," << row.y;
    RECT client;
    GetClientRect(g_barsClient, &client);
    std::string bars = row.bars;
    EXPECT_EQ(client.right, w - (bars.find('V') != std::string::npos ? GetSystemMetrics(SM_CXVSCROLL) : 0));
    EXPECT_EQ(client.bottom, h - (bars.find('H') != std::string::npos ? GetSystemMetrics(SM_CYHSCROLL) : 0));
  }
  // The bars are drawn where they are shown, and gone with them.
  MoveWindow(child, 10, h - 40, 120, 90, TRUE);
  BarsPump();
  RECT win;
  GetWindowRect(frame_, &win);
  POINT bottomRight{area_.right - 3, 10};
  ClientToScreen(g_barsClient, &bottomRight);
  plat::SnapshotImage image;
  ASSERT_TRUE(plat::SnapshotWindow(frame_, &image));
  uint32_t withBar = image.At(bottomRight.x - win.left, bottomRight.y - win.top);
  MoveWindow(child, 10, 10, 120, 90, TRUE);
  BarsPump();
  ASSERT_TRUE(plat::SnapshotWindow(frame_, &image));
  uint32_t withoutBar = image.At(bottomRight.x - win.left, bottomRight.y - win.top);
  COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  EXPECT_EQ(withoutBar, (uint32_t(GetRValue(workspace)) << 16) | (GetGValue(workspace) << 8) | GetBValue(workspace));
  EXPECT_NE(withBar, withoutBar);
}

TEST_F(MdiScrollBars, NoneWhileAChildIsMaximised) {
  HWND outside = Child(area_.right - 30, 10);
  ASSERT_EQ(Bars(), "H");
  HWND big = Child(20, 20);
  ShowWindow(big, SW_SHOWMAXIMIZED);
  BarsPump();
  EXPECT_EQ(Bars(), "");
  ShowWindow(big, SW_RESTORE);
  BarsPump();
  EXPECT_EQ(Bars(), "H");
  DestroyWindow(outside);
  BarsPump();
  EXPECT_EQ(Bars(), "");
}

TEST_F(MdiScrollBars, MovingAlongABarMovesTheChildren) {
  HWND low = Child(10, area_.bottom - 40);
  HWND high = Child(200, 10);
  ASSERT_EQ(Bars(), "V");
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(g_barsClient, SB_VERT, &si));
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, area_.bottom - 40 + 90 - 1);
  EXPECT_EQ(si.nPos, 0);
  SendMessage(g_barsClient, WM_VSCROLL, SB_LINEDOWN, 0);
  BarsPump();
  EXPECT_EQ(Corner(low).y, area_.bottom - 40 - 16);
  EXPECT_EQ(Corner(high).y, 10 - 16);
  EXPECT_EQ(Corner(high).x, 200);
  // To the end: the low child's bottom meets the client's; the high one
  // now lies above, so the bar stays, scrolled to its end.
  SendMessage(g_barsClient, WM_VSCROLL, SB_BOTTOM, 0);
  BarsPump();
  RECT client;
  GetClientRect(g_barsClient, &client);
  EXPECT_EQ(Corner(low).y + 90, client.bottom);
  EXPECT_EQ(Bars(), "V");
  ASSERT_TRUE(GetScrollInfo(g_barsClient, SB_VERT, &si));
  EXPECT_EQ(si.nPos, 0);
  EXPECT_EQ(si.nMin, Corner(high).y);
  // To the top: the highest child's top meets the client's.
  SendMessage(g_barsClient, WM_VSCROLL, SB_TOP, 0);
  BarsPump();
  EXPECT_EQ(Corner(high).y, 0);
  EXPECT_EQ(Corner(low).y - Corner(high).y, area_.bottom - 40 - 10);
}

}  // namespace
