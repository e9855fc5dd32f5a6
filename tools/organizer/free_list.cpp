// The free list of a paged store: extents sorted by offset, no two touching.
#include <algorithm>

#include "store_file.h"

namespace org {

int FindFit(const std::vector<VmExtent>& list, uint32_t need, uint32_t align, uint32_t* offset) {
  for (size_t i = 0; i < list.size(); ++i) {
    const VmExtent& e = list[i];
    uint64_t at = (static_cast<uint64_t>(e.offset) + align - 1) / align * align;
    if (at + need <= static_cast<uint64_t>(e.offset) + e.length) {
      *offset = static_cast<uint32_t>(at);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TakeFit(std::vector<VmExtent>& list, uint32_t capacity, int index, uint32_t offset, uint32_t need) {
  VmExtent e = list[index];
  uint32_t before = offset - e.offset;
  uint32_t after = e.length - before - need;
  if (before == 0 && after == 0) {
    list.erase(list.begin() + index);
  } else if (before == 0) {
    list[index] = {offset + need, after};
  } else if (after == 0) {
    list[index] = {e.offset, before};
  } else {
    // Only an aligned table block leaves space on both sides.
    list[index] = {e.offset, before};
    list.insert(list.begin() + index + 1, VmExtent{offset + need, after});
    // A full list would now hold one extent more than its area on disk, and
    // writing it would run over the first block after the area: the
    // smallest extent is dropped instead (its space is lost until the file
    // is compacted).
    DropBeyond(list, capacity);
  }
}

void DropBeyond(std::vector<VmExtent>& list, uint32_t capacity) {
  while (list.size() > capacity) {
    auto smallest = std::min_element(list.begin(), list.end(),
                                     [](const VmExtent& a, const VmExtent& b) { return a.length < b.length; });
    list.erase(smallest);
  }
}

void AddExtent(std::vector<VmExtent>& list, uint32_t capacity, VmExtent extent) {
  if (extent.length == 0) return;
  if (list.size() >= capacity) return;  // the space stays unused until compaction
  auto at = std::upper_bound(list.begin(), list.end(), extent.offset,
                             [](uint32_t offset, const VmExtent& e) { return offset < e.offset; });
  size_t i = static_cast<size_t>(at - list.begin());
  list.insert(at, extent);
  // Merge with the neighbours it touches.
  if (i + 1 < list.size() && list[i].offset + list[i].length == list[i + 1].offset) {
    list[i].length += list[i + 1].length;
    list.erase(list.begin() + i + 1);
  }
  if (i > 0 && list[i - 1].offset + list[i - 1].length == list[i].offset) {
    list[i - 1].length += list[i].length;
    list.erase(list.begin() + i);
  }
}

}  // namespace org
