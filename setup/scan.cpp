// ScanForQEL: earlier installations of the client on the fixed drives, found
// while the scan dialog shows its animation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "setup_internal.h"
#include "setup_store.h"

using namespace qelsetup;

namespace {

// An earlier installation the scan lists.
struct OldInstallation {
  std::string folder;
  std::string version;
  uint32_t modified;  // the main store's data file, seconds since 1970; 0 unknown
};

// The animation: icons 101 to 108 and back.
const WORD kFrames[] = {101, 102, 103, 104, 105, 106, 107, 108, 107, 106, 105, 104, 103, 102};
constexpr UINT kNextFrameMessage = WM_USER + 100;
constexpr DWORD kFrameMs = 81;
constexpr UINT_PTR kStartTimer = 1;

// State kept for the library's life: the best build seen by any scan (never
// reset), and the scan under way.
uint32_t g_bestBuild = 0;
struct Scan {
  InstallerVars* vars = nullptr;
  HWND dialog = nullptr;
  size_t frame = 0;
  DWORD lastFrame = 0;
  HICON icon = nullptr;
  std::vector<OldInstallation> found;
} g_scan;

void ShowFrame(HWND dialog) {
  HICON next = LoadIcon(Instance(), MAKEINTRESOURCE(kFrames[g_scan.frame]));
  HICON old = reinterpret_cast<HICON>(SendDlgItemMessage(dialog, IDC_SCAN_ICON, STM_SETICON, reinterpret_cast<WPARAM>(next), 0));
  if (old != nullptr && old != next) DestroyIcon(old);
  g_scan.icon = next;
  InvalidateRect(GetDlgItem(dialog, IDC_SCAN_ICON), nullptr, TRUE);
  UpdateWindow(GetDlgItem(dialog, IDC_SCAN_ICON));
}

// Keeps the installer's window answering and the animation moving.
void ScanPump() {
  HWND owner = g_scan.vars != nullptr ? g_scan.vars->mainWindow : nullptr;
  MSG msg;
  while (owner != nullptr && PeekMessage(&msg, owner, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (GetTickCount() - g_scan.lastFrame >= kFrameMs) {
    SendMessage(g_scan.dialog, kNextFrameMessage, 0, 0);
    g_scan.lastFrame = GetTickCount();
  }
}

// -1 for an installation older than the installer, 1 for a newer one; at the
// same version 0 when SAMEBUILDS names its build and its revision begins as
// the installer's does, else -1.
int CompareWithInstaller(const InstallerVars* vars, uint32_t version, uint8_t super, uint8_t sub,
                         const char* revision) {
  char text[kValueSize];
  GetInstallerVar(vars, "VERSION", text, sizeof text);
  uint32_t installer = VersionNumber(text);
  if (version < installer) return -1;
  if (version > installer) return 1;
  char wanted[kValueSize];
  GetInstallerVar(vars, "REVISION", wanted, sizeof wanted);
  GetInstallerVar(vars, "SAMEBUILDS", text, sizeof text);
  for (const char* item = text; *item != '\0';) {
    const char* p = item;
    while (*p == ' ') ++p;
    uint8_t x = static_cast<uint8_t>(DecimalOf(p));
    const char* dot = std::strchr(p, '.');
    const char* comma = std::strchr(p, ',');
    uint8_t y = dot != nullptr && (comma == nullptr || dot < comma) ? static_cast<uint8_t>(DecimalOf(dot + 1)) : 0;
    if (x == super && y == sub && revision[0] == wanted[0]) return 0;
    if (comma == nullptr) break;
    item = comma + 1;
  }
  return -1;
}

// "WIN32" or "WIN16" for the client's program in folder, null when there is
// none: "qelmain.exe" whose header at the offset in its bytes 60 to 63 is
// "PE" or "NE", or this client's program "Qelmain", a 64-bit ELF file.
const char* ProgramKind(const std::string& folder) {
  std::string path;
  uint8_t head[64] = {};
  DWORD got = 0;
  if (JoinPath(path, folder.c_str(), "qelmain.exe")) {
    HANDLE f = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      const char* kind = nullptr;
      if (ReadFile(f, head, sizeof head, &got, nullptr) && got == sizeof head) {
        LONG at = static_cast<LONG>(head[60] | head[61] << 8 | head[62] << 16 | static_cast<uint32_t>(head[63]) << 24);
        char sig[2] = {};
        if (at >= 0 && SetFilePointer(f, at, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
            ReadFile(f, sig, 2, &got, nullptr) && got == 2) {
          if (sig[0] == 'P' && sig[1] == 'E') kind = "WIN32";
          if (sig[0] == 'N' && sig[1] == 'E') kind = "WIN16";
        }
      }
      CloseHandle(f);
      if (kind != nullptr) return kind;
    }
  }
  if (JoinPath(path, folder.c_str(), "Qelmain")) {
    HANDLE f = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      bool elf64 = ReadFile(f, head, 5, &got, nullptr) && got == 5 && std::memcmp(head, "\x7F" "ELF", 4) == 0 &&
                   head[4] == 2;
      CloseHandle(f);
      if (elf64) return "WIN32";
    }
  }
  return nullptr;
}

uint32_t ModifiedSeconds(const std::string& path) {
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  uint64_t ticks = static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32 | found.ftLastWriteTime.dwLowDateTime;
  constexpr uint64_t kEpoch = 116444736000000000ull;  // 1970 in 100 ns steps since 1601
  return ticks <= kEpoch ? 0 : static_cast<uint32_t>((ticks - kEpoch) / 10000000ull);
}

// Whether folder holds an installation of the client (its subfolders are
// then not scanned); records it as the latest and lists it as it deserves.
bool CheckInstallation(const std::string& folder) {
  SetupStore* store = OpenInstallationStore(folder.c_str());
  if (store == nullptr) return false;
  uint8_t super = 0, sub = 0;
  ReadBuild(store, &super, &sub);
  char version[32] = "", screenName[32] = "", revision[4] = "";
  SetupStoreReadText(version, store, kGidVersion, sizeof version);
  SetupStoreReadText(screenName, store, kGidLastScreenName, sizeof screenName);
  SetupStoreReadText(revision, store, kGidRevision, sizeof revision);
  std::string dataPath = store->dataPath;
  SetupStoreClose(store);
  if (super == 0 || sub == 0 || version[0] == '\0' || screenName[0] == '\0' ||
      std::strcmp(screenName, LoadText(IDS_NEW_USER)) == 0) {
    return false;
  }
  uint32_t number = VersionNumber(version);
  int comparison = CompareWithInstaller(g_scan.vars, number, super, sub, revision);
  const char* os = ProgramKind(folder);
  if (os == nullptr) return false;
  if (g_bestBuild < number || (g_bestBuild == number && comparison == 0)) {
    SetInstallerVar(g_scan.vars, "LATESTDIR", folder.c_str());
    SetInstallerVar(g_scan.vars, "LATESTCOMP", comparison > 0 ? "1" : comparison == 0 ? "0" : "-1");
    SetInstallerVar(g_scan.vars, "LATESTOS", os);
    g_bestBuild = number;
  }
  if (comparison <= 0) g_scan.found.push_back({folder, version, ModifiedSeconds(dataPath)});
  return true;
}

// A folder's entries as its listing gives them (a folder that cannot be
// read gives none).
struct Entry {
  std::string name;
  DWORD attributes;
};

bool ListFolder(const std::string& folder, std::vector<Entry>& entries) {
  std::string mask;
  if (!JoinPath(mask, folder.c_str(), "*.*")) return false;
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile(mask.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    entries.push_back({found.cFileName, found.dwFileAttributes});
  } while (FindNextFile(search, &found));
  FindClose(search);
  return true;
}

void ScanFolder(std::string folder) {
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  // The folder is listed once: its entries tell whether it has the "idb"
  // folder an installation needs (only then is it checked, which spares
  // a look-up in every other folder), and name the subfolders to scan.
  std::vector<Entry> entries;
  bool listed = ListFolder(folder, entries);
  const std::string storeFolder = LoadText(IDS_IDB);
  bool hasStoreFolder = false;
  for (const Entry& e : entries) {
    hasStoreFolder |= (e.attributes & FILE_ATTRIBUTE_DIRECTORY) && lstrcmpi(e.name.c_str(), storeFolder.c_str()) == 0;
  }
  if (hasStoreFolder && CheckInstallation(folder)) return;
  // A folder that cannot be read is passed over.
  if (!listed) return;
  for (const Entry& e : entries) {
    ScanPump();
    // Linked folders are never followed: a link can lead back up the tree
    // (the scan would not end) or out of the drive being scanned.
    if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY) || (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        e.name[0] == '.') {
      continue;
    }
    std::string path;
    if (!JoinPath(path, folder.c_str(), e.name.c_str())) continue;
    ScanPump();
    ScanFolder(path);
    ScanPump();
  }
}

void ScanDrives() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    char root[4] = {letter, ':', '\\', '\0'};
    if (GetDriveType(root) == DRIVE_FIXED) ScanFolder(root);
  }
}

std::string DescribeOldInstallation(const OldInstallation& old) {
  char text[kValueSize * 2 + 128];
  if (old.modified == 0) {
    std::snprintf(text, sizeof text, LoadText(IDS_NEVER_USED), old.version.c_str(), old.folder.c_str());
    return text;
  }
  uint64_t ticks = static_cast<uint64_t>(old.modified) * 10000000ull + 116444736000000000ull;
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}, local;
  SYSTEMTIME st{};
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &st);
  std::snprintf(text, sizeof text, LoadText(IDS_USED_ON), old.version.c_str(), old.folder.c_str(), st.wMonth,
                st.wDay, st.wYear % 100);
  return text;
}

// Appends line to a text of kListSize bytes with its zero, only whole: a
// list that is full stops at its last whole line.
void AppendLine(std::string& text, bool& full, const std::string& line) {
  if (full || text.size() + line.size() >= kListSize) {
    full = true;
    return;
  }
  text += line;
}

// Step 7: the count, and the two files, most recently used first.
void WriteResults() {
  char count[16];
  std::snprintf(count, sizeof count, "%d", static_cast<int>(g_scan.found.size()));
  SetInstallerVar(g_scan.vars, "NUMOLDQELS", count);
  std::string folders, descriptions;
  bool foldersFull = false, descriptionsFull = false;
  std::vector<OldInstallation>& list = g_scan.found;
  while (!list.empty()) {
    size_t newest = 0;
    for (size_t i = 1; i < list.size(); ++i) {
      if (list[i].modified > list[newest].modified) newest = i;
    }
    AppendLine(folders, foldersFull, list[newest].folder + "\r\n");
    AppendLine(descriptions, descriptionsFull, DescribeOldInstallation(list[newest]));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(newest));
  }
  char path[kValueSize];
  if (GetInstallerVar(g_scan.vars, "OLDQELDIRFILE", path, sizeof path)) {
    RewriteExistingFile(path, folders.c_str(), static_cast<DWORD>(folders.size() + 1));
  }
  if (GetInstallerVar(g_scan.vars, "OLDQELSTRFILE", path, sizeof path)) {
    RewriteExistingFile(path, descriptions.c_str(), static_cast<DWORD>(descriptions.size() + 1));
  }
}

INT_PTR CALLBACK ScanDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      CenterWindow(dialog);
      g_scan.dialog = dialog;
      g_scan.frame = 0;
      ShowFrame(dialog);
      g_scan.lastFrame = GetTickCount();
      SetTimer(dialog, kStartTimer, 100, nullptr);
      return TRUE;
    case WM_TIMER:
      if (wParam != kStartTimer) return FALSE;
      // The whole scan runs inside this one timer message.
      KillTimer(dialog, kStartTimer);
      ScanDrives();
      WriteResults();
      SendDlgItemMessage(dialog, IDC_SCAN_ICON, STM_SETICON, 0, 0);
      if (g_scan.icon != nullptr) DestroyIcon(g_scan.icon);
      g_scan.icon = nullptr;
      EndDialog(dialog, 1);
      return TRUE;
    case kNextFrameMessage:
      g_scan.frame = (g_scan.frame + 1) % (sizeof kFrames / sizeof kFrames[0]);
      ShowFrame(dialog);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

QEL_SETUP_EXPORT LONG ScanForQEL(InstallerVars* vars) {
  g_scan = Scan{};
  g_scan.vars = vars;
  INT_PTR result = DialogBoxParam(Instance(), MAKEINTRESOURCE(IDD_SCAN), vars != nullptr ? vars->mainWindow : nullptr,
                                  ScanDialogProc, reinterpret_cast<LPARAM>(vars));
  g_scan.found.clear();
  g_scan.vars = nullptr;
  return result == 1 ? 1 : 0;
}
