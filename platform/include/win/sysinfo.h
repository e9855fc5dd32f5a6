// System information: the Windows version the system sees, memory figures
// and the processor.
#pragma once

#include "win/base.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFO {
  DWORD dwOSVersionInfoSize;  // set by the caller to sizeof(OSVERSIONINFO)
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;        // on Windows 95 the high word repeats major.minor
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFO, *LPOSVERSIONINFO, *POSVERSIONINFO;

// Memory figures in bytes, each at most 0x7FFFFFFF as a 32-bit program sees
// them.
typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent in use
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

// The same figures in 64 bits, as they are (dwLength must be set to
// sizeof(MEMORYSTATUSEX) by the caller).
typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586

typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    } s;
  } u;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

// Windows 95 (4.0.950) unless plat/sysinfo.h switched to NT 4.0 (4.0.1381).
// FALSE with ERROR_INSUFFICIENT_BUFFER when dwOSVersionInfoSize is not
// sizeof(OSVERSIONINFO), ERROR_INVALID_PARAMETER for NULL.
WINAPI_EXPORT BOOL GetVersionEx(LPOSVERSIONINFO info);
// Low byte major, next byte minor; high word the build (NT) or, with bit 31
// set, 0x4000 | build (Windows 95).
WINAPI_EXPORT DWORD GetVersion(void);
// From the host's /proc/meminfo (plat/sysinfo.h can set the physical size).
WINAPI_EXPORT void GlobalMemoryStatus(LPMEMORYSTATUS status);
// FALSE with ERROR_INVALID_PARAMETER for NULL or a wrong dwLength.
WINAPI_EXPORT BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);
// dwProcessorType 386, 486 or 586 (family 5 and later) and wProcessorLevel
// 3, 4 or 5 for the processor that plat/sysinfo.h describes.
WINAPI_EXPORT void GetSystemInfo(LPSYSTEM_INFO info);
