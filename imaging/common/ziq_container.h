// Reading the ZIQ container: the header check, tags, and the walks over a
// stream that several callers share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ziqdec.h"
#include "ziq_stream.h"

namespace ziq {

struct ZiqTag {
  uint32_t headerLength;  // 1, 2 or 3 bytes (2 for the end mark)
  uint32_t type;
  uint32_t length;        // payload bytes
};

// Bytes a tag needs, known from its first byte (and the second for the end
// mark): 1, 2 or 3.
uint32_t TagBytesNeeded(const uint8_t* p, size_t n);

// Reads a tag from n bytes. Returns false while the tag's own bytes are not
// all there (n of 0 always gives false).
bool ReadTag(const uint8_t* p, size_t n, ZiqTag* tag);

// Whether the whole segment (tag and payload) lies within n bytes; the tag
// is filled when its own bytes are there.
bool SegmentComplete(const uint8_t* p, size_t n, ZiqTag* tag);

// Header check on the first up to 8 bytes: VYD_TOO_SHORT, VYD_BAD_DATA,
// VYD_SHORT_DATA or 0 with the version and sub-version.
VY_STATUS CheckHeader(const uint8_t* p, size_t n, uint8_t* version, uint8_t* subVersion);
// The header check followed by the version (above 4) and sub-version
// (below 12) checks, in that order.
VY_STATUS CheckSupportedHeader(const uint8_t* p, size_t n, uint8_t* subVersion);

// Offset of the first byte after the segment that ends the preview part.
VY_STATUS MiniatureOffset(const uint8_t* p, size_t n, uint32_t* offset);

// What the decoder learns from a walk over the first block it is fed.
struct PreScan {
  bool scanned = false;
  bool endsInsideSegment = false;
  bool holdsImageEnd = false;
  bool holdsEdges = false;
};
PreScan PreScanFirstBlock(const uint8_t* p, size_t n);

// What the image-header search found.
struct ImageHeaderFound {
  bool valid = false;
  uint32_t version = 0;
  uint32_t subVersion = 0;
  uint32_t rows = 0;
  uint32_t columns = 0;
  uint32_t bitsPerPixel = 0;
  bool paletteBased = false;
  // The logical screen of a stream of frames, when one came before the
  // image header.
  bool screen = false;
  uint32_t screenFlag = 0, screenValue = 0, screenRows = 0, screenColumns = 0;
};
// The image-header search over a complete buffer. 0 with found->valid clear
// means "a ZIQ stream without an image".
VY_STATUS FindImageHeader(const uint8_t* p, size_t n, ImageHeaderFound* found);

// Reads the size of a graphic image header (rows, columns); false when the
// payload is not a graphic header this build can read.
bool ParseGraphicHeaderSize(const uint8_t* payload, size_t length, uint32_t* rows, uint32_t* columns);

}  // namespace ziq
