// What the parts of the set-up library share: the installer's variables,
// the library's module and strings, and a few folder helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "installer_vars.h"
#include "windows.h"

#define QEL_SETUP_EXPORT extern "C" __attribute__((visibility("default")))

namespace qelsetup {

// Buffer sizes in which values are read: every value, and the folder list
// OLDQELDIRS and the two texts the scan writes.
constexpr size_t kValueSize = 260;
constexpr size_t kListSize = 4096;

// The module instance, taken when the library is loaded.
HINSTANCE Instance();

// The value of the variable name (at most 29 characters) into buffer (size
// bytes): 1 when it is defined and its value fits; otherwise an empty text
// and 0.
int GetInstallerVar(const InstallerVars* vars, const char* name, char* buffer, size_t size);
// Replaces the variable's value, or adds the variable in the next free slot.
// 0, storing nothing, when the block is full or the name or the value does
// not fit its slot.
int SetInstallerVar(InstallerVars* vars, const char* name, const char* value);
// The block's parameter text ("" when there is none).
const char* Parameter(const InstallerVars* vars);

// String id of the library's string table, in one 256-byte buffer that the
// next call overwrites; an empty text when missing.
const char* LoadText(UINT id);
// Moves window so that its centre is its owner's centre (the desktop's
// without one).
void CenterWindow(HWND window);

// String ids.
enum : UINT {
  IDS_DOWNLOAD = 4000,
  IDS_IDB = 4001,
  IDS_MBRFILES = 4002,
  IDS_ORGANIZE = 4003,
  IDS_MAIN_STORE = 4100,
  IDS_NEW_USER = 4200,
  IDS_USED_ON = 4300,
  IDS_NEVER_USED = 4301,
  IDS_PRINT_DOCUMENT = 4400,
  IDS_PRINT_FAILED = 4401,
  IDS_PAGE = 4402,
};

// Dialogs, their items and the animation's icons.
enum : WORD {
  IDD_SCAN = 101,
  IDD_PRINTING = 102,
  IDC_SCAN_ICON = 1000,
  IDC_PRINT_DOCUMENT = 1001,
  IDC_PRINT_PRINTER = 1002,
  IDC_PRINT_PORT = 1003,
  IDC_PRINT_PAGE = 1004,
  IDI_SCAN_FIRST = 101,
  IDI_SCAN_LAST = 108,
};

// "%s\%s" of folder and name when it fits in size bytes (MAX_PATH when 0).
bool JoinPath(std::string& out, const char* folder, const char* name, size_t size = MAX_PATH);
// The entries of a folder's listing whose names do not begin with ".",
// subfolders included but not descended.
uint32_t CountFolderEntries(const char* folder);
// Writes data over the existing file path from its start and cuts the file
// where the data ends, so that nothing of an earlier, longer text stays
// behind. The file is not created: false when it cannot be opened.
bool RewriteExistingFile(const char* path, const void* data, DWORD length);
// The decimal number a text begins with (digits only; 0 without).
uint64_t DecimalOf(const char* text);

// Records of the client's main store that the exports read or write.
enum : uint32_t {
  kGidBuild = 0x14000006,           // 20-0-6: byte 1 super build, byte 2 sub build
  kGidRevision = 0x14030024,        // 20-3-36: text
  kGidLastScreenName = 0x1403001A,  // 20-3-26: text
  kGidDownloadFolder = 0x1402000E,  // 20-2-14: text (a folder)
  kGidDownloadPath = 0x1400011B,    // 20-0-283: text (a folder)
};

struct SetupStore;
// Opens the main store of the installation in folder (its "idb" folder must
// exist and hold the file carrying the main store's id); null otherwise.
SetupStore* OpenInstallationStore(const char* folder);
// The record work behind the two store exports: 1 when the store (both
// stores) opened and, for the writing, no write whose failure counts failed.
int WriteNewRecords(InstallerVars* vars, const char* folder);
int CopyOldRecords(InstallerVars* vars, const char* newFolder, const char* oldFolder);
// Bytes 1 (super build) and 2 (sub build) of the store's GID_BUILD, 0 when
// missing.
void ReadBuild(SetupStore* store, uint8_t* super, uint8_t* sub);

}  // namespace qelsetup
