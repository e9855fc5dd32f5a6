// The exported calls on the main store, and opening and closing the
// database: DatabaseInit, DatabaseTerminate and the DB_* family.
#include <cstdio>
#include <cstring>

#include "db_store.h"
#include "qel/file_util.h"
#include "qel/gid_names.h"
#include "qel/mem.h"

namespace qelcore {
void DatabaseSetRestartRequested(bool requested) { db::State().restartRequested = requested; }
}  // namespace qelcore

using namespace qelcore::db;

namespace {

Store* Main() { return State().main; }

uint32_t Redirected(uint32_t gid) {
  const Engine& e = State();
  return e.redirecting && gid == e.redirectFrom ? e.redirectTo : gid;
}

// The IDB folder of an application directory, with a trailing backslash.
bool DatabaseDir(const char* appDir, char* out) {
  size_t n = std::strlen(appDir);
  if (n > 0 && (appDir[n - 1] == '\\' || appDir[n - 1] == '/')) --n;
  if (n + 6 >= kPathSize - 16) return false;
  snprintf(out, kPathSize, "%.*s\\IDB\\", static_cast<int>(n), appDir);
  return true;
}

// A raw 4-byte record in machine (little-endian) order, or fallback.
uint32_t ReadRawWord(uint32_t gid, uint32_t fallback) {
  uint8_t bytes[4];
  uint32_t length = 0;
  if (ReadRecord(Main(), gid, bytes, sizeof bytes, &length) == nullptr || length != 4) return fallback;
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint32_t PutMain(uint32_t gid, const void* data, uint32_t length, const uint16_t* flags) {
  Store* store = Main();
  if (store == nullptr || !WriteRecord(store, gid, data, length, flags, 0)) return 0;
  return StoreFlush(store) ? 1 : 0;
}

}  // namespace

uint32_t DatabaseCreateMainStore(const char* appDir) {
  char dir[kPathSize], path[2 * kPathSize];
  if (appDir == nullptr || !DatabaseDir(appDir, dir)) return 0;
  MakePath(dir);
  snprintf(path, sizeof path, "%smain.idx", dir);
  if (!CreateStoreFile(path, DB_MAIN_STORE_ID)) return 0;
  snprintf(path, sizeof path, "%smain.ind", dir);
  return IndexCreateFile(path) ? 1 : 0;
}

uint32_t DatabaseInit(const char* appDir) {
  Engine& e = State();
  if (e.main != nullptr || appDir == nullptr || !DatabaseDir(appDir, e.dir)) return 0;
  char path[2 * kPathSize];
  snprintf(path, sizeof path, "%smain.idx", e.dir);
  e.main = StoreOpen(path);
  if (e.main == nullptr) {
    ErrorBoxString(501);
    return 0;
  }
  for (Store*& slot : e.table) slot = nullptr;
  e.sessionStamp = 0;
  e.redirecting = false;
  e.allocLow = ReadRawWord(GID_ALLOC_LOW, GID_ALLOC_DEFAULT_LOW);
  e.allocHigh = ReadRawWord(GID_ALLOC_HIGH, GID_ALLOC_DEFAULT_HIGH);
  e.allocNext = ReadRawWord(GID_ALLOC_NEXT, GID_ALLOC_DEFAULT_LOW);

  snprintf(path, sizeof path, "%s*.lst", e.dir);
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile(path, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      size_t slot = 2;
      while (slot < 128 && e.table[slot] != nullptr) ++slot;
      if (slot == 128) break;
      snprintf(path, sizeof path, "%s%s", e.dir, found.cFileName);
      Store* store = StoreOpen(path);
      if (store == nullptr) continue;
      StoreCloseFiles(store);
      e.table[slot] = store;
    } while (FindNextFile(search, &found));
    FindClose(search);
  }
  return 1;
}

uint32_t DatabaseTerminate(void) {
  Engine& e = State();
  if (e.main == nullptr) return 1;
  uint32_t enable = DB_GetValue(GID_PURGE_ENABLE);
  uint32_t minMb = DB_GetValue(GID_PURGE_MIN_MB);
  uint32_t limitMb = DB_GetValue(GID_PURGE_LIMIT_MB);
  for (Store*& slot : e.table) {
    StoreFree(slot);
    slot = nullptr;
  }
  if (enable != 0 && !e.restartRequested) PurgeMainStore(minMb, limitMb);
  // A clean shutdown leaves the main index on disk too, so the next start
  // finds it whole even after a later crash of the machine.
  if (e.main->index.file != INVALID_HANDLE_VALUE) FlushFileBuffers(e.main->index.file);
  StoreFree(e.main);
  e.main = nullptr;
  e.redirecting = false;
  return 1;
}

void* DB_Get(uint32_t gid, void* buffer, const char*) { return DB_GetSized(gid, buffer, UINT32_MAX, nullptr); }

void* DB_GetDataAndLength(uint32_t gid, void* buffer, uint16_t* length, const char*) {
  uint32_t whole = 0;
  void* data = DB_GetSized(gid, buffer, UINT32_MAX, &whole);
  if (data != nullptr && length != nullptr) *length = static_cast<uint16_t>(whole);
  return data;
}

void* DB_GetSized(uint32_t gid, void* buffer, uint32_t bufferSize, uint32_t* length) {
  if (Main() == nullptr) return nullptr;
  uint32_t whole = 0;
  void* data = ReadRecord(Main(), Redirected(gid), buffer, bufferSize, &whole);
  if (data != nullptr && length != nullptr) *length = whole;
  return data;
}

uint32_t DB_GetLength(uint32_t gid) {
  DbRecordHeader header;
  if (Main() == nullptr || !FindHeader(Main(), Redirected(gid), &header) || (header.flags & DB_FLAG_DELETED))
    return 0;
  return header.length;
}

uint32_t DB_Exists(uint32_t gid) { return DB_GetLength(gid); }

uint32_t DB_GetValue(uint32_t gid) {
  if (Main() == nullptr) return 0;
  uint32_t length = 0;
  uint8_t* data = static_cast<uint8_t*>(ReadRecord(Main(), gid, nullptr, 0, &length));
  if (data == nullptr) return 0;
  uint32_t value = 0;
  if (length > 4) {
    ErrorBoxValueMisuse(gid, length);
  } else {
    value = GetAtomBytes(data, 0, static_cast<uint16_t>(length));
  }
  Mem_Free2(data);
  return value;
}

char* DB_GetString(uint32_t gid, char* buffer) { return DB_GetStringSized(gid, buffer, UINT32_MAX); }

char* DB_GetStringSized(uint32_t gid, char* buffer, uint32_t bufferSize) {
  if (Main() == nullptr || (buffer != nullptr && bufferSize == 0)) return nullptr;
  uint32_t length = 0;
  // The zero after the data must fit too.
  char* data = static_cast<char*>(ReadRecord(Main(), gid, buffer, bufferSize - 1, &length));
  if (data != nullptr && buffer != nullptr) buffer[length] = '\0';
  return data;
}

DbRecordHeader* DB_GetRecordDescriptor(uint32_t gid) {
  DbRecordHeader header;
  if (Main() == nullptr || !FindHeader(Main(), Redirected(gid), &header) || (header.flags & DB_FLAG_DELETED))
    return nullptr;
  DbRecordHeader* copy = static_cast<DbRecordHeader*>(Mem_StdAlloc2(sizeof(DbRecordHeader), 0));
  if (copy != nullptr) *copy = header;
  return copy;
}

void* DB_GetRecordData(const DbRecordHeader* header) {
  if (Main() == nullptr || header == nullptr) return nullptr;
  uint32_t length = 0;
  return ReadRecordData(Main(), *header, &length);
}

uint32_t DB_Put(uint32_t gid, const void* data, uint32_t length) { return PutMain(gid, data, length, nullptr); }

uint32_t DB_PutEx(uint32_t gid, const void* data, uint32_t length, const uint16_t* flags) {
  return PutMain(gid, data, length, flags);
}

uint32_t DB_PutArt(uint32_t gid, const void* data, uint32_t length) {
  const uint16_t flags = DB_TYPE_PICTURE;
  return PutMain(gid, data, length, &flags);
}

uint32_t DB_Delete(uint32_t gid) {
  DbRecordHeader header;
  if (Main() == nullptr || !FindHeader(Main(), gid, &header) || !MarkDeleted(Main(), &header)) return 0;
  return StoreFlush(Main()) ? 1 : 0;
}

uint32_t DB_CreateGID(void) {
  Engine& e = State();
  if (e.main == nullptr) return 0;
  uint32_t gid = e.allocNext;
  e.allocNext = gid + 1;
  if (static_cast<int32_t>(e.allocNext) > static_cast<int32_t>(e.allocHigh)) e.allocNext = e.allocLow;
  const uint8_t bytes[4] = {static_cast<uint8_t>(e.allocNext), static_cast<uint8_t>(e.allocNext >> 8),
                            static_cast<uint8_t>(e.allocNext >> 16), static_cast<uint8_t>(e.allocNext >> 24)};
  DB_Put(GID_ALLOC_NEXT, bytes, sizeof bytes);
  return gid;
}

uint32_t DB_GuessType(uint32_t gid) {
  switch (GID_TYPE(gid)) {
    case 1:
    case 2:
      return DB_TYPE_PICTURE;
    case 32:
    case 40:
      return DB_TYPE_ART;
    default:
      return DB_TYPE_PLAIN;
  }
}

void DB_SetSessionStamp(uint32_t stamp) {
  State().sessionStamp = stamp;
  NoteChange();
}

uint32_t DB_SetIconToUseDefault(uint32_t gid) {
  if (Main() == nullptr) return 0;
  uint32_t value = DB_GetValue(GID_DEFAULT_ICON);
  Engine& e = State();
  NoteChange();
  e.redirecting = true;
  e.redirectFrom = gid;
  e.redirectTo = value != 0 ? value : GID_DEFAULT_ICON_FALLBACK;
  return value;
}
