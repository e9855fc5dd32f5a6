// Changing trees: inserting, unlinking, deleting, copying, moving items to
// another file, and the items' data.
#include <cstring>
#include <unordered_map>

#include "items.h"
#include "qel/mem.h"
#include "store_file.h"
#include "windows.h"

namespace org {

namespace {

// An item may join a tree only when it is not linked, is not one of the
// organizer's roots and would not become its own descendant.
bool MayLink(Item* parent, Item* child) {
  return parent != nullptr && child != nullptr && child->parent == nullptr && !IsFileRoot(child) &&
         !IsAncestorOrSelf(child, parent);
}

// Gives the child the parent's file, or lets it wait for the autosave timer.
// False (nothing changed) when its data could not be written there.
bool GiveFile(Item* parent, Item* child) {
  if (child->flags & ORG_FLAG_DEFERRED_SAVE) {
    child->flags |= ORG_FLAG_AWAITS_FILE;
    StartAutosave();
    return true;
  }
  return AssignToFile(child, parent->store, parent->overlay);
}

void TakeTag(Item* parent, Item* child) {
  if (child->flags & ORG_FLAG_TAKES_TAG) std::memcpy(child->tag, parent->tag, kTagSize);
}

// Takes the item out of its parent's child list without events.
void Detach(Item* item) {
  Item* parent = item->parent;
  if (parent == nullptr) return;
  if (item->prev != nullptr) {
    item->prev->next = item->next;
    MarkChanged(item->prev);
    item->prev->dropsLink = true;
  } else {
    parent->firstChild = item->next;
    parent->dropsLink = true;
  }
  if (item->next != nullptr) {
    item->next->prev = item->prev;
    MarkChanged(item->next);
  }
  if (parent->firstChild == nullptr) parent->storedFirstChild = 0;
  MarkChanged(parent);
  item->next = item->prev = item->parent = nullptr;
}

}  // namespace

bool AppendChild(Item* parent, Item* child) {
  if (!MayLink(parent, child)) return false;
  Item* last = FirstChild(parent);
  Item* hint = parent->lastHint;
  if (last != nullptr && IsLive(hint) && hint->parent == parent && hint->next == nullptr) last = hint;
  while (last != nullptr && last->next != nullptr) last = last->next;
  if (child->store != nullptr && child->store == parent->store) Renumber(child);
  if (!GiveFile(parent, child)) return false;
  MarkChanged(parent);
  MarkChanged(child);
  if (last != nullptr) {
    last->next = child;
    child->prev = last;
    MarkChanged(last);
  } else {
    parent->firstChild = child;
    parent->flags |= ORG_FLAG_LOADED;
  }
  child->parent = parent;
  parent->lastHint = child;
  TakeTag(parent, child);
  FireEvent(parent, ORG_EVENT_CHILD_ADDED, reinterpret_cast<QelWord>(child), 0);
  return true;
}

bool InsertChildSorted(Item* parent, Item* child) {
  if (!MayLink(parent, child)) return false;
  Item* c = FirstChild(parent);
  if (c != nullptr && (parent->flags & ORG_FLAG_SORTED)) {
    bool descending = parent->flags & ORG_FLAG_FIRST_OR_DESC;
    while (c != nullptr) {
      int order = lstrcmp(c->name, child->name);
      if (descending ? order <= 0 : order >= 0) break;
      c = c->next;
    }
    return c != nullptr ? InsertBefore(c, child) : AppendChild(parent, child);
  }
  if (c != nullptr && (parent->flags & ORG_FLAG_FIRST_OR_DESC)) return InsertBefore(c, child);
  return AppendChild(parent, child);
}

bool InsertBefore(Item* sibling, Item* item) {
  if (sibling == nullptr || !MayLink(sibling->parent, item)) return false;
  Item* parent = sibling->parent;
  if (item->store != nullptr && item->store == parent->store) Renumber(item);
  if (!GiveFile(parent, item)) return false;
  item->next = sibling;
  item->prev = sibling->prev;
  if (sibling->prev != nullptr) {
    sibling->prev->next = item;
    MarkChanged(sibling->prev);
  } else {
    parent->firstChild = item;
  }
  sibling->prev = item;
  item->parent = parent;
  MarkChanged(parent);
  MarkChanged(sibling);
  MarkChanged(item);
  TakeTag(parent, item);
  FireEvent(parent, ORG_EVENT_CHILD_ADDED, reinterpret_cast<QelWord>(item), 0);
  return true;
}

void UnlinkItem(Item* item, QelWord value) {
  if (item == nullptr || item->parent == nullptr) return;
  ViewsItemLeaving(item);
  Item* parent = item->parent;
  Detach(item);
  FireEvent(parent, ORG_EVENT_CHILD_REMOVED, reinterpret_cast<QelWord>(item), value);
}

void DeleteSubtree(Item* item) {
  if (item == nullptr || IsFileRoot(item)) return;
  ViewsSubtreeDeleting(item);
  UnlinkItem(item, 0);
  if (!IsLive(item)) return;
  LoadChildren(item, true);  // every record below goes too
  std::vector<Item*> order = Subtree(item);
  // Children before their parents; each leaves its parent first, so that an
  // event callback never walks to a freed node.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Item* n = *it;
    if (!IsLive(n)) continue;
    while (n->firstChild != nullptr) {
      // Children a callback added meanwhile go with it.
      Item* c = n->firstChild;
      Detach(c);
      FreeTree(c);
    }
    FireEvent(n, ORG_EVENT_DELETING, 0, 0);
    if (!IsLive(n)) continue;
    Detach(n);
    if (n->store != nullptr) {
      QueueFree(n->store, n->number, n->overlay);
      if (n->dataItem != 0) QueueFree(n->store, n->dataItem, nullptr);
    }
    DataRetire(n);
    IndexRemove(n);
    FreeNode(n);
  }
}

void DeleteChildren(Item* item) {
  while (Item* c = FirstChild(item)) {
    DeleteSubtree(c);
    if (IsLive(c) && c->parent == item) break;  // a callback kept it: stop
  }
}

Item* DeepCopy(Item* item) {
  LoadChildren(item, true);
  std::vector<Item*> sources = Subtree(item);
  std::vector<Item*> copies;
  std::unordered_map<const Item*, Item*> copyOf;
  for (Item* s : sources) {
    Item* c = NewNode();
    c->kind = s->kind;
    c->flags = (s->flags & ~ORG_FLAGS_NOT_COPIED & ~ORG_FLAG_AWAITS_FILE) | ORG_FLAG_CHANGED | ORG_FLAG_LOADED;
    c->data0 = s->data0;
    c->data1 = s->data1;
    c->data2 = s->data2;
    std::memcpy(c->name, s->name, kNameSize);
    std::memcpy(c->tag, s->tag, kTagSize);
    uint32_t length = 0;
    if (void* data = ReadData(s, nullptr, 0, &length)) {
      c->pending.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
      c->hasPending = true;
      Mem_Free2(data);
    }
    // Linked like its source: under the copy of the source's parent, after
    // the copy of its previous sibling.
    if (s != item) {
      Item* parent = copyOf[s->parent];
      c->parent = parent;
      if (s->prev == nullptr) {
        parent->firstChild = c;
      } else {
        Item* previous = copyOf[s->prev];
        previous->next = c;
        c->prev = previous;
      }
    }
    copyOf[s] = c;
    copies.push_back(c);
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    if (IsLive(copies[i])) FireEvent(copies[i], ORG_EVENT_COPIED, reinterpret_cast<QelWord>(sources[i]), 0);
  }
  return copies.front();
}

// True when the store holds no readable data for item any more: its entry
// names no block, or the block is damaged.
static bool DataLost(VmStore* store, uint32_t item) {
  if (item >= store->table.size()) return true;
  const uint32_t offset = store->table[item];
  if (offset <= kVmEntryAllocated) return true;
  uint32_t length = 0;
  return StoreBlockCheck(store, offset, item, &length) == kBlockDamaged;
}

bool AssignToFile(Item* item, VmStore* store, VmStore* overlay) {
  if (item == nullptr || store == nullptr) return true;
  // Children stay with their parent: a subtree leaving its file is read
  // whole first, so that no record keeps numbers of the old file.
  if (item->store != nullptr && item->store != store) LoadChildren(item, true);
  // Every node's number and data are made in the target first. Only when
  // all of them are there do the nodes change files and their old records
  // and data go to be freed: a write that fails there (a full disk) leaves
  // the subtree where it was, with its data, instead of dropping the data
  // while the old copy is freed.
  struct Change {
    Item* node;
    uint32_t number;
    uint32_t dataItem;
  };
  std::vector<Change> changes;
  bool ok = true;
  for (Item* n : Subtree(item)) {
    if (n->store == store) continue;
    Change c{n, VMAlloc(store), 0};
    changes.push_back(c);
    if (c.number == 0) {
      ok = false;
      break;
    }
    uint32_t length = 0;
    void* data = nullptr;
    if (n->store != nullptr) {
      if (n->dataItem != 0) data = VMRead(n->store, n->dataItem, nullptr, &length);
      // Data the old file can no longer give (a damaged block) is lost
      // already and is not carried. A read that failed for another reason
      // (the disk, low memory) may well succeed later: the move fails and
      // the old block stays, where carrying nothing and freeing the old
      // block would drop sound data.
      if (data == nullptr && n->dataItem != 0 && !DataLost(n->store, n->dataItem)) {
        ok = false;
        break;
      }
    } else if (n->hasPending) {
      length = static_cast<uint32_t>(n->pending.size());
      data = Mem_StdAlloc2(length > 0 ? length : 1, 0);
      if (data == nullptr) {
        ok = false;
        break;
      }
      if (length > 0) std::memcpy(data, n->pending.data(), length);
    }
    if (data != nullptr) {
      uint32_t dataItem = VMAlloc(store);
      changes.back().dataItem = dataItem;
      bool written = dataItem != 0 && VMWrite(store, dataItem, data, length);
      Mem_Free2(data);
      if (!written) {
        ok = false;
        break;
      }
    }
  }
  if (!ok) {
    for (const Change& c : changes) {
      if (c.dataItem != 0 && VMFree(store, c.dataItem) == 0) StoreRelease(store, c.dataItem);
      if (c.number != 0) StoreRelease(store, c.number);
    }
    return false;
  }
  for (const Change& c : changes) {
    Item* n = c.node;
    if (n->store != nullptr) {
      QueueFree(n->store, n->number, n->overlay);
      if (n->dataItem != 0) QueueFree(n->store, n->dataItem, nullptr);
      DataRetire(n);
      IndexRemove(n);
    } else {
      n->flags &= ~ORG_FLAG_NO_FILE_YET;
      if (c.dataItem != 0) {
        n->pending.clear();
        n->hasPending = false;
      }
    }
    n->store = store;
    n->overlay = overlay;
    n->number = c.number;
    n->dataItem = c.dataItem;
    IndexAdd(n);
    DataClaim(n);
    MarkChanged(n);
  }
  return true;
}

void Renumber(Item* item) {
  if (item->number == 0) return;
  uint32_t number = VMAlloc(item->store);
  if (number == 0) return;  // keeps its number: still correct, only less safe
  QueueFree(item->store, item->number, item->overlay);
  IndexRemove(item);
  item->number = number;
  IndexAdd(item);
  MarkChanged(item);
}

bool AssignWaiting(Item* root) {
  bool all = true;
  for (Item* n : Subtree(root)) {
    if (!(n->flags & ORG_FLAG_AWAITS_FILE)) continue;
    n->flags &= ~ORG_FLAG_AWAITS_FILE;
    // A failed write leaves it waiting for the next round of the timer.
    if (n->parent != nullptr && !AssignToFile(n, n->parent->store, n->parent->overlay)) {
      n->flags |= ORG_FLAG_AWAITS_FILE;
      all = false;
    }
  }
  return all;
}

// ---- Data ---------------------------------------------------------------------

bool WriteData(Item* item, const void* data, uint32_t length) {
  if (data == nullptr && length > 0) return false;
  if (item->store == nullptr) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    item->pending.assign(bytes, bytes + length);
    item->hasPending = true;
    if (item->flags & ORG_FLAG_DEFERRED_SAVE) StartAutosave();
    return true;
  }
  if (item->dataItem != 0) {
    uint32_t ok = VMWrite(item->store, item->dataItem, data, length);
    VMCommit(item->store);
    return ok != 0;
  }
  uint32_t dataItem = VMAlloc(item->store);
  if (dataItem == 0 || !VMWrite(item->store, dataItem, data, length)) return false;
  item->dataItem = dataItem;
  DataClaim(item);
  MarkChanged(item);
  if (item->flags & ORG_FLAG_DEFERRED_SAVE) {
    StartAutosave();
  } else {
    SaveItemTree(item);
  }
  return true;
}

void* ReadData(Item* item, void* buffer, uint32_t bufferSize, uint32_t* length) {
  if (item->store != nullptr && item->dataItem != 0) {
    return VMReadSized(item->store, item->dataItem, buffer, bufferSize, length);
  }
  if (!item->hasPending) return nullptr;
  uint32_t size = static_cast<uint32_t>(item->pending.size());
  if (length != nullptr) *length = size;
  uint8_t* out = ReadTarget(buffer, bufferSize, size);
  if (out == nullptr) return nullptr;
  if (size > 0) std::memcpy(out, item->pending.data(), size);
  return out;
}

bool HasData(const Item* item) { return item->dataItem != 0 || item->hasPending; }

}  // namespace org
