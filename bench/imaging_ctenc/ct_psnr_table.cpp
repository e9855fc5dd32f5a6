// Prints the continuous-tone coder's rate and distortion on real
// photographs beside JPEG at the same file size, measured in one run: for
// each image and QualitySetting, the ZIQ stream's size and the PSNR of our
// decoder's output, then the cjpeg quality whose file comes closest to that
// size with djpeg's PSNR.
//
//   imaging_ct_psnr_table [image files...]
//
// Without arguments it uses Debian's scikit-image sample photographs and
// ImageMagick's built-in granite texture. Needs convert, cjpeg and djpeg.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/ratio_timer.h"
#include "decode_util.h"
#include "picture_util.h"
#include "ziqenc.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& path) {
  Bytes b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

// Writes a 24-bit picture (blue, green, red) as a binary PPM.
bool WritePpm(const std::string& path, const ziqtest::Picture& p) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%u %u\n255\n", p.width, p.height);
  for (uint32_t i = 0; i < p.width * p.height; ++i) {
    const uint8_t px[3] = {p.rows[3 * i + 2], p.rows[3 * i + 1], p.rows[3 * i]};
    std::fwrite(px, 1, 3, f);
  }
  std::fclose(f);
  return true;
}

// Reads a binary PPM as red, green, blue bytes.
bool ReadPpm(const std::string& path, uint32_t w, uint32_t h, Bytes* rgb) {
  Bytes f = ReadAll(path);
  uint32_t fields[3], k = 0;
  size_t i = 2;
  if (f.size() < 2 || f[0] != 'P' || f[1] != '6') return false;
  while (k < 3 && i < f.size()) {
    while (i < f.size() && std::isspace(f[i])) ++i;
    uint32_t v = 0;
    while (i < f.size() && std::isdigit(f[i])) v = v * 10 + (f[i++] - '0');
    fields[k++] = v;
  }
  ++i;
  if (k < 3 || fields[0] != w || fields[1] != h || f.size() < i + 3ull * w * h) return false;
  rgb->assign(f.begin() + static_cast<long>(i), f.begin() + static_cast<long>(i + 3ull * w * h));
  return true;
}

double Psnr(const ziqtest::Picture& p, const Bytes& rgb) {
  double se = 0;
  for (uint32_t i = 0; i < p.width * p.height; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double(p.rows[3 * i + 2 - c]) - rgb[3 * i + c];
      se += d * d;
    }
  const double mse = se / (3.0 * p.width * p.height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

Bytes EncodeCt(const ziqtest::Picture& p, int quality, VY_STATUS* status) {
  VyEHandle h = nullptr;
  VyEInitParams ip{static_cast<uint16_t>(p.height), static_cast<uint16_t>(p.width), 24, nullptr};
  Bytes out;
  VY_STATUS st = VyEInit(&h, &ip);
  if (!st) st = VyESet(h, "EncodeType=CT");
  const std::string q = "QualitySetting=" + std::to_string(quality);
  if (!st) st = VyESet(h, q.c_str());
  if (!st) st = VyEInputImage(h, p.rows.data(), static_cast<int16_t>(p.width * 3), 0, static_cast<uint16_t>(p.height));
  uint32_t size = 0;
  if (!st) st = VyEDoCompress(h, &size);
  if (!st) {
    out.resize(size);
    st = VyEGetZIQStream(h, out.data(), size);
  }
  VyEFreeHandle(h);
  *status = st;
  return out;
}

struct Jpeg {
  int quality = 0;
  size_t size = 0;
  double psnr = 0;
};

Jpeg JpegAt(const std::string& dir, const ziqtest::Picture& p, int quality) {
  Jpeg j;
  j.quality = quality;
  const std::string src = dir + "/src.ppm", jpg = dir + "/q.jpg", back = dir + "/back.ppm";
  const std::string enc = "cjpeg -quality " + std::to_string(quality) + " -outfile " + jpg + " " + src + " 2>/dev/null";
  const std::string dec = "djpeg -ppm -outfile " + back + " " + jpg;
  if (std::system(enc.c_str()) != 0 || std::system(dec.c_str()) != 0) return j;
  j.size = ReadAll(jpg).size();
  Bytes rgb;
  if (ReadPpm(back, p.width, p.height, &rgb)) j.psnr = Psnr(p, rgb);
  return j;
}

// The cjpeg file closest in size to target: the highest quality whose file
// is not larger (found by bisection, sizes growing with quality), or the
// next quality when that one comes closer.
Jpeg JpegNear(const std::string& dir, const ziqtest::Picture& p, size_t target) {
  int lo = 1, hi = 100;
  Jpeg below;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const Jpeg j = JpegAt(dir, p, mid);
    if (j.size <= target) {
      below = j;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (below.quality == 0) return JpegAt(dir, p, 1);
  if (below.quality == 100) return below;
  const Jpeg above = JpegAt(dir, p, below.quality + 1);
  return above.size - target < target - below.size ? above : below;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> images;  // name, convert arguments
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) images.push_back({argv[i], std::string(argv[i]) + " -resize '640x640>'"});
  } else {
    const std::string sk = "/usr/lib/python3/dist-packages/skimage/data/";
    for (const char* n : {"astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png"})
      images.push_back({n, sk + n + " -resize '640x640>'"});
    images.push_back({"granite: (x2)", "granite: -scale 200%"});
  }
  ratiobench::ScratchFolder scratch("ctpsnr");
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  const int qualities[] = {5, 15, 30, 50, 75, 95};
  std::printf("%-22s %4s %9s %8s %9s %6s %9s\n", "image", "q", "ziq bytes", "ziq dB", "jpg bytes", "jpg q", "jpg dB");
  int failures = 0;
  for (const auto& img : images) {
    ziqtest::Picture p = ziqtest::ImageMagickPicture(dir, "photo", img.second + " -type TrueColor");
    if (p.width == 0 || p.bits != 24) {
      std::printf("%-22s cannot be read\n", img.first.c_str());
      ++failures;
      continue;
    }
    WritePpm(dir + "/src.ppm", p);
    for (int q : qualities) {
      VY_STATUS st = 0;
      const Bytes z = EncodeCt(p, q, &st);
      if (st) {
        std::printf("%-22s %4d encoder status %u\n", img.first.c_str(), q, st);
        ++failures;
        continue;
      }
      const ziqtest::DecodeResult r = ziqtest::DecodeZiq(z, 24, VY_DECODE_FULL);
      double zp = 0;
      if (r.status == 0 && r.image.width == p.width && r.image.height == p.height) {
        Bytes rgb(3ull * p.width * p.height);
        for (uint32_t y = 0; y < p.height; ++y)
          for (uint32_t x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c) rgb[3 * (y * p.width + x) + c] = r.image.Row(y)[3 * x + 2 - c];
        zp = Psnr(p, rgb);
      } else {
        std::printf("%-22s %4d decoder status %x\n", img.first.c_str(), q, r.status);
        ++failures;
      }
      const Jpeg j = JpegNear(dir, p, z.size());
      std::printf("%-22s %4d %9zu %8.2f %9zu %6d %9.2f\n", img.first.c_str(), q, z.size(), zp, j.size, j.quality,
                  j.psnr);
    }
  }
  return failures ? 1 : 0;
}
