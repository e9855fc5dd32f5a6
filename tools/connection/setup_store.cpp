// The connection set-up store: the "$Connectivity" tree of organizer items,
// the records stored in them (the tool's packed frame, then the driver's
// part), names, marks, the current location and the default device.
#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "access_internal.h"
#include "link_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/packing.h"
#include "qelwire.h"

namespace qellink {

namespace {

// Further organizer messages, used through Org by the set-up store alone. Mind the argument order:
// INSERT_CHILD takes the parent first and then the item, RESOLVE_CONFLICT takes the item first and
// then the parent.
enum : uint16_t {
  MSG_ORG_INSERT_CHILD = 4,
  MSG_ORG_DELETE = 11,
  MSG_ORG_SET_TYPE_CALLBACK = 13,
  MSG_ORG_SET_NAME = 19,
  MSG_ORG_SET_TYPE_TEXT = 32,
  MSG_ORG_ADD_TO_SESSION_ROOT = 50,
  MSG_ORG_RESOLVE_CONFLICT = 63,
};

// The FLAGS_ values are given to the organizer when an item is created. The two MARK_ values are
// something else: they go into the data word of a location item that already exists, and
// MARK_OTHER_LOCATION is also set as the default for the whole kind.
enum : uint32_t {
  FLAGS_CONNECTIVITY = 0x0201010D,
  FLAGS_DEVICES = 0x0201011D,
  FLAGS_LOCALITIES = 0x0201010D,
  FLAGS_ACCESS = 0x0201030D,
  FLAGS_ACCESS_VIEW = 0x0201010D,
  FLAGS_DEVICE = 0x02000008,
  FLAGS_LOCATION = 0x02410111,
  FLAGS_CONNECTION = 0x02000000,
  MARK_CURRENT_LOCATION = 0x01018C68,
  MARK_OTHER_LOCATION = 0x01018C69,
};

// Record and form IDs in packed form: top byte, next byte, low 16 bits. 0x14020004 is 20-2-4.
// Where the top byte is 0 the comment gives two parts, so 0x00296C05 is 41-27653 (0x29 is 41,
// 0x6C05 is 27653).
enum : uint32_t {
  GID_CONN_TEXT_1007 = 0x1400000A,   // 20-0-10
  GID_CONN_NETWORK_ID = 0x14000013,  // 20-0-19
  GID_CONN_SPEED_INDEX = 0x14000011, // 20-0-17
  GID_CONN_1002 = 0x14000016,        // 20-0-22
  GID_CONN_1003 = 0x14000017,        // 20-0-23
  GID_CONN_1005 = 0x14000018,        // 20-0-24
  GID_CONN_TEXT_1004 = 0x14020000,   // 20-2-0
  GID_CONN_TEXT_1006 = 0x14020004,   // 20-2-4
  GID_CONVERSION_FLAGS = 0x1400008E, // 20-0-142
  GID_FORM_DETECT_1 = 0x00296C05,    // 41-27653
  GID_FORM_DETECT_2 = 0x002015C6,    // 32-5574
  GID_FORM_CONVERTED = 0x0029700E,   // 41-28686
  GID_FORM_NO_DEVICE = 0x002015F4,   // 32-5620
  GID_FORM_MANY_TYPES = 0x00201816,  // 32-6166
};

// Each row ties a field number to the type and offset of a member, and the all-zero row ends the
// table. The template count includes that last row: six fields and the end make 7, so a new field
// needs a higher count. The record's item member has no row, which is why it is not stored and has
// to be set after loading.
const HeapFieldTableOf<7> kLocationTable = {
    sizeof(DiceLocationRecord),
    {{1, HEAP_FIELD_U16, offsetof(DiceLocationRecord, passes), 0},
     {6, HEAP_FIELD_S16, offsetof(DiceLocationRecord, value6), 0},
     {7, HEAP_FIELD_S16, offsetof(DiceLocationRecord, value7), 0},
     {8, HEAP_FIELD_S16, offsetof(DiceLocationRecord, value8), 0},
     {9, HEAP_FIELD_STRING, offsetof(DiceLocationRecord, text9), 0},
     {10, HEAP_FIELD_STRING, offsetof(DiceLocationRecord, text10), 0},
     {0, 0, 0, 0}}};
// The driver's data and the stored driver bytes have no row here. They are written behind the
// frame by Collapse, and HeapDestroyStruct does not know them, so FreeConnection must release them
// separately.
const HeapFieldTableOf<6> kConnectionTable = {
    sizeof(DiceConnectionRecord),
    {{1, HEAP_FIELD_STRING, offsetof(DiceConnectionRecord, name), 0},
     {2, HEAP_FIELD_U16, offsetof(DiceConnectionRecord, deviceType), 0},
     {3, HEAP_FIELD_STRING, offsetof(DiceConnectionRecord, deviceName), 0},
     {4, HEAP_FIELD_U16, offsetof(DiceConnectionRecord, tries), 0},
     {5, HEAP_FIELD_STRING, offsetof(DiceConnectionRecord, comment), 0},
     {0, 0, 0, 0}}};
// Like the connection table, this covers the tool's own fields alone; the driver's part of a
// device is handled apart from it.
const HeapFieldTableOf<3> kDeviceTable = {sizeof(DiceDeviceRecord),
                                          {{1, HEAP_FIELD_U16, offsetof(DiceDeviceRecord, deviceType), 0},
                                           {2, HEAP_FIELD_STRING, offsetof(DiceDeviceRecord, name), 0},
                                           {0, 0, 0, 0}}};

// The copy is made before the old string is freed, so text may point into the field's present
// value. Null is stored as an empty string.
void SetText(char** field, const char* text) {
  char* copy = NewText(text != nullptr ? text : "");
  Mem_Free2(*field);
  *field = copy;
}

// Names compare without regard to case, and a null name matches nothing, not even another null.
bool SameName(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

// The item's data: the tool's frame expanded into a new record; *rest and
// *restLength the bytes behind it (within the same block, *block).
void* Expand(OrgItem item, const HeapFieldTable* table, uint8_t** block, const uint8_t** rest, uint32_t* restLength) {
  *block = nullptr;
  // Until the very end *block stays null, so after a failure the caller has nothing to free.
  if (item == nullptr) return nullptr;
  uint32_t length = 0;
  uint8_t* data = OrgReadData(item, &length);
  if (data == nullptr) return nullptr;
  uint32_t consumed = 0;
  // HeapExpandData is not told how long the data is, so the frame is checked against the length
  // first and the consumed count afterwards. With 40 bytes of data and a frame of 28, the driver's
  // part starts at byte 28 and is 12 bytes long.
  void* record = DiceFrameFits(data, length) ? HeapExpandData(data, nullptr, table, &consumed) : nullptr;
  if (record == nullptr || consumed > length) {
    // A record whose frame claims more than the stored bytes is thrown away: first its strings,
    // then the record itself, then the raw data.
    if (record != nullptr) {
      HeapDestroyStruct(record, table);
      Mem_Free2(record);
    }
    Mem_Free2(data);
    return nullptr;
  }
  *block = data;
  *rest = data + consumed;
  *restLength = length - consumed;
  // The caller now owns two blocks, the record and the raw data. As *rest points into the raw
  // data, that block may be freed only after the driver's part has been read.
  return record;
}

// The driver's part behind the frame: read by the driver when it can;
// otherwise kept as stored, so writing the record back does not lose it.
void ReadDriverPart(uint16_t type, uint32_t command, const uint8_t* rest, uint32_t restLength, void** driverData,
                    void** stored, uint32_t* storedLength, const char* defaultName) {
  // The same command serves reading and writing: the last argument of DevCmd is 0 here and 1 in
  // Collapse.
  DiceDataIo io = {};
  io.bytes = rest;
  io.available = restLength;
  io.defaultName = defaultName;
  // Success needs both a nonzero answer and a data block. A driver that is absent or refuses
  // leaves the bytes to the branch below.
  if (restLength != 0 && DevCmd(type, command, reinterpret_cast<QelWord>(&io), 0) != 0 && io.data != nullptr) {
    *driverData = io.data;
    return;
  }
  // A copy is needed because rest points into the block that the caller frees right after this
  // call. With no bytes behind the frame both outputs keep the values they had.
  if (restLength != 0) {
    *stored = Mem_StdAlloc2(restLength, MEM_REQUIRED);
    memcpy(*stored, rest, restLength);
    *storedLength = restLength;
  }
}

// The tool's frame and the driver's part in one new block; null when it
// cannot be made.
uint8_t* Collapse(const void* record, const HeapFieldTable* table, uint16_t type, uint32_t command, void* driverData,
                  const void* stored, uint32_t storedLength, uint32_t* length) {
  uint32_t n = 0;
  auto* block = static_cast<uint8_t*>(HeapCollapseData(record, table, &n));
  if (block == nullptr) return nullptr;
  // Live driver data takes precedence over stored bytes; the stored ones are used only when the
  // driver did not read them at load time.
  if (driverData != nullptr) {
    // The driver appends to the tool's frame: the offset it starts from is the frame's length, and
    // it moves that offset to the new end.
    DiceDataIo io = {};
    io.buffer = block;
    io.offset = n;
    io.data = driverData;
    // Buffer and length are taken back from io, because the driver may have had to move the block
    // to make room.
    if (DevCmd(type, command, reinterpret_cast<QelWord>(&io), 1) != 0 && io.buffer != nullptr) {
      block = static_cast<uint8_t*>(io.buffer);
      n = io.offset;
    } else if (io.buffer == nullptr) {
      return nullptr;  // the driver failed and freed the buffer
    }
  } else if (stored != nullptr && storedLength != 0) {
    // If the block cannot grow, the old one is still owned here and has to be freed. Otherwise a
    // frame of 28 bytes and 12 stored bytes become a block of 40, with the stored bytes copied to
    // offset 28.
    void* grown = Mem_StdReAlloc2(block, n + storedLength, 0);
    if (grown == nullptr) {
      Mem_Free2(block);
      return nullptr;
    }
    block = static_cast<uint8_t*>(grown);
    memcpy(block + n, stored, storedLength);
    n += storedLength;
  }
  *length = n;
  return block;
}

// Frees the strings named in the table and then the record. Anything outside the table must have
// been released before, since the pointers to it go with the record.
void DestroyRecord(void* record, const HeapFieldTable* table) {
  if (record == nullptr) return;
  HeapDestroyStruct(record, table);
  Mem_Free2(record);
}

// When the block cannot be built, the item keeps its old data and the result is false, so callers
// flush or insert only after a real write. The device type in the record chooses the driver that
// writes the second part.
bool WriteConnectionData(OrgItem item, const DiceConnectionRecord* r) {
  uint32_t n = 0;
  uint8_t* block = Collapse(r, kConnectionTable.table(), r->deviceType, DEVCMD_CONNECTION_DATA_IO, r->driverData,
                            r->storedDriverPart, r->storedDriverLength, &n);
  if (block == nullptr) return false;
  OrgWriteData(item, block, n);
  Mem_Free2(block);
  return true;
}

// The counterpart for devices, with the device table and the device command; the result has the
// same meaning as for connections.
bool WriteDeviceData(OrgItem item, const DiceDeviceRecord* r) {
  uint32_t n = 0;
  uint8_t* block = Collapse(r, kDeviceTable.table(), r->deviceType, DEVCMD_DEVICE_DATA_IO, r->driverData,
                            r->storedDriverPart, r->storedDriverLength, &n);
  if (block == nullptr) return false;
  OrgWriteData(item, block, n);
  Mem_Free2(block);
  return true;
}

// Asks the member for another name when the parent has an entry of this
// one: true when the item may go in (its name may have changed).
bool ResolveConflict(OrgItem item, OrgItem parent, const char* name) {
  // Without a name clash nothing is asked. After a true result the caller should read the name
  // from the item again, as AddConnection does, since the one passed in may be out of date.
  if (FindEntry(parent, name) == nullptr) return true;
  return Org(MSG_ORG_RESOLVE_CONFLICT, {reinterpret_cast<QelWord>(item), reinterpret_cast<QelWord>(parent)}) != 0;
}

void Insert(OrgItem parent, OrgItem item) {
  Org(MSG_ORG_INSERT_CHILD, {reinterpret_cast<QelWord>(parent), reinterpret_cast<QelWord>(item)});
}

// Accepts null, so the result of a lookup can be passed straight in.
void Delete(OrgItem item) {
  if (item != nullptr) Org(MSG_ORG_DELETE, {reinterpret_cast<QelWord>(item)});
}

// Every connection of the set-up (directly under Localities or in a
// location); each is loaded, handed to fn and written back when fn says it
// changed it.
void ForEachConnection(const std::function<bool(DiceConnectionRecord*)>& fn) {
  // The items are collected before the first one is visited, so the records that fn loads and
  // writes cannot disturb the walk through the siblings.
  std::vector<OrgItem> items;
  for (OrgItem e = OrgNthChild(g.localities, 0); e != nullptr; e = OrgNext(e)) {
    if (OrgKind(e) == ORG_KIND_CONNECTION) items.push_back(e);
    // Only locations are searched one level further down; other kinds of entry are not opened.
    if (OrgKind(e) != ORG_KIND_LOCALITY) continue;
    for (OrgItem c = OrgNthChild(e, 0); c != nullptr; c = OrgNext(c)) {
      if (OrgKind(c) == ORG_KIND_CONNECTION) items.push_back(c);
    }
  }
  for (OrgItem item : items) {
    DiceConnectionRecord* r = LoadConnection(item);
    // An item whose record cannot be read is passed over and keeps its data.
    if (r == nullptr) continue;
    const bool changed = fn(r);
    FreeConnection(r, changed);
  }
}

// The type is kept in the stored record and not on the item, so each device has to be loaded to
// learn it. The first match in folder order wins; null means there is no device of this type.
OrgItem FirstDeviceOfType(uint16_t type) {
  for (OrgItem d = OrgNthChild(g.devices, 0); d != nullptr; d = OrgNext(d)) {
    DiceDeviceRecord* r = LoadDevice(d);
    const bool match = r != nullptr && r->deviceType == type;
    FreeDevice(r, false);
    if (match) return d;
  }
  return nullptr;
}

// Writes a u32 record in the machine's byte order.
void PutU32(uint32_t gid, uint32_t value) {
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
  uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 24)};
  DB_Put(gid, b, 4);
}

// The result is a position counted from 1, so 0 is free to mean "not in the list". Only exact
// speeds match: 300 gives 1, 9600 gives 5, 57600 gives 10 and 12000 gives 0. New speeds belong at
// the end, or the numbers after them shift.
uint32_t SpeedIndex(uint32_t bps) {
  static const uint32_t kSpeeds[] = {300, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600};
  for (uint32_t i = 0; i < sizeof kSpeeds / sizeof kSpeeds[0]; ++i) {
    if (kSpeeds[i] == bps) return i + 1;
  }
  return 0;
}

// The database records that describe the current connection for other
// components; a field nobody answers leaves its record as it was.
void WriteConnectionRecords(DiceConnectionRecord* c) {
  char text[512];
  uint32_t number = 0;
  // True only when a callback supplied the field; each database write below depends on it.
  auto field = [&](uint32_t id, void* buffer, uint32_t size) {
    return RunFieldCallbacks(DICE_FIELD_GET_CONNECTION, c, id, buffer, size) == DICE_RC_OK;
  };
  // The buffer is cleared and one byte less than its size is offered, so the text is terminated
  // even if a callback fills the whole space. The lengths stored below count that terminator.
  memset(text, 0, sizeof text);
  if (field(1007, text, sizeof text - 1)) DB_Put(GID_CONN_TEXT_1007, text, static_cast<uint32_t>(strlen(text)) + 1);
  const auto* network = reinterpret_cast<const char*>(DevCmd(c->deviceType, DEVCMD_GET_NETWORK,
                                                             reinterpret_cast<QelWord>(c->driverData)));
  if (network != nullptr) {
    uint32_t rc = 0;
    const QelWord id = ToolSendMsg(TOOL_CLASS_MSG, SVC_SCRIPT, 7, &rc, 1, network);
    // If no script service is there to answer, the returned word means nothing and the old network
    // record stays.
    if (rc != TOOL_RC_NOHANDLER) PutU32(GID_CONN_NETWORK_ID, static_cast<uint32_t>(id));
  }
  if (field(1001, &number, sizeof number)) PutU32(GID_CONN_SPEED_INDEX, SpeedIndex(number));
  const std::pair<uint32_t, uint32_t> numbers[] = {{1002, GID_CONN_1002}, {1003, GID_CONN_1003}, {1005, GID_CONN_1005}};
  for (const auto& [id, gid] : numbers) {
    // Reset for each field, so that a value left by the previous one cannot end up in this one's
    // record.
    number = 0;
    if (field(id, &number, sizeof number)) PutU32(gid, number);
  }
  const std::pair<uint32_t, uint32_t> texts[] = {{1004, GID_CONN_TEXT_1004}, {1006, GID_CONN_TEXT_1006}};
  for (const auto& [id, gid] : texts) {
    memset(text, 0, sizeof text);
    if (field(id, text, sizeof text - 1)) DB_Put(gid, text, static_cast<uint32_t>(strlen(text)) + 1);
  }
}

// A location's mark is one of two fixed values, while a connection's mark comes from its driver,
// so its record must be loaded to find the device type. Entries of other kinds, and connections
// that cannot be read, keep their mark.
void MarkEntry(OrgItem entry, bool current) {
  if (OrgKind(entry) == ORG_KIND_LOCALITY) {
    OrgSetData0(entry, current ? MARK_CURRENT_LOCATION : MARK_OTHER_LOCATION);
  } else if (OrgKind(entry) == ORG_KIND_CONNECTION) {
    DiceConnectionRecord* r = LoadConnection(entry);
    if (r == nullptr) return;
    OrgSetData0(entry, DevCmd(r->deviceType, DEVCMD_CONNECTION_STAMP, current ? 1 : 0));
    FreeConnection(r);
  }
}

// The first free name of base: Localities is checked first, then the other
// folders in the order given, starting over from the first of those after
// any folder that changed the name; the counter is carried along.
std::string FreeName(const std::string& base, uint32_t counter, OrgItem first, const std::vector<OrgItem>& rest) {
  std::string name = base;
  auto check = [&](OrgItem folder) {
    bool changed = false;
    // Starting from the number of entries skips suffixes that are probably in use. With a counter
    // of 1 and 4 entries, a taken base name is followed by the suffix 5. The counter never goes
    // back, so a suffix is not tried twice.
    counter = std::max(counter, OrgCountChildren(folder));
    while (FindEntry(folder, name.c_str()) != nullptr) {
      ++counter;
      char text[300];
      // The suffix is always added to the base and not to the last attempt, which gives "X 5" and
      // then "X 6" rather than "X 5 6".
      snprintf(text, sizeof text, "%s %lu", base.c_str(), static_cast<unsigned long>(counter));
      name = text;
      changed = true;
    }
    return changed;
  };
  check(first);
  // A name changed for a later folder has not been compared with the earlier ones, hence the
  // return to index 0. The loop ends after one full pass without a change.
  for (size_t i = 0; i < rest.size();) i = check(rest[i]) ? 0 : i + 1;
  return name;
}

}  // namespace

// ---- tree -------------------------------------------------------------------------

void SetUpTree() {
  // The item callbacks of the five kinds; the per-kind value of locations
  // is their mark.
  SetKindCallbacks();
  Org(MSG_ORG_SET_TYPE_TEXT, {ORG_KIND_LOCALITY, MARK_OTHER_LOCATION});
  g.connectivity = OrgFindPath(nullptr, "$Connectivity");
  // The tree is built only when the lookup finds none, so existing devices and locations are kept.
  if (g.connectivity == nullptr) {
    OrgItem root = OrgNewItem(ORG_KIND_FOLDER, FLAGS_CONNECTIVITY, "Connectivity");
    // The globals are set only if the root was accepted; otherwise connectivity, devices and
    // localities stay null. The organizer wrappers accept a null parent, so walks over those
    // folders then simply find nothing.
    if (root != nullptr && Org(MSG_ORG_ADD_TO_SESSION_ROOT, {reinterpret_cast<QelWord>(root)}) != 0) {
      Insert(root, OrgNewItem(ORG_KIND_DEVICES, FLAGS_DEVICES, "Devices"));
      Insert(root, OrgNewItem(ORG_KIND_LOCALITIES, FLAGS_LOCALITIES, "Localities"));
      g.connectivity = root;
    }
  }
  // Both folders are looked up by path whether the tree was found or has just been made, so the
  // two cases end in the same state.
  g.devices = g.connectivity != nullptr ? OrgFindPath(g.connectivity, "Devices") : nullptr;
  g.localities = g.connectivity != nullptr ? OrgFindPath(g.connectivity, "Localities") : nullptr;
  // The access-number search's folders (the fallback dial keeps its
  // temporary location in "Access").
  if (g.connectivity != nullptr) {
    g.access = OrgFindPath(g.connectivity, "Access");
    if (g.access == nullptr) {
      g.access = OrgNewItem(ORG_KIND_FOLDER, FLAGS_ACCESS, "Access");
      Insert(g.connectivity, g.access);
    }
    // This folder only has to exist; unlike Access it is not remembered in g here.
    if (OrgFindPath(g.connectivity, "AccessView") == nullptr) {
      Insert(g.connectivity, OrgNewItem(ORG_KIND_FOLDER, FLAGS_ACCESS_VIEW, "AccessView"));
    }
  }
}

// Sets the callback of the five set-up kinds to 0, the reverse of SetKindCallbacks in SetUpTree.
void RemoveKindCallbacks() {
  for (uint16_t kind : {ORG_KIND_DEVICES, ORG_KIND_LOCALITIES, ORG_KIND_DEVICE, ORG_KIND_CONNECTION, ORG_KIND_LOCALITY}) {
    Org(MSG_ORG_SET_TYPE_CALLBACK, {kind, 0});
  }
}

// ---- records --------------------------------------------------------------------

DiceLocationRecord* LoadLocation(OrgItem item) {
  uint8_t* block = nullptr;
  const uint8_t* rest = nullptr;
  uint32_t restLength = 0;
  auto* r = static_cast<DiceLocationRecord*>(Expand(item, kLocationTable.table(), &block, &rest, &restLength));
  if (r == nullptr) return nullptr;
  // The item is not part of the stored data; FreeLocation needs it to know where to write the
  // record back.
  r->item = item;
  // Locations have no driver part, so the raw data can go at once.
  Mem_Free2(block);
  return r;
}

// Writing back is optional, freeing is not: the record is gone after this call even if the block
// could not be built. A record without an item has nowhere to be written and is just freed.
void FreeLocation(DiceLocationRecord* r, bool writeBack) {
  if (r == nullptr) return;
  if (writeBack && r->item != nullptr) {
    uint32_t n = 0;
    if (void* block = HeapCollapseData(r, kLocationTable.table(), &n)) {
      OrgWriteData(r->item, block, n);
      OrgFlush(g.localities);
      Mem_Free2(block);
    }
  }
  DestroyRecord(r, kLocationTable.table());
}

// Returns a record the caller owns and must give back through FreeConnection, which also releases
// the driver's data. Null means that the item is null or its data cannot be read.
DiceConnectionRecord* LoadConnection(OrgItem item) {
  uint8_t* block = nullptr;
  const uint8_t* rest = nullptr;
  uint32_t restLength = 0;
  auto* r = static_cast<DiceConnectionRecord*>(Expand(item, kConnectionTable.table(), &block, &rest, &restLength));
  if (r == nullptr) return nullptr;
  // Name and comment are never null after loading, so later code can use them unchecked. The
  // device name gets no such treatment and may be null.
  if (r->name == nullptr) r->name = NewText("");
  if (r->comment == nullptr) r->comment = NewText("");
  // Must come before the raw block is freed, because rest points into it.
  ReadDriverPart(r->deviceType, DEVCMD_CONNECTION_DATA_IO, rest, restLength, &r->driverData, &r->storedDriverPart,
                 &r->storedDriverLength, nullptr);
  r->item = item;
  Mem_Free2(block);
  return r;
}

// The order matters: the write needs the driver's data, so that is released only afterwards, and
// by the driver that the record's type names.
void FreeConnection(DiceConnectionRecord* r, bool writeBack) {
  if (r == nullptr) return;
  if (writeBack && r->item != nullptr && r->name != nullptr) {
    if (WriteConnectionData(r->item, r)) OrgFlush(g.localities);
  }
  if (r->driverData != nullptr) DevCmd(r->deviceType, DEVCMD_FREE_CONNECTION_DATA, reinterpret_cast<QelWord>(r->driverData));
  r->driverData = nullptr;
  Mem_Free2(r->storedDriverPart);
  DestroyRecord(r, kConnectionTable.table());
}

// Works as LoadConnection does, with FreeDevice as its counterpart.
DiceDeviceRecord* LoadDevice(OrgItem item) {
  uint8_t* block = nullptr;
  const uint8_t* rest = nullptr;
  uint32_t restLength = 0;
  auto* r = static_cast<DiceDeviceRecord*>(Expand(item, kDeviceTable.table(), &block, &rest, &restLength));
  if (r == nullptr) return nullptr;
  if (r->name == nullptr) r->name = NewText("");
  // The record's name goes to the driver as a default, which is why a missing name is replaced by
  // an empty string first.
  ReadDriverPart(r->deviceType, DEVCMD_DEVICE_DATA_IO, rest, restLength, &r->driverData, &r->storedDriverPart,
                 &r->storedDriverLength, r->name);
  r->item = item;
  Mem_Free2(block);
  return r;
}

// Save and release follow the same order as for connections, but the conditions for writing are
// stricter.
void FreeDevice(DiceDeviceRecord* r, bool writeBack) {
  if (r == nullptr) return;
  // Only a record with a name and driver data is written; any record is
  // freed, with its driver data.
  if (writeBack && r->item != nullptr && r->name != nullptr && r->name[0] != 0 && r->driverData != nullptr) {
    if (WriteDeviceData(r->item, r)) OrgFlush(g.devices);
  }
  if (r->driverData != nullptr) DevCmd(r->deviceType, DEVCMD_FREE_DEVICE_DATA, reinterpret_cast<QelWord>(r->driverData));
  r->driverData = nullptr;
  Mem_Free2(r->storedDriverPart);
  DestroyRecord(r, kDeviceTable.table());
}

// Stores the record as a new item and returns 1, or 0 on failure. A device of the same name is
// replaced, not kept beside the new one. The record stays with the caller in both cases.
uint32_t SaveDevice(DiceDeviceRecord* r) {
  if (r == nullptr || g.devices == nullptr) return 0;
  // The name is cleaned before the lookup, so that the comparison uses the form in which names are
  // stored.
  SetText(&r->name, SafeName(r->name).c_str());
  Delete(FindDevice(r->name));
  OrgItem item = OrgNewItem(ORG_KIND_DEVICE, FLAGS_DEVICE, r->name);
  if (item == nullptr) return 0;
  // The item is filled before it is inserted, so the folder never shows a device without data; an
  // item that could not be filled is deleted again.
  if (!WriteDeviceData(item, r)) {
    Delete(item);
    return 0;
  }
  Insert(g.devices, item);
  // The driver supplies the mark, with 0 for a device that is not the default.
  OrgSetData0(item, DevCmd(r->deviceType, DEVCMD_DEVICE_STAMP, 0));
  r->item = item;
  return 1;
}

// Puts a new connection into the given location, or directly under Localities when parent is null.
// Null is returned on any failure, after the half-made item has been deleted. The record is not
// freed; on success it is tied to the new item, so a later FreeConnection can write to it.
OrgItem AddConnection(OrgItem parent, DiceConnectionRecord* r) {
  if (parent == nullptr) parent = g.localities;
  if (parent == nullptr || r == nullptr) return nullptr;
  SetText(&r->name, SafeName(r->name).c_str());
  OrgItem item = OrgNewItem(ORG_KIND_CONNECTION, FLAGS_CONNECTION, r->name);
  if (item == nullptr) return nullptr;
  if (!ResolveConflict(item, parent, r->name)) {
    Delete(item);
    return nullptr;
  }
  // The member may have chosen another name during the conflict question, so it is read back from
  // the item. This has to happen before the data is written, or the stored name would differ from
  // the item's.
  SetText(&r->name, OrgName(item).c_str());
  if (!WriteConnectionData(item, r)) {
    Delete(item);
    return nullptr;
  }
  Insert(parent, item);
  OrgSetData0(item, DevCmd(r->deviceType, DEVCMD_CONNECTION_STAMP, 0));
  r->item = item;
  return item;
}

// The new location is empty and gets no mark of its own here; it starts with the one set for its
// kind in SetUpTree.
OrgItem AddLocation(const char* name, OrgItem parent) {
  if (parent == nullptr) parent = g.localities;
  if (parent == nullptr) return nullptr;
  const std::string safe = SafeName(name);
  OrgItem item = OrgNewItem(ORG_KIND_LOCALITY, FLAGS_LOCATION, safe.c_str());
  if (item == nullptr) return nullptr;
  if (!ResolveConflict(item, parent, safe.c_str())) {
    Delete(item);
    return nullptr;
  }
  // The record lives on the stack and its strings are null, so only the collapsed block needs
  // freeing. A new location starts with 5 passes.
  DiceLocationRecord record = {};
  record.passes = 5;
  uint32_t n = 0;
  void* block = HeapCollapseData(&record, kLocationTable.table(), &n);
  if (block == nullptr) {
    Delete(item);
    return nullptr;
  }
  OrgWriteData(item, block, n);
  Mem_Free2(block);
  Insert(parent, item);
  return item;
}

// ---- names -----------------------------------------------------------------------

std::string SafeName(const char* name) {
  std::string s = name != nullptr ? name : "";
  // These three characters are replaced only at the front: "#1" becomes "~1", but "A#1" stays.
  // Backslashes are replaced everywhere, so "a\b" becomes "a~b".
  if (!s.empty() && (s[0] == '#' || s[0] == '$' || s[0] == '%')) s[0] = '~';
  for (char& c : s) {
    if (c == '\\') c = '~';
  }
  // A name must show at least one visible character. Null and "" give "~", and two spaces give "~
  // ". Cleaning a cleaned name changes nothing, so it does no harm to call this twice.
  if (s.find_first_not_of(" \t") == std::string::npos) {
    if (s.empty()) s = "~";
    else s[0] = '~';
  }
  return s;
}

// Unlike DefaultConnectionName, this compares with the entries directly under Localities alone.
std::string DefaultLocationName() {
  const std::string home = Text(9042);
  if (FindEntry(g.localities, home.c_str()) == nullptr) return home;
  // "Home" is taken: "Location" and the first free number from the count.
  std::string name = home;
  uint32_t counter = OrgCountChildren(g.localities);
  const std::string base = Text(9038);
  // The name is still "Home" at the start, so the body runs at least once. With three entries,
  // "Home" among them, the first attempt is "Location 4" and the next "Location 5".
  while (FindEntry(g.localities, name.c_str()) != nullptr) {
    ++counter;
    name = base + " " + std::to_string(counter);
  }
  return name;
}

std::string DefaultConnectionName() {
  // Localities, then every entry beneath it from the last to the first.
  std::vector<OrgItem> entries;
  // Inserting at the front is what reverses the order.
  for (OrgItem e = OrgNthChild(g.localities, 0); e != nullptr; e = OrgNext(e)) entries.insert(entries.begin(), e);
  // If Localities holds just one entry and it already has the base name, the result is "Number
  // (Connection) 2".
  return FreeName(Text(9039), 1, g.localities, entries);
}

// Searches direct children only and returns the first match. The name is compared as given, so a
// caller with raw input should pass it through SafeName first.
OrgItem FindEntry(OrgItem parent, const char* name) {
  if (parent == nullptr || name == nullptr) return nullptr;
  for (OrgItem e = OrgNthChild(parent, 0); e != nullptr; e = OrgNext(e)) {
    if (SameName(OrgName(e).c_str(), name)) return e;
  }
  return nullptr;
}

// Connections can also lie directly under Localities; if the entry found is one of those, the
// result is null and not a location.
OrgItem FindLocation(const char* name) {
  if (name == nullptr) return nullptr;
  OrgItem e = FindEntry(g.localities, SafeName(name).c_str());
  return OrgKind(e) == ORG_KIND_LOCALITY ? e : nullptr;
}

// Takes the name as stored, without cleaning it.
OrgItem FindDevice(const char* name) { return FindEntry(g.devices, name); }

// Tells whether a pointer still belongs to the set-up. The item is only compared and never handed
// to the organizer, so a pointer to a deleted item can be tested too. The folders themselves do
// not count as members.
bool InSetUp(OrgItem item) {
  if (item == nullptr) return false;
  for (OrgItem folder : {g.devices, g.localities, g.access}) {
    for (OrgItem e = OrgNthChild(folder, 0); e != nullptr; e = OrgNext(e)) {
      if (e == item) return true;
      // Devices have nothing below them, and in the other two folders only locations are searched
      // further.
      if (folder == g.devices || OrgKind(e) != ORG_KIND_LOCALITY) continue;
      for (OrgItem c = OrgNthChild(e, 0); c != nullptr; c = OrgNext(c)) {
        if (c == item) return true;
      }
    }
  }
  return false;
}

// Type 0 counts all entries without opening them, so unreadable ones are included. For any other
// type each record is loaded, and those that cannot be read do not count.
uint32_t CountDevices(uint16_t type) {
  if (type == 0) return OrgCountChildren(g.devices);
  uint32_t n = 0;
  for (OrgItem d = OrgNthChild(g.devices, 0); d != nullptr; d = OrgNext(d)) {
    DiceDeviceRecord* r = LoadDevice(d);
    if (r != nullptr && r->deviceType == type) ++n;
    FreeDevice(r, false);
  }
  return n;
}

// Returns 1 once the rename has been sent, 0 for a null item or name. What has to follow depends
// on the kind: connections and devices carry the name in their record as well, and connections
// refer to their device by name.
uint32_t RenameItem(OrgItem item, const char* name) {
  if (item == nullptr || name == nullptr) return 0;
  const std::string safe = SafeName(name);
  const uint16_t kind = OrgKind(item);
  // Read before the rename, because the connections still hold the old device name and are found
  // by it.
  const std::string old = OrgName(item);
  Org(MSG_ORG_SET_NAME, {reinterpret_cast<QelWord>(item), reinterpret_cast<QelWord>(safe.c_str())});
  // The stored record carries the name too.
  if (kind == ORG_KIND_CONNECTION) {
    if (DiceConnectionRecord* r = LoadConnection(item)) {
      SetText(&r->name, safe.c_str());
      FreeConnection(r);
    }
  } else if (kind == ORG_KIND_DEVICE) {
    if (DiceDeviceRecord* r = LoadDevice(item)) {
      SetText(&r->name, safe.c_str());
      FreeDevice(r);
    }
    // Runs even if the device's own record could not be loaded, as it needs nothing but the two
    // names.
    RenameDeviceInConnections(old.c_str(), safe.c_str());
  }
  return 1;
}

// ---- current location and default device ----------------------------------------

int32_t CurrentLocationPosition() {
  char name[256] = {};
  // The database keeps a name and not a position, so the position is worked out afresh on each
  // call. No record, or no entry of that name, gives -1.
  if (DB_GetStringSized(GID_DICE_CURRENT_LOCATION, name, sizeof name) == nullptr) return -1;
  return OrgPosition(FindEntry(g.localities, name));
}

OrgItem CurrentLocationItem() {
  const int32_t pos = CurrentLocationPosition();
  return pos >= 0 ? OrgNthChild(g.localities, pos) : nullptr;
}

// Moves the current mark, remembers the choice by name and publishes the connection's details. A
// position that does not exist changes nothing at all.
void MakeCurrent(int32_t position) {
  OrgItem chosen = OrgNthChild(g.localities, position);
  if (chosen == nullptr) return;
  // All marks are cleared before the new one is set, so two entries cannot both appear as current.
  for (OrgItem e = OrgNthChild(g.localities, 0); e != nullptr; e = OrgNext(e)) MarkEntry(e, false);
  MarkEntry(chosen, true);
  const std::string name = OrgName(chosen);
  DB_Put(GID_DICE_CURRENT_LOCATION, name.c_str(), static_cast<uint32_t>(name.size()) + 1);
  // A location is described by its first connection, an entry that is itself a connection by its
  // own record. In an empty location there is nothing to load, and the published records stay as
  // they were.
  OrgItem connection = OrgKind(chosen) == ORG_KIND_LOCALITY ? OrgNthChild(chosen, 0) : chosen;
  if (DiceConnectionRecord* c = LoadConnection(connection)) {
    WriteConnectionRecords(c);
    FreeConnection(c, false);
  }
}

// Marks the device of this name as default and takes the mark from the others. With a null name no
// device matches: all marks are cleared, but the stored default name is left alone.
void SetDefaultDevice(const char* name) {
  for (OrgItem d = OrgNthChild(g.devices, 0); d != nullptr; d = OrgNext(d)) {
    DiceDeviceRecord* r = LoadDevice(d);
    // A device whose record cannot be read still needs a driver to supply its mark, and the modem
    // driver stands in.
    const uint16_t type = r != nullptr ? r->deviceType : uint16_t{DEVICE_TYPE_MODEM};
    FreeDevice(r, false);
    OrgSetData0(d, DevCmd(type, DEVCMD_DEVICE_STAMP, SameName(OrgName(d).c_str(), name) ? 1 : 0));
  }
  if (name != nullptr) DB_Put(GID_DICE_DEFAULT_DEVICE, name, static_cast<uint32_t>(strlen(name)) + 1);
}

// ---- devices of connections ----------------------------------------------------------

uint32_t AssignDevice(DiceConnectionRecord* c, const char* deviceName) {
  // Changes the record in memory only, apart from the mark; the caller keeps it and has to write
  // it back through FreeConnection.
  if (c == nullptr) return DICE_RC_NO_RECORD;
  DiceDeviceRecord* d = LoadDevice(FindDevice(deviceName));
  if (d == nullptr) return DICE_RC_NO_DEVICE;
  // When the connection already uses this device its driver data is left alone, and just the mark
  // below is renewed.
  if (!SameName(c->deviceName, d->name)) {
    SetText(&c->deviceName, d->name);
    if (d->deviceType == c->deviceType) {
      // Within one type the driver combines the device's data with the connection's present data,
      // and the block it returns takes the place of the old pointer.
      c->driverData = reinterpret_cast<void*>(DevCmd(c->deviceType, DEVCMD_COPY_CONNECTION_DATA,
                                                     reinterpret_cast<QelWord>(d->driverData),
                                                     reinterpret_cast<QelWord>(c->driverData)));
    } else {
      // The old block must be freed while deviceType still names the driver that made it; the
      // assignment below would send it to the wrong one.
      if (c->driverData != nullptr) {
        DevCmd(c->deviceType, DEVCMD_FREE_CONNECTION_DATA, reinterpret_cast<QelWord>(c->driverData));
      }
      c->deviceType = d->deviceType;
      c->driverData = reinterpret_cast<void*>(
          DevCmd(c->deviceType, DEVCMD_NEW_CONNECTION_DATA, reinterpret_cast<QelWord>(d->driverData)));
      // Stored bytes of the old device's driver mean nothing to the new one.
      Mem_Free2(c->storedDriverPart);
      c->storedDriverPart = nullptr;
      c->storedDriverLength = 0;
    }
  }
  // The device is released only now, because its driver data was an input to the calls above.
  FreeDevice(d, false);
  // The mark is renewed by the driver the connection has now.
  OrgSetData0(c->item, DevCmd(c->deviceType, DEVCMD_CONNECTION_STAMP, 0));
  return DICE_RC_OK;
}

// Changes the type of a device, or with the same type lets the driver renew its data, then stores
// the result. Type 0 is refused.
void ChangeDeviceType(DiceDeviceRecord* d, uint16_t type) {
  if (d == nullptr || type == 0) return;
  OrgSetData0(d->item, DevCmd(type, DEVCMD_DEVICE_STAMP, 0));
  // Another driver's block is not handed to the new driver (it would read it
  // as its own record): the old one frees it, the new one makes a fresh one.
  if (type != d->deviceType) {
    // At this point d->deviceType is still the old type, so the block goes back to its own driver.
    if (d->driverData != nullptr) DevCmd(d->deviceType, DEVCMD_FREE_DEVICE_DATA, reinterpret_cast<QelWord>(d->driverData));
    d->driverData = reinterpret_cast<void*>(DevCmd(type, DEVCMD_COPY_DEVICE_DATA, 0, 0));
    Mem_Free2(d->storedDriverPart);
    d->storedDriverPart = nullptr;
    d->storedDriverLength = 0;
  } else {
    d->driverData = reinterpret_cast<void*>(DevCmd(type, DEVCMD_COPY_DEVICE_DATA, reinterpret_cast<QelWord>(d->driverData),
                                                   reinterpret_cast<QelWord>(d->driverData)));
  }
  // Has to be set before the write, since WriteDeviceData chooses the driver by it.
  d->deviceType = type;
  DevCmd(type, DEVCMD_SET_MODEL_PROFILE, reinterpret_cast<QelWord>(d->name), 0);
  if (d->item != nullptr && WriteDeviceData(d->item, d)) OrgFlush(g.devices);
  // CountDevices reads the stored records, so it sees the new type only after the write. A count
  // of 1 means that this is the sole device of its type, and connections of that type whose device
  // is gone can now be given this one.
  if (CountDevices(type) == 1) RepairConnections();
}

// Gives each connection whose device no longer exists the first device of the same type. If there
// is none, the connection keeps its old device name and can be repaired by a later call.
void RepairConnections() {
  ForEachConnection([](DiceConnectionRecord* c) {
    if (FindDevice(c->deviceName) != nullptr) return false;
    OrgItem first = FirstDeviceOfType(c->deviceType);
    if (first == nullptr) return false;
    SetText(&c->deviceName, OrgName(first).c_str());
    return true;
  });
}

// Replaces the name only; type and driver data remain valid because the device is the same one.
void RenameDeviceInConnections(const char* oldName, const char* newName) {
  ForEachConnection([&](DiceConnectionRecord* c) {
    if (!SameName(c->deviceName, oldName)) return false;
    SetText(&c->deviceName, newName);
    return true;
  });
}

// Points the connections of the default device's type to that device. Others are left out, as
// their driver data belongs to a different driver. Without a stored default, or if that device is
// gone, nothing happens.
void SweepToDefaultDevice() {
  char name[256] = {};
  if (DB_GetStringSized(GID_DICE_DEFAULT_DEVICE, name, sizeof name) == nullptr) return;
  DiceDeviceRecord* d = LoadDevice(FindDevice(name));
  if (d == nullptr) return;
  const uint16_t type = d->deviceType;
  // Copied, because the record is freed before the walk begins.
  const std::string deviceName = d->name;
  FreeDevice(d, false);
  ForEachConnection([&](DiceConnectionRecord* c) {
    if (c->deviceType != type || SameName(c->deviceName, deviceName.c_str())) return false;
    SetText(&c->deviceName, deviceName.c_str());
    return true;
  });
}

// ---- detection ------------------------------------------------------------------------

uint32_t DetectionCallback(uint32_t finished, uint32_t cancelled, const char* info, void* device, uint32_t size) {
  // After a cancel nothing is saved and no form is opened or closed.
  if (cancelled != 0) return 1;
  if (finished == 0) {
    // The detected block is the driver's: the new record gets a copy.
    uint16_t type = DEVICE_TYPE_MODEM;
    // The block is read as starting with a pointer to the port record, so it must be at least
    // pointer-sized. If it is smaller, or that pointer is null, the type stays modem.
    if (device != nullptr && size >= sizeof(void*)) {
      auto* port = *static_cast<QelwirePortRecord**>(device);
      if (port != nullptr) type = port->deviceType;
    }
    auto* r = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), MEM_REQUIRED));
    r->deviceType = type;
    // The name is the driver's display name if it has one, else the detected text, else an empty
    // string.
    const auto* display = reinterpret_cast<const char*>(DevCmd(type, DEVCMD_MODEL_DISPLAY_NAME, reinterpret_cast<QelWord>(info)));
    r->name = NewText(display != nullptr ? display : (info != nullptr ? info : ""));
    // The driver may return info itself, which is not ours to free; any other string is released
    // once NewText has copied it.
    if (display != nullptr && display != info) Mem_Free2(const_cast<char*>(display));
    if (device != nullptr && size != 0) {
      r->driverData = reinterpret_cast<void*>(DevCmd(type, DEVCMD_COPY_DEVICE_DATA, reinterpret_cast<QelWord>(device), 0));
    }
    // Uses r->name after saving, because SaveDevice may have cleaned it and the profile should go
    // with the stored name.
    if (SaveDevice(r) != 0) DevCmd(type, DEVCMD_SET_MODEL_PROFILE, reinterpret_cast<QelWord>(r->name), 0);
    r->item = nullptr;  // saved already
    FreeDevice(r, false);
    return 1;
  }
  // From here on detection has finished, and the number and types of the saved devices decide what
  // the member sees next.
  CloseForm(GID_FORM_DETECT_1);
  CloseForm(GID_FORM_DETECT_2);
  const uint32_t count = OrgCountChildren(g.devices);
  // A conversion record takes priority over the count: the first device, if there is one, becomes
  // the default and the conversion form opens.
  if (DB_Exists(GID_CONVERSION_FLAGS) != 0) {
    if (OrgItem first = OrgNthChild(g.devices, 0)) SetDefaultDevice(OrgName(first).c_str());
    OpenForm(GID_FORM_CONVERTED);
  } else if (count == 0) {
    if (!FormOpen(GID_FORM_NO_DEVICE)) OpenForm(GID_FORM_NO_DEVICE);
  } else if (count == 1) {
    // A single device needs no choice, so its driver's set-up starts directly with the loaded
    // record. Without driver data there is nothing to set up, and the member gets text 9005.
    DiceDeviceRecord* r = LoadDevice(OrgNthChild(g.devices, 0));
    if (r != nullptr && r->driverData != nullptr) {
      DevCmd(r->deviceType, DEVCMD_SETUP_ACTION, 1, reinterpret_cast<QelWord>(r));
    } else {
      ErrorBox("%s", Text(9005).c_str());
    }
    // The record is released without being written back here.
    FreeDevice(r, false);
  } else {
    // Type 0 means that none has been seen yet. Types 1, 1, 1 leave oneType true; 1, 1, 2 clear it
    // at the third device.
    uint16_t firstType = 0;
    bool oneType = true;
    for (OrgItem d = OrgNthChild(g.devices, 0); d != nullptr; d = OrgNext(d)) {
      DiceDeviceRecord* r = LoadDevice(d);
      const uint16_t type = r != nullptr ? r->deviceType : 0;
      FreeDevice(r, false);
      if (firstType == 0) firstType = type;
      else if (type != firstType) oneType = false;
    }
    // If the devices share one type, their driver shows its own window; a mixture gets the general
    // form, unless that is already open.
    if (oneType) DevCmd(firstType, DEVCMD_SHOW, 8, 0);
    else if (!FormOpen(GID_FORM_MANY_TYPES)) OpenForm(GID_FORM_MANY_TYPES);
  }
  return 1;
}

}  // namespace qellink
