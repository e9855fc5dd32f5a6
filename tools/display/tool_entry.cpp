// The display tool's entry points: ToolInit registers the form window
// class, hands the class procedures and the shared record to the form
// libraries, installs the mouse hook and registers every handler and
// painter; ToolEnd undoes it.
#include <cstring>

#include "display_internal.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelviewutil.h"

#define DISPLAY_EXPORT extern "C" __attribute__((visibility("default")))

namespace display {

State& D() {
  static State state;
  return state;
}

namespace {

// The bus registrations, in the order they are made.
struct Registration {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};
const Registration kRegistrations[] = {
    {TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler},
    {TOOL_CLASS_ATOM, ATOM_PROTO_MANIMG, ImageAtomHandler},
    {TOOL_CLASS_ATOM, ATOM_PROTO_MAT, ToolAtomHandler2},
    {TOOL_CLASS_ATOM, ATOM_PROTO_MAN, ToolAtomHandler},
    {TOOL_CLASS_MSG, SVC_DISPLAY, ToolMsgHandler},
    {TOOL_CLASS_MSG, SVC_DISPIMAGE, ImageServiceHandler},
    {TOOL_CLASS_FILE, SVC_FILE, FileEventHandler},
    {TOOL_CLASS_WM, TOOL_BROADCAST, FrameMessageHandler},
};
constexpr size_t kRegistrationCount = sizeof kRegistrations / sizeof kRegistrations[0];
// ToolEnd takes them off in this order: notifications, the three atom
// protocols, the two services, frame messages, file events.
constexpr size_t kUnregisterOrder[kRegistrationCount] = {0, 3, 2, 1, 4, 5, 7, 6};

// How far ToolInit came, so that a refusal undoes exactly what was made.
struct Progress {
  bool checkBoxBitmaps = false;
  size_t handlers = 0;
  size_t painters = 0;
};
Progress g_progress;

// Takes back what ToolInit made. The loader frees a refused tool without
// ToolEnd, so nothing may point into this library afterwards: not a bus
// handler, a painter, the hook, a window class of the store or of the tool.
void Undo() {
  State& d = D();
  for (size_t i = g_progress.painters; i > 0; --i) ToolProcUnRegister(uint16_t(TOOLPROC_BUTTON_STYLE + i - 1));
  for (size_t i = g_progress.handlers; i > 0; --i) {
    const Registration& r = kRegistrations[i - 1];
    ToolUnRegister(r.cls, r.protocol, r.handler);
  }
  if (d.mouseHook) UnhookWindowsHookEx(d.mouseHook);
  if (g_progress.checkBoxBitmaps) DeleteCheckBoxBitmaps();
  EndToolbars();
  if (d.librariesStarted) {
    QelformSetSharedRecord(nullptr);
    QelformmakeSetSharedRecord(nullptr);
    QelviewutilStop();
    QelviewutilFreeDefaults();
    QelviewutilTerm();
  }
  // The store's classes hold the tool's procedures even when Init never ran.
  QelformTerm();
  if (d.shared) Mem_Free2(d.shared);
  if (d.windowBrush) DeleteObject(d.windowBrush);
  if (d.checkMark) DeleteObject(d.checkMark);
  if (d.formClassRegistered) UnregisterClass(d.formClass.lpszClassName, d.formClass.hInstance);
  d = State{};
  g_progress = Progress{};
}

int32_t Refuse() {
  Undo();
  return -1;
}

}  // namespace

}  // namespace display

using namespace display;

DISPLAY_EXPORT int32_t ToolInit(HWND hwndMDIClient, HWND hwndFrame, HWND, QelWord, HINSTANCE hInstance, GlobalEnv* env,
                                ToolRecord* record, QelWord) {
  State& d = D();
  d = State{};
  g_progress = Progress{};
  if (env == nullptr || record == nullptr) return -1;
  d.env = env;
  d.record = record;
  d.module = record->module;

  // The form window class. Its window words are pointer-sized: five slots.
  WNDCLASS& wc = d.formClass;
  wc.style = 0;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 5 * static_cast<int>(sizeof(LONG_PTR));
  wc.hInstance = hInstance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpfnWndProc = DisplayWindowProc;
  wc.hIcon = env->hIcon;
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = env->childClass;
  // A class that cannot be registered refuses the tool rather than leaving
  // it loaded and silent.
  if (RegisterClass(&wc) == 0) return Refuse();
  d.formClassRegistered = true;

  d.mdiClient = hwndMDIClient;
  d.frame = hwndFrame;
  d.checkMark = LoadBitmap(nullptr, MAKEINTRESOURCE(OBM_CHECK));
  d.windowBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));

  WNDPROC table[FORM_SLOT_COUNT] = {};
  FillClassProcedures(table);
  if (QelformRegisterClasses(&wc, table, d.module, d.module, &d.windowWordIndex, d.systemProcs) < 0)
    return Refuse();

  QelformInit(env, d.module);
  QelviewutilInit(env, 0, d.extraPictures);
  QelformaidInit(env, 0, d.extraPictures, d.module);
  QelformmakeInit(env, d.module, 0);
  QelviewutilLoadDefaults();
  QelviewutilStart();
  d.librariesStarted = true;

  d.shared = static_cast<uint8_t*>(Mem_StdAlloc2(DISPLAY_SHARED_SIZE, MEM_REQUIRED));
  QelformSetSharedRecord(d.shared);
  QelformmakeSetSharedRecord(d.shared);

  LoadCheckBoxBitmaps();
  g_progress.checkBoxBitmaps = true;
  LoadGidRange();

  d.mouseHook = SetWindowsHookEx(WH_MOUSE, MouseProc, d.module, GetWindowThreadProcessId(d.mdiClient, nullptr));
  if (d.mouseHook == nullptr) return Refuse();

  for (const Registration& r : kRegistrations) {
    if (ToolRegister(r.cls, r.protocol, r.handler, nullptr, 0) == 0) return Refuse();
    g_progress.handlers++;
  }
  for (uint16_t i = 0; i < 11; ++i) {
    if (ToolProcRegister(uint16_t(TOOLPROC_BUTTON_STYLE + i), nullptr, 0, kButtonPainters[i]) == 0) return Refuse();
    g_progress.painters++;
  }
  return 0;
}

DISPLAY_EXPORT int32_t ToolEnd(QelWord) {
  State& d = D();
  EndToolbars();
  if (d.windowBrush) DeleteObject(d.windowBrush);
  d.windowBrush = nullptr;
  // A tool ended without the shutdown notification (stopped or reloaded)
  // ends as at shutdown: the windows it drew go first (their procedures are
  // this library's), then the form libraries, so that none keeps this
  // tool's shared record or class procedures once the library is gone.
  if (d.librariesStarted) {
    uint32_t result = TOOL_RC_PASS;
    ToolNotifyHandler(NOTIFY_SHUTDOWN, &result, 0, nullptr);
  }
  QelformSetSharedRecord(nullptr);
  QelformmakeSetSharedRecord(nullptr);
  QelviewutilSetSharedRecord(nullptr);
  // The form window class's procedure is this library's too.
  if (d.formClassRegistered) UnregisterClass(d.formClass.lpszClassName, d.formClass.hInstance);
  d.formClassRegistered = false;
  if (d.shared) Mem_Free2(d.shared);
  d.shared = nullptr;
  for (size_t i : kUnregisterOrder) {
    const Registration& r = kRegistrations[i];
    if (i < g_progress.handlers) ToolUnRegister(r.cls, r.protocol, r.handler);
  }
  for (uint16_t id = TOOLPROC_BUTTON_STYLE; id <= TOOLPROC_BUTTON_STYLE_LAST; ++id) ToolProcUnRegister(id);
  g_progress.handlers = g_progress.painters = 0;
  if (d.modalCursor) DestroyCursor(d.modalCursor);
  d.modalCursor = nullptr;
  if (g_progress.checkBoxBitmaps) DeleteCheckBoxBitmaps();
  g_progress.checkBoxBitmaps = false;
  if (d.mouseHook) UnhookWindowsHookEx(d.mouseHook);
  d.mouseHook = nullptr;
  return 1;
}

DISPLAY_EXPORT uint32_t QELQueryWaitState(void) { return D().waitOn ? 1 : 0; }
