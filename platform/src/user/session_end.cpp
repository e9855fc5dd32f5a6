// Ending the Windows session: never done here, only recorded.
#include <atomic>

#include "plat/screen.h"
#include "win/user.h"

namespace {

std::atomic<unsigned int> g_requests{0};
std::atomic<unsigned int> g_lastFlags{0};
std::atomic<unsigned int> g_lastReserved{0};

}  // namespace

BOOL ExitWindowsEx(UINT flags, DWORD reserved) {
  g_lastFlags = flags;
  g_lastReserved = reserved;
  ++g_requests;
  // Fails the way Windows does for a process lacking the shutdown privilege, so the caller sees a
  // refusal.
  SetLastError(ERROR_PRIVILEGE_NOT_HELD);
  return FALSE;
}

// Either pointer may be null to skip that value; both read 0 before the first request, and reading
// never resets the count.
unsigned int QelExitWindowsRequests(unsigned int* lastFlags, unsigned int* lastReserved) {
  if (lastFlags != nullptr) *lastFlags = g_lastFlags;
  if (lastReserved != nullptr) *lastReserved = g_lastReserved;
  return g_requests;
}
