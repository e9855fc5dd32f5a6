// Searches of folders: FindFirstFile, FindNextFile, FindClose.
//
// A search takes its snapshot of the folder when it starts and hands the
// matching entries out sorted case-blind, so that the order in which the
// system loads files or runs scripts is the same on every machine.
#include <errno.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "internal/handles.h"
#include "internal/paths.h"
#include "kernel/file_object.h"
#include "win/file.h"
#include "win/handles.h"

namespace {

struct FindSearch {
  std::vector<WIN32_FIND_DATA> entries;
  size_t next;
};

void DestroySearch(void* object) { delete static_cast<FindSearch*>(object); }

const plat::KernelType kFindType = {"find", DestroySearch, nullptr};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Windows' wildcard rules: "*" matches any run, "?" one character, or none
// where the name ends or a dot follows.
bool Glob(const char* m, const char* n) {
  while (*m != '\0') {
    if (*m == '*') {
      while (*m == '*') ++m;
      if (*m == '\0') return true;
      for (;; ++n) {
        if (Glob(m, n)) return true;
        if (*n == '\0') return false;
      }
    }
    if (*m == '?') {
      if (*n != '\0' && Glob(m + 1, n + 1)) return true;
      return (*n == '\0' || *n == '.') && Glob(m + 1, n);
    }
    if (Lower(*m) != Lower(*n)) return false;
    ++m;
    ++n;
  }
  return *n == '\0';
}

}  // namespace

namespace plat {

// True when name matches the search mask as Windows matches it: "*" and
// "*.*" match everything, a mask ending in "." matches names without an
// extension, "name.*" also matches "name".
bool MaskMatches(const std::string& mask, const std::string& name) {
  if (mask == "*" || mask == "*.*") return true;
  if (mask.size() > 1 && mask.back() == '.' && mask != "..") {
    std::string m = mask;
    while (!m.empty() && m.back() == '.') m.pop_back();
    return name.find('.') == std::string::npos && Glob(m.c_str(), name.c_str());
  }
  if (Glob(mask.c_str(), name.c_str())) return true;
  if (mask.size() > 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos) {
    return Glob(mask.substr(0, mask.size() - 2).c_str(), name.c_str());
  }
  return false;
}

}  // namespace plat

namespace {

// A host name that Windows could not hold (a "\", ":", wildcard or control
// character) is left out: joined to its folder by a caller it would name
// another file, even one outside the folder ("..\x").
bool WindowsCanName(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32 || std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

bool FillEntry(const std::string& dirHost, const std::string& name, WIN32_FIND_DATA* d) {
  if (name.size() >= MAX_PATH || !WindowsCanName(name)) return false;
  std::string host = (dirHost == "/" ? std::string() : dirHost) + "/" + name;
  // The entry itself first; a link takes its target's figures (its own when
  // the target is gone).
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return false;
  bool isLink = S_ISLNK(st.st_mode);
  if (isLink) {
    struct stat target;
    if (stat(host.c_str(), &target) == 0) st = target;
  }
  std::memset(d, 0, sizeof *d);
  d->dwFileAttributes = plat::AttributesOf(st, name);
  // A symbolic link is a reparse point, as a link or junction is on
  // Windows: a walk of a folder tree can tell it and leave it alone.
  if (isLink) d->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  plat::TimespecToFileTime(st.st_mtim, &d->ftCreationTime);
  plat::TimespecToFileTime(st.st_atim, &d->ftLastAccessTime);
  plat::TimespecToFileTime(st.st_mtim, &d->ftLastWriteTime);
  if (!S_ISDIR(st.st_mode)) {
    uint64_t size = static_cast<uint64_t>(st.st_size);
    d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
  std::memcpy(d->cFileName, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace

HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATA data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string p = pattern;
  size_t cut = p.find_last_of("\\/");
  if (cut == std::string::npos && p.size() >= 2 && p[1] == ':') cut = 1;
  std::string dirPart = cut == std::string::npos ? std::string(".") : p.substr(0, cut + 1);
  std::string mask = cut == std::string::npos ? p : p.substr(cut + 1);
  if (mask.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (dirPart.size() == 2 && dirPart[1] == ':') dirPart += '.';
  std::string dirHost;
  if (!plat::MapToHost(dirPart.c_str(), dirHost)) return INVALID_HANDLE_VALUE;
  std::vector<std::string> names;
  if (!plat::ListDirSorted(dirHost, names)) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                     : static_cast<DWORD>(plat::ErrnoToWinError(errno, dirHost)));
    return INVALID_HANDLE_VALUE;
  }
  FindSearch* search = new FindSearch{{}, 0};
  std::string win = plat::HostToWin(dirHost);
  bool isRoot = win.size() == 3 && win[1] == ':';
  if (!isRoot && (mask == "*" || mask == "*.*")) names.insert(names.begin(), {".", ".."});
  for (const std::string& name : names) {
    if (name != "." && name != ".." && !plat::MaskMatches(mask, name)) continue;
    WIN32_FIND_DATA entry;
    if (FillEntry(dirHost, name, &entry)) search->entries.push_back(entry);
  }
  if (search->entries.empty()) {
    delete search;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = plat::HandleCreate(&kFindType, search);
  if (h == nullptr) {
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  *data = search->entries[0];
  search->next = 1;
  SetLastError(NO_ERROR);
  return h;
}

BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATA data) {
  FindSearch* search = static_cast<FindSearch*>(plat::HandleLookup(h, &kFindType));
  if (search == nullptr) return FALSE;
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (search->next >= search->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = search->entries[search->next++];
  return TRUE;
}

BOOL FindClose(HANDLE h) {
  if (plat::HandleLookup(h, &kFindType) == nullptr) return FALSE;
  return CloseHandle(h);
}
