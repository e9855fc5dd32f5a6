// Scroll bars: the state calls on window bars and SCROLLBAR controls, and
// the SB_ codes a control sends for clicks on its arrows, page areas and a
// dragged thumb, and for keys.
#include "controls/controls_internal.h"
#include "controls/controls_test_support.h"

namespace {

using namespace ctltest;

class ScrollBarTest : public ControlTest {
 protected:
  // Codes of WM_HSCROLL/WM_VSCROLL to the owner, with the position for
  // the thumb codes.
  std::vector<std::pair<int, int>> Scrolls() {
    std::vector<std::pair<int, int>> out;
    for (const Seen& s : Log())
      if (s.msg == WM_VSCROLL || s.msg == WM_HSCROLL)
        out.push_back({LOWORD(s.wParam), (short)HIWORD(s.wParam)});
    return out;
  }
};

TEST_F(ScrollBarTest, InfoIsClampedToRangeAndPage) {
  HWND bar = Make("SCROLLBAR", SBS_VERT, 10, 10, 16, 200);
  SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 500, 0};
  EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, TRUE), 90);
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, -5, TRUE), 90);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
  int lo = -1, hi = -1;
  EXPECT_TRUE(GetScrollRange(bar, SB_CTL, &lo, &hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 99);
  SCROLLINFO got = {sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_TRUE(GetScrollInfo(bar, SB_CTL, &got));
  EXPECT_EQ(got.nPage, 10u);
  // A window bar keeps its own state.
  EXPECT_TRUE(SetScrollRange(owner_, SB_HORZ, 0, 20, FALSE));
  EXPECT_EQ(SetScrollPos(owner_, SB_HORZ, 25, FALSE), 0);
  EXPECT_EQ(GetScrollPos(owner_, SB_HORZ), 20);
  EXPECT_EQ(GetScrollPos(owner_, SB_VERT), 0);
  EXPECT_FALSE(SetScrollRange(owner_, SB_VERT, 0, 70000, FALSE));
  EXPECT_TRUE(ShowScrollBar(owner_, SB_VERT, TRUE));
  EXPECT_TRUE(GetWindowLong(owner_, GWL_STYLE) & WS_VSCROLL);
  EXPECT_TRUE(ShowScrollBar(owner_, SB_VERT, FALSE));
  EXPECT_FALSE(GetWindowLong(owner_, GWL_STYLE) & WS_VSCROLL);
}

TEST_F(ScrollBarTest, ClicksSendLineAndPageCodes) {
  HWND bar = Make("SCROLLBAR", SBS_VERT, 10, 10, 16, 200);
  SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 45, 0};
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
  struct ClickCase {
    int y;
    int code;
  };
  // Arrows are 16 high; the thumb sits in the middle of the track.
  const ClickCase cases[] = {{5, SB_LINEUP}, {195, SB_LINEDOWN}, {25, SB_PAGEUP}, {180, SB_PAGEDOWN}};
  for (const ClickCase& c : cases) {
    Log().clear();
    POINT p = Screen(bar, 8, c.y);
    QelClockAdvance(1000);
    QelInputClick(p.x, p.y, VK_LBUTTON);
    Pump();
    std::vector<std::pair<int, int>> want = {{c.code, 0}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(Scrolls(), want) << c.y;
  }
}

TEST_F(ScrollBarTest, ThumbDragTracksThenSetsPosition) {
  HWND bar = Make("SCROLLBAR", SBS_HORZ, 10, 10, 216, 16);
  SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 0, 0, 0};
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
  // Track 184 pixels, thumb 16 at the left end: dragging it to the far
  // right goes to the end of the range.
  POINT from = Screen(bar, 16 + 8, 8), to = Screen(bar, 216 - 16 - 8, 8);
  QelInputMouseMove(from.x, from.y);
  QelInputMouseButton(VK_LBUTTON, TRUE);
  Pump();
  QelInputMouseMove(to.x, to.y);
  Pump();
  QelInputMouseButton(VK_LBUTTON, FALSE);
  Pump();
  std::vector<std::pair<int, int>> got = Scrolls();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair((int)SB_THUMBTRACK, 100));
  EXPECT_EQ(got[1], std::make_pair((int)SB_THUMBPOSITION, 100));
  EXPECT_EQ(got[2], std::make_pair((int)SB_ENDSCROLL, 0));
  // The owner moves the thumb; the control does not on its own.
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
}

TEST_F(ScrollBarTest, KeysSendCodes) {
  HWND bar = Make("SCROLLBAR", SBS_VERT, 10, 10, 16, 200);
  SetFocus(bar);
  Pump();
  Log().clear();
  Key(VK_NEXT);
  Key(VK_HOME);
  std::vector<std::pair<int, int>> want = {
      {SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}, {SB_TOP, 0}, {SB_ENDSCROLL, 0}};
  EXPECT_EQ(Scrolls(), want);
}

}  // namespace

namespace {

using namespace ctltest;

LRESULT CALLBACK BarWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_VSCROLL) Log().push_back(Seen{msg, wParam, lParam});
  if (msg == WM_NCLBUTTONDOWN && wParam == HTVSCROLL) {
    // What the window manager's non-client code does with a click on a bar.
    RECT win, client;
    GetWindowRect(hwnd, &win);
    GetClientRect(hwnd, &client);
    POINT tl = {0, 0};
    ClientToScreen(hwnd, &tl);
    int w = GetSystemMetrics(SM_CXVSCROLL);
    RECT bar = {tl.x - win.left + client.right, tl.y - win.top, tl.x - win.left + client.right + w,
                tl.y - win.top + client.bottom};
    POINT p = {GET_X_LPARAM(lParam) - win.left, GET_Y_LPARAM(lParam) - win.top};
    plat::ScrollBarTrackWindowBar(hwnd, SB_VERT, &bar, p);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(ControlTest, WindowBarClickSendsCodesToTheWindow) {
  WNDCLASS wc = {};
  wc.lpfnWndProc = BarWindowProc;
  wc.lpszClassName = "CtlBarWindow";
  RegisterClass(&wc);
  HWND w = CreateWindowEx(0, "CtlBarWindow", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10, 100,
                          116, owner_, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  SetScrollRange(w, SB_VERT, 0, 10, FALSE);
  RECT client;
  GetClientRect(w, &client);
  POINT down = Screen(w, client.right + 8, client.bottom - 4);
  Log().clear();
  QelInputClick(down.x, down.y, VK_LBUTTON);
  Pump();
  std::vector<int> codes;
  for (const Seen& s : Log()) codes.push_back(LOWORD(s.wParam));
  std::vector<int> want = {SB_LINEDOWN, SB_ENDSCROLL};
  EXPECT_EQ(codes, want);
  DestroyWindow(w);
}

// Records the client sizes WM_SIZE reports.
LRESULT CALLBACK SizedWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SIZE) Log().push_back(Seen{msg, wParam, lParam});
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A window bar is hidden when new range or page leave nothing to scroll and
// comes back when they do; SIF_DISABLENOSCROLL keeps it, disabled. Each
// change of the client area reaches the window as WM_SIZE.
TEST_F(ControlTest, WindowBarGoesWhenNothingScrollsAndComesBack) {
  WNDCLASS wc = {};
  wc.lpfnWndProc = SizedWindowProc;
  wc.lpszClassName = "CtlSizedWindow";
  RegisterClass(&wc);
  HWND w = CreateWindowEx(0, "CtlSizedWindow", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10, 100, 100,
                          owner_, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  struct Case {
    const char* what;
    UINT mask;
    int min, max;
    UINT page;
    bool shown;
    UINT arrowsOff;
  };
  const Case cases[] = {
      {"page holds the range", SIF_RANGE | SIF_PAGE, 0, 9, 10, false, ESB_DISABLE_BOTH},
      {"one more than the page", SIF_RANGE | SIF_PAGE, 0, 10, 10, true, ESB_ENABLE_BOTH},
      {"no page, min == max", SIF_RANGE | SIF_PAGE, 5, 5, 0, false, ESB_DISABLE_BOTH},
      {"no page, min < max", SIF_RANGE | SIF_PAGE, 0, 1, 0, true, ESB_ENABLE_BOTH},
      {"kept, disabled", SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 9, 10, true, ESB_DISABLE_BOTH},
      {"kept, enabled again", SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 50, 10, true, ESB_ENABLE_BOTH},
      {"page alone", SIF_PAGE, 0, 50, 51, false, ESB_DISABLE_BOTH},
  };
  for (const Case& c : cases) {
    Log().clear();
    const bool before = (GetWindowLong(w, GWL_STYLE) & WS_VSCROLL) != 0;
    SCROLLINFO si = {sizeof si, c.mask, c.min, c.max, c.page, 0, 0};
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    EXPECT_EQ((GetWindowLong(w, GWL_STYLE) & WS_VSCROLL) != 0, c.shown) << c.what;
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 100 - (c.shown ? bar : 0)) << c.what;
    if (before != c.shown) {
      ASSERT_FALSE(Log().empty()) << c.what;
      EXPECT_EQ(LOWORD(Log().back().lParam), client.right) << c.what;
    } else {
      EXPECT_TRUE(Log().empty()) << c.what;
    }
    if (c.shown) {
      EXPECT_EQ(plat::ScrollBarWindowBarArrows(w, SB_VERT), c.arrowsOff) << c.what;
    }
  }
  // A hidden bar keeps its state, and a new position alone does not show it.
  SCROLLINFO got = {sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_TRUE(GetScrollInfo(w, SB_VERT, &got));
  EXPECT_EQ(got.nMax, 50);
  EXPECT_EQ(got.nPage, 51u);
  SetScrollPos(w, SB_VERT, 3, TRUE);
  EXPECT_FALSE(GetWindowLong(w, GWL_STYLE) & WS_VSCROLL);
  // SetScrollRange shows a bar the window was made without, and hides it
  // again with an empty range.
  EXPECT_TRUE(SetScrollRange(w, SB_HORZ, 0, 20, TRUE));
  EXPECT_TRUE(GetWindowLong(w, GWL_STYLE) & WS_HSCROLL);
  EXPECT_TRUE(SetScrollRange(w, SB_HORZ, 0, 0, TRUE));
  EXPECT_FALSE(GetWindowLong(w, GWL_STYLE) & WS_HSCROLL);
  DestroyWindow(w);
}

// The bars' state goes with the window: a later window that is given the
// same handle starts with the default range and position.
TEST_F(ControlTest, WindowBarStateGoesWithTheWindow) {
  WNDCLASS wc = {};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "CtlReusedWindow";
  RegisterClass(&wc);
  auto make = [&] {
    return CreateWindowEx(0, "CtlReusedWindow", "", WS_CHILD | WS_VSCROLL, 0, 0, 50, 50, owner_,
                          nullptr, nullptr, nullptr);
  };
  HWND old = make();
  ASSERT_NE(old, nullptr);
  SCROLLINFO set = {sizeof set, SIF_RANGE | SIF_PAGE | SIF_POS, 3, 7, 10, 5, 0};
  SetScrollInfo(old, SB_VERT, &set, FALSE);
  SetScrollRange(old, SB_HORZ, 0, 40, FALSE);
  DestroyWindow(old);
  // A freed handle comes back once its slot's generation count wraps.
  HWND again = nullptr;
  for (int i = 0; i < 0x10000 && !again; i++) {
    HWND w = make();
    ASSERT_NE(w, nullptr);
    if (w == old) again = w;
    else DestroyWindow(w);
  }
  ASSERT_EQ(again, old);
  for (int bar : {SB_VERT, SB_HORZ}) {
    SCROLLINFO got = {sizeof got, SIF_ALL, -1, -1, 99, -1, 0};
    ASSERT_TRUE(GetScrollInfo(again, bar, &got));
    EXPECT_EQ(got.nMin, 0) << bar;
    EXPECT_EQ(got.nMax, 100) << bar;
    EXPECT_EQ(got.nPage, 0u) << bar;
    EXPECT_EQ(got.nPos, 0) << bar;
  }
  EXPECT_EQ(plat::ScrollBarWindowBarArrows(again, SB_VERT), (UINT)ESB_ENABLE_BOTH);
  DestroyWindow(again);
}

}  // namespace
