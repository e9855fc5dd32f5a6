// Prints, for each picture, the size of our GRAPHIC8 stream (default
// quality and the exact Quality 10) beside GIF (ImageMagick) and PNG
// (libpng through ImageMagick, compression level 9), and of our GRAPHIC24
// stream (default quality, and Quality 10, which is exact) beside a
// true-colour PNG at level 9.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../common/ratio_timer.h"
#include "graphic_pictures.h"

namespace {

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace

int main() {
  ratiobench::ScratchFolder scratch("graphic_sizes_");
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  std::printf(
      "| picture | size | colours | GRAPHIC8 default | GRAPHIC8 exact | GIF | PNG -9 | exact / GIF | GRAPHIC24 default "
      "| GRAPHIC24 exact | PNG24 -9 | G24 exact / PNG24 |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  double ratio24Sum = 0;
  int n24 = 0;
  double ratioSum = 0;
  int n = 0;
  for (const GraphicBenchPicture& p : GraphicBenchPictures()) {
    ziqtest::Picture pic = MakeBenchPicture(dir, p);
    if (pic.width == 0) {
      std::printf("| %s | convert failed |\n", p.name);
      continue;
    }
    const std::string bmp = std::string(dir) + "/" + p.name + ".bmp";
    const std::string gif = std::string(dir) + "/" + p.name + ".gif";
    const std::string png = std::string(dir) + "/" + p.name + ".png";
    std::system(("/usr/bin/convert " + bmp + " " + gif).c_str());
    // Palette pictures are written as palette PNGs.
    std::system(("/usr/bin/convert " + bmp + " -define png:compression-level=9 " + (pic.bits == 8 ? "png8:" : "") + png).c_str());
    const std::string png24 = std::string(dir) + "/" + p.name + "-24.png";
    std::system(("/usr/bin/convert " + bmp + " -define png:compression-level=9 png24:" + png24).c_str());
    const size_t def = EncodeGraphic8(pic, {}).size();
    const size_t exact = EncodeGraphic8(pic, {"Quality=10"}).size();
    const size_t def24 = EncodeGraphic(pic, "GRAPHIC24", {}).size();
    const size_t exact24 = EncodeGraphic(pic, "GRAPHIC24", {"Quality=10"}).size();
    const long g = FileSize(gif), q = FileSize(png), q24 = FileSize(png24);
    std::printf("| %s | %ux%u | %s | %zu | %zu | %ld | %ld | %.2f | %zu | %zu | %ld | %.2f |\n", p.name, pic.width,
                pic.height, pic.bits == 8 ? "palette" : "true colour", def, exact, g, q, g > 0 ? double(exact) / g : 0.0,
                def24, exact24, q24, q24 > 0 ? double(exact24) / q24 : 0.0);
    if (q24 > 0) {
      ratio24Sum += double(exact24) / q24;
      ++n24;
    }
    if (g > 0) {
      ratioSum += double(exact) / g;
      ++n;
    }
  }
  if (n) std::printf("\nMean exact / GIF: %.2f\n", ratioSum / n);
  if (n24) std::printf("Mean GRAPHIC24 exact / PNG24: %.2f\n", ratio24Sum / n24);
  return 0;
}
