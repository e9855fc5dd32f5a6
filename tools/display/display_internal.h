// What the parts of the display tool share: the tool's state and the entry
// points its parts offer each other.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel/core_types.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "qel/tool_proc.h"
#include "windows.h"

struct GlobalEnv;
struct ToolRecord;
struct QelArt;
struct QelDrag;

// The broadcast notifications (exported for the loader's replay).
extern "C" __attribute__((visibility("default"))) QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result,
                                                                             uint32_t nargs, const QelWord* args);

namespace display {

// The display wait state: the flag, the mode and the cursor state that
// SetModalCursor records (CURSOR_STATE_*).
enum : uint16_t { CURSOR_STATE_WAIT = 1, CURSOR_STATE_ARROW = 2, CURSOR_STATE_MODAL = 4, CURSOR_STATE_IBEAM = 8 };

// What the form and attribute atoms keep for one stream while it builds:
// the presets the next new object takes, the pending form and the text
// buffer. Each stream has its own, so two streams building at once never
// mix them; it goes when its stream closes.
enum : uint32_t {
  kPendingTitleSize = 128,  // at most 127 characters and a zero
  kPendingUrlSize = 256,    // at most 255 characters and a zero
  kBlobSize = 256,
  kValueStackSize = 256,
};
struct StreamBuild {
  uint32_t presetGid = 0;
  uint32_t presetRid = 0;
  uint32_t presetFormId = 0;
  uint32_t rememberedResponse = 0;
  FormObject* pendingForm = nullptr;
  char pendingTitle[kPendingTitleSize] = {};
  char pendingUrl[kPendingUrlSize] = {};
  uint16_t blobLength = 0;
  uint8_t blob[kBlobSize] = {};
  bool textBegun = false;
  std::string text;  // the text buffer
  FormObject* indexedForm = nullptr;
  uint32_t indexedFormIndex = 0;
  // Texts answered as stream values: the stream may read one as long as it
  // is the stream's value or its saved result, so each stays here until the
  // next atom of the tool finds it is neither (AtomScope), or the stream
  // closes. (A type of the tool's own keeps the container's code out
  // of the tool's exports.)
  struct AnsweredText {
    std::string text;
  };
  std::vector<std::unique_ptr<AnsweredText>> answered;
};
struct BuildState {
  std::unordered_map<uint32_t, std::unique_ptr<StreamBuild>> streams;
  uint32_t lastPresetFormId = 0;  // the preset form id most recently set, until a stream closes
  uint32_t valueStack[kValueStackSize] = {};
  uint16_t valueCount = 0;
  uint32_t atomDepth = 0;  // atoms of the tool being handled, one inside another
  uint32_t answeredTexts = 0;  // texts kept in all streams' builds
  // The build looked up last (every atom of a stream asks for it).
  uint32_t lastSid = 0;
  StreamBuild* lastBuild = nullptr;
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

// Centres a dialog over the frame window (edit_commands.cpp).
void CentreOverFrame(HWND dialog);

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

// ---- Form building (form_atoms.cpp, form_start.cpp, build_state.cpp) ----
// The form atoms (protocol 1) and the attribute atoms (protocol 16).
QelWord ToolAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord ToolAtomHandler2(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
// The build state of a stream, made on first use; 0 when memory is short.
StreamBuild* BuildFor(uint32_t sid);
// Keeps a copy of text for the stream and answers it (0 for none).
QelWord AnswerText(uint32_t sid, const char* text);
// One atom of the tool being handled (form, attribute and image atoms), made
// first by each atom handler. As an atom begins, the texts answered to its
// stream that are no longer the stream's value or its saved result are
// freed (nothing can read them any more), so that a long-lived stream keeps
// at most the ones it may still read; not for an atom that arrives while another atom of the tool
// is handled, which may be about to answer a text of its own.
class AtomScope {
 public:
  AtomScope(uint32_t nargs, const QelWord* args);
  ~AtomScope();
  AtomScope(const AtomScope&) = delete;
  AtomScope& operator=(const AtomScope&) = delete;
};
// What NOTIFY_STREAM_CLOSED does for the stream that closed.
void StreamClosed(uint32_t sid);
// 1 when a window was closed to make room, 0 when the limit box was shown.
uint32_t ShowWaitWindowLimit();
// Closes the object the number names (QelformFindByNumber); 1 when found.
uint32_t CloseObjectByNumber(uint32_t number);
// Starts the timer of an object flagged 50 (rendering calls it).
void StartObjectTimer(FormObject* object);

// ---- Host texts (host_text.cpp) ----
// A new text (Mem_Free2) converted from host text for the object, carrying
// an odd byte of a two-byte text over to the next atom; 0 when the text is
// used as it is.
char* ConvertHostText(FormObject* object, const uint8_t* data, uint32_t length, uint16_t codePage);
// The code page of the last host text given: attribute 185, when present.
void RecordCodePage(FormObject* object, uint16_t codePage);
// Cuts text to fit size bytes (with its zero) on a character boundary of
// the machine's code page.
void CutText(char* text, size_t size);

// ---- Object text and object events (object_text.cpp) ----
uint32_t AppendObjectText(FormObject* object, const char* text, uint32_t length);
uint32_t SetObjectTitle(FormObject* object, const char* text, uint32_t length);
void SendObjectEvent33(FormObject* object);
// A zero-filled event record (Mem_Free2); with `required` a failure ends
// the program, else it answers 0.
DisplayObjectEvent* NewObjectEvent(bool required);
// Sends event `code` with a new zero-filled record to an owner-tool object
// and frees the record; the record's answer fields are not read.
void SendSimpleEvent(FormObject* object, uint16_t code, bool required);
// Sends the event while the object's pendingText points at block (a core
// memory block); false when the object left the store meanwhile (the store
// freed block with it).
bool SendWithPendingText(FormObject* object, DisplayObjectEvent* event, uint16_t code, char* block);

// Window messages of tab controls: the current page, select a page
// (wParam the page).
enum : UINT { kTabGetPage = 1028, kTabSelectPage = 1029 };

// ---- Strings of the tool ----
std::string ToolString(uint32_t id);
// ErrorMsg with the text of the tool's string id.
void ShowToolError(uint32_t id);

// ---- The display service (service_messages.cpp, service_objects.cpp) ----
QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord DisplayMsgApi(const QelWord* args, uint32_t msg, uint32_t nargs);
QelWord GetSelectedListItem(FormObject* object, uint32_t code);
uint32_t PaintObjectToDC(FormObject* object, HDC dc);
// The colour record offset an attribute atom (and display message 367)
// writes, 0 for none.
uint32_t ColorOffsetOfAtom(uint32_t atom);

// ---- Parts built by later work (each does nothing yet and says so) ----
QelWord ImageAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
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
// Signed on: the main toolbar takes the arrangement stored for the screen
// name signed on.
void ToolbarSignedOn();
void ToolbarWaitChanged(bool waiting);
void ToolbarCommand(uint32_t id);
// The address boxes' histories.
void SaveAddressHistory(FormObject* box);
void LoadAddressHistory(FormObject* box);
void RecordFormVisit(FormObject* object, uint32_t kind);
void ForgetFormUrl(FormObject* object);
void SelectHistoryItem(FormObject* object);
void RecordVisitUrl(FormObject* object, uint32_t kind, const char* address);
// Tabs, menus, edit commands and toolbars.
void SetupTabData(FormObject* tabControl);
void ShowObjectPopupMenu(FormObject* object);
void InstallMenuHook(FormObject* object, uint32_t value);
void FillFavoritePlacesMenu(FormObject* object, uint32_t insertLinks);
void UpdateEditCommands(FormObject* target, uint32_t hasSelection, uint32_t mask);
uint8_t* GetToolbarItemState(FormObject* object);
void SetToolbarItemBit(uint32_t atom, FormObject* object, bool on);
void SetToolbarStateBit(uint32_t atom, FormObject* object, bool on);
void SaveToolbarOfObject(FormObject* object);
// The tool ends: the toolbar code lets go of its list store, drags,
// timers and what it kept.
void EndToolbars();
// Pictures of image objects.
void ShowDecodedImage(FormObject* object);
void AppendImageData(FormObject* object, const void* data, uint32_t length);
void ReplaceImageData(FormObject* object, const void* data, uint32_t length);
void ReplaceImageDataOfFormat(FormObject* object, const void* data, uint16_t length, uint16_t format);
uint32_t LoadImageFile(FormObject* object, uint8_t* state);
uint32_t LoadZiqFile(FormObject* object, uint8_t* state);
uint32_t LoadJpegData(FormObject* object, const void* data, uint32_t length);
void StartImageDrag(FormObject* object);
int32_t ImageDragReceive(HWND window, void* reference, QelDrag* drag);
// Drags on form windows and buttons are refused (7002).
int32_t RefuseDragTracker(uint32_t message, HWND window, void* reference, QelDrag* drag);
// Draws the picture of an image handle into dc (StretchBlt's result).
uint32_t StretchImageToDC(int16_t handle, HDC dc, int x, int y, int width, int height, int sx, int sy, int sw,
                          int sh);

}  // namespace display
