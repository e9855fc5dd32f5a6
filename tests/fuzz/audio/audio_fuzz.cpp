// Feeds arbitrary bytes to every parser of the audio stand-ins. The first
// byte chooses the decoder's output format and its buffer size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ziqsndenc.h"
#include "ziqsound.h"
#include "ziqtune.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  ++data;
  --size;
  const uint32_t len = static_cast<uint32_t>(size);

  static const uint32_t kRates[3] = {8000, 11025, 22050};
  VyAPCMOpenParams p{sizeof(VyAPCMOpenParams), nullptr, (choice & 1) ? 16u : 8u, kRates[(choice >> 1) % 3]};
  VyAPCMHandle h = nullptr;
  if (VyAPCMOpen(&p, &h) == 0) {
    std::vector<uint8_t> out(1 + (choice >> 3) * 97);
    uint32_t at = 0;
    for (int calls = 0; at < len; ++calls) {
      uint32_t produced = 0, consumed = 0;
      const int32_t r = VyAPCMDecode(h, data + at, len - at, out.data(), static_cast<uint32_t>(out.size()),
                                     &produced, &consumed);
      if (r != 0 && r != VYAPCM_GO_ON) break;
      if (produced == 0 && consumed == 0) __builtin_trap();  // the decoder must always make progress
      at += consumed;
    }
    VyAPCMClose(h);
  }

  uint32_t estimate = 0;
  if (len > 0 && VyMDEstimateMidSize(len, &estimate) == 0 && estimate < (64u << 20)) {
    std::vector<uint8_t> mid(estimate);
    uint32_t written = 0;
    VyMDZiqToMid(data, len, mid.data(), estimate, &written);
  }

  VyWaveFormat f{};
  uint32_t header = 0;
  VyAEReadWAVHeader(data, len, &header, &f, sizeof(f));
  VyAEReadAIFFHeader(data, len, &header, &f, sizeof(f));
  VyAEScanRecord scan{};
  VyAEScanZIQStream(data, len, &scan, sizeof(scan));
  VyAEMixSettings settings{10700, 5000, 0, 1, 0, 0, 2, 0, {0, 0, 0, 0}};
  std::vector<uint8_t> mixed(2 * size + 1024);
  uint32_t mixedSize = 0;
  VyAEMix(&settings, sizeof(settings), data, len, data, len, data, len, mixed.data(),
          static_cast<uint32_t>(mixed.size()), &mixedSize);
  return 0;
}
