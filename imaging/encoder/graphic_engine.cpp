#include "graphic_engine.h"

#include <algorithm>
#include <cstring>

#include "bit_writer.h"
#include "huffman.h"
#include "huffman_build.h"
#include "lossless_format.h"

namespace ziq {

namespace {

constexpr uint32_t kMaxBack = 8192;
constexpr uint32_t kMaxSegmentPayload = 32766;

uint32_t Quantise(uint32_t c, uint32_t b) { return b == 0 ? 128 : ((c >> (8 - b)) << (8 - b)) + (128u >> b); }

unsigned LengthClassOf(uint32_t x) {
  if (x < 7) return x;
  if (x < 9) return 7;
  if (x < 13) return 8;
  if (x < 21) return 9;
  return 10;
}

unsigned DistanceCodeOf(uint32_t v) {
  if (v < 5) return v;
  unsigned c = 5;
  while (c < 15 && kDistanceBase[c + 1] <= v) ++c;
  return c;
}

// The bits a copy's extras take, and writing them.
void PutCopyExtras(BitWriter& bw, uint32_t x, uint32_t v) {
  const unsigned cls = LengthClassOf(x);
  if (cls >= 7 && cls < 10) {
    bw.Put(x - kLengthBase[cls], kLengthExtra[cls]);
  } else if (cls == 10) {
    unsigned t = 3;
    for (unsigned k = 0; k < 3; ++k)
      if (x < kLongLengthBase[k + 1]) {
        t = k;
        break;
      }
    bw.Put(t, 2);
    bw.Put(x - kLongLengthBase[t], kLongLengthBits[t]);
  }
  const unsigned dc = DistanceCodeOf(v);
  const unsigned db = DistanceExtraBits(dc);
  if (db) bw.Put(v - kDistanceBase[dc], db);
}

uint32_t CopyExtraBits(uint32_t x, uint32_t v) {
  const unsigned cls = LengthClassOf(x);
  uint32_t n = cls >= 7 && cls < 10 ? kLengthExtra[cls] : 0;
  if (cls == 10) {
    unsigned t = 3;
    for (unsigned k = 0; k < 3; ++k)
      if (x < kLongLengthBase[k + 1]) {
        t = k;
        break;
      }
    n = 2 + kLongLengthBits[t];
  }
  return n + DistanceExtraBits(DistanceCodeOf(v));
}

// One channel of a coded palette: coded when that is shorter, else raw.
// values are b-bit numbers; returns whether the channel went raw.
bool PutPaletteChannel(BitWriter& bw, uint32_t channel, const uint32_t* values, uint32_t count, uint32_t bits) {
  auto raw = [&]() {
    for (uint32_t i = 0; i < count; ++i) bw.Put(values[i], bits);
    return true;
  };
  if (count < 8 || bits < 2) return raw();
  // Symbols of the differences.
  uint32_t symbols[256 * 20];
  uint32_t extra[256 * 20];
  uint32_t n = 0;
  for (uint32_t i = 1; i < count; ++i) {
    int32_t d = static_cast<int32_t>(values[i - 1]) - static_cast<int32_t>(values[i]);
    if (channel == 0) {
      while (d > 14) {
        symbols[n] = 15;
        extra[n++] = 0xFFFFFFFFu;
        d -= 15;
      }
      symbols[n] = static_cast<uint32_t>(d);
      extra[n++] = 0xFFFFFFFFu;
    } else if (d < 0 || d > 14) {
      symbols[n] = 15;
      extra[n++] = values[i];
    } else {
      symbols[n] = static_cast<uint32_t>(d);
      extra[n++] = 0xFFFFFFFFu;
    }
  }
  uint32_t weights[16] = {};
  for (uint32_t i = 0; i < n; ++i) weights[symbols[i]]++;
  uint32_t present = 0, only = 0;
  for (uint32_t s = 0; s < 16; ++s)
    if (weights[s]) {
      ++present;
      only = s;
    }
  if (present == 1) weights[only == 0 ? 1 : 0] = 1;
  uint8_t lengths[16] = {};
  BuildHuffmanLengths(weights, 16, lengths);
  uint16_t codes[16] = {};
  AssignCanonicalCodes(lengths, 16, codes);
  // Measure the coded form first.
  const uint64_t startBit = bw.BitCount();
  uint32_t mask = 0;
  uint64_t bitsNeeded = 16 + bits;
  for (uint32_t s = 0; s < 16; ++s)
    if (lengths[s]) {
      mask |= 0x8000u >> s;
      bitsNeeded += 4;
    }
  for (uint32_t i = 0; i < n; ++i) bitsNeeded += lengths[symbols[i]] + (extra[i] != 0xFFFFFFFFu ? bits : 0);
  // The coded form is kept when raw values would take at least as many
  // bytes as it does.
  const uint64_t bytesSpanned = (startBit + bitsNeeded) / 8 - startBit / 8;
  if (static_cast<uint64_t>(count) * bits < 8 * bytesSpanned) return raw();
  bw.Put(mask, 16);
  for (uint32_t s = 0; s < 16; ++s)
    if (lengths[s]) bw.Put(lengths[s] - 1u, 4);
  bw.Put(values[0], bits);
  for (uint32_t i = 0; i < n; ++i) {
    bw.Put(codes[symbols[i]], lengths[symbols[i]]);
    if (extra[i] != 0xFFFFFFFFu) bw.Put(extra[i], bits);
  }
  return false;
}

}  // namespace

uint32_t PackGraphicPalette(const uint8_t* entries, uint32_t count, const uint32_t bits[3], uint8_t* out) {
  if (count == 0 || count > 256 || bits[0] > 8 || bits[1] > 8 || bits[2] > 8) return 0;
  out[0] = static_cast<uint8_t>(count - 1);
  uint8_t flags = 8;
  BitWriter bw(out + 2, 2 + 10 + 3 * 256 * 2 + 64);
  bw.Put(81 * bits[0] + 9 * bits[1] + bits[2], 10);
  uint32_t values[256];
  for (uint32_t ch = 0; ch < 3; ++ch) {
    for (uint32_t i = 0; i < count; ++i) values[i] = bits[ch] == 0 ? 0 : entries[3 * i + ch] >> (8 - bits[ch]);
    // A raw channel's flag must be known before its bits are read, but it
    // sits in byte 1, so it is set after the fact.
    if (PutPaletteChannel(bw, ch, values, count, bits[ch])) flags |= static_cast<uint8_t>(4u >> ch);
  }
  bw.Flush();
  out[1] = flags;
  return static_cast<uint32_t>(2 + bw.bytes);
}

uint32_t GraphicEncoderInit(VyEHandleRecord* h, GraphicEncoder* e, const GraphicParams& params,
                            uint32_t windowRows, const GraphicPalette* palette, uint32_t transparent) {
  std::memset(e, 0, sizeof(*e));
  GraphicParams p = params;
  if (ReadGraphicHeader(nullptr, 0, &p) != 0 || windowRows == 0) return kEngineParamsRefused;
  e->params = p;
  e->stride = p.stride;
  e->history = std::max<uint32_t>(p.search, 5 * p.stride + 8);
  e->windowRows = windowRows;
  e->windowSize = e->history + windowRows * p.stride;
  e->window = static_cast<uint8_t*>(VyeAlloc(h, e->windowSize + 16ull));
  e->scratch = static_cast<uint8_t*>(VyeAlloc(h, p.stride + 16ull));
  const uint64_t pixels = static_cast<uint64_t>(p.rows) * p.stride;
  e->tokenCapacity = pixels + p.rows + 16;
  e->tokens = static_cast<uint32_t*>(VyeAlloc(h, e->tokenCapacity * 4));
  if (!e->window || !e->scratch || !e->tokens) return VYE_NO_MEMORY;
  std::memset(e->window, 0, e->windowSize + 16ull);
  // Adaptive filtering (predictor 1) is written by no coder of this
  // library; fixed filters are.
  if (p.predictor == 1) return kEngineParamsRefused;
  if (p.predictor != 0) {
    e->above = static_cast<uint8_t*>(VyeAlloc(h, p.stride + 16ull));
    e->recon = static_cast<uint8_t*>(VyeAlloc(h, p.stride + 16ull));
    e->source = static_cast<uint8_t*>(VyeAlloc(h, p.stride + 16ull));
    if (!e->above || !e->recon || !e->source) return VYE_NO_MEMORY;
    std::memset(e->above, 0, p.stride + 16ull);
  }
  e->pos = e->history;
  e->planeStart = e->history;
  if (p.paletteSource != 0) {
    e->hasPalette = true;
    if (p.paletteSource == 2) {
      if (!palette || palette->count == 0 || palette->count > 256) return kEnginePaletteRefused;
      e->paletteCount = palette->count;
      for (uint32_t i = 0; i < palette->count; ++i)
        for (uint32_t c = 0; c < 3; ++c)
          e->palette[3 * i + c] = static_cast<uint8_t>(Quantise(palette->entries[3 * i + c], palette->bits[c]));
    } else {
      uint8_t bgrx[1024];
      uint32_t count = 0;
      ExpandGraphicPalette(bgrx, &count, p, nullptr, nullptr);
      e->paletteCount = count;
      for (uint32_t i = 0; i < count; ++i) {
        e->palette[3 * i] = bgrx[4 * i + 1];
        e->palette[3 * i + 1] = bgrx[4 * i];
        e->palette[3 * i + 2] = bgrx[4 * i + 2];
      }
    }
    e->distance = static_cast<uint32_t*>(VyeAlloc(h, 256ull * 256 * 4));
    if (!e->distance) return VYE_NO_MEMORY;
    for (uint32_t i = 0; i < 256; ++i)
      for (uint32_t j = 0; j < 256; ++j) {
        const int32_t dg = e->palette[3 * i] - e->palette[3 * j];
        const int32_t db = e->palette[3 * i + 1] - e->palette[3 * j + 1];
        const int32_t dr = e->palette[3 * i + 2] - e->palette[3 * j + 2];
        e->distance[i * 256 + j] = p.weightG * dg * dg + p.weightB * db * db + p.weightR * dr * dr;
      }
    if (transparent < 256)
      for (uint32_t j = 0; j < 256; ++j) {
        const uint32_t d = j == transparent ? 0 : 65536;
        e->distance[transparent * 256 + j] = d;
        e->distance[j * 256 + transparent] = d;
      }
  }
  return 0;
}

void GraphicEncoderFree(VyEHandleRecord* h, GraphicEncoder* e) {
  VyeFree(h, e->window);
  VyeFree(h, e->scratch);
  VyeFree(h, e->tokens);
  VyeFree(h, e->distance);
  VyeFree(h, e->above);
  VyeFree(h, e->recon);
  VyeFree(h, e->source);
  e->above = e->recon = e->source = nullptr;
  e->window = e->scratch = nullptr;
  e->tokens = nullptr;
  e->distance = nullptr;
}

void GraphicTestPredictor(GraphicEncoder* e, GraphicParams* params, const uint8_t* rows, uint32_t rowStep,
                          uint32_t rowCount) {
  if (rowCount == 0 || e->rowsDone != 0 || e->params.predictor == 0) return;
  const uint32_t s = e->stride;
  const uint32_t step = GraphicMode(e->params) == 5 ? 3 : 1;
  uint64_t hist[9] = {};
  for (uint32_t r = 0; r < rowCount; ++r) {
    const uint8_t* row = rows + static_cast<size_t>(r) * rowStep;
    for (uint32_t x = step; x < s; ++x) {
      const uint32_t d = row[x] > row[x - step] ? row[x] - row[x - step] : row[x - step] - row[x];
      if (d <= 8) hist[d]++;
    }
  }
  for (uint32_t d = 1; d <= 8; ++d)
    if (hist[d] >= 2 * hist[d - 1] + hist[d - 1] / 2) {
      e->params.predictor = 0;
      params->predictor = 0;
      return;
    }
}

namespace {

// The representative of a literal and the run that repeats it (n bytes,
// the literal first, the run's pixels as they stand in the source): with a
// palette the byte whose entry lies nearest (weighted) to the mean colour
// of their entries, else the byte nearest to their mean value; the first of
// equal candidates wins. Taken only among bytes that keep every one of the
// n pixels within the tolerance, so the run never moves a pixel further
// from its source than the tolerance allows; the literal itself always
// qualifies, since the run was matched against it.
uint8_t Representative(const GraphicEncoder* e, const uint8_t* b, uint32_t n) {
  const GraphicParams& p = e->params;
  auto within = [&](uint8_t c) {
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t diff = e->hasPalette ? e->distance[c * 256u + b[k]] : (c > b[k] ? c - b[k] : b[k] - c);
      if (diff >= p.tolerance0) return false;
    }
    return true;
  };
  uint8_t best = b[0];
  uint64_t bestScore = UINT64_MAX;
  if (e->hasPalette) {
    uint32_t sum[3] = {};
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t c = 0; c < 3; ++c) sum[c] += e->palette[3 * b[k] + c];
    uint32_t mean[3];
    for (uint32_t c = 0; c < 3; ++c) mean[c] = std::min<uint32_t>((sum[c] + n / 2) / n, 255);
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* c = e->palette + 3 * b[k];
      const int64_t dg = c[0] - static_cast<int64_t>(mean[0]), db = c[1] - static_cast<int64_t>(mean[1]),
                    dr = c[2] - static_cast<int64_t>(mean[2]);
      const uint64_t score = static_cast<uint64_t>(p.weightG * dg * dg + p.weightB * db * db + p.weightR * dr * dr);
      if (score < bestScore && within(b[k])) {
        bestScore = score;
        best = b[k];
      }
    }
    return best;
  }
  uint32_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) sum += b[k];
  const uint32_t mean = std::min<uint32_t>((sum + n / 2) / n, 255);
  for (uint32_t k = 0; k < n; ++k) {
    const uint64_t score = b[k] > mean ? b[k] - mean : mean - b[k];
    if (score < bestScore && within(b[k])) {
      bestScore = score;
      best = b[k];
    }
  }
  return best;
}

// The value a fixed filter predicts for byte x of a row: the byte above
// for the first pixel and for filter 2, the byte to the left for filter 3,
// their rounded-up mean for filter 4.
inline uint32_t Predict(uint32_t filter, uint32_t x, uint32_t pixelBytes, uint32_t left, uint32_t above) {
  if (x < pixelBytes || filter == 2) return above;
  if (filter == 3) return left;
  return (left + above + 1) >> 1;
}

// Codes one row with a fixed filter: the window receives the residuals
// that the decoder will hold, and every copy is judged by the pixels it
// reconstructs, so that each pixel stays within the tolerance of the
// source.
void MatchPredictedRow(GraphicEncoder* e, uint8_t* row, int64_t earliest) {
  const GraphicParams& p = e->params;
  const uint32_t s = e->stride;
  const uint32_t t0 = p.tolerance0;
  const uint32_t l0 = p.minLength;
  const uint32_t pb = GraphicMode(p) == 5 ? 3 : 1;
  const uint32_t filter = e->rowsDone == 0 ? 3 : p.predictor;
  const uint8_t* src = e->source;
  const uint8_t* above = e->above;
  uint8_t* rec = e->recon;
  uint8_t* trial = e->scratch;
  uint32_t x = 0;
  while (x < s) {
    const uint32_t cur = e->pos + x;
    const uint32_t limit = std::min(s - x, p.maxLength);
    const uint32_t avail = static_cast<uint32_t>(std::min<int64_t>(cur - earliest, kMaxBack));
    uint32_t bestLen = l0, bestV = 0;
    uint64_t bestErr = UINT64_MAX;
    bool found = false;
    if (t0 != 0 && limit >= 2 && limit >= l0 && avail > 0) {
      const uint32_t searches = std::min<uint32_t>(p.search, kMaxBack);
      for (uint32_t i = 1; i <= searches; ++i) {
        const uint32_t v = i - 1;
        const uint32_t d = CandidateDistance(e->list, v);
        if (d > avail || d == 0) {
          if (v >= 65) break;
          continue;
        }
        uint32_t len = 0;
        uint64_t err = 0;
        for (; len < limit; ++len) {
          // The residual the copy would put here (an overlapping copy
          // repeats its own first bytes).
          const uint8_t val = len < d ? e->window[cur + len - d] : row[x + len - d];
          const uint32_t k = x + len;
          const uint32_t left = k >= pb ? (len >= pb ? trial[len - pb] : rec[k - pb]) : 0;
          const uint8_t r = static_cast<uint8_t>(Predict(filter, k, pb, left, above[k]) + val);
          const uint32_t diff = r > src[k] ? r - src[k] : src[k] - r;
          if (diff >= t0) break;
          err += diff;
          trial[len] = r;
          row[k] = val;
        }
        if (len == 2 && i > p.shortSearch) continue;
        if (len < l0) continue;
        if (len > bestLen || (len == bestLen && err < bestErr)) {
          bestLen = len;
          bestErr = err;
          bestV = v;
          found = true;
          if (len == limit && err == 0) break;
        }
      }
    }
    if (!found) {
      const uint32_t left = x >= pb ? rec[x - pb] : 0;
      const uint8_t res = static_cast<uint8_t>(src[x] - Predict(filter, x, pb, left, above[x]));
      row[x] = res;
      rec[x] = src[x];
      e->tokens[e->tokenCount++] = res;
      ++x;
      continue;
    }
    const uint32_t d = CandidateDistance(e->list, bestV);
    for (uint32_t k = 0; k < bestLen; ++k) {
      const uint32_t at = x + k;
      row[at] = e->window[cur + k - d];
      const uint32_t left = at >= pb ? rec[at - pb] : 0;
      rec[at] = static_cast<uint8_t>(Predict(filter, at, pb, left, above[at]) + row[at]);
    }
    e->tokens[e->tokenCount++] = kTokenCopy | bestV | (bestLen - l0) << 13;
    x += bestLen;
  }
  std::memcpy(e->above, rec, s);
}

}  // namespace

uint32_t GraphicMatchRows(GraphicEncoder* e, const uint8_t* rows, uint32_t rowStep, uint32_t rowCount) {
  const GraphicParams& p = e->params;
  const uint32_t s = e->stride;
  const uint32_t t0 = p.tolerance0;
  const uint32_t l0 = p.minLength;
  for (uint32_t r = 0; r < rowCount; ++r) {
    if (e->pos + s > e->windowSize) {
      const uint32_t shift = e->pos - e->history;
      std::memmove(e->window, e->window + shift, e->history);
      e->pos = e->history;
      e->planeStart -= shift;
    }
    uint8_t* row = e->window + e->pos;
    if (e->rowsDone < 6) BuildCandidateList(&e->list, s, e->rowsDone, 0);
    const int64_t earliest = std::max<int64_t>(e->planeStart, static_cast<int64_t>(e->pos) - e->history);
    if (p.predictor != 0) {
      std::memcpy(e->source, rows + static_cast<size_t>(r) * rowStep, s);
      MatchPredictedRow(e, row, earliest);
      e->tokens[e->tokenCount++] = kTokenRowEnd;
      e->pos += s;
      ++e->rowsDone;
      continue;
    }
    std::memcpy(row, rows + static_cast<size_t>(r) * rowStep, s);
    uint32_t x = 0;
    bool lastLiteral = false;
    while (x < s) {
      const uint32_t cur = e->pos + x;
      const uint32_t limit = std::min(s - x, p.maxLength);
      const uint32_t avail = static_cast<uint32_t>(std::min<int64_t>(cur - earliest, kMaxBack));
      uint32_t bestLen = l0, bestV = 0;
      uint64_t bestErr = UINT64_MAX;
      bool found = false;
      if (t0 != 0 && limit >= 2 && limit >= l0 && avail > 0) {
        const uint32_t searches = std::min<uint32_t>(p.search, kMaxBack);
        for (uint32_t i = 1; i <= searches; ++i) {
          const uint32_t v = i - 1;
          const uint32_t d = CandidateDistance(e->list, v);
          if (d > avail || d == 0) {
            if (v >= 65) break;
            continue;
          }
          uint32_t len = 0;
          uint64_t err = 0;
          for (; len < limit; ++len) {
            const uint8_t val = len < d ? e->window[cur + len - d] : e->scratch[len - d];
            const uint8_t pix = row[x + len];
            uint32_t diff;
            if (e->hasPalette) {
              diff = e->distance[val * 256u + pix];
              if (diff >= t0) break;
            } else {
              diff = val > pix ? val - pix : pix - val;
              if (diff >= t0) break;
            }
            err += diff;
            e->scratch[len] = val;
          }
          if (len == 2 && i > p.shortSearch) continue;
          if (len < l0) continue;
          if (len > bestLen || (len == bestLen && err < bestErr)) {
            bestLen = len;
            bestErr = err;
            bestV = v;
            found = true;
            if (len == limit && err == 0) break;
          }
        }
      }
      if (!found) {
        e->tokens[e->tokenCount++] = row[x];
        ++x;
        lastLiteral = true;
        continue;
      }
      const uint32_t d = CandidateDistance(e->list, bestV);
      // A run that repeats the literal before it, within the tolerance but
      // not exactly: that literal becomes the run's representative.
      if (d == 1 && lastLiteral && x > 0 && bestErr > 0) {
        const uint8_t r = Representative(e, row + x - 1, bestLen + 1);
        row[x - 1] = r;
        e->tokens[e->tokenCount - 1] = r;
      }
      lastLiteral = false;
      for (uint32_t k = 0; k < bestLen; ++k) row[x + k] = e->window[cur + k - d];
      e->tokens[e->tokenCount++] = kTokenCopy | bestV | (bestLen - l0) << 13;
      x += bestLen;
    }
    e->tokens[e->tokenCount++] = kTokenRowEnd;
    e->pos += s;
    ++e->rowsDone;
  }
  return 0;
}

uint32_t GraphicWritePlane(VyEHandleRecord* h, GraphicEncoder* e, const GraphicPalette* palette,
                           GraphicPlaneOutput* out) {
  std::memset(out, 0, sizeof(*out));
  const GraphicParams& p = e->params;
  uint32_t counts[11];
  GraphicDistanceCounts(p, counts);
  // Literal indices: the used palette entries, sorted, for a coded palette.
  uint32_t newIndex[256];
  for (uint32_t i = 0; i < 256; ++i) newIndex[i] = i;
  uint32_t literals = 256;
  if (p.paletteSource == 2) {
    bool used[256] = {};
    for (uint64_t t = 0; t < e->tokenCount; ++t)
      if (!(e->tokens[t] & kTokenCopy)) used[e->tokens[t] & 0xFF] = true;
    uint8_t kept[256 * 3];
    uint32_t nKept = 0;
    for (uint32_t i = 0; i < 256; ++i) {
      if (!used[i]) continue;
      if (i >= palette->count) return kEnginePaletteRefused;
      const uint8_t* c = e->palette + 3 * i;
      bool dup = false;
      for (uint32_t k = 0; k < nKept && !dup; ++k) dup = std::memcmp(kept + 3 * k, c, 3) == 0;
      if (dup) continue;
      std::memcpy(kept + 3 * nKept, c, 3);
      ++nKept;
    }
    // A code needs two literals: a palette of one colour gets a second
    // entry of another colour that no pixel uses.
    if (nKept == 1) {
      std::memcpy(kept + 3, kept, 3);
      kept[3] = static_cast<uint8_t>(Quantise(kept[0] >= 128 ? 0 : 255, palette->bits[0]));
      nKept = 2;
    }
    uint32_t order[256];
    for (uint32_t k = 0; k < nKept; ++k) order[k] = k;
    std::stable_sort(order, order + nKept, [&](uint32_t a, uint32_t b) {
      for (uint32_t c = 0; c < 3; ++c)
        if (kept[3 * a + c] != kept[3 * b + c]) return kept[3 * a + c] > kept[3 * b + c];
      return false;
    });
    uint8_t sorted[256 * 3];
    for (uint32_t k = 0; k < nKept; ++k) std::memcpy(sorted + 3 * k, kept + 3 * order[k], 3);
    for (uint32_t i = 0; i < 256; ++i) {
      if (!used[i]) continue;
      for (uint32_t k = 0; k < nKept; ++k)
        if (std::memcmp(sorted + 3 * k, e->palette + 3 * i, 3) == 0) {
          newIndex[i] = k;
          break;
        }
    }
    literals = nKept;
    out->palette = static_cast<uint8_t*>(VyeAlloc(h, 2 + 2 + 3 * 256 * 2 + 128));
    if (!out->palette) return VYE_NO_MEMORY;
    out->paletteLength = PackGraphicPalette(sorted, nKept, palette->bits, out->palette);
    if (out->paletteLength == 0) return kEnginePaletteRefused;
  }
  // Counts, the mask of the five most used near candidates and the remap.
  uint64_t near[11][24] = {};
  for (uint64_t t = 0; t < e->tokenCount; ++t) {
    const uint32_t tok = e->tokens[t];
    if (tok == kTokenRowEnd || !(tok & kTokenCopy)) continue;
    const uint32_t v = tok & 0x1FFF;
    if (v < 24) near[LengthClassOf((tok >> 13) & 0xFFFF)][v]++;
  }
  uint64_t sums[24] = {};
  for (uint32_t c = 0; c < 11; ++c)
    for (uint32_t v = 0; v < 24; ++v) sums[v] += near[c][v];
  uint32_t mask = 0, lastBit = 0;
  for (uint32_t pick = 0; pick < 5; ++pick) {
    int32_t best = -1;
    for (uint32_t v = 0; v < 24; ++v) {
      if (mask & (0x80000000u >> v)) continue;
      if (best < 0 || sums[v] > sums[best]) best = static_cast<int32_t>(v);
    }
    mask |= 0x80000000u >> best;
    lastBit = std::max(lastBit, static_cast<uint32_t>(best));
  }
  uint32_t remap[24];
  {
    uint32_t k = 0;
    for (uint32_t v = 0; v < 24; ++v)
      if (mask & (0x80000000u >> v)) remap[v] = k++;
    for (uint32_t v = 0; v < 24; ++v)
      if (!(mask & (0x80000000u >> v))) remap[v] = k++;
  }
  auto symbolOf = [&](uint32_t tok, uint32_t* vOut, uint32_t* xOut) {
    const uint32_t v0 = tok & 0x1FFF;
    const uint32_t x = (tok >> 13) & 0xFFFF;
    const uint32_t v = v0 < 24 ? remap[v0] : v0;
    *vOut = v;
    *xOut = x;
    return 256 + 16 * LengthClassOf(x) + DistanceCodeOf(v);
  };
  uint32_t weights[kLosslessAlphabet] = {};
  for (uint64_t t = 0; t < e->tokenCount; ++t) {
    const uint32_t tok = e->tokens[t];
    if (tok == kTokenRowEnd) continue;
    if (!(tok & kTokenCopy)) {
      weights[newIndex[tok & 0xFF]]++;
      continue;
    }
    uint32_t v, x;
    const uint32_t sym = symbolOf(tok, &v, &x);
    const uint32_t cls = (sym - 256) >> 4, dc = (sym - 256) & 15;
    if (dc >= counts[cls]) return kEngineCodeFailed;
    weights[sym]++;
  }
  uint32_t present = 0, only = 0;
  for (uint32_t s = 0; s < kLosslessAlphabet; ++s)
    if (weights[s]) {
      ++present;
      only = s;
    }
  if (present == 0) return kEngineCodeFailed;
  if (present == 1) weights[only == 0 ? 1 : 0] = 1;
  uint8_t lengths[kLosslessAlphabet] = {};
  BuildHuffmanLengths(weights, kLosslessAlphabet, lengths);
  uint8_t sent[kLosslessAlphabet];
  uint32_t nSent = 0;
  for (uint32_t i = 0; i < literals; ++i) sent[nSent++] = lengths[i];
  for (uint32_t i = literals; i < 256; ++i)
    if (lengths[i]) return kEngineCodeFailed;
  for (uint32_t c = 0; c < 11; ++c)
    for (uint32_t k = 0; k < 16; ++k) {
      if (k < counts[c])
        sent[nSent++] = lengths[256 + 16 * c + k];
      else if (lengths[256 + 16 * c + k])
        return kEngineCodeFailed;
    }
  uint16_t codes[kLosslessAlphabet] = {};
  AssignCanonicalCodes(lengths, kLosslessAlphabet, codes);
  // The stored block: mask bytes, a zero bit, the code lengths.
  const uint32_t maskBytes = lastBit / 8 + 1;
  out->stored = static_cast<uint8_t*>(VyeAlloc(h, 3 + 2048));
  if (!out->stored) return VYE_NO_MEMORY;
  for (uint32_t k = 0; k < maskBytes; ++k) out->stored[k] = static_cast<uint8_t>(mask >> (24 - 8 * k));
  {
    BitWriter bw(out->stored + maskBytes, 2048);
    bw.Put(0, 1);
    WriteCodeLengths(bw, sent, nSent);
    bw.Flush();
    if (bw.overflow) return kEngineCodeFailed;
    out->storedLength = static_cast<uint32_t>(maskBytes + bw.bytes);
  }
  // Bits of each row, then segments of up to the chunk rows that stay
  // within the largest payload.
  const uint32_t rows = p.rows;
  uint64_t* rowBits = static_cast<uint64_t*>(VyeAlloc(h, 8ull * rows + 8));
  out->segmentLengths = static_cast<uint32_t*>(VyeAlloc(h, 4ull * rows + 4));
  uint32_t* segRows = static_cast<uint32_t*>(VyeAlloc(h, 4ull * rows + 4));
  if (!rowBits || !out->segmentLengths || !segRows) {
    VyeFree(h, rowBits);
    VyeFree(h, segRows);
    return VYE_NO_MEMORY;
  }
  {
    uint32_t r = 0;
    uint64_t bits = 0;
    for (uint64_t t = 0; t < e->tokenCount && r < rows; ++t) {
      const uint32_t tok = e->tokens[t];
      if (tok == kTokenRowEnd) {
        rowBits[r++] = bits;
        bits = 0;
      } else if (!(tok & kTokenCopy)) {
        bits += lengths[newIndex[tok & 0xFF]];
      } else {
        uint32_t v, x;
        bits += lengths[symbolOf(tok, &v, &x)] + CopyExtraBits(x, v);
      }
    }
  }
  uint64_t total = 0;
  uint32_t segs = 0;
  for (uint32_t r = 0; r < rows;) {
    uint64_t bits = 0;
    uint32_t n = 0;
    const uint32_t most = e->segmentRows != 0 && e->segmentRows < p.chunkRows ? e->segmentRows : p.chunkRows;
    while (r + n < rows && n < most && 1 + (bits + rowBits[r + n] + 7) / 8 <= kMaxSegmentPayload) {
      bits += rowBits[r + n];
      ++n;
    }
    if (n == 0) {
      VyeFree(h, rowBits);
      VyeFree(h, segRows);
      return kEngineBadRowCount;
    }
    segRows[segs] = n;
    out->segmentLengths[segs++] = static_cast<uint32_t>(1 + (bits + 7) / 8);
    total += 1 + (bits + 7) / 8;
    r += n;
  }
  out->segmentCount = segs;
  out->data = static_cast<uint8_t*>(VyeAlloc(h, total + 16));
  if (!out->data) {
    VyeFree(h, rowBits);
    VyeFree(h, segRows);
    return VYE_NO_MEMORY;
  }
  uint64_t t = 0;
  uint8_t* dst = out->data;
  for (uint32_t sg = 0; sg < segs; ++sg) {
    const uint64_t want = out->segmentLengths[sg];
    const uint32_t n = segRows[sg];
    dst[0] = static_cast<uint8_t>(n - 1);
    BitWriter bw(dst + 1, want - 1);
    for (uint32_t k = 0; k < n; ++k) {
      for (;;) {
        const uint32_t tok = e->tokens[t++];
        if (tok == kTokenRowEnd) break;
        if (!(tok & kTokenCopy)) {
          const uint32_t li = newIndex[tok & 0xFF];
          bw.Put(codes[li], lengths[li]);
          continue;
        }
        uint32_t v, x;
        const uint32_t sym = symbolOf(tok, &v, &x);
        bw.Put(codes[sym], lengths[sym]);
        PutCopyExtras(bw, x, v);
      }
    }
    bw.Flush();
    dst += want;
  }
  out->dataLength = static_cast<uint32_t>(total);
  VyeFree(h, rowBits);
  VyeFree(h, segRows);
  return 0;
}

void GraphicPlaneOutputFree(VyEHandleRecord* h, GraphicPlaneOutput* out) {
  VyeFree(h, out->palette);
  VyeFree(h, out->stored);
  VyeFree(h, out->data);
  VyeFree(h, out->segmentLengths);
  std::memset(out, 0, sizeof(*out));
}

}  // namespace ziq
