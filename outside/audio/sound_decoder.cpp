// The sound decoder: walks a ZIQ stream (or a bare audio stream), decodes
// its coded blocks, drops the coder's lead-in, cuts the sound to its stated
// length, resamples it to the rate asked for and writes 8- or 16-bit PCM.
//
// Progress rule: every call that returns VYAPCM_GO_ON has consumed input or
// produced output; a call that can do neither returns a status, so a caller
// looping while input remains always ends.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "celp_decoder.h"
#include "pcm_resampler.h"
#include "ziq_walk.h"
#include "ziqsound.h"

using namespace ziqsnd;

namespace {

enum class DecoderState { kStart, kZiq, kRaw, kFinishing, kDone };

// Decoded samples held back at the end until the sound's length is known:
// more than the silence the encoder appends and a frame of zero fill.
constexpr size_t kHoldBack = 512;

}  // namespace

struct VyAPCMDecoder {
  static constexpr uint32_t kMagic = 0x56594150;  // "VYAP"
  uint32_t magic = kMagic;
  uint32_t bits = 8;
  uint32_t rate = 8000;
  VyAPCMPosition* position = nullptr;
  DecoderState state = DecoderState::kStart;
  bool haveHeader = false;
  bool soundEnded = false;
  CelpDecoder celp{};
  uint32_t leadIn = 0;       // samples still to drop
  bool haveLength = false;
  uint64_t length8k = 0;     // samples the sound holds
  uint64_t released = 0;     // samples handed to the output stage
  std::vector<int16_t> held;  // decoded samples not yet released
  PcmResampler resampler;
  std::vector<int16_t> scratch;
  std::vector<uint8_t> out;  // output bytes waiting
  size_t outPos = 0;
};

namespace {

bool Valid(VyAPCMHandle h) { return h && h->magic == VyAPCMDecoder::kMagic; }

void EmitSamples(VyAPCMDecoder* d, const int16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int16_t v = s[i];
    if (d->bits == 8) {
      int r = (v + 128) >> 8;  // nearest 8-bit level
      if (r > 127) r = 127;
      d->out.push_back(static_cast<uint8_t>(r + 128));
    } else {
      d->out.push_back(static_cast<uint8_t>(v));
      d->out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
}

// Hands samples to the output stage (resampled unless the rate is 8000).
void Release(VyAPCMDecoder* d, size_t n) {
  if (n == 0) return;
  if (d->rate == 8000) {
    EmitSamples(d, d->held.data(), n);
  } else {
    d->scratch.clear();
    d->resampler.Push(d->held.data(), n, &d->scratch);
    EmitSamples(d, d->scratch.data(), d->scratch.size());
  }
  d->held.erase(d->held.begin(), d->held.begin() + static_cast<ptrdiff_t>(n));
  d->released += n;
}

void AddDecoded(VyAPCMDecoder* d, const float* s, int n) {
  for (int i = 0; i < n; ++i) {
    if (d->leadIn > 0) {
      --d->leadIn;
      continue;
    }
    const float v = s[i];
    d->held.push_back(static_cast<int16_t>(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : v));
  }
  if (d->held.size() > kHoldBack) Release(d, d->held.size() - kHoldBack);
}

// The sound is complete: release what its length allows and end the output.
void Finish(VyAPCMDecoder* d) {
  size_t n = d->held.size();
  if (d->haveLength) n = d->length8k > d->released ? static_cast<size_t>(std::min<uint64_t>(n, d->length8k - d->released)) : 0;
  Release(d, n);
  d->held.clear();
  if (d->rate != 8000) {
    d->scratch.clear();
    d->resampler.Finish(&d->scratch);
    EmitSamples(d, d->scratch.data(), d->scratch.size());
  }
  d->state = DecoderState::kFinishing;
}

bool StartHeader(VyAPCMDecoder* d, const uint8_t* p, size_t n, uint32_t leadIn) {
  if (n < 19 || p[0] != 0xF8) return false;
  const int mode = p[5] << 8 | p[6];
  if (mode > 2) return false;
  CelpDecoderInit(&d->celp, mode);
  d->leadIn = leadIn;
  d->haveHeader = true;
  return true;
}

// Decodes one unit of the input (a segment, or a block of a bare stream).
int32_t DecodeUnit(VyAPCMDecoder* d, const uint8_t* in, size_t size, size_t* used) {
  *used = 0;
  float samples[ziq::audio::kFrameSamples * 8];
  int count = 0;
  size_t blockBytes = 0;
  switch (d->state) {
    case DecoderState::kStart:
      if (size >= 2 && in[0] == 'V' && in[1] == 'Y') {
        const HeaderCheck c = CheckZiqHeader(in, size);
        if (c == HeaderCheck::kTooShort) return VYAPCM_SHORT_DATA;
        if (c != HeaderCheck::kOk) return VYAPCM_BAD_DATA;
        d->state = DecoderState::kZiq;
        *used = kZiqHeaderBytes;
        return VYAPCM_OK;
      }
      if (size >= 1 && in[0] == 0xF8) {
        if (size < 19) return VYAPCM_SHORT_DATA;
        if (!StartHeader(d, in, size, 120)) return VYAPCM_BAD_DATA;
        d->state = DecoderState::kRaw;
        *used = 19;
        return VYAPCM_OK;
      }
      return size < 2 ? VYAPCM_SHORT_DATA : VYAPCM_BAD_DATA;
    case DecoderState::kRaw:
      switch (DecodeBlock(&d->celp, in, size, samples, &count, &blockBytes)) {
        case BlockResult::kShort:
          return VYAPCM_SHORT_DATA;
        case BlockResult::kBad:
          return VYAPCM_BAD_DATA;
        case BlockResult::kEnd:
          *used = blockBytes;
          Finish(d);
          return VYAPCM_OK;
        case BlockResult::kFrames:
          AddDecoded(d, samples, count);
          *used = blockBytes;
          return VYAPCM_OK;
      }
      return VYAPCM_BAD_DATA;
    case DecoderState::kZiq: {
      Segment s;
      if (!ReadSegment(in, size, 0, &s)) return VYAPCM_SHORT_DATA;
      *used = s.End();
      const bool endMark = s.tagBytes == 2 && in[0] == 0 && in[1] == 0;
      if (s.type == kSegImageEnd || endMark) {
        if (!d->haveHeader) return VYAPCM_NO_SOUND;
        *used = 0;  // the end is consumed once the output is taken
        Finish(d);
        return VYAPCM_OK;
      }
      if (s.type == kSegSoundHeader) {
        if (d->haveHeader || s.length < 21) return VYAPCM_BAD_DATA;
        if (!StartHeader(d, s.payload, s.length, static_cast<uint32_t>(s.payload[19] | s.payload[20] << 8)))
          return VYAPCM_BAD_DATA;
      } else if (s.type == kSegSoundBlock) {
        if (!d->haveHeader || d->soundEnded) return VYAPCM_BAD_DATA;
        const BlockResult r = DecodeBlock(&d->celp, s.payload, s.length, samples, &count, &blockBytes);
        // A segment holds exactly one block.
        if ((r != BlockResult::kFrames && r != BlockResult::kEnd) || blockBytes != s.length) return VYAPCM_BAD_DATA;
        if (r == BlockResult::kEnd) d->soundEnded = true;
        AddDecoded(d, samples, count);
      } else if (s.type == kSegSoundLength) {
        if (s.length < 4) return VYAPCM_BAD_DATA;
        d->length8k = s.payload[0] | s.payload[1] << 8 | s.payload[2] << 16 | static_cast<uint32_t>(s.payload[3]) << 24;
        d->haveLength = true;
      }
      return VYAPCM_OK;
    }
    case DecoderState::kFinishing:
    case DecoderState::kDone:
      break;
  }
  return VYAPCM_OK;
}

}  // namespace

ZIQSND_API int32_t VyAPCMOpen(const VyAPCMOpenParams* params, VyAPCMHandle* out) {
  if (!out) return VYAPCM_BAD_ARGUMENT;
  *out = nullptr;
  if (!params || params->size < 16) return VYAPCM_BAD_ARGUMENT;
  if (params->bits != 8 && params->bits != 16) return VYAPCM_BAD_ARGUMENT;
  if (params->rate != 8000 && params->rate != 11025 && params->rate != 22050) return VYAPCM_BAD_ARGUMENT;
  VyAPCMDecoder* d = new (std::nothrow) VyAPCMDecoder();
  if (!d) return VYAPCM_NO_MEMORY;
  d->bits = params->bits;
  d->rate = params->rate;
  d->position = params->position;
  if (d->rate != 8000) d->resampler.Init(8000, d->rate);
  *out = d;
  return VYAPCM_OK;
}

ZIQSND_API int32_t VyAPCMDecode(VyAPCMHandle h, const uint8_t* input, uint32_t length, uint8_t* out,
                                uint32_t outSize, uint32_t* produced, uint32_t* consumed) {
  if (produced) *produced = 0;
  if (consumed) *consumed = 0;
  if (!Valid(h) || !out || !produced || !consumed || (!input && length > 0)) return VYAPCM_BAD_ARGUMENT;
  if (outSize < h->bits / 8) return VYAPCM_BUFFER_TOO_SMALL;
  size_t used = 0, written = 0;
  int32_t status = VYAPCM_GO_ON;
  for (;;) {
    // Hand out waiting samples first (whole samples only).
    const size_t sampleBytes = h->bits / 8;
    const size_t room = (outSize - written) / sampleBytes * sampleBytes;
    const size_t n = std::min(room, h->out.size() - h->outPos);
    if (n > 0) std::memcpy(out + written, h->out.data() + h->outPos, n);
    written += n;
    h->outPos += n;
    if (h->outPos == h->out.size()) {
      h->out.clear();
      h->outPos = 0;
    }
    if (!h->out.empty()) break;  // the caller's buffer is full
    if (h->state == DecoderState::kFinishing || h->state == DecoderState::kDone) {
      // Everything is out: the rest of the input (the end of the stream and
      // whatever follows it) is consumed.
      h->state = DecoderState::kDone;
      used = length;
      status = VYAPCM_OK;
      break;
    }
    if (used == length) {
      if (used == 0 && written == 0) status = VYAPCM_SHORT_DATA;  // nothing to work on
      break;
    }
    size_t unit = 0;
    const int32_t r = DecodeUnit(h, input + used, length - used, &unit);
    if (r == VYAPCM_OK) used += unit;
    if (r != VYAPCM_OK) {
      // Progress made in this call is reported first; the fault is
      // reported by the next call, which meets it again at once.
      if (used == 0 && written == 0) status = r;
      break;
    }
  }
  *produced = static_cast<uint32_t>(written);
  *consumed = static_cast<uint32_t>(used);
  if (h->position) {
    h->position->consumed += *consumed;
    h->position->produced += *produced;
  }
  return status;
}

ZIQSND_API int32_t VyAPCMClose(VyAPCMHandle h) {
  if (!Valid(h)) return VYAPCM_BAD_ARGUMENT;
  h->magic = 0;
  delete h;
  return VYAPCM_OK;
}
