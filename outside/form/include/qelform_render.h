// The store's calls for laying forms out, rendering objects into windows,
// painting them and handling their input. The display tool measures and
// places the tree (its own two passes); the store answers the sizes of
// controls, the spacing rules, the window sizes and the painting of objects
// that have no window, with the simple fixed rules written beside each call.
//
// Fixed rules of this store:
// - A control's own size (its window) is its request (requestWidth,
//   requestHeight, from the form atoms) where that is nonzero, else the
//   natural size of its type below; its measured size adds the margins of
//   QelformGetMargins and its label (left: label width beside it and the
//   taller of the two; above: label height over it and the wider).
//   Natural sizes, by type, with `t` the title's width and `l` the line
//   height of the object's font: button (2, 8, 9) t + 16 by l + 8, at least
//   60 wide; radio and check box (3, 4) t + 20 by l + 4; list box (5) 120 by
//   5 l + 4; static text (6) t (at least 1) by l; edit field (7) 20
//   average characters + 8 by l + 6; text view (11) 40 characters by 6 l;
//   combo (12, 25) 120 by l + 8; gauge (13) 100 by l + 4; spin (18) 60 by
//   l + 6; image (19, 20) 32 by 32; anything else 20 by l.
// - Spacing along a stacking axis: alignment 2 centres the children in the
//   free room, 4 puts them at the end, any other value at the start; there
//   is no gap between children (their margins keep them apart).
// - Across the axis: alignment 2 centres a control, 4 puts it at the end,
//   any other value at the start.
// - Stretching: QelformPlaceChildren and QelformmakePlaceChildren give a
//   group its room, share the room along its axis left over by its natural
//   size equally among the children that stretch that way (the first ones
//   take the remainder, one pixel each), give children that stretch across
//   the whole room across, and go down the tree; a stretching control's
//   window takes its room less margins and label.
// - Types map to the classes of the slots (qelform.h): items of radio and
//   toggle groups are icon buttons (slot 9); other types as
//   QelformApplyKind maps them; edit fields, type-ahead lists and font
//   combos (kinds 9, 4, 20) are made with WS_TABSTOP in their style.
#pragma once

#include <cstdint>

#include "qelform.h"

// A width and height.
struct FormExtent {
  int32_t width;
  int32_t height;
};

// ---- Measuring and placing ---------------------------------------------------

// Nonzero for an object the store measures by itself (a control): not a
// group, form, root, toolbar, tab control or tab page.
QELFORM_API uint32_t QelformIsControl(FormObject* object);
// The id of a form for records: altGid when gid is a locally made id and
// altGid is set, else gid; 0 for no object.
QELFORM_API uint32_t QelformGetFormId(FormObject* form);
// The horizontal and vertical margin of an object: 2 x marginX and
// 2 x marginY, and for a control 8 across and 6 down more.
QELFORM_API FormExtent QelformGetMargins(FormObject* object);
// Height of a line of the object's font: text height + external leading.
QELFORM_API int32_t QelformGetLineHeight(FormObject* object);
// A control's measured size (rules above); its `width` and `height` become
// its window size, its natural and allotted size the measured size. flags
// is not used.
QELFORM_API FormExtent QelformmakeMeasureControl(FormObject* object, uint32_t flags);
// A fixed-size object (flag 45): its request (its current size where the
// request is 0), taken as its window, natural and allotted size.
QELFORM_API FormExtent QelformmakeMeasureFixed(FormObject* object);
// The size to lay a measured form out in: its request where set (never
// below its measured size); height 0 when it has no request (keep the
// measured size).
QELFORM_API FormExtent QelformmakeMeasure(FormObject* form);
// Give the form (width, height) and share it down the tree (rules above).
QELFORM_API void QelformPlaceChildren(FormObject* form, int32_t width, int32_t height);
QELFORM_API void QelformmakePlaceChildren(FormObject* form, int32_t width, int32_t height);
// Places a fixed-size object: x, y := the point.
QELFORM_API void QelformPlaceFixed(int32_t x, int32_t y, FormObject* object);
// The spacing rule of a group for an alignment value (rules above).
enum : uint32_t { FORM_SPACING_START = 0, FORM_SPACING_CENTRE = 2, FORM_SPACING_END = 4 };
QELFORM_API uint32_t QelformGetSpacing(FormObject* group, uint32_t alignment);
// First position along an axis of `available` pixels from origin for
// children needing `needed`, and the gap after each child.
QELFORM_API void QelformLayoutRow(int32_t* start, int32_t* gap, int32_t origin, int32_t available, int32_t needed,
                                  uint32_t spacing);
// A control's position across the stacking axis (rules above).
QELFORM_API int32_t QelformmakeMeasureText(FormObject* child, int32_t available, int32_t childSize, int32_t origin,
                                           uint32_t alignment);
// The enclosing group that decides the nudge of a flag-70 control: its
// parent when that is a group (kind 0), else 0.
QELFORM_API FormObject* QelformGetExtent(FormObject* object);
// The layout of the form is done: flag 7 is cleared on it and below it.
QELFORM_API void QelformPlaceDone(FormObject* form, uint32_t flags);
// Nonzero when the form must be laid out again: it or an object below it
// has flag 7, or an object below it that is neither hidden nor skipped
// (flags 2, 10, 18) has no window yet (flag 6 clear).
QELFORM_API uint32_t QelformmakeNeedsLayout(FormObject* form);
// Height of the tab strip of a tab control (line height + 8), and of the
// line of text the layout adds for it (line height).
QELFORM_API int32_t QelformmakeGetTabCount(FormObject* tabControl);
QELFORM_API int32_t QelformmakeGetTextHeight(FormObject* object);

// ---- Rendering --------------------------------------------------------------------

// An update begins: counted (QelformmakeGetUpdateCount).
QELFORM_API void QelformmakeBeginUpdate(uint32_t flags);
QELFORM_API uint32_t QelformmakeGetUpdateCount(void);
// Before a control's window is made: the object's font is made (when it
// has none and any of its font id, size and style is set) with
// QelviewutilCreateFont (font id, size x 256, bold when bit 0 of the style
// is set); the store deletes that font when the object's font is reset
// (QelformResetValue) or the object leaves the store. An edit field (kind
// 9) that stretches down (flag 27) or scrolls vertically (WS_VSCROLL) gets
// ES_MULTILINE and ES_AUTOVSCROLL in its style, so the window an owner tool
// makes from the style holds several lines too. An edit field (type 7)
// whose window the display tool makes (no owner tool) gets WS_BORDER: a
// one-pixel frame, so an empty field shows on a form of the window colour.
QELFORM_API void QelformmakeSetupWindow(FormObject* object, HWND parent);
// The size of the object's window: a form window's outer size for its
// client area of `width` + 2 marginX by `height` + 2 marginY; any other
// object its `width` by `height` (at least 1 by 1).
QELFORM_API FormExtent QelformmakeGetWindowSize(FormObject* object);
// An object skipped by rendering (flag 10): 1, rendering goes on.
QELFORM_API uint32_t QelformmakeRenderSkipped(FormObject* object);
// A rendered control laid out again: its window moves to x, y and takes
// its size. Form windows keep theirs.
QELFORM_API void QelformmakeRenderChild(FormObject* object);
// Texts of buttons (2) and static texts (6): the window text is the
// pending text (which is freed) or else the title.
QELFORM_API void QelformmakeRender2(FormObject* object);
QELFORM_API void QelformmakeRender6(FormObject* object);
// A toolbar (kind 17): again 0 makes its window (slot 21, child of its
// form's window, at its place) and answers 1 (0 when it cannot be made);
// again 1 moves it to its place.
QELFORM_API uint32_t QelformmakeUpdateState(FormObject* object, uint32_t again);
// Hides a window (mode 5: a modal form before it is shown).
QELFORM_API void QelformmakeHideWindow(HWND hwnd, uint32_t mode);
// After an update: nothing is kept for later.
QELFORM_API void QelformmakeRenderHide(FormObject* object, uint32_t flags);
// Lists and combos: the list is redrawn (on) or not (off) while entries go
// in; here it redraws at once.
QELFORM_API void QelformmakeSetRedraw(HWND hwnd, uint32_t on);
// The store's window-settings list (remembered window sizes): 0, none kept.
QELFORM_API uint16_t QelformmakeGetSettingsList(void);
// Applies the placement of attribute 128 (x, y as signed 16 bits) to the
// form's window.
QELFORM_API void QelformmakeApplyPlacement(FormObject* form);
// Nonzero for a radio button that takes part in its group's selection: one
// whose parent is live.
QELFORM_API uint32_t QelformIsSelectable(FormObject* object);
// Nonzero for a group whose value is the index of its checked child: a
// radio group (kind 5).
QELFORM_API uint32_t QelformIsValueGroup(FormObject* group);
// The selection of a list whose value is 0: -1, none.
QELFORM_API int32_t QelformGetSelectionIndex(FormObject* list);
// The list's tab stops: count of them into *count (at most 15) and the
// stops (the bytes of tabStops, in dialog units).
QELFORM_API uint32_t QelformaidGetTabStops(FormObject* list, int32_t* stops, uint32_t size);
// Fills a list or combo window from its entries (children of kind 6).
QELFORM_API void QelformaidRefreshList(FormObject* object);
// Shows a modal form's window and makes it active; a palette window shown
// without activation.
QELFORM_API void QelformaidShowModal(FormObject* form);
QELFORM_API void QelformaidShowModeless(FormObject* form);
// The font of the object (0 when it has none).
QELFORM_API HFONT QelformGetFont(FormObject* object);
// The store's part of a form window's destruction: every window of the
// form is unbound and the form leaves the store.
QELFORM_API void QelformmakeDestroyForm(FormObject* form);
// A control's window ended: its object leaves the store (once).
QELFORM_API void QelformmakeDestroyObject(FormObject* object);
// The window is no longer the object's (the object stays).
QELFORM_API void QelformDetachWindow(HWND hwnd);
// The entries of a list window are released: nothing is kept per entry.
QELFORM_API void QelformmakeDestroyList(HWND hwnd);

// The form's object timer ends for now (its window became inactive): the
// running timer of its timer record (attribute 146) is killed and its id
// cleared; the timer stays the form's (flag 80 and its GID are kept, unlike
// QelformStopTimer).
QELFORM_API void QelformEndTimer(FormObject* form);

// ---- Painting -----------------------------------------------------------------------

// Paints the objects of the form that have no window (groups with a frame
// style or a background) into dc.
QELFORM_API void QelformmakePaintObject(HDC dc, FormObject* form);
QELFORM_API void QelformPaintBefore(HDC dc, FormObject* form);
QELFORM_API void QelformPaintAfter(HDC dc, FormObject* form);
// Nonzero when every child window must be repainted after an off-screen
// paint (state 96): 0.
QELFORM_API uint32_t QelformGetPaintState(FormObject* form, uint32_t state);
// The text colour of a control's colour record into dc.
QELFORM_API void QelformSetControlColors(HDC dc, FormObject* control);
// Paints a glyph window: its title centred.
QELFORM_API void QelformmakePaintWindow(HWND hwnd, HDC dc, FormObject* object);
// Draws a group's background over rect (its fill colour).
QELFORM_API void QelformaidDrawTab(HDC dc, FormObject* group, const RECT* rect);
// Owner-drawn list and combo entries: the entry's title.
QELFORM_API LRESULT QelformmakeHandleNotify(HWND hwnd, const DRAWITEMSTRUCT* item);
QELFORM_API LRESULT QelformmakeHandleNotifyType25(const DRAWITEMSTRUCT* item, FormObject* object);

// Text broken into lines for a static text.
struct FormTextLayout;
enum : uint32_t { FORM_LINE_MULTI = 1, FORM_LINE_BLANK = 2, FORM_LINE_NO_EFFECT = 4 };
struct FormTextLine {
  const char* text;
  int32_t length;
  int32_t width;
  int32_t height;
  uint32_t flags;  // FORM_LINE_*
};
// Breaks text into lines no wider than width in the font selected into dc
// (at line ends and blanks); 1, or 0 when memory is short.
QELFORM_API uint32_t QelformaidLayoutText(FormObject* object, FormTextLayout** layout, const char* text,
                                          uint32_t a, uint32_t b, int32_t width, HDC dc);
// Line index of the layout into *line; 0 past the last line.
QELFORM_API uint32_t QelformaidTextLine(uint32_t index, FormTextLayout* layout, FormTextLine* line);
QELFORM_API void QelformaidFreeLayout(FormTextLayout* layout);

// ---- Input ------------------------------------------------------------------------------

// The store's look at a message first: nonzero sends it to default
// handling. None is taken here: 0.
QELFORM_API uint32_t QelformaidPreFilter(UINT* msg, WPARAM* wParam, LPARAM* lParam, FormObject* object,
                                         uint32_t source);
// A form window starts (capture of drag tracking): nothing kept; 1.
QELFORM_API uint32_t QelformaidBeginCapture(FormObject* form);
// Activation of form windows with flag 63: nothing kept.
QELFORM_API void QelformaidActivate(FormObject* form);
QELFORM_API void QelformaidActivateModal(FormObject* form);
// MDI activation and focus: the form remembers its active state; the focus
// window's object becomes the form's focusChild (SetFocusWindow, told that
// the form window got the focus; a form whose focusChild has no window
// takes its first tab stop).
QELFORM_API void QelformHandleMdiActivate(HWND hwnd, uint32_t activating);
QELFORM_API void QelformHandleKillFocus(HWND hwnd);
QELFORM_API void QelformSetFocusWindow(HWND hwnd);
// The next (previous = 0) or previous (1) tab stop of the form from the
// window's control: controls with WS_TABSTOP whose window is enabled and
// shown within the form (its form window need not be shown yet), in tree
// order, wrapping; 0 when none.
QELFORM_API HWND QelformGetFocusWindow(HWND hwnd, uint32_t previous);
// Inserts text at the selection of the object's window (EM_REPLACESEL).
QELFORM_API void QelformmakeInsertText(FormObject* object, const char* text);
