// Encoding a picture through the encoder's exports, for the coder tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_util.h"
#include "ziqenc.h"

namespace ziqtest {

struct EncodedPicture {
  VY_STATUS status = 0;
  std::vector<uint8_t> stream;
};

// Encodes pic (8- or 24-bit, rows top-down) with the settings applied in
// order. prepare(handle), when given, sees the handle once the settings
// are in, before the input. inspect(handle, status, size), when given, sees
// the handle after the compression, whatever its status, before the handle
// is freed.
template <typename Prepare, typename Inspect>
EncodedPicture EncodePicture(const Picture& pic, const std::vector<std::string>& settings, Prepare prepare,
                             Inspect inspect) {
  EncodedPicture e;
  VyEHandle h = nullptr;
  VyEInitParams p{static_cast<uint16_t>(pic.height), static_cast<uint16_t>(pic.width), pic.bits,
                  pic.bits == 8 ? pic.palette.data() : nullptr};
  e.status = VyEInit(&h, &p);
  for (const std::string& s : settings)
    if (e.status == 0) e.status = VyESet(h, s.c_str());
  if (e.status == 0) prepare(h);
  const uint32_t rowBytes = pic.width * pic.bits / 8;
  if (e.status == 0)
    e.status = VyEInputImage(h, pic.rows.data(), static_cast<int16_t>(rowBytes), 0, static_cast<uint16_t>(pic.height));
  uint32_t size = 0;
  if (e.status == 0) e.status = VyEDoCompress(h, &size);
  if (e.status == 0) {
    e.stream.resize(size);
    e.status = VyEGetZIQStream(h, e.stream.data(), size);
  }
  if (h) {
    inspect(h, e.status, size);
    VyEFreeHandle(h);
  }
  return e;
}

template <typename Inspect>
EncodedPicture EncodePicture(const Picture& pic, const std::vector<std::string>& settings, Inspect inspect) {
  return EncodePicture(pic, settings, [](VyEHandle) {}, inspect);
}

inline EncodedPicture EncodePicture(const Picture& pic, const std::vector<std::string>& settings) {
  return EncodePicture(pic, settings, [](VyEHandle) {}, [](VyEHandle, VY_STATUS, uint32_t) {});
}

}  // namespace ziqtest
