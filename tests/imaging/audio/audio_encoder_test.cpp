// The audio encoder's exports: work areas, statuses, the stream header,
// block framing and leading codes, and the 8-bit input stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ziqaudio.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Encoder {
  Bytes area;
  VyaHandle h = nullptr;
  uint8_t header[VYA_HEADER_BYTES] = {};
  int32_t headerLength = 0;
  int32_t blockBytes = 0;
  int32_t status = 0;

  explicit Encoder(VyaEncodeParams p) {
    uint32_t size = 0;
    status = VyaEncodeWorkSpaceNeeded(&size, &p);
    if (status != 0) return;
    area.assign(size, 0xAB);
    status = VyaEncodeCreate(&h, header, &headerLength, &p, area.data(), &blockBytes);
  }
  ~Encoder() {
    if (h) VyaEncodeDestroy(h);
  }
  Bytes Block(const Bytes& input) {
    uint8_t block[VYA_MAX_BLOCK_BYTES];
    int32_t length = 0;
    EXPECT_EQ(VyaEncodeBlock(h, input.data(), static_cast<uint32_t>(input.size()), block, &length), 0);
    return Bytes(block, block + length);
  }
};

class AudioEncoder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VyaEncodeHook(), 0); }
  void TearDown() override { ASSERT_EQ(VyaEncodeUnhook(), 0); }
};

Bytes Tone16(size_t samples, double freq, double rate, double amp) {
  Bytes b;
  for (size_t i = 0; i < samples; ++i) {
    const int16_t v = static_cast<int16_t>(amp * std::sin(2 * M_PI * freq * i / rate));
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return b;
}

TEST(AudioEncoderUnhooked, EveryExportButQueryRefuses) {
  VyaEncodeParams p{};
  uint32_t size = 0;
  uint8_t header[VYA_HEADER_BYTES], block[VYA_MAX_BLOCK_BYTES];
  int32_t a = 0, b = 0;
  Bytes area(20440);
  VyaHandle h = area.data();
  EXPECT_EQ(VyaEncodeUnhook(), VYA_NOT_HOOKED);
  EXPECT_EQ(VyaEncodeWorkSpaceNeeded(&size, &p), VYA_NOT_HOOKED);
  EXPECT_EQ(VyaEncodeCreate(&h, header, &a, &p, area.data(), &b), VYA_NOT_HOOKED);
  EXPECT_EQ(VyaEncodeBlock(h, block, 0, block, &a), VYA_NOT_HOOKED);
  EXPECT_EQ(VyaEncodeBlockDone(h, block, &a), VYA_NOT_HOOKED);
  EXPECT_EQ(VyaEncodeDestroy(h), VYA_NOT_HOOKED);
  const uint8_t end = 0xF9;
  EXPECT_EQ(VyaEBlockQuery(&end, &a, &b), 0);
  EXPECT_EQ(a, VYA_CODE_END);
}

TEST_F(AudioEncoder, WorkAreasAndBlockBytes) {
  struct Row {
    uint32_t mode, flags, level;
    int32_t status;
    uint32_t size;
    int32_t blockBytes;
  } rows[] = {
      {0, 0, 0, 0, 20440, 3840},
      {0, VYA_FLAG_8BIT, 0, 0, 20440, 1920},
      {1, 0, 0, 0, 20440 + 27168, 10584},
      {1, VYA_FLAG_8BIT, 0, 0, 20440 + 27168, 5292},
      {2, 0, 0, 0, 20440 + 27732, 5292},
      {2, VYA_FLAG_8BIT | 1, 0, 0, 20440 + 27732, 2646},
      {3, 0, 0, VYA_BAD_INPUT_MODE, 0, 0},
      {0, 2, 10, VYA_BAD_CODER_MODE, 20440, 3840},
      {0, 3, 0, VYA_BAD_CODER_MODE, 20440, 3840},  // no coder mode 3
      {0, 1, 10, 0, 20440, 3840},                  // the level matters in mode 2 only
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " flags " << r.flags << " level " << r.level);
    VyaEncodeParams p{r.mode, r.flags, r.level, 0};
    uint32_t size = 1;
    const int32_t need = VyaEncodeWorkSpaceNeeded(&size, &p);
    EXPECT_EQ(need, r.status == VYA_BAD_INPUT_MODE ? r.status : 0);
    EXPECT_EQ(size, r.size);
    Encoder e(p);
    EXPECT_EQ(e.status, r.status);
    EXPECT_EQ(e.h != nullptr, r.status == 0);
    if (r.status != VYA_BAD_INPUT_MODE) {
      EXPECT_EQ(e.blockBytes, r.blockBytes);
    }
  }
}

TEST_F(AudioEncoder, RefusedCreateLeavesAreaUnusable) {
  Encoder e(VyaEncodeParams{0, 2, 10, 0});
  ASSERT_EQ(e.status, VYA_BAD_CODER_MODE);
  uint8_t block[VYA_MAX_BLOCK_BYTES];
  int32_t length = 0;
  EXPECT_EQ(VyaEncodeBlock(e.area.data(), block, 0, block, &length), VYA_BAD_STATE);
  EXPECT_EQ(VyaEncodeDestroy(e.area.data()), VYA_BAD_STATE);
}

TEST_F(AudioEncoder, HeaderAndEndBlock) {
  Encoder e(VyaEncodeParams{0, 1, 0, 0});
  ASSERT_EQ(e.status, 0);
  const uint8_t expected[19] = {0xF8, 0x1F, 0x40, 0x00, 0x01, 0x00, 0x01, 0x1F, 0x40, 0x00,
                                0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(e.headerLength, 19);
  EXPECT_EQ(0, std::memcmp(e.header, expected, 19));
  int32_t code = 0, ms = 0;
  EXPECT_EQ(VyaEBlockQuery(e.header, &code, &ms), 0);
  EXPECT_EQ(code, VYA_CODE_HEADER);
  uint8_t end[VYA_MAX_BLOCK_BYTES];
  int32_t length = 0;
  EXPECT_EQ(VyaEncodeBlockDone(e.h, end, &length), 0);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(end[0], 0xF9);
}

TEST_F(AudioEncoder, BlockFraming) {
  // Mode 1 full blocks: 8 x 138 frame bits after a 1- or 6-bit code.
  Encoder m1(VyaEncodeParams{0, 1, 0, 0});
  const Bytes loud = Tone16(1920, 300, 8000, 8000);
  Bytes b = m1.Block(loud);
  EXPECT_EQ(b.size(), 139u);
  EXPECT_EQ(b[0] & 0x80, 0) << "an active block starts with the code 1 (bit 0)";
  b = m1.Block(Bytes(3840, 0));
  EXPECT_EQ(b.size(), 139u);
  EXPECT_EQ(b[0] & 0xFC, 0xC0) << "a silent block starts with 110 000";
  // Mode 0: 194 bits a frame; 1000 of 3840 bytes hold 3 frames.
  Encoder m0(VyaEncodeParams{0, 0, 0, 0});
  b = m0.Block(Bytes(loud.begin(), loud.begin() + 1000));
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(b[0], 0xFA);
  EXPECT_EQ(b[1], 0x03);
  EXPECT_EQ(b.size(), (16u + 3 * 194 + 7) / 8);
  int32_t code = 0, ms = 0;
  EXPECT_EQ(VyaEBlockQuery(b.data(), &code, &ms), 18);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(ms, 90);
  uint8_t block[VYA_MAX_BLOCK_BYTES];
  int32_t length = 0;
  Bytes tooLong(3841, 0);
  EXPECT_EQ(VyaEncodeBlock(m0.h, tooLong.data(), 3841, block, &length), VYA_BLOCK_TOO_LONG);
  // Mode 2 frames are 86 bits plus 28 per subframe that keeps its stages.
  Encoder m2(VyaEncodeParams{0, 2, 0, 0});
  b = m2.Block(loud);
  EXPECT_GE(b.size(), (1u + 8 * 86 + 7) / 8);
  EXPECT_LE(b.size(), (1u + 8 * 198 + 7) / 8);
  EXPECT_EQ(VyaEncodeDestroy(m0.h), 0);
  m0.h = nullptr;
}

TEST_F(AudioEncoder, LeadingCodes) {
  struct Row {
    Bytes bytes;
    int32_t code, ms, result;
  } rows[] = {
      {{0xF9}, 32768, 0, 0},     {{0x00}, 1, 240, 48},      {{0x7F}, 1, 240, 48},   {{0xC0}, 8, 240, 48},
      {{0xFA, 0x05}, 3, 150, 30}, {{0xF8}, 256, 0, 0},       {{0x80}, 2, 0, 0},      {{0xE0}, 768, 0, 0},
      {{0xE8}, 1024, 0, 0},      {{0xF0}, 512, 0, 0},       {{0xFB}, 4, 0, 0},      {{0xFF}, 1280, 0, 0},
      {{0xFC}, 65535, 0, 0},
  };
  for (const Row& r : rows) {
    int32_t code = 0, ms = -1;
    Bytes b = r.bytes;
    b.push_back(0);
    EXPECT_EQ(VyaEBlockQuery(b.data(), &code, &ms), r.result) << int(r.bytes[0]);
    EXPECT_EQ(code, r.code) << int(r.bytes[0]);
    EXPECT_EQ(ms, r.ms) << int(r.bytes[0]);
  }
}

TEST_F(AudioEncoder, EightBitSamplesEqualTheirSixteenBitValues) {
  // 0x80 is 0, 0x00 is -32768, 0xFF is 32512: the same blocks come out.
  const struct {
    uint8_t byte;
    int16_t sample;
  } rows[] = {{0x80, 0}, {0x00, -32768}, {0xFF, 32512}, {0x90, 4096}};
  for (const auto& r : rows) {
    Encoder e8(VyaEncodeParams{0, VYA_FLAG_8BIT, 0, 0});
    Encoder e16(VyaEncodeParams{0, 0, 0, 0});
    Bytes in8(1920), in16;
    for (int i = 0; i < 1920; ++i) {
      const uint8_t b = (i / 20) % 2 ? r.byte : 0x80;
      in8[i] = b;
      const int16_t v = (i / 20) % 2 ? r.sample : 0;
      in16.push_back(static_cast<uint8_t>(v));
      in16.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    EXPECT_EQ(e8.Block(in8), e16.Block(in16)) << int(r.byte);
  }
}

TEST_F(AudioEncoder, ShortEightBitBlockIsPaddedWithSilence) {
  // The rest of a short 8-bit block is silence (0x80), not the most
  // negative sample: the coded frames equal those of a silent 16-bit block.
  Encoder e8(VyaEncodeParams{0, VYA_FLAG_8BIT, 0, 0});
  Encoder e16(VyaEncodeParams{0, 0, 0, 0});
  EXPECT_EQ(e8.Block(Bytes(500, 0x80)), e16.Block(Bytes(1000, 0)));
}

TEST_F(AudioEncoder, AreasAreIndependent) {
  // Two encoders at once in their own areas code the same input alike.
  Encoder a(VyaEncodeParams{2, 0, 0, 0}), b(VyaEncodeParams{2, 0, 0, 0}), c(VyaEncodeParams{2, 0, 0, 0});
  const Bytes tone = Tone16(2646, 500, 11025, 6000);
  a.Block(tone);
  b.Block(Tone16(2646, 900, 11025, 3000));
  const Bytes second = a.Block(tone);
  c.Block(tone);
  EXPECT_EQ(c.Block(tone), second);
}

}  // namespace
