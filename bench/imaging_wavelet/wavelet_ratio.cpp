// Decoding wavelet streams through the decoder's exports beside OpenJPEG
// decoding a JPEG 2000 codestream of the same picture at about the same
// size, and beside libjpeg-turbo decoding a JPEG of about that size;
// interleaved in one run, median ratios per picture.
//
// Our side: the whole stream in one feed with decode flag 0x80 (the caller
// says the block is the whole stream, as for a file), and, for the
// progressive view, in 4 KB pieces without it (each level shown as it
// arrives).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_photos.h"
#include "global_memory.h"
#include "jpeg_memory.h"
#include "openjpeg_memory.h"
#include "ratio_timer.h"
#include "ziqdec.h"
#include "ziqenc.h"

namespace {

std::vector<uint8_t> EncodeWavelet(const benchphotos::Photo& p, const char* quality) {
  std::vector<uint8_t> out;
  VyEHandle h = nullptr;
  VyEInitParams params{static_cast<uint16_t>(p.height), static_cast<uint16_t>(p.width), 24, nullptr};
  uint32_t size = 0;
  if (VyEInit(&h, &params) == 0 && VyESet(h, "EncodeType=WAVELET") == 0 && VyESet(h, quality) == 0 &&
      VyEInputImage(h, p.bgr.data(), static_cast<int16_t>(p.width * 3), 0, static_cast<uint16_t>(p.height)) == 0 &&
      VyEDoCompress(h, &size) == 0) {
    out.resize(size);
    if (VyEGetZIQStream(h, out.data(), size) != 0) out.clear();
  }
  if (h) VyEFreeHandle(h);
  return out;
}

__attribute__((noinline)) bool DecodeOurs(const std::vector<uint8_t>& stream, uint32_t piece) {
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = 24;
  p.flags = piece ? VY_DECODE_FULL | VY_DECODE_LAYERS : VY_DECODE_FULL | VY_DECODE_ONE_BLOCK;
  HGLOBAL h = nullptr;
  if (VyInitDecompress(&h, &p) != 0) return false;
  VY_STATUS st = 0;
  VyDecompressInfo info{};
  for (size_t pos = 0; st == 0 && !info.imageComplete && pos < stream.size();) {
    const size_t n = piece ? std::min<size_t>(piece, stream.size() - pos) : stream.size() - pos;
    uint32_t ready = 0;
    st = VyDecompressImageBlock(h, stream.data() + pos, static_cast<uint32_t>(n), &ready);
    info.size = sizeof(info);
    VyGetDecompressInfo(h, &info);
    pos += info.bytesConsumed;
  }
  HGLOBAL dib = nullptr;
  VyGetImage(h, &dib);
  VyDecompressDone(h);
  ziq::GlobalBlockFree(dib);
  return st == 0 && info.imageComplete;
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
  std::vector<double> toOpj, toTurbo;
  for (const benchphotos::Photo& p : photos) {
    if (only && p.name.find(only) == std::string::npos) continue;
    if (p.width == 0) {
      std::printf("%-46s (python3-skimage's picture or ImageMagick missing)\n", p.name.c_str());
      continue;
    }
    for (const char* quality : {"Quality=5", "Quality=8"}) {
      const std::vector<uint8_t> ours = EncodeWavelet(p, quality);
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
        const ratiobench::Ratio ro =
            ratiobench::Interleaved([&] { DecodeOurs(ours, piece); }, [&] { DecodeOpenJpeg(j2k, out); });
        ratiobench::PrintRow(std::string(name) + " / opj " + std::to_string(j2k.size()) + "B", ro);
        const ratiobench::Ratio rt =
            ratiobench::Interleaved([&] { DecodeOurs(ours, piece); }, [&] { DecodeTurbo(jpeg, out); });
        ratiobench::PrintRow(std::string(name) + " / turbo j" + std::to_string(q), rt);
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
