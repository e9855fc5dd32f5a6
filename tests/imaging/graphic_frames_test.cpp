// Streams of frames through the graphic decoder: the frame store carries a
// frame's pixels into the next, a frame control record crops the coded band
// (its overlay key leaving the previous pixels), and a frame without a
// stored block repeats the previous frame. The frames are GRAPHIC8 images of
// our encoder, re-tagged as frame segments.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode_util.h"
#include "ziq_stream.h"
#include "ziqenc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Four colours (B,G,R) of distinct green, so the coded palette (sorted by
// falling green) numbers them 3, 2, 1, 0.
const uint8_t kColours[4][3] = {{0, 0, 0}, {50, 100, 50}, {200, 200, 10}, {10, 250, 250}};
constexpr uint8_t kKeyIndex = 3;  // black in the coded palette

struct Segment {
  uint32_t type;
  Bytes payload;
};

std::vector<Segment> SegmentsOf(const Bytes& s) {
  std::vector<Segment> out;
  size_t i = 8;
  while (i + 1 < s.size()) {
    uint32_t type, length, tag;
    if (s[i] >= 0xC0) {
      type = s[i] & 0x3F, length = 0, tag = 1;
    } else if (s[i] >= 0x80) {
      type = s[i + 1] & 0x1F, length = (s[i] & 0x3F) | (s[i + 1] >> 5) << 6, tag = 2;
    } else {
      type = s[i + 2], length = s[i] + 128u * s[i + 1] - 1, tag = 3;
    }
    out.push_back({type, Bytes(s.begin() + static_cast<long>(i + tag), s.begin() + static_cast<long>(i + tag + length))});
    i += tag + length;
  }
  return out;
}

void PutSegment(Bytes& out, uint32_t type, const Bytes& payload) {
  const uint32_t v = static_cast<uint32_t>(payload.size()) + 1;
  out.push_back(static_cast<uint8_t>(v & 127));
  out.push_back(static_cast<uint8_t>(v >> 7));
  out.push_back(static_cast<uint8_t>(type));
  out.insert(out.end(), payload.begin(), payload.end());
}

// A GRAPHIC8 stream of an image of colour numbers (0 to 3 of kColours).
Bytes Encode(const std::vector<uint8_t>& index, uint32_t rows, uint32_t cols) {
  std::vector<uint8_t> palette(1024, 0);
  for (int k = 0; k < 4; ++k) std::memcpy(&palette[4 * k], kColours[k], 3);
  VyEHandle h = nullptr;
  VyEInitParams p{static_cast<uint16_t>(rows), static_cast<uint16_t>(cols), 8, palette.data()};
  Bytes stream;
  if (VyEInit(&h, &p) != 0) return stream;
  uint32_t size = 0;
  if (VyESet(h, "EncodeType=GRAPHIC8") == 0 && VyESet(h, "Quality=10") == 0 &&
      VyEInputImage(h, index.data(), static_cast<int16_t>(cols), 0, static_cast<uint16_t>(rows)) == 0 &&
      VyEDoCompress(h, &size) == 0) {
    stream.resize(size);
    if (VyEGetZIQStream(h, stream.data(), size) != 0) stream.clear();
  }
  VyEFreeHandle(h);
  return stream;
}

// The frame's header, palette, stored block and rows from a GRAPHIC8
// stream; the header may state a larger frame than the coded band.
void PutFrameImage(Bytes& out, const Bytes& g8, uint32_t frameRows, uint32_t frameCols) {
  for (const Segment& s : SegmentsOf(g8)) {
    Bytes p = s.payload;
    switch (s.type) {
      case ZIQ_SEG_GRAPHIC_HEADER:
        p[2] = static_cast<uint8_t>(frameRows), p[3] = 0, p[4] = static_cast<uint8_t>(frameCols), p[5] = 0;
        PutSegment(out, ZIQ_SEG_FRAME_HEADER, p);
        break;
      case ZIQ_SEG_GRAPHIC_PALETTE: PutSegment(out, ZIQ_SEG_FRAME_PALETTE, p); break;
      case ZIQ_SEG_GRAPHIC_STORED: PutSegment(out, ZIQ_SEG_FRAME_STORED, p); break;
      case ZIQ_SEG_GRAPHIC_DATA: PutSegment(out, ZIQ_SEG_FRAME_DATA, p); break;
      default: break;
    }
  }
}

struct Frames {
  VY_STATUS status = 0;
  std::vector<ziqtest::DecodedDib> frames;
  std::vector<VyDecompressInfo> records;  // the progress record at each frame's end
  bool complete = false;
};

Frames DecodeFrames(const Bytes& stream, uint32_t step) {
  Frames f;
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = 24;
  p.flags = VY_DECODE_FRAMES;
  HGLOBAL h = nullptr;
  f.status = VyInitDecompress(&h, &p);
  if (f.status != 0) return f;
  size_t pos = 0;
  for (int call = 0; call < 100000 && !f.complete; ++call) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(step, stream.size() - pos));
    uint32_t ready = 0;
    f.status = VyDecompressImageBlock(h, stream.data() + pos, n, &ready);
    if (f.status != 0) break;
    VyDecompressInfo info{};
    info.size = sizeof(info);
    VyGetDecompressInfo(h, &info);
    pos += info.bytesConsumed;
    if (info.frameComplete && !info.imageComplete) {
      f.records.push_back(info);
      HGLOBAL dib = nullptr;
      if (VyGetImage(h, &dib) == 0 && dib) {
        f.frames.push_back(ziqtest::ReadDecodedDib(dib));
        ziq::GlobalBlockFree(dib);
      }
    }
    f.complete = info.imageComplete != 0;
    if (pos >= stream.size() && n == 0) break;
  }
  VyDecompressDone(h);
  return f;
}

// The encoder takes images of 8 columns or more.
constexpr uint32_t kRows = 12, kCols = 12;
constexpr uint32_t kBandRows = 7, kBandCols = 9;  // margins 2, 3, 1, 2

// The frame records of the three frames: flags (mode bits 0 and 1), left,
// top, frame value; the screen is 20 x 16 with a background colour.
const uint8_t kFrameRecords[3][4] = {{1, 4, 2, 30}, {2, 0, 1, 50}, {3, 8, 4, 70}};
const Bytes kScreen = {1, 20, 16, 0x11, 0x22, 0x33, 7};

uint8_t FirstFrame(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x + 2 * y) % 4); }
uint8_t Band(uint32_t x, uint32_t y) { return static_cast<uint8_t>((3 * x + y + 1) % 4); }

Bytes FrameStream(bool badMargins) {
  std::vector<uint8_t> a(kRows * kCols), b(kBandRows * kBandCols);
  for (uint32_t y = 0; y < kRows; ++y)
    for (uint32_t x = 0; x < kCols; ++x) a[y * kCols + x] = FirstFrame(x, y);
  for (uint32_t y = 0; y < kBandRows; ++y)
    for (uint32_t x = 0; x < kBandCols; ++x) b[y * kBandCols + x] = Band(x, y);
  Bytes out = {0x56, 0x59, 4, 14, 0, 0, 0, 0};
  PutSegment(out, ZIQ_SEG_SCREEN, kScreen);
  auto frame = [](int k) { return Bytes(kFrameRecords[k], kFrameRecords[k] + 4); };
  PutSegment(out, ZIQ_SEG_FRAME, frame(0));
  PutFrameImage(out, Encode(a, kRows, kCols), kRows, kCols);
  out.push_back(0xC0 | ZIQ_SEG_FRAME_END);
  // Frame 2: rows 2 to 8 and columns 1 to 9 are coded; black keeps frame 1.
  PutSegment(out, ZIQ_SEG_FRAME, frame(1));
  if (badMargins)
    PutSegment(out, ZIQ_SEG_FRAME_CONTROL, {1, kKeyIndex, 6, 6, 1, 2});  // 6 + 6 rows leave none
  else
    PutSegment(out, ZIQ_SEG_FRAME_CONTROL, {1, kKeyIndex, 2, 3, 1, 2});
  const Bytes eb = Encode(b, kBandRows, kBandCols);
  EXPECT_FALSE(eb.empty());  // (the first frame's stream is checked by its pixels)
  PutFrameImage(out, eb, kRows, kCols);
  out.push_back(0xC0 | ZIQ_SEG_FRAME_END);
  // Frame 3: no stored block: the previous frame again.
  PutSegment(out, ZIQ_SEG_FRAME, frame(2));
  out.push_back(0xC0 | ZIQ_SEG_FRAME_END);
  out.push_back(0xC0 | ZIQ_SEG_IMAGE_END);
  return out;
}

Bytes Pixel(const ziqtest::DecodedDib& d, uint32_t x, uint32_t y) { return Bytes(d.Row(y) + 3 * x, d.Row(y) + 3 * x + 3); }
Bytes Colour(uint8_t k) { return Bytes(kColours[k], kColours[k] + 3); }

TEST(GraphicFrames, StoreMarginsOverlayKeyAndRepeatedFrame) {
  const Bytes stream = FrameStream(false);
  for (uint32_t step : {1u << 20, 13u}) {
    Frames f = DecodeFrames(stream, step);
    ASSERT_EQ(f.status, 0u) << step;
    EXPECT_TRUE(f.complete);
    ASSERT_EQ(f.frames.size(), 3u) << step;
    for (const auto& d : f.frames) {
      ASSERT_EQ(d.width, kCols);
      ASSERT_EQ(d.height, kRows);
    }
    for (uint32_t y = 0; y < kRows; ++y)
      for (uint32_t x = 0; x < kCols; ++x) {
        ASSERT_EQ(Pixel(f.frames[0], x, y), Colour(FirstFrame(x, y))) << x << "," << y;
        const bool inBand = y >= 2 && y < 2 + kBandRows && x >= 1 && x < 1 + kBandCols;
        // Colour number k has the palette index 3 - k; black (0) is the key.
        const uint8_t coded = inBand ? Band(x - 1, y - 2) : 0;
        const uint8_t want = inBand && coded != 0 ? coded : FirstFrame(x, y);
        ASSERT_EQ(Pixel(f.frames[1], x, y), Colour(want)) << x << "," << y;
        ASSERT_EQ(Pixel(f.frames[2], x, y), Colour(want)) << "repeated " << x << "," << y;
      }
    // Each frame's record: its place on the screen, the screen, the frame
    // value and mode bits, the screen value and the background colour.
    ASSERT_EQ(f.records.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      const VyDecompressInfo& r = f.records[k];
      EXPECT_EQ(r.frameModeBits, kFrameRecords[k][0] & 3u) << k;
      EXPECT_EQ(r.frameLeft, kFrameRecords[k][1]) << k;
      EXPECT_EQ(r.frameTop, kFrameRecords[k][2]) << k;
      EXPECT_EQ(r.frameRight, kFrameRecords[k][1] + static_cast<int32_t>(kCols)) << k;
      EXPECT_EQ(r.frameBottom, kFrameRecords[k][2] + static_cast<int32_t>(kRows)) << k;
      EXPECT_EQ(r.frameValue, kFrameRecords[k][3]) << k;
      EXPECT_EQ(r.screenColumns, 20u);
      EXPECT_EQ(r.screenRows, 16u);
      EXPECT_EQ(r.screenFlag, 1u);
      EXPECT_EQ(r.screenValue, 7u);
      EXPECT_EQ(r.backgroundPresent, 1u);
      EXPECT_EQ(r.background[0], 0x33);  // the value's bits 16 to 23 first
      EXPECT_EQ(r.background[2], 0x11);
    }
  }
}

TEST(GraphicFrames, MarginsWiderThanTheFrameAreBadData) {
  Frames f = DecodeFrames(FrameStream(true), 1u << 20);
  EXPECT_EQ(f.status, static_cast<VY_STATUS>(VYD_BAD_DATA));
  EXPECT_EQ(f.frames.size(), 1u);
}

// A frame header claiming 60000 x 60000 pixels is refused before its frame
// store is made (it would take 3.6 GB for a stream of a few hundred bytes).
TEST(GraphicFrames, HugeFrameHeaderIsRefused) {
  std::vector<uint8_t> a(kRows * kCols, 1);
  const Bytes g8 = Encode(a, kRows, kCols);
  ASSERT_FALSE(g8.empty());
  Bytes out = {0x56, 0x59, 4, 14, 0, 0, 0, 0};
  PutSegment(out, ZIQ_SEG_SCREEN, kScreen);
  PutSegment(out, ZIQ_SEG_FRAME, {0, 0, 0, 0});
  Bytes frame = {0x56, 0x59, 4, 14, 0, 0, 0, 0};
  PutFrameImage(frame, g8, kRows, kCols);
  for (Segment seg : SegmentsOf(frame)) {
    if (seg.type == ZIQ_SEG_FRAME_HEADER) {  // 60000 rows, 60000 columns
      seg.payload[2] = 0x60, seg.payload[3] = 0xEA;
      seg.payload[4] = 0x60, seg.payload[5] = 0xEA;
    }
    PutSegment(out, seg.type, seg.payload);
  }
  out.push_back(0xC0 | ZIQ_SEG_FRAME_END);
  out.push_back(0xC0 | ZIQ_SEG_IMAGE_END);
  Frames f = DecodeFrames(out, 1u << 20);
  EXPECT_EQ(f.status, static_cast<VY_STATUS>(VYD_NO_MEMORY));
  EXPECT_TRUE(f.frames.empty());
}

// The image information of a stream of frames reports its logical screen.
TEST(GraphicFrames, ImageInfoReportsTheScreen) {
  std::vector<uint8_t> a(kRows * kCols, 1);
  const Bytes g8 = Encode(a, kRows, kCols);
  ASSERT_FALSE(g8.empty());
  Bytes stream(g8.begin(), g8.begin() + 8);
  PutSegment(stream, ZIQ_SEG_SCREEN, {0, 20, 16, 7});
  stream.insert(stream.end(), g8.begin() + 8, g8.end());
  VyImageInfo info{};
  info.size = sizeof(info);
  ASSERT_EQ(VyGetImageInfo(stream.data(), static_cast<uint32_t>(stream.size()), &info), 0u);
  EXPECT_EQ(info.valid, 1u);
  EXPECT_EQ(info.rows, kRows);
  EXPECT_EQ(info.columns, kCols);
  EXPECT_EQ(info.screenFlag, 1u);
  EXPECT_EQ(info.screenValue, 7u);
  EXPECT_EQ(info.screenRows, 16u);
  EXPECT_EQ(info.screenColumns, 20u);
}

}  // namespace
