// The encoder's routes from EncodeType to a coder and the AUTO decision,
// checked by the decision itself (the coder chosen, the quality index and
// the reason text), so that they hold whether or not the chosen coder is
// part of the build.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "auto_decide.h"
#include "wavenc_util.h"

namespace {

using ziqtest::Picture;

// A handle holding pic as input, with the settings applied.
struct Handle {
  VyEHandle h = nullptr;
  VY_STATUS status = 0;
  Handle(const Picture& pic, const std::vector<std::string>& settings) {
    VyEInitParams p{static_cast<uint16_t>(pic.height), static_cast<uint16_t>(pic.width), pic.bits,
                    pic.bits == 8 ? pic.palette.data() : nullptr};
    status = VyEInit(&h, &p);
    for (const std::string& s : settings)
      if (status == 0) status = VyESet(h, s.c_str());
    if (status == 0)
      status = VyEInputImage(h, pic.rows.data(), static_cast<int16_t>(pic.width * pic.bits / 8), 0,
                             static_cast<uint16_t>(pic.height));
  }
  ~Handle() { VyEFreeHandle(h); }
};

// Colour n of a true-colour picture of `colours` colours.
uint32_t g_colours = 300;
uint32_t Counted(uint32_t x, uint32_t y) {
  const uint32_t i = (y * 37 + x) % g_colours;
  return ((i * 7) & 0xFF) | ((i * 13) & 0xFF) << 8 | ((i / 2) & 0xFF) << 16;
}
uint32_t Noise(uint32_t x, uint32_t y) {
  uint32_t v = x * 2654435761u ^ y * 40503u;
  v ^= v >> 13;
  return (v * 1103515245u) & 0xFFFFFF;
}

Picture Colours(uint32_t w, uint32_t h, uint32_t colours) {
  g_colours = colours;
  return wavenc::Synthetic(w, h, 24, Counted);
}

const char* kCoderNames[] = {"CT", "GRAPHIC8", "GRAPHIC24", "WAVELET"};

TEST(CoderSelect, PhotoRouteBySizeAndQuality) {
  struct Case {
    uint32_t rows, cols;
    int quality;
    uint32_t coder;
    int32_t index;
  };
  const Case cases[] = {
      {400, 300, 7, ziq::kAutoCoderCT, 6},
      {400, 300, 8, ziq::kAutoCoderWavelet, 6},
      {400, 300, 9, ziq::kAutoCoderWavelet, 7},
      {100, 300, 8, ziq::kAutoCoderWavelet, 7},
      {500, 700, 5, ziq::kAutoCoderWavelet, 4},
      {2000, 500, 5, ziq::kAutoCoderCT, 4},
      // Taller than the wavelet coder takes: the CT coder, which takes it.
      {2000, 500, 9, ziq::kAutoCoderCT, 7},
      // Wider than the CT coder takes and too large for the wavelet coder.
      {2000, 700, 5, ziq::kAutoCoderGraphic24, 4},
      {100, 1600, 3, ziq::kAutoCoderGraphic24, 2},
      // Too small for the wavelet coder.
      {40, 300, 5, ziq::kAutoCoderGraphic24, 4},
  };
  for (const Case& c : cases) {
    Handle h(wavenc::Synthetic(c.cols, c.rows, 24, Noise),
             {"EncodeType=PHOTO", "Quality=" + std::to_string(c.quality)});
    ASSERT_EQ(h.status, 0u);
    uint32_t coder = 99;
    ASSERT_EQ(ziq::VyeRoutePhoto(h.h, &coder), 0u);
    EXPECT_STREQ(kCoderNames[coder], kCoderNames[c.coder]) << c.rows << " x " << c.cols << " Q" << c.quality;
    EXPECT_EQ(h.h->quality, c.index) << c.rows << " x " << c.cols << " Q" << c.quality;
  }
}

TEST(CoderSelect, GraphicAndLosslessRoutesByColourCount) {
  struct Case {
    const char* type;
    uint32_t colours;  // 0: an 8-bit picture
    int quality;
    uint32_t coder;
    int32_t index;
  };
  const Case cases[] = {
      {"GRAPHIC", 300, 10, ziq::kAutoCoderGraphic24, 8}, {"GRAPHIC", 300, 9, ziq::kAutoCoderGraphic24, 6},
      {"GRAPHIC", 300, 8, ziq::kAutoCoderGraphic8, 7},   {"GRAPHIC", 200, 10, ziq::kAutoCoderGraphic8, 9},
      {"LOSSLESS", 0, 3, ziq::kAutoCoderGraphic8, 9},    {"LOSSLESS", 300, 3, ziq::kAutoCoderGraphic24, 9},
      {"LOSSLESS", 256, 3, ziq::kAutoCoderGraphic8, 9},
  };
  for (const Case& c : cases) {
    const Picture pic = c.colours ? Colours(120, 100, c.colours)
                                  : wavenc::Synthetic(120, 100, 8, [](uint32_t x, uint32_t y) { return x + y; });
    Handle h(pic, {std::string("EncodeType=") + c.type, "Quality=" + std::to_string(c.quality)});
    ASSERT_EQ(h.status, 0u);
    uint32_t coder = 99;
    const bool graphic = std::strcmp(c.type, "GRAPHIC") == 0;
    ASSERT_EQ(graphic ? ziq::VyeRouteGraphic(h.h, &coder) : ziq::VyeRouteLossless(h.h, &coder), 0u);
    EXPECT_STREQ(kCoderNames[coder], kCoderNames[c.coder]) << c.type << " " << c.colours << " Q" << c.quality;
    EXPECT_EQ(h.h->quality, c.index) << c.type << " " << c.colours << " Q" << c.quality;
  }
}

TEST(CoderSelect, ColourCountStopsAt260AndMergesNearPaletteEntries) {
  for (uint32_t n : {1u, 100u, 256u, 260u, 261u, 5000u}) {
    Handle h(Colours(100, 100, n), {});
    ASSERT_EQ(ziq::VyeCountColors(h.h), 0u);
    EXPECT_EQ(h.h->autoRec.colorCount, n > 260 ? 260u : n) << n;
  }
  // Palette entries 2k and 2k + 1 differ in their lowest bits only.
  Picture pal = wavenc::Synthetic(64, 64, 8, [](uint32_t x, uint32_t) { return x; });
  for (uint32_t i = 0; i < 64; ++i)
    for (uint32_t c = 0; c < 3; ++c) pal.palette[4 * i + c] = static_cast<uint8_t>(4 * (i / 2) + (i & 1));
  Handle h(pal, {});
  ASSERT_EQ(ziq::VyeCountColors(h.h), 0u);
  EXPECT_EQ(h.h->autoRec.colorCount, 32u);
  EXPECT_EQ(ziq::VyeIsGreyPalette(h.h), 1u);
}

struct Decided {
  VY_STATUS status = 0;
  uint32_t coder = 99;
  int32_t index = -1;
  std::string reason;
  uint32_t colours = 0;
};

Decided Decide(const Picture& pic, const std::vector<std::string>& settings) {
  Handle h(pic, settings);
  Decided d;
  d.status = h.status;
  if (d.status == 0) d.status = ziq::VyeAutoDecide(h.h, &d.coder);
  if (h.h) {
    d.index = h.h->quality;
    d.reason = h.h->autoRec.reason;
    d.colours = h.h->autoRec.colorCount;
  }
  return d;
}

TEST(AutoDecision, FirstStageRules) {
  struct Case {
    const char* what;
    Picture pic;
    std::vector<std::string> settings;
    uint32_t coder;
    const char* reason;
    int32_t index;
  };
  const Case cases[] = {
      {"50 rows",
       wavenc::Synthetic(400, 50, 24, Noise),
       {"EncodeType=AUTO", "Quality=6"},
       ziq::kAutoCoderGraphic8,
       "Min2 Test",
       5},
      {"transparent",
       wavenc::Synthetic(200, 200, 24, Noise),
       {"EncodeType=AUTO", "TransparentColorIndex=3"},
       ziq::kAutoCoderGraphic8,
       "Tranparent Color.",
       7},
      {"40 colours",
       Colours(200, 150, 40),
       {"EncodeType=AUTO", "Quality=4"},
       ziq::kAutoCoderGraphic8,
       "Case A. (Colors=40)",
       3},
      {"1600 columns",
       wavenc::Synthetic(1600, 100, 24, Noise),
       {"EncodeType=AUTO", "Quality=9"},
       ziq::kAutoCoderGraphic24,
       "Max2 Col Test",
       2},
  };
  for (const Case& c : cases) {
    Decided d = Decide(c.pic, c.settings);
    ASSERT_EQ(d.status, 0u) << c.what;
    EXPECT_STREQ(kCoderNames[d.coder], kCoderNames[c.coder]) << c.what;
    EXPECT_EQ(d.reason, c.reason) << c.what;
    EXPECT_EQ(d.index, c.index) << c.what;
  }
}

TEST(AutoDecision, WideImagesSentToTheCtCoderTakeTheMax1Table) {
  // AutoTable column 1 sends photographs to the CT coder, which takes no
  // more than 640 columns: the second stage moves them on.
  const Picture photo = wavenc::SkimagePhoto(::testing::TempDir(), "coffee", "-resize 800x300! -type TrueColor");
  ASSERT_EQ(photo.width, 800u);
  Decided d = Decide(photo, {"EncodeType=AUTO_RETAIL", "AutoTable=1", "Quality=6"});
  ASSERT_EQ(d.status, 0u);
  EXPECT_EQ(d.reason.rfind("Max1 Test.  (Colors=260, 10*T01=", 0), 0u) << d.reason;
  EXPECT_EQ(d.coder, static_cast<uint32_t>(ziq::kAutoCoderGraphic8));
  EXPECT_EQ(d.index, 6);
}

// A 24-bit grey picture as an 8-bit picture with a grey palette.
Picture GreyPalette(const Picture& pic) {
  Picture out = pic;
  if (pic.bits != 24) return out;
  out.bits = 8;
  out.rows.clear();
  for (size_t i = 0; i < pic.rows.size(); i += 3) out.rows.push_back(pic.rows[i + 1]);
  out.palette.assign(1024, 0);
  for (uint32_t i = 0; i < 256; ++i)
    out.palette[4 * i] = out.palette[4 * i + 1] = out.palette[4 * i + 2] = static_cast<uint8_t>(i);
  return out;
}

// The decision over pictures made independently: ImageMagick drawings,
// screenshots and photographs, python3-skimage photographs.
TEST(AutoDecision, TableOverIndependentPictures) {
  struct Case {
    const char* what;
    Picture pic;
    std::vector<std::string> settings;
    const char* coder;
    const char* reasonStart;
  };
  const std::string dir = ::testing::TempDir();
  auto magick = [&](const char* name, const char* args) { return ziqtest::ImageMagickPicture(dir, name, args); };
  const Case cases[] = {
      {"logo drawing",
       magick("logo", "logo: -resize 320x240! -colors 40 -type Palette"),
       {},
       "GRAPHIC8",
       "Case A. (Colors="},
      {"text window",
       magick("window",
              "-size 320x200 xc:white -font DejaVu-Sans -pointsize 13 -fill black "
              "-annotate +8+20 'File  Edit  View  Help' -annotate +8+60 'The quick brown fox.' "
              "-fill navy -draw 'rectangle 0,170 319,199' -type TrueColor"),
       {},
       "GRAPHIC8",
       "Case "},
      {"transparent drawing",
       magick("tdraw", "logo: -resize 200x150! -colors 32 -type Palette"),
       {"TransparentColorIndex=0"},
       "GRAPHIC8",
       "Tranparent Color."},
      {"plasma photo",
       magick("plasma", "-seed 7 -size 400x300 plasma:fractal -blur 0x2 -type TrueColor"),
       {},
       "CT",
       "Case N.  (Colors=260"},
      {"grey photo",
       GreyPalette(wavenc::SkimagePhoto(::testing::TempDir(), "camera", "-resize 320x240!")),
       {},
       "CT",
       "Case B, Grayscale.  (Colors="},
      {"astronaut",
       wavenc::SkimagePhoto(::testing::TempDir(), "astronaut", "-resize 400x400! -type TrueColor"),
       {},
       "WAVELET",
       "Case "},
      {"chelsea", wavenc::SkimagePhoto(::testing::TempDir(), "chelsea", "-type TrueColor"), {}, "WAVELET", "Case "},
      {"small coffee",
       wavenc::SkimagePhoto(::testing::TempDir(), "coffee", "-resize 120x90! -type TrueColor"),
       {},
       "WAVELET",
       "Min1 Test.  (Colors=260"},
  };
  for (const Case& c : cases) {
    ASSERT_GT(c.pic.width, 0u) << c.what;
    std::vector<std::string> settings = {"EncodeType=AUTO", "Quality=5"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    Decided d = Decide(c.pic, settings);
    ASSERT_EQ(d.status, 0u) << c.what;
    EXPECT_STREQ(kCoderNames[d.coder], c.coder) << c.what << ": " << d.reason;
    EXPECT_EQ(d.reason.rfind(c.reasonStart, 0), 0u) << c.what << ": " << d.reason;
    std::printf("%-20s %-9s %s\n", c.what, kCoderNames[d.coder], d.reason.c_str());
  }
}

TEST(CoderSelect, CompressionRunsTheChosenCoder) {
  // Through VyEDoCompress: AUTO on a photograph that the tree gives to the
  // wavelet coder, PHOTO on a picture too low for the CT coder, and AUTO on
  // a drawing; the decision stays readable through the value keys.
  struct Case {
    const char* what;
    Picture pic;
    const char* type;
    uint32_t firstSegment;
    int32_t decision;
    int32_t extension;
  };
  const Case cases[] = {
      {"photograph", wavenc::SkimagePhoto(::testing::TempDir(), "chelsea", "-type TrueColor"), "AUTO",
       ZIQ_SEG_WAVELET_HEADER, ziq::kAutoCoderWavelet, 'Z'},
      {"low picture", wavenc::Synthetic(300, 100, 24, Noise), "PHOTO", ZIQ_SEG_WAVELET_HEADER, -1, 0},
      {"drawing", Colours(120, 100, 12), "AUTO", ZIQ_SEG_GRAPHIC_HEADER, ziq::kAutoCoderGraphic8, 'Z'},
  };
  for (const Case& c : cases) {
    ASSERT_GT(c.pic.width, 0u) << c.what;
    Handle h(c.pic, {std::string("EncodeType=") + c.type, "Quality=5"});
    ASSERT_EQ(h.status, 0u) << c.what;
    uint32_t size = 0;
    ASSERT_EQ(VyEDoCompress(h.h, &size), 0u) << c.what;
    wavenc::Bytes stream(size);
    ASSERT_EQ(VyEGetZIQStream(h.h, stream.data(), size), 0u);
    std::vector<wavenc::Segment> segs = wavenc::Segments(stream);
    ASSERT_FALSE(segs.empty()) << c.what;
    EXPECT_EQ(segs[0].type, c.firstSegment) << c.what;
    if (c.decision < 0) continue;
    int32_t value = -1;
    ASSERT_EQ(VyEGetValue(h.h, "AutoDecision", &value), 0u);
    EXPECT_EQ(value, c.decision) << c.what;
    ASSERT_EQ(VyEGetValue(h.h, "AutoExtension", &value), 0u);
    EXPECT_EQ(value, c.extension) << c.what;
  }
}

}  // namespace
