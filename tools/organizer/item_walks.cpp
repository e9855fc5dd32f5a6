// Walks over item trees in tree order: the service's walk, the searches by
// kind family and by identifying number.
#include "service_parts.h"

namespace org {

namespace {

bool Descends(Item* item, bool folderOnly) { return !folderOnly || (item->flags & ORG_FLAG_FOLDER); }

// The next item in tree order below limit (null: the whole tree): the first
// child, else the next sibling, else the next sibling of the nearest
// ancestor.
Item* NextInOrder(Item* item, Item* limit, bool folderOnly) {
  if (Descends(item, folderOnly)) {
    if (Item* c = FirstChild(item)) return c;
  }
  for (Item* n = item; n != nullptr && n != limit; n = n->parent) {
    if (n->next != nullptr) return n->next;
  }
  return nullptr;
}

// The previous item in tree order: the previous sibling's last descendant,
// else the parent.
Item* PrevInOrder(Item* item, bool folderOnly) {
  if (item->prev == nullptr) return item->parent;
  Item* m = item->prev;
  for (;;) {
    Item* c = Descends(m, folderOnly) ? FirstChild(m) : nullptr;
    if (c == nullptr) return m;
    while (c->next != nullptr) c = c->next;
    m = c;
  }
}

}  // namespace

Item* WalkNext(Item* root, Item* item, bool intoClosed) {
  if (root == nullptr) return nullptr;
  if (item == nullptr) return FirstChild(root);
  if (item->flags & ORG_FLAG_OPEN || intoClosed) {
    if (Item* c = FirstChild(item)) return c;
  }
  for (Item* n = item; n != nullptr && n != root; n = n->parent) {
    if (n->next != nullptr) return n->next;
  }
  return nullptr;
}

Item* NextOfFamily(Item* item, uint16_t kind, bool folderOnly) {
  for (Item* n = NextInOrder(item, nullptr, folderOnly); n != nullptr; n = NextInOrder(n, nullptr, folderOnly)) {
    if (InFamily(n, kind)) return n;
  }
  return nullptr;
}

Item* PrevOfFamily(Item* item, uint16_t kind, bool folderOnly) {
  for (Item* n = PrevInOrder(item, folderOnly); n != nullptr; n = PrevInOrder(n, folderOnly)) {
    if (InFamily(n, kind)) return n;
  }
  return nullptr;
}

Item* DescendantOfFamily(Item* item, uint16_t kind) {
  if (!(item->flags & ORG_FLAG_FOLDER)) return nullptr;
  for (Item* n = FirstChild(item); n != nullptr; n = NextInOrder(n, item, true)) {
    if (InFamily(n, kind)) return n;
  }
  return nullptr;
}

uint32_t FamilyPosition(Item* item, uint32_t* position) {
  Item* top = TopRoot(item);
  uint32_t before = 0, after = 0;
  bool passed = false;
  for (Item* n = top; n != nullptr; n = NextInOrder(n, top, true)) {
    if (n == item) {
      passed = true;
      continue;
    }
    if (!InFamily(n, item->kind)) continue;
    ++(passed ? after : before);
  }
  if (position != nullptr) *position = before + 1;
  return before + 1 + after;
}

Item* FindByData1(Item* root, uint32_t value) {
  for (Item* n = FirstChild(root); n != nullptr; n = NextInOrder(n, root, false)) {
    if ((n->flags & ORG_FLAG_DATA1_ID) && n->data1 == value) return n;
  }
  return nullptr;
}

}  // namespace org
