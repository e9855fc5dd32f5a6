// What the reader library and its format readers share: the image
// description a format reader fills, the internal status codes and the
// table of format readers.
#pragma once

#include <cstdint>

#include "ziqread.h"

namespace ziqread {

// Internal status codes of the format readers.
enum : uint32_t {
  kNeedData = 0x12C0,
  kImageDone = 0x12C1,
  kUnsupported = 0x12C3,
  kFrameDone = 0x12C4,
  kNoMemory = 0x22BF,
  kBadArgument = 0x62BD,
  kBadData = 0x62BE,  // not this format (create), bad data (input)
};

typedef void (*RowCallback)(void* user, uint32_t rowIndex, const uint8_t* row);

// The image description: the fields of VyfirInfo that a reader fills,
// plus the inputs it is given.
struct ImageDesc {
  VyfirInfo info;          // row fields unused
  uint8_t palette[256 * 4];  // R,G,B,0
  bool hasPalette;
  // Inputs.
  uint32_t progressive;
  RowCallback rowCallback;
  void* rowUser;
  void* (*alloc)(uint32_t size);
  void (*free)(void* block);
  void (*copy)(void* dst, const void* src, uint32_t n);
  uint32_t consumed;   // bytes the last input call took
  bool consumedSet;
  // Where rows go when the caller keeps the whole image (null: the row
  // callback). Only a reader that accepts it (see acceptsTarget) uses it.
  const VyfirRowTarget* target;
};

struct FormatReaderOps {
  uint32_t tag;
  uint32_t (*create)(void** state, ImageDesc* desc, const uint8_t* data, uint32_t length, uint32_t* consumed);
  uint32_t (*input)(void** state, ImageDesc* desc, const uint8_t* data, uint32_t length);
  void (*destroy)(void** state);
  // Whether the reader writes this image's rows in place when given a row
  // target; null for readers that never do.
  bool (*acceptsTarget)(void* state, const ImageDesc* desc);
};

extern const FormatReaderOps kBmpReader;
extern const FormatReaderOps kGifReader;
extern const FormatReaderOps kJpegReader;

// Allocation through the library's environment, zero-filled.
void* Alloc(uint32_t size);
void Free(void* block);

inline uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace ziqread
