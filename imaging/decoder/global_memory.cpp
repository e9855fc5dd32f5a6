#include "global_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace ziq {

namespace {

constexpr uint64_t kBlockMagic = 0x5A49514D454D424Bull;

// The head sits right before the block's first byte; a mapped block keeps
// the start and length of its mapping.
struct BlockHead {
  uint64_t magic;
  uint64_t size;
  void* mapping;
  uint64_t mappingSize;
};

// Blocks from this size on (a bitmap of a few megapixels) are mapped by
// themselves in large pages where the system offers them: the pages come
// zeroed, and a bitmap of 36 MB then costs a few dozen page faults instead
// of thousands.
constexpr uint64_t kMappedFrom = 8ull << 20;
constexpr uint64_t kLargePage = 2ull << 20;

BlockHead* HeadOf(HGLOBAL h) { return reinterpret_cast<BlockHead*>(static_cast<uint8_t*>(h) - sizeof(BlockHead)); }

// The mapping of the last mapped block freed (up to kKeptUpTo bytes) is
// kept for the next one that fits it: a viewer decoding one picture after
// another then writes into pages it already has, instead of faulting in
// and clearing fresh ones and unmapping the old ones each time.
constexpr uint64_t kKeptUpTo = 64ull << 20;
struct KeptMapping {
  void* start;
  uint64_t length;
};
std::atomic<KeptMapping*> gKept{nullptr};

// The block's place inside a mapping of `length` bytes at m: its bytes
// start on the first large-page boundary after one large page.
uint8_t* BlockStart(void* m) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m) + 2 * kLargePage - 1) & ~(kLargePage - 1));
}

}  // namespace

namespace {

HGLOBAL AllocBlock(uint64_t size, bool clear) {
  if (size > (1ull << 40)) return nullptr;
  if (size >= kMappedFrom) {
    // The head takes the end of a first large page of its own, so that the
    // block's bytes start on a large-page boundary.
    uint64_t length = kLargePage + ((size + kLargePage - 1) & ~(kLargePage - 1)) + kLargePage;
    void* m = MAP_FAILED;
    if (KeptMapping* kept = gKept.exchange(nullptr)) {
      // Taken when it holds the block without being more than twice as
      // large; its pages are cleared as fresh ones would be.
      if (kept->length >= length && kept->length / 2 <= length) {
        m = kept->start;
        length = kept->length;
        if (clear) std::memset(BlockStart(m), 0, size);
      } else {
        munmap(kept->start, kept->length);
      }
      std::free(kept);
    }
    if (m == MAP_FAILED) {
      m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#ifdef MADV_HUGEPAGE
      if (m != MAP_FAILED)
        madvise(BlockStart(m), length - (BlockStart(m) - static_cast<uint8_t*>(m)), MADV_HUGEPAGE);
#endif
    }
    if (m != MAP_FAILED) {
      uint8_t* aligned = BlockStart(m);
      auto* head = reinterpret_cast<BlockHead*>(aligned - sizeof(BlockHead));
      head->magic = kBlockMagic;
      head->size = size;
      head->mapping = m;
      head->mappingSize = length;
      return aligned;
    }
  }
  // An uncleared block is left as the heap gives it: its caller writes or
  // clears every byte before anyone reads it.
  auto* head = static_cast<BlockHead*>(clear ? std::calloc(1, sizeof(BlockHead) + size)
                                             : std::malloc(sizeof(BlockHead) + size));
  if (!head) return nullptr;
  head->magic = kBlockMagic;
  head->size = size;
  head->mapping = nullptr;  // the block itself may be uncleared, its head never
  head->mappingSize = 0;
  return reinterpret_cast<uint8_t*>(head) + sizeof(BlockHead);
}

}  // namespace

HGLOBAL GlobalBlockAlloc(uint64_t size) { return AllocBlock(size, true); }
HGLOBAL GlobalBlockAllocUncleared(uint64_t size) { return AllocBlock(size, false); }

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
  if (!head->mapping) {
    std::free(head);
    return;
  }
  auto* keep = head->mappingSize <= kKeptUpTo ? static_cast<KeptMapping*>(std::malloc(sizeof(KeptMapping))) : nullptr;
  if (!keep) {
    munmap(head->mapping, head->mappingSize);
    return;
  }
  keep->start = head->mapping;
  keep->length = head->mappingSize;
  if (KeptMapping* old = gKept.exchange(keep)) {
    munmap(old->start, old->length);
    std::free(old);
  }
}

}  // namespace ziq
