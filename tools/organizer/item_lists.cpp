// Item lists handed to other tools (messages 40 to 47): nodes {item, next,
// previous} that the organizer makes and frees, named by their first node.
#include <algorithm>
#include <unordered_set>

#include "service_parts.h"

namespace org {

namespace {

// Holds the address of each node made here and not yet freed, so a word from another tool can be
// looked up without reading through it.
std::unordered_set<const OrgItemListNode*>& Nodes() {
  static std::unordered_set<const OrgItemListNode*> nodes;
  return nodes;
}

// The returned head differs from list only when node was the head; callers must go on with the
// returned pointer, since the old head is deleted.
OrgItemListNode* Unlink(OrgItemListNode* list, OrgItemListNode* node) {
  if (node->previous != nullptr) node->previous->next = node->next;
  if (node->next != nullptr) node->next->previous = node->previous;
  OrgItemListNode* head = node == list ? node->next : list;
  Nodes().erase(node);
  delete node;
  return head;
}

}  // namespace

OrgItemListNode* LiveList(QelWord word) {
  const OrgItemListNode* node = reinterpret_cast<const OrgItemListNode*>(word);
  return node != nullptr && Nodes().count(node) ? const_cast<OrgItemListNode*>(node) : nullptr;
}

// Keeps the list free of nested items: with a folder listed, adding its child changes nothing;
// with the child listed, adding the folder drops the child and appends the folder.
OrgItemListNode* ListAddUnlessCovered(OrgItemListNode* list, Item* item) {
  for (OrgItemListNode* n = list; n != nullptr; n = n->next) {
    Item* listed = LiveItem(n->item);
    if (listed != nullptr && IsAncestorOrSelf(listed, item)) return list;
  }
  for (OrgItemListNode* n = list; n != nullptr;) {
    // Read before Unlink may delete n.
    OrgItemListNode* next = n->next;
    Item* listed = LiveItem(n->item);
    if (listed != nullptr && IsAncestorOrSelf(item, listed)) list = Unlink(list, n);
    n = next;
  }
  OrgItemListNode* node = new OrgItemListNode{reinterpret_cast<QelWord>(item), nullptr, nullptr};
  Nodes().insert(node);
  if (list == nullptr) return node;
  OrgItemListNode* last = list;
  while (last->next != nullptr) last = last->next;
  last->next = node;
  node->previous = last;
  return list;
}

// Compares the bare word, so an entry whose item has since been deleted can still be removed.
OrgItemListNode* ListRemoveItem(OrgItemListNode* list, QelWord item) {
  for (OrgItemListNode* n = list; n != nullptr; n = n->next) {
    if (n->item == item) return Unlink(list, n);
  }
  return list;
}

// Counts from 0; an n past the end leaves the list as it was.
OrgItemListNode* ListRemoveNth(OrgItemListNode* list, uint32_t n) {
  OrgItemListNode* node = list;
  while (node != nullptr && n-- > 0) node = node->next;
  return node != nullptr ? Unlink(list, node) : list;
}

uint32_t ListCount(const OrgItemListNode* list) {
  uint32_t n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

// Entries of deleted items keep their positions and are still counted by ListCount, so indexes
// stay in step.
QelWord ListNth(const OrgItemListNode* list, uint32_t n) {
  while (list != nullptr && n-- > 0) list = list->next;
  // An item deleted since it was listed reads as none.
  return list != nullptr && LiveItem(list->item) != nullptr ? list->item : 0;
}

void ListFree(OrgItemListNode* list) {
  while (list != nullptr) list = Unlink(list, list);
}

// Goes through the set rather than the links, so it needs no list heads.
void FreeAllLists() {
  for (const OrgItemListNode* node : Nodes()) delete node;
  Nodes().clear();
}

}  // namespace org
