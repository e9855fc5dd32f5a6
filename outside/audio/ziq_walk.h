// Walking the segments of a ZIQ stream (the shared container of the image
// family): the header check, the three tag forms, the end mark, and the
// writing of a tag in its shortest form. Every read is bounded by the
// bytes given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ziqsnd {

enum : uint32_t {
  kSegEndMark = 0,
  kSegImageEnd = 11,
  kSegNote = 20,
  kSegMidiInfo = 56,    // the MIDI part's application record (playing time)
  kSegSoundHeader = 57, // the audio stream header and the decoder's lead-in
  kSegSoundBlock = 58,  // one audio block
  kSegSoundLength = 59, // samples at 8000 per second of the decoded sound
  kSegMidiData = 62,    // packed MIDI record groups
};

constexpr size_t kZiqHeaderBytes = 8;

enum class HeaderCheck { kOk, kTooShort, kNotZiq, kUnsupported };
HeaderCheck CheckZiqHeader(const uint8_t* data, size_t size);

struct Segment {
  size_t offset;    // of the tag
  size_t tagBytes;  // 1, 2 or 3 (2 for the end mark)
  uint32_t type;
  size_t length;    // payload bytes
  const uint8_t* payload;
  size_t End() const { return offset + tagBytes + length; }
};

// Reads the segment at data[pos..size); false when its tag or payload
// reaches past size.
bool ReadSegment(const uint8_t* data, size_t size, size_t pos, Segment* s);

// Writes the shortest tag of a segment into out (3 bytes room); returns its
// length.
size_t WriteTag(uint8_t* out, uint32_t type, size_t length);

// True for the segment types that start an image.
bool IsImageHeader(uint32_t type);

// The parts a segment belongs to.
bool IsSoundSegment(uint32_t type);
bool IsMidiSegment(uint32_t type);

// A variable-length number of 7-bit groups, most significant first, bit 7
// set on every byte but the last (at most 5 bytes).
bool ReadVarNumber(const uint8_t* data, size_t size, size_t* pos, uint32_t* value);
size_t WriteVarNumber(uint8_t* out, uint32_t value);

}  // namespace ziqsnd
