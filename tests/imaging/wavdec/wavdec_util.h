// Helpers of the wavelet decoder tests: a whole level synthesised at once
// with the decoder's filter bank, the symbol codes of the chunk format
// written from their definition, and ZIQ streams assembled from chunks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lossless_coder.h"
#include "stream_writer.h"
#include "wavelet_format.h"
#include "wavelet_synthesis.h"
#include "ziq_stream.h"

namespace wavdec {

using Samples = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

struct LevelRows {
  const int16_t* low;
  const int16_t* high;
  uint32_t width;
};

inline const int16_t* LevelRow(void* owner, uint32_t k, bool highpass) {
  const auto* l = static_cast<const LevelRows*>(owner);
  return (highpass ? l->high : l->low) + static_cast<size_t>(k) * l->width;
}

// One level synthesised whole: prev is ceil(rows/2) x ceil(width/2), the
// bands as in the stream (an empty vector is an absent band). out16 gets
// 16-bit samples; with final set, out8 gets the bytes of the full
// resolution instead.
inline void SynthesiseLevel(const Samples& prev, const Samples& hl, const Samples& lh, const Samples& hh,
                            uint32_t rows, uint32_t width, Samples* out16, Bytes* out8) {
  const uint32_t lr = (rows + 1) / 2, hr = rows / 2, lc = (width + 1) / 2, hc = width / 2;
  Samples low(static_cast<size_t>(lr) * width), high(static_cast<size_t>(hr) * width + 1);
  for (uint32_t k = 0; k < lr; ++k) {
    const bool detail = k < hr;
    ziq::WaveletHorizontal(width, prev.data() + static_cast<size_t>(k) * lc,
                           hl.empty() ? nullptr : hl.data() + static_cast<size_t>(k) * hc,
                           detail && !lh.empty() ? lh.data() + static_cast<size_t>(k) * lc : nullptr,
                           detail && !hh.empty() ? hh.data() + static_cast<size_t>(k) * hc : nullptr,
                           low.data() + static_cast<size_t>(k) * width,
                           detail ? high.data() + static_cast<size_t>(k) * width : nullptr);
  }
  LevelRows level{low.data(), high.data(), width};
  ziq::WaveletRowSource source{LevelRow, &level};
  if (out16) out16->assign(static_cast<size_t>(rows) * width, 0);
  if (out8) out8->assign(static_cast<size_t>(rows) * width, 0);
  for (uint32_t m = 0; m < rows; ++m)
    ziq::WaveletVertical(source, m, rows, width, out16 ? out16->data() + static_cast<size_t>(m) * width : nullptr,
                         out16 ? nullptr : out8->data() + static_cast<size_t>(m) * width);
}

// ---- Symbol codes, written from the format's definition ----

inline void PutCount(Bytes& out, uint32_t n) {
  uint8_t b[2];
  uint32_t k = ziq::PutWaveletCount(b, n);
  out.insert(out.end(), b, b + k);
}

inline void PutRun(Bytes& out, uint32_t length) {
  if (length >= 1 && length <= 255) {
    out.push_back(static_cast<uint8_t>(length - 1));
  } else {
    out.push_back(255);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
  }
}

inline void PutValue(Bytes& out, int32_t v) {
  if (v >= 1 && v <= 127) {
    out.push_back(static_cast<uint8_t>(v - 1));
  } else if (v >= -128 && v <= -1) {
    out.push_back(static_cast<uint8_t>(v + 256));
  } else {
    out.push_back(127);
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8));
  }
}

// The three symbol streams of a level from its coefficients in stream
// order; runs longer than 65535 are split by empty runs of the other kind.
struct LevelSymbols {
  Bytes values, nonzeroRuns, zeroRuns;
  bool startsNonzero = false;
};

inline LevelSymbols EncodeRuns(const std::vector<int32_t>& coefficients) {
  LevelSymbols s;
  if (coefficients.empty()) return s;
  s.startsNonzero = coefficients[0] != 0;
  auto flush = [&](bool nonzero, uint64_t length) {
    Bytes& runs = nonzero ? s.nonzeroRuns : s.zeroRuns;
    Bytes& other = nonzero ? s.zeroRuns : s.nonzeroRuns;
    while (length > ziq::kWaveletLongestRun) {
      PutRun(runs, ziq::kWaveletLongestRun);
      PutRun(other, 0);
      length -= ziq::kWaveletLongestRun;
    }
    PutRun(runs, static_cast<uint32_t>(length));
  };
  bool kind = s.startsNonzero;
  uint64_t length = 0;
  for (int32_t c : coefficients) {
    if ((c != 0) != kind) {
      flush(kind, length);
      kind = c != 0;
      length = 0;
    }
    ++length;
    if (c != 0) PutValue(s.values, c);
  }
  flush(kind, length);
  return s;
}

// LL symbols (class 2) of residuals in scan order, zero runs flushed where
// the caller asks.
inline void PutLLRun(Bytes& out, uint32_t run) {
  if (run == 0) return;
  if (run <= 25) {
    out.push_back(static_cast<uint8_t>(run + 1));
  } else if (run <= 255) {
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(run));
  } else {
    out.push_back(1);
    out.push_back(static_cast<uint8_t>(run));
    out.push_back(static_cast<uint8_t>(run >> 8));
  }
}

inline void PutLLResidual(Bytes& out, int32_t m) {
  if (m >= -112 && m <= 112) {
    out.push_back(static_cast<uint8_t>(m + 139));
  } else if (m > 0) {
    if (m <= 255) {
      out.push_back(254);
      out.push_back(static_cast<uint8_t>(m));
    } else {
      out.push_back(255);
      out.push_back(static_cast<uint8_t>(m));
      out.push_back(static_cast<uint8_t>(m >> 8));
    }
  } else {
    if (-m <= 255) {
      out.push_back(252);
      out.push_back(static_cast<uint8_t>(-m));
    } else {
      out.push_back(253);
      out.push_back(static_cast<uint8_t>(-m));
      out.push_back(static_cast<uint8_t>(-m >> 8));
    }
  }
}

inline Bytes EncodeLL(const std::vector<int32_t>& residuals) {
  Bytes out;
  uint32_t run = 0;
  for (int32_t m : residuals) {
    if (m == 0) {
      ++run;
      continue;
    }
    PutLLRun(out, run);
    run = 0;
    PutLLResidual(out, m);
  }
  PutLLRun(out, run);
  return out;
}

// Packs a symbol stream with the lossless coder.
inline Bytes Pack(const Bytes& symbols) {
  Bytes out(symbols.size() + 16);
  VyLosslessParams params{};
  params.size = sizeof(params);
  if (ziq::LosslessCompressCore(symbols.data(), static_cast<uint32_t>(symbols.size()), out.data(), &params,
                                ziq::EncoderAllocator()) != 0)
    std::abort();
  out.resize(params.compressedSize);
  return out;
}

// ---- Chunks and streams ----

inline Bytes LLFirstChunk(uint32_t rows, int16_t first, uint32_t step, const Bytes& packed) {
  Bytes c;
  PutCount(c, rows);
  c.push_back(ziq::kWaveletLLMarker);
  c.push_back(static_cast<uint8_t>(first));
  c.push_back(static_cast<uint8_t>(static_cast<uint16_t>(first) >> 8));
  PutCount(c, step);
  c.insert(c.end(), packed.begin(), packed.end());
  return c;
}

// A level chunk: the first of its level carries the flag byte and steps.
inline Bytes LevelChunk(uint32_t rows, bool first, uint8_t flags, const uint32_t steps[3], const Bytes& values,
                        const Bytes& nonzero, const Bytes& zero) {
  Bytes c;
  PutCount(c, rows);
  PutCount(c, static_cast<uint32_t>(values.size()));
  PutCount(c, static_cast<uint32_t>(nonzero.size()));
  if (first) {
    c.push_back(flags);
    for (uint32_t b = 0; b < 3; ++b)
      if (flags & (1u << b)) PutCount(c, steps[b]);
  }
  c.insert(c.end(), values.begin(), values.end());
  c.insert(c.end(), nonzero.begin(), nonzero.end());
  c.insert(c.end(), zero.begin(), zero.end());
  return c;
}

inline Bytes HeaderPayload(uint8_t flags, uint32_t columns, uint32_t rows, uint8_t format = ziq::kWaveletFormatCode) {
  return {format, flags, static_cast<uint8_t>(columns), static_cast<uint8_t>(columns >> 8), static_cast<uint8_t>(rows),
          static_cast<uint8_t>(rows >> 8)};
}

inline void PutSegment(Bytes& out, uint32_t type, const Bytes& payload) {
  uint8_t tag[3];
  uint32_t n = ziq::VyePutTag(tag, type, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), tag, tag + n);
  out.insert(out.end(), payload.begin(), payload.end());
}

// A ZIQ stream of a wavelet header and chunks (the second element of a pair
// is the segment type), ended as the coder ends it.
inline Bytes Stream(const Bytes& header, const std::vector<Bytes>& chunks, uint32_t miniatureAfter = UINT32_MAX) {
  Bytes out(8);
  uint8_t* cursor = out.data();
  ziq::VyePutHeader(&cursor);
  PutSegment(out, ZIQ_SEG_WAVELET_HEADER, header);
  for (size_t i = 0; i < chunks.size(); ++i) {
    PutSegment(out, ZIQ_SEG_WAVELET_DATA, chunks[i]);
    if (i + 1 == miniatureAfter) PutSegment(out, ZIQ_SEG_MINIATURE_END, {});
  }
  PutSegment(out, ZIQ_SEG_FRAME_END, {});
  PutSegment(out, ZIQ_SEG_IMAGE_END, {});
  return out;
}

}  // namespace wavdec
