// WinHelp: the call is recorded (plat/help_log.h); no help viewer opens.
#include <cstdio>
#include <vector>

#include "plat/help_log.h"
#include "windows.h"

namespace {

std::vector<QelHelpCall>& Calls() {
  static std::vector<QelHelpCall> calls;
  return calls;
}

}  // namespace

BOOL WinHelp(HWND, LPCSTR file, UINT command, ULONG_PTR data) {
  QelHelpCall call{};
  std::snprintf(call.file, sizeof call.file, "%s", file != nullptr ? file : "");
  call.command = command;
  if ((command == HELP_PARTIALKEY || command == HELP_KEY) && data != 0)
    std::snprintf(call.keyword, sizeof call.keyword, "%s", reinterpret_cast<const char*>(data));
  Calls().push_back(call);
  return TRUE;
}

int QelHelpCallCount(void) { return static_cast<int>(Calls().size()); }

int QelHelpLastCall(QelHelpCall* call) {
  if (Calls().empty() || call == nullptr) return 0;
  *call = Calls().back();
  return 1;
}

void QelHelpClear(void) { Calls().clear(); }
