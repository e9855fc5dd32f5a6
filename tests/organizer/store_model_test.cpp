// The paged store against an in-memory model: random operations on more
// stores than may stay open at once; then every write failing at each of its
// steps; then files damaged in the ways a crash or a bad disk leaves them.
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "org_test_env.h"
#include "plat/disk.h"
#include "qel/mem.h"
#include "store_file.h"
#include "vm_store.h"

namespace {

using orgtest::Bytes;

// A null result from the store turns into this single byte, so a missing item compares unequal to
// an item that exists with length zero, which is an empty vector.
constexpr Bytes::value_type kMissing = 0xEE;

// VMRead hands over a buffer that the caller must release with Mem_Free2; copying it into a Bytes
// first means no test has to track ownership. The early return on null has nothing to free.
Bytes Read(VmStore* s, uint32_t item) {
  uint32_t length = 0;
  uint8_t* data = static_cast<uint8_t*>(VMRead(s, item, nullptr, &length));
  if (data == nullptr) return {kMissing};
  Bytes out(data, data + length);
  Mem_Free2(data);
  return out;
}

// Takes one draw from the shared generator for each byte, so changing a length shifts every random
// choice that follows it in the test.
Bytes Pattern(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Each store has a map of what it must hold. An operation is applied to the store and to its map,
// and the item it touched is then read back and compared at once, so a mismatch is reported at the
// operation that caused it. A full comparison follows once all the stores have been closed.
TEST(StoreModel, RandomOperationsOnFourteenStoresMatchAMap) {
  orgtest::TempFolder dir;
  VMInit();
  constexpr int kStores = 14;
  std::vector<std::string> paths;
  std::vector<VmStore*> stores;
  std::vector<std::map<uint32_t, Bytes>> model(kStores);
  // Numbers handed out by VMAlloc but not written yet. They are kept out of the model because such
  // an item must still read as missing.
  std::vector<std::set<uint32_t>> allocated(kStores);
  std::vector<uint32_t> masters(kStores, 0);
  std::filesystem::create_directories(dir.Host("stores"));
  for (int i = 0; i < kStores; ++i) {
    paths.push_back(dir.Win("stores/s" + std::to_string(i) + ".org"));
    ASSERT_EQ(VMCreateFile(paths.back().c_str()), 1u);
    stores.push_back(VMOpenFile(paths.back().c_str()));
    ASSERT_NE(stores.back(), nullptr);
  }
  std::mt19937 rng(20240601);
  // Returns 0 when the store's model is empty. Item numbers in this test start at 1, so 0 can
  // stand for "no item" here and in the check at the end of the loop.
  auto anyItem = [&](int s) -> uint32_t {
    if (model[s].empty()) return 0;
    auto it = model[s].begin();
    std::advance(it, rng() % model[s].size());
    return it->first;
  };
  for (int op = 0; op < 4000; ++op) {
    int s = static_cast<int>(rng() % kStores);
    // A reference to the slot, not a copy of the pointer: the close-and-reopen branch assigns a
    // new handle through it, and both the open count and the final close loop read the handles
    // from the vector.
    VmStore*& st = stores[s];
    uint32_t pick = rng() % 100;
    uint32_t item = 0;
    if (pick < 15) {  // allocate
      item = VMAlloc(st);
      ASSERT_NE(item, 0u);
      ASSERT_EQ(model[s].count(item), 0u);
      // The insert fails if VMAlloc gives out a number that is still waiting for its first write;
      // the line before rules out a number that already holds data.
      ASSERT_TRUE(allocated[s].insert(item).second);
    } else if (pick < 45) {  // write a new or allocated item, sometimes far out
      if (!allocated[s].empty() && rng() % 2) {
        item = *allocated[s].begin();
        allocated[s].erase(allocated[s].begin());
      } else {
        // The number may belong to an existing item, in which case this is an overwrite. Nine
        // times in ten it lies in 1 to 1500, otherwise in 1 to 9000, so that the store also has to
        // take items far beyond the rest.
        item = 1 + rng() % (rng() % 10 == 0 ? 9000 : 1500);
        if (allocated[s].count(item)) allocated[s].erase(item);
      }
      // One write in four has any length from 0 to 3999; the others have 120 to 131 bytes, so that
      // freed places and new blocks are often nearly the same size.
      Bytes data = Pattern(rng, rng() % 4 == 0 ? rng() % 4000 : 120 + rng() % 12);
      ASSERT_EQ(VMWrite(st, item, data.data(), static_cast<uint32_t>(data.size())), 1u);
      model[s][item] = data;
    } else if (pick < 65) {  // rewrite, often with the same length
      item = anyItem(s);
      if (item == 0) continue;
      // Half the rewrites keep the current length and the rest take a new one from 0 to 2999, so
      // items stay, shrink and grow.
      size_t n = rng() % 2 ? model[s][item].size() : rng() % 3000;
      Bytes data = Pattern(rng, n);
      ASSERT_EQ(VMWrite(st, item, data.data(), static_cast<uint32_t>(n)), 1u);
      model[s][item] = data;
    } else if (pick < 80) {  // free
      item = anyItem(s);
      if (item == 0) continue;
      ASSERT_EQ(VMFree(st, item), 1u);
      model[s].erase(item);
      // A second free of the same item must be refused with 0.
      ASSERT_EQ(VMFree(st, item), 0u);
    } else if (pick < 88) {  // read
      item = rng() % 2 ? anyItem(s) : 1 + rng() % 2000;
    } else if (pick < 93) {  // close and open again
      ASSERT_EQ(VMCloseFile(st), 1u);
      st = VMOpenFile(paths[s].c_str());
      ASSERT_NE(st, nullptr);
      allocated[s].clear();  // never written: not kept
      // The last master item set must survive a close even when no VMCommit came between.
      ASSERT_EQ(VMGetMasterItem(st), masters[s]);
    } else if (pick < 97) {
      ASSERT_EQ(VMCommit(st), 1u);
    } else {
      masters[s] = rng() % 5000;
      ASSERT_EQ(VMSetMasterItem(st, masters[s]), 1u);
    }
    // Reopening, committing and setting the master item leave item at 0 and skip this check. After
    // an allocation or a free the number is not in the model, so the read must report it missing.
    if (item != 0) {
      auto it = model[s].find(item);
      ASSERT_EQ(Read(st, item), it == model[s].end() ? Bytes{kMissing} : it->second) << "op " << op;
    }
    // The limit on open files holds throughout.
    int open = 0;
    for (VmStore* x : stores) open += x->open ? 1 : 0;
    // Fourteen handles are in use but no more than 11 may have their file open, so a call can
    // arrive on a store whose open flag is false and must still succeed.
    ASSERT_LE(open, 11);
  }
  for (int s = 0; s < kStores; ++s) ASSERT_EQ(VMCloseFile(stores[s]), 1u);
  EXPECT_EQ(orgtest::ReaderFaults(dir.Host("stores")), "");
  for (int s = 0; s < kStores; ++s) {
    VmStore* st = VMOpenFile(paths[s].c_str());
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(VMGetMasterItem(st), masters[s]);
    // The range runs past 9000, the highest number the write branch draws itself, so items that
    // should not exist are looked for as well as those that should.
    for (uint32_t item = 1; item < 12288; ++item) {
      auto it = model[s].find(item);
      ASSERT_EQ(Read(st, item), it == model[s].end() ? Bytes{kMissing} : it->second) << s << " " << item;
    }
    VMCloseFile(st);
  }
}

// ---- Writes failing at each step --------------------------------------------

struct FailCase {
  const char* what;
  // When master is set, this is the new master item number and no item's bytes may change.
  uint32_t item;   // the item the operation changes
  size_t length;   // its new length (free: none)
  // Run tests master first, then free; with both false the case is a write of length bytes.
  bool free;
  bool master;
};

class StoreFailure : public ::testing::Test {
 protected:
  // A store with items 1 (in one sector), 2 (across a sector boundary), 3 and
  // 4, and free space left where 5 was.
  void SetUp() override {
    VMInit();
    std::filesystem::create_directories(dir_.Host("results"));
    std::mt19937 rng(7);
    ASSERT_EQ(VMCreateFile(dir_.Win("base").c_str()), 1u);
    VmStore* s = VMOpenFile(dir_.Win("base").c_str());
    // The first entry is a filler so that sizes[i] is the length of item i.
    const size_t sizes[] = {0, 120, 600, 2000, 50, 700};
    for (uint32_t i = 1; i <= 5; ++i) {
      base_[i] = Pattern(rng, sizes[i]);
      ASSERT_EQ(VMWrite(s, i, base_[i].data(), static_cast<uint32_t>(sizes[i])), 1u);
    }
    ASSERT_EQ(VMFree(s, 5), 1u);
    base_.erase(5);
    ASSERT_EQ(VMSetMasterItem(s, 1), 1u);
    VMCloseFile(s);
    baseBytes_ = orgtest::ReadHostFile(dir_.Host("base"));
  }
  // Run clears the hook itself; clearing it here as well keeps a write failure from reaching the
  // next test however this one ends.
  void TearDown() override { QelDiskClearWriteFailure(); }

  // Runs the case on a fresh copy of the base file, with the hook set when
  // failAt is given; its result, and the store's view of every item.
  uint32_t Run(const FailCase& c, int failAt, uint32_t flags, std::map<uint32_t, Bytes>* view) {
    orgtest::WriteHostFile(dir_.Host("work"), baseBytes_);
    VmStore* s = VMOpenFile(dir_.Win("work").c_str());
    EXPECT_NE(s, nullptr);
    Bytes data(c.length, 0x5A);
    // Set only after the store is open, so failAt counts from the first write of the call under
    // test. A negative failAt runs the case undisturbed.
    if (failAt >= 0) QelDiskFailWritesAfter(static_cast<uint32_t>(failAt), flags);
    uint32_t result = c.master  ? VMSetMasterItem(s, c.item)
                      : c.free  ? VMFree(s, c.item)
                                : VMWrite(s, c.item, data.data(), static_cast<uint32_t>(data.size()));
    // Cleared before the reads and the close, so that only the call under test meets a failing
    // write.
    QelDiskClearWriteFailure();
    view->clear();
    // Items 1 to 10 are read, then 1007, 2004 and so on up to 5992. Key 0, which is no item, holds
    // the master item cut to one byte; the values used here, 1 and 3, fit.
    for (uint32_t i = 1; i <= 6000; i += (i < 10 ? 1 : 997)) (*view)[i] = Read(s, i);
    (*view)[0] = Bytes{static_cast<uint8_t>(VMGetMasterItem(s))};
    VMCloseFile(s);
    return result;
  }

  orgtest::TempFolder dir_;
  std::map<uint32_t, Bytes> base_;
  Bytes baseBytes_;
};

// Each case first runs undisturbed to count its disk writes and record the result of success. It
// then runs again from the same base file for each write position and each flag set, and the
// outcome is compared both with the reopened file and with the old or new data.
TEST_F(StoreFailure, EveryFailedStepLeavesThePreviousDataAndMemoryEqualToTheFile) {
  const FailCase cases[] = {
      {"new item at the end", 6, 300, false, false},
      {"new item in free space", 7, 100, false, false},
      {"same length in one sector", 1, 120, false, false},
      {"same length across a sector", 2, 600, false, false},
      {"longer", 3, 2500, false, false},
      {"shorter", 3, 10, false, false},
      {"beyond the table", 5000, 64, false, false},
      {"free", 4, 0, true, false},
      {"master item", 3, 0, false, true},
  };
  const uint32_t flagSets[] = {0, QEL_DISK_FAIL_SHORT, QEL_DISK_FAIL_STICKY, QEL_DISK_FAIL_SHORT | QEL_DISK_FAIL_STICKY};
  int saved = 0, refused = 0;
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<uint32_t, Bytes> view;
    uint64_t before = QelDiskWriteCount();
    ASSERT_EQ(Run(c, -1, 0, &view), 1u);
    // The difference spans the whole of Run, including the open and the close, so k covers at
    // least every write the call makes.
    const int steps = static_cast<int>(QelDiskWriteCount() - before);
    std::map<uint32_t, Bytes> after = view;
    ASSERT_GT(steps, 0);
    for (int k = 0; k < steps; ++k) {
      for (uint32_t flags : flagSets) {
        SCOPED_TRACE("step " + std::to_string(k) + " flags " + std::to_string(flags));
        uint32_t result = Run(c, k, flags, &view);
        refused += result == 0 ? 1 : 0;
        // The file, opened again, reads as the store did before it closed.
        VmStore* s = VMOpenFile(dir_.Win("work").c_str());
        ASSERT_NE(s, nullptr);
        for (const auto& [item, bytes] : view) {
          if (item == 0) {
            EXPECT_EQ(VMGetMasterItem(s), bytes[0]);
          } else {
            EXPECT_EQ(Read(s, item), bytes) << "item " << item;
          }
        }
        VMCloseFile(s);
        // Every other item kept its data; the changed one has its old or,
        // when the call succeeded, its new data.
        for (const auto& [item, bytes] : view) {
          // The master case is excluded because its item, 3, names an item whose bytes must stay
          // as they were; it falls through to the last branch.
          if (item == c.item && !c.master) {
            auto old = base_.find(item);
            Bytes oldBytes = old == base_.end() ? Bytes{kMissing} : old->second;
            EXPECT_EQ(bytes, result ? after[item] : oldBytes) << "item " << item;
          } else if (item == 0) {
            // SetUp left the master item at 1, so the master case expects 3 after success and 1
            // after a refusal, and every other case expects 1.
            EXPECT_EQ(bytes[0], result && c.master ? c.item : 1u);
          } else {
            auto old = base_.find(item);
            EXPECT_EQ(bytes, old == base_.end() ? Bytes{kMissing} : old->second) << "item " << item;
          }
        }
        // The counter gives each run its own file name, since copy_file refuses an existing
        // target. The copies are checked together after the loops.
        std::filesystem::copy_file(dir_.Host("work"), dir_.Host("results/r" + std::to_string(saved++)));
      }
    }
  }
  EXPECT_GT(refused, saved / 2);  // most failed steps fail the call
  EXPECT_EQ(orgtest::ReaderFaults(dir_.Host("results")), "");
}

// ---- Damaged files --------------------------------------------------------------

struct Damage {
  const char* what;
  // Edits the file's bytes in place and may shorten the file. Both offsets come from the undamaged
  // base.
  void (*apply)(Bytes& file, uint32_t tableOffset, uint32_t item2Offset);
  bool tableUsable;  // the table still reads: writes go on
  bool soundAfter;   // the free list is rebuilt, so the file checks out after writes
};

// Each damage is applied to a fresh copy of one base file. Items that still read must match the
// originals exactly and must survive twenty new writes and a reopening; where the table cannot be
// used, writes must be refused and the file left untouched.
TEST(StoreDamage, DamagedFilesReadAsMissingItemsAndNeverLoseTheRest) {
  orgtest::TempFolder dir;
  VMInit();
  std::filesystem::create_directories(dir.Host("results"));
  std::mt19937 rng(3);
  ASSERT_EQ(VMCreateFile(dir.Win("base").c_str()), 1u);
  VmStore* s = VMOpenFile(dir.Win("base").c_str());
  std::map<uint32_t, Bytes> items;
  for (uint32_t i = 1; i <= 4; ++i) {
    items[i] = Pattern(rng, 200 + 100 * i);
    ASSERT_EQ(VMWrite(s, i, items[i].data(), static_cast<uint32_t>(items[i].size())), 1u);
  }
  VMCloseFile(s);
  const Bytes base = orgtest::ReadHostFile(dir.Host("base"));
  const uint32_t table = orgtest::Le32(base, 16);
  // Entries are four bytes each, start 12 bytes into the table and are indexed by item number, so
  // item 2 is at table + 12 + 8. The damages that write to t + 12 + 12 hit item 3.
  const uint32_t item2 = orgtest::Le32(base, table + 12 + 8);
  using orgtest::PutLe16;
  using orgtest::PutLe32;
  // The edits rely on this layout: a 16-bit extent count at 34, then from 36 on pairs of 32-bit
  // offset and length; the table's entry count at table + 8; a block's length 4 bytes after its
  // start.
  const Damage damages[] = {
      {"free extent over a live block",
       [](Bytes& f, uint32_t, uint32_t at) { PutLe16(f, 34, 1), PutLe32(f, 36, at), PutLe32(f, 40, 100); }, true, true},
      {"free extent inside the table",
       [](Bytes& f, uint32_t t, uint32_t) { PutLe16(f, 34, 1), PutLe32(f, 36, t + 20), PutLe32(f, 40, 100); }, true, true},
      {"free extents out of order",
       [](Bytes& f, uint32_t, uint32_t) {
         PutLe16(f, 34, 2), PutLe32(f, 36, 90000), PutLe32(f, 40, 8), PutLe32(f, 44, 80000), PutLe32(f, 48, 8);
       },
       true, true},
      {"free extent past the end",
       [](Bytes& f, uint32_t, uint32_t) { PutLe16(f, 34, 1), PutLe32(f, 36, uint32_t(f.size())), PutLe32(f, 40, 64); },
       true, true},
      {"more extents than the capacity", [](Bytes& f, uint32_t, uint32_t) { PutLe16(f, 34, 600); }, true, true},
      {"entry past the end", [](Bytes& f, uint32_t t, uint32_t) { PutLe32(f, t + 12 + 12, 0x7FFFFFF0); }, true, false},
      {"entry inside the header", [](Bytes& f, uint32_t t, uint32_t) { PutLe32(f, t + 12 + 12, 20); }, true, false},
      {"block without its magic", [](Bytes& f, uint32_t, uint32_t at) { f[at] = 0; }, true, false},
      {"block longer than the file", [](Bytes& f, uint32_t, uint32_t at) { PutLe32(f, at + 4, 0x10000000); }, true, false},
      {"table past the end", [](Bytes& f, uint32_t, uint32_t) { PutLe32(f, 16, 0x7FFFFFF0); }, false, false},
      {"table count beyond its block", [](Bytes& f, uint32_t t, uint32_t) { PutLe32(f, t + 8, 0x40000000); }, false, false},
      {"file cut in the middle", [](Bytes& f, uint32_t t, uint32_t) { f.resize(t + 100); }, false, false},
  };
  int saved = 0;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes damaged = base;
    d.apply(damaged, table, item2);
    orgtest::WriteHostFile(dir.Host("work"), damaged);
    VmStore* w = VMOpenFile(dir.Win("work").c_str());
    ASSERT_NE(w, nullptr);
    std::map<uint32_t, Bytes> readable;
    for (uint32_t i = 1; i <= 4; ++i) {
      Bytes got = Read(w, i);
      // A damaged item may be missing but may not return wrong bytes. What does read becomes the
      // set that later writes must preserve.
      if (got != Bytes{kMissing}) {
        EXPECT_EQ(got, items[i]) << "item " << i;
        readable[i] = got;
      }
    }
    if (!d.tableUsable) {
      EXPECT_EQ(VMAlloc(w), 0u);
      EXPECT_EQ(VMWrite(w, 9, "x", 1), 0u);
      VMCloseFile(w);
      EXPECT_EQ(orgtest::ReadHostFile(dir.Host("work")), damaged);  // left as it was
      continue;
    }
    // Each damage that leaves the table usable may cost at most one of the four items.
    EXPECT_GE(readable.size(), 3u);
    // New writes never land on what still reads.
    for (uint32_t i = 10; i < 30; ++i) {
      Bytes data = Pattern(rng, 50 + rng() % 700);
      ASSERT_EQ(VMWrite(w, i, data.data(), static_cast<uint32_t>(data.size())), 1u);
      readable[i] = data;
    }
    VMCloseFile(w);
    w = VMOpenFile(dir.Win("work").c_str());
    for (const auto& [i, bytes] : readable) EXPECT_EQ(Read(w, i), bytes) << "item " << i;
    VMCloseFile(w);
    // Only cases marked soundAfter go to the reader; in the others no write above renews the item
    // whose entry or block was damaged.
    if (d.soundAfter) std::filesystem::copy_file(dir.Host("work"), dir.Host("results/d" + std::to_string(saved++)));
  }
  // A rebuilt free list leaves the file sound once written again.
  EXPECT_EQ(orgtest::ReaderFaults(dir.Host("results")), "");
}

}  // namespace
