// The crash filter and its report "PH.PH" in the application directory.
//
// The report is built in a static buffer and written as a fresh file (a
// temporary file renamed over the old report), so no key of an earlier
// report survives: written key by key over the old file, a report with
// fewer S or T entries, or without detail, would carry the rest of an
// earlier fault's keys and read as one report of two faults. The fault
// path allocates nothing and uses no stdio stream (the profile writer
// allocates, which a faulting process cannot rely on): it formats into
// fixed buffers and writes with system calls.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>

#include "program_internal.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/loader.h"
#include "qelviewutil.h"

namespace {

char g_reportPath[MAX_PATH + 32];
char g_tempPath[MAX_PATH + 32];
char g_hostAppDir[MAX_PATH];
char g_programName[MAX_PATH + 16] = "Qelmain";
uint32_t g_detail;
time_t g_startTime;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous;
volatile sig_atomic_t g_entered;

char g_report[32768];
size_t g_used;

void Append(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Append(const char* format, ...) {
  if (g_used >= sizeof g_report) return;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(g_report + g_used, sizeof g_report - g_used, format, args);
  va_end(args);
  if (n > 0) g_used = std::min(sizeof g_report - 1, g_used + static_cast<size_t>(n));
}

// Where an address lies: the module's file name, the 1-based number of its
// loadable segment and the offset in it (0 and 0 outside every segment).
struct Place {
  uintptr_t address;
  const char* moduleName;
  unsigned section;
  uintptr_t offset;
};

int FindPlace(struct dl_phdr_info* info, size_t, void* data) {
  auto* place = static_cast<Place*>(data);
  unsigned loadIndex = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    ++loadIndex;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    uintptr_t size = ph.p_memsz > ph.p_filesz ? ph.p_memsz : ph.p_filesz;
    if (place->address >= start && place->address < start + size) {
      const char* name = info->dlpi_name;
      if (!name || !*name) name = g_programName;
      const char* slash = std::strrchr(name, '/');
      place->moduleName = slash ? slash + 1 : name;
      place->section = loadIndex;
      place->offset = place->address - start;
      return 1;
    }
  }
  return 0;
}

Place Locate(uintptr_t address) {
  Place place{address, "", 0, 0};
  dl_iterate_phdr(FindPlace, &place);
  return place;
}

// Reads a word of this process without faulting: false when unreadable.
bool ReadWord(uintptr_t address, uintptr_t* value) {
  struct iovec local = {value, sizeof *value};
  struct iovec remote = {reinterpret_cast<void*>(address), sizeof *value};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof *value);
}

void Key(const char* key, const char* value) { Append("%s=%s\n", key, value); }

void BuildReport(const EXCEPTION_POINTERS* info) {
  g_used = 0;
  Append("[GPF]\n");
  const EXCEPTION_RECORD* rec = info ? info->ExceptionRecord : nullptr;
  const CONTEXT* ctx = info ? info->ContextRecord : nullptr;
  uintptr_t faultAddress = rec ? reinterpret_cast<uintptr_t>(rec->ExceptionAddress) : 0;
  Place fault = Locate(faultAddress);
  Key("M", fault.moduleName);
  Append("Ad=%08lX\n", static_cast<unsigned long>(faultAddress));
  Append("E=%X\n", rec ? rec->ExceptionCode : 0u);
  if (g_detail) {
    Append("SL=%lu\n", static_cast<unsigned long>(time(nullptr) - g_startTime));
    if (ctx) {
      Append("Registers1=AX=%04lX  BX=%04lX  CX=%04lX  DX=%04lX\n", static_cast<unsigned long>(ctx->Rax),
             static_cast<unsigned long>(ctx->Rbx), static_cast<unsigned long>(ctx->Rcx),
             static_cast<unsigned long>(ctx->Rdx));
      Append("Registers2=SI=%04lX  DI=%04lX  BP=%04lX  SP=%04lX\n", static_cast<unsigned long>(ctx->Rsi),
             static_cast<unsigned long>(ctx->Rdi), static_cast<unsigned long>(ctx->Rbp),
             static_cast<unsigned long>(ctx->Rsp));
      Append("Registers3=CS=%04X  DS=%04X  ES=%04X  SS=%04X\n", ctx->SegCs, ctx->SegDs, ctx->SegEs, ctx->SegSs);
      Append("Registers4=IP=%04lX  Flags=%04X\n", static_cast<unsigned long>(ctx->Rip), ctx->EFlags);
    }
  }
  // Call chain: the fault, then the return addresses along the frame links.
  unsigned maxEntries = g_detail ? 16 : 5, count = 0;
  uintptr_t pc = faultAddress, frame = ctx ? ctx->Rbp : 0;
  while (count < maxEntries) {
    Place p = Locate(pc);
    ++count;
    Append("S%u=%-3u: %s %04x:%08lx\n", count, count, p.moduleName, p.section, static_cast<unsigned long>(p.offset));
    uintptr_t next = 0, ret = 0;
    if (!frame || frame % sizeof(uintptr_t) || !ReadWord(frame, &next) || !ReadWord(frame + sizeof(uintptr_t), &ret))
      break;
    if (next <= frame) break;
    pc = ret;
    frame = next;
  }
  Append("SC=%u\n", count);
  if (g_detail) {
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
      unsigned long unit = si.mem_unit ? si.mem_unit : 1;
      Append("PR=%lu\n", static_cast<unsigned long>(si.totalram / 1024 * unit));
      Append("FR=%lu\n", static_cast<unsigned long>(si.freeram / 1024 * unit));
      Append("FPF=%lu\n", static_cast<unsigned long>(si.freeswap / 1024 * unit));
    }
    struct statvfs vfs {};
    if (statvfs(g_hostAppDir, &vfs) == 0)
      Append("FDS=%llu\n", static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize);
  }
  Append("TS=%u\n", GetTODInProgress() ? 1u : 0u);
  Append("C=%u\nP=%u\nA=%u\n", GetLastDispClass(), GetLastDispProtocol(), GetLastDispAtom());
  if (g_detail) {
    uint16_t up = GetLastTokenUp(), down = GetLastTokenDown();
    Append("TU=%c%c\nTD=%c%c\n", up & 0xFF, up >> 8, down & 0xFF, down >> 8);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    char title[80] = "";
    uint32_t id = QelviewutilGetRecentForm(i, title);
    if (g_detail) Append("FT%u=%s\n", i + 1, title);
    Append("G%u=%lu\n", i + 1, static_cast<unsigned long>(id));
  }
  if (g_detail) {
    char text[256];
    for (uint32_t i = 1; i <= 3; ++i) {
      text[0] = 0;
      RetrieveCrashMsg(text, i);
      text[sizeof text - 1] = 0;
      Append("ErrorMsg%u=%s\n", i, text);
    }
    // An action's line is longer than a message line: its text alone may
    // hold 254 characters after the three numbers.
    char action[320];
    for (uint32_t i = 0; i < 3; ++i) {
      action[0] = 0;
      GetActionHistory(i, action);
      action[sizeof action - 1] = 0;
      Append("A%u=%s\n", i, action);
    }
    Append("TC=%u\n", LoaderGetToolCount());
    unsigned n = 0;
    for (uint32_t id = LoaderGetFirstTool(); id && n < 256; id = LoaderGetNextTool(id))
      Append("T%u=%lu,%lx\n", ++n, static_cast<unsigned long>(id),
             static_cast<unsigned long>(LoaderGetComponentVersion(id)));
  }
}

void WriteReport() {
  int fd = open(g_tempPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  size_t done = 0;
  while (done < g_used) {
    ssize_t n = write(fd, g_report + done, g_used - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done == g_used) rename(g_tempPath, g_reportPath);
  else unlink(g_tempPath);
}

LONG CrashFilter(EXCEPTION_POINTERS* info) {
  if (!g_entered) {
    g_entered = 1;
    BuildReport(info);
    WriteReport();
  }
  return g_previous ? g_previous(info) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void CrashReportInstall(const char* appDir) {
  g_startTime = time(nullptr);
  if (GetProfileInt("Qelmain", "EnableCrashAndBurn", 0)) return;
  // The report's host path is worked out now (the program's own folder,
  // which is the application directory): the fault path only writes.
  (void)appDir;
  char exe[MAX_PATH] = "";
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = 0;
  if (char* slash = std::strrchr(exe, '/')) {
    std::snprintf(g_programName, sizeof g_programName, "%s", slash + 1);
    *slash = 0;
  }
  std::snprintf(g_hostAppDir, sizeof g_hostAppDir, "%s", exe);
  std::snprintf(g_reportPath, sizeof g_reportPath, "%s/PH.PH", g_hostAppDir);
  std::snprintf(g_tempPath, sizeof g_tempPath, "%s/PH.PH.new", g_hostAppDir);
  g_previous = SetUnhandledExceptionFilter(CrashFilter);
}

void CrashReportSetDetail(uint32_t detail) { g_detail = detail; }
