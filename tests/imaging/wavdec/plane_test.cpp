// The plane decoder on hand-built chunk streams: a whole plane of random
// bands against the same bands synthesised directly, and the refusals of
// damaged chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <random>

#include "plane_fixture.h"
#include "wavelet_plane.h"
#include "ziqdec.h"

namespace {

using namespace wavdec;
using ziq::WaveletPlane;

void* MallocOwner(void*, uint64_t size) { return std::malloc(size ? size : 1); }
void FreeOwner(void*, void* p) { std::free(p); }
const ziq::WaveletMemory kMemory{nullptr, MallocOwner, FreeOwner, {ziq::StdAlloc, ziq::StdFree}};

struct PlaneHandle {
  WaveletPlane* p = nullptr;
  ~PlaneHandle() { ziq::WaveletPlaneDestroy(p); }
};

uint32_t Create(PlaneHandle& h, uint32_t W, uint32_t H, bool whole = false) {
  ziq::WaveletHeaderFields f{ziq::kWaveletFormatCode, 0x20, W, H};
  return ziq::WaveletPlaneCreate(f, 0, whole, kMemory, &h.p);
}

uint32_t Feed(PlaneHandle& h, const Bytes& chunk, uint32_t* rows = nullptr) {
  uint32_t r = 0;
  bool opened = false;
  uint32_t st = ziq::WaveletPlaneFeed(h.p, chunk.data(), static_cast<uint32_t>(chunk.size()), &r, &opened);
  if (rows) *rows = r;
  return st;
}

// Pulls every pending row; returns the first failure.
uint32_t PullAll(PlaneHandle& h, std::vector<Bytes>* rows) {
  uint32_t W = 0, H = 0;
  ziq::WaveletPlaneSize(h.p, &W, &H);
  Bytes buffer(2 * 4096);
  while (ziq::WaveletPlaneRowsPending(h.p) > 0) {
    uint32_t got = 0;
    uint32_t st = ziq::WaveletPlaneRows(h.p, buffer.data(), 2, &got);
    if (st != 0) return st;
    if (got == 0) return 1;
    for (uint32_t i = 0; i < got; ++i)
      if (rows) rows->emplace_back(buffer.begin() + i * W, buffer.begin() + (i + 1) * W);
  }
  return 0;
}

// Every resolution of a plane, fed chunk by chunk and pulled row by row,
// equals its bands synthesised directly; pieces continue their streams
// across chunks, runs cross band rows, absent bands and an empty level
// take no symbols, and odd heights end with HL-only band rows. In
// whole-stream mode the same chunks give the same full resolution.
TEST(WaveletPlane, DecodesEveryResolutionOfRandomBands) {
  struct Case {
    uint32_t W, H;
    uint8_t bands[4];
  };
  const Case cases[] = {
      {37, 23, {7, 1, 0, 7}},   // odd sides, HL-only level, empty level
      {64, 64, {7, 7, 7, 7}},
      {5, 3, {7, 0, 6, 5}},     // smaller than any band of the coder
      {130, 9, {7, 7, 3, 7}},
  };
  for (const Case& c : cases)
    for (bool whole : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << (whole ? " whole" : ""));
      const PlaneFixture f = MakePlane(c.W, c.H, c.W * 31 + c.H, c.bands);
      PlaneHandle h;
      ASSERT_EQ(Create(h, c.W, c.H, whole), 0u);
      uint32_t level = 0;
      std::vector<Bytes> got;
      for (size_t i = 0; i < f.chunks.size(); ++i) {
        uint32_t rows = 0;
        ASSERT_EQ(Feed(h, f.chunks[i], &rows), 0u) << "chunk " << i;
        EXPECT_EQ(rows, f.chunkRows[i]);
        level = ziq::WaveletPlaneOpened(h.p) - 1;
        if (whole && level < 4) continue;
        ASSERT_EQ(PullAll(h, &got), 0u) << "chunk " << i;
        if (got.size() == f.expected[level].size()) {
          for (size_t y = 0; y < got.size(); ++y) ASSERT_EQ(got[y], f.expected[level][y]) << "res " << level << " row " << y;
          got.clear();
        }
      }
      EXPECT_EQ(level, 4u);
      EXPECT_EQ(ziq::WaveletPlaneState(h.p), ziq::kPlaneDone);
    }
}

// Damaged chunks are refused with the status the decoder maps to bad data,
// and a refused plane takes nothing more.
TEST(WaveletPlane, RefusesDamagedChunks) {
  const uint8_t allBands[4] = {7, 7, 7, 7};
  const PlaneFixture f = MakePlane(40, 40, 5, allBands);  // LL 3 x 3
  const Bytes packed = Pack(EncodeLL(std::vector<int32_t>(8, 1)));
  const uint32_t steps[3] = {4, 4, 4};
  const Bytes level1 = f.chunks[2];  // the first chunk of level 1
  struct Case {
    const char* what;
    std::vector<Bytes> chunks;
    uint32_t feedStatus;   // of the last chunk
    uint32_t pullStatus;   // of pulling its rows, when it was taken
  };
  // Zero-run stream holding a zero-length run followed by another one.
  Bytes twoEmpty;
  PutRun(twoEmpty, 0);
  PutRun(twoEmpty, 0);
  Bytes oneEmpty;  // a zero run of 0, then a nonzero run of 0: refused as well
  PutRun(oneEmpty, 0);
  Bytes llZeroRun{0, 0};  // LL symbol "run of the next byte" with length 0
  const Case cases[] = {
      {"LL rows above the LL height", {LLFirstChunk(4, 0, 1, packed)}, ziq::WVD_LL_ROWS, 0},
      {"LL first chunk cut after its rows", {Bytes{3, 0xC0, 0}}, ziq::WVD_SHORT_CHUNK, 0},
      {"LL continuation beyond the rows left", {LLFirstChunk(2, 0, 1, packed), Bytes{2, 0}}, ziq::WVD_LL_ROWS, 0},
      {"LL stream running dry", {LLFirstChunk(3, 0, 1, Pack({30}))}, 0, ziq::WVD_BAD_ROWS},
      {"LL zero-length run", {LLFirstChunk(3, 0, 1, Pack(llZeroRun))}, 0, ziq::WVD_BAD_ROWS},
      {"level piece lengths past the payload",
       {f.chunks[0], f.chunks[1], Bytes{2, 100, 0, 0x87, 4, 4, 4, 1}}, ziq::WVD_SHORT_CHUNK, 0},
      {"level rows above its height",
       {f.chunks[0], f.chunks[1], LevelChunk(6, true, 0x87, steps, {}, {}, Pack({5}))}, ziq::WVD_BAD_ROWS, 0},
      {"level symbols running dry",
       {f.chunks[0], f.chunks[1], LevelChunk(5, true, 0x87, steps, {}, {}, Pack({0}))}, 0, ziq::WVD_BAD_ROWS},
      {"two empty runs in a row",
       {f.chunks[0], f.chunks[1], LevelChunk(5, true, 0x81, steps, {}, Pack(oneEmpty), Pack(twoEmpty))}, 0,
       ziq::WVD_BAD_ROWS},
      {"a chunk while rows are undelivered", {f.chunks[0], f.chunks[1], level1, level1}, ziq::WVD_ROWS_PENDING, 0},
      {"an empty chunk", {Bytes{}}, ziq::WVD_SHORT_CHUNK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaneHandle h;
    ASSERT_EQ(Create(h, 40, 40), 0u);
    uint32_t st = 0;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      st = Feed(h, c.chunks[i]);
      if (st != 0 || i + 1 == c.chunks.size()) break;
      // Pull what the earlier chunks announced, unless the case is about
      // rows left undelivered.
      if (std::string(c.what).find("undelivered") == std::string::npos) {
        ASSERT_EQ(PullAll(h, nullptr), 0u);
      }
    }
    EXPECT_EQ(st, c.feedStatus);
    if (st == 0) {
      EXPECT_EQ(PullAll(h, nullptr), c.pullStatus);
    }
    const uint32_t last = st != 0 ? st : c.pullStatus;
    EXPECT_EQ(ziq::MapWaveletStatus(last), uint32_t{VYD_BAD_DATA});
    // Refused: the next chunk gets the same status back.
    EXPECT_EQ(Feed(h, f.chunks[0]), last);
  }
}

// A single zero-length run between two runs of the other kind is how a run
// longer than 65535 is written; it covers no coefficient.
TEST(WaveletPlane, SplitsLongRunsWithEmptyRuns) {
  const uint32_t W = 1024, H = 1024;  // level 4: 512 x 512 coefficients per band
  PlaneHandle h;
  ASSERT_EQ(Create(h, W, H), 0u);
  ASSERT_EQ(Feed(h, LLFirstChunk(64, 64 * 100, 1, Pack(EncodeLL(std::vector<int32_t>(64 * 64 - 1, 0))))), 0u);
  ASSERT_EQ(PullAll(h, nullptr), 0u);
  for (uint32_t r = 1; r < 4; ++r) {
    ASSERT_EQ(Feed(h, Bytes{0}), 0u);
    ASSERT_EQ(PullAll(h, nullptr), 0u);
  }
  // HL only: 512 band rows of 512; all zero but the very last coefficient.
  std::vector<int32_t> coefficients(512 * 512, 0);
  coefficients.back() = 5;
  const LevelSymbols sym = EncodeRuns(coefficients);
  ASSERT_GT(sym.nonzeroRuns.size(), 1u);  // the split left empty nonzero runs
  const uint32_t steps[3] = {8, 0, 0};
  ASSERT_EQ(Feed(h, LevelChunk(H, true, 0x81, steps, Pack(sym.values), Pack(sym.nonzeroRuns), Pack(sym.zeroRuns))),
            0u);
  std::vector<Bytes> rows;
  ASSERT_EQ(PullAll(h, &rows), 0u);
  ASSERT_EQ(rows.size(), H);
  EXPECT_EQ(rows[0][0], 100);
  EXPECT_EQ(ziq::WaveletPlaneState(h.p), ziq::kPlaneDone);
}

// The header's limits: a short payload, a foreign format code, a plane
// whose fixed part exceeds the format's limit, and no rows or columns.
TEST(WaveletPlane, HeaderLimits) {
  struct Case {
    Bytes payload;
    uint32_t status;
  };
  const Case cases[] = {
      {HeaderPayload(3, 64, 64), 0},
      {Bytes{21, 3, 64, 0, 64}, ziq::WVD_SHORT_HEADER},
      {HeaderPayload(3, 64, 64, 20), ziq::WVD_BAD_FORMAT},
      {HeaderPayload(3, 1800, 2), ziq::WVD_NO_MEMORY},
      {HeaderPayload(3, 1560, 1560), 0},
  };
  for (const Case& c : cases) {
    ziq::WaveletHeaderFields f{};
    uint32_t st = ziq::ReadWaveletHeader(c.payload.data(), static_cast<uint32_t>(c.payload.size()), &f);
    if (st == 0) {
      PlaneHandle h;
      st = ziq::WaveletPlaneCreate(f, 0, false, kMemory, &h.p);
    }
    EXPECT_EQ(st, c.status) << c.payload.size();
  }
  EXPECT_EQ(ziq::MapWaveletStatus(ziq::WVD_NO_MEMORY), uint32_t{VYD_NO_MEMORY});
  EXPECT_EQ(ziq::MapWaveletStatus(ziq::WVD_BAD_RECORD), uint32_t{VYD_BAD_PARAM});
  EXPECT_EQ(ziq::MapWaveletStatus(0x1234), uint32_t{VYD_INTERNAL});
}

// Dequantisation: a detail coefficient 1 with step 10 is 12, -1 is -12; the
// escaped value 0x8000 is -32768.
TEST(WaveletPlane, DequantisesWithItsOffset) {
  EXPECT_EQ(ziq::WaveletDequantise(1, 10), 12);
  EXPECT_EQ(ziq::WaveletDequantise(-1, 10), -12);
  EXPECT_EQ(ziq::WaveletDequantise(0, 10), 0);
  EXPECT_EQ(ziq::WaveletDequantise(-32768, 1), -32768);
}

}  // namespace
