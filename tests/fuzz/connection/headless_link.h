// The connectivity tool without a screen for the fuzz targets: Qelprime and
// Qellink loaded by the real loader from a temporary application folder,
// the organizer stand-in and the scripted driver of the connection tests,
// and a small set-up made again before every input.
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../support/headless_app.h"
#include "org_fake.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/timer_event.h"
#include "windows.h"
#include "qellink.h"
#include "qelwire.h"
#include "scripted_driver.h"

namespace fuzzlink {

inline QelWord Dice(uint16_t msg, std::initializer_list<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_DICE, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

// Sends atom records as one packet of the stream sid, opened for protocol
// 57 and followed by the trailing byte.
inline void SendDicePacket(const std::vector<uint8_t>& atoms, uint16_t sid) {
  std::vector<uint8_t> p{static_cast<uint8_t>(sid >> 8), static_cast<uint8_t>(sid), 0, 1, 1, 57};
  p.insert(p.end(), atoms.begin(), atoms.end());
  p.push_back(0);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, p.data(), p.size());
}

inline void Broadcast(uint16_t n) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, n, &rc, 0);
}

class HeadlessLink {
 public:
  HeadlessLink() {
    dir_ = MakeHeadlessApp("qel-fuzz-link", {"Qellink.QEL", "Qelprime"});
    QelwireInit(GetGlobalEnv());
    InitTimerSystem(&timers_);
    conntest::Driver().Register();
    org_ = new conntest::OrgFake;
    LoadAllTools();
    for (uint16_t s : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2, NOTIFY_START_STAGE3, NOTIFY_START_STAGE4}) Broadcast(s);
  }

  // Ends what the last input started and makes the set-up again: devices
  // "Modem A" and "Modem B", location "Home" with two connections, and a
  // connection "Solo" directly under Localities.
  void Reset() {
    Broadcast(NOTIFY_CLOSING);
    DispatchPostMsgHandler();
    Dice(MSG_DICE_CANCEL_CONNECT, {0});
    QelwireDisconnect(1);
    QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_ABORT, 0, 0);
    DispatchPostMsgHandler();
    // Qelprime records every call it gets: its record is emptied each time.
    if (ToolRecord* prime = LoaderGetToolInfo(3)) {
      if (auto clear = reinterpret_cast<void (*)()>(GetProcAddress(prime->module, "QelprimeClearCalls"))) clear();
    }
    conntest::Driver().dialled.clear();
    conntest::Driver().commands.clear();
    conntest::Driver().modelChecks.clear();
    delete org_;
    org_ = new conntest::OrgFake;
    Broadcast(NOTIFY_START_STAGE2);
    for (const char* name : {"Modem A", "Modem B"}) {
      auto* r = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), 1));
      r->deviceType = DEVICE_TYPE_MODEM;
      r->name = Copy(name);
      r->driverData = reinterpret_cast<void*>(QelwireDeviceCommand(DEVICE_TYPE_MODEM, DEVCMD_COPY_DEVICE_DATA, 0, 0));
      Dice(MSG_DICE_SAVE_DEVICE, {reinterpret_cast<QelWord>(r)});
      Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(r)});
    }
    const struct {
      const char* location;
      const char* name;
    } entries[] = {{"Home", "A"}, {"Home", "B"}, {nullptr, "Solo"}};
    for (const auto& e : entries) {
      const QelWord item = Dice(MSG_DICE_FIND_CONNECTION,
                                {reinterpret_cast<QelWord>(e.location), reinterpret_cast<QelWord>(e.name), 1});
      Dice(MSG_DICE_SET_CONNECTION_DEVICE, {item, reinterpret_cast<QelWord>("Modem A")});
    }
  }

 private:
  static char* Copy(const char* s) {
    const size_t n = strlen(s) + 1;
    auto* t = static_cast<char*>(Mem_StdAlloc2(n, 1));
    memcpy(t, s, n);
    return t;
  }
  std::string dir_;
  uint32_t timers_ = 0;
  conntest::OrgFake* org_ = nullptr;
};

}  // namespace fuzzlink
