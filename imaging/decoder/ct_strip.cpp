// Decoding one continuous-tone strip: the coefficient blocks and their
// dequantisation, the inverse DCT, the luma patterns, the quarter-resolution
// chroma rows, the enhancement blocks, the widening to full resolution and
// the colour conversion; then the band of rows. Also the edge refinement's
// re-decoding of kept strips.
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
#include "ct_idct.h"
#include "ct_state.h"
#include "output_colour.h"

namespace ziq {

namespace {

// Natural position of each zigzag index.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// CSDIFF levels of each AC position: first index into CtState::levels, count.
struct LevelRange {
  uint16_t first[64], count[64];
  LevelRange() {
    static const uint8_t kCounts[8] = {35, 35, 30, 30, 30, 30, 25, 25};
    uint16_t at = 0;
    first[0] = count[0] = 0;
    for (uint32_t p = 1; p < 64; ++p) {
      count[p] = p <= 8 ? kCounts[p - 1] : p <= 12 ? 20 : p <= 32 ? 15 : p <= 48 ? 10 : 5;
      first[p] = at;
      at = static_cast<uint16_t>(at + count[p]);
    }
  }
};
const LevelRange kLevels;

inline int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// JPEG's value of c bits.
inline int32_t Extend(uint32_t bits, uint32_t c) {
  if (c == 0) return 0;
  return (bits >> (c - 1)) ? static_cast<int32_t>(bits) : static_cast<int32_t>(bits) - ((1 << c) - 1);
}

// The decoded values of one block: its non-zero values in vals and their
// zigzag positions (1 to the AC count, rising) in pos, *count of them (the
// position-0 value is read and skipped; TAU16 gives the DC). 0, or a status.
VY_STATUS ReadBlock(CtState* st, CtSymbols& s, int16_t* vals, uint8_t* pos, uint8_t* count) {
  uint32_t n = 0;
  *count = 0;
  if (st->codes[kSlotDcSize].present) {
    uint32_t size = NextCtSymbol(s, st->codes[kSlotDcSize]);
    s.br.Skip(size);
  }
  const uint32_t a = st->acCount;
  const CtCode& code = st->codes[kSlotAc];
  if (a > 0 && !code.present) {
    s.bad = true;
    return 0;
  }
  CtBits& br = s.br;
  const size_t endBit = br.size * 8;
  uint32_t k = 1;
  while (k <= a) {
    // A code of up to 8 bits and its value bits come from one window of
    // the stream; longer codes take the general path.
    const uint64_t w = br.Window();
    const uint32_t e = code.table.first[w >> 56];
    uint32_t sym, len;
    if (e != 0) {
      sym = e >> 4;
      len = e & 15;
      br.bitPos += len;
    } else {
      sym = CtDecodeSymbol(code.table, br);
      len = 0;
    }
    if (br.bitPos > endBit || sym > 255) {
      br.exhausted = br.exhausted || br.bitPos > endBit;
      s.bad = true;
      return 0;
    }
    if (sym == 0) break;
    const uint32_t run = sym >> 4, c = sym & 15;
    const uint32_t open = a - k + 1;
    if (c == 0) {  // 0xF0: sixteen zeros
      if (16 > open) return VYD_BAD_DATA;
      k += 16;
      continue;
    }
    if (run >= open) return VYD_BAD_DATA;
    k += run;
    // The value's bits: in the same window after a short code.
    const uint32_t bits = len != 0 ? static_cast<uint32_t>((w << len) >> (64 - c)) : br.Peek(c);
    br.Skip(c);
    // Never zero: a value of c bits is at least 1 in magnitude.
    vals[n] = Wrap16(Extend(bits, c));
    pos[n++] = static_cast<uint8_t>(k++);
    *count = static_cast<uint8_t>(n);
  }
  return 0;
}

// Reads count byte-stream indices of a slot, each below limit.
VY_STATUS ReadIndices(CtState* st, CtSymbols& s, uint32_t slot, uint8_t* out, uint32_t count, uint32_t limit) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = NextCtByte(s, st->codes[slot], slot);
    if (s.bad) return 0;  // the caller tells the two kinds of failure apart
    if (v >= limit) return VYD_BAD_DATA;
    out[i] = static_cast<uint8_t>(v);
  }
  return 0;
}

// Assembles, dequantises and transforms one block into Y2 from the strip's
// non-zero values of the block (as ReadBlock gives them).
VY_STATUS ReconstructBlock(CtState* st, const int16_t* vals, const uint8_t* pos, uint32_t count, uint32_t mbRow,
                           uint32_t mbCol, int16_t* y2, uint32_t y2Stride) {
  int16_t natural[64];
  std::memset(natural, 0, sizeof(natural));
  if (st->channels & kChLuma) {
    const uint64_t mb = static_cast<uint64_t>(mbRow) * st->mbCols + mbCol;
    natural[0] = st->dc[mb];
    // Positions 1..n take TAU16's low AC values, the strip's values move up
    // by n; only positions up to the AC count are used, and zeros
    // dequantise to zero.
    const uint32_t n = st->tauN < 63 ? st->tauN : 63, a = st->acCount;
    const int16_t* low = st->lowAc ? st->lowAc + mb * st->tauN : nullptr;
    auto put = [&](uint32_t k, int32_t v) -> bool {
      int32_t c;
      if (!st->csdiff) {
        c = st->steps[k] * v;
      } else {
        // A magnitude with no level in the table is refused rather than
        // read from outside it.
        uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v);
        if (mag >= kLevels.count[k]) return false;
        c = st->levels[kLevels.first[k] + mag];
        if (v < 0) c = -c;
      }
      natural[kZigzag[k]] = Wrap16(c);
      return true;
    };
    const uint32_t lowEnd = n < a ? n : a;
    for (uint32_t k = 1; k <= lowEnd; ++k)
      if (low[k - 1] != 0 && !put(k, low[k - 1])) return VYD_BAD_DATA;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t k = pos[i] + n;
      if (k > a) break;
      if (!put(k, vals[i])) return VYD_BAD_DATA;
    }
  }
  Idct8x8(natural, y2, y2Stride);
  return 0;
}

// Widens a Cb16/Cr16 row (one sample per macroblock) four times.
void WidenChroma16(const int16_t* p, uint32_t n, int16_t* out) {
  out[0] = out[1] = out[2] = p[0];
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const int32_t a = p[i], b = p[i + 1];
    out[4 * i + 3] = p[i];
    out[4 * i + 4] = Wrap16((3 * a + b) >> 2);
    out[4 * i + 5] = Wrap16((a + b) >> 1);
    out[4 * i + 6] = Wrap16((a + 3 * b) >> 2);
  }
  out[4 * n - 1] = p[n - 1];
}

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
  const uint32_t half = pc / 2, quarter = pc / 4;
  y[0] = y2[0];
  for (uint32_t c = 0; c + 1 < half; ++c) {
    y[2 * c + 1] = y2[c];
    y[2 * c + 2] = Wrap16((y2[c] + y2[c + 1]) >> 1);
  }
  y[pc - 1] = y2[half - 1];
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
// row is a multiple of sixteen): the same values as OutputRow's. Luma is
// summed in 32 bits from pairs of 16-bit values (pmaddwd); each colour term
// is one pmaddwd of (centred chroma, 1) with (constant, rounding), exact in
// 32 bits as the centred chroma is -512..511; the 32-bit results saturate
// to 16 bits and then to bytes, which clamps them as Byte does; three byte
// shuffles per sixteen bytes interleave the planes.
#define QEL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

QEL_AVX2_INLINE __m256i Load16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
QEL_AVX2_INLINE __m256i Pair(int32_t k, int32_t rounding) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(rounding) << 16 | static_cast<uint16_t>(k)));
}
QEL_AVX2_INLINE __m256i Term(__m256i pairs, __m256i k) { return _mm256_srai_epi32(_mm256_madd_epi16(pairs, k), 13); }
// Sixteen values (>> 2) from their two halves in unpack order, saturated to
// 16 bits in pixel order.
QEL_AVX2_INLINE __m256i Channel(__m256i lo, __m256i hi) {
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, 2), _mm256_srai_epi32(hi, 2));
}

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
  const __m256i one = _mm256_set1_epi16(1), centre = _mm256_set1_epi16(512);
  const __m256i kA = Pair(11485, 4096), kB = Pair(14516, 5120), kC = Pair(-5851, 4096), kD = Pair(-2819, 4096);
  const __m128i* mask = reinterpret_cast<const __m128i*>(kInterleave.m);
  for (uint32_t x = 0; x < pc; x += 16) {
    const __m256i y0 = Load16(ya + x), en = Load16(e + x);
    __m256i ylo, yhi, cb, cr;
    if constexpr (kMean) {
      const __m256i y1 = Load16(yb + x);
      ylo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(y0, y1), one),
                             _mm256_madd_epi16(_mm256_unpacklo_epi16(en, en), one));
      yhi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(y0, y1), one),
                             _mm256_madd_epi16(_mm256_unpackhi_epi16(en, en), one));
      ylo = _mm256_srai_epi32(ylo, 1);
      yhi = _mm256_srai_epi32(yhi, 1);
      // Chroma is 0..1023: the sums fit 16 bits.
      cb = _mm256_srai_epi16(_mm256_add_epi16(Load16(cba + x), Load16(cbb + x)), 1);
      cr = _mm256_srai_epi16(_mm256_add_epi16(Load16(cra + x), Load16(crb + x)), 1);
    } else {
      ylo = _mm256_madd_epi16(_mm256_unpacklo_epi16(y0, en), one);
      yhi = _mm256_madd_epi16(_mm256_unpackhi_epi16(y0, en), one);
      cb = Load16(cba + x);
      cr = Load16(cra + x);
    }
    cb = _mm256_sub_epi16(cb, centre);
    cr = _mm256_sub_epi16(cr, centre);
    const __m256i cbLo = _mm256_unpacklo_epi16(cb, one), cbHi = _mm256_unpackhi_epi16(cb, one);
    const __m256i crLo = _mm256_unpacklo_epi16(cr, one), crHi = _mm256_unpackhi_epi16(cr, one);
    const __m256i b = Channel(_mm256_add_epi32(Term(cbLo, kB), ylo), _mm256_add_epi32(Term(cbHi, kB), yhi));
    const __m256i g = Channel(_mm256_add_epi32(_mm256_add_epi32(Term(cbLo, kD), Term(crLo, kC)), ylo),
                              _mm256_add_epi32(_mm256_add_epi32(Term(cbHi, kD), Term(crHi, kC)), yhi));
    const __m256i r = Channel(_mm256_add_epi32(Term(crLo, kA), ylo), _mm256_add_epi32(Term(crHi, kA), yhi));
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
#endif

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

namespace {

// Paints enhancement blocks into the strip's plane.
VY_STATUS PaintEnhancement(CtState* st, uint32_t blockRows, const uint8_t* gaps, const uint8_t* vq2, uint32_t count) {
  const uint32_t pc = st->paddedCols, end = st->mbCols * blockRows;
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    pos += gaps[i];
    if (pos >= end) break;  // gaps past the strip end the painting
    const uint32_t br = pos / st->mbCols, bc = pos % st->mbCols;
    // More paintings than the list holds (not met: two per block at most)
    // leave the whole plane to be cleared.
    if (st->enhMarks < kCtEnhMarks) st->enhMarked[st->enhMarks] = static_cast<uint16_t>(pos);
    if (st->enhMarks <= kCtEnhMarks) ++st->enhMarks;
    for (uint32_t cell = 0; cell < 16; ++cell) {
      const uint32_t idx = vq2[16 * i + cell];
      if (idx >= st->setSize[1]) return VYD_BAD_DATA;
      const int16_t* pat = st->sets[1][idx];
      const uint32_t top = br * 16 + (cell / 4) * 4, left = bc * 16 + (cell % 4) * 4;
      for (uint32_t r = 0; r < 4; ++r) std::memcpy(st->enh + static_cast<size_t>(top + r) * pc + left, pat + 4 * r, 8);
    }
    ++pos;
  }
  return 0;
}

// Whether every pattern the blocks that fall inside strip s name exists.
bool EdgeBlocksValid(const CtState* st, uint32_t s, const uint8_t* gaps, const uint8_t* vq2, uint32_t count) {
  const uint32_t end = st->mbCols * CtStripBlockRows(st, s);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    pos += gaps[i];
    if (pos >= end) break;
    for (uint32_t cell = 0; cell < 16; ++cell)
      if (vq2[16 * i + cell] >= st->setSize[1]) return false;
    ++pos;
  }
  return true;
}

}  // namespace

bool CtEdgeBlocksValid(const CtState* st, uint32_t s) {
  return EdgeBlocksValid(st, s, st->edgeGaps, st->edgeVq2, st->edgeCount);
}

void CtKeepEdgeBlocks(CtState* st, uint32_t s) {
  if (!st->edgeKept) return;
  uint8_t* to = st->edgeKept + 17ull * s * st->mbCols * st->m;
  std::memcpy(to, st->edgeGaps, st->edgeCount);
  std::memcpy(to + st->edgeCount, st->edgeVq2, 16ull * st->edgeCount);
  st->edgeKeptCount[s] = static_cast<uint8_t>(st->edgeCount);
}

uint32_t CtStripBlockRows(const CtState* st, uint32_t s) {
  return st->lastHalf && s + 1 == st->strips ? 1 : st->m;
}

VY_STATUS ParseCtEdges(CtState* st, uint32_t count, const uint8_t* payload, uint32_t length) {
  CtSymbols s(payload, length);
  for (uint32_t i = 0; i < count && !s.bad; ++i) st->edgeGaps[i] = static_cast<uint8_t>(NextCtByte(s, st->codes[kSlotGaps], kSlotGaps));
  for (uint32_t i = 0; i < 16 * count && !s.bad; ++i) st->edgeVq2[i] = static_cast<uint8_t>(NextCtByte(s, st->codes[kSlotVq2], kSlotVq2));
  if (s.br.exhausted || (!s.bad && !s.EndsAtEnd())) return VYD_BUSY;
  if (s.bad) return VYD_BAD_DATA;
  st->edgeCount = count;
  return 0;
}

void CtFreeScalers(ParseContext* ctx, CtState* st) {
  if (!st->scalersMade) return;
  for (RowScaler& sc : st->scalers) RowScalerFree(&sc, ctx->pool.alloc);
  st->scalersMade = false;
}

// Sets up the scalers for the image's rows at the requested size; called at
// the first strip of the image, and again when a refinement starts over.
static VY_STATUS StartScaling(ParseContext* ctx, CtState* st) {
  CtFreeScalers(ctx, st);
  ParseContextOutputSize(ctx, &st->outRows, &st->outCols);
  if (st->outRows == 0 || st->outCols == 0) return VYD_BAD_DATA;
  for (RowScaler& sc : st->scalers)
    if (RowScalerInit(&sc, st->rows, st->cols, st->outRows, st->outCols, 0, ctx->pool.alloc) != 0) {
      CtFreeScalers(ctx, st);
      return VYD_BAD_PARAM;
    }
  st->scalersMade = true;
  st->scaledRowsOut = 0;
  if (!st->scaledBand) {
    const uint32_t rowBytes = 3 * st->outCols;
    st->scaledBandRows = 65520 / rowBytes;
    if (st->scaledBandRows > 64) st->scaledBandRows = 64;
    if (st->scaledBandRows == 0) st->scaledBandRows = 1;
    st->scaledBand = static_cast<uint8_t*>(ContextAlloc(ctx, static_cast<uint64_t>(st->scaledBandRows) * rowBytes));
    if (!st->scaledBand) return VYD_NO_MEMORY;
  }
  return 0;
}

VY_STATUS CtScaledRows(ParseContext* ctx, CtState* st) {
  uint32_t made = 0;
  const uint32_t cols = st->outCols;
  while (made < st->scaledBandRows && st->scaledRowsOut + made < st->outRows) {
    if (RowScalerPending(&st->scalers[0]) > 0) {
      uint8_t* out = st->scaledBand + static_cast<size_t>(made) * 3 * cols;
      for (uint32_t ch = 0; ch < 3; ++ch) RowScalerTake(&st->scalers[ch], out + ch, 3);
      ++made;
      continue;
    }
    if (st->pushNext >= st->pushEnd) break;
    const uint8_t* row = st->out + static_cast<size_t>(st->pushNext++) * 3 * st->paddedCols;
    for (uint32_t ch = 0; ch < 3; ++ch) RowScalerPush(&st->scalers[ch], row + ch, 3);
  }
  if (made == 0) {
    EndSuspension(ctx);
    if (st->refining && st->refineNext < st->refineEnd) return CtRefineNext(ctx, st);
    return 0;
  }
  uint32_t stride = 0;
  VY_STATUS r = RunOutputSteps(ctx, st->scaledBand, made, cols, &stride);
  if (r != 0) return r;
  const uint32_t bits = ctx->image->stageBits;
  VyRowBand band{};
  band.kind = kBandImage;
  band.rows = made;
  band.columns = cols;
  band.top = static_cast<int32_t>(st->scaledRowsOut);
  band.stride = stride;
  band.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  band.data = st->scaledBand;
  st->scaledRowsOut += made;
  PublishBand(ctx, band, nullptr);
  Suspend(ctx, kDecoderContinuousTone, kResumeScaledStrip);
  return VYD_HEADER_READY;
}

namespace {

// The strip's bit stream (after its enhancement count e): reads the
// coefficients and indices, checks that the stream ends in its last byte,
// and makes the strip's Y2 rows (blocks, then luma patterns) and its
// chroma and enhancement indices.
VY_STATUS DecodeStripLuma(CtState* st, uint32_t s, const uint8_t* bits, uint32_t length, uint32_t e, int16_t* y2,
                          uint8_t* vq3, uint8_t* vq4, uint8_t* gaps, uint8_t* vq2) {
  const uint32_t blockRows = CtStripBlockRows(st, s), mbCols = st->mbCols, blocks = mbCols * blockRows;
  const uint32_t pc = st->paddedCols, ch = st->channels;
  const uint32_t firstMbRow = s * st->m;
  CtSymbols sy(bits, length);
  VY_STATUS r = 0;
  uint8_t counts[2 * kCtMaxCols / 16] = {};  // per block: the values read
  if (ch & kChLuma)
    for (uint32_t b = 0; b < blocks && r == 0 && !sy.bad; ++b)
      r = ReadBlock(st, sy, st->coef + 64 * b, st->coefPos + 64 * b, &counts[b]);
  if (r == 0 && (ch & kChLumaPatterns)) r = ReadIndices(st, sy, kSlotVq1, st->vq1, 4 * blocks, st->setSize[0]);
  if (r == 0 && (ch & kChCbPatterns)) r = ReadIndices(st, sy, kSlotVq3, vq3, blocks, st->setSize[2]);
  if (r == 0 && (ch & kChCrPatterns)) r = ReadIndices(st, sy, kSlotVq4, vq4, blocks, st->setSize[2]);
  if (r == 0 && e > 0) {
    r = ReadIndices(st, sy, kSlotGaps, gaps, e, 256);
    if (r == 0) r = ReadIndices(st, sy, kSlotVq2, vq2, 16 * e, 256);
  }
  if (r != 0) return r;
  if (sy.br.exhausted) return VYD_BUSY;
  if (sy.bad) return VYD_BAD_DATA;
  if (!sy.EndsAtEnd()) return VYD_BUSY;

  // Luma: blocks, then patterns.
  const uint32_t half = pc / 2;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t br = b / mbCols, bc = b % mbCols;
    r = ReconstructBlock(st, st->coef + 64 * b, st->coefPos + 64 * b, counts[b], firstMbRow + br, bc,
                         y2 + static_cast<size_t>(8 * br) * half + 8 * bc, half);
    if (r != 0) return r;
  }
  if (ch & kChLumaPatterns) {
    for (uint32_t b = 0; b < blocks; ++b) {
      const uint32_t br = b / mbCols, bc = b % mbCols;
      for (uint32_t q = 0; q < 4; ++q) {
        const int16_t* pat = st->sets[0][st->vq1[4 * b + q]];
        int16_t* cell = y2 + static_cast<size_t>(8 * br + (q >> 1) * 4) * half + 8 * bc + (q & 1) * 4;
        for (uint32_t y = 0; y < 4; ++y)
          for (uint32_t x = 0; x < 4; ++x) cell[y * half + x] = Wrap16(cell[y * half + x] + pat[4 * y + x]);
      }
    }
  } else {
    for (uint32_t i = 0; i < 8 * blockRows * half; ++i) y2[i] = Wrap16(y2[i] + 512);
  }
  return 0;
}

}  // namespace

VY_STATUS DecodeStrip(ParseContext* ctx, CtState* st, uint32_t s, const uint8_t* p, uint32_t length, bool edgeBlocks,
                      bool show) {
  const uint32_t blockRows = CtStripBlockRows(st, s), mbCols = st->mbCols, blocks = mbCols * blockRows;
  const uint32_t pc = st->paddedCols, ch = st->channels;
  const uint32_t firstMbRow = s * st->m;

  // Parse the payload.
  uint32_t at = 0, e = 0;
  if (ch & kChEnhancement) {
    if (length < 1) return VYD_BUSY;
    e = p[0];
    if (e > blocks) return VYD_BAD_DATA;
    at = 1;
  }
  // The Y2 rows and indices go to the strip's kept results where there are
  // any; they are read from there when they still hold.
  const size_t y2Size = static_cast<size_t>(8) * st->m * (pc / 2), idxSize = static_cast<size_t>(st->m) * mbCols;
  const bool cached = st->cacheY2 != nullptr;
  int16_t* y2 = cached ? st->cacheY2 + s * y2Size : st->y2;
  uint8_t* idx = cached ? st->cacheIdx + 19 * s * idxSize : nullptr;
  uint8_t* vq3 = cached ? idx : st->vq3;
  uint8_t* vq4 = cached ? idx + idxSize : st->vq4;
  uint8_t* gaps = cached ? idx + 2 * idxSize : st->gaps;
  uint8_t* vq2 = cached ? idx + 3 * idxSize : st->vq2;
  const bool reuse = cached && st->cacheStamp[s] == st->stamp && st->cacheE[s] == e &&
                     (e == 0 || st->cacheEdgeStamp[s] == st->edgeStamp);
  VY_STATUS r = 0;
  if (!reuse) {
    if (cached) st->cacheStamp[s] = 0;
    r = DecodeStripLuma(st, s, p + at, length - at, e, y2, vq3, vq4, gaps, vq2);
    if (r != 0) return r;
    if (cached) {
      st->cacheStamp[s] = st->stamp;
      st->cacheEdgeStamp[s] = st->edgeStamp;
      st->cacheE[s] = static_cast<uint8_t>(e);
    }
  }

  // Chroma quarter rows, one group of four rows per macroblock row.
  const uint32_t half = pc / 2;
  const uint32_t quarter = pc / 4;
  const bool follows = s > 0 && st->lastDecoded == static_cast<int32_t>(s) - 1;
  int16_t cbNew[kCtMaxCols / 4], crNew[kCtMaxCols / 4];
  for (uint32_t i = 0; i < blockRows; ++i) {
    const uint32_t g = firstMbRow + i;
    WidenChroma16(st->cb16 + static_cast<size_t>(g) * mbCols, mbCols, cbNew);
    WidenChroma16(st->cr16 + static_cast<size_t>(g) * mbCols, mbCols, crNew);
    if (i == 0 && (g == 0 || !follows)) {
      std::memcpy(st->cbPrev, cbNew, 2ull * quarter);
      std::memcpy(st->crPrev, crNew, 2ull * quarter);
    }
    static const int16_t kNeutral[16] = {512, 512, 512, 512, 512, 512, 512, 512,
                                         512, 512, 512, 512, 512, 512, 512, 512};
    for (uint32_t q = 0; q < 4; ++q) {
      int16_t* cbRow = st->cb4 + static_cast<size_t>(4 * i + q) * quarter;
      int16_t* crRow = st->cr4 + static_cast<size_t>(4 * i + q) * quarter;
      // Row q of each 4x4 cell's patterns, laid along the quarter row.
      int16_t po[kCtMaxCols / 4], pt[kCtMaxCols / 4];
      for (uint32_t c = 0; c < mbCols; ++c) {
        const uint32_t cell = i * mbCols + c;
        std::memcpy(po + 4 * c, ((ch & kChCbPatterns) ? st->sets[2][vq3[cell]] : kNeutral) + 4 * q, 8);
        std::memcpy(pt + 4 * c, ((ch & kChCrPatterns) ? st->sets[2][vq4[cell]] : kNeutral) + 4 * q, 8);
      }
      // The row between the previous and the new widened row (weights of
      // the new and the previous row and the shift, by q), plus the
      // patterns; Cr's pattern is a difference from Cb's.
      static const int32_t kWeights[4][3] = {{1, 3, 2}, {1, 1, 1}, {3, 1, 2}, {1, 0, 0}};
      const int32_t wN = kWeights[q][0], wPrev = kWeights[q][1], shift = kWeights[q][2];
      for (uint32_t x = 0; x < quarter; ++x) {
        const int32_t cb = static_cast<int16_t>((wN * cbNew[x] + wPrev * st->cbPrev[x]) >> shift);
        const int32_t cr = static_cast<int16_t>((wN * crNew[x] + wPrev * st->crPrev[x]) >> shift);
        cbRow[x] = static_cast<int16_t>(Clamp(cb + po[x], 0, 1023));
        crRow[x] = static_cast<int16_t>(Clamp(cr + pt[x] - po[x] + 512, 0, 1023));
      }
    }
    std::memcpy(st->cbPrev, cbNew, 2ull * quarter);
    std::memcpy(st->crPrev, crNew, 2ull * quarter);
  }

  // Enhancement plane.
  const uint32_t outRows = 16 * blockRows;
  // The blocks the last strip painted are cleared (the plane is otherwise
  // kept all zero, so it is not cleared whole for every strip).
  if (st->enhMarks > kCtEnhMarks) {
    std::memset(st->enh, 0, 2ull * 16 * st->m * pc);
  } else {
    for (uint32_t i = 0; i < st->enhMarks; ++i) {
      const uint32_t br = st->enhMarked[i] / mbCols, bc = st->enhMarked[i] % mbCols;
      for (uint32_t r = 0; r < 16; ++r) std::memset(st->enh + static_cast<size_t>(br * 16 + r) * pc + bc * 16, 0, 32);
    }
  }
  st->enhMarks = 0;
  if (e > 0) {
    r = PaintEnhancement(st, blockRows, gaps, vq2, e);
    if (r != 0) return r;
  }
  if (edgeBlocks && st->edgeCount > 0) {
    r = PaintEnhancement(st, blockRows, st->edgeGaps, st->edgeVq2, st->edgeCount);
    if (r != 0) return r;
  } else if (st->edgeKeptCount && st->edgeKeptCount[s] > 0) {
    // An earlier target decoded again keeps the blocks its edges segment
    // gave it; blocks whose patterns a later codebook took away are left out.
    const uint32_t n = st->edgeKeptCount[s];
    const uint8_t* keptGaps = st->edgeKept + 17ull * s * mbCols * st->m;
    if (EdgeBlocksValid(st, s, keptGaps, keptGaps + n, n)) {
      r = PaintEnhancement(st, blockRows, keptGaps, keptGaps + n, n);
      if (r != 0) return r;
    }
  }

  const uint32_t firstRow = s * st->stripHeight;
  if (!show) {
    // Only the strip's last working row is kept: the next strip starts
    // from it. The rows themselves are made when the strip is shown.
    MakeWorkingRow(y2 + static_cast<size_t>(8 * blockRows - 1) * half,
                   st->cb4 + static_cast<size_t>(4 * blockRows - 1) * quarter,
                   st->cr4 + static_cast<size_t>(4 * blockRows - 1) * quarter, pc, st->work, st->work + pc,
                   st->work + 2 * pc);
    st->lastDecoded = static_cast<int32_t>(s);
    if (firstRow < st->rows && !st->outputSetUp) {
      r = CtSetUpOutput(ctx, st, pc);
      if (r != 0) return r;
      st->outputSetUp = true;
    }
    return 0;
  }

  // Output rows: working rows top, middle, bottom.
  int16_t* top[3] = {st->work, st->work + pc, st->work + 2 * pc};
  int16_t* mid[3] = {st->work + 3 * pc, st->work + 4 * pc, st->work + 5 * pc};
  int16_t* bot[3] = {st->work + 6 * pc, st->work + 7 * pc, st->work + 8 * pc};
  if (!follows) MakeWorkingRow(y2, st->cb4, st->cr4, pc, top[0], top[1], top[2]);
  const uint32_t stride = 3 * pc;
  for (uint32_t i = 0; i < 4 * blockRows; ++i) {
    MakeWorkingRow(y2 + static_cast<size_t>(2 * i + 1) * half, st->cb4 + static_cast<size_t>(i) * quarter,
                   st->cr4 + static_cast<size_t>(i) * quarter, pc, bot[0], bot[1], bot[2]);
    WidenLuma(y2 + static_cast<size_t>(2 * i) * half, pc, mid[0]);
    for (uint32_t x = 0; x < pc; ++x) {
      mid[1][x] = static_cast<int16_t>((top[1][x] + bot[1][x]) >> 1);
      mid[2][x] = static_cast<int16_t>((top[2][x] + bot[2][x]) >> 1);
    }
    const int16_t* en = st->enh + static_cast<size_t>(4 * i) * pc;
    uint8_t* o = st->out + static_cast<size_t>(4 * i) * stride;
    const bool ycc = st->yccRows;
    OutputMeanRow(top[0], top[1], top[2], mid[0], mid[1], mid[2], en, pc, o, ycc);
    OutputPlainRow(mid[0], mid[1], mid[2], en + pc, pc, o + stride, ycc);
    OutputMeanRow(mid[0], mid[1], mid[2], bot[0], bot[1], bot[2], en + 2 * pc, pc, o + 2 * stride, ycc);
    OutputPlainRow(bot[0], bot[1], bot[2], en + 3 * pc, pc, o + 3 * stride, ycc);
    // The bottom rows are the next top rows.
    std::swap(top, bot);
  }
  // The next strip finds its top rows at the start of the working rows.
  if (top[0] != st->work)
    for (int k = 0; k < 3; ++k) std::memcpy(st->work + k * pc, top[k], 2ull * pc);
  st->lastDecoded = static_cast<int32_t>(s);

  // The band: the strip's real rows.
  if (firstRow >= st->rows) return 0;
  uint32_t real = st->rows - firstRow;
  if (real > outRows) real = outRows;
  if (ctx->region.active) {
    // The scalers take the image's rows from the top: they start at the
    // image's first strip (a refinement with a requested size starts there).
    if (s == 0 || !st->scalersMade) {
      r = StartScaling(ctx, st);
      if (r != 0) return r;
      st->outputSetUp = false;
    }
    if (!st->outputSetUp) {
      r = CtSetUpOutput(ctx, st, st->outCols);
      if (r != 0) return r;
      st->outputSetUp = true;
    }
    st->pushNext = 0;
    st->pushEnd = real;
    return CtScaledRows(ctx, st);
  }
  if (!st->outputSetUp) {
    r = CtSetUpOutput(ctx, st, pc);
    if (r != 0) return r;
    st->outputSetUp = true;
  }
  uint32_t bandStride = 0;
  r = RunOutputSteps(ctx, st->out, real, pc, &bandStride);
  if (r != 0) return r;
  const uint32_t bits = ctx->image->stageBits;
  VyRowBand band{};
  band.kind = kBandImage;
  band.rows = real;
  band.columns = st->cols;
  band.top = static_cast<int32_t>(firstRow);
  band.stride = bandStride;
  band.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  band.data = st->out;
  PublishBand(ctx, band, nullptr);
  return VYD_HEADER_READY;
}

VY_STATUS CtRefineNext(ParseContext* ctx, CtState* st) {
  while (st->refineNext < st->refineEnd) {
    const uint32_t s = st->refineNext++;
    if (!st->keptPresent || !st->keptPresent[s]) continue;  // no kept payload: skipped
    VY_STATUS r = DecodeStrip(ctx, st, s, st->kept + st->keptOffset[s], st->keptSize[s],
                              static_cast<int32_t>(s) == st->refineTarget, static_cast<int32_t>(s) != st->refineLeadIn);
    if (r != VYD_HEADER_READY) {
      EndSuspension(ctx);
      if (r != 0) return r;
      continue;
    }
    if (ctx->suspended && ctx->resumeKind == kResumeScaledStrip) return r;  // the scaled rows go on first
    if (st->refineNext < st->refineEnd) Suspend(ctx, kDecoderContinuousTone, kResumeRefinement);
    else EndSuspension(ctx);
    return VYD_HEADER_READY;
  }
  EndSuspension(ctx);
  return 0;
}

}  // namespace ziq
