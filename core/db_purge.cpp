// The purge at shutdown: the main store is copied into "ERW05316.TMP" with
// every record that must stay and the most recently used pictures up to the
// size limit, and the copy takes the store's place.
//
// The copy replaces "main.idx" only once every write of it succeeded and it
// is flushed to disk, in one rename; until then the store is untouched.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "db_store.h"
#include "qel/file_util.h"

namespace qelcore::db {

namespace {

constexpr uint64_t kMiB = 1048576;

struct PurgeEntry {
  uint32_t gid, stamp, expiry, length, ownOffset;
};

bool CopyRecord(Store* store, HANDLE out, const PurgeEntry& entry, uint64_t* size, std::vector<uint8_t>& bytes) {
  bytes.resize(kRecordHeaderSize + static_cast<size_t>(entry.length));
  if (!ReadAt(store->data, entry.ownOffset, bytes.data(), static_cast<uint32_t>(bytes.size()))) return false;
  DbRecordHeader header;
  if (!DecodeRecordHeader(bytes, &header) || header.length != entry.length) return false;
  header.ownOffset = static_cast<uint32_t>(*size);
  EncodeRecordHeader(bytes.data(), header);
  if (!WriteAt(out, *size, bytes.data(), static_cast<uint32_t>(bytes.size()))) return false;
  *size += bytes.size();
  return true;
}

}  // namespace

void PurgeMainStore(uint32_t minMb, uint32_t limitMb) {
  Engine& e = State();
  Store* store = e.main;
  if (store == nullptr || limitMb < minMb) return;
  uint64_t size = SizeOf(store->data);
  if (size == UINT64_MAX || size < limitMb * kMiB || GetFreeDiskSpace(e.dir) <= 3 * size) return;

  std::vector<PurgeEntry> kept, pictures;
  HWND dialog = PurgeDialogOpen();
  RecordScanner scan(store->data, size);
  DbRecordHeader header;
  uint64_t position = 0;
  while (scan.Next(&header, &position)) {
    if (header.flags & DB_FLAG_DELETED) continue;
    PurgeEntry entry{header.gid, header.stamp, header.expiry, header.length, static_cast<uint32_t>(position)};
    bool picture = (header.flags & DB_FLAG_TYPE_MASK) == DB_TYPE_PICTURE && !(header.flags & DB_FLAG_KEEP);
    (picture ? pictures : kept).push_back(entry);
  }
  if (dialog != nullptr) DestroyWindow(dialog);
  if (scan.WholeEnd() < size) {
    // The walk could not step past a damaged record inside the file. The
    // copy would hold only the records before it and replace the store:
    // every record after it would be lost. The purge ends here instead.
    ErrorBoxString(505);
    return;
  }
  auto recentFirst = [](const PurgeEntry& a, const PurgeEntry& b) {
    return static_cast<int32_t>(a.stamp) > static_cast<int32_t>(b.stamp);
  };
  std::stable_sort(kept.begin(), kept.end(), recentFirst);
  std::stable_sort(pictures.begin(), pictures.end(), recentFirst);
  if (kept.empty() || pictures.empty()) return;

  char temp[2 * kPathSize];
  snprintf(temp, sizeof temp, "%sERW05316.TMP", e.dir);
  HANDLE out = CreateFile(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  uint8_t head[kStoreHeaderSize];
  bool ok = ReadAt(store->data, 0, head, sizeof head) && WriteAt(out, 0, head, sizeof head);
  uint64_t written = kStoreHeaderSize;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; ok && i < kept.size(); ++i) ok = CopyRecord(store, out, kept[i], &written, bytes);
  if (ok && written < limitMb * (kMiB - 1)) {
    for (size_t i = 0; ok && i < pictures.size(); ++i) {
      if (written + kRecordHeaderSize + pictures[i].length <= limitMb * kMiB)
        ok = CopyRecord(store, out, pictures[i], &written, bytes);
    }
  }
  ok = ok && FlushFileBuffers(out);
  CloseFile(out);
  if (!ok) {
    DeleteFile(temp);
    return;
  }
  StoreCloseFiles(store);
  if (!MoveFileEx(temp, store->dataPath, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFile(temp);
    return;
  }
  RebuildIndex(store);
}

}  // namespace qelcore::db
