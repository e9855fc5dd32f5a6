// What the form windows, their layout and rendering, the control class
// procedures, the tab control and the drops on controls offer each other
// and the rest of the display tool.
#pragma once

#include <cstdint>

#include "display_internal.h"
#include "qelform_render.h"

struct QelDrag;

namespace display {

// Flags these parts test besides those of qel/form_object.h.
enum : uint32_t {
  FORM_FLAG_NUDGED = 70,          // a control nudged by its enclosing group
  FORM_FLAG_NO_FOCUS = 70,        // an icon button that never keeps the focus
  FORM_FLAG_DROP_MOVES = 60,      // drops move (not copy) organizer items
  FORM_FLAG_EXTENDED_UI = 53,
};

// The text view's font measures in its edit data (attribute 129), five
// u32 from here: line height, average character width, tab width, height
// and width of the view.
enum : uint32_t { FORM_EDIT_LINE_HEIGHT = 100 };

// Window messages of the controls and of form windows.
enum : UINT {
  kGaugeSetPos = 1024,
  kGaugeGetPos = 1025,
  kGaugeSetRange = 1026,
  kSpinStep = 1116,
  kSpinSetValue = 1117,
  kSpinGetValue = 1118,
  kFontComboFill = 2267,
  kViewutilSize = 2265,
  kViewutilFocus = 2266,
  // The tab control.
  kTabAddPage = 1024,
  kTabRemovePage = 1025,
  kTabFindTitle = 1026,
  kTabCount = 1027,
  // 1028 and 1029: kTabGetPage and kTabSelectPage (display_internal.h).
  kTabTitleLength = 1030,
  kTabGetTitle = 1031,
  kTabFocusLast = 1032,
  kTabIsFirstStop = 1033,
  kTabIsLastStop = 1034,
};

// Strings of the tool these parts show.
enum : uint32_t {
  kStrNotAllowed = 25046,
  kStrLowMemory = 25055,
  kStrUntitled = 25085,
  kStrUnrendered = 25086,
  kStrAskSave = 25090,
  kStrGuest = 25091,
  kStrDrop = 25092,
  kStrShortcutFailed = 25093,
  kStrAddFavorite = 25094,
  kStrCaption = 25100,
};

// ---- Layout (layout.cpp) ----
FormExtent MeasureObject(FormObject* object);
void PlaceObject(int32_t x, int32_t y, int32_t width, int32_t height, FormObject* object);
void LayoutForm(FormObject* form);
void EnableFrameMenu(HMENU menu);

// ---- Rendering (render.cpp, form_window_create.cpp) ----
uint32_t RenderObjectTree(FormObject* object);
uint32_t RenderFormTree(FormObject* object);
uint32_t RenderSubtree(FormObject* object, bool relaid);
uint32_t CreateObjectWindow(FormObject* object);
void UpdateObjectWindow(FormObject* object, bool again);
uint32_t CreateFormWindow(FormObject* form);
FormObject* FindCheckedChild(FormObject* group);
// How often a failed window creation is tried again after the caches are
// released before the object is left unrendered for the next update.
enum : uint32_t { kCreateRetries = 3 };

// ---- Form windows (form_window.cpp, form_window_close.cpp) ----
bool WaitStateFilter(HWND hwnd, UINT msg, WPARAM wParam, uint32_t source);
LRESULT LocalWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ModalProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// WM_CLOSE of a form window not refused by the file service: true when
// the window may close (the rule's step 5 is the caller's).
bool CloseRuleAllows(HWND hwnd, FormObject* form);
void PaintFormWindow(HWND hwnd, FormObject* form);
// The form's id for records: gid, or altGid when gid is a local one.
uint32_t FormRecordId(FormObject* form);
void WriteLastForm(FormObject* form);
// Text of a tool string formatted (printf) with one text argument.
std::string FormatToolString(uint32_t id, const char* arg);

// ---- Caption buttons and the window icon (caption.cpp) ----
// CaptionButtons (attribute 178 of a form with flag 88), native layout:
// the texts are core memory blocks freed with the form's window.
struct CaptionButtons {
  char* text2;
  char* text1;
  char* text3;
  uint32_t pictureId;
  QelArt* picture;
  uint16_t unused;
  uint32_t capturing;
  uint16_t pressed;
  uint32_t pressedLook;
  int32_t drawX, drawY;
};
void DrawCaptionIcon(FormObject* form, bool erase);
bool IconHitTest(FormObject* form, int32_t x, int32_t y, bool start);
void SendWindowDrop(HWND target, FormObject* form);
void DrawCaptionButtons(HDC hdc, HWND hwnd, FormObject* form, const RECT* rect);
void MoveCaptionButtons(HWND hwnd, FormObject* form, int32_t clientWidth);
// The icon drag and caption-button parts of WM_MOUSEMOVE, WM_LBUTTONDOWN
// and WM_LBUTTONUP of a form window.
void CaptionMouse(HWND hwnd, FormObject* form, UINT msg, WPARAM wParam, LPARAM lParam);
bool IconDragActive();
void CancelIconDrag();
bool OverCaptionButtons(HWND hwnd, FormObject* form);
void FreeCaptionButtons(FormObject* form);
// The desktop shortcut of a form's window icon: 1 when made.
uint32_t MakeDesktopShortcut(FormObject* form);

// ---- Drops on controls (control_drops.cpp) ----
int32_t TextDragTracker(uint32_t message, HWND window, void* reference, QelDrag* drag);
int32_t TextDropReceiver(HWND window, void* reference, QelDrag* drag);
int32_t TextDragSender(uint32_t flavor, void* reference, uint32_t item, QelDrag* drag);
uint32_t DropOrganizerItem(FormObject* object, uint32_t dropFlag, QelWord item);
LRESULT DropWindowIcon(FormObject* object, WPARAM wParam, LPARAM lParam);
// Text drag handlers of edit and static windows.
void InstallTextDragHandlers(HWND hwnd);
void RemoveTextDragHandlers(HWND hwnd);
void InstallRefuseTracker(HWND hwnd);
void RemoveRefuseTracker(HWND hwnd);
// Starts a text drag from the control (Ctrl and left button held): true
// when one ran.
bool StartTextDrag(HWND hwnd, FormObject* object, WPARAM keys);
// The two drop messages: true when msg was one (answer in *answer).
bool HandleDropMessage(FormObject* object, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* answer);

// A flag of an object the caller knows is live (one being laid out or
// rendered, reached from a live form): read from its record without the
// store's check, which laying out a form of thousands of controls paid
// for several times a control.
inline bool LiveFlag(const FormObject* o, uint32_t flag) {
  return flag < FORM_FLAG_COUNT && ((o->flags[flag / 32] >> (flag % 32)) & 1u) != 0;
}

// ---- Control procedures (controls_*.cpp) ----
// The steps every control procedure takes first: the wait-state filter,
// the two drop messages, mouse activation in the wait state (eatActivate),
// right clicks (event 26) and moves. True when the message was answered
// (answer in *answer).
bool ControlSteps(HWND h, FormObject* o, UINT msg, WPARAM w, LPARAM l, int32_t slot, bool eatActivate,
                  LRESULT* answer);
// The system procedure the store saved for the slot, else default handling.
LRESULT CallSlotProc(int32_t slot, HWND h, UINT msg, WPARAM w, LPARAM l);
// Messages of a window being moved or sized that the common steps pass on
// untouched (WM_MOVE is not one: it invalidates the control).
inline bool IsPlacementMessage(UINT msg) {
  return msg == WM_WINDOWPOSCHANGING || msg == WM_WINDOWPOSCHANGED || msg == WM_NCCALCSIZE || msg == WM_SIZE ||
         msg == WM_GETMINMAXINFO;
}
// The "not allowed" refusal of a field's input script.
void RefuseCharacter();
// Moves the focus to the previous or next tab stop from hwnd.
void FocusNeighbour(HWND hwnd, bool previous);
// Type-ahead into the next form: the form of o, flagged 35 and 36, goes to
// the bottom, the window after it to the top, and the character to that
// window's form's focus child; flag 36 is cleared. True when it did.
bool TypeAheadToNext(FormObject* o, WPARAM character);
// Subclasses the "EDIT" field of an editable combo with AddressEditProc
// and limits it to the address box's 3072 bytes.
void SubclassAddressEdit(HWND combo);

// ---- Tab control (tab_control.cpp) ----
FormExtent MeasureTabControl(FormObject* parent, FormObject* tabControl, bool parentIsColumn);
void PlaceTabPage(FormObject* page, bool parentIsColumn);
LRESULT CALLBACK TabControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK TabPageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Copies page index's title into buffer (size bytes with its zero, cut on
// a character boundary): 1, or 0 when there is no such title.
uint32_t GetTabTitle(HWND tabControl, uint32_t index, char* buffer, uint32_t size);

}  // namespace display

// The exported window procedures of the control classes.
#define DISPLAY_PROC_EXPORT extern "C" __attribute__((visibility("default")))
DISPLAY_PROC_EXPORT LRESULT CALLBACK ButtonClassProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK StaticClassProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK EditClassProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK ComboClassProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK ListClassProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK ClassProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK GaugeProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK IconClassProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK GlyphClassProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK SpinClassProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK FontComboClassProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT int CALLBACK FontListEnumProc(const LOGFONT*, const TEXTMETRIC*, DWORD, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK AddressEditProc(HWND, UINT, WPARAM, LPARAM);
DISPLAY_PROC_EXPORT LRESULT CALLBACK MouseProc(int, WPARAM, LPARAM);
