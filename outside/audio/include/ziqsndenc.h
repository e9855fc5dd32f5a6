// Ziqsndenc: sound encoding, mixing and the questions about ZIQ streams
// that hold sound.
//
// A ZIQ sound stream is an ordinary ZIQ stream (8-byte header "VY" 4 14,
// segments, final image end 0xCB) whose sound part is carried in
// application records:
//   type 57  sound header: the 19-byte audio stream header of the encoder
//            library (ziqaudio.h), then u16 (little-endian) lead-in: the
//            samples at 8000 per second that the decoder drops first;
//   type 58  one audio block (ziqaudio.h) per segment; the last segment of
//            the part holds the end block 0xF9;
//   type 59  sound length: u32 (little-endian) samples at 8000 per second
//            that the decoded sound holds.
// A MIDI part is carried in the records of types 56 and 62 (the maker's
// MIDI streams); every other segment belongs to the image part.
//
// All calls return 0 or one of the VYAE_* codes. Nothing is thrown.
#pragma once

#include <cstdint>

#ifndef ZIQSND_API
#define ZIQSND_API extern "C" __attribute__((visibility("default")))
#endif

// Status codes.
enum {
  VYAE_OK = 0,
  VYAE_BAD_ARGUMENT = 17888,      // null pointer, zero length, bad handle
  VYAE_BUFFER_TOO_SMALL = 17889,  // an output buffer cannot hold the result
  VYAE_NO_MEMORY = 17890,         // an allocation failed
  VYAE_ENCODER_FAILED = 17891,    // the audio encoder refused a call
  VYAE_BAD_DATA = 17893,          // a sound file or ZIQ stream is malformed
  VYAE_TOO_SHORT = 17903,         // the data ends before its header does
  VYAE_NOT_SOUND_FILE = 26079,    // not a WAV (or AIFF) file
  VYAE_BAD_SETTING = 26096,       // a settings value out of its range
  VYAE_UNSUPPORTED = 30186,       // a sound format that cannot be compressed
  VYAE_SHORT_STREAM = 30187,      // a ZIQ stream cut short inside a segment
  VYAE_BAD_RECORD_SIZE = 30188,   // a record size argument of the wrong value
};

// The sample format (24 bytes). The header readers fill every field from a
// file; dataLength is the sound data's length in bytes.
struct VyWaveFormat {
  uint16_t formatTag;  // 1: PCM
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint32_t dataLength;
  uint16_t extra;
  uint16_t reserved;
};
static_assert(sizeof(VyWaveFormat) == 24, "VyWaveFormat is 24 bytes");

// Sound settings (32 bytes, eight 32-bit fields), given to
// VyAEPCMInitCompress. quality 1..10 (0: default 10), qualityType 0..2
// chooses the coder mode (0: two full stochastic stages, 1: one stage,
// 2: stages kept only where they help; the quality then sets how often),
// compressSpeed 0..10 (0: the most thorough search). inputBlockSize is set
// by VyAEPCMInitCompress: the sample bytes that fill one coded block.
struct VyAESoundSettings {
  uint32_t quality;
  uint32_t qualityType;
  uint32_t compressSpeed;
  uint32_t holdingBufferSize;  // not used by this library
  uint32_t segmentSize;        // not used by this library
  uint32_t inputBlockSize;
  uint32_t reserved;
  uint32_t aiffFlag;  // 1: the samples come from an AIFF file (signed 8-bit, big-endian 16-bit)
};
static_assert(sizeof(VyAESoundSettings) == 32, "VyAESoundSettings is 32 bytes");

// Mix settings (48 bytes, twelve 32-bit fields), given to VyAEMix.
// baudRate, preBacklog, adjustPreBacklog and the unnamed words are accepted
// and not used: the mixed stream is laid out image, MIDI, sound.
// midiLoops (0 or 1: once) is written into the MIDI part's application
// record as its repeat value (loops - 1).
struct VyAEMixSettings {
  uint32_t baudRate;
  uint32_t preBacklog;
  uint32_t adjustPreBacklog;
  uint32_t word4;
  uint32_t word5;
  uint32_t word6;
  uint32_t midiLoops;
  uint32_t volumeCount;
  uint32_t volumeEvents[4];
};
static_assert(sizeof(VyAEMixSettings) == 48, "VyAEMixSettings is 48 bytes");

// What a stream holds (32 bytes, eight 32-bit fields), filled by
// VyAEScanZIQStream.
struct VyAEScanRecord {
  uint32_t hasImage;      // nonzero: an image part (an image-header segment)
  uint32_t hasSound;      // nonzero: a sound part (a type-57 sound header)
  uint32_t hasMidi;       // nonzero: a MIDI part (a type-62 MIDI segment)
  uint32_t soundMode;     // coder mode of the sound part
  uint32_t soundFrames;   // coded frames of 30 ms
  uint32_t midiSegments;  // type-62 segments
  uint32_t soundMillis;   // sound playing time in milliseconds
  uint32_t midiMillis;    // MIDI playing time in milliseconds (from the type-56 record)
};
static_assert(sizeof(VyAEScanRecord) == 32, "VyAEScanRecord is 32 bytes");

typedef struct VyAEEncoder* VyAEHandle;

// Reads a RIFF WAVE header from data[0..length). On success *headerLength
// is the offset of the first sample byte and *format is filled (formatSize
// must be 24); dataLength is the data chunk's declared length. Not a WAV file: VYAE_NOT_SOUND_FILE; too short: VYAE_TOO_SHORT;
// a malformed chunk: VYAE_BAD_DATA. VyAEIsSoundSupported judges the format.
ZIQSND_API int32_t VyAEReadWAVHeader(const uint8_t* data, uint32_t length, uint32_t* headerLength,
                                     VyWaveFormat* format, uint32_t formatSize);
// The same for an AIFF file (FORM/AIFF with COMM and SSND chunks); the
// rate is read from the 80-bit extended number and rounded.
// (For both: the data chunk may reach past the bytes given; dataLength is
// its declared length and the caller bounds it by what it holds.)
ZIQSND_API int32_t VyAEReadAIFFHeader(const uint8_t* data, uint32_t length, uint32_t* headerLength,
                                      VyWaveFormat* format, uint32_t formatSize);

// 0 when the format can be compressed: PCM, 1 or 2 channels, 8 or 16 bits,
// 4000 to 48000 samples per second; else VYAE_UNSUPPORTED. Rates other
// than 8000, 11025 and 22050 are resampled by this library, never
// relabelled, so a sound always plays at its own speed.
ZIQSND_API int32_t VyAEIsSoundSupported(const VyWaveFormat* format);

// Starts an encoder for samples of *format; stores its handle in *out (the
// caller frees it with VyAEPCMFree) and sets settings->inputBlockSize.
// formatSize must be 24 and settingsSize 32 (else VYAE_BAD_RECORD_SIZE).
ZIQSND_API int32_t VyAEPCMInitCompress(VyAEHandle* out, const VyWaveFormat* format, uint32_t formatSize,
                                       VyAESoundSettings* settings, uint32_t settingsSize);
// Takes count sample bytes (all of them; an incomplete sample is kept for
// the next call). *consumed: bytes taken; *produced: stream bytes waiting
// to be taken with VyAEPCMGetZIQ (all of them, also from earlier calls).
ZIQSND_API int32_t VyAEPCMInput(VyAEHandle h, const uint8_t* samples, uint32_t count, uint32_t* consumed,
                                uint32_t* produced);
// Copies up to length waiting stream bytes to dest; *copied says how many.
ZIQSND_API int32_t VyAEPCMGetZIQ(VyAEHandle h, uint8_t* dest, uint32_t length, uint32_t* copied);
// Codes what is left, ends the stream; *size: stream bytes waiting. Input
// after a flush is refused (VYAE_BAD_ARGUMENT).
ZIQSND_API int32_t VyAEPCMFlush(VyAEHandle h, uint32_t* size);
// Frees the encoder; a null handle is VYAE_BAD_ARGUMENT.
ZIQSND_API int32_t VyAEPCMFree(VyAEHandle h);

// 0 when data[0..length) is a ZIQ stream whose header is supported and
// whose segments are complete up to the image end, the end mark or the end
// of the data. Not ZIQ: VYAE_BAD_DATA; too short for the header:
// VYAE_TOO_SHORT; a segment cut short: VYAE_SHORT_STREAM.
ZIQSND_API int32_t VyAEValidateZIQStream(const uint8_t* data, uint32_t length);
// Fills *record (recordSize must be 32) with what the stream holds; a
// stream that is not ZIQ gives a zeroed record and its validation code. A
// stream cut short inside a segment is described by its complete segments
// and gives VYAE_SHORT_STREAM.
ZIQSND_API int32_t VyAEScanZIQStream(const uint8_t* data, uint32_t length, VyAEScanRecord* record,
                                     uint32_t recordSize);
// Mixes up to three ZIQ streams into out[0..outSize): the image part of the
// first (else of the third, else of the second), the MIDI part of the third
// (else of the first), the sound part of the second (else of the first).
// Each stream may be null with length 0. *resultSize: bytes written. A
// stream that does not validate: its validation code; a full buffer:
// VYAE_BUFFER_TOO_SMALL. settingsSize must be 48.
ZIQSND_API int32_t VyAEMix(const VyAEMixSettings* settings, uint32_t settingsSize, const uint8_t* first,
                           uint32_t firstLength, const uint8_t* second, uint32_t secondLength,
                           const uint8_t* third, uint32_t thirdLength, uint8_t* out, uint32_t outSize,
                           uint32_t* resultSize);
