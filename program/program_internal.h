// What the parts of the main program share: the entry's start-up and
// shutdown, the frame window, the message loop with its hooks, hot keys and
// idle timer, the program's bus service, the splash window and the crash
// report.
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "windows.h"

// The Window popup of the frame's menu (the one holding the window
// commands), wherever it stands in the menu bar; 0 when there is none.
HMENU FrameWindowMenu(HMENU menuBar);

// Command ids and messages of the frame.
enum : UINT {
  IDM_TILE = 572,
  IDM_CASCADE = 573,
  IDM_CLOSE_ALL = 574,
  IDM_ARRANGE = 575,
  IDM_CLOSE_ALL_BUT_FRONT = 576,
  IDM_START_STAGES = 1012,
  IDM_SIGN_OFF = 1101,  // the Sign Off menu item: the connectivity tool hangs up
  IDM_STASHERY = 1102,  // the Stashery menu item: the Stashery's window (32-4621)
  IDM_TOOL_MENU_FIRST = 1212,
  IDM_TOOL_MENU_LAST = 1311,
  IDM_TOOL_WINDOW_FIRST = 7168,
  IDM_FIRST_CHILD = 31744,
  SC_FULLSCREEN = 1124,
  WM_QEL_HANDOVER = 1034,
  WM_QEL_OUTSIDE_CLICK = 2268,
};

// Strings of the program.
enum : UINT {
  IDS_UNREGISTER_CHILD = 302,
  IDS_UNREGISTER_TOOLBAR = 303,
  IDS_APP_TITLE = 304,
  IDS_LOW_DISK = 305,
  IDS_NO_CLIENT = 401,
  IDS_OPENING = 501,
  IDS_STARTING = 504,
  IDS_SUSPEND_SIGNOFF = 505,
};

// The low-disk dialog and its buttons.
enum : UINT {
  IDD_LOW_DISK = 5000,
  IDC_LOW_DISK_CONTINUE = 4000,
  IDC_LOW_DISK_EXIT = 4001,
  IDC_LOW_DISK_TEXT1 = 4002,
  IDC_LOW_DISK_TEXT2 = 4003,
  IDI_APP = 101,
};

// ---- start-up and shutdown (startup.cpp) ----
int QelWinMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showCommand);
// Runs once; later calls do nothing.
void RunShutdownSequence();
// The headless exit delay from QEL_EXIT_AFTER_MS (the frame closes that
// many ms after start-up completed); 0 when not set.
uint32_t StartupExitAfterMs();

// ---- frame window (frame.cpp) ----
extern "C" LRESULT CALLBACK QelMDIFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
extern "C" LRESULT CALLBACK QelMDIClientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
extern "C" LRESULT CALLBACK FrameToolbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The frame's wait flag (MSG_MAIN_SET_WAIT).
void FrameSetWaitFlag(uint32_t flag);
uint32_t FrameWaitFlag();
void FrameRegisterPortMessages();
void FrameSavePlacement(HWND frame);
void FrameRestorePlacement(HWND frame);
// Copies a handed-over text into the command line when it fits (its length
// bounded by size, the data's real length). 1 when copied.
uint32_t FrameTakeCommandLine(const void* data, size_t size);
// The block of the last hand-over, kept until the program ends.
void FrameFreeHandOverBlock();

// ---- dropped files (dropped_files.cpp) ----
// Sends each dropped path as a file event (as many as keep the open form
// windows and the files below 20) and finishes the drop. The number sent.
uint32_t FrameDropFiles(HDROP drop);

// ---- mouse wheel (mouse_wheel.cpp) ----
// Registers the wheel support's messages; returns "MSWHEEL_ROLLMSG".
UINT FrameRegisterWheelMessages();
// A wheel turn of delta (word parameter of "MSWHEEL_ROLLMSG").
void FrameMouseWheel(WPARAM delta);

// ---- low-disk dialog (low_disk_dialog.cpp) ----
// Shows dialog 5000; 1 when the member chose to continue.
uint32_t LowDiskDialog();

// ---- message loop, hooks, hot keys, idle timer (message_loop.cpp) ----
typedef uint32_t (*MainHookProc)(MSG* msg);
int RunMessageLoop();
void LoopSetCloseAccepted();
uint32_t LoopCloseAccepted();
void HookAdd(int list, MainHookProc hook);     // list 0 pre-translate, 1 post-dispatch
void HookRemove(int list, MainHookProc hook);
uint32_t HookCount(int list);
// Calls the hooks of a list in order; with stopOnClaim the first nonzero
// answer ends the walk and is reported as 1.
uint32_t WalkHooks(int list, MSG* msg, bool stopOnClaim);
// One message of the loop: the hooks, the accelerators, the hot keys and
// the modeless dialog, then translation and dispatch.
void LoopHandleMessage(MSG* msg);
void LoopSetModeless(HWND dialog);
HWND LoopGetModeless();
uint32_t HotKeyAdd(uint32_t modClass, uint8_t key);
uint32_t HotKeyRemove(uint32_t modClass, uint8_t key);
char* HotKeyName(uint8_t key, char* buffer);
uint32_t HotKeyVirtualKey(uint8_t key);  // 0 when the character maps to no key
void IdleSetInterval(uint32_t ms);
void IdleStart();
void IdleStop();
void IdleRestart();
void FreeLoopState();

// ---- the program's bus service (main_service.cpp) ----
extern "C" QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);

// ---- splash window (splash.cpp) ----
void SplashShow();
void SplashTakeDown();

// ---- palette (palette.cpp) ----
void PaletteColour(int index, BYTE* red, BYTE* green, BYTE* blue);
uint32_t BuildAppPalette();
uint32_t ChooseColorBits();

// ---- crash report (crash_report.cpp) ----
void CrashReportInstall(const char* appDir);
void CrashReportSetDetail(uint32_t detail);
