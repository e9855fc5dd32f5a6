// The table of item kinds: each kind's default data0, callback and family
// record, searched linearly with the entry found moved to the front.
#include <algorithm>
#include <cstring>
#include <vector>

#include "items.h"
#include "qel/loader.h"

namespace org {

namespace {

struct KindEntry {
  uint16_t kind = 0;
  uint32_t defaultData0 = 0;
  OrgItemCallback callback = nullptr;
  uint32_t searchable = 0;
  std::vector<uint16_t> family;
};

std::vector<KindEntry>& Kinds() {
  static std::vector<KindEntry> kinds;
  return kinds;
}

bool g_delayedStarted = false;

// The kind's entry, made on first use, now at the front.
KindEntry& Entry(uint16_t kind) {
  std::vector<KindEntry>& kinds = Kinds();
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i].kind != kind) continue;
    if (i != 0) std::rotate(kinds.begin(), kinds.begin() + static_cast<long>(i), kinds.begin() + static_cast<long>(i) + 1);
    return kinds.front();
  }
  KindEntry made;
  made.kind = kind;
  kinds.insert(kinds.begin(), std::move(made));
  return kinds.front();
}

const KindEntry* Find(uint16_t kind) {
  for (const KindEntry& e : Kinds()) {
    if (e.kind == kind) return &e;
  }
  return nullptr;
}

}  // namespace

QelWord FireEvent(Item* item, uint16_t event, QelWord a, QelWord b) {
  if (item == nullptr) return 0;
  if (item->kind >= 3 && item->kind <= 6 && !g_delayedStarted) {
    // The tools that own these kinds may have been kept back.
    g_delayedStarted = true;
    LoaderStartDelayedMuiHandlers();
  }
  OrgItemCallback callback = Entry(item->kind).callback;
  if (callback == nullptr) return 0;
  return callback(item->kind, reinterpret_cast<QelWord>(item), event, a, b);
}

OrgItemCallback SetKindCallback(uint16_t kind, OrgItemCallback callback) {
  KindEntry& e = Entry(kind);
  OrgItemCallback previous = e.callback;
  e.callback = callback;
  return previous;
}

uint32_t SetKindDefaultData0(uint16_t kind, uint32_t value) {
  KindEntry& e = Entry(kind);
  uint32_t previous = e.defaultData0;
  e.defaultData0 = value;
  return previous;
}

uint32_t KindDefaultData0(uint16_t kind) { return Entry(kind).defaultData0; }

void SetKindFamily(uint16_t kind, const OrgFamilyRecord* record) {
  KindEntry& e = Entry(kind);
  e.searchable = record != nullptr ? record->searchable : 0;
  e.family.clear();
  if (record == nullptr) return;
  // The record is 6 + 2 * count bytes; the kinds are read as bytes so that
  // a record of any alignment is fine.
  const uint8_t* kinds = reinterpret_cast<const uint8_t*>(record) + 6;
  for (uint16_t i = 0; i < record->count; ++i) {
    uint16_t k;
    std::memcpy(&k, kinds + 2 * i, sizeof k);
    e.family.push_back(k);
  }
}

bool InFamily(const Item* item, uint16_t kind) {
  const KindEntry* own = Find(item->kind);
  if (own == nullptr || own->searchable == 0) return false;
  if (item->kind == kind) return true;
  for (uint16_t k : own->family) {
    if (k == kind) return true;
  }
  return false;
}

void FreeKinds() {
  Kinds().clear();
  g_delayedStarted = false;
}

}  // namespace org
