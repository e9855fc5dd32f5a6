// The integer inverse DCT of the continuous-tone coder: the separable
// Loeffler-Ligtenberg-Moschytz factorisation with 13-bit constants, rows
// first (descaled by 11 bits), then columns (descaled by 16 bits, three bits
// less than a JPEG decoder, so the results stay four times larger).
//
// The results are those of sums formed in 64 bits: a damaged stream can
// hand in any 16-bit coefficients, and the 13-bit products of extreme values
// do not fit 32 bits. A pass whose inputs are all within kFastLimit cannot
// leave 32 bits (the largest sum is below 178,219 times the largest input,
// plus the rounding term), so such passes, which are every pass of real
// images, are computed in 32 bits with the same results; the column pass
// then runs over all eight columns at once, which the compiler vectorises.
#include "ct_idct.h"

#include <algorithm>
#include <cstdlib>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QEL_IDCT_AVX2 1
#endif

namespace ziq {

namespace {

constexpr int32_t kFastLimit = 12000;

// One 8-point pass: c[k] -> x[k], before rounding and descaling.
template <typename T>
inline void Pass(const T* c, T* x) {
  T z1 = 4433 * (c[2] + c[6]);
  T t2 = z1 - 15137 * c[6];
  T t3 = z1 + 6270 * c[2];
  T t0 = (c[0] + c[4]) * 8192;
  T t1 = (c[0] - c[4]) * 8192;
  T e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;

  T y1 = c[7] + c[1], y2 = c[5] + c[3], y3 = c[7] + c[3], y4 = c[5] + c[1];
  T z5 = 9633 * (y3 + y4);
  T o0 = 2446 * c[7] - 7373 * y1 - 16069 * y3 + z5;
  T o1 = 16819 * c[5] - 20995 * y2 - 3196 * y4 + z5;
  T o2 = 25172 * c[3] - 20995 * y2 - 16069 * y3 + z5;
  T o3 = 12299 * c[1] - 7373 * y1 - 3196 * y4 + z5;

  x[0] = e0 + o3;
  x[1] = e1 + o2;
  x[2] = e2 + o1;
  x[3] = e3 + o0;
  x[4] = e3 - o0;
  x[5] = e2 - o1;
  x[6] = e1 - o2;
  x[7] = e0 - o3;
}

// A column result kept as a signed 16-bit value (two's-complement wrap).
template <typename T>
inline int16_t ColumnResult(T x) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>((x + 32768) >> 16)));
}

// The column pass of all eight columns in 32 bits: every row result is
// within kFastLimit.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target_clones("avx2", "default")]]
#endif
void FastColumns(const int32_t* work, int16_t* out, ptrdiff_t outStride) {
  int32_t res[8][8];
  for (int col = 0; col < 8; ++col) {
    int32_t c[8], x[8];
    for (int k = 0; k < 8; ++k) c[k] = work[8 * k + col];
    Pass(c, x);
    for (int k = 0; k < 8; ++k) res[k][col] = x[k];
  }
  for (int k = 0; k < 8; ++k)
    for (int col = 0; col < 8; ++col) out[k * outStride + col] = ColumnResult(res[k][col]);
}

#if QEL_IDCT_AVX2
// The whole block with AVX2, eight 32-bit lanes at a time: the rows as
// lanes (the coefficients transposed first), then the columns as lanes (the
// row results transposed back), each pass the same 32-bit sums as Pass in
// the same order, so the same results. Taken when every coefficient and
// every row result is within kFastLimit, as FastColumns is.
#define QEL_AVX2 __attribute__((target("avx2")))

QEL_AVX2 inline __m256i Times(__m256i v, int32_t k) { return _mm256_mullo_epi32(v, _mm256_set1_epi32(k)); }

QEL_AVX2 inline void PassAvx2(const __m256i* c, __m256i* x) {
  const __m256i z1 = Times(_mm256_add_epi32(c[2], c[6]), 4433);
  const __m256i t2 = _mm256_sub_epi32(z1, Times(c[6], 15137));
  const __m256i t3 = _mm256_add_epi32(z1, Times(c[2], 6270));
  const __m256i t0 = _mm256_slli_epi32(_mm256_add_epi32(c[0], c[4]), 13);
  const __m256i t1 = _mm256_slli_epi32(_mm256_sub_epi32(c[0], c[4]), 13);
  const __m256i e0 = _mm256_add_epi32(t0, t3), e3 = _mm256_sub_epi32(t0, t3);
  const __m256i e1 = _mm256_add_epi32(t1, t2), e2 = _mm256_sub_epi32(t1, t2);
  const __m256i y1 = _mm256_add_epi32(c[7], c[1]), y2 = _mm256_add_epi32(c[5], c[3]);
  const __m256i y3 = _mm256_add_epi32(c[7], c[3]), y4 = _mm256_add_epi32(c[5], c[1]);
  const __m256i z5 = Times(_mm256_add_epi32(y3, y4), 9633);
  const __m256i m1 = Times(y1, 7373), m2 = Times(y2, 20995), m3 = Times(y3, 16069), m4 = Times(y4, 3196);
  const __m256i o0 = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Times(c[7], 2446), m1), m3), z5);
  const __m256i o1 = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Times(c[5], 16819), m2), m4), z5);
  const __m256i o2 = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Times(c[3], 25172), m2), m3), z5);
  const __m256i o3 = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Times(c[1], 12299), m1), m4), z5);
  x[0] = _mm256_add_epi32(e0, o3);
  x[1] = _mm256_add_epi32(e1, o2);
  x[2] = _mm256_add_epi32(e2, o1);
  x[3] = _mm256_add_epi32(e3, o0);
  x[4] = _mm256_sub_epi32(e3, o0);
  x[5] = _mm256_sub_epi32(e2, o1);
  x[6] = _mm256_sub_epi32(e1, o2);
  x[7] = _mm256_sub_epi32(e0, o3);
}

// Rows become columns: lane j of r[i] goes to lane i of r[j].
QEL_AVX2 inline void Transpose(__m256i* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

QEL_AVX2 bool Avx2Block(const int16_t* in, int16_t* out, ptrdiff_t outStride) {
  // Every coefficient within kFastLimit (magnitudes as unsigned 16-bit
  // values, so that -32768 counts as 32768).
  const __m256i limit16 = _mm256_set1_epi16(kFastLimit);
  __m256i q[4], most = _mm256_setzero_si256();
  for (int i = 0; i < 4; ++i) {
    q[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16 * i));
    most = _mm256_max_epu16(most, _mm256_abs_epi16(q[i]));
  }
  if (~_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(most, limit16), limit16)) != 0) return false;
  __m256i v[8], x[8];
  for (int i = 0; i < 4; ++i) {
    v[2 * i] = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(q[i]));
    v[2 * i + 1] = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(q[i], 1));
  }
  Transpose(v);  // v[k]: coefficient k of each row
  PassAvx2(v, x);
  const __m256i round11 = _mm256_set1_epi32(1024), limit32 = _mm256_set1_epi32(kFastLimit);
  __m256i peak = _mm256_setzero_si256();
  for (int k = 0; k < 8; ++k) {
    x[k] = _mm256_srai_epi32(_mm256_add_epi32(x[k], round11), 11);
    peak = _mm256_max_epi32(peak, _mm256_abs_epi32(x[k]));
  }
  if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(peak, limit32)) != 0) return false;
  Transpose(x);  // x[k]: row k of the row results
  PassAvx2(x, v);
  const __m256i round16 = _mm256_set1_epi32(32768);
  for (int k = 0; k < 8; k += 2) {
    // The results fit 16 bits (see kFastLimit): the saturating pack keeps them.
    const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(v[k], round16), 16);
    const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(v[k + 1], round16), 16);
    const __m256i rows = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * outStride), _mm256_castsi256_si128(rows));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (k + 1) * outStride), _mm256_extracti128_si256(rows, 1));
  }
  return true;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

}  // namespace

bool Idct8x8Vector(const int16_t* in, int16_t* out, ptrdiff_t outStride) {
#if QEL_IDCT_AVX2
  return HasAvx2() && Avx2Block(in, out, outStride);
#else
  (void)in, (void)out, (void)outStride;
  return false;
#endif
}

void Idct8x8(const int16_t* in, int16_t* out, ptrdiff_t outStride) {
  if (Idct8x8Vector(in, out, outStride)) return;
  Idct8x8Portable(in, out, outStride);
}

void Idct8x8Portable(const int16_t* in, int16_t* out, ptrdiff_t outStride) {
  int32_t work[64];  // row results, row-major (they fit 32 bits)
  uint32_t usedRows = 0;  // rows whose results may not be all zero
  int32_t peak = 0;       // the largest row result's magnitude
  for (int r = 0; r < 8; ++r) {
    const int16_t* row = in + 8 * r;
    int32_t* w = work + 8 * r;
    if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
      const int32_t dc = row[0] * 4;
      for (int k = 0; k < 8; ++k) w[k] = dc;
      if (dc != 0) usedRows |= 1u << r;
      peak = std::max(peak, std::abs(dc));
      continue;
    }
    usedRows |= 1u << r;
    int32_t most = 0;
    for (int k = 0; k < 8; ++k) most = std::max(most, std::abs(static_cast<int32_t>(row[k])));
    if (most <= kFastLimit) {
      int32_t c[8], x[8];
      for (int k = 0; k < 8; ++k) c[k] = row[k];
      Pass(c, x);
      for (int k = 0; k < 8; ++k) w[k] = (x[k] + 1024) >> 11;
    } else {
      int64_t c[8], x[8];
      for (int k = 0; k < 8; ++k) c[k] = row[k];
      Pass(c, x);
      for (int k = 0; k < 8; ++k) w[k] = static_cast<int32_t>((x[k] + 1024) >> 11);
    }
    for (int k = 0; k < 8; ++k) peak = std::max(peak, std::abs(w[k]));
  }
  if (usedRows <= 1) {
    // Only the first row (or none) carries values: every column pass sees
    // its DC term alone, so each column is flat.
    for (int col = 0; col < 8; ++col) {
      const int16_t v = ColumnResult(static_cast<int64_t>(work[col]) * 8192);
      for (int k = 0; k < 8; ++k) out[k * outStride + col] = v;
    }
    return;
  }
  if (peak <= kFastLimit) {
    FastColumns(work, out, outStride);
    return;
  }
  for (int col = 0; col < 8; ++col) {
    int64_t c[8], x[8];
    for (int k = 0; k < 8; ++k) c[k] = work[8 * k + col];
    Pass(c, x);
    for (int k = 0; k < 8; ++k) out[k * outStride + col] = ColumnResult(x[k]);
  }
}

}  // namespace ziq
