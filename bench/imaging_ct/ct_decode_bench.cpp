// Decode speed of a continuous-tone photo against libjpeg-turbo decoding a
// JPEG of the same picture, its quality chosen so that the two files are
// about the same size. Both decode from memory to 24-bit rows.
//
// The continuous-tone coder takes images at most 640 pixels wide, so the
// photo is a 640 x 480 picture (python3-skimage's coffee, resized).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>


#include "allocator.h"
#include "ct_photo.h"
#include "jpeg_memory.h"
#include "ct_state.h"
#include "parse_context.h"
#include "segment_decoders.h"

namespace {

struct Fixture {
  cttest::Photo photo;
  std::vector<uint8_t> ct, ctInStrips;
  std::vector<cttest::Segment> segments, segmentsInStrips;
  std::vector<uint8_t> jpeg;
  int jpegQuality = 0;
  bool ok = false;
};

// FNV-1a over every band the decoder publishes (rows cut to the image's
// columns): printed once per mode, so that a change to the decoder can be
// checked to leave its pixels as they were.
uint64_t DecodedHash(const std::vector<cttest::Segment>& segments) {
  uint64_t h = 1469598103934665603ull;
  ziq::ParseContext* ctx = nullptr;
  ziq::ParseContextCreate(&ctx, VY_PIXFMT_24, VY_DECODE_FULL, nullptr, nullptr, 0,
                          ziq::Allocator{ziq::StdAlloc, ziq::StdFree});
  for (const cttest::Segment& s : segments) {
    VY_STATUS st = ziq::kCtDecoderOps.segment(ctx, s.type, s.payload, s.length);
    while (st == VYD_HEADER_READY || ctx->bandReady) {
      const ziq::VyRowBand& b = ctx->band;
      for (uint32_t r = 0; r < b.rows; ++r)
        for (uint32_t i = 0; i < 3 * b.columns; ++i)
          h = (h ^ b.data[static_cast<size_t>(r) * b.stride + i]) * 1099511628211ull;
      ctx->bandReady = false;
      st = ctx->suspended ? ziq::kCtDecoderOps.resume(ctx) : 0;
    }
    if (st == VYD_IMAGE_DONE) break;
  }
  ziq::ParseContextEnd(ctx);
  return h;
}

const Fixture& GetFixture() {
  static Fixture f = [] {
    Fixture x;
    x.photo = cttest::LoadPhoto(cttest::SamplePicture("coffee.png"), 640, 480);
    if (x.photo.width != 640) return x;
    VY_STATUS st = 0;
    x.ct = cttest::EncodeCt(x.photo, {"QualitySetting=50"}, &st);
    if (st != 0) return x;
    x.segments = cttest::SplitSegments(x.ct);
    // The same picture with its enhancement blocks inside the strips: no
    // edge refinement, so every strip is decoded once.
    x.ctInStrips = cttest::EncodeCt(x.photo, {"QualitySetting=50", "EnhancementAtEnd=0"}, &st);
    if (st != 0) return x;
    x.segmentsInStrips = cttest::SplitSegments(x.ctInStrips);
    // The JPEG quality whose file is nearest the continuous-tone stream.
    x.jpeg = jpegmem::EncodeNear(x.photo.bgr.data(), x.photo.width, x.photo.height, x.ct.size(), &x.jpegQuality);
    std::printf("photo 640x480: continuous-tone stream %zu bytes (%zu with enhancement in the strips); JPEG quality %d, "
                "%zu bytes\n",
                x.ct.size(), x.ctInStrips.size(), x.jpegQuality, x.jpeg.size());
    std::printf("decoded pixels: hash %016llx (enhancement at end), %016llx (in the strips)\n",
                static_cast<unsigned long long>(DecodedHash(x.segments)),
                static_cast<unsigned long long>(DecodedHash(x.segmentsInStrips)));
    x.ok = true;
    return x;
  }();
  return f;
}

void CtDecode(benchmark::State& state, bool inStrips) {
  const Fixture& f = GetFixture();
  if (!f.ok) {
    state.SkipWithError("python3-skimage's pictures, ImageMagick or the coder are missing");
    return;
  }
  size_t rows = 0;
  for (auto _ : state) {
    ziq::ParseContext* ctx = nullptr;
    ziq::ParseContextCreate(&ctx, VY_PIXFMT_24, VY_DECODE_FULL, nullptr, nullptr, 0,
                            ziq::Allocator{ziq::StdAlloc, ziq::StdFree});
    for (const cttest::Segment& s : inStrips ? f.segmentsInStrips : f.segments) {
      VY_STATUS st = ziq::kCtDecoderOps.segment(ctx, s.type, s.payload, s.length);
      while (st == VYD_HEADER_READY || ctx->bandReady) {
        rows += ctx->band.rows;
        benchmark::DoNotOptimize(ctx->band.data[0]);
        ctx->bandReady = false;
        st = ctx->suspended ? ziq::kCtDecoderOps.resume(ctx) : 0;
      }
      if (st == VYD_IMAGE_DONE) break;
    }
    ziq::ParseContextEnd(ctx);
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
// Enhancement at the end of the stream (the coder's default): the edge
// refinement decodes the strips with enhancement a second time.
void BM_CtDecode(benchmark::State& state) { CtDecode(state, false); }
BENCHMARK(BM_CtDecode)->Unit(benchmark::kMillisecond);
void BM_CtDecodeEnhancementInStrips(benchmark::State& state) { CtDecode(state, true); }
BENCHMARK(BM_CtDecodeEnhancementInStrips)->Unit(benchmark::kMillisecond);

void BM_JpegDecode(benchmark::State& state) {
  const Fixture& f = GetFixture();
  if (!f.ok) {
    state.SkipWithError("python3-skimage's pictures or ImageMagick are missing");
    return;
  }
  std::vector<uint8_t> out;
  for (auto _ : state) {
    jpegmem::Decode(f.jpeg, out);
    benchmark::DoNotOptimize(out[0]);
  }
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
