// The front of the continuous-tone coder: geometry and its limits, the
// colour conversion of the input into full-resolution Y, U and V planes,
// padding, and the decimation to Y2, U4, V4, U16 and V16.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "ct_encoder_state.h"

namespace ziq {

namespace {

int32_t* AllocPlane(VyEHandleRecord* h, uint64_t samples) {
  auto* p = static_cast<int32_t*>(VyeAlloc(h, (samples + 32) * sizeof(int32_t)));
  if (p) std::memset(p, 0, (samples + 32) * sizeof(int32_t));
  return p;
}

void FreePlane(VyEHandleRecord* h, int32_t*& p) {
  VyeFree(h, p);
  p = nullptr;
}

inline int32_t Rnd14(int32_t x) { return (x >> 14) + ((x >> 13) & 1); }

}  // namespace

// One image row as red, green, blue bytes.
VY_STATUS VyeCtInputRow(VyEHandleRecord* h, uint32_t row, uint8_t* rgb) {
  const uint32_t cols = h->cols;
  if (h->bits <= 8) {
    if (!h->palette) return VyeSetError(h, VYE_LIST_MISMATCH);
    const uint8_t* src = h->image + static_cast<size_t>(row) * cols;
    for (uint32_t x = 0; x < cols; ++x) {
      const uint8_t* e = h->palette + 4u * src[x];
      rgb[3 * x] = e[2];
      rgb[3 * x + 1] = e[1];
      rgb[3 * x + 2] = e[0];
    }
    return 0;
  }
  if (h->bits != 16 && h->bits != 24 && h->bits != 32) return VyeSetError(h, VYE_BAD_BITS);
  // The handle stores every deeper input as blue, green, red triples.
  const uint8_t* src = h->image + static_cast<size_t>(row) * cols * 3;
  for (uint32_t x = 0; x < cols; ++x) {
    rgb[3 * x] = src[3 * x + 2];
    rgb[3 * x + 1] = src[3 * x + 1];
    rgb[3 * x + 2] = src[3 * x];
  }
  return 0;
}

namespace {

// Converts the RGB row into row `row` of the planes named by `which` (bit 0
// Y, bit 1 U, bit 2 V), pads the row to PC and, after the last image row,
// copies it down to PR.
void CropConvert(CtEncoderState* s, const uint8_t* rgb, uint32_t row, int32_t* planes[3]) {
  s->keptFullYValid = false;
  const CtGeometry& g = s->g;
  for (int p = 0; p < 3; ++p) {
    int32_t* dst = planes[p];
    if (!dst) continue;
    dst += static_cast<size_t>(row) * g.pc;
    for (uint32_t x = 0; x < g.cols; ++x) {
      int32_t y, u, v;
      VyeCtPixelToYuv(s->yuv, rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2], &y, &u, &v);
      dst[x] = p == 0 ? y : p == 1 ? u : v;
    }
    for (uint32_t x = g.cols; x < g.pc; ++x) dst[x] = dst[g.cols - 1];
    if (row == g.rows - 1)
      for (uint32_t r = g.rows; r < g.pr; ++r) std::memcpy(dst + static_cast<size_t>(r - row) * g.pc, dst, g.pc * 4);
  }
}

VY_STATUS ConvertAll(VyEHandleRecord* h, CtEncoderState* s, int32_t* y, int32_t* u, int32_t* v, uint8_t* rgb) {
  int32_t* planes[3] = {y, u, v};
  for (uint32_t r = 0; r < s->g.rows; ++r) {
    const VY_STATUS st = VyeCtInputRow(h, r, rgb);
    if (st) return st;
    CropConvert(s, rgb, r, planes);
  }
  return 0;
}

// Decimation kinds: 2 (full Y to Y2), 4 (full U or V to U4 or V4) and 16
// (U4 or V4 to U16 or V16). in is 2H x 2W or 4H x 4W; out is H x W.
void Decimate(const int32_t* in, int32_t* out, int32_t* scratch, uint32_t H, uint32_t W, int kind) {
  if (kind == 2) {
    VyeDecimate2(in, scratch, H, W);
    VyeCtPostFilter(scratch, out, H, W, 4);
  } else {
    VyeDecimate4(in, scratch, H, W);
    VyeCtPostFilter(scratch, out, H, W, kind == 4 ? 4 : 6);
  }
}

}  // namespace

CtEncoderState* VyeCtState(VyEHandleRecord* h) {
  if (!h->ctState) {
    auto* s = static_cast<CtEncoderState*>(VyeAlloc(h, sizeof(CtEncoderState)));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof(*s));
    VyeCtBuildTables(s);
    h->ctState = s;
  }
  return h->ctState;
}

void VyeCtBuildTables(CtEncoderState* s) {
  static const int32_t k[6] = {19595, 38470, 7471, -11059, 21709, 27439};
  for (int t = 0; t < 6; ++t)
    for (int i = 0; i < 256; ++i) s->yuv[t][i] = k[t] * i;
  for (int i = 0; i < kSquares; ++i) s->squares[i] = static_cast<uint32_t>((i - 255) * (i - 255));
}

void VyeCtPixelToYuv(const int32_t yuv[6][256], uint8_t r, uint8_t g, uint8_t b, int32_t* y, int32_t* u,
                     int32_t* v) {
  *y = Rnd14(yuv[0][r] + yuv[1][g] + yuv[2][b]);
  *u = Rnd14(yuv[3][r] - yuv[4][g]) + 2 * b + 512;
  *v = Rnd14(yuv[4][r] + yuv[5][b]) - 3 * g + 512;
}

VY_STATUS VyeCtSetGeometry(VyEHandleRecord* h, CtGeometry* g) {
  std::memset(g, 0, sizeof(*g));
  g->rows = h->rows;
  g->cols = h->cols;
  char text[120];
  if (g->cols > kCtMaxCols) {
    std::snprintf(text, sizeof(text), "Image must be %d columns wide or less (received %d).\n", kCtMaxCols, g->cols);
    return VyeSetErrorText(h, VYE_BAD_COLUMNS, text);
  }
  if (g->cols < kCtMinCols) {
    std::snprintf(text, sizeof(text), "Image must be at least %d columns wide (received %d).\n", kCtMinCols,
                  g->cols);
    return VyeSetErrorText(h, VYE_BAD_COLUMNS, text);
  }
  if (g->rows < kCtMinRows) {
    std::snprintf(text, sizeof(text), "Image must be at least %d rows high (received %d).\n", kCtMinRows, g->rows);
    return VyeSetErrorText(h, VYE_BAD_ROWS, text);
  }
  g->pc = (g->cols + 15) & ~15u;
  g->pr = (g->rows + 15) & ~15u;
  g->halfRows = g->pr / 2;
  g->halfCols = g->pc / 2;
  g->mbRows = g->pr / 16;
  g->mbCols = g->pc / 16;
  g->quarterRows = g->pr / 4;
  g->quarterCols = g->pc / 4;
  g->blockCount = g->pr * g->pc / 64;
  g->mbCount = g->pr * g->pc / 256;
  g->strips = g->pr / 32;
  g->halfStrip = 0;
  if (g->pr % 32) {
    g->strips += 1;
    g->halfStrip = 1;
  }
  g->enhancePatterns = g->blockCount;
  h->paddedRows = g->pr;
  h->paddedCols = g->pc;
  h->actualRows = g->rows;
  h->actualCols = g->cols;
  return 0;
}

void VyeDecimate2(const int32_t* in, int32_t* out, uint32_t H, uint32_t W) {
  const uint32_t inW = 2 * W, lastR = 2 * H - 1, lastC = 2 * W - 1;
  auto at = [&](uint32_t r, uint32_t c) {
    return in[static_cast<size_t>(r > lastR ? lastR : r) * inW + (c > lastC ? lastC : c)];
  };
  for (uint32_t i = 0; i < H; ++i)
    for (uint32_t j = 0; j < W; ++j) {
      const uint32_t r = 2 * i + 1, c = 2 * j + 1;
      const int32_t s = 2 * at(r, c) + at(r - 1, c) + at(r - 1, c + 1) + at(r, c - 1) + at(r, c + 1) +
                        at(r + 1, c - 1) + at(r + 1, c);
      out[static_cast<size_t>(i) * W + j] = (s + 1) >> 1;
    }
}

namespace {
// The 37-sample lattice window of VyeDecimate4: first column and weights
// of each of its seven rows, relative to (4i, 4j).
struct LatticeRow {
  uint8_t first, n;
  uint8_t w[7];
};
constexpr LatticeRow kDec4[7] = {
    {3, 4, {1, 1, 1, 1}},          {2, 5, {1, 2, 2, 2, 1}},       {1, 6, {1, 2, 3, 3, 2, 1}},
    {0, 7, {1, 2, 3, 4, 3, 2, 1}}, {0, 6, {1, 2, 3, 3, 2, 1}},    {0, 5, {1, 2, 2, 2, 1}},
    {0, 4, {1, 1, 1, 1}},
};

// The sharpening lattice filter of VyeCtPostFilter: (row, column, weight)
// relative to the 7x7 window's top-left corner.
struct Tap {
  int8_t r, c;
  int32_t w;
};
constexpr Tap kPost[] = {
    {0, 4, -230},   {0, 5, -230},   {1, 2, -230},    {1, 3, 642},   {1, 4, 1842},   {1, 5, 642},
    {1, 6, -230},   {2, 1, -230},   {2, 2, 1842},    {2, 3, -9620}, {2, 4, -9620},  {2, 5, 1842},
    {2, 6, -230},   {3, 1, 642},    {3, 2, -9620},   {3, 3, 111108}, {3, 4, -9620}, {3, 5, 642},
    {4, 0, -230},   {4, 1, 1842},   {4, 2, -9620},   {4, 3, -9620}, {4, 4, 1842},   {4, 5, -230},
    {5, 0, -230},   {5, 1, 642},    {5, 2, 1842},    {5, 3, 642},   {5, 4, -230},   {6, 1, -230},
    {6, 2, -230},
};
}  // namespace

void VyeDecimate4(const int32_t* in, int32_t* out, uint32_t H, uint32_t W) {
  const size_t inW = 4 * W;
  for (uint32_t i = 0; i < H; ++i)
    for (uint32_t j = 0; j < W; ++j) {
      const bool lastRow = i == H - 1, lastCol = j == W - 1;
      int32_t& o = out[static_cast<size_t>(i) * W + j];
      if (lastRow && lastCol) {
        o = 16 * in[(4 * i + 3) * inW + 4 * j + 3];
        continue;
      }
      int32_t s = 0;
      for (uint32_t wr = 0; wr < 7; ++wr) {
        if (lastRow && wr > 3) break;
        const LatticeRow& row = kDec4[wr];
        const int32_t* src = in + (4 * i + wr) * inW + 4 * j;
        for (uint32_t k = 0; k < row.n; ++k) {
          const uint32_t c = row.first + k;
          if (lastCol && c > 3) break;
          s += row.w[k] * src[c];
        }
      }
      // A window cut to 4 rows or columns weighs 40 instead of 64.
      o = (lastRow || lastCol) ? static_cast<int32_t>((static_cast<int64_t>(s) * 52429 + 65536) >> 17) : (s + 2) >> 2;
    }
}

void VyeCtPostFilter(const int32_t* in, int32_t* out, uint32_t H, uint32_t W, uint32_t shift) {
  const int32_t half = 1 << (shift - 1);
  for (uint32_t r = 0; r < H; ++r)
    for (uint32_t c = 0; c < W; ++c) {
      const size_t at = static_cast<size_t>(r) * W + c;
      if (r < 3 || c < 3 || r + 3 >= H || c + 3 >= W) {
        out[at] = (in[at] + half) >> shift;
        continue;
      }
      int64_t x = 0;
      for (const Tap& t : kPost) x += static_cast<int64_t>(t.w) * in[(r - 3 + t.r) * W + (c - 3 + t.c)];
      out[at] = static_cast<int32_t>((x + (int64_t{1} << (shift + 15))) >> (shift + 16));
    }
}

void VyeCtFreePlanes(VyEHandleRecord* h, CtEncoderState* s, bool keepCopies) {
  for (int32_t** p : {&s->fullY, &s->fullU, &s->fullV, &s->y2, &s->u4, &s->v4, &s->u16, &s->v16}) FreePlane(h, *p);
  if (!keepCopies)
    for (int32_t** p : {&s->keptY, &s->keptY2, &s->keptU4, &s->keptV4, &s->keptU16, &s->keptV16}) FreePlane(h, *p);
}

VY_STATUS VyeCtBuildPlanes(VyEHandleRecord* h, CtEncoderState* s) {
  if (!h->image || !h->inputReceived) return VyeSetErrorText(h, VYE_NO_DATA, "No Data.");
  const CtGeometry& g = s->g;
  const uint64_t full = static_cast<uint64_t>(g.pr) * g.pc;
  const uint64_t half = full / 4, quarter = full / 16, sixteenth = full / 256;
  VyeCtFreePlanes(h, s, true);
  auto* rgb = static_cast<uint8_t*>(VyeAlloc(h, 3ull * g.cols));
  int32_t* scratch = AllocPlane(h, half);
  s->u4 = AllocPlane(h, quarter);
  s->v4 = AllocPlane(h, quarter);
  s->y2 = AllocPlane(h, half);
  s->u16 = AllocPlane(h, sixteenth);
  s->v16 = AllocPlane(h, sixteenth);
  VY_STATUS st = 0;
  if (!rgb || !scratch || !s->u4 || !s->v4 || !s->y2 || !s->u16 || !s->v16) st = VyeSetError(h, VYE_NO_MEMORY);
  // One full-resolution chroma plane at a time: each is freed once it has
  // been decimated. Full Y stays for the enhancement stage.
  for (int p = 1; p <= 2 && !st; ++p) {
    int32_t* plane = AllocPlane(h, full);
    if (!plane) {
      st = VyeSetError(h, VYE_NO_MEMORY);
      break;
    }
    st = p == 1 ? ConvertAll(h, s, nullptr, plane, nullptr, rgb) : ConvertAll(h, s, nullptr, nullptr, plane, rgb);
    if (!st) Decimate(plane, p == 1 ? s->u4 : s->v4, scratch, g.quarterRows, g.quarterCols, 4);
    VyeFree(h, plane);
  }
  if (!st) {
    s->fullY = AllocPlane(h, full);
    if (!s->fullY) st = VyeSetError(h, VYE_NO_MEMORY);
  }
  if (!st) st = ConvertAll(h, s, s->fullY, nullptr, nullptr, rgb);
  if (!st) {
    Decimate(s->fullY, s->y2, scratch, g.halfRows, g.halfCols, 2);
    Decimate(s->u4, s->u16, scratch, g.mbRows, g.mbCols, 16);
    Decimate(s->v4, s->v16, scratch, g.mbRows, g.mbCols, 16);
  }
  VyeFree(h, rgb);
  VyeFree(h, scratch);
  return st;
}

}  // namespace ziq
