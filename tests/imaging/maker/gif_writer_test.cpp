// The GIF writer on its own: DIBs whose colour table is shorter than the
// screen descriptor declares, and DIBs it must refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gif_writer.h"
#include "maker_test_util.h"

using namespace makertest;

namespace {

void* Alloc(uint64_t n) { return std::calloc(1, n); }
void Release(void* p) { std::free(p); }

Bytes WriteGif(const Bytes& dib, GifWriterStatus* status, const GifTransparency* t = nullptr) {
  GifWriter* w = nullptr;
  *status = GifWriterCreate(&w, Alloc, Release);
  if (*status == kGifOk && t) *status = GifWriterTransparency(w, t);
  if (*status == kGifOk) *status = GifWriterInput(w, dib.data(), dib.size());
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (*status == kGifOk) *status = GifWriterOutput(w, &data, &length);
  Bytes out(data, data + length);
  std::free(data);
  GifWriterDestroy(w);
  return out;
}

}  // namespace

TEST(MakerGifWriter, ShortColourTablesArePaddedToTheScreen) {
  // 8 bits, a colour count of 16, indices 0 to 15; rows bottom-up.
  const uint32_t w = 23, h = 7, stride = 24;
  Bytes dib(40 + 64 + stride * h, 0);
  MakerPut32le(&dib[0], 40);
  MakerPut32le(&dib[4], w);
  MakerPut32le(&dib[8], h);
  MakerPut16le(&dib[14], 8);
  MakerPut32le(&dib[32], 16);
  for (uint32_t i = 0; i < 16; ++i) dib[40 + 4 * i + 2] = static_cast<uint8_t>(i * 16);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) dib[104 + (h - 1 - y) * stride + x] = static_cast<uint8_t>((x + y) % 16);
  GifWriterStatus st;
  const GifTransparency t{sizeof(GifTransparency), 1, 3};
  const Bytes gif = WriteGif(dib, &st, &t);
  ASSERT_EQ(st, kGifOk);
  EXPECT_EQ(0, std::memcmp(gif.data(), "GIF89a", 6));
  EXPECT_EQ(gif[10], 0xF7);
  EXPECT_EQ(gif[13 + 768], 0x21);  // the graphic control extension follows all 256 entries
  EXPECT_EQ(gif[13 + 768 + 6], 3);
  const std::string path = ScratchDir() + "/short_table.gif";
  WriteFile(path, gif);
  Bytes want;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) want.insert(want.end(), {static_cast<uint8_t>(((x + y) % 16) * 16), 0, 0});
  // The transparent index reads back as its colour once flattened on black.
  const std::string out = path + ".rgb";
  ASSERT_TRUE(Shell("/usr/bin/convert '" + path + "' -alpha off -depth 8 rgb:'" + out + "'"));
  EXPECT_EQ(ziqtest::ReadFile(out), want);
}

TEST(MakerGifWriter, RefusesWhatIsNotAnIndexedDib) {
  Bytes dib(40 + 1024 + 8 * 2, 0);
  MakerPut32le(&dib[0], 40);
  MakerPut32le(&dib[4], 8);
  MakerPut32le(&dib[8], 2);
  MakerPut16le(&dib[14], 24);
  GifWriterStatus st;
  WriteGif(dib, &st);
  EXPECT_EQ(st, kGifBadArgument);
  MakerPut16le(&dib[14], 8);
  MakerPut32le(&dib[8], 2000);  // rows beyond the data
  WriteGif(dib, &st);
  EXPECT_EQ(st, kGifBadArgument);
  GifWriter* w = nullptr;
  ASSERT_EQ(GifWriterCreate(&w, Alloc, Release), kGifOk);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(GifWriterOutput(w, &data, &length), kGifNoOutput);
  GifWriterDestroy(w);
}
