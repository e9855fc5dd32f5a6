// Ranges of memory that modules keep writable while they are registered
// (the form store's slabs of object records), so the engine's object check
// can pass an object inside one without asking the system about the
// process's mappings, which costs a system call per new object.
#include <algorithm>
#include <vector>

#include "atom_engine.h"

namespace qelcore::atoms {
namespace {

struct Range {
  uintptr_t start, end;
};

struct ObjectMemory {
  std::vector<Range> ranges;  // ordered by start, never overlapping
  size_t lastHit = 0;         // the range of the last object found
};

ObjectMemory& Memory() {
  static ObjectMemory memory;
  return memory;
}

}  // namespace

bool InObjectMemory(QelWord object) {
  ObjectMemory& m = Memory();
  if (m.ranges.empty()) return false;
  // A form's objects come one after another from the same slab: the range
  // found last is tried first.
  if (m.lastHit < m.ranges.size()) {
    const Range& r = m.ranges[m.lastHit];
    if (object >= r.start && object < r.end) return true;
  }
  auto it = std::upper_bound(m.ranges.begin(), m.ranges.end(), object,
                             [](uintptr_t p, const Range& r) { return p < r.start; });
  if (it == m.ranges.begin()) return false;
  --it;
  if (object >= it->end) return false;
  m.lastHit = size_t(it - m.ranges.begin());
  return true;
}

}  // namespace qelcore::atoms

using namespace qelcore::atoms;

uint32_t AtomizerAddObjectMemory(const void* start, size_t bytes) {
  const auto s = reinterpret_cast<uintptr_t>(start);
  if (start == nullptr || bytes == 0 || s + bytes < s) return 0;
  std::vector<Range>& ranges = Memory().ranges;
  const Range range = {s, s + bytes};
  auto at = std::upper_bound(ranges.begin(), ranges.end(), s, [](uintptr_t p, const Range& r) { return p < r.start; });
  // Live allocations never overlap: a range that would is a caller's mistake
  // and is refused rather than trusted.
  if (at != ranges.end() && at->start < range.end) return 0;
  if (at != ranges.begin() && (at - 1)->end > s) return 0;
  try {
    ranges.insert(at, range);
  } catch (...) {
    return 0;
  }
  return 1;
}

void AtomizerRemoveObjectMemory(const void* start) {
  std::vector<Range>& ranges = Memory().ranges;
  const auto s = reinterpret_cast<uintptr_t>(start);
  auto at = std::lower_bound(ranges.begin(), ranges.end(), s, [](const Range& r, uintptr_t p) { return r.start < p; });
  if (at != ranges.end() && at->start == s) ranges.erase(at);
  Memory().lastHit = 0;
}
