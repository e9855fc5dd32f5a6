// What the display tests start the display tool in: a temporary
// application folder (its own Windows folder, an empty record database, the
// TOOL and FORMS folders), and a frame window with its MDI client and
// toolbar window, entered in the global environment as the main program
// enters them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qel/global_env.h"
#include "temp_app.h"
#include "windows.h"

class DisplayEnv {
 public:
  DisplayEnv() {
    std::filesystem::create_directories(app_.host() + "/FORMS");
    MakeWindows();
  }
  ~DisplayEnv() {
    GlobalEnv* env = GetGlobalEnv();
    if (frame_ != nullptr) DestroyWindow(frame_);
    env->hwndFrame = env->hwndMDIClient = env->hwndToolbar = nullptr;
  }
  const std::string& host() const { return app_.host(); }
  const char* win() const { return app_.win(); }
  HWND frame() const { return frame_; }
  HWND client() const { return client_; }
  HWND toolbar() const { return toolbar_; }

 private:
  static LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefFrameProc(h, GetGlobalEnv()->hwndMDIClient, m, w, l);
  }
  static LRESULT CALLBACK ToolbarProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

  void MakeWindows() {
    GlobalEnv* env = GetGlobalEnv();
    HINSTANCE instance = GetModuleHandle(nullptr);
    WNDCLASS wc{};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = instance;
    wc.lpszClassName = "DisplayTestFrame";
    RegisterClass(&wc);
    wc.lpfnWndProc = ToolbarProc;
    wc.lpszClassName = "DisplayTestToolbar";
    RegisterClass(&wc);
    frame_ = CreateWindowEx(0, "DisplayTestFrame", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                            nullptr, instance, nullptr);
    CLIENTCREATESTRUCT ccs{};
    env->hwndFrame = frame_;
    client_ = CreateWindowEx(0, "MDICLIENT", "", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 40, 800, 540, frame_, nullptr,
                             instance, &ccs);
    toolbar_ = CreateWindowEx(0, "DisplayTestToolbar", "", WS_CHILD | WS_VISIBLE, 0, 0, 800, 40, frame_, nullptr,
                              instance, nullptr);
    env->hwndMDIClient = client_;
    env->hwndToolbar = toolbar_;
    env->hInstance = instance;
    snprintf(env->childClass, sizeof env->childClass, "QEL Child");
  }

  TempApp app_;
  HWND frame_ = nullptr;
  HWND client_ = nullptr;
  HWND toolbar_ = nullptr;
};
