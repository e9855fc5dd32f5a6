// The calls every context kind shares: compress, stream, take the result,
// close, classify data, and the lossless coder passed through.
#include <cstring>

#include "maker_internal.h"

namespace {

struct CompressRow {
  uint32_t kind;
  VYM_STATUS (*run)(VymContext* c);
};

const CompressRow kCompressors[] = {
    {VYM_CTX_IMAGE, MakerCompressImage},
    {VYM_CTX_AUDIO, MakerCompressAudio},
    {VYM_CTX_MIDI, MakerCompressMidi},
};

bool IsStreamed(uint32_t kind) { return kind == VYM_CTX_IMAGE_STREAM || kind == VYM_CTX_AUDIO_STREAM; }

// PICT: a 512-byte header, then a version 1 or version 2 opening.
bool LooksLikePict(const uint8_t* d, uint32_t n) {
  if (n < 522) return false;
  if (n - 512 >= 13 && d[522] == 0x11 && d[523] == 0x01) return true;
  return n - 512 >= 42 && d[522] == 0x00 && d[523] == 0x11 && d[524] >= 2 && d[525] == 0xFF && d[526] == 0x0C &&
         d[527] == 0x00;
}

}  // namespace

ZIQ_API VYM_STATUS VymCompress(VymContext* c, uint32_t* size) {
  if (size) *size = 0;
  if (!c || c->kind == VYM_CTX_MIX || c->kind == VYM_CTX_EXPORT) return VYM_BAD_CONTEXT;
  if (c->state != kMakerOpen) return VYM_BUSY;
  c->state = kMakerCompressing;
  if (IsStreamed(c->kind)) return VYM_BAD_CONTEXT;
  VYM_STATUS st = VYM_BAD_CONTEXT;
  for (const CompressRow& r : kCompressors)
    if (r.kind == c->kind) st = r.run(c);
  c->state = kMakerDone;
  if (st != 0) return st;
  if (size) *size = VymNoteSize(c, c->resultSize);
  return 0;
}

ZIQ_API VYM_STATUS VymCompressStream(VymContext* c, const uint8_t* data, uint32_t length, uint32_t* consumed,
                                     uint32_t* produced) {
  if (consumed) *consumed = 0;
  if (produced) *produced = 0;
  if (!c) return VYM_BAD_CONTEXT;
  uint32_t took = 0, made = 0;
  VYM_STATUS st;
  if (c->kind == VYM_CTX_IMAGE_STREAM)
    st = MakerStreamImage(c, data, length, &took);
  else if (c->kind == VYM_CTX_AUDIO_STREAM)
    st = MakerStreamAudio(c, data, length, &took, &made);
  else
    return VYM_BAD_CONTEXT;
  if (consumed) *consumed = took;
  if (produced) *produced = made;
  return st;
}

ZIQ_API VYM_STATUS VymCompressStreamDone(VymContext* c, uint32_t* size) {
  if (size) *size = 0;
  if (!c) return VYM_BAD_CONTEXT;
  if (c->state == kMakerCompressing) {
    c->state = kMakerDone;
    if (c->kind == VYM_CTX_IMAGE_STREAM) {
      VYM_STATUS st = VyEDoCompress(static_cast<VyEHandle>(c->handle), &c->resultSize);
      if (st != 0) return VymMapStatus(VYM_SOURCE_ENCODER, st);
    } else if (c->kind == VYM_CTX_AUDIO_STREAM) {
      VYM_STATUS st = MakerFinishAudioStream(c);
      if (st != 0) return st;
    }
  }
  if (size) *size = VymNoteSize(c, c->resultSize);
  return 0;
}

ZIQ_API VYM_STATUS VymGetZIQ(VymContext* c, uint8_t* buffer, uint32_t bufferLength, uint32_t* copied) {
  if (copied) *copied = 0;
  if (!c) return VYM_BAD_CONTEXT;
  if (!buffer) return VYM_BAD_ARGUMENT;
  uint32_t n = bufferLength < c->resultSize ? bufferLength : c->resultSize;
  if (c->kind == VYM_CTX_AUDIO_STREAM) {
    // Produced sound bytes are taken in pieces of the caller's choosing.
    VYM_STATUS st = MakerAudioGetZIQ(c, buffer, &n);
    if (st != 0) return st;
    c->resultSize -= n;
    if (copied) *copied = n;
    return 0;
  }
  // A stream cut to the caller's buffer is not a stream: the caller is told
  // and given nothing rather than a truncated copy that looks complete.
  if (n < c->resultSize) return VYM_BUFFER_TOO_SMALL;
  if (c->kind == VYM_CTX_IMAGE || c->kind == VYM_CTX_IMAGE_STREAM) {
    if (c->handle) {
      VYM_STATUS st = VyEGetZIQStream(static_cast<VyEHandle>(c->handle), buffer, n);
      if (st != 0) return VymMapStatus(VYM_SOURCE_ENCODER, st);
    }
  } else if (c->result) {
    std::memcpy(buffer, c->result, n);
  }
  if (c->state == kMakerDone && c->note) {
    VYM_STATUS st = VymStripNotes(buffer, &n);
    if (st != 0) return st;
    st = VymAppendNote(buffer, &n, c->noteFlags, c->note, bufferLength);
    if (copied) *copied = n;
    // A buffer that holds the stream but not its note is reported; the
    // note stays with the context for a call with a larger buffer.
    if (st != 0) return st;
    MakerFree(c->note);
    c->note = nullptr;
    return 0;
  }
  if (copied) *copied = n;
  return 0;
}

ZIQ_API VYM_STATUS VymClose(VymContext* c) {
  if (!c) return VYM_BAD_ARGUMENT;
  MakerFreeContext(c);
  return 0;
}

ZIQ_API VYM_STATUS VymGetType(const uint8_t* data, uint32_t length, uint32_t* kind) {
  if (kind) *kind = VYM_KIND_UNKNOWN;
  if (!data || length == 0 || !kind) return VYM_BAD_ARGUMENT;
  uint32_t parts = 0;
  MakerScanParts(data, length, &parts);
  if (parts != 0) {
    *kind = VYM_KIND_ZIQ;
    return 0;
  }
  bool notRecognised = false;
  VyImageInfo info{};
  info.size = sizeof info;
  VY_STATUS st = VyGetImageInfo(data, length, &info);
  if (st == 0) {
    struct TagKind {
      uint32_t tag, kind;
    };
    static const TagKind kTags[] = {{VY_TAG_BMP, VYM_KIND_BMP}, {VY_TAG_GIF, VYM_KIND_GIF}, {VY_TAG_JPEG, VYM_KIND_JPEG}};
    for (const TagKind& t : kTags)
      if (info.formatTag == t.tag) {
        *kind = t.kind;
        return 0;
      }
  } else if (VymMapStatus(VYM_SOURCE_DECODER, st) == VYM_NOT_RECOGNISED) {
    notRecognised = true;
  }
  uint32_t soundKind = 0;
  VYM_STATUS sound = MakerSoundFileKind(data, length, &soundKind, &notRecognised);
  if (sound == 0 && soundKind != 0) {
    *kind = soundKind;
    return 0;
  }
  if (MakerCheckMidiFile(data, length) == 0) {
    *kind = VYM_KIND_MIDI;
    return 0;
  }
  if (LooksLikePict(data, length)) {
    *kind = VYM_KIND_PICT;
    return 0;
  }
  return notRecognised ? VYM_NOT_RECOGNISED : VYM_STATUS{0};
}

ZIQ_API VYM_STATUS VymLosslessCompress(const uint8_t* source, uint32_t length, uint8_t* dest,
                                       VyLosslessParams* params) {
  return VyLosslessCompress(source, length, dest, params) == 0 ? VYM_STATUS{0} : VYM_CALLEE_FAILED;
}

ZIQ_API VYM_STATUS VymLosslessCompressPartitioned(uint8_t** parts, uint32_t* lengths, uint32_t count, uint8_t* dest,
                                                  VyLosslessParams* params) {
  return VyLosslessCompressPartitioned(parts, lengths, count, dest, params) == 0 ? VYM_STATUS{0} : VYM_CALLEE_FAILED;
}

// The encoder's exit procedure, exported again by the maker.
ZIQ_API uint32_t WEP(uint32_t value) { return value; }
