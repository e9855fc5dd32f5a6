// Hand-built continuous-tone segments for the decoder's tests: a bit
// writer, table descriptions, and a driver that hands segments straight to
// the decoder in a parse context and collects the bands it publishes.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "allocator.h"
#include "ct_state.h"
#include "parse_context.h"
#include "segment_decoders.h"
#include "ziq_stream.h"

namespace cttest {

struct Bits {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0, count = 0;
  void Put(uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      acc = acc << 1 | ((v >> i) & 1);
      if (++count == 8) {
        bytes.push_back(static_cast<uint8_t>(acc));
        acc = count = 0;
      }
    }
  }
  std::vector<uint8_t> Done() {
    if (count) Put(0, 8 - count);
    return bytes;
  }
};

// A canonical code: symbols with their lengths, in code order (sorted by
// length; within a length in the given order).
struct Code {
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // (symbol, length)
  uint32_t CodeOf(uint32_t symbol, uint32_t* length) const {
    uint32_t code = 0, len = entries.empty() ? 0 : entries[0].second;
    for (auto [s, l] : entries) {
      while (len < l) code <<= 1, ++len;
      if (s == symbol) {
        *length = l;
        return code;
      }
      ++code;
    }
    *length = 0;
    return 0;
  }
  void Write(Bits& b, uint32_t symbol) const {
    uint32_t len;
    uint32_t c = CodeOf(symbol, &len);
    b.Put(c, len);
  }
  // The table description: counts from the first used length until the
  // code is complete, then the symbols as plain bytes.
  void Describe(Bits& b) const {
    uint32_t counts[17] = {};
    for (auto [s, l] : entries) counts[l]++;
    uint32_t first = entries[0].second;
    auto putCount = [&](uint32_t c, unsigned bits) {
      if (c >= 15) {
        b.Put(15, bits == 7 ? 7 : 4);
        b.Put(c, 8);
      } else {
        b.Put(c, 4);
      }
    };
    b.Put(first - 1, 3);
    uint32_t available = 1u << first;
    for (uint32_t len = first;; ++len) {
      putCount(counts[len], 4);
      if (counts[len] == available) break;
      available = 2 * (available - counts[len]);
    }
    b.Put(1, 1);
    for (auto [s, l] : entries) b.Put(s, 8);
  }
};

// A two-symbol code (two 1-bit codes).
inline Code Pair(uint32_t a, uint32_t b) { return Code{{{a, 1}, {b, 1}}}; }

inline std::vector<uint8_t> Header(uint16_t flags, uint16_t rows, uint16_t cols, uint16_t quality, uint8_t channels,
                                   uint8_t m, uint8_t ac, uint16_t dcFold = 2) {
  return {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(rows),
          static_cast<uint8_t>(rows >> 8), static_cast<uint8_t>(cols), static_cast<uint8_t>(cols >> 8),
          static_cast<uint8_t>(quality), static_cast<uint8_t>(quality >> 8), static_cast<uint8_t>(dcFold),
          static_cast<uint8_t>(dcFold >> 8), channels, m, ac, 0};
}

struct Band {
  uint32_t kind, rows, columns, stride;
  int32_t top;
  std::vector<uint8_t> data;
};

// A parse context whose continuous-tone decoder is fed segment by segment.
struct Driver {
  ziq::ParseContext* ctx = nullptr;
  std::vector<Band> bands;

  // palette: the caller's R,G,B,x entries (count of them), or none.
  explicit Driver(uint32_t flags = VY_DECODE_FULL, uint32_t format = VY_PIXFMT_24, const uint8_t* palette = nullptr,
                  uint32_t count = 0) {
    ziq::ParseContextCreate(&ctx, format, flags, palette, nullptr, count, ziq::Allocator{ziq::StdAlloc, ziq::StdFree});
  }
  ~Driver() { ziq::ParseContextEnd(ctx); }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  ziq::CtState* State() const { return static_cast<ziq::CtState*>(ctx->decoderState[ziq::kDecoderContinuousTone]); }

  void Take() {
    const ziq::VyRowBand& b = ctx->band;
    Band out{b.kind, b.rows, b.columns, b.stride, b.top, {}};
    out.data.assign(b.data, b.data + static_cast<size_t>(b.rows) * b.stride);
    bands.push_back(std::move(out));
    ctx->bandReady = false;
  }

  // Hands one segment to the decoder and takes every band it gives
  // (resuming while it is suspended). Returns the last status other than a
  // band.
  VY_STATUS Segment(uint32_t type, const std::vector<uint8_t>& payload) {
    VY_STATUS st = ziq::kCtDecoderOps.segment(ctx, type, payload.data(), static_cast<uint32_t>(payload.size()));
    for (int guard = 0; guard < 10000; ++guard) {
      if (st == VYD_HEADER_READY || ctx->bandReady) Take();
      else return st;
      if (!ctx->suspended) return 0;
      st = ziq::kCtDecoderOps.resume(ctx);
    }
    return VYD_INTERNAL;
  }
};

}  // namespace cttest
