// Linear prediction, line spectral pairs and the frame layouts of the
// speech coder (shared by its encoder and decoder).
#include "audio_lpc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ziq::audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kInitialLsp[kOrder] = {0.03f, 0.05f, 0.09f, 0.13f, 0.19f, 0.23f, 0.29f, 0.33f, 0.39f, 0.44f};

// Value of a symmetric polynomial c[0..10] (c[i] = c[10 - i]) on the unit
// circle, without its linear phase.
double SymmetricValue(const double c[11], double w) {
  double v = c[5];
  for (int i = 0; i < 5; ++i) v += 2.0 * c[i] * std::cos((5 - i) * w);
  return v;
}

}  // namespace

bool LpcFromFrame(const float* samples, Predictor* out) {
  double x[kFrameSamples];
  for (int i = 0; i < kFrameSamples; ++i) x[i] = samples[i] * (0.54 - 0.46 * std::cos(2.0 * kPi * i / 239.0));
  double r[kOrder + 1];
  for (int k = 0; k <= kOrder; ++k) {
    double s = 0.0;
    for (int i = k; i < kFrameSamples; ++i) s += x[i] * x[i - k];
    r[k] = s;
  }
  if (r[0] < 1.0) return false;  // silence: nothing to predict
  r[0] *= 1.0001;                // a trace of white noise keeps the recursion well conditioned
  double a[kOrder + 1] = {1.0};
  double err = r[0];
  for (int i = 1; i <= kOrder; ++i) {
    double acc = r[i];
    for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
    const double k = -acc / err;
    if (std::fabs(k) > 1.0 || err <= 0.0) return false;
    double next[kOrder + 1];
    std::memcpy(next, a, sizeof(a));
    for (int j = 1; j < i; ++j) next[j] = a[j] + k * a[i - j];
    next[i] = k;
    std::memcpy(a, next, sizeof(a));
    err *= 1.0 - k * k;
  }
  double f = 1.0;
  out->pc[0] = 1.0f;
  for (int i = 1; i <= kOrder; ++i) {
    f *= 0.98;
    out->pc[i] = static_cast<float>(a[i] * f);
  }
  return true;
}

bool PredictorToLsp(const Predictor& p, float lsp[kOrder]) {
  // P(z) = A(z) + z^-11 A(1/z) loses its root at z = -1, Q(z) = A(z) -
  // z^-11 A(1/z) its root at z = 1; both leave symmetric polynomials of
  // degree 10 whose roots on the unit circle interlace.
  double a[12] = {0};
  for (int i = 0; i <= kOrder; ++i) a[i] = p.pc[i];
  double P[12], Q[12];
  for (int i = 0; i <= 11; ++i) {
    P[i] = a[i] + a[11 - i];
    Q[i] = a[i] - a[11 - i];
  }
  double pd[11], qd[11];
  pd[0] = P[0];
  qd[0] = Q[0];
  for (int i = 1; i <= 10; ++i) {
    pd[i] = P[i] - pd[i - 1];
    qd[i] = Q[i] + qd[i - 1];
  }
  // Roots of each polynomial by sign changes on a grid, refined by
  // bisection; the two sets must interlace, the lowest root being P's.
  constexpr int kGrid = 1024;
  double roots[2][kOrder];
  int count[2] = {0, 0};
  const double* polys[2] = {pd, qd};
  for (int which = 0; which < 2; ++which) {
    const double* c = polys[which];
    double prevW = 0.0, prevV = SymmetricValue(c, 0.0);
    for (int g = 1; g <= kGrid; ++g) {
      const double w = kPi * g / kGrid;
      const double v = SymmetricValue(c, w);
      if ((v <= 0.0) != (prevV <= 0.0)) {
        if (count[which] == kOrder / 2) return false;
        double lo = prevW, hi = w, vlo = prevV;
        for (int it = 0; it < 24; ++it) {
          const double mid = 0.5 * (lo + hi);
          const double vm = SymmetricValue(c, mid);
          if ((vm <= 0.0) == (vlo <= 0.0)) {
            lo = mid;
            vlo = vm;
          } else {
            hi = mid;
          }
        }
        roots[which][count[which]++] = 0.5 * (lo + hi);
      }
      prevW = w;
      prevV = v;
    }
  }
  if (count[0] != kOrder / 2 || count[1] != kOrder / 2) return false;
  double prev = 0.0;
  for (int i = 0; i < kOrder; ++i) {
    const double r = roots[i & 1][i / 2];
    if (r <= prev) return false;
    lsp[i] = static_cast<float>(r / (2.0 * kPi));
    prev = r;
  }
  return true;
}

void LspToPredictor(const float lsp[kOrder], Predictor* out) {
  // Products of second-order sections for P' (even LSPs) and Q' (odd),
  // then P = P' (1 + z^-1), Q = Q' (1 - z^-1), A = (P + Q) / 2.
  double pp[11] = {1.0}, qq[11] = {1.0};
  int pn = 0, qn = 0;
  for (int i = 0; i < kOrder; ++i) {
    const double c = -2.0 * std::cos(2.0 * kPi * lsp[i]);
    double* poly = (i & 1) ? qq : pp;
    int& n = (i & 1) ? qn : pn;
    double next[11] = {0};
    for (int k = 0; k <= n; ++k) {
      next[k] += poly[k];
      next[k + 1] += c * poly[k];
      next[k + 2] += poly[k];
    }
    n += 2;
    std::memcpy(poly, next, sizeof(next));
  }
  double P[12] = {0}, Q[12] = {0};
  for (int k = 0; k <= 10; ++k) {
    P[k] += pp[k];
    P[k + 1] += pp[k];
    Q[k] += qq[k];
    Q[k + 1] -= qq[k];
  }
  for (int k = 0; k <= kOrder; ++k) out->pc[k] = static_cast<float>(0.5 * (P[k] + Q[k]));
  out->pc[0] = 1.0f;
}

void QuantizeLsp(const float lsp[kOrder], int index[kOrder]) {
  float prevLevel = 0.0f;
  for (int i = 0; i < kOrder; ++i) {
    const int levels = 1 << kLspBits[i];
    const float hz = lsp[i] * 8000.0f;
    int best = 0;
    for (int k = 1; k < levels; ++k) {
      if (std::fabs(kLspLevelsHz[i][k] - hz) < std::fabs(kLspLevelsHz[i][best] - hz)) best = k;
    }
    // Each quantised LSP stays above the one before where a level allows.
    while (i > 0 && best + 1 < levels && kLspLevelsHz[i][best] <= prevLevel) ++best;
    index[i] = best;
    prevLevel = kLspLevelsHz[i][best];
  }
}

void DequantizeLsp(const int index[kOrder], float lsp[kOrder]) {
  for (int i = 0; i < kOrder; ++i) {
    const int levels = 1 << kLspBits[i];
    const int k = std::clamp(index[i], 0, levels - 1);
    lsp[i] = kLspLevelsHz[i][k] / 8000.0f;
  }
  // Levels that do not increase (possible only from damaged bits or the
  // table's overlaps) are spread so the synthesis filter stays stable.
  for (int i = 1; i < kOrder; ++i) {
    if (lsp[i] < lsp[i - 1] + 0.002f) lsp[i] = lsp[i - 1] + 0.002f;
  }
  if (lsp[kOrder - 1] > 0.498f) {
    lsp[kOrder - 1] = 0.498f;
    for (int i = kOrder - 2; i >= 0; --i) {
      if (lsp[i] > lsp[i + 1] - 0.002f) lsp[i] = lsp[i + 1] - 0.002f;
    }
  }
}

void InterpolateLsp(const float prev[kOrder], const float cur[kOrder], int subframe, float out[kOrder]) {
  const float w = (7.0f - 2.0f * static_cast<float>(subframe)) / 8.0f;
  for (int i = 0; i < kOrder; ++i) out[i] = w * prev[i] + (1.0f - w) * cur[i];
}

void InitialLsp(float lsp[kOrder]) { std::memcpy(lsp, kInitialLsp, sizeof(kInitialLsp)); }

void AdaptiveVector(float* buf, int delayIndex, bool taps8) {
  const AudioTables& t = GetAudioTables();
  const int d = std::clamp(delayIndex, 0, kDelayCount - 1);
  const int whole = t.delayWhole[d];
  const int frac = t.delayFraction[d];
  if (frac == 0) {
    for (int n = 0; n < kSubSamples; ++n) buf[n] = buf[n - whole];
    return;
  }
  // The value at n - whole - f is the value at a fraction g = 1 - f past
  // the sample n - whole - 1.
  const int g = FractionCode(1.0f - kFractionValue[frac]);
  const float* taps = taps8 ? t.interp8[g] : t.interp40[g];
  const int half = taps8 ? 4 : 20;
  const int count = taps8 ? 8 : 40;
  for (int n = 0; n < kSubSamples; ++n) {
    const int i = n - whole - 1;
    float v = 0.0f;
    for (int k = 0; k < count; ++k) v += buf[i - (k - half)] * taps[k];
    buf[n] = v;
  }
}

void SynthesisFilter(const Predictor& p, const float* x, float* y, int n, float mem[kOrder]) {
  for (int i = 0; i < n; ++i) {
    float v = x[i];
    for (int k = 1; k <= kOrder; ++k) v -= p.pc[k] * mem[k - 1];
    for (int k = kOrder - 1; k > 0; --k) mem[k] = mem[k - 1];
    mem[0] = v;
    y[i] = v;
  }
}

void AnalysisFilter(const Predictor& p, const float* x, float* y, int n, float mem[kOrder]) {
  for (int i = 0; i < n; ++i) {
    const float in = x[i];
    float v = in;
    for (int k = 1; k <= kOrder; ++k) v += p.pc[k] * mem[k - 1];
    for (int k = kOrder - 1; k > 0; --k) mem[k] = mem[k - 1];
    mem[0] = in;
    y[i] = v;
  }
}

Predictor Expand(const Predictor& p, float gamma) {
  Predictor e;
  float f = 1.0f;
  for (int i = 0; i <= kOrder; ++i) {
    e.pc[i] = p.pc[i] * f;
    f *= gamma;
  }
  return e;
}

int DeltaWindowStart(int prevIndex) { return std::clamp(prevIndex - 31, 0, kDelayCount - 64); }

int FrameBits(int mode, const FrameParams& f) {
  if (mode == 0) return 194;
  if (mode == 1) return 138;
  int flagged = 0;
  for (int s = 0; s < kSubframes; ++s) flagged += f.flag[s] ? 1 : 0;
  return 86 + 28 * flagged;
}

void AudioBitWriter::Put(uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    const size_t byte = bitPos / 8;
    if (byte >= capacity) {
      overflow = true;
      return;
    }
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (bitPos % 8));
    if ((value >> i) & 1) {
      data[byte] |= mask;
    } else {
      data[byte] &= static_cast<uint8_t>(~mask);
    }
    ++bitPos;
  }
}

uint32_t AudioBitReader::Get(int n) {
  if (bitPos + static_cast<size_t>(n) > size * 8) {
    failed = true;
    bitPos = size * 8;
    return 0;
  }
  const uint32_t v = Peek(n);
  bitPos += static_cast<size_t>(n);
  return v;
}

uint32_t AudioBitReader::Peek(int n) const {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const size_t p = bitPos + static_cast<size_t>(i);
    const uint32_t bit = p < size * 8 ? (data[p / 8] >> (7 - p % 8)) & 1 : 0;
    v = (v << 1) | bit;
  }
  return v;
}

namespace {

bool Stage1Used(int mode, const FrameParams& f, int s) { return mode == 0 || (mode == 2 && f.flag[s]); }
bool Stage2Used(int mode, const FrameParams& f, int s) { return mode != 2 || f.flag[s]; }

}  // namespace

void PackFrame(AudioBitWriter& w, int mode, const FrameParams& f) {
  for (int i = 0; i < kOrder; ++i) w.Put(static_cast<uint32_t>(f.lsp[i]), kLspBits[i]);
  for (int s = 0; s < kSubframes; ++s) {
    if (s & 1) {
      w.Put(static_cast<uint32_t>(f.delay[s] - DeltaWindowStart(f.delay[s - 1])), 6);
    } else {
      w.Put(static_cast<uint32_t>(f.delay[s]), 8);
    }
  }
  for (int s = 0; s < kSubframes; ++s) w.Put(static_cast<uint32_t>(f.pitchGain[s]), 5);
  if (mode == 2)
    for (int s = 0; s < kSubframes; ++s) w.Put(f.flag[s] ? 1 : 0, 1);
  for (int s = 0; s < kSubframes; ++s)
    if (Stage1Used(mode, f, s)) w.Put(static_cast<uint32_t>(f.cb1[s]), 9);
  for (int s = 0; s < kSubframes; ++s)
    if (Stage1Used(mode, f, s)) w.Put(static_cast<uint32_t>(f.g1[s]), 5);
  for (int s = 0; s < kSubframes; ++s)
    if (Stage2Used(mode, f, s)) w.Put(static_cast<uint32_t>(f.cb2[s]), 9);
  for (int s = 0; s < kSubframes; ++s)
    if (Stage2Used(mode, f, s)) w.Put(static_cast<uint32_t>(f.g2[s]), 5);
}

bool UnpackFrame(AudioBitReader& r, int mode, FrameParams* f) {
  for (int i = 0; i < kOrder; ++i) f->lsp[i] = static_cast<int>(r.Get(kLspBits[i]));
  for (int s = 0; s < kSubframes; ++s) {
    if (s & 1) {
      f->delay[s] = DeltaWindowStart(f->delay[s - 1]) + static_cast<int>(r.Get(6));
    } else {
      f->delay[s] = static_cast<int>(r.Get(8));
    }
  }
  for (int s = 0; s < kSubframes; ++s) f->pitchGain[s] = static_cast<int>(r.Get(5));
  for (int s = 0; s < kSubframes; ++s) f->flag[s] = mode == 2 ? static_cast<int>(r.Get(1)) : 1;
  for (int s = 0; s < kSubframes; ++s) {
    f->cb1[s] = 511;
    f->g1[s] = 16;
    f->cb2[s] = 511;
    f->g2[s] = 16;
  }
  for (int s = 0; s < kSubframes; ++s)
    if (Stage1Used(mode, *f, s)) f->cb1[s] = static_cast<int>(r.Get(9));
  for (int s = 0; s < kSubframes; ++s)
    if (Stage1Used(mode, *f, s)) f->g1[s] = static_cast<int>(r.Get(5));
  for (int s = 0; s < kSubframes; ++s)
    if (Stage2Used(mode, *f, s)) f->cb2[s] = static_cast<int>(r.Get(9));
  for (int s = 0; s < kSubframes; ++s)
    if (Stage2Used(mode, *f, s)) f->g2[s] = static_cast<int>(r.Get(5));
  return !r.failed;
}

void ReadLeadingCode(AudioBitReader& r, int* code, int* frames) {
  *frames = 0;
  if (r.Get(1) == 0) {
    *code = 1;
    *frames = 8;
  } else if (r.Get(1) == 0) {
    *code = 2;
  } else if (r.Get(1) == 0) {
    r.Get(3);
    *code = 8;
    *frames = 8;
  } else {
    const uint32_t two = r.Get(2);
    static const int kFive[3] = {768, 1024, 512};
    if (two < 3) {
      *code = kFive[two];
    } else {
      const uint32_t three = r.Get(3);
      static const int kEight[8] = {256, 32768, 3, 4, 65535, 65535, 65535, 1280};
      *code = kEight[three];
      if (*code == 3) *frames = static_cast<int>(r.Get(8));
    }
  }
  if (r.failed) {
    *code = 65535;
    *frames = 0;
  }
}

void BuildExcitation(float* buf, int mode, const FrameParams& f, int subframe, bool firstSubframe, float* exc) {
  const AudioTables& t = GetAudioTables();
  if (firstSubframe) {
    for (int n = 0; n < kSubSamples; ++n) buf[n] = 0.0f;
  } else {
    AdaptiveVector(buf, f.delay[subframe], false);
  }
  const float gp = kPitchGain[f.pitchGain[subframe] & 31];
  for (int n = 0; n < kSubSamples; ++n) exc[n] = gp * buf[n];
  if (Stage1Used(mode, f, subframe)) {
    const float* c = Codeword(t.stage1, f.cb1[subframe] & 511);
    const float g = kStochGain[f.g1[subframe] & 31];
    for (int n = 0; n < kSubSamples; ++n) exc[n] += g * c[n];
  }
  if (Stage2Used(mode, f, subframe)) {
    const float* c = Codeword(t.stage2, f.cb2[subframe] & 511);
    const float g = kStochGain[f.g2[subframe] & 31];
    for (int n = 0; n < kSubSamples; ++n) exc[n] += g * c[n];
  }
  for (int n = 0; n < kSubSamples; ++n) buf[n] = exc[n];
}

}  // namespace ziq::audio
