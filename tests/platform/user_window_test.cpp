// Window classes and windows: creation and destruction order, refusal,
// subclassing, window longs, properties, links and geometry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/input.h"
#include "win/user.h"

namespace {

std::vector<std::string> g_log;
LRESULT g_ncCreateAnswer = TRUE;
LRESULT g_createAnswer = 0;
int g_maxWidth = 0;  // WM_WINDOWPOSCHANGING narrows wider windows to this

const char* Name(UINT msg) {
  switch (msg) {
    case WM_GETMINMAXINFO: return "GETMINMAXINFO";
    case WM_NCCREATE: return "NCCREATE";
    case WM_NCCALCSIZE: return "NCCALCSIZE";
    case WM_CREATE: return "CREATE";
    case WM_SIZE: return "SIZE";
    case WM_MOVE: return "MOVE";
    case WM_SHOWWINDOW: return "SHOWWINDOW";
    case WM_WINDOWPOSCHANGING: return "POSCHANGING";
    case WM_WINDOWPOSCHANGED: return "POSCHANGED";
    case WM_DESTROY: return "DESTROY";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_PARENTNOTIFY: return "PARENTNOTIFY";
    case WM_ENABLE: return "ENABLE";
    case WM_ACTIVATE: return "ACTIVATE";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
  }
  return nullptr;
}

LRESULT CALLBACK LogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH) return DefWindowProc(hwnd, msg, wParam, lParam);
  char text[64] = "";
  GetWindowText(hwnd, text, sizeof text);
  if (const char* n = Name(msg)) g_log.push_back(std::string(text) + ":" + n);
  if (msg == WM_NCCREATE) {
    LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
    return g_ncCreateAnswer ? r : 0;
  }
  if (msg == WM_CREATE) return g_createAnswer;
  if (msg == WM_WINDOWPOSCHANGING && g_maxWidth) {
    WINDOWPOS* wp = reinterpret_cast<WINDOWPOS*>(lParam);
    if (!(wp->flags & SWP_NOSIZE) && wp->cx > g_maxWidth) wp->cx = g_maxWidth;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class UserWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_ncCreateAnswer = TRUE;
    g_createAnswer = 0;
    g_maxWidth = 0;
    WNDCLASS wc{};
    wc.lpfnWndProc = LogProc;
    wc.cbWndExtra = 16;
    wc.cbClsExtra = 8;
    wc.lpszClassName = "UserWindowTest";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    ASSERT_NE(RegisterClass(&wc), 0);
  }
  void TearDown() override {
    for (HWND h : made_)
      if (IsWindow(h)) DestroyWindow(h);
    EXPECT_TRUE(UnregisterClass("UserWindowTest", nullptr));
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  HWND Make(const char* title, DWORD style, HWND parent = nullptr, int id = 0) {
    HWND h = CreateWindowEx(0, "UserWindowTest", title, style, 10, 20, 200, 150, parent,
                            reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    if (h) made_.push_back(h);
    return h;
  }
  std::vector<HWND> made_;
};

TEST_F(UserWindow, CreationSendsMessagesInWindowsOrder) {
  HWND h = Make("a", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_NE(h, nullptr);
  std::vector<std::string> head(g_log.begin(), g_log.begin() + 8);
  // WM_GETMINMAXINFO comes before the window has its text.
  EXPECT_EQ(head, (std::vector<std::string>{":GETMINMAXINFO", ":NCCREATE", "a:NCCALCSIZE", "a:CREATE",
                                            "a:SIZE", "a:MOVE", "a:SHOWWINDOW", "a:POSCHANGING"}));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetFocus(), h);
}

TEST_F(UserWindow, ChildCreationNotifiesParent) {
  HWND p = Make("p", WS_OVERLAPPEDWINDOW);
  g_log.clear();
  HWND c = Make("c", WS_CHILD | WS_VISIBLE, p, 7);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{":NCCREATE", "c:NCCALCSIZE", "c:CREATE", "c:SIZE", "c:MOVE",
                                             "p:PARENTNOTIFY", "c:SHOWWINDOW", "c:POSCHANGING",
                                             "c:POSCHANGED"}));
  EXPECT_EQ(GetDlgCtrlID(c), 7);
  EXPECT_EQ(GetParent(c), p);
  EXPECT_TRUE(IsChild(p, c));
  EXPECT_FALSE(IsWindowVisible(c));  // the parent is hidden
}

TEST_F(UserWindow, RefusedCreationDestroysTheWindow) {
  struct Case {
    LRESULT ncCreate, create;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {FALSE, 0, {":NCCREATE", "x:NCDESTROY"}},
      {TRUE, -1, {":NCCREATE", "x:NCCALCSIZE", "x:CREATE", "x:DESTROY", "x:NCDESTROY"}},
  };
  for (const Case& c : cases) {
    g_log.clear();
    g_ncCreateAnswer = c.ncCreate;
    g_createAnswer = c.create;
    HWND h = CreateWindowEx(0, "UserWindowTest", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(g_log, c.log);
  }
  // The class has no windows left.
  g_ncCreateAnswer = TRUE;
  g_createAnswer = 0;
}

TEST_F(UserWindow, DestroyGoesParentFirstThenChildrenThenNcDestroy) {
  HWND p = Make("p", WS_OVERLAPPEDWINDOW);
  HWND c = Make("c", WS_CHILD, p);
  HWND g = Make("g", WS_CHILD, c);
  ASSERT_TRUE(g);
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(p));
  std::vector<std::string> want{"p:DESTROY", "c:DESTROY", "g:DESTROY", "g:NCDESTROY", "c:NCDESTROY",
                                "p:NCDESTROY"};
  std::vector<std::string> got;
  for (auto& s : g_log)
    if (s.find("DESTROY") != std::string::npos) got.push_back(s);
  EXPECT_EQ(got, want);
  for (HWND h : {p, c, g}) EXPECT_FALSE(IsWindow(h));
  // Stale handles fail cleanly.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtr(c, GWL_STYLE), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(DestroyWindow(c));
  EXPECT_EQ(SendMessage(c, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessage(c, WM_USER, 0, 0));
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(uintptr_t(12345))));
}

TEST_F(UserWindow, WmCloseDestroysByDefault) {
  HWND h = Make("w", WS_OVERLAPPEDWINDOW);
  SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(h));
}

WNDPROC g_oldProc;
std::vector<std::string> g_subLog;
LRESULT CALLBACK SubProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 1) {
    g_subLog.push_back("sub");
    return CallWindowProc(g_oldProc, hwnd, msg, wParam, lParam) + 100;
  }
  return CallWindowProc(g_oldProc, hwnd, msg, wParam, lParam);
}
LRESULT CALLBACK BaseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 1) {
    g_subLog.push_back("base");
    return 1;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(UserWindow, SubclassedWindowChainsToItsOldProcedure) {
  WNDCLASS wc{};
  wc.lpfnWndProc = BaseProc;
  wc.lpszClassName = "SubclassBase";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND h = CreateWindow("SubclassBase", "s", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(h);
  g_oldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SubProc)));
  EXPECT_EQ(g_oldProc, BaseProc);
  EXPECT_EQ(GetWindowLongPtr(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(SubProc));
  g_subLog.clear();
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 101);
  EXPECT_EQ(g_subLog, (std::vector<std::string>{"sub", "base"}));
  // The class keeps its own procedure.
  WNDCLASS info{};
  ASSERT_TRUE(GetClassInfo(nullptr, "subclassbase", &info));
  EXPECT_EQ(info.lpfnWndProc, BaseProc);
  // A 32-bit read of a pointer field is refused rather than cut short.
  SetLastError(0);
  EXPECT_EQ(GetWindowLong(h, GWL_WNDPROC), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClass("SubclassBase", nullptr));
}

TEST_F(UserWindow, LongsExtraBytesAndClassFields) {
  HWND h = Make("w", WS_POPUP);
  struct Case {
    int index;
    LONG_PTR value;
  };
  const Case cases[] = {{GWL_USERDATA, LONG_PTR(0x123456789ABCLL)}, {GWL_ID, 42}, {0, -5}, {8, LONG_PTR(1) << 40}};
  for (const Case& c : cases) {
    SetWindowLongPtr(h, c.index, c.value);
    EXPECT_EQ(GetWindowLongPtr(h, c.index), c.value) << c.index;
  }
  SetWindowLong(h, 4, 0x11223344);
  EXPECT_EQ(GetWindowLong(h, 4), 0x11223344);
  EXPECT_EQ(GetWindowWord(h, 4), 0x3344);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtr(h, 9), 0);  // 9 + 8 > 16 bytes
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
  SetClassLongPtr(h, 0, 77);
  EXPECT_EQ(GetClassLongPtr(h, 0), ULONG_PTR(77));
  EXPECT_EQ(GetClassLongPtr(h, GCL_HBRBACKGROUND), ULONG_PTR(COLOR_WINDOW + 1));
  EXPECT_EQ(GetClassLong(h, GCL_CBWNDEXTRA), 16u);
  // Style changes through GWL_STYLE keep visibility in ShowWindow's hands.
  LONG_PTR style = GetWindowLongPtr(h, GWL_STYLE);
  SetWindowLongPtr(h, GWL_STYLE, style | WS_DISABLED);
  EXPECT_FALSE(IsWindowEnabled(h));
  char name[32];
  EXPECT_EQ(GetClassName(h, name, sizeof name), 14);
  EXPECT_STREQ(name, "UserWindowTest");
  // A class with windows cannot go.
  EXPECT_FALSE(UnregisterClass("UserWindowTest", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
}

TEST_F(UserWindow, PropertiesTextAndEnable) {
  HWND h = Make("title", WS_POPUP);
  EXPECT_TRUE(SetProp(h, "Key", reinterpret_cast<HANDLE>(5)));
  EXPECT_TRUE(SetProp(h, MAKEINTATOM(9), reinterpret_cast<HANDLE>(6)));
  EXPECT_EQ(GetProp(h, "KEY"), reinterpret_cast<HANDLE>(5));
  int seen = 0;
  EnumProps(h, [](HWND, LPCSTR, HANDLE) -> BOOL {
    return TRUE;
  });
  EXPECT_EQ(EnumPropsEx(h, [](HWND, LPSTR, HANDLE, ULONG_PTR p) -> BOOL {
              (*reinterpret_cast<int*>(p))++;
              return TRUE;
            }, reinterpret_cast<LPARAM>(&seen)), TRUE);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(RemoveProp(h, "key"), reinterpret_cast<HANDLE>(5));
  EXPECT_EQ(GetProp(h, "key"), nullptr);

  char buf[4];
  EXPECT_EQ(GetWindowTextLength(h), 5);
  EXPECT_EQ(GetWindowText(h, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "tit");
  EXPECT_TRUE(SetWindowText(h, "new"));
  EXPECT_EQ(FindWindow("userwindowtest", "new"), h);
  EXPECT_EQ(FindWindow(nullptr, "nothing here"), nullptr);

  g_log.clear();
  EXPECT_FALSE(EnableWindow(h, FALSE));
  EXPECT_TRUE(EnableWindow(h, TRUE));
  EXPECT_EQ(g_log, (std::vector<std::string>{"new:ENABLE", "new:ENABLE"}));
}

TEST_F(UserWindow, ZOrderAndLinks) {
  HWND p = Make("p", WS_OVERLAPPEDWINDOW);
  HWND a = Make("a", WS_CHILD | WS_VISIBLE, p, 1);
  HWND b = Make("b", WS_CHILD | WS_VISIBLE, p, 2);
  HWND c = Make("c", WS_CHILD | WS_VISIBLE, p, 3);
  auto order = [&] {
    std::string s;
    for (HWND h = GetWindow(p, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) s += char('a' + GetDlgCtrlID(h) - 1);
    return s;
  };
  EXPECT_EQ(order(), "cba");  // newest on top
  struct Step {
    HWND hwnd;
    HWND after;
    const char* want;
  };
  const Step steps[] = {{a, HWND_TOP, "acb"}, {a, HWND_BOTTOM, "cba"}, {c, b, "bca"}, {a, c, "bca"}};
  for (const Step& s : steps) {
    SetWindowPos(s.hwnd, s.after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), s.want);
  }
  EXPECT_EQ(GetTopWindow(p), b);
  int count = 0;
  EnumChildWindows(p, [](HWND, LPARAM n) -> BOOL {
    ++*reinterpret_cast<int*>(n);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(FindWindowEx(p, nullptr, nullptr, "c"), c);
  // Reparenting keeps the screen position.
  HWND q = Make("q", WS_POPUP | WS_VISIBLE);
  RECT before, after;
  GetWindowRect(a, &before);
  EXPECT_EQ(SetParent(a, q), p);
  GetWindowRect(a, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_EQ(GetParent(a), q);
  EXPECT_EQ(SetParent(q, a), nullptr);  // no window becomes its own descendant
}

TEST_F(UserWindow, TopmostWindowsStayAbove) {
  HWND a = Make("a", WS_POPUP | WS_VISIBLE);
  HWND b = Make("b", WS_POPUP | WS_VISIBLE);
  SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(GetWindowLongPtr(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetTopWindow(nullptr), a);
  SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(GetWindowLongPtr(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// An owned window stays above its owner: bringing the owner to the top
// brings what it owns (and what those own) with it, just above it.
TEST_F(UserWindow, OwnedWindowsStayAboveTheirOwner) {
  HWND owner = Make("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND dialog = Make("dialog", WS_POPUP | WS_VISIBLE, owner);
  HWND inner = Make("inner", WS_POPUP | WS_VISIBLE, dialog);
  HWND other = Make("other", WS_POPUP | WS_VISIBLE);
  ASSERT_EQ(GetWindow(dialog, GW_OWNER), owner);
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetTopWindow(nullptr), inner);
  EXPECT_EQ(GetWindow(inner, GW_HWNDNEXT), dialog);
  EXPECT_EQ(GetWindow(dialog, GW_HWNDNEXT), owner);
  EXPECT_EQ(GetWindow(owner, GW_HWNDNEXT), other);
  // Placed behind another window, the owner takes its windows along.
  SetWindowPos(owner, other, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetTopWindow(nullptr), other);
  EXPECT_EQ(GetWindow(other, GW_HWNDNEXT), inner);
  EXPECT_EQ(GetWindow(dialog, GW_HWNDNEXT), owner);
}

TEST_F(UserWindow, ClientAreaMatchesAdjustWindowRect) {
  struct Case {
    DWORD style;
    DWORD exStyle;
  };
  const Case cases[] = {{WS_OVERLAPPEDWINDOW, 0},
                        {WS_POPUP | WS_BORDER, 0},
                        {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME},
                        {WS_POPUP, WS_EX_CLIENTEDGE},
                        {WS_CHILD | WS_BORDER, WS_EX_CLIENTEDGE}};
  HWND parent = Make("parent", WS_POPUP);
  for (const Case& c : cases) {
    RECT want{0, 0, 300, 200};
    ASSERT_TRUE(AdjustWindowRectEx(&want, c.style, FALSE, c.exStyle));
    HWND h = CreateWindowEx(c.exStyle, "UserWindowTest", "t", c.style, 0, 0, want.right - want.left,
                            want.bottom - want.top, (c.style & WS_CHILD) ? parent : nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_TRUE(h);
    RECT client;
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, 300) << std::hex << c.style;
    EXPECT_EQ(client.bottom, 200) << std::hex << c.style;
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    RECT wr;
    GetWindowRect(h, &wr);
    EXPECT_EQ(origin.x - wr.left, -want.left);
    EXPECT_EQ(origin.y - wr.top, -want.top);
    DestroyWindow(h);
  }
  RECT r{0, 0, 100, 100};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  EXPECT_EQ(r.left, -4);
  EXPECT_EQ(r.top, -23);
}

TEST_F(UserWindow, ShowWindowStatesAndPlacement) {
  HWND h = Make("w", WS_OVERLAPPEDWINDOW);
  RECT normal;
  GetWindowRect(h, &normal);
  struct Step {
    int cmd;
    bool iconic, zoomed, visible;
    WPARAM sizeKind;
  };
  const Step steps[] = {
      {SW_SHOWMAXIMIZED, false, true, true, SIZE_MAXIMIZED},
      {SW_MINIMIZE, true, false, true, SIZE_MINIMIZED},
      {SW_RESTORE, false, true, true, SIZE_MAXIMIZED},  // back to maximised
      {SW_SHOWNORMAL, false, false, true, SIZE_RESTORED},
      {SW_HIDE, false, false, false, SIZE_RESTORED},
  };
  for (const Step& s : steps) {
    ShowWindow(h, s.cmd);
    EXPECT_EQ(IsIconic(h) != 0, s.iconic) << s.cmd;
    EXPECT_EQ(IsZoomed(h) != 0, s.zoomed) << s.cmd;
    EXPECT_EQ(IsWindowVisible(h) != 0, s.visible) << s.cmd;
  }
  RECT now;
  GetWindowRect(h, &now);
  EXPECT_TRUE(EqualRect(&now, &normal));
  ShowWindow(h, SW_SHOWMAXIMIZED);
  RECT client;
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, GetSystemMetrics(SM_CXSCREEN));
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  ASSERT_TRUE(GetWindowPlacement(h, &wp));
  EXPECT_EQ(wp.showCmd, UINT(SW_SHOWMAXIMIZED));
  EXPECT_TRUE(EqualRect(&wp.rcNormalPosition, &normal));
  wp.showCmd = SW_SHOWNORMAL;
  OffsetRect(&wp.rcNormalPosition, 5, 5);
  ASSERT_TRUE(SetWindowPlacement(h, &wp));
  GetWindowRect(h, &now);
  EXPECT_TRUE(EqualRect(&now, &wp.rcNormalPosition));
}

TEST_F(UserWindow, SetWindowPosSendsWhatChanged) {
  HWND h = Make("w", WS_POPUP);  // at 10,20 size 200x150
  g_maxWidth = 250;
  struct Step {
    int x, y, cx, cy;
    UINT flags;
    std::vector<std::string> log;
    RECT after;
  };
  const UINT q = SWP_NOZORDER | SWP_NOACTIVATE;
  const Step steps[] = {
      {30, 40, 0, 0, q | SWP_NOSIZE, {"w:POSCHANGING", "w:NCCALCSIZE", "w:POSCHANGED", "w:MOVE"}, {30, 40, 230, 190}},
      {0, 0, 100, 50, q | SWP_NOMOVE, {"w:POSCHANGING", "w:NCCALCSIZE", "w:POSCHANGED", "w:SIZE"}, {30, 40, 130, 90}},
      {30, 40, 100, 50, q, {"w:POSCHANGING", "w:POSCHANGED"}, {30, 40, 130, 90}},
      {30, 40, 400, 50, q, {"w:POSCHANGING", "w:NCCALCSIZE", "w:POSCHANGED", "w:SIZE"}, {30, 40, 280, 90}},
      {0, 0, 400, 60, q | SWP_NOMOVE | SWP_NOSENDCHANGING, {"w:NCCALCSIZE", "w:POSCHANGED", "w:SIZE"}, {30, 40, 430, 100}},
      {0, 0, 0, 0, q | SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW,
       {"w:POSCHANGING", "w:POSCHANGED"}, {30, 40, 430, 100}},
  };
  for (const Step& st : steps) {
    g_log.clear();
    ASSERT_TRUE(SetWindowPos(h, nullptr, st.x, st.y, st.cx, st.cy, st.flags));
    EXPECT_EQ(g_log, st.log) << st.flags;
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_TRUE(EqualRect(&r, &st.after)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  EXPECT_TRUE(IsWindowVisible(h));
}

LRESULT CALLBACK RefuseCreate(int code, WPARAM, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CBT_CREATEWND* c = reinterpret_cast<const CBT_CREATEWND*>(lParam);
    if (c->lpcs->lpszName && std::string(c->lpcs->lpszName) == "refused") return 1;
  }
  return 0;
}

TEST_F(UserWindow, CbtHookCanRefuseCreation) {
  HHOOK hook = SetWindowsHookEx(WH_CBT, RefuseCreate, nullptr, 0);
  EXPECT_EQ(Make("refused", WS_POPUP), nullptr);
  EXPECT_NE(Make("allowed", WS_POPUP), nullptr);
  UnhookWindowsHookEx(hook);
  // Only this thread's hooks exist.
  EXPECT_EQ(SetWindowsHookEx(WH_CBT, RefuseCreate, nullptr, GetWindowThreadProcessId(made_.back(), nullptr) + 1),
            nullptr);
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(made_.back(), &pid), 0u);
  EXPECT_EQ(pid, DWORD(getpid()));
  int count = 0;
  EnumThreadWindows(GetWindowThreadProcessId(made_.back(), nullptr), [](HWND, LPARAM n) -> BOOL {
    ++*reinterpret_cast<int*>(n);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&count));
  EXPECT_GE(count, 1);
}

TEST_F(UserWindow, DeferredPositionsApplyTogether) {
  HWND a = Make("a", WS_POPUP);
  HWND b = Make("b", WS_POPUP);
  HDWP d = BeginDeferWindowPos(2);
  d = DeferWindowPos(d, a, nullptr, 1, 2, 30, 40, SWP_NOZORDER);
  d = DeferWindowPos(d, b, nullptr, 5, 6, 70, 80, SWP_NOZORDER);
  RECT r;
  GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 10);
  ASSERT_TRUE(EndDeferWindowPos(d));
  GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 31);
  GetWindowRect(b, &r);
  EXPECT_EQ(r.bottom, 86);
  EXPECT_FALSE(EndDeferWindowPos(d));  // used up
}

TEST_F(UserWindow, PointsAndWindowsUnderThem) {
  HWND p = Make("p", WS_POPUP | WS_VISIBLE);
  SetWindowPos(p, nullptr, 100, 100, 200, 200, SWP_NOZORDER);
  HWND c = CreateWindow("UserWindowTest", "c", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, p, nullptr, nullptr,
                        nullptr);
  made_.push_back(c);
  struct Case {
    POINT pt;
    HWND want;
  };
  const Case cases[] = {{{115, 115}, c}, {{105, 105}, p}, {{99, 99}, nullptr}};
  for (const Case& k : cases) EXPECT_EQ(WindowFromPoint(k.pt), k.want) << k.pt.x;
  POINT pt{0, 0};
  MapWindowPoints(c, p, &pt, 1);
  EXPECT_EQ(pt.x, 10);
  EXPECT_EQ(ChildWindowFromPoint(p, POINT{20, 20}), c);
  EXPECT_EQ(ChildWindowFromPoint(p, POINT{150, 150}), p);
  EnableWindow(c, FALSE);
  EXPECT_EQ(WindowFromPoint(POINT{115, 115}), p);
}

}  // namespace

// The standard classes exist before any dialog or message box was shown.
TEST(UserWindowClasses, ButtonAndStaticExistBeforeAnyDialog) {
  for (const char* cls : {"BUTTON", "STATIC"}) {
    HWND w = CreateWindowEx(0, cls, "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr) << cls;
    if (w != nullptr) DestroyWindow(w);
  }
}

TEST(UserWindowClasses, StandardControlsExistBeforeAnyDialog) {
  for (const char* cls : {"EDIT", "LISTBOX", "COMBOBOX", "SCROLLBAR"}) {
    HWND w = CreateWindowEx(0, cls, "", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr) << cls;
    if (w != nullptr) DestroyWindow(w);
  }
}
