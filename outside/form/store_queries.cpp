// Queries of the store: list queries and object information, lookups by
// the numbers the host uses, moving objects, and the numbered queries whose
// meaning is the store's own.
#include <cstring>

#include "qel/mem.h"
#include "store_internal.h"

using namespace qelform;

namespace {

// Objects of the store (below the root or anywhere) for which pred holds.
template <typename Pred>
uint32_t CountLive(Pred pred) {
  uint32_t n = 0;
  // Live() scans the slabs, so objects not linked into any tree are counted too, and each call
  // costs a pass over all records.
  for (const FormObject* o : S().records.Live())
    if (pred(o)) ++n;
  return n;
}

bool IsFormWindow(const FormObject* o) { return o->kind == FORM_KIND_FORM; }

}  // namespace

// A preset id wins over a gid when both match the same number.
FormObject* QelformFindByNumber(uint32_t number) {
  if (FormObject* preset = QelformFindByPresetId(number)) return preset;
  return QelformFindByGid(number, nullptr);
}

FormObject* QelformFindByRidAndResponse(uint32_t rid, uint32_t number, uint32_t responseId) {
  // The response id is used only when number is 0. A number that matches no object ends the search
  // and does not fall back to it.
  FormObject* form = number != 0 ? QelformFindByGid(number, nullptr) : QelformFindByResponseId(responseId);
  return form != nullptr ? QelformFindByRid(rid, form) : nullptr;
}

uint32_t QelformInsertChildAt34(FormObject* parent, FormObject* child) {
  if (!IsLive(parent)) return 0;
  // With no child yet there is no sibling to insert before, so the first one is appended.
  if (parent->firstChild == nullptr) return QelformAppendChild(parent, child);
  return QelformInsertBefore(parent->firstChild, child);
}

uint32_t QelformInsertChildAt40(FormObject* parent, FormObject* child) { return QelformAppendChild(parent, child); }

uint32_t QelformMoveTo(FormObject* object, uint32_t mode, FormObject* reference) {
  // The root stays where it is, and an object cannot go below itself, which would cut the pair off
  // from the tree as a loop.
  if (!IsLive(object) || !IsLive(reference) || object == S().root || IsWithin(reference, object)) return 0;
  // The modes are compared by order: up to FORM_MOVE_AFTER the object becomes a sibling of the
  // reference, above that its child. A reference without a parent can have no siblings placed
  // beside it, so those modes are refused before anything is unlinked.
  FormObject* place = mode <= FORM_MOVE_AFTER ? reference->parent : reference;
  if (place == nullptr || mode > FORM_MOVE_LAST_CHILD) return 0;
  // Taken out first, put back where it was when the new place refuses it.
  FormObject* oldParent = object->parent;
  // Read before the unlink, while object still stands in its old chain. Null means it was the last
  // child, so appending restores its place.
  FormObject* oldNext = object->nextSibling;
  if (oldParent != nullptr) QelformUnlink(object);
  uint32_t done = 0;
  switch (mode) {
    case FORM_MOVE_BEFORE: done = QelformInsertBefore(reference, object); break;
    case FORM_MOVE_AFTER: done = QelformInsertAfter(reference, object); break;
    case FORM_MOVE_FIRST_CHILD: done = QelformInsertChildAt34(reference, object); break;
    default: done = QelformAppendChild(reference, object); break;
  }
  if (done == 0 && oldParent != nullptr) {
    if (oldNext != nullptr) {
      QelformInsertBefore(oldNext, object);
    } else {
      QelformAppendChild(oldParent, object);
    }
  }
  return done;
}

void* QelformDmCreate44(FormObject* object, uint32_t code, uint32_t, FormQueryRecord* record) {
  if (!IsLive(object) || record == nullptr) return nullptr;
  // The record is filled in before an answer is considered, so a null return does not mean these
  // fields are unset.
  record->code = code;
  record->count = object->childCount;
  // A negative value is reported as index 0.
  record->index = object->value > 0 ? static_cast<uint32_t>(object->value) : 0;
  if (record->wantAnswer == 0) return nullptr;
  FormObject* entry = QelformGetChildByIndex(object, record->index);
  union Answer {
    uint32_t u32;
    uint16_t u16;
    FormObject* item;
  } answer{};
  switch (code) {
    // The answer keeps only the low 16 bits, while record->count has the full number: 70000
    // children give 4464 here.
    case FORM_QUERY_COUNT: answer.u16 = static_cast<uint16_t>(object->childCount); break;
    case FORM_QUERY_INDEX:
      if (entry == nullptr) return nullptr;
      answer.u32 = record->index;
      break;
    case FORM_QUERY_VALUE:
      if (entry == nullptr) return nullptr;
      answer.u32 = static_cast<uint32_t>(entry->value);
      break;
    case FORM_QUERY_ITEM:
      if (entry == nullptr) return nullptr;
      answer.item = entry;
      break;
    case FORM_QUERY_RID:
      if (entry == nullptr) return nullptr;
      answer.u32 = entry->rid;
      break;
    default: return nullptr;
  }
  // Allocated only after the switch, so the early returns have nothing to free. callerFrees is set
  // only when a block is really handed over.
  void* block = Mem_StdAlloc2(sizeof answer, 0);
  if (block == nullptr) return nullptr;
  std::memcpy(block, &answer, sizeof answer);
  record->callerFrees = 1;
  return block;
}

FormQueryRecord* QelformDmQuery32(FormObject* object, uint8_t byte, uint32_t value) {
  auto* record = static_cast<FormQueryRecord*>(OwnBlock(object, FORM_ATTR_STORE_QUERY, sizeof(FormQueryRecord)));
  if (record == nullptr) return nullptr;
  record->code = byte;
  record->queryValue = value;
  return record;
}

uint32_t QelformDmQuery48(FormObject* object) { return IsLive(object) ? object->childCount : 0; }

void* QelformGetInfo(FormObject* object, FormQueryRecord* record) {
  if (!IsLive(object) || record == nullptr) return nullptr;
  // These fields are set even when the object has no title and the function returns null.
  record->index = QelformGetChildIndex(object);
  record->count = object->childCount;
  record->infoValue = static_cast<uint32_t>(object->value);
  const char* title = QelformGetAttrString(object, FORM_ATTR_TITLE);
  if (title == nullptr) return nullptr;
  // The count includes the ending zero, so "Save" takes 5 bytes. QelformGetAttrString only hands
  // out blocks whose last byte is 0, which keeps strlen inside the block.
  const size_t n = std::strlen(title) + 1;
  void* block = Mem_StdAlloc2(n, 0);
  if (block != nullptr) std::memcpy(block, title, n);
  return block;
}

QelWord QelformDmOp262(QelWord) { return 0; }

uint32_t QelformDmQuery276(void) { return QelformCount(); }

uint32_t QelformDmOp304(FormObject* object, uint32_t value) {
  if (!IsLive(object)) return 0;
  // Read first, because the set below overwrites the stored value. The first call on an object
  // returns 0, the same as a stored 0 or a dead object.
  const uint32_t before = QelformGetAttrLong(object, FORM_ATTR_STORE_OP304, 0);
  QelformSetAttrLong(object, FORM_ATTR_STORE_OP304, value);
  return before;
}

uint32_t QelformManQuery55(uint32_t sid) {
  return CountLive([sid](const FormObject* o) { return o->streamSid == sid; });
}

uint32_t QelformManQuery56(uint32_t sid) {
  return CountLive([sid](const FormObject* o) { return o->streamSid == sid && IsFormWindow(o); });
}

// Forms are counted from 1 in the order QelformNextOfKind gives them, so n = 2 is the second form.
// An n of 0 or beyond the last form gives null.
FormObject* QelformManFind57(uint32_t n) {
  uint32_t i = 0;
  for (FormObject* f = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM); f != nullptr;
       f = QelformNextOfKind(nullptr, f, FORM_KIND_FORM))
    if (++i == n) return f;
  return nullptr;
}

uint32_t QelformManQuery59(uint32_t n) { return QelformFindByGid(n, nullptr) != nullptr ? 1 : 0; }

// An unknown gid passes null on, which QelformDmQuery48 answers with 0, the same as for an object
// without children.
uint32_t QelformManQuery62(uint32_t n) { return QelformDmQuery48(QelformFindByGid(n, nullptr)); }

uint32_t QelformManQuery63(uint32_t n) {
  const FormObject* o = QelformFindByGid(n, nullptr);
  // 0 means either that no object has this gid or that the one found has no rid.
  return o != nullptr ? o->rid : 0;
}
