// The shared inverse DCT against a double-precision reference (the IEEE 1180
// procedure: random blocks in the usual ranges, forward DCT in double,
// coefficients rounded and clipped) and beside libjpeg's accurate integer
// method decoding the same coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "ct_idct.h"

namespace {

struct Cosines {
  double c[8][8];  // c[u][x] = C(u) cos((2x + 1) u pi / 16) / 2
  Cosines() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[u][x] = (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16) / 2;
  }
};
const Cosines kCos;

void ForwardDct(const int* pix, double* coef) {
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s += pix[8 * y + x] * kCos.c[u][x] * kCos.c[v][y];
      coef[8 * v + u] = s;
    }
}

void InverseDct(const int16_t* coef, double* pix) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) s += coef[8 * v + u] * kCos.c[u][x] * kCos.c[v][y];
      pix[8 * y + x] = s;
    }
}

int Clip(long v, int lo, int hi) { return static_cast<int>(v < lo ? lo : v > hi ? hi : v); }

// The IEEE 1180 block generator: pixels uniform in [-low, high], forward DCT,
// coefficients rounded and clipped to 12 bits.
void RandomCoefficients(std::mt19937& rng, int low, int high, int sign, int16_t* coef) {
  std::uniform_int_distribution<int> d(-low, high);
  int pix[64];
  double c[64];
  for (int& p : pix) p = d(rng) * sign;
  ForwardDct(pix, c);
  for (int k = 0; k < 64; ++k) coef[k] = static_cast<int16_t>(Clip(std::lround(c[k]), -2048, 2047));
}

// The results of Idct8x8 are four times the sample values (the 10-bit
// scale): the 8-bit reading of one is round(out / 4), halves to even.
int To8Bit(int v) {
  int q = v >> 2, r = v & 3;
  if (r > 2 || (r == 2 && (q & 1))) ++q;
  return q;
}

// Errors are counted on the transform's own 10-bit output scale against the
// reference rounded to that scale, and held to the IEEE 1180 bounds
// expressed in sample units (an error of e counts as e / 4).
struct Ieee1180Stats {
  int peak = 0;
  double pixelMse[64] = {}, pixelMean[64] = {};
  double mse = 0, mean = 0;
};

Ieee1180Stats RunIeee1180(int low, int high, int sign, int blocks, unsigned seed) {
  std::mt19937 rng(seed);
  Ieee1180Stats s;
  for (int b = 0; b < blocks; ++b) {
    int16_t coef[64];
    RandomCoefficients(rng, low, high, sign, coef);
    double ref[64];
    InverseDct(coef, ref);
    int16_t out[64];
    ziq::Idct8x8(coef, out, 8);
    for (int k = 0; k < 64; ++k) {
      int r = Clip(std::lround(4 * ref[k]), -1024, 1023);
      int t = Clip(out[k], -1024, 1023);
      int e = t - r;
      s.peak = std::max(s.peak, std::abs(e));
      s.pixelMse[k] += e * e / 16.0;
      s.pixelMean[k] += e / 4.0;
    }
  }
  double n = blocks;
  for (int k = 0; k < 64; ++k) {
    s.mse += s.pixelMse[k];
    s.mean += s.pixelMean[k];
    s.pixelMse[k] /= n;
    s.pixelMean[k] /= n;
  }
  s.mse /= 64 * n;
  s.mean /= 64 * n;
  return s;
}

TEST(CtIdct, MeetsIeee1180BoundsAgainstDoubleReference) {
  struct Case {
    int low, high, sign;
  } cases[] = {{256, 255, 1}, {5, 5, 1}, {300, 300, 1}, {256, 255, -1}, {5, 5, -1}, {300, 300, -1}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    Ieee1180Stats s = RunIeee1180(c.low, c.high, c.sign, 10000, seed++);
    double worstMse = 0, worstMean = 0;
    for (int k = 0; k < 64; ++k) {
      worstMse = std::max(worstMse, s.pixelMse[k]);
      worstMean = std::max(worstMean, std::fabs(s.pixelMean[k]));
    }
    std::printf("range -%d..%d sign %d: peak %d/4, worst pixel mse %.4f, overall mse %.4f, worst pixel mean %.4f, "
                "overall mean %.5f\n",
                c.low, c.high, c.sign, s.peak, worstMse, s.mse, worstMean, s.mean);
    SCOPED_TRACE(testing::Message() << "range " << c.low << " " << c.high << " sign " << c.sign);
    EXPECT_LE(s.peak, 1);
    EXPECT_LE(worstMse, 0.06);
    EXPECT_LE(s.mse, 0.02);
    EXPECT_LE(worstMean, 0.015);
    EXPECT_LE(std::fabs(s.mean), 0.0015);
  }
}

TEST(CtIdct, AllZeroInputGivesZeroAndDcOnlyGivesFlatBlock) {
  int16_t coef[64] = {};
  int16_t out[64];
  ziq::Idct8x8(coef, out, 8);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  // DC of 8 x mean: the block is the mean on the 10-bit scale.
  for (int dc : {-1024, -8, 8, 400, 1016}) {
    coef[0] = static_cast<int16_t>(dc);
    int16_t wide[8 * 20];
    ziq::Idct8x8(coef, wide, 20);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(wide[20 * y + x], dc / 2) << dc;
  }
}

TEST(CtIdct, ExtremeCoefficientsStayDefined) {
  // Values no real stream carries: the transform must still run without
  // overflow (the sanitizer build checks) and give 16-bit results.
  int16_t coef[64];
  for (int16_t fill : {static_cast<int16_t>(32767), static_cast<int16_t>(-32768)}) {
    for (int k = 0; k < 64; ++k) coef[k] = k % 3 ? fill : static_cast<int16_t>(-fill - 1);
    int16_t out[64];
    ziq::Idct8x8(coef, out, 8);
  }
}

// The transform's definition with every sum in 64 bits (the factorisation,
// rows descaled by 11 bits, columns by 16, results wrapped to 16 bits): the
// results must not depend on whether the decoder computes a block in 32 or
// 64 bits.
void Reference64(const int16_t* in, int16_t* out) {
  auto pass = [](const int64_t* c, int64_t* x) {
    const int64_t z1 = 4433 * (c[2] + c[6]), t2 = z1 - 15137 * c[6], t3 = z1 + 6270 * c[2];
    const int64_t t0 = (c[0] + c[4]) * 8192, t1 = (c[0] - c[4]) * 8192;
    const int64_t e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;
    const int64_t y1 = c[7] + c[1], y2 = c[5] + c[3], y3 = c[7] + c[3], y4 = c[5] + c[1];
    const int64_t z5 = 9633 * (y3 + y4);
    const int64_t o0 = 2446 * c[7] - 7373 * y1 - 16069 * y3 + z5, o1 = 16819 * c[5] - 20995 * y2 - 3196 * y4 + z5;
    const int64_t o2 = 25172 * c[3] - 20995 * y2 - 16069 * y3 + z5, o3 = 12299 * c[1] - 7373 * y1 - 3196 * y4 + z5;
    const int64_t r[8] = {e0 + o3, e1 + o2, e2 + o1, e3 + o0, e3 - o0, e2 - o1, e1 - o2, e0 - o3};
    for (int k = 0; k < 8; ++k) x[k] = r[k];
  };
  int64_t work[64], c[8], x[8];
  for (int r = 0; r < 8; ++r) {
    for (int k = 0; k < 8; ++k) c[k] = in[8 * r + k];
    pass(c, x);
    for (int k = 0; k < 8; ++k) work[8 * r + k] = (x[k] + 1024) >> 11;
  }
  for (int col = 0; col < 8; ++col) {
    for (int k = 0; k < 8; ++k) c[k] = work[8 * k + col];
    pass(c, x);
    for (int k = 0; k < 8; ++k) out[8 * k + col] = static_cast<int16_t>(static_cast<uint16_t>((x[k] + 32768) >> 16));
  }
}

TEST(CtIdct, ExactlyTheSixtyFourBitSumsAtEveryMagnitude) {
  // Magnitudes on both sides of where 32-bit sums stop being safe, and the
  // extremes; blocks dense, with only the first row, or with a few rows.
  std::mt19937 rng(11);
  int vectorBlocks = 0;
  const int kMagnitudes[] = {3, 300, 2000, 2900, 3100, 11990, 12000, 12010, 13000, 32767};
  for (int magnitude : kMagnitudes)
    for (int b = 0; b < 400; ++b) {
      std::uniform_int_distribution<int> value(-magnitude, magnitude);
      int16_t coef[64] = {};
      const int shape = b % 4;
      for (int k = 0; k < 64; ++k) {
        const int row = k / 8;
        const bool used = shape == 0 || (shape == 1 && row == 0) || (shape == 2 && (row == 0 || row == 5)) ||
                          (shape == 3 && (k % 8 == 0 || rng() % 5 == 0));
        if (used) coef[k] = static_cast<int16_t>(value(rng));
      }
      if (b % 7 == 0) coef[0] = static_cast<int16_t>(b % 2 ? 32767 : -32768);
      // Both ways of computing a block: the portable one always, the
      // vector one where the processor has it and the block's sums fit.
      int16_t out[64], portable[64], ref[64];
      ziq::Idct8x8(coef, out, 8);
      ziq::Idct8x8Portable(coef, portable, 8);
      Reference64(coef, ref);
      for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(out[k], ref[k]) << "magnitude " << magnitude << " block " << b << " at " << k;
        ASSERT_EQ(portable[k], ref[k]) << "magnitude " << magnitude << " block " << b << " at " << k;
      }
      if (ziq::Idct8x8Vector(coef, out, 8)) {
        ++vectorBlocks;
        for (int k = 0; k < 64; ++k) {
          ASSERT_EQ(out[k], ref[k]) << "vector, magnitude " << magnitude << " block " << b;
        }
      }
    }
#if defined(__x86_64__)
  // The vector code takes the blocks of real magnitudes where it exists.
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_GT(vectorBlocks, 500);
  }
#endif
}

// libjpeg's accurate integer method on the same coefficients: a one-block
// grey JPEG written from the coefficients with a quantisation table of ones,
// decoded with JDCT_ISLOW.
struct LibjpegIslow {
  std::vector<uint8_t> Decode(const int16_t* coef) {
    jpeg_compress_struct c{};
    jpeg_error_mgr cerr{};
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    unsigned int ones[64];
    for (unsigned int& q : ones) q = 1;
    jpeg_add_quant_table(&c, 0, ones, 100, TRUE);
    c.optimize_coding = TRUE;
    jvirt_barray_ptr arrays[1];
    arrays[0] = (*c.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, FALSE, 1, 1, 1);
    jpeg_write_coefficients(&c, arrays);
    JBLOCKARRAY rows =
        (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), arrays[0], 0, 1, TRUE);
    for (int k = 0; k < 64; ++k) rows[0][0][k] = coef[k];
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);

    jpeg_decompress_struct d{};
    jpeg_error_mgr derr{};
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, mem, memSize);
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    std::vector<uint8_t> out(64);
    while (d.output_scanline < 8) {
      JSAMPROW row = out.data() + 8 * d.output_scanline;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    free(mem);
    return out;
  }
};

TEST(CtIdct, AgreesWithLibjpegIslow) {
  std::mt19937 rng(7);
  LibjpegIslow lj;
  int equal = 0, total = 0, worst = 0;
  for (int b = 0; b < 600; ++b) {
    int16_t coef[64];
    int range = b % 3 == 0 ? 255 : b % 3 == 1 ? 40 : 5;
    RandomCoefficients(rng, range / 2, range / 2, 1, coef);
    int16_t out[64];
    ziq::Idct8x8(coef, out, 8);
    std::vector<uint8_t> ref = lj.Decode(coef);
    for (int k = 0; k < 64; ++k) {
      // libjpeg adds the 128 offset itself; its 8-bit result is the same sum
      // descaled by two more bits.
      int ours8 = Clip(To8Bit(out[k]) + 128, 0, 255);
      int wide = std::abs(out[k] + 512 - 4 * ref[k]);
      worst = std::max(worst, wide);
      equal += ours8 == ref[k];
      ++total;
    }
  }
  std::printf("beside libjpeg islow: %d of %d samples equal on the 8-bit scale, largest difference %d/4\n", equal,
              total, worst);
  EXPECT_LE(worst, 2);
  EXPECT_GE(equal, total * 9 / 10);
}

}  // namespace
