// Frames of host packets on a byte stream (layout in qelwire.h): the CRC,
// the framer and the deframer.
#include <cstring>

#include "qel/mem.h"
#include "qelwire.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace {

constexpr uint32_t kPoly = 0x82F63B78;  // CRC-32C, reflected

struct Tables {
  uint32_t t[8][256];
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ kPoly : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
  }
};
const Tables g_tables;

// Eight bytes at a time through the tables ("slicing by eight").
uint32_t CrcPortable(uint32_t crc, const uint8_t* p, uint32_t n) {
  const auto& t = g_tables.t;
  while (n >= 8) {
    const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- != 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
// The processor's CRC-32C instruction, where it has one.
__attribute__((target("sse4.2"))) uint32_t CrcHardware(uint32_t crc, const uint8_t* p, uint32_t n) {
  uint64_t c = crc;
  while (n >= 8) {
    uint64_t v;
    memcpy(&v, p, 8);
    c = _mm_crc32_u64(c, v);
    p += 8;
    n -= 8;
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  while (n-- != 0) c32 = _mm_crc32_u8(c32, *p++);
  return c32;
}
const bool g_hardware = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2") != 0;
}();
#endif

uint32_t Crc(uint32_t crc, const uint8_t* p, uint32_t n) {
#if defined(__x86_64__)
  if (g_hardware) return CrcHardware(crc, p, n);
#endif
  return CrcPortable(crc, p, n);
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// What the bytes at p (n of them) hold for a receiver.
enum class Scan { NeedMore, Bad, Whole };
Scan ScanFrame(const uint8_t* p, uint32_t n, uint32_t* packetLength) {
  if (n < QELWIRE_FRAME_HEAD) return Scan::NeedMore;
  const uint32_t length = uint32_t(p[2]) << 8 | p[3];
  if ((QELWIRE_HEADER_CHECK ^ p[2] ^ p[3]) != p[4] || length < QELWIRE_PACKET_MIN) return Scan::Bad;
  if (n < length + QELWIRE_FRAME_OVERHEAD) return Scan::NeedMore;
  if (QelwireCrc32c(0, p + QELWIRE_FRAME_HEAD, length) != Be32(p + QELWIRE_FRAME_HEAD + length)) return Scan::Bad;
  *packetLength = length;
  return Scan::Whole;
}

// The offset of the next start mark at or after from, or n when there is
// none (a lone first mark byte at the very end is kept as a possible start).
uint32_t FindMark(const uint8_t* p, uint32_t from, uint32_t n) {
  for (uint32_t i = from; i < n; ++i) {
    if (p[i] != QELWIRE_FRAME_MARK0) continue;
    if (i + 1 == n || p[i + 1] == QELWIRE_FRAME_MARK1) return i;
  }
  return n;
}

bool Reserve(QelwireDeframer* d, uint32_t total) {
  if (total <= d->capacity) return true;
  uint32_t cap = d->capacity < 4096 ? 4096 : d->capacity;
  while (cap < total) cap *= 2;
  void* grown = d->buffer == nullptr ? Mem_StdAlloc2(cap, 0) : Mem_StdReAlloc2(d->buffer, cap, 0);
  if (grown == nullptr) return false;
  d->buffer = static_cast<uint8_t*>(grown);
  d->capacity = cap;
  return true;
}

// Delivers every whole frame of p[0..n); the offset where an unfinished
// frame (or nothing) begins.
uint32_t Drain(QelwireDeframer* d, const uint8_t* p, uint32_t n, QelwirePacketFn fn, void* context,
               uint32_t* delivered) {
  uint32_t at = 0;
  for (;;) {
    at = FindMark(p, at, n);
    if (at >= n) return n;
    uint32_t length = 0;
    switch (ScanFrame(p + at, n - at, &length)) {
      case Scan::NeedMore:
        return at;
      case Scan::Bad:
        ++d->dropped;
        ++at;  // look for the next mark after this one
        break;
      case Scan::Whole:
        ++d->packets;
        ++*delivered;
        if (fn != nullptr) fn(context, p + at + QELWIRE_FRAME_HEAD, length);
        at += length + QELWIRE_FRAME_OVERHEAD;
        break;
    }
  }
}

}  // namespace

uint32_t QelwireCrc32c(uint32_t crc, const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr) return crc;
  return ~Crc(~crc, bytes, length);
}

uint32_t QelwireFramePacket(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t outSize) {
  if (packet == nullptr || out == nullptr || length < QELWIRE_PACKET_MIN || length > QELWIRE_PACKET_MAX ||
      outSize < length + QELWIRE_FRAME_OVERHEAD) {
    return 0;
  }
  out[0] = QELWIRE_FRAME_MARK0;
  out[1] = QELWIRE_FRAME_MARK1;
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(length);
  out[4] = static_cast<uint8_t>(QELWIRE_HEADER_CHECK ^ out[2] ^ out[3]);
  memcpy(out + QELWIRE_FRAME_HEAD, packet, length);
  const uint32_t crc = QelwireCrc32c(0, packet, length);
  uint8_t* tail = out + QELWIRE_FRAME_HEAD + length;
  tail[0] = static_cast<uint8_t>(crc >> 24);
  tail[1] = static_cast<uint8_t>(crc >> 16);
  tail[2] = static_cast<uint8_t>(crc >> 8);
  tail[3] = static_cast<uint8_t>(crc);
  return length + QELWIRE_FRAME_OVERHEAD;
}

uint32_t QelwireDeframerFeed(QelwireDeframer* d, const uint8_t* bytes, uint32_t count, QelwirePacketFn fn,
                             void* context) {
  if (d == nullptr || bytes == nullptr || count == 0) return 0;
  uint32_t delivered = 0;
  if (d->used == 0) {
    // Nothing kept: frames are read where the bytes lie; only the tail of
    // an unfinished frame is kept.
    const uint32_t rest = Drain(d, bytes, count, fn, context, &delivered);
    if (rest < count && Reserve(d, count - rest)) {
      memcpy(d->buffer, bytes + rest, count - rest);
      d->used = count - rest;
    }
    return delivered;
  }
  if (!Reserve(d, d->used + count)) {
    // Out of memory: the kept frame is lost, the new bytes are read alone.
    ++d->dropped;
    d->used = 0;
    return QelwireDeframerFeed(d, bytes, count, fn, context);
  }
  memcpy(d->buffer + d->used, bytes, count);
  d->used += count;
  const uint32_t rest = Drain(d, d->buffer, d->used, fn, context, &delivered);
  memmove(d->buffer, d->buffer + rest, d->used - rest);
  d->used -= rest;
  return delivered;
}

void QelwireDeframerFree(QelwireDeframer* d) {
  if (d == nullptr) return;
  Mem_Free2(d->buffer);
  *d = QelwireDeframer{};
}
