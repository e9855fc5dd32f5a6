// Converts arbitrary bytes as a standard MIDI file: a damaged file ends
// with a status, and a converted one makes a stream that can be copied out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ziqmake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 18)) return 0;
  std::vector<uint8_t> buf(data, data + size);
  VymContext* c = nullptr;
  if (VymOpenMIDI(&c, buf.data(), static_cast<uint32_t>(buf.size()), nullptr) != 0) return 0;
  uint32_t bytes = 0;
  if (VymCompress(c, &bytes) == 0) {
    std::vector<uint8_t> out(bytes);
    uint32_t copied = 0;
    VymGetZIQ(c, out.data(), bytes, &copied);
  }
  VymClose(c);
  return 0;
}
