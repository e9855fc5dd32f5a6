// The MIDI part of a ZIQ stream back to a standard MIDI file.
//
// The part's type-62 segments each hold the prefix 0, 4, 2, 0 and one
// lossless block of at most 5000 bytes of record groups: a length byte
// (bytes after it, minus 1), a kind byte, and records of that kind (1:
// three-byte control records; 2: events, delta time in 7-bit groups with
// bit 7 set on the first byte only, then the status and its data bytes;
// 3: the end). The file written is format 0 with one track; tempo records
// become tempo meta events at the time of the event before them.
#include <cstring>
#include <vector>

#include "allocator.h"
#include "lossless_decoder.h"
#include "ziq_walk.h"
#include "ziqtune.h"

using namespace ziqsnd;

namespace {

constexpr uint32_t kChunkLimit = 5000;
constexpr uint8_t kPrefix[4] = {0, 4, 2, 0};

// Unpacks one lossless block into out (at most kChunkLimit bytes).
bool Unpack(ziq::LosslessDecoderState* d, const uint8_t* in, size_t size, std::vector<uint8_t>* out) {
  if (ziq::LosslessDecoderReset(d) != 0) return false;
  uint8_t buf[kChunkLimit];
  uint32_t produced = 0;
  size_t used = 0;
  for (;;) {
    VyLosslessStatus st{};
    st.size = sizeof(st);
    const uint32_t code = ziq::LosslessDecodeBlock(d, in + used, static_cast<uint32_t>(size - used), buf + produced,
                                                   kChunkLimit - produced, &st);
    if (code != 0) return false;
    used += st.inputLast;
    produced += st.outputLast;
    if (st.blockLength > kChunkLimit) return false;  // more than a chunk may hold
    if (st.compressedSize != 0 && produced == st.blockLength) break;
    if (st.inputLast == 0 && st.outputLast == 0) return false;  // cut short
  }
  out->insert(out->end(), buf, buf + produced);
  return true;
}

void PutVar(std::vector<uint8_t>* v, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (int i = n - 1; i >= 0; --i) v->push_back(static_cast<uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
}

// Turns the record groups into the track's events.
int32_t RecordsToTrack(const std::vector<uint8_t>& r, uint32_t* division, std::vector<uint8_t>* track) {
  size_t pos = 0;
  bool ended = false;
  *division = 0;
  while (pos < r.size() && !ended) {
    if (r.size() - pos < 2) return VYMD_BAD_DATA;
    const size_t groupEnd = pos + 2 + r[pos];  // the length byte counts the bytes after it, minus 1
    const uint8_t kind = r[pos + 1];
    if (groupEnd > r.size()) return VYMD_BAD_DATA;
    size_t p = pos + 2;
    if (kind == 1) {
      if ((groupEnd - p) % 3 != 0) return VYMD_BAD_DATA;
      for (; p < groupEnd; p += 3) {
        const uint32_t value = r[p + 1] | r[p + 2] << 8;
        if (r[p] == 2) {
          if (value == 0) return VYMD_BAD_DATA;
          *division = value;
        } else if (r[p] == 3) {
          if (value == 0) return VYMD_BAD_DATA;
          const uint32_t us = 60000000u / value;
          const uint8_t meta[7] = {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                                   static_cast<uint8_t>(us)};
          track->insert(track->end(), meta, meta + sizeof(meta));
        }
      }
    } else if (kind == 2) {
      while (p < groupEnd) {
        if (!(r[p] & 0x80)) return VYMD_BAD_DATA;
        uint32_t delta = r[p++] & 0x7Fu;
        int groups = 1;
        while (p < groupEnd && !(r[p] & 0x80)) {
          if (++groups > 4) return VYMD_BAD_DATA;
          delta = delta << 7 | r[p++];
        }
        if (p >= groupEnd) return VYMD_BAD_DATA;
        const uint8_t status = r[p++];
        if (status >= 0xF0) return VYMD_BAD_DATA;
        const int dataBytes = (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
        if (groupEnd - p < static_cast<size_t>(dataBytes)) return VYMD_BAD_DATA;
        PutVar(track, delta);
        track->push_back(status);
        for (int i = 0; i < dataBytes; ++i) {
          if (r[p] & 0x80) return VYMD_BAD_DATA;
          track->push_back(r[p++]);
        }
      }
    } else if (kind == 3) {
      ended = true;
    } else {
      return VYMD_BAD_DATA;
    }
    pos = groupEnd;
  }
  if (!ended || *division == 0) return VYMD_BAD_DATA;
  const uint8_t endOfTrack[4] = {0x00, 0xFF, 0x2F, 0x00};
  track->insert(track->end(), endOfTrack, endOfTrack + 4);
  return VYMD_OK;
}

}  // namespace

ZIQSND_API int32_t VyMDEstimateMidSize(uint32_t length, uint32_t* size) {
  if (!size) return VYMD_BAD_ARGUMENT;
  *size = 0;
  if (length == 0) return VYMD_BAD_ARGUMENT;
  // Every type-62 segment takes at least 8 bytes (3 of tag, 4 of prefix,
  // 1 of block) and unpacks to at most 5000 bytes, and no record grows by
  // more than 7/3: the estimate is a bound, never a guess.
  const uint64_t segments = length / 8 + 1;
  const uint64_t bound = 22 + 4 + (segments * kChunkLimit * 7 + 2) / 3;
  if (bound > 0xFFFFFFFFull) return VYMD_TOO_LARGE;
  *size = static_cast<uint32_t>(bound);
  return VYMD_OK;
}

ZIQSND_API int32_t VyMDZiqToMid(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t outSize,
                                uint32_t* written) {
  if (written) *written = 0;
  if (!data || length == 0 || !out || !written) return VYMD_BAD_ARGUMENT;
  if (CheckZiqHeader(data, length) != HeaderCheck::kOk) return VYMD_BAD_DATA;
  const ziq::Allocator a{ziq::StdAlloc, ziq::StdFree};
  ziq::LosslessDecoderState* d = ziq::CreateLosslessDecoder(a);
  if (!d) return VYMD_NO_MEMORY;
  std::vector<uint8_t> records;
  int32_t status = VYMD_OK;
  bool found = false;
  size_t pos = kZiqHeaderBytes;
  while (pos < length) {
    Segment s;
    if (!ReadSegment(data, length, pos, &s)) {
      status = VYMD_BAD_DATA;
      break;
    }
    pos = s.End();
    if (s.type == kSegImageEnd || (s.tagBytes == 2 && data[s.offset] == 0)) break;
    if (s.type != kSegMidiData) continue;
    found = true;
    if (s.length < sizeof(kPrefix) || std::memcmp(s.payload, kPrefix, sizeof(kPrefix)) != 0 ||
        !Unpack(d, s.payload + 4, s.length - 4, &records)) {
      status = VYMD_BAD_DATA;
      break;
    }
  }
  ziq::LosslessDecoderFree(d, a);
  if (status != VYMD_OK) return status;
  if (!found) return VYMD_NO_MIDI;
  uint32_t division = 0;
  std::vector<uint8_t> track;
  status = RecordsToTrack(records, &division, &track);
  if (status != VYMD_OK) return status;
  const uint64_t total = 14 + 8 + static_cast<uint64_t>(track.size());
  if (total > outSize) return VYMD_BUFFER_TOO_SMALL;
  const uint8_t header[22] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                              static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division),
                              'M', 'T', 'r', 'k',
                              static_cast<uint8_t>(track.size() >> 24), static_cast<uint8_t>(track.size() >> 16),
                              static_cast<uint8_t>(track.size() >> 8), static_cast<uint8_t>(track.size())};
  std::memcpy(out, header, sizeof(header));
  std::memcpy(out + sizeof(header), track.data(), track.size());
  *written = static_cast<uint32_t>(total);
  return VYMD_OK;
}
