// The segment decoders of the coder families, installed in every new
// parse context (see SetSegmentDecoder).
#pragma once

#include "parse_context.h"

namespace ziq {

extern const SegmentDecoderOps kCtDecoderOps;       // ct_decoder.cpp
extern const SegmentDecoderOps kGraphicDecoderOps;  // graphic_decoder.cpp
extern const SegmentDecoderOps kWaveletDecoderOps;  // wavelet_decoder.cpp

}  // namespace ziq
