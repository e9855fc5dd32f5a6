// A tool loaded before the display tool (its name sorts first) that writes
// what it sees of it to the file named by QEL_RECORD_FILE, a line each:
//   "notify <code>"             every broadcast notification
//   "tree <line>"               the form store's tree at start-up stage 2
//   "open <GID in hex>"         every MSG_FORMS_OPEN sent or delivered
//   "session <msg> <mdi|other>" every SVC_SESSION message (its first word
//                               compared with the MDI client)
//   "wire <flags>"              the communications library's flags when the
//                               session is told that start-up is complete
//   "claimed <class> <proto>"   after the display tool was unloaded, a
//                               message of its chains that someone took
//   "end clean"                 the probe's own end, after those messages
//                               and mouse input went through
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "plat/input.h"
#include "plat/resources.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qel/tool_proc.h"
#include "qelform.h"
#include "qelwire.h"

namespace {

constexpr auto kToolInfo = QelToolInfo(991, QEL_KIND_TOOL, 0, "Probe");
constexpr QelVersionDesc kVersionDesc = {{1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL, {{"CompanyName", "Qelora"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);
constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

GlobalEnv* g_env;

void Record(const std::string& line) {
  const char* path = std::getenv("QEL_RECORD_FILE");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

QelWord Broadcast(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  Record("notify " + std::to_string(msg));
  if (msg == NOTIFY_START_STAGE2) {
    std::string text(QelformDumpTree(nullptr, nullptr, 0) + 1, '\0');
    QelformDumpTree(nullptr, text.data(), static_cast<uint32_t>(text.size()));
    std::istringstream lines(text.c_str());
    for (std::string line; std::getline(lines, line);) Record("tree " + line);
  }
  return 0;
}

QelWord Forms(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == MSG_FORMS_OPEN && nargs >= 1) {
    char gid[16];
    std::snprintf(gid, sizeof gid, "%08X", static_cast<unsigned>(args[0]));
    Record(std::string("open ") + gid);
  }
  return 0;
}

QelWord Session(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  const bool mdi = nargs >= 1 && g_env != nullptr && args[0] == reinterpret_cast<QelWord>(g_env->hwndMDIClient);
  Record("session " + std::to_string(msg) + (mdi ? " mdi" : " other"));
  if (msg == MSG_SESSION_STARTED) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "%x", QelwireGetFlags());
    Record(std::string("wire ") + flags);
  }
  return 0;
}

// The chains the display tool registers on, and a message each.
struct Chain {
  uint16_t cls;
  int16_t protocol;
  uint16_t msg;
};
const Chain kDisplayChains[] = {
    {TOOL_CLASS_ATOM, 22, 1}, {TOOL_CLASS_ATOM, 16, 1}, {TOOL_CLASS_ATOM, 1, 1},
    {TOOL_CLASS_MSG, SVC_DISPLAY, 306}, {TOOL_CLASS_MSG, 22, 0}, {TOOL_CLASS_FILE, SVC_FILE, 22},
    {TOOL_CLASS_WM, TOOL_BROADCAST, 546},
};

}  // namespace

QEL_MODULE_RESOURCES_NO_STRINGS(kResources);

extern "C" __attribute__((visibility("default"))) int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE,
                                                                 GlobalEnv* env, ToolRecord*, QelWord) {
  g_env = env;
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast, "Probe", 0);
  // At the head, so they see the messages before the services claim them.
  ToolRegister(TOOL_CLASS_MSG, SVC_FORMS, Forms, "Probe", 1);
  ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, Session, "Probe", 1);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t ToolEnd(QelWord) {
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_FORMS, Forms);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SESSION, Session);
  // The display tool has been ended and unloaded by now: a handler, painter
  // or hook of it still in place would run code that is gone.
  uint32_t result = TOOL_RC_PASS;
  QelWord none[7] = {};
  for (const Chain& c : kDisplayChains) {
    result = TOOL_RC_PASS;
    ToolSendList(c.cls, c.protocol, c.msg, &result, 7, none);
    if (result != TOOL_RC_PASS && result != TOOL_RC_NOHANDLER)
      Record("claimed " + std::to_string(c.cls) + " " + std::to_string(c.protocol));
  }
  ToolSendList(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_HOTKEY, &result, 2, none);
  ToolProcBroadCast(TOOLPROC_BC_STAGE1, 0, 0);
  for (uint16_t id = TOOLPROC_BUTTON_STYLE; id <= TOOLPROC_BUTTON_STYLE_LAST; ++id)
    if (ToolProcGetCmdProcAddr(id) != nullptr) Record("painter " + std::to_string(id));
  QelInputMouseMove(5, 5);
  QelInputMouseMove(40, 30);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  Record("end clean");
  return 0;
}
