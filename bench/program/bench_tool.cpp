// A tool for the start-up benchmark: it takes part in every broadcast, and
// the first one (BenchTool1) writes the moments the loop started (stage 1)
// and the shutdown began (NOTIFY_CLOSING) to the file QEL_BENCH_TIMES, as
// monotonic-clock nanoseconds.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "plat/resources.h"
#include "qel/bus.h"
#include "qel/loader.h"

namespace {

constexpr auto kToolInfo = QelToolInfo(BENCH_TOOL_ID, QEL_KIND_TOOL, 0, BENCH_TOOL_NAME);
constexpr QelVersionDesc kVersionDesc = {{1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL, {{"CompanyName", "Qelora"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);
constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

void Mark(const char* what) {
  if (BENCH_TOOL_ID != 1001) return;
  const char* path = std::getenv("QEL_BENCH_TIMES");
  if (!path) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %lld\n", what, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(f);
  }
}

QelWord Broadcast(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_START_STAGE1) Mark("loop");
  if (msg == NOTIFY_CLOSING) Mark("closing");
  return 0;
}

}  // namespace

QEL_MODULE_RESOURCES_NO_STRINGS(kResources);

extern "C" __attribute__((visibility("default"))) int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*,
                                                                 ToolRecord*, QelWord) {
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast, BENCH_TOOL_NAME, 0);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t ToolEnd(QelWord) {
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast);
  return 0;
}
