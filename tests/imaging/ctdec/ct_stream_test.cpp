// A continuous-tone stream fed to the parse context in pieces of any size:
// TAU16 is consumed while it streams in, so its preview grows with it, and
// every way of cutting the stream gives the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "ct_fixture.h"
#include "ct_photo.h"
#include "decode_util.h"
#include "test_util.h"

namespace {

struct Fed {
  VY_STATUS status = 0;
  // Each kind's picture, assembled from its bands.
  std::map<uint32_t, std::vector<uint8_t>> pictures;
  std::vector<uint32_t> kinds;        // kind of each band, in order
  std::vector<size_t> bytesFedAtBand;  // stream bytes taken when each band came
};

// Feeds the whole stream through the parse context in pieces of `piece`
// bytes, taking every band.
Fed FeedStream(const std::vector<uint8_t>& stream, uint32_t flags, size_t piece) {
  Fed out;
  ziq::ParseContext* ctx = nullptr;
  ziq::ParseContextCreate(&ctx, VY_PIXFMT_24, flags, nullptr, nullptr, 0, ziq::Allocator{ziq::StdAlloc, ziq::StdFree});
  size_t pos = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    const uint32_t n = static_cast<uint32_t>(std::min(piece, stream.size() - pos));
    uint32_t taken = 0;
    VY_STATUS st = ziq::ParseContextFeed(ctx, stream.data() + pos, n, &taken);
    pos += taken;
    if (st == VYD_HEADER_READY) {
      const ziq::VyRowBand& b = ctx->band;
      std::vector<uint8_t>& pic = out.pictures[b.kind];
      const size_t rowBytes = 3ull * b.columns;
      const size_t need = (static_cast<size_t>(b.top) + b.rows) * rowBytes;
      if (pic.size() < need) pic.resize(need);
      for (uint32_t r = 0; r < b.rows; ++r)
        std::memcpy(pic.data() + (b.top + r) * rowBytes, b.data + static_cast<size_t>(r) * b.stride, rowBytes);
      out.kinds.push_back(b.kind);
      out.bytesFedAtBand.push_back(pos);
      continue;
    }
    if (st == VYD_NEED_DATA && pos < stream.size()) continue;
    out.status = st == VYD_IMAGE_DONE ? 0 : st;
    break;
  }
  ziq::ParseContextEnd(ctx);
  return out;
}

// The end of the TAU16 segment within the stream.
size_t Tau16End(const std::vector<uint8_t>& stream) {
  for (const cttest::Segment& s : cttest::SplitSegments(stream))
    if (s.type == ZIQ_SEG_CT_TAU16) return static_cast<size_t>(s.payload - stream.data()) + s.length;
  return 0;
}

TEST(CtStream, PiecesOfAnySizeGiveTheSamePixels) {
  cttest::Photo photo = cttest::LoadPhoto(cttest::SamplePicture("chelsea.png"), 256, 170);
  ASSERT_EQ(photo.width, 256u) << "python3-skimage's sample pictures and ImageMagick are needed";
  struct Case {
    const char* settings;
    uint32_t flags;
  } cases[] = {
      {"EnhancementAtEnd=1", VY_DECODE_FULL | VY_DECODE_MINIATURE | VY_DECODE_LAYERS},
      {"EnhancementAtEnd=0", VY_DECODE_FULL | VY_DECODE_LAYERS},
      {"EnhancementAtEnd=0", VY_DECODE_FULL},
  };
  for (const Case& c : cases) {
    VY_STATUS st = 0;
    std::vector<uint8_t> stream = cttest::EncodeCt(photo, {"QualitySetting=40", c.settings}, &st);
    ASSERT_EQ(st, 0u);
    // A first block that holds the image's end turns the preview off, so
    // the whole stream in one piece gives the image and the miniature only.
    Fed whole = FeedStream(stream, c.flags, stream.size());
    ASSERT_EQ(whole.status, 0u) << c.settings;
    ASSERT_EQ(whole.pictures.count(ziq::kBandImage), 1u);
    EXPECT_EQ(whole.pictures.at(ziq::kBandImage).size(), photo.bgr.size());
    EXPECT_EQ(whole.pictures.count(ziq::kBandLayer), 0u);
    EXPECT_EQ(whole.pictures.count(ziq::kBandMiniature), (c.flags & VY_DECODE_MINIATURE) ? 1u : 0u);
    Fed bytes = FeedStream(stream, c.flags, 1), pieces = FeedStream(stream, c.flags, 97);
    ASSERT_EQ(bytes.status, 0u) << c.settings;
    ASSERT_EQ(pieces.status, 0u) << c.settings;
    EXPECT_TRUE(bytes.pictures == pieces.pictures) << c.settings;
    EXPECT_EQ(bytes.pictures.count(ziq::kBandLayer), (c.flags & VY_DECODE_LAYERS) ? 1u : 0u);
    for (uint32_t kind : {ziq::kBandImage, ziq::kBandMiniature})
      EXPECT_TRUE(bytes.pictures[kind] == whole.pictures[kind]) << c.settings << " band kind " << kind;
  }
}

TEST(CtStream, PreviewGrowsWhileTau16ArrivesAndComesBeforeTheStrips) {
  cttest::Photo photo = cttest::LoadPhoto(cttest::SamplePicture("chelsea.png"), 256, 170);
  ASSERT_EQ(photo.width, 256u) << "python3-skimage's sample pictures and ImageMagick are needed";
  VY_STATUS st = 0;
  std::vector<uint8_t> stream = cttest::EncodeCt(photo, {"QualitySetting=40"}, &st);
  ASSERT_EQ(st, 0u);
  const size_t tauEnd = Tau16End(stream);
  ASSERT_GT(tauEnd, 0u);
  const Fed fed = FeedStream(stream, VY_DECODE_FULL | VY_DECODE_MINIATURE | VY_DECODE_LAYERS, 1);
  // The same segments handed over whole give the same preview.
  cttest::Driver d(VY_DECODE_FULL | VY_DECODE_MINIATURE | VY_DECODE_LAYERS);
  for (const cttest::Segment& s : cttest::SplitSegments(stream)) {
    if (s.type != ZIQ_SEG_CT_HEADER && s.type != ZIQ_SEG_CT_TAU16) continue;
    ASSERT_EQ(d.Segment(s.type, std::vector<uint8_t>(s.payload, s.payload + s.length)), 0u);
  }
  std::vector<uint8_t> preview;
  for (const cttest::Band& b : d.bands) {
    if (b.kind != ziq::kBandLayer) continue;
    const size_t rowBytes = 3ull * b.columns;
    preview.resize((static_cast<size_t>(b.top) + b.rows) * rowBytes);
    for (uint32_t r = 0; r < b.rows; ++r)
      std::memcpy(preview.data() + (b.top + r) * rowBytes, b.data.data() + static_cast<size_t>(r) * b.stride, rowBytes);
  }
  ASSERT_EQ(fed.status, 0u);
  EXPECT_TRUE(fed.pictures.at(ziq::kBandLayer) == preview);
  size_t previewBands = 0, previewBandsEarly = 0, firstImage = fed.kinds.size(), lastPreview = 0;
  for (size_t i = 0; i < fed.kinds.size(); ++i) {
    if (fed.kinds[i] == ziq::kBandLayer) {
      ++previewBands;
      lastPreview = i;
      if (fed.bytesFedAtBand[i] < tauEnd) ++previewBandsEarly;
    }
    if (fed.kinds[i] == ziq::kBandImage && firstImage == fed.kinds.size()) firstImage = i;
  }
  // One band per macroblock row as its bytes arrive, all but the last
  // before the segment has all come.
  EXPECT_GT(previewBands, 1u);
  EXPECT_GE(previewBandsEarly, previewBands - 1);
  EXPECT_LT(lastPreview, firstImage);
}

// A stream rebuilt from segments (each under the 3-byte tag) after the
// 8-byte file header of `like`.
std::vector<uint8_t> Rebuild(const std::vector<uint8_t>& like,
                             const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& segments) {
  std::vector<uint8_t> out(like.begin(), like.begin() + 8);
  for (const auto& [type, payload] : segments) {
    const uint32_t v = static_cast<uint32_t>(payload.size()) + 1;
    out.push_back(static_cast<uint8_t>(v & 0x7F));
    out.push_back(static_cast<uint8_t>(v >> 7));
    out.push_back(static_cast<uint8_t>(type));
    out.insert(out.end(), payload.begin(), payload.end());
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

TEST(CtStream, StripsDecodedAgainAfterNewLevelsUseThem) {
  // The whole stream in one block: the pass of an edges segment that
  // another segment follows decodes every strip, and the last pass decodes
  // them all again. New levels arriving between the two must reach the last
  // pass, whose picture is then the one of a stream that had them before
  // any strip was decoded.
  cttest::Photo photo = cttest::LoadPhoto(cttest::SamplePicture("chelsea.png"), 320, 240);
  ASSERT_EQ(photo.width, 320u) << "python3-skimage's sample pictures and ImageMagick are needed";
  VY_STATUS st = 0;
  const std::vector<uint8_t> stream = cttest::EncodeCt(photo, {"QualitySetting=20", "EnhancementAtEnd=1"}, &st);
  ASSERT_EQ(st, 0u);
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> segments;
  size_t firstEdges = 0, firstStrip = 0;
  for (const cttest::Segment& s : cttest::SplitSegments(stream)) {
    if (s.type == ZIQ_SEG_CT_EDGES && firstEdges == 0) firstEdges = segments.size();
    if (s.type == ZIQ_SEG_CT_MAIN_CHANNEL && firstStrip == 0) firstStrip = segments.size();
    segments.push_back({s.type, std::vector<uint8_t>(s.payload, s.payload + s.length)});
  }
  ASSERT_GT(firstStrip, 0u);
  ASSERT_GT(firstEdges + 3, firstStrip + 3);
  ASSERT_EQ(segments[firstEdges + 2].first, static_cast<uint32_t>(ZIQ_SEG_CT_EDGES));
  const uint32_t flags = VY_DECODE_FULL | VY_DECODE_ONE_BLOCK;
  const Fed original = FeedStream(stream, flags, stream.size());
  ASSERT_EQ(original.status, 0u);
  // The default levels (an empty walk).
  const std::pair<uint32_t, std::vector<uint8_t>> levels = {ZIQ_SEG_CT_CSDIFF, {0, 0}};
  auto late = segments, early = segments;
  late.insert(late.begin() + static_cast<ptrdiff_t>(firstEdges + 2), levels);
  early.insert(early.begin() + static_cast<ptrdiff_t>(firstStrip), levels);
  const std::vector<uint8_t> lateStream = Rebuild(stream, late), earlyStream = Rebuild(stream, early);
  const Fed a = FeedStream(lateStream, flags, lateStream.size());
  const Fed b = FeedStream(earlyStream, flags, earlyStream.size());
  ASSERT_EQ(a.status, 0u);
  ASSERT_EQ(b.status, 0u);
  EXPECT_TRUE(a.pictures.at(ziq::kBandImage) == b.pictures.at(ziq::kBandImage));
  EXPECT_FALSE(a.pictures.at(ziq::kBandImage) == original.pictures.at(ziq::kBandImage));
}

TEST(CtStream, WholeStreamInOneFeedShowsEveryStripAsPiecesDo) {
  // Strips with enhancement blocks are decoded again by their edges
  // segment (and so is the strip before each, unless it was one of them);
  // fed in one piece, the rows of their first decoding are never seen. The
  // flat rows at the bottom give strips that no edges segment decodes
  // again, the first of them right after one that is: their first rows
  // must stay, and must carry on from the strip above.
  cttest::Photo photo = cttest::LoadPhoto(cttest::SamplePicture("chelsea.png"), 320, 240);
  ASSERT_EQ(photo.width, 320u) << "python3-skimage's sample pictures and ImageMagick are needed";
  std::memset(photo.bgr.data() + 3ull * photo.width * 128, 128, 3ull * photo.width * 112);
  VY_STATUS st = 0;
  const std::vector<uint8_t> stream = cttest::EncodeCt(photo, {"QualitySetting=40", "EnhancementAtEnd=1"}, &st);
  ASSERT_EQ(st, 0u);
  // Enhancement blocks per strip (8 strips of 32 rows, the last a half).
  std::vector<uint8_t> counts;
  for (const cttest::Segment& s : cttest::SplitSegments(stream))
    if (s.type == ZIQ_SEG_CT_EDGE_INIT && s.length > 8 && (s.payload[0] & 1)) counts.assign(s.payload + 1, s.payload + 9);
  ASSERT_EQ(counts.size(), 8u);
  counts.push_back(0);
  bool redecodedThenNot = false;
  for (size_t s = 0; s + 2 < counts.size(); ++s)
    redecodedThenNot = redecodedThenNot || (counts[s] > 0 && counts[s + 1] == 0 && counts[s + 2] == 0);
  ASSERT_TRUE(redecodedThenNot);
  const Fed whole = FeedStream(stream, VY_DECODE_FULL, stream.size()), bytes = FeedStream(stream, VY_DECODE_FULL, 1);
  ASSERT_EQ(whole.status, 0u);
  ASSERT_EQ(bytes.status, 0u);
  EXPECT_TRUE(whole.pictures.at(ziq::kBandImage) == bytes.pictures.at(ziq::kBandImage));
}

// Through the exports, the bitmap of 24-bit strips is not cleared before
// the strips are written into it: after half the stream, the rows below the
// strips decoded so far read as black, not as what the memory held.
TEST(CtStream, BitmapRowsNotYetDecodedReadAsBlack) {
  const std::vector<uint8_t> stream =
      ziqtest::ReadFile(std::string(QEL_SOURCE_DIR) + "/tests/imaging/data/streams/ct_coffee_640.ziq");
  ASSERT_FALSE(stream.empty());
  // A picture of the same size decoded first and its bitmap freed: its
  // memory is what the next bitmap is likely to get.
  const std::vector<uint8_t> other =
      ziqtest::ReadFile(std::string(QEL_SOURCE_DIR) + "/tests/imaging/data/streams/wavelet_coffee_640.ziq");
  ASSERT_TRUE(ziqtest::DecodeZiq(other, 24, VY_DECODE_FULL).complete);
  VyDecompressParams p{};
  p.size = sizeof(p);
  p.outputBits = 24;
  p.flags = VY_DECODE_FULL;
  HGLOBAL h = nullptr, dib = nullptr;
  ASSERT_EQ(VyInitDecompress(&h, &p), 0u);
  uint32_t ready = 0;
  ASSERT_EQ(VyDecompressImageBlock(h, stream.data(), static_cast<uint32_t>(stream.size() / 2), &ready), 0u);
  ASSERT_EQ(VyGetImage(h, &dib), 0u);
  ASSERT_NE(dib, nullptr);
  const ziqtest::DecodedDib part = ziqtest::ReadDecodedDib(dib);
  ASSERT_EQ(part.height, 480u);
  uint32_t firstBlack = part.height;
  for (uint32_t y = 0; y < part.height && firstBlack == part.height; ++y) {
    const uint8_t* row = part.Row(y);
    if (std::all_of(row, row + 3 * part.width, [](uint8_t v) { return v == 0; })) firstBlack = y;
  }
  EXPECT_GT(firstBlack, 0u);
  EXPECT_LT(firstBlack, part.height);
  for (uint32_t y = firstBlack; y < part.height; ++y) {
    const uint8_t* row = part.Row(y);
    ASSERT_TRUE(std::all_of(row, row + 3 * part.width, [](uint8_t v) { return v == 0; })) << "row " << y;
  }
  VyDecompressDone(h);
  ziq::GlobalBlockFree(dib);
}

}  // namespace
