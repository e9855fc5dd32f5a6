// The numbers of one parent in the order of their sort keys, built so that
// placing a number that arrives in any order reads few memory lines.
//
// A balanced tree of separately allocated nodes and keys reads two lines
// that are nowhere near each other at every level of a search (about 28 for
// 10,000 numbers). Here an entry is one 64-byte line holding its item and
// (up to 52 bytes) its key, and entries sit in runs of at most 64 whose
// entries stay where they were put, each run with a list of its entries'
// slots in key order: a search compares the key with the last entries of a
// few runs, kept side by side in a list of their own that every search
// reads and so stays in the cache, then with about six entries of one run,
// and an insertion moves a few bytes of that list instead of the entries.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qellink {

class NumberOrder {
 public:
  // A place among the entries: before the entry at `at` of run `run`. The
  // end is {RunCount(), 0}. A place stays valid until the next change.
  struct Pos {
    uint32_t run = 0;
    uint32_t at = 0;
  };

  NumberOrder() = default;
  ~NumberOrder();
  NumberOrder(const NumberOrder&) = delete;
  NumberOrder& operator=(const NumberOrder&) = delete;
  NumberOrder(NumberOrder&& other) noexcept;
  NumberOrder& operator=(NumberOrder&& other) noexcept;

  bool Empty() const { return runs_.empty(); }
  size_t Size() const;
  Pos End() const { return {static_cast<uint32_t>(runs_.size()), 0}; }
  bool IsEnd(Pos p) const { return p.run >= runs_.size(); }
  // The entry at p (p not the end).
  void* ItemAt(Pos p) const;
  std::string_view KeyAt(Pos p) const;
  // The last key (the order not empty).
  std::string_view LastKey() const;

  // The first entry whose key sorts after key; the end when none does.
  Pos UpperBound(std::string_view key) const;
  // Where item is, its key being key; the end when it is not there.
  Pos Find(std::string_view key, const void* item) const;
  // The entry before p (false at the first entry).
  bool Previous(Pos p, Pos* before) const;
  // The entry after p (p not the end; may give the end).
  Pos Next(Pos p) const;

  // Inserts the entry at p, before the entry there. The keys must stay in
  // order: the key may not sort before the entry before p nor after the
  // entry at p (FitsAt tells).
  void Insert(Pos p, std::string_view key, void* item);
  bool FitsAt(Pos p, std::string_view key) const;
  // Removes the entry at p (not the end); the place of the entry that
  // followed it.
  Pos Erase(Pos p);

 private:
  static constexpr uint32_t kInline = 52;
  static constexpr uint32_t kRunMax = 64;
  struct Entry {
    void* item;
    uint32_t size;
    // The key's bytes when they fit; else a pointer to a copy of its own.
    char bytes[kInline];
  };
  static_assert(sizeof(Entry) == 64, "an entry is one cache line");
  struct Run {
    uint32_t count = 0;
    uint8_t order[kRunMax];  // the slots of the entries in key order
    Entry* slots = nullptr;  // kRunMax of them, the first count in use
    const Entry& At(uint32_t i) const { return slots[order[i]]; }
    const Entry& Last() const { return At(count - 1); }
  };

  static std::string_view Key(const Entry& e);
  static Run NewRun();
  // Inserts into run r, which has room, at sorted place at.
  static void InsertInRun(Run& r, uint32_t at, const Entry& e);
  // lasts_[r] again from run r.
  void NoteLast(uint32_t r) { lasts_[r] = runs_[r].Last(); }
  static Entry MakeEntry(std::string_view key, void* item);
  static void FreeEntry(Entry& e);
  void Clear();

  std::vector<Run> runs_;
  // A copy of each run's last entry (a long key's bytes stay its run's).
  std::vector<Entry> lasts_;
};

}  // namespace qellink
