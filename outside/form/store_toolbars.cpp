// The store's calls for toolbars and their items (qelform_toolbar.h).
#include <cctype>

#include "qelform_toolbar.h"
#include "store_internal.h"
#include "qelform_render.h"

namespace qelform {

namespace {

// Tested before the parent's type in QelformGetItemKind, so a flagged object inside a list counts
// as a menu, not as an entry.
constexpr uint32_t kMenuFlag = 9;
// Deeper trees are not walked past this many levels.
constexpr int kMaxDepth = 200;

bool IsListType(uint8_t type) {
  return type == FORM_TYPE_LISTBOX || type == FORM_TYPE_COMBO || type == FORM_TYPE_FONT_COMBO;
}

}  // namespace

}  // namespace qelform

using namespace qelform;

FormObject* QelformGetToolbar(FormObject* object) {
  if (!IsLive(object)) return nullptr;
  if (object->kind == FORM_KIND_TOOLBAR) return object;
  return QelformNextOfKind(object, nullptr, FORM_KIND_TOOLBAR);
}

// Climbs from the object itself, so a toolbar is its own owner. Depths 0 to 200 are looked at, 201
// objects at most.
FormObject* QelformGetToolbarOwner(FormObject* object) {
  int depth = 0;
  for (FormObject* o = object; o != nullptr && depth <= kMaxDepth; o = o->parent, ++depth) {
    if (!IsLive(o)) return nullptr;
    if (o->kind == FORM_KIND_TOOLBAR) return o;
  }
  return nullptr;
}

uint32_t QelformGetItemKind(FormObject* object) {
  if (!IsLive(object)) return FORM_ITEM_NONE;
  if (QelformTestFlag(object, kMenuFlag)) return FORM_ITEM_MENU;
  if (object->parent != nullptr && IsListType(object->parent->type)) return FORM_ITEM_ENTRY;
  return QelformIsControl(object) ? FORM_ITEM_CONTROL : FORM_ITEM_GROUP;
}

// Answers 1 from the second form with this id on, so one form that already carries it does not
// count as a clash. Forms with the root flag are left out.
uint32_t QelformIsIdInUse(uint32_t id) {
  if (id == 0) return 0;
  uint32_t seen = 0;
  for (FormObject* w = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM); w != nullptr;
       w = QelformNextOfKind(nullptr, w, FORM_KIND_FORM)) {
    if (QelformTestFlag(w, FORM_FLAG_ROOT_OBJECT) || QelformGetFormId(w) != id) continue;
    if (++seen > 1) return 1;
  }
  return 0;
}

// Letters compare without case, and the first match in tree order wins. Hidden, disabled or
// windowless objects are passed over, so a later control with the same letter can still answer.
FormObject* QelformFindByMnemonic(FormObject* form, uint8_t ch) {
  if (!IsLive(form) || ch == 0) return nullptr;
  const int wanted = std::toupper(ch);
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o)) {
    if (o->mnemonic == 0 || std::toupper(o->mnemonic) != wanted || o->hwnd == nullptr) continue;
    if (QelformTestFlag(o, FORM_FLAG_HIDDEN) || QelformTestFlag(o, FORM_FLAG_DISABLED)) continue;
    return o;
  }
  return nullptr;
}

// Counts every object below start, parents before their children, but fills at most max entries.
// With 12 objects and max 10 it fills 10 entries and returns 12, so a result above max tells that
// the array was too short; a null out just counts.
uint32_t QelformReadWalk(FormObject* start, uint32_t attrId, FormWalkEntry* out, uint32_t max) {
  if (!IsLive(start)) return 0;
  // The children of a live object are live: the store unlinks an object
  // before it leaves, so the walk needs no check per object.
  uint32_t count = 0;
  for (FormObject* o = start->firstChild; o != nullptr;) {
    if (count < max && out != nullptr) {
      FormWalkEntry& e = out[count];
      e.object = o;
      e.flags = o->flags;
      e.attr = nullptr;
      e.attrSize = 0;
      if (o->attrs != nullptr) {
        for (const FormAttrBlock::Entry& a : o->attrs->entries)
          if (a.id == attrId) {
            e.attr = a.data;
            e.attrSize = a.size;
            break;
          }
      }
      e.control = QelformIsControl(o);
    }
    ++count;
    if (o->firstChild != nullptr) {
      o = o->firstChild;
      continue;
    }
    while (o != nullptr && o != start && o->nextSibling == nullptr) o = o->parent;
    // Reaching start on the climb ends the walk, since its own siblings lie outside it.
    o = o != nullptr && o != start ? o->nextSibling : nullptr;
  }
  return count;
}
