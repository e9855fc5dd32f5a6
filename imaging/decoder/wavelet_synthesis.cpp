#include "wavelet_synthesis.h"

#include <cstddef>

#include "wavelet_format.h"

namespace ziq {

namespace {

constexpr uint32_t kLowRadius = 3;
constexpr uint32_t kHighRadius = 4;
constexpr uint32_t kLowTerms = 7;
constexpr uint32_t kHighTerms = 9;

// Whole-sample symmetric reflection of a signal position into 0 to n - 1
// (x[-k] = x[k], x[n - 1 + k] = x[n - 1 - k]), repeated for short signals.
uint32_t Reflect(int64_t q, uint32_t n) {
  if (n <= 1) return 0;
  const int64_t period = 2 * static_cast<int64_t>(n - 1);
  int64_t r = q % period;
  if (r < 0) r += period;
  if (r >= n) r = period - r;
  return static_cast<uint32_t>(r);
}

// Stores v as a 16-bit sample, keeping its low 16 bits.
inline int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// One term rounded by itself, without a rounding constant.
inline int64_t Term(int32_t c, int32_t tap) {
  const int64_t p = static_cast<int64_t>(c) * (tap < 0 ? -tap : tap);
  return tap < 0 ? -(p >> 16) : (p >> 16);
}

}  // namespace

uint32_t WaveletGatherTerms(uint32_t m, uint32_t n, bool highpass, WaveletTerm* terms) {
  const uint32_t parity = highpass ? 1 : 0;
  const uint32_t count = highpass ? n / 2 : (n + 1) / 2;
  if (count == 0 || m >= n) return 0;
  const int32_t radius = static_cast<int32_t>(highpass ? kHighRadius : kLowRadius);
  const int32_t* taps = highpass ? kWaveletSynthHigh : kWaveletSynthLow;
  uint32_t used = 0;
  for (int32_t d = -radius; d <= radius; ++d) {
    const int64_t q = static_cast<int64_t>(m) - d;
    if (((q - parity) & 1) != 0) continue;
    const uint32_t k = (Reflect(q, n) - parity) / 2;
    const int32_t tap = taps[d < 0 ? -d : d];
    uint32_t i = 0;
    while (i < used && terms[i].index != k) ++i;
    if (i == used) terms[used++] = {k, tap};
    else terms[i].tap += tap;
  }
  return used;
}

namespace {

// The terms of an output far enough from both ends that no mirrored sample
// reaches it: the taps as they are, without reflection or folding.
inline uint32_t InteriorTerms(uint32_t m, bool highpass, WaveletTerm* terms) {
  const uint32_t parity = highpass ? 1 : 0;
  const int32_t radius = static_cast<int32_t>(highpass ? kHighRadius : kLowRadius);
  const int32_t* taps = highpass ? kWaveletSynthHigh : kWaveletSynthLow;
  uint32_t used = 0;
  for (int32_t d = -radius; d <= radius; ++d) {
    const int64_t q = static_cast<int64_t>(m) - d;
    if (((q - parity) & 1) != 0) continue;
    terms[used++] = {static_cast<uint32_t>((q - parity) / 2), taps[d < 0 ? -d : d]};
  }
  return used;
}

inline uint32_t Terms(uint32_t m, uint32_t n, bool highpass, WaveletTerm* terms) {
  if (m >= kHighRadius && m + kHighRadius < n) return InteriorTerms(m, highpass, terms);
  return WaveletGatherTerms(m, n, highpass, terms);
}

}  // namespace

void WaveletHorizontal(uint32_t n, const int16_t* ll, const int16_t* hl, const int16_t* lh, const int16_t* hh,
                       int16_t* low, int16_t* high) {
  WaveletTerm lt[kLowTerms], ht[kHighTerms];
  for (uint32_t m = 0; m < n; ++m) {
    const uint32_t ln = Terms(m, n, false, lt), hn = Terms(m, n, true, ht);
    int64_t acc = 32768;
    for (uint32_t i = 0; i < ln; ++i) acc += static_cast<int64_t>(lt[i].tap) * ll[lt[i].index];
    int64_t v = acc >> 16;
    if (hl)
      for (uint32_t i = 0; i < hn; ++i)
        if (hl[ht[i].index] != 0) v += Term(hl[ht[i].index], ht[i].tap);
    low[m] = Wrap16(v);
    if (!high) continue;
    int64_t h = 0;
    if (lh)
      for (uint32_t i = 0; i < ln; ++i)
        if (lh[lt[i].index] != 0) h += Term(lh[lt[i].index], lt[i].tap);
    if (hh)
      for (uint32_t i = 0; i < hn; ++i)
        if (hh[ht[i].index] != 0) h += Term(hh[ht[i].index], ht[i].tap);
    high[m] = Wrap16(h);
  }
}

void WaveletVertical(const WaveletRowSource& source, uint32_t m, uint32_t rows, uint32_t width, int16_t* out16,
                     uint8_t* out8) {
  WaveletTerm lt[kLowTerms], ht[kHighTerms];
  const uint32_t ln = Terms(m, rows, false, lt);
  const uint32_t hn = Terms(m, rows, true, ht);
  const int16_t* lr[kLowTerms];
  const int16_t* hr[kHighTerms];
  for (uint32_t i = 0; i < ln; ++i) lr[i] = source.row(source.owner, lt[i].index, false);
  for (uint32_t i = 0; i < hn; ++i) hr[i] = source.row(source.owner, ht[i].index, true);
  constexpr uint32_t kBlock = 256;
  int64_t acc[kBlock];
  for (uint32_t x0 = 0; x0 < width; x0 += kBlock) {
    const uint32_t w = width - x0 < kBlock ? width - x0 : kBlock;
    for (uint32_t x = 0; x < w; ++x) acc[x] = 0;
    for (uint32_t i = 0; i < ln; ++i) {
      const int16_t* r = lr[i] + x0;
      const int64_t t = lt[i].tap;
      for (uint32_t x = 0; x < w; ++x) acc[x] += t * r[x];
    }
    for (uint32_t i = 0; i < hn; ++i) {
      const int16_t* r = hr[i] + x0;
      const int64_t t = ht[i].tap;
      for (uint32_t x = 0; x < w; ++x) acc[x] += t * r[x];
    }
    if (out16) {
      for (uint32_t x = 0; x < w; ++x) out16[x0 + x] = Wrap16((acc[x] + 32768) >> 16);
    } else {
      for (uint32_t x = 0; x < w; ++x) {
        const int64_t v = (acc[x] + 131072) >> 18;
        out8[x0 + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
}

}  // namespace ziq
