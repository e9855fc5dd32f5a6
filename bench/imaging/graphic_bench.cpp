// Encoding and decoding speed of GRAPHIC8 and GRAPHIC24 on a 1024 x 768
// screenshot, in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decode_util.h"
#include "graphic_pictures.h"

namespace {

const ziqtest::Picture& Screenshot() {
  static const ziqtest::Picture pic = [] {
    char tmpl[] = "/tmp/graphic_bench_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    ziqtest::Picture p = MakeBenchPicture(dir ? dir : "/tmp", GraphicBenchPictures()[1]);
    if (dir) std::system((std::string("rm -rf ") + dir).c_str());
    return p;
  }();
  return pic;
}

void EncodeScreenshot(benchmark::State& state) {
  const ziqtest::Picture& pic = Screenshot();
  if (pic.width == 0) {
    state.SkipWithError("convert failed");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) bytes = EncodeGraphic8(pic, {}).size();
  state.counters["MP/s"] = benchmark::Counter(double(pic.width) * pic.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["stream bytes"] = double(bytes);
}

void DecodeScreenshot(benchmark::State& state) {
  const ziqtest::Picture& pic = Screenshot();
  const std::vector<uint8_t> stream = EncodeGraphic8(pic, {});
  if (stream.empty()) {
    state.SkipWithError("encoding failed");
    return;
  }
  const uint32_t bits = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ziqtest::DecodeZiq(stream, bits).status);
  state.counters["MP/s"] = benchmark::Counter(double(pic.width) * pic.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// GRAPHIC24 at the default quality and at Quality 10 (argument 10).
std::vector<std::string> Graphic24Settings(int64_t quality) {
  if (quality == 0) return {};
  return {"Quality=" + std::to_string(quality)};
}

void EncodeScreenshot24(benchmark::State& state) {
  const ziqtest::Picture& pic = Screenshot();
  if (pic.width == 0) {
    state.SkipWithError("convert failed");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) bytes = EncodeGraphic(pic, "GRAPHIC24", Graphic24Settings(state.range(0))).size();
  state.counters["MP/s"] = benchmark::Counter(double(pic.width) * pic.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["stream bytes"] = double(bytes);
}

void DecodeScreenshot24(benchmark::State& state) {
  const ziqtest::Picture& pic = Screenshot();
  const std::vector<uint8_t> stream = EncodeGraphic(pic, "GRAPHIC24", Graphic24Settings(state.range(0)));
  if (stream.empty()) {
    state.SkipWithError("encoding failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ziqtest::DecodeZiq(stream, 24).status);
  state.counters["MP/s"] = benchmark::Counter(double(pic.width) * pic.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(EncodeScreenshot)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeScreenshot)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeScreenshot24)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeScreenshot24)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
