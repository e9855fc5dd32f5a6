// Decoding wavelet streams through the decoder's exports beside OpenJPEG
// decoding a JPEG 2000 codestream of the same picture at about the same
// size, and beside libjpeg-turbo decoding a JPEG of about that size;
// interleaved in one run, median ratios per picture.
//
// Our side: the whole stream in one feed with decode flag 0x80 (the caller
// says the block is the whole stream, as for a file), and, for the
// progressive view, in 4 KB pieces without it (each level shown as it
// arrives; those rows are marked as not like for like and left out of the
// medians).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_photos.h"
#include "jpeg_memory.h"
#include "openjpeg_memory.h"
#include "ratio_timer.h"
#include "ziq_bench_codec.h"

namespace {

bool DecodeOurs(const std::vector<uint8_t>& stream, uint32_t piece) {
  return piece ? ziqbench::Decode(stream, VY_DECODE_FULL | VY_DECODE_LAYERS, piece)
               : ziqbench::Decode(stream, VY_DECODE_FULL | VY_DECODE_ONE_BLOCK, 0);
}

__attribute__((noinline)) bool DecodeOpenJpeg(const std::vector<uint8_t>& j2k, std::vector<uint8_t>& out) {
  return opjmem::Decode(j2k, out);
}

__attribute__((noinline)) bool DecodeTurbo(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out) {
  return jpegmem::Decode(jpeg, out);
}

}  // namespace

int main() {
  std::vector<benchphotos::Photo> photos;
  for (const char* f : {"coffee.png", "astronaut.png", "chelsea.png"}) photos.push_back(benchphotos::Skimage(f, 640, 480));
  for (const char* f : {"astronaut.png", "motorcycle_left.png"}) photos.push_back(benchphotos::Skimage(f, 1024, 768));
  photos.push_back(benchphotos::Made(1024, 768));
  const char* only = std::getenv("QEL_BENCH_ONLY");
  std::printf("wavelet decode beside OpenJPEG (J2K, 9/7, 4 levels) and libjpeg-turbo at the same file size\n");
  ratiobench::PrintHeader("anchor");
  std::vector<double> toOpj, toTurbo;
  for (const benchphotos::Photo& p : photos) {
    if (only && p.name.find(only) == std::string::npos) continue;
    if (p.width == 0) {
      std::printf("%-46s (python3-skimage's picture or ImageMagick missing)\n", p.name.c_str());
      continue;
    }
    for (const char* quality : {"Quality=5", "Quality=8"}) {
      const std::vector<uint8_t> ours = ziqbench::Encode(p, "WAVELET", quality);
      if (ours.empty() || !DecodeOurs(ours, 0) || !DecodeOurs(ours, 4096)) {
        std::printf("%-46s (coding failed)\n", p.name.c_str());
        continue;
      }
      const std::vector<uint8_t> j2k = opjmem::EncodeNear(p.bgr.data(), p.width, p.height, ours.size());
      int q = 0;
      const std::vector<uint8_t> jpeg = jpegmem::EncodeNear(p.bgr.data(), p.width, p.height, ours.size(), &q);
      std::vector<uint8_t> out;
      if (!DecodeOpenJpeg(j2k, out)) {
        std::printf("%-46s (OpenJPEG failed)\n", p.name.c_str());
        continue;
      }
      for (uint32_t piece : {0u, 4096u}) {
        char name[120];
        std::snprintf(name, sizeof(name), "%s %s %zuB%s", p.name.c_str(), quality, ours.size(),
                      piece ? " 4K pieces" : " one block");
        // Fed in pieces our side shows each level as it arrives while the
        // anchors decode the whole file once: such rows are marked and kept
        // out of the medians.
        const char* apart = piece ? "(not like for like: the anchor decodes the whole file at once)" : nullptr;
        const ratiobench::Ratio ro =
            ratiobench::Interleaved([&] { DecodeOurs(ours, piece); }, [&] { DecodeOpenJpeg(j2k, out); });
        ratiobench::PrintRow(std::string(name) + " / opj " + std::to_string(j2k.size()) + "B", ro, apart);
        const ratiobench::Ratio rt =
            ratiobench::Interleaved([&] { DecodeOurs(ours, piece); }, [&] { DecodeTurbo(jpeg, out); });
        ratiobench::PrintRow(std::string(name) + " / turbo j" + std::to_string(q), rt, apart);
        if (!piece) {
          toOpj.push_back(ro.ratio);
          toTurbo.push_back(rt.ratio);
        }
      }
    }
  }
  std::printf("median ratio, one block: %.2f to OpenJPEG, %.2f to libjpeg-turbo\n", ratiobench::Median(toOpj),
              ratiobench::Median(toTurbo));
  return 0;
}
