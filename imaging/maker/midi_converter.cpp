// MIDI contexts: a standard MIDI file becomes a ZIQ stream whose MIDI part
// holds the merged channel events as compact record groups, packed by the
// lossless coder.
#include <cstring>

#include "byte_reader.h"
#include "maker_internal.h"
#include "ziq_stream.h"

namespace {

// The MIDI reader's own codes (mapped by VYM_SOURCE_MIDI).
enum : uint32_t {
  kMidiShort = 9893,       // data or buffer too short
  kMidiMalformed = 26279,  // a malformed header, track or event
  kMidiRefused = 26280,    // not a MIDI file, or a variant not supported
  kMidiFormat2 = 26281,
};

constexpr uint32_t kMaxTracks = 64;
constexpr uint32_t kChunkLimit = 5000;
constexpr uint32_t kGroupLimit = 255;  // record bytes in one group
constexpr uint32_t kMidiPayloadType = 62;
constexpr uint32_t kMidiInfoType = 56;

struct Track {
  uint32_t start, length, pos;
  uint64_t time;
  uint8_t running;
  bool ended;
};

struct MidiFile {
  uint32_t format, tracks, division;
  Track track[kMaxTracks];
};

bool IsChunkTag(const uint8_t* p) { return std::memcmp(p, "MThd", 4) == 0 || std::memcmp(p, "MTrk", 4) == 0; }

uint32_t ReadU32be(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t WalkChunks(const uint8_t* data, uint32_t length, MidiFile* f) {
  std::memset(f, 0, sizeof *f);
  if (length < 8) return kMidiShort;
  if (!IsChunkTag(data)) return kMidiRefused;
  const uint32_t headerLength = ReadU32be(data + 4);
  if (headerLength != 6) return kMidiMalformed;
  if (length < 14) return kMidiShort;
  f->format = static_cast<uint32_t>(data[8] << 8 | data[9]);
  f->tracks = static_cast<uint32_t>(data[10] << 8 | data[11]);
  f->division = static_cast<uint32_t>(data[12] << 8 | data[13]);
  if (f->format == 2) return kMidiFormat2;
  if (f->format > 2 || f->tracks > kMaxTracks) return kMidiRefused;
  if (f->format == 0 && f->tracks > 1) return kMidiMalformed;
  uint64_t pos = 14;
  for (uint32_t i = 0; i < f->tracks; ++i) {
    if (pos + 8 > length) return kMidiShort;
    if (!IsChunkTag(data + pos)) return kMidiRefused;
    const uint32_t n = ReadU32be(data + pos + 4);
    if (pos + 8 + n > length) return kMidiShort;
    f->track[i] = Track{static_cast<uint32_t>(pos + 8), n, 0, 0, 0, n == 0};
    pos += 8 + static_cast<uint64_t>(n);
  }
  return 0;
}

// A variable-length number of the track (at most 4 bytes), read within
// the track's own bytes.
bool ReadVarLen(const uint8_t* data, const Track& t, uint32_t* pos, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (*pos >= t.length) return false;
    const uint8_t b = data[t.start + (*pos)++];
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      return true;
    }
  }
  return false;
}

// The record groups being built in the work area.
struct GroupWriter {
  uint8_t* work;
  uint32_t capacity;
  uint32_t length;
  uint32_t groupAt;  // the open group's length byte; UINT32_MAX none
  uint8_t kind;
  bool full;

  void Close() {
    if (groupAt == UINT32_MAX) return;
    work[groupAt] = static_cast<uint8_t>(length - groupAt - 2);
    groupAt = UINT32_MAX;
  }
  void Record(uint8_t recordKind, const uint8_t* bytes, uint32_t n) {
    if (groupAt != UINT32_MAX && (kind != recordKind || length - groupAt - 2 + n > kGroupLimit)) Close();
    if (groupAt == UINT32_MAX) {
      if (length + 2 > capacity) {
        full = true;
        return;
      }
      groupAt = length;
      work[length++] = 0;
      work[length++] = recordKind;
      kind = recordKind;
    }
    if (length + n > capacity) {
      full = true;
      return;
    }
    std::memcpy(work + length, bytes, n);
    length += n;
  }
  void End() {
    Close();
    if (length + 2 > capacity) {
      full = true;
      return;
    }
    work[length++] = 0;
    work[length++] = 3;
  }
};

// The playing time in milliseconds, with the remainders of the divisions
// carried so that no time is lost.
struct PlayingTime {
  uint64_t millis = 0;
  uint64_t remainder = 0;
  uint64_t perMinute = 0;  // ticks per minute: division x tempo

  void Add(uint64_t ticks) {
    const uint64_t scaled = ticks * 60000;
    millis += scaled / perMinute;
    remainder += scaled % perMinute;
    while (remainder >= perMinute) {
      remainder -= perMinute;
      ++millis;
    }
  }
  void Retempo(uint64_t newPerMinute) {
    remainder = newPerMinute * (remainder * 1000 / perMinute) / 1000;
    if (remainder > newPerMinute) remainder = 0;
    perMinute = newPerMinute;
  }
};

uint32_t Convert(const uint8_t* data, MidiFile* f, GroupWriter* g, uint64_t* millis) {
  if (f->division < 1 || f->division > 1200) return kMidiRefused;
  const uint8_t first[3] = {1, 2, 0};
  g->Record(1, first, 3);
  const uint8_t division[3] = {2, static_cast<uint8_t>(f->division), static_cast<uint8_t>(f->division >> 8)};
  g->Record(1, division, 3);
  PlayingTime play;
  play.perMinute = static_cast<uint64_t>(f->division) * 120;
  uint64_t lastWritten = 0;
  int32_t previous = -1;
  for (;;) {
    // The track whose next event comes first; the previous event's track
    // keeps its turn unless another is strictly earlier.
    int32_t chosen = -1;
    uint64_t chosenTime = 0;
    uint32_t chosenDelta = 0;
    for (int32_t pass = -1; pass < static_cast<int32_t>(f->tracks); ++pass) {
      const int32_t i = pass < 0 ? previous : pass;
      if (i < 0 || f->track[i].ended) continue;
      Track& t = f->track[i];
      uint32_t pos = t.pos, delta = 0;
      if (!ReadVarLen(data, t, &pos, &delta)) {
        if (t.pos >= t.length) {
          t.ended = true;  // the track's bytes end between events
          continue;
        }
        return kMidiMalformed;
      }
      const uint64_t when = t.time + delta;
      if (chosen < 0 || when < chosenTime) {
        chosen = i;
        chosenTime = when;
        chosenDelta = delta;
      }
    }
    if (chosen < 0) break;
    previous = chosen;
    Track& t = f->track[chosen];
    ReadVarLen(data, t, &t.pos, &chosenDelta);
    t.time = chosenTime;
    auto byteAt = [&](uint8_t* b) {
      if (t.pos >= t.length) return false;
      *b = data[t.start + t.pos++];
      return true;
    };
    uint8_t status = 0;
    if (!byteAt(&status)) return kMidiMalformed;
    uint8_t event[3];
    uint32_t dataBytes = 0;
    if (status < 0x80) {
      if (t.running < 0x80) return kMidiMalformed;
      event[1] = status;  // running status: the byte read is the first data byte
      status = t.running;
      dataBytes = 1;
    }
    if (status < 0xF0) {
      t.running = status;
      const uint32_t need = (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
      while (dataBytes < need) {
        if (!byteAt(&event[1 + dataBytes])) return kMidiMalformed;
        ++dataBytes;
      }
      event[0] = status;
      uint8_t record[16];
      uint32_t n = 0;
      const uint64_t delta = chosenTime - lastWritten;
      uint8_t groups[10];
      uint32_t count = 0;
      uint64_t v = delta;
      do {
        groups[count++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
      } while (v && count < sizeof groups);
      for (uint32_t k = count; k-- > 0;) record[n++] = static_cast<uint8_t>(groups[k] | (k == count - 1 ? 0x80 : 0));
      record[n++] = status;
      for (uint32_t k = 0; k < need; ++k) record[n++] = event[1 + k] & 0x7F;
      g->Record(2, record, n);
      if (g->full) return kMidiShort;
      play.Add(delta);
      lastWritten = chosenTime;
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t length = 0;
      if (!ReadVarLen(data, t, &t.pos, &length) || length > t.length - t.pos) return kMidiMalformed;
      t.pos += length;
      continue;
    }
    if (status != 0xFF) return kMidiMalformed;
    uint8_t type = 0;
    uint32_t length = 0;
    if (!byteAt(&type) || !ReadVarLen(data, t, &t.pos, &length) || length > t.length - t.pos) return kMidiMalformed;
    const uint8_t* body = data + t.start + t.pos;
    t.pos += length;
    if (type == 0x2F) {
      t.ended = true;
    } else if (type == 0x51) {
      if (length < 3) return kMidiMalformed;
      const uint32_t perQuarter = static_cast<uint32_t>(body[0] << 16 | body[1] << 8 | body[2]);
      if (perQuarter == 0) return kMidiMalformed;
      // Whole beats per minute as the record holds them (16 bits).
      uint32_t tempo = 60000000u / perQuarter;
      if (tempo > 0xFFFF) tempo = 0xFFFF;
      play.Retempo(static_cast<uint64_t>(f->division) * tempo);
      const uint8_t record[3] = {3, static_cast<uint8_t>(tempo), static_cast<uint8_t>(tempo >> 8)};
      g->Record(1, record, 3);
    }
  }
  g->End();
  if (g->full) return kMidiShort;
  *millis = play.millis;
  return 0;
}

// Writes a variable-length number: 7-bit groups, most significant first,
// bit 7 set on every byte but the last.
uint32_t PutVarLen(uint8_t* p, uint64_t v) {
  uint8_t groups[10];
  uint32_t count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  for (uint32_t k = count; k-- > 0;) *p++ = static_cast<uint8_t>(groups[k] | (k ? 0x80 : 0));
  return count;
}

uint32_t PutTag3(uint8_t* p, uint32_t type, uint32_t payload) {
  const uint32_t v = payload + 1;
  p[0] = static_cast<uint8_t>(v & 0x7F);
  p[1] = static_cast<uint8_t>(v >> 7);
  p[2] = static_cast<uint8_t>(type);
  return 3;
}

// The small picture every MIDI stream opens with: a 41-row, 37-column
// note drawn by the graphic coder, its segments without the stream header
// and the final image end.
uint32_t BuiltInPicture(uint8_t* out, uint32_t room) {
  constexpr uint32_t kRows = 41, kCols = 37;
  uint8_t palette[1024] = {};
  palette[0] = palette[1] = palette[2] = 255;  // white
  uint8_t pixels[kRows * 40] = {};
  for (uint32_t y = 0; y < kRows; ++y)
    for (uint32_t x = 0; x < kCols; ++x) {
      const int dx = static_cast<int>(x) - 14, dy = static_cast<int>(y) - 32;
      const bool head = dx * dx * 2 + dy * dy * 3 < 120;
      const bool stem = x >= 21 && x <= 22 && y >= 4 && y <= 31;
      const bool flag = y >= 4 && y <= 12 && x >= 22 && x <= 22 + (12 - y);
      pixels[y * 40 + x] = (head || stem || flag) ? 1 : 0;
    }
  VyEInitParams p{kRows, kCols, 8, palette};
  VyEHandle h = nullptr;
  uint32_t written = 0;
  uint32_t size = 0;
  if (VyEInit(&h, &p) == 0 && VyESet(h, "EncodeType=Graphic8") == 0 &&
      VyEInputImage(h, pixels, 40, 0, kRows) == 0 && VyEDoCompress(h, &size) == 0 && size > ZIQ_FILE_HEADER_SIZE + 1) {
    auto* stream = static_cast<uint8_t*>(MakerAlloc(size));
    if (stream && VyEGetZIQStream(h, stream, size) == 0) {
      uint32_t length = size;
      if (VymStripNotes(stream, &length) == 0 && length > ZIQ_FILE_HEADER_SIZE + 1 &&
          length - ZIQ_FILE_HEADER_SIZE - 1 <= room) {
        written = length - ZIQ_FILE_HEADER_SIZE - 1;
        std::memcpy(out, stream + ZIQ_FILE_HEADER_SIZE, written);
      }
    }
    MakerFree(stream);
  }
  if (h) VyEFreeHandle(h);
  return written;
}

uint32_t Pack(const uint8_t* work, uint32_t length, uint64_t millis, uint8_t* out, uint32_t capacity,
              uint32_t* outLength, uint32_t* losslessStatus) {
  uint32_t pos = 0;
  if (capacity < 300) return kMidiShort;
  const uint8_t header[8] = {ZIQ_MAGIC_0, ZIQ_MAGIC_1, 4, 14, 0, 0, 0, 0};
  std::memcpy(out, header, 8);
  pos = 8;
  pos += BuiltInPicture(out + pos, 1024);
  uint8_t info[24];
  uint32_t n = 0;
  info[n++] = 2;
  info[n++] = 0x08;
  info[n++] = 0x02;
  n += PutVarLen(info + n, 0);
  n += PutVarLen(info + n, millis);
  pos += PutTag3(out + pos, kMidiInfoType, n);
  std::memcpy(out + pos, info, n);
  pos += n;
  uint32_t chunkStart = 0, at = 0;
  auto flush = [&](uint32_t end) -> uint32_t {
    const uint32_t chunk = end - chunkStart;
    if (chunk == 0) return 0;
    if (static_cast<uint64_t>(pos) + 3 + 4 + chunk + 5 > capacity) return kMidiShort;
    uint8_t* seg = out + pos;
    VyLosslessParams lp{};
    lp.size = sizeof lp;
    lp.window = kChunkLimit;
    const VY_STATUS st = VyLosslessCompress(work + chunkStart, chunk, seg + 7, &lp);
    if (st != 0) {
      *losslessStatus = st;
      return st;
    }
    if (lp.compressedSize > chunk + 5) return kMidiShort;
    PutTag3(seg, kMidiPayloadType, 4 + lp.compressedSize);
    seg[3] = 0;
    seg[4] = 4;
    seg[5] = 2;
    seg[6] = 0;
    pos += 7 + lp.compressedSize;
    chunkStart = end;
    return 0;
  };
  while (at < length) {
    const uint32_t group = 2u + work[at];
    if (at + group > length) return kMidiMalformed;
    if (at + group - chunkStart > kChunkLimit) {
      const uint32_t st = flush(at);
      if (st != 0) return st;
    }
    at += group;
  }
  uint32_t st = flush(at);
  if (st != 0) return st;
  if (pos + 3 > capacity) return kMidiShort;
  out[pos++] = 0x01;
  out[pos++] = 0x00;
  out[pos++] = ZIQ_SEG_IMAGE_END;
  *outLength = pos;
  return 0;
}

}  // namespace

uint32_t MakerCheckMidiFile(const uint8_t* data, uint32_t length) {
  MidiFile f;
  return WalkChunks(data, length, &f);
}

ZIQ_API VYM_STATUS VymOpenMIDI(VymContext** out, const uint8_t* data, uint32_t length, VymMidiOptions* options) {
  if (out) *out = nullptr;
  if (!out || !data || length == 0) return VYM_BAD_ARGUMENT;
  VymContext* c = MakerNewContext(VYM_CTX_MIDI);
  if (!c) return VYM_NO_MEMORY;
  c->input = data;
  c->inputLength = length;
  VYM_STATUS st = VymMapStatus(VYM_SOURCE_MIDI, MakerCheckMidiFile(data, length));
  if (st == 0 && options) {
    VymMidiOptions o;
    MakerCopyRecord(&o, sizeof o, options);
    st = MakerSetNote(c, o.noteText, o.noteFlag0, o.noteFlag1);
  }
  if (st != 0) {
    MakerFreeContext(c);
    return st;
  }
  *out = c;
  return 0;
}

VYM_STATUS MakerCompressMidi(VymContext* c) {
  auto* f = static_cast<MidiFile*>(MakerAlloc(sizeof(MidiFile)));
  if (!f) return VYM_NO_MEMORY;
  uint32_t code = WalkChunks(c->input, c->inputLength, f);
  // Every event becomes at most one and a half times its bytes in the
  // record groups (a running-status event of one data byte).
  const uint64_t workSize = 2ull * c->inputLength + 7000;
  auto* work = static_cast<uint8_t*>(code == 0 ? MakerAlloc(workSize) : nullptr);
  if (code == 0 && !work) code = kMidiShort;
  GroupWriter g{work, static_cast<uint32_t>(workSize), 0, UINT32_MAX, 0, false};
  uint64_t millis = 0;
  if (code == 0) code = Convert(c->input, f, &g, &millis);
  MakerFree(f);
  uint8_t* out = nullptr;
  uint32_t outLength = 0;
  uint32_t lossless = 0;
  if (code == 0) {
    const uint64_t chunks = g.length / 200 + 2;
    const uint64_t capacity = 8 + 1024 + 32 + g.length + chunks * 12 + 3;
    out = static_cast<uint8_t*>(MakerAlloc(capacity));
    code = out ? Pack(work, g.length, millis, out, static_cast<uint32_t>(capacity), &outLength, &lossless) : kMidiShort;
  }
  MakerFree(work);
  if (code != 0) {
    MakerFree(out);
    return lossless ? VYM_CALLEE_FAILED : VymMapStatus(VYM_SOURCE_MIDI, code);
  }
  c->result = out;
  c->resultSize = outLength;
  return 0;
}
