// The rich-text tool as a whole: its numbers on the bus, the tool-wide
// state the entry points keep, the list of views, the member's
// preferences, and the functions the entry points, the service and the
// object events share.
#pragma once

#include <cstdint>

#include "qel/bus.h"
#include "qel/display.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "rich_view.h"

enum : uint32_t { RICH_TOOL_ID = 75 };

// SVC_RICHTEXT messages.
enum : uint16_t {
  MSG_RICH_ALLOW_FONT = 0,
  MSG_RICH_BINARY_DATA = 1,
  MSG_RICH_PART_LOADED = 2,
  MSG_RICH_FIND_PART = 3,
  MSG_RICH_PARTS_SIZE = 4,
  MSG_RICH_SET_FLAG = 5,
  MSG_RICH_BEGIN_PARTS = 6,
  MSG_RICH_END_PARTS = 7,
  MSG_RICH_INSERT_MARKUP = 8,
  MSG_RICH_REPAINT_STATIC_VIEWS = 9,
  MSG_RICH_GET_MARKUP = 10,
  MSG_RICH_GET_MARKUP_LENGTH = 11,
};

// File events the tool answers (TOOL_CLASS_FILE, protocol SVC_FILE).
enum : uint16_t { RICH_FILE_EVENT_OPEN = 2, RICH_FILE_EVENT_OPEN_PATH = 22 };

// File service messages and handle fields the tool uses beyond qel/services.h.
enum : uint16_t {
  RICH_FILE_ADD_TYPE = 7,     // (handle, type id) before a save dialog
  RICH_FILE_SET_TITLE = 18,   // (handle, text)
  RICH_FILE_SAVE_DIALOG = 21, // (handle)
  RICH_FILE_OPEN_WRITE = 22,  // (handle, mode 4 or 1)
  RICH_FILE_CLOSE = 26,       // (handle)
  RICH_FILE_WRITE = 27,       // (handle, data, length of at most 32000)
  RICH_FILE_BINARY_NEXT = 29, // (handle) between the text and the binary part
};
enum : uint32_t {
  RICH_FIELD_TITLE = 6,       // the title of a file opened by path
  RICH_FIELD_SAVE_12 = 12,
  RICH_FIELD_SAVE_15 = 15,
  RICH_FIELD_PRINT_JOB = 27,
  RICH_FIELD_PRINT_DC = 28,
  RICH_FIELD_OPEN_TITLE = 43, // the title of a file the member opened
};

// Mail service (SVC_MIP) message that takes a picture part for a mail (object,
// text, length).
enum : uint16_t { RICH_MIP_APPEND_BINARY = 16 };
// Embedded-data service messages: 1 (part name) stops a picture's loading,
// 3 () ends a batch of parts.
enum : uint16_t { RICH_EMBED_STOP = 1, RICH_EMBED_BATCH_END = 3 };
// Spelling service messages.
enum : uint16_t {
  RICH_SPELL_CHECK = 0,        // (request)
  RICH_SPELL_CONTINUE = 2,     // (request): the service owns it from then on
  RICH_SPELL_BEGIN = 16,
  RICH_SPELL_EMPTY = 17,
  RICH_SPELL_TEXT = 18,        // (text)
};

// The spelling request exchanged with the spelling service (message 0,
// then 2, after which the service owns it and its two texts).
struct RichSpellRequest {
  uint32_t reserved0;
  HWND window;
  char* fromWord;         // the text from the word start on
  uint8_t reserved[24];
  uint32_t zero36;
  int32_t wordStart;
  uint32_t afterStop;     // the last non-blank before the word is "."
  uint32_t state;         // answered by the service; 6 = nothing to check
  char* wholeText;        // the whole text
  uint32_t wholeLength;
  int32_t selBegin, selEnd;
  uint32_t selection;     // a selection is checked
  uint32_t reserved72;
  uint32_t atStart;       // the caret is at the start of the text
  uint32_t reserved80;
  FormObject* object;
};

// Records of the member's database the tool reads.
enum : uint32_t {
  GID_RICH_BASE_SIZE = 0x14000024,   // 20-0-36
  GID_RICH_AUTO_SCROLL = 0x14000030, // 20-0-48
  GID_RICH_PREFS = 0x14000089,       // 20-0-137
  GID_RICH_WHITE_QUOTES = 0x14000143, // 20-0-323
  GID_RICH_HEADER_DEFERS = 0x14000144, // 20-0-324
};
// Stored forms the tool opens: the text viewer (a form with a rich-text
// object that shows one file) and the large picture window.
enum : uint32_t { GID_TEXT_VIEWER_FORM = 0x00200B01, GID_LARGE_PICTURE_FORM = 0x00200B02 };

// The form variable that holds a view's number.
enum : uint32_t { RICH_VIEW_VARIABLE = 100 };

// Tool-wide state kept by the entry points.
struct RichEntryState {
  GlobalEnv* env;
  ToolRecord* record;
  HINSTANCE programInstance;
  HBRUSH backgroundBrush;
  void* scratch;               // 4096 bytes for the reader's attribute functions
  UINT_PTR timer;
  UINT dropMessage, windowDropMessage;
  uint32_t signedOn;
  uint16_t textType, logType;  // file type ids of "txt" and "log"
  uint32_t refreshTick, hoverTick;
  uint32_t hoverShown;
  WNDPROC engineProc;          // the engine's window procedure, shared by every view
  uint32_t quoteLength;        // kept by OBJ_MSG_GET_QUOTE for OBJ_MSG_TAKE_QUOTE_LENGTH
  uint8_t* prefs;              // RichPrefs: the member's record, 0 when absent
  uint16_t prefsLength;
};
RichEntryState& RichEntry_();

// Sends a message to a bus service and answers its answer.
template <typename... Args>
QelWord RichSend(uint16_t cls, int16_t protocol, uint16_t msg, Args... args) {
  uint32_t result = 0;
  return ToolSendMsg(cls, protocol, msg, &result, sizeof...(Args), args...);
}
template <typename... Args>
QelWord RichDisplay(uint16_t msg, Args... args) {
  return RichSend(TOOL_CLASS_MSG, SVC_DISPLAY, msg, args...);
}
template <typename... Args>
QelWord RichFile(uint16_t msg, Args... args) {
  return RichSend(TOOL_CLASS_MSG, SVC_FILE, msg, args...);
}

// ---- Views (view_list.cpp) ------------------------------------------------
// The object's view, made with its defaults when it has none; it becomes the
// current view. 0 when no record can be made (the member is told).
RichView* RichGetView(QelWord object);
// The current view whenever there is one, else RichGetView (object).
RichView* RichFindView(QelWord object);
// The object's view when it has one (nothing is made).
RichView* RichViewOfObject(QelWord object);
// Every view in creation order: first, then next after a view (0 at the end).
RichView* RichFirstView();
RichView* RichNextView(RichView* view);
// Takes a view out of the list of views (the record stays).
void RichUnlistView(RichView* view);
// Takes the view out of the list and frees it.
void RichDropView(RichView* view);
// The first view with a picture entry whose name begins with id.
RichView* RichFindWaitingView(const char* id);
// A database value read as a 32-bit number (0 when absent).
uint32_t RichDbValue(uint32_t gid);

// ---- Preferences (view_prefs.cpp) -------------------------------------------
void RichReadPrefs();
void RichFreePrefs();
// Preference fields: present only when the record holds them.
bool RichPrefWord(uint32_t offset, uint32_t* value);
// The face of the preferences ("" when absent).
const char* RichPrefFace(char* buffer, size_t size);
void RichApplyPrefs(RichView* view, HWND window, int force, int refresh);
void RichApplyPrefColors(RichView* view);
COLORREF RichPrefPageColor(RichView* view);

// ---- Windows (view_window.cpp) -----------------------------------------------
// Registers "RICHCNTL" from the engine's class; 0 on failure.
int RichRegisterClass();
int RichUnregisterClass();
void RichCreateViewWindow(DisplayObjectEvent* event);
// An Escape key press waiting in the window's queue.
bool RichEscapePending(HWND window);
// The window's whole text length, its selection.
int32_t RichTextLength(HWND window);
void RichGetSelection(HWND window, int32_t* begin, int32_t* end);
void RichScrollToCaret(HWND window);
void RichRepaintBehindStatic(RichView* view, HWND parent);

// ---- Files and output (view_files.cpp) --------------------------------------
int RichReadFile(const char* path, RichView* view);
void RichShowFileInView(const char* path);
int32_t RichFileVisibleLength(const char* path);
int32_t RichVisibleLength(const char* text, uint32_t length);
void RichInsertMarkupWithBinary(RichView* view, char* markup, uint32_t length, int flag);
// "Insert Text File...": the file's text or markup goes in at the caret when
// it fits the view's limit (else the member is told and nothing changes).
void RichInsertTextFile(RichView* view, const char* path);
// Saves the view's text as markup through the file service; 1 when saved.
int RichSaveToFile(RichView* view, DisplayObjectEvent* event, QelWord handle);
// Writes through the file service in pieces of at most 32000 bytes; 1 when
// every piece was written.
int RichWriteFile(QelWord handle, const char* data, uint32_t length);
// The markup of the whole text (a core memory block the caller frees), 0
// when there is none; *outLength its length.
char* RichTextToMarkup(RichView* view, HWND window, uint32_t* outLength, int cap, int flag);
int RichAllBlank(const char* text, uint32_t length);
char* RichWholeText(HWND window);
void RichSpacesForBreaks(char* text, uint32_t length);
uint32_t RichReturnsToDel(char* text, uint32_t length);
uint32_t RichReturnsToDelPacked(char* text, uint32_t* length);
const char* RichFindDataSection(const char* markup, const char* id, uint32_t length, uint32_t* size);
uint32_t RichPartsTotalSize(const char* markup, uint32_t length);
void RichSizeFromChars(DisplayObjectEvent* event);
void RichPrintView(DisplayObjectEvent* event);

// ---- The markup writer (markup_writer.cpp) ----------------------------------
// Markup of length characters of text starting at start; a core memory
// block (zero-terminated) the caller frees; *outLength its length.
char* WriteMarkup(RichView* view, HWND window, const char* text, uint32_t length, uint32_t* outLength,
                  int styled, int32_t start, int breakTags);

// ---- Entry points ---------------------------------------------------------------
extern "C" {
__attribute__((visibility("default"))) int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*,
                                                        ToolRecord*, QelWord);
__attribute__((visibility("default"))) int32_t ToolEnd(QelWord reloading);
__attribute__((visibility("default"))) void TimerEventHandler(HWND, UINT, UINT_PTR, DWORD);
__attribute__((visibility("default"))) QelWord ToolNotifyHandler(uint32_t, uint32_t*, uint32_t, const QelWord*);
__attribute__((visibility("default"))) QelWord ToolMsgHandler(uint32_t, uint32_t*, uint32_t, const QelWord*);
__attribute__((visibility("default"))) QelWord ToolFileHandler(uint32_t, uint32_t*, uint32_t, const QelWord*);
__attribute__((visibility("default"))) QelWord ToolObjNotifyHandler(uint32_t, uint32_t*, uint32_t, const QelWord*);
}
