// The audio encoder's exports: the work area, the input stage (8-bit
// samples, resampling from 22050 or 11025 samples per second), the block
// framing with its leading codes, and the stream header.
#include <cmath>
#include <cstring>
#include <new>

#include "audio_coder.h"
#include "ziqaudio.h"

namespace ziq::audio {
namespace {

constexpr uint32_t kCoderArea = 20440;
constexpr uint32_t kResampler22Area = 27168;
constexpr uint32_t kResampler11Area = 27732;
constexpr uint32_t kStateOffset = 8;  // after the state word, aligned for the records

constexpr int kMaxInputSamples = 5292;

struct EncoderState {
  uint32_t inputMode;
  uint32_t coderFlags;
  uint32_t blockBytes;
  CoderState coder;
  int16_t samples[VYA_BLOCK_SAMPLES];  // input mode 0: the block's samples
  float block[VYA_BLOCK_SAMPLES];
};
static_assert(kStateOffset + sizeof(EncoderState) <= kCoderArea, "the coder state fits its work area");

// Behind the coder state for input modes 1 and 2: the block's samples at
// the input rate and the samples kept from the block before.
struct ResamplerState {
  int16_t history[40];
  int16_t samples[kMaxInputSamples];
};
static_assert(sizeof(ResamplerState) <= kResampler22Area, "the resampler state fits its work area");

struct ModeRow {
  uint32_t extraArea;
  uint32_t inputSamples;  // per block
  int taps;
  int spacing;  // input samples lie this far apart on a grid where outputs lie 441 apart
};
const ModeRow kModes[3] = {
    {0, 1920, 0, 0},
    {kResampler22Area, 5292, 38, 160},
    {kResampler11Area, 2646, 19, 320},
};

int32_t g_useCount = 0;

uint32_t* StateWord(VyaHandle h) { return static_cast<uint32_t*>(h); }
EncoderState* State(VyaHandle h) {
  return reinterpret_cast<EncoderState*>(static_cast<uint8_t*>(h) + kStateOffset);
}
ResamplerState* Resampler(VyaHandle h) {
  return reinterpret_cast<ResamplerState*>(static_cast<uint8_t*>(h) + kCoderArea);
}

int32_t CheckInputMode(const VyaEncodeParams* p, uint32_t* size) {
  if (p->inputMode > 2) return VYA_BAD_INPUT_MODE;
  *size = kCoderArea + kModes[p->inputMode].extraArea;
  if (*size > 65520) return VYA_AREA_TOO_LARGE;
  return 0;
}

int16_t Clamp16(double v) {
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  if (r > 32767.0) return 32767;
  if (r < -32768.0) return -32768;
  return static_cast<int16_t>(r);
}

// Converts the block's bytes to signed 16-bit samples.
void ConvertInput(const uint8_t* bytes, uint32_t count, bool eightBit, int16_t* out) {
  if (eightBit) {
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(static_cast<uint16_t>((bytes[i] ^ 0x80) << 8));
  } else {
    for (uint32_t i = 0; i < count / 2; ++i)
      out[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
}

// The polyphase resampler: output k of a block lies 441 k grid units into
// it, its newest input sample is the one at or before that point, and the
// phase is the remainder. Every block of input yields exactly 1920 outputs
// (1920 x 441 = 5292 x 160 = 2646 x 320), so every block starts at phase 0.
void Resample(ResamplerState* r, const ModeRow& mode, const AudioTables& t, float* out) {
  const int taps = mode.taps;
  int16_t line[40 + kMaxInputSamples];
  std::memcpy(line, r->history, sizeof(int16_t) * (taps - 1));
  std::memcpy(line + taps - 1, r->samples, sizeof(int16_t) * mode.inputSamples);
  for (int k = 0; k < VYA_BLOCK_SAMPLES; ++k) {
    const int grid = 441 * k;
    const int pos = grid / mode.spacing + taps - 1;
    const int phase = grid % mode.spacing;
    const float* h = mode.spacing == 160 ? t.resample22[phase] : t.resample11[phase];
    double s = 0.0;
    for (int i = 0; i < taps; ++i) s += static_cast<double>(line[pos - i]) * h[i];
    out[k] = Clamp16(s);
  }
  std::memcpy(r->history, line + mode.inputSamples, sizeof(int16_t) * (taps - 1));
}

// Activity of a block: any 60-sample window loud enough, or moderately loud
// with many crossings of its high-passed signal, makes the block active.
bool BlockActive(const float* s) {
  for (int w = 0; w < VYA_BLOCK_SAMPLES / kSubSamples; ++w) {
    const float* x = s + w * kSubSamples;
    double energy = 0.0;
    int crossings = 0;
    float prevHp = 0.0f;
    for (int n = 0; n < kSubSamples; ++n) {
      energy += static_cast<double>(x[n]) * x[n];
      const float hp = n > 0 ? x[n] - x[n - 1] : 0.0f;
      if (n > 1 && (hp < 0.0f) != (prevHp < 0.0f)) ++crossings;
      prevHp = hp;
    }
    const double meanSquare = energy / kSubSamples;
    if (meanSquare > 64.0 * 64.0 || (meanSquare > 16.0 * 16.0 && crossings > 20)) return true;
  }
  return false;
}

}  // namespace
}  // namespace ziq::audio

using namespace ziq::audio;

ZIQ_API int32_t VyaEncodeHook(void) {
  ++g_useCount;
  return 0;
}

ZIQ_API int32_t VyaEncodeUnhook(void) {
  if (g_useCount == 0) return VYA_NOT_HOOKED;
  --g_useCount;
  return 0;
}

ZIQ_API int32_t VyaEncodeWorkSpaceNeeded(uint32_t* size, const VyaEncodeParams* params) {
  if (g_useCount == 0) return VYA_NOT_HOOKED;
  if (!size || !params) return VYA_BAD_ARGUMENT;
  *size = 0;
  uint32_t total = 0;
  const int32_t status = CheckInputMode(params, &total);
  if (status == 0) *size = total;
  return status;
}

ZIQ_API int32_t VyaEncodeCreate(VyaHandle* out, uint8_t* header, int32_t* headerLength, const VyaEncodeParams* params,
                                void* workArea, int32_t* blockBytes) {
  if (g_useCount == 0) return VYA_NOT_HOOKED;
  if (!out || !header || !headerLength || !params || !workArea || !blockBytes) return VYA_BAD_ARGUMENT;
  *out = nullptr;
  uint32_t total = 0;
  int32_t status = CheckInputMode(params, &total);
  if (status != 0) return status;
  std::memset(workArea, 0, total);
  VyaHandle h = workArea;
  EncoderState* st = new (State(h)) EncoderState();
  if (params->inputMode != 0) new (Resampler(h)) ResamplerState();
  const bool eightBit = (params->coderFlags & VYA_FLAG_8BIT) != 0;
  const ModeRow& mode = kModes[params->inputMode];
  st->inputMode = params->inputMode;
  st->coderFlags = params->coderFlags;
  st->blockBytes = mode.inputSamples * (eightBit ? 1 : 2);
  *blockBytes = static_cast<int32_t>(st->blockBytes);
  const uint32_t coderMode = params->coderFlags & 0xFF;
  // A coder mode the coder does not have is refused like a bad level: the
  // area is marked unusable and no handle is returned.
  if ((coderMode == 2 && params->mode2Level > 9) || coderMode > 2) {
    *StateWord(h) = 1;
    return VYA_BAD_CODER_MODE;
  }
  const int option = (params->coderFlags & VYA_FLAG_SEARCH) ? static_cast<int>(params->searchOption) : -1;
  CoderInit(&st->coder, static_cast<int>(coderMode), static_cast<int>(coderMode == 2 ? params->mode2Level : 0),
            option);
  static const uint16_t kFields[9] = {8000, 1, 0, 8000, 8, 0, 0, 0, 0};
  header[0] = 0xF8;
  for (int i = 0; i < 9; ++i) {
    const uint16_t v = i == 2 ? static_cast<uint16_t>(coderMode) : kFields[i];
    header[1 + 2 * i] = static_cast<uint8_t>(v >> 8);
    header[2 + 2 * i] = static_cast<uint8_t>(v);
  }
  *headerLength = VYA_HEADER_BYTES;
  *out = h;
  return 0;
}

ZIQ_API int32_t VyaEncodeBlock(VyaHandle h, const uint8_t* input, uint32_t length, uint8_t* block,
                               int32_t* blockLength) {
  if (g_useCount == 0) return VYA_NOT_HOOKED;
  if (!h || !block || !blockLength || (!input && length > 0)) return VYA_BAD_ARGUMENT;
  if (*StateWord(h) != 0) return VYA_BAD_STATE;
  EncoderState* st = State(h);
  *blockLength = 0;
  if (length > st->blockBytes) return VYA_BLOCK_TOO_LONG;
  const bool eightBit = (st->coderFlags & VYA_FLAG_8BIT) != 0;
  const ModeRow& mode = kModes[st->inputMode];
  const AudioTables& t = GetAudioTables();

  // The block's bytes, completed with silence. Zero bytes are silence for
  // 16-bit samples; for 8-bit samples silence is 0x80 (a zero byte would be
  // the most negative sample and put a loud click at the end).
  uint8_t bytes[2 * kMaxInputSamples];
  if (length > 0) std::memcpy(bytes, input, length);
  std::memset(bytes + length, eightBit ? 0x80 : 0x00, st->blockBytes - length);
  int16_t* samples = st->inputMode == 0 ? st->samples : Resampler(h)->samples;
  ConvertInput(bytes, st->blockBytes, eightBit, samples);
  if (st->inputMode == 0) {
    for (int i = 0; i < VYA_BLOCK_SAMPLES; ++i) st->block[i] = samples[i];
  } else {
    Resample(Resampler(h), mode, t, st->block);
  }

  const int frames = length < st->blockBytes
                         ? static_cast<int>((8ull * length + st->blockBytes - 1) / st->blockBytes)
                         : 8;
  std::memset(block, 0, VYA_MAX_BLOCK_BYTES);
  AudioBitWriter w{block, VYA_MAX_BLOCK_BYTES};
  if (frames < 8) {
    w.Put(0xFA, 8);
    w.Put(static_cast<uint32_t>(frames), 8);
  } else if (BlockActive(st->block)) {
    w.Put(0, 1);
  } else {
    w.Put(0x30, 6);  // 110 and the three bits 000
  }
  for (int f = 0; f < frames; ++f) {
    FrameParams params;
    const int32_t status = CodeFrame(&st->coder, st->block + f * kFrameSamples, &params);
    if (status != 0) return status;
    PackFrame(w, st->coder.coderMode, params);
  }
  if (w.overflow) return VYA_BAD_SUBFRAME;
  *blockLength = static_cast<int32_t>(w.Bytes());
  return 0;
}

ZIQ_API int32_t VyaEncodeBlockDone(VyaHandle h, uint8_t* block, int32_t* blockLength) {
  if (g_useCount == 0) return VYA_NOT_HOOKED;
  if (!h || !block || !blockLength) return VYA_BAD_ARGUMENT;
  if (*StateWord(h) != 0) return VYA_BAD_STATE;
  block[0] = 0xF9;
  *blockLength = 1;
  return 0;
}

ZIQ_API int32_t VyaEncodeDestroy(VyaHandle h) {
  if (g_useCount == 0) return VYA_NOT_HOOKED;
  if (!h) return VYA_BAD_ARGUMENT;
  if (*StateWord(h) != 0) return VYA_BAD_STATE;
  *StateWord(h) = 0;
  return 0;
}

ZIQ_API int32_t VyaEBlockQuery(const uint8_t* block, int32_t* code, int32_t* milliseconds) {
  int c = VYA_CODE_UNKNOWN, frames = 0;
  if (block) {
    // The longest leading code is 16 bits.
    AudioBitReader r{block, 2};
    ReadLeadingCode(r, &c, &frames);
  }
  if (code) *code = c;
  if (milliseconds) *milliseconds = 30 * frames;
  return 6 * frames;
}
