// Folder exports: the next free main folder name, a folder of the list of
// earlier installations, whether a folder is empty, and an installation's
// build.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "setup_internal.h"
#include "setup_store.h"

using namespace qelsetup;

namespace qelsetup {

void ReadBuild(SetupStore* store, uint8_t* super, uint8_t* sub) {
  uint8_t bytes[3] = {};
  uint32_t length = 0;
  uint8_t* data = SetupStoreRead(store, kGidBuild, nullptr, 0, &length, nullptr);
  if (data != nullptr) {
    std::memcpy(bytes, data, length < 3 ? length : 3);
    std::free(data);
  }
  *super = bytes[1];
  *sub = bytes[2];
}

SetupStore* OpenInstallationStore(const char* folder) {
  std::string idb;
  if (!JoinPath(idb, folder, LoadText(IDS_IDB))) return nullptr;
  DWORD attributes = GetFileAttributes(idb.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  SetupStore* store = nullptr;
  return SetupStoreFindAndOpen(idb.c_str(), kMainStoreId, &store) == kStoreOpened ? store : nullptr;
}

}  // namespace qelsetup

QEL_SETUP_EXPORT LONG ModifyMainDir(InstallerVars* vars) {
  char dir[kValueSize], saved[kValueSize];
  GetInstallerVar(vars, "MAINDIR", dir, sizeof dir);
  GetInstallerVar(vars, "MAINDIR_SAVE", saved, sizeof saved);
  std::string next = dir;
  if (next.empty() || std::strcmp(dir, saved) == 0) {
    // The first change (and a MAINDIR with no character to raise) adds "a".
    next += 'a';
  } else if (next.back() == 'z') {
    next.back() = 'a';
    next += 'a';
  } else {
    next.back() = static_cast<char>(next.back() + 1);
  }
  SetInstallerVar(vars, "MAINDIR", next.c_str());
  return 1;
}

QEL_SETUP_EXPORT LONG GetOldDirByLetter(InstallerVars* vars) {
  char* list = static_cast<char*>(std::malloc(kListSize));
  if (list == nullptr) return 0;
  GetInstallerVar(vars, "OLDQELDIRS", list, kListSize);
  std::vector<std::string> lines;
  for (char* p = list; *p != '\0';) {
    size_t n = std::strcspn(p, "\r\n");
    if (n > 0) lines.emplace_back(p, n);
    p += n;
    while (*p == '\r' || *p == '\n') ++p;
  }
  std::free(list);
  unsigned char letter = static_cast<unsigned char>(Parameter(vars)[0]);
  size_t index = letter <= 'A' ? 0 : letter - 'A';
  // A letter past the last line names no folder: OLDDIR is left empty
  // rather than holding a folder that was not asked for.
  if (index >= lines.size()) {
    SetInstallerVar(vars, "OLDDIR", "");
    return 0;
  }
  SetInstallerVar(vars, "OLDDIR", lines[index].c_str());
  return 1;
}

QEL_SETUP_EXPORT LONG IsDirNotEmpty(InstallerVars* vars) {
  return CountFolderEntries(Parameter(vars)) > 0 ? 1 : 0;
}

QEL_SETUP_EXPORT LONG GetOldBuild(InstallerVars* vars) {
  SetupStore* store = OpenInstallationStore(Parameter(vars));
  if (store == nullptr) return 0;
  uint8_t super = 0, sub = 0;
  ReadBuild(store, &super, &sub);
  SetupStoreClose(store);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d", super, sub);
  SetInstallerVar(vars, "OLDBUILDSTR", text);
  return 1;
}
