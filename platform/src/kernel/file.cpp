// File handles: CreateFile, reading, writing, seeking, sizes and times.
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <mutex>
#include <utility>
#include <vector>

#include "internal/paths.h"
#include "kernel/file_object.h"
#include "win/file.h"

namespace plat {
namespace {

void DestroyFile(void* object) {
  FileObject* f = static_cast<FileObject*>(object);
  ShareRelease(f->dev, f->ino, f->access, f->share);
  if (f->deleteOnClose) unlink(f->host.c_str());
  close(f->fd);
  delete f;
}

struct OpenShare {
  DWORD access;
  DWORD share;
};
std::mutex g_shareLock;
std::map<std::pair<dev_t, ino_t>, std::vector<OpenShare>> g_shares;

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDiff = 116444736000000000LL;

}  // namespace

const KernelType kFileType = {"file", DestroyFile, nullptr};

FileObject* FileLookup(HANDLE h) { return static_cast<FileObject*>(HandleLookup(h, &kFileType)); }

namespace {

std::mutex g_ioLock;
// Built on first use: device owners register from their own static
// initializers, which may run before this file's.
std::map<const KernelType*, const HandleIo*>& HandleIoTable() {
  static auto* table = new std::map<const KernelType*, const HandleIo*>;
  return *table;
}
std::map<std::string, DeviceOpen>& DeviceTable() {  // by upper-case name
  static auto* table = new std::map<std::string, DeviceOpen>;
  return *table;
}

std::string Upper(const char* s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

void RegisterHandleIo(const KernelType* type, const HandleIo* io) {
  std::lock_guard<std::mutex> lock(g_ioLock);
  HandleIoTable()[type] = io;
}

void RegisterDevice(const char* name, DeviceOpen open) {
  std::lock_guard<std::mutex> lock(g_ioLock);
  DeviceTable()[Upper(name)] = open;
}

// The operations and object behind a handle that is not a disk file; null
// (ERROR_INVALID_HANDLE) when the handle serves no reading and writing.
const HandleIo* HandleIoOf(HANDLE h, void** object) {
  const KernelType* type = HandleTypeOf(h);
  const HandleIo* io = nullptr;
  if (type != nullptr) {
    std::lock_guard<std::mutex> lock(g_ioLock);
    auto it = HandleIoTable().find(type);
    if (it != HandleIoTable().end()) io = it->second;
  }
  *object = io != nullptr ? HandleLookup(h, type) : nullptr;
  if (*object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return io;
}

DeviceOpen DeviceNamed(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::strncmp(name, "\\\\.\\", 4) == 0) name += 4;
  std::lock_guard<std::mutex> lock(g_ioLock);
  auto it = DeviceTable().find(Upper(name));
  return it == DeviceTable().end() ? nullptr : it->second;
}

bool ShareAcquire(dev_t dev, ino_t ino, DWORD access, DWORD share) {
  std::lock_guard<std::mutex> lock(g_shareLock);
  auto& opens = g_shares[{dev, ino}];
  bool wantRead = access & GENERIC_READ, wantWrite = access & GENERIC_WRITE;
  for (const OpenShare& o : opens) {
    bool hasRead = o.access & GENERIC_READ, hasWrite = o.access & GENERIC_WRITE;
    if ((wantRead && !(o.share & FILE_SHARE_READ)) || (wantWrite && !(o.share & FILE_SHARE_WRITE)) ||
        (hasRead && !(share & FILE_SHARE_READ)) || (hasWrite && !(share & FILE_SHARE_WRITE))) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
  }
  opens.push_back({access, share});
  return true;
}

void ShareRelease(dev_t dev, ino_t ino, DWORD access, DWORD share) {
  std::lock_guard<std::mutex> lock(g_shareLock);
  auto it = g_shares.find({dev, ino});
  if (it == g_shares.end()) return;
  for (size_t i = 0; i < it->second.size(); ++i) {
    if (it->second[i].access == access && it->second[i].share == share) {
      it->second.erase(it->second.begin() + static_cast<long>(i));
      break;
    }
  }
  if (it->second.empty()) g_shares.erase(it);
}

bool ShareBlocksDelete(dev_t dev, ino_t ino) {
  std::lock_guard<std::mutex> lock(g_shareLock);
  auto it = g_shares.find({dev, ino});
  if (it == g_shares.end()) return false;
  for (const OpenShare& o : it->second) {
    if (!(o.share & FILE_SHARE_DELETE)) return true;
  }
  return false;
}

void TimespecToFileTime(const struct timespec& ts, FILETIME* ft) {
  int64_t v = static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 + kEpochDiff;
  if (v < 0) v = 0;
  ft->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
  ft->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
}

struct timespec FileTimeToTimespec(const FILETIME& ft) {
  int64_t v = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  v -= kEpochDiff;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(v / 10000000LL);
  ts.tv_nsec = static_cast<long>((v % 10000000LL) * 100);
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000L;
    ts.tv_sec -= 1;
  }
  return ts;
}

DWORD AttributesOf(const struct stat& st, const std::string& name) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= FILE_ATTRIBUTE_DIRECTORY;
  } else {
    a |= FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  }
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  return a;
}

DWORD CopyPathOut(const std::string& text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace plat

using plat::FileObject;

HANDLE CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                  DWORD flagsAndAttributes, HANDLE) {
  if (plat::DeviceOpen open = plat::DeviceNamed(name)) {
    const char* bare = std::strncmp(name, "\\\\.\\", 4) == 0 ? name + 4 : name;
    return open(bare, access, share, flagsAndAttributes);
  }
  std::string host;
  if (!plat::MapToHost(name, host)) return INVALID_HANDLE_VALUE;
  if (access & GENERIC_ALL) access |= GENERIC_READ | GENERIC_WRITE;
  bool wantWrite = access & GENERIC_WRITE;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !wantWrite) || (flagsAndAttributes & FILE_FLAG_OVERLAPPED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  bool existed = stat(host.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (disposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    // A read-only file refuses writing and truncation even to a privileged
    // host user, as Windows refuses it to everyone.
    if (!(st.st_mode & S_IWUSR) &&
        (wantWrite || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    plat::SetLastErrorFromErrno(ENOENT, host);
    return INVALID_HANDLE_VALUE;
  }

  int flags = O_CLOEXEC;
  if (wantWrite) {
    flags |= (access & GENERIC_READ) ? O_RDWR : O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  if (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) flags |= O_CREAT;
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // A program file ("*.exe", "*.com") made here can be started with
  // CreateProcess, as any program written to disk can on Windows (an
  // installer unpacking one): it gets the host's execute permission.
  const size_t dot = host.rfind('.');
  if (dot != std::string::npos && host.find('/', dot) == std::string::npos &&
      (strcasecmp(host.c_str() + dot, ".exe") == 0 || strcasecmp(host.c_str() + dot, ".com") == 0)) {
    mode |= 0111;
  }
  // Opened without waiting, so that a named pipe cannot hang the caller;
  // reads and writes wait as usual.
  int fd = open(host.c_str(), flags | O_NONBLOCK, mode);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else {
      plat::SetLastErrorFromErrno(err, host);
    }
    return INVALID_HANDLE_VALUE;
  }
  if (fstat(fd, &st) != 0) {
    plat::SetLastErrorFromErrno(errno, host);
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  if (!plat::ShareAcquire(st.st_dev, st.st_ino, access & (GENERIC_READ | GENERIC_WRITE), share)) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  // Truncation waits until sharing is known to allow the open.
  if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && existed &&
      ftruncate(fd, 0) != 0) {
    plat::SetLastErrorFromErrno(errno, host);
    plat::ShareRelease(st.st_dev, st.st_ino, access & (GENERIC_READ | GENERIC_WRITE), share);
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  FileObject* f = new FileObject{fd, host, access & (GENERIC_READ | GENERIC_WRITE), share,
                                 (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0, st.st_dev,
                                 st.st_ino};
  HANDLE h = plat::HandleCreate(&plat::kFileType, f);
  if (h == nullptr) {
    plat::ShareRelease(st.st_dev, st.st_ino, f->access, share);
    close(fd);
    delete f;
    return INVALID_HANDLE_VALUE;
  }
  // Windows tells the caller that CREATE_ALWAYS / OPEN_ALWAYS found the file.
  bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return h;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read != nullptr) *read = 0;
  FileObject* f = static_cast<FileObject*>(plat::HandleLookup(h, &plat::kFileType));
  void* object = nullptr;
  const plat::HandleIo* io = f == nullptr ? plat::HandleIoOf(h, &object) : nullptr;
  if (f == nullptr && object == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && toRead > 0)) {
    SetLastError(overlapped != nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOACCESS);
    return FALSE;
  }
  if (f == nullptr) {
    if (io->read == nullptr) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    DWORD done = 0;
    BOOL ok = io->read(object, buffer, toRead, &done);
    if (read != nullptr) *read = done;
    return ok;
  }
  if (!(f->access & GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (plat::DiskReadFailArmed()) {
    // An injected read failure (plat/disk.h): an unreadable sector.
    off_t position = lseek(f->fd, 0, SEEK_CUR);
    if (!plat::DiskReadGate(f->dev, f->ino, position < 0 ? 0 : static_cast<uint64_t>(position), toRead)) {
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
  }
  DWORD done = 0;
  char* p = static_cast<char*>(buffer);
  while (done < toRead) {
    ssize_t n = ::read(f->fd, p + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (read != nullptr) *read = done;
      plat::SetLastErrorFromErrno(errno, f->host);
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written != nullptr) *written = 0;
  FileObject* f = static_cast<FileObject*>(plat::HandleLookup(h, &plat::kFileType));
  void* object = nullptr;
  const plat::HandleIo* io = f == nullptr ? plat::HandleIoOf(h, &object) : nullptr;
  if (f == nullptr && object == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && toWrite > 0)) {
    SetLastError(overlapped != nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOACCESS);
    return FALSE;
  }
  if (f == nullptr) {
    if (io->write == nullptr) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    DWORD done = 0;
    BOOL ok = io->write(object, buffer, toWrite, &done);
    if (written != nullptr) *written = done;
    return ok;
  }
  if (!(f->access & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD done = 0;
  const char* p = static_cast<const char*>(buffer);
  if (toWrite > 0) {
    DWORD allowed = 0;
    off_t position = lseek(f->fd, 0, SEEK_CUR);
    if (!plat::DiskWriteGate(position < 0 ? 0 : static_cast<uint64_t>(position), toWrite, &allowed)) {
      // An injected failure (plat/disk.h): part of the bytes, then a full disk.
      while (done < allowed) {
        ssize_t n = ::write(f->fd, p + done, allowed - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<DWORD>(n);
      }
      if (written != nullptr) *written = done;
      SetLastError(ERROR_DISK_FULL);
      return FALSE;
    }
  }
  while (done < toWrite) {
    ssize_t n = ::write(f->fd, p + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (written != nullptr) *written = done;
      plat::SetLastErrorFromErrno(n < 0 ? errno : ENOSPC, f->host);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  FileObject* f = plat::FileLookup(h);
  if (f == nullptr) return INVALID_SET_FILE_POINTER;
  int64_t move = distanceHigh == nullptr
                     ? static_cast<int64_t>(distance)
                     : static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                            static_cast<uint32_t>(distance));
  int64_t base;
  if (method == FILE_BEGIN) {
    base = 0;
  } else if (method == FILE_CURRENT) {
    base = lseek(f->fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    base = fstat(f->fd, &st) == 0 ? st.st_size : -1;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    plat::SetLastErrorFromErrno(errno, f->host);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t target = base + move;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh == nullptr && target > 0xFFFFFFFELL) {
    // Without a high word the answer must fit one double word.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(f->fd, target, SEEK_SET) < 0) {
    plat::SetLastErrorFromErrno(errno, f->host);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  FileObject* f = plat::FileLookup(h);
  if (f == nullptr) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    plat::SetLastErrorFromErrno(errno, f->host);
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE h) {
  FileObject* f = plat::FileLookup(h);
  if (f == nullptr) return FALSE;
  if (!(f->access & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) {
    plat::SetLastErrorFromErrno(errno, f->host);
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
  FileObject* f = static_cast<FileObject*>(plat::HandleLookup(h, &plat::kFileType));
  if (f == nullptr) {
    void* object = nullptr;
    const plat::HandleIo* io = plat::HandleIoOf(h, &object);
    if (io == nullptr) return FALSE;
    if (io->flush == nullptr) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    return io->flush(object);
  }
  if (!(f->access & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (fsync(f->fd) != 0) {
    plat::SetLastErrorFromErrno(errno, f->host);
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  FileObject* f = plat::FileLookup(h);
  if (f == nullptr) return FALSE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    plat::SetLastErrorFromErrno(errno, f->host);
    return FALSE;
  }
  // The host keeps no creation time everywhere; the last write stands in.
  if (creation != nullptr) plat::TimespecToFileTime(st.st_mtim, creation);
  if (lastAccess != nullptr) plat::TimespecToFileTime(st.st_atim, lastAccess);
  if (lastWrite != nullptr) plat::TimespecToFileTime(st.st_mtim, lastWrite);
  return TRUE;
}

BOOL SetFileTime(HANDLE h, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  FileObject* f = plat::FileLookup(h);
  if (f == nullptr) return FALSE;
  if (!(f->access & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (lastAccess != nullptr) times[0] = plat::FileTimeToTimespec(*lastAccess);
  if (lastWrite != nullptr) times[1] = plat::FileTimeToTimespec(*lastWrite);
  if (futimens(f->fd, times) != 0) {
    plat::SetLastErrorFromErrno(errno, f->host);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileType(HANDLE h) {
  FileObject* f = static_cast<FileObject*>(plat::HandleLookup(h, &plat::kFileType));
  if (f == nullptr) {
    void* object = nullptr;
    const plat::HandleIo* io = plat::HandleIoOf(h, &object);
    if (io == nullptr) return FILE_TYPE_UNKNOWN;
    SetLastError(NO_ERROR);
    return io->fileType;
  }
  struct stat st;
  if (fstat(f->fd, &st) != 0) return FILE_TYPE_UNKNOWN;
  SetLastError(NO_ERROR);
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_DISK;
}
