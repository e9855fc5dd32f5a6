// Image contexts: the rich-text tool's road, the note segment, the DIB
// header, the options and the rules of the calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "maker_test_util.h"

using namespace makertest;

namespace {

// An 8-bit packed DIB (40-byte header) of w x h with count colours whose
// index at (x, y) is (x + 3y) % count; rows bottom-up unless topDown.
Bytes MakeDib8(uint32_t w, uint32_t h, uint32_t count, bool topDown = false, uint32_t declared = 0) {
  const uint32_t stride = (w + 3) & ~3u;
  Bytes d(40 + 4 * count + stride * h, 0);
  MakerPut32le(&d[0], 40);
  MakerPut32le(&d[4], w);
  MakerPut32le(&d[8], topDown ? static_cast<uint32_t>(-static_cast<int32_t>(h)) : h);
  MakerPut16le(&d[12], 1);
  MakerPut16le(&d[14], 8);
  MakerPut32le(&d[32], declared ? declared : count);
  for (uint32_t i = 0; i < count; ++i) {
    d[40 + 4 * i] = static_cast<uint8_t>(i * 37);
    d[41 + 4 * i] = static_cast<uint8_t>(255 - i * 11);
    d[42 + 4 * i] = static_cast<uint8_t>(i * 5);
  }
  uint8_t* pixels = &d[40 + 4 * count];
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) pixels[(topDown ? y : h - 1 - y) * stride + x] = static_cast<uint8_t>((x + 3 * y) % count);
  return d;
}

Bytes StreamOf(const Bytes& dib, VymImageOptions* options = nullptr) {
  VYM_STATUS st = 0;
  Bytes s = MakeZiq(dib, VYM_KIND_DIB, options, &st);
  EXPECT_EQ(st, 0u);
  return s;
}

VymImageOptions NoteOptions(const char* text, uint32_t f0, uint32_t f1) {
  VymImageOptions o{};
  o.size = sizeof o;
  o.quality = 8;
  o.transparentColor = 0xFFFFFFFF;
  o.transparentIndex = 65535;
  o.noteText = text;
  o.noteFlag0 = f0;
  o.noteFlag1 = f1;
  return o;
}

}  // namespace

TEST(MakerImage, RichTextRoadKeepsPicturesAndNote) {
  struct Case {
    const char* name;
    const char* file;  // ImageMagick output
    bool dib;          // hand the BMP's DIB instead of the file
    double tolerance;  // mean error per channel
  } cases[] = {
      {"dib", "road.bmp", true, 6.0},
      {"bmp", "road.bmp", false, 6.0},
      {"gif", "road.gif", false, 6.0},
      {"jpeg", "road.jpg", false, 8.0},
  };
  const std::string dir = ScratchDir();
  ASSERT_TRUE(Shell("/usr/bin/convert rose: -resize 90x61! bmp3:" + dir + "/road.bmp"));
  ASSERT_TRUE(Shell("/usr/bin/convert rose: -resize 90x61! " + dir + "/road.gif"));
  ASSERT_TRUE(Shell("/usr/bin/convert rose: -resize 90x61! -quality 95 " + dir + "/road.jpg"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.file;
    Bytes data = ziqtest::ReadFile(path);
    if (c.dib) data.erase(data.begin(), data.begin() + 14);
    VymImageOptions o = NoteOptions("Rose", 1, 0);
    VYM_STATUS st = 0;
    uint32_t reported = 0;
    Bytes stream = MakeZiq(data, c.dib ? VYM_KIND_DIB : 0u, &o, &st, &reported);
    ASSERT_EQ(st, 0u);
    EXPECT_EQ(stream.size(), reported);
    // The note segment stands before the final image end.
    const uint8_t tail[13] = {10, 0, 20, 0, 0, 0, 0, 1, 'R', 'o', 's', 'e', 0xCB};
    ASSERT_GE(stream.size(), 13u);
    EXPECT_EQ(0, std::memcmp(stream.data() + stream.size() - 13, tail, 13));
    uint32_t kind = 0;
    EXPECT_EQ(VymGetType(stream.data(), static_cast<uint32_t>(stream.size()), &kind), 0u);
    EXPECT_EQ(kind, VYM_KIND_ZIQ);
    Bytes dib = ExportDib(stream, 24, &st);
    ASSERT_EQ(st, 0u);
    uint32_t w = 0, h = 0;
    Bytes got = DibRgb(dib.data(), &w, &h);
    EXPECT_EQ(w, 90u);
    EXPECT_EQ(h, 61u);
    const Bytes want = MagickRgb(path);
    EXPECT_LE(MeanError(got, want), c.tolerance);
  }
}

TEST(MakerImage, RichTextRoadWithTheEncodersOwnChoice) {
  // The options exactly as the rich-text tool gives them: the encoder's
  // AUTO_RETAIL route picks the coder.
  const std::string dir = ScratchDir();
  ASSERT_TRUE(Shell("/usr/bin/convert rose: -resize 160x120! bmp3:" + dir + "/auto.bmp"));
  ASSERT_TRUE(Shell("/usr/bin/convert rose: -resize 160x120! " + dir + "/auto.gif"));
  for (const char* file : {"auto.bmp", "auto.gif"}) {
    SCOPED_TRACE(file);
    const std::string path = dir + "/" + file;
    VymImageOptions o = NoteOptions(nullptr, 0, 0);
    VYM_STATUS st = 0;
    uint32_t reported = 0;
    const Bytes stream = MakeZiq(ziqtest::ReadFile(path), 0, &o, &st, &reported, false);
    ASSERT_EQ(st, 0u);
    EXPECT_EQ(stream.size(), reported);
    const Bytes dib = ExportDib(stream, 24, &st);
    ASSERT_EQ(st, 0u);
    EXPECT_LE(MeanError(DibRgb(dib.data()), MagickRgb(path)), 10.0);
  }
}

TEST(MakerImage, NoteSegmentIsExact) {
  const Bytes dib = MakeDib8(40, 20, 16);
  const Bytes plain = StreamOf(dib);
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(plain.back(), 0xCB);
  VymImageOptions o = NoteOptions("abc", 1, 1);
  const Bytes noted = StreamOf(dib, &o);
  ASSERT_EQ(noted.size(), plain.size() + 11);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end() - 1, noted.begin()));
  const uint8_t tail[12] = {0x09, 0x00, 0x14, 0, 0, 0, 0, 0x03, 'a', 'b', 'c', 0xCB};
  EXPECT_EQ(0, std::memcmp(noted.data() + plain.size() - 1, tail, 12));

  // A text of 250 characters is cut to 200: payload 205, 208 bytes more.
  const std::string longText(250, 'n');
  o = NoteOptions(longText.c_str(), 0, 0);
  VYM_STATUS st = 0;
  uint32_t reported = 0;
  const Bytes cut = MakeZiq(dib, VYM_KIND_DIB, &o, &st, &reported);
  ASSERT_EQ(st, 0u);
  EXPECT_EQ(reported, plain.size() + 208);
  EXPECT_EQ(cut.size(), plain.size() + 208);
  const size_t tag = plain.size() - 1;
  EXPECT_EQ(cut[tag] + 128 * cut[tag + 1] - 1, 205);
}

TEST(MakerImage, GetZiqReportsShortBuffersAndAttachesNoteOnce) {
  const Bytes dib = MakeDib8(40, 20, 16);
  VymImageOptions o = NoteOptions("abc", 0, 1);
  VymContext* c = nullptr;
  ASSERT_EQ(VymOpenImage(&c, dib.data(), static_cast<uint32_t>(dib.size()), VYM_KIND_DIB, &o), 0u);
  ASSERT_EQ(VyESet(static_cast<VyEHandle>(c->handle), "EncodeType=Graphic8"), 0u);
  uint32_t size = 0;
  ASSERT_EQ(VymCompress(c, &size), 0u);
  const uint32_t streamBytes = size - 11;
  Bytes buf(size + 16, 0xEE);
  uint32_t copied = 99;
  // Smaller than the stream: nothing is handed out as if it were whole.
  EXPECT_EQ(VymGetZIQ(c, buf.data(), streamBytes - 1, &copied), VYM_BUFFER_TOO_SMALL);
  EXPECT_EQ(copied, 0u);
  // The stream fits, its note does not: reported, the note is kept.
  EXPECT_EQ(VymGetZIQ(c, buf.data(), streamBytes, &copied), VYM_BUFFER_TOO_SMALL);
  EXPECT_EQ(copied, streamBytes);
  EXPECT_EQ(VymGetZIQ(c, buf.data(), size, &copied), 0u);
  EXPECT_EQ(copied, size);
  EXPECT_EQ(buf[size - 4], 'a');
  // Only the first complete copy carries the note.
  EXPECT_EQ(VymGetZIQ(c, buf.data(), size, &copied), 0u);
  EXPECT_EQ(copied, streamBytes);
  EXPECT_EQ(VymGetZIQ(c, nullptr, size, &copied), VYM_BAD_ARGUMENT);
  // Compression runs once.
  EXPECT_EQ(VymCompress(c, &size), VYM_BUSY);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(VymClose(c), 0u);
  EXPECT_EQ(VymClose(nullptr), VYM_BAD_ARGUMENT);
}

TEST(MakerImage, DibHeadersAreReadWithinTheirData) {
  const Bytes good = MakeDib8(24, 10, 16);
  const Bytes tooMany = MakeDib8(24, 10, 16, false, 5000);  // declares more colours than exist
  Bytes beyond = MakeDib8(24, 10, 16, false, 255);          // a table past the data
  beyond.resize(40 + 4 * 100);
  Bytes wrongHeader = good;
  MakerPut32le(&wrongHeader[0], 20);
  Bytes zeroRows = good;
  MakerPut32le(&zeroRows[8], 0);
  struct Case {
    const char* name;
    Bytes data;
    VYM_STATUS want;
  } cases[] = {
      {"short", Bytes(good.begin(), good.begin() + 39), VYM_NOT_RECOGNISED},
      {"header size 20", wrongHeader, VYM_BAD_INPUT},
      {"colour count 5000", tooMany, VYM_BAD_INPUT},
      {"table beyond data", beyond, VYM_BAD_INPUT},
      {"no rows", zeroRows, VYM_BAD_INPUT},
      {"300 colours of 8 bits", MakeDib8(24, 10, 300), VYM_BAD_ARGUMENT},
      {"good", good, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VymContext* c = reinterpret_cast<VymContext*>(1);
    EXPECT_EQ(VymOpenImage(&c, k.data.data(), static_cast<uint32_t>(k.data.size()), VYM_KIND_DIB, nullptr), k.want);
    if (k.want != 0) {
      EXPECT_EQ(c, nullptr);
    }
    VymClose(c);
  }
  // 32 colours for a 4-bit image are refused before the encoder: its table
  // holds 2^bits entries.
  Bytes four = MakeDib8(24, 10, 32);
  MakerPut16le(&four[14], 4);
  VymContext* c = nullptr;
  EXPECT_EQ(VymOpenImage(&c, four.data(), static_cast<uint32_t>(four.size()), VYM_KIND_DIB, nullptr), VYM_BAD_ARGUMENT);
}

TEST(MakerImage, DibRowsComeBackInTheirOrder) {
  // A colour-count field of 16: the encoder's table is zero beyond it, and
  // the pixels come back exactly; a top-down DIB gives the same picture.
  const Bytes bottomUp = MakeDib8(33, 17, 16);
  const Bytes topDown = MakeDib8(33, 17, 16, true);
  const Bytes want = DibRgb(bottomUp.data());
  for (const Bytes* dib : {&bottomUp, &topDown}) {
    const Bytes stream = StreamOf(*dib);
    VYM_STATUS st = 0;
    const Bytes back = ExportDib(stream, 24, &st);
    ASSERT_EQ(st, 0u);
    EXPECT_EQ(DibRgb(back.data()), want);
  }
  // A 12-byte core header with 3-byte colour entries.
  Bytes core(12 + 3 * 256 + 36 * 9, 0);
  MakerPut32le(&core[0], 12);
  MakerPut16le(&core[4], 33);
  MakerPut16le(&core[6], 9);
  MakerPut16le(&core[8], 1);
  MakerPut16le(&core[10], 8);
  for (uint32_t i = 0; i < 256; ++i) core[12 + 3 * i + 1] = static_cast<uint8_t>(i * 30);
  for (uint32_t i = 0; i < 36 * 9; ++i) core[12 + 768 + i] = static_cast<uint8_t>(i % 36 < 33 ? (i % 36) % 7 : 0);
  const Bytes stream = StreamOf(core);
  VYM_STATUS st = 0;
  const Bytes back = ExportDib(stream, 24, &st);
  ASSERT_EQ(st, 0u);
  const Bytes rgb = DibRgb(back.data());
  ASSERT_EQ(rgb.size(), 33u * 9 * 3);
  for (uint32_t x = 0; x < 33; ++x) EXPECT_EQ(rgb[3 * x + 1], (x % 7) * 30) << x;
}

TEST(MakerImage, OptionsAreCheckedBeforeTheEncoderSeesThem) {
  struct Case {
    const char* name;
    uint32_t w, h, qualityType;
    VYM_STATUS want;
  } cases[] = {
      {"quality type 4", 40, 20, 4, VYM_BAD_VALUE},
      {"photo under 64 rows", 80, 20, 2, VYM_ROWS_OUT_OF_RANGE},
      {"photo under 64 columns", 40, 80, 2, VYM_COLS_OUT_OF_RANGE},
      {"auto under 8 columns", 4, 20, 0, VYM_COLS_OUT_OF_RANGE},
      {"graphic", 40, 20, 1, 0},
      {"lossless", 40, 20, 3, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Bytes dib = MakeDib8(k.w, k.h, 4);
    VymImageOptions o = NoteOptions(nullptr, 0, 0);
    o.qualityType = k.qualityType;
    VymContext* c = nullptr;
    EXPECT_EQ(VymOpenImage(&c, dib.data(), static_cast<uint32_t>(dib.size()), VYM_KIND_DIB, &o), k.want);
    VymClose(c);
  }
  // A short record reads its missing fields as 0 and learns the maker's size.
  const Bytes dib = MakeDib8(40, 20, 4);
  VymImageOptions o{};
  o.size = 8;
  o.quality = 5;
  VymContext* c = nullptr;
  EXPECT_EQ(VymOpenImage(&c, dib.data(), static_cast<uint32_t>(dib.size()), VYM_KIND_DIB, &o), 0u);
  EXPECT_EQ(o.size, sizeof(VymImageOptions));
  VymClose(c);
}

TEST(MakerImage, KindsAndContextsAreChecked) {
  const std::string dir = ScratchDir();
  ASSERT_TRUE(Shell("/usr/bin/convert -size 16x12 xc:red bmp3:" + dir + "/kinds.bmp"));
  const Bytes bmp = ziqtest::ReadFile(dir + "/kinds.bmp");
  VymContext* c = reinterpret_cast<VymContext*>(1);
  EXPECT_EQ(VymOpenImage(&c, bmp.data(), static_cast<uint32_t>(bmp.size()), VYM_KIND_GIF, nullptr), VYM_BAD_ARGUMENT);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(VymOpenImage(&c, bmp.data(), static_cast<uint32_t>(bmp.size()), VYM_KIND_WAV, nullptr), VYM_BAD_ARGUMENT);
  EXPECT_EQ(VymOpenImage(&c, nullptr, 10, 0, nullptr), VYM_BAD_ARGUMENT);
  EXPECT_EQ(VymOpenImage(&c, bmp.data(), 0, 0, nullptr), VYM_BAD_ARGUMENT);
  ASSERT_EQ(VymOpenExport(&c, bmp.data(), static_cast<uint32_t>(bmp.size()), VYM_KIND_DIB, nullptr), 0u);
  uint32_t size = 7;
  EXPECT_EQ(VymCompress(c, &size), VYM_BAD_CONTEXT);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(VymMix(c, &size), VYM_BAD_CONTEXT);
  VymClose(c);
  EXPECT_EQ(VymCompress(nullptr, &size), VYM_BAD_CONTEXT);
}

TEST(MakerImage, StreamedRowsMakeTheSamePicture) {
  const Bytes dib = MakeDib8(33, 17, 16);
  const uint32_t stride = 36;
  VymImageFormat f{};
  f.size = sizeof f;
  f.rows = 17;
  f.columns = 33;
  f.bits = 8;
  f.rowStride = stride;
  f.palette = const_cast<uint8_t*>(dib.data() + 40);
  f.paletteCount = 16;
  VymContext* c = nullptr;
  ASSERT_EQ(VymOpenImageStream(&c, nullptr, &f), 0u);
  ASSERT_EQ(VyESet(static_cast<VyEHandle>(c->handle), "EncodeType=Graphic8"), 0u);
  const uint8_t* rows = dib.data() + 40 + 64;
  uint32_t left = stride * 17, consumed = 0, produced = 0;
  while (left > 0) {
    const uint32_t n = left < 50 ? left : 50;
    ASSERT_EQ(VymCompressStream(c, rows, n, &consumed, &produced), 0u);
    ASSERT_EQ(consumed, n);
    rows += n;
    left -= n;
  }
  // Bytes after the image's last one are taken and ignored.
  const uint8_t extra[5] = {};
  EXPECT_EQ(VymCompressStream(c, extra, 5, &consumed, &produced), 0u);
  EXPECT_EQ(consumed, 5u);
  uint32_t size = 0;
  ASSERT_EQ(VymCompressStreamDone(c, &size), 0u);
  EXPECT_EQ(VymCompressStream(c, extra, 5, &consumed, &produced), VYM_BUSY);
  Bytes stream(size);
  uint32_t copied = 0;
  ASSERT_EQ(VymGetZIQ(c, stream.data(), size, &copied), 0u);
  VymClose(c);
  VYM_STATUS st = 0;
  EXPECT_EQ(DibRgb(ExportDib(stream, 24, &st).data()), DibRgb(dib.data()));

  f.compression = 1;
  EXPECT_EQ(VymOpenImageStream(&c, nullptr, &f), VYM_BAD_ARGUMENT);
  f.compression = 0;
  f.palette = nullptr;
  EXPECT_EQ(VymOpenImageStream(&c, nullptr, &f), VYM_NO_PALETTE);
  EXPECT_EQ(c, nullptr);
}
