// WinHelp: the call is recorded (plat/help_log.h); no help viewer opens.
// A help file that is not there is reported as Windows' help reports it:
// a box naming the file, over the window that asked, and the call fails.
#include <cstdio>
#include <cstring>
#include <vector>

#include "plat/help_log.h"
#include "windows.h"

namespace {

std::vector<QelHelpCall>& Calls() {
  static std::vector<QelHelpCall> calls;
  return calls;
}

}  // namespace

BOOL WinHelp(HWND hwnd, LPCSTR file, UINT command, ULONG_PTR data) {
  QelHelpCall call{};
  std::snprintf(call.file, sizeof call.file, "%s", file != nullptr ? file : "");
  call.command = command;
  if ((command == HELP_PARTIALKEY || command == HELP_KEY) && data != 0)
    std::snprintf(call.keyword, sizeof call.keyword, "%s", reinterpret_cast<const char*>(data));
  Calls().push_back(call);
  if (command == HELP_QUIT) return TRUE;
  if (file == nullptr || file[0] == 0 || GetFileAttributes(file) == INVALID_FILE_ATTRIBUTES) {
    const char* slash = file != nullptr ? std::strrchr(file, '\\') : nullptr;
    const char* name = slash != nullptr ? slash + 1 : (file != nullptr ? file : "");
    char text[400];
    std::snprintf(text, sizeof text,
                  "Cannot find the %s file. Check to see that the file exists on your hard disk. "
                  "If it does not, you may need to set up the program again.",
                  name);
    MessageBox(hwnd, text, "Help", MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  return TRUE;
}

int QelHelpCallCount(void) { return static_cast<int>(Calls().size()); }

int QelHelpLastCall(QelHelpCall* call) {
  if (Calls().empty() || call == nullptr) return 0;
  *call = Calls().back();
  return 1;
}

void QelHelpClear(void) { Calls().clear(); }
