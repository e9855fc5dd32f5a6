// The WAVELET coder: its limits, its planes, its quantisation, and round
// trips through the decoder (and its plane decoders, for the chunks each
// plane receives) over photographs from python3-skimage, synthetic pictures
// and a picture whose zero runs exceed 65535 coefficients.
#include "wavelet_coder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "decode_util.h"
#include "plane_decode.h"

namespace {

using wavenc::Bytes;
using wavenc::Encoded;
using ziqtest::Picture;

uint32_t Gradient(uint32_t x, uint32_t y) {
  return ((x * 3 + y) & 0xFF) | ((x + 2 * y) & 0xFF) << 8 | ((x ^ y) & 0xFF) << 16;
}
uint32_t Grey(uint32_t x, uint32_t y) { return (x * 2 + y) & 0xFF; }
uint32_t Smooth(uint32_t x, uint32_t y) { return ((x / 4 + y / 8) & 0xFF) | (128u << 8) | (100u << 16); }
// Flat grey with small textured squares in the top-left corner and, on a
// 1560 x 200 picture, the bottom-right one.
uint32_t FlatWithPatch(uint32_t x, uint32_t y) {
  const bool patch = (x < 24 && y < 24) || (x >= 1536 && y >= 176);
  const uint32_t v = patch ? ((x * 37 + y * 91) % 200) : 90;
  return v | v << 8 | v << 16;
}

const std::vector<std::string> kWavelet = {"EncodeType=WAVELET"};

std::vector<std::string> WaveletAt(int quality) { return {"EncodeType=WAVELET", "Quality=" + std::to_string(quality)}; }

TEST(WaveletCoder, AcceptsSidesFrom64To1560) {
  struct Case {
    uint32_t rows, cols;
    VY_STATUS status;
  };
  const Case cases[] = {{64, 64, 0},
                        {63, 64, VYE_BAD_ROWS},
                        {1561, 64, VYE_BAD_ROWS},
                        {64, 63, VYE_BAD_COLUMNS},
                        {64, 1561, VYE_BAD_COLUMNS},
                        {70, 1560, 0}};
  for (const Case& c : cases) {
    Encoded e = wavenc::Encode(wavenc::Synthetic(c.cols, c.rows, 24, Gradient), kWavelet);
    EXPECT_EQ(e.status, c.status) << c.rows << " x " << c.cols;
  }
}

TEST(WaveletCoder, GreyPicturesCodeOnePlane) {
  struct Case {
    Picture pic;
    uint8_t flags;
    uint32_t planes;
  };
  const Case cases[] = {{wavenc::Synthetic(100, 80, 8, Grey), 32, 1},
                        {wavenc::Synthetic(100, 80, 24, FlatWithPatch), 32, 1},
                        {wavenc::Synthetic(100, 80, 24, Gradient), 3, 3}};
  for (const Case& c : cases) {
    Encoded e = wavenc::Encode(c.pic, kWavelet);
    ASSERT_EQ(e.status, 0u);
    std::vector<wavenc::Segment> segs = wavenc::Segments(e.stream);
    ASSERT_FALSE(segs.empty());
    ASSERT_EQ(segs[0].type, static_cast<uint32_t>(ZIQ_SEG_WAVELET_HEADER));
    const Bytes expected = {21, c.flags, 100, 0, 80, 0};
    EXPECT_EQ(segs[0].payload, expected);
    wavenc::PlaneDecode d = wavenc::DecodePlanes(e.stream);
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.planes, c.planes);
  }
}

TEST(WaveletCoder, QuantisesWithThresholdJustBelowSevenTenths) {
  struct Case {
    int32_t sample;
    uint32_t step;
    int32_t level;
  };
  const Case cases[] = {{7, 10, 1}, {6, 10, 0},  {-7, 10, -1}, {-6, 10, 0},       {15, 10, 1},        {16, 10, 2},
                        {1, 1, 2},  {-1, 1, -2}, {0, 1, 0},    {32767, 1, 32767}, {-32768, 1, -32768}};
  for (const Case& c : cases) EXPECT_EQ(ziq::WaveletQuantise(c.sample, c.step), c.level) << c.sample << "/" << c.step;
}

// The steps chosen for each plane, read from the coder's state.
struct Steps {
  VY_STATUS status = 0;
  uint32_t planes = 0;
  uint32_t ll[3] = {};
  uint32_t detail[3][12] = {};
};

Steps StepsOf(const Picture& pic, int quality) {
  Steps s;
  VyEHandle h = nullptr;
  VyEInitParams p{static_cast<uint16_t>(pic.height), static_cast<uint16_t>(pic.width), pic.bits, nullptr};
  s.status = VyEInit(&h, &p);
  for (const std::string& t : WaveletAt(quality))
    if (s.status == 0) s.status = VyESet(h, t.c_str());
  if (s.status == 0)
    s.status =
        VyEInputImage(h, pic.rows.data(), static_cast<int16_t>(3 * pic.width), 0, static_cast<uint16_t>(pic.height));
  uint32_t size = 0;
  if (s.status == 0) s.status = VyEDoCompress(h, &size);
  if (s.status == 0 && h->waveletState) {
    s.planes = h->waveletState->planes;
    std::memcpy(s.ll, h->waveletState->llStep, sizeof(s.ll));
    std::memcpy(s.detail, h->waveletState->steps, sizeof(s.detail));
  }
  VyEFreeHandle(h);
  return s;
}

TEST(WaveletCoder, HighestQualityCodesLuminanceWithStepOne) {
  const Picture photo = wavenc::SkimagePhoto(::testing::TempDir(), "coffee", "-resize 160x120! -type TrueColor");
  ASSERT_EQ(photo.width, 160u);
  const Steps best = StepsOf(photo, 10);
  ASSERT_EQ(best.status, 0u);
  ASSERT_EQ(best.planes, 3u);
  EXPECT_EQ(best.ll[0], 1u);
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(best.detail[0][k], 1u) << k;
  // Below the highest quality the chroma planes have no level-1 bands.
  for (int quality : {1, 9}) {
    const Steps s = StepsOf(photo, quality);
    ASSERT_EQ(s.status, 0u);
    for (uint32_t p = 1; p < 3; ++p)
      for (uint32_t k = 9; k < 12; ++k) EXPECT_EQ(s.detail[p][k], 0u) << quality << " plane " << p;
    EXPECT_GT(s.ll[0], 1u) << quality;
  }
}

TEST(WaveletCoder, QualityIndexTenCodesBelowIndexZero) {
  // The AUTO tables can hand the wavelet coder the quality index 10.
  const Picture pic = wavenc::Synthetic(160, 120, 24, Gradient);
  uint32_t sizes[2] = {}, divisors[2] = {};
  const int32_t indexes[2] = {0, 10};
  for (int i = 0; i < 2; ++i) {
    VyEHandle h = nullptr;
    VyEInitParams p{120, 160, 24, nullptr};
    ASSERT_EQ(VyEInit(&h, &p), 0u);
    ASSERT_EQ(VyEInputImage(h, pic.rows.data(), 480, 0, 120), 0u);
    h->quality = indexes[i];
    ASSERT_EQ(ziq::VyeWaveletCompress(h), 0u);
    sizes[i] = h->streamSize;
    divisors[i] = h->waveletState->divisor;
    VyEFreeHandle(h);
  }
  EXPECT_EQ(divisors[0], 50u);
  EXPECT_EQ(divisors[1], 60u);
  EXPECT_LT(sizes[1], sizes[0]);
}

// Encodes and decodes; PSNR against the picture (24-bit pixels).
struct RoundTrip {
  VY_STATUS status = 0;
  uint32_t decodeStatus = 0;
  size_t size = 0;
  double psnr = 0;
  wavenc::PlaneDecode planes;
  Bytes stream;
};

RoundTrip RoundTripOf(const Picture& pic, int quality) {
  RoundTrip r;
  Encoded e = wavenc::Encode(pic, WaveletAt(quality));
  r.status = e.status;
  if (e.status) return r;
  r.size = e.stream.size();
  r.stream = e.stream;
  r.planes = wavenc::DecodePlanes(e.stream);
  r.decodeStatus = r.planes.status;
  if (r.decodeStatus) return r;
  // The fidelity is measured through the whole decoder.
  ziqtest::DecodeResult whole = ziqtest::DecodeZiq(e.stream, 24);
  r.decodeStatus = whole.status;
  if (whole.status || !whole.complete || whole.image.width != pic.width || whole.image.height != pic.height) {
    if (!r.decodeStatus) r.decodeStatus = 1;
    return r;
  }
  Bytes bgr;
  for (uint32_t y = 0; y < pic.height; ++y)
    bgr.insert(bgr.end(), whole.image.Row(y), whole.image.Row(y) + 3ull * pic.width);
  Bytes original;
  for (size_t i = 0; i < static_cast<size_t>(pic.width) * pic.height; ++i) {
    const uint8_t* px = pic.bits == 8 ? pic.palette.data() + 4 * pic.rows[i] : pic.rows.data() + 3 * i;
    original.insert(original.end(), px, px + 3);
  }
  r.psnr = wavenc::Psnr(original.data(), bgr.data(), bgr.size());
  return r;
}

TEST(WaveletCoder, PhotographsGainSizeAndFidelityWithQuality) {
  const char* photos[] = {"astronaut", "chelsea"};
  for (const char* name : photos) {
    const Picture photo = wavenc::SkimagePhoto(::testing::TempDir(), name, "-resize 192x144! -type TrueColor");
    ASSERT_EQ(photo.width, 192u) << name;
    double lastPsnr = 0;
    size_t lastSize = 0;
    for (int quality : {1, 5, 8, 10}) {
      RoundTrip r = RoundTripOf(photo, quality);
      ASSERT_EQ(r.status, 0u) << name << " " << quality;
      ASSERT_EQ(r.decodeStatus, 0u) << name << " " << quality;
      EXPECT_GT(r.psnr, lastPsnr) << name << " " << quality;
      EXPECT_GT(r.size, lastSize) << name << " " << quality;
      lastPsnr = r.psnr;
      lastSize = r.size;
    }
    EXPECT_GT(lastPsnr, 33.0) << name;
  }
}

TEST(WaveletCoder, ChunksStayWithinBudgetAndMiniatureFollowsLevelFour) {
  const Picture photo = wavenc::SkimagePhoto(::testing::TempDir(), "astronaut", "-resize 320x240! -type TrueColor");
  ASSERT_EQ(photo.width, 320u);
  RoundTrip r = RoundTripOf(photo, 10);
  ASSERT_EQ(r.status, 0u);
  ASSERT_EQ(r.decodeStatus, 0u);
  EXPECT_EQ(r.planes.miniatureAfterPass, 1);
  uint32_t chunks = 0;
  for (const wavenc::Segment& s : wavenc::Segments(r.stream)) {
    if (s.type != ZIQ_SEG_WAVELET_DATA) continue;
    ++chunks;
    EXPECT_LE(s.payload.size(), 992u + 6u + 600u);  // a single band row may exceed the budget
  }
  EXPECT_GT(chunks, 15u);  // the levels are cut into many chunks
  // Every plane announces each resolution's rows exactly.
  for (uint32_t p = 0; p < 3; ++p) {
    ASSERT_EQ(r.planes.rows[p].size(), 5u);
    const uint32_t heights[5] = {15, 30, 60, 120, 240};
    for (uint32_t pass = 0; pass < 5; ++pass) EXPECT_EQ(r.planes.rows[p][pass], heights[pass]) << p << " " << pass;
  }
}

TEST(WaveletCoder, LevelsWithoutBandsAreOneZeroByte) {
  RoundTrip r = RoundTripOf(wavenc::Synthetic(200, 160, 24, Smooth), 1);
  ASSERT_EQ(r.status, 0u);
  ASSERT_EQ(r.decodeStatus, 0u);
  uint32_t empty = 0;
  for (const wavenc::Segment& s : wavenc::Segments(r.stream))
    if (s.type == ZIQ_SEG_WAVELET_DATA && s.payload == Bytes{0}) ++empty;
  EXPECT_GT(empty, 0u);
  EXPECT_GT(r.psnr, 30.0);
}

TEST(WaveletCoder, ZeroRunsLongerThan65535AreSplit) {
  // Step 1 everywhere keeps the flat area's bands present, so level 1 holds
  // a run of zeros far longer than a two-byte length between the patches;
  // a length cut to 16 bits would misplace the second patch.
  const Picture pic = wavenc::Synthetic(1560, 200, 24, FlatWithPatch);
  RoundTrip r = RoundTripOf(pic, 10);
  ASSERT_EQ(r.status, 0u);
  ASSERT_EQ(r.decodeStatus, 0u);
  EXPECT_GT(r.psnr, 45.0);
}

}  // namespace
