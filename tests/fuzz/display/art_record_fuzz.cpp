// Picture records as the host stores them: the record is checked against
// its real length, its data decoded whole or refused; nothing is read past
// the record and nothing leaks.
#include <cstddef>
#include <cstdint>

#include "art_decode.h"
#include "qel/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const uint8_t* picture = nullptr;
  uint32_t length = 0;
  if (!qelviewutil::ArtData(data, static_cast<uint32_t>(size), &picture, &length)) return 0;
  if (picture < data || picture + length > data + size) __builtin_trap();
  PackedDib* image = nullptr;
  PackedDib* mask = nullptr;
  if (qelviewutil::ArtDecode(picture, length, &image, &mask)) {
    if (image == nullptr) __builtin_trap();
    Mem_EasyFree2(image);
    if (mask) Mem_EasyFree2(mask);
  } else if (image != nullptr || mask != nullptr) {
    __builtin_trap();
  }
  return 0;
}
