// Opening files in windows: whether a browser document object shows a
// file's type, read from the registry of file types.
#include <cstring>
#include <string>

#include "menu_internal.h"

namespace display {

uint32_t BrowserShowsFileType(const char* path) {
  if (path == nullptr) return 0;
  // The extension of the file name itself: a dot in a folder name does not
  // count.
  const char* name = path;
  for (const char* p = path; *p != 0; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || dot[1] == 0) return 0;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, dot, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  char className[257] = "";
  DWORD size = sizeof className - 1, type = 0;
  const LONG got = RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(className), &size);
  RegCloseKey(key);
  if (got != ERROR_SUCCESS || type != REG_SZ || className[0] == 0) return 0;
  className[sizeof className - 1] = 0;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, className, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD flags = 0;
  size = sizeof flags;
  if (RegQueryValueEx(key, "BrowserFlags", nullptr, &type, reinterpret_cast<LPBYTE>(&flags), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    flags = 0;
  RegCloseKey(key);
  if (flags != 0) return 0;
  const std::string docObject = std::string(className) + "\\DocObject";
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, docObject.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  RegCloseKey(key);
  return 1;
}

}  // namespace display
