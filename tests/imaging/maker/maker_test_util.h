// Helpers of the maker tests: files made by the independent peers
// (ImageMagick, sox, Python), packed DIBs, and decoding through Ziqdec.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "global_memory.h"
#include "maker_internal.h"
#include "test_util.h"
#include "ziqmake.h"

namespace makertest {

using Bytes = std::vector<uint8_t>;

// A scratch folder of the test process, removed when the process ends.
struct Scratch {
  std::string dir;
  Scratch() {
    dir = std::filesystem::temp_directory_path().string() + "/maker_test_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
inline std::string ScratchDir() {
  static Scratch scratch;
  return scratch.dir;
}

inline bool Shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

inline void WriteFile(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// ImageMagick's reading of an image file as 8-bit RGB triples.
inline Bytes MagickRgb(const std::string& path) {
  const std::string out = path + ".rgb";
  if (!Shell("/usr/bin/convert '" + path + "' -depth 8 rgb:'" + out + "'")) return {};
  return ziqtest::ReadFile(out);
}

inline uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A packed DIB's pixels as top-down RGB triples (8 bits or fewer through
// the colour table, 24 bits blue, green, red).
inline Bytes DibRgb(const uint8_t* dib, uint32_t* width = nullptr, uint32_t* height = nullptr) {
  const uint32_t w = U32(dib + 4);
  const int32_t hs = static_cast<int32_t>(U32(dib + 8));
  const uint32_t h = hs < 0 ? -hs : hs;
  const uint32_t bits = U16(dib + 14);
  uint32_t entries = U32(dib + 32);
  if (entries == 0 && bits <= 8) entries = 1u << bits;
  const uint8_t* table = dib + 40;
  const uint8_t* pixels = table + 4 * entries;
  const uint32_t stride = ((w * bits + 31) / 32) * 4;
  Bytes rgb;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(hs < 0 ? y : h - 1 - y) * stride;
    for (uint32_t x = 0; x < w; ++x) {
      if (bits <= 8) {
        const uint32_t i = (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
        rgb.insert(rgb.end(), {table[4 * i + 2], table[4 * i + 1], table[4 * i]});
      } else {
        const uint8_t* p = row + x * (bits / 8);
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
      }
    }
  }
  if (width) *width = w;
  if (height) *height = h;
  return rgb;
}

// Exports data to a DIB of the given bits through the maker; empty on failure.
inline Bytes ExportDib(const Bytes& data, uint32_t bits, VYM_STATUS* status = nullptr) {
  VymExportParams p{};
  p.size = sizeof p;
  p.imageBits = bits;
  VymContext* c = nullptr;
  VYM_STATUS st = VymOpenExport(&c, data.data(), static_cast<uint32_t>(data.size()), VYM_KIND_DIB, &p);
  HGLOBAL out = nullptr;
  uint32_t size = 0;
  if (st == 0) st = VymExport(c, &out, &size);
  VymClose(c);
  if (status) *status = st;
  if (st != 0) return {};
  Bytes dib(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
  ziq::GlobalBlockFree(out);
  return dib;
}

// Mean absolute difference of two equal-length byte vectors.
inline double MeanError(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return sum / a.size();
}

// Makes a ZIQ stream from data through the maker's road; unless graphic8 is
// false the coder is the graphic coder of 8 bits, whatever the options
// chose, so that a test sees the maker's work under one known coder.
// Empty on failure with *status set.
inline Bytes MakeZiq(const Bytes& data, uint32_t kind, VymImageOptions* options, VYM_STATUS* status,
                     uint32_t* reported = nullptr, bool graphic8 = true) {
  VymContext* c = nullptr;
  VYM_STATUS st = VymOpenImage(&c, data.data(), static_cast<uint32_t>(data.size()), kind, options);
  if (st == 0 && graphic8) st = VyESet(static_cast<VyEHandle>(c->handle), "EncodeType=Graphic8") == 0 ? VYM_STATUS{0} : VYM_ENCODER_FAILED;
  uint32_t size = 0;
  if (st == 0) st = VymCompress(c, &size);
  Bytes out(size);
  uint32_t copied = 0;
  if (st == 0) st = VymGetZIQ(c, out.data(), size, &copied);
  VymClose(c);
  if (status) *status = st;
  if (reported) *reported = size;
  if (st != 0) return {};
  out.resize(copied);
  return out;
}

}  // namespace makertest
