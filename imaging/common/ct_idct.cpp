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

}  // namespace

void Idct8x8(const int16_t* in, int16_t* out, ptrdiff_t outStride) {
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
