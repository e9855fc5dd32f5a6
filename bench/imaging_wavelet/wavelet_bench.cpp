// Encoding a 1024 x 768 photograph (python3-skimage's astronaut, resized
// by ImageMagick) with the wavelet coder at Quality 5, 8 and 10, beside
// OpenJPEG (J2K, 9/7, one layer) encoding it to about the same size; the two
// take turns. Decoding is timed by imaging_wavelet_ratio.
#include <cstdio>
#include <string>

#include "../common/ratio_timer.h"
#include "openjpeg_memory.h"
#include "wavelet_common.h"

int main() {
  ratiobench::ScratchFolder dir("wavelet_bench_");
  if (!dir.ok()) return 1;
  const ziqtest::Picture pic = wavenc::SkimagePhoto(dir.path(), "astronaut", "-resize 1024x768! -type TrueColor");
  if (pic.width == 0) {
    std::printf("the photograph was not made (python3-skimage, ImageMagick)\n");
    return 1;
  }
  const wavbench::Bytes bgr = wavbench::PixelsOf(pic);
  ratiobench::PrintHeader("opj");
  for (int quality : {5, 8, 10}) {
    const wavenc::Encoded ours = wavbench::EncodeWavelet(pic, quality);
    if (ours.status != 0) {
      std::printf("Quality=%d: encoding failed\n", quality);
      continue;
    }
    float rate = 0;
    const std::vector<uint8_t> j2k = opjmem::EncodeNear(bgr.data(), pic.width, pic.height, ours.stream.size(), &rate);
    if (j2k.empty()) {
      std::printf("Quality=%d: OpenJPEG failed\n", quality);
      continue;
    }
    char name[96];
    std::snprintf(name, sizeof(name), "encode Quality=%d %zu B / opj %zu B", quality, ours.stream.size(), j2k.size());
    ratiobench::PrintRow(name, ratiobench::Interleaved([&] { wavbench::EncodeWavelet(pic, quality); },
                                                       [&] { opjmem::Encode(bgr.data(), pic.width, pic.height, rate); }));
  }
  return 0;
}
