// The paged store against block lengths that lie and writes that fail for
// want of room: a damaged length never lets a write land on an intact item,
// a failed table growth leaves the store as the file is and every later
// call that fits succeeds, and the free list never grows past its area.
#include <signal.h>
#include <sys/resource.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "org_test_env.h"
#include "qel/mem.h"
#include "store_file.h"
#include "vm_store.h"

namespace store_lengths {

using orgtest::Bytes;
using orgtest::Le32;
using orgtest::PutLe16;
using orgtest::PutLe32;

constexpr uint8_t kMissing = 0xEE;

Bytes Read(VmStore* s, uint32_t item) {
  uint32_t length = 0;
  uint8_t* data = static_cast<uint8_t*>(VMRead(s, item, nullptr, &length));
  if (data == nullptr) return {kMissing};
  Bytes out(data, data + length);
  Mem_Free2(data);
  return out;
}

Bytes Filled(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return b;
}

bool Write(VmStore* s, uint32_t item, const Bytes& data) {
  return VMWrite(s, item, data.data(), static_cast<uint32_t>(data.size())) == 1;
}

// The offset of item's block, from the file's table.
uint32_t BlockOf(const Bytes& file, uint32_t item) { return Le32(file, Le32(file, 16) + 12 + 4 * item); }

// Every item of the model reads back its bytes (kMissing: reads as missing).
void ExpectItems(VmStore* s, const std::map<uint32_t, Bytes>& model, const std::string& when) {
  for (const auto& [item, bytes] : model) EXPECT_EQ(Read(s, item), bytes) << when << ": item " << item;
}

class StoreLengths : public ::testing::Test {
 protected:
  void SetUp() override {
    VMInit();
    std::filesystem::create_directories(dir_.Host("files"));
  }
  // The store files, in a folder of their own that the independent reader
  // checks.
  std::string Path(const std::string& name) { return dir_.Win("files/" + name); }
  std::string Host(const std::string& name) { return dir_.Host("files/" + name); }
  orgtest::TempFolder dir_;
};

TEST_F(StoreLengths, ABlockLengthReachingOverTheNextItemNeverLetsAWriteDestroyIt) {
  ASSERT_EQ(VMCreateFile(Path("s").c_str()), 1u);
  VmStore* s = VMOpenFile(Path("s").c_str());
  std::map<uint32_t, Bytes> model;
  for (uint32_t i = 1; i <= 3; ++i) {
    model[i] = Filled(100, static_cast<uint8_t>(i));
    ASSERT_TRUE(Write(s, i, model[i]));
  }
  VMCloseFile(s);
  Bytes file = orgtest::ReadHostFile(Host("s"));
  const uint32_t item2 = BlockOf(file, 2), item3 = BlockOf(file, 3);
  ASSERT_EQ(item3, item2 + 108);
  PutLe32(file, item2 + 4, 208);  // item 2's block now ends where item 3's does
  orgtest::WriteHostFile(Host("s"), file);

  s = VMOpenFile(Path("s").c_str());
  model[2] = Filled(10, 20);
  model[4] = Filled(100, 40);
  model[5] = Filled(50, 50);
  EXPECT_TRUE(Write(s, 2, model[2]));
  EXPECT_TRUE(Write(s, 4, model[4]));
  EXPECT_TRUE(Write(s, 5, model[5]));
  ExpectItems(s, model, "after the writes");
  VMCloseFile(s);
  s = VMOpenFile(Path("s").c_str());
  ExpectItems(s, model, "opened again");
  VMCloseFile(s);
}

TEST_F(StoreLengths, ALengthCoveringFortyKilobytesOfLiveBlocksFreesNoneOfThem) {
  ASSERT_EQ(VMCreateFile(Path("s").c_str()), 1u);
  VmStore* s = VMOpenFile(Path("s").c_str());
  std::map<uint32_t, Bytes> model;
  for (uint32_t i = 1; i <= 48; ++i) {
    model[i] = Filled(1000 + 24 * (i % 5), static_cast<uint8_t>(i));
    ASSERT_TRUE(Write(s, i, model[i]));
  }
  // Some free space among them, so that the free list has extents inside
  // the damaged block's reach.
  for (uint32_t i : {12u, 20u, 30u}) {
    ASSERT_EQ(VMFree(s, i), 1u);
    model.erase(i);
  }
  VMCloseFile(s);
  Bytes file = orgtest::ReadHostFile(Host("s"));
  const uint32_t at = BlockOf(file, 8);
  PutLe32(file, at + 4, 40 * 1024);
  ASSERT_LT(at + 8 + 40 * 1024, file.size());  // inside the file
  orgtest::WriteHostFile(Host("s"), file);

  s = VMOpenFile(Path("s").c_str());
  model[8] = Bytes{kMissing};
  ExpectItems(s, model, "opened");
  // The damaged item rewritten, then new items of all sizes: none of them
  // may land on an intact block.
  model[8] = Filled(3000, 88);
  EXPECT_TRUE(Write(s, 8, model[8]));
  for (uint32_t i = 100; i < 140; ++i) {
    model[i] = Filled(200 + 97 * (i % 11), static_cast<uint8_t>(i));
    EXPECT_TRUE(Write(s, i, model[i])) << i;
  }
  ExpectItems(s, model, "after the writes");
  VMCloseFile(s);
  s = VMOpenFile(Path("s").c_str());
  ExpectItems(s, model, "opened again");
  VMCloseFile(s);
}

// One item's length field set to each value from one past its own length
// to far into the blocks after it, with the stored free list kept or lost
// (rebuilt from the table); then a few writes, frees and rewrites.
TEST_F(StoreLengths, ASweepOfOneLengthOverItsNeighboursLosesNoIntactItem) {
  ASSERT_EQ(VMCreateFile(Path("base").c_str()), 1u);
  VmStore* s = VMOpenFile(Path("base").c_str());
  std::map<uint32_t, Bytes> base;
  const size_t sizes[] = {0, 300, 120, 90, 200, 64, 150, 400, 80, 250, 130};
  for (uint32_t i = 1; i <= 10; ++i) {
    base[i] = Filled(sizes[i], static_cast<uint8_t>(i));
    ASSERT_TRUE(Write(s, i, base[i]));
  }
  ASSERT_EQ(VMFree(s, 5), 1u);  // a free extent right behind item 4
  ASSERT_EQ(VMFree(s, 8), 1u);
  base.erase(5);
  base.erase(8);
  VMCloseFile(s);
  const Bytes baseFile = orgtest::ReadHostFile(Host("base"));
  const uint32_t victim = 4;
  const uint32_t at = BlockOf(baseFile, victim);
  const uint32_t own = static_cast<uint32_t>(sizes[victim]);
  const uint32_t reach = static_cast<uint32_t>(baseFile.size()) - at - 8;  // up to the end of the file
  std::vector<uint32_t> lengths;
  for (uint32_t l = own + 1; l <= reach; l += (l < own + 300 ? 1 : 37)) lengths.push_back(l);
  lengths.push_back(reach);
  int runs = 0;
  for (bool keepList : {true, false}) {
    for (uint32_t length : lengths) {
      SCOPED_TRACE("length " + std::to_string(length) + (keepList ? "" : ", free list lost"));
      Bytes file = baseFile;
      PutLe32(file, at + 4, length);
      if (!keepList) PutLe16(file, 34, 600);  // more than the capacity: rebuilt
      orgtest::WriteHostFile(Host("work"), file);
      s = VMOpenFile(Path("work").c_str());
      ASSERT_NE(s, nullptr);
      // The damaged item itself reads as missing while the free list tells
      // where its block must end; rebuilt from the table, a length that
      // reaches only into free space cannot be told from a true one.
      std::map<uint32_t, Bytes> model = base;
      model.erase(victim);
      if (keepList) {
        EXPECT_EQ(Read(s, victim), Bytes{kMissing});
      }
      ExpectItems(s, model, "opened");
      std::mt19937 rng(length);
      auto write = [&](uint32_t item, size_t n) {
        Bytes data = Filled(n, static_cast<uint8_t>(rng()));
        if (Write(s, item, data)) model[item] = data;
      };
      write(3, 90);              // in place
      write(11, 40 + rng() % 200);
      write(victim, 20 + rng() % 300);
      write(12, 30 + rng() % 120);
      if (VMFree(s, 6) == 1) model.erase(6);
      write(13, 50 + rng() % 400);
      write(9, 10);              // shorter: its old place goes free
      write(14, 64);
      ExpectItems(s, model, "after the writes");
      VMCloseFile(s);
      s = VMOpenFile(Path("work").c_str());
      ExpectItems(s, model, "opened again");
      VMCloseFile(s);
      ++runs;
    }
  }
  EXPECT_GT(runs, 600);
}

// With the file allowed to grow by only 100 bytes, a write that needs a
// larger table fails; the store then reads as the file does, and calls that
// need no growth (a rewrite in place, a free, a write into free space) work.
TEST_F(StoreLengths, AFailedTableGrowthLeavesEveryCallThatFitsWorking) {
  ASSERT_EQ(VMCreateFile(Path("s").c_str()), 1u);
  VmStore* s = VMOpenFile(Path("s").c_str());
  std::map<uint32_t, Bytes> model;
  for (uint32_t i = 1; i <= 9; ++i) {
    model[i] = Filled(60 + 10 * i, static_cast<uint8_t>(i));
    ASSERT_TRUE(Write(s, i, model[i]));
  }
  ASSERT_EQ(VMFree(s, 3), 1u);  // 98 bytes of free space
  model.erase(3);
  ASSERT_EQ(s->table.size(), 1024u);
  const uint64_t size = std::filesystem::file_size(Host("s"));

  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old = {};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = {static_cast<rlim_t>(size + 100), old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  const Bytes one = {0x42};
  EXPECT_FALSE(Write(s, 2000, one));
  EXPECT_EQ(s->table.size(), 1024u);  // the store's memory is the file's
  model[6] = Filled(model[6].size(), 66);
  EXPECT_TRUE(Write(s, 6, model[6]));  // in place
  EXPECT_EQ(VMFree(s, 9), 1u);
  model.erase(9);
  model[10] = Filled(80, 10);  // fits where item 3 was
  EXPECT_TRUE(Write(s, 10, model[10]));
  model[2000] = Bytes{kMissing};
  ExpectItems(s, model, "under the limit");

  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  VMCloseFile(s);
  s = VMOpenFile(Path("s").c_str());
  ExpectItems(s, model, "opened again");
  // With room again the growth works.
  model[2000] = one;
  EXPECT_TRUE(Write(s, 2000, one));
  ExpectItems(s, model, "grown");
  VMCloseFile(s);
  EXPECT_EQ(orgtest::ReaderFaults(dir_.Host("files")), "");
}

// A free list of exactly its 512 extents, one of them (at an odd offset)
// the only place a grown table fits: the aligned table block splits it in
// two, and the list must still fit its area instead of running into the
// first block after it.
TEST_F(StoreLengths, AFullFreeListSplitByTheTableStaysInsideItsArea) {
  ASSERT_EQ(VMCreateFile(Path("s").c_str()), 1u);
  VmStore* s = VMOpenFile(Path("s").c_str());
  std::map<uint32_t, Bytes> model;
  // Item 1 is the first block after the free-list area; its 101 bytes leave
  // a 3-byte gap before the table (which starts on a multiple of four): one
  // extent. Items 2 to 1023 follow, one byte each but item 600, which holds
  // 9,001 bytes at an offset that is not a multiple of four.
  for (uint32_t i = 1; i <= 1023; ++i) {
    model[i] = Filled(i == 1 ? 101 : i == 600 ? 9001 : 1, static_cast<uint8_t>(i));
    ASSERT_TRUE(Write(s, i, model[i]));
  }
  ASSERT_NE(BlockOf(orgtest::ReadHostFile(Host("s")), 600) % 4, 0u);
  // Every even item freed: 511 extents that touch no other, item 600's the
  // only one a table of 2,048 entries (8,204 bytes) fits.
  for (uint32_t i = 2; i <= 1022; i += 2) {
    ASSERT_EQ(VMFree(s, i), 1u);
    model.erase(i);
  }
  ASSERT_EQ(s->freeList.size(), 512u);
  VMCloseFile(s);
  s = VMOpenFile(Path("s").c_str());
  // Item 1500 needs the larger table; its 20,000 bytes fit no extent and go
  // to the end, the table splits item 600's old place.
  model[1500] = Filled(20000, 15);
  ASSERT_TRUE(Write(s, 1500, model[1500]));
  EXPECT_LE(s->freeList.size(), 512u);
  ExpectItems(s, model, "grown");
  VMCloseFile(s);
  EXPECT_LE(orgtest::Le16(orgtest::ReadHostFile(Host("s")), 34), 512u);
  s = VMOpenFile(Path("s").c_str());
  ExpectItems(s, model, "opened again");
  VMCloseFile(s);
  EXPECT_EQ(orgtest::ReaderFaults(dir_.Host("files")), "");
}

}  // namespace store_lengths
