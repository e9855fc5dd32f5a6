// The wavelet image decoder through the decoder's exports: planes routed
// from interleaved chunks, grey and colour output, whole-stream mode,
// streams cut short, and the refusals of bad streams.
#include <gtest/gtest.h>

#include <array>

#include "decode_util.h"
#include "output_colour.h"
#include "plane_fixture.h"

namespace {

using namespace wavdec;

// The chunks of the planes in the order the coder emits them: each level
// starts with planes 0, 1, 2; then the plane that has announced the fewest
// rows of the level goes next, the lowest on a tie. *miniatureAfter gets
// the number of chunks up to the end of level 1.
std::vector<Bytes> Interleave(const std::vector<const PlaneFixture*>& planes, uint32_t* miniatureAfter) {
  std::vector<Bytes> out;
  for (uint32_t level = 0; level <= 4; ++level) {
    std::vector<std::vector<size_t>> queue(planes.size());
    for (size_t b = 0; b < planes.size(); ++b)
      for (size_t i = 0; i < planes[b]->chunks.size(); ++i)
        if (planes[b]->chunkLevel[i] == level) queue[b].push_back(i);
    std::vector<uint32_t> announced(planes.size(), 0);
    std::vector<size_t> next(planes.size(), 0);
    auto emit = [&](size_t b) {
      const size_t i = queue[b][next[b]++];
      out.push_back(planes[b]->chunks[i]);
      announced[b] += planes[b]->chunkRows[i];
    };
    for (size_t b = 0; b < planes.size(); ++b) emit(b);
    for (;;) {
      size_t best = planes.size();
      for (size_t b = 0; b < planes.size(); ++b)
        if (next[b] < queue[b].size() && (best == planes.size() || announced[b] < announced[best])) best = b;
      if (best == planes.size()) break;
      emit(best);
    }
    if (level == 1 && miniatureAfter) *miniatureAfter = static_cast<uint32_t>(out.size());
  }
  return out;
}

// The expected B,G,R rows of a colour image from its Y, Cb, Cr planes.
std::vector<Bytes> ExpectedColour(const PlaneFixture& y, const PlaneFixture& cb, const PlaneFixture& cr) {
  std::vector<Bytes> rows;
  for (size_t r = 0; r < y.expected[4].size(); ++r) {
    Bytes row(3 * y.W);
    for (uint32_t x = 0; x < y.W; ++x) {
      row[3 * x] = y.expected[4][r][x];
      row[3 * x + 1] = cb.expected[4][r][x];
      row[3 * x + 2] = cr.expected[4][r][x];
    }
    ziq::ConvertYccRowsToBgr(row.data(), 1, y.W, static_cast<int32_t>(row.size()), 3);
    rows.push_back(row);
  }
  return rows;
}

void ExpectImage(const ziqtest::DecodeResult& r, const std::vector<Bytes>& rows, uint32_t W) {
  ASSERT_EQ(r.status, 0u);
  ASSERT_TRUE(r.complete);
  ASSERT_EQ(r.image.width, W);
  ASSERT_EQ(r.image.height, rows.size());
  ASSERT_EQ(r.image.bits, 24u);
  for (uint32_t y = 0; y < rows.size(); ++y)
    ASSERT_EQ(Bytes(r.image.Row(y), r.image.Row(y) + 3 * W), rows[y]) << "row " << y;
}

// A colour image decodes to its planes converted from Y, Cb, Cr, the same
// whether the stream arrives at once, in small pieces or as one block
// (whole-stream mode).
TEST(WaveletImage, ColourPlanesFromInterleavedChunks) {
  const uint32_t W = 45, H = 38;
  const uint8_t yBands[4] = {7, 7, 7, 7}, cBands[4] = {7, 3, 1, 0};
  const PlaneFixture y = MakePlane(W, H, 1, yBands), cb = MakePlane(W, H, 2, cBands), cr = MakePlane(W, H, 3, cBands);
  const Bytes stream = Stream(HeaderPayload(ziq::kWaveletColourFlags, W, H), Interleave({&y, &cb, &cr}, nullptr));
  const std::vector<Bytes> expected = ExpectedColour(y, cb, cr);
  struct Mode {
    const char* name;
    uint32_t flags, step;
  };
  const Mode modes[] = {{"at once", 0, 1u << 30}, {"in pieces of 13 bytes", 0, 13}, {"whole stream", VY_DECODE_ONE_BLOCK, 1u << 30}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    ExpectImage(ziqtest::DecodeZiq(stream, 24, m.flags, m.step), expected, W);
  }
}

// A grey image (plane flags 32) shows identical red, green and blue bytes,
// the plane's full resolution.
TEST(WaveletImage, GreyImageReplicatesItsPlane) {
  const uint32_t W = 37, H = 23;
  const uint8_t bands[4] = {7, 1, 0, 7};
  const PlaneFixture g = MakePlane(W, H, 9, bands);
  const Bytes stream = Stream(HeaderPayload(ziq::kWaveletGreyFlags, W, H), g.chunks);
  std::vector<Bytes> expected;
  for (const Bytes& row : g.expected[4]) {
    Bytes bgr(3 * W);
    for (uint32_t x = 0; x < W; ++x) bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = row[x];
    expected.push_back(bgr);
  }
  ExpectImage(ziqtest::DecodeZiq(stream, 24), expected, W);
  // The palette output runs the same rows through the mapping steps.
  const ziqtest::DecodeResult mapped = ziqtest::DecodeZiq(stream, 8);
  EXPECT_EQ(mapped.status, 0u);
  EXPECT_TRUE(mapped.complete);
  EXPECT_EQ(mapped.image.bits, 8u);
}

// A stream cut right after the miniature end mark still shows the whole
// image size: resolution 1 enlarged.
TEST(WaveletImage, StreamCutAfterMiniatureShowsWholeSize) {
  const uint32_t W = 96, H = 80;
  const uint8_t bands[4] = {7, 7, 7, 7};
  const PlaneFixture g = MakePlane(W, H, 4, bands, true);
  uint32_t miniature = 0;
  const std::vector<Bytes> chunks = Interleave({&g}, &miniature);
  const Bytes full = Stream(HeaderPayload(ziq::kWaveletGreyFlags, W, H), chunks, miniature);
  // Up to and including the miniature end mark.
  Bytes cut = Stream(HeaderPayload(ziq::kWaveletGreyFlags, W, H), {chunks.begin(), chunks.begin() + miniature}, miniature);
  cut.resize(cut.size() - 2);  // without the frame and image end marks
  const ziqtest::DecodeResult part = ziqtest::DecodeZiq(cut, 24);
  ASSERT_EQ(part.image.width, W);
  ASSERT_EQ(part.image.height, H);
  // Enlarging keeps the mean of resolution 1.
  double sumPart = 0, sumLow = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) sumPart += part.image.Row(y)[3 * x];
  for (const Bytes& row : g.expected[1])
    for (uint8_t v : row) sumLow += v;
  EXPECT_NEAR(sumPart / (W * H), sumLow / (g.expected[1].size() * g.expected[1][0].size()), 4.0);
  ExpectImage(ziqtest::DecodeZiq(full, 24), [&] {
    std::vector<Bytes> rows;
    for (const Bytes& row : g.expected[4]) {
      Bytes bgr(3 * W);
      for (uint32_t x = 0; x < W; ++x) bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = row[x];
      rows.push_back(bgr);
    }
    return rows;
  }(), W);
}

// Decodes with a region request on the larger side.
ziqtest::DecodeResult DecodeRegion(const Bytes& stream, uint32_t size) {
  ziqtest::DecodeResult r;
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = 24;
  p.regionFlags = 1;
  p.regionSize = size;
  HGLOBAL h = nullptr;
  r.status = VyInitDecompress(&h, &p);
  if (r.status != 0) return r;
  uint32_t ready = 0;
  r.status = VyDecompressImageBlock(h, stream.data(), static_cast<uint32_t>(stream.size()), &ready);
  VyDecompressInfo info{};
  info.size = sizeof(info);
  VyGetDecompressInfo(h, &info);
  r.complete = info.imageComplete;
  HGLOBAL dib = nullptr;
  if (VyGetImage(h, &dib) == 0 && dib) {
    r.image = ziqtest::ReadDecodedDib(dib);
    ziq::GlobalBlockFree(dib);
  }
  VyDecompressDone(h);
  return r;
}

// A region request shrinks or enlarges every pass to the asked size; the
// picture keeps its mean.
TEST(WaveletImage, RegionScalesToTheAskedSize) {
  const uint32_t W = 90, H = 60;
  const uint8_t bands[4] = {7, 7, 7, 7};
  const PlaneFixture g = MakePlane(W, H, 8, bands, true);
  const Bytes stream = Stream(HeaderPayload(ziq::kWaveletGreyFlags, W, H), g.chunks);
  double mean = 0;
  for (const Bytes& row : g.expected[4])
    for (uint8_t v : row) mean += v;
  mean /= W * H;
  for (uint32_t size : {30u, 200u}) {
    SCOPED_TRACE(size);
    const ziqtest::DecodeResult r = DecodeRegion(stream, size);
    ASSERT_EQ(r.status, 0u);
    ASSERT_TRUE(r.complete);
    ASSERT_EQ(r.image.width, size);
    ASSERT_EQ(r.image.height, size * H / W);
    double got = 0;
    for (uint32_t y = 0; y < r.image.height; ++y)
      for (uint32_t x = 0; x < r.image.width; ++x) got += r.image.Row(y)[3 * x];
    EXPECT_NEAR(got / (r.image.width * r.image.height), mean, 4.0);
  }
}

// A colour image of the coder's largest size, whose planes need many
// memory blocks each, decodes.
TEST(WaveletImage, LargestColourImageDecodes) {
  const uint32_t W = 1560, H = 1560;
  const uint32_t R0 = Side(H, 0), C0 = Side(W, 0);
  std::vector<Bytes> chunks;
  const int16_t firsts[3] = {64 * 200, 64 * 100, 64 * 160};
  const Bytes packed = Pack(EncodeLL(std::vector<int32_t>(R0 * C0 - 1, 0)));
  for (uint32_t b = 0; b < 3; ++b) chunks.push_back(LLFirstChunk(R0, firsts[b], 1, packed));
  for (uint32_t level = 1; level <= 4; ++level)
    for (uint32_t b = 0; b < 3; ++b) chunks.push_back(Bytes{ziq::kWaveletEmptyLevel});
  const Bytes stream = Stream(HeaderPayload(ziq::kWaveletColourFlags, W, H), chunks);
  const ziqtest::DecodeResult r = ziqtest::DecodeZiq(stream, 24);
  ASSERT_EQ(r.status, 0u);
  ASSERT_TRUE(r.complete);
  ASSERT_EQ(r.image.width, W);
  uint8_t expect[3] = {200, 100, 160};
  ziq::ConvertYccRowsToBgr(expect, 1, 1, 3, 3);
  for (uint32_t y : {0u, 777u, H - 1})
    for (uint32_t x : {0u, 901u, W - 1})
      for (uint32_t c = 0; c < 3; ++c) EXPECT_NEAR(r.image.Row(y)[3 * x + c], expect[c], 1) << y << "," << x;
}

// Bad streams fail with the decoder's statuses.
TEST(WaveletImage, RefusesBadStreams) {
  const uint8_t bands[4] = {7, 7, 7, 7};
  const PlaneFixture g = MakePlane(40, 30, 6, bands);
  const Bytes grey = HeaderPayload(ziq::kWaveletGreyFlags, 40, 30);
  auto withHeaders = [&](const std::vector<Bytes>& headers, const std::vector<Bytes>& chunks) {
    Bytes out(8);
    uint8_t* cursor = out.data();
    ziq::VyePutHeader(&cursor);
    for (const Bytes& h : headers) PutSegment(out, ZIQ_SEG_WAVELET_HEADER, h);
    for (const Bytes& c : chunks) PutSegment(out, ZIQ_SEG_WAVELET_DATA, c);
    PutSegment(out, ZIQ_SEG_IMAGE_END, {});
    return out;
  };
  Bytes damaged = g.chunks[3];
  damaged.resize(2);
  struct Case {
    const char* what;
    Bytes stream;
    uint32_t status;
  };
  const Case cases[] = {
      {"a second wavelet header", withHeaders({grey, grey}, g.chunks), VYD_BAD_DATA},
      {"data before the header", withHeaders({}, g.chunks), VYD_BAD_DATA},
      {"no columns", withHeaders({HeaderPayload(0x20, 0, 30)}, g.chunks), VYD_BAD_DATA},
      {"a short header", withHeaders({Bytes{21, 0x20, 40, 0}}, g.chunks), VYD_BAD_DATA},
      {"a foreign format code", withHeaders({HeaderPayload(0x20, 40, 30, 22)}, g.chunks), VYD_BAD_DATA},
      {"a plane too wide for the format", withHeaders({HeaderPayload(0x20, 1800, 30)}, g.chunks), VYD_NO_MEMORY},
      {"a chunk cut short", withHeaders({grey}, {g.chunks[0], g.chunks[1], g.chunks[2], damaged}), VYD_BAD_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ziqtest::DecodeZiq(c.stream, 24).status, c.status);
  }
}

}  // namespace
