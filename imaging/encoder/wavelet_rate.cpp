// The wavelet coder's rate allocation: a model of distortion and level
// count against rate for every band, fitted from six trial codings, and
// reverse water-filling of the plane's bit budget over the bands. The only
// floating-point part of the coder.
#include <cmath>
#include <cstring>

#include "lossless_coder.h"
#include "wavelet_coder.h"

namespace ziq {

namespace {

constexpr uint32_t kDetailLevels[2][6] = {{8, 12, 16, 24, 48, 64}, {8, 10, 14, 18, 36, 50}};
constexpr uint32_t kLLSteps[6] = {4, 10, 20, 40, 80, 100};
constexpr float kLLWeight = 8.0f;

struct BandModel {
  int32_t largest, smallest;
  bool active;
  float a, b, c, d;
};

// round() of the allocation: x + 0.5 truncated toward zero.
inline long double RoundHalf(long double x) { return std::trunc(x + 0.5L); }

// Packed size of a symbol string (measured only, nothing written).
bool PackedSize(const uint8_t* symbols, uint32_t length, uint32_t* size) {
  VyLosslessParams p{};
  p.size = sizeof(p);
  p.window = 8192;
  if (LosslessCompressCore(symbols, length, nullptr, &p, EncoderAllocator()) != 0) return false;
  *size = p.compressedSize;
  return true;
}

// Least-squares slope and intercept of y over x (six points).
void Fit(const float x[6], const float y[6], float* slope, float* intercept, float degenerate) {
  float sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (int i = 0; i < 6; ++i) {
    sx = static_cast<float>(static_cast<long double>(sx) + x[i]);
    sy = static_cast<float>(static_cast<long double>(sy) + y[i]);
    sxy = static_cast<float>(static_cast<long double>(sxy) + static_cast<long double>(x[i]) * y[i]);
    sxx = static_cast<float>(static_cast<long double>(sxx) + static_cast<long double>(x[i]) * x[i]);
  }
  const long double den = 6.0L * sxx - static_cast<long double>(sx) * sx;
  long double s = den == 0 ? degenerate : (6.0L * sxy - static_cast<long double>(sx) * sy) / den;
  if (!std::isfinite(static_cast<double>(s))) s = degenerate;
  *slope = static_cast<float>(s);
  *intercept = static_cast<float>((sy - s * sx) / 6.0L);
}

// Trial coding of a detail band with step q: rate in bits per coefficient
// and mean squared error.
bool DetailTrial(const WaveletCoderBand& band, uint32_t stride, uint32_t q, WaveletSymbolWriter& w, float* rate,
                 float* mse) {
  const int32_t t = static_cast<int32_t>(RoundHalf(0.7L * q));
  const int32_t u = static_cast<int32_t>(RoundHalf(0.15L * q));
  const int32_t sq = static_cast<int32_t>(q);
  const WaveletSymbolClass& cls = kWaveletSymbolClasses[band.widthClass];
  long double squared = 0;
  w.size = 0;
  for (uint32_t r = 0; r < band.rows; ++r) {
    const int16_t* row = band.first + static_cast<size_t>(r) * stride;
    uint32_t run = 0;
    for (uint32_t c = 0; c < band.cols; ++c) {
      const int32_t s = row[c];
      int32_t m = 0;
      if (s > t) {
        m = (s - t) / sq + 1;
      } else if (s < -t) {
        m = (s + t) / sq - 1;
      }
      const int32_t err = m > 0 ? s - (m * sq + u) : m < 0 ? s - (m * sq - u) : s;
      squared += static_cast<long double>(err) * err;
      if (m == 0) {
        ++run;
        continue;
      }
      PutClassRun(w, cls, run);
      run = 0;
      PutClassValue(w, cls, m);
    }
    PutClassRun(w, cls, run);
  }
  uint32_t packed = 0;
  if (w.overflow || !PackedSize(w.data, w.size, &packed)) return false;
  const long double n = static_cast<long double>(band.rows) * band.cols;
  *rate = static_cast<float>(8.0L * packed / n);
  *mse = static_cast<float>(squared / n);
  return true;
}

bool FitDetail(const WaveletCoderBand& band, uint32_t stride, uint32_t tableRow, WaveletSymbolWriter& w, BandModel* m) {
  float x[6], y[6], z[6];
  const int32_t range = m->largest - m->smallest;
  for (uint32_t i = 0; i < 6; ++i) {
    long double levels = kDetailLevels[tableRow][i];
    long double step = RoundHalf(range / levels);
    if (step == 0) {
      step = 1;
      levels = range;
    } else if (step > 32768) {
      step = 32767;
      levels = range / 32767.0L;
    }
    float mse = 0;
    if (!DetailTrial(band, stride, static_cast<uint32_t>(step), w, &x[i], &mse)) return false;
    if (mse <= 0) mse = static_cast<float>(2 * (i + 1));
    y[i] = static_cast<float>(std::log(static_cast<long double>(mse)));
    z[i] = static_cast<float>(std::log(levels));
  }
  Fit(x, y, &m->a, &m->b, -1.0f);
  Fit(x, z, &m->c, &m->d, 1.0f);
  m->a = -std::fabs(m->a);
  m->c = std::fabs(m->c);
  return true;
}

bool FitLL(const WaveletCoderBand& band, uint32_t stride, int16_t* copy, WaveletSymbolWriter& w, BandModel* m) {
  float x[6], y[6], z[6];
  const long double n = static_cast<long double>(band.rows) * band.cols;
  for (uint32_t i = 0; i < 6; ++i) {
    for (uint32_t r = 0; r < band.rows; ++r)
      std::memcpy(copy + static_cast<size_t>(r) * band.cols, band.first + static_cast<size_t>(r) * stride,
                  2ull * band.cols);
    w.size = 0;
    const double squared = WaveletCodeLL(copy, band.rows, band.cols, band.cols, kLLSteps[i], true, w, nullptr);
    uint32_t packed = 0;
    if (w.overflow || !PackedSize(w.data, w.size, &packed)) return false;
    x[i] = static_cast<float>(8.0L * packed / n);
    float mse = static_cast<float>(squared / n);
    if (mse <= 0) mse = static_cast<float>(i + 1);
    y[i] = static_cast<float>(std::log(static_cast<long double>(mse)));
    z[i] = static_cast<float>(std::log(8000.0L / kLLSteps[i]));
  }
  Fit(x, y, &m->a, &m->b, -1.0f);
  Fit(x, z, &m->c, &m->d, 1.0f);
  m->a = -std::fabs(m->a);
  m->c = std::fabs(m->c);
  // A flat fit has no slope to spread rate with; treat it as one unit.
  if (m->a == 0) m->a = -1.0f;
  return true;
}

uint32_t StepFor(long double range, long double levels) {
  const long double s = RoundHalf(range / levels);
  if (!(s >= 1)) return 1;
  return s > 32767 ? 32767 : static_cast<uint32_t>(s);
}

}  // namespace

VY_STATUS WaveletAllocate(VyEHandleRecord* h, WaveletCoderPlane* p, uint32_t rows, uint32_t cols) {
  const float param = p->param;
  if (param > 4.0f) {
    p->ll.step = 1;
    for (WaveletCoderBand& b : p->detail) b.step = 1;
    return 0;
  }
  for (WaveletCoderBand& b : p->detail) b.step = 0;
  const uint32_t taking = param > 0.2f ? 12 : 9;
  BandModel models[12] = {};
  BandModel ll = {};

  // Symbol room: the worst band is three bytes per coefficient plus the
  // run symbols of each row.
  uint64_t most = static_cast<uint64_t>(p->ll.rows) * p->ll.cols;
  for (uint32_t k = 0; k < taking; ++k) {
    const uint64_t n = static_cast<uint64_t>(p->detail[k].rows) * p->detail[k].cols;
    if (n > most) most = n;
  }
  const uint64_t room = 4 * most + 3ull * (rows + 1) + 64;
  auto* symbols = static_cast<uint8_t*>(VyeAlloc(h, room));
  auto* copy = static_cast<int16_t*>(VyeAlloc(h, 2ull * p->ll.rows * p->ll.cols));
  if (!symbols || !copy) {
    VyeFree(h, symbols);
    VyeFree(h, copy);
    return VYE_NO_MEMORY;
  }
  WaveletSymbolWriter w{symbols, 0, static_cast<uint32_t>(room), false};
  bool ok = FitLL(p->ll, cols, copy, w, &ll);
  for (uint32_t k = 0; ok && k < taking; ++k) {
    const WaveletCoderBand& b = p->detail[k];
    BandModel& m = models[k];
    m.largest = -32768;
    m.smallest = 32767;
    for (uint32_t r = 0; r < b.rows; ++r)
      for (uint32_t c = 0; c < b.cols; ++c) {
        const int32_t s = b.first[static_cast<size_t>(r) * cols + c];
        if (s > m.largest) m.largest = s;
        if (s < m.smallest) m.smallest = s;
      }
    m.active = b.rows > 0 && b.cols > 0 && m.largest >= m.smallest + 3;
    // Level 2 HH and the level-1 bands use the second table row.
    const uint32_t tableRow = k >= 8 ? 1 : 0;
    if (m.active) ok = FitDetail(b, cols, tableRow, w, &m);
  }
  VyeFree(h, symbols);
  VyeFree(h, copy);
  if (!ok) return VYE_KEY_UNKNOWN;

  const long double n = static_cast<long double>(rows) * cols;
  const long double nLL = static_cast<long double>(p->ll.rows) * p->ll.cols;
  for (;;) {
    float A = static_cast<float>(nLL * (std::log(-kLLWeight * static_cast<long double>(ll.a)) + ll.b) / ll.a);
    // The LL term of B is a product, as the allocation has always weighed it.
    float B = static_cast<float>(nLL * ll.a);
    for (uint32_t k = 0; k < taking; ++k) {
      const BandModel& m = models[k];
      if (!m.active) continue;
      const long double nk = static_cast<long double>(p->detail[k].rows) * p->detail[k].cols;
      A = static_cast<float>(A + nk * (std::log(-static_cast<long double>(m.a)) + m.b) / m.a);
      B = static_cast<float>(B + nk / m.a);
    }
    const long double mu = std::exp((static_cast<long double>(A) + param * n) / B);
    const long double rLL = (std::log(mu / (-kLLWeight * static_cast<long double>(ll.a))) - ll.b) / ll.a;
    p->ll.step = StepFor(8000.0L, std::exp(static_cast<long double>(ll.c) * rLL + ll.d));
    bool skipped = false;
    for (uint32_t k = taking; k-- > 0 && !skipped;) {
      BandModel& m = models[k];
      if (!m.active) continue;
      const long double r = (std::log(mu / (-static_cast<long double>(m.a))) - m.b) / m.a;
      const long double levels = std::exp(static_cast<long double>(m.c) * r + m.d);
      if (!(r > 0) || !(levels >= 4)) {
        m.active = false;
        p->detail[k].step = 0;
        skipped = true;
        continue;
      }
      p->detail[k].step = StepFor(static_cast<long double>(m.largest - m.smallest), levels);
    }
    if (!skipped) break;
  }
  for (uint32_t k = 0; k < taking; ++k)
    if (!models[k].active) p->detail[k].step = 0;
  return 0;
}

}  // namespace ziq
