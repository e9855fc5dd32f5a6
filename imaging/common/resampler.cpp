#include "resampler.h"

#include <cstring>

namespace ziq {

void ComputeRegionSize(RegionRequest* r, uint32_t workingBits, bool dither, uint32_t W, uint32_t H) {
  uint64_t rows = H, cols = W;
  const uint64_t RQ = r->rows, CQ = r->columns, SZ = r->size;
  if (W == 0 || H == 0) {
    r->outRows = r->outColumns = 8;
    return;
  }
  if ((r->flags & kRegionColumns) && (r->flags & kRegionRows)) {
    rows = RQ;
    cols = CQ;
  } else if (r->flags & kRegionFit) {
    if (RQ * 10000 / H > CQ * 10000 / W) {
      cols = CQ;
      rows = (W / 2 + H * CQ) / W;
    } else {
      rows = RQ;
      cols = (W * RQ + H / 2) / H;
    }
  } else if (r->flags & kRegionLargerSide) {
    uint64_t M = W > H ? W : H;
    rows = (H * SZ + M / 2) / M;
    cols = (W * SZ + M / 2) / M;
  } else if (r->flags & kRegionColumns) {
    cols = CQ;
    rows = (W / 2 + H * CQ) / W;
  } else if (r->flags & kRegionRows) {
    rows = RQ;
    cols = (W * RQ + H / 2) / H;
  }
  if ((cols & 1) && (workingBits == 4 || (workingBits == 8 && !dither))) cols = cols < 4 ? cols + 1 : cols - 1;
  if (rows < 8) rows = 8;
  if (cols < 8) cols = 8;
  r->outRows = static_cast<uint32_t>(rows > 0xFFFFFFFFu ? 0xFFFFFFFFu : rows);
  r->outColumns = static_cast<uint32_t>(cols > 0xFFFFFFFFu ? 0xFFFFFFFFu : cols);
}

namespace {

inline uint8_t Sharpen(const uint8_t* src, uint32_t n, uint32_t step, uint32_t i) {
  auto at = [&](int64_t k) -> int32_t {
    if (k < 0) k = 0;
    if (k >= static_cast<int64_t>(n)) k = n - 1;
    return src[k * step];
  };
  int64_t x = i;
  int32_t v = (24 * at(x) - 5 * (at(x - 1) + at(x + 1)) + (at(x - 2) + at(x + 2)) + 8) >> 4;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

void ScaleSamples(const uint8_t* src, uint32_t n, uint32_t srcStep, uint8_t* dst, uint32_t N, uint32_t dstStep,
                  uint32_t mode) {
  if (n == 0 || N == 0) return;
  if (N == n) {
    // Each target sample is its one source sample.
    if (srcStep == 1 && dstStep == 1) {
      std::memcpy(dst, src, n);
      return;
    }
    for (uint32_t t = 0; t < N; ++t) dst[static_cast<size_t>(t) * dstStep] = src[static_cast<size_t>(t) * srcStep];
    return;
  }
  if (N <= n) {
    int64_t acc = -static_cast<int64_t>(N);
    uint32_t s = 0;
    for (uint32_t t = 0; t < N; ++t) {
      acc += n;
      uint32_t sum = 0, count = 0;
      do {
        sum += src[static_cast<size_t>(s) * srcStep];
        ++s;
        ++count;
        acc -= N;
      } while (acc >= 0 && s < n);
      dst[static_cast<size_t>(t) * dstStep] = static_cast<uint8_t>((sum + count / 2) / count);
    }
    return;
  }
  if (mode & kScaleRepeatSamples) {
    for (uint32_t t = 0; t < N; ++t) dst[static_cast<size_t>(t) * dstStep] = src[static_cast<size_t>(t % n) * srcStep];
    return;
  }
  const uint32_t d = N / n;
  const int64_t r = static_cast<int64_t>(n) * d - N;
  const uint32_t e = (mode & kScaleFirstSampleWhole) ? d - 1 : d / 2;
  int64_t acc = 0;
  uint32_t out = 0;
  int32_t last = -1;
  auto put = [&](uint32_t v) {
    if (out < N) dst[static_cast<size_t>(out++) * dstStep] = static_cast<uint8_t>(v);
  };
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t k = i == 0 ? d - e : d;
    acc += r;
    if (acc < 0) {
      ++k;
      acc += n;
    }
    uint32_t t = (mode & kScaleSharpenSamples) ? Sharpen(src, n, srcStep, i) : src[static_cast<size_t>(i) * srcStep];
    if (last >= 0 && static_cast<int32_t>(t) != last && k > 1) {
      int32_t step = ((static_cast<int32_t>(t) - last) * 128 / static_cast<int32_t>(k)) * 2;
      for (uint32_t j = 1; j < k; ++j) put(static_cast<uint32_t>((last * 256 + 128 + static_cast<int32_t>(j) * step) >> 8));
    } else {
      for (uint32_t j = 1; j < k; ++j) put(t);
    }
    if (k > 0) put(t);
    last = static_cast<int32_t>(t);
  }
  for (uint32_t j = 0; j < e; ++j) put(static_cast<uint32_t>(last));
}

uint32_t RowScalerInit(RowScaler* s, uint32_t srcCount, uint32_t srcWidth, uint32_t dstCount, uint32_t dstWidth,
                       uint32_t mode, const Allocator& a) {
  std::memset(s, 0, sizeof(*s));
  if (srcCount == 0 || srcWidth == 0 || dstCount == 0 || dstWidth == 0) return 0x4356;
  if (dstCount > 128ull * srcCount || dstWidth > 128ull * srcWidth) return 0x4356;
  s->srcCount = srcCount;
  s->srcWidth = srcWidth;
  s->dstCount = dstCount;
  s->dstWidth = dstWidth;
  s->mode = mode;
  s->prev = static_cast<uint8_t*>(a.Alloc(dstWidth));
  s->cur = static_cast<uint8_t*>(a.Alloc(dstWidth));
  if (srcCount > dstCount) s->sums = static_cast<uint32_t*>(a.Alloc(4ull * dstWidth));
  if (srcCount < dstCount && (mode & kScaleRepeatRows)) {
    uint32_t keep = dstCount - srcCount < srcCount ? dstCount - srcCount : srcCount;
    s->kept = ChunkedArrayCreate(keep, dstWidth, a);
    if (!s->kept) {
      RowScalerFree(s, a);
      return 0x2352;
    }
  }
  const bool sharpen = srcCount < dstCount && (mode & kScaleSharpenRows) && !(mode & kScaleRepeatRows);
  if (sharpen) s->window = static_cast<uint8_t*>(a.Alloc(5ull * dstWidth));
  if (!s->prev || !s->cur || (srcCount > dstCount && !s->sums) || (sharpen && !s->window)) {
    RowScalerFree(s, a);
    return 0x2352;
  }
  return 0;
}

namespace {

// Starts the interval of one source row (now in cur) when enlarging.
void StartEnlargeInterval(RowScaler* s, bool isFirst) {
  const uint32_t S = s->srcCount, T = s->dstCount;
  s->intervalPos = 0;
  s->acc -= T;
  uint32_t k = 0;
  while (s->acc < 0) {
    s->acc += S;
    ++k;
  }
  if (isFirst) {
    uint32_t m = (s->mode & kScaleFirstRowWhole) ? k - 1 : k / 2;
    s->pendingNow = s->intervalLength = k - m;
    s->tailRows = m;
    s->ramp = false;
  } else {
    s->pendingNow = s->intervalLength = k;
    s->ramp = k > 1;
  }
}

// Whether the next sharpened row has all the source rows it reaches.
bool SharpenedRowDue(const RowScaler* s) {
  if (!s->window || s->sharpenNext >= s->srcTaken) return false;
  return s->sharpenNext + 2 < s->srcTaken || s->srcTaken == s->srcCount;
}

// Filters the next source row with its four neighbours (rows beyond the
// ends repeat the first and the last) and starts its interval.
void StartSharpenedRow(RowScaler* s) {
  const uint32_t i = s->sharpenNext++;
  const uint32_t w = s->dstWidth;
  auto rowAt = [&](int64_t j) -> const uint8_t* {
    if (j < 0) j = 0;
    if (j >= static_cast<int64_t>(s->srcCount)) j = s->srcCount - 1;
    return s->window + static_cast<size_t>(j % 5) * w;
  };
  const uint8_t *p2 = rowAt(static_cast<int64_t>(i) - 2), *p1 = rowAt(static_cast<int64_t>(i) - 1), *v = rowAt(i),
                *q1 = rowAt(i + 1ll), *q2 = rowAt(i + 2ll);
  std::memcpy(s->prev, s->cur, w);
  for (uint32_t x = 0; x < w; ++x) {
    int32_t t = (24 * v[x] - 5 * (p1[x] + q1[x]) + (p2[x] + q2[x]) + 8) >> 4;
    s->cur[x] = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
  }
  StartEnlargeInterval(s, i == 0);
}

}  // namespace

uint32_t RowScalerPending(const RowScaler* s) {
  if (s->pendingNow > 0) return s->pendingNow;
  if (SharpenedRowDue(s)) return 1;
  bool allIn = s->srcTaken == s->srcCount && (!s->window || s->sharpenNext == s->srcCount);
  return allIn ? s->tailRows - s->tailPos : 0;
}

uint32_t RowScalerPush(RowScaler* s, const uint8_t* row, uint32_t sampleStep) {
  if (s->srcTaken >= s->srcCount || RowScalerPending(s) != 0) return RowScalerPending(s);
  if (s->window) {
    ScaleSamples(row, s->srcWidth, sampleStep, s->window + static_cast<size_t>(s->srcTaken % 5) * s->dstWidth,
                 s->dstWidth, 1, s->mode);
    ++s->srcTaken;
    if (SharpenedRowDue(s)) StartSharpenedRow(s);
    return RowScalerPending(s);
  }
  std::memcpy(s->prev, s->cur, s->dstWidth);
  ScaleSamples(row, s->srcWidth, sampleStep, s->cur, s->dstWidth, 1, s->mode);
  const uint32_t S = s->srcCount, T = s->dstCount;
  const bool isFirst = s->srcTaken == 0;
  const bool isLast = ++s->srcTaken == S;
  s->intervalPos = 0;
  s->ramp = false;
  if (S == T) {
    s->pendingNow = s->intervalLength = 1;
  } else if (S > T) {
    s->acc -= T;
    if (s->acc < 0) {
      for (uint32_t i = 0; i < s->dstWidth; ++i) s->sums[i] = s->cur[i];
      s->acc += S;
      s->groupCount = 1;
    } else {
      for (uint32_t i = 0; i < s->dstWidth; ++i) s->sums[i] += s->cur[i];
      ++s->groupCount;
    }
    if (s->acc < T) {
      for (uint32_t i = 0; i < s->dstWidth; ++i) s->cur[i] = static_cast<uint8_t>((s->sums[i] + s->groupCount / 2) / s->groupCount);
      s->pendingNow = s->intervalLength = 1;
    }
  } else if (s->mode & kScaleRepeatRows) {
    s->pendingNow = s->intervalLength = 1;
    if (s->keptCount < s->kept->count) std::memcpy(ChunkedArrayElement(s->kept, s->keptCount++), s->cur, s->dstWidth);
    if (isLast) s->tailRows = T - S;
  } else {
    StartEnlargeInterval(s, isFirst);
  }
  return RowScalerPending(s);
}

bool RowScalerTake(RowScaler* s, uint8_t* out, uint32_t sampleStep) {
  const uint32_t w = s->dstWidth;
  auto emit = [&](const uint8_t* row) {
    for (uint32_t i = 0; i < w; ++i) out[static_cast<size_t>(i) * sampleStep] = row[i];
  };
  if (s->pendingNow == 0 && SharpenedRowDue(s)) StartSharpenedRow(s);
  if (s->pendingNow > 0) {
    uint32_t j = ++s->intervalPos;
    --s->pendingNow;
    if (s->ramp && j < s->intervalLength) {
      for (uint32_t i = 0; i < w; ++i) {
        int32_t L = s->prev[i], t = s->cur[i];
        int32_t step = ((t - L) * 128 / static_cast<int32_t>(s->intervalLength)) * 2;
        out[static_cast<size_t>(i) * sampleStep] = static_cast<uint8_t>((L * 256 + 128 + static_cast<int32_t>(j) * step) >> 8);
      }
    } else {
      emit(s->cur);
    }
    ++s->dstProduced;
    return true;
  }
  if (RowScalerPending(s) > 0 && s->tailPos < s->tailRows) {
    if (s->kept) {
      emit(ChunkedArrayElement(s->kept, s->tailPos % s->keptCount));
    } else {
      emit(s->cur);  // the first interval's rows owed at the very end: the last row
    }
    ++s->tailPos;
    ++s->dstProduced;
    return true;
  }
  return false;
}

void RowScalerFree(RowScaler* s, const Allocator& a) {
  a.Free(s->prev);
  a.Free(s->cur);
  a.Free(s->sums);
  ChunkedArrayFree(s->kept, a);
  a.Free(s->window);
  s->window = nullptr;
  s->prev = s->cur = nullptr;
  s->sums = nullptr;
  s->kept = nullptr;
}

}  // namespace ziq
