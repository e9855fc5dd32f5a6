// The fixed-point synthesis filter bank against a floating-point CDF 9/7
// synthesis computed by numpy from PyWavelets' filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "wavdec_util.h"

namespace {

using wavdec::Bytes;
using wavdec::Samples;

std::string RunReference(const std::string& input) {
  std::string name = ::testing::TempDir() + "wavdec_refXXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  close(fd);
  {
    std::ofstream f(path.data());
    f << input;
  }
  const std::string cmd =
      std::string("/usr/bin/python3 ") + WAVDEC_TEST_DIR + "/cdf97_reference.py < " + path.data() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  std::remove(path.data());
  EXPECT_EQ(rc, 0) << "python3 with numpy and pywt (python3-numpy, python3-pywt) is needed: " << out;
  return out;
}

void PutLine(std::ostringstream& s, const Samples& v) {
  for (size_t i = 0; i < v.size(); ++i) s << (i ? " " : "") << v[i];
  s << "\n";
}

Samples RandomBand(std::mt19937& rng, size_t n, int lo, int hi, double zeros) {
  std::uniform_int_distribution<int> value(lo, hi);
  std::uniform_real_distribution<double> pick(0, 1);
  Samples s(n);
  for (auto& x : s) x = static_cast<int16_t>(pick(rng) < zeros ? 0 : value(rng));
  return s;
}

// The taps in the shared format header are PyWavelets' bior4.4 filters in
// Q16, and one synthesised level stays within the rounding of the fixed
// point of the float synthesis, at the 16-bit scale and at the final one.
TEST(WaveletSynthesis, MatchesFloatingPointReference) {
  struct Size {
    uint32_t rows, width;
  };
  const Size sizes[] = {{1, 1}, {1, 6}, {2, 2}, {3, 5}, {5, 3}, {8, 8}, {13, 21}, {32, 17}, {40, 64}};
  std::mt19937 rng(97);
  std::vector<std::array<Samples, 4>> cases;
  for (const Size& z : sizes) {
    const uint32_t lr = (z.rows + 1) / 2, hr = z.rows / 2, lc = (z.width + 1) / 2, hc = z.width / 2;
    std::array<Samples, 4> bands = {RandomBand(rng, size_t{lr} * lc, 0, 16000, 0.0),
                                    RandomBand(rng, size_t{lr} * hc, -3000, 3000, 0.4),
                                    RandomBand(rng, size_t{hr} * lc, -3000, 3000, 0.4),
                                    RandomBand(rng, size_t{hr} * hc, -3000, 3000, 0.4)};
    cases.push_back(bands);
  }
  std::ostringstream input;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    input << sizes[i].rows << " " << sizes[i].width << "\n";
    for (const Samples& b : cases[i]) PutLine(input, b);
  }
  const std::string out = RunReference(input.str());
  std::istringstream lines(out);
  std::string tapLine;
  std::getline(lines, tapLine);
  std::istringstream taps(tapLine);
  std::vector<int32_t> q16;
  for (int32_t v; taps >> v;) q16.push_back(v);
  std::vector<int32_t> ours;
  ours.insert(ours.end(), std::begin(ziq::kWaveletSynthLow), std::end(ziq::kWaveletSynthLow));
  ours.insert(ours.end(), std::begin(ziq::kWaveletSynthHigh), std::end(ziq::kWaveletSynthHigh));
  ours.insert(ours.end(), std::begin(ziq::kWaveletAnalysisLow), std::end(ziq::kWaveletAnalysisLow));
  ours.insert(ours.end(), std::begin(ziq::kWaveletAnalysisHigh), std::end(ziq::kWaveletAnalysisHigh));
  ASSERT_EQ(q16, ours) << out;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string valueLine;
    std::getline(lines, valueLine);
    std::istringstream values(valueLine);
    std::vector<double> ref;
    for (double v; values >> v;) ref.push_back(v);
    const uint32_t rows = sizes[i].rows, width = sizes[i].width;
    ASSERT_EQ(ref.size(), size_t{rows} * width);

    Samples fixed;
    Bytes bytes;
    wavdec::SynthesiseLevel(cases[i][0], cases[i][1], cases[i][2], cases[i][3], rows, width, &fixed, nullptr);
    wavdec::SynthesiseLevel(cases[i][0], cases[i][1], cases[i][2], cases[i][3], rows, width, nullptr, &bytes);
    double worst = 0, sum = 0;
    for (size_t k = 0; k < ref.size(); ++k) {
      const double d = std::fabs(fixed[k] - ref[k]);
      worst = std::max(worst, d);
      sum += d;
      // The final resolution is a quarter of the 16-bit scale, clamped.
      const double expect = std::min(255.0, std::max(0.0, std::floor(ref[k] / 4 + 0.5)));
      EXPECT_LE(std::fabs(bytes[k] - expect), 2.0) << "size " << rows << "x" << width << " at " << k;
    }
    // Each of up to 16 horizontal terms is truncated by itself, then the
    // vertical pass weighs them by at most about 1.6.
    EXPECT_LE(worst, 12.0) << "size " << rows << "x" << width;
    EXPECT_LE(sum / ref.size(), 3.0) << "size " << rows << "x" << width;
  }
}

// A flat lower resolution with no detail bands stays flat at half its value
// (each 2-D level of the analysis doubles the lowpass content).
TEST(WaveletSynthesis, FlatLowpassHalvesPerLevel) {
  for (uint32_t rows : {1u, 2u, 7u, 16u})
    for (uint32_t width : {1u, 3u, 10u}) {
      Samples prev(size_t{(rows + 1) / 2} * ((width + 1) / 2), 4000), out;
      wavdec::SynthesiseLevel(prev, {}, {}, {}, rows, width, &out, nullptr);
      for (int16_t v : out) EXPECT_NEAR(v, 2000, 1) << rows << "x" << width;
    }
}

}  // namespace
