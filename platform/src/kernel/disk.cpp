// Disks: free space, drive types and the set of drives.
//
// "C:" is the host's root; other letters exist only when a test maps them
// (plat/disk.h). Free space comes from the host's file system unless a test
// has set a figure for the drive.
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "internal/paths.h"
#include "kernel/file_object.h"
#include "plat/disk.h"
#include "win/file.h"

namespace plat {
namespace {

std::mutex g_freeLock;
std::map<char, uint64_t> g_freeOverride;  // upper-case letter -> free bytes
std::map<char, UINT> g_typeOverride;      // upper-case letter -> DRIVE_* kind

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Resolves the drive and host folder a disk call asks about: a null path is
// the current drive, "X:" or "X:\" the drive's root, any other path that
// folder. Fails with ERROR_INVALID_DRIVE for a drive that does not exist.
bool DiskTarget(LPCSTR path, char& letter, std::string& host) {
  std::string full;
  if (!FullWinPath(path != nullptr ? path : "\\", full)) return false;
  letter = Upper(full[0]);
  std::string root = letter == 'C' ? std::string("/") : DriveRootHost(letter);
  if (root.empty()) {
    SetLastError(ERROR_INVALID_DRIVE);
    return false;
  }
  if (full.size() <= 3) {
    host = root;
    return true;
  }
  return MapToHost(full.c_str(), host);
}

}  // namespace plat

namespace plat {
namespace {

// The injected write failure: writes left before it, its flags, and whether
// it is armed; and the count of every write asked for.
struct WriteFailure {
  bool armed = false;
  uint32_t left = 0;
  uint32_t flags = 0;
  uint64_t writes = 0;
};
std::mutex g_writeLock;
WriteFailure g_writeFailure;

}  // namespace

bool DiskWriteGate(uint64_t position, DWORD toWrite, DWORD* allowed) {
  std::lock_guard<std::mutex> lock(g_writeLock);
  WriteFailure& f = g_writeFailure;
  ++f.writes;
  if (!f.armed) return true;
  if (f.left > 0) {
    --f.left;
    return true;
  }
  if (!(f.flags & QEL_DISK_FAIL_STICKY)) f.armed = false;
  *allowed = 0;
  if (f.flags & QEL_DISK_FAIL_SHORT) {
    uint64_t lastBoundary = (position + toWrite - 1) / 512 * 512;
    if (lastBoundary > position) *allowed = static_cast<DWORD>(lastBoundary - position);
  }
  return false;
}

}  // namespace plat

namespace plat {
namespace {

// The injected read failure: the file and the byte no read may include.
struct ReadFailure {
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t position = 0;
};
std::atomic<bool> g_readArmed{false};
std::mutex g_readLock;
ReadFailure g_readFailure;

}  // namespace

bool DiskReadFailArmed() { return g_readArmed.load(std::memory_order_relaxed); }

bool DiskReadGate(dev_t dev, ino_t ino, uint64_t position, DWORD toRead) {
  std::lock_guard<std::mutex> lock(g_readLock);
  const ReadFailure& f = g_readFailure;
  if (!g_readArmed.load() || dev != f.dev || ino != f.ino || toRead == 0) return true;
  return !(position <= f.position && f.position < position + toRead);
}

}  // namespace plat

int QelDiskFailReadsAt(const char* hostPath, uint64_t position) {
  struct stat st;
  if (hostPath == nullptr || ::stat(hostPath, &st) != 0) return 0;
  std::lock_guard<std::mutex> lock(plat::g_readLock);
  plat::g_readFailure = plat::ReadFailure{st.st_dev, st.st_ino, position};
  plat::g_readArmed.store(true);
  return 1;
}

void QelDiskClearReadFailure(void) {
  std::lock_guard<std::mutex> lock(plat::g_readLock);
  plat::g_readArmed.store(false);
}

void QelDiskFailWritesAfter(uint32_t after, uint32_t flags) {
  std::lock_guard<std::mutex> lock(plat::g_writeLock);
  plat::g_writeFailure.armed = true;
  plat::g_writeFailure.left = after;
  plat::g_writeFailure.flags = flags;
}

void QelDiskClearWriteFailure(void) {
  std::lock_guard<std::mutex> lock(plat::g_writeLock);
  plat::g_writeFailure.armed = false;
}

uint64_t QelDiskWriteCount(void) {
  std::lock_guard<std::mutex> lock(plat::g_writeLock);
  return plat::g_writeFailure.writes;
}

void QelDiskSetFreeBytes(char driveLetter, uint64_t freeBytes) {
  std::lock_guard<std::mutex> lock(plat::g_freeLock);
  plat::g_freeOverride[plat::Upper(driveLetter)] = freeBytes;
}

void QelDiskClearFreeBytes(char driveLetter) {
  std::lock_guard<std::mutex> lock(plat::g_freeLock);
  plat::g_freeOverride.erase(plat::Upper(driveLetter));
}

void QelDiskSetDriveType(char driveLetter, unsigned type) {
  std::lock_guard<std::mutex> lock(plat::g_freeLock);
  plat::g_typeOverride[plat::Upper(driveLetter)] = type;
}

void QelDiskClearDriveType(char driveLetter) {
  std::lock_guard<std::mutex> lock(plat::g_freeLock);
  plat::g_typeOverride.erase(plat::Upper(driveLetter));
}

namespace {

bool QuerySpace(LPCSTR path, uint64_t& freeBytes, uint64_t& totalBytes) {
  char letter;
  std::string host;
  if (!plat::DiskTarget(path, letter, host)) return false;
  struct statvfs vfs;
  if (statvfs(host.c_str(), &vfs) != 0) {
    int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                 : static_cast<DWORD>(plat::ErrnoToWinError(err, host)));
    return false;
  }
  freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  std::lock_guard<std::mutex> lock(plat::g_freeLock);
  auto it = plat::g_freeOverride.find(letter);
  if (it != plat::g_freeOverride.end()) freeBytes = it->second;
  return true;
}

}  // namespace

BOOL GetDiskFreeSpace(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                      LPDWORD totalClusters) {
  uint64_t freeBytes, totalBytes;
  if (!QuerySpace(root, freeBytes, totalBytes)) return FALSE;
  // Clusters of 8 sectors of 512 bytes. As Windows 95 does, the counts are
  // capped so that neither figure passes 2 GB: 32-bit callers that multiply
  // them out never overflow.
  const uint64_t kSector = 512, kPerCluster = 8, kCluster = kSector * kPerCluster;
  const uint64_t kMaxClusters = (0x80000000ull / kCluster) - 1;
  uint64_t total = std::min<uint64_t>(totalBytes / kCluster, kMaxClusters);
  uint64_t free = std::min<uint64_t>(freeBytes / kCluster, kMaxClusters);
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = static_cast<DWORD>(kPerCluster);
  if (bytesPerSector != nullptr) *bytesPerSector = static_cast<DWORD>(kSector);
  if (freeClusters != nullptr) *freeClusters = static_cast<DWORD>(free);
  if (totalClusters != nullptr) *totalClusters = static_cast<DWORD>(std::max(total, free));
  return TRUE;
}

BOOL GetDiskFreeSpaceEx(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER totalBytes,
                        PULARGE_INTEGER totalFreeBytes) {
  uint64_t freeBytes, total;
  if (!QuerySpace(directory, freeBytes, total)) return FALSE;
  if (freeToCaller != nullptr) freeToCaller->QuadPart = freeBytes;
  if (totalBytes != nullptr) totalBytes->QuadPart = total;
  if (totalFreeBytes != nullptr) totalFreeBytes->QuadPart = freeBytes;
  return TRUE;
}

UINT GetDriveType(LPCSTR root) {
  char letter;
  std::string host;
  if (root != nullptr) {
    // Only a drive's root names a drive: "X:\" (or "X:").
    size_t n = std::strlen(root);
    bool isRoot = n >= 2 && root[1] == ':' && (n == 2 || (n == 3 && (root[2] == '\\' || root[2] == '/')));
    if (!isRoot) return DRIVE_NO_ROOT_DIR;
  }
  if (!plat::DiskTarget(root, letter, host)) return DRIVE_NO_ROOT_DIR;
  std::lock_guard<std::mutex> lock(plat::g_freeLock);
  auto it = plat::g_typeOverride.find(letter);
  return it != plat::g_typeOverride.end() ? it->second : DRIVE_FIXED;
}

DWORD GetLogicalDrives(void) {
  DWORD mask = 1u << ('C' - 'A');
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (!plat::DriveRootHost(c).empty()) mask |= 1u << (c - 'A');
  }
  return mask;
}
