// The frame window (with its menu bar), MDI client and toolbar window a
// display tool runs in,
// made as the main program makes them and entered in the global
// environment.
#pragma once

#include <cstdio>

#include "qel/global_env.h"
#include "windows.h"

namespace frame_windows {

struct Windows {
  HWND frame = nullptr;
  HWND client = nullptr;
  HWND toolbar = nullptr;
};

inline LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefFrameProc(h, GetGlobalEnv()->hwndMDIClient, m, w, l);
}
inline LRESULT CALLBACK ToolbarProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The frame's menu bar: the program's own first menu, after which the
// host's menus go.
inline HMENU FrameMenuBar() {
  HMENU bar = CreateMenu();
  HMENU window = CreatePopupMenu();
  AppendMenu(window, MF_STRING, 1, "&Cascade");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(window), "&Window");
  return bar;
}

inline Windows Make() {
  GlobalEnv* env = GetGlobalEnv();
  HINSTANCE instance = GetModuleHandle(nullptr);
  WNDCLASS wc{};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = instance;
  wc.lpszClassName = "DisplayTestFrame";
  RegisterClass(&wc);
  // The toolbar class, as the program's: room for the form object's word,
  // and named in the environment (floating toolbars' popups use it too).
  wc.lpfnWndProc = ToolbarProc;
  wc.lpszClassName = "QEL Toolbar";
  wc.cbWndExtra = 20;
  RegisterClass(&wc);
  std::snprintf(env->toolbarClass, sizeof env->toolbarClass, "QEL Toolbar");
  Windows w;
  w.frame = CreateWindowEx(0, "DisplayTestFrame", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                           FrameMenuBar(), instance, nullptr);
  CLIENTCREATESTRUCT ccs{};
  env->hwndFrame = w.frame;
  w.client = CreateWindowEx(0, "MDICLIENT", "", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 40, 800, 540, w.frame,
                            nullptr, instance, &ccs);
  w.toolbar = CreateWindowEx(0, "QEL Toolbar", "", WS_CHILD | WS_VISIBLE, 0, 0, 800, 40, w.frame, nullptr,
                             instance, nullptr);
  env->hwndMDIClient = w.client;
  env->hwndToolbar = w.toolbar;
  env->hInstance = instance;
  std::snprintf(env->childClass, sizeof env->childClass, "QEL Child");
  return w;
}

}  // namespace frame_windows
