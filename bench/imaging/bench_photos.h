// Photographs the speed benchmarks decode: python3-skimage's samples read
// through ImageMagick at a chosen size, and one picture the benchmark makes
// itself (smooth shading, texture, noise and hard edges).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ct_photo.h"

namespace benchphotos {

struct Photo {
  std::string name;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgr;  // rows top-down
};

// A sample picture resized to exactly w x h; empty when the tools fail.
inline Photo Skimage(const std::string& file, uint32_t w, uint32_t h) {
  Photo p;
  p.name = file.substr(0, file.find('.')) + " " + std::to_string(w) + "x" + std::to_string(h);
  const std::string cmd = "/usr/bin/convert '" + cttest::SamplePicture(file.c_str()) + "' -resize " + std::to_string(w) + "x" +
                          std::to_string(h) + "! -depth 8 bgr:-";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return p;
  std::vector<uint8_t> bgr(3ull * w * h);
  const size_t got = std::fread(bgr.data(), 1, bgr.size(), f);
  if (pclose(f) == 0 && got == bgr.size()) {
    p.width = w;
    p.height = h;
    p.bgr = std::move(bgr);
  }
  return p;
}

// A picture made here: shaded background, a textured band, noisy discs
// with hard edges.
inline Photo Made(uint32_t w, uint32_t h) {
  Photo p;
  p.name = "made " + std::to_string(w) + "x" + std::to_string(h);
  p.width = w;
  p.height = h;
  p.bgr.resize(3ull * w * h);
  std::mt19937 rng(44);
  std::normal_distribution<double> noise(0, 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      double c[3] = {60 + 120 * v, 90 + 100 * u * v, 160 - 90 * u};
      if (v > 0.55 && v < 0.75) {
        const double t = 30 * std::sin(x * 0.21) * std::cos(y * 0.17);
        for (double& k : c) k += t;
      }
      for (int d = 0; d < 3; ++d) {
        const double cx = w * (0.2 + 0.3 * d), cy = h * (0.3 + 0.15 * d), r = h * 0.14;
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) c[d] = 230 - 40 * d;
      }
      for (int k = 0; k < 3; ++k) {
        const double val = c[k] + noise(rng);
        p.bgr[(static_cast<size_t>(y) * w + x) * 3 + k] = static_cast<uint8_t>(val < 0 ? 0 : val > 255 ? 255 : val);
      }
    }
  return p;
}

}  // namespace benchphotos
