// System information (see win/sysinfo.h, plat/sysinfo.h).
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "plat/sysinfo.h"
#include "win/sysinfo.h"

namespace {

std::atomic<int> g_os{QEL_OS_WIN95};

struct OsRow {
  DWORD major, minor, build, platform;
};

constexpr OsRow kOs[] = {
    {4, 0, 950, VER_PLATFORM_WIN32_WINDOWS},
    {4, 0, 1381, VER_PLATFORM_WIN32_NT},
};

const OsRow& Os() { return kOs[g_os.load() == QEL_OS_NT4 ? 1 : 0]; }

// A 32-bit program sees at most 2 GB in any memory figure.
constexpr unsigned long long kClamp = 0x7FFFFFFF;

DWORD Clamp(unsigned long long v) { return static_cast<DWORD>(v > kClamp ? kClamp : v); }

// A "Name: <n> kB" line of a /proc file, in bytes; 0 when absent.
unsigned long long ProcKb(const char* file, const char* name) {
  FILE* f = std::fopen(file, "r");
  if (f == nullptr) return 0;
  char line[256];
  unsigned long long value = 0;
  size_t len = std::strlen(name);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, name, len) == 0 && line[len] == ':') {
      std::sscanf(line + len + 1, "%llu", &value);
      value *= 1024;
      break;
    }
  }
  std::fclose(f);
  return value;
}

std::atomic<uint64_t> g_physOverride{0};

// The processor a test described (type 0: the host's).
struct Processor {
  DWORD type = 0;
  BOOL identifies = FALSE;
  DWORD signature = 0;
};
std::mutex g_cpuLock;
Processor g_cpu;

// Physical memory figures: total and available bytes.
void PhysicalBytes(unsigned long long& total, unsigned long long& avail) {
  total = ProcKb("/proc/meminfo", "MemTotal");
  avail = ProcKb("/proc/meminfo", "MemAvailable");
  if (avail == 0) avail = ProcKb("/proc/meminfo", "MemFree");
  uint64_t forced = g_physOverride.load();
  if (forced != 0) total = forced;
  if (avail > total) avail = total;
}

// The family of a signature: bits 8 to 11.
DWORD FamilyOf(DWORD signature) { return (signature >> 8) & 0xF; }

}  // namespace

void QelSetPhysicalMemory(uint64_t bytes) { g_physOverride.store(bytes); }

void QelSetProcessor(DWORD type, BOOL identifies, DWORD signature) {
  std::lock_guard<std::mutex> lock(g_cpuLock);
  g_cpu = Processor{type, type != 0 && identifies, type != 0 ? signature : 0};
}

BOOL QelCpuSignature(DWORD* signature) {
  {
    std::lock_guard<std::mutex> lock(g_cpuLock);
    if (g_cpu.type != 0) {
      if (g_cpu.identifies && signature != nullptr) *signature = g_cpu.signature;
      return g_cpu.identifies;
    }
  }
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return FALSE;
  if (signature != nullptr) *signature = eax;
  return TRUE;
#else
  return FALSE;
#endif
}

void QelSetOsVersion(QelOsVersion version) { g_os.store(version); }
QelOsVersion QelGetOsVersion(void) { return static_cast<QelOsVersion>(g_os.load()); }

BOOL GetVersionEx(LPOSVERSIONINFO info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const OsRow& os = Os();
  info->dwMajorVersion = os.major;
  info->dwMinorVersion = os.minor;
  info->dwBuildNumber = os.platform == VER_PLATFORM_WIN32_NT
                            ? os.build
                            : (os.major << 24 | os.minor << 16 | os.build);
  info->dwPlatformId = os.platform;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

DWORD GetVersion(void) {
  const OsRow& os = Os();
  DWORD high = os.platform == VER_PLATFORM_WIN32_NT ? os.build : (0xC000 | os.build);
  return high << 16 | os.minor << 8 | os.major;
}

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (status == nullptr) return;
  unsigned long long total = 0, avail = 0;
  PhysicalBytes(total, avail);
  unsigned long long swapTotal = ProcKb("/proc/meminfo", "SwapTotal");
  unsigned long long swapFree = ProcKb("/proc/meminfo", "SwapFree");
  // The host process reserves far more address space than it uses (and a
  // sanitizer build terabytes of it); what it has in memory stands for the
  // part of a 32-bit address space in use.
  unsigned long long inUse = ProcKb("/proc/self/status", "VmRSS");
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = total == 0 ? 0 : static_cast<DWORD>((total - avail) * 100 / total);
  status->dwTotalPhys = Clamp(total);
  status->dwAvailPhys = Clamp(avail);
  status->dwTotalPageFile = Clamp(total + swapTotal);
  status->dwAvailPageFile = Clamp(avail + swapFree);
  // The 2 GB user address space of a 32-bit process, less what is in use
  // (at least half of it is reported free).
  constexpr unsigned long long kUserSpace = 0x7FFE0000;
  status->dwTotalVirtual = Clamp(kUserSpace);
  status->dwAvailVirtual = Clamp(inUse >= kUserSpace / 2 ? kUserSpace / 2 : kUserSpace - inUse);
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  unsigned long long total = 0, avail = 0;
  PhysicalBytes(total, avail);
  unsigned long long swapTotal = ProcKb("/proc/meminfo", "SwapTotal");
  unsigned long long swapFree = ProcKb("/proc/meminfo", "SwapFree");
  unsigned long long inUse = ProcKb("/proc/self/status", "VmRSS");
  status->dwMemoryLoad = total == 0 ? 0 : static_cast<DWORD>((total - avail) * 100 / total);
  status->ullTotalPhys = total;
  status->ullAvailPhys = avail;
  status->ullTotalPageFile = total + swapTotal;
  status->ullAvailPageFile = avail + swapFree;
  // The address space of a 32-bit process, as GlobalMemoryStatus reports it.
  constexpr unsigned long long kUserSpace = 0x7FFE0000;
  status->ullTotalVirtual = kUserSpace;
  status->ullAvailVirtual = inUse >= kUserSpace / 2 ? kUserSpace / 2 : kUserSpace - inUse;
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof *info);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus < 1) cpus = 1;
  if (cpus > 32) cpus = 32;
  info->u.s.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x00010000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFEFFFF);
  info->dwActiveProcessorMask = cpus >= 32 ? 0xFFFFFFFFu : ((DWORD_PTR{1} << cpus) - 1);
  info->dwNumberOfProcessors = static_cast<DWORD>(cpus);
  DWORD type = 0, signature = 0;
  {
    std::lock_guard<std::mutex> lock(g_cpuLock);
    type = g_cpu.type;
  }
  if (type == 0) {
    // The host's processor: a family of 5 or more (or none known) is a
    // Pentium-class one.
    DWORD family = QelCpuSignature(&signature) ? FamilyOf(signature) : 5;
    type = family >= 5 ? PROCESSOR_INTEL_PENTIUM : family == 4 ? PROCESSOR_INTEL_486 : PROCESSOR_INTEL_386;
  }
  info->dwProcessorType = type;
  info->dwAllocationGranularity = 0x10000;
  info->wProcessorLevel = static_cast<WORD>(type / 100);
}
