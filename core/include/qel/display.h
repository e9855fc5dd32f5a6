// The display tool's vocabulary shared by every tool: its service ids, the
// events it sends, its shared record, the object event record that reaches
// tools drawing their own objects, and the window messages and names it
// shares with other windows. Form objects themselves: qel/form_object.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "qel/core_types.h"
#include "qel/form_object.h"
#include "windows.h"

// The display tool (Qelview).
enum : uint32_t { DISPLAY_TOOL_ID = 17 };

// Atom protocols the display tool answers (TOOL_CLASS_ATOM).
enum : int16_t { ATOM_PROTO_MAN = 1, ATOM_PROTO_MAT = 16, ATOM_PROTO_MANIMG = 22 };

// Display-service messages (TOOL_CLASS_MSG, SVC_DISPLAY) named so far.
enum : uint16_t {
  MSG_DISPLAY_FLUSH_PENDING = 269,  // posted by every update, no arguments
};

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
