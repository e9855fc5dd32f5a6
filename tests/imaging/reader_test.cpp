// The reader library against files made by ImageMagick, giflib's tools,
// Python's PIL and the bitmap variant script, and decoded by ImageMagick,
// fed whole and one byte at a time, and hand-made files for the edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reader_util.h"

using namespace ziqtest;

namespace {

struct MadeFile {
  const char* name;
  const char* args;  // ImageMagick arguments after the source picture
  uint32_t tag, bits;
  const char* rewrite = nullptr;  // a command that rewrites the made file $IN as $OUT
  bool transparent = false;
};

// A gifbuild description of an ImageMagick GIF, made interlaced with
// palette index 7 transparent, and built again by giflib's encoder.
#define GIFLIB_INTERLACED_TRANSPARENT                                                  \
  "gifbuild -d \"$IN\" | sed -e 's/transparent index -1/transparent index 7/' "       \
  "-e 's/^image top 0$/image top 0\\nimage interlaced/' | gifbuild > \"$OUT\""

const MadeFile kMadeFiles[] = {
    {"bmp24.bmp", "bmp3:", VY_TAG_BMP, 24},
    {"bmp8.bmp", "-colors 200 -type palette -compress None bmp3:", VY_TAG_BMP, 8},
    {"bmp4.bmp", "-colors 14 -type palette bmp3:", VY_TAG_BMP, 4},
    {"bmp1.bmp", "-monochrome -type bilevel bmp3:", VY_TAG_BMP, 1},
    {"bmp8rle.bmp", "-colors 200 -type palette -compress RLE bmp3:", VY_TAG_BMP, 8},
    {"bmpos2.bmp", "-colors 200 -type palette bmp2:", VY_TAG_BMP, 8},
    {"plain.gif", "-colors 100 gif:", VY_TAG_GIF, 8},
    {"small.gif", "-colors 3 gif:", VY_TAG_GIF, 8},
    {"interlaced.gif", "-colors 200 -interlace GIF gif:", VY_TAG_GIF, 8},
    // ImageMagick writes 16-bit pixels only with bit fields; its 5-5-5 file
    // is given the plain 40-byte header.
    {"bmp16.bmp", "-define bmp:subtype=RGB555 bmp:", VY_TAG_BMP, 16, "$PY \"$VARIANTS\" bmp3 \"$IN\" \"$OUT\""},
    {"bmp32.bmp", "-alpha set -channel A -evaluate set 60% +channel -define bmp3:alpha=true bmp3:", VY_TAG_BMP, 32},
    {"bmp32pil.bmp", "png:", VY_TAG_BMP, 32,
     "$PY -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert(\"RGBA\").save(sys.argv[2], \"BMP\")' "
     "\"$IN\" \"$OUT\""},
    {"bmp4rle.bmp", "-colors 14 -type palette bmp3:", VY_TAG_BMP, 4, "$PY \"$VARIANTS\" rle4 \"$IN\" \"$OUT\""},
    {"bmptopdown.bmp", "bmp3:", VY_TAG_BMP, 24, "$PY \"$VARIANTS\" topdown \"$IN\" \"$OUT\""},
    {"bmpgap.bmp", "-colors 200 -type palette -compress None bmp3:", VY_TAG_BMP, 8, "$PY \"$VARIANTS\" gap \"$IN\" \"$OUT\" 10"},
    {"transparent.gif", "-colors 40 -fill '#ff00ff' -draw 'rectangle 0,0 9,4' -transparent '#ff00ff' gif:",
     VY_TAG_GIF, 8, nullptr, true},
    {"giflib.gif", "-colors 100 gif:", VY_TAG_GIF, 8, GIFLIB_INTERLACED_TRANSPARENT, true},
    // PIL's own encoder, interlaced by default, with index 2 transparent.
    {"pil.gif", "png:", VY_TAG_GIF, 8,
     "$PY -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert(\"P\", palette=Image.ADAPTIVE, "
     "colors=50).save(sys.argv[2], transparency=2)' \"$IN\" \"$OUT\"",
     true},
};

std::string MakeFile(const MadeFile& m) {
  std::string path = ::testing::TempDir() + "/reader_" + m.name;
  EXPECT_TRUE(MakePicture(path, "61x37", m.args, m.rewrite)) << "ImageMagick, Python's PIL and giflib-tools are needed";
  return path;
}

// One test a file: each starts ImageMagick, Python and giflib's tools a few
// times, and all the files in one test came close to the time limit on a
// loaded machine; apart they also run side by side.
class ReaderMadeFiles : public ::testing::TestWithParam<MadeFile> {};

TEST_P(ReaderMadeFiles, EqualImageMagickWholeAndByteAtATime) {
  const MadeFile& m = GetParam();
  std::string path = MakeFile(m);
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<uint8_t> expected = MagickRgb(path);
  ASSERT_FALSE(expected.empty());
  ReadResult whole = ReadImage(file, file.size());
  ASSERT_EQ(whole.status, 0u);
  EXPECT_EQ(whole.info.formatTag, m.tag);
  EXPECT_EQ(whole.info.bits, m.bits);
  EXPECT_EQ(whole.info.columns, 61u);
  EXPECT_EQ(whole.info.rows, 37u);
  EXPECT_EQ(whole.rowsDelivered, 37u);
  EXPECT_TRUE(whole.rgb == expected);
  // The transparent index marks exactly the pixels ImageMagick leaves clear.
  EXPECT_EQ(whole.info.transparent, m.transparent ? 1u : 0u);
  if (m.transparent) {
    std::vector<uint8_t> alpha = MagickRgb(path, 0, true);
    ASSERT_EQ(alpha.size(), whole.raw.size());
    for (size_t i = 0; i < alpha.size(); ++i)
      ASSERT_EQ(alpha[i] == 0, whole.raw[i] == whole.info.transparentIndex) << i;
  }
  ReadResult bytes = ReadImage(file, 1);
  ASSERT_EQ(bytes.status, 0u);
  EXPECT_TRUE(bytes.raw == whole.raw);
  EXPECT_EQ(bytes.order, whole.order);
}

// Test names from the file names: "bmp8rle.bmp" -> "bmp8rle_bmp".
INSTANTIATE_TEST_SUITE_P(Made, ReaderMadeFiles, ::testing::ValuesIn(kMadeFiles),
                         [](const ::testing::TestParamInfo<MadeFile>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// Noise fills the 4,096-entry code table several times over; the three
// encoders differ in when they send the clear code once it is full.
TEST(ReaderGif, FullCodeTablesFromThreeEncodersEqualImageMagick) {
  std::string noise = ::testing::TempDir() + "/reader_noise.gif";
  ASSERT_TRUE(RunTool("/usr/bin/convert -size 150x100 xc: -seed 7 +noise Random -colors 256 '" + noise + "'"));
  const struct {
    const char* name;
    const char* command;  // rewrites $IN as $OUT, empty for ImageMagick's file itself
  } cases[] = {
      {"noise.gif", ""},
      {"noise_giflib.gif", "gifbuild -d \"$IN\" | gifbuild > \"$OUT\""},
      {"noise_pil.gif", "$PY -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])' "
                        "\"$IN\" \"$OUT\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = ::testing::TempDir() + "/reader_" + c.name;
    if (*c.command)
      ASSERT_TRUE(RunTool("IN='" + noise + "' OUT='" + path + "' PY=/usr/bin/python3 && " + c.command));
    else
      path = noise;
    std::vector<uint8_t> file = ReadFile(path);
    std::vector<uint8_t> expected = MagickRgb(path);
    ASSERT_EQ(expected.size(), 150u * 100 * 3);
    for (size_t step : {file.size(), size_t{61}}) {
      ReadResult r = ReadImage(file, step);
      ASSERT_EQ(r.status, 0u) << step;
      EXPECT_EQ(r.rowsDelivered, 100u);
      EXPECT_TRUE(r.rgb == expected) << step;
    }
  }
}

// Frames of different sizes, each with its own colour table, as ImageMagick
// writes them and as giflib's encoder writes them again interlaced.
TEST(ReaderFiles, AnimatedGifFramesEqualImageMagick) {
  const struct {
    const char* name;
    const char* rewrite;
  } cases[] = {
      {"frames.gif", nullptr},
      {"frames_giflib.gif",
       "gifbuild -d \"$IN\" | sed -e 's/^image top 0$/image top 0\\nimage interlaced/' | gifbuild > \"$OUT\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = ::testing::TempDir() + "/reader_" + c.name;
    ASSERT_TRUE(MakePicture(path, "20x10",
                            "\\( rose: -resize 30x12! -negate -colors 9 \\) \\( rose: -resize 17x9! -colors 4 -flop \\) "
                            "-delay 10 gif:",
                            c.rewrite));
    std::vector<uint8_t> file = ReadFile(path);
    std::vector<std::vector<uint8_t>> expected;
    for (int f = 0; f < 3; ++f) expected.push_back(MagickRgb(path, f));
    for (size_t step : {file.size(), size_t{1}}) {
      ReadResult r = ReadImage(file, step);
      ASSERT_EQ(r.status, 0u);
      EXPECT_EQ(r.frames, 3u);
      EXPECT_TRUE(r.frameRgb == expected) << step;
    }
  }
}

TEST(ReaderFiles, InterlacedGifTopDownOrPassByPass) {
  std::string path = MakeFile(kMadeFiles[8]);
  std::vector<uint8_t> file = ReadFile(path);
  ReadResult topDown = ReadImage(file, 700);
  ASSERT_EQ(topDown.status, 0u);
  for (uint32_t i = 0; i < topDown.order.size(); ++i) ASSERT_EQ(topDown.order[i], i);
  ReadResult passes = ReadImage(file, 700, 1);
  ASSERT_EQ(passes.status, 0u);
  EXPECT_EQ(passes.info.passCount, 4u);
  ASSERT_EQ(passes.order.size(), 37u);
  EXPECT_EQ(passes.order[0], 0u);
  EXPECT_EQ(passes.order[1], 8u);
  EXPECT_EQ(passes.order[5], 4u);
  EXPECT_TRUE(passes.raw == topDown.raw);
}

TEST(ReaderFiles, AnimatedGifFramesAndLoopCount) {
  std::string path = ::testing::TempDir() + "/reader_anim.gif";
  ASSERT_TRUE(RunTool("/usr/bin/convert -delay 25 -loop 3 rose: -resize 20x10! \\( rose: -resize 30x12! -negate \\) "
                      "-interlace GIF '" + path + "'"));
  std::vector<uint8_t> file = ReadFile(path);
  // The count as the application block stores it, right after "NETSCAPE2.0", 3, 1.
  std::string text(file.begin(), file.end());
  size_t at = text.find("NETSCAPE2.0");
  ASSERT_NE(at, std::string::npos);
  uint32_t netscapeCount = file[at + 13] | file[at + 14] << 8;
  ASSERT_NE(netscapeCount, 0u);
  for (size_t step : {file.size(), size_t{1}}) {
    ReadResult r = ReadImage(file, step);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.frames, 2u);
    EXPECT_EQ(r.rowsDelivered, 10u + 12u);
    EXPECT_EQ(r.info.loopFlag, 1u);
    EXPECT_EQ(r.info.loopCount, netscapeCount);
    EXPECT_EQ(r.info.delayMs, 250u);
    EXPECT_EQ(r.info.screenColumns, 20u);  // the logical screen; only the first frame raises it
  }
}

// A bitmap of w x h 8-bit pixels (value x + 10 y), optionally top-down, with
// a gap between the colour table and the bits.
std::vector<uint8_t> MakeBmp8(uint32_t w, uint32_t h, bool topDown, uint32_t gap, bool fileHeader = true) {
  uint32_t stride = (w + 3) & ~3u;
  std::vector<uint8_t> f;
  auto u16 = [&](uint32_t v) { f.push_back(v & 255); f.push_back(v >> 8 & 255); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  uint32_t bitsAt = 14 + 40 + 1024 + gap;
  if (fileHeader) {
    f.push_back('B');
    f.push_back('M');
    u32(bitsAt + stride * h);
    u32(0);
    u32(bitsAt);
  }
  u32(40); u32(w); u32(topDown ? static_cast<uint32_t>(-static_cast<int32_t>(h)) : h);
  u16(1); u16(8); u32(0); u32(0); u32(0); u32(0); u32(256); u32(0);
  for (uint32_t i = 0; i < 256; ++i) { f.push_back(i); f.push_back(255 - i); f.push_back(i / 2); f.push_back(0); }
  f.insert(f.end(), gap, 0xEE);
  for (uint32_t r = 0; r < h; ++r) {
    uint32_t y = topDown ? r : h - 1 - r;
    for (uint32_t x = 0; x < stride; ++x) f.push_back(x < w ? static_cast<uint8_t>(x + 10 * y) : 0);
  }
  return f;
}

TEST(ReaderBmp, TopDownGapsAndHeaderlessReadAlike) {
  ReadResult ref = ReadImage(MakeBmp8(7, 5, false, 0), 1 << 20);
  ASSERT_EQ(ref.status, 0u);
  EXPECT_EQ(ref.info.bottomUp, 1u);
  EXPECT_EQ(ref.order.front(), 4u);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 7; ++x) ASSERT_EQ(ref.raw[y * 7 + x], x + 10 * y);
  ReadResult topDown = ReadImage(MakeBmp8(7, 5, true, 0), 1 << 20);
  ASSERT_EQ(topDown.status, 0u);
  EXPECT_EQ(topDown.info.bottomUp, 0u);
  EXPECT_EQ(topDown.order.front(), 0u);
  EXPECT_TRUE(topDown.raw == ref.raw);
  ReadResult gap = ReadImage(MakeBmp8(7, 5, false, 6), 3);
  ASSERT_EQ(gap.status, 0u);
  EXPECT_TRUE(gap.raw == ref.raw);
  ReadResult bare = ReadImage(MakeBmp8(7, 5, false, 0, false), 1 << 20);
  ASSERT_EQ(bare.status, 0u);
  EXPECT_TRUE(bare.raw == ref.raw);
}

std::vector<uint8_t> Rle8(uint32_t w, uint32_t h, std::vector<uint8_t> codes) {
  std::vector<uint8_t> f = MakeBmp8(w, h, false, 0);
  f.resize(14 + 40 + 1024);
  f[14 + 16] = 1;  // RLE8
  f.insert(f.end(), codes.begin(), codes.end());
  return f;
}

TEST(ReaderBmp, RunLengthCases) {
  // Row of 4: a run longer than the row, end of line, an absolute stretch
  // of 3 with its pad byte, end of bitmap after 2 of 10 rows.
  ReadResult r = ReadImage(Rle8(4, 10, {6, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}), 1 << 20);
  ASSERT_EQ(r.status, 0u);
  EXPECT_EQ(r.rowsDelivered, 2u);
  EXPECT_EQ(r.raw[9 * 4 + 0], 9);
  EXPECT_EQ(r.raw[9 * 4 + 3], 9);
  EXPECT_EQ(r.raw[8 * 4 + 0], 1);
  EXPECT_EQ(r.raw[8 * 4 + 2], 3);
  EXPECT_EQ(r.raw[8 * 4 + 3], 9);  // unset pixels keep the previous row's value
  // RLE4: a run of 3 from 0xAB, then an absolute stretch C D E of which
  // the row (5 wide) keeps C D.
  std::vector<uint8_t> rle4 = Rle8(5, 1, {3, 0xAB, 0, 3, 0xCD, 0xE0, 0, 1});
  rle4[14 + 14] = 4;
  rle4[14 + 16] = 2;
  ReadResult r4 = ReadImage(rle4, 1);
  ASSERT_EQ(r4.status, 0u);
  ASSERT_EQ(r4.raw.size(), 3u);
  EXPECT_EQ(r4.raw[0], 0xAB);
  EXPECT_EQ(r4.raw[1], 0xAC);
  EXPECT_EQ(r4.raw[2] & 0xF0, 0xD0);
  // A delta escape is refused as damaged data.
  EXPECT_EQ(ReadImage(Rle8(4, 2, {0, 2, 1, 1}), 1 << 20).status, VYFIR_BAD_DATA);
}

TEST(ReaderBmp, DamagedHeadersAreRefused) {
  std::vector<uint8_t> f = MakeBmp8(7, 5, false, 0);
  std::vector<uint8_t> huge = f;
  huge[18] = 0xFF; huge[19] = 0xFF; huge[20] = 0xFF; huge[21] = 0x7F;  // 2^31 - 1 columns
  EXPECT_EQ(ReadImage(huge, 1 << 20).status, VYFIR_UNKNOWN);
  std::vector<uint8_t> depth = f;
  depth[28] = 7;
  EXPECT_EQ(ReadImage(depth, 1 << 20).status, VYFIR_UNKNOWN);
  std::vector<uint8_t> cut(f.begin(), f.begin() + 1100);
  EXPECT_EQ(ReadImage(cut, 1 << 20).status, VYFIR_NEED_DATA);
}

// The reader's allocations through an environment that keeps the peak of
// the bytes held at once.
struct CountingEnvironment {
  static inline size_t held = 0, peak = 0;
  static void* Alloc(uint32_t size) {
    auto* p = static_cast<size_t*>(std::malloc(size + sizeof(size_t)));
    if (!p) return nullptr;
    *p = size;
    held += size;
    peak = std::max(peak, held);
    return p + 1;
  }
  static void Free(void* block) {
    if (!block) return;
    size_t* p = static_cast<size_t*>(block) - 1;
    held -= *p;
    std::free(p);
  }
  CountingEnvironment() {
    held = peak = 0;
    VyEnvironment env{sizeof(VyEnvironment), Alloc, Free};
    VySetEnvironment(&env);
  }
  ~CountingEnvironment() {
    VyEnvironment env{sizeof(VyEnvironment), StdAllocForTests, StdFreeForTests};
    VySetEnvironment(&env);
  }
};

// A run-length bitmap of a few kilobytes whose header promises rows of
// tens of megabytes, coded as bare end-of-line codes. With the sizes in its
// header it is refused at once; without them the reader stops at the first
// row that its codes cannot back. Either way it holds little memory.
TEST(ReaderBmp, RunLengthWorkIsBoundedByTheFile) {
  const uint32_t columns = 60000000, rows = 2000;
  std::vector<uint8_t> codes;
  for (uint32_t r = 0; r < rows; ++r) codes.insert(codes.end(), {0, 0});
  std::vector<uint8_t> withSizes = Rle8(4, rows, codes);
  auto put32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put32(withSizes, 2, static_cast<uint32_t>(withSizes.size()));
  put32(withSizes, 14 + 4, columns);
  put32(withSizes, 14 + 20, static_cast<uint32_t>(codes.size()));
  std::vector<uint8_t> bare(withSizes.begin() + 14, withSizes.end());  // no file header
  put32(bare, 20, 0);                                                      // no image size
  const struct {
    const char* name;
    const std::vector<uint8_t>& file;
    uint32_t status;
  } cases[] = {{"sizes in the header", withSizes, VYFIR_UNKNOWN}, {"no sizes", bare, VYFIR_BAD_DATA}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingEnvironment env;
    // (ReadImage would make room for the whole promised picture.)
    VyfirOpenParams open{sizeof(VyfirOpenParams), 0, VY_TAG_AUTO};
    VyfirInfo info{};
    info.size = sizeof(info);
    VyfirHandle h = nullptr;
    uint32_t consumed = 0, status = VyfirCreate(&h, &open, &info, c.file.data(), c.file.size(), &consumed), rowsOut = 0;
    for (size_t pos = consumed, calls = 0; status == 0 && calls < 10000; ++calls) {
      VyfirInfo row{};
      row.size = sizeof(row);
      status = VyfirInput(h, &row, c.file.data() + pos, static_cast<uint32_t>(std::min<size_t>(4096, c.file.size() - pos)));
      pos += row.consumed;
      rowsOut += row.rowPresent;
    }
    VyfirDestroy(h);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(rowsOut, 0u);
    EXPECT_LT(CountingEnvironment::peak, 1u << 20);
    EXPECT_EQ(CountingEnvironment::held, 0u);
  }
  // A row that its codes fill is read as before: 300 columns in two runs.
  std::vector<uint8_t> full = Rle8(300, 2, {255, 7, 45, 8, 0, 0, 255, 9, 45, 10, 0, 1});
  ReadResult ok = ReadImage(full, 1 << 20);
  ASSERT_EQ(ok.status, 0u);
  EXPECT_EQ(ok.rowsDelivered, 2u);
  EXPECT_EQ(ok.raw[300 + 299], 8);
  EXPECT_EQ(ok.raw[0], 9);
}

TEST(ReaderExports, CreateStatusesAndCaps) {
  std::vector<uint8_t> bmp = MakeBmp8(7, 5, false, 0);
  VyfirOpenParams open{sizeof(VyfirOpenParams), 0, VY_TAG_AUTO};
  VyfirInfo info{};
  info.size = 60;
  VyfirHandle h = reinterpret_cast<VyfirHandle>(1);
  uint32_t consumed = 0;
  EXPECT_EQ(VyfirCreate(&h, &open, &info, bmp.data(), bmp.size(), &consumed), VYFIR_BAD_PARAM);
  EXPECT_EQ(h, nullptr);
  info.size = sizeof(info);
  const char text[] = "This is plain text and no picture at all, long enough for every reader to look at it.";
  EXPECT_EQ(VyfirGetInfo(&info, reinterpret_cast<const uint8_t*>(text), sizeof(text)), VYFIR_UNKNOWN);
  open.formatTag = VY_TAG_GIF;
  EXPECT_EQ(VyfirCreate(&h, &open, &info, bmp.data(), bmp.size(), &consumed), VYFIR_UNKNOWN);
  const uint8_t gif88[] = {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
  EXPECT_EQ(VyfirGetInfo(&info, gif88, sizeof(gif88)), VYFIR_UNSUPPORTED);
  const uint8_t empty[] = {'g', 'i', 'f', '8', '9', 'A', 1, 0, 1, 0, 0, 0, 0, 0};
  ReadResult none = ReadImage(std::vector<uint8_t>(empty, empty + sizeof(empty)), 64);
  EXPECT_EQ(none.status, 0u);
  EXPECT_EQ(none.rowsDelivered, 0u);
  info.size = sizeof(info);
  ASSERT_EQ(VyfirGetInfo(&info, bmp.data(), bmp.size()), 0u);
  EXPECT_EQ(info.formatTag, VY_TAG_BMP);
  EXPECT_EQ(info.paletteCount, 256u);
  const VyFormatCaps* caps = nullptr;
  ASSERT_EQ(VyfirGetReaderCaps(&caps), 0u);
  EXPECT_EQ(caps[0].formatTag, VY_TAG_ZIQ);
  EXPECT_STREQ(caps[3].extension, ".bmp");
  EXPECT_EQ(caps[4].size, 0u);
}

TEST(ReaderGif, DamagedCodeStreamsEndWithAStatus) {
  std::string path = MakeFile(kMadeFiles[6]);
  std::vector<uint8_t> file = ReadFile(path);
  for (uint32_t seed = 1; seed < 40; ++seed) {
    std::vector<uint8_t> bad = file;
    std::vector<uint8_t> noise = RandomBytes(8, seed);
    for (int i = 0; i < 4; ++i) bad[(noise[2 * i] * 131u + noise[2 * i + 1] * 7u + seed * 97u) % bad.size()] ^= noise[i] | 1;
    ReadResult r = ReadImage(bad, 97);
    (void)r;
  }
  std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() / 2);
  EXPECT_EQ(ReadImage(cut, 50).status, VYFIR_NEED_DATA);
}

}  // namespace

namespace {

TEST(ReaderJpeg, EqualsDjpegWholeAndByteAtATime) {
  const struct {
    const char* name;
    const char* args;
    uint32_t bits;
  } cases[] = {
      {"base", "-quality 80", 24}, {"prog", "-progressive -quality 70", 24},
      {"grey", "-grayscale -quality 90", 8}, {"restart", "-restart 1 -sample 1x1", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = CjpegFile(std::string("reader_") + c.name, c.args);
    ASSERT_FALSE(file.empty()) << "cjpeg is needed";
    std::vector<uint8_t> expected = DjpegPixels(std::string("reader_") + c.name);
    ReadResult whole = ReadImage(file, file.size());
    ASSERT_EQ(whole.status, 0u);
    EXPECT_EQ(whole.info.formatTag, VY_TAG_JPEG);
    EXPECT_EQ(whole.info.bits, c.bits);
    EXPECT_EQ(whole.info.rowStep, 1u);
    if (c.bits == 8) {
      EXPECT_EQ(whole.info.paletteCount, 256u);
      EXPECT_TRUE(whole.raw == expected);
    } else {
      EXPECT_TRUE(whole.rgb == expected);
    }
    ReadResult bytes = ReadImage(file, 1);
    ASSERT_EQ(bytes.status, 0u);
    EXPECT_TRUE(bytes.raw == whole.raw);
  }
}

TEST(ReaderJpeg, ShortArithmeticAndDamagedFiles) {
  std::vector<uint8_t> prog = CjpegFile("reader_prog2", "-progressive");
  ASSERT_GT(prog.size(), 400u);
  VyfirOpenParams open{sizeof(VyfirOpenParams), 0, VY_TAG_AUTO};
  VyfirInfo info{};
  info.size = sizeof(info);
  VyfirHandle h = nullptr;
  uint32_t consumed = 0;
  EXPECT_EQ(VyfirCreate(&h, &open, &info, prog.data(), 100, &consumed), VYFIR_NEED_DATA);
  EXPECT_EQ(info.formatTag, 0u);
  EXPECT_EQ(VyfirCreate(&h, &open, &info, prog.data(), 200, &consumed), VYFIR_NEED_DATA);
  EXPECT_EQ(info.formatTag, VY_TAG_JPEG);
  std::vector<uint8_t> arith = CjpegFile("reader_arith", "-arithmetic");
  ASSERT_FALSE(arith.empty());
  EXPECT_EQ(ReadImage(arith, arith.size()).status, VYFIR_UNSUPPORTED);
  // A large comment before the frame: the library suspends inside it until
  // all of it has arrived.
  std::vector<uint8_t> base = CjpegFile("reader_comment", "-quality 75");
  std::vector<uint8_t> big(base.begin(), base.begin() + 2);
  const uint32_t comment = 20000;
  big.push_back(0xFF);
  big.push_back(0xFE);
  big.push_back(static_cast<uint8_t>((comment + 2) >> 8));
  big.push_back(static_cast<uint8_t>((comment + 2) & 255));
  big.insert(big.end(), comment, 'c');
  big.insert(big.end(), base.begin() + 2, base.end());
  ReadResult withComment = ReadImage(big, 777);
  ASSERT_EQ(withComment.status, 0u);
  EXPECT_TRUE(withComment.raw == ReadImage(base, base.size()).raw);
  for (uint32_t seed = 1; seed < 30; ++seed) {
    std::vector<uint8_t> bad = base;
    std::vector<uint8_t> noise = RandomBytes(6, seed);
    for (int i = 0; i < 3; ++i) bad[(noise[2 * i] * 257u + noise[2 * i + 1] + seed * 31u) % bad.size()] ^= 0x5A;
    (void)ReadImage(bad, 64);
  }
  std::vector<uint8_t> cut(base.begin(), base.begin() + base.size() / 2);
  EXPECT_EQ(ReadImage(cut, 100).status, VYFIR_NEED_DATA);
}

}  // namespace

namespace {

// Shown pass by pass, a progressive JPEG delivers the whole image once per
// scan, each time sharper; the last pass equals djpeg's decode, however
// the file is fed.
TEST(ReaderJpeg, ProgressiveFlagShowsEveryScan) {
  std::vector<uint8_t> file = CjpegFile("reader_passes", "-progressive -quality 80");
  ASSERT_FALSE(file.empty()) << "cjpeg is needed";
  std::vector<uint8_t> expected = DjpegPixels("reader_passes");
  // Fed whole, the newest scan is already the last one: one pass.
  for (size_t step : {file.size(), size_t{97}}) {
    ReadResult r = ReadImage(file, step, 1);
    ASSERT_EQ(r.status, 0u) << step;
    if (step == file.size())
      EXPECT_EQ(r.rowsDelivered, r.info.rows);
    else
      EXPECT_GE(r.rowsDelivered, 2 * r.info.rows);
    EXPECT_EQ(r.rowsDelivered % r.info.rows, 0u) << step;
    EXPECT_TRUE(r.rgb == expected) << step;
  }
  // A baseline file has one pass whatever the flag.
  std::vector<uint8_t> base = CjpegFile("reader_passes_base", "-quality 80");
  ReadResult b = ReadImage(base, base.size(), 1);
  ASSERT_EQ(b.status, 0u);
  EXPECT_EQ(b.rowsDelivered, b.info.rows);
}

}  // namespace

namespace {

// A caller's bitmap laid out bottom-up with padded rows, given to a reader
// as its row target: what the reader wrote there and how it reported it.
struct TargetBitmap {
  uint32_t rows = 0, rowBytes = 0, stride = 0;
  std::vector<uint8_t> bytes;
  bool refuse = false;
  uint32_t asked = 0;
  std::vector<std::pair<uint32_t, uint32_t>> written;  // first, count

  static uint8_t* Rows(void* user, int32_t* stride) {
    auto* t = static_cast<TargetBitmap*>(user);
    ++t->asked;
    if (t->refuse) return nullptr;
    *stride = -static_cast<int32_t>(t->stride);
    return t->bytes.data() + static_cast<size_t>(t->rows - 1) * t->stride;
  }
  static void Written(void* user, uint32_t first, uint32_t count) {
    static_cast<TargetBitmap*>(user)->written.emplace_back(first, count);
  }
  // Row r from the top, as the queue would have handed it out.
  std::vector<uint8_t> Row(uint32_t r) const {
    const uint8_t* p = bytes.data() + static_cast<size_t>(rows - 1 - r) * stride;
    return std::vector<uint8_t>(p, p + rowBytes);
  }
};

// Colour JPEG delivered whole is written in place, several rows a call,
// top-down, each row once, exactly the queue's bytes and nothing past a
// row's end; a target that refuses leaves the rows in the queue. Grey or
// pass-by-pass JPEG and the other formats are refused.
TEST(ReaderJpeg, RowTargetTakesRowsInPlace) {
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t progressive;
    bool refuseRows;
    uint32_t expect;  // VyfirSetRowTarget's status
  } cases[] = {
      {"base", CjpegFile("target_base", "-quality 80"), 0, false, 0},
      {"prog", CjpegFile("target_prog", "-progressive -quality 70"), 0, false, 0},
      {"refused rows", CjpegFile("target_base", "-quality 80"), 0, true, 0},
      {"prog by pass", CjpegFile("target_prog", "-progressive -quality 70"), 1, false, VYFIR_UNSUPPORTED},
      {"grey", CjpegFile("target_grey", "-grayscale"), 0, false, VYFIR_UNSUPPORTED},
      {"gif", ReadFile(MakeFile(kMadeFiles[6])), 0, false, VYFIR_UNSUPPORTED},
      {"bmp", ReadFile(MakeFile(kMadeFiles[0])), 0, false, VYFIR_UNSUPPORTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty()) << "cjpeg and ImageMagick are needed";
    const ReadResult queued = ReadImage(c.file, c.file.size());
    ASSERT_EQ(queued.status, 0u);
    VyfirOpenParams open{sizeof(VyfirOpenParams), c.progressive, VY_TAG_AUTO};
    VyfirInfo info{};
    info.size = sizeof(info);
    VyfirHandle h = nullptr;
    uint32_t consumed = 0;
    ASSERT_EQ(VyfirCreate(&h, &open, &info, c.file.data(), static_cast<uint32_t>(c.file.size()), &consumed), 0u);
    TargetBitmap t;
    t.rows = info.rows;
    t.rowBytes = (info.columns * info.bits + 7) / 8;
    t.stride = t.rowBytes + 5;
    t.bytes.assign(static_cast<size_t>(t.rows) * t.stride, 0xEE);
    t.refuse = c.refuseRows;
    const VyfirRowTarget target{sizeof(VyfirRowTarget), TargetBitmap::Rows, TargetBitmap::Written, &t};
    ASSERT_EQ(VyfirSetRowTarget(h, &target), c.expect);
    // The rest of the file in pieces of 97 bytes.
    size_t pos = consumed;
    uint32_t st = 0, handedOut = 0;
    for (int guard = 0; guard < 100000 && st != VYFIR_IMAGE_DONE; ++guard) {
      VyfirInfo row{};
      row.size = sizeof(row);
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(97, c.file.size() - pos));
      st = VyfirInput(h, &row, c.file.data() + pos, n);
      ASSERT_TRUE(st == 0 || st == VYFIR_IMAGE_DONE || st == VYFIR_FRAME_DONE || st == VYFIR_NEED_DATA) << std::hex << st;
      pos += row.consumed;
      if (st == 0 && row.rowPresent) ++handedOut;
    }
    VyfirDestroy(h);
    ASSERT_EQ(st, VYFIR_IMAGE_DONE);
    if (c.expect != 0 || c.refuseRows) {
      EXPECT_EQ(handedOut, queued.rowsDelivered);
      EXPECT_TRUE(t.written.empty());
      EXPECT_EQ(t.asked, c.refuseRows ? 1u : 0u);
      continue;
    }
    EXPECT_EQ(handedOut, 0u);
    EXPECT_EQ(t.asked, 1u);
    uint32_t next = 0;
    bool several = false;
    for (const auto& w : t.written) {
      EXPECT_EQ(w.first, next);
      next = w.first + w.second;
      several |= w.second > 1;
    }
    EXPECT_EQ(next, t.rows);
    EXPECT_TRUE(several);
    for (uint32_t r = 0; r < t.rows; ++r) {
      const std::vector<uint8_t> want(queued.raw.begin() + static_cast<size_t>(r) * t.rowBytes,
                                      queued.raw.begin() + static_cast<size_t>(r + 1) * t.rowBytes);
      ASSERT_TRUE(t.Row(r) == want) << r;
      const uint8_t* pad = t.bytes.data() + static_cast<size_t>(t.rows - 1 - r) * t.stride + t.rowBytes;
      ASSERT_TRUE(std::all_of(pad, pad + 5, [](uint8_t b) { return b == 0xEE; })) << r;
    }
  }
}

}  // namespace
