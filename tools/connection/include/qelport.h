// Qelport, the modem driver (tool id 64): the communications library's
// driver of device type 10 (DEVICE_TYPE_MODEM). It drives a serial port (or
// a port borrowed from the telephony service), keeps the modem's device and
// connection data, identifies modems, keeps their command profiles in the
// files of the application's MODEMS folder, answers the extern commands of
// the connection script and hands the line over to the dial-up IP stack.
//
// This header holds the driver's records that other modules read or build:
// the driver data of a device and of a connection (the connectivity tool
// keeps them behind its records and hands them back through the device
// commands of dice_devcmd.h), and the information record of an
// access-number entry that the connectivity service answers for
// MSG_DICE_PPP_LOCALITY. The records' texts are core blocks (Mem_StdAlloc2)
// that belong to the record; the driver frees them with
// DEVCMD_FREE_DEVICE_DATA / DEVCMD_FREE_CONNECTION_DATA.
#pragma once

#include <cstdint>

#include "dice_devcmd.h"
#include "qel/core_types.h"

struct QelwireDriverTable;

enum : uint32_t { QELPORT_TOOL_ID = 64 };

// Speaker settings.
enum : uint16_t {
  MODEM_SPEAKER_OFF = 0,
  MODEM_SPEAKER_LOW = 1,
  MODEM_SPEAKER_DEFAULT = 2,  // any value other than 0, 1 and 3
  MODEM_SPEAKER_HIGH = 3,
};

enum : uint32_t { MODEM_MODEL_SIZE = 63, MODEM_PORT_COUNT = 4 };

// The driver data of one modem device. Stored items: port (1), speed (2),
// touch-tone (3), outside line (4), call waiting (5), model (13), speaker
// (11), call-waiting code (8), outside-line prefix (9), phone line (12).
struct ModemDeviceData {
  QelwireDriverTable* portRecord;  // the port record while the block is in use; not stored
  uint16_t port;                   // 0-3: "COM1" to "COM4"
  uint32_t speed;                  // port speed, bits per second
  char model[MODEM_MODEL_SIZE];    // NUL-terminated
  uint32_t present;                // detection found a modem (not stored)
  uint32_t phoneLine;              // detection found a phone line
  uint32_t touchTone;
  uint32_t outsideLine;            // the outside-line prefix is dialled first
  uint32_t callWaiting;            // the call-waiting code is dialled first
  char* callWaitingCode;           // such as "*70,"
  char* outsidePrefix;             // such as "9,"
  uint16_t speaker;                // MODEM_SPEAKER_*
};

// Link states of a connection's access-number link.
enum : uint32_t {
  MODEM_LINK_NONE = 0,
  MODEM_LINK_NO_MATCH = 1,   // searched without a match
  MODEM_LINK_NONE_2 = 2,
  MODEM_LINK_SCANNING = 3,
  MODEM_LINK_AREA_KNOWN = 4,
  MODEM_LINK_LINKED = 5,
};

// The driver data of one connection. Stored items: port (1), speed (2),
// touch-tone (3), outside line (4), call waiting (5), number (6), network
// (7), call-waiting code (8), outside-line prefix (9), speaker (11), the
// link keys (14-16), link state, index and position (17-19).
struct ModemConnectionData {
  QelwireDriverTable* portRecord;  // not stored
  uint16_t port;
  uint32_t speed;                  // speed asked for the port
  char* number;                    // telephone number dialled
  char* network;                   // name of the access network (the script's name)
  uint32_t callWaiting;
  uint32_t outsideLine;
  char* callWaitingCode;
  char* outsidePrefix;
  char* model;                     // device name of a connect attempt's working copy only; not stored
  uint32_t touchTone;
  uint16_t speaker;
  char* linkLocality;              // keys of the linked access-number entry
  char* linkArea;
  char* linkNumber;
  uint32_t linkState;              // MODEM_LINK_*
  uint32_t linkIndex;
  uint32_t linkPosition;
};

// The information record of an access-number entry (the connectivity
// service's record of a number item, answered by MSG_DICE_PPP_LOCALITY and
// given back with MSG_DICE_FREE_ACCESS_INFO). Fields are named by the ids
// of their stored items; the driver reads the keys (13 the locality, 3 the
// area, 4 the number), the PPP flags (14), address (16) and port (15, its
// low 16 bits).
struct AccessNumberRecord {
  uint32_t field1;
  char* field2;
  char* areaCode;     // 3
  char* number;       // 4
  char* city;         // 5
  char* state;        // 6
  char* field8;
  uint32_t rank;      // 9
  char* network;      // 10
  uint32_t field11;
  uint32_t dialKind;  // 12
  char* country;      // 13: the locality key
  uint32_t pppPort;   // 15
  uint32_t pppFlags;  // 14: values 1 and 2 both set: PPP is possible
  char* pppAddress;   // 16
  char* field17;
  char* field18;
  void* item;
  void* parent;
};
enum : uint32_t { ACCESS_PPP_FLAGS = 0x3 };

// SVC_DICE messages of the access-number directory that the driver sends.
enum : uint16_t {
  MSG_DICE_ACCESS_COUNTRY = 55,        // (country name) -> country item
  MSG_DICE_ACCESS_NTH_COUNTRY = 56,    // (n) -> the first country item at position n or later
  MSG_DICE_ACCESS_AREA = 57,           // (country item, area name) -> area item
  MSG_DICE_ACCESS_NTH_AREA = 58,       // (country item, n) -> the first area item at n or later
  MSG_DICE_ACCESS_NUMBER = 59,         // (area or country item, number text) -> number item
  MSG_DICE_ACCESS_NTH_NUMBER = 60,
  MSG_DICE_PPP_LOCALITY = 61,          // (number item) -> new AccessNumberRecord
  MSG_DICE_FREE_ACCESS_INFO = 62,      // (record): written back and freed
};

// Status strings of the connect attempt (a script asks for them by id).
enum : uint32_t {
  MODEM_STATUS_INITIALIZING = 1000,
  MODEM_STATUS_INIT_OK = 1001,
  MODEM_STATUS_DIALING = 1002,         // "Step 2: Dialing %s..."
  MODEM_STATUS_ATTENTION = 1003,
  MODEM_STATUS_TALKING = 1004,
  MODEM_STATUS_CONNECTING = 1005,
  MODEM_STATUS_PASSWORD = 1006,
  MODEM_STATUS_DIALING_ACCESS = 1007,
  MODEM_STATUS_CONNECTED_AT = 29003,   // "Step 3: Connected at %lu bps..."
};

// Failure codes of a connect attempt (DEVCMD_FAILURE_TEXT gives their texts).
enum : uint16_t {
  MODEM_FAIL_SETUP_REFUSED = 1099,
  MODEM_FAIL_INIT = 1100,
  MODEM_FAIL_NO_CONNECTION = 1101,
  MODEM_FAIL_NO_DIALTONE = 1102,
  MODEM_FAIL_NO_ANSWER = 1103,
  MODEM_FAIL_NOT_ACCESS_COMPANY = 1104,
  MODEM_FAIL_BUSY = 1105,
  MODEM_FAIL_NO_CONNECT = 1106,
  MODEM_FAIL_NET_UNREACHABLE = 1110,
  MODEM_FAIL_PPP_LINK = 1121,
  MODEM_FAIL_PORT = 1200,
  MODEM_FAIL_OPENING = 1201,
};
