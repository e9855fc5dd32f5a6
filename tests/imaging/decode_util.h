// Decoding a whole stream through the decoder's exports into a DIB, for the
// round-trip tests of the coders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "global_memory.h"
#include "ziqdec.h"

namespace ziqtest {

struct DecodedDib {
  uint32_t width = 0, height = 0, bits = 0;
  std::vector<uint8_t> table;   // B,G,R,0 entries
  std::vector<uint8_t> pixels;  // bottom-up rows at the DIB stride
  uint32_t Stride() const { return ((width * bits + 31) / 32) * 4; }
  const uint8_t* Row(uint32_t y) const { return pixels.data() + static_cast<size_t>(height - 1 - y) * Stride(); }
};

inline uint32_t DibU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

inline DecodedDib ReadDecodedDib(HGLOBAL h) {
  DecodedDib d;
  const uint8_t* p = static_cast<const uint8_t*>(h);
  d.width = DibU32(p + 4);
  d.height = DibU32(p + 8);
  d.bits = p[14] | p[15] << 8;
  const uint32_t entries = d.bits <= 8 ? 1u << d.bits : 0;
  d.table.assign(p + 40, p + 40 + 4 * entries);
  d.pixels.assign(p + 40 + 4 * entries, p + 40 + 4 * entries + static_cast<size_t>(d.Stride()) * d.height);
  return d;
}

struct DecodeResult {
  VY_STATUS status = 0;
  bool complete = false;
  DecodedDib image;
  DecodedDib mask;
  bool hasMask = false;
};

// Feeds the stream in pieces of at most step bytes.
inline DecodeResult DecodeZiq(const std::vector<uint8_t>& stream, uint32_t outputBits, uint32_t flags = 0,
                              uint32_t step = 1u << 30, uint32_t background = 0) {
  DecodeResult r;
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = outputBits;
  p.flags = flags;
  p.background = background;
  HGLOBAL h = nullptr;
  r.status = VyInitDecompress(&h, &p);
  if (r.status != 0) return r;
  size_t pos = 0;
  while (pos < stream.size()) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(step, stream.size() - pos));
    uint32_t ready = 0;
    r.status = VyDecompressImageBlock(h, stream.data() + pos, n, &ready);
    if (r.status != 0) break;
    VyDecompressInfo info{};
    info.size = sizeof(info);
    VyGetDecompressInfo(h, &info);
    pos += info.bytesConsumed;
    if (info.imageComplete) {
      r.complete = true;
      break;
    }
  }
  HGLOBAL dib = nullptr, mask = nullptr;
  if (VyGetImage(h, &dib) == 0 && dib) {
    r.image = ReadDecodedDib(dib);
    ziq::GlobalBlockFree(dib);
  }
  if (VyGetMask(h, &mask) == 0 && mask) {
    r.mask = ReadDecodedDib(mask);
    r.hasMask = true;
    ziq::GlobalBlockFree(mask);
  }
  VyDecompressDone(h);
  return r;
}

// Feeds the stream to an open decoder in pieces of at most step bytes (0:
// the rest at once), and on with empty calls while the decoder has rows to
// give, until the image is complete or a call fails; afterCall(ready,
// complete) runs after every call. Whether the image completed.
template <class AfterCall>
bool FeedZiq(HGLOBAL h, const std::vector<uint8_t>& stream, size_t step, AfterCall&& afterCall) {
  size_t pos = 0;
  bool complete = false;
  for (int calls = 0; calls < 1000000 && !complete; ++calls) {
    const size_t n = step ? std::min<size_t>(step, stream.size() - pos) : stream.size() - pos;
    uint32_t ready = 0;
    if (VyDecompressImageBlock(h, stream.data() + pos, static_cast<uint32_t>(n), &ready) != 0) break;
    VyDecompressInfo info{};
    info.size = sizeof(info);
    VyGetDecompressInfo(h, &info);
    pos += info.bytesConsumed;
    complete = info.imageComplete != 0;
    afterCall(ready, complete);
    if (n == 0 && !ready) break;
  }
  return complete;
}

// The payloads of every segment of one type in a stream (after its 8-byte
// header), in stream order.
inline std::vector<std::vector<uint8_t>> ZiqSegments(const std::vector<uint8_t>& s, uint32_t wanted) {
  std::vector<std::vector<uint8_t>> out;
  size_t i = 8;
  while (i + 1 < s.size()) {
    uint32_t type, length, tag;
    if (s[i] >= 0xC0) {
      type = s[i] & 0x3F, length = 0, tag = 1;
    } else if (s[i] >= 0x80) {
      type = s[i + 1] & 0x1F, length = (s[i] & 0x3F) | (s[i + 1] >> 5) << 6, tag = 2;
    } else {
      if (i + 2 >= s.size()) break;
      const uint32_t v = s[i] + 128u * s[i + 1];
      if (v == 0) break;
      type = s[i + 2], length = v - 1, tag = 3;
    }
    if (i + tag + length > s.size()) break;
    if (type == wanted)
      out.emplace_back(s.begin() + static_cast<long>(i + tag), s.begin() + static_cast<long>(i + tag + length));
    i += tag + length;
  }
  return out;
}

}  // namespace ziqtest
