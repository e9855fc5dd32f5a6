// Foreign files through the decoder library itself (app/Ziqdec.dll), which
// binds the reader library beside it: the bitmaps must equal ImageMagick's
// decode of the same files, whole or fed a byte at a time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "decode_util.h"
#include "reader_util.h"

using namespace ziqtest;

namespace {

struct DecoderLibrary {
  void* module = nullptr;
  decltype(&VyInitDecompress) init = nullptr;
  decltype(&VyDecompressImageBlock) block = nullptr;
  decltype(&VyGetDecompressInfo) info = nullptr;
  decltype(&VyGetImage) image = nullptr;
  decltype(&VyGetMask) mask = nullptr;
  decltype(&VyDecompressDone) done = nullptr;
  decltype(&VyGetImageInfo) imageInfo = nullptr;
  decltype(&VyGetDecompressCaps) caps = nullptr;
  decltype(&VyGlobalFree) free = nullptr;
};

const DecoderLibrary& Decoder() {
  static DecoderLibrary lib = [] {
    DecoderLibrary l;
    l.module = dlopen((std::string(QEL_APP_DIR) + "/Ziqdec.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!l.module) return l;
    l.init = reinterpret_cast<decltype(l.init)>(dlsym(l.module, "VyInitDecompress"));
    l.block = reinterpret_cast<decltype(l.block)>(dlsym(l.module, "VyDecompressImageBlock"));
    l.info = reinterpret_cast<decltype(l.info)>(dlsym(l.module, "VyGetDecompressInfo"));
    l.image = reinterpret_cast<decltype(l.image)>(dlsym(l.module, "VyGetImage"));
    l.mask = reinterpret_cast<decltype(l.mask)>(dlsym(l.module, "VyGetMask"));
    l.done = reinterpret_cast<decltype(l.done)>(dlsym(l.module, "VyDecompressDone"));
    l.imageInfo = reinterpret_cast<decltype(l.imageInfo)>(dlsym(l.module, "VyGetImageInfo"));
    l.caps = reinterpret_cast<decltype(l.caps)>(dlsym(l.module, "VyGetDecompressCaps"));
    l.free = reinterpret_cast<decltype(l.free)>(dlsym(l.module, "VyGlobalFree"));
    return l;
  }();
  return lib;
}

// Feeds the file in pieces of `step` bytes to a decompressor made with p.
DecodeResult DecodeWith(const VyDecompressParams& p, const std::vector<uint8_t>& file, size_t step) {
  const DecoderLibrary& lib = Decoder();
  DecodeResult r;
  HGLOBAL h = nullptr;
  r.status = lib.init(&h, &p);
  if (r.status != 0) return r;
  size_t pos = 0;
  while (pos < file.size()) {
    uint32_t n = static_cast<uint32_t>(std::min(step, file.size() - pos));
    uint32_t ready = 0;
    r.status = lib.block(h, file.data() + pos, n, &ready);
    if (r.status != 0) break;
    VyDecompressInfo info{};
    info.size = sizeof(info);
    lib.info(h, &info);
    if (info.imageComplete) {
      r.complete = true;
      break;
    }
    pos += info.bytesConsumed ? info.bytesConsumed : n;
  }
  HGLOBAL dib = nullptr, mask = nullptr;
  if (lib.image(h, &dib) == 0 && dib) {
    r.image = ReadDecodedDib(dib);
    ziq::GlobalBlockFree(dib);
  }
  if (lib.mask(h, &mask) == 0 && mask) {
    r.mask = ReadDecodedDib(mask);
    r.hasMask = true;
    ziq::GlobalBlockFree(mask);
  }
  lib.done(h);
  return r;
}

DecodeResult DecodeFile(const std::vector<uint8_t>& file, uint32_t outputBits, size_t step, uint32_t flags = 0,
                        uint32_t background = 0) {
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = outputBits;
  p.flags = flags;
  p.background = background;
  return DecodeWith(p, file, step);
}

std::vector<uint8_t> DibRgb(const DecodedDib& d) {
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < d.height; ++y) {
    const uint8_t* row = d.Row(y);
    for (uint32_t x = 0; x < d.width; ++x) {
      if (d.bits == 24) {
        rgb.push_back(row[3 * x + 2]);
        rgb.push_back(row[3 * x + 1]);
        rgb.push_back(row[3 * x]);
      } else {
        const uint8_t* e = &d.table[4 * row[x]];
        rgb.push_back(e[2]);
        rgb.push_back(e[1]);
        rgb.push_back(e[0]);
      }
    }
  }
  return rgb;
}

std::string Made(const std::string& name, const std::string& args, const char* rewrite = nullptr) {
  std::string path = ::testing::TempDir() + "/bridge_" + name;
  EXPECT_TRUE(MakePicture(path, "83x41", args, rewrite)) << "ImageMagick, Python's PIL and giflib-tools are needed";
  return path;
}

// ImageMagick's GIF made interlaced, with palette index 5 transparent, by
// giflib's gifbuild.
const char kGiflibInterlaced[] =
    "gifbuild -d \"$IN\" | sed -e 's/transparent index -1/transparent index 5/' "
    "-e 's/^image top 0$/image top 0\\nimage interlaced/' | gifbuild > \"$OUT\"";

// One test a file: each starts ImageMagick, Python and giflib's tools, and
// all the files in one test came close to the time limit on a loaded
// machine; apart they also run side by side.
struct BridgeCase {
  const char* name;
  const char* args;
  const char* rewrite;
};

const BridgeCase kBridgeCases[] = {
    {"b24.bmp", "bmp3:", nullptr},
    {"b8rle.bmp", "-colors 100 -type palette -compress RLE bmp3:", nullptr},
    {"b4.bmp", "-colors 9 -type palette bmp3:", nullptr},
    {"g.gif", "-colors 77 gif:", nullptr},
    {"gi.gif", "-colors 77 -interlace GIF gif:", nullptr},
    {"b32.bmp", "-alpha set -define bmp3:alpha=true bmp3:", nullptr},
    {"b4rle.bmp", "-colors 9 -type palette bmp3:", "$PY \"$VARIANTS\" rle4 \"$IN\" \"$OUT\""},
    {"b8down.bmp", "-colors 100 -type palette -compress None bmp3:", "$PY \"$VARIANTS\" topdown \"$IN\" \"$OUT\""},
    {"b24gap.bmp", "bmp3:", "$PY \"$VARIANTS\" gap \"$IN\" \"$OUT\" 7"},
    {"glib.gif", "-colors 77 gif:", kGiflibInterlaced},
    // Frames with their own colour tables: the bitmap is the first frame.
    {"anim.gif", "\\( rose: -resize 30x12! -negate -colors 9 \\) -delay 10 gif:", kGiflibInterlaced},
};

class ForeignBridgeFiles : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(ForeignBridgeFiles, DecodesLikeImageMagick) {
  ASSERT_TRUE(Decoder().module) << dlerror();
  const BridgeCase& c = GetParam();
  std::string path = Made(c.name, c.args, c.rewrite);
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<uint8_t> expected = MagickRgb(path);
  DecodeResult whole = DecodeFile(file, 24, file.size());
  ASSERT_EQ(whole.status, 0u);
  EXPECT_TRUE(whole.complete);
  ASSERT_EQ(whole.image.width, 83u);
  ASSERT_EQ(whole.image.height, 41u);
  EXPECT_TRUE(DibRgb(whole.image) == expected);
  DecodeResult bytes = DecodeFile(file, 24, 1);
  ASSERT_EQ(bytes.status, 0u);
  EXPECT_TRUE(bytes.image.pixels == whole.image.pixels);
}

// Test names from the file names: "b8rle.bmp" -> "b8rle_bmp".
INSTANTIATE_TEST_SUITE_P(Made, ForeignBridgeFiles, ::testing::ValuesIn(kBridgeCases),
                         [](const ::testing::TestParamInfo<BridgeCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// 16-bit 5-5-5 pixels widen to the channel's five bits shifted up, the low
// three bits zero: ImageMagick's decode with those bits cleared.
TEST(ForeignBridge, SixteenBitPixelsWidenWithoutRepeatingBits) {
  ASSERT_TRUE(Decoder().module) << dlerror();
  std::string path = Made("b16.bmp", "-define bmp:subtype=RGB555 bmp:", "$PY \"$VARIANTS\" bmp3 \"$IN\" \"$OUT\"");
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<uint8_t> expected = MagickRgb(path);
  for (uint8_t& b : expected) b &= 0xF8;
  DecodeResult whole = DecodeFile(file, 24, file.size());
  ASSERT_EQ(whole.status, 0u);
  EXPECT_TRUE(DibRgb(whole.image) == expected);
}

TEST(ForeignBridge, GifKeepsItsPaletteAndMasksTransparency) {
  std::string path = Made("t.gif", "-colors 40 -fill '#ff00ff' -draw 'rectangle 0,0 9,4' -transparent '#ff00ff' gif:");
  std::vector<uint8_t> file = ReadFile(path);
  DecodeResult r = DecodeFile(file, 8, 300, VY_DECODE_MASK | VY_DECODE_BACKGROUND, 0x00FF0000);
  ASSERT_EQ(r.status, 0u);
  ASSERT_EQ(r.image.bits, 8u);
  ASSERT_TRUE(r.hasMask);
  const uint8_t* m = r.mask.Row(0);
  EXPECT_EQ(m[0] & 0x80, 0);                       // transparent corner: bit clear
  EXPECT_NE(r.mask.Row(40)[10] & 0x80, 0);         // inside the picture: bit set
  const uint8_t* e = &r.image.table[4 * r.image.Row(0)[0]];
  EXPECT_EQ(e[0], 255);  // the background colour (blue) took the transparent entry's place
  EXPECT_EQ(e[1], 0);
  EXPECT_EQ(e[2], 0);
}

// The mask clears exactly the pixels ImageMagick finds transparent, and
// with a background the bitmap equals ImageMagick's picture flattened on
// it, for ImageMagick's transparent GIF and giflib's interlaced one.
TEST(ForeignBridge, TransparentGifsMaskAndFlattenLikeImageMagick) {
  ASSERT_TRUE(Decoder().module) << dlerror();
  const struct {
    const char* name;
    const char* args;
    const char* rewrite;
  } cases[] = {
      {"tm.gif", "-colors 40 -fill '#ff00ff' -draw 'rectangle 0,0 9,4' -transparent '#ff00ff' gif:", nullptr},
      {"tl.gif", "-colors 77 gif:", kGiflibInterlaced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Made(c.name, c.args, c.rewrite);
    std::vector<uint8_t> file = ReadFile(path);
    std::vector<uint8_t> alpha = MagickRgb(path, 0, true);
    std::string flat = path + ".flat.rgb";
    ASSERT_TRUE(RunTool("/usr/bin/convert '" + path + "' -background '#0000ff' -flatten -depth 8 rgb:'" + flat + "'"));
    std::vector<uint8_t> flattened = ReadFile(flat);
    for (size_t step : {file.size(), size_t{1}}) {
      DecodeResult r = DecodeFile(file, 24, step, VY_DECODE_MASK | VY_DECODE_BACKGROUND, 0x00FF0000);
      ASSERT_EQ(r.status, 0u);
      ASSERT_TRUE(r.hasMask);
      ASSERT_EQ(r.mask.width * r.mask.height, alpha.size());
      size_t clear = 0;
      for (uint32_t y = 0; y < r.mask.height; ++y)
        for (uint32_t x = 0; x < r.mask.width; ++x) {
          const bool shown = (r.mask.Row(y)[x / 8] >> (7 - x % 8)) & 1;
          ASSERT_EQ(shown, alpha[y * r.mask.width + x] != 0) << x << "," << y;
          clear += !shown;
        }
      EXPECT_GT(clear, 0u);
      EXPECT_TRUE(DibRgb(r.image) == flattened);
    }
  }
}

TEST(ForeignBridge, ImageInfoCapsAndUnknownData) {
  std::string path = Made("i.bmp", "bmp3:");
  std::vector<uint8_t> file = ReadFile(path);
  VyImageInfo info{};
  info.size = sizeof(info);
  ASSERT_EQ(Decoder().imageInfo(file.data(), static_cast<uint32_t>(file.size()), &info), 0u);
  EXPECT_EQ(info.formatTag, VY_TAG_BMP);
  EXPECT_EQ(info.columns, 83u);
  EXPECT_EQ(info.rows, 41u);
  EXPECT_EQ(info.bitsPerPixel, 24u);
  const VyFormatCaps* caps = nullptr;
  ASSERT_EQ(Decoder().caps(&caps), 0u);
  EXPECT_EQ(caps[2].formatTag, VY_TAG_GIF);
  std::vector<uint8_t> text(300, 'x');
  EXPECT_EQ(DecodeFile(text, 24, text.size()).status, static_cast<VY_STATUS>(VYD_UNKNOWN_FORMAT));
}

}  // namespace

namespace {

TEST(ForeignBridge, JpegEqualsDjpeg) {
  for (const char* args : {"-quality 85", "-progressive"}) {
    SCOPED_TRACE(args);
    std::string name = std::string("bridge_jpeg") + (args[1] == 'p' ? "p" : "b");
    std::vector<uint8_t> file = CjpegFile(name, args);
    ASSERT_FALSE(file.empty()) << "cjpeg is needed";
    std::vector<uint8_t> expected = DjpegPixels(name);
    DecodeResult whole = DecodeFile(file, 24, file.size());
    ASSERT_EQ(whole.status, 0u);
    EXPECT_TRUE(whole.complete);
    EXPECT_TRUE(DibRgb(whole.image) == expected);
    DecodeResult bytes = DecodeFile(file, 24, 1);
    ASSERT_EQ(bytes.status, 0u);
    EXPECT_TRUE(bytes.image.pixels == whole.image.pixels);
    // With layers on, a progressive file goes out once per scan; the last
    // pass leaves the same bitmap.
    DecodeResult passes = DecodeFile(file, 24, 97, VY_DECODE_LAYERS);
    ASSERT_EQ(passes.status, 0u);
    EXPECT_TRUE(passes.image.pixels == whole.image.pixels);
  }
  std::vector<uint8_t> arith = CjpegFile("bridge_arith", "-arithmetic");
  EXPECT_EQ(DecodeFile(arith, 24, arith.size()).status, static_cast<VY_STATUS>(VYD_UNSUPPORTED_VARIANT));
}

// A large bitmap may take the memory of one freed before, and whole-row
// pictures are decoded into it without clearing it first: rows not decoded
// yet when the bitmap is taken must read as black, not as the old picture,
// the rows' padding must be zero, and the rows that follow still arrive.
// Rows come from the top (JPEG) or from the bottom (BMP); the old picture
// is wider, so its pixels lie where the new rows' padding is.
TEST(ForeignBridge, RowsNotDecodedReadAsBlackInReusedMemory) {
  const DecoderLibrary& lib = Decoder();
  ASSERT_TRUE(lib.free);
  for (const char* name : {"big.jpg", "big.bmp"}) {
    SCOPED_TRACE(name);
    const std::string path = ::testing::TempDir() + "/bridge_" + name;
    const char* args = name[4] == 'j' ? "-quality 90 jpg:" : "bmp3:";
    ASSERT_TRUE(MakePicture(path + ".old", "1700x1800", args));
    ASSERT_TRUE(MakePicture(path, "1601x1800", args));
    const std::vector<uint8_t> old = ReadFile(path + ".old");
    const std::vector<uint8_t> file = ReadFile(path);
    VyDecompressParams p{};
    p.size = sizeof(p);
    p.outputBits = 24;
    DecodeResult whole = DecodeWith(p, file, file.size());
    ASSERT_TRUE(whole.complete);
    // The old picture, its bitmap freed through the library, so that its
    // memory is kept for the next.
    uint32_t ready = 0;
    HGLOBAL h = nullptr, dib = nullptr;
    ASSERT_EQ(lib.init(&h, &p), 0u);
    lib.block(h, old.data(), static_cast<uint32_t>(old.size()), &ready);
    ASSERT_EQ(lib.image(h, &dib), 0u);
    ASSERT_TRUE(dib);
    lib.done(h);
    lib.free(dib);
    ASSERT_EQ(lib.init(&h, &p), 0u);
    // Half the file, the bitmap taken, then the rest.
    const uint32_t half = static_cast<uint32_t>(file.size() / 2);
    ASSERT_EQ(lib.block(h, file.data(), half, &ready), 0u);
    ASSERT_EQ(lib.image(h, &dib), 0u);
    ASSERT_TRUE(dib);
    DecodedDib part = ReadDecodedDib(dib);
    ASSERT_EQ(part.pixels.size(), whole.image.pixels.size());
    const size_t rowBytes = 3ull * part.width;
    const auto zero = [](uint8_t v) { return v == 0; };
    uint32_t black = 0, decoded = 0;
    for (uint32_t y = 0; y < part.height; ++y) {
      const uint8_t* row = part.Row(y);
      EXPECT_TRUE(std::all_of(row + rowBytes, row + part.Stride(), zero)) << "padding of row " << y;
      if (std::all_of(row, row + rowBytes, zero)) {
        ++black;
      } else {
        ++decoded;
        EXPECT_TRUE(std::equal(row, row + rowBytes, whole.image.Row(y))) << "row " << y;
      }
    }
    EXPECT_GT(black, 0u);
    EXPECT_GT(decoded, 0u);
    VyDecompressInfo info{};
    info.size = sizeof(info);
    lib.info(h, &info);
    size_t pos = info.bytesConsumed;
    for (int calls = 0; !info.imageComplete && calls < 100; ++calls) {
      ASSERT_EQ(lib.block(h, file.data() + pos, static_cast<uint32_t>(file.size() - pos), &ready), 0u);
      info.size = sizeof(info);
      lib.info(h, &info);
      pos += info.bytesConsumed;
    }
    EXPECT_TRUE(info.imageComplete);
    EXPECT_TRUE(ReadDecodedDib(dib).pixels == whole.image.pixels);
    lib.done(h);
    lib.free(dib);
  }
}

}  // namespace

namespace {

DecodeResult DecodeRegion(const std::vector<uint8_t>& file, uint32_t columns, uint32_t rows, size_t step) {
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = 24;
  p.regionFlags = 2 | 4;
  p.regionColumns = columns;
  p.regionRows = rows;
  return DecodeWith(p, file, step);
}

// A region request scales foreign images through the resampler: the
// bitmap has the requested size, fed whole or in pieces, and stays close to
// ImageMagick's box scaling of the same picture (bottom-up files are scaled
// from their first stored row, so they may differ from a top-down file by
// rounding only).
TEST(ForeignBridge, RegionRequestScales) {
  ASSERT_TRUE(Decoder().module) << dlerror();
  const struct {
    const char* name;
    const char* args;
  } cases[] = {{"rs_up.bmp", "bmp3:"}, {"rs_down.bmp", "-flip bmp3:"}, {"rs.gif", "-colors 200 gif:"},
               {"rs.jpg", "-quality 95 jpg:"}};
  std::vector<uint8_t> reference;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Made(c.name, c.args);
    std::vector<uint8_t> file = ReadFile(path);
    const bool topDown = std::string(c.name) == "rs_down.bmp";
    if (topDown) {
      // The flipped picture stored with a negative height reads as the
      // picture itself, rows top-down.
      ASSERT_GT(file.size(), 26u);
      const uint32_t h = file[22] | file[23] << 8 | file[24] << 16 | static_cast<uint32_t>(file[25]) << 24;
      const uint32_t neg = static_cast<uint32_t>(-static_cast<int32_t>(h));
      for (int k = 0; k < 4; ++k) file[22 + k] = static_cast<uint8_t>(neg >> (8 * k));
    } else {
      std::string scaled = path + ".scaled.bmp";
      ASSERT_TRUE(RunTool("/usr/bin/convert '" + path + "[0]' -scale 40x20! bmp3:'" + scaled + "'"));
      reference = MagickRgb(scaled);
    }
    for (size_t step : {file.size(), size_t{7}}) {
      DecodeResult r = DecodeRegion(file, 40, 20, step);
      ASSERT_EQ(r.status, 0u);
      EXPECT_TRUE(r.complete);
      ASSERT_EQ(r.image.width, 40u);
      ASSERT_EQ(r.image.height, 20u);
      std::vector<uint8_t> got = DibRgb(r.image);
      ASSERT_EQ(reference.size(), got.size());
      uint64_t diff = 0;
      for (size_t i = 0; i < got.size(); ++i) diff += static_cast<uint64_t>(std::abs(got[i] - reference[i]));
      EXPECT_LT(static_cast<double>(diff) / static_cast<double>(got.size()), 8.0);
    }
  }
}

// With layers on, an interlaced GIF goes out pass by pass, each row of a
// pass filling the rows down to the next row of its pass: before the last
// pass has begun, row 1 already shows row 0's pixels.
TEST(ForeignBridge, GifPassesFillTheWholeBitmap) {
  ASSERT_TRUE(Decoder().module) << dlerror();
  std::string path = Made("passes.gif", "-colors 64 -interlace GIF gif:");
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<uint8_t> early(file.begin(), file.begin() + static_cast<long>(file.size() * 2 / 5));
  DecodeResult pass = DecodeFile(early, 24, early.size(), VY_DECODE_LAYERS);
  ASSERT_EQ(pass.image.height, 41u);
  std::vector<uint8_t> rgb = DibRgb(pass.image);
  const size_t row = 3 * 83;
  EXPECT_TRUE(std::equal(rgb.begin(), rgb.begin() + row, rgb.begin() + row)) << "row 1 repeats row 0";
  EXPECT_TRUE(std::equal(rgb.begin() + 2 * row, rgb.begin() + 3 * row, rgb.begin() + 3 * row)) << "row 3 repeats row 2";
  // Complete, the bitmap is the picture itself, fed whole or in pieces.
  std::vector<uint8_t> expected = MagickRgb(path);
  for (size_t step : {file.size(), size_t{5}}) {
    DecodeResult whole = DecodeFile(file, 24, step, VY_DECODE_LAYERS);
    ASSERT_EQ(whole.status, 0u);
    EXPECT_TRUE(DibRgb(whole.image) == expected) << step;
  }
}

}  // namespace

namespace {

// Frame mode over an animated GIF: each frame's record carries the frame's
// place on the screen, the screen size, the loop count, the delay, the
// disposal and the background, as Python's PIL reads them from the file.
TEST(ForeignBridge, FrameRecordsMatchPil) {
  ASSERT_TRUE(Decoder().module) << dlerror();
  const std::string gif = ::testing::TempDir() + "/bridge_frames.gif", listing = gif + ".txt";
  ASSERT_TRUE(RunTool(std::string("/usr/bin/python3 '") + QEL_SOURCE_DIR + "/tests/imaging/data/gif_frames.py' '" + gif + "' > '" +
                      listing + "'"))
      << "Python's PIL is needed";
  std::vector<std::array<int64_t, 9>> pil;
  {
    const std::vector<uint8_t> text = ReadFile(listing);
    std::istringstream in(std::string(text.begin(), text.end()));
    std::array<int64_t, 9> f{};
    while (in >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> f[6] >> f[7] >> f[8]) pil.push_back(f);
  }
  ASSERT_EQ(pil.size(), 4u);
  const std::vector<uint8_t> file = ReadFile(gif);
  for (size_t step : {file.size(), size_t{5}}) {
    SCOPED_TRACE(step);
    const DecoderLibrary& lib = Decoder();
    VyDecompressParams p{};
    p.size = sizeof(p);
    p.outputBits = 24;
    p.flags = VY_DECODE_FRAMES;
    HGLOBAL h = nullptr;
    ASSERT_EQ(lib.init(&h, &p), 0u);
    std::vector<VyDecompressInfo> records;
    size_t pos = 0;
    VyDecompressInfo info{};
    for (int calls = 0; calls < 100000 && !info.imageComplete; ++calls) {
      const uint32_t n = static_cast<uint32_t>(std::min(step, file.size() - pos));
      uint32_t ready = 0;
      ASSERT_EQ(lib.block(h, file.data() + pos, n, &ready), 0u);
      info = {};
      info.size = sizeof(info);
      lib.info(h, &info);
      pos += info.bytesConsumed;
      if (info.frameComplete) records.push_back(info);
    }
    lib.done(h);
    ASSERT_EQ(records.size(), pil.size());
    for (size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i);
      const VyDecompressInfo& r = records[i];
      EXPECT_EQ(r.frameLeft, pil[i][0]);
      EXPECT_EQ(r.frameTop, pil[i][1]);
      EXPECT_EQ(r.frameRight, pil[i][2]);
      EXPECT_EQ(r.frameBottom, pil[i][3]);
      EXPECT_EQ(r.frameValue, pil[i][4]);
      EXPECT_EQ(r.frameModeBits, pil[i][5]);
      EXPECT_EQ(r.screenFlag, 1u);
      EXPECT_EQ(r.screenValue, pil[i][6]);
      EXPECT_EQ(r.screenColumns, pil[i][7]);
      EXPECT_EQ(r.screenRows, pil[i][8]);
      // Background index 4 of the global colour table: 250, 250, 0.
      EXPECT_EQ(r.backgroundPresent, 1u);
      EXPECT_EQ(r.background[0], 250);
      EXPECT_EQ(r.background[1], 250);
      EXPECT_EQ(r.background[2], 0);
    }
  }
}

}  // namespace
