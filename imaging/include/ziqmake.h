// The ZIQ image maker (Ziqmake.dll): turns pictures, sounds and MIDI music
// into ZIQ streams, mixes streams, and exports streams back to DIB, BMP,
// GIF, WAV, AIFF, raw PCM and standard MIDI files.
//
// Every call works on a context made by one of the open calls and released
// by VymClose. Every call returns a VYM_STATUS: 0 on success, else one of
// the VYM_* codes below (codes of the libraries underneath are mapped into
// these). A failing open releases everything it made and stores null
// through its out pointer, so closing the null context afterwards is
// harmless (it answers VYM_BAD_ARGUMENT).
//
// Ownership: the caller owns the data handed to an open call and keeps it
// valid and unchanged until the context is closed (VymOpenImage copies a
// DIB and needs nothing afterwards). The caller owns what VymGetZIQ writes
// into its buffer and the block VymExport hands over: a global memory block
// of the image libraries (handle = address of its first byte).
//
// Records with a size field follow the size-prefix rule: the maker reads the
// smaller of the caller's size and its own (sizeof), reads absent fields as
// 0, and writes its own size back into the caller's size field.
#pragma once

#include "ziq_types.h"

typedef uint32_t VYM_STATUS;

enum : uint32_t {
  VYM_NO_MEMORY = 11001,
  VYM_BAD_CONTEXT = 19188,
  VYM_PART_MISSING = 19196,
  VYM_SOUND_ARGUMENT = 19200,
  VYM_BAD_ARGUMENT = 19201,
  VYM_SOUND_ARGUMENT2 = 19202,
  VYM_BAD_VALUE = 19209,
  VYM_SETTING_REFUSED = 19210,
  VYM_CALLEE_FAILED = 27377,
  VYM_BAD_DEPTH = 27378,
  VYM_BAD_INPUT = 27379,
  VYM_ROWS_OUT_OF_RANGE = 27381,
  VYM_ENCODER_FAILED = 27382,
  VYM_COLS_OUT_OF_RANGE = 27403,
  VYM_SOUND_INIT_FAILED = 31479,
  VYM_NO_READER = 31480,
  VYM_NOT_RECOGNISED = 31482,
  VYM_NO_PALETTE = 31485,
  VYM_BUFFER_TOO_SMALL = 31486,
  VYM_BUSY = 31487,
  VYM_SOUND_REFUSED = 31494,
  VYM_STREAM_REFUSED = 31495,
  VYM_MIDI_REFUSED = 31496,
};

// Context kinds.
enum : uint32_t {
  VYM_CTX_IMAGE_STREAM = 3,
  VYM_CTX_AUDIO_STREAM = 5,
  VYM_CTX_MIX = 6,
  VYM_CTX_EXPORT = 9,
  VYM_CTX_AUDIO = 0x1000,
  VYM_CTX_IMAGE = 0x2000,
  VYM_CTX_MIDI = 0x4000,
};

// Kinds of data: arguments of the open calls, answers of VymGetType.
enum : uint32_t {
  VYM_KIND_UNKNOWN = 31,
  VYM_KIND_ZIQ = 32,
  VYM_KIND_BMP = 33,
  VYM_KIND_DIB = 34,
  VYM_KIND_GIF = 35,
  VYM_KIND_JPEG = 36,
  VYM_KIND_MIDI = 37,
  VYM_KIND_WAV = 38,
  VYM_KIND_AIFF = 39,
  VYM_KIND_PCM = 40,
  VYM_KIND_PICT = 42,
};

// What a ZIQ stream holds.
enum : uint32_t {
  VYM_PART_SOUND = 0x1000,
  VYM_PART_IMAGE = 0x2000,
  VYM_PART_MIDI = 0x4000,
};

typedef struct VymContext VymContext;

// Options of an image context. An absent record means quality type 0
// (Auto_Retail), no transparency and no note.
struct VymImageOptions {
  uint32_t size;
  uint32_t quality;           // 0 keeps the encoder's default
  uint32_t qualityType;       // 0 Auto_Retail, 1 Graphic, 2 Photo, 3 Lossless
  uint32_t transparentColor;  // 0x00BBGGRR; above 0xFFFFFF none
  uint32_t transparentIndex;  // above 255 none
  const char* noteText;       // zero-terminated, at most 200 characters kept; null none
  uint32_t noteFlag0;
  uint32_t noteFlag1;
  uint32_t reserved;
};

// The description of a DIB. palette is a global memory block of
// paletteCount entries blue, green, red, 0; it stays the caller's.
struct VymImageFormat {
  uint32_t size;
  uint32_t rows;
  uint32_t columns;
  uint32_t bits;         // 1, 4, 8, 16, 24 or 32
  int32_t rowStride;     // bytes per DIB row
  uint32_t compression;  // 0: uncompressed
  HGLOBAL palette;
  uint32_t paletteCount;
};

// An export request; VymOpenExport writes the completed record back.
struct VymExportParams {
  uint32_t size;
  uint32_t imageBits;     // 1, 4, 8, 16 or 24; 0 the image's own depth
  uint32_t dither;        // nonzero: dither to the output palette
  HGLOBAL palette;        // entries red, green, blue, 0; 0 none
  uint32_t paletteCount;  // 0: the depth's default
  uint32_t soundBits;     // 8 or 16; 0 takes 8
  uint32_t soundRate;     // 8000, 11025 or 22050; 0 takes 11025
  uint32_t reserved;
};

// Options of a sound context.
struct VymAudioOptions {
  uint32_t size;
  uint32_t quality;        // 1 to 10; 0 keeps the default
  uint32_t qualityType;    // 0 to 2; 0 keeps the default
  uint32_t compressSpeed;  // 0 to 10; 0 keeps the default
  const char* noteText;
  uint32_t noteFlag0;
  uint32_t noteFlag1;
};

// The format of a sound stream; read as given (the size is not checked).
struct VymAudioFormat {
  uint32_t size;
  uint32_t samplesPerSecond;  // the low 16 bits are used
  uint32_t bitsPerSample;
  uint32_t channels;          // must be 1
};

// Options of a MIDI context.
struct VymMidiOptions {
  uint32_t size;
  const char* noteText;
  uint32_t noteFlag0;
  uint32_t noteFlag1;
};

// A mix of up to three ZIQ streams (null pointer or length 0: absent).
// The streams stay the caller's until the context is closed.
struct VymMixParams {
  uint32_t size;
  const uint8_t* first;   // an image stream the others are joined to
  uint32_t firstLength;
  const uint8_t* second;  // a ZIQ sound stream
  uint32_t secondLength;
  const uint8_t* third;   // a ZIQ MIDI stream
  uint32_t thirdLength;
  uint32_t midiLoops;     // 0 keeps the default (1)
  const char* noteText;
  uint32_t noteFlag0;
  uint32_t noteFlag1;
};

struct VyLosslessParams;

// Opens an image context on a packed DIB (VYM_KIND_DIB, copied) or on data
// the decoder reads (0, VYM_KIND_BMP, VYM_KIND_GIF, VYM_KIND_JPEG).
ZIQ_API VYM_STATUS VymOpenImage(VymContext** out, const uint8_t* data, uint32_t length, uint32_t kind,
                                VymImageOptions* options);
// Opens an image context whose DIB rows (bottom-up) come with
// VymCompressStream; format->palette is read during the call only.
ZIQ_API VYM_STATUS VymOpenImageStream(VymContext** out, VymImageOptions* options, VymImageFormat* format);
// Opens a sound context on a WAV or AIFF file (kind 0, VYM_KIND_WAV or
// VYM_KIND_AIFF).
ZIQ_API VYM_STATUS VymOpenAudio(VymContext** out, const uint8_t* data, uint32_t length, uint32_t kind,
                                VymAudioOptions* options);
// Opens a sound context whose PCM samples come with VymCompressStream.
ZIQ_API VYM_STATUS VymOpenAudioStream(VymContext** out, VymAudioOptions* options, const VymAudioFormat* format);
// Opens a MIDI context on a standard MIDI file.
ZIQ_API VYM_STATUS VymOpenMIDI(VymContext** out, const uint8_t* data, uint32_t length, VymMidiOptions* options);
// Opens a mix of up to three ZIQ streams.
ZIQ_API VYM_STATUS VymOpenMix(VymContext** out, VymMixParams* params);
// Opens a conversion of data to an output kind (VYM_KIND_DIB, BMP, GIF,
// WAV, AIFF, PCM or MIDI).
ZIQ_API VYM_STATUS VymOpenExport(VymContext** out, const uint8_t* data, uint32_t length, uint32_t kind,
                                 VymExportParams* params);
// Compresses an image, sound-file or MIDI context once; *size receives the
// buffer size VymGetZIQ needs (the stream and its note).
ZIQ_API VYM_STATUS VymCompress(VymContext* c, uint32_t* size);
// Feeds image rows or sound samples to a streamed context.
ZIQ_API VYM_STATUS VymCompressStream(VymContext* c, const uint8_t* data, uint32_t length, uint32_t* consumed,
                                     uint32_t* produced);
ZIQ_API VYM_STATUS VymCompressStreamDone(VymContext* c, uint32_t* size);
// Mixes the streams of a mix context; *size as for VymCompress.
ZIQ_API VYM_STATUS VymMix(VymContext* c, uint32_t* size);
// Copies the result into buffer and attaches the note (once). A buffer that
// cannot hold the whole stream with its note gets VYM_BUFFER_TOO_SMALL and
// keeps the note for a later call.
ZIQ_API VYM_STATUS VymGetZIQ(VymContext* c, uint8_t* buffer, uint32_t bufferLength, uint32_t* copied);
// Runs an export; *out receives the result block, which the caller owns.
ZIQ_API VYM_STATUS VymExport(VymContext* c, HGLOBAL* out, uint32_t* size);
// Classifies data: *kind receives a VYM_KIND_* code.
ZIQ_API VYM_STATUS VymGetType(const uint8_t* data, uint32_t length, uint32_t* kind);
ZIQ_API VYM_STATUS VymClose(VymContext* c);
ZIQ_API VYM_STATUS VymLosslessCompress(const uint8_t* source, uint32_t length, uint8_t* dest,
                                       VyLosslessParams* params);
ZIQ_API VYM_STATUS VymLosslessCompressPartitioned(uint8_t** parts, uint32_t* lengths, uint32_t count, uint8_t* dest,
                                                  VyLosslessParams* params);
