// The paged store's file format and the store record behind a VmStore
// handle, shared by the store's exports and the compaction.
//
// Layout (all numbers little-endian): a 34-byte header at offset 0, the free
// list at offset 34 (a u16 count and `capacity` extents of u32 offset, u32
// length), then blocks: u16 magic 0x5352, u16 kind (0 data, 1 item table),
// u32 payload length, payload. The item table is the payload of the kind-1
// block named by the header: u32 count, then count u32 entries (0 free, 1
// allocated, else the offset of the item's block).
//
// Write order, which keeps the file openable with every finished item after
// a kill at any moment: a new block is written into space that nothing
// references, then the one word that points at it (the item's table entry,
// or the header for a new table) is written, and only then is old space
// given to the free list. Writes that commit are small and never cross a
// 512-byte boundary of the file, so they cannot be torn; a block rewritten
// in place lies within one such sector for the same reason.
//
// A power cut is another matter: the disk may keep a later write and lose an
// earlier one. What VMCommit flushed survives; an item written or freed
// since may read as missing, as its old bytes or as bytes of a block freed
// earlier. Flushing between each block and its entry would cost a disk
// round trip (milliseconds) per write, so it is done only where one lost
// write would cost the whole file: when the header is switched to a new
// table block.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qel/core_types.h"
#include "vm_store.h"
#include "windows.h"

namespace org {

inline constexpr char kVmMagic[] = "QELVM100";
enum : uint32_t {
  kVmHeaderSize = 34,
  kVmFreeListOffset = 34,
  kVmBlockHeaderSize = 8,
  kVmGrowth = 2048,
  kVmCapacity = 512,
  kVmFirstTableCount = 1024,
  kVmSector = 512,
  kVmEntryFree = 0,
  kVmEntryAllocated = 1,
  kVmUnknownLength = 0xFFFFFFFFu,
  kVmDamagedLength = 0xFFFFFFFEu,  // the block was found damaged
};
enum : uint16_t { kVmBlockMagic = 0x5352, kVmKindData = 0, kVmKindTable = 1 };

// The size of a new, empty store: header and a free list of 512 extents.
inline constexpr uint32_t kVmNewFileSize = kVmHeaderSize + 2 + 8 * kVmCapacity;

struct VmExtent {
  uint32_t offset;
  uint32_t length;  // bytes, block header included
};

// The header's fields, decoded.
struct VmHeader {
  uint32_t tableOffset;  // 0 while no table was ever written
  uint32_t growth;       // entries the table grows by
  uint16_t capacity;     // extents the free list holds
  uint32_t master;       // the root item
  uint32_t reserved;
};

bool DecodeVmHeader(const uint8_t* bytes, uint32_t size, VmHeader* out);
void EncodeVmHeader(const VmHeader& header, uint8_t out[kVmHeaderSize]);
// Writes the fields after the magic into stored header bytes, keeping the
// magic's bytes as they stand.
void PatchVmHeader(const VmHeader& header, uint8_t bytes[kVmHeaderSize]);
// The first byte after the free-list area of a file with this capacity.
inline uint32_t VmDataStart(uint16_t capacity) { return kVmHeaderSize + 2 + 8u * capacity; }
// Table growth in use: the header's, or 2048 when the header's figure is 0
// or beyond any real file's (a damaged header must not make the table grow
// by millions of entries at a time).
inline uint32_t VmGrowthOf(const VmHeader& h) { return h.growth != 0 && h.growth <= 65536 ? h.growth : kVmGrowth; }
// The most entries a table may grow to (item numbers beyond fail).
inline constexpr uint32_t kVmMaxTableCount = 1u << 24;

// ---- Free-list operations on an extent array (kept sorted and merged) ----

// Index of the first extent that holds need bytes at an offset that is a
// multiple of align (1 or 4) and where in it the block goes; -1 when none.
int FindFit(const std::vector<VmExtent>& list, uint32_t need, uint32_t align, uint32_t* offset);
// Takes need bytes at offset out of extent index (as FindFit chose it); a gap
// left before them stays on the list, unless the list would then hold more
// than capacity extents (its smallest is dropped).
void TakeFit(std::vector<VmExtent>& list, uint32_t capacity, int index, uint32_t offset, uint32_t need);
// Drops the smallest extents until at most capacity remain.
void DropBeyond(std::vector<VmExtent>& list, uint32_t capacity);
// Adds an extent, merging neighbours; dropped (its space lost until the file
// is compacted) when the list already holds capacity extents.
void AddExtent(std::vector<VmExtent>& list, uint32_t capacity, VmExtent extent);

}  // namespace org

// The record behind a VmStore handle.
struct VmStore {
  uint8_t headerBytes[org::kVmHeaderSize];  // the header as stored
  org::VmHeader header;
  std::string path;
  bool open = false;
  bool exclusive = false;  // opened only by compaction: no sharing
  bool readOnly = false;   // opened for reading only (an import)
  HANDLE file = INVALID_HANDLE_VALUE;
  uint64_t fileSize = 0;
  bool unflushed = false;  // written since the last flush to the disk

  // Item table: loaded at the first need.
  bool tableLoaded = false;
  bool tableBroken = false;          // the stored table could not be read
  std::vector<uint32_t> table;       // entry n for item n
  std::vector<uint32_t> lengths;     // payload length of item n's sound block when known,
                                     // kVmDamagedLength once found damaged
  uint32_t tablePayload = 0;         // payload length of the stored table block
  bool tableWritten = false;         // that block was written by this store (its length is sound)
  std::vector<uint32_t> pending;     // entries changed in memory only (allocations)
  uint32_t allocHint = 1;            // no free entry below this number

  // Where live blocks begin: block offset -> entries naming it (the table's
  // block counted too). Built at the first need, then kept with each entry.
  bool indexBuilt = false;
  std::map<uint32_t, uint32_t> liveStarts;

  // Free list: loaded (and checked) at the first need.
  bool freeLoaded = false;
  bool freeDirty = false;            // memory holds changes the file lacks
  std::vector<org::VmExtent> freeList;

  // Small blocks read near each other (a tree loading) come from a window
  // of the file read at once; any write clears it.
  std::vector<uint8_t> window;
  uint64_t windowStart = 0;
  uint64_t lastMiss = ~uint64_t{0};
  std::vector<uint8_t> readBuffer;  // a whole block of known length, read at once

  VmStore* next = nullptr;           // open-store list, most recent first
  VmStore* prev = nullptr;
};

namespace org {

// Where a read's data goes: the caller's buffer when it holds size bytes
// (null when it is too small), else a new block (at least one byte) the
// caller frees with Mem_Free2, null when memory is short.
uint8_t* ReadTarget(void* buffer, uint32_t bufferSize, uint32_t size);

// ---- Stores beyond the exports ----

// Opens a store for reading only (writes fail); null as VMOpenFile.
VmStore* StoreOpenReadOnly(const char* path);
// True when a store is open on path (the same file under any spelling).
bool StorePathOpen(const char* path);
// The store a word from another tool names, or null when it is not one.
VmStore* StoreOfWord(QelWord word);

// ---- Low-level file access of a store (its file must be open) ----

bool StoreOpenHandle(VmStore* store);
void StoreCloseHandle(VmStore* store);
bool StoreReadAt(VmStore* store, uint64_t position, void* buffer, uint32_t size);
// The one routine every write goes through; false when fewer bytes than
// asked were written (there are no retries).
bool StoreWriteAt(VmStore* store, uint64_t position, const void* data, uint32_t size);
bool StoreFlush(VmStore* store);
// Cuts the file at size (no effect when it is already that long).
bool StoreTruncate(VmStore* store, uint64_t size);

// ---- Table and free list ----

bool StoreLoadTable(VmStore* store);
bool StoreLoadFreeList(VmStore* store);
// Rebuilds the free list as the gaps between the header's area, the table
// block and every readable live block; entries naming damaged blocks are
// cleared (in memory, written with the next table write).
void StoreRebuildFreeList(VmStore* store);
// The free list as it must be on disk; false when the write failed (the
// list is then written again with the next change).
bool StoreWriteFreeList(VmStore* store);
// The payload length of the block at offset, read from its header (or the
// known length of item when given): sound, damaged or unreadable (the read
// itself failed). A block is damaged when it has no block magic, lies
// outside the data area, runs past the end of the file, or reaches over the
// start of another live block, over the table or into the free list (its
// length then cannot be trusted: it reads as missing and its space is never
// handed out). Once damaged, an item stays so until it is written again.
enum BlockState { kBlockSound, kBlockDamaged, kBlockUnreadable };
BlockState StoreBlockCheck(VmStore* store, uint32_t offset, uint32_t item, uint32_t* length);
// The same check for a block whose payload length is known to be length
// (memory only: no read).
BlockState StoreExtentCheck(VmStore* store, uint32_t offset, uint32_t length);
// Forgets where live blocks begin (after entries or the header's table
// offset were changed by other means than the operations below).
void StoreForgetStarts(VmStore* store);
// True when StoreBlockCheck finds the block sound.
bool StoreBlockLength(VmStore* store, uint32_t offset, uint32_t item, uint32_t* length);

// ---- The ordered writes ----

// Sets item's table entry to value on disk (one small write, or a new table
// block and the header) and in memory; on failure memory keeps the old value.
bool StoreCommitEntry(VmStore* store, uint32_t item, uint32_t value);
// Writes a new table block from memory and switches the header to it.
bool StoreRelocateTable(VmStore* store);
// Writes a whole block (header and payload) at offset.
bool StoreWriteBlock(VmStore* store, uint32_t offset, uint16_t kind, const void* payload, uint32_t length);
// Grows the in-memory table to count entries.
void StoreGrowTable(VmStore* store, uint32_t count);

// Gives back a number VMAlloc handed out that was never written (a change
// abandoned before its first write): its entry is free again.
void StoreRelease(VmStore* store, uint32_t item);

// The store operations behind the exports, on a store whose file is open.
uint32_t StoreAlloc(VmStore* store);
uint32_t StoreFree(VmStore* store, uint32_t item);
uint32_t StoreWrite(VmStore* store, uint32_t item, const void* data, uint32_t length);
void* StoreRead(VmStore* store, uint32_t item, void* buffer, uint32_t bufferSize, uint32_t* length);
uint32_t StoreSetMaster(VmStore* store, uint32_t item);

}  // namespace org
