// JPEG files decoded through the decoder's foreign-image bridge (the
// decoder library of the app folder, which binds the reader beside it;
// one feed, 24-bit bitmap) beside libjpeg alone decoding the same file
// into a reused buffer; sizes from 0.3 to 12 megapixels, interleaved in
// one run, median ratios.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_photos.h"
#include "jpeg_memory.h"
#include "ratio_timer.h"
#include "ziqdec.h"

namespace {

struct DecoderLibrary {
  decltype(&VyInitDecompress) init = nullptr;
  decltype(&VyDecompressImageBlock) block = nullptr;
  decltype(&VyGetDecompressInfo) info = nullptr;
  decltype(&VyGetImage) image = nullptr;
  decltype(&VyDecompressDone) done = nullptr;
  decltype(&VyGlobalFree) free = nullptr;
};

DecoderLibrary Load() {
  DecoderLibrary l;
  void* m = dlopen(QEL_APP_DIR "/Ziqdec.dll", RTLD_NOW | RTLD_LOCAL);
  if (!m) return l;
  l.init = reinterpret_cast<decltype(l.init)>(dlsym(m, "VyInitDecompress"));
  l.block = reinterpret_cast<decltype(l.block)>(dlsym(m, "VyDecompressImageBlock"));
  l.info = reinterpret_cast<decltype(l.info)>(dlsym(m, "VyGetDecompressInfo"));
  l.image = reinterpret_cast<decltype(l.image)>(dlsym(m, "VyGetImage"));
  l.done = reinterpret_cast<decltype(l.done)>(dlsym(m, "VyDecompressDone"));
  l.free = reinterpret_cast<decltype(l.free)>(dlsym(m, "VyGlobalFree"));
  return l;
}

// The whole file in one feed (then empty feeds while the decoder still
// gives rows), the bitmap taken and freed.
__attribute__((noinline)) bool DecodeBridge(const DecoderLibrary& lib, const std::vector<uint8_t>& file) {
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = 24;
  HGLOBAL h = nullptr;
  if (lib.init(&h, &p) != 0) return false;
  size_t pos = 0;
  VyDecompressInfo info{};
  VY_STATUS st = 0;
  for (int calls = 0; st == 0 && !info.imageComplete && calls < 1000; ++calls) {
    uint32_t ready = 0;
    st = lib.block(h, file.data() + pos, static_cast<uint32_t>(file.size() - pos), &ready);
    info.size = sizeof(info);
    lib.info(h, &info);
    pos += info.bytesConsumed;
  }
  HGLOBAL dib = nullptr;
  lib.image(h, &dib);
  lib.done(h);
  // Freed by the library, as its callers do.
  lib.free(dib);
  return st == 0 && info.imageComplete;
}

__attribute__((noinline)) bool DecodeLibjpeg(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
  return jpegmem::Decode(file, out);
}

}  // namespace

int main() {
  const DecoderLibrary lib = Load();
  if (!lib.init || !lib.free) {
    std::printf("%s/Ziqdec.dll cannot be loaded: build Ziqdec and Ziqread first\n", QEL_APP_DIR);
    return 1;
  }
  const struct {
    uint32_t w, h;
  } sizes[] = {{640, 480}, {1024, 768}, {1600, 1200}, {2048, 1536}, {2592, 1944}, {3264, 2448}, {4000, 3000}};
  std::printf("JPEG through the decoder's bridge beside libjpeg alone into a reused buffer (quality 85)\n");
  ratiobench::PrintHeader("libjpeg");
  const char* only = std::getenv("QEL_BENCH_ONLY");
  std::vector<double> ratios;
  for (const auto& s : sizes) {
    for (const char* source : {"astronaut.png", "made"}) {
      const std::string base = std::string(source).substr(0, std::string(source).find('.'));
      if (only && (base + " " + std::to_string(s.w) + "x" + std::to_string(s.h)).find(only) == std::string::npos)
        continue;
      const benchphotos::Photo photo =
          base == "made" ? benchphotos::Made(s.w, s.h) : benchphotos::Skimage(source, s.w, s.h);
      if (photo.width == 0) {
        std::printf("%-46s (python3-skimage's picture or ImageMagick missing)\n", photo.name.c_str());
        continue;
      }
      const std::vector<uint8_t> file = jpegmem::Encode(photo.bgr.data(), photo.width, photo.height, 85);
      std::vector<uint8_t> out;
      if (!DecodeBridge(lib, file)) {
        std::printf("%-46s (the bridge failed)\n", photo.name.c_str());
        continue;
      }
      // QEL_BENCH_PROFILE: only the bridge side, 100 times (QEL_BENCH_REPS
      // times when set), no timing, for perf record; "anchor": only libjpeg.
      if (const char* prof = std::getenv("QEL_BENCH_PROFILE")) {
        const bool anchor = std::string(prof) == "anchor";
        const int times = std::getenv("QEL_BENCH_REPS") ? ratiobench::Repetitions() : 100;
        for (int i = 0; i < times; ++i) anchor ? (void)DecodeLibjpeg(file, out) : (void)DecodeBridge(lib, file);
        continue;
      }
      const ratiobench::Ratio r =
          ratiobench::Interleaved([&] { DecodeBridge(lib, file); }, [&] { DecodeLibjpeg(file, out); });
      char name[96];
      std::snprintf(name, sizeof(name), "%s %.1f MP", photo.name.c_str(), photo.width * photo.height / 1e6);
      ratiobench::PrintRow(name, r);
      ratios.push_back(r.ratio);
    }
  }
  std::printf("largest ratio: %.2f\n", ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}
