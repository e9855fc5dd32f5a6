// The core memory manager.
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core_internal.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "windows.h"

namespace {

// Every heap block starts with a head that keeps the size it was asked for:
// that size is what Mem_Size2 answers. The C library's own figure
// (malloc_usable_size) is rounded up to its bins and differs from one
// allocator to another, so a caller copying "the block's size" bytes would
// read past what was written and see different bytes under another
// allocator. The head keeps the block's start aligned as malloc's is.
struct alignas(alignof(std::max_align_t)) BlockHead {
  size_t size;
};
constexpr size_t kMaxHeapBlock = SIZE_MAX - sizeof(BlockHead);

BlockHead* HeadOf(void* block) { return static_cast<BlockHead*>(block) - 1; }

void* ZeroAlloc(size_t size) {
  if (size > kMaxHeapBlock) return nullptr;
  // A zero-byte request still gives a valid, freeable block (its head).
  // malloc and a clear rather than calloc: the C library's calloc skips its
  // per-thread cache of freed small blocks, so the many small blocks a
  // stream of records makes and frees each took the allocator's slow path.
  auto* head = static_cast<BlockHead*>(malloc(sizeof(BlockHead) + size));
  if (head == nullptr) return nullptr;
  head->size = size;
  memset(head + 1, 0, size);
  return head + 1;
}

void FreeHeapBlock(void* block) { free(HeadOf(block)); }

[[noreturn]] void FailAllocation(size_t size, const char* file, int line) {
  char text[512];
  if (file != nullptr) {
    snprintf(text, sizeof text, "%s(%d):Allocation of %ld bytes failed\n", file, line, static_cast<long>(size));
  } else {
    snprintf(text, sizeof text, "<unknown>:Allocation of %ld bytes failed\n", static_cast<long>(size));
  }
  OutputDebugString(text);
  char closing[256];
  if (LoadString(qelcore::CoreInstance(), 304, closing, sizeof closing) <= 0) {
    strcpy(closing, "The application has been closed.");
  }
  FatalAppExit(0, closing);
  abort();
}

void* Allocate(size_t size, uint32_t flags, const char* file, int line) {
  void* block = ZeroAlloc(size);
  if (block == nullptr && (flags & MEM_REQUIRED)) FailAllocation(size, file, line);
  return block;
}

void* Reallocate(void* block, size_t size, uint32_t flags, const char* file, int line) {
  if (block == nullptr) return Allocate(size, flags, file, line);
  const size_t oldSize = HeadOf(block)->size;
  auto* head = size <= kMaxHeapBlock ? static_cast<BlockHead*>(realloc(HeadOf(block), sizeof(BlockHead) + size))
                                     : nullptr;
  if (head == nullptr) {
    if (flags & MEM_REQUIRED) FailAllocation(size, file, line);
    return nullptr;
  }
  head->size = size;
  char* grown = reinterpret_cast<char*>(head + 1);
  if (size > oldSize) memset(grown + oldSize, 0, size - oldSize);
  return grown;
}

}  // namespace

namespace qelcore {

// Blocks of a few megabytes (a stored mail, a picture, a page of records)
// are allocated, filled and freed again and again. With the C library's
// defaults each such block is mapped fresh or the heap's top is handed back
// to the system after the free, so every use pays a page fault per page
// touched: opening a stored 2 MB mail was dominated by that. Fixed limits
// keep such blocks in the heap and its top in the process.
void MemStart() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace qelcore

void* Mem_StdAlloc2(size_t size, uint32_t flags) { return Allocate(size, flags, nullptr, 0); }

void* Mem_DbgAlloc2(size_t size, uint32_t flags, const char* file, int line) {
  return Allocate(size, flags, file, line);
}

void* Mem_StdReAlloc2(void* block, size_t size, uint32_t flags) {
  return Reallocate(block, size, flags, nullptr, 0);
}

void* Mem_DbgReAlloc2(void* block, size_t size, uint32_t flags, const char* file, int line) {
  return Reallocate(block, size, flags, file, line);
}

uint32_t Mem_Free2(void* block) {
  if (block == nullptr) return 0;
  FreeHeapBlock(block);
  return 1;
}

size_t Mem_Size2(void* block) { return block == nullptr ? 0 : HeadOf(block)->size; }

uint32_t Mem_VerifyPtr2(const void* block) {
  if (block == nullptr) return 0;
  // The kernel tells whether the byte can be read (write it into a pipe) and
  // written (read the same byte back over it) without risking a fault.
  int fds[2];
  if (pipe(fds) != 0) return 0;
  uint32_t ok = 0;
  if (write(fds[1], block, 1) == 1 && read(fds[0], const_cast<void*>(block), 1) == 1) ok = 1;
  close(fds[0]);
  close(fds[1]);
  return ok;
}

uint32_t Mem_EasyFree2(void* block) {
  if (block == nullptr) return 0;
  HGLOBAL handle = GlobalHandle(block);
  if (handle != nullptr) {
    while (GlobalUnlock(handle)) {
    }
    GlobalFree(handle);
    return 1;
  }
  FreeHeapBlock(block);
  return 1;
}

size_t Mem_EasySize2(void* block) {
  if (block == nullptr) return 0;
  HGLOBAL handle = GlobalHandle(block);
  if (handle != nullptr) return GlobalSize(handle);
  return HeadOf(block)->size;
}

void* Mem_AllocHandle2(size_t size) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size); }

uint32_t Mem_FreeHandle2(void* handle) {
  if (handle == nullptr) return 0;
  return GlobalFree(handle) == nullptr ? 1 : 0;
}

void* Mem_LockHandle2(QelWord, void* handle) { return GlobalLock(handle); }

uint32_t Mem_UnlockHandle2(QelWord, QelWord, void* handle) {
  GlobalUnlock(handle);
  return 1;
}

void* Mem_Alloc(QelWord, size_t size, QelWord) {
  if (size < 1024) return ZeroAlloc(size);
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (handle == nullptr) return nullptr;
  void* block = GlobalLock(handle);
  if (block == nullptr) GlobalFree(handle);
  return block;
}

uint32_t Mem_Free(QelWord, void* block) {
  if (block == nullptr) return 0;
  HGLOBAL handle = GlobalHandle(block);
  if (handle != nullptr) {
    GlobalUnlock(handle);
    GlobalFree(handle);
    return 1;
  }
  FreeHeapBlock(block);
  return 1;
}

uint32_t Mem_EasyFree(QelWord, void* block) { return Mem_EasyFree2(block); }

uint32_t Mem_Init(void) { return 1; }
