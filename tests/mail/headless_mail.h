// The mail tool without a screen, for the fuzz targets and the benchmark:
// Qelprime, Qelkeeper and the organizer loaded by the real loader from a
// temporary application folder (with its record database), and the mail
// tool started in the program, through start-up stage 5.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qelpost_exports.h"
#include "qelwire.h"
#include "windows.h"

namespace headless {

// Starts it all in a new folder whose name begins with prefix (made with
// mkdtemp under TMPDIR, else /tmp); online makes the session answer that
// the member is signed on (then the organizer opens a Stashery). Answers
// the folder (a host path).
inline std::string StartMail(const std::string& prefix, bool online) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    perror(pattern.c_str());
    abort();
  }
  const std::string dir = pattern;
  std::filesystem::create_directories(dir + "/TOOL");
  std::filesystem::create_directories(dir + "/WINDOWS");
  setenv("QEL_WINDIR", (dir + "/WINDOWS").c_str(), 1);
  for (const char* tool : {"Qelprime", "Qelkeeper", "Qelcab.QEL"}) {
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + tool, dir + "/TOOL/" + tool);
  }
  std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/default.org", dir + "/default.org");
  std::string win = "C:" + dir;
  for (char& c : win) {
    if (c == '/') c = '\\';
  }
  DatabaseCreateMainStore(win.c_str());
  DatabaseInit(win.c_str());
  LoaderUseAppDirectory(win.c_str());
  QelwireInit(GetGlobalEnv());
  static uint32_t timers = 0;
  InitTimerSystem(&timers);
  SetLastname("Headless Member");
  LoadAllTools();
  ToolRecord* prime = LoaderGetToolInfo(3);
  if (online && prime != nullptr) {
    if (auto answer = reinterpret_cast<void (*)(uint16_t, QelWord)>(
            GetProcAddress(prime->module, "QelprimeSetSessionAnswer"))) {
      answer(MSG_SESSION_IS_ONLINE, 1);
    }
  }
  ToolInit(nullptr, nullptr, nullptr, 0, nullptr, GetGlobalEnv(), nullptr, 0);
  for (uint16_t stage : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2, NOTIFY_START_STAGE5}) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, stage, &rc, 0);
  }
  return dir;
}

// Ends what StartMail started and removes the folder.
inline void StopMail(const std::string& dir) {
  ToolEnd(0);
  UnloadAllTools();
  DatabaseTerminate();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace headless
