// DetermineDiskSpace: the free space on the target drive and the space the
// installation needs, in megabytes with one decimal.
#include <cstdio>
#include <string>

#include "setup_internal.h"

using namespace qelsetup;

namespace {

typedef BOOL (*FreeSpaceExProc)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// KiB free on the drive of root: the drive's clusters, or the 64-bit answer
// of the kernel's GetDiskFreeSpaceExA where the kernel offers it.
uint64_t FreeKb(const char* root) {
  uint64_t kb = 0;
  DWORD perCluster = 0, perSector = 0, freeClusters = 0, clusters = 0;
  if (GetDiskFreeSpace(root, &perCluster, &perSector, &freeClusters, &clusters)) {
    kb = (static_cast<uint64_t>(freeClusters) * perCluster * perSector) >> 10;
  }
  HMODULE kernel = GetModuleHandle("KERNEL32");
  auto ex = kernel != nullptr ? reinterpret_cast<FreeSpaceExProc>(GetProcAddress(kernel, "GetDiskFreeSpaceExA"))
                              : nullptr;
  ULARGE_INTEGER caller{}, total{}, free{};
  if (ex != nullptr && ex(root, &caller, &total, &free)) kb = free.QuadPart >> 10;
  return kb;
}

// KiB that a folder's files take: each file (and each subfolder when
// subfolders do not count) adds its size in KiB plus 1; names beginning
// with "." are passed over. Sizes are 64-bit, and linked folders are never
// followed (a link back up the tree would never end).
uint64_t FolderSizeKB(const std::string& folder, bool subfolders) {
  std::string mask;
  if (!JoinPath(mask, folder.c_str(), "*.*")) return 0;
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile(mask.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  uint64_t kb = 0;
  do {
    if (found.cFileName[0] == '.') continue;
    bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::string path;
    if (folderEntry && subfolders && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        JoinPath(path, folder.c_str(), found.cFileName)) {
      kb += FolderSizeKB(path, true);
    } else {
      uint64_t size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
      kb += (size >> 10) + 1;
    }
  } while (FindNextFile(search, &found));
  FindClose(search);
  return kb;
}

// Adds size KiB when the variable flag begins with "A".
uint64_t Optional(const InstallerVars* vars, const char* flag, const char* size) {
  char value[kValueSize];
  GetInstallerVar(vars, flag, value, sizeof value);
  if (value[0] != 'A') return 0;
  GetInstallerVar(vars, size, value, sizeof value);
  return DecimalOf(value);
}

void SetMegabytes(InstallerVars* vars, const char* name, uint64_t kb) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%llu", static_cast<unsigned long long>(kb / 1024),
                static_cast<unsigned long long>((kb % 1024) * 10 / 1024));
  SetInstallerVar(vars, name, text);
}

}  // namespace

QEL_SETUP_EXPORT LONG DetermineDiskSpace(InstallerVars* vars) {
  std::string root = std::string(Parameter(vars)).substr(0, 3);
  uint64_t freeKb = FreeKb(root.c_str());

  char value[kValueSize];
  GetInstallerVar(vars, "BASESIZE", value, sizeof value);
  uint64_t neededKb = DecimalOf(value);
  neededKb += Optional(vars, "DOMSIE40", "MSIE40SIZE");
  neededKb += Optional(vars, "DOMSIE30", "MSIE30SIZE");
  neededKb += Optional(vars, "DOPLUGINS", "PLUGINSSIZE");

  GetInstallerVar(vars, "INSTALL_TYPE", value, sizeof value);
  if (value[0] == 'B') {
    char old[kValueSize], action[kValueSize];
    GetInstallerVar(vars, "OLDDIR", old, sizeof old);
    GetInstallerVar(vars, "FILESACTION", action, sizeof action);
    // The old installation's folders that move to the new one.
    const struct {
      UINT name;
      bool subfolders;
      bool counted;
    } parts[] = {
        {IDS_IDB, false, true},
        {IDS_ORGANIZE, false, true},
        {IDS_MBRFILES, true, true},
        {IDS_DOWNLOAD, true, action[0] != 'C'},
    };
    for (const auto& part : parts) {
      std::string path;
      if (part.counted && JoinPath(path, old, LoadText(part.name))) neededKb += FolderSizeKB(path, part.subfolders);
    }
  }
  SetMegabytes(vars, "SPACEAVAIL", freeKb);
  SetMegabytes(vars, "SPACENEEDED", neededKb);
  return 1;
}
