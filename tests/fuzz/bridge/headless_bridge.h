// The external interface tool without a screen for the fuzz targets: its
// parts linked in and started with their own ToolInit in a temporary
// application folder with an empty record database, the recording services
// of the bridge tests and a captured link. Restart() ends and starts the
// tool again, so that every input begins from the same state.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bridge_fakes.h"
#include "plat/operator.h"
#include "plat/screen.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/timer_event.h"
#include "qelwire.h"
#include "windows.h"

extern "C" int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord);
extern "C" int32_t ToolEnd(QelWord);

namespace fuzzbridge {

class HeadlessBridge {
 public:
  HeadlessBridge() {
    char pattern[] = "/tmp/qel-fuzz-bridge-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::filesystem::create_directories(dir_ + "/WINDOWS");
    std::filesystem::create_directories(dir_ + "/runtime");
    setenv("QEL_WINDIR", (dir_ + "/WINDOWS").c_str(), 1);
    win_ = "C:" + dir_;
    for (char& c : win_) {
      if (c == '/') c = '\\';
    }
    DatabaseCreateMainStore(win_.c_str());
    DatabaseInit(win_.c_str());
    LoaderUseAppDirectory(win_.c_str());
    QelScreenSetRuntimeDir((dir_ + "/runtime").c_str());
    QelwireInit(GetGlobalEnv());
    InitTimerSystem(&timers_);
    bridgetest::InstallFakes(true);
    bridgetest::StartCapturedLink();
    record_ = ToolRecord{};
    snprintf(record_.name, sizeof record_.name, "Qelbridge");
    record_.module = GetModuleHandle(nullptr);
    ToolInit(nullptr, nullptr, nullptr, 0, GetModuleHandle(nullptr), GetGlobalEnv(), &record_, 0);
  }
  void Restart() {
    ToolEnd(0);
    bridgetest::F() = bridgetest::Fakes{};
    // Every box and dialog of an input is cancelled: a member's default
    // (Retry, OK) can ask the same question again without end.
    QelOperatorReset();
    for (int i = 0; i < 64; ++i) QelOperatorQueueAnswer(QEL_UI_ANY, IDCANCEL);
    ToolInit(nullptr, nullptr, nullptr, 0, GetModuleHandle(nullptr), GetGlobalEnv(), &record_, 0);
  }
  const std::string& dir() const { return dir_; }
  const std::string& win() const { return win_; }

 private:
  std::string dir_, win_;
  ToolRecord record_{};
  uint32_t timers_ = 0;
};

}  // namespace fuzzbridge
