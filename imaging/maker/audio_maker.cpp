// Sound contexts (a WAV or AIFF file, or PCM samples fed piece by piece)
// and mixes of ZIQ streams, through the sound encoder library.
#include <cstring>

#include "maker_internal.h"

namespace {

constexpr uint32_t kWavHeaderScan = 800;
constexpr uint32_t kTypeWavScan = 65535;

VyAEHandle SoundHandle(VymContext* c) { return static_cast<VyAEHandle>(c->handle); }

void DefaultSoundSettings(VyAESoundSettings* s) {
  std::memset(s, 0, sizeof *s);
  s->compressSpeed = 8;
  s->segmentSize = 1000;
}

VYM_STATUS ApplyAudioOptions(VymContext* c, VymAudioOptions* given) {
  DefaultSoundSettings(&c->soundSettings);
  if (!given) return 0;
  VymAudioOptions o;
  MakerCopyRecord(&o, sizeof o, given);
  if (o.qualityType > 2 || o.quality > 10 || o.compressSpeed > 10) return VYM_BAD_VALUE;
  if (o.qualityType) c->soundSettings.qualityType = o.qualityType;
  if (o.quality) c->soundSettings.quality = o.quality;
  if (o.compressSpeed) c->soundSettings.compressSpeed = o.compressSpeed;
  return MakerSetNote(c, o.noteText, o.noteFlag0, o.noteFlag1);
}

VYM_STATUS OpenAudio(VymContext* c, uint32_t kind, VymAudioOptions* options) {
  uint32_t header = 0;
  const uint32_t wavScan = c->inputLength < kWavHeaderScan ? c->inputLength : kWavHeaderScan;
  if (VyAEReadWAVHeader(c->input, wavScan, &header, &c->wave, sizeof c->wave) == 0) {
    c->dataKind = VYM_KIND_WAV;
  } else {
    const int32_t st = VyAEReadAIFFHeader(c->input, c->inputLength, &header, &c->wave, sizeof c->wave);
    if (st != 0) return VymMapStatus(VYM_SOURCE_SOUND, static_cast<uint32_t>(st));
    c->dataKind = VYM_KIND_AIFF;
  }
  if (kind != 0 && kind != c->dataKind) return VYM_BAD_ARGUMENT;
  // The sound keeps its own rate: the sound encoder resamples it to its
  // coding rate. Labelling a 44,100 Hz file 22,050 (the nearest of the
  // three coding rates) would make it play at half speed.
  if (c->dataKind == VYM_KIND_AIFF) {
    if (c->wave.channels > 2) return VYM_SOUND_REFUSED;
    const uint16_t channels = c->wave.channels;
    c->wave.channels = 1;
    const int32_t st = VyAEIsSoundSupported(&c->wave);
    c->wave.channels = channels;
    if (st != 0) return VYM_SOUND_REFUSED;
  } else if (VyAEIsSoundSupported(&c->wave) != 0) {
    return VYM_SOUND_REFUSED;
  }
  c->offset = header;
  return ApplyAudioOptions(c, options);
}

// A 2-channel AIFF file keeps the first sample of every frame, as the
// samples stand: the AIFF flag tells the encoder they are signed 8-bit or
// big-endian 16-bit samples.
uint8_t* MonoCopy(VymContext* c, uint32_t* length) {
  const uint32_t bytes = c->wave.bitsPerSample <= 8 ? 1 : 2;
  const uint32_t frame = 2 * bytes;
  uint32_t available = c->inputLength > c->offset ? c->inputLength - c->offset : 0;
  if (c->wave.dataLength < available) available = c->wave.dataLength;
  const uint32_t frames = available / frame;
  auto* copy = static_cast<uint8_t*>(MakerAlloc(static_cast<uint64_t>(frames) * bytes));
  if (!copy) return nullptr;
  const uint8_t* src = c->input + c->offset;
  for (uint32_t i = 0; i < frames; ++i) std::memcpy(copy + i * bytes, src + i * frame, bytes);
  *length = frames * bytes;
  return copy;
}

// Appends the bytes waiting in the sound encoder to the result.
VYM_STATUS TakeProduced(VymContext* c, uint32_t produced, uint32_t* capacity) {
  if (produced == 0) return 0;
  if (static_cast<uint64_t>(c->resultSize) + produced > *capacity) {
    uint64_t grown = static_cast<uint64_t>(*capacity) * 2 + produced;
    if (grown > 0xFFFFFFFFull) return VYM_NO_MEMORY;
    auto* bigger = static_cast<uint8_t*>(MakerRealloc(c->result, c->resultSize, grown));
    if (!bigger) return VYM_NO_MEMORY;
    c->result = bigger;
    *capacity = static_cast<uint32_t>(grown);
  }
  uint32_t copied = 0;
  if (VyAEPCMGetZIQ(SoundHandle(c), c->result + c->resultSize, produced, &copied) != 0 || copied > produced)
    return VYM_CALLEE_FAILED;
  c->resultSize += copied;
  return 0;
}

VYM_STATUS EncodeSound(VymContext* c, const uint8_t* samples, uint32_t bytes) {
  VyAEHandle h = nullptr;
  if (VyAEPCMInitCompress(&h, &c->wave, sizeof c->wave, &c->soundSettings, sizeof c->soundSettings) != 0 || !h) {
    if (h) VyAEPCMFree(h);
    return VYM_SOUND_INIT_FAILED;
  }
  c->handle = h;
  if (c->wave.bitsPerSample > 8) bytes &= ~1u;
  uint32_t capacity = 0;
  while (bytes > 0) {
    const uint32_t block = c->soundSettings.inputBlockSize;
    const uint32_t n = (block == 0 || block > bytes) ? bytes : block;
    uint32_t consumed = 0, produced = 0;
    if (VyAEPCMInput(h, samples, n, &consumed, &produced) != 0) return VYM_CALLEE_FAILED;
    // An encoder that takes nothing would hold this loop forever.
    if (consumed == 0 || consumed > n) return VYM_CALLEE_FAILED;
    samples += consumed;
    bytes -= consumed;
    VYM_STATUS st = TakeProduced(c, produced, &capacity);
    if (st != 0) return st;
  }
  uint32_t last = 0;
  if (VyAEPCMFlush(h, &last) != 0) return VYM_CALLEE_FAILED;
  return TakeProduced(c, last, &capacity);
}

}  // namespace

VYM_STATUS MakerScanParts(const uint8_t* data, uint32_t length, uint32_t* parts) {
  *parts = 0;
  VyAEScanRecord rec{};
  const int32_t st = VyAEScanZIQStream(data, length, &rec, sizeof rec);
  if (rec.hasImage) *parts |= VYM_PART_IMAGE;
  if (rec.hasSound) *parts |= VYM_PART_SOUND;
  if (rec.hasMidi) *parts |= VYM_PART_MIDI;
  return VymMapStatus(VYM_SOURCE_SOUND, static_cast<uint32_t>(st));
}

uint32_t MakerValidateStream(const uint8_t* data, uint32_t length) {
  return static_cast<uint32_t>(VyAEValidateZIQStream(data, length));
}

VYM_STATUS MakerSoundFileKind(const uint8_t* data, uint32_t length, uint32_t* kind, bool* notRecognised) {
  *kind = 0;
  VyWaveFormat w{};
  uint32_t header = 0;
  int32_t st = VyAEReadWAVHeader(data, length < kTypeWavScan ? length : kTypeWavScan, &header, &w, sizeof w);
  if (st == 0) {
    *kind = VYM_KIND_WAV;
    return 0;
  }
  if (VymMapStatus(VYM_SOURCE_SOUND, static_cast<uint32_t>(st)) == VYM_NOT_RECOGNISED) *notRecognised = true;
  st = VyAEReadAIFFHeader(data, length, &header, &w, sizeof w);
  if (st == 0) {
    *kind = VYM_KIND_AIFF;
    return 0;
  }
  if (VymMapStatus(VYM_SOURCE_SOUND, static_cast<uint32_t>(st)) == VYM_NOT_RECOGNISED) *notRecognised = true;
  return 0;
}

void MakerFreeAudioHandle(VymContext* c) {
  if (c->handle) VyAEPCMFree(SoundHandle(c));
  c->handle = nullptr;
}

ZIQ_API VYM_STATUS VymOpenAudio(VymContext** out, const uint8_t* data, uint32_t length, uint32_t kind,
                                VymAudioOptions* options) {
  if (out) *out = nullptr;
  if (!out || !data || length == 0) return VYM_BAD_ARGUMENT;
  VymContext* c = MakerNewContext(VYM_CTX_AUDIO);
  if (!c) return VYM_NO_MEMORY;
  c->input = data;
  c->inputLength = length;
  VYM_STATUS st = OpenAudio(c, kind, options);
  if (st != 0) {
    MakerFreeContext(c);
    return st;
  }
  *out = c;
  return 0;
}

ZIQ_API VYM_STATUS VymOpenAudioStream(VymContext** out, VymAudioOptions* options, const VymAudioFormat* format) {
  if (out) *out = nullptr;
  if (!out || !format) return VYM_BAD_ARGUMENT;
  VymContext* c = MakerNewContext(VYM_CTX_AUDIO_STREAM);
  if (!c) return VYM_NO_MEMORY;
  VyWaveFormat& w = c->wave;
  w.formatTag = 1;
  w.channels = static_cast<uint16_t>(format->channels);
  w.samplesPerSec = format->samplesPerSecond & 0xFFFF;
  w.bitsPerSample = static_cast<uint16_t>(format->bitsPerSample);
  w.blockAlign = static_cast<uint16_t>(w.channels * ((w.bitsPerSample + 7) / 8));
  w.avgBytesPerSec = w.samplesPerSec * w.blockAlign;
  VYM_STATUS st = 0;
  if (format->channels != 1 || VyAEIsSoundSupported(&w) != 0) st = VYM_SOUND_REFUSED;
  if (st == 0) st = ApplyAudioOptions(c, options);
  if (st != 0) {
    MakerFreeContext(c);
    return st;
  }
  *out = c;
  return 0;
}

VYM_STATUS MakerCompressAudio(VymContext* c) {
  c->soundSettings.aiffFlag = c->dataKind == VYM_KIND_AIFF ? 1 : 0;
  if (c->offset > c->inputLength) return VYM_BAD_INPUT;
  const uint8_t* samples = c->input + c->offset;
  uint32_t bytes = c->inputLength - c->offset;
  if (c->wave.dataLength < bytes) bytes = c->wave.dataLength;
  uint8_t* mono = nullptr;
  if (c->dataKind == VYM_KIND_AIFF && c->wave.channels == 2) {
    mono = MonoCopy(c, &bytes);
    if (!mono) return VYM_NO_MEMORY;
    c->wave.channels = 1;
    c->wave.dataLength = bytes;
    c->wave.blockAlign = static_cast<uint16_t>(c->wave.bitsPerSample <= 8 ? 1 : 2);
    c->wave.avgBytesPerSec = c->wave.samplesPerSec * c->wave.blockAlign;
    samples = mono;
  }
  VYM_STATUS st = EncodeSound(c, samples, bytes);
  MakerFree(mono);
  if (st != 0) return st;
  // The sound part becomes a complete ZIQ stream through a mix of one.
  VymMixParams p{};
  p.size = sizeof p;
  p.second = c->result;
  p.secondLength = c->resultSize;
  VymContext* mix = nullptr;
  st = VymOpenMix(&mix, &p);
  uint32_t size = 0;
  if (st == 0) st = VymMix(mix, &size);
  uint8_t* stream = nullptr;
  uint32_t copied = 0;
  if (st == 0) {
    stream = static_cast<uint8_t*>(MakerAlloc(size));
    st = stream ? VymGetZIQ(mix, stream, size, &copied) : VYM_NO_MEMORY;
  }
  VymClose(mix);
  MakerFree(c->result);
  c->result = nullptr;
  c->resultSize = 0;
  if (st != 0) {
    MakerFree(stream);
    return st;
  }
  c->result = stream;
  c->resultSize = copied;
  return 0;
}

VYM_STATUS MakerStreamAudio(VymContext* c, const uint8_t* data, uint32_t length, uint32_t* consumed,
                            uint32_t* produced) {
  if (c->state == kMakerDone) return VYM_BUSY;
  if (c->state == kMakerOpen) {
    c->state = kMakerCompressing;
    VyAEHandle h = nullptr;
    const int32_t st = VyAEPCMInitCompress(&h, &c->wave, sizeof c->wave, &c->soundSettings, sizeof c->soundSettings);
    c->handle = h;
    if (st != 0) return VymMapStatus(VYM_SOURCE_SOUND, static_cast<uint32_t>(st));
  }
  uint32_t made = 0;
  if (VyAEPCMInput(SoundHandle(c), data, length, consumed, &made) != 0) return VYM_BAD_INPUT;
  c->resultSize = made;
  *produced = made;
  return 0;
}

VYM_STATUS MakerFinishAudioStream(VymContext* c) {
  uint32_t size = 0;
  const int32_t st = VyAEPCMFlush(SoundHandle(c), &size);
  if (st != 0) return VymMapStatus(VYM_SOURCE_SOUND, static_cast<uint32_t>(st));
  c->resultSize = size;
  return 0;
}

VYM_STATUS MakerAudioGetZIQ(VymContext* c, uint8_t* buffer, uint32_t* n) {
  if (!c->handle) {
    *n = 0;
    return 0;
  }
  uint32_t copied = 0;
  const int32_t st = VyAEPCMGetZIQ(SoundHandle(c), buffer, *n, &copied);
  if (st != 0) return VymMapStatus(VYM_SOURCE_SOUND, static_cast<uint32_t>(st));
  *n = copied < *n ? copied : *n;
  return 0;
}

ZIQ_API VYM_STATUS VymOpenMix(VymContext** out, VymMixParams* params) {
  if (out) *out = nullptr;
  if (!out || !params) return VYM_BAD_ARGUMENT;
  VymContext* c = MakerNewContext(VYM_CTX_MIX);
  if (!c) return VYM_NO_MEMORY;
  MakerCopyRecord(&c->mix, sizeof c->mix, params);
  const VymMixParams& m = c->mix;
  struct Slot {
    const uint8_t* data;
    uint32_t length;
    VYM_STATUS refused;
  };
  const Slot slots[3] = {{m.first, m.firstLength, VYM_STREAM_REFUSED},
                         {m.second, m.secondLength, VYM_SOUND_REFUSED},
                         {m.third, m.thirdLength, VYM_MIDI_REFUSED}};
  VYM_STATUS st = 0;
  for (const Slot& s : slots)
    if (st == 0 && s.data && s.length > 0 && MakerValidateStream(s.data, s.length) != 0) st = s.refused;
  VyAEMixSettings& ms = c->mixSettings;
  std::memset(&ms, 0, sizeof ms);
  ms.baudRate = 10700;
  ms.preBacklog = 5000;
  ms.word4 = 1;
  ms.midiLoops = m.midiLoops > 0 ? m.midiLoops : 1;
  if (st == 0) st = MakerSetNote(c, m.noteText, m.noteFlag0, m.noteFlag1);
  if (st != 0) {
    MakerFreeContext(c);
    return st;
  }
  *out = c;
  return 0;
}

ZIQ_API VYM_STATUS VymMix(VymContext* c, uint32_t* size) {
  if (size) *size = 0;
  if (!c || c->kind != VYM_CTX_MIX) return VYM_BAD_CONTEXT;
  VymMixParams& m = c->mix;
  const uint8_t* first = m.firstLength ? m.first : nullptr;
  const uint8_t* second = m.secondLength ? m.second : nullptr;
  const uint8_t* third = m.thirdLength ? m.third : nullptr;
  const uint32_t firstLength = first ? m.firstLength : 0, secondLength = second ? m.secondLength : 0,
                 thirdLength = third ? m.thirdLength : 0;
  const uint64_t n = static_cast<uint64_t>(firstLength) + secondLength + thirdLength + 1024;
  const uint64_t room = n + n * 2 / 100;
  if (room > 0xFFFFFFFFull) return VYM_NO_MEMORY;
  auto* buffer = static_cast<uint8_t*>(MakerAlloc(room));
  if (!buffer) return VYM_NO_MEMORY;
  uint32_t mixed = 0;
  const int32_t st = VyAEMix(&c->mixSettings, sizeof c->mixSettings, first, firstLength, second, secondLength,
                             third, thirdLength, buffer, static_cast<uint32_t>(room), &mixed);
  if (st != 0 || mixed > room) {
    MakerFree(buffer);
    return st != 0 ? VymMapStatus(VYM_SOURCE_SOUND, static_cast<uint32_t>(st)) : VYM_CALLEE_FAILED;
  }
  VYM_STATUS strip = VymStripNotes(buffer, &mixed);
  if (strip != 0) {
    MakerFree(buffer);
    return strip;
  }
  if (first) m.first = buffer, m.firstLength = mixed;
  if (second) m.second = buffer, m.secondLength = mixed;
  if (third) m.third = buffer, m.thirdLength = mixed;
  MakerFree(c->result);
  c->result = buffer;
  c->resultSize = mixed;
  c->state = kMakerDone;
  if (size) *size = VymNoteSize(c, mixed);
  return 0;
}
