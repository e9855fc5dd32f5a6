// Form objects: the record that the outside form object store (Qelform,
// with Qelformmake and Qelformaid) keeps behind every form, group, control,
// menu entry and list entry, as the display tool and the other tools read
// and write it in place.
//
// Ownership: the store allocates and frees every FormObject. A tool holds
// pointers to them only while they are live: a pointer another tool passes
// in, or one kept across messages, is used only after QelformIsLive (the
// store's check) accepts it. A number from the host is an id the store looks
// up (QelformFindByGid and its family), never an address.
//
// Fields keep the order and meaning the display tool relies on; pointer and
// handle fields have native width, so the record's size is its sizeof. The
// store's own fields follow them and are read and changed only through the
// store's calls (qelform.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "windows.h"

struct FormObject;

// The caption label drawn beside a control (the `label` field).
struct FormLabel {
  HWND window;       // label window, 0 while it has none
  int32_t width;
  int32_t height;
  uint8_t position;  // 0 left of the control, 1 above it, 2 and 3 centred on it
};

// Flags 0-95 in three words, and the store's attribute list (opaque).
enum : uint32_t { FORM_FLAG_COUNT = 96, FORM_FLAG_WORDS = 3 };
struct FormAttrBlock;

struct FormObject {
  FormObject* firstChild;   // first child, 0 when none
  FormObject* parent;       // 0 for the root and for an object not linked yet
  FormObject* nextSibling;
  FormObject* prevSibling;
  FormObject* streamRef;    // the object that was current when this one was started
  FormObject* focusChild;   // form window: control with the focus; radio group: the focus button
  uint32_t gid;             // record id; 1 for the root
  uint32_t rid;             // relative id inside its form
  HWND hwnd;                // the object's window, 0 while it has none
  uint16_t userWord;        // kept for the host
  uint8_t kind;             // FORM_KIND_*
  uint8_t hotkeyKey;
  uint8_t hotkeyModifier;
  uint8_t mnemonic;         // upper-case mnemonic character
  char* pendingText;        // core memory block put into the window at the next update
  uint32_t action;          // list or combo entry: nonzero when choosing it does something
  uint32_t style;           // window style bits of the object's window
  const char* className;    // window class of the object's window (set by the store)
  HICON hIcon;              // form window icon; 0 uses GlobalEnv.hIcon
  HFONT hFont;
  uint8_t fontId;
  uint8_t fontSize;
  uint8_t fontStyle;
  uint8_t type;             // FORM_TYPE_*
  uint16_t hostWord;
  uint8_t alignH;
  uint8_t alignV;           // static text: 2 centred, 3 top, 4 bottom
  uint8_t stacking;         // 1 children top to bottom, 0 side by side
  uint8_t itemByte;
  char* tabStops;           // at most 15 tab-stop bytes and a zero
  FormLabel* label;         // 0 when the control has no label
  uint8_t cascadePos;       // 1 to 9 in a 3 x 3 grid, 0 = 5; toolbar: its position
  int32_t value;            // check state, 1-based selection, index of the checked child, position
  uint32_t altGid;          // used in place of gid when gid is a locally made id
  uint8_t hostByte;
  uint32_t ownerTool;       // tool that draws this object itself; 0 = the display tool
  uint8_t frameStyle;
  uint8_t inputScript;      // 255 accepts every script
  uint8_t carryPending;     // an odd byte of a two-byte host text is waiting
  uint8_t carryByte;
  uint32_t languagesAdded;
  int32_t allotWidth, allotHeight;
  int32_t naturalWidth, naturalHeight;
  int32_t stretchWidth, stretchHeight, fixedWidth, fixedHeight;
  int32_t requestWidth, requestHeight;
  int32_t marginX, marginY;
  uint32_t hostValue1, hostValue2, hostValue3;
  int32_t selectionHeight;
  int32_t x, y;
  int32_t width, height;
  uint32_t streamSid;       // stream the object was made for

  // ---- The store's own part (qelform.h) ----
  uint32_t storeMark;       // FORM_OBJECT_LIVE while the object is live
  uint32_t number;          // serial number, unique in the process, never reused
  uint32_t flags[FORM_FLAG_WORDS];
  FormAttrBlock* attrs;     // numbered attribute blocks
  uint32_t responseId;
  uint32_t presetId;
  uint32_t childCount;
  FormObject* lastChild;    // the last child, so appending takes one step
  FormObject* scope;        // the form window holding it (itself for one), else its tree's top
  FormObject* nextSameGid;  // the next object indexed under the same GID
  FormObject* nextSameRid;  // the next object indexed under the same RID and scope
};

// Object kinds that the display tool tests.
enum : uint8_t {
  FORM_KIND_GROUP = 0,
  FORM_KIND_FORM = 1,          // form window: MDI child, modal pop-up or palette
  FORM_KIND_TOGGLE_GROUP = 3,
  FORM_KIND_TYPE_AHEAD_LIST = 4,
  FORM_KIND_RADIO_GROUP = 5,
  FORM_KIND_ITEM = 6,
  FORM_KIND_PLAIN_BUTTON = 7,  // in a menu, a separator
  FORM_KIND_TEXT_VIEW = 8,
  FORM_KIND_EDIT = 9,
  FORM_KIND_TOOLBAR = 17,
  FORM_KIND_TAB_CONTROL = 18,
  FORM_KIND_FONT_COMBO = 20,
};

// Control types that the display tool tests.
enum : uint8_t {
  FORM_TYPE_GROUP = 0,
  FORM_TYPE_FORM = 1,
  FORM_TYPE_RENDER2 = 2,
  FORM_TYPE_RADIO = 3,
  FORM_TYPE_CHECKBOX = 4,
  FORM_TYPE_LISTBOX = 5,
  FORM_TYPE_RENDER6 = 6,
  FORM_TYPE_EDIT = 7,
  FORM_TYPE_VALUE_BUTTON8 = 8,
  FORM_TYPE_VALUE_BUTTON9 = 9,
  FORM_TYPE_MENU_ITEM = 10,
  FORM_TYPE_TEXT_VIEW = 11,
  FORM_TYPE_COMBO = 12,
  FORM_TYPE_GAUGE = 13,
  FORM_TYPE_FORM_KEPT = 14,    // never closed to make room for new ones
  FORM_TYPE_ROOT = 16,         // the root object; also the menu root
  FORM_TYPE_TOOLBAR = 17,
  FORM_TYPE_SPIN = 18,
  FORM_TYPE_IMAGE19 = 19,
  FORM_TYPE_IMAGE20 = 20,
  FORM_TYPE_OWNER_ONLY = 21,
  FORM_TYPE_TOOLBAR_PART = 22,
  FORM_TYPE_TAB_CONTROL = 23,
  FORM_TYPE_TAB_PAGE = 24,
  FORM_TYPE_FONT_COMBO = 25,
};

// Numbered object flags (QelformTestFlag, QelformSetFlag, QelformClearFlag).
enum : uint32_t {
  FORM_FLAG_CHANGED = 0,
  FORM_FLAG_HIDDEN = 2,
  FORM_FLAG_WANTS_FOCUS = 3,
  FORM_FLAG_RENDERED = 6,
  FORM_FLAG_RELAYOUT = 7,
  FORM_FLAG_DISABLED = 8,
  FORM_FLAG_MENU = 9,
  FORM_FLAG_NOT_RENDERED = 10,
  FORM_FLAG_MODAL = 12,
  FORM_FLAG_DATA_REPLACED = 17,
  FORM_FLAG_SKIP_RENDER = 18,
  FORM_FLAG_HSCROLL = 19,
  FORM_FLAG_VSCROLL = 20,
  FORM_FLAG_ASK_SAVE = 21,
  FORM_FLAG_VALUE_CHANGED = 24,
  FORM_FLAG_INVISIBLE = 25,
  FORM_FLAG_STRETCH_V = 27,
  FORM_FLAG_STRETCH_H = 28,
  FORM_FLAG_CLOSE_MINIMISES = 29,
  FORM_FLAG_KEYS_TO_NEXT35 = 35,
  FORM_FLAG_KEYS_TO_NEXT36 = 36,
  FORM_FLAG_ASK_SAVE_FIELDS = 37,
  FORM_FLAG_TEXT_NOT_KEPT = 38,
  FORM_FLAG_ROOT_OBJECT = 39,
  FORM_FLAG_SELF_PAINTING_IMAGE = 40,
  FORM_FLAG_PALETTE_WINDOW = 42,
  FORM_FLAG_WAS_MAXIMISED = 43,
  FORM_FLAG_WAS_MINIMISED = 44,
  FORM_FLAG_FIXED_SIZE = 45,
  FORM_FLAG_BACKGROUND_PICTURE47 = 47,
  FORM_FLAG_BACKGROUND_COLOUR = 48,
  FORM_FLAG_TIMER_PENDING = 50,  // the object timer starts at the next rendering
  FORM_FLAG_BACKGROUND_PICTURE51 = 51,
  FORM_FLAG_BUBBLE_HELP = 52,
  FORM_FLAG_EDITABLE_COMBO = 53,
  FORM_FLAG_ICON_DRAG54 = 54,
  FORM_FLAG_ICON_DRAG55 = 55,
  FORM_FLAG_ACCEPTS_DROPS = 57,
  FORM_FLAG_SHOW_MINIMISED = 58,
  FORM_FLAG_OFFSCREEN_PAINT = 63,
  FORM_FLAG_LIST_PAINTED64 = 64,
  FORM_FLAG_LIST_PAINTED65 = 65,
  FORM_FLAG_SHOWN_ONCE62 = 62,
  FORM_FLAG_EDITABLE_TOOLBAR = 73,
  FORM_FLAG_PAGED_TABS = 75,
  FORM_FLAG_URL_KEPT = 77,     // with flag 54: a new URL does not replace the form's
  FORM_FLAG_ADDRESS_BOX = 79,
  FORM_FLAG_HAS_TIMER = 80,
  FORM_FLAG_OFFLINE_ONLY = 81,
  FORM_FLAG_ONLINE_ONLY = 82,
  FORM_FLAG_SIGNED_ON_ONLY = 83,
  FORM_FLAG_AUTO_REPEAT = 85,
  FORM_FLAG_MENU_BUTTON = 86,
  FORM_FLAG_CAPTION_BUTTONS = 88,
  FORM_FLAG_SECURE_LIMIT = 90,
  FORM_FLAG_LINK_FLAG91 = 91,
  FORM_FLAG_AUTO_CLOSE = 92,   // a form window that may be closed to make room
  FORM_FLAG_ICON_DRAG94 = 94,
  FORM_FLAG_HOVER = 95,
};

// Numbered attributes (QelformGetAttr and its family).
enum : uint16_t {
  FORM_ATTR_PLACEMENT = 128,
  FORM_ATTR_EDIT_DATA = 129,
  FORM_ATTR_TITLE = 131,
  FORM_ATTR_PICTURE = 134,
  FORM_ATTR_IMAGE_STATE = 140,
  FORM_ATTR_FILE_NAME = 141,
  FORM_ATTR_COLORS = 143,
  FORM_ATTR_STATIC_TEXT = 145,
  FORM_ATTR_TIMER = 146,
  FORM_ATTR_FRAME_TABLE = 147,
  FORM_ATTR_INTERVAL = 150,
  FORM_ATTR_DRAG_RECT = 152,
  FORM_ATTR_URL = 153,
  FORM_ATTR_DROP_VALUE = 154,
  FORM_ATTR_DROP_FOLDER = 155,
  FORM_ATTR_BLOB = 164,
  FORM_ATTR_TAB_DATA = 175,
  FORM_ATTR_CAPTION_BUTTONS = 178,
  FORM_ATTR_SAVE_QUERY179 = 179,
  FORM_ATTR_SAVE_QUERY180 = 180,
  FORM_ATTR_TAB_CONTROLS = 181,
  FORM_ATTR_ADDRESS_KIND = 182,
  FORM_ATTR_SECURE_FIELD = 183,
  FORM_ATTR_HOST_TEXT = 185,
};

// Attribute numbers the form atoms, the attribute atoms and the display
// service write besides those above.
enum : uint16_t {
  FORM_ATTR_142 = 142,
  FORM_ATTR_BUBBLE_HELP = 148,
  FORM_ATTR_156 = 156,
  FORM_ATTR_157 = 157,
  FORM_ATTR_TEXT158 = 158,
  FORM_ATTR_PICTURE_ID = 165,
  FORM_ATTR_166 = 166,
  FORM_ATTR_167 = 167,
  FORM_ATTR_168 = 168,
  FORM_ATTR_169 = 169,
  FORM_ATTR_PART_ANSWER = 174,   // u32 answer of a created part
  FORM_ATTR_FORM_DATA = 176,     // data of the form window (attribute atom 136)
  FORM_ATTR_DFD_INDEX = 502,
};

// ---- Layouts of attribute blocks (the store keeps the bytes) ----------------
//
// Blocks whose fields are naturally aligned and hold no pointer are plain
// records; the others are bytes at fixed offsets, read and written through
// the accessors below (machine order), since the store may hand out a block
// at any address.

// Attribute 129, edit and text-view data: 176 bytes, zero-filled at creation.
enum : uint32_t {
  FORM_EDIT_DATA_SIZE = 176,
  FORM_EDIT_TEXT_LIMIT = 82,   // u16
  FORM_EDIT_KEEP_AMOUNT = 84,  // u16
  FORM_EDIT_CHARSET = 86,      // u8: 0x80 and above is a two-byte code page
  FORM_EDIT_HOST_BYTE = 87,    // u8
};

// Attribute 143, ObjectColorRecord: 52 bytes. A colour value 0 means the
// system colour.
enum : uint32_t {
  FORM_COLOR_SIZE = 52,
  FORM_COLOR_FLAG0 = 0,       // u32 0/1 (attribute atom 86)
  FORM_COLOR_FLAG4 = 4,       // u32 0/1 (attribute atom 119)
  FORM_COLOR_SET26 = 12,      // u32: 1 once the colour at 26 was set
  FORM_COLOR_STYLE = 16,      // u16 style word
  FORM_COLOR_FILL = 18,       // u32 colours from here (attribute atoms 82, 83, 90, 84, 85, 89, 95, 96)
  FORM_COLOR_22 = 22,
  FORM_COLOR_26 = 26,
  FORM_COLOR_30 = 30,
  FORM_COLOR_34 = 34,
  FORM_COLOR_38 = 38,
  FORM_COLOR_42 = 42,
  FORM_COLOR_46 = 46,
  FORM_COLOR_NIBBLE_HIGH = 50,  // u8
  FORM_COLOR_NIBBLE_LOW = 51,   // u8
};

// Attribute 185, the host text record: 9 bytes.
enum : uint32_t {
  FORM_HOST_TEXT_SIZE = 9,
  FORM_HOST_TEXT_BYTES = 0,      // 3 bytes set by attribute atom 178
  FORM_HOST_TEXT_FONT = 3,       // u32
  FORM_HOST_TEXT_CODE_PAGE = 7,  // u16: code page of the last host text given
};

inline uint16_t FormBlockGet16(const void* block, uint32_t offset) {
  uint16_t v = 0;
  if (block != nullptr) std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, 2);
  return v;
}
inline void FormBlockSet16(void* block, uint32_t offset, uint16_t value) {
  if (block != nullptr) std::memcpy(static_cast<uint8_t*>(block) + offset, &value, 2);
}
inline uint32_t FormBlockGet32(const void* block, uint32_t offset) {
  uint32_t v = 0;
  if (block != nullptr) std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, 4);
  return v;
}
inline void FormBlockSet32(void* block, uint32_t offset, uint32_t value) {
  if (block != nullptr) std::memcpy(static_cast<uint8_t*>(block) + offset, &value, 4);
}

// Attribute 146, ObjectTimerRecord: the object's timer and its frames.
struct ObjectTimerRecord {
  uint32_t timerId;         // 0 when no timer runs
  uint32_t eventCode;       // low 16 bits: the TOOL_CLASS_EVENT raised when it fires
  uint32_t interval;        // milliseconds
  uint32_t step;            // milliseconds a frame step lasts
  uint16_t frameCount;      // bytes of the frame table (attribute 147)
  uint16_t framePosition;
  uint32_t playOnce;        // nonzero: stop at the end instead of starting again
};
static_assert(sizeof(ObjectTimerRecord) == 24);

// Attribute 183, SecureFieldRecord: kept on the form window; a field gets a
// copy when a secure session starts.
enum : uint32_t { SECURE_TEXT_SIZE = 80 };  // at most 79 characters and a zero
struct SecureFieldRecord {
  char text[SECURE_TEXT_SIZE];
  uint16_t textLength;
  uint16_t limit;           // set by attribute atom 170
};
static_assert(sizeof(SecureFieldRecord) == 84);

// The record of the store's list queries and object information (display
// messages 32, 35, 44 and 380): the caller hands it zero-filled; the store
// fills what the call names.
struct FormQueryRecord {
  uint32_t code;            // the query asked
  uint32_t index;           // the entry answered, from 1
  uint32_t count;           // entries of the list
  uint32_t wantAnswer;      // the caller sets 1: an answer block is wanted
  uint32_t infoValue;       // QelformGetInfo: the value display message 380 answers
  uint32_t callerFrees;     // nonzero: the caller frees the answer block with Mem_Free2
  uint32_t queryValue;      // QelformDmQuery32: the value display message 32 answers
  uint32_t reserved[3];
};

// Class slots of the 26-slot class-procedure table the display tool hands
// to QelformRegisterClasses; the store registers one window class per slot.
enum : int32_t {
  FORM_SLOT_NONE = -1,
  FORM_SLOT_BUTTON = 0,
  FORM_SLOT_STATIC = 1,
  FORM_SLOT_EDIT = 2,
  FORM_SLOT_COMBO = 3,
  FORM_SLOT_LIST = 4,
  FORM_SLOT_EMPTY = 5,         // left empty
  FORM_SLOT_CLASS6 = 6,
  FORM_SLOT_CLASS7 = 7,
  FORM_SLOT_GAUGE = 8,
  FORM_SLOT_ICON = 9,
  FORM_SLOT_GLYPH = 10,
  FORM_SLOT_SPIN = 11,
  FORM_SLOT_VIEW = 12,
  FORM_SLOT_CLASS13 = 13,
  FORM_SLOT_CLASS14 = 14,
  FORM_SLOT_MODAL = 15,
  FORM_SLOT_IMAGE16 = 16,
  FORM_SLOT_IMAGE17 = 17,
  FORM_SLOT_PALETTE = 18,
  FORM_SLOT_STORE = 19,        // the store's own procedure, QelformaidClassProc
  FORM_SLOT_CHECKBOX = 20,
  FORM_SLOT_TOOLBAR = 21,
  FORM_SLOT_FLOATING_TOOLBAR = 22,
  FORM_SLOT_TAB_CONTROL = 23,
  FORM_SLOT_TAB_PAGE = 24,
  FORM_SLOT_FONT_COMBO = 25,
  FORM_SLOT_COUNT = 26,
};

// Root objects made at the display tool's first start-up stage.
enum : uint32_t {
  FORM_GID_ROOT = 1,
  FORM_GID_MENU_ROOT = 2,
  FORM_GID_FRAME_TOOLBAR = 3,
  FORM_GID_CONTEXT_OFFLINE = 52,  // destroyed with its contents on going online
  FORM_GID_CONTEXT_ONLINE = 53,   // forms opened while online go under it
};
