// The note segment the maker attaches to the streams it makes, and the
// removal of earlier notes from a stream.
#include <cstring>

#include "maker_internal.h"
#include "ziq_stream.h"

namespace {

constexpr uint8_t kImageEndTag = 0xC0 | ZIQ_SEG_IMAGE_END;  // 0xCB

struct SegmentTag {
  uint32_t type;
  uint32_t tagBytes;
  uint32_t payload;
};

// Reads the tag at p (n bytes available); false when the segment is not
// complete within n.
bool ReadTag(const uint8_t* p, uint32_t n, SegmentTag* t) {
  if (n < 1) return false;
  const uint8_t b0 = p[0];
  if (b0 >= 0xC0) {
    *t = {static_cast<uint32_t>(b0 & 0x3F), 1, 0};
  } else if (b0 >= 0x80) {
    if (n < 2) return false;
    *t = {static_cast<uint32_t>(p[1] & 0x1F), 2, static_cast<uint32_t>((b0 & 0x3F) | (p[1] >> 5) << 6)};
  } else {
    if (n < 2) return false;
    const uint32_t v = b0 + 128u * p[1];
    if (v == 0) {
      *t = {ZIQ_SEG_STREAM_END, 2, 0};
    } else {
      if (n < 3) return false;
      *t = {p[2], 3, v - 1};
    }
  }
  return static_cast<uint64_t>(t->tagBytes) + t->payload <= n;
}

}  // namespace

VYM_STATUS VymStripNotes(uint8_t* stream, uint32_t* length) {
  const uint32_t code = MakerValidateStream(stream, *length);
  if (code != 0) return VymMapStatus(VYM_SOURCE_SOUND, code);
  if (*length < ZIQ_FILE_HEADER_SIZE) return VYM_NOT_RECOGNISED;
  uint32_t read = ZIQ_FILE_HEADER_SIZE, write = ZIQ_FILE_HEADER_SIZE;
  bool ended = false;
  SegmentTag t;
  while (ReadTag(stream + read, *length - read, &t)) {
    const uint32_t bytes = t.tagBytes + t.payload;
    if (t.type == ZIQ_SEG_IMAGE_END) {
      ended = true;
      break;
    }
    if (t.type != ZIQ_SEG_NOTE) {
      std::memmove(stream + write, stream + read, bytes);
      write += bytes;
    }
    read += bytes;
  }
  if (ended) stream[write++] = kImageEndTag;
  *length = write;
  return 0;
}

VYM_STATUS VymAppendNote(uint8_t* stream, uint32_t* length, uint32_t flags, const char* text,
                         uint32_t bufferLength) {
  const uint32_t textLength = static_cast<uint32_t>(strnlen(text, kMaxNoteText));
  const uint64_t total = static_cast<uint64_t>(*length) + textLength + 8;
  if (total > bufferLength) return VYM_BUFFER_TOO_SMALL;
  // The note goes in front of the final image end; a stream that does not
  // end with it would lose a byte of its own, so it keeps no note.
  if (*length == 0 || stream[*length - 1] != kImageEndTag) return VYM_BAD_INPUT;
  uint8_t* p = stream + *length - 1;
  const uint32_t v = textLength + 6;
  *p++ = static_cast<uint8_t>(v & 0x7F);
  *p++ = static_cast<uint8_t>(v >> 7);
  *p++ = ZIQ_SEG_NOTE;
  std::memset(p, 0, 4);
  p += 4;
  *p++ = static_cast<uint8_t>(flags & 3);
  std::memcpy(p, text, textLength);
  p += textLength;
  *p = kImageEndTag;
  *length = static_cast<uint32_t>(total);
  return 0;
}
