#include "global_memory.h"

#include <cstdlib>
#include <cstring>

namespace ziq {

namespace {

constexpr uint64_t kBlockMagic = 0x5A49514D454D424Bull;

struct BlockHead {
  uint64_t magic;
  uint64_t size;
};

BlockHead* HeadOf(HGLOBAL h) { return reinterpret_cast<BlockHead*>(static_cast<uint8_t*>(h) - sizeof(BlockHead)); }

}  // namespace

HGLOBAL GlobalBlockAlloc(uint64_t size) {
  if (size > (1ull << 40)) return nullptr;
  auto* head = static_cast<BlockHead*>(std::calloc(1, sizeof(BlockHead) + size));
  if (!head) return nullptr;
  head->magic = kBlockMagic;
  head->size = size;
  return reinterpret_cast<uint8_t*>(head) + sizeof(BlockHead);
}

void* GlobalBlockLock(HGLOBAL h) {
  if (!h) return nullptr;
  if (HeadOf(h)->magic != kBlockMagic) return nullptr;
  return h;
}

void GlobalBlockFree(HGLOBAL h) {
  if (!h) return;
  BlockHead* head = HeadOf(h);
  if (head->magic != kBlockMagic) return;
  head->magic = 0;
  std::free(head);
}

}  // namespace ziq
