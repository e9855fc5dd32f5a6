// The child the kill tests kill at random moments.
//
//   org_kill_child trees <app folder> <log> <seed> <first op>
//     starts the organizer on the folder and runs the numbered tree
//     operations from the first on, appending each finished number to the
//     log (4 bytes, little-endian).
//   org_kill_child compact <store file> <log> <method>
//     writes one byte to the log, then compacts the file (method 2 or 3:
//     with the disk made to look full, so that the file is not copied).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compaction.h"
#include "kill_ops.h"
#include "plat/clock.h"
#include "plat/disk.h"
#include "qel/crash_context.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "service.h"

namespace {

QelWord Online(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != MSG_SESSION_IS_ONLINE) return 0;
  *result = 1;
  return 1;
}

int Trees(const char* app, const char* log, uint32_t seed, uint32_t first) {
  LoaderUseAppDirectory(app);
  ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, Online, "child", 1);
  SetLastname("Jane Smith1");
  if (ToolInit(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0) != 0) return 3;
  if (!orgkill::EnsureFolders()) return 4;
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return 5;
  for (uint32_t i = first; i < first + 100000; ++i) {
    if (!orgkill::Run(orgkill::OpOf(seed, i))) return 6;
    // The global file saves on its autosave timer: flushed here, so that
    // each finished operation is on disk.
    orgkill::Org(MSG_ORG_FLUSH, orgkill::Org(MSG_ORG_FIND_PATH, 0, "$"));
    uint8_t word[4] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)};
    if (write(fd, word, 4) != 4) return 7;
  }
  return 0;
}

int Compact(const char* path, const char* log, int method) {
  QelClockSetManual(1000, 0);  // the wait at the end takes no time
  if (method != org::kMethodCopy) QelDiskSetFreeBytes('C', 1000);
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0 || write(fd, "s", 1) != 1) return 5;
  return org::CompactFile(path, "Jane Smith1") ? 0 : 8;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "trees") {
    return Trees(argv[2], argv[3], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                 static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)));
  }
  if (argc == 5 && std::string(argv[1]) == "compact") return Compact(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "usage: org_kill_child trees <app> <log> <seed> <first> | compact <file> <log> <method>\n");
  return 2;
}
