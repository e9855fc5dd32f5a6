// Feeds arbitrary continuous-tone segments straight to the decoder in a
// parse context: byte 0 picks the decode flags (and a requested size), byte
// 1 the output format (and that size),
// then records of (type, u16 length, payload) follow, the first of them
// taken as the header segment. TAU16 goes to the decoder's piece entry in
// pieces of a size that byte 0's top bits pick (whole, 1, 5 or 64 bytes),
// as the parse context hands it over while it streams in. Bands are taken
// and suspended decoders resumed as the parse context would.
#include <cstddef>
#include <cstdint>

#include "allocator.h"
#include "ct_state.h"
#include "parse_context.h"
#include "segment_decoders.h"
#include "ziq_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint32_t kFormats[] = {VY_PIXFMT_24, VY_PIXFMT_8, VY_PIXFMT_4, VY_PIXFMT_32};
  uint32_t flags = 0;
  if (data[0] & 1) flags |= VY_DECODE_FULL;
  if (data[0] & 2) flags |= VY_DECODE_MINIATURE;
  if (data[0] & 4) flags |= VY_DECODE_LAYERS;
  if (data[0] & 8) flags |= VY_DECODE_DITHER;
  if (data[0] & 16) flags |= VY_DECODE_MAP_PALETTE;
  ziq::ParseContext* ctx = nullptr;
  if (ziq::ParseContextCreate(&ctx, kFormats[data[1] & 3], flags, nullptr, nullptr, 0,
                              ziq::Allocator{ziq::StdAlloc, ziq::StdFree}) != 0)
    return 0;
  // Bit 5: a requested size (the larger side, from byte 1's upper bits).
  if (data[0] & 32) ziq::ParseContextSetRegion(ctx, ziq::kRegionLargerSide, 8 + (data[1] >> 2) * 4, 0, 0);
  size_t at = 2;
  bool first = true;
  while (at + 3 <= size) {
    uint32_t type = first ? ZIQ_SEG_CT_HEADER : data[at] & 0x1F;
    uint32_t length = data[at + 1] | data[at + 2] << 8;
    at += 3;
    if (length > size - at) length = static_cast<uint32_t>(size - at);
    first = false;
    // Takes the bands a call gave, resuming while the decoder is suspended.
    auto drain = [ctx](VY_STATUS st) {
      for (int guard = 0; guard < 4096 && (st == VYD_HEADER_READY || ctx->bandReady); ++guard) {
        const ziq::VyRowBand& b = ctx->band;
        // Touch every published byte so that the sanitizers see the reads.
        volatile uint8_t sink = 0;
        for (uint32_t r = 0; r < b.rows; ++r)
          for (uint32_t x = 0; x < b.stride; ++x) sink = sink ^ b.data[static_cast<size_t>(r) * b.stride + x];
        ctx->bandReady = false;
        if (!ctx->suspended) return VY_STATUS{0};
        st = ziq::kCtDecoderOps.resume(ctx);
      }
      return st;
    };
    VY_STATUS st = 0;
    if (type == ZIQ_SEG_CT_TAU16 && ctx->decoderState[ziq::kDecoderContinuousTone]) {
      static const uint32_t kPieces[4] = {0, 1, 5, 64};
      const uint32_t piece = kPieces[data[0] >> 6] ? kPieces[data[0] >> 6] : (length ? length : 1);
      uint32_t done = 0;
      do {
        const uint32_t n = length - done < piece ? length - done : piece;
        st = drain(ziq::kCtDecoderOps.piece(ctx, type, data + at + done, n, length));
        done += n;
      } while (st == 0 && done < length);
    } else {
      st = drain(ziq::kCtDecoderOps.segment(ctx, type, data + at, length));
    }
    at += length;
    if (st != 0) break;
  }
  ziq::ParseContextEnd(ctx);
  return 0;
}
