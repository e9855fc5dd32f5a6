// File access, loading and the ordered writes of a paged store.
#include "store_file.h"

#include <algorithm>
#include <cstring>

#include "qel/byte_io.h"
#include "qel/mem.h"

namespace org {

namespace {

constexpr uint32_t kMaxFileOffset = 0xFFFFFFFFu;

uint32_t EntryPosition(const VmStore* s, uint32_t item) {
  return s->header.tableOffset + kVmBlockHeaderSize + 4 + 4 * item;
}

bool CrossesSector(uint64_t position, uint64_t size) {
  return size > 0 && position / kVmSector != (position + size - 1) / kVmSector;
}

// The place of a new block of need bytes: first fit in the free list, else
// the end of the file.
struct Placement {
  int index;        // extent used, -1 for the end of the file
  uint32_t offset;
};

bool Place(const VmStore* s, uint32_t need, uint32_t align, Placement* out) {
  out->index = FindFit(s->freeList, need, align, &out->offset);
  if (out->index >= 0) return true;
  // A file shorter than its header's free-list area grows past that area.
  uint64_t end = std::max<uint64_t>(s->fileSize, VmDataStart(s->header.capacity));
  uint64_t at = (end + align - 1) / align * align;
  if (at + need > kMaxFileOffset) return false;
  out->offset = static_cast<uint32_t>(at);
  return true;
}

// Records that the placed block now uses its space. Space taken from the
// free list leaves the list on disk too before anything is written there, so
// that the stored list never names a live block (a kill in between only
// loses the space until compaction). False when that write failed.
bool Claim(VmStore* s, const Placement& p, uint32_t need) {
  if (p.index >= 0) {
    TakeFit(s->freeList, s->header.capacity, p.index, p.offset, need);
    s->freeDirty = true;
    return StoreWriteFreeList(s);
  }
  const uint64_t end = std::max<uint64_t>(s->fileSize, VmDataStart(s->header.capacity));
  if (p.offset > end) {
    // The bytes skipped to align a table block are free space.
    AddExtent(s->freeList, s->header.capacity,
              VmExtent{static_cast<uint32_t>(end), static_cast<uint32_t>(p.offset - end)});
  }
  s->fileSize = static_cast<uint64_t>(p.offset) + need;
  return true;
}

// What a multi-step write may need to undo when a later step fails.
struct Undo {
  std::vector<VmExtent> freeList;
  uint64_t fileSize;
};

Undo SaveUndo(const VmStore* s) { return Undo{s->freeList, s->fileSize}; }

void RestoreUndo(VmStore* s, Undo& u) {
  s->freeList.swap(u.freeList);
  s->freeDirty = true;  // the list on disk may hold the claim
  if (s->fileSize > u.fileSize) StoreTruncate(s, u.fileSize);
  s->fileSize = u.fileSize;
}

// Space that no longer holds anything: cut from the file when it is the
// file's end, else given to the free list.
void ReleaseSpace(VmStore* s, uint32_t offset, uint32_t size) {
  if (uint64_t{offset} + size == s->fileSize && StoreTruncate(s, offset)) return;
  AddExtent(s->freeList, s->header.capacity, VmExtent{offset, size});
}

// ---- Where live blocks begin ----

void BuildStarts(VmStore* s) {
  // Sorted first, so that the map is filled in order (each insertion at its
  // end) rather than searched once per entry.
  std::vector<uint32_t> starts;
  starts.reserve(s->table.size() + 1);
  if (s->header.tableOffset != 0) starts.push_back(s->header.tableOffset);
  for (uint32_t i = 1; i < s->table.size(); ++i) {
    if (s->table[i] > kVmEntryAllocated) starts.push_back(s->table[i]);
  }
  std::sort(starts.begin(), starts.end());
  s->liveStarts.clear();
  for (uint32_t start : starts) {
    if (!s->liveStarts.empty() && std::prev(s->liveStarts.end())->first == start) {
      ++std::prev(s->liveStarts.end())->second;
    } else {
      s->liveStarts.emplace_hint(s->liveStarts.end(), start, 1);
    }
  }
  s->indexBuilt = true;
}

// An entry (or the table's offset) changed from `from` to `to`.
void MoveStart(VmStore* s, uint32_t from, uint32_t to) {
  if (!s->indexBuilt || from == to) return;
  if (from > kVmEntryAllocated) {
    auto it = s->liveStarts.find(from);
    if (it != s->liveStarts.end() && --it->second == 0) s->liveStarts.erase(it);
  }
  if (to > kVmEntryAllocated) ++s->liveStarts[to];
}

// The block header at offset: its payload length when it has the magic and
// lies inside the data area and the file.
BlockState HeaderCheck(VmStore* s, uint32_t offset, uint32_t* length) {
  if (offset < VmDataStart(s->header.capacity) || uint64_t{offset} + kVmBlockHeaderSize > s->fileSize) {
    return kBlockDamaged;
  }
  uint8_t head[kVmBlockHeaderSize];
  if (!StoreReadAt(s, offset, head, sizeof head)) return kBlockUnreadable;
  qel::ByteReader r(head);
  uint16_t magic = r.u16le();
  r.u16le();
  uint32_t len = r.u32le();
  if (magic != kVmBlockMagic) return kBlockDamaged;
  if (static_cast<uint64_t>(offset) + kVmBlockHeaderSize + len > s->fileSize) return kBlockDamaged;
  *length = len;
  return kBlockSound;
}

}  // namespace

void StoreForgetStarts(VmStore* s) {
  s->indexBuilt = false;
  s->liveStarts.clear();
}

// ---- Header ------------------------------------------------------------------

bool DecodeVmHeader(const uint8_t* bytes, uint32_t size, VmHeader* out) {
  qel::ByteReader r(std::span<const uint8_t>(bytes, size));
  char magic[16];
  r.bytes(magic, sizeof magic);
  out->tableOffset = r.u32le();
  out->growth = r.u32le();
  out->capacity = r.u16le();
  out->master = r.u32le();
  out->reserved = r.u32le();
  return r.ok() && std::memcmp(magic, kVmMagic, sizeof kVmMagic) == 0;
}

void EncodeVmHeader(const VmHeader& h, uint8_t out[kVmHeaderSize]) {
  char magic[16] = {};
  std::memcpy(magic, kVmMagic, sizeof kVmMagic);
  std::memcpy(out, magic, sizeof magic);
  PatchVmHeader(h, out);
}

void PatchVmHeader(const VmHeader& h, uint8_t bytes[kVmHeaderSize]) {
  qel::ByteWriter w(std::span<uint8_t>(bytes + 16, kVmHeaderSize - 16));
  w.u32le(h.tableOffset);
  w.u32le(h.growth);
  w.u16le(h.capacity);
  w.u32le(h.master);
  w.u32le(h.reserved);
}

// ---- File access ---------------------------------------------------------------

bool StoreOpenHandle(VmStore* s) {
  DWORD share = s->exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD access = s->readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  HANDLE h = CreateFile(s->path.c_str(), access, share, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD low = GetFileSize(h, &high);
  s->file = h;
  s->open = true;
  s->fileSize = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

void StoreCloseHandle(VmStore* s) {
  if (!s->open) return;
  CloseHandle(s->file);
  s->file = INVALID_HANDLE_VALUE;
  s->open = false;
}

namespace {

bool Seek(VmStore* s, uint64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  DWORD low = SetFilePointer(s->file, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

}  // namespace

bool StoreReadAt(VmStore* s, uint64_t position, void* buffer, uint32_t size) {
  if (!s->open || position + size > s->fileSize) return false;
  if (!Seek(s, position)) return false;
  DWORD done = 0;
  return ReadFile(s->file, buffer, size, &done, nullptr) && done == size;
}

bool StoreWriteAt(VmStore* s, uint64_t position, const void* data, uint32_t size) {
  if (!s->open || position + size > kMaxFileOffset) return false;
  if (!Seek(s, position)) return false;
  DWORD done = 0;
  s->unflushed = true;
  s->window.clear();
  BOOL ok = WriteFile(s->file, data, size, &done, nullptr);
  // Bytes that did reach the end of the file make it longer all the same.
  if (position + done > s->fileSize) s->fileSize = position + done;
  return ok && done == size;
}

bool StoreFlush(VmStore* s) {
  if (!s->open || !FlushFileBuffers(s->file)) return false;
  s->unflushed = false;
  return true;
}

bool StoreTruncate(VmStore* s, uint64_t size) {
  s->window.clear();
  if (!s->open || !Seek(s, size) || !SetEndOfFile(s->file)) return false;
  s->fileSize = size;
  s->unflushed = true;
  return true;
}

bool StoreWriteBlock(VmStore* s, uint32_t offset, uint16_t kind, const void* payload, uint32_t length) {
  if (length > kMaxFileOffset - kVmBlockHeaderSize) return false;
  std::vector<uint8_t> block(kVmBlockHeaderSize + static_cast<size_t>(length));
  qel::ByteWriter w(block);
  w.u16le(kVmBlockMagic);
  w.u16le(kind);
  w.u32le(length);
  if (length > 0) w.bytes(payload, length);
  return StoreWriteAt(s, offset, block.data(), static_cast<uint32_t>(block.size()));
}

BlockState StoreExtentCheck(VmStore* s, uint32_t offset, uint32_t length) {
  const uint64_t end = uint64_t{offset} + kVmBlockHeaderSize + length;
  if (offset < VmDataStart(s->header.capacity) || end > s->fileSize) return kBlockDamaged;
  // A length read from the file may reach over other blocks; trusting it
  // would hand their space out when this block is freed or rewritten, and
  // a later write would destroy them. Such a block is damaged instead.
  if (!s->indexBuilt) BuildStarts(s);
  auto next = s->liveStarts.upper_bound(offset);
  if (next != s->liveStarts.end() && next->first < end) return kBlockDamaged;
  if (next != s->liveStarts.begin()) {
    auto self = std::prev(next);
    if (self->first == offset && self->second > 1) return kBlockDamaged;  // named twice
  }
  if (s->freeLoaded) {
    auto e = std::upper_bound(s->freeList.begin(), s->freeList.end(), uint64_t{offset},
                              [](uint64_t o, const VmExtent& x) { return o < uint64_t{x.offset} + x.length; });
    if (e != s->freeList.end() && e->offset < end) return kBlockDamaged;
  }
  return kBlockSound;
}

BlockState StoreBlockCheck(VmStore* s, uint32_t offset, uint32_t item, uint32_t* length) {
  const bool known = item != 0 && item < s->lengths.size();
  if (known && s->lengths[item] == kVmDamagedLength) return kBlockDamaged;
  if (known && s->lengths[item] != kVmUnknownLength) {
    *length = s->lengths[item];
    return kBlockSound;
  }
  uint32_t len = 0;
  BlockState state = HeaderCheck(s, offset, &len);
  if (state == kBlockSound) state = StoreExtentCheck(s, offset, len);
  if (known && state != kBlockUnreadable) s->lengths[item] = state == kBlockSound ? len : kVmDamagedLength;
  if (state == kBlockSound) *length = len;
  return state;
}

bool StoreBlockLength(VmStore* s, uint32_t offset, uint32_t item, uint32_t* length) {
  return StoreBlockCheck(s, offset, item, length) == kBlockSound;
}

// ---- Table -----------------------------------------------------------------------

void StoreGrowTable(VmStore* s, uint32_t count) {
  if (count <= s->table.size()) return;
  s->table.resize(count, kVmEntryFree);
  s->lengths.resize(count, kVmUnknownLength);
}

bool StoreLoadTable(VmStore* s) {
  if (s->tableLoaded) return true;
  if (s->tableBroken) return false;
  s->table.clear();
  s->lengths.clear();
  s->pending.clear();
  s->allocHint = 1;
  s->tablePayload = 0;
  s->tableWritten = false;
  StoreForgetStarts(s);
  if (s->header.tableOffset == 0) {
    StoreGrowTable(s, kVmFirstTableCount);
    s->tableLoaded = true;
    return true;
  }
  // The table's block must lie inside the file and hold its whole count.
  uint32_t payload = 0;
  uint32_t count = 0;
  uint8_t countBytes[4];
  if (HeaderCheck(s, s->header.tableOffset, &payload) != kBlockSound || payload < 4 ||
      !StoreReadAt(s, static_cast<uint64_t>(s->header.tableOffset) + kVmBlockHeaderSize, countBytes, 4)) {
    s->tableBroken = true;
    return false;
  }
  count = qel::ByteReader(countBytes).u32le();
  if (count > (payload - 4) / 4) {
    s->tableBroken = true;
    return false;
  }
  std::vector<uint8_t> bytes(4 * static_cast<size_t>(count));
  if (count > 0 &&
      !StoreReadAt(s, static_cast<uint64_t>(s->header.tableOffset) + kVmBlockHeaderSize + 4, bytes.data(),
                   static_cast<uint32_t>(bytes.size()))) {
    s->tableBroken = true;
    return false;
  }
  s->table.resize(count);
  s->lengths.assign(count, kVmUnknownLength);
  qel::ByteReader r(bytes);
  for (uint32_t i = 0; i < count; ++i) s->table[i] = r.u32le();
  s->tablePayload = payload;
  s->tableLoaded = true;
  return true;
}

bool StoreRelocateTable(VmStore* s) {
  const uint32_t count = static_cast<uint32_t>(s->table.size());
  const uint32_t payload = 4 + 4 * count;
  const uint32_t need = kVmBlockHeaderSize + payload;
  std::vector<uint8_t> bytes(payload);
  qel::ByteWriter w(bytes);
  w.u32le(count);
  for (uint32_t v : s->table) w.u32le(v);

  // A table block starts on a multiple of four, so that no entry crosses a
  // sector boundary and each entry can later be rewritten on its own.
  Placement p;
  if (!Place(s, need, 4, &p)) return false;
  Undo undo = SaveUndo(s);
  if (!Claim(s, p, need) || !StoreWriteBlock(s, p.offset, kVmKindTable, bytes.data(), payload)) {
    RestoreUndo(s, undo);
    return false;
  }
  VmHeader h = s->header;
  uint32_t oldOffset = h.tableOffset;
  uint32_t oldPayload = s->tablePayload;
  h.tableOffset = p.offset;
  uint8_t headerBytes[kVmHeaderSize];
  std::memcpy(headerBytes, s->headerBytes, kVmHeaderSize);
  PatchVmHeader(h, headerBytes);
  // The header names the whole table. A power cut could otherwise leave it
  // naming a table block that never reached the disk, or an old table whose
  // space was handed out again, and every item of the file would be lost:
  // the new table is flushed before the header names it, and the header
  // before the old table's space is given up. Tables move rarely (a new
  // file's first, then once every 2,048 new entries).
  if (!StoreFlush(s) || !StoreWriteAt(s, 0, headerBytes, kVmHeaderSize)) {
    RestoreUndo(s, undo);
    return false;
  }
  // The new table is in use: only now is the old one's space free, unless
  // its stored length reaches over other space (that space stays unused).
  bool oldSound = oldOffset != 0 &&
                  (s->tableWritten || StoreExtentCheck(s, oldOffset, oldPayload) == kBlockSound) && StoreFlush(s);
  s->tableWritten = true;
  s->header = h;
  std::memcpy(s->headerBytes, headerBytes, kVmHeaderSize);
  s->tablePayload = payload;
  s->pending.clear();
  MoveStart(s, oldOffset, p.offset);
  if (oldSound) AddExtent(s->freeList, s->header.capacity, VmExtent{oldOffset, kVmBlockHeaderSize + oldPayload});
  s->freeDirty = true;
  StoreWriteFreeList(s);
  return true;
}

bool StoreCommitEntry(VmStore* s, uint32_t item, uint32_t value) {
  uint32_t old = s->table[item];
  s->table[item] = value;
  MoveStart(s, old, value);
  auto undo = [&] {
    s->table[item] = old;
    MoveStart(s, value, old);
    return false;
  };
  bool inPlace = s->header.tableOffset != 0 && s->tablePayload == 4 + 4 * s->table.size() &&
                 !CrossesSector(EntryPosition(s, item), 4);
  if (!inPlace) return StoreRelocateTable(s) ? true : undo();
  // Allocations made since the last table write go out first; they commit
  // nothing, so a failure here is retried with the next write.
  std::vector<uint32_t> still;
  for (uint32_t p : s->pending) {
    if (p == item || p >= s->table.size()) continue;
    uint8_t word[4];
    qel::ByteWriter(word).u32le(s->table[p]);
    if (!StoreWriteAt(s, EntryPosition(s, p), word, 4)) still.push_back(p);
  }
  s->pending.swap(still);
  uint8_t word[4];
  qel::ByteWriter(word).u32le(value);
  if (!StoreWriteAt(s, EntryPosition(s, item), word, 4)) return undo();
  return true;
}

// ---- Free list --------------------------------------------------------------------

bool StoreWriteFreeList(VmStore* s) {
  // Never more extents than the area on disk holds.
  DropBeyond(s->freeList, s->header.capacity);
  std::vector<uint8_t> bytes(2 + 8 * s->freeList.size());
  qel::ByteWriter w(bytes);
  w.u16le(static_cast<uint16_t>(s->freeList.size()));
  for (const VmExtent& e : s->freeList) {
    w.u32le(e.offset);
    w.u32le(e.length);
  }
  if (!StoreWriteAt(s, kVmFreeListOffset, bytes.data(), static_cast<uint32_t>(bytes.size()))) return false;
  s->freeDirty = false;
  return true;
}

void StoreRebuildFreeList(VmStore* s) {
  struct Block {
    uint64_t begin, end;  // end as the block's length field says
    uint32_t item;        // 0 for the table
    uint32_t length;
  };
  constexpr uint64_t kUnknownEnd = ~uint64_t{0};
  std::vector<Block> blocks;
  if (s->header.tableOffset != 0) {
    blocks.push_back({s->header.tableOffset, uint64_t{s->header.tableOffset} + kVmBlockHeaderSize + s->tablePayload, 0,
                      s->tablePayload});
  }
  for (uint32_t i = 1; i < s->table.size(); ++i) {
    uint32_t e = s->table[i];
    if (e <= kVmEntryAllocated) continue;
    if (s->lengths[i] == kVmDamagedLength) {
      blocks.push_back({e, kUnknownEnd, i, 0});
      continue;
    }
    uint32_t length = s->lengths[i];
    BlockState state = length != kVmUnknownLength ? kBlockSound : HeaderCheck(s, e, &length);
    if (state == kBlockUnreadable) {
      // Without every block's size no space is known to be free: nothing is
      // reused until the file can be read again.
      s->freeList.clear();
      s->freeDirty = true;
      return;
    }
    if (state == kBlockDamaged) {
      // A block without its header reads as missing: its entry goes, so that
      // its space can never be handed to another item while the entry still
      // names it.
      s->table[i] = kVmEntryFree;
      s->lengths[i] = kVmUnknownLength;
      MoveStart(s, e, kVmEntryFree);
      s->pending.push_back(i);
      continue;
    }
    blocks.push_back({e, uint64_t{e} + kVmBlockHeaderSize + length, i, length});
  }
  std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.begin < b.begin; });
  // A block whose length reaches over the start of the next one, or that
  // another entry names too, is damaged: it reads as missing, its entry
  // stays, and the space up to the next block is counted as used, so that
  // it is never handed out (lost until the file is compacted).
  std::vector<std::pair<uint64_t, uint64_t>> used(blocks.size());
  uint64_t next = kUnknownEnd;  // the first start after the block's own
  for (size_t k = blocks.size(); k-- > 0;) {
    const Block& b = blocks[k];
    if (k + 1 < blocks.size() && blocks[k + 1].begin > b.begin) next = blocks[k + 1].begin;
    const bool shared = (k > 0 && blocks[k - 1].begin == b.begin) || (k + 1 < blocks.size() && blocks[k + 1].begin == b.begin);
    uint64_t end = b.end;
    if (shared || b.end > next) {
      end = std::min<uint64_t>(next, s->fileSize);
      if (b.item == 0) {
        // The table's own entries stay in use whatever its length says.
        end = std::max<uint64_t>(end, b.begin + kVmBlockHeaderSize + 4 + 4 * uint64_t{s->table.size()});
      } else {
        s->lengths[b.item] = kVmDamagedLength;
      }
    } else if (b.item != 0) {
      s->lengths[b.item] = b.length;
    }
    used[k] = {b.begin, end};
  }
  s->freeList.clear();
  uint64_t at = VmDataStart(s->header.capacity);
  for (const auto& [begin, end] : used) {
    if (begin > at) AddExtent(s->freeList, s->header.capacity, VmExtent{uint32_t(at), uint32_t(begin - at)});
    at = std::max(at, end);
  }
  if (s->fileSize > at) AddExtent(s->freeList, s->header.capacity, VmExtent{uint32_t(at), uint32_t(s->fileSize - at)});
  s->allocHint = 1;
  s->freeDirty = true;
}

namespace {

// True when the extents read from the file can be trusted: sorted, apart,
// inside the data area of the file, clear of the table's entries and of the
// start of every live block. (A live block whose length reaches into an
// extent is the damaged one: see StoreExtentCheck.)
bool FreeListSound(VmStore* s, const std::vector<VmExtent>& list) {
  if (list.empty()) return true;
  if (!s->indexBuilt) BuildStarts(s);
  const uint64_t tableBegin = s->header.tableOffset;
  const uint64_t tableEnd =
      tableBegin == 0 ? 0
                      : tableBegin + kVmBlockHeaderSize +
                            std::min<uint64_t>(s->tablePayload, 4 + 4 * uint64_t{s->table.size()});
  uint64_t previousEnd = VmDataStart(s->header.capacity);
  for (const VmExtent& e : list) {
    uint64_t begin = e.offset, end = uint64_t{e.offset} + e.length;
    if (e.length == 0 || begin < previousEnd || end > s->fileSize) return false;
    if (begin < tableEnd && end > tableBegin) return false;
    auto live = s->liveStarts.lower_bound(e.offset);
    if (live != s->liveStarts.end() && live->first < end) return false;
    previousEnd = end;
  }
  return true;
}

}  // namespace

bool StoreLoadFreeList(VmStore* s) {
  if (s->freeLoaded) return true;
  if (!StoreLoadTable(s)) return false;
  std::vector<VmExtent> list;
  bool sound = false;
  std::vector<uint8_t> bytes(2 + 8u * s->header.capacity);
  if (StoreReadAt(s, kVmFreeListOffset, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    qel::ByteReader r(bytes);
    uint16_t count = r.u16le();
    if (count <= s->header.capacity) {
      list.resize(count);
      for (VmExtent& e : list) {
        e.offset = r.u32le();
        e.length = r.u32le();
      }
      // Neighbours that touch are merged as the list's invariant asks.
      std::vector<VmExtent> merged;
      for (const VmExtent& e : list) {
        if (!merged.empty() && uint64_t{merged.back().offset} + merged.back().length == e.offset) {
          merged.back().length += e.length;
        } else {
          merged.push_back(e);
        }
      }
      list.swap(merged);
      sound = FreeListSound(s, list);
    }
  }
  if (sound) {
    s->freeList.swap(list);
  } else {
    StoreRebuildFreeList(s);
  }
  s->freeLoaded = true;
  return true;
}

// ---- Operations ---------------------------------------------------------------------

uint32_t StoreAlloc(VmStore* s) {
  if (!StoreLoadTable(s)) return 0;
  uint32_t count = static_cast<uint32_t>(s->table.size());
  for (uint32_t i = std::max<uint32_t>(s->allocHint, 1); i < count; ++i) {
    if (s->table[i] == kVmEntryFree) {
      s->table[i] = kVmEntryAllocated;
      s->pending.push_back(i);
      s->allocHint = i + 1;
      return i;
    }
  }
  uint32_t grown = count + VmGrowthOf(s->header);
  if (grown < count || grown > kVmMaxTableCount) return 0;
  StoreGrowTable(s, grown);
  uint32_t item = count == 0 ? 1 : count;
  s->table[item] = kVmEntryAllocated;
  s->pending.push_back(item);
  s->allocHint = item + 1;
  return item;
}

void StoreRelease(VmStore* s, uint32_t item) {
  if (s == nullptr || !s->tableLoaded || item == 0 || item >= s->table.size() ||
      s->table[item] != kVmEntryAllocated) {
    return;
  }
  s->table[item] = kVmEntryFree;
  // Written with the next table write, in case the allocation went out.
  if (std::find(s->pending.begin(), s->pending.end(), item) == s->pending.end()) s->pending.push_back(item);
  if (item < s->allocHint) s->allocHint = item;
}

uint32_t StoreFree(VmStore* s, uint32_t item) {
  if (item == 0 || !StoreLoadFreeList(s) || item >= s->table.size()) return 0;
  uint32_t old = s->table[item];
  if (old <= kVmEntryAllocated) return 0;
  uint32_t length = 0;
  bool readable = StoreBlockLength(s, old, item, &length);
  if (!StoreCommitEntry(s, item, kVmEntryFree)) return 0;
  s->lengths[item] = kVmUnknownLength;
  if (item < s->allocHint) s->allocHint = item;
  // The space of a damaged block is not known: it stays unused.
  if (readable) AddExtent(s->freeList, s->header.capacity, VmExtent{old, kVmBlockHeaderSize + length});
  s->freeDirty = true;
  StoreWriteFreeList(s);
  return 1;
}

namespace {

uint32_t WriteItem(VmStore* s, uint32_t item, const void* data, uint32_t length);

}  // namespace

uint32_t StoreWrite(VmStore* s, uint32_t item, const void* data, uint32_t length) {
  if (item == 0 || (data == nullptr && length > 0) || !StoreLoadFreeList(s)) return 0;
  if (length > kMaxFileOffset - kVmBlockHeaderSize - VmDataStart(s->header.capacity)) return 0;
  const size_t count = s->table.size();
  if (item >= count) {
    uint64_t growth = VmGrowthOf(s->header);
    uint64_t grown = growth * ((uint64_t{item} + 1) / growth + 1);
    if (grown > kVmMaxTableCount) return 0;
    StoreGrowTable(s, static_cast<uint32_t>(grown));
  }
  uint32_t result = WriteItem(s, item, data, length);
  if (result == 0 && s->table.size() > count) {
    // The larger table never reached the file. Kept in memory it would
    // make every later entry change move the whole table, so that calls
    // which need no growth would fail as long as space is short: the store
    // goes back to the table the file holds.
    s->table.resize(count);
    s->lengths.resize(count);
  }
  return result;
}

namespace {

uint32_t WriteItem(VmStore* s, uint32_t item, const void* data, uint32_t length) {
  if (s->freeDirty) StoreWriteFreeList(s);
  const uint32_t need = kVmBlockHeaderSize + length;
  uint32_t old = s->table[item];
  uint32_t oldLength = 0;
  bool hasOld = old > kVmEntryAllocated && StoreBlockLength(s, old, item, &oldLength);

  if (hasOld && oldLength == length && !CrossesSector(old, need)) {
    // Same length inside one sector: the block is rewritten where it is.
    return StoreWriteBlock(s, old, kVmKindData, data, length) ? 1 : 0;
  }

  Placement p;
  bool sameSizeBounce = false;
  if (hasOld && oldLength == length) {
    // A same-length block across a sector boundary could be torn if it were
    // rewritten in place. It moves into free space when some fits; else it
    // is written once at the end of the file, then back in place, and the
    // end copy is cut again, so the file keeps its size.
    p.index = FindFit(s->freeList, need, 1, &p.offset);
    sameSizeBounce = p.index < 0;
    if (sameSizeBounce && !Place(s, need, 1, &p)) return 0;
  } else if (!Place(s, need, 1, &p)) {
    return 0;
  }
  Undo undo = SaveUndo(s);
  if (!Claim(s, p, need) || !StoreWriteBlock(s, p.offset, kVmKindData, data, length) ||
      !StoreCommitEntry(s, item, p.offset)) {
    RestoreUndo(s, undo);
    return 0;
  }
  s->lengths[item] = length;
  if (sameSizeBounce) {
    // The new bytes are safe at the end; the old place is free to take them.
    if (StoreWriteBlock(s, old, kVmKindData, data, length) && StoreCommitEntry(s, item, old)) {
      ReleaseSpace(s, p.offset, need);
      s->freeDirty = true;
      StoreWriteFreeList(s);
      return 1;
    }
    // Left at the end: the old place is free space now.
  }
  if (hasOld) {
    AddExtent(s->freeList, s->header.capacity, VmExtent{old, kVmBlockHeaderSize + oldLength});
    s->freeDirty = true;
  }
  if (s->freeDirty) StoreWriteFreeList(s);
  return 1;
}

}  // namespace

namespace {

constexpr uint32_t kSmallRead = kVmBlockHeaderSize + 1024;
constexpr uint64_t kNearby = 64 * 1024;
constexpr uint64_t kWindowBefore = 12 * 1024;
constexpr uint64_t kWindowAfter = 4 * 1024;

// The size bytes at offset: from the window when it holds them, else read
// (into a new window when the last read was nearby, else into scratch).
const uint8_t* Peek(VmStore* s, uint64_t offset, uint32_t size, uint8_t* scratch) {
  if (!s->window.empty() && offset >= s->windowStart && offset + size <= s->windowStart + s->window.size()) {
    return s->window.data() + (offset - s->windowStart);
  }
  uint64_t distance = offset > s->lastMiss ? offset - s->lastMiss : s->lastMiss - offset;
  bool nearby = s->lastMiss != ~uint64_t{0} && distance < kNearby;
  s->lastMiss = offset;
  if (nearby && size <= kSmallRead) {
    uint64_t start = offset > kWindowBefore ? offset - kWindowBefore : 0;
    uint64_t end = std::min<uint64_t>(s->fileSize, offset + kWindowAfter);
    s->window.resize(end - start);
    if (StoreReadAt(s, start, s->window.data(), static_cast<uint32_t>(end - start))) {
      s->windowStart = start;
      return s->window.data() + (offset - start);
    }
    s->window.clear();
  }
  return StoreReadAt(s, offset, scratch, size) ? scratch : nullptr;
}

}  // namespace

void* StoreRead(VmStore* s, uint32_t item, void* buffer, uint32_t bufferSize, uint32_t* length) {
  if (!StoreLoadFreeList(s) || item == 0 || item >= s->table.size()) return nullptr;
  uint32_t offset = s->table[item];
  if (offset <= kVmEntryAllocated || s->lengths[item] == kVmDamagedLength) return nullptr;
  // A block comes in one read with its header when its length is known,
  // or when it is small.
  uint8_t small[kSmallRead];
  uint8_t* scratch = small;
  uint32_t known = s->lengths[item];
  if (offset < VmDataStart(s->header.capacity) || offset + uint64_t{kVmBlockHeaderSize} > s->fileSize) return nullptr;
  uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(sizeof small, s->fileSize - offset));
  if (known != kVmUnknownLength && uint64_t{offset} + kVmBlockHeaderSize + known <= s->fileSize) {
    first = kVmBlockHeaderSize + known;
    if (first > sizeof small) {
      s->readBuffer.resize(first);
      scratch = s->readBuffer.data();
    }
  }
  const uint8_t* head = Peek(s, offset, first, scratch);
  if (head == nullptr) return nullptr;
  qel::ByteReader r(std::span<const uint8_t>(head, kVmBlockHeaderSize));
  uint16_t magic = r.u16le();
  r.u16le();
  uint32_t stored = r.u32le();
  if (known == kVmUnknownLength) {
    // A block read for the first time: its length must not reach over
    // another block, the table or free space.
    if (magic != kVmBlockMagic || StoreExtentCheck(s, offset, stored) != kBlockSound) {
      s->lengths[item] = kVmDamagedLength;
      return nullptr;
    }
  } else if (magic != kVmBlockMagic || uint64_t{offset} + kVmBlockHeaderSize + stored > s->fileSize) {
    return nullptr;
  }
  s->lengths[item] = stored;
  if (length != nullptr) *length = stored;
  uint8_t* out = ReadTarget(buffer, bufferSize, stored);
  if (out == nullptr) return nullptr;
  bool ok = true;
  if (uint64_t{kVmBlockHeaderSize} + stored <= first) {
    std::memcpy(out, head + kVmBlockHeaderSize, stored);
  } else if (stored > 0) {
    ok = StoreReadAt(s, uint64_t{offset} + kVmBlockHeaderSize, out, stored);
  }
  if (!ok) {
    if (buffer == nullptr) Mem_Free2(out);
    return nullptr;
  }
  return out;
}

uint8_t* ReadTarget(void* buffer, uint32_t bufferSize, uint32_t size) {
  if (buffer != nullptr) return size <= bufferSize ? static_cast<uint8_t*>(buffer) : nullptr;
  return static_cast<uint8_t*>(Mem_StdAlloc2(size > 0 ? size : 1, 0));
}

uint32_t StoreSetMaster(VmStore* s, uint32_t item) {
  VmHeader h = s->header;
  h.master = item;
  uint8_t bytes[kVmHeaderSize];
  std::memcpy(bytes, s->headerBytes, kVmHeaderSize);
  PatchVmHeader(h, bytes);
  if (!StoreWriteAt(s, 0, bytes, kVmHeaderSize)) return 0;
  s->header = h;
  std::memcpy(s->headerBytes, bytes, kVmHeaderSize);
  return 1;
}

}  // namespace org
