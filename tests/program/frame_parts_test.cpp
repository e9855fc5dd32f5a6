// The parts of the main program that work on windows and input, run in this
// process on real windows: hot keys over injected key presses, the loop's
// hooks, dropped files, the mouse wheel, the splash window, the low-disk
// dialog and the identity palette of a 256-colour screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/commdlg.h"
#include "plat/input.h"
#include "plat/operator.h"
#include "plat/screen_caps.h"
#include "program_internal.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/timer_event.h"

namespace {

// ---- a plain test window that records what reaches it ----

struct WindowLog {
  std::vector<UINT> keys;        // WM_KEYDOWN / WM_SYSKEYDOWN virtual keys
  std::vector<WPARAM> scrolls;   // WM_VSCROLL codes
  std::vector<WPARAM> wheels;    // WM_MOUSEWHEEL word parameters
  LRESULT wheelAnswer = 0;
  bool dropsToFrame = false;
  uint32_t dropped = 0;
};
WindowLog g_window;

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: g_window.keys.push_back(static_cast<UINT>(wParam)); return 0;
    case WM_VSCROLL: g_window.scrolls.push_back(wParam); return 0;
    case WM_MOUSEWHEEL: g_window.wheels.push_back(wParam); return g_window.wheelAnswer;
    case WM_DROPFILES: g_window.dropped += FrameDropFiles(reinterpret_cast<HDROP>(wParam)); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

HWND MakeWindow(DWORD style) {
  static bool registered = false;
  if (!registered) {
    WNDCLASS wc{};
    wc.lpfnWndProc = TestWindowProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "ProgramPartsTest";
    registered = RegisterClass(&wc) != 0;
  }
  return CreateWindow("ProgramPartsTest", "parts", style, 10, 10, 300, 200, nullptr, nullptr,
                      GetModuleHandle(nullptr), nullptr);
}

// Runs what is queued through the program's loop step.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) LoopHandleMessage(&msg);
}

// ---- hot keys over real key states ----

struct HotKeySeen {
  QelWord modClass, key;
};
std::vector<HotKeySeen> g_hotKeys;
bool g_claimHotKeys;
int g_idles;

QelWord HotKeyListener(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg == NOTIFY_IDLE) ++g_idles;
  if (msg == NOTIFY_HOTKEY && nargs == 2) {
    g_hotKeys.push_back({args[0], args[1]});
    if (g_claimHotKeys) *result = 1;
  }
  return 0;
}

class ProgramInput : public ::testing::Test {
 protected:
  void SetUp() override {
    QelInputReset();
    g_window = WindowLog{};
    g_hotKeys.clear();
    g_claimHotKeys = false;
    ASSERT_EQ(ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, HotKeyListener, "test", 0), 1u);
    window_ = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL);
    ASSERT_NE(window_, nullptr);
    SetActiveWindow(window_);
    SetFocus(window_);
    Pump();
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, HotKeyListener);
    DestroyWindow(window_);
    FreeLoopState();
    QelInputReset();
  }
  // Presses the keys in order and releases them in reverse, running each
  // through the loop.
  void Chord(std::initializer_list<UINT> keys) {
    for (UINT k : keys) QelInputKey(k, TRUE);
    Pump();
    std::vector<UINT> up(keys);
    for (auto it = up.rbegin(); it != up.rend(); ++it) QelInputKey(*it, FALSE);
    Pump();
  }
  HWND window_ = nullptr;
};

TEST_F(ProgramInput, HotKeysChooseOneListByTheModifiersHeld) {
  ASSERT_EQ(HotKeyAdd(0, 0x98), 1u);  // Left
  ASSERT_EQ(HotKeyAdd(0, 0x80), 1u);  // F1
  ASSERT_EQ(HotKeyAdd(1, 'k'), 1u);   // Ctrl+K
  ASSERT_EQ(HotKeyAdd(3, 'Z'), 1u);   // Ctrl+Shift+Z
  struct Case {
    std::initializer_list<UINT> keys;
    int modClass;  // -1: no hot key fires
    int key;
  };
  const Case cases[] = {
      {{VK_LEFT}, 0, 0x98},
      {{VK_SHIFT, VK_LEFT}, -1, 0},             // an arrow does not count while Shift is down
      {{VK_CONTROL, 'K'}, 1, 'K'},              // Ctrl+Shift list not empty, Shift up: Ctrl list
      {{VK_CONTROL, VK_SHIFT, 'Z'}, 3, 'Z'},
      {{VK_CONTROL, VK_SHIFT, 'K'}, -1, 0},     // only the Ctrl+Shift list is searched
      {{VK_F1}, 0, 0x80},
      {{'K'}, -1, 0},                            // plain list has no K
      {{VK_CONTROL, VK_MENU, 'K'}, -1, 0},      // Ctrl list needs Alt up; the plain list has no K
  };
  for (const Case& c : cases) {
    g_hotKeys.clear();
    Chord(c.keys);
    std::vector<HotKeySeen> fired;
    for (const HotKeySeen& h : g_hotKeys)
      if (h.modClass != 18) fired.push_back(h);  // Alt chords are broadcast as (18, key) first
    if (c.modClass < 0) {
      EXPECT_TRUE(fired.empty()) << "keys " << *c.keys.begin() << " fired class " << fired[0].modClass;
    } else {
      ASSERT_EQ(fired.size(), 1u) << "first key " << *c.keys.begin();
      EXPECT_EQ(fired[0].modClass, static_cast<QelWord>(c.modClass));
      EXPECT_EQ(fired[0].key, static_cast<QelWord>(c.key));
    }
  }
}

TEST_F(ProgramInput, AClaimedHotKeyIsEatenAndCountedRecordsGoLast) {
  ASSERT_EQ(HotKeyAdd(0, 'Q'), 1u);
  ASSERT_EQ(HotKeyAdd(0, 'Q'), 1u);
  Chord({'Q'});  // not claimed: the window still gets the key
  EXPECT_EQ(g_hotKeys.size(), 1u);
  EXPECT_EQ(std::count(g_window.keys.begin(), g_window.keys.end(), 'Q'), 1);
  g_claimHotKeys = true;
  Chord({'Q'});  // claimed: eaten
  EXPECT_EQ(g_hotKeys.size(), 2u);
  EXPECT_EQ(std::count(g_window.keys.begin(), g_window.keys.end(), 'Q'), 1);
  ASSERT_EQ(HotKeyRemove(0, 'Q'), 1u);  // count 1 left: still fires
  Chord({'Q'});
  EXPECT_EQ(g_hotKeys.size(), 3u);
  ASSERT_EQ(HotKeyRemove(0, 'Q'), 1u);  // gone
  Chord({'Q'});
  EXPECT_EQ(g_hotKeys.size(), 3u);
}

TEST_F(ProgramInput, AltChordsAreOfferedAsHotKey18First) {
  g_claimHotKeys = true;
  Chord({VK_MENU, 'X'});
  ASSERT_FALSE(g_hotKeys.empty());
  EXPECT_EQ(g_hotKeys[0].modClass, 18u);
  EXPECT_EQ(g_hotKeys[0].key, static_cast<QelWord>('X'));
  EXPECT_EQ(std::count(g_window.keys.begin(), g_window.keys.end(), 'X'), 0);  // claimed: eaten
}

// A pre-translate hook that claims every key press.
std::vector<UINT> g_postHookKeys;
uint32_t ClaimKeys(MSG* msg) { return msg->message == WM_KEYDOWN ? 1 : 0; }
uint32_t SeeKeys(MSG* msg) {
  if (msg->message == WM_KEYDOWN) g_postHookKeys.push_back(static_cast<UINT>(msg->wParam));
  return 1;  // ignored for post-dispatch hooks
}

TEST_F(ProgramInput, APreHookClaimKeepsHotKeysAndWindowFromTheKeyButPostHooksSeeIt) {
  g_postHookKeys.clear();
  ASSERT_EQ(HotKeyAdd(0, 'W'), 1u);
  HookAdd(0, ClaimKeys);
  HookAdd(1, SeeKeys);
  Chord({'W'});
  EXPECT_TRUE(g_hotKeys.empty());
  EXPECT_EQ(std::count(g_window.keys.begin(), g_window.keys.end(), 'W'), 0);
  EXPECT_EQ(g_postHookKeys, std::vector<UINT>{'W'});
  HookRemove(0, ClaimKeys);
  Chord({'W'});
  EXPECT_EQ(g_hotKeys.size(), 1u);
  EXPECT_EQ(g_postHookKeys.size(), 2u);
}

// ---- idle timer on the manual clock ----

TEST_F(ProgramInput, IdleTimerIsOneShotAndStartsOnce) {
  QelClockSetManual(1000, 0);
  uint32_t active = 0;
  ASSERT_EQ(InitTimerSystem(&active), 1u);
  // Moves the clock and delivers what falls due, posts included.
  auto advance = [](uint64_t ms) {
    QelClockAdvance(ms);
    Pump();
    DispatchPostMsgHandler();
  };
  struct Step {
    char action;  // 'i' interval, 's' start, 'x' stop, 'r' restart, 'a' advance
    uint32_t value;
    int idles;    // NOTIFY_IDLE broadcasts seen so far
  };
  const Step steps[] = {
      {'i', 0, 0},    {'s', 0, 0},    {'a', 120000, 0},  // interval 0 never starts
      {'i', 1000, 0}, {'s', 0, 0},    {'s', 0, 0},       {'a', 999, 0}, {'a', 1, 1}, {'a', 5000, 1},
      {'s', 0, 1},    {'a', 600, 1},  {'r', 0, 1},       {'a', 600, 1}, {'a', 400, 2},
      {'s', 0, 2},    {'x', 0, 2},    {'a', 2000, 2},
      {'r', 0, 2},    {'a', 2000, 2},  // restart does nothing when not running
  };
  g_idles = 0;
  int at = 0;
  for (const Step& s : steps) {
    switch (s.action) {
      case 'i': IdleSetInterval(s.value); break;
      case 's': IdleStart(); break;
      case 'x': IdleStop(); break;
      case 'r': IdleRestart(); break;
      default: advance(s.value); break;
    }
    EXPECT_EQ(g_idles, s.idles) << "step " << at;
    ++at;
  }
  IdleStop();
  IdleSetInterval(60000);
  ShutdownTimerSystem();
  QelClockSetReal();
}

// ---- mouse wheel ----

TEST_F(ProgramInput, WheelScrollsAFocusWindowThatDoesNotTakeIt) {
  struct Case {
    int delta;
    LRESULT answer;   // the focus window's answer to WM_MOUSEWHEEL
    size_t scrolls;   // lines scrolled (3 a notch without a wheel support window)
    WPARAM code;
  };
  const Case cases[] = {
      {-240, 0, 6, SB_LINEDOWN}, {120, 0, 3, SB_LINEUP}, {-120, 1, 0, 0}, {60, 0, 1, SB_LINEUP}};
  for (const Case& c : cases) {
    g_window.scrolls.clear();
    g_window.wheels.clear();
    g_window.wheelAnswer = c.answer;
    FrameMouseWheel(static_cast<WPARAM>(static_cast<intptr_t>(c.delta)));
    ASSERT_EQ(g_window.wheels.size(), 1u);
    EXPECT_EQ(static_cast<short>(HIWORD(g_window.wheels[0])), c.delta);
    ASSERT_EQ(g_window.scrolls.size(), c.scrolls) << c.delta;
    for (WPARAM code : g_window.scrolls) EXPECT_EQ(code, c.code);
  }
  // Shift held shows in the low word.
  QelInputKey(VK_SHIFT, TRUE);
  Pump();
  g_window.wheels.clear();
  g_window.wheelAnswer = 1;
  FrameMouseWheel(120);
  ASSERT_EQ(g_window.wheels.size(), 1u);
  EXPECT_EQ(LOWORD(g_window.wheels[0]) & (MK_SHIFT | MK_CONTROL), MK_SHIFT);
  QelInputKey(VK_SHIFT, FALSE);
  Pump();
}

// ---- dropped files ----

std::vector<std::string> g_filesSent;
uint32_t g_openForms;

QelWord DisplayFake(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == 306 && nargs == 1 && args[0] == 32) return g_openForms;
  return 0;
}
QelWord FileListener(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == 22 && nargs == 1) g_filesSent.emplace_back(reinterpret_cast<const char*>(args[0]));
  return 0;
}

TEST_F(ProgramInput, DroppedFilesAndOpenFormsStayBelowTwenty) {
  ASSERT_EQ(ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, DisplayFake, "test", 0), 1u);
  ASSERT_EQ(ToolRegister(TOOL_CLASS_FILE, SVC_FILE, FileListener, "test", 0), 1u);
  DragAcceptFiles(window_, TRUE);
  const char* files[] = {"C:\\tmp\\a.txt", "C:\\tmp\\b.txt", "C:\\tmp\\c.txt", "C:\\tmp\\d.txt", "C:\\tmp\\e.txt"};
  struct Case {
    uint32_t open, dropped, sent;
  };
  const Case cases[] = {{17, 5, 2}, {0, 3, 3}, {19, 2, 0}, {40, 1, 0}, {14, 5, 5}};
  for (const Case& c : cases) {
    g_filesSent.clear();
    g_openForms = c.open;
    ASSERT_TRUE(QelDropFiles(window_, files, static_cast<int>(c.dropped), POINT{5, 5}));
    Pump();
    ASSERT_EQ(g_filesSent.size(), c.sent) << c.open << " open, " << c.dropped << " dropped";
    for (size_t i = 0; i < c.sent; ++i) EXPECT_NE(g_filesSent[i].find(files[i] + 7), std::string::npos);
  }
  ToolUnRegister(TOOL_CLASS_MSG, SVC_DISPLAY, DisplayFake);
  ToolUnRegister(TOOL_CLASS_FILE, SVC_FILE, FileListener);
}

// ---- splash window ----

int g_splashPaints;
WNDPROC g_splashProc;
LRESULT CALLBACK CountPaints(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) ++g_splashPaints;
  return CallWindowProc(g_splashProc, hwnd, msg, wParam, lParam);
}

std::string SplashText(HWND splash) {
  char text[300] = "";
  GetWindowText(splash, text, sizeof text);
  return text;
}

TEST(ProgramSplash, StatusLineTextsAndTakeDown) {
  GlobalEnv* env = GetGlobalEnv();
  env->colorBits = 24;
  SplashShow();
  HWND splash = env->hwndStatus;
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(IsWindowVisible(splash));
  RECT r;
  GetWindowRect(splash, &r);
  EXPECT_EQ(r.right - r.left, 410);  // the picture's size
  EXPECT_EQ(r.bottom - r.top, 212);
  EXPECT_EQ(SplashText(splash), "Opening QEL...");
  struct Case {
    const char* text;
    WPARAM number;
    const char* shown;
  };
  const Case cases[] = {
      {"Updating QEL (%d %%)...", 40, "Updating QEL (40 %)..."},
      {"Loading QEL...", 7, "Loading QEL..."},
      {"100%% %s %n %x", 3, "100%% %s %n %x"},  // no "%d": the text is taken as it is
      {"%d%d", 5, "5%d"},                        // one number only
      {nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SendMessage(splash, WM_SETTEXT, c.number, reinterpret_cast<LPARAM>(c.text));
    EXPECT_EQ(SplashText(splash), c.shown) << (c.text ? c.text : "(null)");
  }
  // The same text again is not drawn again.
  g_splashPaints = 0;
  g_splashProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(splash, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountPaints)));
  SendMessage(splash, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Starting QEL..."));
  SendMessage(splash, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Starting QEL..."));
  EXPECT_EQ(g_splashPaints, 1);
  SplashTakeDown();
  EXPECT_EQ(env->hwndStatus, nullptr);
  EXPECT_FALSE(IsWindow(splash));
}

// ---- low-disk dialog ----

TEST(ProgramLowDisk, DialogContinuesOrStopsTheStart) {
  struct Case {
    int press;  // 0: the operator's default
    uint32_t goesOn;
  };
  const Case cases[] = {{0, 1}, {IDC_LOW_DISK_CONTINUE, 1}, {IDC_LOW_DISK_EXIT, 0}, {IDCANCEL, 0}};
  for (const Case& c : cases) {
    QelOperatorReset();
    if (c.press) QelOperatorQueueAnswer(QEL_UI_DIALOG, c.press);
    EXPECT_EQ(LowDiskDialog(), c.goesOn) << c.press;
    ASSERT_EQ(QelOperatorLogCount(), 1);
    QelUiLogEntry entry{};
    ASSERT_TRUE(QelOperatorLogEntry(0, &entry));
    EXPECT_EQ(entry.kind, QEL_UI_DIALOG);
    EXPECT_STREQ(entry.title, "Qelora");
  }
  QelOperatorReset();
}

// ---- palette on a 256-colour screen ----

TEST(ProgramPalette, IdentityPaletteOnAPaletteScreen) {
  plat::ScreenCaps caps = plat::ScreenGetCaps();
  plat::ScreenSetCaps({caps.width, caps.height, plat::ScreenColors::Palette256});
  GlobalEnv* env = GetGlobalEnv();
  EXPECT_EQ(ChooseColorBits(), 8u);
  ASSERT_EQ(BuildAppPalette(), 1u);
  HDC screen = GetDC(nullptr);
  int statics = GetDeviceCaps(screen, NUMCOLORS) / 2;
  PALETTEENTRY system[256];
  ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, system), 256u);
  ReleaseDC(nullptr, screen);
  ASSERT_GT(statics, 0);
  ASSERT_NE(env->paletteEntries, nullptr);
  auto* block = static_cast<LOGPALETTE*>(env->paletteEntries);
  ASSERT_EQ(block->palNumEntries, 256);
  PALETTEENTRY mine[256];
  ASSERT_EQ(GetPaletteEntries(env->hPalette, 0, 256, mine), 256u);
  for (int i = 0; i < 256; ++i) {
    bool isStatic = i < statics || i >= 256 - statics;
    EXPECT_EQ(block->palPalEntry[i].peFlags, isStatic ? 0 : PC_NOCOLLAPSE) << i;
    EXPECT_EQ(mine[i].peRed, system[i].peRed) << i;
    EXPECT_EQ(mine[i].peGreen, system[i].peGreen) << i;
    EXPECT_EQ(mine[i].peBlue, system[i].peBlue) << i;
  }
  // The application's colours made it into the system palette: the first
  // cube colour (0, 0, 51) is among the entries.
  bool found = false;
  for (const PALETTEENTRY& e : mine) found = found || (e.peRed == 0 && e.peGreen == 0 && e.peBlue == 51);
  EXPECT_TRUE(found);
  plat::ScreenSetCaps(caps);
  // On a true-colour screen the palette is the fixed table with no flags.
  ASSERT_EQ(BuildAppPalette(), 1u);
  block = static_cast<LOGPALETTE*>(env->paletteEntries);
  EXPECT_EQ(block->palPalEntry[17].peBlue, 51);
  EXPECT_EQ(block->palPalEntry[17].peFlags, 0);
  DeleteObject(env->hPalette);
  env->hPalette = nullptr;
  Mem_Free2(env->paletteEntries);
  env->paletteEntries = nullptr;
}

// With no colour mode set the screen decides the depth; a 16-colour screen
// has no palette to match, so the application palette stays the fixed
// table.
TEST(ProgramPalette, TheScreenDecidesTheColourDepth) {
  const plat::ScreenCaps caps = plat::ScreenGetCaps();
  struct Case {
    plat::ScreenColors colors;
    uint32_t bits;
  };
  const Case cases[] = {{plat::ScreenColors::TrueColor, 24u},
                        {plat::ScreenColors::Palette256, 8u},
                        {plat::ScreenColors::Colors16, 4u}};
  for (const Case& c : cases) {
    plat::ScreenSetCaps({caps.width, caps.height, c.colors});
    EXPECT_EQ(ChooseColorBits(), c.bits);
  }
  GlobalEnv* env = GetGlobalEnv();
  ASSERT_EQ(BuildAppPalette(), 1u);
  const auto* block = static_cast<const LOGPALETTE*>(env->paletteEntries);
  EXPECT_EQ(block->palNumEntries, 256);
  EXPECT_EQ(GetPaletteEntries(env->hPalette, 0, 0, nullptr), 256u);
  EXPECT_EQ(block->palPalEntry[17].peBlue, 51);
  EXPECT_EQ(block->palPalEntry[17].peFlags, 0);
  plat::ScreenSetCaps(caps);
  DeleteObject(env->hPalette);
  env->hPalette = nullptr;
  Mem_Free2(env->paletteEntries);
  env->paletteEntries = nullptr;
}

}  // namespace
