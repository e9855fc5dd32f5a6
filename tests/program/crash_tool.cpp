// A tool that faults: when the start-up reaches stage 4 it records an action
// with the longest text the history keeps, then writes through a null
// pointer in CrasherFault, so the program's crash filter reports a fault in
// this file.
#include <string>

#include "plat/resources.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/loader.h"

namespace {

constexpr auto kToolInfo = QelToolInfo(991, QEL_KIND_TOOL, 0, "Crasher");
constexpr QelVersionDesc kVersionDesc = {{1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL, {{"CompanyName", "Qelora"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);
constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

// Null, but the compiler cannot know it: the store below is a real one.
int* volatile g_nowhere = nullptr;

}  // namespace

extern "C" __attribute__((noinline, visibility("default"))) void CrasherFault(int value) { *g_nowhere = value; }

namespace {

QelWord Broadcast(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_START_STAGE4) {
    AddActionToHistory(3, 77, 5, std::string(300, 'x').c_str());
    CrasherFault(42);
  }
  return 0;
}

}  // namespace

QEL_MODULE_RESOURCES_NO_STRINGS(kResources);

extern "C" __attribute__((visibility("default"))) int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*,
                                                                 ToolRecord*, QelWord) {
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast, "Crasher", 0);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t ToolEnd(QelWord) {
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast);
  return 0;
}
