// Which Windows the stand-in reports, the memory and the processor it
// reports, switchable for tests.
#pragma once

#include <cstdint>

#include "win/base.h"

enum QelOsVersion {
  QEL_OS_WIN95 = 0,  // 4.0.950, VER_PLATFORM_WIN32_WINDOWS (the default)
  QEL_OS_NT4 = 1,    // 4.0.1381, VER_PLATFORM_WIN32_NT
};

WINAPI_EXPORT void QelSetOsVersion(QelOsVersion version);
WINAPI_EXPORT QelOsVersion QelGetOsVersion(void);

// From now on the memory calls report bytes of physical memory (available
// memory is capped to it); 0 goes back to the host's own figure.
WINAPI_EXPORT void QelSetPhysicalMemory(uint64_t bytes);

// The processor's identification: the signature (EAX of leaf 1 of the
// identification instruction; the family is bits 8 to 11) into *signature
// and TRUE, or FALSE when the processor cannot identify itself. The host's
// own processor unless QelSetProcessor says otherwise.
WINAPI_EXPORT BOOL QelCpuSignature(DWORD* signature);
// Makes the calls report another processor: type as GetSystemInfo's
// dwProcessorType (386, 486, 586), identifies whether it answers the
// identification instruction, and its signature. type 0 goes back to the
// host's processor.
WINAPI_EXPORT void QelSetProcessor(DWORD type, BOOL identifies, DWORD signature);
