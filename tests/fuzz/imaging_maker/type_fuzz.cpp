// Classifies arbitrary bytes: every reader the maker asks (the sound
// library's scan and header readers, the decoder's image information, the
// MIDI header walk and the PICT check) must answer without reading past
// the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ziqmake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  std::vector<uint8_t> buf(data, data + size);
  uint32_t kind = 0;
  VymGetType(buf.data(), static_cast<uint32_t>(buf.size()), &kind);
  return 0;
}
