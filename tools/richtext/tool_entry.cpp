// The rich-text tool's entry points: start and end, the 100 ms timer that
// redraws streamed text, the broadcast handler, and the file events that
// open text and log files in a viewer.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/wait_state.h"
#include "embed_entries.h"
#include "rich_strings.h"
#include "rich_atoms.h"
#include "rich_tool.h"
#include "style_setters.h"
#include "text_insert.h"
#include "window_proc.h"

namespace {

// Starts and stops the tool and routes system events to it. ToolInit registers the handlers,
// window class, timer and drop messages; ToolEnd takes them down again and frees the remaining
// views. File events end in OpenInViewer, which opens a form and fills the view created with it.
// The timer redraws views whose inserts were left undrawn. The entry state from RichEntry_ and the
// tool state from RichTool are shared by these paths, so the order of setup and teardown matters.
constexpr UINT kTimerMs = 100;
// Compared with the file's visible length; a file of exactly this length is already refused.
constexpr int32_t kTooLarge = 32766;

struct Registration {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};
const Registration kRegistrations[] = {
    {TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler},
    {TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, ToolObjNotifyHandler},
    {TOOL_CLASS_MSG, SVC_RICHTEXT, ToolMsgHandler},
    {TOOL_CLASS_FILE, SVC_FILE, ToolFileHandler},
};
// Unregistered in this order.
const Registration kUnregistrations[] = {kRegistrations[0], kRegistrations[1], kRegistrations[3], kRegistrations[2]};

const char* ToolName() {
  const ToolRecord* r = RichEntry_().record;
  // The fallback name serves calls made while no tool record is set.
  return r ? r->name : "Qeltext";
}

void RegisterFileTypes() {
  RichEntryState& s = RichEntry_();
  // The ids handed out here are kept, because IsTextType recognises files by them and
  // unregistering needs them.
  s.textType = static_cast<uint16_t>(
      RichFile(MSG_FILE_REGISTER_TYPE, QelWord{0}, "txt", RichString(RICH_STR_TEXT_FILES)));
  s.logType = static_cast<uint16_t>(RichFile(MSG_FILE_REGISTER_TYPE, QelWord{0}, "log", RichString(RICH_STR_LOG_FILES)));
}

void UnregisterFileTypes() {
  RichEntryState& s = RichEntry_();
  RichFile(MSG_FILE_UNREGISTER_TYPE, QelWord{s.textType});
  RichFile(MSG_FILE_UNREGISTER_TYPE, QelWord{s.logType});
  // Zero marks the types as unregistered, which lets the stage 2 notification register them again.
  s.textType = s.logType = 0;
}

void RememberPath(const char* path) {
  // Only the current view is told, and a path longer than the field is cut.
  if (RichView* v = RichTool().currentView; v && path) std::snprintf(v->fileName, sizeof v->fileName, "%s", path);
}

bool IsTextType(uint16_t type) {
  const RichEntryState& s = RichEntry_();
  // Zero is ruled out first: with the types unregistered both ids are 0, and an untyped file would
  // otherwise match.
  return type != 0 && (type == s.textType || type == s.logType);
}

// Opens a measured text or log file in a new text viewer form; title is the
// form's title. Answers the type id, 0 when the file is refused.
QelWord OpenInViewer(const char* path, const char* title, uint16_t type) {
  if (RichFileVisibleLength(path) >= kTooLarge) {
    QEmsg(RichString(RICH_STR_TOO_LARGE), RichString(RICH_STR_TITLE), MB_ICONHAND);
    return 0;
  }
  RichDisplay(MSG_DISPLAY_SET_CURRENT_TEXT, QelWord{DISPLAY_ADDR_NONE}, path);
  // Cleared before the form opens, so a view found afterwards was created by this form and is not
  // left from an earlier one.
  RichTool().lastCreatedView = nullptr;
  RichSend(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, QelWord{GID_TEXT_VIEWER_FORM}, QelWord{0}, QelWord{0});
  RememberPath(path);
  // The new form is given an id of its own, so that several viewers can be open and the title
  // below reaches the right one.
  const uint32_t gid = DB_CreateGID();
  RichDisplay(MSG_DISPLAY_SET_GID, QelWord{DISPLAY_ADDR_GID}, QelWord{GID_TEXT_VIEWER_FORM}, QelWord{0}, QelWord{0},
              QelWord{gid});
  const QelWord form = RichDisplay(MSG_DISPLAY_FIND_BY_GID, QelWord{gid});
  RichView* view = RichTool().lastCreatedView;
  // Without a form or a new view nothing is shown, yet the type is still answered: 0 is kept for
  // files that are too large.
  if (form && view) {
    view->fileGid = gid;
    std::snprintf(view->fileName, sizeof view->fileName, "%s", path);
    RichShowFileInView(path);
    RichDisplay(MSG_DISPLAY_SET_TITLE_2, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_UPDATE}, QelWord{gid}, QelWord{0},
                QelWord{0}, title ? title : "");
  }
  return type;
}

QelWord FileOpen(QelWord handle, uint16_t type) {
  // An untyped file is not opened here; its path is only remembered for the current view.
  if (type == 0) RememberPath(reinterpret_cast<const char*>(RichFile(MSG_FILE_GET, handle, QelWord{FILE_FIELD_PATH})));
  if (!IsTextType(type)) return 0;
  const auto* path = reinterpret_cast<const char*>(RichFile(MSG_FILE_GET, handle, QelWord{FILE_FIELD_PATH}));
  if (!path) return 0;
  // The path belongs to the file service, so it is copied before further calls to that service are
  // made.
  char kept[MAX_PATH];
  std::snprintf(kept, sizeof kept, "%s", path);
  const auto* title = reinterpret_cast<const char*>(RichFile(MSG_FILE_GET, handle, QelWord{RICH_FIELD_OPEN_TITLE}));
  return OpenInViewer(kept, title, type);
}

QelWord FileOpenPath(const char* path) {
  if (!path) return 0;
  // A temporary file object carries the name while the title is asked for, and it is freed before
  // returning, whether or not the file was opened.
  const QelWord handle = RichFile(MSG_FILE_NEW);
  RichFile(MSG_FILE_SET, handle, QelWord{FILE_FIELD_NAME}, path);
  RememberPath(path);
  const char* extension = GetFileExtension(path);
  // A path without an extension gets type 0 and is therefore not opened.
  const uint16_t type = extension ? static_cast<uint16_t>(RichFile(MSG_FILE_TYPE_OF_EXT, extension)) : 0;
  QelWord answer = 0;
  if (IsTextType(type)) {
    const auto* title = reinterpret_cast<const char*>(RichFile(MSG_FILE_GET, handle, QelWord{RICH_FIELD_TITLE}));
    answer = OpenInViewer(path, title, type);
  }
  if (handle) RichFile(MSG_FILE_FREE, handle);
  return answer;
}

QelWord QuerySave(uint32_t* result, uint32_t nargs, const QelWord* args) {
  // The arguments are the object, the tool's id and a name; objects that belong to another tool
  // are left alone.
  if (nargs < 3 || args[1] != RICH_TOOL_ID) return 0;
  RichView* view = RichViewOfObject(args[0]);
  if (!view || !view->modified) return 0;
  const char* name = reinterpret_cast<const char*>(args[2]);
  char text[512];
  std::snprintf(text, sizeof text, RichString(RICH_STR_QUERY_SAVE), name ? name : "");
  *result = 1;
  // The answer is the button pressed: yes, no or cancel. An unmodified view returns earlier and
  // leaves the result word at pass.
  return static_cast<QelWord>(QEmsg(text, RichString(RICH_STR_TITLE), MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_TASKMODAL));
}

}  // namespace

RichEntryState& RichEntry_() {
  // Created on first use and kept for the life of the module, so all callers share the same state.
  static RichEntryState state{};
  return state;
}

extern "C" int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE hInstance, GlobalEnv* env, ToolRecord* record,
                            QelWord envPending) {
  RichEntryState& s = RichEntry_();
  s.env = env;
  s.record = record;
  s.programInstance = hInstance;
  // Set before the strings and engine are used, since the engine is started with this module.
  RichTool().module = record ? record->module : nullptr;
  // An existing scratch block is kept, so a repeated start does not allocate a second one.
  if (!s.scratch) s.scratch = Mem_StdAlloc2(4096, 0);
  s.backgroundBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  const char* face = RichString(RICH_STR_FACE);
  InitPaigeLibs(RichTool().module, face[0] ? face : nullptr, s.backgroundBrush);
  // A failed registration ends the start with -1, before the timer exists.
  for (const Registration& r : kRegistrations)
    if (!ToolRegister(r.cls, r.protocol, r.handler, ToolName(), 0)) return -1;
  if (!RichRegisterAtoms()) return -1;
  // Unlike the failures above, this one is only reported and the start goes on.
  if (!RichRegisterClass()) QEmsg(RichString(RICH_STR_REREGISTER), RichString(RICH_STR_TITLE), MB_ICONHAND);
  s.timer = SetTimer(nullptr, 0, kTimerMs, TimerEventHandler);
  s.dropMessage = RegisterWindowMessage(DISPLAY_MSG_ORGANIZER_DROP);
  s.windowDropMessage = RegisterWindowMessage(DISPLAY_MSG_WINDOW_DROP);
  const uint32_t flags = record ? record->loadFlags : 0;
  if (flags & TOOL_LOAD_SETUP_STEP) s.signedOn = 1;
  // A tool loaded late registers its file types at once, provided the environment is not pending.
  // Otherwise the stage 2 notification does it.
  if (envPending == 0 && (flags & TOOL_LOAD_LATE)) RegisterFileTypes();
  return 0;
}

extern "C" int32_t ToolEnd(QelWord reloading) {
  RichEntryState& s = RichEntry_();
  RichEndAtoms();
  RichFreePrefs();
  RichFreeFonts();
  Mem_Free2(s.scratch);
  s.scratch = nullptr;
  // The timer callback walks the view list, so it is stopped before views are freed below.
  if (s.timer) KillTimer(nullptr, s.timer);
  s.timer = 0;
  if (reloading) {
    UnregisterFileTypes();
    // Every view goes: its form is closed, which destroys its window and
    // frees it; a view whose form cannot be found is freed here.
    while (RichView* view = RichFirstView()) {
      // A view without an object has no form to look up and goes straight to the steps below.
      const QelWord form = view->object ? RichDisplay(MSG_DISPLAY_GET_TOP_LEVEL, view->object) : 0;
      if (form) RichDisplay(MSG_DISPLAY_CLOSE, QelWord{DISPLAY_ADDR_OBJECT | DISPLAY_ADDR_UPDATE}, form);
      // The head of the list is compared after each step, because closing the form or destroying
      // the window may already have freed this view. Its fields may be read only while it is still
      // listed.
      if (RichFirstView() != view) continue;
      HWND window = view->window;
      if (window && IsWindow(window)) DestroyWindow(window);
      if (RichFirstView() == view) RichDropView(view);
    }
  }
  // The tool is unloaded next: the records of views still listed (a view
  // made for an object through a service message, whose window never came
  // or outlives the tool) would be lost with it, so they are freed here.
  while (RichView* view = RichFirstView()) RichDropView(view);
  // The table goes only after the last view has been dropped from it.
  RichFreeViewTable();
  if (!RichUnregisterClass()) QEmsg(RichString(RICH_STR_UNREGISTER), RichString(RICH_STR_TITLE), 0);
  for (const Registration& r : kUnregistrations) ToolUnRegister(r.cls, r.protocol, r.handler);
  if (s.backgroundBrush) DeleteObject(s.backgroundBrush);
  s.backgroundBrush = nullptr;
  return 1;
}

extern "C" void TimerEventHandler(HWND, UINT, UINT_PTR, DWORD time) {
  // While the system is in its wait state the whole tick is skipped, and the counter does not
  // advance.
  if (UniGetWaitState()) return;
  RichEntryState& s = RichEntry_();
  // Only every second tick redraws, about every 200 ms, while the hover check below runs on each
  // tick that is not skipped.
  if (++s.refreshTick % 2 == 0) {
    for (RichView* v = RichFirstView(); v; v = RichNextView(v)) {
      if (v->readOnly && v->drawMode == 0 && v->insertCount != 0 && v->window) {
        // Resume is 0, so drawing stays suspended and later inserts go on being collected.
        RichRedraw(v, v->autoScroll, 0, 0);
        // Cleared here as well, because RichRedraw returns early for a view without an engine,
        // which would then be tried again on each redraw tick.
        v->insertCount = 0;
        v->firstInsertPos = 0;
      }
    }
  }
  RichHoverTick(time);
}

extern "C" QelWord ToolNotifyHandler(uint32_t message, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (result) *result = TOOL_RC_PASS;
  RichEntryState& s = RichEntry_();
  switch (message) {
    case NOTIFY_OFFLINE:
    case NOTIFY_SESSION_END: s.signedOn = 0; break;
    case NOTIFY_SIGNED_ON: s.signedOn = 1; break;
    // A nonzero id shows that the types are already registered, by ToolInit or an earlier
    // notification.
    case NOTIFY_START_STAGE2: if (s.textType == 0) RegisterFileTypes(); break;
    case NOTIFY_SHUTDOWN: UnregisterFileTypes(); break;
    // The question needs a result word to report through, so without one it is not asked.
    case NOTIFY_QUERY_SAVE: return result && args ? QuerySave(result, nargs, args) : 0;
    case NOTIFY_TOP_FORM:
      // Another form came to the front: the current view's pictures stop
      // loading and it takes no more streamed markup.
      if (RichView* v = RichTool().currentView; v && !v->noCancel) {
        RichStopPictureLoads(v);
        v->cancelled = 1;
      }
      break;
    default: break;
  }
  return 0;
}

extern "C" QelWord ToolFileHandler(uint32_t message, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (result) *result = TOOL_RC_PASS;
  if (!args || nargs < 1) return 0;
  // A missing type argument counts as 0, so FileOpen then only remembers the path.
  if (message == RICH_FILE_EVENT_OPEN) return FileOpen(args[0], nargs > 1 ? static_cast<uint16_t>(args[1]) : 0);
  if (message == RICH_FILE_EVENT_OPEN_PATH) return FileOpenPath(reinterpret_cast<const char*>(args[0]));
  return 0;
}
