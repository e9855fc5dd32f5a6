// The store's records: making objects, telling live ones from others,
// letting them leave (kept dead for a while, then freed), the indexes, the
// numbered flags and the attribute blocks.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qel/mem.h"
#include "store_internal.h"

// The attribute blocks of one object.
struct FormAttrBlock {
  struct Entry {
    uint32_t id;
    uint32_t size;
    uint8_t* data;
  };
  std::vector<Entry> entries;
};

namespace qelform {

namespace {

// Dead records kept before the oldest is freed: enough for every pointer a
// caller may still hold for the rest of the message that closed a form.
constexpr size_t kRetiredKept = 4096;
constexpr uint32_t kMaxAttrSize = 0xFFFF;

FormAttrBlock::Entry* FindAttr(FormObject* object, uint32_t id) {
  if (!IsLive(object) || object->attrs == nullptr) return nullptr;
  for (auto& e : object->attrs->entries)
    if (e.id == id) return &e;
  return nullptr;
}

void FreeAttrs(FormObject* object) {
  if (object->attrs == nullptr) return;
  for (auto& e : object->attrs->entries) std::free(e.data);
  delete object->attrs;
  object->attrs = nullptr;
}

// Everything the object owns goes; the record is left all zero but its
// number, so a late reader finds no links, no window and no flags.
void Kill(FormObject* object) {
  Store& s = S();
  s.live.erase(object);
  s.byNumber.erase(object->number);
  IndexRemove(s.byGid, object->gid, object);
  IndexRemove(s.byRid, object->rid, object);
  if (object->hwnd != nullptr) UnbindWindow(object->hwnd);
  if (object->responseId != 0) {
    auto it = s.byResponse.find(object->responseId);
    if (it != s.byResponse.end() && it->second == object) s.byResponse.erase(it);
  }
  if (object->presetId != 0) {
    auto it = s.byPreset.find(object->presetId);
    if (it != s.byPreset.end() && it->second == object) s.byPreset.erase(it);
  }
  if (s.root == object) s.root = nullptr;
  FreeAttrs(object);
  if (object->pendingText) Mem_Free2(object->pendingText);
  if (object->tabStops) Mem_Free2(object->tabStops);
  if (object->label) Mem_Free2(object->label);
  const uint32_t number = object->number;
  std::memset(static_cast<void*>(object), 0, sizeof *object);
  object->number = number;
  object->storeMark = FORM_OBJECT_DEAD;
  s.retired.push_back(object);
}

void Unlinked(FormObject* object) {
  FormObject* parent = object->parent;
  if (parent != nullptr) {
    if (parent->firstChild == object) parent->firstChild = object->nextSibling;
    if (parent->childCount > 0) parent->childCount--;
  }
  if (object->prevSibling) object->prevSibling->nextSibling = object->nextSibling;
  if (object->nextSibling) object->nextSibling->prevSibling = object->prevSibling;
  object->parent = object->prevSibling = object->nextSibling = nullptr;
}

}  // namespace

Store& S() {
  static Store store;
  return store;
}

bool IsLive(const FormObject* object) {
  return object != nullptr && S().live.count(object) != 0 && object->storeMark == FORM_OBJECT_LIVE;
}

void IndexAdd(std::unordered_map<uint32_t, ObjectList>& index, uint32_t id, FormObject* object) {
  if (id != 0) index[id].push_back(object);
}

void IndexRemove(std::unordered_map<uint32_t, ObjectList>& index, uint32_t id, FormObject* object) {
  if (id == 0) return;
  auto it = index.find(id);
  if (it == index.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), object), list.end());
  if (list.empty()) index.erase(it);
}

void Retire(FormObject* object) {
  if (!IsLive(object)) return;
  Unlinked(object);
  // Children first, depth first, without recursion: a form can be deep.
  std::vector<FormObject*> order{object};
  for (size_t i = 0; i < order.size(); ++i)
    for (FormObject* c = order[i]->firstChild; c != nullptr; c = c->nextSibling) order.push_back(c);
  for (auto it = order.rbegin(); it != order.rend(); ++it) Kill(*it);
  Store& s = S();
  while (s.retired.size() > kRetiredKept) {
    std::free(s.retired.front());
    s.retired.pop_front();
  }
}

void FreeRetired() {
  Store& s = S();
  for (FormObject* o : s.retired) std::free(o);
  s.retired.clear();
}

}  // namespace qelform

using namespace qelform;

void QelformInit(GlobalEnv* env, HINSTANCE instance) {
  S().env = env;
  S().instance = instance;
}

void QelformTerm(void) {
  QelformFreeAll();
  QelformUnregisterClasses();
  S().env = nullptr;
  S().shared = nullptr;
}

void QelformSetSharedRecord(uint8_t* record) { S().shared = record; }
uint8_t* QelformGetSharedRecord(void) { return S().shared; }

void QelformFreeAll(void) {
  Store& s = S();
  // Top objects first, so each tree leaves as a whole.
  std::vector<FormObject*> tops;
  for (const FormObject* o : s.live)
    if (o->parent == nullptr) tops.push_back(const_cast<FormObject*>(o));
  for (FormObject* o : tops) Retire(o);
  s.root = nullptr;
  FreeRetired();
}

FormObject* QelformNewObject(uint8_t kind, uint32_t sid) {
  auto* o = static_cast<FormObject*>(std::calloc(1, sizeof(FormObject)));
  if (o == nullptr) return nullptr;
  Store& s = S();
  o->storeMark = FORM_OBJECT_LIVE;
  o->number = s.nextNumber++;
  if (s.nextNumber == 0) s.nextNumber = 1;
  o->kind = kind;
  o->streamSid = sid;
  o->inputScript = 255;
  s.live.insert(o);
  s.byNumber[o->number] = o;
  QelformApplyKind(o);
  return o;
}

uint32_t QelformIsLive(QelWord word) { return IsLive(reinterpret_cast<const FormObject*>(word)) ? 1 : 0; }

FormObject* QelformCheck(QelWord word) {
  auto* o = reinterpret_cast<FormObject*>(word);
  return IsLive(o) ? o : nullptr;
}

uint32_t QelformSetGid(FormObject* object, uint32_t gid) {
  if (!IsLive(object)) return 0;
  IndexRemove(S().byGid, object->gid, object);
  object->gid = gid;
  IndexAdd(S().byGid, gid, object);
  return 1;
}

uint32_t QelformSetRid(FormObject* object, uint32_t rid) {
  if (!IsLive(object)) return 0;
  IndexRemove(S().byRid, object->rid, object);
  object->rid = rid;
  IndexAdd(S().byRid, rid, object);
  return 1;
}

uint32_t QelformCount(void) { return static_cast<uint32_t>(S().live.size()); }

uint32_t QelformTestFlag(FormObject* object, uint32_t flag) {
  if (flag >= FORM_FLAG_COUNT || !IsLive(object)) return 0;
  return (object->flags[flag / 32] >> (flag % 32)) & 1u;
}

uint32_t QelformSetFlag(FormObject* object, uint32_t flag) {
  if (flag >= FORM_FLAG_COUNT || !IsLive(object)) return 0;
  object->flags[flag / 32] |= 1u << (flag % 32);
  return 1;
}

uint32_t QelformClearFlag(FormObject* object, uint32_t flag) {
  if (flag >= FORM_FLAG_COUNT || !IsLive(object)) return 0;
  object->flags[flag / 32] &= ~(1u << (flag % 32));
  return 1;
}

void* QelformCreateAttr(FormObject* object, uint32_t id, uint32_t size) {
  if (!IsLive(object) || size > kMaxAttrSize || id > 0xFFFF) return nullptr;
  // One spare zero byte after the data, so a text block always ends.
  auto* data = static_cast<uint8_t*>(std::calloc(1, size_t(size) + 1));
  if (data == nullptr) return nullptr;
  if (FormAttrBlock::Entry* e = FindAttr(object, id)) {
    std::free(e->data);
    e->data = data;
    e->size = size;
    return data;
  }
  if (object->attrs == nullptr) object->attrs = new FormAttrBlock;
  object->attrs->entries.push_back({id, size, data});
  return data;
}

void* QelformGetAttr(FormObject* object, uint32_t id, uint32_t* size) {
  FormAttrBlock::Entry* e = FindAttr(object, id);
  if (size) *size = e ? e->size : 0;
  return e ? e->data : nullptr;
}

const char* QelformGetAttrString(FormObject* object, uint32_t id) {
  FormAttrBlock::Entry* e = FindAttr(object, id);
  if (e == nullptr || e->size == 0 || e->data[e->size - 1] != 0) return nullptr;
  return reinterpret_cast<const char*>(e->data);
}

uint32_t QelformSetAttrData(FormObject* object, uint32_t id, const void* data, uint32_t size) {
  void* block = QelformCreateAttr(object, id, size);
  if (block == nullptr) return 0;
  if (data != nullptr && size != 0) std::memcpy(block, data, size);
  return 1;
}

uint32_t QelformSetAttrLong(FormObject* object, uint32_t id, uint32_t value) {
  return QelformSetAttrData(object, id, &value, sizeof value);
}

uint32_t QelformGetAttrLong(FormObject* object, uint32_t id, uint32_t fallback) {
  FormAttrBlock::Entry* e = FindAttr(object, id);
  if (e == nullptr || e->size != 4) return fallback;
  uint32_t v;
  std::memcpy(&v, e->data, 4);
  return v;
}

uint32_t QelformGetAttrByte(FormObject* object, uint32_t id, uint32_t fallback) {
  FormAttrBlock::Entry* e = FindAttr(object, id);
  return e == nullptr || e->size == 0 ? fallback : e->data[0];
}

uint32_t QelformDeleteAttr(FormObject* object, uint32_t id) {
  if (!IsLive(object) || object->attrs == nullptr) return 0;
  auto& entries = object->attrs->entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->id == id) {
      std::free(it->data);
      entries.erase(it);
      return 1;
    }
  }
  return 0;
}

uint32_t QelformSetTitle(FormObject* object, const char* text) {
  if (text == nullptr) return QelformDeleteAttr(object, FORM_ATTR_TITLE);
  const size_t n = std::strlen(text);
  if (n + 1 > kMaxAttrSize) return 0;
  return QelformSetAttrData(object, FORM_ATTR_TITLE, text, static_cast<uint32_t>(n + 1));
}
