// Export contexts: DIB, BMP and GIF files read back by ImageMagick, and the
// checks of the export request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "maker_test_util.h"

using namespace makertest;

namespace {

// A ZIQ stream of an 8-bit picture made by ImageMagick.
Bytes ZiqOf(const std::string& name, const std::string& args) {
  const std::string path = ScratchDir() + "/" + name + ".gif";
  if (!Shell("/usr/bin/convert " + args + " " + path)) return {};
  VYM_STATUS st = 0;
  return MakeZiq(ziqtest::ReadFile(path), VYM_KIND_GIF, nullptr, &st);
}

Bytes Export(const Bytes& data, uint32_t kind, VymExportParams* p, VYM_STATUS* status) {
  VymContext* c = nullptr;
  *status = VymOpenExport(&c, data.data(), static_cast<uint32_t>(data.size()), kind, p);
  HGLOBAL out = nullptr;
  uint32_t size = 0;
  if (*status == 0) *status = VymExport(c, &out, &size);
  VymClose(c);
  if (*status != 0) return {};
  Bytes b(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
  ziq::GlobalBlockFree(out);
  return b;
}

}  // namespace

TEST(MakerExport, BmpAndGifFilesReadBackEqual) {
  struct Case {
    const char* name;
    const char* args;
  } cases[] = {
      {"rose", "rose: -resize 120x80! -colors 256"},
      // Noise fills the LZW table several times over: the clear codes and
      // the code widths must stay in step with the reader.
      {"noise", "-size 260x200 xc: +noise Random -colors 256"},
      {"checker", "-size 37x5 pattern:checkerboard -colors 2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Bytes ziq = ZiqOf(k.name, k.args);
    ASSERT_FALSE(ziq.empty());
    VYM_STATUS st = 0;
    const Bytes dib = ExportDib(ziq, 8, &st);
    ASSERT_EQ(st, 0u);
    const Bytes want = DibRgb(dib.data());
    for (uint32_t kind : {VYM_KIND_BMP, VYM_KIND_GIF}) {
      VymExportParams p{};
      p.size = sizeof p;
      p.imageBits = 8;
      const Bytes file = Export(ziq, kind, &p, &st);
      ASSERT_EQ(st, 0u);
      const std::string path = ScratchDir() + "/" + k.name + (kind == VYM_KIND_BMP ? ".out.bmp" : ".out.gif");
      WriteFile(path, file);
      EXPECT_EQ(MagickRgb(path), want) << path;
      if (kind == VYM_KIND_BMP) {
        EXPECT_EQ(U32(&file[10]), 1078u);  // 54 + 256 colours
        EXPECT_EQ(U32(&file[2]), file.size());
      } else {
        // The screen declares 256 colours and the table holds them all.
        EXPECT_EQ(file[10], 0xF7);
        EXPECT_EQ(file[13 + 768], 0x2C);
        EXPECT_EQ(file.back(), 0x3B);
      }
    }
  }
}

TEST(MakerExport, DepthsAndPalettesOfDibs) {
  const Bytes ziq = ZiqOf("depths", "-size 40x9 pattern:checkerboard -colors 2");
  ASSERT_FALSE(ziq.empty());
  VYM_STATUS st = 0;
  const Bytes eight = ExportDib(ziq, 8, &st);
  ASSERT_EQ(st, 0u);
  // 1 bit: nonzero indices become 1 bits, the first pixel the highest.
  const Bytes one = ExportDib(ziq, 1, &st);
  ASSERT_EQ(st, 0u);
  EXPECT_EQ(U16(&one[14]), 1u);
  ASSERT_EQ(one.size(), 40u + 8 + 8 * 9);
  const uint8_t* src = eight.data() + 40 + 1024;
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      const bool bit = (one[48 + y * 8 + x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(bit, src[y * 40 + x] != 0) << x << "," << y;
    }
  // 4 bits without a palette: the built-in 16 colours (red, green, blue).
  const Bytes four = ExportDib(ziq, 4, &st);
  ASSERT_EQ(st, 0u);
  EXPECT_EQ(U16(&four[14]), 4u);
  EXPECT_EQ(four[40 + 4 * 15], 255);
  EXPECT_EQ(four[40 + 4 * 9], 255);  // entry 9 is blue: B,G,R order in the DIB
  EXPECT_EQ(four[40 + 4 * 9 + 2], 0);
}

TEST(MakerExport, RequestsAreChecked) {
  const std::string dir = ScratchDir();
  ASSERT_TRUE(Shell("/usr/bin/convert -size 16x12 xc:blue bmp3:" + dir + "/req.bmp"));
  const Bytes bmp = ziqtest::ReadFile(dir + "/req.bmp");
  const Bytes ziq = ZiqOf("req", "-size 16x12 xc:blue");
  uint8_t palette[16] = {};
  struct Case {
    const char* name;
    const Bytes* data;
    uint32_t kind, bits, count;
    HGLOBAL palette;
    VYM_STATUS want;
  } cases[] = {
      {"jpeg output", &ziq, VYM_KIND_JPEG, 0, 0, nullptr, VYM_BAD_ARGUMENT},
      {"gif of a bmp file", &bmp, VYM_KIND_GIF, 0, 0, nullptr, VYM_STREAM_REFUSED},
      {"dib of a bmp file", &bmp, VYM_KIND_DIB, 0, 0, nullptr, 0},
      {"2 bits", &ziq, VYM_KIND_DIB, 2, 0, nullptr, VYM_BAD_DEPTH},
      {"3 colours for 1 bit", &ziq, VYM_KIND_BMP, 1, 3, palette, VYM_BAD_ARGUMENT},
      {"sound of an image", &ziq, VYM_KIND_WAV, 0, 0, nullptr, VYM_PART_MISSING},
      {"midi of an image", &ziq, VYM_KIND_MIDI, 0, 0, nullptr, VYM_PART_MISSING},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VymExportParams p{};
    p.size = sizeof p;
    p.imageBits = k.bits;
    p.paletteCount = k.count;
    p.palette = k.palette;
    VymContext* c = reinterpret_cast<VymContext*>(1);
    EXPECT_EQ(VymOpenExport(&c, k.data->data(), static_cast<uint32_t>(k.data->size()), k.kind, &p), k.want);
    if (k.want != 0) {
      EXPECT_EQ(c, nullptr);
    }
    VymClose(c);
  }
  HGLOBAL out = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(VymExport(nullptr, &out, &size), VYM_BAD_CONTEXT);
}

TEST(MakerExport, DataIsClassifiedByItsForm) {
  const std::string dir = ScratchDir();
  ASSERT_TRUE(Shell("/usr/bin/convert -size 20x10 xc:red bmp3:" + dir + "/t.bmp"));
  ASSERT_TRUE(Shell("/usr/bin/convert -size 20x10 xc:red " + dir + "/t.gif"));
  ASSERT_TRUE(Shell("/usr/bin/convert -size 20x10 xc:red " + dir + "/t.jpg"));
  ASSERT_TRUE(Shell("sox -n -r 8000 -b 16 -c 1 " + dir + "/t.wav synth 0.1 sine 440"));
  ASSERT_TRUE(Shell("sox -n -r 8000 -b 16 -c 1 " + dir + "/t.aiff synth 0.1 sine 440"));
  const Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
  Bytes pict(600, 0);
  pict[522] = 0x11;
  pict[523] = 0x01;
  struct Case {
    const char* name;
    Bytes data;
    uint32_t kind;
    VYM_STATUS status;
  } cases[] = {
      {"bmp", ziqtest::ReadFile(dir + "/t.bmp"), VYM_KIND_BMP, 0},
      {"gif", ziqtest::ReadFile(dir + "/t.gif"), VYM_KIND_GIF, 0},
      {"jpeg", ziqtest::ReadFile(dir + "/t.jpg"), VYM_KIND_JPEG, 0},
      {"wav", ziqtest::ReadFile(dir + "/t.wav"), VYM_KIND_WAV, 0},
      {"aiff", ziqtest::ReadFile(dir + "/t.aiff"), VYM_KIND_AIFF, 0},
      {"midi", midi, VYM_KIND_MIDI, 0},
      {"pict", pict, VYM_KIND_PICT, 0},
      {"unknown", Bytes(600, 0x33), VYM_KIND_UNKNOWN, 0},
      {"one byte", Bytes(1, 'V'), VYM_KIND_UNKNOWN, VYM_NOT_RECOGNISED},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    uint32_t kind = 0;
    EXPECT_EQ(VymGetType(k.data.data(), static_cast<uint32_t>(k.data.size()), &kind), k.status);
    EXPECT_EQ(kind, k.kind);
  }
}
