// The application list "Apps.Lst" and the component lists "APP<id>.LST":
// reading and storing their records, and the conversions of records of the
// older layouts.
#include <cstdio>
#include <cstring>

#include "bridge_internal.h"
#include "qel/mem.h"

namespace qelbridge {

namespace {

// The bytes of a record, whole; empty when missing.
std::vector<uint8_t> ReadRecord(uint16_t slot, uint32_t key) {
  std::vector<uint8_t> bytes;
  if (slot == 0) return bytes;
  uint32_t length = 0;
  // With no buffer passed in, the call hands back a block that must be released with Mem_Free2.
  // Copying it into the vector first leaves callers nothing to free.
  void* data = List_GetSized(slot, key, nullptr, 0, &length);
  if (data == nullptr) return bytes;
  bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
  Mem_Free2(data);
  return bytes;
}

// The component list's id of an application; 0 when the id would wrap
// round onto another list (the application list itself among them).
uint32_t ComponentListId(uint32_t appId) {
  // The largest id that passes gives list 0xFFFFFFFF; one more would wrap to 0.
  if (appId > 0xFFFFFFFFu - LIST_APP_COMPONENTS) return 0;
  return LIST_APP_COMPONENTS + appId;
}

// The slot of the component list being converted by DBComponentEnumProc.
uint16_t g_convertSlot = 0;

}  // namespace

// The caller owns the returned record and must delete it. Null also covers a record that does not
// parse or whose stored id differs from the key it was read under.
ExAppRecord* LoadAppRecord(uint32_t appId) {
  if (appId == 0) return nullptr;  // key 0 is the list's header
  const std::vector<uint8_t> bytes = ReadRecord(g.appsSlot, appId);
  auto* record = new ExAppRecord;
  if (!ReadAppRecord(bytes.data(), static_cast<uint32_t>(bytes.size()), record) || record->id != appId) {
    delete record;
    return nullptr;
  }
  return record;
}

bool StoreAppRecord(const ExAppRecord& record) {
  if (record.id == 0) return false;
  const std::vector<uint8_t> bytes = WriteAppRecord(record);
  return List_Put(g.appsSlot, record.id, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0;
}

// Returns slot 0 when the id has no valid list, when the list is missing and create is false, or
// when creating it fails.
uint16_t OpenComponentList(uint32_t appId, bool create) {
  const uint32_t listId = ComponentListId(appId);
  if (listId == 0) return 0;
  if (List_FileExists(listId) == 0) {
    if (!create) return 0;
    // The longest name, "APP4294967295.LST", takes 18 bytes with its terminator.
    char name[32];
    snprintf(name, sizeof name, "APP%lu.LST", static_cast<unsigned long>(appId));
    if (List_Create(name, listId, 0) == 0) return 0;
  }
  return List_Open(listId);
}

ExComponentRecord* LoadComponentRecord(uint16_t slot, uint32_t key) {
  const std::vector<uint8_t> bytes = ReadRecord(slot, key);
  auto* record = new ExComponentRecord;
  if (!ReadComponentRecord(bytes.data(), static_cast<uint32_t>(bytes.size()), record)) {
    delete record;
    return nullptr;
  }
  return record;
}

void PutComponentRecord(uint16_t slot, uint32_t key, const ExComponentRecord& record) {
  if (slot == 0) return;
  const std::vector<uint8_t> bytes = WriteComponentRecord(record);
  List_Put(slot, key, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void AddComponentFile(ExComponentRecord* record, const char* name, const char* text, uint32_t size) {
  ExComponentFile f{};
  CopyField(f.name, name);
  CopyField(f.text, text);
  f.size = size;
  record->files.push_back(f);
}

// Ids from the record win over those of the component, but any component id wins over any file id.
// With a record component id of 0, a component id of 7 and a file id of 9, the key is 7. The
// result is 0 when all four are 0.
uint32_t ComponentKey(const ExComponent* c) {
  if (c->record != nullptr && c->record->componentId != 0) return c->record->componentId;
  if (c->componentId != 0) return c->componentId;
  if (c->record != nullptr && c->record->xfer.fileId != 0) return c->record->xfer.fileId;
  return c->fileId;
}

void StoreComponent(ExAppEntry* entry, ExComponent* c) {
  if (entry == nullptr || c == nullptr || c->record == nullptr) return;
  PutComponentRecord(entry->listSlot, ComponentKey(c), *c->record);
}

void ConvertOldRecords() { List_EnumItems(LIST_APPS, DBInstallEnumProc); }

}  // namespace qelbridge

using namespace qelbridge;

// Returns 1 on every path, skipped or converted. The exact record length is what marks the old
// layout.
uint32_t DBInstallEnumProc(const DbRecordHeader* header, const void* data) {
  if (header == nullptr || data == nullptr || (header->flags & DB_FLAG_DELETED) != 0) return 1;
  if (header->length != EXAPP_RECORD_OLD_SIZE) return 1;
  ExAppRecord record;
  if (!ReadAppRecord(static_cast<const uint8_t*>(data), header->length, &record)) return 1;
  const uint32_t listId = record.listId;
  // Only a component list the record names (never the application list).
  if (listId >= LIST_APP_COMPONENTS && List_FileExists(listId) != 0) {
    // The enumeration callback has no parameter for the slot, so it travels in g_convertSlot.
    // Restoring the old value puts it back to 0 after an outermost call, which makes
    // DBComponentEnumProc ignore stray calls.
    const uint16_t saved = g_convertSlot;
    g_convertSlot = List_Open(listId);
    List_EnumItems(listId, DBComponentEnumProc);
    g_convertSlot = saved;
  }
  const uint16_t slot = List_Open(LIST_APPS);
  if (slot != 0) {
    List_Delete(slot, header->gid);
    const std::vector<uint8_t> bytes = WriteAppRecord(record);
    List_Put(slot, header->gid, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  return 1;
}

uint32_t DBComponentEnumProc(const DbRecordHeader* header, const void* data) {
  if (header == nullptr || data == nullptr || g_convertSlot == 0) return 1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The count occupies bytes 8 to 11, hence the minimum of 12. Records whose first four bytes are
  // not all zero are left as they are.
  if (header->length < 12 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0) return 1;
  // Low byte first: 02 01 00 00 gives 258. The top byte is widened to unsigned before its shift,
  // since 0x80 or more would overflow a signed int.
  const uint32_t count = static_cast<uint32_t>(bytes[8] | bytes[9] << 8 | bytes[10] << 16) |
                         static_cast<uint32_t>(bytes[11]) << 24;
  // Computed in 64 bits so that a huge count cannot wrap to a small limit. This is only an upper
  // bound; shorter records go on to ReadOldComponentRecord.
  const uint64_t most = EXCOMPONENT_OLD_HEAD_SIZE + static_cast<uint64_t>(EXCOMPONENT_FILE_SIZE) * count;
  if (header->length > most) return 1;
  ExComponentRecord record;
  if (!ReadOldComponentRecord(bytes, header->length, &record)) return 1;
  // The key can change here: with file id 9 and component id 5, entry 9 is deleted and the record
  // is written under 5. With component id 0 it goes back under 9. ComponentKey likewise prefers
  // the component id.
  const uint32_t oldKey = record.xfer.fileId;
  List_Delete(g_convertSlot, oldKey);
  PutComponentRecord(g_convertSlot, record.componentId != 0 ? record.componentId : oldKey, record);
  return 1;
}
