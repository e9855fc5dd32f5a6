// InstallQELAdapter: installs the dial-up network adapter through the
// outside library Qelnicset of the new installation.
#include <string>

#include "setup_internal.h"

using namespace qelsetup;

namespace {

typedef int (*DoNotRebootProc)(int);
typedef int (*InstallProc)(HWND);
typedef int (*CheckRebootProc)(void);

}  // namespace

QEL_SETUP_EXPORT LONG InstallQELAdapter(InstallerVars* vars) {
  char mainDir[kValueSize];
  GetInstallerVar(vars, "MAINDIR", mainDir, sizeof mainDir);
  char saved[MAX_PATH] = "";
  DWORD got = GetCurrentDirectory(sizeof saved, saved);
  bool restore = got > 0 && got < sizeof saved;
  // Only the copy in the new installation's folder is loaded: by its full
  // path, so that a library of that name found anywhere else on the search
  // path never runs inside the installer.
  char full[MAX_PATH] = "";
  DWORD n = mainDir[0] != '\0' ? GetFullPathName(mainDir, sizeof full, full, nullptr) : 0;
  std::string path;
  bool named = n > 0 && n < sizeof full && JoinPath(path, full, "Qelnicset.dll");
  SetCurrentDirectory(mainDir);
  HMODULE nicset = named ? LoadLibrary(path.c_str()) : nullptr;
  if (nicset != nullptr) {
    auto doNotReboot = reinterpret_cast<DoNotRebootProc>(GetProcAddress(nicset, "do_not_reboot"));
    auto install = reinterpret_cast<InstallProc>(GetProcAddress(nicset, "install_qelmac"));
    auto checkReboot = reinterpret_cast<CheckRebootProc>(GetProcAddress(nicset, "check_reboot_flag"));
    if (doNotReboot != nullptr) doNotReboot(1);
    if (install != nullptr) install(vars != nullptr ? vars->mainWindow : nullptr);
    if (checkReboot != nullptr && checkReboot() != 0) SetInstallerVar(vars, "RESTART", "W");
    FreeLibrary(nicset);
  }
  if (restore) SetCurrentDirectory(saved);
  return 1;
}
