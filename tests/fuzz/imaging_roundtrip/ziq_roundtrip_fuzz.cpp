// Every coder against every decoder: the input chooses an EncodeType, a
// quality, a size and a pixel depth, and supplies the pixels; the stream the
// encoder makes is decoded whole and in pieces, and then copies of it with a
// few bytes changed are decoded too. A sound stream must decode; a damaged
// one may fail, but never crash, hang or read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "global_memory.h"
#include "ziqdec.h"
#include "ziqenc.h"

namespace {

// Decodes the stream fed in pieces of the given size; the decoder's status.
VY_STATUS Decode(const std::vector<uint8_t>& s, uint32_t bits, uint32_t flags, uint32_t piece) {
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = bits;
  p.flags = flags;
  HGLOBAL h = nullptr;
  VY_STATUS st = VyInitDecompress(&h, &p);
  if (st != 0) return st;
  size_t pos = 0;
  for (int guard = 0; pos < s.size() && guard < 1000000; ++guard) {
    const uint32_t n = static_cast<uint32_t>(s.size() - pos < piece ? s.size() - pos : piece);
    uint32_t ready = 0;
    st = VyDecompressImageBlock(h, s.data() + pos, n, &ready);
    if (st != 0) break;
    VyDecompressInfo di{};
    di.size = sizeof(di);
    VyGetDecompressInfo(h, &di);
    if (di.imageComplete) break;
    if (di.bytesConsumed == 0 && !ready) pos += n;
    pos += di.bytesConsumed;
  }
  HGLOBAL dib = nullptr;
  VyGetImage(h, &dib);
  VyDecompressDone(h);
  ziq::GlobalBlockFree(dib);
  return st;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  const int type = data[0] % 9;
  const int quality = 1 + data[1] % 10;
  const uint16_t cols = static_cast<uint16_t>(8 + data[2] % 240);
  const uint16_t rows = static_cast<uint16_t>(8 + data[3] % 160);
  const uint32_t bits = (data[4] & 1) ? 24 : 8;
  const uint32_t mutations = data[5] % 8;
  const uint32_t outBits = (data[6] & 3) == 0 ? 8 : (data[6] & 3) == 1 ? 16 : 24;
  const uint32_t flags = data[7] & 0x4F;  // dither, palette map, miniature, full, layers and preview
  const uint8_t* seed = data + 12;
  const size_t seedSize = size - 12;
  if (seedSize == 0) return 0;

  // The picture: the seed bytes repeated row after row, so that short
  // inputs still give flat areas and edges.
  const uint32_t rowBytes = cols * bits / 8;
  std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * rows);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = seed[(i / 3) % seedSize] + static_cast<uint8_t>(i % 3);
  std::vector<uint8_t> palette(1024);
  for (uint32_t i = 0; i < 256; ++i) {
    palette[4 * i] = static_cast<uint8_t>(i * 7);
    palette[4 * i + 1] = static_cast<uint8_t>(i * 13);
    palette[4 * i + 2] = static_cast<uint8_t>(255 - i);
  }

  VyEInitParams ip{rows, cols, bits, bits == 8 ? palette.data() : nullptr};
  VyEHandle h = nullptr;
  VY_STATUS st = VyEInit(&h, &ip);
  if (st == 0) st = VyESet(h, ("EncodeType=" + std::to_string(type)).c_str());
  if (st == 0) st = VyESet(h, ("Quality=" + std::to_string(quality)).c_str());
  if (st == 0) st = VyEInputImage(h, pixels.data(), static_cast<int16_t>(rowBytes), 0, rows);
  uint32_t streamSize = 0;
  if (st == 0) st = VyEDoCompress(h, &streamSize);
  std::vector<uint8_t> stream;
  if (st == 0) {
    stream.resize(streamSize);
    st = VyEGetZIQStream(h, stream.data(), streamSize);
  }
  if (h) VyEFreeHandle(h);
  if (st != 0 || stream.empty()) return 0;

  // What the encoder made must decode, whole and in pieces.
  if (Decode(stream, outBits, flags, static_cast<uint32_t>(stream.size())) != 0) __builtin_trap();
  if (Decode(stream, outBits, flags, 1 + data[8] % 61) != 0) __builtin_trap();

  // Damaged copies: a few bytes past the stream header changed.
  if (mutations == 0 || stream.size() <= 9) return 0;
  std::vector<uint8_t> bad = stream;
  for (uint32_t m = 0; m < mutations; ++m) {
    const uint8_t a = seed[(2 * m) % seedSize], b = seed[(2 * m + 1) % seedSize];
    const size_t at = 8 + (static_cast<size_t>(a) * 257 + b + data[9] * 65537u) % (bad.size() - 8);
    bad[at] ^= static_cast<uint8_t>(data[10] | 1);
  }
  Decode(bad, outBits, flags, 1 + data[11] % 97);
  return 0;
}
