// The continuous-tone decoder on hand-built segments: header checks and
// geometry, quantisation steps, table descriptions, symbol streams,
// codebooks, and whole strips down to their pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ct_fixture.h"
#include "decode_util.h"
#include "test_util.h"

namespace {

using cttest::Bits;
using cttest::Code;
using cttest::Driver;
using cttest::Header;
using cttest::Pair;

// Byte-stream codes: 240 (one zero) and 255 (sixteen zeros), or values.
const Code kZeros = Pair(240, 255);
// AC run/size: end of block and run 0 / size 1.
const Code kAcEnd = Pair(0, 0x01);

std::vector<uint8_t> CodeTables(const std::vector<const Code*>& slots) {
  Bits b;
  for (const Code* c : slots) {
    if (c) c->Describe(b);
    else b.Put(0, 7);
  }
  std::vector<uint8_t> out{static_cast<uint8_t>(slots.size())};
  auto bits = b.Done();
  out.insert(out.end(), bits.begin(), bits.end());
  while (out.size() < 4) out.push_back(0);  // a segment needs 4 bytes
  return out;
}

// Empties a codebook set and gives it one pattern of sixteen bytes 128 (or,
// for set 1, sixteen zeros on its scale).
std::vector<uint8_t> NeutralSet(uint8_t set) {
  Bits b;
  for (int i = 0; i < 16; ++i) kZeros.Write(b, 240);  // sixteen single zeros: two bytes
  std::vector<uint8_t> out{static_cast<uint8_t>(0x10 | set), 1};
  auto bits = b.Done();
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

// A main-channel payload for a strip of `blocks` blocks with every value 0
// and every pattern index 0 (channels: luma, luma, Cb and Cr patterns).
std::vector<uint8_t> ZeroStrip(uint32_t blocks, uint32_t extraBytes = 0) {
  Bits b;
  for (uint32_t i = 0; i < blocks; ++i) kAcEnd.Write(b, 0);
  for (uint32_t i = 0; i < 4 * blocks; ++i) kZeros.Write(b, 240);
  for (uint32_t i = 0; i < 2 * blocks; ++i) kZeros.Write(b, 240);
  auto out = b.Done();
  for (uint32_t i = 0; i < extraBytes; ++i) out.push_back(0);
  return out;
}

constexpr uint8_t kChannels = ziq::kChLuma | ziq::kChChromaDc | ziq::kChLumaPatterns | ziq::kChCbPatterns | ziq::kChCrPatterns;

// Header, tables and neutral codebooks of a rows x cols image.
void Prepare(Driver& d, uint16_t rows, uint16_t cols, uint8_t m = 1, uint8_t channels = kChannels, uint16_t flags = 0) {
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_HEADER, Header(flags, rows, cols, 50, channels, m, 10)), 0u);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODE_TABLES,
                      CodeTables({nullptr, &kAcEnd, &kZeros, &kZeros, &kZeros, &kZeros, &kZeros})),
            0u);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODED_TABLE, NeutralSet(0)), 0u);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODED_TABLE, NeutralSet(2)), 0u);
}

TEST(CtHeader, ChecksAndGeometry) {
  struct Case {
    uint16_t flags, rows, cols;
    uint8_t m, ac;
    VY_STATUS status;
    uint32_t paddedRows, strips;
    bool lastHalf;
  } cases[] = {
      {0, 100, 640, 2, 10, 0, 128, 4, false},   // 112 is no multiple of 32: PR grows by 16
      {2, 100, 640, 2, 10, 0, 112, 4, true},    // kept padded rows: the last strip is a half strip
      {0, 100, 641, 2, 10, VYD_BAD_DATA, 0, 0, false},
      {0, 4097, 16, 1, 10, VYD_BAD_DATA, 0, 0, false},
      {0, 0, 16, 1, 10, VYD_BAD_DATA, 0, 0, false},
      {0, 16, 16, 3, 10, VYD_BAD_DATA, 0, 0, false},
      {0, 16, 16, 1, 64, VYD_BAD_DATA, 0, 0, false},
      {0, 4096, 16, 1, 63, 0, 4096, 256, false},
  };
  for (const Case& c : cases) {
    Driver d;
    EXPECT_EQ(d.Segment(ZIQ_SEG_CT_HEADER, Header(c.flags, c.rows, c.cols, 50, 1, c.m, c.ac)), c.status) << c.rows;
    if (c.status != 0) continue;
    const ziq::CtState* st = d.State();
    EXPECT_EQ(st->paddedRows, c.paddedRows);
    EXPECT_EQ(st->strips, c.strips);
    EXPECT_EQ(st->lastHalf, c.lastHalf);
  }
  Driver shortHeader;
  EXPECT_EQ(shortHeader.Segment(ZIQ_SEG_CT_HEADER, {0, 0, 16, 0, 16, 0, 50, 0, 2, 0, 1, 1, 10}), VYD_INTERNAL);
}

TEST(CtHeader, QualitySelectsSteps) {
  struct Case {
    uint16_t quality;
    uint32_t index;
    uint16_t step;
  } cases[] = {{0, 0, 1}, {100, 63, 1}, {75, 0, 8}, {25, 0, 32}, {99, 1, 0}, {99, 15, 1}, {99, 45, 2}, {99, 63, 3}};
  for (const Case& c : cases) {
    Driver d;
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_HEADER, Header(0, 16, 16, c.quality, 1, 1, 10)), 0u);
    EXPECT_EQ(d.State()->steps[c.index], c.step) << c.quality << " " << c.index;
  }
}

TEST(CtTables, DescriptionsCompleteOrRefused) {
  struct Case {
    std::vector<uint8_t> bits;  // as bit strings written MSB first
    uint32_t status;
  };
  auto run = [](const std::vector<std::pair<uint32_t, unsigned>>& fields) {
    Bits b;
    for (auto [v, n] : fields) b.Put(v, n);
    auto data = b.Done();
    ziq::CtSymbols s(data.data(), data.size());
    ziq::CtCode code;
    return ziq::ReadCtDescription(s, &code, ziq::CtAlphabet::kBytes, false);
  };
  // i0 = 0, count 2: two 1-bit codes, complete at once; then plain symbols.
  EXPECT_EQ(run({{0, 3}, {2, 4}, {1, 1}, {7, 8}, {9, 8}}), 0u);
  // One code of length 1, then never completing up to length 16.
  std::vector<std::pair<uint32_t, unsigned>> never = {{0, 3}, {1, 4}};
  for (int len = 2; len <= 16; ++len) never.push_back({0, 4});
  EXPECT_EQ(run(never), VYD_BAD_DATA);
  // More codes than the length has room for.
  EXPECT_EQ(run({{0, 3}, {3, 4}}), VYD_BAD_DATA);
  // Symbol 0 is not part of a byte stream's alphabet.
  EXPECT_EQ(run({{0, 3}, {2, 4}, {1, 1}, {0, 8}, {9, 8}}), VYD_BAD_DATA);
  // The running-value form: "1" + 8 bits = 7, "01" = 8.
  EXPECT_EQ(run({{0, 3}, {2, 4}, {0, 1}, {1, 1}, {7, 8}, {1, 2}}), 0u);
  // An empty description.
  EXPECT_EQ(run({{0, 7}}), VYD_BAD_DATA);
}

TEST(CtTables, ByteStreamRunsCarryOver) {
  Bits b;
  const Code code = Pair(245, 17);
  code.Describe(b);
  code.Write(b, 245);
  code.Write(b, 17);
  auto data = b.Done();
  ziq::CtSymbols s(data.data(), data.size());
  ziq::CtCode c;
  ASSERT_EQ(ziq::ReadCtDescription(s, &c, ziq::CtAlphabet::kBytes, false), 0u);
  // 245 gives six zeros, spread over two requests of 4 and then 3 values.
  std::vector<uint32_t> got;
  for (int i = 0; i < 7; ++i) got.push_back(ziq::NextCtByte(s, c, ziq::kSlotVq1));
  EXPECT_FALSE(s.bad);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 17}));
}

TEST(CtStrip, NeutralStripIsGrey128) {
  Driver d;
  Prepare(d, 16, 32);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(2)), 0u);
  ASSERT_EQ(d.bands.size(), 1u);
  const auto& band = d.bands[0];
  EXPECT_EQ(band.kind, ziq::kBandImage);
  EXPECT_EQ(band.rows, 16u);
  EXPECT_EQ(band.columns, 32u);
  for (uint8_t v : band.data) ASSERT_EQ(v, 128);
}

TEST(CtStrip, NarrowImageRowsArePackedToPaddedWidth) {
  Driver d;
  Prepare(d, 20, 112);  // 7 macroblocks across, two strips
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(7)), 0u);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(7)), 0u);
  ASSERT_EQ(d.bands.size(), 2u);
  EXPECT_EQ(d.bands[0].stride, 336u);
  EXPECT_EQ(d.bands[1].top, 16);
  EXPECT_EQ(d.bands[1].rows, 4u);  // the real rows of the last strip
  // A third strip is past the image.
  EXPECT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(7)), VYD_INTERNAL);
}

TEST(CtStrip, PayloadMustEndAtSegmentEnd) {
  Driver d;
  Prepare(d, 16, 32);
  EXPECT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(2, 1)), VYD_BUSY);
  Driver e;
  Prepare(e, 16, 32);
  auto cut = ZeroStrip(2);
  cut.pop_back();
  EXPECT_EQ(e.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, cut), VYD_BUSY);
}

TEST(CtStrip, PatternIndexBeyondSetIsBadData) {
  Driver d;
  Prepare(d, 16, 16);
  // VQ1 slot codes 240 and value 5: index 5 in a set of one pattern.
  const Code vq = Pair(240, 5);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODE_TABLES, CodeTables({nullptr, &kAcEnd, &vq, &kZeros, &kZeros, &kZeros, &kZeros})), 0u);
  Bits b;
  kAcEnd.Write(b, 0);
  for (int i = 0; i < 3; ++i) vq.Write(b, 240);
  vq.Write(b, 5);
  kZeros.Write(b, 240);
  kZeros.Write(b, 240);
  EXPECT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, b.Done()), VYD_BAD_DATA);
}

TEST(CtStrip, RunPastBlockEndIsBadData) {
  Driver d;
  Prepare(d, 16, 16);
  // Run 10 / size 1 at position 1 with an AC count of 10: no room.
  const Code ac = Pair(0, 0xA1);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODE_TABLES, CodeTables({nullptr, &ac, &kZeros, &kZeros, &kZeros, &kZeros, &kZeros})), 0u);
  Bits b;
  ac.Write(b, 0xA1);
  b.Put(1, 1);
  EXPECT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, b.Done()), VYD_BAD_DATA);
}

TEST(CtStrip, SegmentsBeforeTheirTablesAreRefused) {
  Driver d;
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_HEADER, Header(0, 16, 16, 50, kChannels, 1, 10)), 0u);
  EXPECT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(1)), ziq::VYD_CT_ORDER);
  Driver e;
  ASSERT_EQ(e.Segment(ZIQ_SEG_CT_HEADER, Header(0, 16, 16, 50, kChannels, 1, 10)), 0u);
  EXPECT_EQ(e.Segment(ZIQ_SEG_CT_CSDIFF, {0, 0}), VYD_BAD_DATA);
  EXPECT_EQ(e.Segment(ZIQ_SEG_CT_CODE_TABLES, {1, 0, 0}), VYD_TOO_SHORT);
}

TEST(CtStrip, WithoutFullDecodeNothingIsPublishedAndEdgesEndTheImage) {
  Driver d(0);
  Prepare(d, 16, 32);
  EXPECT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(2)), 0u);
  EXPECT_TRUE(d.bands.empty());
  EXPECT_EQ(d.Segment(ZIQ_SEG_CT_EDGES, {}), VYD_IMAGE_DONE);
  // An image too large for a preview has no strip buffers at all: its
  // segments are taken in order and change nothing.
  Driver big(0);
  ASSERT_EQ(big.Segment(ZIQ_SEG_CT_HEADER, Header(0, 16, 320, 50, kChannels, 1, 10)), 0u);
  EXPECT_FALSE(big.State()->stripBuffers);
  EXPECT_EQ(big.Segment(ZIQ_SEG_CT_CODE_TABLES, CodeTables({nullptr, &kAcEnd, &kZeros, &kZeros, &kZeros})), 0u);
  EXPECT_EQ(big.Segment(ZIQ_SEG_CT_CODED_TABLE, NeutralSet(0)), 0u);
  EXPECT_EQ(big.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(20)), 0u);
  EXPECT_EQ(big.Segment(ZIQ_SEG_CT_CODEBOOK_SELECT, {0x04}), 0u);
  EXPECT_TRUE(big.bands.empty());
}

// Enhancement: the strip's own blocks painted into the plane; gaps that run
// past the strip stop the painting without error.
TEST(CtStrip, EnhancementBlocksPaintAndGapsPastEndStop) {
  const uint8_t channels = kChannels | ziq::kChEnhancement;
  for (uint8_t gap : {1, 200}) {
    Driver d;
    Prepare(d, 16, 32, 1, channels);
    // Edge tables: no per-strip counts; gap code {gap, 240}, VQ2 code {240, 255}.
    const Code gaps = Pair(gap, 240);
    Bits t;
    gaps.Describe(t);
    kZeros.Describe(t);
    std::vector<uint8_t> init{0};
    auto tb = t.Done();
    init.insert(init.end(), tb.begin(), tb.end());
    while (init.size() < 6) init.push_back(0);
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_EDGE_INIT, init), 0u);
    // Set 1: one pattern of 4 x 40 (bytes 40: +160 on the 10-bit scale).
    const Code forty = Pair(40, 240);
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODE_TABLES,
                        CodeTables({nullptr, &kAcEnd, &kZeros, &kZeros, &kZeros, &kZeros, &forty})),
              0u);
    Bits v;
    for (int i = 0; i < 16; ++i) forty.Write(v, 40);
    std::vector<uint8_t> set1{0x11, 1};
    auto vb = v.Done();
    set1.insert(set1.end(), vb.begin(), vb.end());
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODED_TABLE, set1), 0u);
    // The strip: one enhancement block at gap `gap`.
    Bits b;
    for (int i = 0; i < 2; ++i) kAcEnd.Write(b, 0);
    for (int i = 0; i < 12; ++i) kZeros.Write(b, 240);
    gaps.Write(b, gap);
    kZeros.Write(b, 255);  // sixteen VQ2 indices 0
    std::vector<uint8_t> strip{1};
    auto sb = b.Done();
    strip.insert(strip.end(), sb.begin(), sb.end());
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, strip), 0u) << int(gap);
    ASSERT_EQ(d.bands.size(), 1u);
    const auto& px = d.bands[0].data;
    // Block 1 (columns 16..31) is lifted by 160 / 4 = 40 where painted.
    const uint8_t expectRight = gap == 1 ? 168 : 128;
    EXPECT_EQ(px[3 * 5], 128) << int(gap);
    EXPECT_EQ(px[3 * 20 + 3 * 32 * 5], expectRight) << int(gap);
  }
}

TEST(CtCodebooks, SelectLoadsStoredAndBuiltInBooks) {
  Driver d;
  Prepare(d, 16, 16);
  // Codebook 5: one vector, id 300, bytes 7.
  std::vector<uint8_t> list{0, 5, 0, 0, 0x2C, 0x01};
  std::vector<uint8_t> entries{0, 0, 0x2C, 0x01};
  for (int i = 0; i < 16; ++i) entries.push_back(7);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODEBOOK_LIST, list), 0u);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODEBOOK_ENTRIES, entries), 0u);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODEBOOK_SELECT, {0x00, 0x05, 0x81}), 0u);
  const ziq::CtState* st = d.State();
  EXPECT_EQ(st->setSize[0], 1u);
  EXPECT_EQ(st->sets[0][0][0], 28);
  EXPECT_EQ(st->setSize[2], 90u);  // built-in codebook 1
  // Codebook 4 is nowhere.
  EXPECT_EQ(d.Segment(ZIQ_SEG_CT_CODEBOOK_SELECT, {0x04}), ziq::VYD_CODEBOOK_MISSING);
}

TEST(CtCodebooks, ShortAndIncompleteRecords) {
  struct Case {
    std::vector<uint8_t> list, entries;
    VY_STATUS status;
  } cases[] = {
      {{0, 6, 0, 1, 0x2C, 0x01}, {0, 0, 0x2C, 0x01}, ziq::VYD_CODEBOOK_SHORT},  // two ids in a record for one
      {{0, 6, 0, 0, 0x2D, 0x01}, {}, ziq::VYD_CODEBOOK_INCOMPLETE},
  };
  for (const Case& c : cases) {
    Driver d;
    Prepare(d, 16, 16);
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODEBOOK_LIST, c.list), 0u);
    EXPECT_EQ(d.Segment(ZIQ_SEG_CT_CODEBOOK_SELECT, {0x06}), c.status);
  }
}

TEST(CtCodebooks, DefaultBooksComeFromTheBuiltInBlock) {
  Driver d;
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_HEADER, Header(0, 16, 16, 50, kChannels, 1, 10)), 0u);
  const ziq::CtState* st = d.State();
  EXPECT_EQ(st->setSize[0], 90u);
  EXPECT_EQ(st->setSize[1], 100u);
  EXPECT_EQ(st->setSize[2], 30u);
}

TEST(CtTau16, DcAndChromaReachTheStrip) {
  // A 16 x 32 image: TAU16 gives the two macroblocks DC values (folded
  // words) and chroma 0; with zero AC the strip is flat per block.
  Driver d;
  Prepare(d, 16, 32);
  const Code words = Code{{{240, 1}, {4, 2}, {3, 2}}};  // zero, 4 -> +2, 3 -> -2
  Bits b;
  words.Describe(b);  // DC
  words.Describe(b);  // chroma
  words.Write(b, 4);  // DC of block 0: +2
  words.Write(b, 3);  // block 1: 2 - 2 = 0
  for (int i = 0; i < 4; ++i) words.Write(b, 240);
  std::vector<uint8_t> tau{0x00};
  auto tb = b.Done();
  tau.insert(tau.end(), tb.begin(), tb.end());
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_TAU16, tau), 0u);
  EXPECT_EQ(d.State()->dc[0], 2);  // DC step 1 (folded 2)
  EXPECT_EQ(d.State()->dc[1], 0);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(2)), 0u);
  ASSERT_EQ(d.bands.size(), 1u);
  // DC 2 is a block mean of 2/8 on the 8-bit scale's 10-bit form: Y2 = 1.
  const auto& px = d.bands[0].data;
  EXPECT_EQ(px[3 * 3 + 3 * 32 * 8], 128);
  // A cut TAU16 payload is refused.
  Driver e;
  Prepare(e, 16, 32);
  tau.pop_back();
  EXPECT_EQ(e.Segment(ZIQ_SEG_CT_TAU16, tau), VYD_BAD_DATA);
}

}  // namespace

namespace {

TEST(CtStrip, ColourTermsEqualTheOutputStageTables) { EXPECT_TRUE(ziq::CtColourTermsMatchTables()); }

TEST(CtStrip, VectorRowsEqualThePortableOnesAtTheExtremes) {
  // Luma and enhancement take any 16-bit value (their sums need 32 bits,
  // the results clamp both ways); chroma 0..1023, its ends included.
  constexpr uint32_t kPc = 640;
  std::vector<int16_t> rows(7 * kPc);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  const int16_t lumas[] = {-32768, -32767, -4096, -1, 0, 1, 511, 1023, 1024, 4095, 4096, 32766, 32767};
  for (uint32_t i = 0; i < rows.size(); ++i) {
    const uint32_t row = i / kPc, r = next();
    const bool chroma = row == 1 || row == 2 || row == 4 || row == 5;
    if (chroma) rows[i] = static_cast<int16_t>(r % 3 == 0 ? (r & 8 ? 1023 : 0) : r % 1024);
    else rows[i] = r % 4 == 0 ? static_cast<int16_t>(r) : lumas[r % std::size(lumas)];
  }
  const int16_t* p = rows.data();
  std::vector<uint8_t> vector(3 * kPc), portable(3 * kPc);
  for (bool mean : {false, true}) {
    const int16_t *yb = mean ? p + 3 * kPc : nullptr, *cbb = mean ? p + 4 * kPc : nullptr,
                  *crb = mean ? p + 5 * kPc : nullptr;
    if (!ziq::CtBgrRow(p, p + kPc, p + 2 * kPc, yb, cbb, crb, p + 6 * kPc, kPc, vector.data(), false))
      GTEST_SKIP() << "no vector code for this processor";
    ASSERT_TRUE(ziq::CtBgrRow(p, p + kPc, p + 2 * kPc, yb, cbb, crb, p + 6 * kPc, kPc, portable.data(), true));
    EXPECT_TRUE(vector == portable) << "mean " << mean;
  }
  // Every chroma value, with luma near the middle so that no term is lost to
  // the clamp (the blue term's rounding differs from the others').
  for (uint32_t from : {0u, 384u}) {
    std::vector<int16_t> sweep(7 * kPc, 0);
    for (uint32_t x = 0; x < kPc; ++x) {
      sweep[x] = sweep[3 * kPc + x] = static_cast<int16_t>(1800 + (x % 7) * 80);
      sweep[kPc + x] = sweep[4 * kPc + x] = static_cast<int16_t>(from + x);
      sweep[2 * kPc + x] = sweep[5 * kPc + x] = static_cast<int16_t>(1023 - from - x);
    }
    const int16_t* q = sweep.data();
    for (bool mean : {false, true}) {
      const int16_t *yb = mean ? q + 3 * kPc : nullptr, *cbb = mean ? q + 4 * kPc : nullptr,
                    *crb = mean ? q + 5 * kPc : nullptr;
      ziq::CtBgrRow(q, q + kPc, q + 2 * kPc, yb, cbb, crb, q + 6 * kPc, kPc, vector.data(), false);
      ziq::CtBgrRow(q, q + kPc, q + 2 * kPc, yb, cbb, crb, q + 6 * kPc, kPc, portable.data(), true);
      EXPECT_TRUE(vector == portable) << "chroma from " << from << ", mean " << mean;
    }
  }
}

// The steps before the output rows: quarter rows (widened Cb16/Cr16 rows of
// any 16-bit value, patterns 0..1023) and whole groups of four rows (Y2 rows
// of any 16-bit value, quarter rows 0..1023, as they come), at widths whose
// rows end inside a vector; both ways give the same samples and bytes.
TEST(CtStrip, VectorQuarterRowsAndGroupsEqualThePortableOnes) {
  uint32_t seed = 777;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  const int16_t extremes[] = {-32768, -32767, -4096, -1, 0, 1, 511, 1023, 1024, 32766, 32767};
  auto any16 = [&] {
    const uint32_t r = next();
    return r % 4 == 0 ? static_cast<int16_t>(r) : extremes[r % std::size(extremes)];
  };
  auto chroma = [&] {
    const uint32_t r = next();
    return static_cast<int16_t>(r % 3 == 0 ? (r & 8 ? 1023 : 0) : r % 1024);
  };
  for (uint32_t pc : {16u, 48u, 112u, 320u, 640u}) {
    SCOPED_TRACE(testing::Message() << "padded columns " << pc);
    const uint32_t quarter = pc / 4;
    std::vector<int16_t> wide(4 * quarter), patterns(2 * quarter);
    for (int16_t& v : wide) v = any16();
    for (int16_t& v : patterns) v = chroma();
    for (uint32_t q = 0; q < 4; ++q) {
      std::vector<int16_t> vector(2 * quarter), portable(2 * quarter);
      const int16_t* w = wide.data();
      if (!ziq::CtQuarterRow(w, w + quarter, w + 2 * quarter, w + 3 * quarter, patterns.data(),
                             patterns.data() + quarter, q, quarter, vector.data(), vector.data() + quarter, false))
        GTEST_SKIP() << "no vector code for this processor";
      ziq::CtQuarterRow(w, w + quarter, w + 2 * quarter, w + 3 * quarter, patterns.data(), patterns.data() + quarter,
                        q, quarter, portable.data(), portable.data() + quarter, true);
      EXPECT_TRUE(vector == portable) << "quarter row " << q;
    }
    // Y2 rows of the top working row and of the group, quarter rows of both,
    // and the enhancement rows.
    std::vector<int16_t> y2(3 * pc / 2), q4(4 * quarter), e(4 * pc);
    for (int16_t& v : y2) v = any16();
    for (int16_t& v : q4) v = chroma();
    for (int16_t& v : e) v = any16();
    for (bool ycc : {false, true}) {
      std::vector<int16_t> work[2];
      std::vector<uint8_t> out[2];
      for (int way = 0; way < 2; ++way) {
        work[way].assign(9 * pc, 0);
        out[way].assign(12 * pc, 0);
        int16_t* k = work[way].data();
        const ziq::CtWorkRow top{k, k + pc, k + 2 * pc}, mid{k + 3 * pc, k + 4 * pc, k + 5 * pc},
            bot{k + 6 * pc, k + 7 * pc, k + 8 * pc};
        const bool portable = way == 1;
        ASSERT_TRUE(ziq::CtMakeWorkingRow(y2.data(), q4.data(), q4.data() + quarter, pc, top, portable));
        uint8_t* const rows[4] = {out[way].data(), out[way].data() + 3 * pc, out[way].data() + 6 * pc,
                                  out[way].data() + 9 * pc};
        ASSERT_TRUE(ziq::CtGroupRows(top, mid, bot, y2.data() + pc / 2, y2.data() + pc, q4.data() + 2 * quarter,
                                     q4.data() + 3 * quarter, e.data(), pc, rows, ycc, portable));
      }
      EXPECT_TRUE(work[0] == work[1]) << "working rows, ycc " << ycc;
      EXPECT_TRUE(out[0] == out[1]) << "output rows, ycc " << ycc;
    }
  }
}

}  // namespace

namespace {

// CSDIFF: default levels (quality 50: level k of position p is
// (25 + 50 k base[p]) / 50, corrected at positions 1..4), then the walk:
// a value f changes level k by f - 115, 1 moves on, 2 ends.
TEST(CtCsdiff, WalkAdjustsLevelsAndValuesBeyondTheTableAreRefused) {
  Driver d;
  Prepare(d, 16, 16);
  const Code sym = Code{{{120, 2}, {1, 2}, {2, 2}, {240, 2}}};
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODE_TABLES, CodeTables({nullptr, &kAcEnd, &kZeros, &kZeros, &kZeros, &sym})), 0u);
  Bits b;
  // Position 1: level 0 += 5, level 1 unchanged (a zero), level 2 += 5;
  // position 2: level 0 += 5; then the end.
  for (uint32_t v : {120u, 240u, 120u, 1u, 120u, 2u}) sym.Write(b, v);
  auto bits = b.Done();
  std::vector<uint8_t> seg{6, 0};
  seg.insert(seg.end(), bits.begin(), bits.end());
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CSDIFF, seg), 0u);
  const ziq::CtState* st = d.State();
  EXPECT_TRUE(st->csdiff);
  // Position 1 (base 11): levels 0, 11, 22 before corrections 0, -4, -3.
  EXPECT_EQ(st->levels[0], 0 + 5);
  EXPECT_EQ(st->levels[1], 11 - 4);
  EXPECT_EQ(st->levels[2], 22 - 3 + 5);
  // Position 2 starts after position 1's 35 levels (base 12).
  EXPECT_EQ(st->levels[35], 0 + 5);
  EXPECT_EQ(st->levels[36], 12 - 3);

  // A coefficient magnitude of 40 at position 1 has no level (35 levels).
  const Code ac = Pair(0, 0x06);  // run 0, size 6
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODE_TABLES, CodeTables({nullptr, &ac, &kZeros, &kZeros, &kZeros, &sym})), 0u);
  Bits s;
  ac.Write(s, 0x06);
  s.Put(40, 6);
  ac.Write(s, 0);
  for (int i = 0; i < 6; ++i) kZeros.Write(s, 240);
  EXPECT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, s.Done()), VYD_BAD_DATA);

  // More than 2,000 symbols announced.
  EXPECT_EQ(d.Segment(ZIQ_SEG_CT_CSDIFF, {0xD1, 0x07, 0}), VYD_BAD_DATA);
}

TEST(CtStrip, HalfLastStripGivesItsRealRows) {
  // 100 rows, block factor 2, padded rows kept: strips of 32 rows and a last
  // half strip of 16 (rows 96..99 real).
  Driver d;
  Prepare(d, 100, 32, 2, kChannels, 0x2);
  for (int s = 0; s < 3; ++s) ASSERT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(4)), 0u);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(2)), 0u);
  ASSERT_EQ(d.bands.size(), 4u);
  EXPECT_EQ(d.bands[3].top, 96);
  EXPECT_EQ(d.bands[3].rows, 4u);
  for (uint8_t v : d.bands[3].data) ASSERT_EQ(v, 128);
}

// The top output row of an image is its first Y2 row widened: with one
// luma pattern that lifts only the top-left cell's first Y2 row, output
// rows 0 (the mean of the top working row and the middle one, both that Y2
// row) and 1 show the full lift, row 2 (a mean with Y2 row 1) half of it,
// row 3 none.
TEST(CtStrip, FirstOutputRowIsTheFirstY2RowWidened) {
  Driver d;
  Prepare(d, 16, 16);
  // Set 0 gets a second pattern: first row bytes 168 (+160), the rest 128.
  const Code vals = Pair(40, 240);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODE_TABLES, CodeTables({nullptr, &kAcEnd, &kZeros, &kZeros, &kZeros, &kZeros, &vals})), 0u);
  Bits v;
  for (int i = 0; i < 4; ++i) vals.Write(v, 40);
  for (int i = 0; i < 12; ++i) vals.Write(v, 240);
  std::vector<uint8_t> set0{0x00, 1};
  auto vb = v.Done();
  set0.insert(set0.end(), vb.begin(), vb.end());
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODED_TABLE, set0), 0u);
  const Code vq = Pair(1, 240);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODE_TABLES, CodeTables({nullptr, &kAcEnd, &vq, &kZeros, &kZeros, &kZeros, &vals})), 0u);
  Bits b;
  kAcEnd.Write(b, 0);
  vq.Write(b, 1);
  for (int i = 0; i < 3; ++i) vq.Write(b, 240);
  kZeros.Write(b, 240);
  kZeros.Write(b, 240);
  ASSERT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, b.Done()), 0u);
  ASSERT_EQ(d.bands.size(), 1u);
  const auto& px = d.bands[0].data;
  const uint32_t stride = d.bands[0].stride;
  const uint8_t expected[4] = {168, 168, 148, 128};  // 672 / 4, 672 / 4, (672 + 512) / 8, 512 / 4
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(px[r * stride + 3 * 2], expected[r]) << r;
  EXPECT_EQ(px[3 * 12], 128);  // outside the lifted cell
}

}  // namespace

namespace {

// A grey strip (Y, Cb, Cr all 128) of an image whose palette holds A, one
// step of 16 above it in luma, and B, one step of 16 above it in Cb. In
// blue-green-red A is the nearer (B moves blue by 28); in Y-Cb-Cr with
// luma counting twice B is. Palette output maps strips in Y-Cb-Cr, with the
// image's palette or the caller's (converted to Y-Cb-Cr).
TEST(CtOutput, PaletteOutputMapsInYccWithTheLumaMetric) {
  // Two entries, every channel raw: the Y values, then Cb, then Cr.
  const std::vector<uint8_t> palette{1, 0x07, 144, 128, 128, 144, 128, 128};
  // The same two colours as the caller's R,G,B,x entries.
  const uint8_t callers[8] = {144, 144, 144, 0, 128, 123, 156, 0};
  struct Case {
    uint32_t format, flags;
    uint8_t expect;
  } cases[] = {{VY_PIXFMT_8, 0, 1}, {VY_PIXFMT_8, VY_DECODE_MAP_PALETTE, 1}, {VY_PIXFMT_24, 0, 128}};
  for (const Case& c : cases) {
    Driver d(VY_DECODE_FULL | c.flags, c.format, callers, 2);
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_HEADER, Header(0, 16, 32, 50, kChannels, 1, 10)), 0u);
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_PALETTE, palette), 0u);
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODE_TABLES,
                        CodeTables({nullptr, &kAcEnd, &kZeros, &kZeros, &kZeros, &kZeros, &kZeros})),
              0u);
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODED_TABLE, NeutralSet(0)), 0u);
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_CODED_TABLE, NeutralSet(2)), 0u);
    ASSERT_EQ(d.Segment(ZIQ_SEG_CT_MAIN_CHANNEL, ZeroStrip(2)), 0u);
    ASSERT_EQ(d.bands.size(), 1u);
    const cttest::Band& band = d.bands[0];
    ASSERT_EQ(band.rows, 16u);
    for (uint32_t r = 0; r < band.rows; ++r)
      for (uint32_t x = 0; x < band.stride && x < (c.format == VY_PIXFMT_8 ? 32u : 96u); ++x)
        ASSERT_EQ(band.data[r * band.stride + x], c.expect) << "format " << c.format << " flags " << c.flags << " row "
                                                            << r << " byte " << x;
  }
}

// A photograph's strips mapped to the caller's palette (the 3-3-2 cube),
// which the decoder does in Y-Cb-Cr space: each strip's mapped colours lie
// as near the 24-bit picture as the others'. The output used to be set up
// only after the first strip's rows were made, so that strip was made as
// B,G,R and then mapped as if it were Y-Cb-Cr, four times farther off.
TEST(CtOutput, FirstStripOfPaletteOutputIsMappedLikeTheOthers) {
  const std::vector<uint8_t> stream =
      ziqtest::ReadFile(std::string(QEL_SOURCE_DIR) + "/tests/imaging/data/streams/ct_astronaut_320_strips.ziq");
  ASSERT_FALSE(stream.empty());
  static const uint8_t kL3[8] = {0, 36, 72, 109, 145, 182, 218, 255}, kL2[4] = {0, 85, 170, 255};
  uint8_t cube[256 * 4];
  for (uint32_t k = 0; k < 256; ++k) {
    cube[4 * k] = kL3[k >> 5];
    cube[4 * k + 1] = kL3[(k >> 2) & 7];
    cube[4 * k + 2] = kL2[k & 3];
    cube[4 * k + 3] = 0;
  }
  auto decode = [&](uint32_t bits, uint32_t flags, const uint8_t* palette, uint32_t count) {
    VyDecompressParams p{};
    p.size = sizeof(p);
    p.outputBits = bits;
    p.flags = flags;
    p.palette = palette;
    p.paletteCount = count;
    HGLOBAL h = nullptr;
    ziqtest::DecodedDib dib;
    if (VyInitDecompress(&h, &p) != 0) return dib;
    uint32_t ready = 0;
    HGLOBAL image = nullptr;
    if (VyDecompressImageBlock(h, stream.data(), static_cast<uint32_t>(stream.size()), &ready) == 0 &&
        VyGetImage(h, &image) == 0 && image)
      dib = ziqtest::ReadDecodedDib(image);
    VyDecompressDone(h);
    ziq::GlobalBlockFree(image);
    return dib;
  };
  const ziqtest::DecodedDib full = decode(24, VY_DECODE_FULL, nullptr, 0);
  const ziqtest::DecodedDib mapped = decode(8, VY_DECODE_FULL | VY_DECODE_MAP_PALETTE, cube, 256);
  ASSERT_EQ(full.height, 240u);
  ASSERT_EQ(mapped.height, 240u);
  ASSERT_EQ(mapped.width, full.width);
  std::vector<double> strips;  // mean distance per strip of 32 rows
  for (uint32_t top = 0; top < 240; top += 32) {
    double sum = 0;
    uint32_t n = 0;
    for (uint32_t y = top; y < top + 32 && y < 240; ++y)
      for (uint32_t x = 0; x < full.width; ++x) {
        const uint8_t* t = full.Row(y) + 3 * x;
        const uint8_t* e = mapped.table.data() + 4 * mapped.Row(y)[x];
        sum += std::abs(t[0] - e[0]) + std::abs(t[1] - e[1]) + std::abs(t[2] - e[2]);
        ++n;
      }
    strips.push_back(sum / n);
  }
  double others = 0;
  for (size_t i = 1; i < strips.size(); ++i) others += strips[i] / (strips.size() - 1);
  EXPECT_LT(strips[0], 1.5 * others) << "first strip " << strips[0] << ", the others " << others;
}

}  // namespace
