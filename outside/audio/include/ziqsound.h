// Ziqsound: decodes the sound part of a ZIQ stream (ziqsndenc.h gives its
// records), or a bare audio stream of the encoder library (ziqaudio.h),
// back to PCM samples: mono, 8-bit unsigned or 16-bit little-endian, at
// 8000, 11025 or 22050 samples per second.
//
// All calls return 0, VYAPCM_GO_ON or one of the other VYAPCM_* codes.
#pragma once

#include <cstdint>

#ifndef ZIQSND_API
#define ZIQSND_API extern "C" __attribute__((visibility("default")))
#endif

enum {
  VYAPCM_OK = 0,
  VYAPCM_GO_ON = 30099,             // more to decode: call again with the rest of the input
  VYAPCM_BAD_ARGUMENT = 30100,      // null pointer, bad request, bad handle
  VYAPCM_SHORT_DATA = 30101,        // the input ends inside a segment or a block
  VYAPCM_BAD_DATA = 30102,          // a damaged stream
  VYAPCM_NO_MEMORY = 30103,         // an allocation failed
  VYAPCM_BUFFER_TOO_SMALL = 30104,  // no room for one sample in the output buffer
  VYAPCM_NO_SOUND = 30105,          // the stream ended without a sound part
};

// The decoder's position: two words the decoder keeps up to date while it
// runs (the caller starts them at 0 and keeps them alive until
// VyAPCMClose): the input bytes consumed and the sample bytes produced.
struct VyAPCMPosition {
  uint32_t consumed;
  uint32_t produced;
};

// The open request: size (sizeof(VyAPCMOpenParams); the 16 of a 32-bit
// build is accepted too), the position record (or null), bits per sample
// (8 or 16) and rate (8000, 11025 or 22050).
struct VyAPCMOpenParams {
  uint32_t size;
  VyAPCMPosition* position;
  uint32_t bits;
  uint32_t rate;
};

typedef struct VyAPCMDecoder* VyAPCMHandle;

ZIQSND_API int32_t VyAPCMOpen(const VyAPCMOpenParams* params, VyAPCMHandle* out);

// Decodes from input[0..length), the rest of the stream (the caller
// advances by *consumed after each call). Writes up to outSize bytes of
// samples to out, *produced says how many. Every call either consumes or
// produces at least one byte, or returns a status other than VYAPCM_GO_ON
// and VYAPCM_OK: a caller that loops while input remains always ends.
// VYAPCM_GO_ON: call again; 0: the sound is complete (the rest of the input
// is consumed). The input given must reach to the end of the current
// segment (VYAPCM_SHORT_DATA otherwise).
ZIQSND_API int32_t VyAPCMDecode(VyAPCMHandle h, const uint8_t* input, uint32_t length, uint8_t* out,
                                uint32_t outSize, uint32_t* produced, uint32_t* consumed);

ZIQSND_API int32_t VyAPCMClose(VyAPCMHandle h);
