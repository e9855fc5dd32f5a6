// What the maker's files share: the context record, the allocator, the
// status mapping and the note segment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ziqdec.h"
#include "ziqenc.h"
#include "ziqmake.h"
#include "ziqsndenc.h"
#include "ziqsound.h"
#include "ziqtune.h"

// Context states.
enum MakerState : uint32_t {
  kMakerOpen = 0,
  kMakerCompressing = 1,
  kMakerDone = 2,
};

// Where a status came from, for VymMapStatus.
enum MakerSource : uint32_t {
  VYM_SOURCE_DECODER = 1,
  VYM_SOURCE_LOSSLESS = 2,
  VYM_SOURCE_ENCODER = 3,
  VYM_SOURCE_SOUND = 4,
  VYM_SOURCE_MIDI = 5,
  VYM_SOURCE_PLAYER = 6,
};

constexpr uint32_t kMaxNoteText = 200;

// One context of any kind (see VYM_CTX_*); made by an open call, freed by
// VymClose. Everything it points at is its own except input (the caller's
// data, unless it is inputCopy).
struct VymContext {
  void* handle;        // encoder handle (images) or sound encoder handle (sound)
  uint32_t kind;       // VYM_CTX_*
  uint32_t dataKind;   // VYM_KIND_* of the output (export) or of the file read (sound)
  uint32_t state;      // MakerState
  // Parameter records; the kind says which one is in use.
  VymImageFormat format;
  VymMixParams mix;
  VyDecompressParams decode;
  VyWaveFormat wave;         // sound contexts: the samples; sound exports: the output
  VyAESoundSettings soundSettings;
  VyAEMixSettings mixSettings;
  VyAPCMPosition decoderPosition;
  const uint8_t* input;      // the caller's data, or inputCopy
  uint32_t inputLength;
  uint8_t* inputCopy;        // the maker's own copy (image contexts)
  uint8_t* result;
  uint32_t resultSize;
  uint32_t offset;           // first pixel row / pixel bytes expected / sound header length
  char* note;
  uint32_t noteFlags;
  VyDecompressInfo progress;
  uint32_t exportBits;       // the image bits an export asked for
  uint32_t gifOutput;        // nonzero: the 8-bit decode for a GIF file
  bool topDown;              // the DIB's rows run from the top
};

// The maker's allocator: blocks of the image libraries' global memory
// (zero-filled, at least 32 bytes; handle = address).
void* MakerAlloc(uint64_t size);
void* MakerRealloc(void* block, uint64_t oldSize, uint64_t newSize);
void MakerFree(void* block);

VYM_STATUS VymMapStatus(uint32_t source, uint32_t code);

// A fresh zeroed context of a kind; null when memory runs out.
VymContext* MakerNewContext(uint32_t kind);
// Releases everything a context holds and the context itself.
void MakerFreeContext(VymContext* c);
// Keeps a copy of a note text (cut after 200 characters) and its flags.
VYM_STATUS MakerSetNote(VymContext* c, const char* text, uint32_t flag0, uint32_t flag1);
// The result size plus the note segment's bytes when a note is set.
uint32_t VymNoteSize(const VymContext* c, uint32_t resultSize);
// Removes note segments in place; *length receives the new length.
VYM_STATUS VymStripNotes(uint8_t* stream, uint32_t* length);
// Appends the note segment before the final one-byte image end.
VYM_STATUS VymAppendNote(uint8_t* stream, uint32_t* length, uint32_t flags, const char* text, uint32_t bufferLength);
// Copies a size-prefixed record: the smaller of the caller's size and own
// bytes, the rest zero, own size written back into the caller's record.
void MakerCopyRecord(void* own, uint32_t ownSize, void* caller);

// The kinds' own work.
VYM_STATUS MakerCompressImage(VymContext* c);
VYM_STATUS MakerStreamImage(VymContext* c, const uint8_t* data, uint32_t length, uint32_t* consumed);
VYM_STATUS MakerCompressAudio(VymContext* c);
VYM_STATUS MakerStreamAudio(VymContext* c, const uint8_t* data, uint32_t length, uint32_t* consumed,
                            uint32_t* produced);
VYM_STATUS MakerFinishAudioStream(VymContext* c);
VYM_STATUS MakerAudioGetZIQ(VymContext* c, uint8_t* buffer, uint32_t* n);
void MakerFreeAudioHandle(VymContext* c);
VYM_STATUS MakerCompressMidi(VymContext* c);
// The MIDI header and chunk walk; a MIDI reader code (0 when the file is sound).
uint32_t MakerCheckMidiFile(const uint8_t* data, uint32_t length);
// Which parts a stream holds (VYM_PART_* bits); 0 with a mapped status.
VYM_STATUS MakerScanParts(const uint8_t* data, uint32_t length, uint32_t* parts);
// Classifies a WAV or AIFF file (kind 0 when neither); *notRecognised is set
// when a header reader failed with a code that maps to VYM_NOT_RECOGNISED.
VYM_STATUS MakerSoundFileKind(const uint8_t* data, uint32_t length, uint32_t* kind, bool* notRecognised);
// Checks a ZIQ stream with the sound encoder's validator (its raw code).
uint32_t MakerValidateStream(const uint8_t* data, uint32_t length);

// Byte writers.
inline void MakerPut16le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void MakerPut32le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void MakerPut16be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void MakerPut32be(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
