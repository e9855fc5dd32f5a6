// Real photographs for the decoder's round trips and benchmark: read with
// ImageMagick (from python3-skimage's sample pictures), compressed by our
// continuous-tone coder, and split into segments.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ziq_container.h"
#include "ziqenc.h"

namespace cttest {

struct Photo {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgr;  // top-down rows
};

// A sample picture of python3-skimage, found through the system's Python.
inline std::string SamplePicture(const char* name) {
  static const std::string dir = [] {
    std::string d;
    FILE* f = popen("/usr/bin/python3 -c 'import os, skimage.data; print(os.path.dirname(skimage.data.__file__))' "
                    "2>/dev/null",
                    "r");
    if (!f) return d;
    char buf[512];
    if (std::fgets(buf, sizeof(buf), f)) d = buf;
    pclose(f);
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    return d;
  }();
  return dir + "/" + name;
}

// Reads a picture through ImageMagick, resized to w x h exactly when given.
inline Photo LoadPhoto(const std::string& path, uint32_t w = 0, uint32_t h = 0) {
  Photo p;
  std::string resize = w ? " -resize " + std::to_string(w) + "x" + std::to_string(h) + "!" : "";
  std::string size = "convert '" + path + "'" + resize + " -format '%w %h' info:";
  FILE* f = popen(size.c_str(), "r");
  if (!f) return p;
  if (std::fscanf(f, "%u %u", &p.width, &p.height) != 2) p.width = p.height = 0;
  pclose(f);
  if (!p.width) return p;
  std::string cmd = "convert '" + path + "'" + resize + " -depth 8 bgr:-";
  f = popen(cmd.c_str(), "r");
  if (!f) return {};
  p.bgr.resize(static_cast<size_t>(p.width) * p.height * 3);
  size_t got = std::fread(p.bgr.data(), 1, p.bgr.size(), f);
  pclose(f);
  if (got != p.bgr.size()) return {};
  return p;
}

// Writes B,G,R rows as a PNG through ImageMagick.
inline bool SavePng(const std::string& path, uint32_t w, uint32_t h, const uint8_t* bgr, uint32_t stride) {
  std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 bgr:- '" + path + "'";
  FILE* f = popen(cmd.c_str(), "w");
  if (!f) return false;
  for (uint32_t y = 0; y < h; ++y) std::fwrite(bgr + static_cast<size_t>(y) * stride, 1, 3ull * w, f);
  return pclose(f) == 0;
}

inline std::vector<uint8_t> EncodeCt(const Photo& p, const std::vector<std::string>& settings, VY_STATUS* status) {
  std::vector<uint8_t> out;
  VyEHandle h = nullptr;
  VyEInitParams params{static_cast<uint16_t>(p.height), static_cast<uint16_t>(p.width), 24, nullptr};
  VY_STATUS st = VyEInit(&h, &params);
  if (st == 0) st = VyESet(h, "EncodeType=CT");
  for (const std::string& s : settings)
    if (st == 0) st = VyESet(h, s.c_str());
  if (st == 0)
    st = VyEInputImage(h, p.bgr.data(), static_cast<int16_t>(p.width * 3), 0, static_cast<uint16_t>(p.height));
  uint32_t size = 0;
  if (st == 0) st = VyEDoCompress(h, &size);
  if (st == 0) {
    out.resize(size);
    st = VyEGetZIQStream(h, out.data(), size);
  }
  if (h) VyEFreeHandle(h);
  *status = st;
  return out;
}

struct Segment {
  uint32_t type;
  const uint8_t* payload;
  uint32_t length;
};

inline std::vector<Segment> SplitSegments(const std::vector<uint8_t>& s) {
  std::vector<Segment> out;
  size_t pos = 8;
  while (pos < s.size()) {
    ziq::ZiqTag tag{};
    if (!ziq::ReadTag(s.data() + pos, s.size() - pos, &tag)) break;
    pos += tag.headerLength;
    if (tag.type == ZIQ_SEG_STREAM_END) break;
    if (pos + tag.length > s.size()) return {};
    out.push_back({tag.type, s.data() + pos, tag.length});
    pos += tag.length;
  }
  return out;
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * n / se);
}

}  // namespace cttest
