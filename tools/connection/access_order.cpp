// The numbers of one parent in sort-key order (access_order.h).
#include "access_order.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qellink {

// Frees each run's slots and its long keys through Clear. A moved-from order has no runs left, so
// destroying it frees nothing twice.
NumberOrder::~NumberOrder() { Clear(); }

NumberOrder::NumberOrder(NumberOrder&& other) noexcept
    : runs_(std::move(other.runs_)), lasts_(std::move(other.lasts_)) {
  other.runs_.clear();
  other.lasts_.clear();
}

// The self check matters because Clear would free the very entries about to be moved. After the
// move both lists of the source are emptied, since each slots pointer may have one owner.
NumberOrder& NumberOrder::operator=(NumberOrder&& other) noexcept {
  if (this != &other) {
    Clear();
    runs_ = std::move(other.runs_);
    lasts_ = std::move(other.lasts_);
    other.runs_.clear();
    other.lasts_.clear();
  }
  return *this;
}

// Long keys are freed through the runs alone. The entries in lasts_ are bitwise copies that share
// those pointers, so freeing them too would free a key twice.
void NumberOrder::Clear() {
  for (Run& run : runs_) {
    for (uint32_t i = 0; i < run.count; ++i) FreeEntry(run.slots[i]);
    delete[] run.slots;
  }
  runs_.clear();
  lasts_.clear();
}

NumberOrder::Run NumberOrder::NewRun() {
  Run run;
  run.slots = new Entry[kRunMax];
  return run;
}

size_t NumberOrder::Size() const {
  size_t n = 0;
  for (const Run& run : runs_) n += run.count;
  return n;
}

// The view borrows its bytes. For a key of up to 52 bytes it points into e itself, so it goes
// stale as soon as that entry is moved or overwritten.
std::string_view NumberOrder::Key(const Entry& e) {
  if (e.size <= kInline) return {e.bytes, e.size};
  const char* heap = nullptr;
  std::memcpy(&heap, e.bytes, sizeof heap);
  return {heap, e.size};
}

NumberOrder::Entry NumberOrder::MakeEntry(std::string_view key, void* item) {
  Entry e;
  e.item = item;
  e.size = static_cast<uint32_t>(key.size());
  if (key.size() <= kInline) {
    std::memcpy(e.bytes, key.data(), key.size());
  } else {
    char* heap = new char[key.size()];
    std::memcpy(heap, key.data(), key.size());
    // The pointer is stored bytewise because bytes starts 12 bytes into the entry, which is not
    // aligned for an 8-byte pointer.
    std::memcpy(e.bytes, &heap, sizeof heap);
  }
  return e;
}

void NumberOrder::FreeEntry(Entry& e) {
  if (e.size <= kInline) return;
  char* heap = nullptr;
  std::memcpy(&heap, e.bytes, sizeof heap);
  delete[] heap;
  // With size 0 the entry reads as a short, empty key, so a second FreeEntry does nothing.
  e.size = 0;
}

void* NumberOrder::ItemAt(Pos p) const { return runs_[p.run].At(p.at).item; }

std::string_view NumberOrder::KeyAt(Pos p) const { return Key(runs_[p.run].At(p.at)); }

std::string_view NumberOrder::LastKey() const { return Key(lasts_.back()); }

// With runs ending in "c" and "f", key "c" skips the first run and searches the second, also
// passing any "c" at its start. The chosen run's last key sorts after key, so the place found lies
// inside the run.
NumberOrder::Pos NumberOrder::UpperBound(std::string_view key) const {
  // The first run whose last key sorts after key holds the answer.
  const auto last = std::upper_bound(lasts_.begin(), lasts_.end(), key,
                                     [](std::string_view k, const Entry& e) { return k < Key(e); });
  if (last == lasts_.end()) return End();
  const auto r = static_cast<uint32_t>(last - lasts_.begin());
  const Run& run = runs_[r];
  const uint8_t* at = std::upper_bound(run.order, run.order + run.count, key,
                                       [&run](std::string_view k, uint8_t s) { return k < Key(run.slots[s]); });
  return {r, static_cast<uint32_t>(at - run.order)};
}

NumberOrder::Pos NumberOrder::Find(std::string_view key, const void* item) const {
  // The first run whose last key does not sort before key, then forward
  // through the entries of that key.
  const auto last = std::lower_bound(lasts_.begin(), lasts_.end(), key,
                                     [](const Entry& e, std::string_view k) { return Key(e) < k; });
  if (last == lasts_.end()) return End();
  const auto r = static_cast<uint32_t>(last - lasts_.begin());
  const Run& run = runs_[r];
  const uint8_t* at = std::lower_bound(run.order, run.order + run.count, key,
                                       [&run](uint8_t s, std::string_view k) { return Key(run.slots[s]) < k; });
  // Equal keys may go on into the next run. Next crosses that border, and the walk stops at the
  // first different key or at the end.
  for (Pos p{r, static_cast<uint32_t>(at - run.order)}; !IsEnd(p) && KeyAt(p) == key; p = Next(p)) {
    if (ItemAt(p) == item) return p;
  }
  return End();
}

bool NumberOrder::Previous(Pos p, Pos* before) const {
  if (p.at > 0) {
    *before = {p.run, p.at - 1};
    return true;
  }
  // No run is ever left empty, so the run before has a last entry. This also makes the end a valid
  // argument: it gives the last entry, or false when there are no runs.
  if (p.run == 0) return false;
  *before = {p.run - 1, runs_[p.run - 1].count - 1};
  return true;
}

NumberOrder::Pos NumberOrder::Next(Pos p) const {
  if (p.at + 1 < runs_[p.run].count) return {p.run, p.at + 1};
  return {p.run + 1, 0};
}

// A key equal to either neighbour fits. Between "a" and "c", the keys "a", "b" and "c" pass and
// "d" does not.
bool NumberOrder::FitsAt(Pos p, std::string_view key) const {
  Pos before;
  if (Previous(p, &before) && key < KeyAt(before)) return false;
  return IsEnd(p) || !(KeyAt(p) < key);
}

// The entry takes the first unused slot and only the slot list shifts. With order {2,0,1} and at
// 1, the entry goes to slot 3 and the order becomes {2,3,0,1}.
void NumberOrder::InsertInRun(Run& r, uint32_t at, const Entry& e) {
  const auto slot = static_cast<uint8_t>(r.count);
  r.slots[slot] = e;
  std::memmove(r.order + at + 1, r.order + at, r.count - at);
  r.order[at] = slot;
  ++r.count;
}

void NumberOrder::Insert(Pos p, std::string_view key, void* item) {
  // The key is copied before any run changes, so a view got from this order may be passed in.
  const Entry e = MakeEntry(key, item);
  if (IsEnd(p)) {
    // At the end: the last run, or a new one when it is full (numbers that
    // arrive in order fill whole runs).
    if (runs_.empty() || runs_.back().count >= kRunMax) {
      runs_.push_back(NewRun());
      lasts_.emplace_back();
    }
    InsertInRun(runs_.back(), runs_.back().count, e);
    NoteLast(static_cast<uint32_t>(runs_.size() - 1));
    return;
  }
  if (runs_[p.run].count >= kRunMax) {
    // A full run gives its second half, in key order, to a new run after
    // it; of its first half, the entries in slots past the half move into
    // the slots below it that the second half left.
    Run& full = runs_[p.run];
    Run tail = NewRun();
    constexpr uint32_t half = kRunMax / 2;
    uint8_t freed[half];
    uint32_t nFreed = 0;
    // If 5 entries of the second half sit in slots below 32, the first half holds the other 27 low
    // slots and has 5 entries in high ones. So the freed slots match the entries to be moved
    // exactly.
    for (uint32_t i = 0; i < half; ++i) {
      const uint8_t slot = full.order[half + i];
      tail.slots[i] = full.slots[slot];
      tail.order[i] = static_cast<uint8_t>(i);
      if (slot < half) freed[nFreed++] = slot;
    }
    for (uint32_t i = 0; i < half; ++i) {
      if (full.order[i] < half) continue;
      const uint8_t slot = freed[--nFreed];
      full.slots[slot] = full.slots[full.order[i]];
      full.order[i] = slot;
    }
    full.count = tail.count = half;
    // Inserting may move the runs, so the reference full is not used from here on. The tail is
    // copied with its slots pointer, and Run has no destructor that would free it.
    runs_.insert(runs_.begin() + p.run + 1, tail);
    lasts_.insert(lasts_.begin() + p.run + 1, Entry{});
    NoteLast(p.run);
    NoteLast(p.run + 1);
    // Place 40 becomes place 8 of the new run. Place 32 stays as the end of the first run, which
    // is the same position in key order.
    if (p.at > half) {
      ++p.run;
      p.at -= half;
    }
  }
  InsertInRun(runs_[p.run], p.at, e);
  // An insertion before an existing entry leaves the run's last entry alone, except after a split
  // at place 32, where the new entry becomes the last of the first run.
  NoteLast(p.run);
}

NumberOrder::Pos NumberOrder::Erase(Pos p) {
  Run& run = runs_[p.run];
  const uint8_t slot = run.order[p.at];
  // For a long key the copy in lasts_ may now point to freed memory. No search may run until
  // NoteLast renews it or the run is removed.
  FreeEntry(run.slots[slot]);
  std::memmove(run.order + p.at, run.order + p.at + 1, run.count - p.at - 1);
  --run.count;
  // The last slot fills the freed one, so that the slots in use stay the
  // first count.
  if (slot != run.count) {
    run.slots[slot] = run.slots[run.count];
    // If slot 1 of 5 was freed, the entry in slot 4 has moved to slot 1, so the list's byte 4 must
    // become 1.
    for (uint32_t i = 0; i < run.count; ++i) {
      if (run.order[i] == run.count) {
        run.order[i] = slot;
        break;
      }
    }
  }
  // Previous, LastKey and NoteLast count on runs with at least one entry, so an emptied run goes
  // at once. The same run index then names the run that followed, or the end.
  if (run.count == 0) {
    delete[] run.slots;
    runs_.erase(runs_.begin() + p.run);
    lasts_.erase(lasts_.begin() + p.run);
    return {p.run, 0};
  }
  NoteLast(p.run);
  if (p.at >= run.count) return {p.run + 1, 0};
  return p;
}

}  // namespace qellink
