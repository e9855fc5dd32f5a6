// The external interface tool's parts linked into the test and started with
// their own ToolInit, in a temporary application folder with an empty
// record database, the recording services of bridge_fakes.h and a captured
// link.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../data/core/loader/temp_app.h"
#include "bridge_fakes.h"
#include "bridge_files.h"
#include "client_services.h"
#include "plat/screen.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/timer_event.h"
#include "qelbridge.h"
#include "qelwire.h"

// Runs the tool inside the test process through its own entry points. SetUp brings up the client
// services, the fakes and the captured link before ToolInit, because the tool is started against
// them, and TearDown takes them away after ToolEnd. A fixture that needs data in place first
// clears startTool_ in its constructor and calls Start() itself; one that overrides SetUp or
// TearDown must call the versions here.
extern "C" int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord);
extern "C" int32_t ToolEnd(QelWord);
extern "C" QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);

namespace bridgetest {

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = StartClientServices(&timersActive_);
    InstallFakes(requestFake_);
    StartCapturedLink();
    record_ = ToolRecord{};
    snprintf(record_.name, sizeof record_.name, "Qelbridge");
    record_.module = GetModuleHandle(nullptr);
    if (startTool_) {
      ASSERT_EQ(Start(), 0);
    }
  }
  void TearDown() override {
    // ToolEnd runs only after a ToolInit that returned 0, and while the link and the fakes still
    // stand.
    if (started_) ToolEnd(0);
    StopCapturedLink();
    RemoveFakes();
    QelScreenSetRuntimeDir(nullptr);
  }
  int32_t Start() {
    const int32_t rc = ToolInit(nullptr, nullptr, nullptr, 0, GetModuleHandle(nullptr), GetGlobalEnv(), &record_, 0);
    started_ = rc == 0;
    return rc;
  }
  static void Broadcast(uint16_t code) {
    uint32_t rc = 0;
    // The handlers' result lands in rc and is dropped.
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, code, &rc, 0);
  }
  std::string Host(const std::string& win) const { return app_.host() + win; }
  std::string Win(const std::string& rel) const { return std::string(app_.win()) + rel; }

  TempApp app_;
  ToolRecord record_{};
  bool startTool_ = true;
  bool requestFake_ = true;
  bool started_ = false;
  uint32_t timersActive_ = 0;
  std::string runtime_;
};

}  // namespace bridgetest
