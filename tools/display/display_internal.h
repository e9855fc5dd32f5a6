// What the parts of the display tool share: the tool's state and the entry
// points its parts offer each other.
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "qel/tool_proc.h"
#include "windows.h"

struct GlobalEnv;
struct ToolRecord;
struct QelArt;

// The broadcast notifications (exported for the loader's replay).
extern "C" __attribute__((visibility("default"))) QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result,
                                                                             uint32_t nargs, const QelWord* args);

namespace display {

// The display wait state: the flag, the mode and the cursor state that
// SetModalCursor records (CURSOR_STATE_*).
enum : uint16_t { CURSOR_STATE_WAIT = 1, CURSOR_STATE_ARROW = 2, CURSOR_STATE_MODAL = 4, CURSOR_STATE_IBEAM = 8 };

// What the form atoms keep between streams and the stream-closed
// notification reads (filled by the form atoms).
struct BuildState {
  FormObject* pendingForm = nullptr;
  uint32_t rememberedResponse = 0;
  uint32_t presetFormId = 0;
  FormObject* indexedForm = nullptr;
  uint32_t indexedFormIndex = 0;
};

struct State {
  GlobalEnv* env = nullptr;
  ToolRecord* record = nullptr;
  HINSTANCE module = nullptr;  // ToolRecord.module: every resource of the tool
  HWND mdiClient = nullptr;
  HWND frame = nullptr;
  WNDCLASS formClass{};
  bool formClassRegistered = false;
  HBRUSH windowBrush = nullptr;
  HBITMAP checkMark = nullptr;
  HCURSOR dragCursor = nullptr;
  HCURSOR notCursor = nullptr;
  HCURSOR modalCursor = nullptr;
  UINT msgWindowDrop = 0;
  UINT msgOrganizerDrop = 0;
  HHOOK mouseHook = nullptr;
  uint16_t extraPictures = 0;  // slot of LIST_EXTRA_PICTURES, 0 when not open
  QelArt* captionPicture = nullptr;
  HWND lastActivation = nullptr;
  FormObject* root = nullptr;
  FormObject* frameToolbar = nullptr;
  FormObject* keyFiredObject = nullptr;
  uint8_t* shared = nullptr;  // DisplaySharedRecord
  int32_t windowWordIndex = 0;
  WNDPROC systemProcs[FORM_SLOT_COUNT] = {};
  // The wait state.
  bool waitOn = false;
  uint32_t waitMode = 0;
  uint16_t cursorState = 0;
  // The range of locally made record ids.
  uint32_t gidLow = 0;
  uint32_t gidHigh = 0;
  uint32_t debugDetail = 0;
  BuildState build;
  // The form libraries were started by ToolInit and not yet ended.
  bool librariesStarted = false;
};
State& D();

// ---- Root objects and stream objects ----
FormObject* CreateRootObjects();
void CloseStreamObjects(FormObject* object, uint32_t sid);
void LoadGidRange();
// The live root object (GID 1), context 52 and 53, frame toolbar (GID 3).
FormObject* RootObject();
FormObject* FrameToolbarObject();

// ---- Wait state ----
void TurnModalStateOn(uint32_t mode);
void SetModalCursor(uint16_t choice);

// ---- Bus handlers of this tool ----
QelWord FrameMessageHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
// The wait-state filter's answer for WM_COMMAND: dropped while the wait
// mode blocks the keyboard or the mouse.
bool WaitStateEatsCommand();
// The hot-key dispatch of NOTIFY_HOTKEY: 1 when the key is used.
uint32_t DispatchHotkey(uint32_t modifier, uint32_t key);

// ---- Parts built by later work (each does nothing yet and says so) ----
QelWord FormAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord AttributeAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord ImageAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord DisplayServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord ImageServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord FileEventHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
LRESULT CALLBACK DisplayWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MouseProc(int code, WPARAM wParam, LPARAM lParam);
// The 26-slot class-procedure table handed to the store.
void FillClassProcedures(WNDPROC (&table)[FORM_SLOT_COUNT]);
// The eleven button-style painters, 0x1000 to 0x100A in order.
extern const ToolProcFn kButtonPainters[11];
uint32_t UpdateObject(FormObject* object);
void LoadCheckBoxBitmaps();
void DeleteCheckBoxBitmaps();
void DeleteCheckBoxBrushes();
// The menu code's hot-key searches (true when a menu entry took the key).
bool MenuHotkeyInTree(FormObject* object, uint32_t modifier, uint32_t key);
bool MenuHotkeyOnObject(FormObject* object, uint32_t modifier, uint32_t key);
bool MenuButtonHasHotkey(FormObject* button, uint32_t modifier, uint32_t key);
bool FrameMenuHotkey(uint32_t modifier, uint32_t key);
void ReleaseFrameMenu();
void InitMenuSystem();
// Menu and toolbar frame messages.
void MenuDrawItem(QelWord item);
void MenuMeasureItem(QelWord item, QelWord window);
void MenuCommand(uint32_t id);
void MenuInitPopup(QelWord menu);
void DoEditCommand(uint32_t command);
// The toolbar's parts of the switches.
void ToolbarSetQuiet(bool quiet);
void ToolbarOfflineReset();
void ToolbarWaitChanged(bool waiting);
void ToolbarCommand(uint32_t id);
// The address boxes' histories.
void SaveAddressHistory(FormObject* box);
void LoadAddressHistory(FormObject* box);

}  // namespace display
