// The paged store: the file laid out byte for byte, allocation and table
// growth, rewriting, the free list with its merges and its limit, the open-
// file limit, and files that are damaged or not stores at all.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "org_test_env.h"
#include "qel/mem.h"
#include "store_file.h"
#include "vm_store.h"

namespace {

using orgtest::Bytes;
using orgtest::Le16;
using orgtest::Le32;

// What the file says, read straight from its bytes.
struct FileView {
  Bytes b;
  uint32_t tableOffset() const { return Le32(b, 16); }
  uint32_t master() const { return Le32(b, 26); }
  uint32_t tableCount() const { return Le32(b, tableOffset() + 8); }
  uint32_t entry(uint32_t n) const { return Le32(b, tableOffset() + 12 + 4 * n); }
  std::vector<std::pair<uint32_t, uint32_t>> freeList() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < Le16(b, 34); ++i) out.push_back({Le32(b, 36 + 8 * i), Le32(b, 40 + 8 * i)});
    return out;
  }
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VMInit();
    path_ = dir_.Win("a.org");
    ASSERT_EQ(VMCreateFile(path_.c_str()), 1u);
    store_ = VMOpenFile(path_.c_str());
    ASSERT_NE(store_, nullptr);
  }
  void TearDown() override {
    if (store_ != nullptr) VMCloseFile(store_);
  }
  FileView File() { return FileView{orgtest::ReadHostFile(dir_.Host("a.org"))}; }
  void Reopen() {
    VMCloseFile(store_);
    store_ = VMOpenFile(path_.c_str());
    ASSERT_NE(store_, nullptr);
  }
  Bytes Read(uint32_t item) {
    uint32_t length = 0;
    uint8_t* data = static_cast<uint8_t*>(VMRead(store_, item, nullptr, &length));
    if (data == nullptr) return {0xEE};  // no data
    Bytes out(data, data + length);
    Mem_Free2(data);
    return out;
  }
  uint32_t Write(uint32_t item, const Bytes& data) {
    return VMWrite(store_, item, data.data(), static_cast<uint32_t>(data.size()));
  }

  orgtest::TempFolder dir_;
  std::string path_;
  VmStore* store_ = nullptr;
};

Bytes Filled(size_t n, uint8_t v) { return Bytes(n, v); }

TEST_F(StoreTest, NewFileIsTheHeaderAndAnEmptyFreeList) {
  FileView f = File();
  ASSERT_EQ(f.b.size(), 4132u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.b.data())), "QELVM100");
  for (int i = 8; i < 16; ++i) EXPECT_EQ(f.b[i], 0);
  EXPECT_EQ(Le32(f.b, 16), 0u);     // no table yet
  EXPECT_EQ(Le32(f.b, 20), 2048u);  // growth
  EXPECT_EQ(Le16(f.b, 24), 512u);   // free-list capacity
  EXPECT_EQ(Le32(f.b, 26), 0u);     // master item
  EXPECT_EQ(Le32(f.b, 30), 0u);
  for (size_t i = 34; i < f.b.size(); ++i) ASSERT_EQ(f.b[i], 0) << i;
}

TEST_F(StoreTest, FirstItemBlockAtTheEndOfTheFreeListAreaThenTheTable) {
  EXPECT_EQ(VMAlloc(store_), 1u);
  ASSERT_EQ(Write(1, Filled(126, 0x41)), 1u);
  FileView f = File();
  // The block: magic "RS", kind 0, length, payload.
  EXPECT_EQ(Le16(f.b, 4132), 0x5352u);
  EXPECT_EQ(Le16(f.b, 4134), 0u);
  EXPECT_EQ(Le32(f.b, 4136), 126u);
  EXPECT_EQ(f.b[4140], 0x41);
  // The table follows on the next multiple of four; the two bytes between
  // are free space.
  ASSERT_EQ(f.tableOffset(), 4268u);
  EXPECT_EQ(Le16(f.b, 4268), 0x5352u);
  EXPECT_EQ(Le16(f.b, 4270), 1u);
  EXPECT_EQ(Le32(f.b, 4272), 4u + 4 * 1024);
  EXPECT_EQ(f.tableCount(), 1024u);
  EXPECT_EQ(f.entry(1), 4132u);
  EXPECT_EQ(f.entry(2), 0u);
  EXPECT_EQ(f.freeList(), (std::vector<std::pair<uint32_t, uint32_t>>{{4266, 2}}));
  EXPECT_EQ(f.b.size(), 4268u + 8 + 4 + 4 * 1024);
}

TEST_F(StoreTest, AllocationCountsUpAndGrowsTheTableByTheGrowth) {
  for (uint32_t i = 1; i <= 1023; ++i) ASSERT_EQ(VMAlloc(store_), i);
  EXPECT_EQ(VMAlloc(store_), 1024u);
  ASSERT_EQ(Write(1024, {1, 2, 3}), 1u);
  FileView f = File();
  EXPECT_EQ(f.tableCount(), 3072u);
  EXPECT_EQ(f.entry(1), 1u);  // allocated, never written
  EXPECT_EQ(f.entry(1023), 1u);
  EXPECT_EQ(f.entry(1025), 0u);
  // Writing beyond the table grows it past the item by the growth.
  const std::pair<uint32_t, uint32_t> growth[] = {{1024, 2048}, {2046, 2048}, {2047, 4096}, {10000, 10240}};
  for (auto [item, count] : growth) {
    std::string other = dir_.Win("g" + std::to_string(item));
    ASSERT_EQ(VMCreateFile(other.c_str()), 1u);
    VmStore* s = VMOpenFile(other.c_str());
    ASSERT_EQ(VMWrite(s, item, "x", 1), 1u);
    VMCloseFile(s);
    FileView g{orgtest::ReadHostFile(dir_.Host("g" + std::to_string(item)))};
    EXPECT_EQ(g.tableCount(), count) << item;
    EXPECT_EQ(g.entry(item), 4132u) << item;
  }
  // A freed number is handed out again first.
  ASSERT_EQ(VMFree(store_, 1024), 1u);
  EXPECT_EQ(VMAlloc(store_), 1024u);
  EXPECT_EQ(VMAlloc(store_), 1025u);
}

TEST_F(StoreTest, RewritesKeepTheFileSizeOrFreeTheOldBlockForLaterWrites) {
  ASSERT_EQ(Write(1, Filled(126, 1)), 1u);
  size_t size = File().b.size();
  ASSERT_EQ(Write(1, Filled(126, 2)), 1u);
  EXPECT_EQ(File().b.size(), size);
  EXPECT_EQ(File().entry(1), 4132u);
  EXPECT_EQ(Read(1), Filled(126, 2));

  ASSERT_EQ(Write(1, Filled(300, 3)), 1u);  // longer: a new block, the old one freed
  uint32_t moved = File().entry(1);
  EXPECT_NE(moved, 4132u);
  // The old block joins the two free bytes before the table.
  EXPECT_EQ(File().freeList().front(), (std::pair<uint32_t, uint32_t>{4132, 136}));
  ASSERT_EQ(Write(2, Filled(40, 4)), 1u);  // a shorter item takes that space
  EXPECT_EQ(File().entry(2), 4132u);
  EXPECT_EQ(File().freeList().front(), (std::pair<uint32_t, uint32_t>{4132 + 48, 136 - 48}));
  Reopen();
  EXPECT_EQ(Read(1), Filled(300, 3));
  EXPECT_EQ(Read(2), Filled(40, 4));
}

TEST_F(StoreTest, SameLengthAcrossASectorBoundaryNeverGrowsTheFile) {
  // Item 1's block ends just past the sector boundary at 4608.
  ASSERT_EQ(Write(1, Filled(500, 1)), 1u);
  size_t size = File().b.size();
  for (uint8_t v = 2; v < 6; ++v) {
    ASSERT_EQ(Write(1, Filled(500, v)), 1u);
    EXPECT_EQ(File().b.size(), size);
    EXPECT_EQ(Read(1), Filled(500, v));
  }
}

TEST_F(StoreTest, FreedNeighboursMergeIntoOneExtent) {
  for (uint32_t i = 1; i <= 6; ++i) ASSERT_EQ(Write(i, Filled(92, static_cast<uint8_t>(i))), 1u);
  // Block 1 at 4132, the table at 4232 (4108 bytes), then blocks 2 to 6 of
  // 100 bytes from 8340 on.
  ASSERT_EQ(File().entry(2), 8340u);
  ASSERT_EQ(VMFree(store_, 2), 1u);
  ASSERT_EQ(VMFree(store_, 3), 1u);
  EXPECT_EQ(File().freeList(), (std::vector<std::pair<uint32_t, uint32_t>>{{8340, 200}}));
  ASSERT_EQ(VMFree(store_, 5), 1u);
  ASSERT_EQ(VMFree(store_, 4), 1u);  // between two free extents
  EXPECT_EQ(File().freeList(), (std::vector<std::pair<uint32_t, uint32_t>>{{8340, 400}}));
  EXPECT_EQ(Read(1), Filled(92, 1));
  EXPECT_EQ(Read(6), Filled(92, 6));
  EXPECT_EQ(Read(3), Bytes{0xEE});
}

TEST_F(StoreTest, FreeOfNothingToFreeAnswersZero) {
  uint32_t item = VMAlloc(store_);
  EXPECT_EQ(VMFree(store_, item), 0u);  // allocated but never written
  EXPECT_EQ(VMFree(store_, 0), 0u);
  EXPECT_EQ(VMFree(store_, 5000), 0u);
  ASSERT_EQ(Write(7, {1}), 1u);
  EXPECT_EQ(File().entry(item), 1u);  // the allocation reached the file
  EXPECT_EQ(VMFree(store_, 7), 1u);
  EXPECT_EQ(VMFree(store_, 7), 0u);  // already free
}

TEST_F(StoreTest, ExtentsBeyondTheCapacityAreDroppedAndTheFileKeepsItsSize) {
  // Blocks written one after the other; freeing every other one gives
  // extents that cannot merge, until the list is full.
  ASSERT_EQ(Write(1500, {1}), 1u);  // the table grows first, once
  for (uint32_t i = 1; i <= 1100; ++i) ASSERT_EQ(Write(i, Filled(8, 1)), 1u);
  uint32_t item = 1;
  while (File().freeList().size() < 512) {
    ASSERT_LT(item, 1100u);
    ASSERT_EQ(VMFree(store_, item), 1u);
    item += 2;
  }
  size_t size = File().b.size();
  EXPECT_EQ(VMFree(store_, item), 1u);  // the 513th extent
  EXPECT_EQ(File().freeList().size(), 512u);
  EXPECT_EQ(File().b.size(), size);
  Reopen();
  EXPECT_EQ(Read(item), Bytes{0xEE});
  EXPECT_EQ(Read(item + 1), Filled(8, 1));
}

TEST_F(StoreTest, ReadsGiveTheStoredLengthAndRespectTheCallersBuffer) {
  ASSERT_EQ(Write(3, Filled(2000, 7)), 1u);
  ASSERT_EQ(Write(4, {}), 1u);
  EXPECT_EQ(Read(3), Filled(2000, 7));
  EXPECT_EQ(Read(4), Bytes{});
  uint32_t length = 0;
  Bytes small(100);
  EXPECT_EQ(VMReadSized(store_, 3, small.data(), 100, &length), nullptr);
  EXPECT_EQ(length, 2000u);
  Bytes big(2000);
  EXPECT_EQ(VMReadSized(store_, 3, big.data(), 2000, &length), big.data());
  EXPECT_EQ(big, Filled(2000, 7));
  // The old form read into a buffer of unknown size: refused.
  EXPECT_EQ(VMRead(store_, 3, big.data(), &length), nullptr);
  EXPECT_EQ(Read(5), Bytes{0xEE});
}

TEST_F(StoreTest, MasterItemIsKeptInTheHeader) {
  EXPECT_EQ(VMGetMasterItem(store_), 0u);
  ASSERT_EQ(VMSetMasterItem(store_, 42), 1u);
  EXPECT_EQ(File().master(), 42u);
  Reopen();
  EXPECT_EQ(VMGetMasterItem(store_), 42u);
}

TEST_F(StoreTest, TwelfthStoreClosesTheLeastRecentlyUsedFile) {
  std::vector<VmStore*> more;
  for (int i = 0; i < 11; ++i) {
    std::string p = dir_.Win("s" + std::to_string(i));
    ASSERT_EQ(VMCreateFile(p.c_str()), 1u);
    more.push_back(VMOpenFile(p.c_str()));
    ASSERT_NE(more.back(), nullptr);
  }
  // store_ was opened first and not used since: its file is the one closed.
  EXPECT_FALSE(store_->open);
  int open = 0;
  for (VmStore* s : more) open += s->open ? 1 : 0;
  EXPECT_EQ(open, 11);
  ASSERT_EQ(Write(1, {5, 6}), 1u);  // reopens transparently
  EXPECT_TRUE(store_->open);
  EXPECT_FALSE(more[0]->open);
  EXPECT_EQ(Read(1), (Bytes{5, 6}));
  for (VmStore* s : more) VMCloseFile(s);
}

TEST_F(StoreTest, CommitClosesTheFileAndTheNextUseReopensIt) {
  ASSERT_EQ(Write(1, {1}), 1u);
  EXPECT_EQ(VMCommit(store_), 1u);
  EXPECT_FALSE(store_->open);
  EXPECT_EQ(Read(1), Bytes{1});
  EXPECT_EQ(VMCommit(nullptr), 0u);
  EXPECT_EQ(VMCloseFile(nullptr), 0u);
}

TEST(StoreOpen, FilesThatAreNotStoresAreRefusedAndLeftUntouched) {
  orgtest::TempFolder dir;
  VMInit();
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"short header", Bytes{'Q', 'E', 'L', 'V', 'M', '1', '0', '0', 0}},
      {"other magic", Bytes(4132, 'x')},
      {"magic without its end", [] {
         Bytes b(4132, 0);
         std::memcpy(b.data(), "QELVM1000", 9);
         return b;
       }()},
  };
  for (const auto& [what, bytes] : cases) {
    orgtest::WriteHostFile(dir.Host("f"), bytes);
    EXPECT_EQ(VMOpenFile(dir.Win("f").c_str()), nullptr) << what;
    EXPECT_EQ(orgtest::ReadHostFile(dir.Host("f")), bytes) << what;
  }
  EXPECT_EQ(VMOpenFile(nullptr), nullptr);
  EXPECT_EQ(VMOpenFile(dir.Win("missing").c_str()), nullptr);
}

}  // namespace
