// The exported calls on list stores: List_* . A list store's files are open
// only during a call.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "db_store.h"
#include "qel/file_util.h"
#include "qel/mem.h"

using namespace qelcore::db;

namespace {

bool IsOpen() { return State().main != nullptr; }

uint16_t SlotOf(uint32_t listId) {
  const Engine& e = State();
  for (uint16_t slot = 2; slot < 128; ++slot)
    if (e.table[slot] != nullptr && e.table[slot]->storeId == listId) return slot;
  return 0;
}

uint16_t FreeSlot() {
  const Engine& e = State();
  for (uint16_t slot = 2; slot < 128; ++slot)
    if (e.table[slot] == nullptr) return slot;
  return 0;
}

// The data-file path of a list store: NULL gives "%lX.lst" of listId and a
// plain file name is taken in the database folder. A store is created only
// there: a name holding a path separator, a drive or a "..", or naming the
// main store, would create or replace a file outside the list stores, so it
// is refused. Opening (folder true) takes a name with a folder as the path
// of the store file itself: the display tool's extra picture store lives
// wherever the member's setting says.
bool ListPath(const char* name, uint32_t listId, char* out, bool folder) {
  const Engine& e = State();
  char file[64];
  if (name == nullptr) {
    snprintf(file, sizeof file, "%lX.lst", static_cast<unsigned long>(listId));
    name = file;
  }
  size_t n = std::strlen(name);
  if (n == 0) return false;
  if (folder && std::strpbrk(name, "\\/:") != nullptr)
    return snprintf(out, kPathSize, "%s", name) < static_cast<int>(kPathSize);
  if (n > 200 || std::strpbrk(name, "\\/:") != nullptr || std::strcmp(name, ".") == 0 ||
      std::strstr(name, "..") != nullptr)
    return false;
  char lower[8] = {};
  for (size_t i = 0; i < 8 && i < n; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  if (std::strncmp(lower, "main.", 5) == 0) return false;
  return snprintf(out, kPathSize, "%s%s", e.dir, name) < static_cast<int>(kPathSize);
}

// Two paths of one file: compared case-blind, either separator matching
// the other.
bool SamePath(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(*a)));
    char y = *b == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(*b)));
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Whether opening path as a store would use a file of a store already open
// (the main store or a list store): its data file, or the index file named
// after it. A second store on the same files would keep its own index in
// memory, and the two would overwrite each other's records and index.
bool FilesInUse(const char* path) {
  char index[kPathSize];
  std::strcpy(index, path);
  RemoveFileExt(index);
  if (std::strlen(index) + 4 >= kPathSize) return true;
  std::strcat(index, ".ind");
  const Engine& e = State();
  auto uses = [&](const Store* store) {
    return store != nullptr && (SamePath(store->dataPath, path) || SamePath(store->indexPath, path) ||
                                SamePath(store->dataPath, index) || SamePath(store->indexPath, index));
  };
  if (uses(e.main)) return true;
  for (uint16_t slot = 2; slot < 128; ++slot)
    if (uses(e.table[slot])) return true;
  return false;
}

// The store of a slot with its files open; null when none.
Store* Use(uint16_t slot) {
  if (!IsOpen() || slot < 2 || slot >= 128) return nullptr;
  Store* store = State().table[slot];
  if (store == nullptr || !StoreOpenFiles(store)) return nullptr;
  ++store->users;
  return store;
}

void Done(Store* store) {
  if (--store->users == 0) StoreCloseFiles(store);
}

// Opens the store file into the lowest free slot, its files closed after.
uint16_t OpenIntoSlot(const char* path) {
  uint16_t slot = FreeSlot();
  if (slot == 0) return 0;
  Store* store = StoreOpen(path);
  if (store == nullptr) return 0;
  StoreCloseFiles(store);
  State().table[slot] = store;
  return slot;
}

}  // namespace

uint32_t List_Create(const char* name, uint32_t listId, uint32_t) {
  char path[kPathSize];
  if (!IsOpen() || SlotOf(listId) != 0 || !ListPath(name, listId, path, false)) return 0;
  if (!CreateStoreFile(path, listId)) return 0;
  if (OpenIntoSlot(path) != 0) return 1;
  DeleteFile(path);
  return 0;
}

uint16_t List_Open(uint32_t listId) { return IsOpen() ? SlotOf(listId) : 0; }

uint16_t List_OpenByPath(uint32_t listId, const char* path) {
  if (!IsOpen()) return 0;
  if (uint16_t slot = SlotOf(listId)) return slot;
  char full[kPathSize];
  if (!ListPath(path, listId, full, true) || FilesInUse(full)) return 0;
  uint16_t slot = OpenIntoSlot(full);
  if (slot == 0) return 0;
  if (State().table[slot]->storeId == listId) return slot;
  // The file carries another id: it is closed again rather than left open
  // in a slot nobody asked for.
  StoreFree(State().table[slot]);
  State().table[slot] = nullptr;
  return 0;
}

uint16_t List_FileExists(uint32_t listId) { return List_Open(listId); }

uint32_t List_Close(uint16_t) { return IsOpen() ? 1 : 0; }

uint32_t List_Destroy(uint32_t listId) {
  uint16_t slot = List_Open(listId);
  if (slot == 0) return 0;
  Store* store = State().table[slot];
  if (store->users != 0) return 0;
  StoreCloseFiles(store);
  DeleteFile(store->dataPath);
  DeleteFile(store->indexPath);
  StoreFree(store);
  State().table[slot] = nullptr;
  return 1;
}

void* List_GetSized(uint16_t slot, uint32_t gid, void* buffer, uint32_t bufferSize, uint32_t* length) {
  Store* store = Use(slot);
  if (store == nullptr) return nullptr;
  uint32_t whole = 0;
  void* data = ReadRecord(store, gid, buffer, bufferSize, &whole);
  Done(store);
  if (data != nullptr && length != nullptr) *length = whole;
  return data;
}

void* List_Get(uint16_t slot, uint32_t gid, void* buffer, const char*) {
  return List_GetSized(slot, gid, buffer, UINT32_MAX, nullptr);
}

void* List_GetDataAndLength(uint16_t slot, uint32_t gid, void* buffer, uint16_t* length, const char*) {
  uint32_t whole = 0;
  void* data = List_GetSized(slot, gid, buffer, UINT32_MAX, &whole);
  if (data != nullptr && length != nullptr) *length = static_cast<uint16_t>(whole);
  return data;
}

uint32_t List_GetLength(uint16_t slot, uint32_t gid) {
  Store* store = Use(slot);
  if (store == nullptr) return 0;
  DbRecordHeader header;
  bool live = FindHeader(store, gid, &header) && !(header.flags & DB_FLAG_DELETED);
  Done(store);
  return live ? header.length : 0;
}

uint32_t List_Exists(uint16_t slot, uint32_t gid) { return List_GetLength(slot, gid); }

uint32_t List_Put(uint16_t slot, uint32_t gid, const void* data, uint32_t length) {
  Store* store = Use(slot);
  if (store == nullptr) return 0;
  bool ok = WriteRecord(store, gid, data, length, nullptr, 0);
  Done(store);
  return ok ? 1 : 0;
}

uint32_t List_Delete(uint16_t slot, uint32_t gid) {
  Store* store = Use(slot);
  if (store == nullptr) return 0;
  DbRecordHeader header;
  bool ok = FindHeader(store, gid, &header) && MarkDeleted(store, &header);
  Done(store);
  return ok ? 1 : 0;
}

uint32_t List_EnumItems(uint32_t listId, DbEnumItemsProc callback) {
  if (!IsOpen() || callback == nullptr) return 0;
  uint16_t slot = SlotOf(listId);
  Store* store = Use(slot);
  if (store == nullptr) return 0;
  uint64_t size = SizeOf(store->data);
  RecordScanner scan(store->data, size);
  DbRecordHeader header;
  uint64_t position = 0;
  for (;;) {
    if (!scan.Next(&header, &position)) {
      // A header that cannot be read whole is a failed read; a deleted
      // record whose data runs past the end cannot be stepped over (a
      // failed seek); a live one is an unreadable record, which ends the
      // walk without a box.
      const DbRecordHeader* cut = scan.CutRecord();
      if (cut == nullptr) {
        if (scan.WholeEnd() < size) ErrorBoxString(504);
      } else if (cut->flags & DB_FLAG_DELETED) {
        ErrorBoxString(505);
      }
      break;
    }
    if (header.flags & DB_FLAG_DELETED) continue;
    uint32_t length = 0;
    void* data = ReadRecordData(store, header, &length);
    if (data == nullptr) break;
    DbRecordHeader copy = header;
    copy.length = length;
    uint32_t goOn = callback(&copy, length > 0 ? data : nullptr);
    Mem_Free2(data);
    if (goOn == 0) break;
  }
  Done(store);
  return 1;
}

uint32_t List_EnumLists(DbEnumListsProc callback) {
  if (!IsOpen() || callback == nullptr) return 0;
  for (uint16_t slot = 2; slot < 128; ++slot) {
    Store* store = State().table[slot];
    if (store != nullptr) callback(store->dataPath, &store->header);
  }
  return 1;
}
