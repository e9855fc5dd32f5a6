// Enhancement blocks that the coder puts at the end of the stream (its
// default) must reach the decoded picture as they do when they stand inside
// the strips: the two streams carry the same strips and the same blocks, so
// they decode to the same pixels, whichever way the stream is fed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ct_photo.h"
#include "decode_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One way of feeding the decoder: its flags, pieces of step bytes (0: the
// whole stream at once), and a requested output size (0: the image's).
struct Feed {
  const char* name;
  uint32_t flags, step;
  uint32_t columns = 0, rows = 0;
};

// The bitmap once the decoder has been fed the whole stream.
ziqtest::DecodedDib Decode(const Bytes& stream, const Feed& f) {
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = 24;
  p.flags = f.flags;
  if (f.columns) {
    p.regionFlags = 2 | 4;
    p.regionColumns = f.columns;
    p.regionRows = f.rows;
  }
  HGLOBAL h = nullptr;
  ziqtest::DecodedDib out;
  if (VyInitDecompress(&h, &p) != 0) return out;
  const bool complete = ziqtest::FeedZiq(h, stream, f.step, [](uint32_t, bool) {});
  HGLOBAL dib = nullptr;
  if (complete && VyGetImage(h, &dib) == 0 && dib) {
    out = ziqtest::ReadDecodedDib(dib);
    VyGlobalFree(dib);
  }
  VyDecompressDone(h);
  return out;
}

size_t EdgesSegments(const Bytes& stream) {
  size_t n = 0;
  for (const cttest::Segment& s : cttest::SplitSegments(stream)) n += s.type == ZIQ_SEG_CT_EDGES;
  return n;
}

TEST(CtEnhancement, AtEndDecodesAsInline) {
  struct Case {
    const char* picture;  // python3-skimage's sample, or an ImageMagick built-in
    const char* quality;
  } cases[] = {{"astronaut.png", "Quality=8"}, {"wizard:", "Quality=10"}, {"rose:", "Quality=3"}};
  const Feed feeds[] = {{"whole", VY_DECODE_FULL, 0},
                        {"one block", VY_DECODE_FULL | VY_DECODE_ONE_BLOCK, 0},
                        {"pieces", VY_DECODE_FULL, 701},
                        {"requested size", VY_DECODE_FULL, 0, 201, 133}};
  for (const Case& c : cases) {
    const std::string path = c.picture[std::string(c.picture).size() - 1] == ':' ? c.picture
                                                                                  : cttest::SamplePicture(c.picture);
    const cttest::Photo photo = cttest::LoadPhoto(path, 640, 480);
    ASSERT_EQ(photo.width, 640u) << "python3-skimage's sample pictures and ImageMagick are needed";
    VY_STATUS st = 0;
    const Bytes atEnd = cttest::EncodeCt(photo, {c.quality}, &st);
    ASSERT_EQ(st, 0u) << c.picture;
    const Bytes inlined = cttest::EncodeCt(photo, {c.quality, "EnhancementAtEnd=0"}, &st);
    ASSERT_EQ(st, 0u) << c.picture;
    // Several strips get blocks, so refinement passes follow one another.
    ASSERT_GT(EdgesSegments(atEnd), 2u) << c.picture;
    ASSERT_EQ(EdgesSegments(inlined), 0u) << c.picture;
    for (const Feed& f : feeds) {
      const ziqtest::DecodedDib a = Decode(atEnd, f);
      const ziqtest::DecodedDib b = Decode(inlined, f);
      ASSERT_FALSE(b.pixels.empty()) << c.picture << ", " << f.name;
      ASSERT_EQ(a.pixels.size(), b.pixels.size()) << c.picture << ", " << f.name;
      EXPECT_TRUE(a.pixels == b.pixels) << c.picture << ", " << f.name << ": PSNR between them "
                                        << cttest::Psnr(a.pixels.data(), b.pixels.data(), a.pixels.size());
    }
  }
}

}  // namespace
