// What the parts of the form object store share: the one store record with
// its indexes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "qelform.h"
#include "windows.h"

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

// Objects indexed under one id (GID or RID); usually one.
using ObjectList = std::vector<FormObject*>;

// An index of objects by a key: the map holds the first object under each
// key, tagged in its lowest bit when more follow, and the objects chain the
// others through a field of their own. A form's RIDs and GIDs rarely
// repeat, so a lookup reads one map entry and no object.
template <typename Key, FormObject* FormObject::*Link>
class Index {
 public:
  void Add(Key key, FormObject* object) {
    auto [it, fresh] = heads_.try_emplace(key, Tag(object, false));
    if (fresh) {
      object->*Link = nullptr;
      return;
    }
    object->*Link = Untag(it->second);
    it->second = Tag(object, true);
  }
  void Remove(Key key, FormObject* object) {
    auto it = heads_.find(key);
    if (it == heads_.end()) return;
    FormObject* first = Untag(it->second);
    if (first == object) {
      FormObject* next = object->*Link;
      if (next == nullptr) {
        heads_.erase(it);
      } else {
        it->second = Tag(next, next->*Link != nullptr);
      }
    } else {
      for (FormObject* o = first; o != nullptr; o = o->*Link)
        if (o->*Link == object) {
          o->*Link = object->*Link;
          break;
        }
      it->second = Tag(first, first->*Link != nullptr);
    }
    object->*Link = nullptr;
  }
  // The first object under key (0 when none); *more tells whether others
  // follow it.
  FormObject* First(Key key, bool* more) const {
    auto it = heads_.find(key);
    if (it == heads_.end()) {
      *more = false;
      return nullptr;
    }
    *more = (it->second & 1u) != 0;
    return Untag(it->second);
  }
  static ObjectList Chain(FormObject* first) {
    ObjectList all;
    for (FormObject* o = first; o != nullptr; o = o->*Link) all.push_back(o);
    return all;
  }
  template <typename F>
  void ForEach(F f) const {
    for (const auto& [key, head] : heads_)
      for (FormObject* o = Untag(head); o != nullptr; o = o->*Link) f(key, o);
  }

 private:
  static uintptr_t Tag(FormObject* o, bool more) { return reinterpret_cast<uintptr_t>(o) | (more ? 1u : 0u); }
  static FormObject* Untag(uintptr_t v) { return reinterpret_cast<FormObject*>(v & ~uintptr_t{1}); }
  std::unordered_map<Key, uintptr_t> heads_;
};

// RIDs are indexed per form: by the serial number of the object's scope
// (FormObject.scope) and its RID.
inline uint64_t RidKey(const FormObject* scope, uint32_t rid) { return uint64_t(scope->number) << 32 | rid; }

// Where the records live: slabs the store keeps until QelformFreeAll, so
// that any address can be checked without reading freed memory. A record
// that leaves is marked dead and taken again only after many more have
// left.
class Records {
 public:
  // A zero-filled record; 0 when memory is short.
  FormObject* Take();
  // The record is dead (already cleared); it may be taken again later.
  void Retire(FormObject* record);
  // True when the address is a record of a slab (live or dead).
  bool Holds(const FormObject* address) const;
  // The live records, in no fixed order.
  std::vector<FormObject*> Live() const;
  size_t LiveCount() const { return live_; }
  // Frees every slab: no record of any kind stays.
  void FreeEverything();

 private:
  std::vector<FormObject*> slabs_;  // ordered by address
  mutable const FormObject* lastSlab_ = nullptr;  // the slab of the last address found
  std::vector<FormObject*> free_;
  std::deque<FormObject*> retired_;
  size_t live_ = 0;
};

struct Store {
  GlobalEnv* env = nullptr;
  HINSTANCE instance = nullptr;
  uint8_t* shared = nullptr;
  FormObject* root = nullptr;
  uint32_t nextNumber = 1;
  Records records;
  std::unordered_map<uint32_t, FormObject*> byNumber;
  Index<uint32_t, &FormObject::nextSameGid> byGid;
  Index<uint64_t, &FormObject::nextSameRid> byRid;
  std::unordered_map<HWND, FormObject*> byWindow;
  std::unordered_map<uint32_t, FormObject*> byResponse;
  std::unordered_map<uint32_t, FormObject*> byPreset;
  std::string currentText;  // QelformSetCurrentText
};

// The one store of the library.
extern Store g_store;
inline Store& S() { return g_store; }

bool IsLive(const FormObject* object);
// Takes the object and its subtree out of the store (the object is unlinked
// from its parent first). Windows bound to them are unbound, not destroyed.
void Retire(FormObject* object);
void RidAdd(FormObject* object);
void RidRemove(FormObject* object);
// The scope the object's place gives it: itself for a form window, else its
// parent's form, else itself (the top of its tree).
FormObject* ScopeFor(const FormObject* object);
// Gives the object, and everything below it that shares its form, the scope
// its place in the tree gives them (after a link, an unlink or a new kind).
void Rescope(FormObject* object);
// True when object is ancestor or lies below it.
bool IsWithin(const FormObject* object, const FormObject* ancestor);
// The first of candidates in the walk of scope (scope itself first); when
// none of them lies in the tree of scope, the oldest of them.
FormObject* FirstInWalk(const ObjectList& candidates, FormObject* scope);
// Drops the window's words and its binding (the window is going away or
// the object left).
void UnbindWindow(HWND hwnd);
// The store's block under id, made zero-filled with size bytes when it is
// missing or smaller; 0 for an object that is not live.
void* OwnBlock(FormObject* object, uint32_t id, uint32_t size);
// The frame of a form window shown as an MDI child: caption, system menu,
// minimise and maximise boxes and a sizing border.
constexpr DWORD kFormWindowStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// The frame of a palette form: a pop-up with a caption and a close box.
constexpr DWORD kPaletteWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
// The two frames the display tool gives a modal form: with a caption when
// it has a title, else a border and a sizing frame.
constexpr DWORD kModalTitledStyle = WS_POPUP | WS_CAPTION;
constexpr DWORD kModalUntitledStyle = WS_POPUP | WS_BORDER | WS_THICKFRAME;
// The HFONT the store made for an object (QelformmakeSetupWindow), kept
// as an attribute block of the store's own.
constexpr uint32_t FORM_ATTR_STORE_FONT = 1010;
// u32: the id a form window was first made under, which files its stored
// actions (a tool may give the window an id of its own later).
constexpr uint32_t FORM_ATTR_STORE_ACTIONS_ID = 1011;
// Deletes the font the store made for the object (FORM_ATTR_STORE_FONT);
// hFont is cleared when it was that font.
void ReleaseOwnFont(FormObject* object);
// Runs the action kept for the control in its stored form's actions file
// (store_actions.cpp); 1 when one ran, 0 when it has none or it was refused.
uint32_t RunAction(FormObject* control);
// Class names of the slots (for QelformApplyKind).
const char* SlotClassName(int32_t slot);
const char* TemplateClassName();

}  // namespace qelform
