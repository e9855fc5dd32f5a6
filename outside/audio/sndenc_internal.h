// What the parts of Ziqsndenc share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ziq_walk.h"
#include "ziqsndenc.h"

namespace ziqsnd {

constexpr uint32_t kMinRate = 4000;
constexpr uint32_t kMaxRate = 48000;

// Samples at 8000 per second by which the decoded sound lags the input:
// the coder's delay of 120, and for input modes 1 and 2 the input
// resampler's half length (19 samples at 22050, 9 at 11025, both about 7
// at 8000).
constexpr uint32_t kLeadInDirect = 120;
constexpr uint32_t kLeadInResampled = 127;

// Validation that reports the first fault; *end receives the offset after
// the last segment read (the image end or the end mark included).
int32_t ValidateStream(const uint8_t* data, size_t size, size_t* end);

}  // namespace ziqsnd
