// Messages of the services of other tools that the display tool sends
// (TOOL_CLASS_MSG), with the arguments it passes.
#pragma once

#include <cstdint>

namespace display {

// SVC_MAIN, the main program.
enum : uint16_t {
  MSG_MAIN_ADD_HOTKEY = 2,     // (modifier class, key character)
  MSG_MAIN_REMOVE_HOTKEY = 3,  // (modifier class, key character)
};

// SVC_SECURITY, secure sessions of secure fields.
enum : uint16_t {
  MSG_SEC_START_IP_SESSION = 5,  // (session, first number, SecureFieldRecord*, text length)
  MSG_SEC_END_IP_SESSION = 6,    // (session)
  MSG_SEC_UNWRAP_IP_DATA = 7,    // (record, text length, limit, data, length, char** out, uint16_t* out length)
};

// SVC_MIP, the mail tool.
enum : uint16_t { MSG_MIP_MARK_FORM = 18 };  // (form object)

// SVC_ORGANIZER, the organizer.
enum : uint16_t {
  MSG_ORG_FIND_PATH = 7,   // (base or 0, path): the item, 0 when none
  MSG_ORG_NEW_NAMED = 35,  // (folder, name, text, text or 0, flag): 1 or 0
};

}  // namespace display
