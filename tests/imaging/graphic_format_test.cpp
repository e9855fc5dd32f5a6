// The graphic formats: header bytes, varints, coded palettes, the
// candidate list, the engine's tokens, and the decoder's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode_util.h"
#include "encoder_handle.h"
#include "graphic_engine.h"
#include "graphic_format.h"
#include "output_colour.h"
#include "stream_writer.h"
#include "ziq_container.h"
#include "ziq_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace ziq;

GraphicParams Settings(uint32_t l0, uint32_t l1, uint32_t f, uint32_t f2, uint32_t tol) {
  GraphicParams p{};
  p.rows = 1;
  p.columns = 8;
  p.weightG = 5;
  p.weightB = 2;
  p.weightR = 3;
  p.minLength = l0;
  p.maxLength = l1;
  p.search = f;
  p.shortSearch = f2;
  p.tolerance0 = tol;
  return p;
}

TEST(GraphicHeader, WrittenBytes) {
  uint8_t h[12];
  ASSERT_EQ(PutGraphicHeader(h, Settings(2, 37462, 65, 60, 1000)), 0);
  EXPECT_EQ(Bytes(h + 6, h + 12), (Bytes{0x23, 0x05, 0xA0, 0x88, 0xE8, 0x03}));
  const struct {
    uint32_t l0, l1;
    uint8_t byte8;
  } lengths[] = {{3, 83, 0xA1}, {2, 10, 0x70}, {2, 11, 0x80}};
  for (const auto& c : lengths) {
    ASSERT_EQ(PutGraphicHeader(h, Settings(c.l0, c.l1, 65, 60, 1000)), 0);
    EXPECT_EQ(h[8], c.byte8) << c.l0 << " " << c.l1;
  }
  // Weights above 15, lengths outside 2..17, a short search above the
  // search size: refused.
  GraphicParams bad = Settings(2, 37462, 65, 60, 1000);
  bad.weightG = 16;
  EXPECT_EQ(PutGraphicHeader(h, bad), kGphHeaderRefused);
  EXPECT_EQ(PutGraphicHeader(h, Settings(1, 37462, 65, 60, 1000)), kGphHeaderRefused);
  EXPECT_EQ(PutGraphicHeader(h, Settings(18, 37462, 65, 60, 1000)), kGphHeaderRefused);
  EXPECT_EQ(PutGraphicHeader(h, Settings(2, 37462, 65, 66, 1000)), kGphHeaderRefused);
}

TEST(GraphicHeader, ReadFields) {
  const struct {
    uint8_t b8, b9;
    int status;
    uint32_t l0, l1, f, f2;
  } rows[] = {
      {0xA0, 0x88, 0, 2, 37462, 65, 65},
      {0x73, 0x88, 0, 5, 13, 65, 65},
      {0xA0, 0x18, kGphHeaderRefused, 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    uint8_t h[12] = {0, 0, 4, 0, 8, 0, 0x23, 0x05, r.b8, r.b9, 0xE8, 0x03};
    GraphicParams p;
    ASSERT_EQ(ReadGraphicHeader(h, 12, &p), r.status);
    if (r.status) continue;
    EXPECT_EQ(p.minLength, r.l0);
    EXPECT_EQ(p.maxLength, r.l1);
    EXPECT_EQ(p.search, r.f);
    EXPECT_EQ(p.shortSearch, r.f2);
    EXPECT_EQ(p.weightG, 5u);
    EXPECT_EQ(p.weightB, 2u);
    EXPECT_EQ(p.weightR, 3u);
    EXPECT_EQ(p.tolerance0, 1000u);
  }
  GraphicParams p;
  uint8_t shortHeader[11] = {};
  EXPECT_EQ(ReadGraphicHeader(shortHeader, 11, &p), kGphHeaderRefused);
}

TEST(GraphicRecords, Varints) {
  const struct {
    Bytes bytes;
    int status;
    uint32_t value;
  } rows[] = {
      {{0xF5, 0x81, 0x02}, 0, 4117},
      {{0x17}, 0, 0x17},
      {{0xF0, 0x80, 0x80, 0x80, 0x80, 0x01}, kGphVarintLong, 0},
      {{0xF0, 0x80}, kGphVarintShort, 0},
      {{}, kGphVarintShort, 0},
  };
  for (const auto& r : rows) {
    const uint8_t* cur = r.bytes.data();
    uint32_t v = 0;
    EXPECT_EQ(ReadVarint(cur, r.bytes.data() + r.bytes.size(), &v), r.status);
    if (r.status == 0) {
      EXPECT_EQ(v, r.value);
    }
  }
  FrameControl c;
  const uint8_t control[] = {0x01, 0x07, 0x02, 0x03, 0x04, 0x05};
  ASSERT_EQ(ReadFrameControl(control, sizeof control, &c), 0);
  EXPECT_EQ(c.overlayKey, 7u);
  EXPECT_EQ(c.top, 2u);
  EXPECT_EQ(c.bottom, 3u);
  EXPECT_EQ(c.left, 4u);
  EXPECT_EQ(c.right, 5u);
}

TEST(GraphicRecords, CodedPalettes) {
  GraphicPalette pal;
  // One entry, all channels raw, no precision word.
  const Bytes one = {0x00, 0x07, 0x11, 0x22, 0x33};
  ASSERT_EQ(ReadCodedPalette(one.data(), 5, &pal), 0);
  EXPECT_EQ(pal.count, 1u);
  EXPECT_EQ(Bytes(pal.entries, pal.entries + 3), (Bytes{0x11, 0x22, 0x33}));
  Bytes longer = one;
  longer.push_back(0);
  EXPECT_EQ(ReadCodedPalette(longer.data(), 6, &pal), kGphPaletteBad);
  // Precision word 0: every channel keeps no bits and reads 128.
  const Bytes zero = {0x01, 0x0F, 0x00, 0x00};
  ASSERT_EQ(ReadCodedPalette(zero.data(), 4, &pal), 0);
  EXPECT_EQ(Bytes(pal.entries, pal.entries + 6), Bytes(6, 128));
  // A precision word above 728 names channels of more than 8 bits.
  const Bytes wide = {0x00, 0x0F, 0xB6, 0x40, 0, 0, 0, 0};
  EXPECT_EQ(ReadCodedPalette(wide.data(), static_cast<uint32_t>(wide.size()), &pal), kGphPaletteBad);
}

TEST(GraphicRecords, PackedPalettesReadBack) {
  // Falling channel 0 as the writer sorts; 7 entries go raw, 40 entries
  // may be coded; both read back to the quantised values.
  for (uint32_t count : {7u, 40u, 256u}) {
    for (uint32_t bits : {8u, 5u, 1u}) {
      std::vector<uint8_t> entries(3 * count);
      for (uint32_t i = 0; i < count; ++i) {
        entries[3 * i] = static_cast<uint8_t>(255 - i * 255 / count);
        entries[3 * i + 1] = static_cast<uint8_t>((i * 37) & 0xFF);
        entries[3 * i + 2] = static_cast<uint8_t>(i & 7);
      }
      const uint32_t b[3] = {bits, bits, 8};
      Bytes out(2048);
      const uint32_t n = PackGraphicPalette(entries.data(), count, b, out.data());
      ASSERT_GT(n, 0u);
      if (count == 7) {
        EXPECT_EQ(out[1], 0x0F);
      }
      GraphicPalette pal;
      ASSERT_EQ(ReadCodedPalette(out.data(), n, &pal), 0) << count << " " << bits;
      ASSERT_EQ(pal.count, count);
      for (uint32_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < 3; ++c) {
          const uint32_t kb = b[c];
          const uint32_t want = ((entries[3 * i + c] >> (8 - kb)) << (8 - kb)) | (128u >> kb);
          ASSERT_EQ(pal.entries[3 * i + c], want & 0xFF) << count << " " << bits << " " << i << " " << c;
        }
    }
  }
}

TEST(GraphicCandidates, ListAndFarDistances) {
  CandidateList list;
  BuildCandidateList(&list, 20, 5, 0);
  EXPECT_EQ(list.offset[0], -20);
  EXPECT_EQ(list.offset[1], -1);
  EXPECT_EQ(list.offset[2], -40);
  EXPECT_EQ(CandidateDistance(list, 65), 7u);
  EXPECT_EQ(CandidateDistance(list, 77), 19u);
  EXPECT_EQ(CandidateDistance(list, 78), 32u);
  // A plane's first row: the row's own pairs, the ring columns at row 0,
  // then plain distances up to 65 entries.
  BuildCandidateList(&list, 100, 0, 0);
  const int32_t head[6] = {-1, -3, -2, -4, -5, -6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(list.offset[i], head[i]);
  EXPECT_EQ(list.offset[6], -7);
  EXPECT_EQ(list.offset[64], -65);
  // The mask moves its entries to the front in their order.
  BuildCandidateList(&list, 20, 5, 0x80000000u >> 2 | 0x80000000u >> 5);
  EXPECT_EQ(list.offset[0], -40);
  EXPECT_EQ(list.offset[1], -41);
  EXPECT_EQ(list.offset[2], -20);
}

struct EngineFixture {
  VyEHandle h = nullptr;
  EngineFixture() {
    VyEInitParams p{1, 8, 24, nullptr};
    VyEInit(&h, &p);
  }
  ~EngineFixture() { VyEFreeHandle(h); }
};

TEST(GraphicEngine, RunAfterTwoLiteralsIsOneCopy) {
  EngineFixture f;
  GraphicParams p = Settings(2, 37462, 65, 60, 1);
  p.flags = 0x200;  // grey ramp
  p.columns = 201;
  GraphicEncoder e;
  ASSERT_EQ(GraphicEncoderInit(f.h, &e, p, 16, nullptr, 0xFFFFFFFFu), 0u);
  Bytes row(201, 9);
  row[0] = 200;
  ASSERT_EQ(GraphicMatchRows(&e, row.data(), 201, 1), 0u);
  ASSERT_EQ(e.tokenCount, 4u);
  EXPECT_EQ(e.tokens[0], 200u);
  EXPECT_EQ(e.tokens[1], 9u);
  EXPECT_EQ(e.tokens[2], kTokenCopy | 0u | (199u - 2) << 13);
  EXPECT_EQ(e.tokens[3], kTokenRowEnd);
  GraphicEncoderFree(f.h, &e);
  // Tolerance 0: literals only, and no distance codes.
  uint32_t counts[11];
  GraphicDistanceCounts(Settings(2, 37462, 65, 60, 0), counts);
  for (uint32_t c : counts) EXPECT_EQ(c, 0u);
  GraphicDistanceCounts(Settings(2, 37462, 65, 60, 1), counts);
  EXPECT_EQ(counts[0], 9u);  // short search 60
  EXPECT_EQ(counts[1], 9u);   // search 65
}

// A run that repeats the literal before it within the tolerance, but not
// exactly, makes the literal the run's representative: the member nearest
// to their mean colour, taken only when it keeps every member within the
// tolerance (grey ramp, weights 5 + 2 + 3: distance 10 d^2, tolerance 50
// lets levels 2 apart match).
TEST(GraphicEngine, RunRepresentativeStaysWithinTheTolerance) {
  const struct {
    const char* what;
    std::vector<uint8_t> row;
    uint32_t literal;  // the first token after the representative step
  } cases[] = {
      {"nearest to the mean", [] { std::vector<uint8_t> r(21, 12); r[0] = 10; return r; }(), 12},
      // 12 is nearest to the mean but 4 levels from the last pixel: the
      // next nearest member that keeps all within the tolerance wins.
      {"guarded", [] { std::vector<uint8_t> r(12, 12); r[0] = 10; r[11] = 8; return r; }(), 10},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    GraphicParams p = Settings(2, 37462, 65, 60, 50);
    p.flags = 0x200;  // grey ramp
    p.columns = static_cast<uint32_t>(c.row.size());
    GraphicEncoder e;
    ASSERT_EQ(GraphicEncoderInit(f.h, &e, p, 16, nullptr, 0xFFFFFFFFu), 0u);
    ASSERT_EQ(GraphicMatchRows(&e, c.row.data(), p.columns, 1), 0u);
    ASSERT_EQ(e.tokenCount, 3u) << c.what;
    EXPECT_EQ(e.tokens[0], c.literal) << c.what;
    ASSERT_TRUE(e.tokens[1] & kTokenCopy);
    // The decoded row: the literal, repeated by the distance-1 copy.
    for (size_t x = 0; x < c.row.size(); ++x) {
      const int d = static_cast<int>(c.literal) - c.row[x];
      EXPECT_LT(10 * d * d, 50) << c.what << " " << x;
    }
    GraphicEncoderFree(f.h, &e);
  }
}

// A grey-ramp stream whose plane is coded from hand-made tokens.
Bytes GreyStream(uint32_t rows, uint32_t cols, const std::vector<uint32_t>& tokens, uint32_t search = 65) {
  EngineFixture f;
  GraphicParams p = Settings(2, 37462, search, 60, 1);
  p.flags = 0x200;
  p.rows = rows;
  p.columns = cols;
  uint8_t header[12];
  EXPECT_EQ(PutGraphicHeader(header, p), 0);
  GraphicParams stated;
  ReadGraphicHeader(header, 12, &stated);
  GraphicEncoder e;
  EXPECT_EQ(GraphicEncoderInit(f.h, &e, stated, 16, nullptr, 0xFFFFFFFFu), 0u);
  for (uint32_t t : tokens) e.tokens[e.tokenCount++] = t;
  GraphicPlaneOutput out;
  EXPECT_EQ(GraphicWritePlane(f.h, &e, nullptr, &out), 0u);
  Bytes s(16 + 64 + out.storedLength + out.dataLength + 3 * out.segmentCount);
  uint8_t* cur = s.data();
  VyePutHeader(&cur);
  cur += VyePutTag(cur, ZIQ_SEG_GRAPHIC_HEADER, 12);
  std::memcpy(cur, header, 12);
  cur += 12;
  cur += VyePutTag(cur, ZIQ_SEG_GRAPHIC_STORED, out.storedLength);
  std::memcpy(cur, out.stored, out.storedLength);
  cur += out.storedLength;
  const uint8_t* d = out.data;
  for (uint32_t k = 0; k < out.segmentCount; ++k) {
    cur += VyePutTag(cur, ZIQ_SEG_GRAPHIC_DATA, out.segmentLengths[k]);
    std::memcpy(cur, d, out.segmentLengths[k]);
    cur += out.segmentLengths[k];
    d += out.segmentLengths[k];
  }
  *cur++ = 0xC0 | ZIQ_SEG_IMAGE_END;
  s.resize(static_cast<size_t>(cur - s.data()));
  GraphicPlaneOutputFree(f.h, &out);
  GraphicEncoderFree(f.h, &e);
  return s;
}

TEST(GraphicDecoder, HandMadeTokensDecode) {
  // Row 0: 10, 20, then a copy of the two bytes before (candidate 0 of
  // the first row is distance 1: one byte, so length 2 repeats 20).
  const std::vector<uint32_t> tokens = {10, 20, kTokenCopy | 0u | 0u << 13, 30, 40, 50, 60, 70, kTokenRowEnd};
  ziqtest::DecodeResult r = ziqtest::DecodeZiq(GreyStream(1, 9, tokens), 24);
  ASSERT_EQ(r.status, 0u);
  ASSERT_EQ(r.image.width, 9u);
  const uint8_t want[9] = {10, 20, 20, 20, 30, 40, 50, 60, 70};
  for (uint32_t x = 0; x < 9; ++x) EXPECT_EQ(r.image.Row(0)[3 * x], want[x]) << x;
}

TEST(GraphicDecoder, RefusesBadRows) {
  // A far distance that reaches in front of the history the decoder
  // holds: 16 rows of 20 literals, then a row whose copy (far value 128)
  // goes 131 bytes back right after the window has moved (history 129).
  std::vector<uint32_t> far;
  for (uint32_t r = 0; r < 16; ++r) {
    for (uint32_t x = 0; x < 20; ++x) far.push_back((r + x) & 0xFF);
    far.push_back(kTokenRowEnd);
  }
  std::vector<uint32_t> near = far;
  far.push_back(kTokenCopy | 128u | 1u << 13);
  near.push_back(kTokenCopy | 0u | 1u << 13);
  for (uint32_t x = 3; x < 20; ++x) {
    far.push_back(x);
    near.push_back(x);
  }
  far.push_back(kTokenRowEnd);
  near.push_back(kTokenRowEnd);
  EXPECT_EQ(ziqtest::DecodeZiq(GreyStream(17, 20, near, 129), 24).status, 0u);
  EXPECT_EQ(ziqtest::DecodeZiq(GreyStream(17, 20, far, 129), 24).status, VYD_BAD_DATA);
  // A copy running past the end of its row.
  const std::vector<uint32_t> past = {1, 2, 3, 4, 5, 6, 7, kTokenCopy | 0u | 1u << 13, kTokenRowEnd};
  EXPECT_EQ(ziqtest::DecodeZiq(GreyStream(1, 8, past), 24).status, VYD_BAD_DATA);
  // A data segment with a byte more than its rows need.
  Bytes s = GreyStream(1, 8, {1, 2, 3, 4, 5, 6, 7, 8, kTokenRowEnd});
  ASSERT_EQ(ziqtest::DecodeZiq(s, 24).status, 0u);
  // The data segment's short tag follows the header and the stored block
  // (both 2-byte tags); grow its payload by one byte.
  const size_t stored = 8 + 14;
  const size_t i = stored + 2 + (s[stored] & 0x3F);
  ASSERT_EQ(s[i + 1], ZIQ_SEG_GRAPHIC_DATA);
  const uint32_t len = s[i] & 0x3F;
  s[i] = static_cast<uint8_t>(0x80 | (len + 1));
  s.insert(s.begin() + static_cast<long>(i + 2 + len), 0);
  EXPECT_EQ(ziqtest::DecodeZiq(s, 24).status, VYD_BAD_DATA);
  // A stored block before any graphic header.
  Bytes early(8);
  uint8_t* cur = early.data();
  VyePutHeader(&cur);
  early.insert(early.end(), {0x82, ZIQ_SEG_GRAPHIC_STORED, 0x80, 0x00, 0xCB});
  EXPECT_EQ(ziqtest::DecodeZiq(early, 24).status, VYD_BAD_DATA);
}

TEST(GraphicDecoder, FrameMarginsAreChecked) {
  const std::vector<uint32_t> tokens = {1, 2, 3, 4, 5, 6, 7, 8, kTokenRowEnd};
  Bytes plain = GreyStream(1, 8, tokens);
  // Frame records ahead of the header: a screen, a frame, and a control
  // record whose margins cover the whole 1-row frame.
  Bytes s(plain.begin(), plain.begin() + 8);
  const Bytes screen = {5, 0, ZIQ_SEG_SCREEN, 0x02, 8, 1, 0};
  const Bytes frame = {5, 0, ZIQ_SEG_FRAME, 0, 0, 0, 0};
  const Bytes control = {7, 0, ZIQ_SEG_FRAME_CONTROL, 0x01, 0, 1, 0, 0, 0};
  s.insert(s.end(), screen.begin(), screen.end());
  s.insert(s.end(), frame.begin(), frame.end());
  s.insert(s.end(), control.begin(), control.end());
  // The graphic header's 2-byte tag becomes a 3-byte tag of type 93.
  Bytes header = {13, 0, ZIQ_SEG_FRAME_HEADER};
  header.insert(header.end(), plain.begin() + 10, plain.begin() + 22);
  s.insert(s.end(), header.begin(), header.end());
  s.insert(s.end(), plain.begin() + 22, plain.end());
  Bytes ok = s;
  ok[8 + 7 + 7 + 5] = 0;  // top margin 0: a 1-row band remains
  EXPECT_EQ(ziqtest::DecodeZiq(ok, 24, VY_DECODE_FRAMES).status, 0u);
  EXPECT_EQ(ziqtest::DecodeZiq(s, 24, VY_DECODE_FRAMES).status, VYD_BAD_DATA);
}

}  // namespace

namespace {

// A palette sent in Y-Cb-Cr (colour bits in the first header) is turned
// into colours when it arrives: a GRAPHIC8 stream whose palette is re-coded
// as Y, Cb, Cr decodes to the same colours, within the conversion's
// rounding.
TEST(GraphicDecoder, YccPaletteBecomesColours) {
  const uint8_t colours[4][3] = {{20, 200, 40}, {250, 10, 90}, {128, 128, 128}, {0, 60, 240}};  // B,G,R
  std::vector<uint8_t> palette(1024, 0);
  for (int k = 0; k < 4; ++k) std::memcpy(&palette[4 * k], colours[k], 3);
  std::vector<uint8_t> index(8 * 16);
  for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<uint8_t>((i * 7 / 3) % 4);
  VyEHandle h = nullptr;
  VyEInitParams ip{8, 16, 8, palette.data()};
  ASSERT_EQ(VyEInit(&h, &ip), 0u);
  ASSERT_EQ(VyESet(h, "EncodeType=GRAPHIC8"), 0u);
  ASSERT_EQ(VyESet(h, "Quality=10"), 0u);
  ASSERT_EQ(VyEInputImage(h, index.data(), 16, 0, 8), 0u);
  uint32_t size = 0;
  ASSERT_EQ(VyEDoCompress(h, &size), 0u);
  Bytes stream(size);
  ASSERT_EQ(VyEGetZIQStream(h, stream.data(), size), 0u);
  VyEFreeHandle(h);
  // Rebuild the stream with the header's colour bits set and the palette
  // in Y, Cb, Cr (in the places of green, blue, red), same order.
  Bytes ycc(stream.begin(), stream.begin() + 8);
  size_t pos = 8;
  while (pos < stream.size()) {
    ziq::ZiqTag tag{};
    ASSERT_TRUE(ziq::ReadTag(stream.data() + pos, stream.size() - pos, &tag));
    Bytes payload(stream.begin() + static_cast<long>(pos + tag.headerLength),
                  stream.begin() + static_cast<long>(pos + tag.headerLength + tag.length));
    if (tag.type == ZIQ_SEG_GRAPHIC_HEADER) payload[0] |= 0x10;
    if (tag.type == ZIQ_SEG_GRAPHIC_PALETTE) {
      GraphicPalette pal;
      ASSERT_EQ(ReadCodedPalette(payload.data(), static_cast<uint32_t>(payload.size()), &pal), 0);
      uint8_t entries[256 * 3];
      for (uint32_t i = 0; i < pal.count; ++i) {
        uint8_t px[3] = {pal.entries[3 * i + 1], pal.entries[3 * i], pal.entries[3 * i + 2]};  // B,G,R
        ConvertPaletteBgrToYcc(px, 1, 1, 0, 3);
        std::memcpy(entries + 3 * i, px, 3);  // Y, Cb, Cr
      }
      const uint32_t bits[3] = {8, 8, 8};
      payload.assign(2 + 2 + 3 * 256 * 2 + 128, 0);
      payload.resize(PackGraphicPalette(entries, pal.count, bits, payload.data()));
      ASSERT_FALSE(payload.empty());
    }
    uint8_t t[3];
    const uint32_t n = VyePutTag(t, tag.type, static_cast<uint32_t>(payload.size()));
    ycc.insert(ycc.end(), t, t + n);
    ycc.insert(ycc.end(), payload.begin(), payload.end());
    pos += tag.headerLength + tag.length;
  }
  ziqtest::DecodeResult plain = ziqtest::DecodeZiq(stream, 24), conv = ziqtest::DecodeZiq(ycc, 24);
  ASSERT_EQ(plain.status, 0u);
  ASSERT_EQ(conv.status, 0u);
  ASSERT_EQ(conv.image.pixels.size(), plain.image.pixels.size());
  for (size_t i = 0; i < plain.image.pixels.size(); ++i)
    ASSERT_NEAR(conv.image.pixels[i], plain.image.pixels[i], 2) << i;
}

}  // namespace
