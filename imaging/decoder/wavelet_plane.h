// The plane decoder of a wavelet image: takes the chunks of one colour
// plane, coarse levels first, decodes their symbol streams, dequantises and
// synthesises, and gives the rows of the plane's current resolution as
// 8-bit samples.
#pragma once

#include <cstdint>

#include "allocator.h"

namespace ziq {

// Internal statuses of the plane decoder (class in the top four bits).
enum : uint32_t {
  WVD_OK = 0,
  WVD_SHORT_HEADER = 0x47D3,
  WVD_NO_MEMORY = 0x27D5,
  WVD_BAD_RECORD = 0x47D6,
  WVD_LL_ROWS = 0x47D7,
  WVD_SHORT_CHUNK = 0x47D8,
  WVD_BAD_ROWS = 0x87DA,
  WVD_BAD_FORMAT = 0x47DB,
  WVD_ROWS_PENDING = 0x47DC,
};

// Plane states.
enum : uint32_t {
  kPlaneLLOpen = 1,
  kPlaneDone = 2,
  kPlaneFailed = 3,
  kPlaneResolutionDone = 256,
  kPlaneProducing = 257,
};

// The fields of a wavelet header.
struct WaveletHeaderFields {
  uint32_t formatCode;
  uint32_t planeFlags;
  uint32_t columns;  // W
  uint32_t rows;     // H
};

// Reads the 6-byte header (a longer payload is read for its first 6 bytes):
// WVD_SHORT_HEADER when shorter, WVD_BAD_FORMAT for a format code other
// than 21.
uint32_t ReadWaveletHeader(const uint8_t* payload, uint32_t length, WaveletHeaderFields* out);

// Where a plane's memory comes from: large blocks through alloc/free (the
// parse context's pool in the decoder), the lossless decoders through the
// raw pair.
struct WaveletMemory {
  void* owner;
  void* (*alloc)(void* owner, uint64_t size);
  void (*free)(void* owner, void* block);
  Allocator raw;
};

struct WaveletPlane;

// Creates the decoder of plane index of an image with the header; whole is
// set when the caller gives the whole stream in one block. *out is 0 on
// failure. Statuses: WVD_BAD_FORMAT, WVD_NO_MEMORY (also when the plane's
// fixed part or chunk count exceed the limits of the format).
uint32_t WaveletPlaneCreate(const WaveletHeaderFields& header, uint32_t index, bool whole, const WaveletMemory& memory,
                            WaveletPlane** out);
// Feeds one chunk (the payload is copied); *rows receives the rows it
// announces, *opened whether it opened a new resolution.
uint32_t WaveletPlaneFeed(WaveletPlane* plane, const uint8_t* payload, uint32_t length, uint32_t* rows, bool* opened);
// Delivers up to wanted rows (at most 2) of the current resolution into
// buffer (rows of the resolution's width, one after another; the buffer
// holds 2W bytes); *delivered receives the count.
uint32_t WaveletPlaneRows(WaveletPlane* plane, uint8_t* buffer, uint32_t wanted, uint32_t* delivered);
void WaveletPlaneDestroy(WaveletPlane* plane);

// What the image decoder reads of a plane.
uint32_t WaveletPlaneState(const WaveletPlane* plane);
uint32_t WaveletPlaneOpened(const WaveletPlane* plane);       // resolutions opened, 0 to 5
uint32_t WaveletPlaneRowsPending(const WaveletPlane* plane);  // announced, not yet delivered
void WaveletPlaneSize(const WaveletPlane* plane, uint32_t* columns, uint32_t* rows);  // of the current resolution

// The decoder status of an internal status (VYD_INTERNAL for an unknown one).
uint32_t MapWaveletStatus(uint32_t status);

}  // namespace ziq
