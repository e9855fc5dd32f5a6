// The wavelet coder's forward transform (CDF 9/7 analysis in 16-bit fixed
// point, whole-sample symmetric ends), the band layout it leaves, and the
// band symbol coders shared with the rate allocation.
#include <cmath>
#include <cstring>

#include "wavelet_coder.h"

namespace ziq {

namespace {

// Analysis taps in Q16, index = distance from the centre.
const int32_t* const kLow = kWaveletAnalysisLow;
const int32_t* const kHigh = kWaveletAnalysisHigh;

// Index i of a signal of n samples, extended whole-sample symmetrically.
inline int32_t Mirror(int32_t i, int32_t n) {
  if (n == 1) return 0;
  for (;;) {
    if (i < 0) {
      i = -i;
    } else if (i > n - 1) {
      i = 2 * (n - 1) - i;
    } else {
      return i;
    }
  }
}

inline int16_t Clamp16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

inline int16_t Round16(int64_t sum) { return Clamp16((sum + 32768) >> 16); }

int16_t LowAt(const int32_t* x, int32_t n, int32_t k) {
  const int32_t c = 2 * k;
  int64_t s = static_cast<int64_t>(kLow[0]) * x[c];
  for (int32_t j = 1; j <= 4; ++j) s += static_cast<int64_t>(kLow[j]) * (x[Mirror(c - j, n)] + x[Mirror(c + j, n)]);
  return Round16(s);
}

int16_t HighAt(const int32_t* x, int32_t n, int32_t k) {
  const int32_t c = 2 * k + 1;
  int64_t s = static_cast<int64_t>(kHigh[0]) * x[c];
  for (int32_t j = 1; j <= 3; ++j) s += static_cast<int64_t>(kHigh[j]) * (x[Mirror(c - j, n)] + x[Mirror(c + j, n)]);
  return Round16(s);
}

// One 1-D analysis of n gathered samples: lowpass outputs to out[0..],
// highpass outputs (unless lowOnly) after them, every step samples apart.
void Analyse(const int32_t* x, uint32_t n, int16_t* out, size_t step, bool lowOnly) {
  const int32_t sn = static_cast<int32_t>(n);
  const uint32_t nl = (n + 1) / 2, nh = n / 2;
  for (uint32_t k = 0; k < nl; ++k) out[k * step] = LowAt(x, sn, static_cast<int32_t>(k));
  if (lowOnly) return;
  for (uint32_t k = 0; k < nh; ++k) out[(nl + k) * step] = HighAt(x, sn, static_cast<int32_t>(k));
}

}  // namespace

uint64_t WaveletTempSamples(uint32_t rows, uint32_t cols) {
  const uint64_t side = rows > cols ? rows : cols;
  // The region buffer plus one gathered line of 32-bit samples.
  return static_cast<uint64_t>(rows) * cols + 2 * side + 8;
}

void WaveletForward(int16_t* plane, uint32_t rows, uint32_t cols, bool reduced, int16_t* temp) {
  int16_t* region = temp;
  // The gathered line follows the region at an even sample offset, so that
  // its 32-bit samples are aligned.
  auto* line = reinterpret_cast<int32_t*>(temp + ((static_cast<uint64_t>(rows) * cols + 1) & ~1ull));
  uint32_t h = rows, w = cols;
  for (uint32_t level = 1; level <= kWaveletLevels; ++level) {
    const uint32_t hl = (h + 1) / 2, wl = (w + 1) / 2;
    if (level == 1 && reduced) {
      // Lowpass only: rows first into the region buffer, then columns back.
      for (uint32_t r = 0; r < h; ++r) {
        const int16_t* src = plane + static_cast<size_t>(r) * cols;
        for (uint32_t c = 0; c < w; ++c) line[c] = src[c];
        Analyse(line, w, region + static_cast<size_t>(r) * wl, 1, true);
      }
      for (uint32_t c = 0; c < wl; ++c) {
        for (uint32_t r = 0; r < h; ++r) line[r] = region[static_cast<size_t>(r) * wl + c];
        Analyse(line, h, plane + c, cols, true);
      }
    } else {
      for (uint32_t c = 0; c < w; ++c) {
        for (uint32_t r = 0; r < h; ++r) line[r] = plane[static_cast<size_t>(r) * cols + c];
        Analyse(line, h, region + c, w, false);
      }
      for (uint32_t r = 0; r < h; ++r) {
        const int16_t* src = region + static_cast<size_t>(r) * w;
        for (uint32_t c = 0; c < w; ++c) line[c] = src[c];
        Analyse(line, w, plane + static_cast<size_t>(r) * cols, 1, false);
      }
    }
    h = hl;
    w = wl;
  }
}

void WaveletBandLayout(WaveletCoderPlane* p, uint32_t rows, uint32_t cols) {
  uint32_t h = rows, w = cols;
  for (uint32_t level = 1; level <= kWaveletLevels; ++level) {
    const uint32_t hl = (h + 1) / 2, wl = (w + 1) / 2;
    WaveletCoderBand* b = p->detail + (kWaveletLevels - level) * 3;
    b[0] = {p->samples + wl, hl, w / 2, WaveletWidthClass(w / 2), 0};
    b[1] = {p->samples + static_cast<size_t>(hl) * cols, h / 2, wl, WaveletWidthClass(wl), 0};
    b[2] = {p->samples + static_cast<size_t>(hl) * cols + wl, h / 2, w / 2, WaveletWidthClass(w / 2), 0};
    h = hl;
    w = wl;
  }
  p->ll = {p->samples, h, w, WaveletWidthClass(w), 0};
}

int32_t WaveletQuantise(int32_t s, uint32_t q) {
  // 0.7 in single precision lies slightly below 0.7, so the threshold of a
  // step that is a multiple of 10 is 0.7q - 1.
  const int32_t t = static_cast<int32_t>(static_cast<double>(q) * static_cast<double>(0.7f));
  const int32_t sq = static_cast<int32_t>(q);
  int32_t m = 0;
  if (s > t) {
    m = (s - t) / sq + 1;
  } else if (s < -t) {
    m = (s + t) / sq - 1;
  }
  return Clamp16(m);
}

void PutClassRun(WaveletSymbolWriter& w, const WaveletSymbolClass& c, uint32_t run) {
  if (run == 0) return;
  if (run <= c.longestRun) {
    w.Byte(run + 1);
  } else if (run <= 255) {
    w.Byte(0);
    w.Byte(run);
  } else {
    w.Byte(1);
    w.Word(run);
  }
}

void PutClassValue(WaveletSymbolWriter& w, const WaveletSymbolClass& c, int32_t m) {
  if (m >= c.lowest && m <= c.highest) {
    w.Byte(static_cast<uint32_t>(m + static_cast<int32_t>(c.offset)));
  } else if (m > 0 && m <= 255) {
    w.Byte(254);
    w.Byte(static_cast<uint32_t>(m));
  } else if (m > 0) {
    w.Byte(255);
    w.Word(static_cast<uint32_t>(m));
  } else if (m >= -255) {
    w.Byte(252);
    w.Byte(static_cast<uint32_t>(-m));
  } else {
    w.Byte(253);
    w.Word(static_cast<uint32_t>(-m));
  }
}

double WaveletCodeLL(int16_t* first, uint32_t rows, uint32_t cols, uint32_t stride, uint32_t q, bool halfInteger,
                     WaveletSymbolWriter& w, uint32_t* rowEnds) {
  const WaveletSymbolClass& cls = kWaveletSymbolClasses[kWaveletLLClass];
  const double half = halfInteger ? static_cast<double>(q / 2) : q / 2.0;
  const double dq = q;
  double squared = 0;
  uint32_t run = 0;
  auto code = [&](int16_t* s, int32_t prediction) {
    const int32_t e = *s - prediction;
    double mf = 0;
    if (e > half) {
      mf = std::trunc((e - half) / dq + 1);
    } else if (e < -half) {
      mf = std::trunc((e + half) / dq - 1);
    }
    // A residual beyond the two-byte escapes cannot be written: the
    // closed loop carries what is left of it into the next samples.
    const int32_t m = static_cast<int32_t>(mf < -65535 ? -65535 : mf > 65535 ? 65535 : mf);
    const int16_t rec = static_cast<int16_t>(prediction + static_cast<int64_t>(m) * q);
    const double err = static_cast<double>(*s) - rec;
    squared += err * err;
    *s = rec;
    if (m == 0) {
      ++run;
      return;
    }
    PutClassRun(w, cls, run);
    run = 0;
    PutClassValue(w, cls, m);
  };
  auto at = [&](uint32_t r, uint32_t c) -> int16_t* { return first + static_cast<size_t>(r) * stride + c; };
  for (uint32_t r = 1; r < rows; ++r) code(at(r, 0), *at(r - 1, 0));
  for (uint32_t c = 1; c < cols; ++c) code(at(0, c), *at(0, c - 1));
  PutClassRun(w, cls, run);
  run = 0;
  if (rowEnds) rowEnds[0] = w.size;
  for (uint32_t r = 1; r < rows; ++r) {
    for (uint32_t c = 1; c < cols; ++c) code(at(r, c), *at(r, c - 1) + *at(r - 1, c) - *at(r - 1, c - 1));
    PutClassRun(w, cls, run);
    run = 0;
    if (rowEnds) rowEnds[r] = w.size;
  }
  return squared;
}

}  // namespace ziq
