// The store's records: making objects, telling live ones from others,
// letting them leave (kept dead for a while, then freed), the indexes, the
// numbered flags and the attribute blocks.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qel/atoms.h"
#include "qel/mem.h"
#include "store_internal.h"

namespace qelform {

namespace {

// Dead records kept before the oldest is taken again: enough for every
// pointer a caller may still hold for the rest of the message that closed a
// form.
constexpr size_t kRetiredKept = 4096;
constexpr size_t kSlabRecords = 256;
constexpr uint32_t kMaxAttrSize = 0xFFFF;
constexpr size_t kAttrsReserved = 8;

FormAttrBlock::Entry* FindAttr(FormObject* object, uint32_t id) {
  if (!IsLive(object) || object->attrs == nullptr) return nullptr;
  for (auto& e : object->attrs->entries)
    if (e.id == id) return &e;
  return nullptr;
}

// The functions told of blocks about to go (QelformAddAttrRelease): plain
// data, so the table outlives the statics of every module that registers.
struct AttrRelease {
  uint32_t id;
  QelformAttrRelease release;
};
AttrRelease g_releases[8];

void Releasing(FormObject* object, uint32_t id, void* block) {
  for (const AttrRelease& r : g_releases)
    if (r.release != nullptr && r.id == id) r.release(object, block);
}

void FreeAttrs(FormObject* object) {
  if (object->attrs == nullptr) return;
  for (auto& e : object->attrs->entries) {
    Releasing(object, e.id, e.data);
    std::free(e.data);
  }
  delete object->attrs;
  object->attrs = nullptr;
}

// Everything the object owns goes; the record is left all zero but its
// number, so a late reader finds no links, no window and no flags.
void Kill(FormObject* object) {
  Store& s = S();
  s.byNumber.erase(object->number);
  if (object->gid != 0) s.byGid.Remove(object->gid, object);
  RidRemove(object);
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
  ReleaseOwnFont(object);
  FreeAttrs(object);
  if (object->pendingText) Mem_Free2(object->pendingText);
  if (object->tabStops) Mem_Free2(object->tabStops);
  if (object->label) {
    // Its label window goes with it (it is not bound to the object).
    if (object->label->window != nullptr && IsWindow(object->label->window)) DestroyWindow(object->label->window);
    Mem_Free2(object->label);
  }
  const uint32_t number = object->number;
  std::memset(static_cast<void*>(object), 0, sizeof *object);
  object->number = number;
  object->storeMark = FORM_OBJECT_DEAD;
  s.records.Retire(object);
}

void Unlinked(FormObject* object) {
  FormObject* parent = object->parent;
  if (parent != nullptr) {
    if (parent->firstChild == object) parent->firstChild = object->nextSibling;
    if (parent->lastChild == object) parent->lastChild = object->prevSibling;
    if (parent->childCount > 0) parent->childCount--;
  }
  if (object->prevSibling) object->prevSibling->nextSibling = object->nextSibling;
  if (object->nextSibling) object->nextSibling->prevSibling = object->prevSibling;
  object->parent = object->prevSibling = object->nextSibling = nullptr;
}

}  // namespace

FormObject* Records::Take() {
  if (free_.empty()) {
    auto* slab = static_cast<FormObject*>(std::calloc(kSlabRecords, sizeof(FormObject)));
    if (slab == nullptr) return nullptr;
    // The slab stays writable until FreeEverything: the atom engine may pass
    // the streams' objects in it without asking the system each time.
    AtomizerAddObjectMemory(slab, kSlabRecords * sizeof(FormObject));
    slabs_.insert(std::upper_bound(slabs_.begin(), slabs_.end(), slab), slab);
    for (size_t i = kSlabRecords; i > 0; --i) free_.push_back(slab + (i - 1));
  }
  FormObject* r = free_.back();
  free_.pop_back();
  ++live_;
  return r;
}

void Records::Retire(FormObject* record) {
  --live_;
  retired_.push_back(record);
  while (retired_.size() > kRetiredKept) {
    FormObject* again = retired_.front();
    retired_.pop_front();
    std::memset(static_cast<void*>(again), 0, sizeof *again);
    free_.push_back(again);
  }
}

bool Records::Holds(const FormObject* address) const {
  constexpr uintptr_t kSlabBytes = kSlabRecords * sizeof(FormObject);
  const auto at = reinterpret_cast<uintptr_t>(address);
  // Callers ask about the same few objects over and over: the slab of the
  // last one found is tried first.
  const FormObject* slab = lastSlab_;
  if (slab == nullptr || at - reinterpret_cast<uintptr_t>(slab) >= kSlabBytes) {
    auto it = std::upper_bound(slabs_.begin(), slabs_.end(), address,
                               [](const FormObject* a, const FormObject* s) { return a < s; });
    if (it == slabs_.begin()) return false;
    slab = *(it - 1);
  }
  const uintptr_t offset = at - reinterpret_cast<uintptr_t>(slab);
  if (offset >= kSlabBytes || offset % sizeof(FormObject) != 0) return false;
  lastSlab_ = slab;
  return true;
}

std::vector<FormObject*> Records::Live() const {
  std::vector<FormObject*> out;
  for (FormObject* slab : slabs_)
    for (size_t i = 0; i < kSlabRecords; ++i)
      if (slab[i].storeMark == FORM_OBJECT_LIVE) out.push_back(slab + i);
  return out;
}

void Records::FreeEverything() {
  for (FormObject* slab : slabs_) {
    AtomizerRemoveObjectMemory(slab);
    std::free(slab);
  }
  slabs_.clear();
  lastSlab_ = nullptr;
  free_.clear();
  retired_.clear();
  live_ = 0;
}

Store g_store;

bool IsLive(const FormObject* object) {
  return object != nullptr && S().records.Holds(object) && object->storeMark == FORM_OBJECT_LIVE;
}

void RidAdd(FormObject* object) {
  if (object->rid != 0) S().byRid.Add(RidKey(object->scope, object->rid), object);
}

void RidRemove(FormObject* object) {
  if (object->rid != 0) S().byRid.Remove(RidKey(object->scope, object->rid), object);
}

FormObject* ScopeFor(const FormObject* object) {
  if (object->kind == FORM_KIND_FORM || object->parent == nullptr) return const_cast<FormObject*>(object);
  const FormObject* p = object->parent;
  return p->kind == FORM_KIND_FORM ? const_cast<FormObject*>(p) : p->scope;
}

namespace {

void SetScope(FormObject* object, FormObject* scope) {
  if (object->scope == scope) return;
  RidRemove(object);
  object->scope = scope;
  RidAdd(object);
}

}  // namespace

void Rescope(FormObject* object) {
  const FormObject* before = object->scope;
  SetScope(object, ScopeFor(object));
  // The scopes below it follow from its own: unchanged, they stand.
  if (object->scope == before) return;
  // Below it, down to the forms nested in it, whose objects keep theirs.
  std::vector<FormObject*> pending;
  for (FormObject* c = object->firstChild; c != nullptr; c = c->nextSibling) pending.push_back(c);
  while (!pending.empty()) {
    FormObject* o = pending.back();
    pending.pop_back();
    if (o->kind == FORM_KIND_FORM) continue;
    SetScope(o, ScopeFor(o));
    for (FormObject* c = o->firstChild; c != nullptr; c = c->nextSibling) pending.push_back(c);
  }
}

void Retire(FormObject* object) {
  if (!IsLive(object)) return;
  Unlinked(object);
  // Children first, depth first, without recursion: a form can be deep.
  std::vector<FormObject*> order{object};
  for (size_t i = 0; i < order.size(); ++i)
    for (FormObject* c = order[i]->firstChild; c != nullptr; c = c->nextSibling) order.push_back(c);
  for (auto it = order.rbegin(); it != order.rend(); ++it) Kill(*it);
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
  for (FormObject* o : s.records.Live())
    if (o->parent == nullptr) tops.push_back(o);
  for (FormObject* o : tops) Retire(o);
  s.root = nullptr;
  s.records.FreeEverything();
}

FormObject* QelformNewObject(uint8_t kind, uint32_t sid) {
  Store& s = S();
  FormObject* o = s.records.Take();
  if (o == nullptr) return nullptr;
  o->storeMark = FORM_OBJECT_LIVE;
  o->number = s.nextNumber++;
  if (s.nextNumber == 0) s.nextNumber = 1;
  o->kind = kind;
  o->streamSid = sid;
  o->inputScript = 255;
  o->scope = o;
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
  // A form window keeps the id it was made under: its buttons' stored
  // actions are filed by it, and a window a tool renumbers (a mail's reading
  // window gets an id of its own) would otherwise find none and its buttons
  // would do nothing.
  if (object->kind == FORM_KIND_FORM && object->gid != 0 && gid != object->gid &&
      QelformGetAttr(object, FORM_ATTR_STORE_ACTIONS_ID, nullptr) == nullptr)
    QelformSetAttrLong(object, FORM_ATTR_STORE_ACTIONS_ID, object->gid);
  if (object->gid != 0) S().byGid.Remove(object->gid, object);
  object->gid = gid;
  if (gid != 0) S().byGid.Add(gid, object);
  return 1;
}

uint32_t QelformSetRid(FormObject* object, uint32_t rid) {
  if (!IsLive(object)) return 0;
  RidRemove(object);
  object->rid = rid;
  RidAdd(object);
  return 1;
}

uint32_t QelformCount(void) { return static_cast<uint32_t>(S().records.LiveCount()); }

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
  FormAttrBlock::Entry* e = FindAttr(object, id);
  // A block of the same size is cleared and kept.
  if (e != nullptr && e->size == size) {
    Releasing(object, id, e->data);
    std::memset(e->data, 0, size_t(size) + 1);
    return e->data;
  }
  // One spare zero byte after the data, so a text block always ends.
  auto* data = static_cast<uint8_t*>(std::calloc(1, size_t(size) + 1));
  if (data == nullptr) return nullptr;
  if (e != nullptr) {
    Releasing(object, id, e->data);
    std::free(e->data);
    e->data = data;
    e->size = size;
    return data;
  }
  if (object->attrs == nullptr) {
    object->attrs = new FormAttrBlock;
    // Room for the few attributes an object usually gets, in one step.
    object->attrs->entries.reserve(kAttrsReserved);
  }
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
      Releasing(object, id, it->data);
      std::free(it->data);
      entries.erase(it);
      return 1;
    }
  }
  return 0;
}

uint32_t QelformAddAttrRelease(uint32_t id, QelformAttrRelease release) {
  for (AttrRelease& r : g_releases)
    if (r.release == nullptr) {
      r = AttrRelease{id, release};
      return 1;
    }
  return 0;
}

void QelformRemoveAttrRelease(uint32_t id, QelformAttrRelease release) {
  for (AttrRelease& r : g_releases)
    if (r.id == id && r.release == release) r = AttrRelease{};
}

uint32_t QelformSetTitle(FormObject* object, const char* text) {
  if (text == nullptr) return QelformDeleteAttr(object, FORM_ATTR_TITLE);
  const size_t n = std::strlen(text);
  if (n + 1 > kMaxAttrSize) return 0;
  return QelformSetAttrData(object, FORM_ATTR_TITLE, text, static_cast<uint32_t>(n + 1));
}
