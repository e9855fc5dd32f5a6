// The continuous-tone encoder's front and its vector quantisation:
// geometry and limits, colour conversion, decimation, quantisation steps,
// the forward DCT, the built-in codebook block, the nearest-pattern search
// and training.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ct_codebook.h"
#include "ct_rounding.h"
#include "ct_encoder_state.h"
#include "ziq_container.h"
#include "ziqenc.h"

namespace {

using namespace ziq;

// Builds a 24-bit handle without a palette. The check is an EXPECT because ASSERT cannot be used
// in a function that returns a value, so a failed init still hands back h. The caller owns the
// handle and must release it with VyEFreeHandle.
VyEHandle NewHandle(uint16_t rows, uint16_t cols) {
  VyEHandle h = nullptr;
  VyEInitParams p{rows, cols, 24, nullptr};
  EXPECT_EQ(VyEInit(&h, &p), 0);
  return h;
}

TEST(CtEncGeometry, LimitsAndStrips) {
  struct Case {
    uint16_t rows, cols;
    VY_STATUS status;
    const char* message;
    uint32_t pr, pc, strips, halfStrip;
  };
  // The accepted rows sit on or near the limits, and each refused row breaks just one of them.
  // Both sides are padded up to a multiple of 16, so 120x113 becomes 128x128. Strips are 32 rows
  // high: 112 rows make three full strips and a half one (4 strips, halfStrip 1), while 128 make
  // exactly four.
  const Case cases[] = {
      {112, 640, 0, "", 112, 640, 4, 1},
      {120, 113, 0, "", 128, 128, 4, 0},
      {112, 641, 17044, "Image must be 640 columns wide or less (received 641).\n", 0, 0, 0, 0},
      {112, 111, 17044, "Image must be at least 112 columns wide (received 111).\n", 0, 0, 0, 0},
      {111, 112, 17045, "Image must be at least 112 rows high (received 111).\n", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    VyEHandle h = NewHandle(c.rows, c.cols);
    CtGeometry g;
    EXPECT_EQ(VyeCtSetGeometry(h, &g), c.status) << c.rows << "x" << c.cols;
    // After a refusal only the status and the message are compared; the zero geometry fields in
    // those rows are fillers, not promises about g.
    if (c.status) {
      EXPECT_STREQ(h->message, c.message);
    } else {
      EXPECT_EQ(g.pr, c.pr);
      EXPECT_EQ(g.pc, c.pc);
      EXPECT_EQ(g.strips, c.strips);
      EXPECT_EQ(g.halfStrip, c.halfStrip);
      // One macroblock covers 16x16 padded pixels, so 112x640 gives 280.
      EXPECT_EQ(g.mbCount, c.pr * c.pc / 256);
    }
    VyEFreeHandle(h);
  }
}

TEST(CtEncColour, PixelConversion) {
  CtEncoderState* s = new CtEncoderState{};
  // The conversion reads its coefficients from s->yuv, so the tables must be built before the
  // first pixel.
  VyeCtBuildTables(s);
  struct Case {
    uint8_t r, g, b;
    int32_t y, u, v;
  };
  // Results are on a 10-bit scale: luma is four times the 8-bit value (255 gives 1020, 77 gives
  // 308) and neutral chroma is 512.
  const Case cases[] = {
      {255, 0, 0, 305, 340, 850}, {255, 255, 255, 1020, 512, 512}, {0, 0, 0, 0, 512, 512},
      {77, 77, 77, 308, 512, 512}, {0, 0, 255, 116, 1022, 939},
  };
  for (const Case& c : cases) {
    int32_t y, u, v;
    VyeCtPixelToYuv(s->yuv, c.r, c.g, c.b, &y, &u, &v);
    EXPECT_EQ(y, c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(u, c.u);
    EXPECT_EQ(v, c.v);
  }
  // Grey gives neutral chroma at every level.
  for (int x = 0; x < 256; ++x) {
    int32_t y, u, v;
    VyeCtPixelToYuv(s->yuv, x, x, x, &y, &u, &v);
    EXPECT_EQ(u, 512);
    EXPECT_EQ(v, 512);
  }
  delete s;
}

TEST(CtEncDecimation, FlatPlanesKeepTheirScale) {
  // A flat 10-bit plane of 400 becomes Y2 of 100 (8-bit) through kind 2 and
  // U4 of 400 (10-bit) through kind 4; the last row and column weigh the
  // same.
  const uint32_t H = 8, W = 8;
  // The buffer holds enough samples for both decimations. Since all of them are equal, any gain
  // error shows up directly in the outputs.
  std::vector<int32_t> in(16 * H * W, 400), mid(H * W), out(H * W);
  VyeDecimate2(in.data(), mid.data(), H, W);
  // Decimation leaves its weights undivided: 4 x 400 = 1600 here and 16 x 400 = 6400 for kind 4.
  // The post filter then divides by 16 in both cases, which is why one result drops to the 8-bit
  // scale and the other stays at 10 bits.
  for (int32_t v : mid) EXPECT_EQ(v, 1600);
  VyeCtPostFilter(mid.data(), out.data(), H, W, 4);
  for (int32_t v : out) EXPECT_EQ(v, 100);
  std::vector<int32_t> mid4(4 * 4), out4(4 * 4);
  VyeDecimate4(in.data(), mid4.data(), 4, 4);
  for (int32_t v : mid4) EXPECT_EQ(v, 6400);
  VyeCtPostFilter(mid4.data(), out4.data(), 4, 4, 4);
  for (int32_t v : out4) EXPECT_EQ(v, 400);
}

TEST(CtEncQuant, StepsByQuality) {
  int32_t t[64];
  // The checked steps agree with the usual JPEG quality scaling of a base step of 16. Quality 30
  // scales by 5000 / 30 = 166 percent, and (16 x 166 + 50) / 100 is 27; quality 95 scales by 10
  // percent, giving 2.
  VyeCtQuantTable(t, 30);
  EXPECT_EQ(t[0], 27);
  VyeCtQuantTable(t, 95);
  EXPECT_EQ(t[0], 2);
  EXPECT_EQ(t[1], 1);  // base 11
  VyeCtQuantTable(t, 5);
  EXPECT_EQ(t[0], 160);
  // Quality 0 is a special case: every step is 1, not the coarsest table.
  VyeCtQuantTable(t, 0);
  for (int32_t s : t) EXPECT_EQ(s, 1);
}

// Quality (1..10) picks a column and Preview (1..3) a row of the preset
// tables; the QualitySetting taken keeps the luma residual patterns
// (channel bit 2) only up to 40 and the centroid tables only up to 30, and
// an EdgeSetting of 0 turns the enhancement stage (bit 3) off.
TEST(CtEncPresets, QualityAndPreviewTakeTheirRows) {
  const int32_t kQualitySetting[3][10] = {{30, 50, 55, 60, 70, 75, 70, 80, 90, 95},
                                          {35, 55, 60, 65, 75, 80, 75, 85, 95, 95},
                                          {25, 45, 50, 55, 65, 70, 65, 75, 85, 90}};
  const int32_t kEdgeSetting[3][10] = {{0, 50, 80, 100, 100, 130, 130, 130, 150, 180},
                                       {0, 50, 80, 100, 100, 130, 130, 130, 150, 180},
                                       {0, 30, 60, 80, 80, 110, 110, 110, 130, 160}};
  // A zero means that training is off at that Quality; any other number is the exception threshold
  // expected while it is on.
  const int32_t kTrainLuminance[10] = {0, 0, 0, 0, 0, 0, 8000, 6000, 4000, 2500};
  const int32_t kTrainColor[10] = {0, 0, 0, 0, 0, 8000, 5000, 3500, 2000, 1500};
  for (int preview = 1; preview <= 3; ++preview)
    for (int quality = 1; quality <= 10; ++quality) {
      VyEHandle h = NewHandle(120, 160);
      // A hand setting first: the presets must replace it.
      ASSERT_EQ(VyESet(h, "QualitySetting=95"), 0u);
      ASSERT_EQ(VyESet(h, ("Preview=" + std::to_string(preview)).c_str()), 0u);
      ASSERT_EQ(VyESet(h, ("Quality=" + std::to_string(quality)).c_str()), 0u);
      const int p = preview - 1, q = quality - 1;
      const int32_t qs = kQualitySetting[p][q], edge = kEdgeSetting[p][q];
      SCOPED_TRACE("Preview " + std::to_string(preview) + " Quality " + std::to_string(quality));
      EXPECT_EQ(h->ct.qualitySetting, qs);
      // Only Quality 1 falls under either limit. Preview 2 separates the two: its setting of 35
      // keeps the luma patterns but drops the centroid tables.
      EXPECT_EQ((h->ct.channelFlags & kCtChanVq1) != 0, qs <= 40);
      EXPECT_EQ(h->ct.centroidTables != 0, qs <= 30);
      EXPECT_EQ((h->ct.channelFlags & kCtChanEnhance) != 0, edge != 0);
      // A stronger edge setting lowers the threshold: 50 gives 150 and 180 gives 20. With the
      // stage off the threshold is expected to be 50, not 200.
      EXPECT_EQ(h->ct.edgeThreshold, edge ? 200 - edge : 50);
      EXPECT_EQ(h->train.luminance, kTrainLuminance[q] ? 1 : 0);
      EXPECT_EQ(h->train.color, kTrainColor[q] ? 1 : 0);
      // Thresholds are compared only where training is on. Slot 1 belongs to luma, and slots 2 and
      // 3 share the colour value.
      if (kTrainLuminance[q]) {
        EXPECT_EQ(h->ct.vqExceptionThreshold[1], kTrainLuminance[q]);
      }
      if (kTrainColor[q]) {
        EXPECT_EQ(h->ct.vqExceptionThreshold[2], kTrainColor[q]);
        EXPECT_EQ(h->ct.vqExceptionThreshold[3], kTrainColor[q]);
      }
      VyEFreeHandle(h);
    }
}

TEST(CtEncFdct, MatchesTheOrthonormalTransform) {
  // The integer DCT is the JPEG-normalised DCT (DC = 8 x mean) to within
  // one unit.
  int16_t block[64];
  double ref[64];
  // A fixed scramble of values within -100..99, so that the block has energy in many frequencies
  // and the test repeats exactly.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(((i * 37) % 200) - 100);
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          s += block[8 * y + x] * std::cos((2 * x + 1) * v * M_PI / 16) * std::cos((2 * y + 1) * u * M_PI / 16);
      const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
      // For u = v = 0 the factors come to 1/8 of the sum of 64 samples, which is the DC of 8 x
      // mean.
      ref[8 * u + v] = s * cu * cv / 4;
    }
  // The transform overwrites block, so the reference has to be complete before this call.
  VyeFdct8x8(block);
  for (int i = 0; i < 64; ++i) EXPECT_NEAR(block[i], ref[i], 1.01) << i;
}

TEST(CtEncRounding, MeanRoundsHalvesAwayFromZero) {
  // Each row is two inputs and their expected mean. -3 and 2 average to -0.5 and must give -1,
  // where plain integer division would give 0.
  const int32_t cases[][3] = {{1, 2, 2}, {-1, -2, -2}, {0, 0, 0}, {-3, 2, -1}, {3, -2, 1}, {-1, 0, -1}, {1, 0, 1}};
  for (const auto& c : cases) EXPECT_EQ(CtTau16Mean(c[0], c[1]), c[2]) << c[0] << "+" << c[1];
}

// The records of the built-in block, in order.
struct Record {
  uint32_t type;
  std::vector<uint8_t> payload;
};

// Walks the tagged records after the 8-byte head. A record that claims more bytes than remain
// returns an empty list, and the walk must end exactly on the block's size, so stray trailing
// bytes fail too.
std::vector<Record> BlockRecords() {
  std::vector<Record> out;
  uint32_t pos = 8;
  while (pos < kCtCodebookBlockSize) {
    ZiqTag tag{};
    if (!ReadTag(kCtCodebookBlock + pos, kCtCodebookBlockSize - pos, &tag)) break;
    pos += tag.headerLength;
    if (pos + tag.length > kCtCodebookBlockSize) return {};
    out.push_back({tag.type, std::vector<uint8_t>(kCtCodebookBlock + pos, kCtCodebookBlock + pos + tag.length)});
    pos += tag.length;
  }
  EXPECT_EQ(pos, kCtCodebookBlockSize);
  return out;
}

TEST(CtEncCodebookBlock, Layout) {
  ASSERT_EQ(kCtCodebookBlockSize, 4006u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kCtCodebookBlock), 3), std::string("VC\x01", 3));
  for (int i = 3; i < 8; ++i) EXPECT_EQ(kCtCodebookBlock[i], 0);
  const std::vector<Record> r = BlockRecords();
  ASSERT_EQ(r.size(), 6u);
  struct Book {
    uint32_t serial, firstId, count;
    uint8_t lo, hi;
  };
  // The id ranges follow on without gaps: 1..90, 91..190 and 191..220. lo and hi are inclusive
  // bounds on the pattern bytes.
  const Book books[3] = {{1, 1, 90, 71, 211}, {2, 91, 100, 70, 189}, {3, 191, 30, 0, 154}};
  for (int b = 0; b < 3; ++b) {
    // Each codebook is a pair of records, the patterns (type 18) followed by the id list (type
    // 17).
    const Record& e = r[2 * b];
    const Record& l = r[2 * b + 1];
    ASSERT_EQ(e.type, 18u);
    ASSERT_EQ(l.type, 17u);
    EXPECT_EQ(e.payload[0], 0);
    // Counts are stored less one, so 90 patterns are written as 89. Ids and serials are two bytes,
    // low byte first.
    EXPECT_EQ(e.payload[1] + 1u, books[b].count);
    EXPECT_EQ(e.payload[2] | e.payload[3] << 8, static_cast<int>(books[b].firstId));
    // Four leading bytes, then 16 per 4x4 pattern: 1444 for the first codebook.
    ASSERT_EQ(e.payload.size(), 4 + 16 * books[b].count);
    for (size_t i = 4; i < e.payload.size(); ++i) {
      EXPECT_GE(e.payload[i], books[b].lo);
      EXPECT_LE(e.payload[i], books[b].hi);
    }
    EXPECT_EQ(l.payload[0], 0);
    EXPECT_EQ(l.payload[1] | l.payload[2] << 8, static_cast<int>(books[b].serial));
    EXPECT_EQ(l.payload[3] + 1u, books[b].count);
    ASSERT_EQ(l.payload.size(), 4 + 2 * books[b].count);
    for (uint32_t i = 0; i < books[b].count; ++i)
      EXPECT_EQ(l.payload[4 + 2 * i] | l.payload[5 + 2 * i] << 8, static_cast<int>(books[b].firstId + i));
  }
  const uint8_t first1[16] = {127, 127, 127, 127, 127, 127, 127, 127, 128, 128, 127, 127, 128, 128, 128, 128};
  EXPECT_EQ(std::memcmp(r[0].payload.data() + 4, first1, 16), 0);
  uint8_t first23[16];
  std::memset(first23, 128, 15);
  first23[15] = 127;
  EXPECT_EQ(std::memcmp(r[2].payload.data() + 4, first23, 16), 0);
  EXPECT_EQ(std::memcmp(r[4].payload.data() + 4, first23, 16), 0);
  uint8_t last3[16] = {};
  last3[15] = 128;
  EXPECT_EQ(std::memcmp(r[4].payload.data() + 4 + 16 * 29, last3, 16), 0);
}

TEST(CtEncCodebookBlock, LoadsBySerial) {
  VyEHandle h = NewHandle(112, 112);
  auto* cb = new VqCodebook{};
  // The same cb is reused without clearing, so each load has to replace the previous count and
  // ids.
  for (uint32_t serial = 1; serial <= 3; ++serial) {
    EXPECT_EQ(VyeResLoadCodebook(h, kCtCodebookBlock, kCtCodebookBlockSize, serial, cb), 0);
    EXPECT_EQ(cb->count, serial == 1 ? 90u : serial == 2 ? 100u : 30u);
    EXPECT_EQ(cb->ids[0], serial == 1 ? 1 : serial == 2 ? 91 : 191);
  }
  EXPECT_EQ(VyeResLoadCodebook(h, kCtCodebookBlock, kCtCodebookBlockSize, 4, cb), 25234);
  EXPECT_STREQ(h->message, "Requested Resource Not Found.");
  // Each failing load below gets a fresh handle, so its status cannot be left over from an earlier
  // error.
  VyEFreeHandle(h);
  // A damaged head is refused; a record running past the end too.
  h = NewHandle(112, 112);
  std::vector<uint8_t> bad(kCtCodebookBlock, kCtCodebookBlock + kCtCodebookBlockSize);
  bad[0] = 'X';
  EXPECT_EQ(VyeResLoadCodebook(h, bad.data(), static_cast<uint32_t>(bad.size()), 1, cb), 25234);
  VyEFreeHandle(h);
  h = NewHandle(112, 112);
  // 2000 bytes end inside the second codebook's pattern record: the first codebook takes a little
  // over 1600 bytes and the second's patterns need 1604 more.
  EXPECT_EQ(VyeResLoadCodebook(h, kCtCodebookBlock, 2000, 2, cb), 25234);
  VyEFreeHandle(h);
  delete cb;
}

TEST(CtEncVq, NearestSearch) {
  uint32_t sq[kSquares];
  // Squares are indexed by difference + 255, so negative differences need no absolute value: -3
  // reads entry 252, which holds 9.
  for (int i = 0; i < kSquares; ++i) sq[i] = static_cast<uint32_t>((i - 255) * (i - 255));
  std::vector<uint8_t> book(16 * 12);
  // Codeword k is filled with 10 x k, so the codewords start out distinct.
  for (int k = 0; k < 12; ++k) std::memset(book.data() + 16 * k, 10 * k, 16);
  uint8_t p[16];
  // Ties keep the first codeword.
  std::memcpy(book.data() + 16 * 9, book.data() + 16 * 5, 16);
  std::memset(p, 50, 16);
  int32_t idx;
  EXPECT_EQ(VyeVqNearest(p, book.data(), sq, 12, 0, &idx), 0u);
  EXPECT_EQ(idx, 5);
  // With threshold 100 a codeword at distance 100 stops the search even
  // though a later one is closer.
  std::memset(book.data(), 0, 16 * 2);
  std::memset(p, 0, 16);
  p[0] = 10;
  book[16 + 0] = 9;
  EXPECT_EQ(VyeVqNearest(p, book.data(), sq, 12, 100, &idx), 100u);
  EXPECT_EQ(idx, 0);
  // With a threshold of 0 only an exact match could end the search early, so it reaches codeword 1
  // at distance (10 - 9)² = 1.
  EXPECT_EQ(VyeVqNearest(p, book.data(), sq, 12, 0, &idx), 1u);
  EXPECT_EQ(idx, 1);
  // No codewords.
  EXPECT_EQ(VyeVqNearest(p, book.data(), sq, 0, 0, &idx), 0x80000000u);
  // An empty codebook reports index -1, which callers must not use as a subscript.
  EXPECT_EQ(idx, -1);
  // The widest difference, a byte of 255 against 0, has its square too.
  std::memset(p, 255, 16);
  std::memset(book.data(), 0, 16);
  EXPECT_EQ(VyeVqNearest(p, book.data(), sq, 1, 0, &idx), 16u * 255 * 255);
}

TEST(CtEncVq, Training) {
  VyEHandle h = NewHandle(112, 112);
  auto* cb = new VqCodebook{};
  cb->count = 3;
  uint8_t x[16 * 40];
  // Two well separated clusters: twenty patterns at 30..32 (mean 30.95) and twenty at 199..200
  // (mean 199.5).
  for (int i = 0; i < 40; ++i)
    for (int k = 0; k < 16; ++k) x[16 * i + k] = static_cast<uint8_t>(i < 20 ? 30 + (i % 3) : 200 - (i % 2));
  // One exception pattern: exactly one new codeword equal to it.
  EXPECT_EQ(VyeVqTrain(h, cb, 3, 10, x, 1, 1000), 4u);
  // New codewords are appended after the three existing ones, so the first starts at byte 3 x 16 =
  // 48 and the second at 64.
  EXPECT_EQ(std::memcmp(cb->patterns + 48, x, 16), 0);
  // A full codebook does not grow.
  EXPECT_EQ(VyeVqTrain(h, cb, 239, 239, x, 40, 1000), 239u);
  // Two clusters give two codewords near their means.
  EXPECT_EQ(VyeVqTrain(h, cb, 3, 20, x, 40, 1000), 5u);
  EXPECT_NEAR(cb->patterns[48], 31, 1);
  EXPECT_NEAR(cb->patterns[64], 200, 1);
  // A TrainInitDivide of 0 is taken as 1 instead of dividing by zero.
  h->train.initDivide = 0;
  // The result must equal the earlier run with the default divisor, and the handle must carry no
  // error afterwards.
  EXPECT_EQ(VyeVqTrain(h, cb, 3, 20, x, 40, 1000), 5u);
  EXPECT_EQ(h->status, 0);
  delete cb;
  VyEFreeHandle(h);
}

}  // namespace
