// Decoding continuous-tone photos through the decoder's exports (one feed,
// 24-bit bitmap) beside libjpeg-turbo decoding a JPEG of the same picture
// at about the same file size, interleaved in one run; prints the median
// ratio per photo. QEL_BENCH_PROFILE (below) runs our side alone. The coder takes pictures at most 640 pixels wide.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_photos.h"
#include "jpeg_memory.h"
#include "ratio_timer.h"
#include "ziq_bench_codec.h"

namespace {

// Piece 0: the whole stream in one feed, as a viewer given a file does;
// piece 1: the same, declared as the whole stream (decode flag 0x80), so
// that strips wait for their edge data and are decoded once. Otherwise
// pieces of that many bytes as they would arrive, with the progressive
// preview shown first.
bool DecodeOurs(const std::vector<uint8_t>& stream, uint32_t piece) {
  if (piece == 0) return ziqbench::Decode(stream, VY_DECODE_FULL, 0);
  if (piece == 1) return ziqbench::Decode(stream, VY_DECODE_FULL | VY_DECODE_ONE_BLOCK, 0);
  return ziqbench::Decode(stream, VY_DECODE_FULL | VY_DECODE_LAYERS, piece);
}

__attribute__((noinline)) bool DecodeAnchor(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out) {
  return jpegmem::Decode(jpeg, out);
}

}  // namespace

int main() {
  std::vector<benchphotos::Photo> photos;
  for (const char* f : {"coffee.png", "astronaut.png", "chelsea.png", "ihc.png", "motorcycle_left.png"})
    photos.push_back(benchphotos::Skimage(f, 640, 480));
  photos.push_back(benchphotos::Made(640, 480));
  std::printf("continuous-tone decode beside libjpeg-turbo at the same file size\n");
  ratiobench::PrintHeader("turbo ms");
  std::vector<double> ratios;
  // QEL_BENCH_ONLY: only the photos whose name holds this text.
  const char* only = std::getenv("QEL_BENCH_ONLY");
  for (const benchphotos::Photo& p : photos) {
    if (only && p.name.find(only) == std::string::npos) continue;
    if (p.width == 0) {
      std::printf("%-46s (python3-skimage's picture or ImageMagick missing)\n", p.name.c_str());
      continue;
    }
    for (const char* quality : {"QualitySetting=50", "QualitySetting=80"}) {
      const std::vector<uint8_t> ct = ziqbench::Encode(p, "CT", quality);
      if (ct.empty() || !DecodeOurs(ct, 0) || !DecodeOurs(ct, 4096)) {
        std::printf("%-46s (coding failed)\n", p.name.c_str());
        continue;
      }
      int q = 0;
      const std::vector<uint8_t> jpeg = jpegmem::EncodeNear(p.bgr.data(), p.width, p.height, ct.size(), &q);
      std::vector<uint8_t> out;
      // QEL_BENCH_PROFILE=<piece>: only our side in that mode, 300 times
      // (QEL_BENCH_REPS times when set), no timing, for perf record or perf
      // stat; "anchor": only the anchor.
      if (const char* prof = std::getenv("QEL_BENCH_PROFILE")) {
        const bool anchor = std::string(prof) == "anchor";
        const int times = std::getenv("QEL_BENCH_REPS") ? ratiobench::Repetitions() : 300;
        for (int i = 0; i < times; ++i)
          anchor ? (void)DecodeAnchor(jpeg, out) : (void)DecodeOurs(ct, static_cast<uint32_t>(std::atoi(prof)));
        continue;
      }
      for (uint32_t piece : {0u, 1u, 4096u}) {
        const ratiobench::Ratio r =
            ratiobench::Interleaved([&] { DecodeOurs(ct, piece); }, [&] { DecodeAnchor(jpeg, out); });
        char name[96];
        std::snprintf(name, sizeof(name), "%s q%s %zuB/j%d%s", p.name.c_str(), quality + 15, ct.size(), q,
                      piece == 1 ? " one block" : piece ? " 4K+prev" : "");
        ratiobench::PrintRow(name, r);
        ratios.push_back(r.ratio);
      }
    }
  }
  std::printf("median ratio over the photos and modes: %.2f\n", ratiobench::Median(ratios));
  return 0;
}
