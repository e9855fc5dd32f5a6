// Prints, for photographs from python3-skimage, the wavelet coder's stream
// size and PSNR at each quality beside JPEG (cjpeg, the quality whose size
// comes nearest) at the same size, and beside the CT coder where this build
// has it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../common/ratio_timer.h"
#include "wavelet_common.h"

namespace {

using wavbench::Bytes;

bool ReadPpm(const std::string& path, uint32_t w, uint32_t h, Bytes* bgr) {
  Bytes f = ziqtest::ReadFile(path);
  // Header "P6\n<w> <h>\n255\n" as djpeg writes it.
  uint32_t fields[3] = {};
  size_t pos = 2;
  for (uint32_t& v : fields) {
    while (pos < f.size() && (f[pos] == ' ' || f[pos] == '\n')) ++pos;
    while (pos < f.size() && f[pos] >= '0' && f[pos] <= '9') v = v * 10 + (f[pos++] - '0');
  }
  ++pos;
  if (fields[0] != w || fields[1] != h || f.size() < pos + 3ull * w * h) return false;
  bgr->resize(3ull * w * h);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
    for (int c = 0; c < 3; ++c) (*bgr)[3 * i + c] = f[pos + 3 * i + 2 - c];
  return true;
}

void WritePpm(const std::string& path, uint32_t w, uint32_t h, const Bytes& bgr) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%u %u\n255\n", w, h);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    const uint8_t px[3] = {bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]};
    std::fwrite(px, 1, 3, f);
  }
  std::fclose(f);
}

long JpegAt(const std::string& dir, int q, const ziqtest::Picture& pic, Bytes* decoded) {
  const std::string ppm = dir + "/in.ppm", jpg = dir + "/out.jpg", back = dir + "/back.ppm";
  const std::string cmd = "/usr/bin/cjpeg -quality " + std::to_string(q) + " -outfile " + jpg + " " + ppm +
                          " && /usr/bin/djpeg -ppm -outfile " + back + " " + jpg;
  if (std::system(cmd.c_str()) != 0) return -1;
  if (!ReadPpm(back, pic.width, pic.height, decoded)) return -1;
  return static_cast<long>(ziqtest::ReadFile(jpg).size());
}

}  // namespace

int main() {
  ratiobench::ScratchFolder scratch("wavelet_quality_");
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  struct Photo {
    const char* name;
    const char* args;
  };
  const Photo photos[] = {{"astronaut", "-resize 512x512! -type TrueColor"},
                          {"coffee", "-type TrueColor"},
                          {"chelsea", "-type TrueColor"},
                          {"camera", "-resize 512x512! -type TrueColor"}};
  std::printf(
      "| photo | Quality | wavelet bytes | wavelet PSNR | JPEG quality | JPEG bytes | JPEG PSNR | CT bytes | CT PSNR "
      "|\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  const char* how = "";
  for (const Photo& p : photos) {
    ziqtest::Picture pic = wavenc::SkimagePhoto(dir, p.name, p.args);
    if (pic.width == 0) {
      std::printf("| %s | picture not made |\n", p.name);
      continue;
    }
    const Bytes original = wavbench::PixelsOf(pic);
    WritePpm(dir + "/in.ppm", pic.width, pic.height, original);
    for (int quality = 1; quality <= 10; ++quality) {
      wavenc::Encoded e = wavbench::EncodeWavelet(pic, quality);
      Bytes decoded;
      if (e.status != 0 || !wavbench::DecodeToPixels(e.stream, &decoded, &how)) {
        std::printf("| %s | %d | failed (%u) |\n", p.name, quality, e.status);
        continue;
      }
      const double psnr = wavenc::Psnr(original.data(), decoded.data(), original.size());
      // The JPEG quality whose size comes nearest to the wavelet stream's.
      int bestQ = -1;
      long bestSize = -1;
      double bestPsnr = 0;
      int lo = 1, hi = 100;
      while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        Bytes jpeg;
        const long size = JpegAt(dir, mid, pic, &jpeg);
        if (size < 0) break;
        if (bestSize < 0 || std::labs(size - static_cast<long>(e.stream.size())) <
                                std::labs(bestSize - static_cast<long>(e.stream.size()))) {
          bestQ = mid;
          bestSize = size;
          bestPsnr = wavenc::Psnr(original.data(), jpeg.data(), original.size());
        }
        if (size < static_cast<long>(e.stream.size())) {
          lo = mid + 1;
        } else {
          hi = mid - 1;
        }
      }
      wavenc::Encoded ct = wavenc::Encode(pic, {"EncodeType=CT", "Quality=" + std::to_string(quality)});
      Bytes ctDecoded;
      const char* ctHow = "";
      std::string ctCells = "n/a | n/a";
      if (ct.status == 0 && wavbench::DecodeToPixels(ct.stream, &ctDecoded, &ctHow) &&
          ctDecoded.size() == original.size()) {
        char cell[64];
        std::snprintf(cell, sizeof(cell), "%zu | %.2f", ct.stream.size(),
                      wavenc::Psnr(original.data(), ctDecoded.data(), original.size()));
        ctCells = cell;
      }
      std::printf("| %s %ux%u | %d | %zu | %.2f | %d | %ld | %.2f | %s |\n", p.name, pic.width, pic.height, quality,
                  e.stream.size(), psnr, bestQ, bestSize, bestPsnr, ctCells.c_str());
    }
  }
  std::printf("\nWavelet streams decoded by the %s.\n", how);
  return 0;
}
