// Loading items from their store file and saving them back.
//
// Every loaded node is indexed by (store, number): a number met twice while
// a tree loads is a loop or a duplicate left by damage, and is cut there.
// Records of items deleted or moved to another file are freed only after the
// next save of their store's tree, so the file never names a freed record.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "items.h"
#include "org_strings.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "store_file.h"

namespace org {

namespace {

std::unordered_map<VmStore*, std::unordered_map<uint32_t, Item*>>& Index() {
  static std::unordered_map<VmStore*, std::unordered_map<uint32_t, Item*>> index;
  return index;
}

// Data item -> the loaded item that owns it (null once retired).
std::unordered_map<VmStore*, std::unordered_map<uint32_t, const Item*>>& DataIndex() {
  static std::unordered_map<VmStore*, std::unordered_map<uint32_t, const Item*>> index;
  return index;
}

struct PendingFree {
  uint32_t number;
  VmStore* overlay;  // also freed there (records), or null (data items)
};
std::unordered_map<VmStore*, std::vector<PendingFree>>& PendingFrees() {
  static std::unordered_map<VmStore*, std::vector<PendingFree>> frees;
  return frees;
}

void Damaged(uint32_t number) { ErrorMsg(OrgString(kStrDamaged), static_cast<unsigned long>(number), static_cast<unsigned long>(number)); }

int DepthOf(const Item* item) {
  int depth = 0;
  for (; item->parent != nullptr; item = item->parent) ++depth;
  return depth;
}

// The next sibling, or first child, that has a number in the same store:
// what the record names, so that an item still waiting for its file never
// cuts the chain of those already stored.
uint32_t NumberedFrom(const Item* from, const VmStore* store) {
  for (; from != nullptr; from = from->next) {
    if (from->number != 0 && from->store == store) return from->number;
  }
  return 0;
}

uint32_t NumberedBefore(const Item* from, const VmStore* store) {
  for (; from != nullptr; from = from->prev) {
    if (from->number != 0 && from->store == store) return from->number;
  }
  return 0;
}

void FlushPendingFrees(VmStore* store) {
  auto it = PendingFrees().find(store);
  if (it == PendingFrees().end()) return;
  std::vector<PendingFree> frees;
  frees.swap(it->second);
  PendingFrees().erase(it);
  for (const PendingFree& f : frees) {
    VMFree(store, f.number);
    if (f.overlay != nullptr) VMFree(f.overlay, f.number);
  }
  VMCommit(store);
}

}  // namespace

// ---- The index and the frees that wait ----------------------------------------

void IndexAdd(Item* item) {
  if (item->store != nullptr && item->number != 0) Index()[item->store][item->number] = item;
}

void IndexRemove(Item* item) {
  if (item->store == nullptr || item->number == 0) return;
  auto it = Index().find(item->store);
  if (it == Index().end()) return;
  auto at = it->second.find(item->number);
  if (at != it->second.end() && at->second == item) it->second.erase(at);
}

void DataClaim(Item* item) {
  if (item->store != nullptr && item->dataItem != 0) DataIndex()[item->store][item->dataItem] = item;
}

void DataRetire(Item* item) {
  if (item->store == nullptr || item->dataItem == 0) return;
  auto it = DataIndex().find(item->store);
  if (it == DataIndex().end()) return;
  auto at = it->second.find(item->dataItem);
  if (at != it->second.end() && at->second == item) at->second = nullptr;
}

void QueueFree(VmStore* store, uint32_t number, VmStore* overlay) {
  if (store != nullptr && number != 0) PendingFrees()[store].push_back({number, overlay});
}

void ForgetStore(VmStore* store, Item* keep) {
  FlushPendingFrees(store);
  auto outside = [store, keep]() {
    std::vector<Item*> found;
    auto it = Index().find(store);
    if (it == Index().end()) return found;
    for (const auto& entry : it->second) {
      if (keep == nullptr || !IsAncestorOrSelf(keep, entry.second)) found.push_back(entry.second);
    }
    return found;
  };
  // Their subtrees are read whole while the file is still open.
  for (Item* n : outside()) LoadChildren(n, true);
  for (Item* n : outside()) {
    uint32_t length = 0;
    if (void* data = n->dataItem != 0 ? VMRead(store, n->dataItem, nullptr, &length) : nullptr) {
      n->pending.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
      n->hasPending = true;
      Mem_Free2(data);
    }
    n->store = nullptr;
    n->overlay = nullptr;
    n->number = 0;
    n->dataItem = 0;
    n->storedFirstChild = 0;
    n->flags |= ORG_FLAG_CHANGED | ORG_FLAG_LOADED;
  }
  Index().erase(store);
  DataIndex().erase(store);
}

void FreeTree(Item* item) {
  if (item == nullptr) return;
  // Children first, then the node, without recursion.
  std::vector<Item*> order = Subtree(item);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    IndexRemove(*it);
    FreeNode(*it);
  }
}

// ---- Loading -------------------------------------------------------------------------

Item* LoadItem(VmStore* store, VmStore* overlay, uint32_t number, uint32_t* nextNumber, bool* duplicate) {
  if (duplicate != nullptr) *duplicate = false;
  if (store == nullptr || number == 0) return nullptr;
  auto known = Index().find(store);
  if (known != Index().end() && known->second.count(number)) {
    Damaged(number);  // reached twice: a loop or a duplicate
    return nullptr;
  }
  uint8_t bytes[kRecordSize];
  uint32_t length = 0;
  bool read = overlay != nullptr && VMReadSized(overlay, number, bytes, sizeof bytes, &length) != nullptr &&
              length == kRecordSize;
  if (!read) {
    length = 0;
    read = VMReadSized(store, number, bytes, sizeof bytes, &length) != nullptr && length == kRecordSize;
  }
  if (!read) {
    Damaged(number);
    return nullptr;
  }
  ItemRecord r = DecodeRecord(bytes);
  if (nextNumber != nullptr) *nextNumber = r.next;
  if (r.dataItem != 0 && duplicate != nullptr) {
    auto owners = DataIndex().find(store);
    if (owners != DataIndex().end() && owners->second.count(r.dataItem)) {
      *duplicate = true;
      return nullptr;
    }
  }
  Item* item = NewNode();
  item->kind = r.kind;
  item->flags = r.flags & ~(ORG_FLAG_CHANGED | ORG_FLAG_LOADED | ORG_FLAG_AWAITS_FILE);
  item->data0 = r.data0;
  item->data1 = r.data1;
  item->data2 = r.data2;
  std::memcpy(item->name, r.name, kNameSize);
  std::memcpy(item->tag, r.tag, kTagSize);
  item->dataItem = r.dataItem;
  item->storedFirstChild = r.firstChild;
  item->store = store;
  item->overlay = overlay;
  item->number = number;
  IndexAdd(item);
  DataClaim(item);
  return item;
}

namespace {

// Loads one level below item (which has none loaded yet).
void LoadOneLevel(Item* item) {
  if (item->cut) return;
  if (DepthOf(item) >= static_cast<int>(kMaxTreeDepth)) {
    // Deeper trees come only from damaged or looping files.
    item->cut = true;
    if (item->storedFirstChild != 0) Damaged(item->storedFirstChild);
    return;
  }
  item->flags |= ORG_FLAG_LOADED;
  Item* last = nullptr;
  uint32_t number = item->storedFirstChild;
  while (number != 0) {
    uint32_t next = 0;
    bool duplicate = false;
    Item* child = LoadItem(item->store, item->overlay, number, &next, &duplicate);
    if (duplicate) {
      // The older copy of an item whose move was cut short: left out, and
      // the record before it is rewritten without it before it is freed.
      Item* before = last != nullptr ? last : item;
      MarkChanged(before);
      before->dropsLink = true;
      QueueFree(item->store, number, item->overlay);
      number = next;
      continue;
    }
    if (child == nullptr) break;  // the part already linked stays
    child->parent = item;
    child->prev = last;
    if (last != nullptr) {
      last->next = child;
    } else {
      item->firstChild = child;
    }
    last = child;
    number = next;
  }
}

}  // namespace

void LoadChildren(Item* item, bool allLevels) {
  if (item == nullptr) return;
  std::vector<Item*> todo{item};
  while (!todo.empty()) {
    Item* p = todo.back();
    todo.pop_back();
    if (!(p->flags & ORG_FLAG_LOADED) && p->store != nullptr) LoadOneLevel(p);
    for (Item* c = p->firstChild; c != nullptr; c = c->next) {
      if (allLevels || (c->flags & ORG_FLAG_OPEN)) todo.push_back(c);
    }
  }
}

Item* LoadRoot(VmStore* store, VmStore* overlay, bool allLevels) {
  uint32_t master = VMGetMasterItem(store);
  if (master == 0) return nullptr;
  Item* root = LoadItem(store, overlay, master, nullptr);
  if (root == nullptr) return nullptr;
  LoadChildren(root, allLevels);
  return root;
}

// ---- Saving --------------------------------------------------------------------------------

bool WriteRecord(Item* item, bool overlayOnly) {
  if (item->number == 0 || item->store == nullptr) return true;
  ItemRecord r = {};
  r.kind = item->kind;
  r.flags = item->flags;
  r.data0 = item->data0;
  r.data1 = item->data1;
  r.data2 = item->data2;
  std::memcpy(r.name, item->name, kNameSize);
  std::memcpy(r.tag, item->tag, kTagSize);
  r.dataItem = item->dataItem;
  r.next = NumberedFrom(item->next, item->store);
  r.previous = NumberedBefore(item->prev, item->store);
  r.parent = item->parent != nullptr && item->parent->store == item->store ? item->parent->number : 0;
  r.firstChild = (item->flags & ORG_FLAG_LOADED) ? NumberedFrom(item->firstChild, item->store)
                                                 : item->storedFirstChild;
  uint8_t bytes[kRecordSize];
  EncodeRecord(r, bytes);
  if (!overlayOnly) {
    // A failed write is not reported: the item stays changed and is
    // written with the next save.
    if (!VMWrite(item->store, item->number, bytes, kRecordSize)) return false;
    item->flags &= ~ORG_FLAG_CHANGED;
    item->storedFirstChild = r.firstChild;
  }
  if (item->overlay != nullptr) VMWrite(item->overlay, item->number, bytes, kRecordSize);
  return true;
}

void SaveTree(Item* root, bool overlayOnly) {
  if (root == nullptr || root->store == nullptr) return;
  // Written backwards from pre-order, everything a record names is on disk
  // before it.
  std::vector<Item*> order = Subtree(root);
  std::vector<VmStore*> stores;
  auto touch = [&stores](VmStore* s) {
    if (s != nullptr && std::find(stores.begin(), stores.end(), s) == stores.end()) stores.push_back(s);
  };
  if (overlayOnly) {
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      Item* n = *it;
      if (n->overlay == nullptr && n->parent != nullptr) n->overlay = n->parent->overlay;
      if (n->overlay == nullptr) continue;
      WriteRecord(n, true);
      touch(n->overlay);
    }
  } else {
    // Records that stop naming an item that left them come last: by then
    // the item's new place is on disk.
    for (int pass = 0; pass < 2; ++pass) {
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Item* n = *it;
        if (!(n->flags & ORG_FLAG_CHANGED) || n->dropsLink != (pass == 1)) continue;
        if (WriteRecord(n, false)) n->dropsLink = false;
        touch(n->store);
        touch(n->overlay);
      }
    }
  }
  touch(root->overlay);
  if (!overlayOnly) touch(root->store);
  for (VmStore* s : stores) VMCommit(s);
  if (!overlayOnly) {
    for (VmStore* s : stores) FlushPendingFrees(s);
  }
}

void SaveItemTree(Item* item) { SaveTree(TopRoot(item), false); }

}  // namespace org
