// The database engine: opening a store, finding, reading, writing and
// deleting records through the index, and rebuilding a damaged index from
// the data file.
//
// Writes are ordered so that a process stopped at any moment leaves a store
// that opens with every record written before:
//   - a record that grows or shrinks is appended whole (header and data in
//     one write) before anything else changes; a failed append is cut off
//     again, so the previous value stays;
//   - then the old record is marked deleted, then the index points at the
//     new one.
// The first open of a store in a process checks the tail of the data file
// and the index against it (RecoverStore) and repairs what an interrupted
// write left: a partly written last record, an appended record whose old
// one is still live, or an index that missed the last change.
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "db_store.h"
#include "qel/bus.h"
#include "qel/file_util.h"
#include "qel/global_env.h"
#include "qel/mem.h"

namespace qelcore::db {

Engine& State() {
  static Engine engine;
  return engine;
}

namespace {

constexpr uint32_t kReadAhead = 2048;
// Records that take the full read path: deleted, expiring or protected.
constexpr uint16_t kSlowFlags = DB_FLAG_DELETED | DB_FLAG_EXPIRES | DB_FLAG_PROTECTED;

bool ReadHeaderAt(Store* store, uint64_t offset, DbRecordHeader* header) {
  uint8_t bytes[kRecordHeaderSize];
  if (!ReadAt(store->data, offset, bytes, sizeof bytes)) return false;
  return DecodeRecordHeader(bytes, header);
}

bool WriteHeader(Store* store, const DbRecordHeader& header) {
  uint8_t bytes[kRecordHeaderSize];
  EncodeRecordHeader(bytes, header);
  return WriteAt(store->data, header.ownOffset, bytes, sizeof bytes);
}

// Sends the data to the security tool to encipher or decipher. A new core
// block (freed with Mem_Free2) or null. A record of at most 32700 bytes is
// enciphered; what comes back is longer, so reading it back takes any
// enciphered length the 16-bit length word can carry.
void* Cipher(const void* data, uint32_t length, bool encipher, uint32_t* outLength) {
  *outLength = 0;
  if (data == nullptr || length > (encipher ? uint32_t(kMaxProtectedLength) : 0xFFFFu)) return nullptr;
  void* out = nullptr;
  uint16_t outLen = 0;
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_SECURITY, static_cast<uint16_t>(encipher ? 3 : 4), &result, 4, data, length,
              &out, &outLen);
  *outLength = outLen;
  return out;
}

void ReportProgress(HWND gauge, uint64_t position, uint64_t size) {
  HWND status = GetGlobalEnv()->hwndStatus;
  if (status != nullptr) {
    char format[64], text[96];
    CoreString(252, format, sizeof format, "Updating Qel (%d %%)...");
    int percent = size == 0 ? 0 : static_cast<int>(position * 100 / size);
    snprintf(text, sizeof text, format, percent);
    SendMessage(status, WM_SETTEXT, static_cast<WPARAM>(percent), reinterpret_cast<LPARAM>(text));
  } else if (gauge != nullptr) {
    GaugeSetPosition(gauge, position);
  }
}

struct ScanRecord {
  uint32_t gid;
  bool live;
};

// The open-time check after an interrupted write (see the file comment).
bool RecoverStore(Store* store) {
  uint64_t size = SizeOf(store->data);
  if (size == UINT64_MAX) return false;
  RecordScanner scan(store->data, size);
  std::unordered_map<uint32_t, uint32_t> liveCount;       // gid -> live records
  std::unordered_map<uint32_t, ScanRecord> byOwnOffset;   // header ownOffset -> record
  DbRecordHeader header, last = {};
  uint64_t position = 0, lastPosition = 0;
  bool any = false;
  while (scan.Next(&header, &position)) {
    bool live = (header.flags & DB_FLAG_DELETED) == 0;
    byOwnOffset[header.ownOffset] = ScanRecord{header.gid, live};
    uint32_t& count = liveCount[header.gid];
    if (live) ++count;
    last = header;
    lastPosition = position;
    any = true;
  }
  uint64_t end = scan.WholeEnd();
  if (end < size) {
    // A last record cut short by a stopped append: its header is partial, or
    // whole, pointing at itself and promising more data than the file holds.
    // Anything else is damage inside the file, which is left alone (the
    // index keeps what it knows).
    bool torn = size - end < kRecordHeaderSize;
    if (!torn && ReadHeaderAt(store, end, &header))
      torn = std::memcmp(header.magic, "R2D2", 4) == 0 && header.ownOffset == end;
    // A cut-short append is the last thing written, so the index names
    // nothing behind it. When it does name records there, the header is
    // one whose length was damaged inside the file: cutting the file at it
    // would throw away every record written after it.
    std::vector<std::pair<uint32_t, uint32_t>> named;
    if (torn && IndexEntries(store->index, &named)) {
      for (const auto& entry : named)
        if (entry.second > end) torn = false;
    }
    if (!torn) return true;
    if (!TruncateAt(store->data, end)) return false;
  }
  if (any && (last.flags & DB_FLAG_DELETED) == 0 && liveCount[last.gid] > 1) {
    // The last record was appended while an older live record of its gid
    // stayed live: the write stopped before it marked the old one. When the
    // index still names the old one, the write did not happen.
    uint32_t offset = 0;
    if (IndexFind(store->index, last.gid, &offset) == Lookup::kFound && offset != last.ownOffset) {
      auto it = byOwnOffset.find(offset);
      if (it != byOwnOffset.end() && it->second.gid == last.gid && it->second.live) {
        last.flags = static_cast<uint16_t>(last.flags | DB_FLAG_DELETED);
        last.ownOffset = static_cast<uint32_t>(lastPosition);
        if (!WriteHeader(store, last)) return false;
        byOwnOffset[last.ownOffset].live = false;
        --liveCount[last.gid];
      }
    }
  }
  // The index must name every gid that has a live record, each at a live
  // record of its own gid, and nothing that is not in the file.
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  bool good = IndexEntries(store->index, &entries);
  size_t liveGids = 0, namedLive = 0;
  for (const auto& [gid, count] : liveCount)
    if (count > 0) ++liveGids;
  for (size_t i = 0; good && i < entries.size(); ++i) {
    auto g = liveCount.find(entries[i].first);
    auto r = byOwnOffset.find(entries[i].second);
    if (g == liveCount.end() || r == byOwnOffset.end() || r->second.gid != entries[i].first) {
      good = false;
    } else if (g->second > 0) {
      if (!r->second.live) good = false;
      ++namedLive;
    }
  }
  if (good && namedLive == liveGids) return true;
  return RebuildIndex(store);
}

bool OpenIndex(Store* store) {
  store->index.file = OpenReadWrite(store->indexPath);
  if (store->index.file == INVALID_HANDLE_VALUE) {
    if (!RebuildIndex(store)) return false;
    return store->index.file != INVALID_HANDLE_VALUE;
  }
  if (!store->index.loaded && !IndexLoad(store->index)) return RebuildIndex(store);
  return true;
}

}  // namespace

Store* StoreOpen(const char* dataPath) {
  NoteChange();
  if (dataPath == nullptr || std::strlen(dataPath) >= kPathSize) return nullptr;
  Store* store = new Store;
  std::strcpy(store->dataPath, dataPath);
  std::strcpy(store->indexPath, dataPath);
  RemoveFileExt(store->indexPath);
  if (std::strlen(store->indexPath) + 4 >= kPathSize) {
    delete store;
    return nullptr;
  }
  std::strcat(store->indexPath, ".ind");

  bool converted = false;
  HANDLE probe = CreateFile(dataPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  uint8_t first[10];
  bool current = probe != INVALID_HANDLE_VALUE && ReadAt(probe, 0, first, sizeof first) &&
                 !(first[0] == 'D' && first[1] == 'C');
  CloseFile(probe);
  if (!current) {
    if (!ConvertOldStore(dataPath)) {
      delete store;
      return nullptr;
    }
    converted = true;
  }
  store->data = OpenReadWrite(dataPath);
  uint8_t head[kStoreHeaderSize];
  if (store->data == INVALID_HANDLE_VALUE || !ReadAt(store->data, 0, head, sizeof head) ||
      !DecodeStoreHeader(head, &store->header)) {
    StoreFree(store);
    return nullptr;
  }
  store->storeId = store->header.storeId;
  bool ok = converted ? RebuildIndex(store) : OpenIndex(store);
  if (ok && !store->recovered) ok = RecoverStore(store);
  if (!ok) {
    StoreFree(store);
    return nullptr;
  }
  store->recovered = true;
  return store;
}

bool StoreOpenFiles(Store* store) {
  NoteChange();
  if (store->data == INVALID_HANDLE_VALUE) store->data = OpenReadWrite(store->dataPath);
  if (store->data == INVALID_HANDLE_VALUE) return false;
  if (store->index.file == INVALID_HANDLE_VALUE && !OpenIndex(store)) {
    CloseFile(store->data);
    return false;
  }
  return true;
}

void StoreCloseFiles(Store* store) {
  NoteChange();
  CloseFile(store->data);
  CloseFile(store->index.file);
}

void StoreFree(Store* store) {
  if (store == nullptr) return;
  StoreCloseFiles(store);
  delete store;
}

bool StoreFlush(Store* store) {
  // The data file is the store: a write is durable once it is on disk. The
  // index is not synced here: the first open in a process checks it against
  // the data file and rebuilds it when a crash left it behind (RecoverStore),
  // so one sync a write is enough. It reaches the disk when the store closes.
  return FlushFileBuffers(store->data) != FALSE;
}

bool RebuildIndex(Store* store) {
  NoteChange();
  CloseFile(store->index.file);
  store->index.nodes.clear();
  store->index.loaded = false;
  if (!IndexCreateFile(store->indexPath)) return false;
  store->index.file = OpenReadWrite(store->indexPath);
  if (store->data == INVALID_HANDLE_VALUE) store->data = OpenReadWrite(store->dataPath);
  if (store->index.file == INVALID_HANDLE_VALUE || store->data == INVALID_HANDLE_VALUE) return false;
  uint64_t size = SizeOf(store->data);
  if (size == UINT64_MAX) return false;
  HWND gauge = nullptr;
  if (size > kStoreHeaderSize && GetGlobalEnv()->hwndStatus == nullptr) gauge = GaugeOpen(size);
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  RecordScanner scan(store->data, size);
  DbRecordHeader header;
  uint64_t position = 0;
  uint32_t number = 0;
  while (scan.Next(&header, &position)) {
    if (header.flags & DB_FLAG_DELETED) continue;
    entries.emplace_back(header.gid, header.ownOffset);
    if (number++ % 8 == 0) ReportProgress(gauge, scan.WholeEnd(), size);
  }
  if (gauge != nullptr) GaugeClose(gauge);
  bool ok = IndexWriteRebuilt(store->index, entries);
  if (!ok) {
    // A tree that could not be written whole is not trusted: the next use
    // reads the file again.
    store->index.loaded = false;
  }
  return ok;
}

bool FindHeader(Store* store, uint32_t gid, DbRecordHeader* header) {
  uint32_t offset = 0;
  Lookup found = IndexFind(store->index, gid, &offset);
  if (found == Lookup::kNotFound) return false;
  if (found == Lookup::kFound && ReadHeaderAt(store, offset, header) && header->gid == gid) return true;
  if (!RebuildIndex(store)) return false;
  if (IndexFind(store->index, gid, &offset) != Lookup::kFound) return false;
  if (ReadHeaderAt(store, offset, header) && header->gid == gid) return true;
  ErrorBoxString(507, static_cast<int>(store->storeId));
  return false;
}

bool MarkDeleted(Store* store, DbRecordHeader* header) {
  header->flags = static_cast<uint16_t>(header->flags | DB_FLAG_DELETED);
  if (!WriteHeader(store, *header)) return false;
  ToolPostMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_RECORD_DELETED, 1, header->gid);
  return true;
}

void* ReadRecordData(Store* store, const DbRecordHeader& header, uint32_t* length) {
  uint64_t size = SizeOf(store->data);
  uint64_t start = static_cast<uint64_t>(header.ownOffset) + kRecordHeaderSize;
  if (size == UINT64_MAX || start + header.length > size) return nullptr;
  uint8_t* data = static_cast<uint8_t*>(Mem_StdAlloc2(static_cast<size_t>(header.length) + 1, 0));
  if (data == nullptr) return nullptr;
  if (header.length > 0 && !ReadAt(store->data, start, data, header.length)) {
    Mem_Free2(data);
    return nullptr;
  }
  *length = header.length;
  if (!(header.flags & DB_FLAG_PROTECTED)) return data;
  uint32_t plainLength = 0;
  void* plain = Cipher(data, header.length, false, &plainLength);
  Mem_Free2(data);
  if (plain == nullptr) return nullptr;
  // Our own copy, so that the result ends in a zero like every record.
  uint8_t* copy = static_cast<uint8_t*>(Mem_StdAlloc2(static_cast<size_t>(plainLength) + 1, 0));
  if (copy != nullptr) std::memcpy(copy, plain, plainLength);
  Mem_Free2(plain);
  *length = plainLength;
  return copy;
}

void* ReadRecord(Store* store, uint32_t gid, void* buffer, uint32_t bufferSize, uint32_t* length) {
  Engine& e = State();
  DbRecordHeader header;
  // Most records are small: the header and the data are read together in
  // one read when the index names the record directly.
  uint32_t offset = 0;
  uint8_t ahead[kRecordHeaderSize + kReadAhead];
  const Lookup found = IndexFind(store->index, gid, &offset);
  // A record the index does not hold is not there (FindHeader would ask the
  // index the same question and answer the same).
  if (found == Lookup::kNotFound) return nullptr;
  if (found == Lookup::kFound) {
    uint32_t got = ReadAtMost(store->data, offset, ahead, sizeof ahead);
    if (got >= kRecordHeaderSize && DecodeRecordHeader(std::span<const uint8_t>(ahead, kRecordHeaderSize), &header) &&
        header.gid == gid && header.ownOffset == offset && !(header.flags & kSlowFlags) &&
        static_cast<int32_t>(header.stamp) >= static_cast<int32_t>(e.sessionStamp) &&
        header.length <= got - kRecordHeaderSize) {
      if (buffer == nullptr) {
        buffer = Mem_StdAlloc2(static_cast<size_t>(header.length) + 1, 0);
        if (buffer == nullptr) return nullptr;
      } else if (header.length > bufferSize) {
        return nullptr;
      }
      std::memcpy(buffer, ahead + kRecordHeaderSize, header.length);
      *length = header.length;
      return buffer;
    }
  }
  if (!FindHeader(store, gid, &header) || (header.flags & DB_FLAG_DELETED)) return nullptr;
  if ((header.flags & DB_FLAG_EXPIRES) && header.expiry != 0 &&
      static_cast<int32_t>(header.expiry) <= static_cast<int32_t>(e.sessionStamp)) {
    MarkDeleted(store, &header);
    return nullptr;
  }
  // Protected records are read only into buffers the engine allocates.
  if (buffer != nullptr && (header.flags & DB_FLAG_PROTECTED)) return nullptr;
  if (static_cast<int32_t>(header.stamp) < static_cast<int32_t>(e.sessionStamp)) {
    header.stamp = e.sessionStamp;
    if (!WriteHeader(store, header)) return nullptr;
  }
  if (buffer == nullptr) return ReadRecordData(store, header, length);
  // A record longer than the caller's buffer is not read at all.
  if (header.length > bufferSize) return nullptr;
  uint64_t size = SizeOf(store->data);
  uint64_t start = static_cast<uint64_t>(header.ownOffset) + kRecordHeaderSize;
  if (size == UINT64_MAX || start + header.length > size) return nullptr;
  if (header.length > 0 && !ReadAt(store->data, start, buffer, header.length)) return nullptr;
  *length = header.length;
  return buffer;
}

bool WriteRecord(Store* store, uint32_t gid, const void* data, uint32_t length, const uint16_t* flags,
                 uint32_t expiry) {
  Engine& e = State();
  if (data == nullptr && length > 0) return false;
  DbRecordHeader existing;
  bool found = FindHeader(store, gid, &existing);
  bool live = found && !(existing.flags & DB_FLAG_DELETED);
  uint16_t useFlags = flags != nullptr ? *flags : live ? existing.flags : static_cast<uint16_t>(DB_TYPE_PLAIN);
  void* enciphered = nullptr;
  if (useFlags & DB_FLAG_PROTECTED) {
    uint32_t cipherLength = 0;
    enciphered = Cipher(data, length, true, &cipherLength);
    if (enciphered == nullptr) return false;
    data = enciphered;
    length = cipherLength;
  }
  DbRecordHeader header = MakeRecordHeader(gid, length, useFlags, e.sessionStamp, expiry, 0);
  std::vector<uint8_t> bytes(kRecordHeaderSize + static_cast<size_t>(length));
  if (length > 0) std::memcpy(bytes.data() + kRecordHeaderSize, data, length);
  if (enciphered != nullptr) Mem_Free2(enciphered);

  if (found && existing.length == length) {
    // Same length: in place, over the old record (deleted or not).
    header.ownOffset = existing.ownOffset;
    EncodeRecordHeader(bytes.data(), header);
    if (!WriteAt(store->data, header.ownOffset, bytes.data(), static_cast<uint32_t>(bytes.size()))) return false;
    return IndexUpdate(store->index, gid, header.ownOffset);
  }

  int64_t end = ReserveSpace(store, bytes.size());
  if (end < 0 || static_cast<uint64_t>(end) + bytes.size() > 0xFFFFFFFFu) return false;
  header.ownOffset = static_cast<uint32_t>(end);
  EncodeRecordHeader(bytes.data(), header);
  if (!WriteAt(store->data, header.ownOffset, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    // Whatever part of the record reached the file is cut off again.
    TruncateAt(store->data, static_cast<uint64_t>(end));
    return false;
  }
  if (live && !MarkDeleted(store, &existing)) {
    // The old value stays: the new record is taken back.
    header.flags = static_cast<uint16_t>(header.flags | DB_FLAG_DELETED);
    WriteHeader(store, header);
    return false;
  }
  bool indexed = found ? IndexUpdate(store->index, gid, header.ownOffset)
                       : IndexInsert(store->index, gid, header.ownOffset);
  // An index that could not take the change is built again from the data
  // file, which already holds the new record as the only live one.
  return indexed || RebuildIndex(store);
}

}  // namespace qelcore::db
