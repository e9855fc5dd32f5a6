// Decoding continuous-tone photos through the decoder's exports (one feed,
// 24-bit bitmap) beside libjpeg-turbo decoding a JPEG of the same picture
// at about the same file size, interleaved in one run; prints the median
// ratio per photo. The coder takes pictures at most 640 pixels wide.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_photos.h"
#include "global_memory.h"
#include "jpeg_memory.h"
#include "ratio_timer.h"
#include "ziqdec.h"
#include "ziqenc.h"

namespace {

std::vector<uint8_t> EncodeCt(const benchphotos::Photo& p, const char* quality) {
  std::vector<uint8_t> out;
  VyEHandle h = nullptr;
  VyEInitParams params{static_cast<uint16_t>(p.height), static_cast<uint16_t>(p.width), 24, nullptr};
  uint32_t size = 0;
  if (VyEInit(&h, &params) == 0 && VyESet(h, "EncodeType=CT") == 0 && VyESet(h, quality) == 0 &&
      VyEInputImage(h, p.bgr.data(), static_cast<int16_t>(p.width * 3), 0, static_cast<uint16_t>(p.height)) == 0 &&
      VyEDoCompress(h, &size) == 0) {
    out.resize(size);
    if (VyEGetZIQStream(h, out.data(), size) != 0) out.clear();
  }
  if (h) VyEFreeHandle(h);
  return out;
}

// Piece 0: the whole stream in one feed, as a viewer given a file does;
// piece 1: the same, declared as the whole stream (decode flag 0x80), so
// that strips wait for their edge data and are decoded once. Otherwise
// pieces of that many bytes as they would arrive, with the progressive
// preview shown first.
__attribute__((noinline)) bool DecodeOurs(const std::vector<uint8_t>& stream, uint32_t piece) {
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = 24;
  p.flags = piece > 1 ? VY_DECODE_FULL | VY_DECODE_LAYERS : piece == 1 ? VY_DECODE_FULL | VY_DECODE_ONE_BLOCK : VY_DECODE_FULL;
  if (piece == 1) piece = 0;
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
      const std::vector<uint8_t> ct = EncodeCt(p, quality);
      if (ct.empty() || !DecodeOurs(ct, 0) || !DecodeOurs(ct, 4096)) {
        std::printf("%-46s (coding failed)\n", p.name.c_str());
        continue;
      }
      int q = 0;
      const std::vector<uint8_t> jpeg = jpegmem::EncodeNear(p.bgr.data(), p.width, p.height, ct.size(), &q);
      std::vector<uint8_t> out;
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
