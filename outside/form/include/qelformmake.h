// Qelformmake: creating form objects and steering the building context of
// the streams that build forms, over the store of qelform.h.
//
// Building context: the engine keeps each stream's current object (the
// object the stream's next atoms go to). The context calls find an object
// and make it the current one by sending STREAM_EVENT_OBJECT (0, SID,
// object) to the engine; they answer that object, 0 when none was found
// (then the stream's current object is unchanged).
#pragma once

#include <cstdint>

#include "qelform.h"

#define QELFORMMAKE_API extern "C" __attribute__((visibility("default")))

QELFORMMAKE_API void QelformmakeInit(GlobalEnv* env, HINSTANCE instance, QelWord reserved);
QELFORMMAKE_API void QelformmakeStartup(void);
// The display tool's shared record (see QelformSetSharedRecord).
QELFORMMAKE_API void QelformmakeSetSharedRecord(uint8_t* record);
// A new unlinked object of that kind made for stream sid (FormObject.
// streamSid), its type and class from the kind; 0 when memory is short.
// Kind 16 makes a root object (type 16). A form window (kind 1) takes the
// current text as its title when one is set (QelformSetCurrentText).
QELFORMMAKE_API FormObject* QelformmakeCreate(uint8_t kind, uint32_t sid);
// Told once the root has been made and activated; nothing to do here.
QELFORMMAKE_API void QelformmakeRootReady(FormObject* root);
// The root leaves the store with everything below it (root objects too).
QELFORMMAKE_API void QelformmakeFreeRoot(FormObject* root);
// Closes the form window of object, or every form window when it is 0
// (MDI children and palettes; modal forms are left alone), each as its
// close box would: its save questions may keep it open, and a form that
// closes by minimising is minimised. Nonzero when none stayed open.
QELFORMMAKE_API uint32_t QelformmakeCheckClose(FormObject* object);
// A window command (a menu id, 1212 remember size and position, ...) for
// the form (the active one when 0): 0, not handled yet.
QELFORMMAKE_API QelWord QelformmakeWindowCommand(FormObject* form, uint32_t id);
// Ends the stream's current object: the stream's current object becomes its
// streamRef. 1 when object was live, else 0 (nothing ended). flag is not
// used.
QELFORMMAKE_API uint32_t QelformmakeEndObject(uint32_t sid, FormObject* object, uint32_t flag);
// Context by record id (anywhere), by relative id (in the form of current),
// by child position from 1 (of current), by response id.
QELFORMMAKE_API FormObject* QelformmakeSetContextByGid(uint32_t sid, uint32_t gid, FormObject* current);
QELFORMMAKE_API FormObject* QelformmakeSetContextByRid(uint32_t sid, uint32_t rid, FormObject* current);
QELFORMMAKE_API FormObject* QelformmakeSetContextByIndex(uint32_t sid, uint32_t index, FormObject* current);
QELFORMMAKE_API FormObject* QelformmakeSetContextByResponse(uint32_t sid, uint32_t id, FormObject* current);

// ---- What the form atoms and the display service ask of the builder ----------

// The object an atom's data names, looked up (a number from the host is an
// id, never an address): no data, the current object; 1 or 2 bytes, the
// RID (big-endian) in the current object's form; 3 or 4 bytes, the GID;
// more, a GID (4 bytes) and then the RID in that object (the rest, up to 4
// bytes). 0 when it names none.
QELFORMMAKE_API FormObject* QelformmakeFindByAtomId(const uint8_t* data, uint32_t length, FormObject* current);
// The open form window (kind 1, not a root object) made from form id gid;
// 0 when none. flags is not used.
QELFORMMAKE_API FormObject* QelformmakeFindWindowByGid(uint32_t gid, uint32_t flags);
// The number of open form windows: form windows (kind 1) below the root
// that are not root objects (flag 39).
QELFORMMAKE_API uint32_t QelformmakeCountWindows(void);
// The count of open form windows that must be exceeded before one is closed
// to make room: 20.
enum : uint32_t { QELFORMMAKE_MIN_OPEN = 20 };
QELFORMMAKE_API uint32_t QelformmakeGetMinOpen(void);
// Nonzero for a form window never closed to make room: a modal one (flag 12).
QELFORMMAKE_API uint32_t QelformmakeIsKeptOpen(FormObject* window);
// Before an update: Refresh empties what the object shows (a view of an
// owner tool gets OBJ_MSG_CLEAR_DATA; a field or text view loses its text,
// its waiting text and its kept text), so that what is given next replaces
// it, and marks the object and everything below it changed (flag 0), so
// the update pushes every value again; RefreshKind
// applies its kind again (QelformApplyKind) and marks it changed and its
// form to be laid out again (flags 0 and 7).
QELFORMMAKE_API void QelformmakeRefresh(FormObject* object);
QELFORMMAKE_API void QelformmakeRefreshKind(FormObject* object);
// Find in a form: the form's search target is the first view of its own,
// in tree order, that Find would not reach by flag 21 (a text view, kind 8,
// or a view an owner tool draws, kind 8 or 9) with a window that is shown;
// 0 when it has none. FindText looks for text in an object from where its
// last match ended and shows the match: an owner tool's view through
// OBJ_MSG_FIND_TEXT (its answer), a text view through its find-next message
// (2025, which searches for the display tool's Find text), an edit field
// in its window text after its selection (the match selected); nonzero
// when found, 0 otherwise and for any other object.
QELFORMMAKE_API FormObject* QelformmakeGetSearchTarget(FormObject* form);
QELFORMMAKE_API uint32_t QelformmakeFindText(FormObject* object, const char* text, uint32_t matchCase);
// Work the store left for later: none is kept here; answers the number of
// flushes so far.
QELFORMMAKE_API uint32_t QelformmakeFlushPending(void);
// Adds a list entry: a new item (kind 6) with text as its title, last under
// object. Answers its number among the children (from 1), 0 when refused.
QELFORMMAKE_API uint32_t QelformmakeAddText(FormObject* object, const char* text);
// A value of the object for a selector: 0 the object's value; 18 its tab
// stops (a text of small numbers, "" when none); 51 the child number (from
// 1) of its first child with a nonzero value, 0 when none; 39 for an image
// object (types 19 and 20) with an image state, the state's flag
// DISPLAY_IMAGE_TAKES_DROPS (0 otherwise); 131 a pointer to the text the
// member sees in it (an edit field's text, the chosen entry of a list or
// combo box, else its title; "" when none), kept until the next such answer
// for the object (FORM_ATTR_STORE_SHOWN_TEXT); 133 the number (from 1) of
// the entry chosen in a list or combo box as its window shows it (its value
// while it has no window), 0 when none; any other selector 0. With 131 and
// 133 a stored form's action can hand what the member typed or chose to an
// atom of another protocol (UNI_USE_LAST_ATOM_STRING, _VALUE).
QELFORMMAKE_API QelWord QelformmakeGetValue(FormObject* object, uint16_t selector);
// A colour of an attribute atom: red, green and blue bytes, answered with
// the palette-relative mark (0x02 in the high byte) so that black is not the
// system colour 0; fewer than 3 bytes answer 0 (the system colour).
QELFORMMAKE_API uint32_t QelformmakeColorFromAtom(const uint8_t* data, uint32_t length);
// The object's colours or style changed: it is marked changed (flag 0).
QELFORMMAKE_API void QelformmakeApplyAttr(FormObject* object);
// Keeps a copy of the last text given to an object (FORM_ATTR_STORE_KEPT_TEXT),
// the text its owner may save; a text over 65534 bytes is not kept.
QELFORMMAKE_API void QelformmakeKeepText(FormObject* object, const char* text);
// A new object of that kind placed by mode next to reference (as
// QelformMoveTo); 0 when either fails (nothing is left behind).
QELFORMMAKE_API FormObject* QelformmakeCreateAt(uint8_t kind, uint32_t mode, FormObject* reference);
// The object is made real at its next rendering: marked changed (flag 0).
QELFORMMAKE_API void QelformmakeRealize(FormObject* object);
// Paints the background of the object's window into dc over rect: the
// fill colour of its colour record (attribute 143), else the system window
// colour. 1, or 0 without a dc or rect.
QELFORMMAKE_API uint32_t QelformmakePaintBackground(HDC dc, HWND hwnd, FormObject* object, const RECT* rect);

// The numbered operations of the form atoms and the display service, each
// the least that keeps the store consistent: 32 answers the number of form
// windows whose hostWord is n; 33 keeps the data (FORM_ATTR_STORE_OP33 of
// the root); 36 and 94 do nothing and answer 0; 60 answers the most
// recently made form window and 61 the oldest (0 when none); 172 does
// nothing; 266 answers the object's number of children; 299, 301 and 366
// do nothing and answer 0.
QELFORMMAKE_API uint32_t QelformmakeManQuery32(uint16_t n);
QELFORMMAKE_API void QelformmakeManOp33(uint16_t shared8, const uint8_t* data, uint32_t length);
QELFORMMAKE_API uint32_t QelformmakeManOp36(uint32_t sid, uint32_t number);
QELFORMMAKE_API FormObject* QelformmakeManFind60(void);
QELFORMMAKE_API FormObject* QelformmakeManFind61(void);
QELFORMMAKE_API uint32_t QelformmakeManOp94(FormObject* object);
QELFORMMAKE_API void QelformmakeMatOp172(void);
QELFORMMAKE_API uint32_t QelformmakeDmOp266(FormObject* object);
QELFORMMAKE_API QelWord QelformmakeDmOp299(QelWord a, QelWord b);
QELFORMMAKE_API QelWord QelformmakeDmOp301(void);
QELFORMMAKE_API QelWord QelformmakeDmOp366(void);
