// The integer inverse DCT of the continuous-tone coder: the separable
// Loeffler-Ligtenberg-Moschytz factorisation with 13-bit constants, rows
// first (descaled by 11 bits), then columns (descaled by 16 bits, three bits
// less than a JPEG decoder, so the results stay four times larger).
//
// Sums are formed in 64 bits: a damaged stream can hand in any 16-bit
// coefficients, and the 13-bit products of extreme values do not fit 32
// bits. For coefficients of real images the results are the same.
#include "ct_idct.h"

namespace ziq {

namespace {

// One 8-point pass: in[k * step] for k = 0..7 -> out[k], (x + round) >> shift.
inline void Pass(const int64_t* c, int64_t* x) {
  int64_t z1 = 4433 * (c[2] + c[6]);
  int64_t t2 = z1 - 15137 * c[6];
  int64_t t3 = z1 + 6270 * c[2];
  int64_t t0 = (c[0] + c[4]) * 8192;
  int64_t t1 = (c[0] - c[4]) * 8192;
  int64_t e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;

  int64_t y1 = c[7] + c[1], y2 = c[5] + c[3], y3 = c[7] + c[3], y4 = c[5] + c[1];
  int64_t z5 = 9633 * (y3 + y4);
  int64_t o0 = 2446 * c[7] - 7373 * y1 - 16069 * y3 + z5;
  int64_t o1 = 16819 * c[5] - 20995 * y2 - 3196 * y4 + z5;
  int64_t o2 = 25172 * c[3] - 20995 * y2 - 16069 * y3 + z5;
  int64_t o3 = 12299 * c[1] - 7373 * y1 - 3196 * y4 + z5;

  x[0] = e0 + o3;
  x[1] = e1 + o2;
  x[2] = e2 + o1;
  x[3] = e3 + o0;
  x[4] = e3 - o0;
  x[5] = e2 - o1;
  x[6] = e1 - o2;
  x[7] = e0 - o3;
}

}  // namespace

void Idct8x8(const int16_t* in, int16_t* out, ptrdiff_t outStride) {
  int64_t work[64];  // row results, row-major
  for (int r = 0; r < 8; ++r) {
    const int16_t* row = in + 8 * r;
    int64_t* w = work + 8 * r;
    if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
      int64_t dc = static_cast<int64_t>(row[0]) * 4;
      for (int k = 0; k < 8; ++k) w[k] = dc;
      continue;
    }
    int64_t c[8], x[8];
    for (int k = 0; k < 8; ++k) c[k] = row[k];
    Pass(c, x);
    for (int k = 0; k < 8; ++k) w[k] = (x[k] + 1024) >> 11;
  }
  for (int col = 0; col < 8; ++col) {
    int64_t c[8], x[8];
    for (int k = 0; k < 8; ++k) c[k] = work[8 * k + col];
    Pass(c, x);
    for (int k = 0; k < 8; ++k) {
      // Kept as signed 16-bit values (two's-complement wrap).
      out[k * outStride + col] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>((x[k] + 32768) >> 16)));
    }
  }
}

}  // namespace ziq
