// Qelform: the form object store. It keeps the tree of FormObject records
// (qel/form_object.h) behind every form, group, control and list entry, their
// numbered flags and attribute blocks, the indexes that find them again, the
// window classes of the controls, the binding of objects to windows, and the
// object events. Qelformmake (creation and building contexts) and Qelformaid
// (aids of the display tool) sit on top of it.
//
// The contract, for every caller:
// - Objects are the store's. They are made by QelformmakeCreate and leave the
//   store through QelformDestroy, QelformClose, QelformmakeFreeRoot or
//   QelformFreeAll. A record that leaves is not freed at once: it is marked
//   dead (QelformIsLive answers 0, every call of the store ignores it) and
//   its memory is taken again only after thousands more have left, so a
//   caller that still holds the pointer for the rest of its message reads
//   harmless zeros instead of freed memory. A word that comes from another
//   tool or from the host is used as an object only after QelformIsLive
//   accepts it; QelformIsLive reads no memory the store does not hold.
// - Fields of FormObject are read and written in place, except `gid` and
//   `rid`, which the store indexes: change them with QelformSetGid and
//   QelformSetRid; and after writing `kind`, call QelformApplyKind. `pendingText`, `tabStops` and `label` are core memory
//   blocks (Mem_StdAlloc2) that the store frees with the object.
// - Flags are numbered 0 to 95; any other number is refused (no flag is set,
//   tested or cleared in its place).
// - Attribute blocks are numbered 0 to 65535 and at most 65535 bytes long;
//   a larger size is refused, not cut. A block stays at its address until it
//   is replaced or deleted or its object leaves the store.
// - Child positions (QelformGetChildByIndex, QelformGetChildIndex) count
//   from 1; 0 means none.
// - Walks (QelformNextObject, QelformNextOfKind) go depth first, parents
//   before children and siblings in order, over the objects below `start`
//   (the root when start is 0), not `start` itself. A walk may close or
//   destroy the object it stands on once it has taken the next one.
// Everything runs on the GUI thread; calls made while a walk is delivering
// an event may change the tree.
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "windows.h"

struct GlobalEnv;

#define QELFORM_API extern "C" __attribute__((visibility("default")))

// FormObject.storeMark of a live object.
enum : uint32_t { FORM_OBJECT_LIVE = 0x51464F42u, FORM_OBJECT_DEAD = 0 };

// ---- Lifecycle (the display tool's start and shutdown) -------------------

// Keeps the global environment (its MDI client gives the active form) and
// the instance the classes belong to.
QELFORM_API void QelformInit(GlobalEnv* env, HINSTANCE instance);
// Frees every object and unregisters the classes.
QELFORM_API void QelformTerm(void);
// The display tool's 62-byte DisplaySharedRecord, read in place; it must
// stay live until QelformTerm or until another record is set.
QELFORM_API void QelformSetSharedRecord(uint8_t* record);
QELFORM_API uint8_t* QelformGetSharedRecord(void);
// Every object leaves the store and every record is freed, including those
// kept dead; no pointer to an object may be used afterwards.
QELFORM_API void QelformFreeAll(void);

// ---- Objects ----------------------------------------------------------------

// A new unlinked object of that kind (type and class name from the kind,
// QelformApplyKind), made for stream sid; 0 when memory is short. Used by
// QelformmakeCreate, which every other caller uses.
QELFORM_API FormObject* QelformNewObject(uint8_t kind, uint32_t sid);
// 1 when word is an object the store holds live, else 0.
QELFORM_API uint32_t QelformIsLive(QelWord word);
// The object when word is a live one, else 0.
QELFORM_API FormObject* QelformCheck(QelWord word);
// Gives the object the type and window class that its kind maps to: the
// store's own table (qelform.h does not fix it beyond the kinds of
// form_object.h: form window, toolbar, tab control, edit field, text view,
// list, font combo keep their matching type; groups, radio and toggle
// groups have no window of their own). Two kinds are the store's own: a
// static text (FORM_KIND_STATIC_TEXT, its title shown) and a combo box
// (FORM_KIND_COMBO). A form window is given the frame of a window a person
// works (kFormWindowStyle): caption, system menu, minimise and maximise
// boxes and a sizing border.
enum : uint8_t { FORM_KIND_STATIC_TEXT = 10, FORM_KIND_COMBO = 12 };
QELFORM_API void QelformApplyKind(FormObject* object);
QELFORM_API uint32_t QelformSetGid(FormObject* object, uint32_t gid);
QELFORM_API uint32_t QelformSetRid(FormObject* object, uint32_t rid);
// Number of live objects.
QELFORM_API uint32_t QelformCount(void);

// ---- Tree -------------------------------------------------------------------

// Links child as the last child of parent. child must be live, unlinked,
// not the root and not parent itself or one of its ancestors. 1, or 0 when
// refused.
QELFORM_API uint32_t QelformAppendChild(FormObject* parent, FormObject* child);
// As QelformAppendChild (a new object goes after its siblings).
QELFORM_API uint32_t QelformInsertChild(FormObject* parent, FormObject* child);
// The two other places a started object may take: first among its
// siblings (34), last among them (40, as QelformInsertChild).
QELFORM_API uint32_t QelformInsertChildAt34(FormObject* parent, FormObject* child);
QELFORM_API uint32_t QelformInsertChildAt40(FormObject* parent, FormObject* child);
// Moves the object (with its subtree) next to reference: mode 0 before it,
// 1 after it, 2 as its first child, 3 as its last child. 1, or 0 when
// refused (the object then stays where it was).
enum : uint32_t { FORM_MOVE_BEFORE = 0, FORM_MOVE_AFTER = 1, FORM_MOVE_FIRST_CHILD = 2, FORM_MOVE_LAST_CHILD = 3 };
QELFORM_API uint32_t QelformMoveTo(FormObject* object, uint32_t mode, FormObject* reference);
// Links object (unlinked) just before or just after reference (linked).
QELFORM_API uint32_t QelformInsertBefore(FormObject* reference, FormObject* object);
QELFORM_API uint32_t QelformInsertAfter(FormObject* reference, FormObject* object);
// Takes the object with its subtree out of its parent; it stays live.
QELFORM_API uint32_t QelformUnlink(FormObject* object);
// Removes the object with everything below it from the store. A root
// object (flag 39) is emptied instead: its children leave and it stays.
// Windows are not destroyed here: a window still bound to a leaving object
// is only unbound (its owner destroys it). 1, or 0 for an object not live.
QELFORM_API uint32_t QelformDestroy(FormObject* object);
// Closes the object: the windows of it and of the objects below it (root
// objects' windows excepted) are destroyed first (a form window's end releases its form; a pop-up form is
// hidden first, so its owner is enabled again; an MDI child goes through
// its MDI client), then whatever is still live leaves as with
// QelformDestroy. An object whose window was unbound first (hwnd 0) leaves
// its window to its owner.
QELFORM_API uint32_t QelformClose(FormObject* object);
QELFORM_API FormObject* QelformGetChildByIndex(FormObject* parent, uint32_t index);
QELFORM_API uint32_t QelformGetChildIndex(FormObject* object);
// The next object after previous (0: the first) in the walk below start.
QELFORM_API FormObject* QelformNextObject(FormObject* start, FormObject* previous);
// As QelformNextObject, only objects of that kind.
QELFORM_API FormObject* QelformNextOfKind(FormObject* start, FormObject* previous, uint8_t kind);
// The form window object (kind 1) holding the object (the object itself
// when it is one), or 0.
QELFORM_API FormObject* QelformGetTopLevel(FormObject* object);
// The root object: set by QelformActivateRoot (QelformmakeFreeRoot and
// QelformFreeAll forget it).
QELFORM_API void QelformActivateRoot(FormObject* root);
QELFORM_API FormObject* QelformGetRoot(void);
// The active form: the object of the active MDI child of the MDI client,
// else of the active window; 0 when none is a form.
QELFORM_API FormObject* QelformGetActive(void);

// ---- Lookups ----------------------------------------------------------------

// The object with that GID below or at start (anywhere when start is 0);
// several: the first in the walk. 0 when none; GID 0 finds nothing.
QELFORM_API FormObject* QelformFindByGid(uint32_t gid, FormObject* start);
// The object with that RID in the form that holds object: the form window
// object is or lies in, else the tree object lies in (objects of a form
// window nested inside belong to that form). Several: the first in the
// walk of that form. RID 0 finds nothing.
QELFORM_API FormObject* QelformFindByRid(uint32_t rid, FormObject* object);
// The object a number from the host names: the form window given that
// preset id (QelformSetPresetId), else the object with that GID
// (QelformFindByGid (number, 0)); 0 when none.
QELFORM_API FormObject* QelformFindByNumber(uint32_t number);
// The object with that RID in a form: the form with GID number when number
// is not 0, else the object bound to responseId (QelformFindByResponseId);
// 0 when either is missing.
QELFORM_API FormObject* QelformFindByRidAndResponse(uint32_t rid, uint32_t number, uint32_t responseId);
QELFORM_API void QelformSetResponseId(uint32_t id, FormObject* object);
QELFORM_API uint32_t QelformGetResponseId(FormObject* object);
QELFORM_API void QelformClearResponseId(FormObject* object);
// The most recent object given that response id.
QELFORM_API FormObject* QelformFindByResponseId(uint32_t id);
QELFORM_API void QelformSetPresetId(FormObject* object, uint32_t id);
QELFORM_API FormObject* QelformFindByPresetId(uint32_t id);

// ---- Flags --------------------------------------------------------------------

// 1 when the flag is set; 0 when clear, not a flag number, or not live.
QELFORM_API uint32_t QelformTestFlag(FormObject* object, uint32_t flag);
// 1 when done; 0 for a flag number outside 0-95 or an object not live.
QELFORM_API uint32_t QelformSetFlag(FormObject* object, uint32_t flag);
QELFORM_API uint32_t QelformClearFlag(FormObject* object, uint32_t flag);

// ---- Attributes ------------------------------------------------------------------

// A new zero-filled block of size bytes under id, replacing any block there
// was; 0 when size is above 65535 or memory is short (the old block stays).
QELFORM_API void* QelformCreateAttr(FormObject* object, uint32_t id, uint32_t size);
// The block under id and its size (size may be null); 0 when none.
QELFORM_API void* QelformGetAttr(FormObject* object, uint32_t id, uint32_t* size);
// The block under id as text: 0 unless it ends with a zero byte.
QELFORM_API const char* QelformGetAttrString(FormObject* object, uint32_t id);
// Stores a copy of size bytes (size above 65535 refused). 1 or 0.
QELFORM_API uint32_t QelformSetAttrData(FormObject* object, uint32_t id, const void* data, uint32_t size);
// A 4-byte block holding value (machine order).
QELFORM_API uint32_t QelformSetAttrLong(FormObject* object, uint32_t id, uint32_t value);
// The 4-byte value under id; fallback when there is no 4-byte block.
QELFORM_API uint32_t QelformGetAttrLong(FormObject* object, uint32_t id, uint32_t fallback);
// The first byte under id; fallback when there is no block.
QELFORM_API uint32_t QelformGetAttrByte(FormObject* object, uint32_t id, uint32_t fallback);
QELFORM_API uint32_t QelformDeleteAttr(FormObject* object, uint32_t id);
// A function told of an attribute block of its id just before the store
// frees or clears it (the block deleted, set again, or its object leaving
// the store), so that what its owner keeps beside the block goes with it.
// It must not change the object's attributes. At most 8 are registered;
// adding one more answers 0. Removing takes away the same pair.
typedef void (*QelformAttrRelease)(FormObject* object, void* block);
QELFORM_API uint32_t QelformAddAttrRelease(uint32_t id, QelformAttrRelease release);
QELFORM_API void QelformRemoveAttrRelease(uint32_t id, QelformAttrRelease release);
// The title (attribute 131) as a zero-terminated copy of text; null deletes.
QELFORM_API uint32_t QelformSetTitle(FormObject* object, const char* text);

// ---- Values the store keeps for the display tool --------------------------------
//
// Blocks the store makes on demand are attribute blocks of its own (ids from
// 1000 on, FORM_ATTR_STORE_*); each answer stays at its address until the
// block is deleted or the object leaves the store. Every call answers 0 for
// an object that is not live.
enum : uint16_t {
  FORM_ATTR_STORE_VALUE_PAIR = 1001,   // 3 x u32: minimum, maximum, step
  FORM_ATTR_STORE_STYLE = 1002,        // the style record, 16 bytes
  FORM_ATTR_STORE_VALUE_SLOTS = 1003,  // 2 x u32 mirroring the request sizes
  FORM_ATTR_STORE_BYTE8 = 1008,        // QelformMatSet8
  FORM_ATTR_STORE_QUERY = 1032,        // the FormQueryRecord of QelformDmQuery32
  FORM_ATTR_STORE_OP33 = 1033,         // data of QelformmakeManOp33
  FORM_ATTR_STORE_MENU = 1042,         // GID of the menu root (QelformMatSet42)
  FORM_ATTR_STORE_TIMER = 1080,        // GID of the timer (QelformStartTimer)
  FORM_ATTR_STORE_POSITION = 1097,     // u32 position (QelformaidSetPosition)
  FORM_ATTR_STORE_ART_LIST1 = 1166,    // picture lists (QelformaidSetArtList and 2, 3)
  FORM_ATTR_STORE_ART_LIST2 = 1167,
  FORM_ATTR_STORE_ART_LIST3 = 1168,
  FORM_ATTR_STORE_OP304 = 1304,        // value of QelformDmOp304
  FORM_ATTR_STORE_BUTTON_STATE = 1337, // u32 state bits (QelformaidSetButtonState)
  FORM_ATTR_STORE_STATUS = 1344,       // the status record, 16 bytes
  FORM_ATTR_STORE_KEPT_TEXT = 1356,    // the last text QelformmakeKeepText kept
  FORM_ATTR_STORE_SHOWN_TEXT = 1131,   // the text QelformmakeGetValue 131 answered
};

// The minimum, maximum and step of a value (a gauge, a spin field).
QELFORM_API uint32_t* QelformGetValuePair(FormObject* object);
// The object's size units: the average character width and the line height
// of its font (fontSize points, 0 for the system font), in pixels.
QELFORM_API uint32_t QelformGetUnitSize(FormObject* object, int32_t* widthUnit, int32_t* heightUnit);
// The group a radio-style child belongs to: its parent when that is a radio
// group (kind 5) or a toggle group (kind 3), else 0.
QELFORM_API FormObject* QelformGetGroup(FormObject* object);
// The object's style record (16 bytes; bytes 12 and 13 the alignment).
QELFORM_API uint8_t* QelformNewStyleRecord(FormObject* object);
// The object's font is made again at its next rendering: hFont := 0 and
// flag 0 (a font the store did not make is not deleted).
QELFORM_API void QelformResetValue(FormObject* object);
// The numbered setters of the attribute atoms, each the least the store
// keeps: 8 keeps the byte (FORM_ATTR_STORE_BYTE8) and reads it as the
// arrangement of the object's children (bits 0-1: 1 one under another, 2
// side by side; bits 2-3 their horizontal and bits 4-5 their vertical
// alignment: 1 at the start, 2 centred, 3 at the end; 0 leaves each as it
// is), and has the form laid out again; 12 makes number the
// object's value (flags 0 and 24); 42 keeps the GID of the menu root the
// object belongs to; 178 takes the font of the host text record (its bytes
// 0 to 2: font id, size and style).
QELFORM_API void QelformMatSet8(FormObject* object, uint8_t value);
QELFORM_API void QelformMatSet12(uint32_t number, FormObject* object, uint32_t sid);
QELFORM_API void QelformMatSet42(FormObject* object, FormObject* menuRoot);
QELFORM_API void QelformMatSet178(FormObject* object, const uint8_t* record);
// The store's object timer of a form: Start keeps the timer's GID and sets
// flag 80, Stop forgets it and clears flag 80 (the timer runs while the
// form is shown, by its rendering).
QELFORM_API void QelformStartTimer(uint32_t gid, FormObject* object);
QELFORM_API void QelformStopTimer(FormObject* object);
// The current text: the next form window QelformmakeCreate makes takes it
// as its title (and it is then forgotten). Set copies the text (0 or ""
// forgets it); Get answers it, "" when none (valid until the next Set).
QELFORM_API void QelformSetCurrentText(const char* text);
QELFORM_API const char* QelformGetCurrentTitle(void);
// A new copy (Mem_StdAlloc2) of the object's data: its picture data
// (attribute 134; *kind the image format, 0 when unknown), else for an edit
// field with a window the text it shows when not empty, else its title
// (both *kind 10, plain text). 0 when it has none. length and kind may be
// null.
QELFORM_API void* QelformGetData(FormObject* object, uint32_t* length, uint32_t* kind);
// Saving a form (store_files.cpp): its text part, the first edit field or
// text view below form that the display tool draws itself (0 when none);
// and the next part below form after previous (0: the first) that another
// tool draws (ownerTool set), 0 when there is no more.
QELFORM_API FormObject* QelformGetLink(FormObject* form);
QELFORM_API FormObject* QelformFindLinked(FormObject* form, FormObject* previous);
// The object's form remembers it as the control with the focus.
QELFORM_API void QelformSetFocusObject(FormObject* object);
// Selects the object's font (the system font when it has none) into dc;
// answers the font that was selected before. flags is not used.
QELFORM_API HGDIOBJ QelformSelectFont(HDC dc, FormObject* object, uint32_t flags);
// Keys typed into an object. FilterKey answers 1 when it took the key: any
// key while the object or its form is disabled (dropped); Tab, which moves
// the focus to the next tab stop of the form (Shift+Tab: the previous);
// Enter when flags is 1 (a one-line control), as QelformDefaultAction; Esc,
// which presses the form's enabled button titled "Cancel". HandleKey
// answers 1 when it used the key (Enter, as QelformDefaultAction).
QELFORM_API uint32_t QelformFilterKey(FormObject* object, uint16_t character, uint16_t flags);
QELFORM_API uint32_t QelformHandleKey(FormObject* object, uint16_t character);
// The default action of the window's form: its default button (RID 12),
// when it is shown and enabled, is pressed as a click presses it (its
// parent gets WM_COMMAND with BN_CLICKED, and QelformHandleCommand runs
// its action); on a form without one, an organizer list that opens its
// lines on Space (window style 0x2) opens its current line. 1, else 0.
QELFORM_API uint32_t QelformDefaultAction(HWND hwnd);
// Told that an object was made and linked: it is marked changed (flag 0).
QELFORM_API void QelformNotifyCreated(FormObject* object);

// ---- Queries and numbered operations --------------------------------------------
//
// Operations whose meaning is the store's own. Each does the least that
// keeps the store consistent, as said line by line.

// List queries (display message 44): a new answer block (Mem_StdAlloc2, the
// caller frees it when record->callerFrees is set, which it always is) for
// the object's selected entry, its child number `value` (from 1); 0 when
// there is no such entry (no selection), for an unknown code, or for a
// record that does not ask for an answer (wantAnswer 0). Codes: 2 the
// entry's number (u32), 5 its value (u32), 6 the number of entries (u16,
// also without a selection), 8 the entry object (FormObject*), 9 its RID
// (u32). second is not used. The record gets code, index and count.
enum : uint32_t { FORM_QUERY_INDEX = 2, FORM_QUERY_VALUE = 5, FORM_QUERY_COUNT = 6, FORM_QUERY_ITEM = 8,
                  FORM_QUERY_RID = 9 };
QELFORM_API void* QelformDmCreate44(FormObject* object, uint32_t code, uint32_t second, FormQueryRecord* record);
// The object's query record (kept by the store): code := byte, queryValue
// := value; answers the record.
QELFORM_API FormQueryRecord* QelformDmQuery32(FormObject* object, uint8_t byte, uint32_t value);
// The number of the object's children.
QELFORM_API uint32_t QelformDmQuery48(FormObject* object);
// Object information: the record gets the object's child number (index),
// its number of children (count) and its value (infoValue); answers a new
// block (Mem_StdAlloc2, the caller frees it) holding the title, or 0 for
// an object without one.
QELFORM_API void* QelformGetInfo(FormObject* object, FormQueryRecord* record);
// 262: nothing; 0. 276: the number of live objects. 304: keeps value and
// answers the value kept before.
QELFORM_API QelWord QelformDmOp262(QelWord value);
QELFORM_API uint32_t QelformDmQuery276(void);
QELFORM_API uint32_t QelformDmOp304(FormObject* object, uint32_t value);
// The form atoms' queries: 55 the number of live objects made for the
// stream; 56 the number of form windows made for it; 57 the form window
// number n (from 1) in the walk; 59 1 when an object with GID n exists;
// 62 the number of children of the object with GID n; 63 the RID of the
// object with GID n.
QELFORM_API uint32_t QelformManQuery55(uint32_t sid);
QELFORM_API uint32_t QelformManQuery56(uint32_t sid);
QELFORM_API FormObject* QelformManFind57(uint32_t n);
QELFORM_API uint32_t QelformManQuery59(uint32_t n);
QELFORM_API uint32_t QelformManQuery62(uint32_t n);
QELFORM_API uint32_t QelformManQuery63(uint32_t n);

// ---- Window classes and windows ------------------------------------------------

// Registers one window class per slot of table (FORM_SLOT_COUNT procedures;
// a null entry leaves the slot without a class). Slots 0-4, 11 and 25
// subclass the system BUTTON, STATIC, EDIT, COMBOBOX, LISTBOX, EDIT (the
// spin field) and COMBOBOX classes:
// their class keeps the system class's style and window bytes, and the
// system procedure is saved in systemProcs[slot] for the slot's procedure
// to call. Every other slot is made from classTemplate (style, window
// bytes, cursor, icon, background). Classes belong to instance; module is
// the caller's module. *windowWordIndex (may be null) gets 0: the index of
// the object word for QelformSetWindowLong. Answers 0, or -1 when a class
// cannot be registered; then none of them stays registered.
QELFORM_API int32_t QelformRegisterClasses(const WNDCLASS* classTemplate, const WNDPROC* table, HINSTANCE instance,
                                           HMODULE module, int32_t* windowWordIndex, WNDPROC* systemProcs);
QELFORM_API void QelformUnregisterClasses(void);
// The slot of the window's class, or FORM_SLOT_NONE.
QELFORM_API int32_t QelformGetClassSlot(HWND hwnd);
// The class name of a slot, or 0.
QELFORM_API const char* QelformGetClassName(int32_t slot);
// The system procedure saved for a slot, or 0.
QELFORM_API WNDPROC QelformGetSystemProc(int32_t slot);
// Window words of the store: pointer-sized values kept with any window,
// numbered by index (0, 4, 8, ... as the display tool counts them). Index 0
// is the object word: setting it binds the live object to the window
// (FormObject.hwnd := hwnd, QelformFromWindow finds it), setting 0 unbinds.
// 1, or 0 for a window that does not exist or an object not live.
QELFORM_API uint32_t QelformSetWindowLong(HWND hwnd, int32_t index, QelWord value);
QELFORM_API QelWord QelformGetWindowLong(HWND hwnd, int32_t index);
// The live object bound to the window, or 0.
QELFORM_API FormObject* QelformFromWindow(HWND hwnd);
// The window an owner tool made for the object, when it is not `hwnd`: 0
// here (no owner windows are kept yet).
QELFORM_API HWND QelformGetOwnerWindow(FormObject* object);
// A form window's command passed on by the display tool. BN_CLICKED from a
// child control of hwnd whose object has a RID runs the control's action
// when the form holding it ships with one (the file "<GID in eight hex
// digits>.ACT" beside the form in the application's "FORMS" folder):
// its atoms run as a new stream whose object is the form window object; a
// damaged file runs nothing and is reported (ErrorMsg). 1 when an action
// ran; 0 otherwise (other commands are not handled).
QELFORM_API QelWord QelformHandleCommand(HWND hwnd, uint32_t id, LPARAM lParam, uint32_t code);
// Adds the form of the window (the active form when hwnd is 0) to the
// member's "Favorite Places" folder as a favourite place named by the
// form's caption (at most 79 characters) whose place text is the form's
// address (attribute 153), which launching the place asks for again. 1
// when the organizer added it; 0 for no form, a form without an address,
// no such folder, or a place the organizer refused (a description already
// in use there, which it tells the member).
QELFORM_API uint32_t QelformAddToFavorites(HWND hwnd);

// ---- Events -------------------------------------------------------------------

// Sends an object event to the object's owner tool: when the object is live
// and has an ownerTool, record->object and record->ownerTool are filled and
// the record goes out as a TOOL_CLASS_OBJNOTIFY broadcast (message = event,
// one argument: the record). Answers the send's answer; 0 without an owner
// (nothing is sent). The record stays the caller's.
QELFORM_API QelWord QelformSendEvent(FormObject* object, DisplayObjectEvent* record, uint32_t event);
// Raises a form event: the object (or the window's object when object is
// 0) goes out as a TOOL_CLASS_EVENT broadcast (message = event; arguments
// 0, 0, object, 4). slot and reserved are not used. Answers the send's
// answer; 0 when there is no live object.
QELFORM_API QelWord QelformFireEvent(FormObject* object, HWND hwnd, uint32_t event, int32_t slot, QelWord reserved);

// ---- Diagnostics ----------------------------------------------------------------

// Writes the tree at object (the root when 0; every tree when there is no
// root) as text, one line per object indented by two blanks a level:
//   "gid=<gid> rid=<rid> kind=<k> type=<t> flags=<n,n,...> title=<text>"
// followed, each only when there is one, by " value=<n>", " text=<the
// pending text, else attribute 145>" and " attrs=<ids of the attribute
// blocks but the title, ascending>".
// into buffer (size bytes, always zero-terminated when size > 0). Answers
// the length of the whole text (which may exceed size - 1).
QELFORM_API uint32_t QelformDumpTree(FormObject* object, char* buffer, uint32_t size);
// 1 when every index agrees with the records (for tests).
QELFORM_API uint32_t QelformCheckIndexes(void);
