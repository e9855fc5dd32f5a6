// Item nodes: the stored record, the set of live nodes, names and tags, and
// the walks that every other part uses.
#include <cstdint>
#include <cstring>
#include <vector>

#include "items.h"
#include "qel/byte_io.h"
#include "windows.h"

namespace org {

namespace {

uint64_t g_generation = 1;

// The live nodes. Every message checks the items it is handed here, so the
// set is one open-addressed table of node addresses (linear probing, erased
// slots marked until the table is rebuilt): a check reads one or two
// neighbouring slots, where a node-based set reads a bucket and a node that
// lie anywhere in memory.
class LiveSet {
 public:
  bool Contains(const Item* item) const {
    const uintptr_t key = reinterpret_cast<uintptr_t>(item);
    // A word from another tool may be anything, the marks' values too.
    if (slots_.empty() || key == kEmpty || key == kErased) return false;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (slots_[i] == key) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }
  void Insert(const Item* item) {
    if ((used_ + 1) * 2 > slots_.size()) Rebuild();
    const uintptr_t key = reinterpret_cast<uintptr_t>(item);
    size_t erased = SIZE_MAX;
    size_t i = Home(key);
    for (; slots_[i] != kEmpty; i = (i + 1) & mask_) {
      if (slots_[i] == key) return;
      if (slots_[i] == kErased && erased == SIZE_MAX) erased = i;
    }
    if (erased != SIZE_MAX) {
      i = erased;
    } else {
      ++used_;
    }
    slots_[i] = key;
    ++live_;
  }
  void Erase(const Item* item) {
    if (slots_.empty()) return;
    const uintptr_t key = reinterpret_cast<uintptr_t>(item);
    for (size_t i = Home(key); slots_[i] != kEmpty; i = (i + 1) & mask_) {
      if (slots_[i] == key) {
        slots_[i] = kErased;
        --live_;
        return;
      }
    }
  }
  template <typename F>
  void ForEach(F each) const {
    for (uintptr_t key : slots_) {
      if (key != kEmpty && key != kErased) each(reinterpret_cast<const Item*>(key));
    }
  }
  void Clear() {
    slots_.clear();
    used_ = live_ = 0;
    mask_ = 0;
    shift_ = 64;
  }

 private:
  static constexpr uintptr_t kEmpty = 0, kErased = 1;  // never a node's address
  size_t Home(uintptr_t key) const { return static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> shift_); }
  // Twice the live nodes (at least 64 slots), without the erased marks.
  void Rebuild() {
    size_t size = 64;
    while (size < (live_ + 1) * 4) size *= 2;
    std::vector<uintptr_t> old;
    old.swap(slots_);
    slots_.assign(size, kEmpty);
    mask_ = size - 1;
    shift_ = 64;
    for (size_t s = size; s > 1; s >>= 1) --shift_;
    used_ = live_ = 0;
    for (uintptr_t key : old) {
      if (key != kEmpty && key != kErased) Insert(reinterpret_cast<const Item*>(key));
    }
  }
  std::vector<uintptr_t> slots_;
  size_t mask_ = 0;
  int shift_ = 64;   // 64 less the bits of an index
  size_t used_ = 0;  // slots not empty (live or erased)
  size_t live_ = 0;
};

LiveSet& Live() {
  static LiveSet live;
  return live;
}

// Copies text into a field of size bytes, cut to size - 1 characters, the
// rest zero-filled.
void CopyField(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text != nullptr) lstrcpyn(field, text, static_cast<int>(size));
}

}  // namespace

void EncodeRecord(const ItemRecord& r, uint8_t out[kRecordSize]) {
  qel::ByteWriter w(std::span<uint8_t>(out, kRecordSize));
  w.u16le(r.kind);
  w.u32le(r.flags);
  w.u32le(r.data0);
  w.u32le(r.data1);
  w.u32le(r.data2);
  w.bytes(r.name, kNameSize);
  w.bytes(r.tag, kTagSize);
  w.u32le(r.dataItem);
  w.u32le(r.next);
  w.u32le(r.previous);
  w.u32le(r.parent);
  w.u32le(r.firstChild);
}

ItemRecord DecodeRecord(const uint8_t in[kRecordSize]) {
  qel::ByteReader rd(std::span<const uint8_t>(in, kRecordSize));
  ItemRecord r;
  r.kind = rd.u16le();
  r.flags = rd.u32le();
  r.data0 = rd.u32le();
  r.data1 = rd.u32le();
  r.data2 = rd.u32le();
  rd.bytes(r.name, kNameSize);
  rd.bytes(r.tag, kTagSize);
  r.dataItem = rd.u32le();
  r.next = rd.u32le();
  r.previous = rd.u32le();
  r.parent = rd.u32le();
  r.firstChild = rd.u32le();
  // Stored strings need not end inside their fields.
  r.name[kNameSize - 1] = 0;
  r.tag[kTagSize - 1] = 0;
  return r;
}

Item* LiveItem(QelWord word) {
  const Item* item = reinterpret_cast<const Item*>(word);
  return item != nullptr && Live().Contains(item) ? const_cast<Item*>(item) : nullptr;
}

bool IsLive(const Item* item) { return item != nullptr && Live().Contains(item); }

Item* NewNode() {
  Item* item = new Item;
  Live().Insert(item);
  return item;
}

void FreeNode(Item* item) {
  ++g_generation;
  Live().Erase(item);
  delete item;
}

void FreeAllNodes() {
  Live().ForEach([](const Item* item) { delete item; });
  Live().Clear();
}

Item* NewItem(const char* name, uint16_t kind, uint32_t flags) {
  Item* item = NewNode();
  item->kind = kind;
  item->flags = flags;
  item->data0 = KindDefaultData0(kind);
  SetName(item, name, false);
  MarkChanged(item);
  return item;
}

void SetName(Item* item, const char* text, bool fire) {
  CopyField(item->name, kNameSize, text);
  size_t n = std::strlen(item->name);
  while (n > 0 && item->name[n - 1] == ' ') item->name[--n] = 0;
  MarkChanged(item);
  if (fire) FireEvent(item, ORG_EVENT_RENAMED, 0, 0);
}

bool SetTag(Item* item, const char* text) {
  if (text != nullptr && std::strlen(text) >= kTagSize) return false;
  CopyField(item->tag, kTagSize, text);
  MarkChanged(item);
  return true;
}

void MarkChanged(Item* item) {
  item->flags |= ORG_FLAG_CHANGED;
  ++g_generation;
}

uint64_t TreeGeneration() { return g_generation; }
void BumpTreeGeneration() { ++g_generation; }

Item* TopRoot(Item* item) {
  while (item != nullptr && item->parent != nullptr) item = item->parent;
  return item;
}

std::vector<Item*> Subtree(Item* item) {
  std::vector<Item*> order;
  for (Item* n = item; n != nullptr;) {
    order.push_back(n);
    if (n->firstChild != nullptr) {
      n = n->firstChild;
      continue;
    }
    while (n != item && n->next == nullptr) n = n->parent;
    n = n == item ? nullptr : n->next;
  }
  return order;
}

bool IsAncestorOrSelf(const Item* ancestor, const Item* item) {
  for (; item != nullptr; item = item->parent) {
    if (item == ancestor) return true;
  }
  return false;
}

Item* FirstChild(Item* item) {
  if (item == nullptr) return nullptr;
  if (!(item->flags & ORG_FLAG_LOADED) && item->storedFirstChild != 0 && item->store != nullptr) {
    LoadChildren(item, false);
  }
  return item->firstChild;
}

uint32_t CountChildren(Item* item) {
  uint32_t n = 0;
  for (Item* c = FirstChild(item); c != nullptr; c = c->next) ++n;
  return n;
}

Item* NthChild(Item* item, uint32_t n) {
  Item* c = FirstChild(item);
  while (c != nullptr && n-- > 0) c = c->next;
  return c;
}

}  // namespace org
