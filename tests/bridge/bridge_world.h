// The external interface tool as the client runs it: a temporary
// application folder whose TOOL folder holds the built Qelprime, Qelkeeper
// and Qelbridge.QEL, started by the real loader; the recording display and
// file services of bridge_fakes.h; the host simulator on loopback reached
// through the communications library's network device; the outside
// application peer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../connection/host_peer.h"
#include "../data/core/loader/temp_app.h"
#include "bridge_fakes.h"
#include "bridge_files.h"
#include "client_services.h"
#include "dice_devcmd.h"
#include "plat/operator.h"
#include "plat/screen.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/timer_event.h"
#include "qelbridge.h"
#include "qellink.h"
#include "qelprime.h"
#include "qelwire.h"
#include "../support/operator_log.h"

namespace bridgetest {

using conntest::HostPeer;

class BridgeWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = StartClientServices(&timersActive_);
    log_ = Scratch("/applog") + "/outside_app.log";
    std::filesystem::remove(log_);
    setenv("QEL_OUTSIDE_APP_LOG", log_.c_str(), 1);
    InstallFakes(false);
    ToolRegister(TOOL_CLASS_MSG, SVC_DICE, DiceRecorder, "test", 0);
    for (const char* tool : {"Qelprime", "Qelkeeper", "Qelbridge.QEL"}) {
      std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + tool, app_.host() + "/TOOL/" + tool);
    }
  }
  void TearDown() override {
    QelwireDisconnect(1);
    Broadcast(NOTIFY_SHUTDOWN);
    UnloadAllTools();
    LoaderRegisterLib(GetModuleHandle("Qelcore.dll"), nullptr);
    ToolUnRegister(TOOL_CLASS_MSG, SVC_DICE, DiceRecorder);
    RemoveFakes();
    QelScreenSetRuntimeDir(nullptr);
    QelOperatorReset();
  }
  void Start() {
    ASSERT_EQ(LoadAllTools(), 1u);
    ASSERT_NE(LoaderGetToolInfo(QELBRIDGE_TOOL_ID), nullptr);
  }
  // Connects the network device to the host and starts the link.
  void Connect(HostPeer& host) {
    host.UseAsHost();
    Connected() = false;
    ASSERT_EQ(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0), 1u);
    ASSERT_TRUE(Pump([] { return Connected(); }, 10000));
    ASSERT_EQ(QelwireStartLink(QelwireGetDriverTable(DEVICE_TYPE_NETWORK)), 1u);
    Broadcast(NOTIFY_ONLINE);
  }
  static void Broadcast(uint16_t code) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, code, &rc, 0);
  }
  // The outside application's log lines that begin with a text (without
  // the process id in front of each).
  std::vector<std::string> Log(const std::string& start = "") const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      line = line.substr(line.find(' ') + 1);
      if (line.rfind(start, 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  // Every box and dialog shown, "title|text" a line.
  static std::string Boxes() { return OperatorLogText(); }
  // The scripted operator fills the install folder of dialog 101 and presses
  // its button.
  static void AnswerInstallFolder(const std::string& folder) {
    static std::string chosen;
    chosen = folder;
    QelOperatorAnswer a = {};
    a.kind = QEL_UI_DIALOG;
    a.titleContains = "QEL Installer";
    a.callback = [](const QelUiRequest* r, void*) -> int {
      SetDlgItemText(r->window, 1005, chosen.c_str());
      return 1004;
    };
    QelOperatorQueue(&a);
  }

  TempApp app_;
  uint32_t timersActive_ = 0;
  std::string runtime_;
  std::string log_;

 private:
  static bool& Connected() {
    static bool connected = false;
    return connected;
  }
  static QelWord DiceRecorder(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
    if (msg == MSG_DICE_CONNECTED) Connected() = true;
    return 0;
  }
};

}  // namespace bridgetest
