// The core memory manager.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qel/mem.h"
#include "windows.h"

namespace {

TEST(Mem, ZeroSizeAndGrowthReadZero) {
  void* empty = Mem_StdAlloc2(0, MEM_REQUIRED);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Mem_Free2(empty), 1u);
  EXPECT_EQ(Mem_Free2(nullptr), 0u);

  uint8_t* block = static_cast<uint8_t*>(Mem_StdAlloc2(10, 0));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 10; ++i) block[i] = 0xAB;
  block = static_cast<uint8_t*>(Mem_StdReAlloc2(block, 100, 0));
  ASSERT_NE(block, nullptr);
  for (int i = 10; i < 100; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(Mem_Size2(block), 100u);
  // Shrunk and grown again: what lay beyond the smaller size reads zero.
  for (int i = 0; i < 100; ++i) block[i] = 0xCD;
  block = static_cast<uint8_t*>(Mem_StdReAlloc2(block, 20, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Mem_Size2(block), 20u);
  block = static_cast<uint8_t*>(Mem_StdReAlloc2(block, 60, 0));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(block[i], 0xCD) << i;
  for (int i = 20; i < 60; ++i) ASSERT_EQ(block[i], 0) << i;
  Mem_Free2(block);
}

// A new block reads zero even where a freed block of the same size, written
// all over, was handed back a moment before (the allocator reuses it).
TEST(Mem, NewBlocksReadZeroWhereFreedBlocksWereWritten) {
  for (size_t size : {size_t{8}, size_t{40}, size_t{200}, size_t{1000}, size_t{70000}}) {
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 20; ++i) {
      auto* b = static_cast<uint8_t*>(Mem_StdAlloc2(size, MEM_REQUIRED));
      std::memset(b, 0xEE, size);
      blocks.push_back(b);
    }
    for (uint8_t* b : blocks) Mem_Free2(b);
    for (int i = 0; i < 20; ++i) {
      auto* b = static_cast<uint8_t*>(Mem_StdAlloc2(size, MEM_REQUIRED));
      for (size_t j = 0; j < size; ++j) ASSERT_EQ(b[j], 0) << size << " " << j;
      blocks[i] = b;
    }
    for (uint8_t* b : blocks) Mem_Free2(b);
  }
}

// The size a block reports is the size asked for, whatever the allocator
// underneath rounds it up to, for both kinds and through both measures.
TEST(Mem, SizeIsTheSizeAskedFor) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{24}, size_t{255}, size_t{1000}, size_t{70000}}) {
    void* block = Mem_StdAlloc2(size, MEM_REQUIRED);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Mem_Size2(block), size);
    EXPECT_EQ(Mem_EasySize2(block), size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
    Mem_Free2(block);
  }
  void* small = Mem_Alloc(0, 255, 0);
  EXPECT_EQ(Mem_EasySize2(small), 255u);
  Mem_Free(0, small);
  EXPECT_EQ(Mem_StdAlloc2(SIZE_MAX, 0), nullptr);
  void* block = Mem_StdAlloc2(8, 0);
  EXPECT_EQ(Mem_StdReAlloc2(block, SIZE_MAX - 4, 0), nullptr);
  EXPECT_EQ(Mem_Size2(block), 8u);  // the old block stays valid
  Mem_Free2(block);
}

TEST(Mem, AllocPicksHeapOrGlobalBySizeAndEasyFreeTellsThemApart) {
  void* small = Mem_Alloc(0, 1023, 0);
  void* large = Mem_Alloc(0, 1024, 0);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(GlobalHandle(small), nullptr);
  HGLOBAL handle = GlobalHandle(large);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Mem_EasySize2(large), 1024u);
  EXPECT_EQ(Mem_EasyFree2(large), 1u);
  EXPECT_EQ(GlobalSize(handle), 0u);  // the handle is gone
  EXPECT_EQ(Mem_EasyFree2(small), 1u);
  EXPECT_EQ(Mem_EasyFree2(nullptr), 0u);
}

TEST(Mem, VerifyPtr) {
  int local = 5;
  EXPECT_EQ(Mem_VerifyPtr2(nullptr), 0u);
  EXPECT_EQ(Mem_VerifyPtr2(&local), 1u);
  EXPECT_EQ(local, 5);
  EXPECT_EQ(Mem_VerifyPtr2(reinterpret_cast<void*>(16)), 0u);
}

}  // namespace
