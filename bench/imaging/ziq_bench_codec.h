// What the ratio benchmarks share on our side: encoding a photo with one of
// the coders, and decoding a stream through the decoder's exports to a
// 24-bit bitmap, whole or in pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_photos.h"
#include "global_memory.h"
#include "ziqdec.h"
#include "ziqenc.h"

namespace ziqbench {

// coder: an EncodeType word; quality: a "Key=Value" setting. Empty on failure.
inline std::vector<uint8_t> Encode(const benchphotos::Photo& p, const char* coder, const char* quality) {
  std::vector<uint8_t> out;
  VyEHandle h = nullptr;
  VyEInitParams params{static_cast<uint16_t>(p.height), static_cast<uint16_t>(p.width), 24, nullptr};
  uint32_t size = 0;
  if (VyEInit(&h, &params) == 0 && VyESet(h, (std::string("EncodeType=") + coder).c_str()) == 0 &&
      VyESet(h, quality) == 0 &&
      VyEInputImage(h, p.bgr.data(), static_cast<int16_t>(p.width * 3), 0, static_cast<uint16_t>(p.height)) == 0 &&
      VyEDoCompress(h, &size) == 0) {
    out.resize(size);
    if (VyEGetZIQStream(h, out.data(), size) != 0) out.clear();
  }
  if (h) VyEFreeHandle(h);
  return out;
}

// Decodes with the decode flags given, feeding pieces of `piece` bytes (0:
// the whole stream in one feed); takes the bitmap and frees it.
__attribute__((noinline)) inline bool Decode(const std::vector<uint8_t>& stream, uint32_t flags, size_t piece) {
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = 24;
  p.flags = flags;
  HGLOBAL h = nullptr;
  if (VyInitDecompress(&h, &p) != 0) return false;
  VY_STATUS st = 0;
  VyDecompressInfo info{};
  for (size_t pos = 0; st == 0 && !info.imageComplete && pos < stream.size();) {
    const size_t n = piece ? std::min(piece, stream.size() - pos) : stream.size() - pos;
    uint32_t ready = 0;
    st = VyDecompressImageBlock(h, stream.data() + pos, static_cast<uint32_t>(n), &ready);
    info.size = sizeof(info);
    VyGetDecompressInfo(h, &info);
    pos += info.bytesConsumed;
  }
  HGLOBAL dib = nullptr;
  VyGetImage(h, &dib);
  VyDecompressDone(h);
  ziq::GlobalBlockFree(dib);
  return st == 0 && info.imageComplete;
}

}  // namespace ziqbench
