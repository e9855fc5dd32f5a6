// The GRAPHIC8 coder: a palette image of at most 256 colours coded as one
// plane of palette indices; true-colour input gets its exact palette, or a
// median-cut palette with (dithered) mapping when it has more colours.
#include <cstdlib>
#include <cstring>

#include "encoder_handle.h"
#include "graphic_engine.h"
#include "median_cut.h"
#include "output_colour.h"
#include "output_mapping.h"
#include "stream_writer.h"
#include "ziq_stream.h"

namespace ziq {

namespace {

enum : uint32_t {
  kG8NoIndexSource = 29335,
  kG8EngineRefused = 29344,
  kG8TransparentRange = 34,
};

constexpr uint32_t kWindowRows = 16;

// The 18 colour steps (blue, green, red) tried to make the transparent
// entry's colour unique.
const int8_t kUniqueOffsets[18][3] = {{-1, 0, 0},  {1, 0, 0},   {0, 0, -1}, {0, 0, 1},   {0, -1, 0},  {0, 1, 0},
                                      {-1, 0, 1},  {1, 0, -1},  {-1, 1, 0}, {1, -1, 0},  {0, -1, 1},  {0, 1, -1},
                                      {-1, 1, -1}, {1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, -1}};

// Exact palette of an image of at most 256 colours; false when it has more.
bool ExactPalette(const uint8_t* bgr, uint64_t pixels, uint8_t* index, GraphicPalette* pal) {
  int32_t head[4096];
  int32_t next[256];
  uint32_t colour[256];
  std::memset(head, -1, sizeof(head));
  uint32_t n = 0;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = bgr + 3 * i;
    const uint32_t c = p[0] | p[1] << 8 | p[2] << 16;
    const uint32_t hsh = (p[0] + 16u * p[2] + 4u * p[1]) & 0xFFF;
    int32_t k = head[hsh];
    while (k >= 0 && colour[k] != c) k = next[k];
    if (k < 0) {
      if (n == 256) return false;
      colour[n] = c;
      next[n] = head[hsh];
      head[hsh] = static_cast<int32_t>(n);
      pal->entries[3 * n] = p[1];
      pal->entries[3 * n + 1] = p[0];
      pal->entries[3 * n + 2] = p[2];
      k = static_cast<int32_t>(n++);
    }
    index[i] = static_cast<uint8_t>(k);
  }
  pal->count = 256;
  return true;
}

uint32_t AbsDiff3(const uint8_t* a, const uint8_t* b) {
  return static_cast<uint32_t>(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]));
}

// Moves the entries (blue, green, red) onto unused 3-3-2 cube colours that
// lie close to them.
void SnapToCube(uint8_t* entries, uint32_t n) {
  uint8_t cube[256 * 3];
  for (uint32_t k = 0; k < 256; ++k) {
    cube[3 * k] = kCubeLevels2[k & 3];
    cube[3 * k + 1] = kCubeLevels3[(k >> 2) & 7];
    cube[3 * k + 2] = kCubeLevels3[k >> 5];
  }
  bool usedCube[256] = {};
  uint8_t result[256 * 3];
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t k = 0, best = UINT32_MAX;
    for (uint32_t c = 0; c < 256; ++c) {
      const uint32_t d = AbsDiff3(entries + 3 * i, cube + 3 * c);
      if (d < best) {
        best = d;
        k = c;
      }
    }
    uint32_t j = 0;
    best = UINT32_MAX;
    for (uint32_t q = 0; q < n; ++q) {
      const uint32_t d = AbsDiff3(entries + 3 * q, cube + 3 * k);
      if (d < best) {
        best = d;
        j = q;
      }
    }
    int32_t sq = 0;
    for (uint32_t c = 0; c < 3; ++c) {
      const int32_t d = entries[3 * j + c] - cube[3 * k + c];
      sq += d * d;
    }
    if (sq <= 48 && !usedCube[k]) {
      if (j != i) {
        uint8_t t[3];
        std::memcpy(t, entries + 3 * i, 3);
        std::memcpy(entries + 3 * i, entries + 3 * j, 3);
        std::memcpy(entries + 3 * j, t, 3);
      }
      std::memcpy(result + 3 * i, cube + 3 * k, 3);
      usedCube[k] = true;
    } else {
      std::memcpy(result + 3 * i, entries + 3 * i, 3);
    }
  }
  std::memcpy(entries, result, 3ull * n);
}

uint32_t ReducedPalette(VyEHandleRecord* h, const uint8_t* bgr, uint8_t* index, GraphicPalette* pal) {
  GraphicBlock& g = h->gph;
  uint32_t n = g.colors < 1 ? 2 : g.colors > 255 ? 255 : static_cast<uint32_t>(g.colors);
  auto* mc = static_cast<MedianCut*>(VyeAlloc(h, sizeof(MedianCut)));
  auto* hist = static_cast<uint16_t*>(VyeAlloc(h, 65536));
  if (!mc || !hist) {
    VyeFree(h, mc);
    VyeFree(h, hist);
    return VYE_NO_MEMORY;
  }
  const uint64_t pixels = static_cast<uint64_t>(g.rows) * g.cols;
  MedianCutInit(mc, n, hist);
  MedianCutAdd(mc, static_cast<uint32_t>(pixels), bgr);
  uint8_t entries[256 * 3];
  MedianCutPalette(mc, entries);
  VyeFree(h, mc);
  VyeFree(h, hist);
  SnapToCube(entries, n);
  uint32_t words[256];
  pal->count = n;
  for (uint32_t i = 0; i < n; ++i) {
    pal->entries[3 * i] = entries[3 * i + 1];
    pal->entries[3 * i + 1] = entries[3 * i];
    pal->entries[3 * i + 2] = entries[3 * i + 2];
    words[i] = PackColour(entries[3 * i], entries[3 * i + 1], entries[3 * i + 2]);
  }
  const uint32_t cols = g.cols;
  const bool dither = g.dither != 0;
  auto* m = static_cast<MappingState*>(VyeAlloc(h, MappingStateSize(cols, dither)));
  auto* map = static_cast<uint8_t*>(VyeAlloc(h, kInverseMapSize));
  auto* rows = static_cast<uint8_t*>(VyeAlloc(h, 6ull * cols));
  if (!m || !map || !rows) {
    VyeFree(h, m);
    VyeFree(h, map);
    VyeFree(h, rows);
    return VYE_NO_MEMORY;
  }
  SetUpMapping(m, cols, words, n, nullptr, map, kRowKind24, nullptr, 0, static_cast<int32_t>(3 * cols),
               static_cast<int32_t>(cols), dither, false, false);
  for (uint32_t r = 0; r < g.rows; r += 2) {
    const uint32_t k = g.rows - r < 2 ? 1 : 2;
    std::memcpy(rows, bgr + 3ull * r * cols, 3ull * k * cols);
    MapRows(m, rows, k);
    std::memcpy(index + static_cast<size_t>(r) * cols, rows, static_cast<size_t>(k) * cols);
  }
  VyeFree(h, m);
  VyeFree(h, map);
  VyeFree(h, rows);
  return 0;
}

// The palette indices of a true-colour image.
uint32_t MakeIndexImage(VyEHandleRecord* h) {
  GraphicBlock& g = h->gph;
  if (!g.image24) return VyeSetError(h, kG8NoIndexSource);
  const uint64_t pixels = static_cast<uint64_t>(g.rows) * g.cols;
  if (g.indexMade) VyeFree(h, g.index);
  g.index = static_cast<uint8_t*>(VyeAlloc(h, pixels));
  if (!g.index) return VYE_NO_MEMORY;
  g.indexMade = true;
  std::memset(&g.palette, 0, sizeof(g.palette));
  // An image of at most 256 colours keeps them exactly; others get a
  // reduced palette.
  if (ExactPalette(g.image24, pixels, g.index, &g.palette)) return 0;
  std::memset(&g.palette, 0, sizeof(g.palette));
  return ReducedPalette(h, g.image24, g.index, &g.palette);
}

uint8_t QuantiseValue(uint32_t c, uint32_t b) {
  return static_cast<uint8_t>(b == 0 ? 128 : ((c >> (8 - b)) << (8 - b)) + (128u >> b));
}

bool SameQuantised(const GraphicPalette& pal, uint32_t a, uint32_t b) {
  for (uint32_t c = 0; c < 3; ++c)
    if (QuantiseValue(pal.entries[3 * a + c], pal.bits[c]) != QuantiseValue(pal.entries[3 * b + c], pal.bits[c]))
      return false;
  return true;
}

// Gives the transparent entry a colour no other entry has (at the
// palette's precision).
void UniqueTransparentEntry(GraphicPalette* pal, uint32_t t) {
  uint32_t step = 0;
  for (uint32_t guard = 0; guard < 18 * 64; ++guard) {
    bool clash = false;
    for (uint32_t i = 0; i < pal->count && !clash; ++i) clash = i != t && SameQuantised(*pal, i, t);
    if (!clash) return;
    for (;;) {
      const uint32_t u = step / 18 + 1;
      const int8_t* off = kUniqueOffsets[step % 18];
      ++step;
      // Channel order of the entries: green, blue, red; offsets: blue,
      // green, red.
      const int32_t dB = off[0], dG = off[1], dR = off[2];
      int32_t g = pal->entries[3 * t] + ((dG * static_cast<int32_t>(u)) << (8 - pal->bits[0]));
      int32_t b = pal->entries[3 * t + 1] + ((dB * static_cast<int32_t>(u)) << (8 - pal->bits[1]));
      int32_t r = pal->entries[3 * t + 2] + ((dR * static_cast<int32_t>(u)) << (8 - pal->bits[2]));
      if (g < 0 || g > 255 || b < 0 || b > 255 || r < 0 || r > 255) {
        if (step > 18 * 64) return;
        continue;
      }
      pal->entries[3 * t] = static_cast<uint8_t>(g);
      pal->entries[3 * t + 1] = static_cast<uint8_t>(b);
      pal->entries[3 * t + 2] = static_cast<uint8_t>(r);
      break;
    }
  }
}

void PutSegment(uint8_t*& cur, uint32_t type, const uint8_t* payload, uint32_t length) {
  cur += VyePutTag(cur, type, length);
  if (length) std::memcpy(cur, payload, length);
  cur += length;
}

// The preview's size: 0 when no preview is made.
uint32_t PreviewSide(uint32_t side, int32_t factor) {
  if (factor <= 0) return 0;
  const uint32_t n = side / static_cast<uint32_t>(factor);
  if (n > 8) return n;
  if (side < 8) return 0;
  return side / (side / 8);
}

// Codes a plane of index rows with the given header parameters; the
// payloads land in out.
uint32_t CodePlane(VyEHandleRecord* h, const GraphicParams& stated, const uint8_t* index, const GraphicPalette* pal,
                   uint32_t transparent, GraphicPlaneOutput* out) {
  GraphicEncoder engine;
  std::memset(out, 0, sizeof(*out));
  uint32_t st = GraphicEncoderInit(h, &engine, stated, kWindowRows, pal, transparent);
  for (uint32_t r = 0; st == 0 && r < stated.rows; r += kWindowRows) {
    const uint32_t n = stated.rows - r < kWindowRows ? stated.rows - r : kWindowRows;
    st = GraphicMatchRows(&engine, index + static_cast<size_t>(r) * stated.columns, stated.columns, n);
  }
  if (st == 0) st = GraphicWritePlane(h, &engine, pal, out);
  GraphicEncoderFree(h, &engine);
  if (st != 0) GraphicPlaneOutputFree(h, out);
  return st;
}

// The reduced copy shown first: box averages of the image's colours mapped
// to the 3-3-2 cube (mode 1, no palette segment), or, for a transparent
// image, to the image palette (mode 3, the palette sent again with the
// part), a box that holds a transparent pixel staying transparent. Written
// as layer or layer-part segments into *out (allocated here); *length 0
// when no preview is made. transparent: the index or 0xFFFFFFFF; trans:
// the transparency record's four bytes.
uint32_t MakePreview(VyEHandleRecord* h, const GraphicParams& image, const GraphicPalette& pal, uint32_t transparent,
                     const uint8_t trans[4], uint8_t** out, uint32_t* length, uint8_t fill[4]) {
  const bool clear = transparent < pal.count;
  GraphicBlock& g = h->gph;
  *out = nullptr;
  *length = 0;
  const uint32_t mr = g.rows, mc = g.cols;
  if ((mr <= 32 && mc <= 32) || g.splashRows == 0 || g.splashCols == 0) return 0;
  const uint32_t pr = PreviewSide(mr, g.splashRows), pc = PreviewSide(mc, g.splashCols);
  if (pr == 0 || pc == 0) return 0;
  if (static_cast<uint64_t>(mr) * mc / 3 < static_cast<uint64_t>(pr) * pc) return 0;
  if (pr < 8 || pc < 8 || pr > mr || pc > mc) return 31;
  auto* colours = static_cast<uint8_t*>(VyeAlloc(h, 3ull * pr * pc));
  auto* sums = static_cast<uint32_t*>(VyeAlloc(h, 16ull * pc));
  auto* index = static_cast<uint8_t*>(VyeAlloc(h, static_cast<uint64_t>(pr) * pc));
  auto* m = static_cast<MappingState*>(VyeAlloc(h, MappingStateSize(pc, false)));
  auto* boxClear = static_cast<uint8_t*>(VyeAlloc(h, static_cast<uint64_t>(pr) * pc));
  auto* map = clear ? static_cast<uint8_t*>(VyeAlloc(h, kInverseMapSize)) : nullptr;
  if (!colours || !sums || !index || !m || !boxClear || (clear && !map)) {
    VyeFree(h, colours);
    VyeFree(h, sums);
    VyeFree(h, index);
    VyeFree(h, m);
    VyeFree(h, boxClear);
    VyeFree(h, map);
    return 32;
  }
  std::memset(boxClear, 0, static_cast<size_t>(pr) * pc);
  // Box averages: image row y falls into preview row ceil((y + 1) pr / mr) - 1.
  uint32_t previewRow = 0;
  std::memset(sums, 0, 16ull * pc);
  for (uint32_t y = 0; y < mr; ++y) {
    const uint8_t* row = g.index + static_cast<size_t>(y) * mc;
    for (uint32_t x = 0; x < mc; ++x) {
      const uint32_t px = static_cast<uint32_t>((static_cast<uint64_t>(x + 1) * pc + mc - 1) / mc) - 1;
      if (clear && row[x] == transparent) boxClear[static_cast<size_t>(previewRow) * pc + px] = 1;
      const uint8_t* e = pal.entries + 3 * row[x];
      sums[4 * px] += e[1];
      sums[4 * px + 1] += e[0];
      sums[4 * px + 2] += e[2];
      sums[4 * px + 3] += 1;
    }
    const uint32_t next = y + 1 < mr ? static_cast<uint32_t>((static_cast<uint64_t>(y + 2) * pr + mr - 1) / mr) - 1 : pr;
    if (next != previewRow) {
      for (uint32_t x = 0; x < pc; ++x) {
        const uint32_t n = sums[4 * x + 3] ? sums[4 * x + 3] : 1;
        uint8_t* c3 = colours + (static_cast<size_t>(previewRow) * pc + x) * 3;
        if (boxClear[static_cast<size_t>(previewRow) * pc + x]) {
          const uint8_t* e = pal.entries + 3 * transparent;
          c3[0] = e[1];
          c3[1] = e[0];
          c3[2] = e[2];
          continue;
        }
        for (uint32_t c = 0; c < 3; ++c) c3[c] = static_cast<uint8_t>((sums[4 * x + c] + n / 2) / n);
      }
      std::memset(sums, 0, 16ull * pc);
      previewRow = next;
    }
  }
  uint32_t words[256];
  const uint32_t mapCount = pal.count < 255 ? pal.count : 255;
  for (uint32_t i = 0; i < mapCount; ++i)
    words[i] = PackColour(pal.entries[3 * i + 1], pal.entries[3 * i], pal.entries[3 * i + 2]);
  if (clear)
    SetUpMapping(m, pc, words, mapCount, nullptr, map, kRowKind24, nullptr, 0, static_cast<int32_t>(3 * pc),
                 static_cast<int32_t>(pc), false, false, false);
  else
    SetUpMapping(m, pc, nullptr, 0, nullptr, nullptr, kRowKind24, nullptr, 0, static_cast<int32_t>(3 * pc),
                 static_cast<int32_t>(pc), false, false, false);
  for (uint32_t r = 0; r < pr; ++r) {
    uint8_t* row = colours + 3ull * r * pc;
    uint8_t keep[3 * 4096];
    const bool copy = clear && 3ull * pc <= sizeof(keep);
    if (copy) std::memcpy(keep, row, 3ull * pc);
    MapRows(m, row, 1);
    uint8_t* dst = index + static_cast<size_t>(r) * pc;
    std::memcpy(dst, row, pc);
    if (!clear) continue;
    // Transparent boxes take exactly the transparent index, and no other
    // box does (the nearest other entry instead).
    for (uint32_t x = 0; x < pc; ++x) {
      if (boxClear[static_cast<size_t>(r) * pc + x]) {
        dst[x] = static_cast<uint8_t>(transparent);
      } else if (dst[x] == transparent || dst[x] >= pal.count) {
        uint32_t best = transparent == 0 ? 1 : 0, bestD = UINT32_MAX;
        for (uint32_t i = 0; i < pal.count && copy; ++i) {
          if (i == transparent) continue;
          const int32_t db = pal.entries[3 * i + 1] - keep[3 * x], dg = pal.entries[3 * i] - keep[3 * x + 1],
                        dr = pal.entries[3 * i + 2] - keep[3 * x + 2];
          const uint32_t d = static_cast<uint32_t>(db * db + dg * dg + dr * dr);
          if (d < bestD) bestD = d, best = i;
        }
        dst[x] = static_cast<uint8_t>(best);
      }
    }
  }
  VyeFree(h, colours);
  VyeFree(h, sums);
  VyeFree(h, m);
  VyeFree(h, boxClear);
  VyeFree(h, map);
  // The fill colour: the preview's most frequent colour.
  uint64_t freq[256] = {};
  for (uint64_t i = 0; i < static_cast<uint64_t>(pr) * pc; ++i) freq[index[i]]++;
  uint32_t common = 0;
  for (uint32_t i = 1; i < 256; ++i)
    if (freq[i] > freq[common]) common = i;
  if (clear) {
    fill[1] = pal.entries[3 * common + 1];
    fill[2] = pal.entries[3 * common];
    fill[3] = pal.entries[3 * common + 2];
  } else {
    fill[1] = kCubeLevels2[common & 3];
    fill[2] = kCubeLevels3[(common >> 2) & 7];
    fill[3] = kCubeLevels3[common >> 5];
  }
  GraphicParams pp = image;
  pp.flags = clear ? 0x300u | kGphFlagLayer : 0x100u;
  pp.rows = pr;
  pp.columns = pc;
  uint8_t header[12];
  GraphicParams stated;
  uint32_t st = PutGraphicHeader(header, pp) == 0 && ReadGraphicHeader(header, 12, &stated) == 0 ? 0 : 29;
  GraphicPlaneOutput planeOut;
  std::memset(&planeOut, 0, sizeof(planeOut));
  if (st == 0) st = CodePlane(h, stated, index, clear ? &pal : nullptr, clear ? transparent : 0xFFFFFFFFu, &planeOut);
  VyeFree(h, index);
  if (st != 0) return st;
  const uint64_t size = 3 + 12 + 3 + 4 + 3 + planeOut.paletteLength + 3 + planeOut.storedLength +
                        3ull * planeOut.segmentCount + planeOut.dataLength + 1;
  *out = static_cast<uint8_t*>(VyeAlloc(h, size));
  if (!*out) {
    GraphicPlaneOutputFree(h, &planeOut);
    return VYE_NO_MEMORY;
  }
  uint8_t* cur = *out;
  PutSegment(cur, clear ? ZIQ_SEG_PART_HEADER : ZIQ_SEG_LAYER_HEADER, header, 12);
  if (clear) {
    PutSegment(cur, ZIQ_SEG_LAYER_TRANSPARENCY, trans, 4);
    PutSegment(cur, ZIQ_SEG_PART_PALETTE, planeOut.palette, planeOut.paletteLength);
  }
  PutSegment(cur, clear ? ZIQ_SEG_PART_STORED : ZIQ_SEG_LAYER_STORED, planeOut.stored, planeOut.storedLength);
  const uint8_t* d = planeOut.data;
  for (uint32_t k = 0; k < planeOut.segmentCount; ++k) {
    PutSegment(cur, clear ? ZIQ_SEG_PART_DATA : ZIQ_SEG_LAYER_DATA, d, planeOut.segmentLengths[k]);
    d += planeOut.segmentLengths[k];
  }
  PutSegment(cur, ZIQ_SEG_MINIATURE_END, nullptr, 0);
  *length = static_cast<uint32_t>(cur - *out);
  GraphicPlaneOutputFree(h, &planeOut);
  return 0;
}

}  // namespace

VY_STATUS VyeGraphic8Compress(VyEHandleRecord* h) {
  GraphicBlock& g = h->gph;
  if (!h->inputReceived) return VYE_NOT_READY;
  g.rows = h->rows;
  g.cols = h->cols;
  // The coder's rows must fit one data segment's payload.
  if (g.cols > 4096) return VyeSetError(h, VYE_BAD_COLUMNS);
  if (h->bits <= 8) {
    g.index = h->image;
    g.indexMade = false;
    std::memset(&g.palette, 0, sizeof(g.palette));
    std::memcpy(g.palette.entries, h->coderPalette, sizeof(h->coderPalette));
    g.palette.count = h->coderPaletteCount;
  } else {
    uint32_t st = MakeIndexImage(h);
    if (st != 0) return VyeSetError(h, st);
  }
  for (uint32_t c = 0; c < 3; ++c) g.palette.bits[c] = static_cast<uint32_t>(g.quantize[c]);
  if (g.palette.bits[0] > 8 || g.palette.bits[1] > 8 || g.palette.bits[2] > 8) return 29;
  GraphicParams params = g.params;
  params.flags = 0;
  params.rows = g.rows;
  params.columns = g.cols;
  params.tolerance1 = params.tolerance2 = 0;
  params.predictor = 0;
  if (ReadGraphicHeader(nullptr, 0, &params) != 0) return kEngineParamsRefused;
  uint8_t header[12];
  if (PutGraphicHeader(header, params) != 0) return kEngineParamsRefused;
  // The engine works with the values the header states, as the decoder
  // will see them.
  GraphicParams stated;
  if (ReadGraphicHeader(header, 12, &stated) != 0) return kG8EngineRefused;

  GraphicPalette pal = g.palette;
  uint32_t transparent = 0xFFFFFFFFu;
  if (h->transparency) {
    if (h->transparentIndex >= pal.count) return VyeSetError(h, kG8TransparentRange);
    transparent = h->transparentIndex;
    UniqueTransparentEntry(&pal, transparent);
  }
  // The fill colour: the most frequent index (the lowest of equal counts).
  const uint64_t pixels = static_cast<uint64_t>(g.rows) * g.cols;
  uint64_t freq[256] = {};
  for (uint64_t i = 0; i < pixels; ++i) freq[g.index[i]]++;
  uint32_t common = 0;
  for (uint32_t i = 1; i < 256; ++i)
    if (freq[i] > freq[common]) common = i;
  uint8_t fill[4] = {1, pal.entries[3 * common + 1], pal.entries[3 * common], pal.entries[3 * common + 2]};
  for (uint64_t i = 0; i < pixels; ++i)
    if (g.index[i] >= pal.count) return VyeSetError(h, kEnginePaletteRefused);

  // The transparent colour as the transparency record states it (the
  // palette's precision).
  uint8_t trans[4] = {1, 0, 0, 0};
  if (h->transparency) {
    const uint8_t* e = pal.entries + 3 * transparent;
    trans[1] = QuantiseValue(e[1], pal.bits[1]);
    trans[2] = QuantiseValue(e[0], pal.bits[0]);
    trans[3] = QuantiseValue(e[2], pal.bits[2]);
  }
  // The preview (a reduced copy) goes in front of the image.
  uint8_t* preview = nullptr;
  uint32_t previewLength = 0;
  {
    uint32_t pst = MakePreview(h, stated, pal, transparent, trans, &preview, &previewLength, fill);
    if (pst != 0) return VyeSetError(h, pst);
  }
  GraphicPlaneOutput out;
  uint32_t st = CodePlane(h, stated, g.index, &pal, transparent, &out);
  if (st != 0) {
    VyeFree(h, preview);
    return VyeSetError(h, st);
  }
  if (h->transparency) std::memcpy(fill + 1, trans + 1, 3);
  const uint64_t size = 8 + 3 + 12 + 3 + 4 + 3 + out.paletteLength + 3 + 4 + 3 + out.storedLength +
                        3ull * out.segmentCount + out.dataLength + previewLength + 8;
  auto* stream = static_cast<uint8_t*>(VyeAlloc(h, size));
  if (!stream) {
    GraphicPlaneOutputFree(h, &out);
    VyeFree(h, preview);
    return VYE_NO_MEMORY;
  }
  uint8_t* cur = stream;
  VyePutHeader(&cur);
  PutSegment(cur, ZIQ_SEG_GRAPHIC_HEADER, header, 12);
  if (h->transparency) PutSegment(cur, ZIQ_SEG_TRANSPARENCY, trans, 4);
  PutSegment(cur, ZIQ_SEG_GRAPHIC_PALETTE, out.palette, out.paletteLength);
  PutSegment(cur, ZIQ_SEG_LAYER_FILL, fill, 4);
  if (previewLength) {
    std::memcpy(cur, preview, previewLength);
    cur += previewLength;
  }
  VyeFree(h, preview);
  PutSegment(cur, ZIQ_SEG_GRAPHIC_STORED, out.stored, out.storedLength);
  const uint8_t* data = out.data;
  for (uint32_t k = 0; k < out.segmentCount; ++k) {
    PutSegment(cur, ZIQ_SEG_GRAPHIC_DATA, data, out.segmentLengths[k]);
    data += out.segmentLengths[k];
  }
  PutSegment(cur, ZIQ_SEG_FRAME_END, nullptr, 0);
  if (!previewLength) PutSegment(cur, ZIQ_SEG_MINIATURE_END, nullptr, 0);
  PutSegment(cur, ZIQ_SEG_IMAGE_END, nullptr, 0);
  GraphicPlaneOutputFree(h, &out);
  VyeFree(h, h->stream);
  h->stream = stream;
  h->streamSize = static_cast<uint32_t>(cur - stream);
  h->streamReady = true;
  return 0;
}

}  // namespace ziq
