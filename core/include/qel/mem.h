// The core memory manager. Every module allocates through these calls, so a
// block allocated by one module can be freed by another.
//
// Heap blocks are zero-filled; global blocks are movable, zero-initialised
// Windows global memory (for the clipboard and calls that need global
// handles). Bit 0 of a flags argument makes an allocation required: when it
// fails the program ends with core string 304; otherwise failure returns 0.
#pragma once

#include <cstddef>

#include "qel/core_types.h"

enum : uint32_t { MEM_REQUIRED = 1 };

QEL_CORE_API void* Mem_StdAlloc2(size_t size, uint32_t flags);
QEL_CORE_API void* Mem_DbgAlloc2(size_t size, uint32_t flags, const char* file, int line);
// Grows or shrinks a block; bytes beyond its old size read zero. On failure
// 0, and the old block stays valid.
QEL_CORE_API void* Mem_StdReAlloc2(void* block, size_t size, uint32_t flags);
QEL_CORE_API void* Mem_DbgReAlloc2(void* block, size_t size, uint32_t flags, const char* file, int line);
QEL_CORE_API uint32_t Mem_Free2(void* block);
// The size a heap block was last allocated or reallocated with, exactly
// (never the C library's rounded-up figure).
QEL_CORE_API size_t Mem_Size2(void* block);
QEL_CORE_API uint32_t Mem_VerifyPtr2(const void* block);
// Frees or measures a heap block or a locked global block.
QEL_CORE_API uint32_t Mem_EasyFree2(void* block);
QEL_CORE_API size_t Mem_EasySize2(void* block);
QEL_CORE_API void* Mem_AllocHandle2(size_t size);
QEL_CORE_API uint32_t Mem_FreeHandle2(void* handle);
QEL_CORE_API void* Mem_LockHandle2(QelWord ignored, void* handle);
QEL_CORE_API uint32_t Mem_UnlockHandle2(QelWord ignored1, QelWord ignored2, void* handle);
// Under 1024 bytes a heap block, else a locked global block; never fatal.
QEL_CORE_API void* Mem_Alloc(QelWord ignored, size_t size, QelWord ignored2);
QEL_CORE_API uint32_t Mem_Free(QelWord ignored, void* block);
QEL_CORE_API uint32_t Mem_EasyFree(QelWord ignored, void* block);
