// The decoder's exports driven end to end through the test segment
// decoder: feeding in pieces, output depths, bitmaps, statuses.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode_pool.h"
#include "global_memory.h"
#include "stream_writer.h"
#include "ziq_container.h"
#include "test_segment_decoder.h"
#include "test_util.h"
#include "ziq_stream.h"
#include "ziqdec.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ziqtest::TestImage;

class DecoderFrame : public ::testing::Test {
 protected:
  void SetUp() override { ziqtest::InstallTestSegmentDecoder(); }
  void TearDown() override { ziqtest::RemoveTestSegmentDecoder(); }
};

struct Dib {
  uint32_t width = 0, height = 0, bits = 0;
  Bytes table;   // colour table entries B,G,R,0
  Bytes pixels;  // rows bottom-up at the DIB stride
  uint32_t Stride() const { return ((width * bits + 31) / 32) * 4; }
  const uint8_t* Row(uint32_t y) const { return pixels.data() + static_cast<size_t>(height - 1 - y) * Stride(); }
};

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

Dib ReadDib(HGLOBAL h) {
  Dib d;
  const uint8_t* p = static_cast<const uint8_t*>(h);
  EXPECT_EQ(U32(p), 40u);
  d.width = U32(p + 4);
  d.height = U32(p + 8);
  d.bits = p[14] | p[15] << 8;
  uint32_t entries = d.bits <= 8 ? 1u << d.bits : 0;
  d.table.assign(p + 40, p + 40 + 4 * entries);
  EXPECT_EQ(U32(p + 20), d.Stride() * d.height);
  d.pixels.assign(p + 40 + 4 * entries, p + 40 + 4 * entries + d.Stride() * d.height);
  return d;
}

VyDecompressParams Params(uint32_t bits, uint32_t flags = 0) {
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = bits;
  p.flags = flags;
  return p;
}

struct Outcome {
  VY_STATUS status = 0;
  Dib image;
  Dib mask;
  bool hasMask = false;
  VyDecompressInfo info{};
};

// Feeds the stream in pieces whose sizes cycle through steps.
Outcome DecodeStream(const Bytes& stream, const VyDecompressParams& params, std::vector<uint32_t> steps = {1u << 30}) {
  Outcome o;
  HGLOBAL h = nullptr;
  o.status = VyInitDecompress(&h, &params);
  if (o.status != 0) return o;
  size_t pos = 0, k = 0;
  while (pos < stream.size()) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(steps[k++ % steps.size()], stream.size() - pos));
    uint32_t ready = 0;
    o.status = VyDecompressImageBlock(h, stream.data() + pos, n, &ready);
    if (o.status != 0) break;
    o.info.size = sizeof(o.info);
    VyGetDecompressInfo(h, &o.info);
    pos += o.info.bytesConsumed;
    if (o.info.imageComplete) break;
  }
  HGLOBAL dib = nullptr, mask = nullptr;
  if (VyGetImage(h, &dib) == 0 && dib) {
    o.image = ReadDib(dib);
    ziq::GlobalBlockFree(dib);
  }
  if (VyGetMask(h, &mask) == 0 && mask) {
    o.mask = ReadDib(mask);
    o.hasMask = true;
    ziq::GlobalBlockFree(mask);
  }
  EXPECT_EQ(VyDecompressDone(h), 0u);
  return o;
}

TEST_F(DecoderFrame, WholeStreamAndPiecesGiveTheSameBitmap) {
  TestImage im = ziqtest::GradientImage(23, 37);
  Bytes stream = ziqtest::MakeTestStream(im, 5);
  Outcome whole = DecodeStream(stream, Params(24));
  ASSERT_EQ(whole.status, 0u);
  EXPECT_EQ(whole.info.imageComplete, 1u);
  ASSERT_EQ(whole.image.width, 37u);
  ASSERT_EQ(whole.image.height, 23u);
  for (uint32_t y = 0; y < 23; ++y)
    ASSERT_EQ(0, std::memcmp(whole.image.Row(y), &im.bgr[y * 37 * 3], 37 * 3)) << y;
  for (const auto& steps : std::vector<std::vector<uint32_t>>{{1}, {1, 2, 3}, {2}, {3, 7, 100}}) {
    Outcome pieces = DecodeStream(stream, Params(24), steps);
    ASSERT_EQ(pieces.status, 0u);
    EXPECT_EQ(pieces.info.imageComplete, 1u);
    EXPECT_EQ(pieces.image.pixels, whole.image.pixels);
  }
}

TEST_F(DecoderFrame, RowsReadyOnlyOnceABandIsThere) {
  TestImage im = ziqtest::GradientImage(8, 8);
  Bytes stream = ziqtest::MakeTestStream(im, 8);
  VyDecompressParams p = Params(24);
  HGLOBAL h = nullptr;
  ASSERT_EQ(VyInitDecompress(&h, &p), 0u);
  bool seen = false;
  for (size_t i = 0; i < stream.size(); ++i) {
    uint32_t ready = 7;
    ASSERT_EQ(VyDecompressImageBlock(h, &stream[i], 1, &ready), 0u);
    if (ready) seen = true;
    if (!seen) {
      HGLOBAL dib = reinterpret_cast<HGLOBAL>(1);
      ASSERT_EQ(VyGetImage(h, &dib), 0u);
      EXPECT_EQ(dib, nullptr);
    }
  }
  EXPECT_TRUE(seen);
  VyDecompressDone(h);
}

TEST_F(DecoderFrame, NothingIsReadAfterTheImageEnd) {
  Bytes stream = ziqtest::MakeTestStream(ziqtest::GradientImage(4, 4), 4);
  size_t end = stream.size();
  stream.insert(stream.end(), {0x83, 0x14, 'x', 'y', 'z', 0xCB});
  VyDecompressParams p = Params(24);
  HGLOBAL h = nullptr;
  ASSERT_EQ(VyInitDecompress(&h, &p), 0u);
  uint32_t ready = 0;
  size_t pos = 0;
  VyDecompressInfo info{};
  info.size = sizeof(info);
  for (int i = 0; i < 20 && !info.imageComplete; ++i) {
    ASSERT_EQ(VyDecompressImageBlock(h, stream.data() + pos, static_cast<uint32_t>(stream.size() - pos), &ready), 0u);
    VyGetDecompressInfo(h, &info);
    pos += info.bytesConsumed;
  }
  EXPECT_EQ(info.imageComplete, 1u);
  EXPECT_EQ(pos, end);
  ASSERT_EQ(VyDecompressImageBlock(h, stream.data() + pos, 3, &ready), 0u);
  VyGetDecompressInfo(h, &info);
  EXPECT_EQ(info.bytesConsumed, 0u);
  // The bitmap handed out survives the decompressor.
  HGLOBAL dib = nullptr;
  ASSERT_EQ(VyGetImage(h, &dib), 0u);
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(VyDecompressDone(h), 0u);
  EXPECT_EQ(ReadDib(dib).width, 4u);
  ziq::GlobalBlockFree(dib);
}

TEST_F(DecoderFrame, SixteenAndThirtyTwoBitRows) {
  for (uint32_t cols : {320u, 640u}) {
    TestImage im = ziqtest::GradientImage(20, cols);
    im.bgr[0] = 7;
    im.bgr[1] = 128;
    im.bgr[2] = 255;
    Bytes stream = ziqtest::MakeTestStream(im, 5);
    Outcome o16 = DecodeStream(stream, Params(16));
    ASSERT_EQ(o16.status, 0u);
    EXPECT_EQ(o16.image.Row(0)[0] | o16.image.Row(0)[1] << 8, 0x7E00);
    Outcome o32 = DecodeStream(stream, Params(32));
    ASSERT_EQ(o32.status, 0u);
    for (uint32_t y = 0; y < 20; ++y)
      for (uint32_t x = 0; x < cols; ++x) {
        const uint8_t* s = &im.bgr[(y * cols + x) * 3];
        const uint8_t* d = o32.image.Row(y) + 4 * x;
        ASSERT_TRUE(d[0] == s[0] && d[1] == s[1] && d[2] == s[2] && d[3] == 0) << x << "," << y;
        const uint8_t* w = o16.image.Row(y) + 2 * x;
        uint32_t v = w[0] | w[1] << 8;
        ASSERT_EQ(v, static_cast<uint32_t>((s[2] & 0xF8) << 7 | (s[1] & 0xF8) << 2 | s[0] >> 3));
      }
  }
}

TEST_F(DecoderFrame, PaletteOutputs) {
  TestImage im = ziqtest::GradientImage(16, 30);
  Bytes stream = ziqtest::MakeTestStream(im, 16);
  // The colour cube (flag 0x2 without a palette).
  Outcome cube = DecodeStream(stream, Params(8, VY_DECODE_MAP_PALETTE));
  ASSERT_EQ(cube.status, 0u);
  EXPECT_EQ(cube.image.table[4 * 255 + 2], 255);  // entry 255: red 255
  EXPECT_EQ(cube.image.table[4 * 0x1F + 0], 255);  // entry 31: blue 255 (3-3-2 order R,G,B)
  // A caller palette of 16 grey levels at 4 bits: indices are the nearest.
  uint8_t greys[16 * 4];
  for (int i = 0; i < 16; ++i) greys[4 * i] = greys[4 * i + 1] = greys[4 * i + 2] = static_cast<uint8_t>(i * 17), greys[4 * i + 3] = 0;
  VyDecompressParams p = Params(4, VY_DECODE_MAP_PALETTE);
  p.palette = greys;
  p.paletteCount = 16;
  Outcome grey = DecodeStream(stream, p);
  ASSERT_EQ(grey.status, 0u);
  EXPECT_EQ(grey.image.bits, 4u);
  EXPECT_EQ(grey.image.table[4 * 15], 255);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 30; ++x) {
      const uint8_t* s = &im.bgr[(y * 30 + x) * 3];
      int best = 0, bestD = 1 << 30;
      for (int i = 0; i < 16; ++i) {
        int g = i * 17, d = (s[0] - g) * (s[0] - g) + (s[1] - g) * (s[1] - g) + (s[2] - g) * (s[2] - g);
        if (d < bestD) bestD = d, best = i;
      }
      int got = (grey.image.Row(y)[x / 2] >> (x % 2 ? 0 : 4)) & 15;
      // The map works on 5-bit buckets: the chosen grey is the nearest for
      // the bucket's centre, so it may differ from the exact nearest by one.
      EXPECT_LE(std::abs(got - best), 1) << x << "," << y;
    }
  // Dithering at 8 bits with the cube completes too.
  Outcome dith = DecodeStream(stream, Params(8, VY_DECODE_MAP_PALETTE | VY_DECODE_DITHER), {5});
  EXPECT_EQ(dith.status, 0u);
  EXPECT_EQ(dith.info.imageComplete, 1u);
}

TEST_F(DecoderFrame, RegionRequestScalesTheOutput) {
  TestImage im = ziqtest::GradientImage(48, 64);
  Bytes stream = ziqtest::MakeTestStream(im, 16);
  VyDecompressParams p = Params(24);
  p.regionFlags = 1;
  p.regionSize = 16;
  Outcome o = DecodeStream(stream, p);
  ASSERT_EQ(o.status, 0u);
  EXPECT_EQ(o.image.width, 16u);
  EXPECT_EQ(o.image.height, 12u);
  // A mean of a 4 x 4 block of a gradient stays within its range.
  EXPECT_LE(o.image.Row(11)[3 * 15 + 1], 255);
  EXPECT_GE(o.image.Row(11)[3 * 15 + 1], 200);
  p.regionFlags = 3;
  HGLOBAL h = nullptr;
  EXPECT_EQ(VyInitDecompress(&h, &p), VYD_BAD_PARAM);
  EXPECT_EQ(h, nullptr);
  p.regionFlags = 2;
  p.regionColumns = 0;
  EXPECT_EQ(VyInitDecompress(&h, &p), VYD_BAD_PARAM);
}

TEST_F(DecoderFrame, MaskMarksTheTransparentColour) {
  TestImage im = ziqtest::GradientImage(9, 10);
  const uint8_t key[3] = {1, 2, 3};
  std::memcpy(&im.bgr[(4 * 10 + 6) * 3], key, 3);
  Bytes stream = ziqtest::MakeTestStream(im, 9);
  // A transparency record right after the header segment.
  Bytes record = {0x84, ZIQ_SEG_TRANSPARENCY, 1, key[0], key[1], key[2]};
  stream.insert(stream.begin() + 8 + 2 + 7, record.begin(), record.end());
  Outcome o = DecodeStream(stream, Params(24, VY_DECODE_MASK));
  ASSERT_EQ(o.status, 0u);
  ASSERT_TRUE(o.hasMask);
  EXPECT_EQ(o.mask.bits, 1u);
  EXPECT_EQ(o.mask.table[4], 255);
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 10; ++x) {
      bool shown = (o.mask.Row(y)[x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(shown, !(x == 6 && y == 4)) << x << "," << y;
    }
}

TEST_F(DecoderFrame, WithheldImageAppearsWhenComplete) {
  Bytes stream = ziqtest::MakeTestStream(ziqtest::GradientImage(12, 6), 3);
  VyDecompressParams p = Params(24, VY_DECODE_LAYERS | VY_DECODE_FULL);
  p.withhold = 1;
  HGLOBAL h = nullptr;
  ASSERT_EQ(VyInitDecompress(&h, &p), 0u);
  VyDecompressInfo info{};
  for (size_t i = 0; i < stream.size(); ++i) {
    uint32_t ready = 0;
    ASSERT_EQ(VyDecompressImageBlock(h, &stream[i], 1, &ready), 0u);
    info.size = sizeof(info);
    VyGetDecompressInfo(h, &info);
    HGLOBAL dib = nullptr;
    VyGetImage(h, &dib);
    if (info.unionBottom < 12) {
      EXPECT_EQ(dib, nullptr);
      EXPECT_EQ(info.rowsReady, 0u);
      EXPECT_EQ(ready, 0u);
    } else {
      EXPECT_NE(dib, nullptr);
      EXPECT_EQ(info.unionTop, 0);
      if (dib) ziq::GlobalBlockFree(dib);
      break;
    }
  }
  VyDecompressDone(h);
}

TEST_F(DecoderFrame, Statuses) {
  const Bytes header = {0x56, 0x59, 4, 14, 0, 0, 0, 0};
  auto with = [&](Bytes tail) {
    Bytes s = header;
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
  };
  struct Row {
    const char* what;
    Bytes stream;
    uint32_t flags;
    VY_STATUS status;
  };
  const Row rows[] = {
      {"version 5", {0x56, 0x59, 5, 14, 0, 0, 0, 0, 0xCB}, 0, VYD_BAD_VERSION},
      {"sub-version 11", {0x56, 0x59, 4, 11, 0, 0, 0, 0, 0xCB}, 0, VYD_BAD_SUBVERSION},
      {"foreign data", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}, 0, VYD_NO_READER},
      {"continuous-tone data before its header", with({0x83, 0x0A, 1, 2, 3, 0xCB}), 0, VYD_BAD_DATA},
      {"TAU16 before the header", with({0x83, 0x0C, 1, 2, 3, 0xCB}), 0, VYD_BAD_DATA},
      {"wavelet image", with({0x86, 0x00, 0, 0, 1, 0, 1, 0, 0xCB}), 0, 0},
      {"short transparency record", with({0x83, 0x1B, 1, 2, 3, 0xCB}), 0, VYD_BAD_DATA},
      {"unknown transparency kind", with({0x82, 0x1B, 7, 0, 0xCB}), 0, VYD_BAD_DATA},
      // (Without the image end in the block, which would turn layers off.)
      {"layer stored data without a graphic header", with({0x83, 0x1E, 1, 2, 3}), VY_DECODE_LAYERS, VYD_BAD_DATA},
      {"layers off when the first block holds the image end", with({0x83, 0x1E, 1, 2, 3, 0xCB}), VY_DECODE_LAYERS,
       0},
      {"layer data skipped without layers", with({0x83, 0x1E, 1, 2, 3, 0xCB}), 0, 0},
      {"one block cut inside a segment", with({0x85, 0x14, 1}), VY_DECODE_ONE_BLOCK, VYD_BAD_DATA},
      {"notes, application records and the end mark", with({0x83, 0x14, 1, 2, 3, 0xC0 | 55, 0, 0, 0xCB}), 0, 0},
  };
  for (const Row& r : rows) {
    VyDecompressParams p = Params(24, r.flags);
    HGLOBAL h = nullptr;
    ASSERT_EQ(VyInitDecompress(&h, &p), 0u);
    uint32_t ready = 0;
    EXPECT_EQ(VyDecompressImageBlock(h, r.stream.data(), static_cast<uint32_t>(r.stream.size()), &ready), r.status)
        << r.what;
    // Errors are sticky.
    EXPECT_EQ(VyDecompressImageBlock(h, r.stream.data(), 1, &ready), r.status) << r.what;
    VyDecompressInfo info{};
    info.size = 20;
    ASSERT_EQ(VyGetDecompressInfo(h, &info), 0u);
    EXPECT_EQ(info.size, 20u);
    EXPECT_EQ(info.errorFlag, r.status != 0 ? 1u : 0u) << r.what;
    EXPECT_EQ(info.lastError, 0u);  // beyond the 20 bytes asked for
    info.size = 0;
    EXPECT_EQ(VyGetDecompressInfo(h, &info), VYD_BAD_PARAM);
    EXPECT_EQ(VyDecompressDone(h), 0u);
  }
}

TEST_F(DecoderFrame, BadParameters) {
  uint8_t palette[4 * 16] = {};
  struct Row {
    uint32_t bits, flags;
    const uint8_t* palette;
    uint32_t count;
    VY_STATUS status;
  };
  const Row rows[] = {
      {12, 0, nullptr, 0, VYD_BAD_PARAM},
      {8, 0, palette, 0, VYD_BAD_PARAM},
      {8, 0, palette, 257, VYD_BAD_PARAM},
      {4, 0, palette, 17, VYD_BAD_PARAM},
      {4, VY_DECODE_MAP_PALETTE, nullptr, 0, VYD_BAD_PARAM},
      {8, VY_DECODE_MAP_PALETTE, nullptr, 0, 0},
      {24, 0, nullptr, 0, 0},
  };
  for (const Row& r : rows) {
    VyDecompressParams p = Params(r.bits, r.flags);
    p.palette = r.palette;
    p.paletteCount = r.count;
    HGLOBAL h = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(VyInitDecompress(&h, &p), r.status);
    if (r.status != 0) {
      EXPECT_EQ(h, nullptr);
    } else {
      VyDecompressDone(h);
    }
  }
  VyDecompressParams g = Params(24, VY_DECODE_GAMMA);
  g.imageGamma = 99;
  g.displayGamma = 200;
  HGLOBAL h = nullptr;
  EXPECT_EQ(VyInitDecompress(&h, &g), VYD_BAD_GAMMA);
  // A short record leaves the later fields 0.
  VyDecompressParams shortRecord = Params(24);
  shortRecord.size = 4;
  EXPECT_EQ(VyInitDecompress(&h, &shortRecord), VYD_BAD_PARAM);
  EXPECT_EQ(VyDestroyDecompressContext(nullptr), VYD_BAD_PARAM);
  EXPECT_EQ(VyDestroyDecompressor(nullptr), 0u);
}

TEST_F(DecoderFrame, SharedContextMapsForSeveralDecompressors) {
  uint8_t palette[4 * 4] = {0, 0, 0, 0, 255, 255, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0};
  TestImage im = ziqtest::GradientImage(6, 6);
  Bytes stream = ziqtest::MakeTestStream(im, 6);
  for (int i = 0; i < 4; ++i) {
    // Two without gamma, two with a gamma pair: the bitmap's colour table
    // is the caller's palette either way.
    VyDecompressParams p = Params(8, VY_DECODE_MAP_PALETTE | (i >= 2 ? uint32_t{VY_DECODE_GAMMA} : 0u));
    p.palette = palette;
    p.paletteCount = 4;
    p.imageGamma = 100;
    p.displayGamma = 200;
    VyDecompressContext* c = nullptr;
    ASSERT_EQ(VyCreateDecompressContext(&c, &p), 0u);
    HGLOBAL h = nullptr;
    ASSERT_EQ(VyCreateDecompressor(&h, c, nullptr), 0u);
    uint32_t ready = 0;
    ASSERT_EQ(VyDecompressImageBlock(h, stream.data(), static_cast<uint32_t>(stream.size()), &ready), 0u);
    HGLOBAL dib = nullptr;
    ASSERT_EQ(VyGetImage(h, &dib), 0u);
    Dib d = ReadDib(dib);
    EXPECT_EQ(d.table[4 * 2 + 2], 255);  // entry 2 is red: stored B,G,R,0
    for (uint8_t v : d.pixels) EXPECT_LT(v, 4);
    ziq::GlobalBlockFree(dib);
    VyDecompressDone(h);
    EXPECT_EQ(VyDestroyDecompressContext(c), 0u);
  }
}

TEST(DecoderQueries, SmallCalls) {
  char version[8] = {};
  EXPECT_EQ(VyGetDecoderVersion(version), 0u);
  EXPECT_STREQ(version, "1.2");
  const VyFormatCaps* caps = nullptr;
  ASSERT_EQ(VyGetDecompressCaps(&caps), 0u);
  EXPECT_EQ(caps[0].formatTag, VY_TAG_ZIQ);
  EXPECT_STREQ(caps[0].extension, ".ziq");
  EXPECT_STREQ(caps[0].description, "Vantorell");
  EXPECT_EQ(caps[1].size, 0u);
  EXPECT_EQ(VyGetMiniatureDIB(nullptr, nullptr), VYD_NOT_SUPPORTED);
  EXPECT_EQ(VyNewDIBDepth(nullptr, 0, 0, nullptr, 0, nullptr), VYD_NOT_SUPPORTED);
  EXPECT_EQ(VyGetOptimalPalette(nullptr, nullptr, 0), VYD_NOT_SUPPORTED);
  EXPECT_EQ(VySetDecompressResourceBuffer(nullptr, 0), 0u);
}

TEST(DecoderQueries, MemoryPoolLimits) {
  ziq::VyDecodePool pool;
  ziq::DecodePoolInit(&pool, ziq::Allocator{ziq::StdAlloc, ziq::StdFree});
  for (uint32_t i = 0; i < ziq::kPoolRecordSlots; ++i) ASSERT_NE(ziq::DecodePoolAllocRecord(&pool, 8), nullptr);
  EXPECT_EQ(ziq::DecodePoolAllocRecord(&pool, 8), nullptr);
  void* first = nullptr;
  for (uint32_t i = 0; i < ziq::kPoolBufferSlots; ++i) {
    void* b = ziq::DecodePoolAlloc(&pool, 1);
    ASSERT_NE(b, nullptr);
    if (i == 0) first = b;
  }
  EXPECT_EQ(ziq::DecodePoolAlloc(&pool, 8), nullptr);
  ziq::DecodePoolFree(&pool, first);
  EXPECT_NE(ziq::DecodePoolAlloc(&pool, 8), nullptr);
  ziq::DecodePoolRelease(&pool);
}

// Every call the decoder's interface names is exported by Ziqdec.dll under
// its own name.
TEST(DecoderQueries, ExportsOfTheLibrary) {
  std::string path = std::string(QEL_APP_DIR) + "/Ziqdec.dll";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const char* names[] = {
      "VySetMemCallbacks", "VyInitDecompress", "VyCreateDecompressContext", "VyCreateDecompressor",
      "VyDestroyDecompressContext", "VyDecompressImageBlock", "VyGetDecompressInfo", "VyGetImage",
      "VyGetImageHandleDIB", "VyGetMask", "VyGetMaskDIB", "VyDecompressDone", "VyDestroyDecompressor",
      "VyGetImageInfo", "VyQueryZiqImage", "VyGetMiniatureOffset", "VyGetDecompressCaps", "VyGetDecoderVersion",
      "VySetDebug", "VySetDecompressResourceBuffer", "VyGetMiniatureDIB", "VyNewDIBDepth", "VyGetOptimalPalette",
      "VyLosslessDecompressQuery", "VyLosslessDecompressCreate", "VyLosslessDecompressDestroy",
      "VyLosslessDecompressReset", "VyLosslessDecompressBlock", "VyLosslessDecompressPartitionReset",
  };
  for (const char* n : names) EXPECT_NE(dlsym(lib, n), nullptr) << n;
  EXPECT_EQ(dlsym(lib, "_ZN3ziq17ParseContextFeedEPNS_12ParseContextEPKhjPj"), nullptr);
  dlclose(lib);
  std::string enc = std::string(QEL_APP_DIR) + "/Ziqenc.dll";
  void* elib = dlopen(enc.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(elib, nullptr) << dlerror();
  for (const char* n : {"VyESetMemCallbacks", "VyLosslessCompress", "VyLosslessCompressPartitioned"})
    EXPECT_NE(dlsym(elib, n), nullptr) << n;
  dlclose(elib);
}

}  // namespace

namespace {

// Wraps a packed DIB as a BMP file (a 14-byte file header in front).
void WriteBmp(const std::string& path, HGLOBAL dib, uint32_t bits) {
  const uint8_t* p = static_cast<const uint8_t*>(dib);
  uint32_t table = bits <= 8 ? 4u << bits : 0;
  uint32_t size = 40 + table + U32(p + 20);
  uint32_t offset = 14 + 40 + table;
  uint8_t head[14] = {'B', 'M'};
  for (int i = 0; i < 4; ++i) head[2 + i] = static_cast<uint8_t>((14 + size) >> (8 * i));
  for (int i = 0; i < 4; ++i) head[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(head, 1, 14, f);
  std::fwrite(p, 1, size, f);
  std::fclose(f);
}

// ImageMagick's reading of a BMP file as top-down R,G,B pixels.
Bytes ReadWithImageMagick(const std::string& bmp, uint32_t* w, uint32_t* h) {
  std::string ppm = bmp + ".ppm";
  std::string cmd = "/usr/bin/convert " + bmp + " ppm:" + ppm;
  if (std::system(cmd.c_str()) != 0) return {};
  Bytes data = ziqtest::ReadFile(ppm);
  // "P6\n<w> <h>\n255\n" then the pixels.
  unsigned width = 0, height = 0, maxval = 0;
  int consumed = 0;
  if (std::sscanf(reinterpret_cast<const char*>(data.data()), "P6 %u %u %u%n", &width, &height, &maxval, &consumed) != 3)
    return {};
  *w = width;
  *h = height;
  return Bytes(data.begin() + consumed + 1, data.end());
}

TEST_F(DecoderFrame, DecodedBitmapOpensInImageMagick) {
  TestImage im = ziqtest::GradientImage(29, 41);
  Bytes stream = ziqtest::MakeTestStream(im, 7);
  for (uint32_t bits : {24u, 8u}) {
    VyDecompressParams p = Params(bits, bits == 8 ? uint32_t{VY_DECODE_MAP_PALETTE} : 0u);
    HGLOBAL h = nullptr;
    ASSERT_EQ(VyInitDecompress(&h, &p), 0u);
    uint32_t ready = 0;
    ASSERT_EQ(VyDecompressImageBlock(h, stream.data(), static_cast<uint32_t>(stream.size()), &ready), 0u);
    HGLOBAL dib = nullptr;
    ASSERT_EQ(VyGetImage(h, &dib), 0u);
    VyDecompressDone(h);
    std::string path = std::string(QEL_TEST_BIN_DIR) + "/decoded" + std::to_string(bits) + ".bmp";
    WriteBmp(path, dib, bits);
    Dib d = ReadDib(dib);
    ziq::GlobalBlockFree(dib);
    uint32_t w = 0, hgt = 0;
    Bytes rgb = ReadWithImageMagick(path, &w, &hgt);
    ASSERT_FALSE(rgb.empty()) << "ImageMagick's convert is needed";
    ASSERT_EQ(w, 41u);
    ASSERT_EQ(hgt, 29u);
    ASSERT_EQ(rgb.size(), 41u * 29 * 3);
    for (uint32_t y = 0; y < 29; ++y)
      for (uint32_t x = 0; x < 41; ++x) {
        const uint8_t* want;
        uint8_t fromTable[3];
        if (bits == 24) {
          want = d.Row(y) + 3 * x;
        } else {
          const uint8_t* e = &d.table[4 * d.Row(y)[x]];
          std::memcpy(fromTable, e, 3);
          want = fromTable;
        }
        const uint8_t* got = &rgb[(y * 41 + x) * 3];
        ASSERT_TRUE(got[0] == want[2] && got[1] == want[1] && got[2] == want[0]) << bits << ": " << x << "," << y;
      }
  }
}

}  // namespace

namespace {

// A stream of the test decoder's header, a transparency record, a layer
// fill and the image end.
Bytes LayerFillStream(uint8_t b, uint8_t g, uint8_t r, bool transparency) {
  Bytes s = {0x56, 0x59, 4, 14, 0, 0, 0, 0, 0x87, ZIQ_SEG_GRAPHIC_HEADER, 20, 0, 40, 0, 0, 0, 0};
  if (transparency) s.insert(s.end(), {0x84, ZIQ_SEG_TRANSPARENCY, 1, 10, 20, 30});
  s.insert(s.end(), {0x84, ZIQ_SEG_LAYER_FILL, 1, b, g, r, 0xCB});
  return s;
}

TEST_F(DecoderFrame, LayerFillPaintsTheLayer) {
  for (uint32_t bits : {24u, 16u, 32u}) {
    // Fed in two blocks, so that the first does not hold the image end
    // (which would turn layers off).
    Bytes s = LayerFillStream(1, 2, 3, false);
    Outcome o = DecodeStream(s, Params(bits, VY_DECODE_LAYERS), {static_cast<uint32_t>(s.size() - 1), 1});
    ASSERT_EQ(o.status, 0u);
    ASSERT_EQ(o.image.height, 20u);
    for (uint32_t y = 0; y < 20; ++y)
      for (uint32_t x = 0; x < 40; ++x) {
        const uint8_t* px = o.image.Row(y) + x * (bits / 8);
        if (bits == 16) {
          ASSERT_EQ(px[0] | px[1] << 8, 0) << x << "," << y;  // 1, 2, 3 drop below 5 bits
        } else {
          ASSERT_TRUE(px[0] == 1 && px[1] == 2 && px[2] == 3) << bits << ": " << x << "," << y;
        }
      }
  }
  // Without layers asked for, the fill is passed over.
  Bytes s = LayerFillStream(1, 2, 3, false);
  Outcome none = DecodeStream(s, Params(24), {static_cast<uint32_t>(s.size() - 1), 1});
  EXPECT_EQ(none.status, 0u);
  EXPECT_EQ(none.image.width, 0u);
}

TEST_F(DecoderFrame, LayerFillInTheTransparentColourTakesTheBackground) {
  Bytes s = LayerFillStream(10, 20, 30, true);
  VyDecompressParams p = Params(24, VY_DECODE_LAYERS | VY_DECODE_BACKGROUND | VY_DECODE_MASK);
  p.background = 0x00332211;  // red 0x11, green 0x22, blue 0x33
  Outcome o = DecodeStream(s, p, {static_cast<uint32_t>(s.size() - 1), 1});
  ASSERT_EQ(o.status, 0u);
  ASSERT_TRUE(o.hasMask);
  for (uint32_t y = 0; y < 20; ++y) {
    const uint8_t* px = o.image.Row(y) + 3 * 39;
    ASSERT_TRUE(px[0] == 0x33 && px[1] == 0x22 && px[2] == 0x11) << y;
    for (uint32_t x = 0; x < 40; ++x) ASSERT_TRUE((o.mask.Row(y)[x / 8] >> (7 - x % 8)) & 1) << x << "," << y;
  }
}

}  // namespace

namespace {

// A stream of two frames of the test decoder (frame header, frame data,
// frame end each), then the image end.
Bytes TwoFrameStream(const TestImage& a, const TestImage& b) {
  Bytes out = {0x56, 0x59, 4, 14, 0, 0, 0, 0};
  for (const TestImage* im : {&a, &b}) {
    Bytes one = ziqtest::MakeTestStream(*im, im->rows);
    // Re-tag the header (22) and data (25) segments as frame segments.
    size_t pos = 8;
    while (pos < one.size()) {
      ziq::ZiqTag tag{};
      ziq::ReadTag(one.data() + pos, one.size() - pos, &tag);
      const uint8_t* payload = one.data() + pos + tag.headerLength;
      if (tag.type == ZIQ_SEG_GRAPHIC_HEADER || tag.type == ZIQ_SEG_GRAPHIC_DATA) {
        uint8_t t[3];
        uint32_t n = ziq::VyePutTag(t, tag.type == ZIQ_SEG_GRAPHIC_HEADER ? ZIQ_SEG_FRAME_HEADER : ZIQ_SEG_FRAME_DATA,
                                    tag.length);
        out.insert(out.end(), t, t + n);
        out.insert(out.end(), payload, payload + tag.length);
      }
      pos += tag.headerLength + tag.length;
    }
    out.push_back(0xC0 | ZIQ_SEG_FRAME_END);
  }
  out.push_back(0xC0 | ZIQ_SEG_IMAGE_END);
  return out;
}

TEST_F(DecoderFrame, FramesComeOneAtATime) {
  TestImage a = ziqtest::GradientImage(5, 6), b = ziqtest::GradientImage(5, 6);
  for (auto& v : b.bgr) v = static_cast<uint8_t>(255 - v);
  Bytes stream = TwoFrameStream(a, b);
  // Taking each frame's bitmap, and leaving them to the decompressor, which
  // frees a frame's bitmaps when the next frame's rows arrive (the
  // sanitizer build would report a leak or a double free).
  for (bool take : {true, false}) {
    VyDecompressParams p = Params(24, VY_DECODE_FRAMES);
    HGLOBAL h = nullptr;
    ASSERT_EQ(VyInitDecompress(&h, &p), 0u);
    size_t pos = 0;
    int frames = 0;
    VyDecompressInfo info{};
    for (int call = 0; call < 10; ++call) {
      uint32_t ready = 0;
      ASSERT_EQ(VyDecompressImageBlock(h, stream.data() + pos, static_cast<uint32_t>(stream.size() - pos), &ready), 0u);
      info.size = sizeof(info);
      VyGetDecompressInfo(h, &info);
      pos += info.bytesConsumed;
      if (info.frameComplete && !info.imageComplete) {
        ++frames;
        if (take) {
          HGLOBAL dib = nullptr;
          VyGetImage(h, &dib);
          ASSERT_NE(dib, nullptr);
          Dib d = ReadDib(dib);
          const TestImage& want = frames == 1 ? a : b;
          EXPECT_EQ(0, std::memcmp(d.Row(0), want.bgr.data(), 18)) << frames;
          ziq::GlobalBlockFree(dib);
        }
      }
      if (info.imageComplete) break;
    }
    EXPECT_EQ(info.imageComplete, 1u);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(VyDecompressDone(h), 0u);
  }
}

}  // namespace
