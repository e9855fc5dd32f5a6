// The coding passes of the continuous-tone coder: quantisation table,
// forward DCT and quantisation of the half-resolution luma with its VQ1
// residual, the centroid statistics, the chroma prediction from the 1/16
// planes with its VQ3/VQ4 residual, and the full-resolution luma
// enhancement of edge macroblocks (VQ2). Every step that feeds a prediction
// reconstructs exactly what the decoder will.
#include <cstdlib>
#include <cstring>

#include "ct_idct.h"
#include "ct_encoder_state.h"

namespace ziq {

const uint8_t kCtZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                               12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                               35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                               58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const uint8_t kCtBaseQuant[64] = {16, 11, 12, 14, 12, 18, 20, 18, 14, 16, 24, 16, 11, 23, 21, 40,
                                  22, 12, 12, 16, 40, 30, 15, 15, 20, 18, 18, 30, 33, 29, 26, 24,
                                  29, 30, 31, 40, 55, 45, 40, 43, 48, 43, 39, 40, 80, 109, 81, 87,
                                  95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 150};

const uint8_t kCtLevelLimits[64] = {35, 35, 30, 30, 30, 30, 25, 25, 20, 20, 20, 20, 15, 15, 15, 15,
                                    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                    10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
                                    5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5};

namespace {

inline uint8_t Clamp8(int32_t x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); }

// One pass of the forward DCT over 8 values spaced `step` apart; `last`
// selects the column pass's descaling.
void Fdct1(int32_t* v, int step, bool last) {
  const int32_t x0 = v[0], x1 = v[step], x2 = v[2 * step], x3 = v[3 * step], x4 = v[4 * step],
                x5 = v[5 * step], x6 = v[6 * step], x7 = v[7 * step];
  const int32_t s0 = x0 + x7, s1 = x1 + x6, s2 = x2 + x5, s3 = x3 + x4;
  const int32_t d0 = x0 - x7, d1 = x1 - x6, d2 = x2 - x5, d3 = x3 - x4;
  const int32_t round = last ? (1 << 17) : 1024;
  const int shift = last ? 18 : 11;
  if (last) {
    v[0] = (s0 + s1 + s2 + s3 + 16) >> 5;
    v[4 * step] = (s0 + s3 - s1 - s2 + 16) >> 5;
  } else {
    v[0] = (s0 + s1 + s2 + s3) << 2;
    v[4 * step] = (s0 + s3 - s1 - s2) << 2;
  }
  const int32_t z1 = (s0 - s3 + s1 - s2) * 4433;
  v[2 * step] = (z1 + (s0 - s3) * 6270 + round) >> shift;
  v[6 * step] = (z1 - (s1 - s2) * 15137 + round) >> shift;
  const int32_t z5 = (d0 + d1 + d2 + d3) * 9633;
  const int32_t za = -(d0 + d3) * 7373, zb = -(d1 + d2) * 20995;
  const int32_t zc = z5 - (d1 + d3) * 16069, zd = z5 - (d0 + d2) * 3196;
  v[step] = (d0 * 12299 + za + zd + round) >> shift;
  v[3 * step] = (d1 * 25172 + zb + zc + round) >> shift;
  v[5 * step] = (d2 * 16819 + zb + zd + round) >> shift;
  v[7 * step] = (d3 * 2446 + za + zc + round) >> shift;
}

int32_t PlaneRange(const int32_t* p, uint64_t n) {
  if (n == 0) return 0;
  int32_t lo = p[0], hi = p[0];
  for (uint64_t i = 1; i < n; ++i) {
    if (p[i] < lo) lo = p[i];
    if (p[i] > hi) hi = p[i];
  }
  return hi - lo;
}

}  // namespace

bool VyeListPut(VyEHandleRecord* h, ByteList* l, uint8_t b) {
  if (l->size >= l->capacity) {
    const uint32_t cap = l->capacity ? l->capacity * 2 : 4096;
    auto* d = static_cast<uint8_t*>(VyeAlloc(h, cap));
    if (!d) return false;
    if (l->size) std::memcpy(d, l->data, l->size);
    VyeFree(h, l->data);
    l->data = d;
    l->capacity = cap;
  }
  l->data[l->size++] = b;
  return true;
}

void VyeListReset(ByteList* l) { l->size = 0; }

void VyeCtQuantTable(int32_t* table, int32_t s) {
  for (int i = 0; i < 64; ++i) {
    const int32_t base = kCtBaseQuant[i];
    if (s <= 0 || s >= 100)
      table[i] = 1;
    else if (s <= 50)
      table[i] = (base * 50 + s / 2) / s;
    else
      table[i] = (base * (100 - s) * 2 + 50) / 100;
    if (table[i] < 1) table[i] = 1;
  }
}

void VyeFdct8x8(int16_t* block) {
  int32_t v[64];
  for (int i = 0; i < 64; ++i) v[i] = block[i];
  for (int r = 0; r < 8; ++r) Fdct1(v + 8 * r, 1, false);
  for (int c = 0; c < 8; ++c) Fdct1(v + c, 8, true);
  for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(v[i]);
}

bool VyeCtCoefStats(const int16_t* coef, uint32_t blocks, int16_t tables[63][200], const int32_t* quant) {
  uint32_t hist[2000];
  std::memset(tables, 0, 63 * 200 * sizeof(int16_t));
  for (int i = 1; i < 64; ++i) {
    std::memset(hist, 0, sizeof(hist));
    int32_t maxM = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
      int32_t m = std::abs(static_cast<int32_t>(coef[64 * b + i]));
      if (m > 1999) m = 1999;
      ++hist[m];
      if (m > maxM) maxM = m;
    }
    const int32_t step = quant[i];
    const int32_t levels = (maxM + (step >> 1)) / step + 1;
    if (levels > kCtLevelLimits[i] || levels + 1 > 199) return false;
    int16_t* t = tables[i - 1];
    t[0] = static_cast<int16_t>(levels);
    t[1] = 0;
    for (int32_t k = 1;; ++k) {
      const int32_t start = (step + 1) / 2 + (k - 1) * step;
      if (start > maxM || k + 1 >= 200) break;
      uint64_t sum = 0, total = 0;
      for (int32_t m = start; m < start + step && m < 2000; ++m) {
        sum += static_cast<uint64_t>(m) * hist[m];
        total += hist[m];
      }
      t[k + 1] = static_cast<int16_t>(total ? (sum + total / 2) / total : static_cast<uint64_t>(start));
    }
  }
  return true;
}

VY_STATUS VyeCtCodeLuma(VyEHandleRecord* h, CtEncoderState* s) {
  const CtGeometry& g = s->g;
  const uint32_t across = g.mbCols, rows = g.mbRows, w = g.halfCols;
  const uint32_t flags = h->ct.channelFlags;
  int32_t half[64];
  for (int i = 0; i < 64; ++i) half[i] = s->quant[i] >> 1;
  // Forward DCT of every block.
  for (uint32_t br = 0; br < rows; ++br)
    for (uint32_t bc = 0; bc < across; ++bc) {
      int16_t blk[64];
      const int32_t* src = s->y2 + static_cast<size_t>(8 * br) * w + 8 * bc;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) blk[8 * r + c] = static_cast<int16_t>(src[r * w + c] - 128);
      VyeFdct8x8(blk);
      int16_t* out = s->coef + 64 * (static_cast<size_t>(br) * across + bc);
      for (int i = 0; i < 64; ++i) out[i] = blk[kCtZigzag[i]];
    }
  s->centroidOn = h->ct.centroidTables != 0;
  if (s->centroidOn && !VyeCtCoefStats(s->coef, g.mbCount, s->centroid, s->quant)) {
    s->centroidOn = false;
    h->ct.centroidTables = 0;
  }
  const VqCodebook& cb = s->cb[kVq1];
  VyeListReset(&s->vq1);
  for (uint32_t br = 0; br < rows; ++br) {
    for (uint32_t bc = 0; bc < across; ++bc) {
      int16_t* lv = s->coef + 64 * (static_cast<size_t>(br) * across + bc);
      int16_t deq[64];
      for (int i = 0; i < 64; ++i) {
        const int32_t c = lv[i];
        const int32_t m = (std::abs(c) + half[i]) / s->quant[i];
        const int32_t l = c < 0 ? -m : m;
        lv[i] = static_cast<int16_t>(l);
        int32_t d;
        if (i == 0 || !s->centroidOn) {
          d = l * s->quant[i];
        } else if (l == 0) {
          d = 0;
        } else {
          const int32_t e = m + 1 < 200 ? s->centroid[i - 1][m + 1] : m * s->quant[i];
          d = l < 0 ? -e : e;
        }
        deq[kCtZigzag[i]] = static_cast<int16_t>(d < -32768 ? -32768 : d > 32767 ? 32767 : d);
      }
      int16_t rec[64];
      Idct8x8(deq, rec, 8);
      int32_t* y = s->y2 + static_cast<size_t>(8 * br) * w + 8 * bc;
      for (int halfRow = 0; halfRow < 2; ++halfRow) {
        uint8_t pat[2][16];
        int32_t idx[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
          for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
              const int rr = 4 * halfRow + r, cc = 4 * side + c;
              // The reconstruction comes on the 10-bit scale; the
              // residual is taken on the 8-bit scale with bias 128.
              const int32_t r8 = (rec[8 * rr + cc] + 2) >> 2;
              pat[side][4 * r + c] = Clamp8(y[rr * w + cc] - r8);
            }
          if (flags & kCtChanVq1) {
            VyeVqNearest(pat[side], cb.patterns, s->squares, cb.count, 100, &idx[side]);
            if (!VyeListPut(h, &s->vq1, static_cast<uint8_t>(idx[side]))) return VyeSetError(h, VYE_NO_MEMORY);
          }
        }
        if (flags & kCtChanEnhance) {
          for (int side = 0; side < 2; ++side) {
            const uint8_t* p = (flags & kCtChanVq1) ? cb.patterns + 16 * idx[side] : nullptr;
            for (int r = 0; r < 4; ++r)
              for (int c = 0; c < 4; ++c) {
                const int rr = 4 * halfRow + r, cc = 4 * side + c;
                const int32_t r8 = (rec[8 * rr + cc] + 2) >> 2;
                y[rr * w + cc] = (p ? p[4 * r + c] : 128) + r8;
              }
          }
        }
      }
    }
    if ((flags & kCtChanVq1) && (br % 2 == 1 || br == rows - 1))
      if (!VyeListPut(h, &s->vq1, 255)) return VyeSetError(h, VYE_NO_MEMORY);
  }
  if (flags & kCtChanVq1)
    if (!VyeListPut(h, &s->vq1, 255) || !VyeListPut(h, &s->vq1, 255)) return VyeSetError(h, VYE_NO_MEMORY);
  return 0;
}

VY_STATUS VyeCtScaleChroma(VyEHandleRecord* h, CtEncoderState* s, bool isV) {
  (void)h;
  const CtGeometry& g = s->g;
  int32_t* q = isV ? s->v4 : s->u4;
  const uint64_t n = static_cast<uint64_t>(g.quarterRows) * g.quarterCols;
  for (uint64_t i = 0; i < n; ++i) q[i] = (q[i] + 2) >> 2;
  const int32_t* p16 = isV ? s->v16 : s->u16;
  int16_t* values = isV ? s->vValues : s->uValues;
  for (uint32_t i = 0; i < g.mbCount; ++i) values[i] = static_cast<int16_t>(p16[i]);
  return 0;
}

namespace {
// Row j of the 1/16 plane enlarged four times across, each sample on the
// last column of its group.
void Enlarge(const int32_t* v, uint32_t n, int32_t* out) {
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t a = v[k ? k - 1 : 0], b = v[k];
    out[4 * k] = (3 * a + b + 2) >> 2;
    out[4 * k + 1] = (a + b + 1) >> 1;
    out[4 * k + 2] = (a + 3 * b + 2) >> 2;
    out[4 * k + 3] = b;
  }
}
}  // namespace

VY_STATUS VyeCtCodeChromaScaled(VyEHandleRecord* h, CtEncoderState* s, bool isV) {
  const CtGeometry& g = s->g;
  const uint32_t slot = isV ? kVq4 : kVq3;
  const int32_t* p16 = isV ? s->v16 : s->u16;
  const int32_t* q = isV ? s->v4 : s->u4;
  ByteList* list = isV ? &s->vq4 : &s->vq3;
  const VqCodebook& cb = s->cb[slot];
  VyeListReset(list);
  if (!VyeVqPrepareLists(h, s, slot, g.mbCount)) return VYE_NO_MEMORY;
  int32_t above[kCtMaxCols / 4], current[kCtMaxCols / 4];
  Enlarge(p16, g.mbCols, above);
  const uint32_t qc = g.quarterCols;
  uint32_t number = 0;
  for (uint32_t j = 0; j < g.mbRows; ++j) {
    Enlarge(p16 + static_cast<size_t>(j) * g.mbCols, g.mbCols, current);
    for (uint32_t k = 0; k < g.mbCols; ++k, ++number) {
      uint8_t pat[16];
      for (uint32_t x = 4 * k; x < 4 * k + 4; ++x) {
        const int32_t a = above[x], w = current[x];
        const int32_t* col = q + static_cast<size_t>(4 * j) * qc + x;
        const uint32_t pc = x - 4 * k;
        pat[pc] = Clamp8(col[0] - ((3 * a + w + 2) >> 2) + 128);
        pat[4 + pc] = Clamp8(col[qc] - ((a + w + 1) >> 1) + 128);
        pat[8 + pc] = Clamp8(col[2 * qc] - ((a + 3 * w + 2) >> 2) + 128);
        pat[12 + pc] = Clamp8(col[3 * qc] - w + 128);
      }
      int32_t idx;
      const uint32_t d = VyeVqNearest(pat, cb.patterns, s->squares, cb.count, 100, &idx);
      if (!VyeListPut(h, list, static_cast<uint8_t>(idx))) return VyeSetError(h, VYE_NO_MEMORY);
      VyeVqKeep(h, s, slot, pat, d, number);
    }
    std::memcpy(above, current, sizeof(int32_t) * 4 * g.mbCols);
    if (j % 2 == 1 || j == g.mbRows - 1)
      if (!VyeListPut(h, list, 255)) return VyeSetError(h, VYE_NO_MEMORY);
  }
  if (!VyeListPut(h, list, 255) || !VyeListPut(h, list, 255)) return VyeSetError(h, VYE_NO_MEMORY);
  return 0;
}

VY_STATUS VyeCtCodeChroma(VyEHandleRecord* h, CtEncoderState* s, bool isV) {
  const VY_STATUS st = VyeCtScaleChroma(h, s, isV);
  return st ? st : VyeCtCodeChromaScaled(h, s, isV);
}

namespace {

void LumaResidual(CtEncoderState* s) {
  const CtGeometry& g = s->g;
  const uint32_t H = g.halfRows, W = g.halfCols, pc = g.pc;
  auto y2 = [&](int64_t j, int64_t k) { return s->y2[(j < 0 ? 0 : j) * W + (k < 0 ? 0 : k)]; };
  for (uint32_t j = 0; j < H; ++j)
    for (uint32_t k = 0; k < W; ++k) {
      const int32_t c = y2(j, k), l = y2(j, int64_t(k) - 1), a = y2(int64_t(j) - 1, k),
                    d = y2(int64_t(j) - 1, int64_t(k) - 1);
      int32_t* p = s->fullY + static_cast<size_t>(2 * j) * pc + 2 * k;
      const int32_t pred[4] = {(a + l + c + d + 2) >> 2, (c + a + 1) >> 1, (l + c + 1) >> 1, c};
      int32_t* px[4] = {p, p + 1, p + pc, p + pc + 1};
      for (int i = 0; i < 4; ++i) *px[i] = ((*px[i] + 2) >> 2) - pred[i] + 128;
    }
}

// Whether any sample of the w x h area at (r0, c0) of a plane of the given
// size, with all eight neighbours inside the plane, has a Sobel magnitude
// above t.
bool HasEdge(const int32_t* p, uint32_t rows, uint32_t cols, uint32_t r0, uint32_t c0, uint32_t n, int32_t t) {
  for (uint32_t r = r0; r < r0 + n; ++r) {
    if (r == 0 || r + 1 >= rows) continue;
    for (uint32_t c = c0; c < c0 + n; ++c) {
      if (c == 0 || c + 1 >= cols) continue;
      const int32_t* s = p + static_cast<size_t>(r) * cols + c;
      const int32_t gx = (s[-static_cast<int64_t>(cols) - 1] + 2 * s[-1] + s[cols - 1]) -
                         (s[-static_cast<int64_t>(cols) + 1] + 2 * s[1] + s[cols + 1]);
      const int32_t gy = (s[cols - 1] + 2 * s[cols] + s[cols + 1]) -
                         (s[-static_cast<int64_t>(cols) - 1] + 2 * s[-static_cast<int64_t>(cols)] +
                          s[-static_cast<int64_t>(cols) + 1]);
      if (std::abs(gx) + std::abs(gy) > t) return true;
    }
  }
  return false;
}

}  // namespace

VY_STATUS VyeCtCodeEnhancement(VyEHandleRecord* h, CtEncoderState* s) {
  CtGeometry& g = s->g;
  LumaResidual(s);
  const int32_t e = h->ct.edgeThreshold;
  auto thr = [&](const int32_t* p, uint64_t n) { return (PlaneRange(p, n) * e * 4 + 512) / 255; };
  const int32_t tY = thr(s->y2, static_cast<uint64_t>(g.halfRows) * g.halfCols);
  const int32_t tU = thr(s->u4, static_cast<uint64_t>(g.quarterRows) * g.quarterCols);
  const int32_t tV = thr(s->v4, static_cast<uint64_t>(g.quarterRows) * g.quarterCols);
  s->enhCount = 0;
  for (uint32_t m = 0; m < g.mbCount; ++m) {
    const uint32_t r = m / g.mbCols, c = m % g.mbCols;
    if (HasEdge(s->y2, g.halfRows, g.halfCols, 8 * r, 8 * c, 8, tY) ||
        HasEdge(s->v4, g.quarterRows, g.quarterCols, 4 * r, 4 * c, 4, tV) ||
        HasEdge(s->u4, g.quarterRows, g.quarterCols, 4 * r, 4 * c, 4, tU))
      s->enhList[s->enhCount++] = static_cast<uint16_t>(m);
  }
  g.enhancePatterns = 16 * s->enhCount;
  if (g.strips > kCtMaxStrips) return VyeSetError(h, VYE_LIST_MISMATCH);
  std::memset(s->stripCounts, 0, sizeof(s->stripCounts));
  for (uint32_t i = 0; i < s->enhCount; ++i) {
    const uint32_t m = s->enhList[i], r = m / g.mbCols, c = m % g.mbCols;
    uint16_t* out = s->enhPatterns + 256 * static_cast<size_t>(i);
    for (uint32_t sb = 0; sb < 16; ++sb)
      for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t y = 16 * r + 4 * (sb / 4) + k / 4, x = 16 * c + 4 * (sb % 4) + k % 4;
        out[16 * sb + k] = Clamp8(s->fullY[static_cast<size_t>(y) * g.pc + x]);
      }
    ++s->stripCounts[m / (2 * g.mbCols)];
  }
  VyeListReset(&s->enhIndex);
  VY_STATUS st = h->train.luminance ? VyeCtTrainLuma(h, s)
                                    : VyeVqCodePatterns(h, s, s->enhPatterns, &s->enhIndex, g.enhancePatterns, kVq2);
  if (st) return st;
  // Strip separators: each strip with selected macroblocks holds its
  // 16 x count indices followed by 255; the list ends 255, 255.
  ByteList packed{};
  uint32_t at = 0;
  for (uint32_t strip = 0; strip < g.strips; ++strip) {
    if (!s->stripCounts[strip]) continue;
    for (uint32_t i = 0; i < 16 * s->stripCounts[strip]; ++i)
      if (!VyeListPut(h, &packed, s->enhIndex.data[at++])) return VyeSetError(h, VYE_NO_MEMORY);
    if (!VyeListPut(h, &packed, 255)) return VyeSetError(h, VYE_NO_MEMORY);
  }
  if (!VyeListPut(h, &packed, 255) || !VyeListPut(h, &packed, 255)) return VyeSetError(h, VYE_NO_MEMORY);
  VyeFree(h, s->enhIndex.data);
  s->enhIndex = packed;
  return 0;
}

}  // namespace ziq
