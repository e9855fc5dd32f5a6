// Painting and the non-client area: update rectangles, erasing with the
// class brush, the frame drawn as active or inactive, hit testing, and the
// keyboard's way into the menu bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/input.h"
#include "win/gdi.h"
#include "win/menu.h"
#include "win/user.h"

namespace {

struct Painted {
  RECT rc;
  BOOL erase;
};
std::vector<Painted> g_paints;
std::vector<WPARAM> g_sysCommands;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    g_paints.push_back({ps.rcPaint, ps.fErase});
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_SYSCOMMAND) {
    g_sysCommands.push_back(wParam & 0xFFF0);
    if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;  // no menu loop here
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

class UserPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    QelInputReset();
    g_paints.clear();
    g_sysCommands.clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "UserPaintBrush";
    ASSERT_TRUE(RegisterClass(&wc));
    wc.hbrBackground = nullptr;
    wc.lpszClassName = "UserPaintBare";
    ASSERT_TRUE(RegisterClass(&wc));
  }
  void TearDown() override {
    for (HWND h : made_)
      if (IsWindow(h)) DestroyWindow(h);
    UnregisterClass("UserPaintBrush", nullptr);
    UnregisterClass("UserPaintBare", nullptr);
    Pump();
  }
  HWND Make(const char* cls, DWORD style, int x = 50, int y = 50) {
    HWND h = CreateWindow(cls, "Paint", style, x, y, 200, 150, nullptr, nullptr, nullptr, nullptr);
    made_.push_back(h);
    return h;
  }
  std::vector<HWND> made_;
};

TEST_F(UserPaint, UpdateRectangleAndErasing) {
  HWND h = Make("UserPaintBrush", WS_POPUP | WS_VISIBLE);
  HWND bare = Make("UserPaintBare", WS_POPUP | WS_VISIBLE, 300, 50);
  Pump();
  g_paints.clear();
  RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
  InvalidateRect(h, &a, TRUE);
  InvalidateRect(h, &b, FALSE);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.right, 40);
  EXPECT_EQ(u.top, 5);
  InvalidateRect(bare, nullptr, TRUE);
  UpdateWindow(h);
  UpdateWindow(bare);
  ASSERT_EQ(g_paints.size(), 2u);
  RECT want{10, 5, 40, 20};
  EXPECT_TRUE(EqualRect(&g_paints[0].rc, &want));
  EXPECT_FALSE(g_paints[0].erase);  // the class brush erased it
  EXPECT_TRUE(g_paints[1].erase);   // no brush: the window must erase
  HDC dc = GetDC(h);
  ASSERT_TRUE(dc);
  EXPECT_EQ(GetPixel(dc, 15, 15), RGB(255, 255, 255));
  ReleaseDC(h, dc);
  // Validation removes what was painted; nothing more is generated.
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  InvalidateRect(h, nullptr, FALSE);
  ValidateRect(h, nullptr);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(UserPaint, FrameShowsActivation) {
  HWND a = Make("UserPaintBrush", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Pump();
  auto captionPixel = [&] {
    HDC dc = GetWindowDC(a);
    COLORREF c = GetPixel(dc, 60, 10);
    ReleaseDC(a, dc);
    return c;
  };
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(captionPixel(), GetSysColor(COLOR_ACTIVECAPTION));
  HWND b = Make("UserPaintBrush", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300);
  Pump();
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_EQ(captionPixel(), GetSysColor(COLOR_INACTIVECAPTION));
  EXPECT_EQ(GetSysColorBrush(COLOR_WINDOW), GetSysColorBrush(COLOR_WINDOW));
}

TEST_F(UserPaint, HitTestCodes) {
  HWND h = Make("UserPaintBrush", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL, 100, 100);
  HMENU bar = CreateMenu();
  AppendMenu(bar, MF_STRING, 1, "&File");
  SetMenu(h, bar);
  RECT r;
  GetWindowRect(h, &r);
  RECT client;
  GetClientRect(h, &client);
  POINT c{0, 0};
  ClientToScreen(h, &c);
  struct Case {
    int x, y;
    LRESULT want;
  };
  const Case cases[] = {
      {r.left + 1, r.top + 1, HTTOPLEFT},
      {r.left + 100, r.top + 1, HTTOP},
      {r.left + 1, r.top + 80, HTLEFT},
      {r.right - 1, r.bottom - 1, HTBOTTOMRIGHT},
      {r.left + 80, r.top + 12, HTCAPTION},
      {r.right - 10, r.top + 12, HTCLOSE},
      {r.left + 10, r.top + 12, HTSYSMENU},
      {c.x + 5, c.y - 5, HTMENU},
      {c.x + 10, c.y + 10, HTCLIENT},
      {c.x + client.right + 5, c.y + 10, HTVSCROLL},
      {r.right + 5, r.top + 5, HTNOWHERE},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(k.x, k.y)), k.want) << k.x << "," << k.y;
  }
  // The menu bar takes room from the client area.
  RECT noMenu{0, 0, client.right, client.bottom};
  AdjustWindowRectEx(&noMenu, WS_OVERLAPPEDWINDOW | WS_VSCROLL, TRUE, 0);
  EXPECT_EQ(noMenu.bottom - noMenu.top, r.bottom - r.top);
  // Clicking the close box closes the window.
  QelInputClick(r.right - 10, r.top + 12, VK_LBUTTON);
  Pump();
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(UserPaint, AltAloneAndF10AskForTheMenu) {
  HWND h = Make("UserPaintBrush", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  SetFocus(h);
  QelInputKeyPress(VK_MENU);
  QelInputKeyPress(VK_F10);
  QelInputKey(VK_MENU, TRUE);
  QelInputKeyPress('F');
  QelInputKey(VK_MENU, FALSE);
  QelInputKey(VK_MENU, TRUE);
  QelInputKeyPress(VK_F4);
  QelInputKey(VK_MENU, FALSE);
  Pump();
  EXPECT_EQ(g_sysCommands, (std::vector<WPARAM>{SC_KEYMENU, SC_KEYMENU, SC_KEYMENU, SC_CLOSE}));
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(UserPaint, AltF4InAChildClosesItsTopLevelWindowOnlyOnceTheChildHasReturned) {
  // Closing may end the program and unload the child's module: the close
  // must not run while the child's procedure is still on the stack.
  HWND top = Make("UserPaintBrush", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND child = CreateWindow("UserPaintBare", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(DefWindowProc(child, WM_SYSKEYDOWN, VK_F4, 1 << 29), 0);
  EXPECT_TRUE(g_sysCommands.empty());
  EXPECT_TRUE(IsWindow(top));
  Pump();
  EXPECT_EQ(g_sysCommands, (std::vector<WPARAM>{SC_CLOSE}));
  EXPECT_FALSE(IsWindow(top));
}

}  // namespace
