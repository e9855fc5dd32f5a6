// Stashery compaction: removing the free space of the current screen name's
// Stashery file, and the screen-name table that the host rewrites when a
// Stashery is handed to another name.
//
// Every method keeps every item readable through a cancel, a failed write or
// a kill at any moment: no live block is overwritten or cut before its copy
// is on disk and named by the table, and the old file is replaced only by an
// atomic rename of a complete, flushed copy.
#pragma once

#include <cstdint>
#include <string>

namespace org {

// Error codes of a compaction and the message each shows.
enum CompactError : uint32_t {
  kCompactOk = 0,
  kCompactNoFile = 1,
  kCompactEmptyPath = 3,
  kCompactBadMagic = 2,
  kCompactNothing = 4,
  kCompactNoMemory = 5,
  kCompactDamaged = 6,
  kCompactNoFile2 = 7,
  kCompactLocked = 8,
};

// How a run compacts: a copy beside the file when the disk has room for it,
// else the blocks slide down inside the file (the free list's extents as
// the gaps when the file is consistent, else the gaps found from the item
// table).
enum CompactMethod : uint32_t { kMethodNone = 0, kMethodCopy = 1, kMethodInPlace = 2, kMethodRebuild = 3 };

// The figures of a store file that compaction works from.
struct CompactFigures {
  uint64_t fileSize = 0;
  uint64_t liveSize = 0;   // header area, live blocks and the table
  uint64_t freeListed = 0; // the free list's extents
  bool consistent = false; // the sizes add up and the free list is sound
  bool unreadable = false; // a live block's header could not be read
};

// Reads the figures of the store at path (shared, reading only). False when
// there is no readable store there.
bool CompactMeasure(const std::string& path, CompactFigures* figures);
// The space compaction would win, in whole percent of the file size; 0 when
// there is no file or its table cannot be read.
uint32_t CompactEstimate(const std::string& path);
// Compacts the file; screenName names it in the messages. 1 when done, 0
// otherwise (the file then reads as before). The method used is kept for
// tests (CompactLastMethod).
uint32_t CompactFile(const std::string& path, const char* screenName);
CompactMethod CompactLastMethod();

// What the host's forms start (atoms of protocol 24).
void CompactionOffer();
void CompactionSizeCheck();
uint32_t CompactNow();
void CompactionCancelQuestion();

// The screen-name table (record 0x14000010) and the holder name (record
// 0x1400008C). A name other than letters, digits and blanks is refused.
uint32_t SwapInName(const char* screenName);
uint32_t HandOverStashery(const char* screenName);

}  // namespace org
