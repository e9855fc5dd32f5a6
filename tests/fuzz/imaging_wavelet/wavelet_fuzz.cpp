// Fuzzes the wavelet decoder through the decoder's exports. The input is
// read as a small image header and a list of chunks; most chunks are built
// in the chunk format with their symbol pieces packed by the lossless
// coder, so that mutations reach the symbol decoding and the synthesis, and
// some go in as raw bytes. An input that starts like a ZIQ stream ("VY")
// is decoded as it is, so that streams of the coder can seed the run.
#include <cstddef>
#include <cstdint>

#include "decode_util.h"
#include "wavdec_util.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t U8() { return pos < size ? data[pos++] : 0; }
  wavdec::Bytes Take(size_t n) {
    if (n > size - pos) n = size - pos;
    wavdec::Bytes b(data + pos, data + pos + n);
    pos += n;
    return b;
  }
};

wavdec::Bytes PackOrEmpty(const wavdec::Bytes& symbols) {
  return symbols.empty() ? wavdec::Bytes{} : wavdec::Pack(symbols);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  if (data[0] == 'V' && data[1] == 'Y') {
    ziqtest::DecodeZiq(std::vector<uint8_t>(data, data + size), 24, 0, 1u << 30);
    ziqtest::DecodeZiq(std::vector<uint8_t>(data, data + size), 24, VY_DECODE_ONE_BLOCK, 1u << 30);
    return 0;
  }
  Input in{data, size};
  const uint8_t planeFlags = in.U8();
  const uint32_t W = 1 + in.U8() % 160;
  const uint32_t H = 1 + in.U8() % 160;
  const uint8_t mode = in.U8();
  std::vector<wavdec::Bytes> chunks;
  while (in.pos < in.size && chunks.size() < 120) {
    const uint8_t kind = in.U8();
    const uint32_t rows = in.U8();
    wavdec::Bytes raw = in.Take(in.U8());
    const size_t third = raw.size() / 3;
    const wavdec::Bytes a(raw.begin(), raw.begin() + third), b(raw.begin() + third, raw.begin() + 2 * third),
        c(raw.begin() + 2 * third, raw.end());
    const uint32_t steps[3] = {1u + kind, 3u + rows, 7};
    switch (kind % 5) {
      case 0:
        chunks.push_back(raw);
        break;
      case 1:
        chunks.push_back(wavdec::LLFirstChunk(rows, static_cast<int16_t>(kind << 6), 1 + (kind >> 3),
                                              PackOrEmpty(raw)));
        break;
      case 2:
        chunks.push_back(wavdec::LevelChunk(rows, true, kind, steps, PackOrEmpty(a), PackOrEmpty(b), PackOrEmpty(c)));
        break;
      case 3:
        chunks.push_back(wavdec::LevelChunk(rows, false, 0, steps, PackOrEmpty(a), PackOrEmpty(b), PackOrEmpty(c)));
        break;
      default:
        chunks.push_back(wavdec::Bytes{0});
        break;
    }
  }
  const wavdec::Bytes stream = wavdec::Stream(wavdec::HeaderPayload(planeFlags, W, H), chunks);
  static const uint32_t kBits[4] = {24, 8, 32, 4};
  const uint32_t flags = (mode & 1) ? VY_DECODE_ONE_BLOCK : 0;
  const uint32_t step = (mode & 2) ? 1u + (mode >> 3) : (1u << 30);
  ziqtest::DecodeZiq(stream, kBits[(mode >> 2) & 3], flags, step);
  return 0;
}
