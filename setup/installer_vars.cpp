// The installer's variables, the library's module and strings, and the
// small helpers the exports share.
#include <cstdio>
#include <cstring>

#include "plat/dll_entry.h"
#include "setup_internal.h"

namespace {

HINSTANCE g_instance = nullptr;

BOOL WINAPI SetupDllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_instance = self;
  return TRUE;
}

// Names have at most 29 characters; within percent signs that is 31.
constexpr size_t kMaxName = 29;

bool BlockUsable(const InstallerVars* vars) {
  return vars != nullptr && vars->names != nullptr && vars->values != nullptr && vars->nameWidth > 0 &&
         vars->valueWidth > 0;
}

// The slot whose name is "%name%", or -1. A slot's name is read within its
// width only, whether or not the installer ended it with a zero.
long FindSlot(const InstallerVars* vars, const char* name) {
  char wanted[kMaxName + 3];
  size_t n = std::strlen(name);
  if (n > kMaxName) return -1;
  std::snprintf(wanted, sizeof wanted, "%%%s%%", name);
  size_t len = n + 2;
  uint32_t used = vars->used < vars->capacity ? vars->used : vars->capacity;
  for (uint32_t i = 0; i < used; ++i) {
    const char* slot = vars->names + static_cast<size_t>(i) * vars->nameWidth;
    if (strnlen(slot, vars->nameWidth) == len && std::memcmp(slot, wanted, len) == 0) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace

QEL_DLL_ENTRY(SetupDllMain)

namespace qelsetup {

HINSTANCE Instance() { return g_instance; }

int GetInstallerVar(const InstallerVars* vars, const char* name, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  if (!BlockUsable(vars) || name == nullptr) return 0;
  long slot = FindSlot(vars, name);
  if (slot < 0) return 0;
  const char* value = vars->values + static_cast<size_t>(slot) * vars->valueWidth;
  size_t len = strnlen(value, vars->valueWidth);
  // A value longer than the buffer is refused whole rather than cut: a cut
  // folder or number would be taken for another one.
  if (len >= size) return 0;
  std::memcpy(buffer, value, len);
  buffer[len] = '\0';
  return 1;
}

int SetInstallerVar(InstallerVars* vars, const char* name, const char* value) {
  if (!BlockUsable(vars) || name == nullptr || value == nullptr) return 0;
  // Values and names that do not fit their slots are refused: copied whole
  // they would run into the next slot or past the block.
  size_t len = std::strlen(value);
  if (len >= vars->valueWidth) return 0;
  long slot = FindSlot(vars, name);
  if (slot < 0) {
    size_t n = std::strlen(name);
    if (n > kMaxName || n + 3 > vars->nameWidth || vars->used >= vars->capacity) return 0;
    slot = static_cast<long>(vars->used);
    char* nameSlot = vars->names + static_cast<size_t>(slot) * vars->nameWidth;
    std::snprintf(nameSlot, vars->nameWidth, "%%%s%%", name);
    vars->used++;
  }
  char* valueSlot = vars->values + static_cast<size_t>(slot) * vars->valueWidth;
  std::memcpy(valueSlot, value, len + 1);
  return 1;
}

const char* Parameter(const InstallerVars* vars) {
  return vars != nullptr && vars->parameter != nullptr ? vars->parameter : "";
}

const char* LoadText(UINT id) {
  static char text[256];
  if (LoadString(g_instance, id, text, sizeof text) <= 0) text[0] = '\0';
  return text;
}

void CenterWindow(HWND window) {
  HWND owner = GetWindow(window, GW_OWNER);
  RECT self, around;
  if (!GetWindowRect(window, &self)) return;
  if (owner == nullptr || !GetWindowRect(owner, &around)) GetWindowRect(GetDesktopWindow(), &around);
  int width = self.right - self.left, height = self.bottom - self.top;
  int x = (around.left + around.right) / 2 - width / 2;
  int y = (around.top + around.bottom) / 2 - height / 2;
  MoveWindow(window, x, y, width, height, FALSE);
}

bool JoinPath(std::string& out, const char* folder, const char* name, size_t size) {
  out = std::string(folder != nullptr ? folder : "") + "\\" + (name != nullptr ? name : "");
  return out.size() < size;
}

uint32_t CountFolderEntries(const char* folder) {
  std::string mask;
  if (!JoinPath(mask, folder, "*.*")) return 0;
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile(mask.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  uint32_t count = 0;
  do {
    if (found.cFileName[0] != '.') ++count;
  } while (FindNextFile(search, &found));
  FindClose(search);
  return count;
}

bool RewriteExistingFile(const char* path, const void* data, DWORD length) {
  HANDLE f = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = WriteFile(f, data, length, &put, nullptr) && put == length && SetEndOfFile(f);
  CloseHandle(f);
  return ok;
}

uint64_t DecimalOf(const char* text) {
  uint64_t v = 0;
  for (const char* p = text; p != nullptr && *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
  return v;
}

}  // namespace qelsetup
