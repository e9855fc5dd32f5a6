// What the toolbar parts of the display tool share: the records kept per
// toolbar and per toolbar item, toolbar positions, the toolbar list store,
// layout, the toolbar window, editing, floating and docking.
#pragma once

#include <cstdint>
#include <vector>

#include "display_internal.h"
#include "qelform.h"

namespace display {

// ---- Records -------------------------------------------------------------------

// Attributes of toolbar objects.
enum : uint16_t {
  ATTR_TOOLBAR_STATE = 171,      // ToolbarState of a toolbar
  ATTR_TOOLBAR_ITEM = 172,       // ToolbarItemState of each object in a toolbar
  ATTR_FLOATING_TOOLBAR = 173,   // on a form: the word of its floating toolbar
  ATTR_ORGANIZER_ITEM = 154,     // u32 organizer item id of a favourite-place button
};

// Flags with a meaning for toolbars.
enum : uint32_t {
  TB_FLAG_APPLIED = 32,          // the stored layout was applied once
  TB_FLAG_BUTTON_TEXT = 34,
  TB_FLAG_FONT49 = 49,
  TB_FLAG_OPENS_URL = 54,
  TB_FLAG_ORGANIZER_ITEM = 55,
  TB_FLAG_FLEXIBLE = 60,
  TB_FLAG_BUTTON_TEXT69 = 69,
  TB_FLAG_OWNS_FLOATING = 74,
  TB_FLAG_FLOATING_POPUP = 78,
  TB_FLAG_STRETCHABLE = 79,
  TB_FLAG_FOCUS_RECT = 87,
};

// ToolbarState (attribute 171): made zero-filled on first use. The window
// and home are native words; nothing of this record is ever stored.
struct ToolbarState {
  uint32_t flags;
  HWND floating;            // the floating popup while the toolbar floats
  FormObject* home;         // the object a floating toolbar returns to
  uint32_t lastDocked;      // ToolbarPosition; 0 counts as top
  int32_t floatLeft, floatTop, floatRight, floatBottom;  // desktop client coordinates
  uint32_t listKey;         // 0 until computed
  uint32_t initialPosition;
};
enum : uint32_t {
  TB_FLOATING = 0x0001,
  TB_LOCKED = 0x0002,
  TB_NO_FLOAT = 0x0004,
  TB_NO_DOCK_TOP_BOTTOM = 0x0008,
  TB_NO_DOCK_SIDES = 0x0010,
  TB_ITEMS_STAY = 0x0020,
  TB_NO_REARRANGE = 0x0040,
  TB_CHANGED = 0x0080,
  TB_NO_KEY_TOLD = 0x0100,
  TB_CUSTOMISED = 0x0400,
  TB_CAPTURED = 0x0800,
  TB_CAPTURED_FLOATING = 0x1000,
  TB_RELOAD = 0x2000,
  TB_MARK_CHANGED = TB_CHANGED | TB_CUSTOMISED,
};

// ToolbarItemState (attribute 172): made zero-filled on first use; its
// flags word comes first (the object timers read its bit 0x0100).
struct ToolbarItemState {
  uint32_t flags;
  uint32_t picture;         // icon GID of a favourite-place button
  uint32_t parentRid, rid, prevRid, nextRid;  // captured
  int32_t preferredLeft, preferredWidth;      // captured
};
enum : uint32_t {
  TBI_FIXED = 0x0001,
  TBI_STAYS = 0x0002,
  TBI_PLACE = 0x0004,
  TBI_BREAK = 0x0008,
  TBI_WRAPS = 0x0010,
  TBI_CAPTURED_BREAK = 0x0020,
  TBI_CAPTURED_HIDDEN = 0x0040,
  TBI_CAPTURED_SIZE = 0x0080,
  TBI_FLUSH = 0x0100,
  TBI_NO_ROOM = 0x0200,
  TBI_CAPTURED_INVISIBLE = 0x0400,
};

enum ToolbarPosition : uint32_t {
  TOOLBAR_POS_HOST = 0,
  TOOLBAR_POS_LEFT = 1,
  TOOLBAR_POS_TOP = 2,
  TOOLBAR_POS_RIGHT = 3,
  TOOLBAR_POS_BOTTOM = 4,
  TOOLBAR_POS_FLOATING = 5,
};
inline bool IsVertical(uint32_t position) {
  return position == TOOLBAR_POS_LEFT || position == TOOLBAR_POS_RIGHT;
}

// Records the toolbar code reads.
enum : uint32_t {
  GID_TOOLBAR_STAMP = 0x14FF0018,         // 20-255-24
  GID_TOOLBAR_PLACEMENT = 0x14000162,     // 20-0-354: 1 top, 2 bottom
  GID_TOOLBAR_ICONS = 0x1400013C,         // 20-0-316: u32 icon GIDs, machine order
  GID_TOOLBAR_MOVE_ENABLE = 0x14000140,   // 20-0-320
  GID_FORM_MAIN_TOOLBAR = 0x0028FB72,     // 40-64370
  GID_TOOLBAR_DEFAULT_ICON = 0x0100051B,  // 1-0-1307, the system's default picture
  LIST_TOOLBAR = 1002,
};

// Events and frame menu commands of toolbars.
enum : uint16_t {
  EVENT_WINDOW_RIGHT_CLICK = 26,
  EVENT_MAIN_TOOLBAR_WAIT = 60,
  EVENT_MAIN_TOOLBAR_READY = 63,
  EVENT_TOOLBAR_CHANGED = 65,
};
enum : uint32_t {
  CMD_TOOLBAR_HIDE = 1215,
  CMD_TOOLBAR_RESET = 1217,
  CMD_TOOLBAR_FLOAT = 1218,
  CMD_TOOLBAR_MOVE = 1219,
  CMD_REMOVE_FROM_TOOLBAR = 21000,
};
// Strings of the toolbar code.
enum : uint32_t {
  STR_TB_CONFIRM_REMOVE = 25110,
  STR_TB_ASK_GROUP = 25111,
  STR_TB_GROUP_ONLY = 25112,
  STR_TB_NOT_STORED = 25113,
  STR_TB_ASK_NOT_STORED = 25114,
  STR_TB_HIDE = 25115,
  STR_TB_SHOW = 25116,
  STR_TB_ANCHOR = 25117,
  STR_TB_UNANCHOR = 25118,
  STR_TB_DUPLICATE = 25119,
  STR_TB_MAIL_GONE = 25120,
  STR_TB_REMOVE = 25121,
  STR_TB_MOVE_TOP = 25122,
  STR_TB_MOVE_BOTTOM = 25123,
  STR_TB_TOO_LARGE = 25124,
  STR_TB_TOO_LARGE_SMALL = 25125,
  STR_TB_STYLE_IN_LIST = 25140,
  STR_TB_CAPTION = 25100,
};

// ---- Model (toolbar_model.cpp) ---------------------------------------------------

bool TbFlag(FormObject* object, uint32_t flag);
bool IsToolbar(FormObject* object);
// The record of a toolbar / an item, made zero-filled on first use; 0 when
// it cannot be made. ItemStateIf answers the record only when it exists.
ToolbarState* ToolbarStateOf(FormObject* toolbar);
ToolbarItemState* ItemStateOf(FormObject* object);
ToolbarItemState* ItemStateIf(FormObject* object);
uint32_t ItemFlags(FormObject* object);
// While one lives, an item's state record and whether it is a control are
// asked of the store once and then remembered, and a toolbar's walk is read
// from the store in one call (its objects in order, each with its flags,
// read in place, its state record and whether it is a control) and kept:
// each store call checks the object it is given, and a layout asks about
// every item many times. Only for code that makes, deletes and moves no
// objects while it runs (the measuring and placing passes); scopes nest.
struct LayoutMemoScope {
  LayoutMemoScope();
  ~LayoutMemoScope();
  LayoutMemoScope(const LayoutMemoScope&) = delete;
  LayoutMemoScope& operator=(const LayoutMemoScope&) = delete;
};
// What a LayoutMemoScope remembers of one object: its flag words read in
// place (0 when no walk it is in was read: its flags are asked of the
// store), its state record once known, and whether it is a control (-1 not
// known yet).
struct MemoEntry {
  FormObject* object;
  const uint32_t* flags;
  ToolbarItemState* state;
  bool stateKnown;
  int8_t control;
  bool Flag(uint32_t flag) const {
    if (flags == nullptr || flag >= FORM_FLAG_COUNT) return TbFlag(object, flag);
    return ((flags[flag / 32] >> (flag % 32)) & 1u) != 0;
  }
};
// A toolbar's walk as a scope keeps it: the objects below it in walk order
// and, of them, its children in order. Entries stay where they are until
// the scope ends.
struct MemoWalkOf {
  FormObject* toolbar;
  std::vector<MemoEntry*> below;
  std::vector<MemoEntry*> children;
};
// The toolbar's walk, read from the store on first use in a scope; 0
// outside a scope (or when the scope can remember no more objects).
const MemoWalkOf* MemoWalk(FormObject* toolbar);
// The first object below toolbar, in walk order, that pred accepts (pred
// is given a MemoEntry, of which it reads only object and Flag); 0 when
// none. Inside a LayoutMemoScope the kept walk is used.
template <typename Pred>
FormObject* FindBelow(FormObject* toolbar, Pred pred) {
  if (const MemoWalkOf* walk = MemoWalk(toolbar)) {
    for (const MemoEntry* e : walk->below)
      if (pred(*e)) return e->object;
    return nullptr;
  }
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o))
    if (pred(MemoEntry{o, nullptr, nullptr, false, -1})) return o;
  return nullptr;
}
template <typename Fn>
void ForEachBelow(FormObject* toolbar, Fn fn) {
  FindBelow(toolbar, [&](const MemoEntry& e) {
    fn(e);
    return false;
  });
}
void SetItemFlag(FormObject* object, uint32_t bit, bool on);

uint32_t GetToolbarPosition(FormObject* toolbar);
void SetToolbarPosition(FormObject* toolbar, uint32_t position);
bool IsToolbarFloating(FormObject* toolbar);
// The nearest toolbar at or above object, walking only live objects.
FormObject* FindToolbarOf(FormObject* object);
// The first toolbar of the frame toolbar form in force.
FormObject* GetMainToolbar();
// The frame toolbar form in force (the floating popup's object while the
// main toolbar floats).
FormObject* FrameToolbarForm();
bool InFrameToolbarForm(FormObject* toolbar);
// The first object with flag 60 and without flag 10 (the toolbar itself
// when it has flag 60), 0 when none.
FormObject* FlexibleGroupOf(FormObject* toolbar);
// Item kinds 2 and 4 are parts of controls, not toolbar items.
bool IsPartKind(FormObject* object);
bool IsControlItem(FormObject* object);
bool IsPlaceButton(FormObject* object);
// Marks the toolbar changed by the member (bits 0x0480).
void MarkToolbarChanged(FormObject* toolbar);
// An item leaving its place hands its break-before bit on to successor
// (its next sibling when 0).
void HandOnBreak(FormObject* item, FormObject* successor);
void CaptureToolbarDefaults(FormObject* toolbar);
void RestoreToolbarDefaults(FormObject* toolbar);
// Hidden as by a layout change: flags 2 and 0.
void HideObject(FormObject* object);
void ShowObject(FormObject* object);
// EVENT_TOOLBAR_CHANGED for the toolbar.
void BroadcastToolbarChanged(FormObject* toolbar);
bool SignedOn();
bool MoveEnabled();
// The frame menu: the item's text from a string, enabled or greyed.
void SetFrameMenuText(uint32_t command, uint32_t stringId);
void EnableFrameMenuItem(uint32_t command, bool enable);
// A box of the tool's string id with title 25100; the button pressed.
int ToolbarBox(uint32_t stringId, UINT type);

// ---- List store (toolbar_list.cpp) -------------------------------------------------

uint16_t OpenToolbarList();
uint32_t ComputeToolbarListKey(FormObject* toolbar);
uint32_t SaveToolbarIfChanged(FormObject* toolbar);
uint32_t SaveToolbarEntry(FormObject* toolbar, const char* screenName);
uint32_t DeleteToolbarEntry(FormObject* toolbar, const char* screenName);
uint32_t ApplySavedToolbarLayout(FormObject* toolbar);
void PrepareToolbarOnce(FormObject* object);
// The list slot is forgotten (the tool ends).
void CloseToolbarList();
// The entry of a screen name inside a record's bytes: its offset, or -1.
// Entries are walked by their stored lengths and never past the record.
int32_t FindToolbarEntry(const uint8_t* record, uint32_t length, const char* screenName);
// Applies one entry (from its layout header on) to the live toolbar; 1
// when it was read to its end.
uint32_t ApplyToolbarEntry(FormObject* toolbar, const uint8_t* entry, uint32_t length);

// ---- Favourite-place buttons (toolbar_edit.cpp) ------------------------------------

struct PlaceButtonSpec {
  const char* title;
  const char* url;          // 0 for an organizer item
  QelWord organizerItem;    // 0 for a URL
  uint32_t icon;
  const char* label;
};
FormObject* MakePlaceButton(FormObject* toolbar, FormObject* insertion, const PlaceButtonSpec& spec);
// The live organizer item whose data word is value, 0 when none.
QelWord FindOrganizerItem(uint32_t value);
void SyncPlaceButtons(FormObject* toolbar);
void FrameToolbarCommand(uint32_t command);
// A place dragged over (dropping false) or dropped on the toolbar before
// `under` (0: at the end): the answer of "_QEL_ManWD".
uint32_t DropPlace(FormObject* toolbar, FormObject* under, const WindowDropRecord* record, bool dropping);
// The Remove from Toolbar menu of an item: 0 when it was shown.
uint32_t ShowRemoveFromToolbarMenu(FormObject* item);
void ToolbarItemCommand(HWND toolbarWindow, uint32_t id, HWND control, uint32_t notification);
void SetFrameToolbarHidden(bool hide);
// The Select Icon dialog: 1 when the member pressed OK (label holds at
// least 9 bytes).
uint32_t AskPlaceIcon(uint32_t* icon, char* label);
// The tool ends: editing forgets what it kept.
void ForgetToolbarEditing();
void ResetMainToolbar();
// Sign-on changes (start-up stage 5 offline, the end of a session).
void ToolbarSignOnChanged();

// ---- Frame and toolbar windows (toolbar_frame.cpp) ----------------------------------

// Arranges the main toolbar and the MDI client in the frame.
void LayoutFrameToolbar();
// Places a form's toolbar window in its room (not for the main toolbar).
void LayoutToolbarWindow(FormObject* toolbar);
// The wait state started (on) or ended: the main toolbar's wait events.
void FrameToolbarShowTimer(bool on);
void ForgetWaitIndication();

// ---- Screen outlines (screen_outline.cpp) -------------------------------------------

bool ScreenOutlineAvailable();
// Inverts the outline of rect (screen coordinates) on the desktop; the same
// call again erases it.
void DrawScreenOutline(const RECT& rect);

// ---- Floating (floating_toolbar.cpp) ------------------------------------------------

void ToggleToolbarFloating(HWND toolbarWindow);
void FloatToolbar(FormObject* toolbar, int32_t width, int32_t height);
// Floats the toolbar at (left, top) of the screen with that size.
void FloatToolbarAt(FormObject* toolbar, int32_t left, int32_t top, int32_t width, int32_t height);
// Form windows: popups enabled while no modal form runs, shown with their
// form, dropped when it closes.
void FloatingToolbarsEnable(bool enable);
void FloatingToolbarShow(FormObject* form, bool show);
void FloatingToolbarDrop(FormObject* form);
void DockToolbar(FormObject* toolbar, uint32_t position);
void FloatToolbarFromState(FormObject* toolbar);
// Sizes a floating toolbar's popup to its toolbar again.
void ResizeFloatingPopup(FormObject* toolbar);

// ---- Check boxes (checkbox.cpp) -----------------------------------------------------

LRESULT CALLBACK CheckboxClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Checks or unchecks (a radio button is only ever checked this way).
void SetCheckState(HWND hwnd, bool on);
// A click from the keyboard.
void ClickCheckbox(HWND hwnd, FormObject* object);
uint32_t LoadSharedBitmaps();
void FreeSharedBitmaps();

// ---- Painters (button_painters.cpp) -------------------------------------------------

// Forgets the pictures the painters keep drawn for the object.
void ReleaseButtonPicture(FormObject* object);

// ---- Drags (toolbar_drag.cpp) -----------------------------------------------------

// The item a button dropped at the screen point goes before (0: the end).
FormObject* ObjectUnderPoint(FormObject* toolbar, POINT screen);
// May something be inserted before target (0: at the end)? Not between
// two fixed items.
bool MayInsertBefore(FormObject* toolbar, FormObject* target);
// A control's WM_MOUSEACTIVATE: 0 when a Ctrl-drag of it started (the
// caller answers MA_NOACTIVATEANDEAT), else 1.
uint32_t OnToolbarItemMouseActivate(HWND control, UINT msg, UINT hitCode, UINT mouseMessage);
bool StartItemDrag(FormObject* item);
bool ItemDragActive(HWND toolbarWindow);
void ItemDragMove(POINT screen);
void ItemDragEnd(POINT screen);
bool StartToolbarDrag(HWND window, FormObject* toolbar, POINT screen);
bool ToolbarDragActive(HWND window);
void ToolbarDragMove(POINT screen);
void ToolbarDragEnd(POINT screen);
void CancelToolbarDrags();

// ---- Toolbar windows (toolbar_window.cpp) -------------------------------------------

LRESULT CALLBACK ToolbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FloatingToolbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
ToolbarState* RecordOfToolbarIf(FormObject* toolbar);
// The windows of a toolbar's items take their places, sizes and hidden
// state.
void SyncToolbarWindows(FormObject* toolbar);
// A docked toolbar measured, placed and its window placed again.
void RelayoutDockedToolbar(FormObject* toolbar);
// A floating toolbar measured for its popup and the popup sized again.
void LayoutFloatingToolbar(FormObject* toolbar);

// ---- Layout (toolbar_layout.cpp) ---------------------------------------------------

struct ToolbarSize {
  int32_t width;
  int32_t height;
};
ToolbarSize MeasureToolbar(FormObject* toolbar, uint32_t position, int32_t length, bool apply);
int32_t WidestFixedRun(FormObject* toolbar);
void MeasureToolbarInParent(FormObject* parent);
void PlaceToolbarItems(FormObject* toolbar);
// The steps (item and its spacing) of a row of the floating measure at
// width.
std::vector<int32_t> FloatingRowSteps(FormObject* toolbar, int32_t width, size_t row);
// The layout pass state (0 normal, 2 stretch, 1 overflow).
uint32_t ToolbarPassState();
// Lays a toolbar's subtree out (the tree layout of forms).
void LayoutToolbarSubtree(FormObject* toolbar);

}  // namespace display
