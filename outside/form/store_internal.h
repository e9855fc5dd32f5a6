// What the parts of the form object store share: the one store record with
// its indexes.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qelform.h"

namespace qelform {

// Objects indexed under one id (GID or RID); usually one.
using ObjectList = std::vector<FormObject*>;

struct Store {
  GlobalEnv* env = nullptr;
  HINSTANCE instance = nullptr;
  uint8_t* shared = nullptr;
  FormObject* root = nullptr;
  uint32_t nextNumber = 1;
  std::unordered_set<const FormObject*> live;
  std::unordered_map<uint32_t, FormObject*> byNumber;
  std::unordered_map<uint32_t, ObjectList> byGid;
  std::unordered_map<uint32_t, ObjectList> byRid;
  std::unordered_map<HWND, FormObject*> byWindow;
  std::unordered_map<uint32_t, FormObject*> byResponse;
  std::unordered_map<uint32_t, FormObject*> byPreset;
  // Records that left the store, oldest first, kept dead for a while.
  std::deque<FormObject*> retired;
};

Store& S();

bool IsLive(const FormObject* object);
// Takes the object and its subtree out of the store (the object is unlinked
// from its parent first). Windows bound to them are unbound, not destroyed.
void Retire(FormObject* object);
// Frees every retired record.
void FreeRetired();
void IndexAdd(std::unordered_map<uint32_t, ObjectList>& index, uint32_t id, FormObject* object);
void IndexRemove(std::unordered_map<uint32_t, ObjectList>& index, uint32_t id, FormObject* object);
// True when object is ancestor or lies below it.
bool IsWithin(const FormObject* object, const FormObject* ancestor);
// The first of candidates in the walk of scope (scope itself first); when
// none of them lies in the tree of scope, the oldest of them.
FormObject* FirstInWalk(const ObjectList& candidates, FormObject* scope);
// Drops the window's words and its binding (the window is going away or
// the object left).
void UnbindWindow(HWND hwnd);
// Class names of the slots (for QelformApplyKind).
const char* SlotClassName(int32_t slot);
const char* TemplateClassName();

}  // namespace qelform
