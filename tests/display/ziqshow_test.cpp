// Ziqshow: streams the image maker makes, fed whole and in small pieces,
// decode to exactly what the decoder gives on its own; a cut stream fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "peer_util.h"
#include "qel/mem.h"
#include "ziqdec.h"
#include "ziqmake.h"
#include "ziqshow.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A ZIQ stream made by the maker from the picture of a BMP file, with the
// coder family given (0 automatic, 1 graphic, 2 photo).
Bytes MakeZiq(const Bytes& bmp, uint32_t qualityType) {
  if (bmp.size() <= 14) return {};
  VymImageOptions o{};
  o.size = sizeof o;
  o.qualityType = qualityType;
  o.transparentColor = 0xFFFFFFFF;
  o.transparentIndex = 0xFFFF;
  VymContext* c = nullptr;
  if (VymOpenImage(&c, bmp.data() + 14, uint32_t(bmp.size() - 14), VYM_KIND_DIB, &o) != 0) return {};
  uint32_t size = 0;
  Bytes out;
  if (VymCompress(c, &size) == 0) {
    out.resize(size);
    uint32_t copied = 0;
    if (VymGetZIQ(c, out.data(), size, &copied) != 0) copied = 0;
    out.resize(copied);
  }
  VymClose(c);
  return out;
}

// The decoder on its own, the whole stream in one feed, 24-bit output.
Bytes DecodeDirectly(const Bytes& ziq) {
  VyDecompressParams p{};
  p.size = sizeof p;
  p.outputBits = 24;
  HGLOBAL h = nullptr;
  if (VyInitDecompress(&h, &p) != 0) return {};
  uint32_t ready = 0;
  VyDecompressImageBlock(h, ziq.data(), uint32_t(ziq.size()), &ready);
  HGLOBAL dib = nullptr;
  Bytes out;
  if (VyGetImage(h, &dib) == 0 && dib != nullptr) {
    const auto* hdr = static_cast<const BITMAPINFOHEADER*>(dib);
    out.assign(static_cast<const uint8_t*>(dib), static_cast<const uint8_t*>(dib) + peer::DibBytes(hdr));
    VyGlobalFree(dib);
  }
  VyDecompressDone(h);
  return out;
}

ZiqshowSettings Settings24() {
  ZiqshowSettings s{};
  s.size = sizeof s;
  s.outputBits = 24;
  s.transparentIndex = 0xFFFF;
  return s;
}

struct Played {
  uint32_t finish = 0xFFFF;
  uint32_t image = 0xFFFF;
  Bytes dib;
};

// Plays the stream through Ziqshow in pieces of `piece` bytes (0: whole).
Played Play(const Bytes& ziq, size_t piece) {
  Played r;
  ZiqshowSettings s = Settings24();
  ZiqshowPlayer* p = nullptr;
  if (ZiqshowCreate(&p, &s) != 0 || ZiqshowStart(p) != 0) return r;
  const size_t step = piece == 0 ? ziq.size() : piece;
  for (size_t at = 0; at < ziq.size(); at += step)
    if (ZiqshowInput(p, ziq.data() + at, uint32_t(std::min(step, ziq.size() - at))) != 0) break;
  r.finish = ZiqshowFinish(p);
  PackedDib* dib = nullptr;
  r.image = ZiqshowGetImage(p, &dib);
  if (dib != nullptr) {
    r.dib.assign(reinterpret_cast<uint8_t*>(dib), reinterpret_cast<uint8_t*>(dib) + peer::DibBytes(dib));
    Mem_EasyFree2(dib);
  }
  ZiqshowStop(p);
  EXPECT_EQ(ZiqshowDestroy(p), 0u);
  return r;
}

class Ziqshow : public ::testing::Test {
 protected:
  Bytes Bmp(const std::string& make) const {
    const std::string path = testing::TempDir() + "/ziqshow.bmp";
    peer::Run("convert " + make + " BMP3:" + path);
    return peer::ReadFile(path);
  }
};

TEST_F(Ziqshow, MakerStreamsDecodeAsTheDecoderDecodesThemWholeOrInPieces) {
  struct Case {
    const char* name;
    const char* make;
    uint32_t qualityType;
    std::vector<size_t> pieces;  // 0: whole
  };
  const Case cases[] = {
      {"photo", "-seed 4 -size 96x64 plasma: -type TrueColor", 2, {0, 7, 100}},
      {"graphic", "-size 40x30 gradient:yellow-navy -colors 12 -type Palette -compress none", 1, {0, 1, 7, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes ziq = MakeZiq(Bmp(c.make), c.qualityType);
    ASSERT_GT(ziq.size(), 20u);
    const Bytes direct = DecodeDirectly(ziq);
    ASSERT_FALSE(direct.empty());
    for (size_t piece : c.pieces) {
      SCOPED_TRACE(piece);
      const Played r = Play(ziq, piece);
      EXPECT_EQ(r.finish, 0u);
      EXPECT_EQ(r.image, 0u);
      EXPECT_EQ(r.dib, direct);
    }
    // Cut anywhere before its end, the stream fails and gives no picture.
    for (size_t keep : {ziq.size() - 1, ziq.size() / 2, size_t(3)}) {
      SCOPED_TRACE(keep);
      const Played r = Play(Bytes(ziq.begin(), ziq.begin() + std::ptrdiff_t(keep)), 5);
      EXPECT_NE(r.finish, 0u);
      EXPECT_NE(r.image, 0u);
      EXPECT_TRUE(r.dib.empty());
    }
  }
}

TEST_F(Ziqshow, InfoNamesTheFormatAndBounds) {
  const Bytes bmp = Bmp("-size 21x13 xc:teal -type TrueColor");
  const Bytes ziq = MakeZiq(bmp, 0);
  ASSERT_FALSE(ziq.empty());
  struct Case {
    const Bytes* data;
    uint32_t tag;
  };
  for (Case c : {Case{&ziq, 0x5A495166u /* 'ZIQf' */}, Case{&bmp, 0x424D5020u /* 'BMP ' */}}) {
    ZiqshowInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(ZiqshowGetInfo(c.data->data(), uint32_t(c.data->size()), &info), 0u);
    EXPECT_EQ(info.formatTag, c.tag);
    EXPECT_EQ(info.flags & ZIQSHOW_INFO_DECODABLE, ZIQSHOW_INFO_DECODABLE);
    EXPECT_EQ(info.right - info.left, 21);
    EXPECT_EQ(info.bottom - info.top, 13);
  }
  // A short record is filled only as far as it reaches.
  ZiqshowInfo small{};
  small.size = 20;
  small.flags = 0xABCD;
  ASSERT_EQ(ZiqshowGetInfo(ziq.data(), uint32_t(ziq.size()), &small), 0u);
  EXPECT_EQ(small.formatTag, 0x5A495166u);
  EXPECT_EQ(small.flags, 0xABCDu);
  const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  EXPECT_NE(ZiqshowGetInfo(junk, sizeof junk, &small), 0u);
}

TEST_F(Ziqshow, CallsOutOfOrderOrOnNoPlayerAreRefused) {
  ZiqshowSettings s = Settings24();
  s.outputBits = 7;
  ZiqshowPlayer* p = reinterpret_cast<ZiqshowPlayer*>(1);
  EXPECT_NE(ZiqshowCreate(&p, &s), 0u);
  EXPECT_EQ(p, nullptr);
  s = Settings24();
  ASSERT_EQ(ZiqshowCreate(&p, &s), 0u);
  const uint8_t byte = 0;
  EXPECT_EQ(ZiqshowInput(p, &byte, 1), ZIQSHOW_BAD_CALL);  // not started
  EXPECT_EQ(ZiqshowFinish(p), ZIQSHOW_BAD_CALL);
  PackedDib* dib = nullptr;
  EXPECT_NE(ZiqshowGetImage(p, &dib), 0u);
  EXPECT_EQ(ZiqshowDestroy(p), 0u);
  EXPECT_EQ(ZiqshowDestroy(p), ZIQSHOW_BAD_CALL);  // already gone
  EXPECT_EQ(ZiqshowStart(nullptr), ZIQSHOW_BAD_CALL);
}

}  // namespace
