// Injected input: key messages with their lParam bits, focus routing,
// characters, mouse routing, activation by click, double clicks, capture,
// hooks (one unhooking itself during its call) and hot keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/input.h"
#include "win/module.h"
#include "win/time.h"
#include "win/user.h"

namespace {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Seen& o) const {
    return hwnd == o.hwnd && msg == o.msg && wParam == o.wParam && lParam == o.lParam;
  }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  char buf[96];
  snprintf(buf, sizeof buf, "{%p %04x %llx %llx}", static_cast<void*>(s.hwnd), s.msg,
           static_cast<unsigned long long>(s.wParam), static_cast<unsigned long long>(s.lParam));
  return os << buf;
}

std::vector<Seen> g_seen;
std::vector<LONG> g_times;  // GetMessageTime of each message seen
std::vector<UINT> g_watch;
LRESULT g_mouseActivate = MA_ACTIVATE;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  for (UINT w : g_watch)
    if (w == msg) {
      g_seen.push_back({hwnd, msg, wParam, LPARAM(lParam & 0xFFFFFFFF)});
      g_times.push_back(GetMessageTime());
    }
  if (msg == WM_MOUSEACTIVATE) return g_mouseActivate;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

class UserInput : public ::testing::Test {
 protected:
  void SetUp() override {
    QelClockSetManual(5000, 0);
    QelInputReset();
    g_seen.clear();
    g_times.clear();
    g_watch = {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};
    g_mouseActivate = MA_ACTIVATE;
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "UserInputTest";
    ASSERT_TRUE(RegisterClass(&wc));
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = "UserInputDbl";
    ASSERT_TRUE(RegisterClass(&wc));
    top_ = CreateWindow("UserInputTest", "top", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                        nullptr, nullptr);
    a_ = CreateWindow("UserInputTest", "a", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top_, nullptr, nullptr,
                      nullptr);
    b_ = CreateWindow("UserInputDbl", "b", WS_CHILD | WS_VISIBLE, 150, 0, 100, 100, top_, nullptr, nullptr,
                      nullptr);
    ASSERT_TRUE(top_ && a_ && b_);
    Pump();
    g_seen.clear();
  }
  void TearDown() override {
    DestroyWindow(top_);
    UnregisterClass("UserInputTest", nullptr);
    UnregisterClass("UserInputDbl", nullptr);
    QelInputReset();
    Pump();
    QelClockSetReal();
  }
  HWND top_, a_, b_;
};

TEST_F(UserInput, KeysBecomeMessagesWithTheirBits) {
  SetFocus(a_);
  QelInputKeyPress('A');
  QelInputKey(VK_SHIFT, TRUE);
  QelInputKeyPress('1');
  QelInputKey(VK_SHIFT, FALSE);
  QelInputKey(VK_LEFT, TRUE);
  QelInputKey(VK_LEFT, TRUE);  // held: the repeat has the previous-state bit
  QelInputKey(VK_LEFT, FALSE);
  Pump();
  std::vector<Seen> want = {
      {a_, WM_KEYDOWN, 'A', 0x001E0001},      {a_, WM_CHAR, 'a', 0x001E0001},
      {a_, WM_KEYUP, 'A', LPARAM(0xC01E0001)}, {a_, WM_KEYDOWN, VK_SHIFT, 0x002A0001},
      {a_, WM_KEYDOWN, '1', 0x00020001},      {a_, WM_CHAR, '!', 0x00020001},
      {a_, WM_KEYUP, '1', LPARAM(0xC0020001)}, {a_, WM_KEYUP, VK_SHIFT, LPARAM(0xC02A0001)},
      {a_, WM_KEYDOWN, VK_LEFT, 0x014B0001},  {a_, WM_KEYDOWN, VK_LEFT, 0x414B0001},
      {a_, WM_KEYUP, VK_LEFT, LPARAM(0xC14B0001)},
  };
  EXPECT_EQ(g_seen, want);
  EXPECT_EQ(QelInputPending(), 0);
}

TEST_F(UserInput, AltGivesSystemKeysAndFocusDecidesTheWindow) {
  SetFocus(b_);
  QelInputKey(VK_MENU, TRUE);
  QelInputKeyPress('F');
  QelInputKey(VK_MENU, FALSE);
  Pump();
  std::vector<Seen> want = {
      {b_, WM_SYSKEYDOWN, VK_MENU, 0x20380001},         {b_, WM_SYSKEYDOWN, 'F', 0x20210001},
      {b_, WM_SYSCHAR, 'f', 0x20210001},                {b_, WM_SYSKEYUP, 'F', LPARAM(0xE0210001)},
      {b_, WM_SYSKEYUP, VK_MENU, LPARAM(0xC0380001)},
  };
  EXPECT_EQ(g_seen, want);
  // Keys follow the focus as it moves; with no focus the active window gets
  // them as system keys.
  struct Case {
    HWND focus;
    HWND want;
    UINT msg;
  };
  const Case cases[] = {{a_, a_, WM_KEYDOWN}, {b_, b_, WM_KEYDOWN}, {nullptr, top_, WM_SYSKEYDOWN}};
  for (const Case& c : cases) {
    SetFocus(c.focus);
    g_seen.clear();
    QelInputKey('Q', TRUE);
    Pump();
    ASSERT_GE(g_seen.size(), 1u);  // with WM_CHAR or WM_SYSCHAR after it
    EXPECT_EQ(g_seen[0].hwnd, c.want);
    EXPECT_EQ(g_seen[0].msg, c.msg);
    QelInputKey('Q', FALSE);
    Pump();
  }
}

TEST_F(UserInput, KeyStateFollowsTheMessagesTaken) {
  SetFocus(a_);
  QelInputKey(VK_CONTROL, TRUE);
  EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);  // the hardware state at once
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);        // the queue's state once read
  Pump();
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  QelInputKey(VK_CONTROL, FALSE);
  Pump();
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  EXPECT_EQ(GetKeyState(VK_CONTROL) & 1, 1);  // toggled once
}

TEST_F(UserInput, TypedTextArrivesAsCharacters) {
  SetFocus(a_);
  g_watch = {WM_CHAR};
  QelInputText("Hi, 5?\n");
  Pump();
  std::string typed;
  for (const Seen& s : g_seen) typed += char(s.wParam);
  EXPECT_EQ(typed, "Hi, 5?\r");
}

TEST_F(UserInput, MouseGoesToTheWindowUnderTheCursorOrTheCapture) {
  g_watch = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MOUSEMOVE};
  QelInputClick(110, 120, VK_LBUTTON);
  Pump();
  std::vector<Seen> want = {{a_, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)},
                            {a_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20)},
                            {a_, WM_LBUTTONUP, 0, MAKELPARAM(10, 20)}};
  EXPECT_EQ(g_seen, want);
  // Double clicks only for classes that ask for them.
  struct Case {
    HWND hwnd;
    int x;
    UINT second;
  };
  const Case cases[] = {{a_, 110, WM_LBUTTONDOWN}, {b_, 260, WM_LBUTTONDBLCLK}};
  for (const Case& c : cases) {
    QelClockAdvance(1000);
    g_watch = {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK};
    g_seen.clear();
    QelInputClick(c.x, 120, VK_LBUTTON);
    QelClockAdvance(100);
    QelInputClick(c.x, 120, VK_LBUTTON);
    Pump();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].hwnd, c.hwnd);
    EXPECT_EQ(g_seen[1].msg, c.second);
  }
  // With the capture, moves far away still reach the capturing window.
  g_watch = {WM_MOUSEMOVE, WM_CAPTURECHANGED};
  g_seen.clear();
  SetCapture(a_);
  QelInputMouseMove(600, 700);
  Pump();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].hwnd, a_);
  EXPECT_EQ(g_seen[0].lParam, MAKELPARAM(500, 600));
  ReleaseCapture();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].msg, UINT(WM_CAPTURECHANGED));
}

// A click stamped with its source's time, as the X display feeds them.
void StampedClick(int x, int y, DWORD time) {
  QelInputMouseMoveAt(x, y, time);
  QelInputMouseButtonAt(VK_LBUTTON, TRUE, time);
  QelInputMouseButtonAt(VK_LBUTTON, FALSE, time);
}

TEST_F(UserInput, TheWheelTurnsForTheWindowUnderTheCursorAndGoesUpToItsParent) {
  // WM_MOUSEWHEEL: the delta in the high word, the keys held in the low
  // word, the cursor in screen coordinates; a child that does not take it
  // hands it to its parent (DefWindowProc), focus or not.
  g_watch = {WM_MOUSEWHEEL};
  SetFocus(a_);
  QelInputMouseMove(260, 120);
  QelInputMouseWheel(-WHEEL_DELTA);
  QelInputMouseMove(110, 120);
  QelInputKey(VK_SHIFT, TRUE);
  QelInputMouseWheel(2 * WHEEL_DELTA);
  QelInputKey(VK_SHIFT, FALSE);
  Pump();
  const WPARAM down = MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA));
  const WPARAM up = MAKEWPARAM(MK_SHIFT, 2 * WHEEL_DELTA);
  std::vector<Seen> want = {{b_, WM_MOUSEWHEEL, down, MAKELPARAM(260, 120)},
                            {top_, WM_MOUSEWHEEL, down, MAKELPARAM(260, 120)},
                            {a_, WM_MOUSEWHEEL, up, MAKELPARAM(110, 120)},
                            {top_, WM_MOUSEWHEEL, up, MAKELPARAM(110, 120)}};
  EXPECT_EQ(g_seen, want);
}

TEST_F(UserInput, DoubleClicksAreTimedByTheEventsNotByTheirProcessing) {
  const DWORD dbl = GetDoubleClickTime();
  const int halfWidth = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
  const int halfHeight = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  struct Case {
    const char* name;
    DWORD first, second;  // the clicks' own times
    int dx, dy;           // where the second click is, from the first
    uint64_t lateMs;      // 0: both processed back to back; else the first
                          // is processed, then the second that much later
    UINT want;
  };
  const Case cases[] = {
      {"apart in time, processed together", 70000, 70000 + dbl + 1, 0, 0, 0, WM_LBUTTONDOWN},
      {"within the time, processed late", 70000, 70100, 0, 0, 5000, WM_LBUTTONDBLCLK},
      {"exactly the double-click time", 70000, 70000 + dbl, 0, 0, 0, WM_LBUTTONDBLCLK},
      {"at the edge of the rectangle", 70000, 70050, halfWidth, -halfHeight, 0, WM_LBUTTONDBLCLK},
      {"right of the rectangle", 70000, 70050, halfWidth + 1, 0, 0, WM_LBUTTONDOWN},
      {"below the rectangle", 70000, 70050, 0, halfHeight + 1, 0, WM_LBUTTONDOWN},
      {"across the wrap of the time", 0xFFFFFF00u, 0x10, 0, 0, 2000, WM_LBUTTONDBLCLK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QelInputReset();
    g_watch = {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK};
    g_seen.clear();
    g_times.clear();
    StampedClick(300, 150, c.first);
    if (c.lateMs != 0) {
      Pump();
      QelClockAdvance(c.lateMs);
    }
    StampedClick(300 + c.dx, 150 + c.dy, c.second);
    Pump();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].hwnd, b_);
    EXPECT_EQ(g_seen[1].msg, c.want);
    // The messages carry the clicks' own times.
    EXPECT_EQ(DWORD(g_times[0]), c.first);
    EXPECT_EQ(DWORD(g_times[1]), c.second);
  }
}

TEST_F(UserInput, InjectedClicksAreTimedByTheirInjection) {
  const DWORD dbl = GetDoubleClickTime();
  g_watch = {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK};
  // Injected further apart than the double-click time, processed together:
  // two single clicks.
  DWORD firstTick = GetTickCount();
  QelInputClick(300, 150, VK_LBUTTON);
  QelClockAdvance(dbl + 1);
  QelInputClick(300, 150, VK_LBUTTON);
  Pump();
  std::vector<UINT> msgs;
  for (const Seen& s : g_seen) msgs.push_back(s.msg);
  EXPECT_EQ(msgs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
  ASSERT_EQ(g_times.size(), 2u);
  EXPECT_EQ(DWORD(g_times[0]), firstTick);
  EXPECT_EQ(DWORD(g_times[1]), firstTick + dbl + 1);
  // Injected quickly, the second processed long after: a double click.
  QelClockAdvance(1000);
  g_seen.clear();
  QelInputClick(300, 150, VK_LBUTTON);
  Pump();
  QelClockAdvance(100);
  QelInputClick(300, 150, VK_LBUTTON);
  QelClockAdvance(3000);
  Pump();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].msg, UINT(WM_LBUTTONDBLCLK));
  // A click stamped by another clock never pairs with an injected one,
  // whatever the two numbers.
  QelClockAdvance(1000);
  g_seen.clear();
  StampedClick(300, 150, GetTickCount());
  QelInputClick(300, 150, VK_LBUTTON);
  Pump();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].msg, UINT(WM_LBUTTONDOWN));
}

TEST_F(UserInput, ClickActivatesAnInactiveWindow) {
  HWND other = CreateWindow("UserInputTest", "other", WS_POPUP | WS_VISIBLE, 500, 500, 100, 100, nullptr,
                            nullptr, nullptr, nullptr);
  ASSERT_EQ(GetActiveWindow(), other);
  g_watch = {WM_MOUSEACTIVATE, WM_ACTIVATE, WM_LBUTTONDOWN};
  g_seen.clear();
  QelInputClick(110, 110, VK_LBUTTON);
  Pump();
  // The window under the cursor is asked, the top-level window is
  // activated by click, then the click arrives.
  ASSERT_GE(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].msg, UINT(WM_MOUSEACTIVATE));
  EXPECT_EQ(g_seen[0].hwnd, a_);
  EXPECT_EQ(g_seen[0].lParam, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
  EXPECT_EQ(GetActiveWindow(), top_);
  bool clickActivated = false;
  for (const Seen& s : g_seen)
    if (s.msg == WM_ACTIVATE && s.hwnd == top_ && LOWORD(s.wParam) == WA_CLICKACTIVE) clickActivated = true;
  EXPECT_TRUE(clickActivated);
  EXPECT_EQ(g_seen.back().msg, UINT(WM_LBUTTONDOWN));
  // A window that answers MA_ACTIVATEANDEAT takes activation but not the click.
  SetActiveWindow(other);
  g_mouseActivate = MA_ACTIVATEANDEAT;
  g_seen.clear();
  QelInputClick(110, 110, VK_LBUTTON);
  Pump();
  EXPECT_EQ(GetActiveWindow(), top_);
  for (const Seen& s : g_seen) EXPECT_NE(s.msg, UINT(WM_LBUTTONDOWN));
  DestroyWindow(other);
}

// A click on a disabled owner (a modal pop-up's frame) reaches neither it
// nor its children, and leaves its enabled pop-up active on top instead of
// raising the owner over it.
TEST_F(UserInput, AClickOnADisabledOwnerGoesToItsPopupNotToIt) {
  HWND popup = CreateWindow("UserInputTest", "popup", WS_POPUP | WS_VISIBLE, 500, 500, 100, 100, top_, nullptr,
                            nullptr, nullptr);
  ASSERT_EQ(GetActiveWindow(), popup);
  EnableWindow(top_, FALSE);
  g_watch = {WM_MOUSEACTIVATE, WM_LBUTTONDOWN, WM_LBUTTONUP};
  g_seen.clear();
  for (POINT p : {POINT{110, 110}, POINT{120, 250}}) {  // a child's place, the owner's own
    QelInputClick(p.x, p.y, VK_LBUTTON);
    Pump();
    EXPECT_TRUE(g_seen.empty()) << p.x << "," << p.y;
    EXPECT_EQ(GetActiveWindow(), popup) << p.x << "," << p.y;
    EXPECT_EQ(GetTopWindow(nullptr), popup) << p.x << "," << p.y;
  }
  // Enabled again, it takes clicks as before.
  EnableWindow(top_, TRUE);
  QelInputClick(110, 110, VK_LBUTTON);
  Pump();
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen.back().hwnd, a_);
  EXPECT_EQ(g_seen.back().msg, UINT(WM_LBUTTONUP));
  DestroyWindow(popup);
}

HHOOK g_h1, g_h2;
std::vector<std::string> g_hookLog;
LRESULT CALLBACK OlderHook(int code, WPARAM wParam, LPARAM lParam) {
  g_hookLog.push_back("older");
  return CallNextHookEx(g_h1, code, wParam, lParam);
}
LRESULT CALLBACK SelfUnhooking(int code, WPARAM wParam, LPARAM lParam) {
  g_hookLog.push_back("newer");
  EXPECT_TRUE(UnhookWindowsHookEx(g_h2));
  return CallNextHookEx(g_h2, code, wParam, lParam);
}
LRESULT CALLBACK UnhooksTheNext(int code, WPARAM wParam, LPARAM lParam) {
  g_hookLog.push_back("unhooks-next");
  UnhookWindowsHookEx(g_h1);
  return CallNextHookEx(g_h2, code, wParam, lParam);
}

TEST_F(UserInput, HookThatUnhooksDuringItsCallIsSafe) {
  g_hookLog.clear();
  g_h1 = SetWindowsHookEx(WH_GETMESSAGE, OlderHook, nullptr, 0);
  g_h2 = SetWindowsHookEx(WH_GETMESSAGE, SelfUnhooking, nullptr, 0);
  ASSERT_TRUE(g_h1 && g_h2);
  PostMessage(top_, WM_USER, 0, 0);
  Pump();
  PostMessage(top_, WM_USER, 0, 0);
  Pump();
  EXPECT_EQ(g_hookLog, (std::vector<std::string>{"newer", "older", "older"}));
  // A hook may also unhook the one after it: the chain then ends there.
  g_hookLog.clear();
  g_h2 = SetWindowsHookEx(WH_GETMESSAGE, UnhooksTheNext, nullptr, 0);
  PostMessage(top_, WM_USER, 0, 0);
  Pump();
  EXPECT_EQ(g_hookLog, (std::vector<std::string>{"unhooks-next"}));
  EXPECT_FALSE(UnhookWindowsHookEx(g_h1));
  EXPECT_TRUE(UnhookWindowsHookEx(g_h2));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HOOK_HANDLE));
}

LRESULT CALLBACK EatQ(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == 'Q') return 1;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(UserInput, KeyboardHookCanDiscardAndHotKeysTakeTheirKeys) {
  SetFocus(a_);
  HHOOK h = SetWindowsHookEx(WH_KEYBOARD, EatQ, nullptr, 0);
  QelInputKeyPress('Q');
  QelInputKeyPress('W');
  Pump();
  UnhookWindowsHookEx(h);
  ASSERT_EQ(g_seen.size(), 3u);  // W down, char, up
  EXPECT_EQ(g_seen[0].wParam, WPARAM('W'));

  ASSERT_TRUE(RegisterHotKey(top_, 5, MOD_CONTROL, 'K'));
  EXPECT_FALSE(RegisterHotKey(b_, 6, MOD_CONTROL, 'K'));
  g_watch = {WM_HOTKEY, WM_KEYDOWN};
  g_seen.clear();
  QelInputKey(VK_CONTROL, TRUE);
  QelInputKeyPress('K');
  QelInputKey(VK_CONTROL, FALSE);
  Pump();
  std::vector<Seen> want = {{a_, WM_KEYDOWN, VK_CONTROL, 0x001D0001},
                            {top_, WM_HOTKEY, 5, MAKELPARAM(MOD_CONTROL, 'K')}};
  EXPECT_EQ(g_seen, want);
  EXPECT_TRUE(UnregisterHotKey(top_, 5));
}

TEST_F(UserInput, DisablingTheCaptureWindowCancelsItsMode) {
  g_watch = {WM_CANCELMODE, WM_CAPTURECHANGED};
  SetCapture(a_);
  EnableWindow(a_, FALSE);
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].msg, UINT(WM_CANCELMODE));
  EXPECT_EQ(g_seen[1].msg, UINT(WM_CAPTURECHANGED));
  EnableWindow(a_, TRUE);
}

TEST_F(UserInput, FocusMessagesPairUp) {
  g_watch = {WM_SETFOCUS, WM_KILLFOCUS};
  SetFocus(a_);
  g_seen.clear();
  EXPECT_EQ(SetFocus(b_), a_);
  std::vector<Seen> want = {{a_, WM_KILLFOCUS, reinterpret_cast<WPARAM>(b_), 0},
                            {b_, WM_SETFOCUS, reinterpret_cast<WPARAM>(a_), 0}};
  EXPECT_EQ(g_seen, want);
  // Destroying the focus window takes the focus with it.
  HWND c = CreateWindow("UserInputTest", "c", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, top_, nullptr, nullptr, nullptr);
  SetFocus(c);
  DestroyWindow(c);
  EXPECT_EQ(GetFocus(), nullptr);
}

}  // namespace

namespace {

// A module's cursor loaded again is the same handle (drag tracking loads one
// on every mouse move), by name in any case and by id; another name or a
// missing one is not.
TEST(UserCursor, AModulesCursorLoadedAgainIsTheSameHandle) {
  HMODULE mod = LoadLibrary("UiRes.dll");
  ASSERT_NE(mod, nullptr);
  HCURSOR grab = LoadCursor(mod, "grab");
  ASSERT_NE(grab, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LoadCursor(mod, "GRAB"), grab);
  HCURSOR byId = LoadCursor(mod, MAKEINTRESOURCE(9));
  ASSERT_NE(byId, nullptr);
  EXPECT_NE(byId, grab);
  EXPECT_EQ(LoadCursor(mod, MAKEINTRESOURCE(9)), byId);
  EXPECT_EQ(LoadCursor(mod, "NOSUCH"), nullptr);
  EXPECT_TRUE(DestroyCursor(grab));  // shared: stays
  EXPECT_EQ(LoadCursor(mod, "grab"), grab);
  FreeLibrary(mod);
}

TEST(UserCursor, StandardShapesAreSharedAndCopiesAreOwned) {
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  ASSERT_TRUE(arrow);
  EXPECT_EQ(LoadCursor(nullptr, IDC_ARROW), arrow);
  EXPECT_NE(LoadCursor(nullptr, IDC_WAIT), arrow);
  EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(1)), nullptr);
  EXPECT_TRUE(DestroyCursor(arrow));  // shared: stays
  HCURSOR old = SetCursor(arrow);
  EXPECT_EQ(GetCursor(), arrow);
  SetCursor(old);
  HICON hand = LoadIcon(nullptr, IDI_HAND);
  ASSERT_TRUE(hand);
  HANDLE copy = LoadImage(nullptr, MAKEINTRESOURCE(32513), IMAGE_ICON, 0, 0, 0);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, hand);
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(copy)));
  EXPECT_FALSE(DestroyIcon(static_cast<HICON>(copy)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ICON_HANDLE));
  int before = ShowCursor(FALSE);
  EXPECT_EQ(ShowCursor(TRUE), before + 1);
}

}  // namespace
