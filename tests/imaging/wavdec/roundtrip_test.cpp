// Round trips through the wavelet coder and this decoder, on pictures made
// by ImageMagick: the decoded image keeps a PSNR floor at each quality.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decode_util.h"
#include "encode_util.h"
#include "picture_util.h"
#include "ziqenc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ziqtest::Picture;

using Encoded = ziqtest::EncodedPicture;

Encoded EncodeWavelet(const Picture& pic, int quality) {
  return ziqtest::EncodePicture(pic, {"EncodeType=WAVELET", "Quality=" + std::to_string(quality)});
}

double Psnr(const ziqtest::DecodeResult& r, const Picture& pic) {
  double se = 0;
  for (uint32_t y = 0; y < pic.height; ++y)
    for (uint32_t x = 0; x < pic.width; ++x) {
      const std::vector<uint8_t> want = pic.Colour(x, y);
      for (uint32_t c = 0; c < 3; ++c) {
        const double d = static_cast<double>(r.image.Row(y)[3 * x + c]) - want[c];
        se += d * d;
      }
    }
  const double mse = se / (3.0 * pic.width * pic.height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A photograph decodes at its size at every quality, above a PSNR floor
// that rises with the quality, the same whether the stream is read at once,
// in small pieces or as one block.
TEST(WaveletRoundTrip, PhotoKeepsPsnrFloor) {
  const Picture pic = ziqtest::ImageMagickPicture(::testing::TempDir(), "wavdec_rose",
                                                  "rose: -resize 150x101! -type TrueColor");
  ASSERT_GT(pic.width, 0u) << "ImageMagick's convert is needed";
  struct Case {
    int quality;
    double floor;
  };
  const Case cases[] = {{1, 22.0}, {5, 23.5}, {10, 35.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    const Encoded e = EncodeWavelet(pic, c.quality);
    ASSERT_EQ(e.status, 0u);
    const ziqtest::DecodeResult whole = ziqtest::DecodeZiq(e.stream, 24);
    ASSERT_EQ(whole.status, 0u);
    ASSERT_TRUE(whole.complete);
    ASSERT_EQ(whole.image.width, pic.width);
    ASSERT_EQ(whole.image.height, pic.height);
    EXPECT_GE(Psnr(whole, pic), c.floor);
    for (const auto& [flags, step] : {std::pair<uint32_t, uint32_t>{0, 97}, {VY_DECODE_ONE_BLOCK, 1u << 30}}) {
      const ziqtest::DecodeResult other = ziqtest::DecodeZiq(e.stream, 24, flags, step);
      ASSERT_EQ(other.status, 0u);
      ASSERT_TRUE(other.complete);
      EXPECT_EQ(other.image.pixels, whole.image.pixels) << flags << " " << step;
    }
  }
}

// A grey picture comes back with equal red, green and blue.
TEST(WaveletRoundTrip, GreyPictureStaysGrey) {
  const Picture pic = ziqtest::ImageMagickPicture(::testing::TempDir(), "wavdec_grey",
                                                  "rose: -resize 96x80! -colorspace Gray -type TrueColor");
  ASSERT_GT(pic.width, 0u) << "ImageMagick's convert is needed";
  const Encoded e = EncodeWavelet(pic, 7);
  ASSERT_EQ(e.status, 0u);
  const ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24);
  ASSERT_EQ(r.status, 0u);
  ASSERT_TRUE(r.complete);
  for (uint32_t y = 0; y < pic.height; ++y)
    for (uint32_t x = 0; x < pic.width; ++x) {
      const uint8_t* p = r.image.Row(y) + 3 * x;
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
    }
  EXPECT_GE(Psnr(r, pic), 26.0);
}

}  // namespace
