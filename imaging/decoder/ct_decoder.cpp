// The continuous-tone (photographic) decoder: its entry in the parse
// context's table of segment decoders.
#include "ct_state.h"
#include "segment_decoders.h"

namespace ziq {

namespace {

VY_STATUS CtResume(ParseContext* ctx) {
  auto* st = static_cast<CtState*>(ctx->decoderState[kDecoderContinuousTone]);
  if (!st) return VYD_INTERNAL;
  switch (ctx->resumeKind) {
    case kResumePreviewRows: return CtPreviewRows(ctx, st);
    case kResumeScaledStrip: return CtScaledRows(ctx, st);
    case kResumeRefinement: return CtRefineNext(ctx, st);
    default: return VYD_INTERNAL;
  }
}

// Every buffer of the decoder comes from the context's pool, which the
// context releases as a whole; the row scalers use the allocator itself.
void CtEnd(ParseContext* ctx) {
  auto* st = static_cast<CtState*>(ctx->decoderState[kDecoderContinuousTone]);
  if (st) CtFreeScalers(ctx, st);
  ctx->decoderState[kDecoderContinuousTone] = nullptr;
}

}  // namespace

const SegmentDecoderOps kCtDecoderOps = {CtSegment, CtResume, CtEnd, CtTau16Piece};

}  // namespace ziq
