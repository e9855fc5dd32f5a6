// Ziqshow: the ZIQ image player. It reports what a picture stream holds and
// decodes it, whole or as its bytes arrive, into a packed DIB through the
// project's image decoder (Ziqdec), which also reads BMP, GIF and JPEG
// pictures through the image reader.
//
// Every call answers 0 on success, else a status of the image decoder
// (VYD_* of ziqdec.h) or ZIQSHOW_BAD_CALL; a stream that could not be
// decoded never gets 0 from ZiqshowFinish or, after that, from
// ZiqshowGetImage. A picture whose header announces more than 4096 x 4096
// pixels is refused (VYD_NOT_SUPPORTED) before the decoder makes its
// bitmap.
//
// Records are size-prefixed: the caller sets `size` to its sizeof, and the
// player reads or writes min(size, sizeof) bytes.
//
// Ownership: a player is made by ZiqshowCreate and freed by ZiqshowDestroy
// (which also frees every decoder block). A picture from ZiqshowGetImage is
// the caller's: a packed DIB in a locked global block of the core memory
// manager (qel/packed_dib.h), freed with Mem_EasyFree2.
#pragma once

#include <cstdint>

#include "qel/packed_dib.h"

#define ZIQSHOW_API extern "C" __attribute__((visibility("default")))

enum : uint32_t { ZIQSHOW_BAD_CALL = 0x412D };  // a null or unknown player, or calls out of order

// What a stream holds (64 bytes).
struct ZiqshowInfo {
  uint32_t size;
  uint32_t version;       // the stream's version byte (ZIQ)
  uint32_t subVersion;
  uint32_t bitsPerPixel;
  uint32_t formatTag;     // 'ZIQf', 'JPEG', 'BMP ' or 'GIFf' (first character high)
  uint32_t flags;         // ZIQSHOW_INFO_*
  uint32_t paletteBased;
  int32_t left, top, right, bottom;  // the picture's bounds
  uint32_t reserved[5];
};
enum : uint32_t {
  ZIQSHOW_INFO_DECODABLE = 0x01,  // the player can decode it to a bitmap
  ZIQSHOW_INFO_FRAMES = 0x30,     // several pictures in the stream
};

// How to decode.
struct ZiqshowSettings {
  uint32_t size;
  uint32_t outputBits;        // 4, 8, 16, 24 or 32
  uint32_t reserved8;
  uint32_t dither;            // nonzero: dither to the palette (8 bits or fewer)
  uint32_t mapPalette;        // nonzero: map the picture onto the palette
  const uint8_t* palette;     // paletteCount entries of 4 bytes (red, green, blue, 0), 8 bits or fewer
  uint32_t paletteCount;      // 1 to 256 with a palette
  uint32_t scaleMode;         // ZIQSHOW_SCALE_*
  uint32_t targetWidth;
  uint32_t targetHeight;
  uint32_t useBackground;     // nonzero: background fills transparent pixels
  uint32_t background;        // 0x00BBGGRR
  uint32_t transparentIndex;  // 0xFFFF none
};
enum : uint32_t { ZIQSHOW_SCALE_NONE = 0, ZIQSHOW_SCALE_TARGET = 2 };

// Where a player stands (76 bytes).
struct ZiqshowStatus {
  uint32_t size;
  uint32_t state;          // ZIQSHOW_STATE_*
  uint32_t lastError;
  uint32_t bytesTaken;
  uint32_t rowsReady;      // rows were decoded by the last input
  uint32_t imageComplete;
  int32_t width;
  int32_t height;
  uint32_t bitsPerPixel;
  uint32_t pictureReady;   // nonzero once a picture (or its first rows) can be taken
  uint32_t reserved[9];
};
enum : uint32_t {
  ZIQSHOW_STATE_MADE = 0,
  ZIQSHOW_STATE_STARTED = 1,
  ZIQSHOW_STATE_FINISHED = 2,
  ZIQSHOW_STATE_STOPPED = 3,
  ZIQSHOW_STATE_FAILED = 4,
};

struct ZiqshowPlayer;

ZIQSHOW_API uint32_t ZiqshowGetInfo(const uint8_t* data, uint32_t length, ZiqshowInfo* info);
ZIQSHOW_API uint32_t ZiqshowCreate(ZiqshowPlayer** player, const ZiqshowSettings* settings);
// Makes the decoder; input may follow.
ZIQSHOW_API uint32_t ZiqshowStart(ZiqshowPlayer* player);
// Decodes the bytes (any split of the stream).
ZIQSHOW_API uint32_t ZiqshowInput(ZiqshowPlayer* player, const uint8_t* data, uint32_t length);
// The end of the input: 0 only when the whole picture was decoded.
ZIQSHOW_API uint32_t ZiqshowFinish(ZiqshowPlayer* player);
// A copy of the picture decoded so far (the whole picture after Finish).
ZIQSHOW_API uint32_t ZiqshowGetImage(ZiqshowPlayer* player, PackedDib** picture);
ZIQSHOW_API uint32_t ZiqshowGetStatus(ZiqshowPlayer* player, ZiqshowStatus* status);
// Ends decoding; a finished picture can still be taken.
ZIQSHOW_API uint32_t ZiqshowStop(ZiqshowPlayer* player);
ZIQSHOW_API uint32_t ZiqshowDestroy(ZiqshowPlayer* player);
