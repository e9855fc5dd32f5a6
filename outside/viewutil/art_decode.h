// Pictures as the host stores them in records: finding the picture data in
// a record and decoding it into packed DIBs.
#pragma once

#include <cstdint>

#include "qel/packed_dib.h"

struct QelArt;

namespace qelviewutil {

// A picture record: a 40-byte header whose u32 at byte 22 (machine order)
// is the length of the data that follows the header.
enum : uint32_t { kArtHeaderSize = 40, kArtLengthOffset = 22 };

// The picture data inside a record of length bytes; false when the record
// is shorter than its header says or holds no data.
bool ArtData(const uint8_t* record, uint32_t length, const uint8_t** data, uint32_t* dataLength);

// Decodes picture data whole into new packed DIBs of the core memory
// manager (Mem_EasyFree2): a 24-bit image and, when the picture has
// transparent pixels, a 1-bit mask (else *mask is 0). False, with nothing
// made, when the data does not decode to a whole picture.
bool ArtDecode(const uint8_t* data, uint32_t length, PackedDib** image, PackedDib** mask);

// The drawn copies of a picture (drawing.cpp) go with the picture.
void ForgetPrepared(const QelArt* art);

}  // namespace qelviewutil
