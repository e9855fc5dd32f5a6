#include "wavelet_synthesis.h"

#include <cstddef>
#include <cstring>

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

namespace {

// One output of the horizontal synthesis by the general rule (any position,
// mirrored taps folded).
inline void HorizontalAt(uint32_t m, uint32_t n, const int16_t* ll, const int16_t* hl, const int16_t* lh,
                         const int16_t* hh, int16_t* low, int16_t* high) {
  WaveletTerm lt[kLowTerms], ht[kHighTerms];
  const uint32_t ln = Terms(m, n, false, lt), hn = Terms(m, n, true, ht);
  int64_t acc = 32768;
  for (uint32_t i = 0; i < ln; ++i) acc += static_cast<int64_t>(lt[i].tap) * ll[lt[i].index];
  int64_t v = acc >> 16;
  if (hl)
    for (uint32_t i = 0; i < hn; ++i)
      if (hl[ht[i].index] != 0) v += Term(hl[ht[i].index], ht[i].tap);
  low[m] = Wrap16(v);
  if (!high) return;
  int64_t h = 0;
  if (lh)
    for (uint32_t i = 0; i < ln; ++i)
      if (lh[lt[i].index] != 0) h += Term(lh[lt[i].index], lt[i].tap);
  if (hh)
    for (uint32_t i = 0; i < hn; ++i)
      if (hh[ht[i].index] != 0) h += Term(hh[ht[i].index], ht[i].tap);
  high[m] = Wrap16(h);
}

// The interior of a row, two outputs (2j and 2j + 1) at a time, with the
// taps written out: no reflection, no branch per sample, so the loops
// vectorise. The results are those of HorizontalAt: a zero coefficient
// adds a zero term; sums are taken modulo 2^32, which leaves the low 16
// bits of every result (all that is kept) as they are.
constexpr int32_t L0 = kWaveletSynthLow[0], L1 = kWaveletSynthLow[1], L2 = kWaveletSynthLow[2],
                  L3 = kWaveletSynthLow[3];
constexpr int32_t H0 = kWaveletSynthHigh[0], H1 = kWaveletSynthHigh[1], H2 = kWaveletSynthHigh[2],
                  H3 = kWaveletSynthHigh[3], H4 = kWaveletSynthHigh[4];

// c x t rounded by itself (as Term), in 32 bits: |c x t| < 2^31.
template <int32_t kTap>
inline int32_t T32(int32_t c) {
  if constexpr (kTap < 0) return -((c * -kTap) >> 16);
  else return (c * kTap) >> 16;
}

inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// Pairs j from j0 to j1 - 1 of the lowpass output row.
[[gnu::always_inline]] inline void LowPairs(uint32_t j0, uint32_t j1, const int16_t* ll, const int16_t* hl,
                                            int16_t* low) {
  for (uint32_t j = j0; j < j1; ++j) {
    const int32_t a = ll[j - 1], b = ll[j], c = ll[j + 1], d = ll[j + 2];
    const int32_t even = static_cast<int32_t>(U(32768) + U(L0 * b) + U(L2 * (a + c))) >> 16;
    const int32_t odd = static_cast<int32_t>(U(32768) + U(L1 * (b + c)) + U(L3 * (a + d))) >> 16;
    low[2 * j] = static_cast<int16_t>(even);
    low[2 * j + 1] = static_cast<int16_t>(odd);
  }
  if (!hl) return;
  for (uint32_t j = j0; j < j1; ++j) {
    const int32_t h0 = hl[j - 2], h1 = hl[j - 1], h2 = hl[j], h3 = hl[j + 1], h4 = hl[j + 2];
    low[2 * j] = static_cast<int16_t>(low[2 * j] + T32<H3>(h3) + T32<H1>(h2) + T32<H1>(h1) + T32<H3>(h0));
    low[2 * j + 1] =
        static_cast<int16_t>(low[2 * j + 1] + T32<H4>(h4) + T32<H2>(h3) + T32<H0>(h2) + T32<H2>(h1) + T32<H4>(h0));
  }
}

// Pairs j from j0 to j1 - 1 of the highpass output row (at least one of lh
// and hh present).
[[gnu::always_inline]] inline void HighPairs(uint32_t j0, uint32_t j1, const int16_t* lh, const int16_t* hh,
                                             int16_t* high) {
  for (uint32_t j = j0; j < j1; ++j) {
    int32_t even = 0, odd = 0;
    if (lh) {
      const int32_t a = lh[j - 1], b = lh[j], c = lh[j + 1], d = lh[j + 2];
      even = T32<L2>(c) + T32<L0>(b) + T32<L2>(a);
      odd = T32<L3>(d) + T32<L1>(c) + T32<L1>(b) + T32<L3>(a);
    }
    if (hh) {
      const int32_t h0 = hh[j - 2], h1 = hh[j - 1], h2 = hh[j], h3 = hh[j + 1], h4 = hh[j + 2];
      even += T32<H3>(h3) + T32<H1>(h2) + T32<H1>(h1) + T32<H3>(h0);
      odd += T32<H4>(h4) + T32<H2>(h3) + T32<H0>(h2) + T32<H2>(h1) + T32<H4>(h0);
    }
    high[2 * j] = static_cast<int16_t>(even);
    high[2 * j + 1] = static_cast<int16_t>(odd);
  }
}

// Built for the plain instruction set and for AVX2, chosen when the program
// loads; both compute the same values.
#if defined(__x86_64__) && defined(__GNUC__)
#define QEL_WAVELET_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define QEL_WAVELET_CLONES
#endif

QEL_WAVELET_CLONES void HorizontalInterior(uint32_t j0, uint32_t j1, const int16_t* ll, const int16_t* hl,
                                           const int16_t* lh, const int16_t* hh, int16_t* low, int16_t* high) {
  LowPairs(j0, j1, ll, hl, low);
  if (high) {
    if (lh || hh) HighPairs(j0, j1, lh, hh, high);
    else std::memset(high + 2 * j0, 0, 4ull * (j1 - j0));
  }
}

}  // namespace

void WaveletHorizontal(uint32_t n, const int16_t* ll, const int16_t* hl, const int16_t* lh, const int16_t* hh,
                       int16_t* low, int16_t* high) {
  // Pairs (2j, 2j + 1) with 2j >= 4 and 2j + 1 + 4 < n reach no mirrored
  // sample; the outputs before and after them take the general rule.
  const uint32_t j0 = 2, j1 = n >= 8 ? (n - 4) / 2 : 0;
  if (j1 <= j0) {
    for (uint32_t m = 0; m < n; ++m) HorizontalAt(m, n, ll, hl, lh, hh, low, high);
    return;
  }
  for (uint32_t m = 0; m < 2 * j0; ++m) HorizontalAt(m, n, ll, hl, lh, hh, low, high);
  HorizontalInterior(j0, j1, ll, hl, lh, hh, low, high);
  for (uint32_t m = 2 * j1; m < n; ++m) HorizontalAt(m, n, ll, hl, lh, hh, low, high);
}

namespace {

// Sums taps x rows over columns x0 to x0 + w - 1. The 16-bit results keep
// only the low 16 bits of (sum + 32768) >> 16, which a sum taken modulo
// 2^32 gives alike. The 8-bit results are clamped and need the whole sum:
// each product (below 2^31) is split into its high and low 16 bits, summed
// apart, and the shift is done on the two sums; the result is exactly
// (sum + 131072) >> 18.
QEL_WAVELET_CLONES void VerticalColumns(const int16_t* const* rows, const int32_t* taps, uint32_t count, uint32_t x0,
                                        uint32_t w, int16_t* out16, uint8_t* out8) {
  constexpr uint32_t kBlock = 256;
  if (out16) {
    uint32_t acc[kBlock];
    for (uint32_t x = 0; x < w; ++x) acc[x] = 32768;
    for (uint32_t i = 0; i < count; ++i) {
      const int16_t* r = rows[i] + x0;
      const int32_t t = taps[i];
      for (uint32_t x = 0; x < w; ++x) acc[x] += static_cast<uint32_t>(t) * static_cast<uint32_t>(r[x]);
    }
    for (uint32_t x = 0; x < w; ++x) out16[x0 + x] = static_cast<int16_t>(static_cast<int32_t>(acc[x]) >> 16);
    return;
  }
  int32_t high[kBlock], lowPart[kBlock];
  for (uint32_t x = 0; x < w; ++x) high[x] = 0, lowPart[x] = 131072;
  for (uint32_t i = 0; i < count; ++i) {
    const int16_t* r = rows[i] + x0;
    const int32_t t = taps[i];
    for (uint32_t x = 0; x < w; ++x) {
      const int32_t p = t * r[x];
      high[x] += p >> 16;
      lowPart[x] += p & 0xFFFF;
    }
  }
  for (uint32_t x = 0; x < w; ++x) {
    const int32_t v = (high[x] + (lowPart[x] >> 16)) >> 2;
    out8[x0 + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace

void WaveletVertical(const WaveletRowSource& source, uint32_t m, uint32_t rows, uint32_t width, int16_t* out16,
                     uint8_t* out8) {
  WaveletTerm lt[kLowTerms], ht[kHighTerms];
  const uint32_t ln = Terms(m, rows, false, lt);
  const uint32_t hn = Terms(m, rows, true, ht);
  const int16_t* rowsUsed[kLowTerms + kHighTerms];
  int32_t taps[kLowTerms + kHighTerms];
  uint32_t count = 0;
  for (uint32_t i = 0; i < ln; ++i) rowsUsed[count] = source.row(source.owner, lt[i].index, false), taps[count++] = lt[i].tap;
  for (uint32_t i = 0; i < hn; ++i) rowsUsed[count] = source.row(source.owner, ht[i].index, true), taps[count++] = ht[i].tap;
  constexpr uint32_t kBlock = 256;
  // Taps that the mirror folded together on very short columns can pass
  // 2^16; their products need 64 bits.
  bool wide = false;
  for (uint32_t i = 0; i < count; ++i) wide = wide || taps[i] >= 65536 || taps[i] <= -65536;
  for (uint32_t x0 = 0; x0 < width; x0 += kBlock) {
    const uint32_t w = width - x0 < kBlock ? width - x0 : kBlock;
    if (!wide) {
      VerticalColumns(rowsUsed, taps, count, x0, w, out16, out8);
      continue;
    }
    for (uint32_t x = 0; x < w; ++x) {
      int64_t acc = 0;
      for (uint32_t i = 0; i < count; ++i) acc += static_cast<int64_t>(taps[i]) * rowsUsed[i][x0 + x];
      if (out16) {
        out16[x0 + x] = Wrap16((acc + 32768) >> 16);
      } else {
        const int64_t v = (acc + 131072) >> 18;
        out8[x0 + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
}

}  // namespace ziq
