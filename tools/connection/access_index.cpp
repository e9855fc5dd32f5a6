// An index of the number items of each area (or country) the directory
// touches: their sort keys in order, and their data words and number texts,
// so that placing a new number and finding a number by its text take a
// lookup instead of a walk of the area's children through the organizer.
//
// The index mirrors the organizer's children: it is built from them at the
// first need, kept with every number this tool makes or writes back, and
// dropped whenever the children change in another way (the organizer tells
// the callbacks of the area and number kinds) or an item it names is no
// longer where the index says. Whatever it cannot tell, the caller finds by
// walking the children as before.
#include <strings.h>

#include <cstring>
#include <unordered_map>

#include "access_internal.h"
#include "access_order.h"

namespace qellink {

namespace {

enum : uint16_t {
  MSG_ORG_GET_DATA1 = 9,
  EVENT_CHILD_ADDED = 1,
  EVENT_CHILD_REMOVED = 2,
  EVENT_DELETING = 7,
};

struct Identity {
  uint32_t data1;
  std::string bare;  // the number text without the characters of string 9014
  NumberSortKey key;  // its key in the order
};

struct ParentIndex {
  bool sorted = true;  // the numbers, in child order, are in sort order
  NumberOrder order;   // the numbers in sort order (their child order while sorted)
  std::unordered_map<OrgItem, Identity> items;
  std::unordered_multimap<uint32_t, OrgItem> byData1;
  // The place IndexPlace found last, for the IndexNumber of that number
  // that follows (valid while nothing else changed the index).
  bool placed = false;
  const AccessNumberRecord* placedFor = nullptr;
  NumberSortKey placedKey;
  NumberOrder::Pos placedAt;
};

std::unordered_map<OrgItem, ParentIndex> g_indexes;
OrgItem g_ownInsert = nullptr;  // a number this tool is inserting

uint32_t Data1(OrgItem item) { return static_cast<uint32_t>(Org(MSG_ORG_GET_DATA1, {reinterpret_cast<QelWord>(item)})); }

// Files the item under its key at hint when the key fits there (else
// where the key sorts, after every equal key).
void Add(ParentIndex& index, OrgItem item, NumberSortKey key, uint32_t data1, std::string bare,
         NumberOrder::Pos hint) {
  index.placed = false;
  const NumberOrder::Pos at = index.order.FitsAt(hint, key.bytes) ? hint : index.order.UpperBound(key.bytes);
  index.order.Insert(at, key.bytes, item);
  index.items.insert_or_assign(item, Identity{data1, std::move(bare), std::move(key)});
  index.byData1.emplace(data1, item);
}

// Takes the item out; the place of the number that followed it (the end
// when the item was not indexed).
NumberOrder::Pos Remove(ParentIndex& index, OrgItem item) {
  auto it = index.items.find(item);
  if (it == index.items.end()) return index.order.End();
  index.placed = false;
  auto range = index.byData1.equal_range(it->second.data1);
  for (auto d = range.first; d != range.second; ++d) {
    if (d->second == item) {
      index.byData1.erase(d);
      break;
    }
  }
  NumberOrder::Pos at = index.order.Find(it->second.key.bytes, item);
  if (!index.order.IsEnd(at)) at = index.order.Erase(at);
  index.items.erase(it);
  return at;
}

// The parent's index, built from its children when there is none.
ParentIndex& IndexOf(OrgItem parent) {
  auto found = g_indexes.find(parent);
  if (found != g_indexes.end()) return found->second;
  ParentIndex& index = g_indexes[parent];
  NumberSortKey last;
  bool any = false;
  for (OrgItem c = OrgNthChild(parent, 0); c != nullptr; c = OrgNext(c)) {
    if (OrgKind(c) != ORG_KIND_ACCESS_NUMBER) continue;
    AccessNumberRecord* r = LoadNumber(c);
    if (r == nullptr) continue;
    NumberSortKey key = SortKeyOf(r);
    std::string bare = BareNumber(r->number);
    FreeNumber(r, false);
    if (any && SortsBefore(key, last)) index.sorted = false;
    any = true;
    last = key;
    Add(index, c, std::move(key), Data1(c), std::move(bare), index.order.End());
  }
  return index;
}

// An item the index named is no longer the parent's child (the organizer
// answers 0 for an item it no longer has): the index cannot be trusted and
// goes.
bool StillThere(OrgItem parent, OrgItem item) {
  if (item == nullptr || OrgParent(item) == parent) return true;
  ForgetNumberIndex(parent);
  return false;
}

}  // namespace

NumberSortKey SortKeyOf(const AccessNumberRecord* r) {
  NumberSortKey key;
  const char* texts[] = {r->field8 != nullptr ? r->field8 : "", r->city != nullptr ? r->city : "",
                         r->number != nullptr ? r->number : ""};
  size_t lengths[3];
  size_t size = 4;
  for (int i = 0; i < 3; ++i) size += (lengths[i] = std::strlen(texts[i])) + 1;
  key.bytes.resize(size);
  char* out = key.bytes.data();
  const uint32_t inverted = ~r->rank;  // higher ranks first
  for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<char>(inverted >> shift);
  // The program runs in the C locale, where tolower folds A-Z only.
  for (int i = 0; i < 3; ++i) {
    for (size_t j = 0; j < lengths[i]; ++j) {
      const char c = texts[i][j];
      *out++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    *out++ = 0;  // a text sorts before every longer text it begins
  }
  return key;
}

bool SortsBefore(const NumberSortKey& a, const NumberSortKey& b) { return a.bytes < b.bytes; }

bool IndexPlace(const AccessNumberRecord* r, OrgItem parent, OrgItem* before) {
  if (parent == nullptr) return false;
  ParentIndex& index = IndexOf(parent);
  if (!index.sorted) return false;
  // The first number that r sorts before: while the numbers are in order,
  // the first in the index whose key r sorts before.
  NumberSortKey key = SortKeyOf(r);
  // The host sends an area's numbers in their order: a number that does not
  // sort before the last goes at the end without a search.
  const NumberOrder::Pos at = !index.order.Empty() && !(key.bytes < index.order.LastKey())
                                  ? index.order.End()
                                  : index.order.UpperBound(key.bytes);
  *before = !index.order.IsEnd(at) ? static_cast<OrgItem>(index.order.ItemAt(at)) : nullptr;
  if (!StillThere(parent, *before)) return false;
  index.placed = true;
  index.placedFor = r;
  index.placedKey = std::move(key);
  index.placedAt = at;
  return true;
}

bool IndexFind(OrgItem parent, uint32_t data1, const std::string& bare, OrgItem* found) {
  if (parent == nullptr) return false;
  ParentIndex& index = IndexOf(parent);
  *found = nullptr;
  int matches = 0;
  auto range = index.byData1.equal_range(data1);
  for (auto it = range.first; it != range.second; ++it) {
    if (strcasecmp(index.items[it->second].bare.c_str(), bare.c_str()) == 0) {
      *found = it->second;
      ++matches;
    }
  }
  // Two numbers of the same text: the first in child order is the answer,
  // which the walk finds.
  if (matches > 1) return false;
  return StillThere(parent, *found);
}

void IndexNumber(OrgItem parent, OrgItem item, const AccessNumberRecord* r, uint32_t data1) {
  auto found = g_indexes.find(parent);
  if (found == g_indexes.end() || item == nullptr) return;
  ParentIndex& index = found->second;
  auto known = index.items.find(item);
  // A new number placed by IndexPlace a moment ago goes where it was placed.
  if (known == index.items.end() && index.placed && index.placedFor == r && data1 != 0) {
    NumberSortKey key = std::move(index.placedKey);
    Add(index, item, std::move(key), data1, BareNumber(r->number), index.placedAt);
    return;
  }
  NumberSortKey key = SortKeyOf(r);
  std::string bare = BareNumber(r->number);
  if (known == index.items.end() && data1 == 0) {
    // A number the index never saw, with no data word to file it under.
    ForgetNumberIndex(parent);
    return;
  }
  if (known == index.items.end()) {
    // A new number, placed before the first that sorts after it.
    const NumberOrder::Pos at = index.order.UpperBound(key.bytes);
    Add(index, item, std::move(key), data1, std::move(bare), at);
    return;
  }
  // A number written back: it keeps its place among the children. When its
  // new key no longer fits between its neighbours the children are out of
  // order, and new numbers are placed by walking them.
  const uint32_t oldData1 = known->second.data1;
  const NumberOrder::Pos next = Remove(index, item);
  if (!index.order.FitsAt(next, key.bytes)) index.sorted = false;
  Add(index, item, std::move(key), data1 != 0 ? data1 : oldData1, std::move(bare), next);
}

void ForgetNumberIndex(OrgItem parent) { g_indexes.erase(parent); }

void ForgetIndexedNumber(OrgItem parent, OrgItem item) {
  auto index = g_indexes.find(parent);
  if (index != g_indexes.end()) Remove(index->second, item);
}

void ForgetAllNumberIndexes() {
  g_indexes.clear();
  g_ownInsert = nullptr;
}

void InsertingNumber(OrgItem item) { g_ownInsert = item; }

void NumberIndexEvent(OrgItem item, uint32_t event, QelWord a) {
  auto* child = reinterpret_cast<OrgItem>(a);
  switch (event) {
    case EVENT_CHILD_ADDED:
      // A child this tool did not place: the index no longer knows the order.
      if (child != g_ownInsert) ForgetNumberIndex(item);
      break;
    case EVENT_CHILD_REMOVED:
      ForgetIndexedNumber(item, child);
      break;
    case EVENT_DELETING:
      // A number being deleted is still linked to its parent here; an area
      // or country takes its numbers' index with it.
      ForgetIndexedNumber(OrgParent(item), item);
      ForgetNumberIndex(item);
      break;
    default:
      break;
  }
}

}  // namespace qellink
