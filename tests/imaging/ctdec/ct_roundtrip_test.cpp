// Real photographs compressed by our continuous-tone coder and decoded by
// the decoder: the full image, the miniature and the progressive preview
// (snapshotted to PNG files beside the test binary).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "ct_fixture.h"
#include "ct_photo.h"

namespace {

using cttest::Driver;

struct Decoded {
  VY_STATUS status = 0;
  cttest::Photo image, miniature, preview;
};

// Hands every segment of a stream to the decoder and assembles the bands of
// each kind into pictures.
Decoded DecodeStream(const std::vector<uint8_t>& stream, uint32_t flags, uint32_t largerSide = 0) {
  Decoded out;
  Driver d(flags);
  if (largerSide) ziq::ParseContextSetRegion(d.ctx, ziq::kRegionLargerSide, largerSide, 0, 0);
  for (const cttest::Segment& s : cttest::SplitSegments(stream)) {
    if (s.type == ZIQ_SEG_STREAM_END || s.type == ZIQ_SEG_MINIATURE_END || s.type == ZIQ_SEG_FRAME_END ||
        s.type == ZIQ_SEG_NOTE)
      continue;
    VY_STATUS st = d.Segment(s.type, std::vector<uint8_t>(s.payload, s.payload + s.length));
    if (st == VYD_IMAGE_DONE) break;
    if (st != 0) {
      out.status = st;
      break;
    }
  }
  for (const cttest::Band& b : d.bands) {
    cttest::Photo* p = b.kind == ziq::kBandImage ? &out.image : b.kind == ziq::kBandMiniature ? &out.miniature : &out.preview;
    p->width = b.columns;
    const uint32_t needRows = static_cast<uint32_t>(b.top) + b.rows;
    if (needRows > p->height) {
      p->height = needRows;
      p->bgr.resize(3ull * p->width * p->height);
    }
    for (uint32_t r = 0; r < b.rows; ++r)
      std::memcpy(p->bgr.data() + 3ull * p->width * (b.top + r), b.data.data() + static_cast<size_t>(r) * b.stride,
                  3ull * b.columns);
  }
  return out;
}

std::string OutPath(const std::string& name) { return std::string(QEL_TEST_BIN_DIR) + "/" + name; }

TEST(CtRoundTrip, PhotoDecodesCloseToTheOriginal) {
  struct Case {
    const char* file;
    const char* quality;
    double minPsnr;
  } cases[] = {{"chelsea.png", "QualitySetting=30", 27}, {"coffee.png", "QualitySetting=75", 27}};
  for (const Case& c : cases) {
    cttest::Photo photo = cttest::LoadPhoto(cttest::SamplePicture(c.file));
    ASSERT_GT(photo.width, 0u) << "python3-skimage's sample pictures and ImageMagick are needed";
    if (photo.width > 640) photo = cttest::LoadPhoto(cttest::SamplePicture(c.file), 640, photo.height * 640 / photo.width);
    VY_STATUS st = 0;
    std::vector<uint8_t> stream = cttest::EncodeCt(photo, {c.quality}, &st);
    ASSERT_EQ(st, 0u) << c.file;
    Decoded d = DecodeStream(stream, VY_DECODE_FULL);
    ASSERT_EQ(d.status, 0u) << c.file;
    ASSERT_EQ(d.image.width, photo.width);
    ASSERT_EQ(d.image.height, photo.height);
    double psnr = cttest::Psnr(d.image.bgr.data(), photo.bgr.data(), photo.bgr.size());
    std::printf("%s %s: %zu bytes, PSNR %.2f dB\n", c.file, c.quality, stream.size(), psnr);
    EXPECT_GT(psnr, c.minPsnr) << c.file;
    cttest::SavePng(OutPath(std::string("ct_full_") + c.file), d.image.width, d.image.height, d.image.bgr.data(),
                    3 * d.image.width);
  }
}

TEST(CtRoundTrip, PreviewAndMiniatureOfAPhoto) {
  // 256 x 170 gives a half-size preview, 144 x 112 a full-size one.
  struct Case {
    uint32_t w, h;
    uint32_t previewW, previewH;
  } cases[] = {{256, 170, 128, 85}, {144, 112, 144, 112}};
  for (const Case& c : cases) {
    cttest::Photo photo = cttest::LoadPhoto(cttest::SamplePicture("chelsea.png"), c.w, c.h);
    ASSERT_EQ(photo.width, c.w) << "python3-skimage's sample pictures and ImageMagick are needed";
    VY_STATUS st = 0;
    std::vector<uint8_t> stream = cttest::EncodeCt(photo, {"QualitySetting=30"}, &st);
    ASSERT_EQ(st, 0u);
    Decoded d = DecodeStream(stream, VY_DECODE_FULL | VY_DECODE_MINIATURE | VY_DECODE_LAYERS);
    ASSERT_EQ(d.status, 0u);
    const uint32_t big = c.w > c.h ? c.w : c.h;
    EXPECT_EQ(d.miniature.width, (big / 2 + c.w * 72) / big);
    EXPECT_EQ(d.miniature.height, (big / 2 + c.h * 72) / big);
    EXPECT_EQ(d.preview.width, c.previewW);
    EXPECT_EQ(d.preview.height, c.previewH);
    // The preview is a blurred image of the photo: compare it with the
    // photo scaled to its size.
    cttest::Photo small = cttest::LoadPhoto(cttest::SamplePicture("chelsea.png"), c.previewW, c.previewH);
    if (d.preview.bgr.size() == small.bgr.size()) {
      double psnr = cttest::Psnr(d.preview.bgr.data(), small.bgr.data(), small.bgr.size());
      std::printf("preview %ux%u: PSNR %.2f dB beside the scaled photo\n", c.previewW, c.previewH, psnr);
      EXPECT_GT(psnr, 18);
    }
    std::string tag = std::to_string(c.w) + "x" + std::to_string(c.h);
    // The stream too: a seed for the decoder's fuzz target.
    if (FILE* f = std::fopen(OutPath("ct_stream_" + tag + ".ziq").c_str(), "wb")) {
      std::fwrite(stream.data(), 1, stream.size(), f);
      std::fclose(f);
    }
    cttest::SavePng(OutPath("ct_preview_" + tag + ".png"), d.preview.width, d.preview.height, d.preview.bgr.data(),
                    3 * d.preview.width);
    cttest::SavePng(OutPath("ct_miniature_" + tag + ".png"), d.miniature.width, d.miniature.height,
                    d.miniature.bgr.data(), 3 * d.miniature.width);
    cttest::SavePng(OutPath("ct_full_" + tag + ".png"), d.image.width, d.image.height, d.image.bgr.data(),
                    3 * d.image.width);
  }
}

// A requested size: the strips' rows go through the row scalers, in
// bands whose rows run on from the previous band's.
TEST(CtRoundTrip, RequestedSizeScalesTheStrips) {
  cttest::Photo photo = cttest::LoadPhoto(cttest::SamplePicture("chelsea.png"), 256, 170);
  ASSERT_EQ(photo.width, 256u) << "python3-skimage's sample pictures and ImageMagick are needed";
  VY_STATUS st = 0;
  std::vector<uint8_t> stream = cttest::EncodeCt(photo, {"QualitySetting=30"}, &st);
  ASSERT_EQ(st, 0u);
  Decoded d = DecodeStream(stream, VY_DECODE_FULL, 128);
  ASSERT_EQ(d.status, 0u);
  ASSERT_EQ(d.image.width, 128u);
  ASSERT_EQ(d.image.height, 85u);
  cttest::Photo small = cttest::LoadPhoto(cttest::SamplePicture("chelsea.png"), 128, 85);
  double psnr = cttest::Psnr(d.image.bgr.data(), small.bgr.data(), small.bgr.size());
  std::printf("scaled to 128x85: PSNR %.2f dB beside the scaled photo\n", psnr);
  EXPECT_GT(psnr, 24);
  cttest::SavePng(OutPath("ct_scaled_128x85.png"), 128, 85, d.image.bgr.data(), 3 * 128);
}

}  // namespace
