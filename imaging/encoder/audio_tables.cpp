// The speech coder's tables: the standard's quantiser levels, and the
// codebooks and filters built from their definitions.
#include "audio_tables.h"

#include <cmath>
#include <mutex>

namespace ziq::audio {

const int kLspBits[kOrder] = {3, 4, 4, 4, 4, 3, 3, 3, 3, 3};

// Quantiser levels in Hz (8 levels for the 3-bit LSPs, 16 for the 4-bit).
const float kLspLevelsHz[kOrder][16] = {
    {100, 170, 225, 250, 280, 340, 420, 500},
    {210, 235, 265, 295, 325, 360, 400, 440, 480, 520, 560, 610, 670, 740, 810, 880},
    {420, 460, 500, 540, 585, 640, 705, 775, 850, 950, 1050, 1150, 1250, 1350, 1450, 1550},
    {620, 660, 720, 795, 880, 970, 1080, 1170, 1270, 1370, 1470, 1570, 1670, 1770, 1870, 1970},
    {1000, 1050, 1130, 1210, 1285, 1350, 1430, 1510, 1590, 1670, 1750, 1850, 1950, 2050, 2150, 2250},
    {1470, 1570, 1690, 1830, 2000, 2200, 2400, 2600},
    {1800, 1880, 1960, 2100, 2300, 2480, 2700, 2900},
    {2225, 2400, 2525, 2650, 2800, 2950, 3150, 3350},
    {2760, 2880, 3000, 3100, 3200, 3310, 3430, 3550},
    {3190, 3270, 3350, 3420, 3490, 3590, 3710, 3830},
};

const float kPitchGain[32] = {-0.993f, -0.831f, -0.693f, -0.555f, -0.414f, -0.229f, 0.0f,   0.193f,
                              0.255f,  0.368f,  0.457f,  0.531f,  0.601f,  0.653f,  0.702f, 0.745f,
                              0.780f,  0.816f,  0.850f,  0.881f,  0.915f,  0.948f,  0.983f, 1.020f,
                              1.062f,  1.117f,  1.193f,  1.289f,  1.394f,  1.540f,  1.765f, 1.991f};

const float kStochGain[32] = {-1330, -870, -660, -520, -418, -340, -278, -224, -178, -136, -98,
                              -64,   -35,  -13,  -3,   -1,   1,    3,    13,   35,   64,   98,
                              136,   178,  224,  278,  340,  418,  520,  660,  870,  1330};

const float kFractionValue[kFractions] = {0.0f, 0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.75f};

int FractionCode(float g) {
  for (int c = 1; c < kFractions; ++c) {
    if (std::fabs(g - kFractionValue[c]) < 0.01f) return c;
  }
  return 0;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic generator, so that every build and the decoder
// get the same codebooks.
struct Lcg {
  uint32_t s;
  uint32_t Next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  double Uniform() { return (Next() + 0.5) / 16777216.0; }
  double Gauss() { return std::sqrt(-2.0 * std::log(Uniform())) * std::cos(2.0 * kPi * Uniform()); }
};

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

void BuildDelays(AudioTables& t) {
  int n = 0;
  auto add = [&](int whole, int num, int den) {
    t.delayWhole[n] = static_cast<int16_t>(whole);
    float f = static_cast<float>(num) / static_cast<float>(den);
    t.delay[n] = static_cast<float>(whole) + f;
    t.delayFraction[n] = static_cast<uint8_t>(num == 0 ? 0 : FractionCode(f));
    ++n;
  };
  for (int d = 20; d <= 25; ++d)
    for (int k = 0; k < 3; ++k) add(d, k, 3);
  for (int d = 26; d <= 33; ++d)
    for (int k = 0; k < 4; ++k) add(d, k, 4);
  for (int d = 34; d <= 79; ++d)
    for (int k = 0; k < 3; ++k) add(d, k, 3);
  for (int d = 80; d <= 147; ++d) add(d, 0, 1);
}

// Stage 1: Gaussian values within -2.298 .. 10.29, beginning with the
// eight fixed values of the layout.
void BuildStage1(AudioTables& t) {
  static const float kStart[8] = {0.0f, -0.138f, 0.018f, 0.14f, -0.02f, -0.146f, 0.018f, 0.15f};
  Lcg g{0x5EED1016u};
  for (int i = 0; i < kCodebookValues; ++i) {
    double v = i < 8 ? kStart[i] : g.Gauss();
    if (v < -2.298) v = -2.298;
    if (v > 10.29) v = 10.29;
    t.stage1[i] = static_cast<float>(v);
  }
  t.stage1[611] = 10.29f;
  t.stage1[407] = -2.298f;
}

// Stage 2: ternary values, 262 of them nonzero, beginning with the twenty
// fixed values of the layout.
void BuildStage2(AudioTables& t) {
  static const int8_t kStart[20] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, -1};
  int nonzero = 0;
  for (int i = 0; i < kCodebookValues; ++i) t.stage2[i] = 0.0f;
  for (int i = 0; i < 20; ++i) {
    t.stage2[i] = kStart[i];
    if (kStart[i] != 0) ++nonzero;
  }
  Lcg g{0x7E12A2u};
  while (nonzero < 262) {
    int pos = 20 + static_cast<int>(g.Next() % (kCodebookValues - 20));
    if (t.stage2[pos] != 0.0f) continue;
    t.stage2[pos] = (g.Next() & 1) ? 1.0f : -1.0f;
    ++nonzero;
  }
}

void BuildCodewordMeasures(AudioTables& t) {
  for (int k = 0; k < kCodewords; ++k) {
    const int off = 1022 - 2 * k;
    double e = 0.0, c = 0.0;
    for (int n = 0; n < kSubSamples; ++n) {
      e += static_cast<double>(t.stage1[off + n]) * t.stage1[off + n];
      if (t.stage2[off + n] != 0.0f) c += 1.0;
    }
    t.stage1Energy[k] = static_cast<float>(e < 0.00001 ? 0.00001 : e);
    t.stage2Count[k] = static_cast<float>(c < 0.00001 ? 0.00001 : c);
  }
}

// Windowed sinc at x = j + g; the window position b starts at 12 g and grows
// by 12 per tap (span 96 for 8 taps, 480 for 40).
void BuildInterpolators(AudioTables& t) {
  for (int c = 0; c < kFractions; ++c) {
    const double g = kFractionValue[c];
    for (int k = 0; k < 8; ++k) {
      const double x = -4 + k + g;
      const double b = 12.0 * g + 12.0 * k;
      t.interp8[c][k] = static_cast<float>(Sinc(x) * (0.54 - 0.46 * std::cos(kPi * b / 48.0)));
    }
    for (int k = 0; k < 40; ++k) {
      const double x = -20 + k + g;
      const double b = 12.0 * g + 12.0 * k;
      t.interp40[c][k] = static_cast<float>(Sinc(x) * (0.54 - 0.46 * std::cos(kPi * b / 240.0)));
    }
  }
}

// Resampler tap at distance x on the grid where input samples lie L apart
// and outputs 441 apart.
double ResampleTap(double x, double L) {
  if (x == 0.0) return L / 441.0;
  if (std::fabs(x) > 3000.0) return 0.0;
  return L * std::sin(kPi * x / 441.0) / (kPi * x) * (0.54 + 0.46 * std::cos(kPi * x / 3000.0));
}

void BuildResamplers(AudioTables& t) {
  // The tap t of a phase p weighs the sample t behind the newest one; the
  // filter is centred half its length behind the newest sample.
  for (int p = 0; p < 160; ++p)
    for (int k = 0; k < 38; ++k) t.resample22[p][k] = static_cast<float>(ResampleTap(p + (k - 19) * 160.0, 160.0));
  for (int p = 0; p < 320; ++p)
    for (int k = 0; k < 19; ++k) t.resample11[p][k] = static_cast<float>(ResampleTap(p + (k - 9) * 320.0, 320.0));
}

AudioTables* g_tables = nullptr;
std::once_flag g_once;

}  // namespace

const AudioTables& GetAudioTables() {
  std::call_once(g_once, [] {
    static AudioTables tables;
    BuildDelays(tables);
    BuildStage1(tables);
    BuildStage2(tables);
    BuildCodewordMeasures(tables);
    BuildInterpolators(tables);
    BuildResamplers(tables);
    g_tables = &tables;
  });
  return *g_tables;
}

}  // namespace ziq::audio
