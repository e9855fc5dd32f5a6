// Global memory blocks handed across the library boundary (the
// decompressor record and the output bitmaps). A block is fixed: its handle
// is the address of its first byte, and locking gives that address back.
#pragma once

#include <cstdint>

#include "ziq_types.h"

namespace ziq {

// A zero-filled block of size bytes; 0 when memory runs out.
HGLOBAL GlobalBlockAlloc(uint64_t size);
// The same, but the block may hold the bytes of a block freed before:
// for a caller that writes every byte before anyone reads it.
HGLOBAL GlobalBlockAllocUncleared(uint64_t size);
// The block's bytes, or 0 for a handle that is not a live block of ours.
void* GlobalBlockLock(HGLOBAL h);
void GlobalBlockFree(HGLOBAL h);

}  // namespace ziq
