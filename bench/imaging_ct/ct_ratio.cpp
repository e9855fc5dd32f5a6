// Decoding continuous-tone photos through the decoder's exports (24-bit
// bitmap) beside libjpeg-turbo decoding a JPEG of the same picture at about
// the same file size, the two taking turns; one row per photo, quality and
// way of feeding:
// - "whole": the stream in one feed, as a viewer given a file does, beside
//   a plain (sequential) JPEG decoded from memory;
// - "one block": the same, declared as the whole stream (decode flag 0x80),
//   so that strips wait for their edge data and are decoded once;
// - "4K pieces": the stream fed in 4,096-byte pieces with each strip shown
//   as it arrives and shown again when its edge data comes, beside (a) the
//   same picture as a progressive JPEG of about the same size fed in the
//   same pieces through a suspending source and shown once, when all of it
//   has arrived (libjpeg-turbo's own progressive decode: it shows nothing
//   early, so it does less than this side), and (b) the plain JPEG decoded
//   at once, the comparison of the older figures. At 640 x 480 the stream
//   has no early preview (its larger padded side passes 17 macroblocks), so
//   the preview flag asks for nothing more.
// Medians are printed per way of feeding. The coder takes pictures at most
// 640 pixels wide.
// QEL_BENCH_PROFILE=<piece> runs only our side in that way of feeding (0
// whole, 1 one block, else the piece size), 300 times (QEL_BENCH_REPS times
// when set), untimed, for perf or callgrind; "anchor" only the plain JPEG,
// "progressive" only the progressive one in 4 KB pieces. With
// QEL_BENCH_REPS=1 under callgrind --toggle-collect='ziqbench::Decode*'
// (ours) or '*DecodeAnchor*' / '*DecodeProgressive*' it counts the
// instructions of one decode of each stream.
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

constexpr uint32_t kPiece = 4096;

bool DecodeOurs(const std::vector<uint8_t>& stream, uint32_t piece) {
  if (piece == 0) return ziqbench::Decode(stream, VY_DECODE_FULL, 0);
  if (piece == 1) return ziqbench::Decode(stream, VY_DECODE_FULL | VY_DECODE_ONE_BLOCK, 0);
  return ziqbench::Decode(stream, VY_DECODE_FULL | VY_DECODE_LAYERS, piece);
}

__attribute__((noinline)) bool DecodeAnchor(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out) {
  return jpegmem::Decode(jpeg, out);
}

__attribute__((noinline)) bool DecodeProgressive(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out) {
  return jpegmem::DecodeInPieces(jpeg, kPiece, out);
}

struct Medians {
  std::vector<double> whole, oneBlock, piecesProgressive, piecesPlain;
};

void PrintMedian(const char* what, const std::vector<double>& v) {
  if (v.empty()) return;
  std::printf("median ratio, %-44s %.2f (%.2f-%.2f over %zu rows)\n", what, ratiobench::Median(v),
              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

}  // namespace

int main() {
  std::vector<benchphotos::Photo> photos;
  for (const char* f : {"coffee.png", "astronaut.png", "chelsea.png", "ihc.png", "motorcycle_left.png"})
    photos.push_back(benchphotos::Skimage(f, 640, 480));
  photos.push_back(benchphotos::Made(640, 480));
  std::printf("continuous-tone decode beside libjpeg-turbo at the same file size\n");
  const char* prof = std::getenv("QEL_BENCH_PROFILE");
  if (!prof) ratiobench::PrintHeader("turbo");
  Medians medians;
  for (const benchphotos::Photo& p : photos) {
    if (!ratiobench::Wanted(p.name)) continue;
    if (p.width == 0) {
      std::printf("%-46s (python3-skimage's picture or ImageMagick missing)\n", p.name.c_str());
      continue;
    }
    for (const char* quality : {"QualitySetting=50", "QualitySetting=80"}) {
      const std::vector<uint8_t> ct = ziqbench::Encode(p, "CT", quality);
      // (A profiling run skips the checks, so that it decodes only the
      // streams it counts.)
      if (ct.empty() || (!prof && (!DecodeOurs(ct, 0) || !DecodeOurs(ct, kPiece)))) {
        std::printf("%-46s (coding failed)\n", p.name.c_str());
        continue;
      }
      int q = 0, qp = 0;
      const std::vector<uint8_t> jpeg = jpegmem::EncodeNear(p.bgr.data(), p.width, p.height, ct.size(), &q);
      const std::vector<uint8_t> progressive =
          jpegmem::EncodeNear(p.bgr.data(), p.width, p.height, ct.size(), &qp, true);
      std::vector<uint8_t> out;
      if (!prof && !DecodeProgressive(progressive, out)) {
        std::printf("%-46s (libjpeg-turbo's progressive decode failed)\n", p.name.c_str());
        continue;
      }
      if (prof) {
        const std::string what = prof;
        const int times = std::getenv("QEL_BENCH_REPS") ? ratiobench::Repetitions() : 300;
        for (int i = 0; i < times; ++i) {
          if (what == "anchor") DecodeAnchor(jpeg, out);
          else if (what == "progressive") DecodeProgressive(progressive, out);
          else DecodeOurs(ct, static_cast<uint32_t>(std::atoi(prof)));
        }
        continue;
      }
      const std::string base = p.name.substr(0, p.name.find(' ')) + " q" + std::string(quality + 15);
      std::printf("%s, %ux%u: ours %zu bytes; plain JPEG quality %d, %zu bytes; progressive quality %d, %zu bytes\n",
                  base.c_str(), p.width, p.height, ct.size(), q, jpeg.size(), qp, progressive.size());
      const auto row = [&](uint32_t piece, const char* how, std::vector<double>& into, bool progressiveAnchor) {
        const ratiobench::Ratio r =
            progressiveAnchor
                ? ratiobench::Interleaved([&] { DecodeOurs(ct, piece); }, [&] { DecodeProgressive(progressive, out); })
                : ratiobench::Interleaved([&] { DecodeOurs(ct, piece); }, [&] { DecodeAnchor(jpeg, out); });
        ratiobench::PrintRow("  " + base + " " + how + (progressiveAnchor ? " / progressive" : " / plain"), r);
        into.push_back(r.ratio);
      };
      row(0, "whole", medians.whole, false);
      row(1, "one block", medians.oneBlock, false);
      row(kPiece, "4K pieces", medians.piecesProgressive, true);
      row(kPiece, "4K pieces", medians.piecesPlain, false);
    }
  }
  if (prof) return 0;
  PrintMedian("whole stream / plain JPEG:", medians.whole);
  PrintMedian("one block / plain JPEG:", medians.oneBlock);
  PrintMedian("4K pieces / progressive JPEG in 4K pieces:", medians.piecesProgressive);
  PrintMedian("4K pieces / plain JPEG at once:", medians.piecesPlain);
  return 0;
}
