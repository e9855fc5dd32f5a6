// Qelformaid: aids of the display tool over the store of qelform.h: its
// start and shutdown, the store's own window procedure (class slot 19),
// redrawing every form and the modal form's window.
#pragma once

#include <cstdint>

#include "qelform.h"

#define QELFORMAID_API extern "C" __attribute__((visibility("default")))

// extraListId is the extra picture list's id (0 when not open).
QELFORMAID_API void QelformaidInit(GlobalEnv* env, QelWord reserved, uint32_t extraListId, HINSTANCE instance);
QELFORMAID_API void QelformaidStartup(void);
QELFORMAID_API void QelformaidShutdown(void);
// The window procedure of slot 19: default handling.
QELFORMAID_API LRESULT CALLBACK QelformaidClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Invalidates every form window that exists, so each repaints.
QELFORMAID_API void QelformaidRedrawAll(void);
// The modal form (flag 12) shown on top: of those whose window is visible,
// the one made last; 0 when none.
QELFORMAID_API FormObject* QelformaidGetModalWindow(void);

// ---- Records the display tool reads in place -----------------------------------
//
// Each is an attribute block made zero-filled on first use; 0 for an object
// that is not live.

// The object's timer record (attribute 146).
QELFORMAID_API ObjectTimerRecord* QelformaidGetTimerRecord(FormObject* object);
// The object's colour record (attribute 143, FORM_COLOR_SIZE bytes).
QELFORMAID_API uint8_t* QelformaidGetColors(FormObject* object);
// Two u32 slots that mirror requestWidth and requestHeight.
QELFORMAID_API uint32_t* QelformaidGetValueSlot(FormObject* object);
// The object's status record (16 bytes, FORM_ATTR_STORE_STATUS).
QELFORMAID_API uint8_t* QelformaidGetStatusRecord(FormObject* object);

// ---- Pictures and positions -------------------------------------------------------

// The object's picture reference: the URL text (attribute 153) := text
// (0 or "" deletes it); flag 54 (an address of its own, which can be kept
// as a place) is set with it and cleared with it.
QELFORMAID_API void QelformaidSetArt(FormObject* object, const char* text);
// The picture lists: texts of picture ids separated by commas (0 or ""
// deletes). The first list's entries are the object's positions.
QELFORMAID_API void QelformaidSetArtList(FormObject* object, const char* text);
QELFORMAID_API void QelformaidSetArtList2(FormObject* object, const char* text);
QELFORMAID_API void QelformaidSetArtList3(FormObject* object, const char* text);
// Moves the object to position (from 0; mode is not used): answers 1 when
// the position lies past the end of its first picture list (the position
// then stays), else 0 (an object without a list takes any position).
QELFORMAID_API uint32_t QelformaidSetPosition(FormObject* object, uint32_t position, uint32_t mode);
// The object's position.
QELFORMAID_API uint32_t QelformaidGetTimerStep(FormObject* object);

// ---- Texts ------------------------------------------------------------------------

// The text a control that is not a field shows (attribute 145) := text.
QELFORMAID_API void QelformaidSetViewText(FormObject* object, const char* text);
// Writes text into destination for an edit field, each indent mark widened
// to blanks (QelviewutilAppendText) and a zero; answers the length written.
QELFORMAID_API uint32_t QelformaidSetEditText(FormObject* object, char* destination, const char* text);
// The field's text limit (attribute 129, FORM_EDIT_TEXT_LIMIT) := limit.
QELFORMAID_API void QelformaidSetTextLimit(FormObject* object, uint32_t limit);
// Sets (on nonzero) or clears the state bit of a button (an object, or the
// window of one); marks it changed.
QELFORMAID_API void QelformaidSetButtonState(QelWord objectOrWindow, uint16_t bit, uint32_t on);
// Gives a button its picture: attribute 134 := the picture's record id
// (4 bytes, the first entry of its picture list); marks the object
// changed. Answers the picture id before (0 when none).
QELFORMAID_API uint32_t QelformaidSetStyle(FormObject* object, uint32_t picture);

// ---- Numbered operations -----------------------------------------------------------
//
// The parts an atom makes (CreateFromAtom) and the operations 322, 339, 345,
// 352 and 363 are the store's own; the store makes and does nothing for them
// yet: CreateFromAtom answers number and leaves the result word, the others
// answer 0.
QELFORMAID_API QelWord QelformaidCreateFromAtom(uint32_t number, uint32_t mode, FormObject* object, uint32_t* result,
                                               uint32_t sid);
QELFORMAID_API QelWord QelformaidDmOp322(QelWord value, FormObject* object);
QELFORMAID_API QelWord QelformaidDmOp339(FormObject* object);
QELFORMAID_API QelWord QelformaidDmOp345(void);
QELFORMAID_API QelWord QelformaidDmOp352(FormObject* object, QelWord a, QelWord b, QelWord c);
QELFORMAID_API QelWord QelformaidDmOp363(FormObject* object, QelWord a, QelWord b);

// ---- Saving a form (formaid_files.cpp) --------------------------------------------
//
// handle is a file handle of the file service (SVC_FILE); every write opens
// its file with FILE_OPEN_REPLACE, writes in pieces and closes it, so the
// old file stays until the new one is whole. Each answers 1 when the file
// was written, else 0.

// The next picture below form after previous (0: the first): an image
// object the display tool draws that holds a picture; 0 when no more.
QELFORMAID_API FormObject* QelformaidNextFileObject(FormObject* form, FormObject* previous);
// The number of pictures, and of parts drawn by other tools, below form.
QELFORMAID_API uint32_t QelformaidGetSaveKind(FormObject* form);
QELFORMAID_API uint32_t QelformaidGetSaveLength(FormObject* form);
// The text of part (its window's text, else its pending text).
QELFORMAID_API uint32_t QelformaidSaveText(QelWord handle, FormObject* part);
// The picture encoded by codec (TOOLPROC_IMG_ENCODE).
QELFORMAID_API uint32_t QelformaidSaveImage(QelWord handle, uint16_t codec, FormObject* picture);
// The picture's own file (the path of its image state) copied unchanged;
// saved onto itself it is left as it is.
QELFORMAID_API uint32_t QelformaidSaveObject(QelWord handle, FormObject* picture);
// Encoded bytes a picture keeps (length bytes at data, the caller's),
// written unchanged.
QELFORMAID_API uint32_t QelformaidSaveBytes(QelWord handle, const void* data, uint32_t length);
// File events 10 and 11: the store keeps the value each command was last
// given; QelformaidGetFileCommand (10 or 11) answers it (0 before any, and
// for other numbers).
QELFORMAID_API void QelformaidFileCommand10(QelWord value);
QELFORMAID_API void QelformaidFileCommand11(QelWord value);
QELFORMAID_API QelWord QelformaidGetFileCommand(uint32_t command);
