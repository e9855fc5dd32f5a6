// The maker's allocator and the records every context shares: contexts,
// size-prefixed records and the note text.
#include <cstring>

#include "global_memory.h"
#include "maker_internal.h"

namespace {

constexpr uint64_t kMinBlock = 32;

void* AllocForLibraries(uint32_t size) { return MakerAlloc(size); }
void FreeForLibraries(void* block) { MakerFree(block); }

// At load the libraries below allocate the same way as the maker, so every
// block that crosses the maker is one kind of global memory block.
__attribute__((constructor)) void InstallAllocator() {
  VySetMemCallbacks(AllocForLibraries, FreeForLibraries);
  VyESetMemCallbacks(AllocForLibraries, FreeForLibraries);
}

}  // namespace

void* MakerAlloc(uint64_t size) { return ziq::GlobalBlockAlloc(size < kMinBlock ? kMinBlock : size); }

void* MakerRealloc(void* block, uint64_t oldSize, uint64_t newSize) {
  if (!block) return MakerAlloc(newSize);
  void* grown = MakerAlloc(newSize);
  if (!grown) return nullptr;
  std::memcpy(grown, block, oldSize < newSize ? oldSize : newSize);
  MakerFree(block);
  return grown;
}

void MakerFree(void* block) { ziq::GlobalBlockFree(block); }

void MakerCopyRecord(void* own, uint32_t ownSize, void* caller) {
  std::memset(own, 0, ownSize);
  if (!caller) return;
  uint32_t given = 0;
  std::memcpy(&given, caller, sizeof given);
  std::memcpy(own, caller, given < ownSize ? given : ownSize);
  std::memcpy(own, &ownSize, sizeof ownSize);
  std::memcpy(caller, &ownSize, sizeof ownSize);
}

VymContext* MakerNewContext(uint32_t kind) {
  auto* c = static_cast<VymContext*>(MakerAlloc(sizeof(VymContext)));
  if (!c) return nullptr;
  c->kind = kind;
  c->state = kMakerOpen;
  return c;
}

VYM_STATUS MakerSetNote(VymContext* c, const char* text, uint32_t flag0, uint32_t flag1) {
  if (!text) return 0;
  size_t n = strnlen(text, kMaxNoteText);
  char* copy = static_cast<char*>(MakerAlloc(n + 1));
  if (!copy) return VYM_NO_MEMORY;
  std::memcpy(copy, text, n);
  copy[n] = 0;
  MakerFree(c->note);
  c->note = copy;
  c->noteFlags = (flag0 ? 1u : 0u) | (flag1 ? 2u : 0u);
  return 0;
}

uint32_t VymNoteSize(const VymContext* c, uint32_t resultSize) {
  if (!c->note) return resultSize;
  return resultSize + static_cast<uint32_t>(std::strlen(c->note)) + 8;
}

void MakerFreeContext(VymContext* c) {
  if (!c) return;
  if (c->handle) {
    if (c->kind == VYM_CTX_IMAGE || c->kind == VYM_CTX_IMAGE_STREAM) {
      VyEFreeHandle(static_cast<VyEHandle>(c->handle));
      c->handle = nullptr;
    } else {
      MakerFreeAudioHandle(c);
    }
  }
  MakerFree(c->inputCopy);
  MakerFree(c->result);
  MakerFree(c->note);
  MakerFree(c);
}
