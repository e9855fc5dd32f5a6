// The image reader library Ziqread: reads BMP, GIF and JPEG files for the
// decoder, fed in blocks of any size, one decoded row per call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ziq_types.h"

// External status codes of the reader exports.
enum : uint32_t {
  VYFIR_NEED_DATA = 0x12E0,
  VYFIR_IMAGE_DONE = 0x12E1,
  VYFIR_UNKNOWN = 0x12E2,
  VYFIR_UNSUPPORTED = 0x12E3,
  VYFIR_FRAME_DONE = 0x12E4,
  VYFIR_NO_MEMORY = 0x22DF,
  VYFIR_BAD_PARAM = 0x42DD,
  VYFIR_BAD_DATA = 0x62DE,
};


struct VyfirOpenParams {
  uint32_t size;         // sizeof(VyfirOpenParams)
  uint32_t progressive;  // nonzero: deliver the passes of interlaced/progressive files
  uint32_t formatTag;    // VY_TAG_AUTO or the one reader to try
};

// The image and row record. The short form ends before imageDescriptor.
struct VyfirInfo {
  uint32_t size;
  uint32_t formatTag;
  uint32_t rows;
  uint32_t columns;
  uint32_t bottomUp;
  uint32_t bits;
  const uint8_t* palette;  // entries R,G,B,0
  uint32_t paletteCount;
  uint32_t transparent;
  uint32_t transparentIndex;
  uint32_t passCount;
  uint32_t pass;
  uint32_t rowsCovered;
  uint32_t columnsCovered;
  uint32_t rowStep;
  uint32_t rowIndex;
  uint32_t rowPresent;
  const uint8_t* rowData;
  // Full form only from here on.
  uint32_t imageDescriptor;
  uint32_t loopFlag;
  uint32_t loopCount;
  uint32_t graphicControl;
  uint32_t delayMs;
  uint32_t frameLeft;
  uint32_t frameTop;
  uint32_t screenColumns;
  uint32_t screenRows;
  uint32_t disposal;
  uint32_t consumed;
  uint32_t background;  // 0x00RRGGBB or 0xFFFFFFFF
};

#define VYFIR_INFO_SHORT_SIZE ((uint32_t)offsetof(VyfirInfo, imageDescriptor))
#define VYFIR_INFO_FULL_SIZE ((uint32_t)sizeof(VyfirInfo))

typedef struct VyfirReader* VyfirHandle;

typedef uint32_t (*VySetEnvironmentFn)(const VyEnvironment*);
typedef VY_STATUS (*VyfirGetReaderCapsFn)(const VyFormatCaps**);
typedef VY_STATUS (*VyfirCreateFn)(VyfirHandle*, const VyfirOpenParams*, VyfirInfo*, const uint8_t*, uint32_t,
                                   uint32_t*);
typedef VY_STATUS (*VyfirInputFn)(VyfirHandle, VyfirInfo*, const uint8_t*, uint32_t);
typedef VY_STATUS (*VyfirDestroyFn)(VyfirHandle);
typedef VY_STATUS (*VyfirGetInfoFn)(VyfirInfo*, const uint8_t*, uint32_t);

// Rows written in place. A caller that keeps the whole image in memory
// (the decoder's bitmap) may name where each row goes: the reader then
// decodes rows straight there and reports them through `written` instead
// of handing them out one a call from its queue. `rows` gives the address
// of the image's top row and the distance in bytes from one row to the
// next (negative for a bottom-up bitmap); it is asked once, before the
// first row, and may return null to refuse, in which case the rows go
// through the queue as usual. `written` names rows [first, first + count),
// all of whose bytes, (columns x bits + 7) / 8 a row, are in place.
// The reader copies the record; the rows `rows` gave stay the caller's and
// must stay writable until the image is complete, the target is ended or
// the reader is destroyed. The bytes between rows are never touched.
struct VyfirRowTarget {
  uint32_t size;  // sizeof(VyfirRowTarget)
  uint8_t* (*rows)(void* user, int32_t* stride);
  void (*written)(void* user, uint32_t first, uint32_t count);
  void* user;
};

// Sets (or, with null, ends) the row target of a reader: 0 when its format
// reader writes rows in place for this image (JPEG in colour, whole-image
// delivery), VYFIR_UNSUPPORTED when the rows keep going through the queue.
typedef VY_STATUS (*VyfirSetRowTargetFn)(VyfirHandle, const VyfirRowTarget*);
