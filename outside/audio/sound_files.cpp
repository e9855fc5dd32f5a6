// Reading the headers of WAV and AIFF files: every chunk is checked against
// the bytes given before it is read.
#include <cmath>
#include <cstring>

#include "sndenc_internal.h"

namespace {

uint32_t U16le(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t U32le(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t U16be(const uint8_t* p) { return p[0] << 8 | p[1]; }
uint32_t U32be(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The 80-bit extended number of an AIFF rate, rounded to whole samples per
// second; 0 for values out of the range a sound can have.
uint32_t ExtendedToRate(const uint8_t* p) {
  const int exponent = static_cast<int>(U16be(p) & 0x7FFF) - 16383;
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
  if ((p[0] & 0x80) || exponent < 0 || exponent > 30) return 0;
  return static_cast<uint32_t>(std::llround(std::ldexp(static_cast<double>(mantissa), exponent - 63)));
}

}  // namespace

ZIQSND_API int32_t VyAEReadWAVHeader(const uint8_t* data, uint32_t length, uint32_t* headerLength,
                                     VyWaveFormat* format, uint32_t formatSize) {
  if (!data || !headerLength || !format) return VYAE_BAD_ARGUMENT;
  if (formatSize != sizeof(VyWaveFormat)) return VYAE_BAD_RECORD_SIZE;
  if (length < 12) return VYAE_TOO_SHORT;
  if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return VYAE_NOT_SOUND_FILE;
  VyWaveFormat f{};
  bool haveFormat = false;
  size_t pos = 12;
  for (;;) {
    if (length - pos < 8) return VYAE_TOO_SHORT;
    const uint8_t* chunk = data + pos;
    const uint32_t size = U32le(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return VYAE_BAD_DATA;
      // The data chunk may reach past the bytes given (the caller may pass
      // only the file's first bytes); the caller bounds it by its length.
      f.dataLength = size;
      *headerLength = static_cast<uint32_t>(pos + 8);
      *format = f;
      return VYAE_OK;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return VYAE_BAD_DATA;
      if (length - pos - 8 < 16) return VYAE_TOO_SHORT;
      f.formatTag = static_cast<uint16_t>(U16le(chunk + 8));
      f.channels = static_cast<uint16_t>(U16le(chunk + 10));
      f.samplesPerSec = U32le(chunk + 12);
      f.avgBytesPerSec = U32le(chunk + 16);
      f.blockAlign = static_cast<uint16_t>(U16le(chunk + 20));
      f.bitsPerSample = static_cast<uint16_t>(U16le(chunk + 22));
      haveFormat = true;
    }
    const uint64_t next = pos + 8 + static_cast<uint64_t>(size) + (size & 1);
    if (next > length) return VYAE_TOO_SHORT;
    pos = static_cast<size_t>(next);
  }
}

ZIQSND_API int32_t VyAEReadAIFFHeader(const uint8_t* data, uint32_t length, uint32_t* headerLength,
                                      VyWaveFormat* format, uint32_t formatSize) {
  if (!data || !headerLength || !format) return VYAE_BAD_ARGUMENT;
  if (formatSize != sizeof(VyWaveFormat)) return VYAE_BAD_RECORD_SIZE;
  if (length < 12) return VYAE_TOO_SHORT;
  if (std::memcmp(data, "FORM", 4) != 0 || std::memcmp(data + 8, "AIFF", 4) != 0) return VYAE_NOT_SOUND_FILE;
  VyWaveFormat f{};
  bool haveCommon = false;
  size_t pos = 12;
  for (;;) {
    if (length - pos < 8) return VYAE_TOO_SHORT;
    const uint8_t* chunk = data + pos;
    const uint32_t size = U32be(chunk + 4);
    if (std::memcmp(chunk, "COMM", 4) == 0) {
      if (size < 18) return VYAE_BAD_DATA;
      if (length - pos - 8 < 18) return VYAE_TOO_SHORT;
      f.formatTag = 1;
      f.channels = static_cast<uint16_t>(U16be(chunk + 8));
      f.bitsPerSample = static_cast<uint16_t>(U16be(chunk + 14));
      f.samplesPerSec = ExtendedToRate(chunk + 16);
      f.blockAlign = static_cast<uint16_t>(f.channels * ((f.bitsPerSample + 7) / 8));
      f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
      haveCommon = true;
    } else if (std::memcmp(chunk, "SSND", 4) == 0) {
      if (!haveCommon) return VYAE_BAD_DATA;
      if (length - pos - 8 < 8) return VYAE_TOO_SHORT;
      const uint32_t offset = U32be(chunk + 8);
      if (size < 8 || offset > size - 8) return VYAE_BAD_DATA;
      const uint64_t start = pos + 16 + static_cast<uint64_t>(offset);
      if (start > length) return VYAE_TOO_SHORT;
      f.dataLength = size - 8 - offset;
      *headerLength = static_cast<uint32_t>(start);
      *format = f;
      return VYAE_OK;
    }
    const uint64_t next = pos + 8 + static_cast<uint64_t>(size) + (size & 1);
    if (next > length) return VYAE_TOO_SHORT;
    pos = static_cast<size_t>(next);
  }
}

ZIQSND_API int32_t VyAEIsSoundSupported(const VyWaveFormat* format) {
  if (!format) return VYAE_BAD_ARGUMENT;
  // A format built by hand may leave the tag 0; any other tag is not PCM.
  if (format->formatTag > 1) return VYAE_UNSUPPORTED;
  if (format->channels < 1 || format->channels > 2) return VYAE_UNSUPPORTED;
  if (format->bitsPerSample != 8 && format->bitsPerSample != 16) return VYAE_UNSUPPORTED;
  if (format->samplesPerSec < ziqsnd::kMinRate || format->samplesPerSec > ziqsnd::kMaxRate) return VYAE_UNSUPPORTED;
  return VYAE_OK;
}
