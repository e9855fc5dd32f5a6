// The continuous-tone (photographic) coder: one compression runs the passes
// in order (planes, codebooks, luma, chroma, enhancement, codebook lists,
// stream), and the value queries for its geometry and priority map.
#include <cstring>
#include <initializer_list>

#include "ct_encoder_state.h"
#include "median_cut.h"

namespace ziq {

namespace {

int32_t* CopyOf(VyEHandleRecord* h, int32_t*& dst, const int32_t* src, uint64_t n) {
  if (!dst) dst = static_cast<int32_t*>(VyeAlloc(h, (n + 32) * sizeof(int32_t)));
  if (dst) std::memcpy(dst, src, n * sizeof(int32_t));
  return dst;
}

struct PlaneCopy {
  int32_t* CtEncoderState::*plane;
  int32_t* CtEncoderState::*kept;
  int divisor;  // plane size = PR x PC / divisor
};
constexpr PlaneCopy kCopies[] = {
    {&CtEncoderState::fullY, &CtEncoderState::keptY, 1},     {&CtEncoderState::y2, &CtEncoderState::keptY2, 4},
    {&CtEncoderState::u4, &CtEncoderState::keptU4, 16},      {&CtEncoderState::v4, &CtEncoderState::keptV4, 16},
    {&CtEncoderState::u16, &CtEncoderState::keptU16, 256},   {&CtEncoderState::v16, &CtEncoderState::keptV16, 256},
};

VY_STATUS SavePlanes(VyEHandleRecord* h, CtEncoderState* s) {
  const uint64_t area = static_cast<uint64_t>(s->g.pr) * s->g.pc;
  for (const PlaneCopy& c : kCopies)
    if (!CopyOf(h, s->*c.kept, s->*c.plane, area / c.divisor)) return VyeSetError(h, VYE_NO_MEMORY);
  s->planesFromCopies = true;
  return 0;
}

VY_STATUS RestorePlanes(VyEHandleRecord* h, CtEncoderState* s) {
  const uint64_t area = static_cast<uint64_t>(s->g.pr) * s->g.pc;
  VyeCtFreePlanes(h, s, true);
  for (const PlaneCopy& c : kCopies)
    if (!CopyOf(h, s->*c.plane, s->*c.kept, area / c.divisor)) return VyeSetError(h, VYE_NO_MEMORY);
  return 0;
}

// The planes of the current input: restored from the kept copies when
// they belong to it, otherwise built (and kept while SaveMemory is off).
// The handle keeps its input image, so with SaveMemory on a later
// compression builds the planes again instead of failing.
VY_STATUS ReadyPlanes(VyEHandleRecord* h, CtEncoderState* s) {
  if (h->planesBuilt && s->planesFromCopies && s->keptY) return RestorePlanes(h, s);
  s->planesFromCopies = false;
  VY_STATUS st = VyeCtBuildPlanes(h, s);
  if (st) return st;
  h->planesBuilt = true;
  if (!h->saveMemory) st = SavePlanes(h, s);
  return st;
}

// Working lists of one compression.
VY_STATUS PrepareLists(VyEHandleRecord* h, CtEncoderState* s) {
  const CtGeometry& g = s->g;
  const uint64_t area = static_cast<uint64_t>(g.pr) * g.pc;
  s->coef = static_cast<int16_t*>(VyeAlloc(h, area / 4 * sizeof(int16_t)));
  s->uValues = static_cast<int16_t*>(VyeAlloc(h, (g.mbCount + g.strips + 33) * sizeof(int16_t)));
  s->vValues = static_cast<int16_t*>(VyeAlloc(h, (g.mbCount + g.strips + 33) * sizeof(int16_t)));
  s->enhList = static_cast<uint16_t*>(VyeAlloc(h, (g.mbCount + g.strips + 33) * sizeof(uint16_t)));
  s->enhPatterns = static_cast<uint16_t*>(VyeAlloc(h, (area + 64) * sizeof(uint16_t)));
  if (!s->coef || !s->uValues || !s->vValues || !s->enhList || !s->enhPatterns) return VyeSetError(h, VYE_NO_MEMORY);
  s->enhCount = 0;
  return 0;
}

void FreeLists(VyEHandleRecord* h, CtEncoderState* s) {
  for (void* p : {static_cast<void*>(s->coef), static_cast<void*>(s->uValues), static_cast<void*>(s->vValues),
                  static_cast<void*>(s->enhList), static_cast<void*>(s->enhPatterns),
                  static_cast<void*>(s->vq1.data), static_cast<void*>(s->vq3.data),
                  static_cast<void*>(s->vq4.data), static_cast<void*>(s->enhIndex.data)})
    VyeFree(h, p);
  s->coef = s->uValues = s->vValues = nullptr;
  s->enhList = s->enhPatterns = nullptr;
  s->vq1 = s->vq3 = s->vq4 = s->enhIndex = ByteList{};
}

// The palette of ColorsInPalette (VyeCtBuildPalette): a median cut over the
// full-resolution pixels of the current input, padding included, each as
// luminance, blue difference + 128 and red difference + 128. It runs once
// the input has been checked and the planes are ready: taken literally, the
// order of the passes would build it before any plane of this input exists
// (and with SaveMemory on the full chroma planes never survive), so the
// pixels are converted here straight from the kept input image.
VY_STATUS BuildPalette(VyEHandleRecord* h, CtEncoderState* s, uint32_t colours) {
  const CtGeometry& g = s->g;
  if (colours > 256) colours = 256;
  auto* m = static_cast<MedianCut*>(VyeAlloc(h, sizeof(MedianCut)));
  auto* hist = static_cast<uint16_t*>(VyeAlloc(h, 65536));
  auto* row = static_cast<uint8_t*>(VyeAlloc(h, 3ull * g.pc));
  auto* rgb = static_cast<uint8_t*>(VyeAlloc(h, 3ull * g.cols));
  VY_STATUS st = 0;
  if (!m || !hist || !row || !rgb) st = VyeSetError(h, VYE_NO_MEMORY);
  if (!st) {
    MedianCutInit(m, colours, hist);
    for (uint32_t r = 0; r < g.pr && !st; ++r) {
      st = VyeCtInputRow(h, r < g.rows ? r : g.rows - 1, rgb);
      for (uint32_t c = 0; c < g.pc && !st; ++c) {
        const uint8_t* px = rgb + 3 * (c < g.cols ? c : g.cols - 1);
        int32_t y, u, v;
        VyeCtPixelToYuv(s->yuv, px[0], px[1], px[2], &y, &u, &v);
        row[3 * c] = static_cast<uint8_t>((y + 1) >> 2);
        row[3 * c + 1] = static_cast<uint8_t>((u + 1) >> 2);
        row[3 * c + 2] = static_cast<uint8_t>((((v + 1) >> 2) - ((u + 1) >> 2) + 128) & 255);
      }
      if (!st) MedianCutAdd(m, g.pc, row);
    }
  }
  if (!st) {
    MedianCutPalette(m, s->palette);
    s->paletteCount = colours;
    s->paletteMade = true;
  }
  for (void* p : {static_cast<void*>(m), static_cast<void*>(hist), static_cast<void*>(row), static_cast<void*>(rgb)})
    VyeFree(h, p);
  return st;
}

}  // namespace

VY_STATUS VyeCtCompress(VyEHandleRecord* h) {
  if (h->status) return h->status;
  CtEncoderState* s = VyeCtState(h);
  if (!s) return VyeSetError(h, VYE_NO_MEMORY);
  VY_STATUS st = VyeCtSetGeometry(h, &s->g);
  if (st) return st;
  h->geometryDone = true;
  st = PrepareLists(h, s);
  if (!st) st = ReadyPlanes(h, s);
  s->paletteMade = false;
  if (!st && h->ct.colorsInPalette > 0) st = BuildPalette(h, s, static_cast<uint32_t>(h->ct.colorsInPalette));
  if (!st) st = VyeCtLoadCodebooks(h, s);
  if (!st) {
    VyeCtQuantTable(s->quant, h->ct.qualitySetting);
    st = VyeCtCodeLuma(h, s);
  }
  if (!st) {
    if (h->train.color) {
      st = VyeCtTrainColor(h, s);
    } else {
      st = VyeCtCodeChroma(h, s, false);
      if (!st) st = VyeCtCodeChroma(h, s, true);
    }
  }
  if (!st && (h->ct.channelFlags & kCtChanEnhance)) st = VyeCtCodeEnhancement(h, s);
  if (!st) st = VyeCtCodebookLists(h, s);
  if (!st) st = VyeCtWriteStream(h, s);
  FreeLists(h, s);
  VyeCtFreePlanes(h, s, true);
  if (st) return st;
  h->streamReady = true;
  return 0;
}

VY_STATUS VyeCtPaddedSize(VyEHandleRecord* h, uint32_t* rows, uint32_t* cols) {
  CtGeometry g;
  const VY_STATUS st = VyeCtSetGeometry(h, &g);
  if (st) return st;
  if (rows) *rows = g.pr;
  if (cols) *cols = g.pc;
  return 0;
}

VY_STATUS VyeCtPriorityMap(VyEHandleRecord* h, uint8_t* dest) {
  CtEncoderState* s = VyeCtState(h);
  if (!s) return VyeSetError(h, VYE_NO_MEMORY);
  VY_STATUS st = VyeCtSetGeometry(h, &s->g);
  if (st) return st;
  const CtGeometry& g = s->g;
  st = ReadyPlanes(h, s);
  if (st) {
    VyeCtFreePlanes(h, s, true);
    return st;
  }
  const uint32_t H = g.halfRows, W = g.halfCols, bw = W / 8, bh = H / 8;
  const uint32_t entries = bw * bh;
  auto range = [](const int32_t* p, uint64_t n) {
    int32_t lo = p[0], hi = p[0];
    for (uint64_t i = 1; i < n; ++i) {
      lo = p[i] < lo ? p[i] : lo;
      hi = p[i] > hi ? p[i] : hi;
    }
    return hi - lo;
  };
  if (dest) std::memset(dest, 200, entries);
  const int32_t rY = range(s->y2, static_cast<uint64_t>(H) * W);
  const int32_t rU = range(s->u4, static_cast<uint64_t>(H / 2) * (W / 2));
  const int32_t rV = range(s->v4, static_cast<uint64_t>(H / 2) * (W / 2));
  auto grad = [](const int32_t* p, int64_t w) {
    const int32_t a = (2 * (p[-1] - p[1]) + p[-w - 1] + p[w - 1] - p[-w + 1] - p[w + 1] + 2) >> 2;
    const int32_t b = (2 * (p[w] - p[-w]) + p[w + 1] + p[w - 1] - p[-w - 1] - p[-w + 1] + 2) >> 2;
    return (a < 0 ? -a : a) + (b < 0 ? -b : b);
  };
  auto scale = [](int32_t gmax, int32_t r) {
    int32_t v = (gmax * 255 - 128) / r;
    return v < 0 ? 0 : v > 200 ? 200 : v;
  };
  if (dest && rY && rU && rV && bh > 2 && bw > 2) {
    for (uint32_t by = 1; by + 1 < bh; ++by)
      for (uint32_t bx = 1; bx + 1 < bw; ++bx) {
        int32_t gy = 0, gu = 0, gv = 0;
        for (uint32_t y = 0; y < 8; ++y)
          for (uint32_t x = 0; x < 8; ++x) {
            const int32_t v = grad(s->y2 + static_cast<size_t>(8 * by + y) * W + 8 * bx + x, W);
            gy = v > gy ? v : gy;
          }
        for (uint32_t y = 0; y < 4; ++y)
          for (uint32_t x = 0; x < 4; ++x) {
            const size_t at = static_cast<size_t>(4 * by + y) * (W / 2) + 4 * bx + x;
            const int32_t a = grad(s->u4 + at, W / 2), b = grad(s->v4 + at, W / 2);
            gu = a > gu ? a : gu;
            gv = b > gv ? b : gv;
          }
        int32_t m = scale(gy, rY);
        m = scale(gu, rU) > m ? scale(gu, rU) : m;
        m = scale(gv, rV) > m ? scale(gv, rV) : m;
        dest[by * bw + bx] = static_cast<uint8_t>(200 - m);
      }
  }
  h->mapBuilt = true;
  VyeCtFreePlanes(h, s, true);
  return 0;
}

}  // namespace ziq
