// What the organizer's tests share: a private folder with its own Windows
// directory, host and Windows paths into it, whole-file reads and writes,
// and little-endian numbers out of file bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "qel/mem.h"
#include "vm_store.h"

namespace orgtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteHostFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
inline void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A folder of this test alone, removed afterwards; QEL_WINDIR points into it.
class TempFolder {
 public:
  TempFolder() {
    std::string base = testing::TempDir();
    std::string pattern = base + (base.empty() || base.back() != '/' ? "/" : "") + "orgXXXXXX";
    const char* made = mkdtemp(pattern.data());
    host_ = made != nullptr ? made : "/tmp";
    std::filesystem::create_directories(host_ + "/WINDOWS");
    setenv("QEL_WINDIR", (host_ + "/WINDOWS").c_str(), 1);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(host_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Host(const std::string& name = "") const { return name.empty() ? host_ : host_ + "/" + name; }
  // The Windows form, "C:\tmp\...\name".
  std::string Win(const std::string& name = "") const {
    std::string w = "C:" + Host(name);
    for (char& c : w) {
      if (c == '/') c = '\\';
    }
    return w;
  }

 private:
  std::string host_;
};

// Every item of the store file at winPath below limit: number -> bytes, and
// the master item's low byte under 0.
inline std::map<uint32_t, Bytes> ReadStoreItems(const std::string& winPath, uint32_t limit) {
  std::map<uint32_t, Bytes> out;
  VmStore* s = VMOpenFile(winPath.c_str());
  if (s == nullptr) return out;
  out[0] = Bytes{static_cast<uint8_t>(VMGetMasterItem(s))};
  for (uint32_t i = 1; i < limit; ++i) {
    uint32_t length = 0;
    uint8_t* data = static_cast<uint8_t*>(VMRead(s, i, nullptr, &length));
    if (data == nullptr) continue;
    out[i] = Bytes(data, data + length);
    Mem_Free2(data);
  }
  VMCloseFile(s);
  return out;
}

// Runs the independent store reader (vm_reader.py) with args; its output
// and exit status.
struct ReaderResult {
  int status;
  std::string output;
};
inline ReaderResult RunReader(const std::string& args) {
  std::string command = std::string("python3 ") + QEL_SOURCE_DIR + "/tests/organizer/vm_reader.py " + args + " 2>&1";
  ReaderResult r{-1, ""};
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  int rc = pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

// Checks every file of a folder with the reader; the faults found.
inline std::string ReaderFaults(const std::string& hostFolder) {
  std::string files;
  for (const auto& e : std::filesystem::directory_iterator(hostFolder)) files += " '" + e.path().string() + "'";
  if (files.empty()) return "";
  ReaderResult r = RunReader("check" + files);
  return r.status == 0 ? "" : r.output;
}

}  // namespace orgtest
