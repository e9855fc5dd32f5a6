// Questions about ZIQ streams (validation, what parts they hold) and the
// mix of up to three streams into one.
#include <cstring>
#include <initializer_list>

#include "sndenc_internal.h"
#include "ziqaudio.h"

namespace ziqsnd {

int32_t ValidateStream(const uint8_t* data, size_t size, size_t* end) {
  switch (CheckZiqHeader(data, size)) {
    case HeaderCheck::kTooShort:
      return VYAE_TOO_SHORT;
    case HeaderCheck::kNotZiq:
    case HeaderCheck::kUnsupported:
      return VYAE_BAD_DATA;
    case HeaderCheck::kOk:
      break;
  }
  size_t pos = kZiqHeaderBytes;
  while (pos < size) {
    Segment s;
    if (!ReadSegment(data, size, pos, &s)) return VYAE_SHORT_STREAM;
    pos = s.End();
    if (s.type == kSegImageEnd || (s.type == kSegEndMark && s.tagBytes == 2 && s.length == 0 && data[s.offset] == 0))
      break;
  }
  if (end) *end = pos;
  return VYAE_OK;
}

}  // namespace ziqsnd

using namespace ziqsnd;

namespace {

bool IsEnd(const uint8_t* data, const Segment& s) {
  return s.type == kSegImageEnd || (s.tagBytes == 2 && data[s.offset] == 0 && data[s.offset + 1] == 0);
}

// The playing time of a MIDI part's application record: version, flags,
// second flags, the values the second flags announce, then the time.
bool MidiMillis(const Segment& s, uint32_t* ms) {
  if (s.length < 3) return false;
  const uint8_t flags = s.payload[1], flags2 = s.payload[2];
  size_t pos = 3;
  uint32_t value = 0;
  if ((flags2 & 0x02) && !ReadVarNumber(s.payload, s.length, &pos, &value)) return false;
  if (!(flags & 0x08)) return false;
  return ReadVarNumber(s.payload, s.length, &pos, ms);
}

struct StreamParts {
  bool image = false, sound = false, midi = false;
};

StreamParts PartsOf(const uint8_t* data, size_t size) {
  StreamParts parts;
  size_t pos = kZiqHeaderBytes;
  Segment s;
  while (pos < size && ReadSegment(data, size, pos, &s) && !IsEnd(data, s)) {
    if (IsImageHeader(s.type)) parts.image = true;
    if (s.type == kSegSoundHeader) parts.sound = true;
    if (s.type == kSegMidiData) parts.midi = true;
    pos = s.End();
  }
  return parts;
}

struct Writer {
  uint8_t* out;
  size_t size;
  size_t pos = 0;
  bool full = false;
  void Put(const uint8_t* p, size_t n) {
    if (full || size - pos < n) {
      full = true;
      return;
    }
    std::memcpy(out + pos, p, n);
    pos += n;
  }
};

enum class Part { kImage, kSound, kMidi };

bool InPart(uint32_t type, Part part) {
  switch (part) {
    case Part::kSound:
      return IsSoundSegment(type);
    case Part::kMidi:
      return IsMidiSegment(type);
    case Part::kImage:
      return !IsSoundSegment(type) && !IsMidiSegment(type);
  }
  return false;
}

// Copies the segments of one part of a stream, up to its end.
void CopyPart(Writer& w, const uint8_t* data, size_t size, Part part, uint32_t loops) {
  size_t pos = kZiqHeaderBytes;
  Segment s;
  while (pos < size && ReadSegment(data, size, pos, &s) && !IsEnd(data, s)) {
    pos = s.End();
    if (!InPart(s.type, part)) continue;
    uint32_t ms = 0;
    if (s.type == kSegMidiInfo && loops > 1 && MidiMillis(s, &ms)) {
      // The repeat value of the record says how often the part plays again.
      uint8_t record[16] = {2, 0x08, 0x02};
      size_t n = 3;
      n += WriteVarNumber(record + n, loops - 1);
      n += WriteVarNumber(record + n, ms);
      uint8_t tag[3];
      w.Put(tag, WriteTag(tag, kSegMidiInfo, n));
      w.Put(record, n);
      continue;
    }
    w.Put(data + s.offset, s.End() - s.offset);
  }
}

}  // namespace

ZIQSND_API int32_t VyAEValidateZIQStream(const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return VYAE_BAD_ARGUMENT;
  return ValidateStream(data, length, nullptr);
}

ZIQSND_API int32_t VyAEScanZIQStream(const uint8_t* data, uint32_t length, VyAEScanRecord* record,
                                     uint32_t recordSize) {
  if (!record) return VYAE_BAD_ARGUMENT;
  if (recordSize != sizeof(VyAEScanRecord)) return VYAE_BAD_RECORD_SIZE;
  std::memset(record, 0, sizeof(*record));
  if (!data || length == 0) return VYAE_BAD_ARGUMENT;
  // A stream cut short (still arriving) is described by its complete
  // segments; the status says that it is cut short.
  const int32_t status = ValidateStream(data, length, nullptr);
  if (status != VYAE_OK && status != VYAE_SHORT_STREAM) return status;
  bool haveLength = false;
  size_t pos = kZiqHeaderBytes;
  Segment s;
  while (pos < length && ReadSegment(data, length, pos, &s) && !IsEnd(data, s)) {
    pos = s.End();
    if (IsImageHeader(s.type)) record->hasImage = 1;
    if (s.type == kSegSoundHeader && s.length >= VYA_HEADER_BYTES && s.payload[0] == 0xF8) {
      record->hasSound = 1;
      record->soundMode = static_cast<uint32_t>(s.payload[5] << 8 | s.payload[6]);
    } else if (s.type == kSegSoundBlock && s.length > 0) {
      int32_t code = 0, ms = 0;
      uint8_t lead[2] = {s.payload[0], s.length > 1 ? s.payload[1] : uint8_t{0}};
      VyaEBlockQuery(lead, &code, &ms);
      record->soundFrames += static_cast<uint32_t>(ms / 30);
    } else if (s.type == kSegSoundLength && s.length >= 4) {
      const uint32_t samples = s.payload[0] | s.payload[1] << 8 | s.payload[2] << 16 |
                               static_cast<uint32_t>(s.payload[3]) << 24;
      record->soundMillis = samples / 8;
      haveLength = true;
    } else if (s.type == kSegMidiData) {
      record->hasMidi = 1;
      ++record->midiSegments;
    } else if (s.type == kSegMidiInfo) {
      uint32_t ms = 0;
      if (MidiMillis(s, &ms)) record->midiMillis = ms;
    }
  }
  if (record->hasSound && !haveLength) record->soundMillis = record->soundFrames * 30;
  return status;
}

ZIQSND_API int32_t VyAEMix(const VyAEMixSettings* settings, uint32_t settingsSize, const uint8_t* first,
                           uint32_t firstLength, const uint8_t* second, uint32_t secondLength,
                           const uint8_t* third, uint32_t thirdLength, uint8_t* out, uint32_t outSize,
                           uint32_t* resultSize) {
  if (resultSize) *resultSize = 0;
  if (!settings || !out || !resultSize) return VYAE_BAD_ARGUMENT;
  if (settingsSize != sizeof(VyAEMixSettings)) return VYAE_BAD_RECORD_SIZE;
  struct Input {
    const uint8_t* data;
    size_t size;
    StreamParts parts;
  } in[3] = {{first, first ? firstLength : 0u, {}}, {second, second ? secondLength : 0u, {}},
             {third, third ? thirdLength : 0u, {}}};
  bool any = false;
  for (Input& i : in) {
    if (!i.data || i.size == 0) {
      i.size = 0;
      continue;
    }
    size_t end = 0;
    const int32_t status = ValidateStream(i.data, i.size, &end);
    if (status != VYAE_OK) return status;
    i.size = end;
    i.parts = PartsOf(i.data, i.size);
    any = true;
  }
  if (!any) return VYAE_BAD_ARGUMENT;
  auto pick = [&](int a, int b, int c, bool StreamParts::*has) -> const Input* {
    for (int k : {a, b, c})
      if (in[k].size > 0 && in[k].parts.*has) return &in[k];
    return nullptr;
  };
  const Input* image = pick(0, 2, 1, &StreamParts::image);
  const Input* midi = pick(2, 0, 1, &StreamParts::midi);
  const Input* sound = pick(1, 0, 2, &StreamParts::sound);
  // The header is the image's (its version names its coder), else version 4.
  static const uint8_t kHeader[kZiqHeaderBytes] = {'V', 'Y', 4, 14, 0, 0, 0, 0};
  Writer w{out, outSize};
  w.Put(image ? image->data : kHeader, kZiqHeaderBytes);
  if (image) CopyPart(w, image->data, image->size, Part::kImage, 0);
  if (midi) CopyPart(w, midi->data, midi->size, Part::kMidi, settings->midiLoops);
  if (sound) CopyPart(w, sound->data, sound->size, Part::kSound, 0);
  const uint8_t imageEnd = 0xC0 | kSegImageEnd;
  w.Put(&imageEnd, 1);
  if (w.full) return VYAE_BUFFER_TOO_SMALL;
  *resultSize = static_cast<uint32_t>(w.pos);
  return VYAE_OK;
}
