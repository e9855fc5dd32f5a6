// A tool that writes every broadcast notification it sees, and its start and
// end, to the file named by QEL_RECORD_FILE, one line each:
// "init", "notify <code>", "end", and "cmdline [<text>]" for the command
// line a hand-over brought. It also follows the splash window: at stage 1
// "splash [<status text>]" or "splash none", at closing "splash gone" when
// the window was taken down. With QEL_RECORD_DROP set it drops that file on
// the frame at stage 4 and records "file [<path>]" for each file event.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/commdlg.h"
#include "plat/resources.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"

namespace {

constexpr auto kToolInfo = QelToolInfo(990, QEL_KIND_TOOL, 0, "Recorder");
constexpr QelVersionDesc kVersionDesc = {{1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL, {{"CompanyName", "Qelora"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);
constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

void Record(const char* what, long value) {
  const char* path = std::getenv("QEL_RECORD_FILE");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    if (value >= 0) std::fprintf(f, "%s %ld\n", what, value);
    else std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

GlobalEnv* g_env;
HWND g_splash;

QelWord FileEvent(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == 22 && nargs == 1 && args[0]) {
    std::string line = "file [";
    line += reinterpret_cast<const char*>(args[0]);
    line += "]";
    Record(line.c_str(), -1);
  }
  return 0;
}

void FollowSplash(uint32_t msg) {
  if (!g_env) return;
  if (msg == NOTIFY_START_STAGE1) {
    g_splash = g_env->hwndStatus;
    if (!g_splash) {
      Record("splash none", -1);
      return;
    }
    char text[300] = "";
    GetWindowText(g_splash, text, sizeof text);
    std::string line = "splash [";
    line += text;
    line += "]";
    Record(line.c_str(), -1);
  } else if (msg == NOTIFY_CLOSING && g_splash && !g_env->hwndStatus && !IsWindow(g_splash)) {
    Record("splash gone", -1);
  }
}

void DropFile(uint32_t msg) {
  const char* file = std::getenv("QEL_RECORD_DROP");
  if (msg != NOTIFY_START_STAGE4 || !file || !g_env) return;
  const char* files[] = {file};
  if (!QelDropFiles(g_env->hwndFrame, files, 1, POINT{10, 10})) Record("drop refused", -1);
}

QelWord Broadcast(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  Record("notify", static_cast<long>(msg));
  FollowSplash(msg);
  DropFile(msg);
  // The new command line of a hand-over (NOTIFY_COMMAND_LINE).
  if (msg == NOTIFY_COMMAND_LINE && nargs >= 1 && args[0]) {
    std::string line = "cmdline [";
    line += reinterpret_cast<const char*>(args[0]);
    line += "]";
    Record(line.c_str(), -1);
  }
  return 0;
}

}  // namespace

QEL_MODULE_RESOURCES_NO_STRINGS(kResources);

extern "C" __attribute__((visibility("default"))) int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE,
                                                                 GlobalEnv* env, ToolRecord*, QelWord) {
  g_env = env;
  Record("init", -1);
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast, "Recorder", 0);
  ToolRegister(TOOL_CLASS_FILE, SVC_FILE, FileEvent, "Recorder", 0);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t ToolEnd(QelWord) {
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast);
  ToolUnRegister(TOOL_CLASS_FILE, SVC_FILE, FileEvent);
  Record("end", -1);
  return 0;
}
