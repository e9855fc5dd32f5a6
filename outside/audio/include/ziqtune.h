// Ziqtune: turns the MIDI part of a ZIQ stream (the maker's MIDI stream:
// type-62 segments whose lossless blocks hold the compact record groups)
// back into a standard MIDI file of format 0 with one track.
//
// All calls return 0 or one of the VYMD_* codes.
#pragma once

#include <cstdint>

#ifndef ZIQSND_API
#define ZIQSND_API extern "C" __attribute__((visibility("default")))
#endif

enum {
  VYMD_OK = 0,
  VYMD_BAD_ARGUMENT = 26290,      // null pointer or zero length
  VYMD_NO_MIDI = 26291,           // the stream holds no MIDI part
  VYMD_BAD_DATA = 26292,          // a damaged stream, lossless block or record group
  VYMD_BUFFER_TOO_SMALL = 26293,  // the output buffer cannot hold the file
  VYMD_NO_MEMORY = 26294,         // an allocation failed
  VYMD_TOO_LARGE = 26295,         // the estimate does not fit 32 bits
};

// The size of a buffer that holds the MIDI file made from a ZIQ stream of
// length bytes, whatever the stream: each type-62 segment takes at least 8
// bytes of the stream and unpacks to at most 5000 record bytes, and no
// record grows by more than 7/3 as a MIDI event.
ZIQSND_API int32_t VyMDEstimateMidSize(uint32_t length, uint32_t* size);

// Writes the standard MIDI file of the stream's MIDI part into
// out[0..outSize); *written: its length.
ZIQSND_API int32_t VyMDZiqToMid(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t outSize,
                                uint32_t* written);
