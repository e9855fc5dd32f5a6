// Helpers of the display tests for independent peers: running a command and
// reading what it prints, and BMP files as packed DIBs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "windows.h"

namespace peer {

// Runs the command in a shell; its standard output, and its exit status.
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status != nullptr) *status = rc;
  return out;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The packed DIB of a BMP file: everything after its 14-byte file header.
inline std::vector<uint8_t> DibOfBmp(const std::string& path) {
  std::vector<uint8_t> file = ReadFile(path);
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return {};
  return std::vector<uint8_t>(file.begin() + 14, file.end());
}

// Bytes before a packed DIB's pixels.
inline size_t DibPrefix(const BITMAPINFOHEADER* h) {
  size_t colors = h->biClrUsed;
  if (colors == 0 && h->biBitCount <= 8) colors = size_t(1) << h->biBitCount;
  size_t prefix = h->biSize + colors * 4;
  if (h->biCompression == BI_BITFIELDS && h->biSize == 40) prefix += 12;
  return prefix;
}

inline size_t DibBytes(const BITMAPINFOHEADER* h) {
  const size_t rows = size_t(h->biHeight < 0 ? -h->biHeight : h->biHeight);
  return DibPrefix(h) + ((size_t(h->biWidth) * h->biBitCount + 31) / 32) * 4 * rows;
}

// Writes a packed DIB as a BMP file.
inline void WriteBmp(const std::string& path, const BITMAPINFOHEADER* h) {
  const size_t size = 14 + DibBytes(h);
  std::vector<uint8_t> file(14);
  file[0] = 'B', file[1] = 'M';
  const uint32_t total = uint32_t(size), offset = uint32_t(14 + DibPrefix(h));
  std::memcpy(&file[2], &total, 4);
  std::memcpy(&file[10], &offset, 4);
  const auto* bytes = reinterpret_cast<const uint8_t*>(h);
  file.insert(file.end(), bytes, bytes + DibBytes(h));
  WriteFile(path, file.data(), file.size());
}

}  // namespace peer
