// What the display tests start the display tool in: a temporary
// application folder with its own Windows folder and an empty record
// database, and a frame window with its MDI client and toolbar window,
// entered in the global environment as the main program enters them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "plat/operator.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "windows.h"

class DisplayEnv {
 public:
  DisplayEnv() {
    char pattern[] = "/tmp/qel-display-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    host_ = made != nullptr ? made : "/tmp";
    std::filesystem::create_directories(host_ + "/TOOL");
    std::filesystem::create_directories(host_ + "/FORMS");
    std::filesystem::create_directories(host_ + "/WINDOWS");
    setenv("QEL_WINDIR", (host_ + "/WINDOWS").c_str(), 1);
    win_ = "C:" + host_;
    for (char& c : win_)
      if (c == '/') c = '\\';
    EXPECT_EQ(DatabaseCreateMainStore(win_.c_str()), 1u);
    EXPECT_EQ(DatabaseInit(win_.c_str()), 1u);
    LoaderUseAppDirectory(win_.c_str());
    QelOperatorReset();
    MakeWindows();
  }
  ~DisplayEnv() {
    GlobalEnv* env = GetGlobalEnv();
    if (frame_ != nullptr) DestroyWindow(frame_);
    env->hwndFrame = env->hwndMDIClient = env->hwndToolbar = nullptr;
    DatabaseTerminate();
    LoaderUseAppDirectory(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(host_, ec);
  }
  const std::string& host() const { return host_; }
  const char* win() const { return win_.c_str(); }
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

  std::string host_;
  std::string win_;
  HWND frame_ = nullptr;
  HWND client_ = nullptr;
  HWND toolbar_ = nullptr;
};
