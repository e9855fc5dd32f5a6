// GRAPHIC24 round trips (our encoder, our decoder) over pictures made by
// ImageMagick: the three planes, the reduced chroma planes, the preview set
// and the order of the interleaved data segments.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decode_util.h"
#include "encode_util.h"
#include "picture_util.h"
#include "ziq_stream.h"
#include "ziqenc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ziqtest::Picture;

Picture MakePicture(const std::string& name, const std::string& args) {
  Picture pic = ziqtest::ImageMagickPicture(::testing::TempDir(), name, args);
  EXPECT_GT(pic.width, 0u) << args;
  return pic;
}

using Encoded = ziqtest::EncodedPicture;

Encoded Encode(const Picture& pic, const std::vector<std::string>& settings) {
  std::vector<std::string> all{"EncodeType=GRAPHIC24"};
  all.insert(all.end(), settings.begin(), settings.end());
  return ziqtest::EncodePicture(pic, all, [](VyEHandle h, VY_STATUS status, uint32_t size) {
    // A second compression of the same handle reads the kept input again.
    if (status != 0) return;
    uint32_t again = 0;
    EXPECT_EQ(VyEDoCompress(h, &again), 0u);
    EXPECT_EQ(again, size);
  });
}

const char* const kPhoto = "rose: -resize 150x110! -type TrueColor";
const char* const kScreen =
    "-size 240x120 xc:'#e0e0f0' -font DejaVu-Sans -pointsize 13 -fill black "
    "-annotate +6+20 'File  Edit  View' -annotate +6+50 'The quick brown fox' "
    "-fill '#3050a0' -draw 'rectangle 0,90 239,119' -fill orange -draw 'circle 200,40 220,60' -type TrueColor";

void ExpectExact(const ziqtest::DecodeResult& r, const Picture& pic, const char* what) {
  ASSERT_EQ(r.status, 0u) << what;
  ASSERT_TRUE(r.complete) << what;
  ASSERT_EQ(r.image.width, pic.width) << what;
  ASSERT_EQ(r.image.height, pic.height) << what;
  for (uint32_t y = 0; y < pic.height; ++y)
    for (uint32_t x = 0; x < pic.width; ++x)
      ASSERT_EQ(Bytes(r.image.Row(y) + 3 * x, r.image.Row(y) + 3 * x + 3), pic.Colour(x, y))
          << what << " " << x << "," << y;
}

double Psnr(const ziqtest::DecodeResult& r, const Picture& pic) {
  double se = 0;
  for (uint32_t y = 0; y < pic.height; ++y)
    for (uint32_t x = 0; x < pic.width; ++x) {
      const Bytes want = pic.Colour(x, y);
      for (int c = 0; c < 3; ++c) {
        const double d = r.image.Row(y)[3 * x + c] - want[c];
        se += d * d;
      }
    }
  const double mse = se / (3.0 * pic.width * pic.height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// At the highest quality the planes are green, blue and red at full size
// with tolerance 1: the picture comes back unchanged, fed whole or in
// small pieces, with and without its preview decoded as layers.
TEST(Graphic24, HighestQualityIsExact) {
  const struct {
    const char* name;
    const char* args;
  } sources[] = {{"g24photo", kPhoto}, {"g24screen", kScreen}, {"g24palette", "logo: -resize 120x90! -colors 40 -type Palette"}};
  for (const auto& src : sources) {
    Picture pic = MakePicture(src.name, src.args);
    ASSERT_GT(pic.width, 0u);
    Encoded e = Encode(pic, {"Quality=10"});
    ASSERT_EQ(e.status, 0u) << src.name;
    std::vector<Bytes> headers = ziqtest::ZiqSegments(e.stream, ZIQ_SEG_PART_HEADER);
    ASSERT_EQ(headers.size(), 6u) << src.name;  // preview set and full set
    for (size_t k = 3; k < 6; ++k) {
      EXPECT_EQ(headers[k][0] & 0xF0, 0) << "no colour bits";
      EXPECT_EQ(headers[k][2] | headers[k][3] << 8, static_cast<int>(pic.height));
      EXPECT_EQ(headers[k][4] | headers[k][5] << 8, static_cast<int>(pic.width));
    }
    ExpectExact(ziqtest::DecodeZiq(e.stream, 24), pic, src.name);
    ExpectExact(ziqtest::DecodeZiq(e.stream, 24, 0, 61), pic, src.name);
    ExpectExact(ziqtest::DecodeZiq(e.stream, 24, VY_DECODE_LAYERS, 257), pic, src.name);
  }
}

// Lower qualities convert to Y, Cb, Cr and shrink the chroma planes; the
// decoder stretches them back to full size.
TEST(Graphic24, LowerQualitiesShrinkChromaAndStayClose) {
  Picture pic = MakePicture("g24photo", kPhoto);  // 150 x 110
  ASSERT_GT(pic.width, 0u);
  const struct {
    const char* quality;
    uint32_t factor;
    double psnr;
  } cases[] = {{"Quality=1", 4, 24}, {"Quality=6", 2, 30}, {"Quality=9", 2, 33}};
  for (const auto& c : cases) {
    Encoded e = Encode(pic, {c.quality});
    ASSERT_EQ(e.status, 0u) << c.quality;
    std::vector<Bytes> headers = ziqtest::ZiqSegments(e.stream, ZIQ_SEG_PART_HEADER);
    ASSERT_EQ(headers.size(), 6u);
    EXPECT_EQ(headers[3][0] & 0xF0, 0x10) << "Y-Cb-Cr planes";
    EXPECT_EQ(headers[3][1] & 0x0F, 4) << "mode 4";
    EXPECT_EQ(headers[3][2] | headers[3][3] << 8, 110);
    EXPECT_EQ(headers[4][2] | headers[4][3] << 8, static_cast<int>((110 + c.factor - 1) / c.factor)) << c.quality;
    EXPECT_EQ(headers[5][4] | headers[5][5] << 8, static_cast<int>((150 + c.factor - 1) / c.factor)) << c.quality;
    ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24, 0, 113);
    ASSERT_EQ(r.status, 0u) << c.quality;
    ASSERT_EQ(r.image.width, pic.width);
    ASSERT_EQ(r.image.height, pic.height);
    EXPECT_GT(Psnr(r, pic), c.psnr) << c.quality;
  }
}

TEST(Graphic24, SmallPicturesGetNoPreviewSet) {
  const struct {
    const char* size;
    size_t headers;
    size_t miniatureEnds;
  } cases[] = {{"32x32", 3, 1}, {"33x32", 6, 1}};
  for (const auto& c : cases) {
    Picture pic = MakePicture("g24small", std::string("rose: -resize ") + c.size + "! -type TrueColor");
    ASSERT_GT(pic.width, 0u);
    Encoded e = Encode(pic, {});
    ASSERT_EQ(e.status, 0u);
    EXPECT_EQ(ziqtest::ZiqSegments(e.stream, ZIQ_SEG_PART_HEADER).size(), c.headers) << c.size;
    EXPECT_EQ(ziqtest::ZiqSegments(e.stream, ZIQ_SEG_MINIATURE_END).size(), c.miniatureEnds) << c.size;
    const std::vector<Bytes> size = ziqtest::ZiqSegments(e.stream, ZIQ_SEG_PART_SIZE);
    ASSERT_EQ(size.size(), 1u);
    EXPECT_EQ(size[0], (Bytes{0, 48, static_cast<uint8_t>(pic.height), 0, static_cast<uint8_t>(pic.width), 0}));
    ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24);
    ASSERT_EQ(r.status, 0u) << c.size;
    EXPECT_EQ(r.image.width, pic.width);
  }
}

// Wide planes get fewer rows per data segment: 28,672 / 2,000 = 14.
TEST(Graphic24, WidePlanesGetShorterSegments) {
  Picture pic = MakePicture("g24wide", "gradient:red-blue -rotate 90 -resize 2000x40! -type TrueColor");
  ASSERT_GT(pic.width, 0u);
  Encoded e = Encode(pic, {"Quality=10"});
  ASSERT_EQ(e.status, 0u);
  const std::vector<Bytes> data = ziqtest::ZiqSegments(e.stream, ZIQ_SEG_PART_DATA);
  ASSERT_FALSE(data.empty());
  uint32_t most = 0;
  for (const Bytes& d : data) most = std::max<uint32_t>(most, (d[0] & 31) + 1u);
  EXPECT_EQ(most, 14u);
  ExpectExact(ziqtest::DecodeZiq(e.stream, 24), pic, "wide");
}

// A region request scales the three planes straight to the requested
// size.
TEST(Graphic24, RegionRequestScalesThePlanes) {
  Picture pic = MakePicture("g24photo", kPhoto);  // 150 x 110
  ASSERT_GT(pic.width, 0u);
  Encoded e = Encode(pic, {"Quality=8"});
  ASSERT_EQ(e.status, 0u);
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = 24;
  p.regionFlags = 2 | 4;
  p.regionColumns = 75;
  p.regionRows = 55;
  HGLOBAL h = nullptr;
  ASSERT_EQ(VyInitDecompress(&h, &p), 0u);
  uint32_t ready = 0;
  ASSERT_EQ(VyDecompressImageBlock(h, e.stream.data(), static_cast<uint32_t>(e.stream.size()), &ready), 0u);
  VyDecompressInfo info{};
  info.size = sizeof(info);
  for (int k = 0; k < 1000 && !info.imageComplete; ++k) {
    VyGetDecompressInfo(h, &info);
    if (info.imageComplete) break;
    const uint32_t at = info.bytesConsumed;
    ASSERT_EQ(VyDecompressImageBlock(h, e.stream.data() + at, static_cast<uint32_t>(e.stream.size() - at), &ready), 0u);
    VyGetDecompressInfo(h, &info);
  }
  HGLOBAL dib = nullptr;
  ASSERT_EQ(VyGetImage(h, &dib), 0u);
  ziqtest::DecodedDib d = ziqtest::ReadDecodedDib(dib);
  ziq::GlobalBlockFree(dib);
  VyDecompressDone(h);
  EXPECT_EQ(d.width, 75u);
  EXPECT_EQ(d.height, 55u);
  // Each output pixel is close to the mean of its 2 x 2 source block.
  double diff = 0;
  for (uint32_t y = 0; y < 55; ++y)
    for (uint32_t x = 0; x < 75; ++x)
      for (int c = 0; c < 3; ++c) {
        const int mean = (pic.Colour(2 * x, 2 * y)[c] + pic.Colour(2 * x + 1, 2 * y)[c] + pic.Colour(2 * x, 2 * y + 1)[c] +
                          pic.Colour(2 * x + 1, 2 * y + 1)[c] + 2) / 4;
        diff += std::abs(d.Row(y)[3 * x + c] - mean);
      }
  EXPECT_LT(diff / (75.0 * 55 * 3), 6.0);
}

// Damaged streams end with a status, never a crash.
TEST(Graphic24, DamagedStreamsFailCleanly) {
  Picture pic = MakePicture("g24photo", kPhoto);
  ASSERT_GT(pic.width, 0u);
  Encoded e = Encode(pic, {"Quality=8"});
  ASSERT_EQ(e.status, 0u);
  for (size_t at = 12; at < e.stream.size(); at += e.stream.size() / 40) {
    Bytes bad = e.stream;
    bad[at] ^= 0x5A;
    (void)ziqtest::DecodeZiq(bad, 24, 0, 300);
  }
  Bytes cut(e.stream.begin(), e.stream.begin() + static_cast<long>(e.stream.size() / 2));
  ziqtest::DecodeResult r = ziqtest::DecodeZiq(cut, 24);
  EXPECT_FALSE(r.complete);
}

}  // namespace
