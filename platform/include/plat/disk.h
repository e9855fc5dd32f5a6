// Test hooks of the disk and drive calls.
//
// Tests use them to make a drive look nearly full (so that the system's
// disk-space checks can be seen to work), to give other drive letters a
// host folder and to make a drive count as another kind (so that a search
// of the fixed drives leaves the host's root alone). Drive "C:" is always
// the host's root directory.
#pragma once

#include <cstdint>

#ifndef QEL_PLATFORM_API
#define QEL_PLATFORM_API extern "C" __attribute__((visibility("default")))
#endif

// From now on GetDiskFreeSpace/GetDiskFreeSpaceEx report freeBytes free
// (available to the caller and in total) on the drive with that letter
// (case-blind); the total size stays the host's.
QEL_PLATFORM_API void QelDiskSetFreeBytes(char driveLetter, uint64_t freeBytes);
// Back to the host's real figures for that drive.
QEL_PLATFORM_API void QelDiskClearFreeBytes(char driveLetter);

// Makes drive letter (not "C") stand for the absolute host folder hostDir;
// a null or empty hostDir removes the mapping. Returns 1, or 0 for a letter
// or folder that cannot be used.
QEL_PLATFORM_API int QelDiskMapDrive(char driveLetter, const char* hostDir);

// From now on GetDriveType answers type (DRIVE_REMOTE, DRIVE_CDROM, ...)
// for the existing drive with that letter (case-blind), instead of
// DRIVE_FIXED.
QEL_PLATFORM_API void QelDiskSetDriveType(char driveLetter, unsigned type);
// Back to DRIVE_FIXED for that drive.
QEL_PLATFORM_API void QelDiskClearDriveType(char driveLetter);

// ---- Write failures (tests) ----------------------------------------------

// How an injected write failure behaves.
enum : uint32_t {
  // The failing write comes up short instead of writing nothing: the bytes
  // before the last 512-byte boundary of the file inside the request are
  // written (none when the request does not cross one), as a disk that
  // completed whole sectors only.
  QEL_DISK_FAIL_SHORT = 1,
  // Every later write fails the same way (a full disk) until cleared;
  // without it only the one write fails.
  QEL_DISK_FAIL_STICKY = 2,
};
// After `after` more successful writes to disk files (WriteFile and the calls
// built on it; not serial ports or pipes), the next write fails with
// ERROR_DISK_FULL as flags say. Replaces an earlier setting.
QEL_PLATFORM_API void QelDiskFailWritesAfter(uint32_t after, uint32_t flags);
// Writes succeed again.
QEL_PLATFORM_API void QelDiskClearWriteFailure(void);
// Writes to disk files attempted since the process started, failed ones
// included; a test counts an operation's writes with it and then fails each
// of them in turn.
QEL_PLATFORM_API uint64_t QelDiskWriteCount(void);

// ---- Read failures (tests) -----------------------------------------------

// From now on every read (ReadFile) of the host file hostPath, under any
// name it is opened by, whose bytes include the one at `position` fails
// with ERROR_READ_FAULT and reads nothing: a sector the disk can no longer
// read. Replaces an earlier setting. 1, or 0 when there is no such file.
QEL_PLATFORM_API int QelDiskFailReadsAt(const char* hostPath, uint64_t position);
// Reads succeed again.
QEL_PLATFORM_API void QelDiskClearReadFailure(void);
