// Decoded pixels of stored streams of every coder, in every output the
// decoder offers, against checksums kept in the table below: work on the
// decoder's speed must leave each of them as it is. The streams live in
// tests/imaging/data/streams; the disabled test at the end made them (with
// python3-skimage's photographs and ImageMagick), and when a change to the
// decoder's output is intended it prints the new table.
#include <set>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ctdec/ct_photo.h"
#include "decode_util.h"
#include "encode_util.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string StreamPath(const std::string& name) {
  return std::string(QEL_SOURCE_DIR) + "/tests/imaging/data/streams/" + name + ".ziq";
}

// One way of decoding: output bits, flags, and the pieces the stream is
// fed in (0: whole). A piecewise decode hashes the bitmap after every feed
// that wrote rows, so progressive previews count too.
struct Mode {
  const char* name;
  uint32_t bits;
  uint32_t flags;
  uint32_t piece;
  uint32_t regionColumns = 0, regionRows = 0;
  bool callerPalette = false;
  bool gamma = false;
};

const Mode kModes[] = {
    {"24", 24, VY_DECODE_FULL, 0},
    {"24-pieces-progressive", 24, VY_DECODE_FULL | VY_DECODE_LAYERS, 1500},
    {"24-miniature", 24, VY_DECODE_MINIATURE | VY_DECODE_LAYERS, 2000},
    {"24-one-block", 24, VY_DECODE_FULL | VY_DECODE_ONE_BLOCK, 0},
    {"8-cube-dither", 8, VY_DECODE_FULL | VY_DECODE_MAP_PALETTE | VY_DECODE_DITHER, 0},
    {"4-caller-palette", 4, VY_DECODE_FULL | VY_DECODE_MAP_PALETTE, 0, 0, 0, true},
    {"16", 16, VY_DECODE_FULL, 0},
    {"32", 32, VY_DECODE_FULL, 0},
    {"24-region", 24, VY_DECODE_FULL, 0, 201, 133},
    {"24-gamma", 24, VY_DECODE_FULL | VY_DECODE_GAMMA, 0, 0, 0, false, true},
};

uint64_t Fnv(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Decodes and hashes; 0 when the decoder fails.
uint64_t DecodedHash(const Bytes& stream, const Mode& m) {
  static const uint8_t kSixteen[16 * 4] = {0,   0,   0,   0, 128, 0,   0,   0, 0,   128, 0,   0, 128, 128, 0,   0,
                                           0,   0,   128, 0, 128, 0,   128, 0, 0,   128, 128, 0, 192, 192, 192, 0,
                                           128, 128, 128, 0, 255, 0,   0,   0, 0,   255, 0,   0, 255, 255, 0,   0,
                                           0,   0,   255, 0, 255, 0,   255, 0, 0,   255, 255, 0, 255, 255, 255, 0};
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = m.bits;
  p.flags = m.flags;
  if (m.callerPalette) {
    p.palette = kSixteen;
    p.paletteCount = 16;
  }
  if (m.regionColumns) {
    p.regionFlags = 2 | 4;
    p.regionColumns = m.regionColumns;
    p.regionRows = m.regionRows;
  }
  if (m.gamma) {
    p.imageGamma = 100;
    p.displayGamma = 220;
  }
  HGLOBAL h = nullptr;
  if (VyInitDecompress(&h, &p) != 0) return 0;
  uint64_t hash = 1469598103934665603ull;
  std::set<HGLOBAL> handedOut;
  const bool complete = ziqtest::FeedZiq(h, stream, m.piece, [&](uint32_t ready, bool done) {
    HGLOBAL dib = nullptr;
    if ((ready || done) && VyGetImage(h, &dib) == 0 && dib) {
      const ziqtest::DecodedDib d = ziqtest::ReadDecodedDib(dib);
      if (m.piece || done) {
        hash = Fnv(hash, d.table.data(), d.table.size());
        hash = Fnv(hash, d.pixels.data(), d.pixels.size());
      }
      handedOut.insert(dib);
    }
  });
  VyDecompressDone(h);
  // The decoder keeps painting into the bitmap it handed out while later
  // pieces arrive, so the caller frees it only once decoding is over.
  for (HGLOBAL dib : handedOut) VyGlobalFree(dib);
  return complete ? hash : 0;
}

struct Expected {
  const char* stream;
  const char* mode;
  uint64_t hash;
};

// Recorded from the decoder as it stood before its speed work, but for the
// one-block and requested-size entries of ct_coffee_640 (its enhancement
// stands at the end): they were recorded again once every strip that an
// edges segment refines kept its blocks through later passes, and the
// caller-palette entries of the two streams whose first strip no edges
// segment decodes again: they were recorded again once that strip was made
// in the colour space its palette is mapped in.
const Expected kExpected[] = {
#include "data/streams/checksums.inc"
};

class DecodedChecksum : public ::testing::TestWithParam<const char*> {};

TEST_P(DecodedChecksum, EveryOutputAsRecorded) {
  const Bytes stream = ziqtest::ReadFile(StreamPath(GetParam()));
  ASSERT_FALSE(stream.empty()) << StreamPath(GetParam());
  int checked = 0;
  for (const Expected& e : kExpected) {
    if (std::string(e.stream) != GetParam()) continue;
    for (const Mode& m : kModes) {
      if (std::string(m.name) != e.mode) continue;
      EXPECT_EQ(DecodedHash(stream, m), e.hash) << e.mode;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

const char* const kStreams[] = {"ct_coffee_640", "ct_astronaut_320_strips", "ct_chelsea_320_q10",
                                "wavelet_coffee_640", "wavelet_camera_grey", "graphic8_screen", "graphic24_rose"};

INSTANTIATE_TEST_SUITE_P(Streams, DecodedChecksum, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// Makes the streams (when missing) and prints the table of their checksums
// as the decoder gives them now. Run by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*MakeStreamsAndTable'.
TEST(DecodedChecksumTable, DISABLED_MakeStreamsAndTable) {
  struct Made {
    const char* name;
    const char* picture;  // python3-skimage's sample, or ImageMagick arguments after "convert"
    uint32_t width, height;
    std::vector<std::string> settings;
    bool imageMagick = false;
  };
  const Made made[] = {
      {"ct_coffee_640", "coffee.png", 640, 480, {"EncodeType=CT", "QualitySetting=50"}},
      {"ct_astronaut_320_strips", "astronaut.png", 320, 240,
       {"EncodeType=CT", "QualitySetting=75", "EnhancementAtEnd=0"}},
      {"ct_chelsea_320_q10", "chelsea.png", 320, 240, {"EncodeType=CT", "Quality=1"}},
      {"wavelet_coffee_640", "coffee.png", 640, 480, {"EncodeType=WAVELET", "Quality=6"}},
      {"wavelet_camera_grey", "camera.png", 200, 150, {"EncodeType=WAVELET", "Quality=4"}},
      {"graphic8_screen",
       "-size 320x240 xc:'#ECE9D8' -fill white -draw 'rectangle 8,40 311,231' -fill '#0A246A' "
       "-draw 'rectangle 0,0 319,24' -font DejaVu-Sans -pointsize 13 -fill white -annotate +8+17 'Editor' "
       "-fill black -annotate +16+64 'The quick brown fox' -annotate +16+90 'jumps over the lazy dog' "
       "-type TrueColor",
       320, 240, {"EncodeType=GRAPHIC8", "Quality=7"}, true},
      {"graphic24_rose", "rose: -resize 320x240! -type TrueColor", 320, 240, {"EncodeType=GRAPHIC24", "Quality=8"},
       true},
  };
  const std::string dir = ::testing::TempDir();
  for (const Made& m : made) {
    if (!ziqtest::ReadFile(StreamPath(m.name)).empty()) continue;
    ziqtest::Picture pic;
    if (m.imageMagick) {
      pic = ziqtest::ImageMagickPicture(dir, m.name, m.picture);
    } else {
      cttest::Photo photo = cttest::LoadPhoto(cttest::SamplePicture(m.picture), m.width, m.height);
      pic.width = photo.width;
      pic.height = photo.height;
      pic.bits = 24;
      pic.rows = photo.bgr;
    }
    ASSERT_EQ(pic.width, m.width) << m.name;
    ziqtest::EncodedPicture e = ziqtest::EncodePicture(pic, m.settings);
    ASSERT_EQ(e.status, 0u) << m.name;
    FILE* f = std::fopen(StreamPath(m.name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(e.stream.data(), 1, e.stream.size(), f);
    std::fclose(f);
  }
  for (const Made& m : made) {
    const Bytes stream = ziqtest::ReadFile(StreamPath(m.name));
    for (const Mode& mode : kModes)
      std::printf("    {\"%s\", \"%s\", 0x%016llxull},\n", m.name, mode.name,
                  static_cast<unsigned long long>(DecodedHash(stream, mode)));
  }
}

}  // namespace
