// The output rows of a continuous-tone strip: the working rows (a Y2 row
// widened twice for Y, quarter rows widened four times for Cb and Cr), the
// middle working row of each group of four output rows, and the B,G,R (or
// Y,Cb,Cr) rows made from them and the enhancement plane. Each step has
// portable code and AVX2 code, chosen when the program loads by what the
// processor has; both give the same values.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QEL_CT_AVX2_ROWS 1
#endif

#include "byte_reader.h"
#include "ct_state.h"
#include "output_colour.h"

namespace ziq {

namespace {

inline int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Y of a working row: one Y2 row widened twice.
void WidenLuma(const int16_t* y2, uint32_t pc, int16_t* y) {
  const uint32_t half = pc / 2;
  y[0] = y2[0];
  for (uint32_t c = 0; c + 1 < half; ++c) {
    y[2 * c + 1] = y2[c];
    y[2 * c + 2] = Wrap16((y2[c] + y2[c + 1]) >> 1);
  }
  y[pc - 1] = y2[half - 1];
}

// One working row: Y from a Y2 row widened twice, Cb and Cr from quarter
// rows widened four times.
void MakeWorkingRow(const int16_t* y2, const int16_t* cb, const int16_t* cr, uint32_t pc, int16_t* y, int16_t* wcb,
                    int16_t* wcr) {
  const uint32_t quarter = pc / 4;
  WidenLuma(y2, pc, y);
  const int16_t* src[2] = {cb, cr};
  int16_t* dst[2] = {wcb, wcr};
  for (int k = 0; k < 2; ++k) {
    const int16_t* q = src[k];
    int16_t* d = dst[k];
    d[0] = d[1] = d[2] = q[0];
    for (uint32_t i = 0; i + 1 < quarter; ++i) {
      const int32_t a = q[i], b = q[i + 1], mid = (a + b) >> 1;
      d[4 * i + 3] = q[i];
      d[4 * i + 4] = Wrap16((a + mid) >> 1);
      d[4 * i + 5] = Wrap16(mid);
      d[4 * i + 6] = Wrap16((mid + b) >> 1);
    }
    d[pc - 1] = q[quarter - 1];
  }
}

inline uint8_t Byte(int32_t v) { return static_cast<uint8_t>(std::min(std::max(v, 0), 255)); }

// The colour terms of the output stage's conversion tables, computed as the
// tables are built (the same expressions, so the same values; a test checks
// every entry): computing them lets the compiler vectorise the row loop,
// which table reads would not.
// The centred chroma (-512..511) and the constants fit 16 bits, so the
// products are 16 x 16 -> 32-bit multiplications.
inline int32_t Times(int32_t centred, int16_t k) { return static_cast<int32_t>(static_cast<int16_t>(centred)) * k; }
inline int32_t TermA(int32_t cr) { return (Times(cr - 512, 11485) + 4096) >> 13; }
inline int32_t TermB(int32_t cb) { return (Times(cb - 512, 14516) + 5120) >> 13; }
inline int32_t TermC(int32_t cr) { return (Times(512 - cr, 5851) + 4096) >> 13; }
inline int32_t TermD(int32_t cb) { return (Times(512 - cb, 2819) + 4096) >> 13; }

// One output row of B,G,R pixels from two working rows (a mean, kMean) or
// one. Chroma in the working rows is always 0..1023 (the quarter rows are
// clamped and the rest are means of them).
template <bool kMean, bool kYcc>
[[gnu::always_inline]] inline void OutputRow(const int16_t* ya, const int16_t* cba, const int16_t* cra,
                                             const int16_t* yb, const int16_t* cbb, const int16_t* crb,
                                             const int16_t* e, uint32_t pc, uint8_t* out) {
  // Two passes: the arithmetic and the clamping over whole rows into one
  // B,G,R,0 word per pixel (vectorised), then the packing of the words'
  // three bytes.
  uint32_t px[kCtMaxCols];
  for (uint32_t x = 0; x < pc; ++x) {
    int32_t y;
    int16_t cb, cr;
    if constexpr (kMean) {
      y = (ya[x] + yb[x] + 2 * e[x]) >> 1;
      cb = static_cast<int16_t>((cba[x] + cbb[x]) >> 1);
      cr = static_cast<int16_t>((cra[x] + crb[x]) >> 1);
    } else {
      y = ya[x] + e[x];
      cb = cba[x];
      cr = cra[x];
    }
    if constexpr (kYcc) {
      // Y, Cb, Cr bytes: luma clamped, chroma (always 0..1023) as it is.
      px[x] = static_cast<uint32_t>(Byte(y >> 2)) | static_cast<uint32_t>(cb >> 2) << 8 |
              static_cast<uint32_t>(cr >> 2) << 16;
    } else {
      px[x] = static_cast<uint32_t>(Byte((TermB(cb) + y) >> 2)) |
              static_cast<uint32_t>(Byte((TermD(cb) + TermC(cr) + y) >> 2)) << 8 |
              static_cast<uint32_t>(Byte((TermA(cr) + y) >> 2)) << 16;
    }
  }
  // Four pixels (twelve bytes) at a time as one sixteen-byte store whose
  // last four bytes the next store overwrites, or two pixels as one
  // eight-byte store; the last pixels are stored exactly, so nothing is
  // written past the row.
  uint32_t x = 0;
#if defined(__SSE2__)
  const __m128i low32 = _mm_set1_epi64x(0xFFFFFFFFll), high24 = _mm_set1_epi64x(0xFFFFFF000000ll),
                low48 = _mm_set_epi64x(0, 0xFFFFFFFFFFFFll);
  for (; x + 4 < pc; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x));
    // Each 64-bit lane: its even pixel's three bytes, then its odd one's.
    const __m128i pairs = _mm_or_si128(_mm_and_si128(v, low32), _mm_and_si128(_mm_srli_epi64(v, 8), high24));
    // The second lane's six bytes after the first lane's.
    const __m128i packed = _mm_or_si128(_mm_and_si128(pairs, low48), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), packed);
  }
#endif
  for (; x + 2 < pc; x += 2) {
    const uint64_t w = px[x] | static_cast<uint64_t>(px[x + 1]) << 24;
    PutU32le(out + 3 * x, static_cast<uint32_t>(w));
    PutU32le(out + 3 * x + 4, static_cast<uint32_t>(w >> 32));
  }
  for (; x < pc; ++x) {
    out[3 * x] = static_cast<uint8_t>(px[x]);
    out[3 * x + 1] = static_cast<uint8_t>(px[x] >> 8);
    out[3 * x + 2] = static_cast<uint8_t>(px[x] >> 16);
  }
}

// The two kinds of output row, each built for the plain instruction set
// and for AVX2 (chosen when the program loads, by what the processor has):
// the row arithmetic is most of a strip's time, and twice as many samples
// fit a vector. Both builds compute the same values.
#if defined(__x86_64__) && defined(__GNUC__)
#define QEL_CT_ROW_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define QEL_CT_ROW_CLONES
#endif
QEL_CT_ROW_CLONES void PortableMeanRow(const int16_t* ya, const int16_t* cba, const int16_t* cra, const int16_t* yb,
                                       const int16_t* cbb, const int16_t* crb, const int16_t* e, uint32_t pc,
                                       uint8_t* out, bool ycc) {
  if (ycc) OutputRow<true, true>(ya, cba, cra, yb, cbb, crb, e, pc, out);
  else OutputRow<true, false>(ya, cba, cra, yb, cbb, crb, e, pc, out);
}
QEL_CT_ROW_CLONES void PortablePlainRow(const int16_t* y, const int16_t* cb, const int16_t* cr, const int16_t* e,
                                        uint32_t pc, uint8_t* out, bool ycc) {
  if (ycc) OutputRow<false, true>(y, cb, cr, nullptr, nullptr, nullptr, e, pc, out);
  else OutputRow<false, false>(y, cb, cr, nullptr, nullptr, nullptr, e, pc, out);
}

#if QEL_CT_AVX2_ROWS
// B,G,R rows written with AVX2 by hand, sixteen pixels at a time (a padded
// row is a multiple of sixteen), in 16-bit lanes: the same bytes as
// OutputRow's.
// - Luma: the true sum may pass 16 bits (a damaged stream's samples), so it
//   is formed saturated: a mean is the exact floor mean of ya and yb, (ya &
//   yb) + ((ya ^ yb) >> 1), plus e with saturation. Every later sum is
//   saturating too; a saturated value lies far outside 0..4095, where the
//   final clamp to 0..255 (after >> 2) gives what the true value gives.
// - Colour terms: (v x k + 4096) >> 13 for the centred chroma v (-512..511)
//   is exactly pmulhrsw of 4v and k, (4v x k + 16384) >> 15. The blue term
//   rounds with 5120: it is one more than that where (v x k + 5120) mod 8192
//   is below 1024, told from the low bits of v x k (pmullw).
// - Three byte shuffles per sixteen bytes interleave the planes.
#define QEL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

QEL_AVX2_INLINE __m256i Load16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
// Shuffles taking output bytes 16k..16k+15 from the B, G or R plane.
struct Interleave {
  alignas(16) uint8_t m[3][3][16];
  constexpr Interleave() : m{} {
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) m[k][c][i] = (16 * k + i) % 3 == c ? static_cast<uint8_t>((16 * k + i) / 3) : 0x80;
  }
};
constexpr Interleave kInterleave;

template <bool kMean>
__attribute__((target("avx2"))) void BgrRowAvx2(const int16_t* ya, const int16_t* cba, const int16_t* cra,
                                                const int16_t* yb, const int16_t* cbb, const int16_t* crb,
                                                const int16_t* e, uint32_t pc, uint8_t* out) {
  const __m256i centre = _mm256_set1_epi16(512);
  const __m256i kA = _mm256_set1_epi16(11485), kB = _mm256_set1_epi16(14516), kC = _mm256_set1_epi16(-5851),
                kD = _mm256_set1_epi16(-2819);
  const __m256i blueRound = _mm256_set1_epi16(5120), blueBits = _mm256_set1_epi16(7168);
  const __m128i* mask = reinterpret_cast<const __m128i*>(kInterleave.m);
  for (uint32_t x = 0; x < pc; x += 16) {
    const __m256i y0 = Load16(ya + x), en = Load16(e + x);
    __m256i y, cb, cr;
    if constexpr (kMean) {
      const __m256i y1 = Load16(yb + x);
      y = _mm256_adds_epi16(_mm256_add_epi16(_mm256_and_si256(y0, y1), _mm256_srai_epi16(_mm256_xor_si256(y0, y1), 1)),
                            en);
      // Chroma is 0..1023: the sums fit 16 bits.
      cb = _mm256_srai_epi16(_mm256_add_epi16(Load16(cba + x), Load16(cbb + x)), 1);
      cr = _mm256_srai_epi16(_mm256_add_epi16(Load16(cra + x), Load16(crb + x)), 1);
    } else {
      y = _mm256_adds_epi16(y0, en);
      cb = Load16(cba + x);
      cr = Load16(cra + x);
    }
    cb = _mm256_sub_epi16(cb, centre);
    cr = _mm256_sub_epi16(cr, centre);
    const __m256i cb4 = _mm256_slli_epi16(cb, 2), cr4 = _mm256_slli_epi16(cr, 2);
    const __m256i blueUp = _mm256_cmpeq_epi16(
        _mm256_and_si256(_mm256_add_epi16(_mm256_mullo_epi16(cb, kB), blueRound), blueBits), _mm256_setzero_si256());
    const __m256i termB = _mm256_sub_epi16(_mm256_mulhrs_epi16(cb4, kB), blueUp);
    const __m256i termG = _mm256_adds_epi16(_mm256_mulhrs_epi16(cb4, kD), _mm256_mulhrs_epi16(cr4, kC));
    const __m256i b = _mm256_srai_epi16(_mm256_adds_epi16(y, termB), 2);
    const __m256i g = _mm256_srai_epi16(_mm256_adds_epi16(y, termG), 2);
    const __m256i r = _mm256_srai_epi16(_mm256_adds_epi16(y, _mm256_mulhrs_epi16(cr4, kA)), 2);
    // Bytes: [B0-7 R0-7 | B8-15 R8-15] put in order as B0-15, R0-15.
    const __m256i br = _mm256_permute4x64_epi64(_mm256_packus_epi16(b, r), 0xD8);
    const __m256i gg = _mm256_permute4x64_epi64(_mm256_packus_epi16(g, g), 0xD8);
    const __m128i pb = _mm256_castsi256_si128(br), pg = _mm256_castsi256_si128(gg), pr = _mm256_extracti128_si256(br, 1);
    for (int k = 0; k < 3; ++k) {
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pb, mask[3 * k]), _mm_shuffle_epi8(pg, mask[3 * k + 1])),
                                     _mm_shuffle_epi8(pr, mask[3 * k + 2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * k), v);
    }
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

// Working rows with AVX2 (a padded row is a multiple of sixteen samples).
// Y2 samples may be any 16-bit values (a damaged stream's), so their means
// are formed without leaving 16 bits: floor((a + b) / 2) = (a & b) + ((a ^ b)
// >> 1). Chroma is 0..1023, so its sums fit 16 bits.
QEL_AVX2_INLINE __m128i FloorMean(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_and_si128(a, b), _mm_srai_epi16(_mm_xor_si128(a, b), 1));
}

// Y: sample c at 2c + 1, the mean of samples c - 1 and c at 2c (sample 0
// at 0); the last column is the last sample, as in WidenLuma.
__attribute__((target("avx2"))) void WidenLumaAvx2(const int16_t* y2, uint32_t pc, int16_t* y) {
  const uint32_t half = pc / 2;
  for (uint32_t c = 0; c < half; c += 8) {
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y2 + c));
    const __m128i prev = c == 0 ? _mm_insert_epi16(_mm_slli_si128(cur, 2), y2[0], 0)
                                : _mm_loadu_si128(reinterpret_cast<const __m128i*>(y2 + c - 1));
    const __m128i mean = FloorMean(prev, cur);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * c), _mm_unpacklo_epi16(mean, cur));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * c + 8), _mm_unpackhi_epi16(mean, cur));
  }
}

// Four outputs per quarter sample k, from a = sample k - 1 (sample 0 for
// k = 0) and b = sample k: (a + m) >> 1, m, (m + b) >> 1, b with m = (a + b)
// >> 1, which are MakeWorkingRow's columns 4k - 4 + 4..7 (and its first
// columns, all sample 0).
QEL_AVX2_INLINE void Quarter4(__m128i a, __m128i b, int16_t* d, bool four) {
  const __m128i m = _mm_srai_epi16(_mm_add_epi16(a, b), 1);
  const __m128i p = _mm_srai_epi16(_mm_add_epi16(a, m), 1), r = _mm_srai_epi16(_mm_add_epi16(m, b), 1);
  const __m128i pm = _mm_unpacklo_epi16(p, m), rb = _mm_unpacklo_epi16(r, b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi32(pm, rb));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi32(pm, rb));
  if (four) return;
  const __m128i pm2 = _mm_unpackhi_epi16(p, m), rb2 = _mm_unpackhi_epi16(r, b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpacklo_epi32(pm2, rb2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 24), _mm_unpackhi_epi32(pm2, rb2));
}

__attribute__((target("avx2"))) void WidenQuarterAvx2(const int16_t* q, uint32_t pc, int16_t* d) {
  const uint32_t quarter = pc / 4;  // a multiple of four
  uint32_t k = 0;
  for (; k + 8 <= quarter; k += 8) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k));
    const __m128i a = k == 0 ? _mm_insert_epi16(_mm_slli_si128(b, 2), q[0], 0)
                             : _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k - 1));
    Quarter4(a, b, d + 4 * k, false);
  }
  if (k < quarter) {  // four samples left
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + k));
    const __m128i a = k == 0 ? _mm_insert_epi16(_mm_slli_si128(b, 2), q[0], 0)
                             : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + k - 1));
    Quarter4(a, b, d + 4 * k, true);
  }
}

// The middle working row's chroma: the mean of the top and bottom rows'.
__attribute__((target("avx2"))) void MeanChromaAvx2(const int16_t* a, const int16_t* b, uint32_t pc, int16_t* out) {
  for (uint32_t x = 0; x < pc; x += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_srai_epi16(_mm256_add_epi16(Load16(a + x), Load16(b + x)), 1));
}

// A chroma quarter row: 32-bit weighted sums of the widened rows (pmaddwd
// of (new, previous) pairs with (wNew, wPrev)), shifted, packed back to 16
// bits (a weighted mean of 16-bit values fits them, so the saturating pack
// changes nothing); the patterns added with saturation, which the clamp to
// 0..1023 makes exact (patterns are 0..1023, so only sums far beyond the
// clamp's range saturate).
QEL_AVX2_INLINE __m256i Weighted(const int16_t* a, const int16_t* b, __m256i w, __m128i count) {
  const __m256i n = Load16(a), p = Load16(b);
  const __m256i lo = _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(n, p), w), count);
  const __m256i hi = _mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(n, p), w), count);
  return _mm256_packs_epi32(lo, hi);
}

__attribute__((target("avx2"))) uint32_t QuarterRowAvx2(const int16_t* cbNew, const int16_t* cbPrev,
                                                        const int16_t* crNew, const int16_t* crPrev, const int16_t* po,
                                                        const int16_t* pt, int32_t wNew, int32_t wPrev, int32_t shift,
                                                        uint32_t quarter, int16_t* cbRow, int16_t* crRow) {
  const __m256i w = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(wPrev) << 16 | static_cast<uint16_t>(wNew)));
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(1023), centre = _mm256_set1_epi16(512);
  uint32_t x = 0;
  for (; x + 16 <= quarter; x += 16) {
    const __m256i o = Load16(po + x), t = Load16(pt + x);
    const __m256i cb = _mm256_adds_epi16(Weighted(cbNew + x, cbPrev + x, w, count), o);
    const __m256i cr =
        _mm256_adds_epi16(Weighted(crNew + x, crPrev + x, w, count), _mm256_add_epi16(_mm256_sub_epi16(t, o), centre));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cbRow + x), _mm256_min_epi16(_mm256_max_epi16(cb, zero), top));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(crRow + x), _mm256_min_epi16(_mm256_max_epi16(cr, zero), top));
  }
  return x;
}
#endif

// The working rows by the AVX2 code where the processor has it, else the
// portable one.
void WorkingRow(const int16_t* y2, const int16_t* cb, const int16_t* cr, uint32_t pc, const CtWorkRow& w,
                bool portable) {
#if QEL_CT_AVX2_ROWS
  if (!portable && pc % 16 == 0 && HasAvx2()) {
    WidenLumaAvx2(y2, pc, w.y);
    WidenQuarterAvx2(cb, pc, w.cb);
    WidenQuarterAvx2(cr, pc, w.cr);
    return;
  }
#endif
  MakeWorkingRow(y2, cb, cr, pc, w.y, w.cb, w.cr);
}

// The middle working row of a group: Y from its own Y2 row, chroma the mean
// of the top and bottom rows'.
void MiddleRow(const int16_t* y2, const CtWorkRow& top, const CtWorkRow& bot, uint32_t pc, const CtWorkRow& mid,
               bool portable) {
#if QEL_CT_AVX2_ROWS
  if (!portable && pc % 16 == 0 && HasAvx2()) {
    WidenLumaAvx2(y2, pc, mid.y);
    MeanChromaAvx2(top.cb, bot.cb, pc, mid.cb);
    MeanChromaAvx2(top.cr, bot.cr, pc, mid.cr);
    return;
  }
#endif
  WidenLuma(y2, pc, mid.y);
  for (uint32_t x = 0; x < pc; ++x) {
    mid.cb[x] = static_cast<int16_t>((top.cb[x] + bot.cb[x]) >> 1);
    mid.cr[x] = static_cast<int16_t>((top.cr[x] + bot.cr[x]) >> 1);
  }
}

// Quarter-row samples from x on, the portable way.
void QuarterRowFrom(uint32_t x, const int16_t* cbNew, const int16_t* cbPrev, const int16_t* crNew,
                    const int16_t* crPrev, const int16_t* po, const int16_t* pt, int32_t wNew, int32_t wPrev,
                    int32_t shift, uint32_t quarter, int16_t* cbRow, int16_t* crRow) {
  for (; x < quarter; ++x) {
    const int32_t cb = static_cast<int16_t>((wNew * cbNew[x] + wPrev * cbPrev[x]) >> shift);
    const int32_t cr = static_cast<int16_t>((wNew * crNew[x] + wPrev * crPrev[x]) >> shift);
    cbRow[x] = static_cast<int16_t>(Clamp(cb + po[x], 0, 1023));
    crRow[x] = static_cast<int16_t>(Clamp(cr + pt[x] - po[x] + 512, 0, 1023));
  }
}

// The output rows: B,G,R rows by the AVX2 code where the processor has it
// (and the row is a whole number of sixteen pixels), else the portable one.
void OutputMeanRow(const int16_t* ya, const int16_t* cba, const int16_t* cra, const int16_t* yb, const int16_t* cbb,
                   const int16_t* crb, const int16_t* e, uint32_t pc, uint8_t* out, bool ycc, bool portable = false) {
#if QEL_CT_AVX2_ROWS
  if (!ycc && !portable && pc % 16 == 0 && HasAvx2()) return BgrRowAvx2<true>(ya, cba, cra, yb, cbb, crb, e, pc, out);
#endif
  PortableMeanRow(ya, cba, cra, yb, cbb, crb, e, pc, out, ycc);
}
void OutputPlainRow(const int16_t* y, const int16_t* cb, const int16_t* cr, const int16_t* e, uint32_t pc,
                    uint8_t* out, bool ycc, bool portable = false) {
#if QEL_CT_AVX2_ROWS
  if (!ycc && !portable && pc % 16 == 0 && HasAvx2())
    return BgrRowAvx2<false>(y, cb, cr, nullptr, nullptr, nullptr, e, pc, out);
#endif
  PortablePlainRow(y, cb, cr, e, pc, out, ycc);
}

}  // namespace

bool CtQuarterRow(const int16_t* cbNew, const int16_t* cbPrev, const int16_t* crNew, const int16_t* crPrev,
                  const int16_t* po, const int16_t* pt, uint32_t q, uint32_t quarter, int16_t* cbRow, int16_t* crRow,
                  bool portable) {
  // Weights of the new and the previous row, and the shift, by row.
  static const int32_t kWeights[4][3] = {{1, 3, 2}, {1, 1, 1}, {3, 1, 2}, {1, 0, 0}};
  const int32_t wNew = kWeights[q & 3][0], wPrev = kWeights[q & 3][1], shift = kWeights[q & 3][2];
  uint32_t x = 0;
#if QEL_CT_AVX2_ROWS
  if (!portable && HasAvx2())
    x = QuarterRowAvx2(cbNew, cbPrev, crNew, crPrev, po, pt, wNew, wPrev, shift, quarter, cbRow, crRow);
#endif
  QuarterRowFrom(x, cbNew, cbPrev, crNew, crPrev, po, pt, wNew, wPrev, shift, quarter, cbRow, crRow);
#if QEL_CT_AVX2_ROWS
  return portable || HasAvx2();
#else
  return portable;
#endif
}

bool CtMakeWorkingRow(const int16_t* y2, const int16_t* cb, const int16_t* cr, uint32_t pc, const CtWorkRow& w,
                      bool portable) {
  WorkingRow(y2, cb, cr, pc, w, portable);
#if QEL_CT_AVX2_ROWS
  return portable || (pc % 16 == 0 && HasAvx2());
#else
  return portable;
#endif
}

bool CtGroupRows(const CtWorkRow& top, const CtWorkRow& mid, const CtWorkRow& bot, const int16_t* y2Even,
                 const int16_t* y2Odd, const int16_t* cb, const int16_t* cr, const int16_t* e, uint32_t pc,
                 uint8_t* const out[4], bool ycc, bool portable) {
  WorkingRow(y2Odd, cb, cr, pc, bot, portable);
  MiddleRow(y2Even, top, bot, pc, mid, portable);
  OutputMeanRow(top.y, top.cb, top.cr, mid.y, mid.cb, mid.cr, e, pc, out[0], ycc, portable);
  OutputPlainRow(mid.y, mid.cb, mid.cr, e + pc, pc, out[1], ycc, portable);
  OutputMeanRow(mid.y, mid.cb, mid.cr, bot.y, bot.cb, bot.cr, e + 2 * pc, pc, out[2], ycc, portable);
  OutputPlainRow(bot.y, bot.cb, bot.cr, e + 3 * pc, pc, out[3], ycc, portable);
#if QEL_CT_AVX2_ROWS
  return portable || (pc % 16 == 0 && HasAvx2());
#else
  return portable;
#endif
}
bool CtBgrRow(const int16_t* ya, const int16_t* cba, const int16_t* cra, const int16_t* yb, const int16_t* cbb,
              const int16_t* crb, const int16_t* e, uint32_t pc, uint8_t* out, bool portable) {
  if (yb) OutputMeanRow(ya, cba, cra, yb, cbb, crb, e, pc, out, false, portable);
  else OutputPlainRow(ya, cba, cra, e, pc, out, false, portable);
#if QEL_CT_AVX2_ROWS
  return portable || (pc % 16 == 0 && HasAvx2());
#else
  return portable;
#endif
}

bool CtColourTermsMatchTables() {
  const YccTables& t = GetYccTables();
  for (int32_t i = 0; i < 1024; ++i)
    if (TermA(i) != t.ta[i] || TermB(i) != t.tb[i] || TermC(i) != t.tc[i] || TermD(i) != t.td[i]) return false;
  return true;
}

}  // namespace ziq
