// Qellink, the connectivity tool (tool id 103): the member's connection
// set-up (locations, connections, devices) kept as organizer items under
// "$Connectivity", the sign-on sequence with its retries and connection log,
// and the services other tools and the drivers use:
//   SVC_DICE (57)      the connectivity service (messages below)
//   SVC_CCL (34)       connection control: 1 and 5 hang up
//   ATOM_PROTO_DICE    the host's atoms on the set-up (through AtomKit)
//   ATOM_PROTO_CCL     the host's hang-up atoms 1 and 10
//
// Answers of SVC_DICE are the status codes DICE_RC_*; the tool leaves
// TOOL_RC_PASS in the result word and answers through the return value.
// Records answered by messages 7, 9, 23, 31 and 47 belong to the caller,
// who gives them back with messages 8 and 10 (they are written back to
// their items then). Texts stay the sender's.
#pragma once

#include <cstdint>

#include "atomkit.h"
#include "dice_devcmd.h"
#include "qel/core_types.h"

enum : uint32_t { QELLINK_TOOL_ID = 103 };

enum : uint16_t {
  ATOM_PROTO_CCL = 34,
  ATOM_PROTO_DICE = 57,
};

// SVC_DICE messages.
enum : uint16_t {
  MSG_DICE_ADD_CALLBACK = 0,              // (list 1-4, function)
  MSG_DICE_REMOVE_CALLBACK = 1,           // (list 1-4, function)
  MSG_DICE_CONNECT_FAILED = 2,            // (device type), posted by a driver
  MSG_DICE_CONNECTED = 3,                 // (device type), posted by a driver
  MSG_DICE_PORT_CLOSED = 4,               // (device type, value)
  MSG_DICE_STATUS = 5,                    // (kind, data, text)
  MSG_DICE_HANG_UP = 6,
  MSG_DICE_LOAD_DEVICE = 7,               // (device item) -> DiceDeviceRecord*
  MSG_DICE_FREE_DEVICE = 8,               // (record)
  MSG_DICE_LOAD_CONNECTION = 9,           // (connection item) -> DiceConnectionRecord*
  MSG_DICE_FREE_CONNECTION = 10,          // (record)
  MSG_DICE_FIND_CONNECTION = 11,          // (location name or 0, connection name, create flag)
  MSG_DICE_RENAME_ITEM = 12,              // (item, new name)
  MSG_DICE_SET_TRIES = 13,                // (connection item, tries)
  MSG_DICE_TOUCH_CONNECTION = 14,         // (connection item, data)
  MSG_DICE_SET_CONNECTION_DEVICE = 15,    // (connection item, device name)
  MSG_DICE_SET_CONNECTION_NETWORK = 16,   // (connection item, network name)
  MSG_DICE_SELECT_LOCATION = 17,          // (location name)
  MSG_DICE_GET_SPEED = 18,
  MSG_DICE_GET_DEVICE_TYPE = 19,
  MSG_DICE_GET_PORT = 20,
  MSG_DICE_COUNT_DEVICES = 21,            // (device type or 0)
  MSG_DICE_START_CONNECT = 22,            // (record, show flag, start mode, item kind 207 or 203)
  MSG_DICE_NEW_CONNECTION_RECORD = 23,    // (device name, data)
  MSG_DICE_GET_START_MODE = 24,
  MSG_DICE_SESSION_REQUEST = 25,          // (a, b)
  MSG_DICE_CONVERT_OLD_SETUP = 26,
  MSG_DICE_GET_CONNECTION_FIELD = 27,     // (record, field, buffer, size)
  MSG_DICE_GET_CONNECTION_FIELD_SIZE = 28,// (record, field, u32* size)
  MSG_DICE_SET_CONNECTION_FIELD = 29,     // (record, field, value pointer, length)
  MSG_DICE_GET_CURRENT_LOCATION = 30,     // (u16* index, u16* count)
  MSG_DICE_LOAD_BY_NAME = 31,             // (location name or 0, connection name)
  MSG_DICE_LIST_CONNECTIONS = 32,         // (location name or 0, text, size, u16 array, array size)
  MSG_DICE_LIST_CONNECTIONS_SIZE = 33,    // (location name, u32* text size, u32* array size)
  MSG_DICE_LIST_DEVICES = 34,             // (text, size, u16 array, array size)
  MSG_DICE_LIST_DEVICES_SIZE = 35,        // (u32* text size, u32* array size)
  MSG_DICE_DEVICE_POSITION = 36,          // (device name)
  MSG_DICE_PHONEHOME_DATA = 37,
  MSG_DICE_PHONEHOME_PACKET = 38,
  MSG_DICE_IS_SEARCH_SESSION = 40,
  MSG_DICE_SET_DEFAULT_DEVICE = 41,       // (device name)
  MSG_DICE_IS_CONNECTED = 42,
  MSG_DICE_PING = 43,
  MSG_DICE_SHOW_OPTIONS = 44,             // (flag bits)
  MSG_DICE_GET_DEVICE_FIELD = 45,         // (device name, field, buffer, size)
  MSG_DICE_GET_DEVICE_FIELD_SIZE = 46,    // (device name, field, u32* size)
  MSG_DICE_LOAD_BY_INDEX = 47,            // (location name or 0, index)
  MSG_DICE_IS_PPP_CONNECTED = 48,
  MSG_DICE_NOTIFY_LISTENERS = 49,
  MSG_DICE_DIAL_TEXT = 50,                // (buffer of 256)
  MSG_DICE_PHONEHOME_STATE = 51,
  MSG_DICE_SET_STATUS_ID = 52,            // (string id)
  MSG_DICE_NTH_ENTRY = 53,                // (location item or 0, n)
  MSG_DICE_NTH_LOCATION = 54,             // (n)
  MSG_DICE_FIND_DEVICE = 63,              // (device name)
  MSG_DICE_SAVE_DEVICE = 64,              // (DiceDeviceRecord*)
  MSG_DICE_GET_CURRENT_LOCATION_ITEM = 65,
  MSG_DICE_CANCEL_CONNECT = 66,           // (log flag)
};

// SVC_CCL messages and ATOM_PROTO_CCL atoms.
enum : uint16_t {
  MSG_CCL_HANG_UP = 1,
  MSG_CCL_HANG_UP_ALT = 5,
  CCL_HANG_UP = 1,
  CCL_HANG_UP_ALT = 10,
};

// Status codes of SVC_DICE.
enum : uint32_t {
  DICE_RC_OK = 0,
  DICE_RC_TRUNCATED = 1001,     // the buffer was too small; as much as fits was copied
  DICE_RC_BUSY = 4100,          // a connection sequence is already under way
  DICE_RC_NO_DEVICE = 4110,
  DICE_RC_NO_RECORD = 4111,
  DICE_RC_READ_ONLY = 11002,
  DICE_RC_BAD_POINTER = 20000,
};

// Connect events given to the listeners (callback list 2) as (event, a, b).
enum : uint32_t {
  DICE_EVENT_FAILED = 1,       // (failure text or 0, 1 when a further attempt was started)
  DICE_EVENT_CONNECTED = 2,    // (port record of the device, 0)
  DICE_EVENT_PORT_CLOSED = 3,  // (value, 0)
  DICE_EVENT_STATUS = 5,       // MSG_DICE_STATUS kinds: (data, text)
  DICE_EVENT_NOTIFY = 6,
};

// The callback lists.
enum : uint32_t {
  DICE_LIST_MESSAGE_HOOKS = 1,
  DICE_LIST_LISTENERS = 2,
  DICE_LIST_ATOM_HOOKS = 3,
  DICE_LIST_FIELDS = 4,
};
// List 1: called before every SVC_DICE message; setting *claimed makes the
// return value the answer and the service does nothing else.
typedef QelWord (*DiceMessageHook)(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args,
                                   uint32_t* claimed);
// List 2: every listener hears every connect event; the last one's answer counts.
typedef QelWord (*DiceListener)(uint32_t event, QelWord a, QelWord b);
// List 3: called at the start of every DICE atom handler with (context,
// argument, length); a nonzero answer takes the atom.
struct DiceContext;
typedef QelWord (*DiceAtomHook)(DiceContext* context, QelWord argument, QelWord length);
// List 4: connection and device fields the tool does not know itself.
typedef QelWord (*DiceFieldCallback)(uint32_t operation, void* record, uint32_t field, void* buffer,
                                     uint32_t length);
enum : uint32_t {
  DICE_FIELD_GET_CONNECTION = 1,
  DICE_FIELD_SIZE_CONNECTION = 2,
  DICE_FIELD_SET_CONNECTION = 3,
  DICE_FIELD_GET_DEVICE = 4,
  DICE_FIELD_SIZE_DEVICE = 5,
};

// Connection fields of messages 27-29 and device fields of 45, 46.
enum : uint32_t {
  DICE_CONN_NAME = 1,
  DICE_CONN_TRIES = 2,
  DICE_CONN_COMMENT = 3,
  DICE_CONN_DEVICE_NAME = 4,
  DICE_CONN_DEVICE_TYPE = 5,
  DICE_CONN_NETWORK = 6,
  DICE_DEV_NAME = 1,
  DICE_DEV_TYPE = 2,
};

// Organizer item kinds of the set-up tree.
enum : uint16_t {
  ORG_KIND_FOLDER = 1,
  ORG_KIND_DEVICES = 200,
  ORG_KIND_LOCALITIES = 201,
  ORG_KIND_DEVICE = 202,
  ORG_KIND_CONNECTION = 203,
  ORG_KIND_LOCALITY = 207,
  // The access-number directory under "$Connectivity\Access".
  ORG_KIND_ACCESS_COUNTRY = 204,
  ORG_KIND_ACCESS_AREA = 205,
  ORG_KIND_ACCESS_NUMBER = 206,
};

// The records of the set-up store. Each is stored in its item's data as one
// packed frame of the fields marked (id n), followed for devices and
// connections by the driver's own frame. item is the organizer item (a
// pointer of the organizer); driverData belongs to the device's driver.
struct DiceLocationRecord {
  uint16_t passes;   // (id 1) passes over the connections; 5 for a new location
  uint32_t value6;   // (ids 6-8) kept as stored, as their low 16 bits
  uint32_t value7;
  uint32_t value8;
  char* text9;       // (ids 9, 10) kept as stored
  char* text10;
  void* item;
};

struct DiceConnectionRecord {
  char* name;         // (id 1)
  uint16_t deviceType;// (id 2) 10 modem, 20 network
  char* deviceName;   // (id 3) the device item it uses
  uint16_t tries;     // (id 4) tries in a row
  char* comment;      // (id 5)
  void* driverData;
  void* item;
  // Kept by the tool: the stored driver's part when no driver read it, so
  // that writing the record back keeps it.
  void* storedDriverPart;
  uint32_t storedDriverLength;
};

struct DiceDeviceRecord {
  uint16_t deviceType;  // (id 1)
  char* name;           // (id 2)
  void* driverData;
  void* item;
  void* storedDriverPart;  // as in DiceConnectionRecord
  uint32_t storedDriverLength;
};

// The DICE atoms (ATOM_PROTO_DICE).
enum : uint16_t {
  DICE_SELECT_DEVICE_TYPE = 0,
  DICE_SELECT_CONNECTION = 1,
  DICE_END_SELECT = 2,
  DICE_ENUM_DEVICES = 3,
  DICE_ENUM_DEVICES_ALL = 4,
  DICE_GET_CURRENT_LOCATION = 5,
  DICE_SET_CURRENT_LOCATION = 6,
  DICE_SELECT_TEXT = 7,
  DICE_TEXT_DATA = 8,
  DICE_GET_TEXT = 9,
  DICE_CONNECT = 10,
  DICE_CANCEL_CONNECT = 11,
  DICE_GET_FIELD = 12,
  DICE_SELECT_FIELD = 13,
  DICE_SET_FIELD = 14,
  DICE_SELECT_DEVICE = 15,
  DICE_SELECT_CONNECTION_BY_NAME = 16,
  DICE_SELECT_DEVICE_BY_NAME = 17,
  DICE_DEVICE_COMMAND = 18,
  DICE_QUERY = 19,
  DICE_FIND_DEVICE_TYPE = 20,
  DICE_DEVICE_COMMAND_ALT = 21,
  DICE_PHONE_SESSION_STAMP = 30,
  DICE_PHONE_REQUEST = 31,
  DICE_PHONE_CLEAR_QUEUE = 32,
  DICE_SELECT_LOCATION_BY_NAME = 35,
  DICE_BUILD_CONNECTION_LOG = 41,
  DICE_PHONE_CLEAR_TYPE = 42,
  // Atoms of the access-number directory, taken by its atom hook.
  DICE_ACCESS_SEND_WAITING = 22,
  DICE_ACCESS_SHOW_RESULTS = 23,
  DICE_ACCESS_STAMP = 24,
  DICE_ACCESS_COUNTRY = 25,
  DICE_ACCESS_AREA = 26,
  DICE_ACCESS_NUMBER = 27,
  DICE_ACCESS_BOOKMARK = 28,
  DICE_ACCESS_ENTRIES = 29,
  DICE_ACCESS_AREA_DONE = 33,
  DICE_ACCESS_AREA_ANSWERED = 34,
  DICE_ACCESS_COMMAND = 36,
  DICE_ACCESS_UNAVAILABLE = 37,
  DICE_ACCESS_DELETE = 38,
  DICE_ACCESS_SEARCH_FORM = 39,
  DICE_ACCESS_FAILED = 40,
};

// Selection kinds of the DICE context.
enum : uint16_t {
  DICE_SEL_NONE = 0,
  DICE_SEL_DEVICE_TYPE = 1,
  DICE_SEL_CONNECTION = 2,
  DICE_SEL_DEVICE = 3,
  DICE_SEL_LOCATION = 7,
  // The access-number directory's: the selection is the loaded record.
  DICE_SEL_AREA = 8,
  DICE_SEL_NUMBER = 9,
  DICE_SEL_COUNTRY = 10,
};

struct DiceSelectionNode {
  QelWord selection;
  uint16_t kind;
  DiceSelectionNode* next;
};

// The context of a DICE stream: AtomKit's fields, then the tool's.
struct DiceContext {
  AtomKitContext kit;
  QelWord selection;          // a device type number, or an organizer item
  uint16_t selectionKind;     // DICE_SEL_*
  uint32_t selectedField;     // for DICE_SET_FIELD
  uint16_t textKind;          // what DICE_GET_TEXT enumerates (1-6)
  QelWord textCursor;         // where the next text is found after
  QelWord textArgument;       // a number, or (kinds 3 and 5) an owned text
  DiceSelectionNode* stack;   // saved selections, newest first
};

// Record ids the tool reads and writes.
#define GID_DICE_FALLBACK_NUMBER 0x14030025u   // 20-3-37
#define GID_DICE_CURRENT_LOCATION 0x1403001Eu  // 20-3-30
#define GID_DICE_DEFAULT_DEVICE 0x1403001Fu    // 20-3-31
#define GID_DICE_SIGNON_LOCATION 0x14030026u   // 20-3-38
