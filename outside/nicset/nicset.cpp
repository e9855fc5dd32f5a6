// The network-adapter library stand-in (see include/nicset.h).
#include "nicset.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Logs each of three exported calls as one line through Record, installs nothing, and takes the
// reboot answer from the environment.
#define QEL_NICSET_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The file is closed after each line, so the line is written out before the call returns. The
// attribute covers builds that leave out all three calls and so have no user of Record.
[[maybe_unused]] void Record(const char* line) {
  const char* path = std::getenv("QEL_NICSET_LOG");
  if (path == nullptr || *path == '\0') return;
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  std::fprintf(f, "%s\n", line);
  std::fclose(f);
}

}  // namespace

#ifndef QEL_NICSET_WITHOUT_DO_NOT_REBOOT
QEL_NICSET_EXPORT int do_not_reboot(int value) {
  char line[48];
  std::snprintf(line, sizeof line, "do_not_reboot %d", value);
  Record(line);
  return 1;
}
#endif

#ifndef QEL_NICSET_WITHOUT_INSTALL
QEL_NICSET_EXPORT int install_qelmac(HWND owner) {
  char folder[MAX_PATH] = "";
  GetCurrentDirectory(sizeof folder, folder);
  // Room for the path plus the text before it: 15 characters, up to 20 digits and a space.
  char line[MAX_PATH + 64];
  std::snprintf(line, sizeof line, "install_qelmac %llu %s",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(owner)), folder);
  Record(line);
  return 1;
}
#endif

#ifndef QEL_NICSET_WITHOUT_CHECK_REBOOT
QEL_NICSET_EXPORT int check_reboot_flag(void) {
  Record("check_reboot_flag");
  const char* answer = std::getenv("QEL_NICSET_REBOOT");
  return answer != nullptr && std::strcmp(answer, "1") == 0 ? 1 : 0;
}
#endif
