// Messages of the bus services that tools of the service outside this system
// answer, with the arguments the system passes (argument words in order) and
// what it relies on of the answer. Service ids are in qel/bus.h.
#pragma once

#include "qel/core_types.h"

// SVC_0: message 2 (none), sent by the display tool before it closes the top
// window on request; the answer is ignored.
enum : uint16_t { MSG_SVC0_CLOSING_TOP = 2 };

// SVC_FORMS, the form and variable store.
enum : uint16_t {
  MSG_FORMS_OPEN = 0,          // (GID of a stored form, 0, 0): opens it as form objects
  MSG_FORMS_GET_STRING = 2,    // (var id, 0, form object, buffer): string or raw variable
  MSG_FORMS_GET_VALUE = 4,     // (GID): value kept under the GID, 0 when none
  MSG_FORMS_SET_VAR = 5,       // (var id, 0, object, value pointer, type << 16 | length)
  MSG_FORMS_BEFORE_ATOM = 6,   // (atom record): told before the atom callback changes a stream
  MSG_FORMS_AFTER_ATOM = 7,    // (atom record): told after
  MSG_FORMS_GET_LONG = 10,     // (var id, 0, object): the long variable's value
  MSG_FORMS_CONVERT_TEXT = 12, // (text, flag): a converted copy, 0 on failure
  MSG_FORMS_HAS_EVENT = 14,    // (object, event number 23): nonzero when handled
};
// Variable kinds in the high half of MSG_FORMS_SET_VAR's length word.
enum : uint32_t { FORMS_VAR_LONG = 1, FORMS_VAR_TEXT = 2, FORMS_VAR_RAW = 3 };

// SVC_OBJTEXT: 5 (0, 0, object, 0) answers a record whose first word points
// to the object's text and whose byte at offset 88 is a character-set flag; 7
// (none) releases that record and follows every 5.
enum : uint16_t { MSG_OBJTEXT_GET = 5, MSG_OBJTEXT_RELEASE = 7 };

// SVC_REQUEST, the builder of token streams to the host. A request is always
// NEW, SET_TOKEN, any appends, then SEND.
enum : uint16_t {
  MSG_REQUEST_NEW = 0,         // (callback or 0, kind 159 (or 5), reply protocol): handle
  MSG_REQUEST_ADD_DATA = 1,    // (handle, data, length, atom, protocol)
  MSG_REQUEST_ADD_NUMBER = 2,  // (handle, value, width 2 or 4, atom, protocol)
  MSG_REQUEST_ADD_ITEM = 4,    // (handle, value, width 1 or 4)
  MSG_REQUEST_SET_TOKEN = 6,   // (handle, first character * 256 + second)
  MSG_REQUEST_SEND = 8,        // (handle): sent and released
  MSG_REQUEST_ADD_STRING = 14, // (handle, text, length, atom, protocol)
  MSG_REQUEST_PART = 40,       // (handle): a part boundary
};

// SVC_ATOMRESULT: 7 (handler's value, SID) when an atom is put on hold; a
// nonzero code left in the result word replaces the hold.
enum : uint16_t { MSG_ATOMRESULT_HOLD = 7 };

// SVC_XFER, file transfer.
enum : uint16_t { MSG_XFER_IS_ACTIVE = 16 };

// SVC_FILE, files and file dialogs.
enum : uint16_t {
  MSG_FILE_NEW = 0,
  MSG_FILE_FREE = 1,
  MSG_FILE_SET = 3,
  MSG_FILE_GET = 4,
  MSG_FILE_REGISTER_TYPE = 66,
  MSG_FILE_UNREGISTER_TYPE = 67,
  MSG_FILE_TYPE_OF_EXT = 69,
  MSG_FILE_EXT_OF_TYPE = 70,
  MSG_FILE_SAVE_AS = 71,
  // Steps on a handle's file: 22 (handle, mode) opens it (FILE_OPEN_*), 26
  // (handle) closes it, 27 (handle, data, length of at most 32000) writes.
  MSG_FILE_OPEN = 22,
  MSG_FILE_CLOSE = 26,
  MSG_FILE_WRITE = 27,
};
enum : uint32_t { FILE_OPEN_APPEND = 1, FILE_OPEN_READ = 3, FILE_OPEN_REPLACE = 4, FILE_MAX_WRITE = 32000 };
// Fields of a file handle (MSG_FILE_GET, MSG_FILE_SET).
enum : uint32_t {
  FILE_FIELD_TYPE = 1,    // the file type id chosen or given
  FILE_FIELD_TITLE = 6,   // the file's own name (of a file opened by path)
  FILE_FIELD_NAME = 8,    // file name or filter
  FILE_FIELD_OPEN_FILE = 9,  // the open file (an HFILE) after MSG_FILE_OPEN
  FILE_FIELD_STATUS = 10, // 0 when the last step succeeded
  FILE_FIELD_PROPOSED_TYPE = 38,  // the type a save dialog proposes
  FILE_FIELD_START_DIR = 40,      // record id of the folder a dialog starts in
  FILE_FIELD_WINDOW_TITLE = 43,   // the file's own name, for a window title
  FILE_FIELD_PATH = 44,   // the chosen full path
};
// File events (TOOL_CLASS_FILE, protocol SVC_FILE): 2 opens a file the
// member chose, with the arguments (file handle, type id, path).
enum : uint16_t { FILE_EVENT_OPEN = 2 };
// The answer of MSG_FILE_SAVE_AS (file name, title) when the member chose a
// file: it belongs to the file service and stays valid until its next
// MSG_FILE_SAVE_AS. 0 is answered when the member cancelled.
struct FileSaveAsRecord {
  uint32_t size;   // sizeof(FileSaveAsRecord)
  char path[260];  // the chosen full path
};

// SVC_KEYSTORE, keyed values and folder lists.
enum : uint16_t {
  MSG_KEY_LIST_OPEN = 0,
  MSG_KEY_LIST_COUNT = 9,
  MSG_KEY_LIST_ITEM = 18,
  MSG_KEY_GET = 20,            // (GID, key text): the value's text or 0
  MSG_KEY_LIST_CLOSE = 21,
  MSG_KEY_PUT = 22,            // (GID, length, data)
  MSG_KEY_CLEAR = 23,          // (GID)
};

// SVC_LOADSTUB, stubs of kept-back tools.
enum : uint16_t {
  MSG_LOADSTUB_NO_HANDLER = 1, // posted: ((atom << 16) | protocol, SID)
  MSG_LOADSTUB_ADD = 5,        // (kind, id, value, tool id, DelayedLoadEntry)
  MSG_LOADSTUB_OPEN = 6,       // (tool id): 0 skips the stubs
  MSG_LOADSTUB_CLOSE = 7,
};

// SVC_SESSION, the session.
enum : uint16_t {
  MSG_SESSION_QUERY_CLOSE = 0,       // nonzero: the program may close now
  MSG_SESSION_SIGN_OFF = 1,          // (reason text or 0, 1, 0)
  MSG_SESSION_RESTART = 4,
  MSG_SESSION_SET_CLIENT_WINDOW = 5, // (frame window), at start-up stage 4
  MSG_SESSION_MENU_COMMAND = 6,      // ("MenuCommand")
  MSG_SESSION_7 = 7,                 // (status text)
  MSG_SESSION_IS_ONLINE = 14,
  MSG_SESSION_ENUM_NAMES = 18,       // (callback): each stored screen name
  MSG_SESSION_STARTED = 20,          // posted at start-up stage 5
  MSG_SESSION_SIGN_OFF_NOW = 22,
  MSG_SESSION_28 = 28,
  MSG_SESSION_31 = 31,
};

// SVC_SCRIPT, connection scripts; SVC_SPELL, spelling; SVC_EMBEDDATA,
// embedded parts: their message numbers are named where the callers use them.
