#include "ziq_container.h"

#include "byte_reader.h"
#include "graphic_format.h"

namespace ziq {

uint32_t TagBytesNeeded(const uint8_t* p, size_t n) {
  if (n == 0) return 1;
  uint8_t b = p[0];
  if (b >= 0xC0) return 1;
  if (b >= 0x80) return 2;
  if (b == 0 && n >= 2 && p[1] == 0) return 2;  // the end mark
  return 3;
}

bool ReadTag(const uint8_t* p, size_t n, ZiqTag* tag) {
  if (n == 0) return false;
  uint8_t b = p[0];
  if (b >= 0xC0) {
    *tag = {1, static_cast<uint32_t>(b & 0x3F), 0};
    return true;
  }
  if (b >= 0x80) {
    if (n < 2) return false;
    uint8_t c = p[1];
    *tag = {2, static_cast<uint32_t>(c & 0x1F), static_cast<uint32_t>((b & 0x3F) | ((c >> 5) << 6))};
    return true;
  }
  if (n < 2) return false;
  uint32_t v = static_cast<uint32_t>(b) + 128u * p[1];
  if (v == 0) {
    *tag = {2, ZIQ_SEG_STREAM_END, 0};
    return true;
  }
  if (n < 3) return false;
  *tag = {3, p[2], v - 1};
  return true;
}

bool SegmentComplete(const uint8_t* p, size_t n, ZiqTag* tag) {
  if (!ReadTag(p, n, tag)) return false;
  return static_cast<size_t>(tag->headerLength) + tag->length <= n;
}

VY_STATUS CheckHeader(const uint8_t* p, size_t n, uint8_t* version, uint8_t* subVersion) {
  if (n < 2) return VYD_TOO_SHORT;
  if (p[0] != ZIQ_MAGIC_0 || p[1] != ZIQ_MAGIC_1) return VYD_BAD_DATA;
  if (n < ZIQ_FILE_HEADER_SIZE) return VYD_SHORT_DATA;
  if (version) *version = p[2];
  if (subVersion) *subVersion = p[3];
  return 0;
}

VY_STATUS CheckSupportedHeader(const uint8_t* p, size_t n, uint8_t* subVersion) {
  uint8_t version = 0, sub = 0;
  VY_STATUS status = CheckHeader(p, n, &version, &sub);
  if (status != 0) return status;
  if (version > 4) return VYD_BAD_VERSION;
  if (sub < 12) return VYD_BAD_SUBVERSION;
  if (subVersion) *subVersion = sub;
  return 0;
}

VY_STATUS MiniatureOffset(const uint8_t* p, size_t n, uint32_t* offset) {
  VY_STATUS status = CheckHeader(p, n, nullptr, nullptr);
  if (status != 0) return status;
  size_t pos = ZIQ_FILE_HEADER_SIZE;
  for (;;) {
    ZiqTag tag;
    if (!SegmentComplete(p + pos, n - pos, &tag)) return VYD_SHORT_DATA;
    pos += tag.headerLength + tag.length;
    bool stops = tag.type == ZIQ_SEG_MINIATURE_END || tag.type == ZIQ_SEG_IMAGE_END ||
                 (tag.type == ZIQ_SEG_STREAM_END && tag.length == 0);
    if (stops) {
      *offset = static_cast<uint32_t>(pos);
      return 0;
    }
  }
}

PreScan PreScanFirstBlock(const uint8_t* p, size_t n) {
  PreScan scan;
  scan.scanned = true;
  if (CheckHeader(p, n, nullptr, nullptr) != 0) {
    scan.endsInsideSegment = true;
    return scan;
  }
  size_t pos = ZIQ_FILE_HEADER_SIZE;
  while (pos < n) {
    ZiqTag tag;
    if (!SegmentComplete(p + pos, n - pos, &tag)) {
      scan.endsInsideSegment = true;
      break;
    }
    pos += tag.headerLength + tag.length;
    if (tag.type == ZIQ_SEG_CT_EDGES) scan.holdsEdges = true;
    if (tag.type == ZIQ_SEG_IMAGE_END) {
      scan.holdsImageEnd = true;
      break;
    }
  }
  return scan;
}

bool ParseGraphicHeaderSize(const uint8_t* payload, size_t length, uint32_t* rows, uint32_t* columns) {
  GraphicParams p;
  if (length > 0xFFFFFFFFu || ReadGraphicHeader(payload, static_cast<uint32_t>(length), &p) != 0) return false;
  *rows = p.rows;
  *columns = p.columns;
  return true;
}

// Reads an image header of type 2, 22, 32 or 64; false when it does not
// parse.
static bool ParseImageHeader(uint32_t type, const uint8_t* payload, size_t length, ImageHeaderFound* found) {
  ByteReader r(payload, length);
  switch (type) {
    case ZIQ_SEG_CT_HEADER: {
      if (length < 14) return false;
      uint8_t flags = r.U8();
      r.U8();
      uint32_t rows = r.U16le(), columns = r.U16le();
      if (rows == 0 || columns == 0) return false;
      found->rows = rows;
      found->columns = columns;
      found->bitsPerPixel = 24;
      found->paletteBased = (flags & 1) != 0;
      return true;
    }
    case ZIQ_SEG_GRAPHIC_HEADER: {
      uint32_t rows = 0, columns = 0;
      if (!ParseGraphicHeaderSize(payload, length, &rows, &columns)) return false;
      found->rows = rows;
      found->columns = columns;
      found->bitsPerPixel = 8;
      found->paletteBased = true;
      return true;
    }
    case ZIQ_SEG_PART_SIZE: {
      if (length < 6) return false;
      r.U8();
      uint8_t depth = r.U8();
      found->rows = r.U16le();
      found->columns = r.U16le();
      found->bitsPerPixel = depth > 15 ? 24 : 8;
      found->paletteBased = depth <= 15;
      return true;
    }
    case ZIQ_SEG_WAVELET_HEADER: {
      if (length < 6) return false;
      r.U16le();
      found->columns = r.U16le();
      found->rows = r.U16le();
      found->bitsPerPixel = 24;
      found->paletteBased = false;
      return true;
    }
    default:
      return false;
  }
}

VY_STATUS FindImageHeader(const uint8_t* p, size_t n, ImageHeaderFound* found) {
  *found = ImageHeaderFound();
  uint8_t version = 0, sub = 0;
  VY_STATUS status = CheckHeader(p, n, &version, &sub);
  if (status != 0) return status;
  found->version = version;
  found->subVersion = sub;
  if (version > 4 || sub < 12) return 0;
  size_t pos = ZIQ_FILE_HEADER_SIZE;
  bool first = true;
  VY_STATUS last = 0;
  for (;;) {
    ZiqTag tag;
    if (!SegmentComplete(p + pos, n - pos, &tag)) return VYD_SHORT_DATA;
    const uint8_t* payload = p + pos + tag.headerLength;
    pos += tag.headerLength + tag.length;
    if (tag.type == ZIQ_SEG_IMAGE_END) return first ? 0 : last;
    if (tag.length == 0) {
      if (first) return 0;
      continue;
    }
    first = false;
    ScreenRecord screen;
    if (tag.type == ZIQ_SEG_SCREEN && ReadScreenRecord(payload, tag.length, &screen) == 0) {
      found->screen = true;
      found->screenFlag = (screen.flags & 2) ? 0 : 1;
      found->screenValue = screen.value;
      found->screenRows = screen.rows;
      found->screenColumns = screen.columns;
    }
    if (tag.length <= 40 && ParseImageHeader(tag.type, payload, tag.length, found)) {
      found->valid = true;
      return 0;
    }
    // A logical screen, an over-long payload, another type or a header that
    // does not parse: not an image header; the walk goes on.
    last = VYD_BAD_DATA;
  }
}

}  // namespace ziq
