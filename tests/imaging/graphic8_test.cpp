// GRAPHIC8 round trips (our encoder, our decoder) over images made by
// ImageMagick: palette pictures, a text window, a dithered photo, a
// true-colour photo, and transparency.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "decode_util.h"
#include "encode_util.h"
#include "picture_util.h"
#include "test_util.h"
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

std::vector<Bytes> Segments(const Bytes& s, uint32_t wanted) { return ziqtest::ZiqSegments(s, wanted); }

Encoded Encode(const Picture& pic, const std::vector<std::string>& settings) {
  std::vector<std::string> all{"EncodeType=GRAPHIC8"};
  all.insert(all.end(), settings.begin(), settings.end());
  return ziqtest::EncodePicture(pic, all);
}

// The weighted colour distance of the coder (green 5, blue 2, red 3).
uint32_t Distance(const uint8_t* a, const uint8_t* b) {
  const int db = a[0] - b[0], dg = a[1] - b[1], dr = a[2] - b[2];
  return static_cast<uint32_t>(5 * dg * dg + 2 * db * db + 3 * dr * dr);
}

struct Source {
  const char* name;
  const char* args;
};

const Source kSources[] = {
    {"palette", "logo: -resize 240x180! -colors 64 -type Palette"},
    {"textwindow",
     "-size 320x200 xc:white -font DejaVu-Sans -pointsize 13 -fill black "
     "-annotate +8+20 'File  Edit  View  Help' -annotate +8+60 'The quick brown fox jumps over the lazy dog.' "
     "-annotate +8+80 'int main(void) { return 0; }' -fill navy -draw 'rectangle 0,170 319,199' -type TrueColor"},
    {"dithered", "rose: -resize 200x150! -dither FloydSteinberg -colors 256 -type Palette"},
};

TEST(Graphic8, ExactWithinTheImageColoursAtToleranceOne) {
  for (const Source& src : kSources) {
    Picture pic = MakePicture(src.name, src.args);
    ASSERT_GT(pic.width, 0u) << src.name;
    Encoded e = Encode(pic, {"Quality=10"});
    ASSERT_EQ(e.status, 0u) << src.name;
    for (uint32_t step : {1u << 30, 97u}) {
      ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24, 0, step);
      ASSERT_EQ(r.status, 0u) << src.name;
      ASSERT_TRUE(r.complete);
      ASSERT_EQ(r.image.width, pic.width);
      ASSERT_EQ(r.image.height, pic.height);
      for (uint32_t y = 0; y < pic.height; ++y)
        for (uint32_t x = 0; x < pic.width; ++x)
          ASSERT_EQ(Bytes(r.image.Row(y) + 3 * x, r.image.Row(y) + 3 * x + 3), pic.Colour(x, y))
              << src.name << " " << x << "," << y;
    }
  }
}

TEST(Graphic8, EveryPixelWithinTheDefaultTolerance) {
  for (const Source& src : kSources) {
    Picture pic = MakePicture(src.name, src.args);
    Encoded e = Encode(pic, {});
    ASSERT_EQ(e.status, 0u) << src.name;
    Encoded exact = Encode(pic, {"Quality=10"});
    EXPECT_LE(e.stream.size(), exact.stream.size()) << src.name;
    ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24);
    ASSERT_EQ(r.status, 0u);
    ASSERT_EQ(r.image.width, pic.width);
    for (uint32_t y = 0; y < pic.height; ++y)
      for (uint32_t x = 0; x < pic.width; ++x) {
        const Bytes want = pic.Colour(x, y);
        ASSERT_LT(Distance(r.image.Row(y) + 3 * x, want.data()), 1000u) << src.name << " " << x << "," << y;
      }
  }
}

TEST(Graphic8, EightBitOutputKeepsThePaletteIndices) {
  Picture pic = MakePicture("palette", kSources[0].args);
  Encoded e = Encode(pic, {"Quality=10"});
  ASSERT_EQ(e.status, 0u);
  ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 8);
  ASSERT_EQ(r.status, 0u);
  ASSERT_EQ(r.image.bits, 8u);
  for (uint32_t y = 0; y < pic.height; ++y)
    for (uint32_t x = 0; x < pic.width; ++x) {
      const uint8_t i = r.image.Row(y)[x];
      ASSERT_EQ(Bytes(r.image.table.begin() + 4 * i, r.image.table.begin() + 4 * i + 3), pic.Colour(x, y));
    }
}

TEST(Graphic8, TrueColourPhotoGetsAReducedPalette) {
  Picture pic = MakePicture("photo", "rose: -resize 160x120! -type TrueColor");
  ASSERT_EQ(pic.bits, 24u);
  Encoded e = Encode(pic, {});
  ASSERT_EQ(e.status, 0u);
  ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24);
  ASSERT_EQ(r.status, 0u);
  ASSERT_EQ(r.image.width, pic.width);
  std::set<uint32_t> colours;
  uint64_t error = 0;
  for (uint32_t y = 0; y < pic.height; ++y)
    for (uint32_t x = 0; x < pic.width; ++x) {
      const uint8_t* p = r.image.Row(y) + 3 * x;
      colours.insert(p[0] | p[1] << 8 | p[2] << 16);
      const uint8_t* s = pic.Pixel(x, y);
      for (int c = 0; c < 3; ++c) error += static_cast<uint64_t>(std::abs(p[c] - s[c]));
    }
  EXPECT_LE(colours.size(), 175u);  // GphColors of the default quality
  EXPECT_LT(error / (3ull * pic.width * pic.height), 12u);
}

TEST(Graphic8, TransparentIndexGivesTheMask) {
  Picture pic = MakePicture("palette", kSources[0].args);
  const uint8_t t = pic.Pixel(0, 0)[0];
  Encoded e = Encode(pic, {"Quality=10", "TransparentColorIndex=" + std::to_string(t)});
  ASSERT_EQ(e.status, 0u);
  ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24, VY_DECODE_MASK);
  ASSERT_EQ(r.status, 0u);
  ASSERT_TRUE(r.hasMask);
  ASSERT_EQ(r.mask.width, pic.width);
  uint32_t hidden = 0;
  for (uint32_t y = 0; y < pic.height; ++y)
    for (uint32_t x = 0; x < pic.width; ++x) {
      const bool shown = (r.mask.Row(y)[x / 8] >> (7 - x % 8)) & 1;
      const bool transparent = pic.Pixel(x, y)[0] == t;
      ASSERT_EQ(shown, !transparent) << x << "," << y;
      hidden += transparent;
    }
  EXPECT_GT(hidden, 0u);
  // The preview of a transparent image is a layer part on the image
  // palette (mode 3), with its own transparency record and palette; with
  // layers on, fed in pieces, the full image and its mask come out alike.
  const std::vector<Bytes> parts = Segments(e.stream, ZIQ_SEG_PART_HEADER);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0][1], 0x43);  // mode 3, layer part
  EXPECT_EQ(Segments(e.stream, ZIQ_SEG_LAYER_TRANSPARENCY).size(), 1u);
  EXPECT_EQ(Segments(e.stream, ZIQ_SEG_PART_PALETTE).size(), 1u);
  ziqtest::DecodeResult layered = ziqtest::DecodeZiq(e.stream, 24, VY_DECODE_MASK | VY_DECODE_LAYERS, 301);
  ASSERT_EQ(layered.status, 0u);
  EXPECT_TRUE(layered.image.pixels == r.image.pixels);
  EXPECT_TRUE(layered.mask.pixels == r.mask.pixels);
  // With a background colour the transparent pixels take it.
  ziqtest::DecodeResult bg = ziqtest::DecodeZiq(e.stream, 24, VY_DECODE_BACKGROUND, 1u << 30, 0x00123456);
  ASSERT_EQ(bg.status, 0u);
  for (uint32_t y = 0; y < pic.height; ++y)
    for (uint32_t x = 0; x < pic.width; ++x)
      if (pic.Pixel(x, y)[0] == t) {
        const uint8_t* p = bg.image.Row(y) + 3 * x;
        ASSERT_EQ(Bytes(p, p + 3), (Bytes{0x12, 0x34, 0x56})) << x << "," << y;  // 0x00BBGGRR
      }
  // An index beyond the palette is refused.
  Encoded bad = Encode(pic, {"TransparentColorIndex=300"});
  EXPECT_EQ(bad.status, 34u);
}

TEST(Graphic8, SettingsTheHeaderCannotStateAreRefused) {
  Picture pic = MakePicture("palette", kSources[0].args);
  for (const char* s : {"GphColorWeight_Green=16", "GphMinStrLen=1", "GphMinStrLen=18", "GphLen2SearchSize=66"})
    EXPECT_EQ(Encode(pic, {s}).status, 29u) << s;
}

}  // namespace

namespace {

TEST(Graphic8, PreviewGoesInFrontAndLayersDecode) {
  Picture pic = MakePicture("palette", kSources[0].args);  // 240 x 180, splash factors 4
  Encoded e = Encode(pic, {"Quality=10"});
  ASSERT_EQ(e.status, 0u);
  std::vector<Bytes> headers = Segments(e.stream, ZIQ_SEG_LAYER_HEADER);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0][1], 0x01);                      // mode 1: the colour cube
  EXPECT_EQ(headers[0][2] | headers[0][3] << 8, 45);   // 180 / 4
  EXPECT_EQ(headers[0][4] | headers[0][5] << 8, 60);   // 240 / 4
  EXPECT_EQ(Segments(e.stream, ZIQ_SEG_MINIATURE_END).size(), 1u);
  uint32_t offset = 0;
  ASSERT_EQ(VyGetMiniatureOffset(e.stream.data(), static_cast<uint32_t>(e.stream.size()), &offset), 0u);
  EXPECT_LT(offset, e.stream.size() / 2);
  // Fed in small pieces with layers on, the full image still comes out.
  for (uint32_t flags : {0u, static_cast<uint32_t>(VY_DECODE_LAYERS)}) {
    ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24, flags, 501);
    ASSERT_EQ(r.status, 0u) << flags;
    ASSERT_EQ(r.image.width, pic.width);
    for (uint32_t y = 0; y < pic.height; ++y)
      for (uint32_t x = 0; x < pic.width; ++x)
        ASSERT_EQ(Bytes(r.image.Row(y) + 3 * x, r.image.Row(y) + 3 * x + 3), pic.Colour(x, y)) << flags;
  }
  // A small image gets none.
  Picture small = MakePicture("small", "rose: -resize 32x32! -colors 200 -type Palette");
  Encoded s = Encode(small, {});
  ASSERT_EQ(s.status, 0u);
  EXPECT_TRUE(Segments(s.stream, ZIQ_SEG_LAYER_HEADER).empty());
}

}  // namespace
