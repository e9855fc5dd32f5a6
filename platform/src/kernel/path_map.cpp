// Path mapping between Windows paths and host paths (see internal/paths.h).
#include "internal/paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "plat/disk.h"
#include "win/base.h"

namespace plat {
namespace {

// Not recursive: code that holds it must not call CurrentDirHost, SetCurrentDirHost or
// DriveRootHost, which take it themselves. CurrentDirLocked is the variant for a caller that
// already has it.
std::mutex g_lock;
bool g_curSet = false;
std::string g_curHost;                // guarded by g_lock
// The roots went through NormalizeHost, so they are absolute and have no trailing slash, except
// "/" itself. 'C' is never a key, because QelDiskMapDrive refuses it.
std::map<char, std::string> g_drives;  // guarded by g_lock; upper-case letters

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool Exists(const std::string& host) {
  struct stat st;
  // lstat does not follow a final symlink, so a dangling link still counts as an existing name;
  // IsDir below uses stat and judges the link's target.
  return lstat(host.c_str(), &st) == 0;
}

bool IsDir(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folds "." and ".." and doubled separators of an absolute host path.
std::string NormalizeHost(const std::string& path) {
  // Folding is purely textual: "/a/./b//../c" gives "/a/c", ".." at the root is dropped, and
  // symlinks are not resolved. The result always starts with a slash, so a relative "a/b" would
  // come out as "/a/b"; callers make the path absolute first.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Splits a Windows path body into its names; "." and ".." fold lexically and
// never climb above the root, as Windows resolves them.
void AppendComponents(const std::string& body, std::vector<std::string>& parts) {
  size_t i = 0;
  // An empty body or a trailing separator gives one last empty part, which is skipped below. The
  // loop ends because i becomes size + 1 after the last part.
  while (i <= body.size()) {
    size_t j = body.find('\\', i);
    if (j == std::string::npos) j = body.size();
    std::string part = body.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    // Tested before the trimming below, which would strip ".." down to nothing and lose the climb.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // Windows drops trailing dots and spaces of a name ("name." is "name").
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    // A name made up only of dots and spaces, such as "...", is empty by now and vanishes from the
    // path.
    if (!part.empty()) parts.push_back(part);
  }
}

bool HasBadChar(const std::string& name) {
  for (char c : name) {
    // Plain char may be signed; without the cast, bytes from 0x80 up, as in UTF-8 names, could
    // count as control characters.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || std::strchr("<>\"|:*?", c) != nullptr) return true;
  }
  return false;
}

std::string CurrentDirLocked() {
  if (!g_curSet) {
    char buf[PATH_MAX];
    // The host's directory is read only once, on first use. From then on the stored value rules,
    // and a later chdir of the process is not noticed.
    g_curHost = getcwd(buf, sizeof buf) != nullptr ? NormalizeHost(buf) : "/";
    g_curSet = true;
  }
  return g_curHost;
}

// The Windows drive letter and components of an absolute host path.
void HostToWinParts(const std::string& hostPath, char& drive, std::string& rest) {
  std::string host = hostPath;
  // CurrentDirHost takes g_lock, so this has to happen before the lock below.
  if (host.empty() || host[0] != '/') host = CurrentDirHost() + "/" + host;
  host = NormalizeHost(host);
  // Without a matching drive the path belongs to C:, whose root is the host's "/".
  drive = 'C';
  rest = host;
  size_t best = 0;
  std::lock_guard<std::mutex> lock(g_lock);
  for (const auto& [letter, root] : g_drives) {
    // The longest matching root wins: with D: at /srv and E: at /srv/data, "/srv/data/x" becomes
    // E: and "/x". Of two drives with the same root, the lower letter is kept. The slash test
    // below stops /srv from claiming "/srvx".
    if (root.size() <= best) continue;
    if (host == root || (host.compare(0, root.size(), root) == 0 &&
                         (root == "/" || host[root.size()] == '/'))) {
      best = root.size();
      drive = letter;
      rest = root == "/" ? host : host.substr(root.size());
    }
  }
}

}  // namespace

// Only ASCII letters fold; other bytes compare by unsigned value. Folding to lower case affects
// the order too: "_" sorts before the letters. If one name is a prefix of the other, the shorter
// comes first.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(Lower(a[i]));
    unsigned char y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool ListDirSorted(const std::string& hostDir, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = opendir(hostDir.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Names that differ only in case fall back to byte order, so the result does not depend on the
    // order readdir delivers.
    int c = CompareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return true;
}

std::string CurrentDirHost() {
  std::lock_guard<std::mutex> lock(g_lock);
  return CurrentDirLocked();
}

void SetCurrentDirHost(const std::string& hostDir) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Only the stored value changes: there is no chdir and no check that the directory exists.
  // CreateProcess hands this directory to the child explicitly.
  g_curHost = NormalizeHost(hostDir);
  g_curSet = true;
}

std::string DriveRootHost(char letter) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_drives.find(Upper(letter));
  // Empty means unmapped. That includes 'C', which MapToHost handles before asking here.
  return it == g_drives.end() ? std::string() : it->second;
}

bool FullWinPath(const char* winPath, std::string& fullPath) {
  if (winPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string s(winPath);
  // Done before the prefix tests, so "//server/x" is recognised as a share too.
  std::replace(s.begin(), s.end(), '/', '\\');
  if (s.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // "\\?\C:\..." is the long form of an ordinary path.
  if (s.compare(0, 4, "\\\\?\\") == 0) s = s.substr(4);
  if (s.compare(0, 2, "\\\\") == 0) {
    // Network shares and devices do not exist on this machine.
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  char drive;
  std::string curRest;
  HostToWinParts(CurrentDirHost(), drive, curRest);
  std::vector<std::string> parts;
  std::string body;
  if (s.size() >= 2 && s[1] == ':') {
    if (!IsLetter(s[0])) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    char letter = Upper(s[0]);
    body = s.substr(2);
    if (body.empty() || body[0] != '\\') {
      // "C:name" is relative to that drive's current directory; only the
      // current drive keeps one, other drives start at their root.
      if (letter == drive) {
        std::replace(curRest.begin(), curRest.end(), '/', '\\');
        AppendComponents(curRest, parts);
      }
    }
    drive = letter;
  } else {
    body = s;
    if (body[0] != '\\') {
      std::replace(curRest.begin(), curRest.end(), '/', '\\');
      AppendComponents(curRest, parts);
    }
  }
  // Added after the current directory's names, so ".." can climb through them: in \a\b, "..\c"
  // gives "\a\c".
  AppendComponents(body, parts);
  fullPath.assign(1, drive);
  fullPath += ":";
  for (const std::string& p : parts) fullPath += "\\" + p;
  if (parts.empty()) fullPath += "\\";
  return true;
}

// The target need not exist. If only /data/Foo is there, "C:\DATA\foo\New.txt" maps to
// "/data/Foo/New.txt": existing names take their host spelling, the rest stay as given.
bool MapToHost(const char* winPath, std::string& hostPath) {
  std::string full;
  if (!FullWinPath(winPath, full)) return false;
  std::vector<std::string> parts;
  AppendComponents(full.substr(2), parts);
  for (const std::string& p : parts) {
    if (HasBadChar(p)) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
  }
  std::string cur;
  if (full[0] == 'C') {
    cur = "/";
  } else {
    cur = DriveRootHost(full[0]);
    if (cur.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
  }
  // The exact spelling of the whole path names an existing entry: every
  // component then matches as spelled, and one look-up is enough.
  std::string whole = cur == "/" ? "" : cur;
  for (const std::string& p : parts) whole += "/" + p;
  if (!parts.empty() && Exists(whole)) {
    hostPath = whole;
    return true;
  }
  // Once a component is missing, nothing below it can exist, so the remaining names are appended
  // without look-ups.
  bool parentExists = true;
  for (const std::string& p : parts) {
    std::string base = cur == "/" ? "" : cur;
    std::string exact = base + "/" + p;
    if (parentExists && !Exists(exact)) {
      // Exact spelling missing: look for the same name in another case;
      // of several, the first in byte order, so the choice is reproducible.
      std::string found;
      if (DIR* dir = opendir(cur.c_str())) {
        while (struct dirent* e = readdir(dir)) {
          if (CompareNoCase(e->d_name, p) == 0 && (found.empty() || found > e->d_name)) found = e->d_name;
        }
        closedir(dir);
      }
      if (found.empty()) {
        parentExists = false;
      } else {
        exact = base + "/" + found;
      }
    }
    cur = exact;
  }
  hostPath = cur;
  return true;
}

std::string HostToWin(const std::string& hostPath) {
  char drive;
  std::string rest;
  HostToWinParts(hostPath, drive, rest);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  std::string out(1, drive);
  out += ":";
  // The rest is empty when the path is exactly a mapped drive's root; the backslash makes it "D:\"
  // rather than "D:".
  out += rest.empty() ? "\\" : rest;
  return out;
}

void SplitHostPath(const std::string& hostPath, std::string& dir, std::string& name) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = hostPath;
  } else {
    // "/a" splits into "/" and "a"; a trailing slash, as in "/a/", gives "/a" and an empty name.
    dir = slash == 0 ? "/" : hostPath.substr(0, slash);
    name = hostPath.substr(slash + 1);
  }
}

bool MakeDirs(const std::string& hostDir) {
  if (hostDir.empty()) return false;
  if (IsDir(hostDir)) return true;
  std::string dir, name;
  SplitHostPath(hostDir, dir, name);
  // Parents are created first. The recursion stops at an existing directory, at ".", or at "/",
  // which is its own parent.
  if (dir != hostDir && dir != "." && !MakeDirs(dir)) return false;
  // EEXIST is fine if someone else made the directory meanwhile, or for "/a/b/", whose parent step
  // already made "/a/b"; a plain file of that name still fails.
  return mkdir(hostDir.c_str(), 0777) == 0 || (errno == EEXIST && IsDir(hostDir));
}

std::string WindowsDirHost() {
  std::string dir;
  const char* env = getenv("QEL_WINDIR");
  if (env != nullptr && env[0] != '\0') {
    dir = env;
    // A relative value is taken from the process's real working directory, not from the one kept
    // in g_curHost.
    if (dir[0] != '/') {
      char buf[PATH_MAX];
      dir = std::string(getcwd(buf, sizeof buf) != nullptr ? buf : "/") + "/" + dir;
    }
  } else {
    // "WINDOWS" beside this library, i.e. in the app directory.
    Dl_info info;
    std::string lib;
    // Looking up this function's own address yields the file of the loaded module that contains
    // it.
    if (dladdr(reinterpret_cast<void*>(&WindowsDirHost), &info) != 0 && info.dli_fname != nullptr) {
      lib = info.dli_fname;
    }
    char real[PATH_MAX];
    if (!lib.empty() && realpath(lib.c_str(), real) != nullptr) lib = real;
    std::string libDir, name;
    SplitHostPath(lib, libDir, name);
    // The module name had no slash, or none was found, so the working directory stands in.
    if (libDir == ".") {
      char buf[PATH_MAX];
      libDir = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    }
    dir = libDir + "/WINDOWS";
  }
  dir = NormalizeHost(dir);
  // The outcome is not reported: the path is returned even if the directory could not be made.
  MakeDirs(dir);
  return dir;
}

unsigned long ErrnoToWinError(int err, const std::string& hostPath) {
  struct Row {
    int err;
    DWORD win;
  };
  static const Row kRows[] = {
      {ENOTDIR, ERROR_PATH_NOT_FOUND},   {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},      {EROFS, ERROR_ACCESS_DENIED},
      {EISDIR, ERROR_ACCESS_DENIED},     {EEXIST, ERROR_FILE_EXISTS},
      {ENOSPC, ERROR_DISK_FULL},         {EDQUOT, ERROR_DISK_FULL},
      {EFBIG, ERROR_DISK_FULL},          {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
      {ENFILE, ERROR_TOO_MANY_OPEN_FILES}, {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},  {EXDEV, ERROR_NOT_SAME_DEVICE},
      {EBADF, ERROR_INVALID_HANDLE},     {EINVAL, ERROR_INVALID_PARAMETER},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, {EBUSY, ERROR_SHARING_VIOLATION},
      {ELOOP, ERROR_INVALID_NAME},       {EIO, ERROR_GEN_FAILURE},
  };
  // ENOENT covers two Windows errors; whether the parent directory exists now decides between
  // missing file and missing path.
  if (err == ENOENT) {
    std::string dir, name;
    SplitHostPath(hostPath, dir, name);
    return IsDir(dir) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  }
  for (const Row& r : kRows) {
    if (r.err == err) return r.win;
  }
  return ERROR_GEN_FAILURE;
}

void SetLastErrorFromErrno(int err, const std::string& hostPath) {
  SetLastError(static_cast<DWORD>(ErrnoToWinError(err, hostPath)));
}

}  // namespace plat

int QelDiskMapDrive(char letter, const char* hostDir) {
  // C: is fixed to the host's root in MapToHost, so it can be neither mapped nor removed.
  if (!plat::IsLetter(letter) || plat::Upper(letter) == 'C') return 0;
  std::lock_guard<std::mutex> lock(plat::g_lock);
  // Null or empty removes the mapping, and succeeds even if there was none.
  if (hostDir == nullptr || hostDir[0] == '\0') {
    plat::g_drives.erase(plat::Upper(letter));
    return 1;
  }
  // NormalizeHost would silently turn a relative "x" into "/x", so it is refused here.
  if (hostDir[0] != '/') return 0;
  plat::g_drives[plat::Upper(letter)] = plat::NormalizeHost(hostDir);
  return 1;
}
