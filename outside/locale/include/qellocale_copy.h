// Qellocale: copies of texts that never split a two-byte character.
#pragma once

#include <cstdint>

#include "qellocale.h"

// Copies at most size - 1 bytes of src into dest (size bytes) and ends it
// with a zero, leaving out a lead byte whose second byte would not fit or
// is missing. Answers dest; nothing is written when dest is null or size
// is 0.
QELLOCALE_API char* QellocaleStrCopyN(char* dest, const char* src, uint32_t size);
