// Device commands: what the connectivity tool asks of a device's driver with
// QelwireDeviceCommand(device type, command, a, b), which the communications
// library routes to the MsgFunc of the driver registered for that type, and
// the records that travel with them.
//
// Answers are one pointer-sized word: a flag, a count, a number, or a block
// or text that the driver made (the caller frees texts with Mem_Free2 and
// driver data with the matching DEVCMD_FREE_* command). 0 when no driver
// answers.
#pragma once

#include <cstdint>
#include <string>

#include "qel/core_types.h"

// Device types.
enum : uint16_t {
  DEVICE_TYPE_MODEM = 10,    // telephone line, through the modem driver
  DEVICE_TYPE_NETWORK = 20,  // a network connection to the host
};

enum : uint32_t {
  DEVCMD_PING_OLD = 1,
  DEVCMD_NEW_CONNECTION_DATA = 101,   // (device data or null) -> new connection data
  DEVCMD_DEVICE_DATA_IO = 102,        // (DiceDataIo*, direction 1 pack / 0 unpack) -> 1 or 0
  DEVCMD_CONNECTION_DATA_IO = 103,    // the same for connection data
  DEVCMD_GET_PORT = 104,              // -> the device type's port record
  DEVCMD_FREE_DEVICE_DATA = 105,      // (device data) -> 1, 0 for null
  DEVCMD_FREE_CONNECTION_DATA = 106,  // (connection data) -> 1, 0 for null
  DEVCMD_SETUP_ACTION = 107,          // (step, DiceDeviceRecord*)
  DEVCMD_GET_TYPE_NAME = 108,         // (buffer or null, size) -> the buffer, or a new text
  DEVCMD_GET_NETWORK = 109,           // (connection data) -> its network text (the driver's own)
  DEVCMD_SET_NETWORK = 110,           // (connection data, text) -> 1, 0 for null data
  DEVCMD_CONNECT = 111,               // (DiceConnectionRecord*, device name) -> nonzero: dialling, reports follow
  DEVCMD_ABORT = 112,                 // (flag, 0) -> nonzero when the attempt is given up
  DEVCMD_APPLY_MODEL = 113,
  DEVCMD_NOP_114 = 114,
  DEVCMD_SET_MODEL_PROFILE = 115,     // (model name, force flag)
  DEVCMD_SHOW = 116,                  // (kind, data) opens driver forms
  DEVCMD_NEXT_MODEL = 117,            // (previous, argument) -> next model name (new text), 0 at the end
  DEVCMD_COPY_CONNECTION_DATA = 118,  // (device data or null, connection data or null) -> connection data
  DEVCMD_COPY_DEVICE_DATA = 119,      // (source or null, target or null) -> target or a new block
  DEVCMD_GET_SPEED = 120,
  DEVCMD_121 = 121,                   // (connection record, caller's data): binds a new connection record
  DEVCMD_SET_DEVICE_VALUES = 122,
  DEVCMD_SET_NUMBER = 123,            // (connection data, number text) -> 1, 0 for null data
  DEVCMD_MAKE_CUSTOM_PROFILE = 124,
  DEVCMD_CHECK_MODEL_NAME = 125,
  DEVCMD_MODEL_DISPLAY_NAME = 126,
  DEVCMD_PING = 127,                  // -> 1 when the driver answers
  DEVCMD_FAILURE_TEXT = 128,          // (detail flag) -> new text of the last failure, or 0
  DEVCMD_IS_PPP_CONNECTED = 129,
  DEVCMD_RELOAD_NUMBERS = 130,
  DEVCMD_DEFAULT_NETWORK = 131,       // -> new text: the default network name
  DEVCMD_DEVICE_STAMP = 132,          // (flag) -> the mark of a device item (flag 1: the default)
  DEVCMD_CONNECTION_STAMP = 133,      // (flag) -> the mark of a connection item (flag 1: current)
  DEVCMD_LINK_ACCESS_ENTRY = 134,
  DEVCMD_REPORT_CONNECTION = 135,     // (connection data, DiceReportTarget*): dialling lines
  DEVCMD_REPORT_DEVICE = 136,         // (device data, DiceReportTarget*): set-up line
};

// The transfer record of DEVCMD_DEVICE_DATA_IO and DEVCMD_CONNECTION_DATA_IO,
// owned by the caller.
//   pack (direction 1): the driver appends one packed frame of data to
//     buffer at offset (HeapAppendCollapseData), stores the buffer (it may
//     have moved) and the offset after its frame. On failure the buffer has
//     been freed and is null.
//   unpack (direction 0): bytes points at the stored bytes behind the tool's
//     own frame, available of them readable; the driver answers its data in
//     data and the bytes it took in consumed. It never reads past available.
struct DiceDataIo {
  void* buffer;
  uint32_t offset;
  const uint8_t* bytes;
  uint32_t available;
  uint32_t consumed;
  void* data;
  const char* defaultName;  // unpack: the default model name, or null
};

// Where DEVCMD_REPORT_* append their lines: the text object `object` of the
// form `form` (SVC_DISPLAY addressing 7), and the name of the device.
struct DiceReportTarget {
  uint32_t form;
  uint32_t object;
  const char* deviceName;
};

// A name or value put into a report line. The report is markup, which
// knows no entities: an "&amp;" would be shown as those five characters
// (a modem string "AT&F" as "AT&amp;F"). Only a '<' can begin a tag, so each
// one goes inside the format's own literal block ("<XMP><</XMP>": a '<'
// directly before another '<' is never a tag), and shows as typed.
inline std::string DiceReportText(const char* text) {
  std::string out;
  for (const char* p = text != nullptr ? text : ""; *p != 0; ++p) {
    if (*p == '<') {
      out += "<XMP><</XMP>";
    } else {
      out += *p;
    }
  }
  return out;
}

// The value record of DEVCMD_SET_DEVICE_VALUES (the set-up converted from
// an older client), packed without padding; its texts stay the caller's.
#pragma pack(push, 1)
struct DiceDeviceValues {
  uint32_t speed;          // bits per second
  uint32_t callWaiting;    // nonzero: the call-waiting code is dialled first
  uint32_t outsideLine;    // nonzero: the outside-line prefix is dialled first
  uint32_t touchTone;      // nonzero: tone dialling
  char* callWaitingCode;
  char* outsidePrefix;
  uint16_t port;           // 0-3: "COM1" to "COM4"
  char* model;
};
#pragma pack(pop)

// A packed frame ("QELH", u32 little-endian length, items, "QELF") can be
// expanded from bytes only when its stated length lies within what is
// there: HeapExpandData trusts the length it reads.
inline bool DiceFrameFits(const uint8_t* bytes, uint32_t available) {
  if (bytes == nullptr || available < 12) return false;
  const uint32_t length = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                          uint32_t(bytes[7]) << 24;
  return length >= 12 && length <= available;
}
