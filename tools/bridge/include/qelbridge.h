// Qelbridge, the external interface tool: what other parts of the client,
// its tests and outside programs see of it. The window protocol with
// outside applications is in qelbridge_window.h.
//
// The tool installs, versions, launches and watches outside applications
// on the host's instructions (the atoms of protocol 26), relays between
// them and the host through its hidden window, and downloads their
// component archives with its own transfer engine.
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "qel/database.h"
#include "qelbridge_window.h"
#include "windows.h"

#define QELBRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

enum : uint32_t { QELBRIDGE_TOOL_ID = 76 };

// The atom protocol the host drives the tool with, and the transfer protocol.
enum : int16_t { ATOM_PROTO_EXAPI = 26, ATOM_PROTO_XFER = 7 };

// The atoms of protocol 26 that the host sends.
enum : uint16_t {
  EXAPI_SESSION_ITEM = 31,
  EXAPI_COMPONENT_BEGIN = 32,
  EXAPI_COMPONENT_FILE = 33,
  EXAPI_COMPONENT_FILE_SIZE = 34,
  EXAPI_COMPONENT_REQUEST_VALUE = 35,
  EXAPI_COMPONENT_TEXT = 36,
  EXAPI_COMPONENT_VALUE_37 = 37,
  EXAPI_COMPONENT_SYS_FILE = 38,
  EXAPI_COMPONENT_SYS_VERSION = 39,
  EXAPI_COMPONENT_END = 40,
  EXAPI_CLOSE_APP_LIST = 41,
  EXAPI_BEGIN_INSTALL = 43,
  EXAPI_INSTALL_DATA = 44,
  EXAPI_INSTALL_VALUE_46 = 46,
  EXAPI_INSTALL_TEXT_47 = 47,
  EXAPI_INSTALL_TEXT_48 = 48,
  EXAPI_END_INSTALL = 49,
  EXAPI_GET_INFO = 50,
  EXAPI_LAUNCH_APP = 51,
  EXAPI_COMPONENT_TOTAL_SIZE = 52,
  EXAPI_INSTALL_TEXT_53 = 53,
  EXAPI_COMPONENT_SETUP_APP = 54,
  EXAPI_COMPONENT_FLAGS = 55,
  EXAPI_INSTALL_VALUE_56 = 56,
  EXAPI_COMPONENT_ID = 57,
  EXAPI_SESSION_TEXT_59 = 59,
  EXAPI_UNINSTALL = 60,
  EXAPI_INSTALL_TEXT_61 = 61,
  EXAPI_SELECT_SESSION = 63,
  EXAPI_SET_SESSION_FLAGS = 64,
  EXAPI_PERFORM_VERSIONING = 66,
  EXAPI_SESSION_TEXT_67 = 67,
  EXAPI_SET_COUNT = 90,
};
// The atoms the tool sends back under the token "gy".
enum : uint16_t {
  EXAPI_OUT_INFO_DATA = 18,   // 8 bytes: application id, installed version (high byte first)
  EXAPI_OUT_VALUE = 25,       // u32: a value an application sent
  EXAPI_OUT_SESSION_END = 62, // u32: the install session id
  EXAPI_OUT_INFO = 65,        // u32 0x0000035F
  EXAPI_OUT_ALIVE = 91,       // u32 0
};
enum : uint16_t { TOKEN_EXAPI_EVENT = 'g' * 256 + 'y' };  // as the request service takes it
enum : uint32_t { EXAPI_INFO_REQUEST = 0x0000035F, EXAPI_REQUEST_KIND = 159 };

// ---- Records --------------------------------------------------------------
//
// Every number in these stored records is little-endian; texts end in a zero
// within their fields. Offsets are the stored ones.

// The list stores.
enum : uint32_t {
  LIST_APPS = 0x15000000,          // "Apps.Lst": key 0 the header, else application records
  LIST_APP_COMPONENTS = 0x15000002, // + application id: "APP<id>.LST"
  LIST_SPOOL = 997,                // "spool.lst": transfer records by file id
};
enum : uint32_t {
  EXAPP_LIST_HEADER_SIZE = 130,
  EXAPP_RECORD_SIZE = 2610,
  EXAPP_RECORD_OLD_SIZE = 1582,
  EXCOMPONENT_HEAD_SIZE = 1497,
  EXCOMPONENT_OLD_HEAD_SIZE = 1489,
  EXCOMPONENT_FILE_SIZE = 307,
  XFER_RECORD_SIZE = 957,
};
// ExAppRecord offsets.
enum : uint32_t {
  EXAPP_ID = 0,
  EXAPP_VERSION = 8,
  EXAPP_FLAGS = 12,
  EXAPP_LIST_ID = 16,
  EXAPP_SUBFOLDER = 22,
  EXAPP_INSTALL_FOLDER = 282,
  EXAPP_PROGRAM = 542,
  EXAPP_TITLE = 802,
  EXAPP_TEXT_53 = 1062,
  EXAPP_UNINSTALL = 1322,
  EXAPP_LOCATION = 1582,
};
// Application flags (EXAPP_FLAGS) and location flags.
enum : uint32_t {
  EXAPP_IN_CLIENT_FOLDER = 0x80,
  EXAPP_LOCATE_WHEN_MISSING = 0x400,
  EXAPP_LAUNCHED_BEFORE = 0x20000,
  EXAPP_FOLDER_SETTLED = 0x4000,
};
// ExComponentRecord offsets (current layout).
enum : uint32_t {
  EXCOMP_MARK = 0,
  EXCOMP_ID = 4,
  EXCOMP_FLAGS = 8,
  EXCOMP_FILE_COUNT = 12,
  EXCOMP_STATUS = 16,
  EXCOMP_XFER = 20,
  EXCOMP_SUBFOLDER = 977,
  EXCOMP_SETUP = 1237,
  EXCOMP_FILES = 1497,
};
// Component record flags.
enum : uint32_t {
  EXREC_SYSTEM = 0x1,
  EXREC_SHARED = 0x200,
  EXREC_SYSTEM_KEEP = 0x800,
  EXREC_DOWNLOADED = 0x00040000,
  EXREC_ARCHIVE_ON_DISK = 0x00100000,
  EXREC_SETUP_PENDING = 0x00400000,
  EXREC_SETUP_PENDING_2 = 0x00800000,
  EXREC_SETUP_RAN = 0x02000000,
  EXREC_PROCESS_STARTED = 0x04000000,
};
enum : uint32_t { EXREC_STATUS_CONVERTED = 4, EXREC_STATUS_SETUP_STARTED = 0x10 };

// XferRecord offsets.
enum : uint32_t {
  XFER_REC_FLAGS = 0,
  XFER_REC_REPLY_FLAG = 2,
  XFER_REC_START_TIME = 3,
  XFER_REC_BLOCK = 7,
  XFER_REC_FILE_ID = 11,
  XFER_REC_REQUEST = 15,
  XFER_REC_SIZE = 19,
  XFER_REC_RECEIVED = 23,
  XFER_REC_SHORT_NAME = 31,
  XFER_REC_DISPLAY_NAME = 52,
  XFER_REC_FURTHER = 86,
  XFER_REC_FILE_NAME = 177,
  XFER_REC_FOLDER = 437,
  XFER_REC_ORIGINAL = 697,
};
// XferRecord flags.
enum : uint16_t {
  XFER_FLAG_OPEN = 0x1,
  XFER_FLAG_ESCAPE_PENDING = 0x20,
  XFER_FLAG_DROP_32 = 0x40,
  XFER_FLAG_SPOOLED = 0x80,
  XFER_FLAG_COMPLETE = 0x100,
  XFER_FLAGS_KEPT = 0xFE00,
};

// The transfer record in memory: the fields of the 957 stored bytes.
struct XferRecord {
  uint16_t flags;
  uint8_t replyFlag;
  uint32_t startTime;
  uint32_t blockNumber;
  uint32_t fileId;
  uint32_t requestValue;
  uint32_t size;
  uint32_t received;
  uint32_t zero27;
  char shortName[21];
  char displayName[34];
  uint8_t further[91];
  char fileName[260];
  char folder[260];
  char originalName[260];
};
// Writes the record's 957 bytes.
void XferRecordWrite(const XferRecord& record, uint8_t* out);
// Reads 957 bytes (texts are ended within their fields). False for fewer.
bool XferRecordRead(const uint8_t* bytes, uint32_t length, XferRecord* record);

// ---- Exports ----------------------------------------------------------------

QELBRIDGE_EXPORT LRESULT ExAPIWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// Enumeration callbacks of List_EnumItems over the application list and over
// a component list: they convert records of the older layouts. 1.
QELBRIDGE_EXPORT uint32_t DBInstallEnumProc(const DbRecordHeader* header, const void* data);
QELBRIDGE_EXPORT uint32_t DBComponentEnumProc(const DbRecordHeader* header, const void* data);
