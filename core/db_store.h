// Inside the record database: the file records of a store, the B-tree index
// with its nodes kept in memory, and the engine that reads and writes
// records. Not exported.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qel/database.h"
#include "windows.h"

namespace qelcore::db {

enum : uint32_t {
  kStoreHeaderSize = 25,
  kRecordHeaderSize = 26,
  kIndexHeaderSize = 16,
  kNodeSize = 246,
  kMaxKeys = 20,
  kNoChild = 0xFFFFFFFFu,
  kMaxWalk = 256,  // nodes walked before a lookup counts as too deep
  kIndexFileNewSize = kIndexHeaderSize + kNodeSize,
  kMaxProtectedLength = 32700,
  kPathSize = 396,
};

// ---- Files --------------------------------------------------------------

HANDLE OpenReadWrite(const char* path);
void CloseFile(HANDLE& file);
// Whole reads and writes at an offset; false on any shortfall.
bool ReadAt(HANDLE file, uint64_t offset, void* buffer, uint32_t count);
bool WriteAt(HANDLE file, uint64_t offset, const void* buffer, uint32_t count);
// Reads up to count bytes at offset; the number read (0 on failure).
uint32_t ReadAtMost(HANDLE file, uint64_t offset, void* buffer, uint32_t count);
// File size, or UINT64_MAX when it cannot be told.
uint64_t SizeOf(HANDLE file);
bool TruncateAt(HANDLE file, uint64_t size);

void EncodeStoreHeader(uint8_t out[kStoreHeaderSize], uint32_t storeId);
bool DecodeStoreHeader(std::span<const uint8_t> bytes, DbStoreHeader* out);
void EncodeRecordHeader(uint8_t out[kRecordHeaderSize], const DbRecordHeader& header);
bool DecodeRecordHeader(std::span<const uint8_t> bytes, DbRecordHeader* out);
// A header with the magic, the fields and the record's own offset.
DbRecordHeader MakeRecordHeader(uint32_t gid, uint32_t length, uint16_t flags, uint32_t stamp,
                                uint32_t expiry, uint32_t ownOffset);
// Creates a data file holding only its store header; fails when it exists.
bool CreateStoreFile(const char* path, uint32_t storeId);

// Walks the records of a data file from offset 25 in file order with a
// buffered window, reading headers only. Stops at the end or at the first
// record that is not whole (its header or data run past the end).
class RecordScanner {
 public:
  RecordScanner(HANDLE file, uint64_t fileSize);
  // The next whole record's header and file position; false at the end.
  bool Next(DbRecordHeader* header, uint64_t* position);
  // Where the walk stopped: the end of the last whole record.
  uint64_t WholeEnd() const { return next_; }
  // After Next answered false: the header there when it was read whole but
  // its data runs past the end; null when the header itself is missing,
  // short or damaged.
  const DbRecordHeader* CutRecord() const { return cut_ ? &cutHeader_ : nullptr; }

 private:
  HANDLE file_;
  uint64_t size_;
  uint64_t next_ = kStoreHeaderSize;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  uint32_t windowLength_ = 0;
  DbRecordHeader cutHeader_ = {};
  bool cut_ = false;
};

// ---- Index ----------------------------------------------------------------

struct IndexNode {
  uint16_t count;
  uint32_t keys[kMaxKeys];
  uint32_t offsets[kMaxKeys];
  uint32_t children[kMaxKeys + 1];
};

// An index file with its header and nodes read into memory; every change is
// written through to the file at once.
struct Index {
  HANDLE file = INVALID_HANDLE_VALUE;
  uint8_t head[12] = {};  // header bytes 0..11 as read
  uint32_t root = 0;
  std::vector<IndexNode> nodes;
  bool loaded = false;
  bool deferWrites = false;  // building a rebuilt tree in memory only
};

enum class Lookup { kFound, kNotFound, kDamaged };

// A new index file: the empty node 0 as root. Existing contents are lost.
bool IndexCreateFile(const char* path);
// Reads the header and every whole node of index.file.
bool IndexLoad(Index& index);
Lookup IndexFind(const Index& index, uint32_t gid, uint32_t* offset);
// B-tree insertion (at most 20 keys a node). A key already present is left
// as it is. false on a write failure or a damaged tree.
bool IndexInsert(Index& index, uint32_t gid, uint32_t offset);
// Points the entry of gid at offset; false when absent or on failure.
bool IndexUpdate(Index& index, uint32_t gid, uint32_t offset);
// Every (gid, offset) entry in key order; false when the tree is damaged
// (bad node number, cycle, keys out of order).
bool IndexEntries(const Index& index, std::vector<std::pair<uint32_t, uint32_t>>* entries);
// Builds a fresh tree in memory from (gid, offset) pairs, inserted in order
// as the rebuild does, and writes it whole as index.file with the header
// magic "QELINDEX".
bool IndexWriteRebuilt(Index& index, std::span<const std::pair<uint32_t, uint32_t>> entries);
void EncodeNode(uint8_t out[kNodeSize], const IndexNode& node);
bool DecodeNode(std::span<const uint8_t> bytes, IndexNode* node);

// Converts a store of the older format in place ("DC" stores). true when
// the file now holds the current format.
bool ConvertOldStore(const char* path);

// The progress gauge of long operations: the modeless "CONVERTGAUGE" dialog
// with its gauge set to range. Null when it cannot be shown.
HWND GaugeOpen(uint64_t range);
void GaugeSetPosition(HWND dialog, uint64_t position);
void GaugeClose(HWND dialog);
// The modeless "PURGEDIALOG" (no owner); closed with DestroyWindow.
HWND PurgeDialogOpen();
// The dialog resources (listed in the core library's resource table).
extern const struct QelDialogTemplate kConvertGaugeDialog;
extern const struct QelDialogTemplate kPurgeDialog;

// ---- Engine ---------------------------------------------------------------

// One open store.
struct Store {
  uint32_t storeId = 0;
  DbStoreHeader header = {};
  char dataPath[kPathSize] = {};
  HANDLE data = INVALID_HANDLE_VALUE;
  char indexPath[kPathSize] = {};
  Index index;
  bool recovered = false;  // the open-time check has run in this process
  uint32_t users = 0;      // list calls under way (an enumeration's callback may call again)
};

// Opens dataPath as a store: converts an older store, reads the header,
// opens the index (rebuilding it when missing) and checks the pair after an
// interrupted write. Both files stay open. Null on failure.
Store* StoreOpen(const char* dataPath);
// Opens the files of a store opened before (list stores between calls).
bool StoreOpenFiles(Store* store);
void StoreCloseFiles(Store* store);
void StoreFree(Store* store);
bool StoreFlush(Store* store);

// The header of gid, deleted or not (algorithm of the damaged-index rebuild
// included).
bool FindHeader(Store* store, uint32_t gid, DbRecordHeader* header);
// The live record's data: into buffer when given (at most bufferSize
// bytes), else into a new zero-ended buffer. *length gets the whole
// (deciphered) length. Null when missing, deleted, expired, too long for
// buffer or unreadable.
void* ReadRecord(Store* store, uint32_t gid, void* buffer, uint32_t bufferSize, uint32_t* length);
// Reads the data of a header found before (deciphered when protected).
void* ReadRecordData(Store* store, const DbRecordHeader& header, uint32_t* length);
bool WriteRecord(Store* store, uint32_t gid, const void* data, uint32_t length, const uint16_t* flags,
                 uint32_t expiry);
// Marks the record deleted and posts NOTIFY_RECORD_DELETED.
bool MarkDeleted(Store* store, DbRecordHeader* header);
bool RebuildIndex(Store* store);

// Purges pictures and compacts the main store at shutdown (the main store
// is open; it is closed and reopened around the replacement).
void PurgeMainStore(uint32_t minMb, uint32_t limitMb);

// Engine-wide state.
struct Engine {
  char dir[kPathSize] = {};  // the IDB folder with a trailing backslash
  Store* main = nullptr;
  Store* table[128] = {};
  uint32_t sessionStamp = 0;
  uint32_t redirectFrom = 0, redirectTo = 0;
  bool redirecting = false;
  uint32_t allocLow = 0, allocHigh = 0, allocNext = 0;
  bool abortFlag = false;
  bool restartRequested = false;
  // Counts every change that could change what a read answers: each write
  // or cut of a store file, an index loaded or rebuilt, a store opened or
  // closed, a new session stamp. A caller that remembers an answer keeps it
  // only while the count stays the same.
  uint64_t changes = 1;
};
Engine& State();
inline void NoteChange() { ++State().changes; }

// The free-space check before a data file grows by needed bytes: the
// out-of-disk-space box while space is short. Returns the append offset
// (the data file's end) or -1.
int64_t ReserveSpace(Store* store, uint64_t needed);

// Boxes for the member: the shown part of a text (before its first "<x>"
// marker) in a message box owned by the frame window.
int ShowBox(const char* caption, uint32_t style, const char* text);
// The error box of the trace (ErrorMsg): core string id as the format with
// the trace's conversions; the shown part in the box, the detail in the
// message log.
void ErrorBoxString(uint32_t id, ...);
// "Record %g, Length %d is being incorrectly referenced as a value."
void ErrorBoxValueMisuse(uint32_t gid, uint32_t length);
// Core string id into buffer (fallback when the table lacks it).
const char* CoreString(uint32_t id, char* buffer, int size, const char* fallback);

}  // namespace qelcore::db

namespace qelcore {
// Set by the loader's restart request (LoaderRestart): DatabaseTerminate
// then skips the purge.
void DatabaseSetRestartRequested(bool requested);
}  // namespace qelcore
