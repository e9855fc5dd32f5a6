// The display tool's vocabulary shared by every tool: its service ids, the
// events it sends, its shared record, the object event record that reaches
// tools drawing their own objects, and the window messages and names it
// shares with other windows. Form objects themselves: qel/form_object.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qel/core_types.h"
#include "qel/form_object.h"
#include "windows.h"

// The display tool (Qelview).
enum : uint32_t { DISPLAY_TOOL_ID = 17 };

// Atom protocols the display tool answers (TOOL_CLASS_ATOM).
enum : int16_t { ATOM_PROTO_MAN = 1, ATOM_PROTO_MAT = 16, ATOM_PROTO_MANIMG = 22 };

// ---- The display service (TOOL_CLASS_MSG, SVC_DISPLAY) ------------------------
//
// Messages below 232 (and 365) take a window, an object, a GID or a SID in
// word 0 of their arguments; below 32 word 0 is a window handle, from 32 on
// an object (refused, answer 0 and result 2, unless the store holds it live).
enum : uint16_t {
  MSG_DISPLAY_IS_FORM_WINDOW = 2,           // (window): 1 when a form object owns it
  MSG_DISPLAY_OBJECT_FROM_WINDOW = 7,       // (window): its form object
  MSG_DISPLAY_ANNOUNCE_STREAM_OBJECT = 12,  // (SID)
  MSG_DISPLAY_GET_STREAM_RID = 13,          // (SID): RID of the stream's current object
  MSG_DISPLAY_CLOSE_MODAL_WINDOWS = 14,     // (): every modal form, the top first
  MSG_DISPLAY_QUERY_32 = 32,                // (object, byte, value)
  MSG_DISPLAY_GET_ACTION = 33,              // (object)
  MSG_DISPLAY_SET_ACTION = 34,              // (object, value)
  MSG_DISPLAY_QUERY_35 = 35,                // (object, byte, value): the store's query record
  MSG_DISPLAY_SET_ITEM_BYTE = 36,           // (object, byte)
  MSG_DISPLAY_FIND_BY_GID = 42,             // (GID)
  MSG_DISPLAY_FIND_BY_GID_RID = 43,         // (GID, RID)
  MSG_DISPLAY_LIST_QUERY = 44,              // (object, code | second << 16, FormQueryRecord*)
  MSG_DISPLAY_GET_TOP_LEVEL = 46,           // (object): the form window holding it
  MSG_DISPLAY_GET_GID = 47,                 // (object)
  MSG_DISPLAY_QUERY_48 = 48,                // (object)
  MSG_DISPLAY_BUILD_DROP_MARKUP = 49,       // (image object, target object)
  MSG_DISPLAY_EDIT_COMMAND_4 = 50,          // ()
  MSG_DISPLAY_PRESS_DEFAULT = 51,           // (): the active form's default button (RID 12)
  MSG_DISPLAY_SEND_EVENT40 = 52,            // (object)
  MSG_DISPLAY_GET_MODAL_WINDOW = 53,        // (): the modal form object shown on top
  MSG_DISPLAY_ACTIVATE_OBJECT = 54,         // (object)
  MSG_DISPLAY_DEFAULT_ACTION = 365,         // (object)
};

// Messages 232 to 386 name their object by a DisplayObjectAddress: the first
// four argument words. A message's own arguments begin at word 4 (word 1
// with DISPLAY_ADDR_NONE; some messages read words 2 and 3, as listed).
enum : uint32_t {
  DISPLAY_ADDR_WORD_FLAGS = 0,   // flags; only the low 16 bits are read
  DISPLAY_ADDR_WORD_TARGET = 1,  // object, SID or GID, by flag
  DISPLAY_ADDR_WORD_RID = 2,     // with DISPLAY_ADDR_RID
  DISPLAY_ADDR_WORD_INDEX = 3,   // with DISPLAY_ADDR_INDEX (low 16 bits)
  DISPLAY_ADDR_WORD_ARGS = 4,    // the message's own arguments
};
enum : uint32_t {
  DISPLAY_ADDR_UPDATE = 0x01,  // after the message, update the object
  DISPLAY_ADDR_GID = 0x02,     // word 1 is a GID
  DISPLAY_ADDR_RID = 0x04,     // then the object with RID word 2 in it (skipped for 0)
  DISPLAY_ADDR_INDEX = 0x08,   // then its child number word 3 (from 1)
  DISPLAY_ADDR_OBJECT = 0x10,  // word 1 is the object itself
  DISPLAY_ADDR_NONE = 0x20,    // no object; the message needs none
  DISPLAY_ADDR_SID = 0x40,     // word 1 is a SID: the stream's current object
};
// Every message answers the addressed object unless listed otherwise; an
// address that resolves to nothing answers 0 and changes nothing.
enum : uint16_t {
  MSG_DISPLAY_CLOSE = 232,                  // answers 0 (the update still runs)
  MSG_DISPLAY_APPEND_TEXT = 233,            // (text)
  MSG_DISPLAY_REFRESH = 234,
  MSG_DISPLAY_SET_VALUE = 235,              // (value): first word of the value pair
  MSG_DISPLAY_SET_RANGE = 236,              // (value): second word of the value pair
  MSG_DISPLAY_SET_CURRENT_VALUE = 237,      // (value)
  MSG_DISPLAY_UPDATE = 238,                 // updates whatever the flags say
  MSG_DISPLAY_ADD_CHILD = 239,              // (text[, SID[, RID]]): a new item under the object
  MSG_DISPLAY_SET_TEXT = 240,               // (text)
  MSG_DISPLAY_DESTROY = 241,                // answers 0, no update
  MSG_DISPLAY_ADD_SIBLING = 242,            // (text, SID, RID): a new item after the object
  MSG_DISPLAY_FIND_243 = 243,               // only resolves
  MSG_DISPLAY_SET_DISABLED = 244,           // (on)
  MSG_DISPLAY_GET_SELECTED_ITEM_6 = 245,
  MSG_DISPLAY_SET_TITLE = 246,              // (text)
  MSG_DISPLAY_SET_GID = 247,                // (GID)
  MSG_DISPLAY_GET_NAME = 248,               // the title text
  MSG_DISPLAY_SELECT_VALUE = 249,           // (value)
  MSG_DISPLAY_FIND = 250,                   // only resolves: the usual lookup
  MSG_DISPLAY_SET_HOST_BYTE = 251,          // (byte)
  MSG_DISPLAY_FIND_252 = 252,               // only resolves
  MSG_DISPLAY_GET_ROOT = 253,
  MSG_DISPLAY_FIND_BY_RESPONSE = 254,       // words 1-3: SID, RID, number
  MSG_DISPLAY_FIND_BY_RESPONSE_2 = 255,     // as 254
  MSG_DISPLAY_GET_SELECTED_ITEM_5 = 256,
  MSG_DISPLAY_GET_SELECTED_ITEM_2 = 257,
  MSG_DISPLAY_FIND_258 = 258,               // only resolves
  MSG_DISPLAY_CLOSE_PRESET = 259,           // closes the form of the preset form id
  MSG_DISPLAY_PICK_SELECTED_ITEM = 260,
  MSG_DISPLAY_GET_HWND = 261,
  MSG_DISPLAY_DM262 = 262,                  // word 1 value
  MSG_DISPLAY_GET_PRESET_GID = 263,         // the preset form id most recently set
  MSG_DISPLAY_ADD_TEXT = 264,               // (text)
  MSG_DISPLAY_SET_FLAG26 = 265,             // (on)
  MSG_DISPLAY_DM266 = 266,
  MSG_DISPLAY_GET_ACTIVE = 267,             // the active form (with DISPLAY_ADDR_NONE)
  MSG_DISPLAY_GET_LINK4 = 268,              // the parent
  MSG_DISPLAY_FLUSH_PENDING = 269,          // posted by every update, no arguments
  MSG_DISPLAY_CLOSE_ACTIVE = 270,
  MSG_DISPLAY_FIND_271 = 271,               // only resolves
  MSG_DISPLAY_CLEAR_RESPONSE_ID = 272,
  MSG_DISPLAY_SET_CURRENT_TEXT = 273,       // word 1 text
  MSG_DISPLAY_SET_HIDDEN = 274,             // (on)
  MSG_DISPLAY_CLEAR_FLAG12 = 275,
  MSG_DISPLAY_DM276 = 276,
  MSG_DISPLAY_GET_ACTIVE_GID = 277,
  MSG_DISPLAY_MARK_CHANGED = 278,
  MSG_DISPLAY_CLEAR_CHANGED = 279,
  MSG_DISPLAY_GET_VALUE = 280,              // (selector)
  MSG_DISPLAY_CAN_PASTE = 281,              // (has selection << 16 | command mask)
  MSG_DISPLAY_SET_SIZE = 282,               // (width << 16 | height)
  MSG_DISPLAY_SET_FOCUS_OBJECT = 283,
  MSG_DISPLAY_SET_FLAG = 284,               // (flag << 16 | on)
  MSG_DISPLAY_SET_IMAGE_FILE = 285,         // word 3 format, word 4 path
  MSG_DISPLAY_SET_FILE_NAME = 286,          // (path)
  MSG_DISPLAY_APPEND_TEXT_LEN = 287,        // word 3 length, word 4 text
  MSG_DISPLAY_SET_MODIFIED = 288,           // (on)
  MSG_DISPLAY_LOAD_IMAGE_FILE = 289,        // word 3 format, word 4 path
  MSG_DISPLAY_PICTURE_OP = 290,             // words 1-4
  MSG_DISPLAY_SET_IMAGE_DATA = 291,
  MSG_DISPLAY_CHECK_CLOSE = 292,            // word 1 object (optional)
  MSG_DISPLAY_DRAW_IMAGE = 293,             // words 1-3: image handle, device context, RECT*
  MSG_DISPLAY_DELETE_IMAGE = 294,           // word 1 image handle
  MSG_DISPLAY_CLEAR_MODIFIED = 295,
  MSG_DISPLAY_GET_USER_WORD = 296,
  MSG_DISPLAY_SET_FLAG46 = 297,
  MSG_DISPLAY_BRING_TO_FRONT = 298,
  MSG_DISPLAY_DM299 = 299,                  // words 1, 2
  MSG_DISPLAY_SET_INVISIBLE = 300,          // (on)
  MSG_DISPLAY_DM301 = 301,
  MSG_DISPLAY_IMAGE_FROM_DIB = 302,         // word 1 packed DIB: a new image handle, -1 none
  MSG_DISPLAY_SET_TITLE_2 = 303,            // (text)
  MSG_DISPLAY_DM304 = 304,                  // (value)
  MSG_DISPLAY_SELECT_FONT = 305,            // (device context)
  MSG_DISPLAY_COUNT_WINDOWS = 306,
  MSG_DISPLAY_CLOSE_KEEP_WINDOW = 307,      // answers 0
  MSG_DISPLAY_SET_OWNER_TOOL = 308,         // (tool id)
  MSG_DISPLAY_LOAD_PICTURE = 309,           // word 1 picture GID: a QelArt*
  MSG_DISPLAY_FREE_PICTURE = 310,           // word 1 QelArt*
  MSG_DISPLAY_SET_ATTR154 = 311,            // (value)
  MSG_DISPLAY_SET_OWNER_FIELD = 312,        // (tool id)
  MSG_DISPLAY_ACTIVATE = 313,
  MSG_DISPLAY_GET_TEXT = 314,               // a copy of the text (the caller frees it)
  MSG_DISPLAY_FILTER_KEY = 315,             // words 1-4
  MSG_DISPLAY_SET_FOCUS_OBJECT2 = 316,
  MSG_DISPLAY_FIND_317 = 317,               // only resolves
  MSG_DISPLAY_GET_RID = 318,
  MSG_DISPLAY_GET_ATTR134 = 319,
  MSG_DISPLAY_TEST_FLAG = 320,              // (flag)
  MSG_DISPLAY_SET_EDIT_CODEPAGE = 321,      // (byte)
  MSG_DISPLAY_DM322 = 322,                  // (value)
  MSG_DISPLAY_SET_FLAG_N = 323,             // (flag)
  MSG_DISPLAY_CLEAR_FLAG_N = 324,           // (flag)
  MSG_DISPLAY_SET_ATTR_DATA = 325,          // words 2-4: attribute, data, length
  MSG_DISPLAY_GET_ATTR = 326,               // word 2 attribute
  MSG_DISPLAY_CREATE_ATTR = 327,            // words 2, 3: attribute, size
  MSG_DISPLAY_DELETE_ATTR = 328,            // word 2 attribute
  MSG_DISPLAY_MOVE_TO = 329,                // words 2, 3: mode, reference
  MSG_DISPLAY_UNLINK = 330,
  MSG_DISPLAY_CREATE_AT = 331,              // words 1-3: kind, mode, reference (DISPLAY_ADDR_NONE)
  MSG_DISPLAY_REALIZE = 332,
  MSG_DISPLAY_SET_STYLE = 333,              // word 2 style
  MSG_DISPLAY_SET_PICTURE = 334,            // word 2 picture text
  MSG_DISPLAY_GET_STYLE_RECORD = 335,
  MSG_DISPLAY_RESET_VALUE = 336,
  MSG_DISPLAY_SET_BUTTON_STATE = 337,       // words 1-3: window or object, bit, on
  MSG_DISPLAY_CREATE_FROM_ATOM = 338,       // words 1-3
  MSG_DISPLAY_DM339 = 339,
  MSG_DISPLAY_FIND_340 = 340,               // only resolves
  MSG_DISPLAY_GET_SIZE_PTR = 341,           // no update
  MSG_DISPLAY_GET_POSITION_PTR = 342,       // no update
  MSG_DISPLAY_GET_HWND2 = 343,              // no update
  MSG_DISPLAY_GET_STATUS_RECORD = 344,      // no update
  MSG_DISPLAY_DM345 = 345,
  MSG_DISPLAY_GET_DATA_COPY = 346,          // a copy (the caller frees it)
  MSG_DISPLAY_SEND_EVENT33 = 347,
  MSG_DISPLAY_SEND_EVENT34 = 348,
  MSG_DISPLAY_SET_FLAG71 = 349,             // (on)
  MSG_DISPLAY_SET_KIND = 350,               // (kind)
  MSG_DISPLAY_GET_KIND = 351,
  MSG_DISPLAY_DM352 = 352,                  // words 2-4
  MSG_DISPLAY_IS_FRAME_TOOLBAR_SHOWN = 353,
  MSG_DISPLAY_REPLACE_IMAGE_DATA = 354,     // word 3 length, word 4 data, word 5 format
  MSG_DISPLAY_SAVE_TOOLBAR = 355,
  MSG_DISPLAY_KEEP_TEXT = 356,              // (text)
  MSG_DISPLAY_LOAD_ZIQ_FILE = 357,          // word 3 format, word 4 path
  MSG_DISPLAY_SET_ATTR180_179 = 358,        // (a, b)
  MSG_DISPLAY_GET_SELECTED_TEXT = 359,      // a copy (the caller frees it)
  MSG_DISPLAY_TAB_SELECT = 360,             // word 3 page index
  MSG_DISPLAY_EDIT_COMMAND_11 = 361,
  MSG_DISPLAY_TAB_GET = 362,
  MSG_DISPLAY_DM363 = 363,                  // words 2, 3
  MSG_DISPLAY_GET_SELECTED_ITEM_9 = 364,
  MSG_DISPLAY_DM366 = 366,
  MSG_DISPLAY_SET_COLOR = 367,              // (colour, selector: the attribute atom of the field)
  MSG_DISPLAY_GET_SHARED_30 = 368,
  MSG_DISPLAY_INSTALL_DRAG_HANDLERS = 369,  // words 1-4
  MSG_DISPLAY_REMOVE_DRAG_HANDLERS = 370,   // words 1-3
  MSG_DISPLAY_START_IMAGE_DRAG = 371,
  MSG_DISPLAY_FIND_372 = 372,               // 372 to 375 only resolve
  MSG_DISPLAY_FIND_375 = 375,
  MSG_DISPLAY_SELECT_HISTORY_ITEM = 376,
  MSG_DISPLAY_SET_FLAG37 = 377,             // (on)
  MSG_DISPLAY_ADD_URL_TO_HISTORY = 378,     // word 2 address
  MSG_DISPLAY_QUERY_EVENT46 = 379,
  MSG_DISPLAY_GET_INFO_32 = 380,
  MSG_DISPLAY_LOAD_JPEG_DATA = 381,         // words 3, 4: data, length
  MSG_DISPLAY_APPEND_TEXT_CODEPAGE = 382,   // (text, code page)
  MSG_DISPLAY_FIND_383 = 383,               // only resolves
  MSG_DISPLAY_PAINT_TO_DC = 384,            // word 2 device context
  MSG_DISPLAY_TEST_TOP_FLAG63 = 385,        // no update
  MSG_DISPLAY_SHOW_ZOOM = 386,
  MSG_DISPLAY_LAST = 386,
};

// Object events: what QelformSendEvent hands the owner tool of an object
// (TOOL_CLASS_OBJNOTIFY, message = event, argument 0 = DisplayObjectEvent*).
enum : uint16_t {
  OBJ_MSG_CREATE = 0,
  OBJ_MSG_DESTROY = 1,
  OBJ_MSG_APPEND_DATA = 2,          // length and data: a piece to add
  OBJ_MSG_REPLACE_DATA = 3,         // length and data: the new contents
  OBJ_MSG_CLEAR_DATA = 4,
  OBJ_MSG_EDIT_COPY = 5,
  OBJ_MSG_EDIT_CUT = 6,
  OBJ_MSG_EDIT_PASTE = 7,
  OBJ_MSG_EDIT_SELECT_ALL = 8,
  OBJ_MSG_EDIT_UNDO = 9,
  OBJ_MSG_EXTRACT_DATA = 11,
  OBJ_MSG_SIZE_FROM_CHARS = 12,
  OBJ_MSG_UPDATE_MENU = 16,
  OBJ_MSG_SIZE = 17,
  OBJ_MSG_DATA_END = 18,            // streamed data has ended
  OBJ_MSG_SAVE = 19,
  OBJ_MSG_SAVE_AS = 20,
  OBJ_MSG_PRINT = 21,
  OBJ_MSG_FILE_DEFAULTS = 22,
  OBJ_MSG_GET_DOC_NAME = 23,
  OBJ_MSG_FIND_TEXT = 25,
  OBJ_MSG_CAN_EDIT = 26,
  OBJ_MSG_GET_SELECTION_MARKUP = 27,  // answers length and data
  OBJ_MSG_QUERY_29 = 29,
  OBJ_MSG_SET_FONT = 30,
  OBJ_MSG_GET_QUOTE = 31,           // answers length and data
  OBJ_MSG_QUERY_32 = 32,
  OBJ_MSG_DATA_BEGIN = 33,          // streamed data begins
  OBJ_MSG_SCROLL_END = 34,          // the text was set
  OBJ_MSG_GET_SELECTION_TEXT = 35,  // answers length and data
  OBJ_MSG_SPELL_CHECK = 37,         // also: the object is activated
  OBJ_MSG_SCROLL_START = 38,        // also: the default button is pressed
  OBJ_MSG_GET_LENGTH = 39,
  OBJ_MSG_REDRAW = 40,
  OBJ_MSG_INSERT_PICTURE = 41,
  OBJ_MSG_BACKGROUND_PICTURE = 42,
  OBJ_MSG_SET_OPTION_43 = 43,
  OBJ_MSG_IS_READ_ONLY = 44,
  OBJ_MSG_TAKE_QUOTE_LENGTH = 46,   // answers the length in `length`
};

// The rich-text tool: objects it draws have this owner tool.
enum : uint32_t { DISPLAY_OWNER_RICHTEXT = 75 };

// What an owner tool answers to NOTIFY_SAVE (qel/bus.h) when it tried to
// save its window and could not (it has told the member why): the close
// rule keeps the window open. 0 still means "not saved by an owner" (the
// file service is asked) and any other answer "saved".
constexpr QelWord NOTIFY_SAVE_FAILED = ~QelWord{0};

// Form events the display service raises (TOOL_CLASS_EVENT, TOOL_BROADCAST):
// EVENT_ITEM_CHOSEN is posted with (0, 0, item, 0, its response id).
enum : uint16_t { EVENT_ITEM_CHOSEN = 1 };

// Notifications the form atoms raise (TOOL_CLASS_MSG, TOOL_BROADCAST) are in
// qel/bus.h (NOTIFY_FORM_READY, NOTIFY_INDEXED_FORM_READY).

// Events of TOOL_CLASS_EVENT (TOOL_BROADCAST) about form windows, sent with
// the arguments (0, 0, form object, 4).
enum : uint16_t {
  EVENT_WINDOW_AUTO_CLOSE = 2,
  EVENT_WINDOW_CREATED = 9,
  EVENT_WINDOW_ONLINE = 10,
  EVENT_WINDOW_OFFLINE = 11,
  EVENT_WINDOW_ACTIVATED = 12,
  EVENT_WINDOW_STARTED = 18,
  EVENT_DROP = 21,
};
// The last argument word of those events.
enum : uint32_t { EVENT_WINDOW_ARG = 4 };

// Window messages form windows send (wParam of CHILD_ACTIVE: 1 active, 0 not)
// and the frame message the form libraries pass on for a form's command.
enum : UINT {
  DISPLAY_WM_FORM_COMMAND = 2258,
  DISPLAY_WM_FORM_ACTIVE = 2259,
  DISPLAY_WM_CHILD_ACTIVE = 2263,
};

// Registered window messages crossing tools: a form's window icon or a link
// record dropped on a window, and an organizer item dropped on a window.
#define DISPLAY_MSG_WINDOW_DROP "_QEL_ManWD"
#define DISPLAY_MSG_ORGANIZER_DROP "_QEL_MUI_DROP"

// Tool procedures: the eleven button-style painters, and the commands the
// display tool broadcasts to every tool procedure at stages 1 and 3.
enum : uint16_t { TOOLPROC_BUTTON_STYLE = 0x1000, TOOLPROC_BUTTON_STYLE_LAST = 0x100A };
enum : uint32_t { TOOLPROC_BC_STAGE1 = 0x0101, TOOLPROC_BC_STAGE3 = 0x0103 };

// DisplayWaitMode: low byte the cursor (first match wins), third byte the
// input the wait-state filter eats. NOTIFY_WAIT_ON uses DISPLAY_WAIT_DEFAULT.
enum : uint32_t {
  DISPLAY_WAIT_CURSOR_WAIT = 0x01,
  DISPLAY_WAIT_CURSOR_ARROW = 0x02,
  DISPLAY_WAIT_CURSOR_MODAL = 0x04,
  DISPLAY_WAIT_CURSOR_IBEAM = 0x08,
  DISPLAY_WAIT_BLOCK_KEYS = 0x10000,
  DISPLAY_WAIT_BLOCK_MOUSE = 0x20000,
  DISPLAY_WAIT_DEFAULT = 0x00070001,
};

// Records the display tool reads; the extra picture list.
enum : uint32_t {
  GID_DISPLAY_SHARED_VALUE10 = 0x14000024,  // 20-0-36, 9 when 0
  GID_DISPLAY_SHARED_VALUE50 = 0x14000030,  // 20-0-48
  GID_CAPTION_PICTURE = 0x1400006A,         // 20-0-106
  GID_CAPTION_PICTURE_ALT = 0x1400006B,     // 20-0-107
  LIST_EXTRA_PICTURES = 0x14000043,         // 20-0-67
  GID_FORM_STARTUP = 0x0020095C,            // 32-2396, opened at start-up and shutdown
  GID_FORM_STAGE3 = 0x002802D9,             // 40-2-217, opened at start-up stage 3
  GID_FORM_TEXT_WINDOW = 0x002000E9,        // 32-233
  GID_FORM_PICTURE_WINDOW = 0x002007A8,     // 32-1960
};

// DisplaySharedRecord: 62 bytes, zero-filled, made once by the display tool
// and handed to the form libraries and the display utilities, which read it
// in place; so it is bytes at fixed offsets (machine order), not a struct.
// Bytes not listed are those libraries' own.
enum : uint32_t {
  DISPLAY_SHARED_SIZE = 62,
  DISPLAY_SHARED_FORM65 = 8,      // u16: set by form atom 65, read by 32 and 33
  DISPLAY_SHARED_VALUE10 = 10,    // u32: record 20-0-36 (9 when 0)
  DISPLAY_SHARED_MSG368 = 30,     // u32: answered by display message 368
  DISPLAY_SHARED_ONLINE = 42,     // u32: the online mark
  DISPLAY_SHARED_VALUE50 = 50,    // u32: record 20-0-48
  DISPLAY_SHARED_COLORS = 54,     // u32: display colours; 256 selects the shared palette
  DISPLAY_SHARED_FILE19 = 58,     // u32: value of file event 19
};
inline uint32_t DisplaySharedGet32(const uint8_t* record, uint32_t offset) {
  uint32_t v = 0;
  if (record != nullptr && offset + 4 <= DISPLAY_SHARED_SIZE) std::memcpy(&v, record + offset, 4);
  return v;
}
inline void DisplaySharedSet32(uint8_t* record, uint32_t offset, uint32_t value) {
  if (record != nullptr && offset + 4 <= DISPLAY_SHARED_SIZE) std::memcpy(record + offset, &value, 4);
}
inline uint16_t DisplaySharedGet16(const uint8_t* record, uint32_t offset) {
  uint16_t v = 0;
  if (record != nullptr && offset + 2 <= DISPLAY_SHARED_SIZE) std::memcpy(&v, record + offset, 2);
  return v;
}
inline void DisplaySharedSet16(uint8_t* record, uint32_t offset, uint16_t value) {
  if (record != nullptr && offset + 2 <= DISPLAY_SHARED_SIZE) std::memcpy(record + offset, &value, 2);
}

// WindowDropRecord: what a dragged window icon or a link hands the window it
// is dropped on, through the registered window message "_QEL_ManWD" (wParam
// 2): allocated zero-filled by the sender, sent, and freed by the sender
// after the send. The URL form (forms of flag 54, and links) carries the URL
// after the fixed fields: it is WindowDropRecordSize (URL length) bytes.
enum : uint32_t { WINDOW_DROP_TITLE_SIZE = 128 };  // at most 127 characters and a zero
struct WindowDropRecord {
  // Attribute 154 of the form (0 in the URL form). One pointer-sized word:
  // a receiver that takes it for one of its own records (the organizer an
  // item) does so only when it names a live one.
  QelWord value;
  char title[WINDOW_DROP_TITLE_SIZE];  // zero-terminated
  FormObject* form;                    // the form dragged (0 for a link)
  uint32_t flag91;                     // nonzero when the form has flag 91 (URL form)
  char url[8];                         // zero-terminated, as long as the record allows
};
inline size_t WindowDropRecordSize(size_t urlLength) {
  const size_t size = offsetof(WindowDropRecord, url) + urlLength + 1;
  return size < sizeof(WindowDropRecord) ? sizeof(WindowDropRecord) : size;
}

// DisplayImageState (attribute 140 of an image object): bytes at fixed
// offsets (machine order). Only the fields other parts of the tool read are
// named here; the image control owns the rest.
enum : uint32_t {
  DISPLAY_IMAGE_STATE_SIZE = 370,
  DISPLAY_IMAGE_FLAGS = 0,          // u32
  DISPLAY_IMAGE_PATH = 4,           // char[260]
  DISPLAY_IMAGE_PATH_SIZE = 260,
  DISPLAY_IMAGE_HANDLE = 268,       // i16, -1 none
  DISPLAY_IMAGE_FORMAT = 280,       // i16
  DISPLAY_IMAGE_FORMAT2 = 282,      // i16
  DISPLAY_IMAGE_ZOOM = 362,         // f64, 1.0 = 100 %
};
enum : uint32_t {
  DISPLAY_IMAGE_CHANGED = 0x4,
  DISPLAY_IMAGE_MARKING = 0x200,
  // Set and cleared by image atom 39; the store's value 39 of an image
  // object answers it, and a picture takes drops only while it is set.
  DISPLAY_IMAGE_TAKES_DROPS = 0x10000,
  DISPLAY_IMAGE_KEEP_BYTES = 0x80000,
  DISPLAY_IMAGE_FROM_FILE = 0x200000,
};
// Image type codes (the codec's tool-procedure id).
enum : uint16_t { IMAGE_TYPE_BMP = 514, IMAGE_TYPE_GIF = 517, IMAGE_TYPE_JPEG = 519, IMAGE_TYPE_ZIQ = 521 };
// Codec commands of pictures: FIND (file type id) is answered by the codec
// of that file type with its own id; ENCODE (packed DIB, address of a u32
// length) answers the bytes of a file of the codec's type, a core memory
// block the caller frees with Mem_Free2 (0 when it cannot); SAVE_CHECK is 0
// when the codec writes its type; ANNOUNCE (record, 4) tells every codec
// of a picture about to be saved.
enum : uint16_t {
  TOOLPROC_IMG_ANNOUNCE = 4,
  TOOLPROC_IMG_FIND = 0x4001,
  TOOLPROC_IMG_ENCODE = 0x4002,
  TOOLPROC_IMG_SAVE_CHECK = 0x4003,
};
inline double DisplayImageZoom(const void* state) {
  double zoom = 1.0;
  if (state != nullptr) std::memcpy(&zoom, static_cast<const uint8_t*>(state) + DISPLAY_IMAGE_ZOOM, sizeof zoom);
  return zoom;
}

// DisplayObjectEvent: the record of one object event, allocated zero-filled
// from the core memory manager by whoever raises the event, filled, sent
// with QelformSendEvent (object, record, event) and freed by that sender
// after the send. The store fills `object` and `ownerTool` and broadcasts
// it as TOOL_CLASS_OBJNOTIFY (message = event number, argument 0 = the
// record); the owner tool checks `ownerTool` itself and answers through the
// record. Its size is our sizeof; nobody reads it by byte offset.
struct DisplayObjectEvent {
  uint16_t reserved0;
  uint16_t format;           // format asked for by data extraction (10 plain text)
  HWND parentWindow;         // event 0: the window to create the object's window in
  HWND window;               // the object's window; event 0 answers the new window here
  HINSTANCE instance;        // event 0: instance for the new window
  uint32_t ownerTool;        // owner tool id of the object
  int32_t columns;           // or width (size events)
  int32_t rows;              // or height
  int32_t width;
  int32_t height;
  int32_t x;
  int32_t y;
  uint32_t reserved44;
  uint32_t length;           // data length, in and out
  void* data;                // text or data, in and out
  FormObject* object;
  QelWord fileHandle;        // file service handle (save, print, file dialogs)
  QelWord answer;            // answer word (event 32: the interval)
  uint32_t style;            // event 0: window style
  uint8_t eventFlags;        // bit 0 follow the end of appended text; bit 2 option of event 43
  uint16_t charCap;
  uint16_t charLimit;
  uint8_t inputScript;
  uint32_t variable317;      // the root object's variable 317 (reset to 0 once read)
};
