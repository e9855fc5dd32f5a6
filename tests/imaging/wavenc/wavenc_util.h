// Helpers of the wavelet coder tests: encoding a picture with chosen
// settings, the stream's segments, its chunks routed to their planes as a
// progressive decoder routes them, and PSNR.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "encode_util.h"
#include "encoder_handle.h"
#include "picture_util.h"
#include "ziq_container.h"
#include "ziqenc.h"

namespace wavenc {

using Bytes = std::vector<uint8_t>;

struct Encoded {
  VY_STATUS status = 0;
  Bytes stream;
  int32_t quality = -1;  // the handle's quality index after the compression
};

// Encodes pic (8- or 24-bit, rows top-down) with the settings in order.
inline Encoded Encode(const ziqtest::Picture& pic, const std::vector<std::string>& settings) {
  Encoded e;
  ziqtest::EncodedPicture r =
      ziqtest::EncodePicture(pic, settings, [&e](VyEHandle h, VY_STATUS, uint32_t) { e.quality = h->quality; });
  e.status = r.status;
  e.stream = std::move(r.stream);
  return e;
}

struct Segment {
  uint32_t type;
  Bytes payload;
};

// The segments after the 8-byte stream header; empty when a tag is bad.
inline std::vector<Segment> Segments(const Bytes& s) {
  std::vector<Segment> out;
  size_t pos = 8;
  while (pos < s.size()) {
    ziq::ZiqTag tag{};
    if (!ziq::ReadTag(s.data() + pos, s.size() - pos, &tag)) return {};
    pos += tag.headerLength;
    if (pos + tag.length > s.size()) return {};
    out.push_back(
        {tag.type, Bytes(s.begin() + static_cast<long>(pos), s.begin() + static_cast<long>(pos + tag.length))});
    pos += tag.length;
  }
  return out;
}

inline ziqtest::Picture Synthetic(uint32_t w, uint32_t h, uint32_t bits, uint32_t (*colour)(uint32_t, uint32_t)) {
  ziqtest::Picture p;
  p.width = w;
  p.height = h;
  p.bits = bits;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      p.rows.push_back(static_cast<uint8_t>(c));
      if (bits == 24) {
        p.rows.push_back(static_cast<uint8_t>(c >> 8));
        p.rows.push_back(static_cast<uint8_t>(c >> 16));
      }
    }
  if (bits == 8) {
    p.palette.assign(1024, 0);
    for (uint32_t i = 0; i < 256; ++i)
      p.palette[4 * i] = p.palette[4 * i + 1] = p.palette[4 * i + 2] = static_cast<uint8_t>(i);
  }
  return p;
}

// PSNR of two 24-bit pixel arrays of the same size.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t bytes) {
  double sq = 0;
  for (size_t i = 0; i < bytes; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sq += d * d;
  }
  if (sq == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(bytes) / sq);
}

}  // namespace wavenc

namespace wavenc {

// A photograph from python3-skimage's data set (astronaut, coffee, chelsea,
// camera...), written as a PPM by numpy and read back through ImageMagick
// with the extra arguments (a resize, a type); the files go into dir.
inline ziqtest::Picture SkimagePhoto(const std::string& dir, const std::string& photo, const std::string& args) {
  const std::string ppm = dir + "/skimage_" + photo + ".ppm";
  const std::string cmd = "/usr/bin/python3 -c \"import numpy as np, skimage.data as d; a = d." + photo +
                          "(); a = np.dstack([a] * 3) if a.ndim == 2 else a[:, :, :3]; "
                          "f = open('" +
                          ppm +
                          "', 'wb'); f.write(b'P6 %d %d 255\\n' % (a.shape[1], a.shape[0])); "
                          "f.write(np.ascontiguousarray(a, dtype=np.uint8).tobytes())\"";
  // The photograph is written once per folder; later calls reuse it.
  FILE* existing = std::fopen(ppm.c_str(), "rb");
  if (existing) {
    std::fclose(existing);
  } else if (std::system(cmd.c_str()) != 0) {
    return {};
  }
  return ziqtest::ImageMagickPicture(dir, "skimage_" + photo, ppm + " " + args);
}

}  // namespace wavenc
