// What the display tests start the display tool in: a temporary
// application folder (its own Windows folder, an empty record database, the
// TOOL and FORMS folders), and a frame window with its MDI client and
// toolbar window, entered in the global environment as the main program
// enters them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frame_windows.h"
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
  void MakeWindows() {
    const frame_windows::Windows w = frame_windows::Make();
    frame_ = w.frame;
    client_ = w.client;
    toolbar_ = w.toolbar;
  }

  TempApp app_;
  HWND frame_ = nullptr;
  HWND client_ = nullptr;
  HWND toolbar_ = nullptr;
};
