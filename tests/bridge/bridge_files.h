// Files for the bridge tests: a scratch folder of the test's own, Windows
// forms of its paths, shell commands and checksums.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bridgetest {

// "C:\..." for a host path.
inline std::string WinPath(const std::string& host) {
  std::string win = "C:" + host;
  for (char& c : win) {
    if (c == '/') c = '\\';
  }
  return win;
}

// Runs a shell command; what it prints (both streams) and its status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int rc = pclose(p);
  if (status != nullptr) *status = rc;
  return out;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder below the test's temporary folder, made empty.
inline std::string Scratch(const std::string& name) {
  std::string base = ::testing::TempDir();
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string dir = base + name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir;
}

// Bytes that compress, of a given size, varied by seed.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(i % 97 < 60 ? 'a' + (i / 7 + seed) % 26 : (x >> 16) & 0xFF);
  }
  return s;
}

}  // namespace bridgetest
