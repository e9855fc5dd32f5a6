// The form atoms (protocol 1): their numbers, and what the parts of the
// form atom handler offer each other.
#pragma once

#include <cstdint>

#include "atom_call.h"

namespace display {

// Numbers the form atoms; each value is the message number ToolAtomHandler receives and the index
// into its handler table. Gaps such as 13 or 70 have no row there and do nothing. Several numbers
// may share one handler, which then tells them apart by c.atom.
enum : uint16_t {
  MAN_START_OBJECT = 0,
  MAN_START_SIBLING = 1,
  MAN_END_OBJECT = 2,
  MAN_CLOSE = 3,
  MAN_DESTROY = 4,
  MAN_FIND_BY_RESPONSE = 5,
  MAN_BIND_RESPONSE = 6,
  // Sets the preset form id, not the GID. The GID a new object takes comes from
  // MAN_PRESET_GID_CONTEXT.
  MAN_PRESET_GID = 7,
  MAN_SET_CONTEXT_RESPONSE = 8,
  MAN_SET_CONTEXT_GID = 9,
  MAN_SET_CONTEXT_RID = 10,
  MAN_SET_CONTEXT_INDEX = 11,
  MAN_SET_CONTEXT_PARENT_RID = 12,
  MAN_REFRESH_RID = 14,
  MAN_REFRESH = 15,
  MAN_USE_CURRENT_TITLE = 16,
  MAN_UPDATE_DISPLAY = 17,
  MAN_UPDATE_END_WAIT = 18,
  MAN_END_UPDATE = 19,
  MAN_APPEND_DATA = 20,
  MAN_SET_DATA = 21,
  MAN_PRESET_GID_CONTEXT = 22,
  MAN_PRESET_TITLE = 23,
  MAN_ACTIVATE_RID = 24,
  MAN_CLOSE_GID = 27,
  MAN_CLOSE_AND_END = 28,
  // Runs the same handler as MAN_END_OBJECT, with no difference between the two.
  MAN_END_OBJECT_2 = 29,
  MAN_QUERY_32 = 32,
  MAN_33 = 33,
  MAN_START_OBJECT_34 = 34,
  MAN_EDIT_COMMAND = 35,
  MAN_36 = 36,
  MAN_ADD_TEXT = 37,
  MAN_START_OBJECT_40 = 40,
  MAN_START_OBJECT_APPEND = 41,
  MAN_INSERT_GROUP_BEFORE = 44,
  MAN_IS_RENDERED = 48,
  MAN_PRESET_RID = 51,
  MAN_INSERT_GROUP_AFTER = 52,
  MAN_ACTIVATE = 53,
  MAN_GET_ACTIVE = 54,
  MAN_55 = 55,
  MAN_56 = 56,
  MAN_57 = 57,
  MAN_FIND_BY_NUMBER = 58,
  MAN_59 = 59,
  MAN_60 = 60,
  MAN_61 = 61,
  MAN_62 = 62,
  MAN_63 = 63,
  MAN_GET_VALUE = 64,
  MAN_SET_SHARED_8 = 65,
  MAN_SET_CURRENT_TEXT = 66,
  MAN_GET_USER_WORD = 67,
  MAN_SET_CONTEXT_RID_68 = 68,
  MAN_CLEAR_FILE_NAME = 69,
  MAN_IS_WINDOW_ICONIC = 71,
  MAN_POST_UPDATE = 72,
  MAN_SET_IMAGE_DATA = 73,
  MAN_RESET_PICTURES = 74,
  MAN_START_TIMER = 75,
  MAN_START_TIMER_REPEAT = 76,
  MAN_STOP_TIMER = 77,
  MAN_FLUSH_PENDING = 78,
  MAN_EDIT_CARET_END = 81,
  MAN_EDIT_CARET_AT = 82,
  MAN_PRESET_RESPONSE = 83,
  MAN_APPEND_VALUE_TEXT = 84,
  MAN_TEXT_BEGIN = 85,
  MAN_TEXT_ADD = 86,
  MAN_TEXT_ADD_TAB = 87,
  MAN_TEXT_ADD_VALUE = 88,
  MAN_TEXT_END = 89,
  MAN_PRESET_URL = 90,
  // The 62 belongs to the flag's name and has nothing to do with atom 62.
  MAN_SET_FLAG62 = 92,
  MAN_PRESET_BLOB = 93,
  MAN_94 = 94,
  MAN_ACTIVATE_OWNER_OBJECT = 96,
  MAN_PUSH_VALUE = 97,
  MAN_VALUE_STACK = 98,
  MAN_POPUP_MENU = 99,
  MAN_SEND_CLOSE = 100,
  MAN_SECURE_TEXT = 101,
  MAN_SECURE_DATA = 102,
  MAN_SECURE_START = 103,
  MAN_SECURE_END = 104,
  MAN_MENU_HOOK = 105,
  MAN_POPUP_MENU_2 = 106,
  MAN_GET_CLIENT_SIZE = 107,
  // Must equal the highest number above, since it sizes the handler table and bounds the lookup.
  // An atom 108 would need it raised first.
  MAN_LAST = 107,
};

// form_start.cpp
void StartObject(AtomCall& c);   // 0, 1, 34, 40, 41
// The two numbers differ only in the side of the reference object the group goes to.
void InsertGroup(AtomCall& c);   // 44, 52
void EndObject(AtomCall& c);     // 2, 29
// The number picks a row with the search to use and what happens on a miss.
void SetContext(AtomCall& c);    // 8 to 12, 68
// Enters an existing object at once, or keeps the id for the next new one.
void PresetContext(AtomCall& c); // 22, 51
// Before an object of the stream ends while its pending form exists: a
// text with a RID becomes an edit field.
void PrepareForEnding(uint32_t sid, FormObject* object);

// object_timers.cpp
void StartTimerAtom(AtomCall& c);  // 75, 76
void StopTimerAtom(AtomCall& c);   // 77

// secure_fields.cpp
void SecureText(AtomCall& c);   // 101
void SecureData(AtomCall& c);   // 102
void SecureStart(AtomCall& c);  // 103
void SecureEnd(AtomCall& c);    // 104

}  // namespace display
