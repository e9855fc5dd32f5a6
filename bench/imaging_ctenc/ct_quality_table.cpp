// Prints the continuous-tone coder's rate and fidelity at every Quality
// level: for each photo, the stream's size, the PSNR of our decoder's output
// against the source, the bytes of each kind of segment, and a mark where a
// lower Quality gives a larger stream than a higher one. The row "1*" is
// Quality 1 with the luma residual patterns (channel bit 2) turned off, the
// one channel that Quality 1 alone codes: it shows what that channel costs.
//
//   imaging_ct_quality_table [--one-block] [image files...]
//
// --one-block decodes each stream as one block (decode flag 0x80) instead
// of the default feed. Without files it uses Debian's scikit-image sample
// photographs, ImageMagick's built-in pictures, and the picture the speed
// benchmarks make, all at 640x480. Needs convert.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_photos.h"
#include "ct_encoder_state.h"
#include "decode_util.h"
#include "encode_util.h"
#include "ziq_container.h"
#include "ziqenc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture read through ImageMagick (a file or one of its built-in
// pictures) and resized to exactly 640x480; empty when convert fails.
benchphotos::Photo Convert(const std::string& name, const std::string& source) {
  benchphotos::Photo p;
  p.name = name;
  const std::string cmd = "/usr/bin/convert '" + source + "' -resize 640x480! -depth 8 bgr:-";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return p;
  std::vector<uint8_t> bgr(640ull * 480 * 3);
  const size_t got = std::fread(bgr.data(), 1, bgr.size(), f);
  if (pclose(f) == 0 && got == bgr.size()) {
    p.width = 640;
    p.height = 480;
    p.bgr = std::move(bgr);
  }
  return p;
}

double Psnr(const benchphotos::Photo& p, const ziqtest::DecodeResult& r) {
  if (r.status != 0 || r.image.width != p.width || r.image.height != p.height) return -1;
  double se = 0;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < 3 * p.width; ++x) {
      const double d = double(p.bgr[3ull * y * p.width + x]) - r.image.Row(y)[x];
      se += d * d;
    }
  const double mse = se / (3.0 * p.width * p.height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

Bytes EncodeCt(const benchphotos::Photo& p, int quality, bool withoutVq1, VY_STATUS* status) {
  ziqtest::Picture pic;
  pic.width = p.width;
  pic.height = p.height;
  pic.bits = 24;
  pic.rows = p.bgr;
  ziqtest::EncodedPicture e = ziqtest::EncodePicture(
      pic, {"EncodeType=CT", "Quality=" + std::to_string(quality)},
      [withoutVq1](VyEHandle h) {
        if (withoutVq1) h->ct.channelFlags &= ~ziq::kCtChanVq1;
      },
      [](VyEHandle, VY_STATUS, uint32_t) {});
  *status = e.status;
  return e.stream;
}

// Bytes (tags included) of the segments by kind.
std::map<std::string, size_t> Segments(const Bytes& s) {
  static const std::map<uint32_t, const char*> kNames = {
      {4, "tables"}, {8, "csdiff"}, {10, "main"}, {12, "tau16"}, {13, "edge"}, {14, "edge"}, {16, "edge"},
      {17, "books"}, {18, "books"}, {19, "books"}};
  std::map<std::string, size_t> bytes;
  size_t at = 8;
  while (at < s.size()) {
    ziq::ZiqTag t;
    if (!ziq::SegmentComplete(s.data() + at, s.size() - at, &t)) break;
    const auto k = kNames.find(t.type);
    bytes[k == kNames.end() ? "other" : k->second] += t.headerLength + t.length;
    at += t.headerLength + t.length;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t decodeFlags = VY_DECODE_FULL;
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--one-block") {
    decodeFlags |= VY_DECODE_ONE_BLOCK;
    first = 2;
  }
  std::vector<benchphotos::Photo> photos;
  if (argc > first) {
    for (int i = first; i < argc; ++i) photos.push_back(Convert(argv[i], argv[i]));
  } else {
    for (const char* f : {"astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png", "ihc.png",
                          "rocket.jpg", "hubble_deep_field.jpg"})
      photos.push_back(benchphotos::Skimage(f, 640, 480));
    for (const char* f : {"rose:", "logo:", "granite:", "netscape:", "wizard:"}) photos.push_back(Convert(f, f));
    photos.push_back(benchphotos::Made(640, 480));
  }
  std::printf("%-24s %2s %8s %7s %6s %6s %6s %6s %6s %6s %6s\n", "photo", "Q", "bytes", "dB", "tau16", "tables",
              "csdiff", "books", "edge", "main", "other");
  int failures = 0;
  for (const benchphotos::Photo& p : photos) {
    if (p.width == 0) {
      std::printf("%-24s cannot be read\n", p.name.c_str());
      ++failures;
      continue;
    }
    std::vector<size_t> sizes;
    // Quality 1 to 10, then Quality 1 without the luma residual patterns.
    for (int row = 1; row <= 11; ++row) {
      const int q = row == 11 ? 1 : row;
      VY_STATUS st = 0;
      const Bytes z = EncodeCt(p, q, row == 11, &st);
      const std::string label = std::to_string(q) + (row == 11 ? "*" : "");
      if (st) {
        std::printf("%-24s %2s encoder status %u\n", p.name.c_str(), label.c_str(), st);
        ++failures;
        sizes.push_back(0);
        continue;
      }
      sizes.push_back(z.size());
      const double db = Psnr(p, ziqtest::DecodeZiq(z, 24, decodeFlags));
      std::map<std::string, size_t> seg = Segments(z);
      std::string mark;
      for (int lower = 1; lower < q && row <= 10; ++lower)
        if (sizes[lower - 1] > z.size()) mark += " <Q" + std::to_string(lower);
      std::printf("%-24s %2s %8zu %7.2f %6zu %6zu %6zu %6zu %6zu %6zu %6zu%s\n", p.name.c_str(), label.c_str(),
                  z.size(), db, seg["tau16"], seg["tables"], seg["csdiff"], seg["books"], seg["edge"], seg["main"],
                  seg["other"], mark.c_str());
    }
  }
  return failures ? 1 : 0;
}
