// The lossless engine's decoding beside zlib's inflate of the same data
// (deflated at level 6), interleaved in one run, median ratios per file:
// a text, binaries and a font of the machine, and a picture's rows that
// the benchmark makes.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_photos.h"
#include "ratio_timer.h"
#include "ziqdec.h"
#include "ziqenc.h"

namespace {

__attribute__((noinline)) bool DecodeOurs(VyLosslessDecoder* d, const std::vector<uint8_t>& block,
                                          std::vector<uint8_t>& out) {
  VyLosslessDecompressReset(d);
  VyLosslessStatus s{};
  s.size = sizeof(s);
  return VyLosslessDecompressBlock(d, block.data(), static_cast<uint32_t>(block.size()), out.data(),
                                   static_cast<uint32_t>(out.size()), &s) == 0;
}

__attribute__((noinline)) bool Inflate(const std::vector<uint8_t>& deflated, std::vector<uint8_t>& out) {
  uLongf n = out.size();
  return uncompress(out.data(), &n, deflated.data(), deflated.size()) == Z_OK;
}

}  // namespace

int main() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  for (const BenchFile& f : BenchFiles()) inputs.emplace_back(f.name, ReadBenchFile(f.path));
  const benchphotos::Photo made = benchphotos::Made(640, 480);
  inputs.emplace_back("made picture rows", made.bgr);
  std::printf("lossless decode beside zlib inflate (level 6) of the same bytes\n");
  ratiobench::PrintHeader("zlib");
  VyLosslessDecoder* d = nullptr;
  VyLosslessDecompressCreate(&d);
  for (const auto& [name, raw] : inputs) {
    if (raw.empty()) {
      std::printf("%-46s (missing)\n", name.c_str());
      continue;
    }
    std::vector<uint8_t> ours(raw.size() + raw.size() / 8 + 64);
    VyLosslessParams params{};
    params.size = sizeof(params);
    params.window = 8192;
    VyLosslessCompress(raw.data(), static_cast<uint32_t>(raw.size()), ours.data(), &params);
    ours.resize(params.compressedSize);
    uLongf n = compressBound(raw.size());
    std::vector<uint8_t> deflated(n);
    compress2(deflated.data(), &n, raw.data(), raw.size(), 6);
    deflated.resize(n);
    std::vector<uint8_t> out(raw.size());
    if (!DecodeOurs(d, ours, out) || std::memcmp(out.data(), raw.data(), raw.size()) != 0) {
      std::printf("%-46s (our block does not decode to the input)\n", name.c_str());
      continue;
    }
    const ratiobench::Ratio r =
        ratiobench::Interleaved([&] { DecodeOurs(d, ours, out); }, [&] { Inflate(deflated, out); });
    char label[96];
    std::snprintf(label, sizeof(label), "%s %zuB -> %zu/%zu", name.c_str(), raw.size(), ours.size(), deflated.size());
    ratiobench::PrintRow(label, r);
  }
  VyLosslessDecompressDestroy(d);
  return 0;
}
