// The continuous-tone encoder's streams: the order and layout of their
// segments, the TAU16 prediction, codebook transmission records, the
// handle's error paths, and round trips through our decoder with a PSNR
// floor per quality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ct_encoder_state.h"
#include "ct_rounding.h"
#include "decode_util.h"
#include "encode_util.h"
#include "picture_util.h"
#include "ziq_container.h"
#include "ziqenc.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Encoded {
  VY_STATUS status = 0;
  Bytes stream;
  std::string message;
};

// 24-bit picture, rows top-down, blue, green, red.
ziqtest::Picture Make(uint32_t w, uint32_t h, void (*px)(uint32_t x, uint32_t y, uint8_t* bgr)) {
  ziqtest::Picture p;
  p.width = w;
  p.height = h;
  p.bits = 24;
  p.rows.resize(static_cast<size_t>(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px(x, y, p.rows.data() + (static_cast<size_t>(y) * w + x) * 3);
  return p;
}

void Grey(uint32_t, uint32_t, uint8_t* p) { p[0] = p[1] = p[2] = 128; }

// A photograph-like test card: smooth colour ramps, a soft disc and a few
// hard edges with fine texture.
void Card(uint32_t x, uint32_t y, uint8_t* p) {
  const double dx = x - 150.0, dy = y - 110.0;
  const double disc = std::exp(-(dx * dx + dy * dy) / 4000.0);
  double r = 60 + 0.3 * x + 120 * disc, g = 40 + 0.5 * y + 60 * disc, b = 180 - 0.25 * x - 0.1 * y;
  if (x > 220 && x < 260 && y > 40) r = 230, g = 220, b = 40;
  if (y > 200) {
    const double t = 20 * std::sin(x * 0.35) * std::sin(y * 0.3);
    r = 90 + t, g = 120 + t, b = 70 + t;
  }
  auto c = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
  p[0] = c(b);
  p[1] = c(g);
  p[2] = c(r);
}

Encoded Encode(const ziqtest::Picture& pic, const std::vector<std::string>& settings) {
  std::vector<std::string> all{"EncodeType=CT"};
  all.insert(all.end(), settings.begin(), settings.end());
  Encoded e;
  ziqtest::EncodedPicture r =
      ziqtest::EncodePicture(pic, all, [&e](VyEHandle h, VY_STATUS, uint32_t) { e.message = h->message; });
  e.status = r.status;
  e.stream = std::move(r.stream);
  return e;
}

struct Seg {
  uint32_t type;
  uint32_t tagBytes;
  Bytes payload;
};

std::vector<Seg> Segments(const Bytes& s) {
  std::vector<Seg> out;
  size_t pos = 8;
  while (pos < s.size()) {
    ziq::ZiqTag tag{};
    if (!ziq::ReadTag(s.data() + pos, s.size() - pos, &tag)) break;
    pos += tag.headerLength;
    if (pos + tag.length > s.size()) return {};
    out.push_back({tag.type, tag.headerLength, Bytes(s.begin() + static_cast<long>(pos),
                                                     s.begin() + static_cast<long>(pos + tag.length))});
    pos += tag.length;
  }
  return out;
}

std::vector<uint32_t> Types(const std::vector<Seg>& segs) {
  std::vector<uint32_t> t;
  for (const Seg& s : segs) t.push_back(s.type);
  return t;
}

TEST(CtEncStream, FlatGreyLayout) {
  // The lowest quality preset keeps the centroid tables and VQ1 on and the edge stage off.
  const Encoded e = Encode(Make(112, 112, Grey), {"Quality=1", "QualitySetting=30"});
  ASSERT_EQ(e.status, 0u) << e.message;
  ASSERT_GE(e.stream.size(), 30u);
  const Bytes head{'V', 'Y', 3, 14, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(e.stream.begin(), e.stream.begin() + 8), head);
  EXPECT_EQ(e.stream[8], 0x8E);  // the header always takes the 2-byte tag
  EXPECT_EQ(e.stream[9], 0x02);
  const std::vector<Seg> segs = Segments(e.stream);
  // Header, TAU16, code tables, CSDIFF, four strips (the last a half
  // strip), frame end, miniature end (after it: the image is small),
  // image end, end mark.
  const std::vector<uint32_t> want{2, 12, 4, 8, 10, 10, 10, 10, 15, 7, 11, 0};
  EXPECT_EQ(Types(segs), want);
  const Bytes& hd = segs[0].payload;
  ASSERT_EQ(hd.size(), 14u);
  EXPECT_EQ(hd[0], 2);                   // half strip
  EXPECT_EQ(hd[2] | hd[3] << 8, 112);    // rows
  EXPECT_EQ(hd[4] | hd[5] << 8, 112);    // cols
  EXPECT_EQ(hd[6] | hd[7] << 8, 30);     // quality
  EXPECT_EQ(hd[8] | hd[9] << 8, 54);     // 2 x DC step 27
  EXPECT_EQ(hd[10], 0xF7);               // no enhancement macroblocks
  EXPECT_EQ(hd[11], 2);
  EXPECT_EQ(hd[12], 0);                  // flat: no AC level anywhere
  EXPECT_EQ(segs[2].payload[0], 7);      // seven tables
  EXPECT_EQ(e.stream[e.stream.size() - 3], 0xCB);
  // With no AC level at all the AC table still holds a complete code, which
  // the decoder needs, and every pixel comes back grey (within the one
  // step of the first luma codeword, whose upper half is 127).
  const ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24, VY_DECODE_FULL);
  ASSERT_EQ(r.status, 0u);
  ASSERT_EQ(r.image.width, 112u);
  for (uint32_t y = 0; y < 112; ++y)
    for (uint32_t x = 0; x < 3 * 112; ++x) ASSERT_NEAR(r.image.Row(y)[x], 128, 2) << x << "," << y;
}

TEST(CtEncStream, MiniatureEndFollowsTau16OnLargeImages) {
  const Encoded e = Encode(Make(640, 480, Card), {"QualitySetting=50"});
  ASSERT_EQ(e.status, 0u) << e.message;
  const std::vector<uint32_t> t = Types(Segments(e.stream));
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(t[0], 2u);
  EXPECT_EQ(t[1], 12u);
  EXPECT_EQ(t[2], 7u);
  EXPECT_EQ(t[3], 4u);
}

TEST(CtEncStream, EnhancementAtEndComesAfterTheFrame) {
  const Encoded e = Encode(Make(320, 240, Card), {"QualitySetting=30", "EdgeSetting=150", "EnhancementAtEnd=1"});
  ASSERT_EQ(e.status, 0u) << e.message;
  const std::vector<Seg> segs = Segments(e.stream);
  const std::vector<uint32_t> t = Types(segs);
  EXPECT_EQ(segs[0].payload[0] & 8, 8);       // enhancement at the end
  EXPECT_EQ(segs[0].payload[10] & 8, 0);      // so not in the strips
  size_t frame = 0;
  while (frame < t.size() && t[frame] != 15) ++frame;
  ASSERT_LT(frame + 4, t.size());
  size_t i = frame + 1;
  if (t[i] == 7) ++i;
  while (t[i] == 17 || t[i] == 18 || t[i] == 19) ++i;
  EXPECT_EQ(t[i], 13u);
  ++i;
  ASSERT_EQ(t[i], 14u);
  while (t[i] == 14) ++i;
  const std::vector<uint32_t> tail(t.begin() + static_cast<long>(i), t.end());
  EXPECT_EQ(tail, (std::vector<uint32_t>{16, 11, 0}));
  // Edge init: byte 0 = 1 and one count per strip.
  for (const Seg& s : segs)
    if (s.type == 13) {
      EXPECT_EQ(s.payload[0], 1);
    }
}

TEST(CtEncStream, TransmittedCodebookRecords) {
  // Codebooks sent without growing: every entry is a library id (the first
  // match of each codeword, so a pattern shared with an earlier codebook
  // takes that codebook's id) and no new pattern is sent. Transmitted
  // codebooks are numbered from 100 in slot order, and the selection
  // record names each by its 6-bit groups with the set's tag bits.
  struct Case {
    std::vector<std::string> settings;
    std::vector<std::pair<int, int>> lists;  // codebook id, entry count
    Bytes select;
  };
  const Case cases[] = {
      {{"VQ3_TransmitCB=1"}, {{100, 30}}, {0x81, 0xA4}},
      {{"VQ1_TransmitCB=1", "VQ3_TransmitCB=1"}, {{100, 90}, {101, 30}}, {0x01, 0x24, 0x81, 0xA5}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> settings{"QualitySetting=30", "TrainColor=0", "TrainLuminance=0"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    const Encoded e = Encode(Make(112, 112, Card), settings);
    ASSERT_EQ(e.status, 0u) << e.message;
    std::vector<std::pair<int, int>> lists;
    Bytes select;
    for (const Seg& s : Segments(e.stream)) {
      if (s.type == 18) ADD_FAILURE() << "no new pattern expected";
      if (s.type == 17) {
        const int count = s.payload[3] + 1;
        ASSERT_EQ(s.payload.size(), 4u + 2u * count);
        lists.push_back({s.payload[1] | s.payload[2] << 8, count});
        for (int i = 0; i < count; ++i) {
          const int id = s.payload[4 + 2 * i] | s.payload[5 + 2 * i] << 8;
          EXPECT_GE(id, 1);
          EXPECT_LE(id, 220);
        }
      }
      if (s.type == 19) select.insert(select.end(), s.payload.begin(), s.payload.end());
    }
    EXPECT_EQ(lists, c.lists);
    EXPECT_EQ(select, c.select);
  }
}

TEST(CtEncStream, PaletteInputCodesLikeItsColours) {
  // An 8-bit image and the same pixels given as 24-bit make the same planes
  // and so the same stream.
  const uint8_t colours[4][3] = {{20, 40, 200}, {200, 180, 30}, {90, 90, 90}, {10, 250, 120}};
  std::vector<uint8_t> palette(1024, 0), index(128 * 112);
  for (int i = 0; i < 4; ++i) std::memcpy(&palette[4 * i], colours[i], 3);
  ziqtest::Picture rgb;
  rgb.width = 128;
  rgb.height = 112;
  rgb.bits = 24;
  for (uint32_t y = 0; y < 112; ++y)
    for (uint32_t x = 0; x < 128; ++x) {
      const uint8_t k = static_cast<uint8_t>((x / 20 + y / 30) % 4);
      index[y * 128 + x] = k;
      rgb.rows.insert(rgb.rows.end(), colours[k], colours[k] + 3);
    }
  VyEHandle h = nullptr;
  VyEInitParams p{112, 128, 8, palette.data()};
  ASSERT_EQ(VyEInit(&h, &p), 0u);
  ASSERT_EQ(VyESet(h, "EncodeType=CT"), 0u);
  ASSERT_EQ(VyEInputImage(h, index.data(), 128, 0, 112), 0u);
  uint32_t size = 0;
  ASSERT_EQ(VyEDoCompress(h, &size), 0u) << h->message;
  Bytes indexed(size);
  ASSERT_EQ(VyEGetZIQStream(h, indexed.data(), size), 0u);
  VyEFreeHandle(h);
  const Encoded e = Encode(rgb, {});
  ASSERT_EQ(e.status, 0u) << e.message;
  EXPECT_EQ(indexed, e.stream);
}

TEST(CtEncStream, SymbolAlphabets) {
  VyEHandle h = nullptr;
  VyEInitParams p{112, 112, 24, nullptr};
  ASSERT_EQ(VyEInit(&h, &p), 0u);
  ziq::CtSymbol out[64];
  auto flat = [&](uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i) v.insert(v.end(), {out[i].symbol, out[i].extraBits, out[i].extra});
    return v;
  };
  // Byte symbols: 0, 0, 0, 5 are a run of three zeros and a literal, then
  // the terminator; seventeen zeros are a run of 16 and a run of 1.
  const uint8_t a[] = {0, 0, 0, 5, 255, 255, 255};
  ASSERT_EQ(ziq::VyeByteSymbols(h, a, sizeof(a), out, 64), 3u);
  EXPECT_EQ(flat(3), (std::vector<uint32_t>{242, 0, 0, 5, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> z(17, 0);
  z.insert(z.end(), {255, 255, 255});
  ASSERT_EQ(ziq::VyeByteSymbols(h, z.data(), static_cast<uint32_t>(z.size()), out, 64), 3u);
  EXPECT_EQ(out[0].symbol, 255u);
  EXPECT_EQ(out[1].symbol, 240u);
  // A value of 240..254 or a list starting with 255 is refused.
  const uint8_t bad1[] = {240, 255, 255, 255}, bad2[] = {255, 255};
  EXPECT_EQ(ziq::VyeByteSymbols(h, bad1, sizeof(bad1), out, 64), 0u);
  EXPECT_EQ(ziq::VyeByteSymbols(h, bad2, sizeof(bad2), out, 64), 0u);
  // Word symbols: 8 is symbol 8 with extra bits 000, 1863 symbol 239 with
  // 111, small values are themselves; values above 1863 are refused.
  const uint16_t w[] = {8, 1863, 7, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF};
  ASSERT_EQ(ziq::VyeWordSymbols(h, w, 8, out, 64), 5u);
  EXPECT_EQ(flat(5), (std::vector<uint32_t>{8, 3, 0, 239, 3, 7, 7, 0, 0, 241, 0, 0, 0, 0, 0}));
  const uint16_t wbad[] = {1864, 0xFFFF, 0xFFFF, 0xFFFF};
  EXPECT_EQ(ziq::VyeWordSymbols(h, wbad, 4, out, 64), 0u);
  VyEFreeHandle(h);
}

TEST(CtEncStream, DpcmLimitsAndPredictsFromReconstruction) {
  const int32_t x[3] = {-500, 500, 500};
  int32_t r[3];
  ziq::VyeCtDpcm(x, 1, 3, r);
  EXPECT_EQ(r[0], -500);
  EXPECT_EQ(r[1], 930);
  EXPECT_EQ(r[2], 70);
  // Second row: mean of left and above, halves away from zero.
  const int32_t y[4] = {0, -3, 0, 0};
  int32_t q[4];
  ziq::VyeCtDpcm(y, 2, 2, q);
  EXPECT_EQ(q[3], 0 - ziq::CtTau16Mean(0, -3));  // prediction -2
  EXPECT_EQ(q[3], 2);
}

TEST(CtEncStream, ErrorsAreSticky) {
  Encoded e = Encode(Make(112, 112, Grey), {"VQ1_CBSerial=4"});
  EXPECT_EQ(e.status, 25234u);
  EXPECT_EQ(e.message, "Requested Resource Not Found.");
  ziqtest::Picture narrow = Make(112, 112, Grey);
  narrow.width = 100;
  narrow.rows.resize(100 * 112 * 3);
  e = Encode(narrow, {});
  EXPECT_EQ(e.status, 17044u);
}

TEST(CtEncStream, RepeatedCompressionGivesTheSameStream) {
  // With SaveMemory on the planes are built again from the kept input; with
  // it off they come back from the kept copies. Either way the in-place
  // changes of one compression must not reach the next.
  const ziqtest::Picture pic = Make(160, 128, Card);
  for (const char* memory : {"SaveMemory=1", "SaveMemory=0", "MultiplePass=1"}) {
    VyEHandle h = nullptr;
    VyEInitParams p{128, 160, 24, nullptr};
    ASSERT_EQ(VyEInit(&h, &p), 0u);
    ASSERT_EQ(VyESet(h, "EncodeType=CT"), 0u);
    ASSERT_EQ(VyESet(h, "TrainColor=0"), 0u);
    ASSERT_EQ(VyESet(h, "TrainLuminance=0"), 0u);
    ASSERT_EQ(VyESet(h, memory), 0u);
    ASSERT_EQ(VyEInputImage(h, pic.rows.data(), 160 * 3, 0, 128), 0u);
    Bytes first, second;
    for (Bytes* out : {&first, &second}) {
      uint32_t size = 0;
      ASSERT_EQ(VyEDoCompress(h, &size), 0u) << memory << " " << h->message;
      out->resize(size);
      ASSERT_EQ(VyEGetZIQStream(h, out->data(), size), 0u);
    }
    EXPECT_EQ(first, second) << memory;
    VyEFreeHandle(h);
  }
}

TEST(CtEncStream, PaletteSegment) {
  // ColorsInPalette builds its palette once the input's planes exist and
  // writes it right after the header, with image flag bit 0.
  const Encoded e = Encode(Make(160, 128, Card), {"ColorsInPalette=16"});
  ASSERT_EQ(e.status, 0u) << e.message;
  const std::vector<Seg> segs = Segments(e.stream);
  ASSERT_GE(segs.size(), 3u);
  EXPECT_EQ(segs[0].payload[0] & 1, 1);
  ASSERT_EQ(segs[1].type, 3u);
  EXPECT_EQ(segs[1].payload[0], 15);
  EXPECT_EQ(segs[1].payload[1], 7);  // three raw channels
  ASSERT_EQ(segs[1].payload.size(), 2u + 3 * 16);
  // Channel 0 (luminance) never rises.
  for (int i = 1; i < 16; ++i) EXPECT_LE(segs[1].payload[2 + i], segs[1].payload[1 + i]);
  EXPECT_EQ(ziqtest::DecodeZiq(e.stream, 24, VY_DECODE_FULL).status, 0u);
}

TEST(CtEncValues, KeptPlanesAndPatternLists) {
  const ziqtest::Picture pic = Make(160, 128, Card);
  VyEHandle h = nullptr;
  VyEInitParams p{128, 160, 24, nullptr};
  ASSERT_EQ(VyEInit(&h, &p), 0u);
  for (const char* s : {"EncodeType=CT", "SaveMemory=0", "TrainColor=0", "VQ3_SaveSource=1"})
    ASSERT_EQ(VyESet(h, s), 0u) << s;
  ASSERT_EQ(VyEInputImage(h, pic.rows.data(), 160 * 3, 0, 128), 0u);
  uint32_t size = 0;
  ASSERT_EQ(VyEDoCompress(h, &size), 0u) << h->message;
  uint32_t x = 0, y = 0;
  ASSERT_EQ(VyEGetArrayXYSize(h, "Y2", &x, &y), 0u);
  EXPECT_EQ(x, 80u);
  EXPECT_EQ(y, 64u);
  std::vector<int32_t> y2(80 * 64);
  uint32_t copied = 0;
  ASSERT_EQ(VyEGetArray(h, "Y2", 0, static_cast<uint32_t>(y2.size() * 4), y2.data(), &copied), 0u);
  EXPECT_EQ(copied, 80u * 64u);
  // The top-left of the card is dark and its luma plane is on the 8-bit scale.
  EXPECT_NEAR(y2[0], 63, 4);
  // One source pattern per macroblock for VQ3; VQ1 keeps none, which the
  // value key reports as a count mismatch.
  std::vector<uint8_t> pats(16 * 80);
  EXPECT_EQ(VyEGetArray(h, "VQ3PatternSource", 0, static_cast<uint32_t>(pats.size()), pats.data(), &copied), 0u);
  EXPECT_EQ(copied, 80u);
  EXPECT_EQ(VyEGetArray(h, "VQ1PatternSource", 0, static_cast<uint32_t>(pats.size()), pats.data(), &copied),
            29335u);
  VyEFreeHandle(h);
}

TEST(CtEncValues, PriorityMapOfAFlatImageIsAllTopPriority) {
  const ziqtest::Picture pic = Make(160, 128, Grey);
  VyEHandle h = nullptr;
  VyEInitParams p{128, 160, 24, nullptr};
  ASSERT_EQ(VyEInit(&h, &p), 0u);
  ASSERT_EQ(VyESet(h, "EncodeType=CT"), 0u);
  ASSERT_EQ(VyEInputImage(h, pic.rows.data(), 160 * 3, 0, 128), 0u);
  uint32_t rows = 0, cols = 0;
  ASSERT_EQ(VyEGetPaddedImageSize(h, &rows, &cols), 0u);
  EXPECT_EQ(rows, 128u);
  EXPECT_EQ(cols, 160u);
  std::vector<uint8_t> map(80, 0);  // (64 x 80) / 64 entries
  ASSERT_EQ(VyEGetVisualPriorityMap(h, map.data()), 0u);
  for (uint8_t v : map) EXPECT_EQ(v, 200);
  // The map leaves the handle able to compress.
  uint32_t size = 0;
  EXPECT_EQ(VyEDoCompress(h, &size), 0u);
  VyEFreeHandle(h);
}

double Psnr(const ziqtest::Picture& a, const ziqtest::DecodedDib& d) {
  double se = 0;
  for (uint32_t y = 0; y < a.height; ++y) {
    const uint8_t* row = d.Row(y);
    for (uint32_t x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double diff = double(a.Pixel(x, y)[c]) - row[3 * x + c];
        se += diff * diff;
      }
  }
  const double mse = se / (3.0 * a.width * a.height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(CtEncRoundTrip, PsnrFloorPerQuality) {
  const ziqtest::Picture pic = Make(320, 240, Card);
  struct Case {
    int quality;
    double floor;
  };
  const Case cases[] = {{5, 27.5}, {30, 32}, {50, 32.5}, {75, 32.5}, {95, 32.5}};
  size_t lastSize = 0;
  for (const Case& c : cases) {
    const Encoded e = Encode(pic, {"QualitySetting=" + std::to_string(c.quality)});
    ASSERT_EQ(e.status, 0u) << e.message;
    const ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24, VY_DECODE_FULL);
    ASSERT_EQ(r.status, 0u) << "quality " << c.quality;
    ASSERT_EQ(r.image.width, pic.width);
    ASSERT_EQ(r.image.height, pic.height);
    const double psnr = Psnr(pic, r.image);
    EXPECT_GE(psnr, c.floor) << "quality " << c.quality << " size " << e.stream.size();
    EXPECT_GT(e.stream.size(), lastSize) << "quality " << c.quality;
    lastSize = e.stream.size();
  }
}

}  // namespace

namespace {

TEST(CtEncRoundTrip, RealPhotograph) {
  // Debian's scikit-image ships the photograph; ImageMagick reads it.
  const ziqtest::Picture pic = ziqtest::ImageMagickPicture(
      ::testing::TempDir(), "ctenc_chelsea", "/usr/lib/python3/dist-packages/skimage/data/chelsea.png -type TrueColor");
  ASSERT_EQ(pic.bits, 24u) << "python3-skimage and ImageMagick are needed";
  struct Case {
    int quality;
    double floor;
  };
  for (const Case& c : {Case{30, 29.5}, Case{75, 31.5}}) {
    const Encoded e = Encode(pic, {"QualitySetting=" + std::to_string(c.quality)});
    ASSERT_EQ(e.status, 0u) << e.message;
    const ziqtest::DecodeResult r = ziqtest::DecodeZiq(e.stream, 24, VY_DECODE_FULL);
    ASSERT_EQ(r.status, 0u);
    ASSERT_EQ(r.image.width, pic.width);
    EXPECT_GE(Psnr(pic, r.image), c.floor) << "quality " << c.quality << " size " << e.stream.size();
  }
}

// The stream of a CT encoding at one Quality, optionally with the luma
// residual patterns (channel bit 2) turned off after the presets.
Encoded EncodeAtQuality(const ziqtest::Picture& pic, int quality, bool withoutLumaPatterns) {
  Encoded e;
  ziqtest::EncodedPicture r = ziqtest::EncodePicture(
      pic, {"EncodeType=CT", "Quality=" + std::to_string(quality)},
      [withoutLumaPatterns](VyEHandle h) {
        if (withoutLumaPatterns) h->ct.channelFlags &= ~ziq::kCtChanVq1;
      },
      [&e](VyEHandle h, VY_STATUS, uint32_t) { e.message = h->message; });
  e.status = r.status;
  e.stream = std::move(r.stream);
  return e;
}

// Sizes across Quality on 640x480 photographs. With the default Preview
// the presets raise QualitySetting (45, 50, 55, 65, 70) and EdgeSetting
// together from Quality 2 to 6 and again from 7 to 10 (65, 75, 85, 90), so
// the streams grow there. Quality 7 lowers QualitySetting after Quality 6,
// and Quality 1 (QualitySetting 25) is the only level that keeps the luma
// residual patterns, which cost more than its coarser steps save on some
// photos: neither is ordered against its neighbour. Without those patterns
// Quality 1 is smaller than Quality 2.
TEST(CtEncRoundTrip, SizeFollowsThePresets) {
  const std::string dir = ::testing::TempDir();
  const std::string sk = "/usr/lib/python3/dist-packages/skimage/data/";
  struct Photo {
    const char* name;
    ziqtest::Picture picture;
  };
  const Photo photos[] = {
      {"chelsea", ziqtest::ImageMagickPicture(dir, "ctenc_q_chelsea", sk + "chelsea.png -resize 640x480! -type TrueColor")},
      {"rocket", ziqtest::ImageMagickPicture(dir, "ctenc_q_rocket", sk + "rocket.jpg -resize 640x480! -type TrueColor")},
      {"card", Make(640, 480, Card)},
  };
  const int32_t kQualitySetting[10] = {25, 45, 50, 55, 65, 70, 65, 75, 85, 90};
  for (const Photo& ph : photos) {
    ASSERT_EQ(ph.picture.bits, 24u) << ph.name << ": python3-skimage and ImageMagick are needed";
    size_t size[11] = {};
    for (int quality = 1; quality <= 10; ++quality) {
      const Encoded e = EncodeAtQuality(ph.picture, quality, false);
      ASSERT_EQ(e.status, 0u) << ph.name << " Quality " << quality << " " << e.message;
      size[quality] = e.stream.size();
      // The header carries the QualitySetting and the channels taken.
      const std::vector<Seg> segs = Segments(e.stream);
      ASSERT_FALSE(segs.empty());
      ASSERT_EQ(segs[0].type, 2u);
      const Bytes& head = segs[0].payload;
      EXPECT_EQ(head[6] | head[7] << 8, kQualitySetting[quality - 1]) << ph.name << " Quality " << quality;
      EXPECT_EQ((head[10] & ziq::kCtChanVq1) != 0, quality == 1) << ph.name << " Quality " << quality;
    }
    for (int quality : {2, 3, 4, 5, 7, 8, 9})
      EXPECT_LT(size[quality], size[quality + 1]) << ph.name << " Quality " << quality << " and " << quality + 1;
    const Encoded plain = EncodeAtQuality(ph.picture, 1, true);
    ASSERT_EQ(plain.status, 0u) << plain.message;
    EXPECT_LT(plain.stream.size(), size[2]) << ph.name;
    EXPECT_LT(plain.stream.size(), size[1]) << ph.name;
  }
}

}  // namespace
