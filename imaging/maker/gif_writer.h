// The GIF writer of image exports: an 8-bit (or fewer) packed DIB becomes a
// GIF87a file, or GIF89a with a transparent index.
#pragma once

#include <cstdint>

enum GifWriterStatus : uint32_t {
  kGifOk = 0,
  kGifNoMemory = 1,
  kGifBadArgument = 2,
  kGifNoOutput = 3,  // output asked for before it exists
  kGifFull = 4,      // the output buffer ran out
};

struct GifTransparency {
  uint32_t size;   // 12
  uint32_t flag;   // 1: the index is transparent
  uint32_t index;
};

struct GifWriter;

GifWriterStatus GifWriterCreate(GifWriter** out, void* (*alloc)(uint64_t), void (*release)(void*));
// Sets the transparent index; call before GifWriterInput.
GifWriterStatus GifWriterTransparency(GifWriter* w, const GifTransparency* t);
// Encodes a packed DIB (40-byte header, colour table, bottom-up rows) of
// 1, 4 or 8 bits per pixel.
GifWriterStatus GifWriterInput(GifWriter* w, const uint8_t* dib, uint64_t length);
// Hands over the file: the block belongs to the caller afterwards.
GifWriterStatus GifWriterOutput(GifWriter* w, uint8_t** data, uint32_t* length);
void GifWriterDestroy(GifWriter* w);
