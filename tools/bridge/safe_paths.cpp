// Folders and names: which names from the host or from stored records may
// be joined below a folder, joining them, and whether a path stays inside a
// folder.
#include <cstring>

#include "bridge_internal.h"

namespace qelbridge {

bool IsPlainRelative(const std::string& name, bool allowEmpty) {
  if (name.empty()) return allowEmpty;
  if (name.size() >= MAX_PATH) return false;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : '\\';
    if (c == '\\' || c == '/') {
      // No empty part (a root, "a\\b" or a trailing separator), no "." or
      // "..", and no name of dots and blanks, which Windows reads as one.
      if (part.empty() || part.find_first_not_of(". ") == std::string::npos) return false;
      part.clear();
      continue;
    }
    if (c < 0x20 || strchr(":*?\"<>|", c) != nullptr) return false;
    part += static_cast<char>(c);
  }
  return true;
}

std::string Join(const std::string& folder, const std::string& name) {
  std::string path = folder;
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (!name.empty()) path += "\\" + name;
  if (path.size() >= MAX_PATH) return "";
  return path;
}

namespace {

std::string Full(const std::string& path) {
  char full[MAX_PATH] = {};
  if (path.empty() || GetFullPathName(path.c_str(), sizeof full, full, nullptr) == 0) return "";
  std::string s = full;
  while (s.size() > 3 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

}  // namespace

bool IsInside(const std::string& path, const std::string& folder) {
  const std::string p = Full(path), f = Full(folder);
  if (p.empty() || f.empty() || p.size() < f.size()) return false;
  if (lstrcmpi(p.substr(0, f.size()).c_str(), f.c_str()) != 0) return false;
  return p.size() == f.size() || p[f.size()] == '\\' || f.back() == '\\';
}

std::string WindowsFolder() {
  char dir[MAX_PATH] = {};
  GetWindowsDirectory(dir, sizeof dir);
  return dir;
}

std::string SystemFolder() {
  char dir[MAX_PATH] = {};
  GetSystemDirectory(dir, sizeof dir);
  return dir;
}

}  // namespace qelbridge
