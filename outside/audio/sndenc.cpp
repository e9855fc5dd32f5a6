// The sound encoder: PCM samples of a WAV or AIFF file, or streamed, become
// a ZIQ sound stream coded by the encoder library's speech coder.
//
// Mono samples at 8000, 11025 or 22050 per second go to the coder as they
// are (its own input stage resamples 11025 and 22050); any other rate from
// 4000 to 48000 is first resampled to 8000 here, so that a sound is never
// relabelled with a rate it was not recorded at. Two channels are averaged.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "pcm_resampler.h"
#include "sndenc_internal.h"
#include "ziqaudio.h"

using namespace ziqsnd;

struct VyAEEncoder {
  static constexpr uint32_t kMagic = 0x56594145;  // "VYAE"
  uint32_t magic = kMagic;
  VyWaveFormat format{};
  bool aiff = false;
  bool direct = false;     // the caller's bytes go to the coder unchanged
  bool resample = false;   // resampled here to 8000
  bool flushed = false;
  uint32_t frameBytes = 1; // bytes of one sample frame of the caller's format
  uint32_t coderRate = 8000;
  std::vector<uint8_t> area;
  VyaHandle coder = nullptr;
  uint32_t blockBytes = 0;       // coder input bytes per block
  std::vector<uint8_t> pending;  // coder input not yet a whole block
  uint8_t partial[4] = {};       // an incomplete sample frame of the caller
  uint32_t partialCount = 0;
  uint64_t framesIn = 0;  // sample frames taken from the caller
  uint64_t coded8k = 0;   // samples at 8000 per second of the sound (resampled path)
  PcmResampler resampler;
  std::vector<int16_t> scratch;
  std::vector<uint8_t> out;  // stream bytes waiting to be taken
  size_t outPos = 0;
};

namespace {

bool Valid(VyAEHandle h) { return h && h->magic == VyAEEncoder::kMagic; }

void AppendSegment(VyAEEncoder* e, uint32_t type, const uint8_t* payload, size_t length) {
  uint8_t tag[3];
  const size_t n = WriteTag(tag, type, length);
  e->out.insert(e->out.end(), tag, tag + n);
  e->out.insert(e->out.end(), payload, payload + length);
}

int32_t CodeBlock(VyAEEncoder* e, const uint8_t* bytes, uint32_t length) {
  uint8_t block[VYA_MAX_BLOCK_BYTES];
  int32_t blockLength = 0;
  if (VyaEncodeBlock(e->coder, bytes, length, block, &blockLength) != 0) return VYAE_ENCODER_FAILED;
  AppendSegment(e, kSegSoundBlock, block, static_cast<size_t>(blockLength));
  return VYAE_OK;
}

// Codes every whole block that is waiting.
int32_t CodeWaiting(VyAEEncoder* e) {
  size_t pos = 0;
  while (e->pending.size() - pos >= e->blockBytes) {
    const int32_t status = CodeBlock(e, e->pending.data() + pos, e->blockBytes);
    if (status != VYAE_OK) return status;
    pos += e->blockBytes;
  }
  e->pending.erase(e->pending.begin(), e->pending.begin() + static_cast<ptrdiff_t>(pos));
  return VYAE_OK;
}

// One sample frame of the caller's format as a signed 16-bit mono sample.
int16_t FrameToSample(const VyAEEncoder* e, const uint8_t* p) {
  int sum = 0;
  for (uint32_t c = 0; c < e->format.channels; ++c) {
    int v;
    if (e->format.bitsPerSample == 8) {
      const uint8_t b = p[c];
      v = e->aiff ? static_cast<int8_t>(b) * 256 : (b - 128) * 256;
    } else {
      const uint8_t* s = p + 2 * c;
      v = static_cast<int16_t>(e->aiff ? (s[0] << 8 | s[1]) : (s[1] << 8 | s[0]));
    }
    sum += v;
  }
  return static_cast<int16_t>(sum / static_cast<int>(e->format.channels));
}

void AppendSamples(VyAEEncoder* e, const int16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    e->pending.push_back(static_cast<uint8_t>(s[i]));
    e->pending.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s[i]) >> 8));
  }
}

// Takes whole sample frames of the caller into the coder's input.
void TakeFrames(VyAEEncoder* e, const uint8_t* p, size_t frames) {
  e->framesIn += frames;
  if (e->direct) {
    e->pending.insert(e->pending.end(), p, p + frames * e->frameBytes);
    return;
  }
  std::vector<int16_t> mono(frames);
  for (size_t i = 0; i < frames; ++i) mono[i] = FrameToSample(e, p + i * e->frameBytes);
  if (e->resample) {
    e->scratch.clear();
    e->resampler.Push(mono.data(), mono.size(), &e->scratch);
    e->coded8k += e->scratch.size();
    AppendSamples(e, e->scratch.data(), e->scratch.size());
  } else {
    AppendSamples(e, mono.data(), mono.size());
  }
}

uint32_t InputMode(uint32_t rate) { return rate == 22050 ? VYA_INPUT_22050 : rate == 11025 ? VYA_INPUT_11025 : 0; }

}  // namespace

ZIQSND_API int32_t VyAEPCMInitCompress(VyAEHandle* out, const VyWaveFormat* format, uint32_t formatSize,
                                       VyAESoundSettings* settings, uint32_t settingsSize) {
  if (!out || !format || !settings) return VYAE_BAD_ARGUMENT;
  *out = nullptr;
  if (formatSize != sizeof(VyWaveFormat) || settingsSize != sizeof(VyAESoundSettings)) return VYAE_BAD_RECORD_SIZE;
  const int32_t supported = VyAEIsSoundSupported(format);
  if (supported != VYAE_OK) return supported;
  if (settings->quality > 10 || settings->qualityType > 2 || settings->compressSpeed > 10) return VYAE_BAD_SETTING;

  VyAEEncoder* e = new (std::nothrow) VyAEEncoder();
  if (!e) return VYAE_NO_MEMORY;
  e->format = *format;
  e->aiff = settings->aiffFlag != 0;
  e->frameBytes = format->channels * (format->bitsPerSample / 8u);
  const uint32_t rate = format->samplesPerSec;
  const bool nativeRate = rate == 8000 || rate == 11025 || rate == 22050;
  e->resample = !nativeRate;
  e->coderRate = nativeRate ? rate : 8000;
  e->direct = nativeRate && format->channels == 1 && !e->aiff;
  if (e->resample) e->resampler.Init(rate, 8000);

  VyaEncodeParams p{};
  p.inputMode = InputMode(e->coderRate);
  p.coderFlags = settings->qualityType;
  if (e->direct && format->bitsPerSample == 8) p.coderFlags |= VYA_FLAG_8BIT;
  p.mode2Level = settings->quality == 0 ? 5 : settings->quality - 1;
  if (settings->compressSpeed > 0) {
    p.coderFlags |= VYA_FLAG_SEARCH;
    p.searchOption = settings->compressSpeed;
  }
  uint32_t areaSize = 0;
  VyaEncodeHook();
  uint8_t header[VYA_HEADER_BYTES + 2];
  int32_t headerLength = 0, blockBytes = 0;
  if (VyaEncodeWorkSpaceNeeded(&areaSize, &p) != 0) {
    VyaEncodeUnhook();
    delete e;
    return VYAE_ENCODER_FAILED;
  }
  e->area.assign(areaSize, 0);
  if (VyaEncodeCreate(&e->coder, header, &headerLength, &p, e->area.data(), &blockBytes) != 0) {
    VyaEncodeUnhook();
    delete e;
    return VYAE_ENCODER_FAILED;
  }
  e->blockBytes = static_cast<uint32_t>(blockBytes);
  const uint32_t leadIn = p.inputMode == 0 ? kLeadInDirect : kLeadInResampled;
  header[VYA_HEADER_BYTES] = static_cast<uint8_t>(leadIn);
  header[VYA_HEADER_BYTES + 1] = static_cast<uint8_t>(leadIn >> 8);

  static const uint8_t kZiqHeader[kZiqHeaderBytes] = {'V', 'Y', 4, 14, 0, 0, 0, 0};
  e->out.assign(kZiqHeader, kZiqHeader + kZiqHeaderBytes);
  AppendSegment(e, kSegSoundHeader, header, sizeof(header));

  // The caller's bytes that fill about one coded block.
  const uint32_t coderFrames = static_cast<uint32_t>(blockBytes) / (e->direct ? e->frameBytes : 2);
  settings->inputBlockSize = static_cast<uint32_t>(
      static_cast<uint64_t>(coderFrames) * rate / e->coderRate * e->frameBytes);
  if (settings->inputBlockSize < e->frameBytes) settings->inputBlockSize = e->frameBytes;
  *out = e;
  return VYAE_OK;
}

ZIQSND_API int32_t VyAEPCMInput(VyAEHandle h, const uint8_t* samples, uint32_t count, uint32_t* consumed,
                                uint32_t* produced) {
  if (consumed) *consumed = 0;
  if (produced) *produced = 0;
  if (!Valid(h) || (!samples && count > 0) || !consumed || !produced || h->flushed) return VYAE_BAD_ARGUMENT;
  uint32_t pos = 0;
  // Complete a sample frame left over from the last call.
  while (h->partialCount > 0 && h->partialCount < sizeof h->partial && pos < count) {
    h->partial[h->partialCount++] = samples[pos++];
    if (h->partialCount == h->frameBytes) {
      TakeFrames(h, h->partial, 1);
      h->partialCount = 0;
    }
  }
  const size_t frames = (count - pos) / h->frameBytes;
  TakeFrames(h, samples + pos, frames);
  pos += static_cast<uint32_t>(frames * h->frameBytes);
  while (pos < count) h->partial[h->partialCount++] = samples[pos++];
  const int32_t status = CodeWaiting(h);
  *consumed = count;
  *produced = static_cast<uint32_t>(h->out.size() - h->outPos);
  return status;
}

ZIQSND_API int32_t VyAEPCMGetZIQ(VyAEHandle h, uint8_t* dest, uint32_t length, uint32_t* copied) {
  if (copied) *copied = 0;
  if (!Valid(h) || !dest || !copied) return VYAE_BAD_ARGUMENT;
  const size_t n = std::min<size_t>(length, h->out.size() - h->outPos);
  if (n > 0) std::memcpy(dest, h->out.data() + h->outPos, n);
  h->outPos += n;
  if (h->outPos == h->out.size()) {
    h->out.clear();
    h->outPos = 0;
  }
  *copied = static_cast<uint32_t>(n);
  return VYAE_OK;
}

ZIQSND_API int32_t VyAEPCMFlush(VyAEHandle h, uint32_t* size) {
  if (size) *size = 0;
  if (!Valid(h) || !size) return VYAE_BAD_ARGUMENT;
  if (!h->flushed) {
    h->flushed = true;
    uint64_t samples8k;
    if (h->resample) {
      h->scratch.clear();
      h->resampler.Finish(&h->scratch);
      h->coded8k += h->scratch.size();
      AppendSamples(h, h->scratch.data(), h->scratch.size());
      samples8k = h->coded8k;
    } else {
      samples8k = (h->framesIn * 8000 + h->coderRate / 2) / h->coderRate;
    }
    // Silence behind the sound carries its last samples through the coder's
    // delay (and the input resampler's), so that all of them are coded.
    const uint32_t lead = h->coderRate == 8000 ? kLeadInDirect : kLeadInResampled;
    const uint64_t padSamples = (static_cast<uint64_t>(lead + 8) * h->coderRate + 7999) / 8000;
    const bool eightBitDirect = h->direct && h->format.bitsPerSample == 8;
    const uint32_t coderSampleBytes = h->direct ? h->frameBytes : 2;
    h->pending.insert(h->pending.end(), padSamples * coderSampleBytes, eightBitDirect ? 0x80 : 0x00);
    int32_t status = CodeWaiting(h);
    if (status == VYAE_OK && !h->pending.empty())
      status = CodeBlock(h, h->pending.data(), static_cast<uint32_t>(h->pending.size()));
    h->pending.clear();
    if (status != VYAE_OK) return status;
    uint8_t end[VYA_MAX_BLOCK_BYTES];
    int32_t endLength = 0;
    if (VyaEncodeBlockDone(h->coder, end, &endLength) != 0) return VYAE_ENCODER_FAILED;
    AppendSegment(h, kSegSoundBlock, end, static_cast<size_t>(endLength));
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(samples8k, 0xFFFFFFFFu));
    const uint8_t length[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                               static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    AppendSegment(h, kSegSoundLength, length, sizeof(length));
    h->out.push_back(0xC0 | kSegImageEnd);
  }
  *size = static_cast<uint32_t>(h->out.size() - h->outPos);
  return VYAE_OK;
}

ZIQSND_API int32_t VyAEPCMFree(VyAEHandle h) {
  if (!Valid(h)) return VYAE_BAD_ARGUMENT;
  VyaEncodeDestroy(h->coder);
  VyaEncodeUnhook();
  h->magic = 0;
  delete h;
  return VYAE_OK;
}
