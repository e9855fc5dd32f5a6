// What the kernel's file calls share: the open-file record behind a file
// handle, the table of sharing modes of open files, and small helpers for
// times, attributes and whole-file replacement.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "internal/handles.h"
#include "win/base.h"
#include "win/file.h"

namespace plat {

struct FileObject {
  int fd;
  std::string host;  // host path it was opened by
  DWORD access;      // GENERIC_READ / GENERIC_WRITE
  DWORD share;       // FILE_SHARE_*
  bool deleteOnClose;
  dev_t dev;
  ino_t ino;
};

extern const KernelType kFileType;

// Other kinds of kernel objects that ReadFile, WriteFile, FlushFileBuffers
// and GetFileType serve (serial ports, pipes): their owner registers the
// object type's operations once. A null operation fails with
// ERROR_INVALID_FUNCTION.
struct HandleIo {
  BOOL (*read)(void* object, LPVOID buffer, DWORD toRead, LPDWORD read);
  BOOL (*write)(void* object, LPCVOID buffer, DWORD toWrite, LPDWORD written);
  BOOL (*flush)(void* object);
  DWORD fileType;  // FILE_TYPE_CHAR, FILE_TYPE_PIPE ...
};
void RegisterHandleIo(const KernelType* type, const HandleIo* io);

// A device that CreateFile opens by name ("COM1", also written "\\.\COM1"),
// matched case-blind. open returns a handle, or INVALID_HANDLE_VALUE with
// the last error set.
typedef HANDLE (*DeviceOpen)(const char* name, DWORD access, DWORD share, DWORD flagsAndAttributes);
void RegisterDevice(const char* name, DeviceOpen open);

// The file behind h, or null with ERROR_INVALID_HANDLE.
FileObject* FileLookup(HANDLE h);

// Sharing between open files of this process. A new open of (dev, ino) with
// access/share is refused when an open file does not share what the new one
// asks, or the new one does not share what an open file has. Returns false
// (ERROR_SHARING_VIOLATION set) on conflict; otherwise records the open.
bool ShareAcquire(dev_t dev, ino_t ino, DWORD access, DWORD share);
void ShareRelease(dev_t dev, ino_t ino, DWORD access, DWORD share);
// True when (dev, ino) is open without FILE_SHARE_DELETE (deleting or renaming
// it would fail on Windows).
bool ShareBlocksDelete(dev_t dev, ino_t ino);

// The test hook of injected write failures (plat/disk.h): asked before every
// write of toWrite bytes at file position `position`. True: write normally.
// False: write only *allowed bytes, then fail with ERROR_DISK_FULL.
bool DiskWriteGate(uint64_t position, DWORD toWrite, DWORD* allowed);
// The test hook of injected read failures: false when a read of toRead
// bytes at `position` of the file (dev, ino) must fail. DiskReadFailArmed
// is the cheap test done before every read.
bool DiskReadFailArmed();
bool DiskReadGate(dev_t dev, ino_t ino, uint64_t position, DWORD toRead);

// Windows file times (100 ns units since 1601) from host times and back.
void TimespecToFileTime(const struct timespec& ts, FILETIME* ft);
struct timespec FileTimeToTimespec(const FILETIME& ft);

// The Windows attributes of a host file: directory, read-only (no owner write
// bit), hidden (name starting with "."), archive for other files.
DWORD AttributesOf(const struct stat& st, const std::string& name);

// Replaces hostPath with data so that the file is never seen half-written:
// a temporary file in the same folder is written, synced and renamed over
// it, then the folder is synced. Keeps the old file's permission bits.
// Returns false with the Windows error set.
bool ReplaceFileAtomic(const std::string& hostPath, const std::string& data);

// Removes temporary files that ReplaceFileAtomic left beside hostPath when
// its process died mid-save. Only call it while holding the lock that every
// writer of hostPath holds, so no live save loses its temporary file.
void RemoveStaleTemps(const std::string& hostPath);

// Reads a whole host file. Returns false with errno set.
bool ReadWholeFile(const std::string& hostPath, std::string& data);

// Copies up to size-1 bytes of text and a zero into buffer; the Windows
// length rule of calls that fill a path buffer: returns the length written,
// or the size needed (with the zero) when the buffer is too small.
DWORD CopyPathOut(const std::string& text, LPSTR buffer, DWORD size);

}  // namespace plat
