// The store's calls for toolbars (objects of kind 17) and the items in
// them: which toolbar an object has or belongs to, what kind of toolbar
// item an object is, whether a form id is in use twice, the control a
// mnemonic names, and a toolbar's walk read in one call (for layouts that
// ask about every item many times).
#pragma once

#include <cstdint>

#include "qelform.h"

// Item kinds (QelformGetItemKind): what an object inside a toolbar is.
enum : uint32_t {
  FORM_ITEM_NONE = 0,    // not a live object
  FORM_ITEM_CONTROL = 1,  // a control: a toolbar item of its own
  FORM_ITEM_ENTRY = 2,    // an entry of a list or combo box (part of its control)
  FORM_ITEM_GROUP = 3,    // a group of items (any other object)
  FORM_ITEM_MENU = 4,     // an entry of a menu (flag 9; part of its button)
};

// The toolbar of an object: the object itself when it is a toolbar, else
// the first toolbar in the walk below it; 0 when none.
QELFORM_API FormObject* QelformGetToolbar(FormObject* object);
// The toolbar an object lies in: the nearest toolbar at or above it; 0 when
// none. Only live objects are walked.
QELFORM_API FormObject* QelformGetToolbarOwner(FormObject* object);
QELFORM_API uint32_t QelformGetItemKind(FormObject* object);
// Nonzero when more than one form window (kind 1, not a root object) that
// is live answers id as its form id (QelformGetFormId): the form is open
// twice. 0 for id 0.
QELFORM_API uint32_t QelformIsIdInUse(uint32_t id);
// The first object in the walk below form whose mnemonic is ch (upper case
// compared) and that has a window, is neither hidden (flag 2) nor disabled
// (flag 8); 0 when none.
QELFORM_API FormObject* QelformFindByMnemonic(FormObject* form, uint8_t ch);

// One object of a walk as QelformReadWalk answers it: the object, its flag
// words read in place (FORM_FLAG_WORDS of them; valid while the object
// stays live, and flags set or cleared later show through), its block of
// the asked attribute (0 and size 0 when it has none) and QelformIsControl's
// answer.
struct FormWalkEntry {
  FormObject* object;
  const uint32_t* flags;
  void* attr;
  uint32_t attrSize;
  uint32_t control;
};
// The objects below start (not start itself), in the order QelformNextObject
// takes them, in one call: the first max of them are written to out, and the
// answer is how many there are in all, so a caller whose table was too short
// asks again with a longer one. 0 when start is not live.
QELFORM_API uint32_t QelformReadWalk(FormObject* start, uint32_t attrId, FormWalkEntry* out, uint32_t max);
