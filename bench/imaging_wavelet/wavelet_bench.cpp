// Speed of the wavelet coder and decoder on a 1024 x 768 photograph
// (python3-skimage's astronaut, resized by ImageMagick).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

#include "wavelet_common.h"

namespace {

const ziqtest::Picture& Photo() {
  static ziqtest::Picture pic = [] {
    char tmpl[] = "/tmp/wavelet_bench_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    return dir ? wavenc::SkimagePhoto(dir, "astronaut", "-resize 1024x768! -type TrueColor") : ziqtest::Picture{};
  }();
  return pic;
}

void BM_WaveletEncode1024x768(benchmark::State& state) {
  const ziqtest::Picture& pic = Photo();
  if (pic.width == 0) {
    state.SkipWithError("photograph not made");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    wavenc::Encoded e = wavbench::EncodeWavelet(pic, static_cast<int>(state.range(0)));
    if (e.status) {
      state.SkipWithError("encoding failed");
      return;
    }
    bytes = e.stream.size();
  }
  state.counters["stream_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WaveletEncode1024x768)->Arg(5)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_WaveletDecode1024x768(benchmark::State& state) {
  const ziqtest::Picture& pic = Photo();
  wavenc::Encoded e = pic.width ? wavbench::EncodeWavelet(pic, static_cast<int>(state.range(0))) : wavenc::Encoded{};
  if (pic.width == 0 || e.status) {
    state.SkipWithError("encoding failed");
    return;
  }
  const char* how = "";
  for (auto _ : state) {
    wavbench::Bytes pixels;
    if (!wavbench::DecodeToPixels(e.stream, &pixels, &how)) {
      state.SkipWithError("decoding failed");
      return;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetLabel(how);
}
BENCHMARK(BM_WaveletDecode1024x768)->Arg(5)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
