// The access-number directory: country, area and number items under
// "$Connectivity\Access", the records kept in their data, finding them by
// the numbers in their names, and copies in "AccessView".
#include <strings.h>

#include <array>
#include <cstring>

#include "access_internal.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/packing.h"
#include "qel/trace.h"
#include "qellocale.h"

namespace qellink {

namespace {

enum : uint16_t {
  MSG_ORG_INSERT_CHILD = 4,
  MSG_ORG_SET_DATA1 = 8,
  MSG_ORG_GET_DATA1 = 9,
  MSG_ORG_FIND_CHILD = 10,
  MSG_ORG_SET_NAME = 19,
  MSG_ORG_SET_TAG = 20,
  MSG_ORG_INSERT_BEFORE = 30,
  MSG_ORG_GET_FLAGS2 = 49,
  MSG_ORG_SET_FLAGS2 = 61,
  MSG_ORG_COPY = 69,
  MSG_ORG_REFRESH_VIEWS = 77,
  MSG_ORG_APPEND_CHILD = 80,
};

enum : uint32_t {
  FLAGS_COUNTRY = 0x02400201,
  FLAGS_AREA = 0x02400001,
  FLAGS_NUMBER = 0x02000000,
  FLAGS_BOOKMARK = 0x02000108,
  FLAGS_IN_VIEW = 0x02010000,
};
enum : uint16_t { ORG_KIND_BOOKMARK = 13 };

const HeapFieldTableOf<4> kCountryTable = {
    sizeof(AccessCountryRecord),
    {{2, HEAP_FIELD_STRING, offsetof(AccessCountryRecord, name), 0},
     {1, HEAP_FIELD_U32, offsetof(AccessCountryRecord, version), 0},
     {18, HEAP_FIELD_STRING, offsetof(AccessCountryRecord, display), 0},
     {0, 0, 0, 0}}};
const HeapFieldTableOf<6> kAreaTable = {
    sizeof(AccessAreaRecord),
    {{3, HEAP_FIELD_STRING, offsetof(AccessAreaRecord, name), 0},
     {1, HEAP_FIELD_U32, offsetof(AccessAreaRecord, version), 0},
     {2, HEAP_FIELD_STRING, offsetof(AccessAreaRecord, neighbours), 0},
     {13, HEAP_FIELD_STRING, offsetof(AccessAreaRecord, country), 0},
     {18, HEAP_FIELD_STRING, offsetof(AccessAreaRecord, display), 0},
     {0, 0, 0, 0}}};
const HeapFieldTableOf<18> kNumberTable = {
    sizeof(AccessNumberRecord),
    {{1, HEAP_FIELD_U32, offsetof(AccessNumberRecord, field1), 0},
     {2, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, field2), 0},
     {3, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, areaCode), 0},
     {4, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, number), 0},
     {5, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, city), 0},
     {6, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, state), 0},
     {8, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, field8), 0},
     {9, HEAP_FIELD_U32, offsetof(AccessNumberRecord, rank), 0},
     {10, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, network), 0},
     {11, HEAP_FIELD_U16, offsetof(AccessNumberRecord, field11), 0},
     {12, HEAP_FIELD_U32, offsetof(AccessNumberRecord, dialKind), 0},
     {13, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, country), 0},
     {15, HEAP_FIELD_U32, offsetof(AccessNumberRecord, pppPort), 0},
     {14, HEAP_FIELD_U32, offsetof(AccessNumberRecord, pppFlags), 0},
     {16, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, pppAddress), 0},
     {17, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, field17), 0},
     {18, HEAP_FIELD_STRING, offsetof(AccessNumberRecord, field18), 0},
     {0, 0, 0, 0}}};

QelWord W(const void* p) { return reinterpret_cast<QelWord>(p); }

// The item's record: its frame expanded, or a new empty record when the
// item has no data or its data cannot be read (the directory is the
// host's, and the next update writes it again).
void* LoadRecord(OrgItem item, const HeapFieldTable* table, uint16_t size) {
  if (item == nullptr) return nullptr;
  uint32_t length = 0;
  uint8_t* data = OrgReadData(item, &length);
  void* record = nullptr;
  if (data != nullptr) {
    uint32_t consumed = 0;
    if (DiceFrameFits(data, length)) record = HeapExpandData(data, nullptr, table, &consumed);
    if (record != nullptr && consumed > length) {
      HeapDestroyStruct(record, table);
      Mem_Free2(record);
      record = nullptr;
    }
    if (record == nullptr) WarningMsg("Access: the data of \"%s\" cannot be read", OrgName(item).c_str());
    Mem_Free2(data);
  }
  if (record == nullptr) record = Mem_StdAlloc2(size, MEM_REQUIRED);
  return record;
}

void WriteRecord(OrgItem item, const void* record, const HeapFieldTable* table) {
  uint32_t n = 0;
  void* block = HeapCollapseData(record, table, &n);
  if (block == nullptr) return;
  OrgWriteData(item, block, n);
  Mem_Free2(block);
}

void DestroyRecord(void* record, const HeapFieldTable* table) {
  HeapDestroyStruct(record, table);
  Mem_Free2(record);
}

const char* Or(const char* text) { return text != nullptr ? text : ""; }

// A number item's name: fields 18, 17 and 4 joined by tabs.
std::string NumberName(const AccessNumberRecord* r) {
  std::string name;
  name.reserve(80);
  name.append(Or(r->field18)).append(1, '\t').append(Or(r->field17)).append(1, '\t').append(Or(r->number));
  return name;
}

bool SortsBefore(const AccessNumberRecord* a, const AccessNumberRecord* b) { return SortsBefore(SortKeyOf(a), SortKeyOf(b)); }

uint32_t Data1(OrgItem item) { return static_cast<uint32_t>(Org(MSG_ORG_GET_DATA1, {W(item)})); }

// Data word 1 of a number: the digits of its number text without '-'.
uint32_t NumberKey(const char* number) {
  std::string text;
  for (const char* p = Or(number); *p != 0; ++p) {
    if (*p != '-') text += *p;
  }
  uint32_t value = 0;
  NumberIn(text.c_str(), &value);
  return value;
}

// 1 when r sorts before the number item, 0 when not, -1 when the item is
// not a number or its record cannot be read.
int SortsBeforeItem(const AccessNumberRecord* r, OrgItem item) {
  if (OrgKind(item) != ORG_KIND_ACCESS_NUMBER) return -1;
  AccessNumberRecord* other = LoadNumber(item);
  if (other == nullptr) return -1;
  const int before = SortsBefore(r, other) ? 1 : 0;
  FreeNumber(other, false);
  return before;
}

// The first of count children that r sorts before, found by halves: an
// area holds only its numbers, in order, so a number that arrives out of
// order costs a few record reads instead of one per number of the area.
// False when a child on the way is not a number (the caller walks instead).
bool FindPlaceByHalves(const AccessNumberRecord* r, OrgItem parent, uint32_t count, OrgItem* before) {
  uint32_t low = 0, high = count;  // the place is in [low, high]
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const int c = SortsBeforeItem(r, OrgNthChild(parent, static_cast<int32_t>(mid)));
    if (c < 0) return false;
    if (c == 1) high = mid;
    else low = mid + 1;
  }
  *before = low < count ? OrgNthChild(parent, static_cast<int32_t>(low)) : nullptr;
  return true;
}

// The first number of the parent that r sorts before, by walking the
// children (the index could not tell).
OrgItem WalkForPlace(const AccessNumberRecord* r, OrgItem parent) {
  // The numbers of an area stay in order, so a number that does not sort
  // before the last one goes at the end, and one that does is placed by
  // halves.
  OrgItem before = nullptr;
  const uint32_t count = OrgCountChildren(parent);
  OrgItem last = count != 0 ? OrgNthChild(parent, static_cast<int32_t>(count - 1)) : nullptr;
  const int afterLast = last != nullptr ? SortsBeforeItem(r, last) : 0;
  bool walk = afterLast != 0;
  if (afterLast == 1 && OrgKind(parent) == ORG_KIND_ACCESS_AREA) walk = !FindPlaceByHalves(r, parent, count, &before);
  for (OrgItem c = walk ? OrgNthChild(parent, 0) : nullptr; c != nullptr && before == nullptr; c = OrgNext(c)) {
    if (SortsBeforeItem(r, c) == 1) before = c;
  }
  return before;
}

// Makes a new number record an item of its parent, in its place.
void MakeNumberItem(AccessNumberRecord* r) {
  auto* parent = static_cast<OrgItem>(r->parent);
  OrgItem item = OrgNewItem(ORG_KIND_ACCESS_NUMBER, FLAGS_NUMBER, "temp");
  if (item == nullptr) return;
  OrgItem before = nullptr;
  if (!IndexPlace(r, parent, &before)) before = WalkForPlace(r, parent);
  InsertingNumber(item);
  if (before != nullptr) Org(MSG_ORG_INSERT_BEFORE, {W(before), W(item)});
  else Org(MSG_ORG_APPEND_CHILD, {W(parent), W(item)});
  InsertingNumber(nullptr);
  r->item = item;
  const uint32_t key = NumberKey(r->number);
  Org(MSG_ORG_SET_NAME, {W(item), W(SafeName(NumberName(r).c_str()).c_str())});
  Org(MSG_ORG_SET_TAG, {W(item), W("\x09\x02")});
  Org(MSG_ORG_SET_DATA1, {W(item), key});
  IndexNumber(parent, item, r, key);
}

OrgItem FindChildByName(OrgItem parent, uint16_t kind, const char* name) {
  uint32_t value = 0;
  if (parent == nullptr || !NumberIn(name, &value)) return nullptr;
  return static_cast<OrgItem>(reinterpret_cast<void*>(Org(MSG_ORG_FIND_CHILD, {W(parent), kind, value})));
}

OrgItem MakeChild(OrgItem parent, uint16_t kind, uint32_t flags2, const char* name) {
  uint32_t value = 0;
  if (parent == nullptr || !NumberIn(name, &value)) return nullptr;
  OrgItem item = OrgNewItem(kind, flags2, SafeName(name).c_str());
  if (item == nullptr) return nullptr;
  Org(MSG_ORG_SET_DATA1, {W(item), value});
  Org(MSG_ORG_INSERT_CHILD, {W(parent), W(item)});
  return item;
}

}  // namespace

std::string BareNumber(const char* text) {
  // The characters come from the tool's strings, which stay as they are
  // while it is loaded.
  static const std::array<bool, 256> drop = [] {
    std::string t = Text(9014);
    if (t.empty()) t = " -().";
    std::array<bool, 256> dropped{};
    for (char c : t) dropped[static_cast<unsigned char>(c)] = true;
    return dropped;
  }();
  std::string out;
  for (const char* p = text != nullptr ? text : ""; *p != 0; ++p) {
    if (!drop[static_cast<unsigned char>(*p)]) out += *p;
  }
  return out;
}

bool NumberIn(const char* text, uint32_t* value) {
  *value = 0;
  return text != nullptr && ConvertStrToDWORD(text, value) != 0;
}

std::string HostText(const uint8_t* data, uint32_t length, uint16_t codePage) {
  if (data == nullptr) return "";
  const auto* p = reinterpret_cast<const char*>(data);
  const std::string raw(p, strnlen(p, length));
  if (codePage == 0) return raw;
  char* converted = QellocaleFromHost(raw.c_str(), static_cast<uint32_t>(raw.size()), codePage);
  if (converted == nullptr) return raw;
  std::string out = converted;
  Mem_Free2(converted);
  return out;
}

std::string SlotText(const uint8_t* entry, uint32_t at, uint32_t size) {
  const auto* p = reinterpret_cast<const char*>(entry + at);
  return std::string(p, strnlen(p, size));
}

std::vector<uint8_t> ReadTable(uint32_t gid, uint32_t entrySize) {
  uint32_t length = 0;
  auto* data = static_cast<uint8_t*>(DB_GetSized(gid, nullptr, 0, &length));
  std::vector<uint8_t> out;
  if (data != nullptr) out.assign(data, data + length - length % entrySize);
  Mem_Free2(data);
  return out;
}

AccessCountryRecord* LoadCountry(OrgItem item) {
  auto* r = static_cast<AccessCountryRecord*>(LoadRecord(item, kCountryTable.table(), sizeof(AccessCountryRecord)));
  if (r != nullptr) r->item = item;
  return r;
}

AccessAreaRecord* LoadArea(OrgItem item) {
  auto* r = static_cast<AccessAreaRecord*>(LoadRecord(item, kAreaTable.table(), sizeof(AccessAreaRecord)));
  if (r != nullptr) r->item = item;
  return r;
}

AccessNumberRecord* LoadNumber(OrgItem item) {
  auto* r = static_cast<AccessNumberRecord*>(LoadRecord(item, kNumberTable.table(), sizeof(AccessNumberRecord)));
  if (r != nullptr) {
    r->item = item;
    r->parent = OrgParent(item);
  }
  return r;
}

void FreeCountry(AccessCountryRecord* r, bool writeBack) {
  if (r == nullptr) return;
  if (writeBack && r->item != nullptr) WriteRecord(r->item, r, kCountryTable.table());
  DestroyRecord(r, kCountryTable.table());
}

void FreeArea(AccessAreaRecord* r, bool writeBack) {
  if (r == nullptr) return;
  if (writeBack && r->item != nullptr) WriteRecord(r->item, r, kAreaTable.table());
  DestroyRecord(r, kAreaTable.table());
}

void FreeNumber(AccessNumberRecord* r, bool writeBack) {
  if (r == nullptr) return;
  r->field11 &= 0xFFFF;  // kept as its low 16 bits
  if (writeBack && r->item == nullptr && r->parent != nullptr) {
    MakeNumberItem(r);
  } else if (writeBack && r->item != nullptr && r->parent != nullptr) {
    IndexNumber(static_cast<OrgItem>(r->parent), static_cast<OrgItem>(r->item), r, 0);
  }
  if (writeBack && r->item != nullptr) WriteRecord(r->item, r, kNumberTable.table());
  DestroyRecord(r, kNumberTable.table());
}

OrgItem AccessViewFolder() { return g.connectivity != nullptr ? OrgFindPath(g.connectivity, "AccessView") : nullptr; }

OrgItem FindCountry(const char* name) { return FindChildByName(g.access, ORG_KIND_ACCESS_COUNTRY, name); }

OrgItem FindArea(OrgItem country, const char* name) { return FindChildByName(country, ORG_KIND_ACCESS_AREA, name); }

OrgItem FindNumber(OrgItem parent, const char* text) {
  const std::string wanted = BareNumber(text);
  uint32_t value = 0;
  if (parent == nullptr || !NumberIn(wanted.c_str(), &value)) return nullptr;
  OrgItem indexed = nullptr;
  if (IndexFind(parent, value, wanted, &indexed)) return indexed;
  // The organizer finds the first number with the key in one message (a
  // new number of a large area is not a walk of messages); numbers whose
  // keys are the same are told apart by their text.
  OrgItem first =
      static_cast<OrgItem>(reinterpret_cast<void*>(Org(MSG_ORG_FIND_CHILD, {W(parent), ORG_KIND_ACCESS_NUMBER, value})));
  for (OrgItem c = first; c != nullptr; c = OrgNext(c)) {
    if (OrgKind(c) != ORG_KIND_ACCESS_NUMBER || Data1(c) != value) continue;
    AccessNumberRecord* r = LoadNumber(c);
    const bool same = r != nullptr && strcasecmp(BareNumber(r->number).c_str(), wanted.c_str()) == 0;
    FreeNumber(r, false);
    if (same) return c;
  }
  return nullptr;
}

OrgItem MakeCountry(const char* name) {
  OrgItem item = MakeChild(g.access, ORG_KIND_ACCESS_COUNTRY, FLAGS_COUNTRY, name);
  if (item != nullptr) {
    AccessCountryRecord* r = LoadCountry(item);
    r->name = NewText(name);
    FreeCountry(r);
  }
  return item;
}

OrgItem MakeArea(OrgItem country, const char* name) {
  OrgItem item = MakeChild(country, ORG_KIND_ACCESS_AREA, FLAGS_AREA, name);
  if (item != nullptr) {
    AccessAreaRecord* r = LoadArea(item);
    r->name = NewText(name);
    FreeArea(r);
  }
  return item;
}

OrgItem NthOfKind(OrgItem parent, int32_t n, uint16_t kind) {
  if (n < 0) return nullptr;
  for (OrgItem c = OrgNthChild(parent, n); c != nullptr; c = OrgNext(c)) {
    if (OrgKind(c) == kind) return c;
  }
  return nullptr;
}

void CopyToView(OrgItem item) {
  OrgItem view = AccessViewFolder();
  if (item == nullptr || view == nullptr) return;
  const std::string name = OrgName(item);
  if (OrgFindPath(view, name.c_str()) != nullptr) return;
  auto copy = static_cast<OrgItem>(reinterpret_cast<void*>(Org(MSG_ORG_COPY, {W(item)})));
  if (copy == nullptr) return;
  const auto flags = static_cast<uint32_t>(Org(MSG_ORG_GET_FLAGS2, {W(copy)}));
  Org(MSG_ORG_SET_FLAGS2, {W(copy), flags | FLAGS_IN_VIEW});
  Org(MSG_ORG_INSERT_CHILD, {W(view), W(copy)});
}

// Refreshing the Access folder must not empty it (message 33 would delete
// every child): its views are redrawn instead.
void RefreshAccess() {
  if (g.access != nullptr) Org(MSG_ORG_REFRESH_VIEWS, {W(g.access)});
}

std::string BookmarkText(bool* present) {
  OrgItem item = g.access != nullptr ? OrgFindPath(g.access, "Bookmark") : nullptr;
  uint32_t length = 0;
  uint8_t* data = item != nullptr ? OrgReadData(item, &length) : nullptr;
  *present = data != nullptr;
  std::string text = data != nullptr ? std::string(reinterpret_cast<char*>(data), strnlen(reinterpret_cast<char*>(data), length)) : "";
  Mem_Free2(data);
  return text;
}

void SetBookmark(const char* text) {
  if (g.access == nullptr) return;
  TraceMsg("SetBookmark: \"%s\"", text);
  OrgItem item = OrgFindPath(g.access, "Bookmark");
  if (item == nullptr) {
    item = OrgNewItem(ORG_KIND_BOOKMARK, FLAGS_BOOKMARK, "Bookmark");
    if (item == nullptr) return;
    Org(MSG_ORG_INSERT_CHILD, {W(g.access), W(item)});
  }
  OrgWriteData(item, text, static_cast<uint32_t>(strlen(text)) + 1);
}

}  // namespace qellink
