// The encoder handle: settings, value queries, input formats, the sticky
// first error and the tracked allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode_util.h"
#include "encoder_handle.h"
#include "ziqenc.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Handle {
  VyEHandle h = nullptr;
  VY_STATUS status;
  Handle(uint16_t rows, uint16_t cols, uint32_t bits, const uint8_t* palette = nullptr) {
    VyEInitParams p{rows, cols, bits, palette};
    status = VyEInit(&h, &p);
    // The coder of this build; tests of other types set theirs again.
    if (status == 0) VyESet(h, "EncodeType=GRAPHIC8");
  }
  ~Handle() { VyEFreeHandle(h); }
};

Bytes Compress(VyEHandle h) {
  uint32_t size = 0;
  EXPECT_EQ(VyEDoCompress(h, &size), 0u);
  Bytes s(size);
  EXPECT_EQ(VyEGetZIQStream(h, s.data(), size), 0u);
  return s;
}

TEST(EncoderSettings, KeysWordsAndRanges) {
  Handle e(16, 16, 24);
  ASSERT_EQ(e.status, 0u);
  struct Row {
    const char* text;
    VY_STATUS status;
  } rows[] = {
      {" quality = 5 ", 0},     {"Quality=11", VYE_BAD_VALUE}, {"Qualty=5", VYE_BAD_KEY},
      {"Quality", VYE_BAD_VALUE}, {"Thumbnail=7", VYE_BAD_VALUE}, {"EncodeType=auto_retail", 0},
      {"EncodeType=9", VYE_BAD_VALUE}, {"EncodeType=-1", VYE_BAD_VALUE}, {"AutoTable=4", VYE_BAD_VALUE},
      {"ColorsInPalette=256", 0}, {"Preview=0", VYE_BAD_VALUE},
  };
  for (const Row& r : rows) EXPECT_EQ(VyESet(e.h, r.text), r.status) << r.text;
  EXPECT_EQ(e.h->quality, 4);
  EXPECT_EQ(e.h->encodeType, 3);
  EXPECT_EQ(e.h->ct.colorsInPalette, 255);
  EXPECT_EQ(VyESet(e.h, "EncodeType=Fine"), 0u);
  EXPECT_EQ(e.h->encodeType, 2);
  EXPECT_EQ(VyESet(e.h, "InputGamma=PC"), 0u);
  EXPECT_EQ(e.h->inputGamma, 250);
  const struct {
    const char* text;
    int32_t colors;
  } colours[] = {{"GphColors=-7", 2}, {"GphColors=1000", 255}, {"GphColors=1", 1}};
  for (const auto& c : colours) {
    EXPECT_EQ(VyESet(e.h, c.text), 0u);
    EXPECT_EQ(e.h->gph.colors, c.colors) << c.text;
  }
  EXPECT_EQ(VyESet(e.h, "MultiplePass=TRUE"), 0u);
  EXPECT_EQ(e.h->saveMemory, 0);
  EXPECT_EQ(VyESet(e.h, "SaveMemory=YES"), 0u);
  EXPECT_EQ(e.h->saveMemory, 1);
  EXPECT_EQ(VyESet(e.h, "GphDither=0"), 0u);
  EXPECT_EQ(VyESet(e.h, "Quality=9"), 0u);
  EXPECT_EQ(e.h->gph.dither, 1);
}

TEST(EncoderSettings, DefaultsFollowThePresets) {
  Handle e(16, 16, 24);
  EXPECT_EQ(e.h->gph.colors, 175);
  EXPECT_EQ(e.h->gph.dither, 1);
  EXPECT_EQ(e.h->gph.splashCols, 4);
  EXPECT_EQ(e.h->gph.params.tolerance0, 1000u);
  EXPECT_EQ(e.h->ct.qualitySetting, 75);
  EXPECT_EQ(e.h->ct.edgeThreshold, 90);
  EXPECT_EQ(e.h->train.luminance, 1);
  EXPECT_EQ(e.h->ct.vqExceptionThreshold[1], 6000);
  EXPECT_EQ(e.h->ct.vqExceptionThreshold[2], 3500);
  EXPECT_EQ(e.h->ct.vqExceptionThreshold[3], 3500);
}

TEST(EncoderValues, LimitsExtensionAndSizes) {
  Handle e(16, 16, 24);
  int32_t v = 0;
  EXPECT_EQ(VyEGetValue(e.h, "AutoExtension", &v), 0u);
  EXPECT_EQ(v, 0x5A);
  uint16_t limits[4] = {};
  uint32_t copied = 0;
  EXPECT_EQ(VyEGetArray(e.h, "PhotoLimits", 0, 8, limits, &copied), 0u);
  EXPECT_EQ(copied, 4u);
  EXPECT_EQ(limits[0], 64);
  EXPECT_EQ(limits[1], 1560);
  EXPECT_EQ(limits[3], 4096);
  uint16_t last[4] = {};
  EXPECT_EQ(VyEGetArray(e.h, "photolimits", 3, 8, last, &copied), 0u);
  EXPECT_EQ(copied, 1u);
  EXPECT_EQ(last[0], 4096);
  uint32_t n = 0, x = 0, y = 0, bytes = 0;
  EXPECT_EQ(VyEGetArraySize(e.h, "cOLS", &n), 0u);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(VyEGetArrayXYSize(e.h, "GraphicLimits", &x, nullptr), 0u);
  EXPECT_EQ(x, 4u);
  EXPECT_EQ(VyEGetArrayElementSize(e.h, "VQ1PatternSource", &bytes), 0u);
  EXPECT_EQ(bytes, 16u);
  EXPECT_EQ(VyEGetValue(e.h, "VQ1PatternSource", &v), VYE_KEY_UNKNOWN);
  EXPECT_EQ(VyEGetValue(e.h, "NoSuchKey", &v), VYE_KEY_UNKNOWN);
  EXPECT_EQ(VyEGetValue(e.h, "CurrentMemoryUsed", &v), 0u);
  EXPECT_GT(v, 4000);
  (void)y;
}

TEST(EncoderHandle, StickyFirstError) {
  {
    VyEHandle h = nullptr;
    VyEInitParams p{8, 8, 2, nullptr};
    EXPECT_EQ(VyEInit(&h, &p), VYE_BAD_BITS);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(VyEFreeHandle(h), 0u);
  }
  {
    Handle e(4, 7, 24);
    Bytes row(21);
    EXPECT_EQ(VyEInputImage(e.h, row.data(), 21, 0, 1), VYE_BAD_COLUMNS);
    EXPECT_EQ(VyESet(e.h, "Quality=5"), VYE_BAD_COLUMNS);
    EXPECT_EQ(VyEDoCompress(e.h, nullptr), VYE_BAD_COLUMNS);
  }
  {
    Handle e(4, 8, 24);
    EXPECT_EQ(VyEDoCompress(e.h, nullptr), VYE_NOT_READY);
    EXPECT_STREQ(e.h->message, "No Input Data.");
    Bytes row(24);
    EXPECT_EQ(VyEInputImage(e.h, row.data(), 24, 0, 1), VYE_NOT_READY);
  }
  {
    Handle e(2, 8, 24);
    Bytes rows(3 * 24);
    EXPECT_EQ(VyEInputImage(e.h, rows.data(), 24, 1, 2), VYE_ROW_RANGE);
    EXPECT_EQ(VyEGetZIQStreamSize(e.h, nullptr), VYE_ROW_RANGE);
  }
}

// Encodes with GRAPHIC8 at Quality 10 (tolerance 1: lossless) and decodes
// the stream to 24-bit pixels (rows top-down, B,G,R).
Bytes LosslessRoundTrip(VyEHandle h, uint32_t rows, uint32_t cols) {
  EXPECT_EQ(VyESet(h, "Quality=10"), 0u);
  Bytes stream = Compress(h);
  ziqtest::DecodeResult r = ziqtest::DecodeZiq(stream, 24);
  EXPECT_EQ(r.status, 0u);
  EXPECT_TRUE(r.complete);
  Bytes out;
  if (r.image.width != cols || r.image.height != rows) return out;
  for (uint32_t y = 0; y < rows; ++y) out.insert(out.end(), r.image.Row(y), r.image.Row(y) + 3 * cols);
  return out;
}

TEST(EncoderInput, EveryPixelFormat) {
  uint8_t palette[1024] = {};
  for (uint32_t i = 0; i < 256; ++i) {
    palette[4 * i] = static_cast<uint8_t>(i);
    palette[4 * i + 1] = static_cast<uint8_t>(255 - i);
    palette[4 * i + 2] = static_cast<uint8_t>(i * 7);
  }
  auto colourOf = [&](uint32_t i) { return Bytes{palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]}; };
  // 4 bits, 9 columns: high nibble first, the last byte a high nibble.
  {
    Handle e(1, 9, 4, palette);
    const uint8_t row[5] = {0x12, 0x34, 0x56, 0x78, 0x90};
    ASSERT_EQ(VyEInputImage(e.h, row, 5, 0, 1), 0u);
    Bytes px = LosslessRoundTrip(e.h, 1, 9);
    const uint32_t want[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(px.size(), 27u);
    for (uint32_t x = 0; x < 9; ++x) EXPECT_EQ(Bytes(px.begin() + 3 * x, px.begin() + 3 * x + 3), colourOf(want[x]));
  }
  // 1 bit: the most significant bit first.
  {
    Handle e(1, 8, 1, palette);
    const uint8_t row[1] = {0xA5};
    ASSERT_EQ(VyEInputImage(e.h, row, 1, 0, 1), 0u);
    Bytes px = LosslessRoundTrip(e.h, 1, 8);
    ASSERT_EQ(px.size(), 24u);
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(Bytes(px.begin() + 3 * x, px.begin() + 3 * x + 3), colourOf((0xA5 >> (7 - x)) & 1)) << x;
  }
  // 16 bits: 5-5-5 with the low three bits zero; 32 bits: the fourth byte
  // is dropped.
  {
    Handle e(1, 8, 16);
    Bytes row(16);
    for (uint32_t x = 0; x < 8; ++x) {
      const uint16_t v = x == 0 ? 0x7FFF : static_cast<uint16_t>(x << 10 | (31 - x) << 5 | 3);
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
    }
    ASSERT_EQ(VyEInputImage(e.h, row.data(), 16, 0, 1), 0u);
    Bytes px = LosslessRoundTrip(e.h, 1, 8);
    ASSERT_EQ(px.size(), 24u);
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 3), (Bytes{0xF8, 0xF8, 0xF8}));
    EXPECT_EQ(Bytes(px.begin() + 3, px.begin() + 6), (Bytes{3 << 3, 30 << 3, 1 << 3}));
  }
  {
    Handle e(1, 8, 32);
    Bytes row(32);
    for (uint32_t i = 0; i < 32; ++i) row[i] = static_cast<uint8_t>(i * 9);
    ASSERT_EQ(VyEInputImage(e.h, row.data(), 32, 0, 1), 0u);
    Bytes px = LosslessRoundTrip(e.h, 1, 8);
    ASSERT_EQ(px.size(), 24u);
    for (uint32_t x = 0; x < 8; ++x)
      for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(px[3 * x + c], row[4 * x + c]);
  }
}

TEST(EncoderInput, StreamRowsArriveBottomUp) {
  Handle e(2, 8, 24);
  Bytes data(48);
  uint32_t taken = 0;
  // A row shorter than 8 pixels of 3 bytes is refused, not over-read.
  EXPECT_EQ(VyEInputImageStream(e.h, data.data(), 23, 23, &taken), VYE_BAD_VALUE);
  for (uint32_t i = 0; i < 48; ++i) data[i] = static_cast<uint8_t>(i * 5);
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t consumed = 0;
    ASSERT_EQ(VyEInputImageStream(e.h, data.data() + 12 * k, 12, 24, &consumed), 0u);
    EXPECT_EQ(consumed, 12u);
  }
  Bytes px = LosslessRoundTrip(e.h, 2, 8);
  ASSERT_EQ(px.size(), 48u);
  EXPECT_EQ(Bytes(px.begin(), px.begin() + 24), Bytes(data.begin() + 24, data.end()));
  EXPECT_EQ(Bytes(px.begin() + 24, px.end()), Bytes(data.begin(), data.begin() + 24));
}

TEST(EncoderHandle, MendedFaults) {
  Handle e(8, 8, 24);
  Bytes rows(8 * 24, 0x40);
  ASSERT_EQ(VyEInputImage(e.h, rows.data(), 24, 0, 8), 0u);
  EXPECT_EQ(VyESet(e.h, "EncodeType=GRAPHIC8"), VYE_NOT_READY);  // after input
  uint32_t size = 0;
  ASSERT_EQ(VyEDoCompress(e.h, &size), 0u);
  Bytes first(size);
  // A short buffer is reported.
  EXPECT_EQ(VyEGetZIQStream(e.h, first.data(), size - 1), VYE_BUFFER_TOO_SMALL);
  EXPECT_EQ(VyEGetZIQStream(e.h, first.data(), size), 0u);
  // A second compression of the same handle reads the same input again.
  uint32_t size2 = 0;
  ASSERT_EQ(VyEDoCompress(e.h, &size2), 0u);
  Bytes second(size2);
  EXPECT_EQ(VyEGetZIQStream(e.h, second.data(), size2), 0u);
  EXPECT_EQ(first, second);
  // The colour reduction without colour planes says there is no data.
  uint8_t colours[3 * 16];
  EXPECT_EQ(VyEGetBestColors(e.h, 0, colours), VYE_BAD_COUNT);
  EXPECT_EQ(VyEGetBestColors(e.h, 257, colours), VYE_BAD_COUNT);
  EXPECT_EQ(VyEGetBestColors(e.h, 16, colours), VYE_NO_DATA);
  Handle fresh(8, 8, 24);
  EXPECT_EQ(VyEGetBestColors(fresh.h, 16, colours), VYE_NO_DATA);
}

TEST(EncoderHandle, FullAllocationTableSetsOutOfMemory) {
  Handle e(8, 8, 24);
  std::vector<void*> blocks;
  void* b;
  while ((b = ziq::VyeAlloc(e.h, 4)) != nullptr) blocks.push_back(b);
  EXPECT_EQ(e.h->status, VYE_NO_MEMORY);
  EXPECT_EQ(VyESet(e.h, "Quality=5"), VYE_NO_MEMORY);
  ziq::VyeFree(e.h, blocks.back());
  EXPECT_NE(ziq::VyeAlloc(e.h, 4), nullptr);
}

}  // namespace
