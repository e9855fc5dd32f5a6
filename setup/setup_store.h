// The set-up library's own access to the client's record stores: it finds a
// store's data file in a folder by the store id in its header, indexes the
// live records in memory, reads records (undoing the one-byte scrambling of
// protected records in stores older than 4.0), writes and deletes records,
// and leaves the rebuilding of the store's index file to the client, which
// rebuilds a missing one when it next opens the store.
//
// Store files are outside input: every header's length is checked against
// the file before it is skipped, read or allocated, and a damaged store
// fails to open instead of being trusted.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "windows.h"

namespace qelsetup {

// Well-known numbers of the store format.
enum : uint32_t {
  kMainStoreId = 0x01000401,  // store id of an installation's main store
  kNewStoreHeaderSize = 25,   // "QELDB-25", NUL, u32 store id, ...
  kOldStoreHeaderSize = 10,   // u16 0x4344 ("DC"), u32 store id, ...
  kNewRecordHeaderSize = 26,  // "R2D2", u32 gid, u32 length, u16 flags, u32 stamp, u32 expiry, u32 offset
  kOldRecordHeaderSize = 22,  // u16 0x4552, u32 gid, u16 length, u16 flags, u32 stamp, u32 expiry, u32 offset
  kOldStoreMagic = 0x4344,
  kOldRecordMagic = 0x4552,
};

// Record flags: the low byte is the type.
enum : uint16_t {
  kFlagTypeMask = 0x00FF,
  kFlagProtected = 0x0200,
  kFlagDeleted = 0x0400,
  kFlagKeep = 0x2000,  // a picture kept when the client purges pictures
};

// Record types.
enum : uint8_t { kTypeBinary = 'b', kTypeText = 't', kTypePicture = 'p' };

// The fixed byte with which protected records of stores older than 4.0 are
// scrambled (every byte XOR this one).
constexpr uint8_t kOldScrambleByte = 0x5A;

// Stores of version 4.0 and later leave protected records as stored.
constexpr uint32_t kVersionUnscrambled = 0x00040000;

// GID_VERSION, the store's version text ("4.0").
constexpr uint32_t kGidVersion = 0x14000044;

// A record header in the newer form. offset is where the header was found
// or written.
struct StoreRecord {
  uint32_t gid = 0;
  uint32_t length = 0;
  uint16_t flags = 0;
  uint32_t stamp = 0;
  uint32_t expiry = 0;
  uint32_t offset = 0;
};

// An open store, owned by the caller of SetupStoreOpen until
// SetupStoreClose.
struct SetupStore {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool older = false;  // the "DC" format: only read, never written
  // One entry per GID in the order first seen; entries are looked up by GID.
  std::vector<StoreRecord> entries;
  std::unordered_map<uint32_t, size_t> byGid;
  std::string dataPath;
  std::string indexPath;  // empty when the data file's name has no point
  uint64_t size = 0;      // the data file's length
  uint32_t version = 0;   // major << 16 | minor, from GID_VERSION; 0 without
  bool modified = false;
  // The file pointer where the last read or write left it (UINT64_MAX when
  // not known), and a window of the file's bytes that reads go through,
  // so that walking the records forwards or backwards costs few reads.
  uint64_t position = UINT64_MAX;
  std::vector<uint8_t> window;
  uint64_t windowStart = 0;
  std::vector<uint8_t> scratch;  // a record being written: header and data
};

// Open results.
enum : int { kStoreOpened = 0, kStoreDamaged = 1, kStoreMissing = 2 };

// The first file of folder (in its listing's order) whose header is a store
// header carrying storeId, older format first; its path goes to path (size
// bytes). Null when none.
char* SetupStoreFind(const char* folder, uint32_t storeId, char* path, size_t size);
// Opens the store file path for reading and writing and indexes its live
// records: kStoreOpened with *store set, kStoreMissing when the file does
// not open, kStoreDamaged when its records cannot be read to the end.
int SetupStoreOpen(const char* path, SetupStore** store);
// SetupStoreFind, then SetupStoreOpen; kStoreMissing when no file carries
// the id.
int SetupStoreFindAndOpen(const char* folder, uint32_t storeId, SetupStore** store);
// Closes and frees the store; when it was written to, its index file is
// deleted so that the client builds it again. 0 for no store.
int SetupStoreClose(SetupStore* store);

// Data length of the live record (0 when missing or deleted).
uint32_t SetupStoreRecordLength(const SetupStore* store, uint32_t gid);
// The live record's flags word; false when missing or deleted.
bool SetupStoreRecordFlags(const SetupStore* store, uint32_t gid, uint16_t* flags);
// The live record's data: into buffer (bufferSize bytes; a longer record is
// not read) or, buffer null, into a new block of length + 1 bytes ending in
// a zero, freed by the caller with std::free. *length gets the data length.
// A protected record of a store older than 4.0 comes unscrambled;
// *isProtected (optional) is set for a protected record of a 4.0 or later
// store. Null when missing, deleted or unreadable.
uint8_t* SetupStoreRead(SetupStore* store, uint32_t gid, void* buffer, uint32_t bufferSize, uint32_t* length,
                        bool* isProtected);
// The first four (or fewer) bytes as a big-endian number; 0 when missing.
uint32_t SetupStoreReadValue(SetupStore* store, uint32_t gid);
// The record as a text in buffer (size bytes): the data and a zero when it
// is shorter than size, an empty text when it is not. Null, buffer
// untouched, when the record is missing.
char* SetupStoreReadText(char* buffer, SetupStore* store, uint32_t gid, size_t size);

// Writes a record of type (0: 'b'), protected or not. The same length as
// the live record rewrites it in place; another length appends the new
// record first and only then marks the old one deleted, so a failed write
// leaves the old value live. 1 written, 0 failed (and always 0 for a store
// of the older format).
int SetupStoreWrite(SetupStore* store, uint32_t gid, const void* data, uint32_t length, uint8_t type,
                    bool isProtected);
// A 4-byte big-endian record of type 'b'.
int SetupStoreWriteValue(SetupStore* store, uint32_t gid, uint32_t value);
// A record of type 't' holding the text without its zero.
int SetupStoreWriteText(SetupStore* store, uint32_t gid, const char* text);
// Marks the live record deleted; from then on it reads as missing. 0 when
// there is none.
int SetupStoreDelete(SetupStore* store, uint32_t gid);

typedef int (*SetupStoreEnumProc)(SetupStore* store, uint32_t gid, void* context);
// Calls proc for every live record, the most recently indexed first, until
// it gives 0. proc may write to other stores. 1.
int SetupStoreEnum(SetupStore* store, SetupStoreEnumProc proc, void* context);

// The GID that a text of decimal parts joined by hyphens names ("20-0-2" is
// 0x14000002, "995" and "0-995" are 995); blanks around a part are ignored.
// 0 for a text that is not of that form.
uint32_t GidFromText(const char* text);

// The number that a version text "a.b" stands for: a cut to 16 bits,
// shifted left by 16, or-ed with b cut to 16 bits (0 without a point).
uint32_t VersionNumber(const char* text);

}  // namespace qelsetup
