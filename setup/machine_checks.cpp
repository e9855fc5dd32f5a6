// The machine checks: a running client, other programs' windows, the
// processor, the memory and the office toolbars.
#include <cstring>
#include <string>
#include <vector>

#include "plat/sysinfo.h"
#include "setup_internal.h"

using namespace qelsetup;

namespace {

// Windows of the shell that never count as programs the member must close.
const char* const kShellClasses[] = {"Progman", "WFS_Frame", "CabinetWClass", "ExploreWClass"};

// Visible, caption, system menu, sizing border, minimise and maximise boxes.
constexpr DWORD kProgramStyle = 0x10CF0000;

struct WindowList {
  HWND skip;
  std::string titles;
  int count = 0;
};

BOOL CALLBACK ListProgramWindow(HWND hwnd, LPARAM lParam) {
  auto* list = reinterpret_cast<WindowList*>(lParam);
  if (hwnd == list->skip) return TRUE;
  char cls[64] = "";
  GetClassName(hwnd, cls, sizeof cls);
  for (const char* shell : kShellClasses) {
    if (lstrcmpi(cls, shell) == 0) return TRUE;
  }
  if ((static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & kProgramStyle) != kProgramStyle) return TRUE;
  char title[256] = "";
  GetWindowText(hwnd, title, sizeof title);
  list->titles += title;
  list->titles += "\r\n";
  list->count++;
  return TRUE;
}

}  // namespace

QEL_SETUP_EXPORT LONG IsQELRunning(InstallerVars*) {
  return FindWindow("QEL Frame", nullptr) != nullptr || FindWindow("QEL Frame25", nullptr) != nullptr ? 1 : 0;
}

QEL_SETUP_EXPORT LONG IsAnyOtherAppRunning(InstallerVars* vars) {
  char path[kValueSize];
  GetInstallerVar(vars, "RUNAPPSFILE", path, sizeof path);
  WindowList list;
  list.skip = vars != nullptr ? vars->mainWindow : nullptr;
  EnumDesktopWindows(nullptr, ListProgramWindow, reinterpret_cast<LPARAM>(&list));
  // A file that does not exist (it is never created) gives 0.
  if (!RewriteExistingFile(path, list.titles.data(), static_cast<DWORD>(list.titles.size()))) return 0;
  return list.count > 0 ? 1 : 0;
}

QEL_SETUP_EXPORT LONG IsCPUInsufficient(InstallerVars* vars) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  DWORD family = si.dwProcessorType / 100;
  DWORD signature = 0;
  if (QelCpuSignature(&signature)) family = (signature >> 8) & 0xF;
  if (family == 0) return 0;
  const char* wanted = Parameter(vars);
  if (lstrcmpi(wanted, "PENTIUM") == 0) return family < 5 ? 1 : 0;
  if (lstrcmpi(wanted, "486") == 0) return family < 4 ? 1 : 0;
  return 0;
}

QEL_SETUP_EXPORT LONG IsMemoryInsufficient(InstallerVars* vars) {
  // The memory is counted in 64 bits: more than 4 GB would read as a
  // fraction of it in 32. The need less one is an unsigned 32-bit number,
  // so a need of 0 (or none given) is never met, as installers expect.
  const uint32_t limit = static_cast<uint32_t>(DecimalOf(Parameter(vars))) - 1u;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  const uint64_t haveMb = (status.ullTotalPhys >> 20) + 1;
  return haveMb < limit ? 1 : 0;
}

QEL_SETUP_EXPORT LONG IsOfficeBar32Running(InstallerVars*) {
  return FindWindow("MOM Class", nullptr) != nullptr ? 1 : 0;
}

QEL_SETUP_EXPORT LONG IsOfficeBar16Running(InstallerVars*) {
  return FindWindow("MSOfficeWClass", nullptr) != nullptr ? 1 : 0;
}
