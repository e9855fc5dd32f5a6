// ZIQ segment walking for the audio stand-ins.
#include "ziq_walk.h"

namespace ziqsnd {

HeaderCheck CheckZiqHeader(const uint8_t* data, size_t size) {
  if (size < 2) return HeaderCheck::kTooShort;
  if (data[0] != 'V' || data[1] != 'Y') return HeaderCheck::kNotZiq;
  if (size < kZiqHeaderBytes) return HeaderCheck::kTooShort;
  if (data[2] > 4 || data[3] < 12) return HeaderCheck::kUnsupported;
  return HeaderCheck::kOk;
}

bool ReadSegment(const uint8_t* data, size_t size, size_t pos, Segment* s) {
  if (pos >= size) return false;
  const uint8_t b0 = data[pos];
  s->offset = pos;
  if ((b0 & 0xC0) == 0xC0) {
    s->tagBytes = 1;
    s->type = b0 & 0x3F;
    s->length = 0;
  } else if (b0 & 0x80) {
    if (size - pos < 2) return false;
    const uint8_t b1 = data[pos + 1];
    s->tagBytes = 2;
    s->type = b1 & 0x1F;
    s->length = (b0 & 0x3Fu) | static_cast<size_t>(b1 >> 5) << 6;
  } else {
    if (size - pos < 2) return false;
    const uint32_t v = b0 + 128u * data[pos + 1];
    if (v == 0) {
      s->tagBytes = 2;
      s->type = kSegEndMark;
      s->length = 0;
    } else {
      if (size - pos < 3) return false;
      s->tagBytes = 3;
      s->type = data[pos + 2];
      s->length = v - 1;
    }
  }
  if (size - pos - s->tagBytes < s->length) return false;
  s->payload = data + pos + s->tagBytes;
  return true;
}

size_t WriteTag(uint8_t* out, uint32_t type, size_t length) {
  if (length == 0 && type < 64) {
    out[0] = static_cast<uint8_t>(0xC0 | type);
    return 1;
  }
  if (type < 32 && length <= 511) {
    out[0] = static_cast<uint8_t>(0x80 | (length & 0x3F));
    out[1] = static_cast<uint8_t>(type | (length >> 6) << 5);
    return 2;
  }
  const size_t v = length + 1;
  out[0] = static_cast<uint8_t>(v & 0x7F);
  out[1] = static_cast<uint8_t>(v >> 7);
  out[2] = static_cast<uint8_t>(type);
  return 3;
}

bool IsImageHeader(uint32_t type) { return type == 2 || type == 22 || type == 32 || type == 64 || type == 91; }
bool IsSoundSegment(uint32_t type) {
  return type == kSegSoundHeader || type == kSegSoundBlock || type == kSegSoundLength;
}
bool IsMidiSegment(uint32_t type) { return type == kSegMidiInfo || type == kSegMidiData; }

bool ReadVarNumber(const uint8_t* data, size_t size, size_t* pos, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 5; ++i) {
    if (*pos >= size) return false;
    const uint8_t b = data[(*pos)++];
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      return true;
    }
  }
  return false;
}

size_t WriteVarNumber(uint8_t* out, uint32_t value) {
  uint8_t groups[5];
  size_t n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
  return n;
}

}  // namespace ziqsnd
