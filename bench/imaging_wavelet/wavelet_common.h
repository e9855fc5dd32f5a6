// What the wavelet benchmarks share: encoding a picture with the wavelet
// coder, and decoding it through the decoder (the whole decoder where it
// takes wavelet streams, else its plane decoders).
#pragma once

#include <string>
#include <vector>

#include "decode_util.h"
#include "plane_decode.h"
#include "wavenc_util.h"

namespace wavbench {

using wavenc::Bytes;

inline wavenc::Encoded EncodeWavelet(const ziqtest::Picture& pic, int quality) {
  return wavenc::Encode(pic, {"EncodeType=WAVELET", "Quality=" + std::to_string(quality)});
}

// The picture as 24-bit pixels, blue, green, red, rows top-down.
inline Bytes PixelsOf(const ziqtest::Picture& pic) {
  if (pic.bits == 24) return pic.rows;
  Bytes out;
  for (uint8_t i : pic.rows) out.insert(out.end(), pic.palette.begin() + 4 * i, pic.palette.begin() + 4 * i + 3);
  return out;
}

// Decodes a stream to 24-bit pixels rows top-down; *how names the path.
inline bool DecodeToPixels(const Bytes& stream, Bytes* pixels, const char** how) {
  ziqtest::DecodeResult r = ziqtest::DecodeZiq(stream, 24);
  if (r.status == 0 && r.complete && r.image.bits == 24) {
    pixels->clear();
    for (uint32_t y = 0; y < r.image.height; ++y)
      pixels->insert(pixels->end(), r.image.Row(y), r.image.Row(y) + 3ull * r.image.width);
    *how = "decoder";
    return true;
  }
  wavenc::PlaneDecode d = wavenc::DecodePlanes(stream);
  if (d.status != 0) return false;
  *pixels = wavenc::PlanesToBgr(d);
  *how = "plane decoders";
  return true;
}

}  // namespace wavbench
