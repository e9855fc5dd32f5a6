// The parts of the display tool that later work builds: their handlers,
// painters, class procedures and hooks are registered by ToolInit already,
// and until then each does nothing and says so (atoms answer ATOM_RC_ERROR,
// service messages answer 0, windows get default handling).
#include "display_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qelform.h"
#include "qelformaid.h"

namespace display {

namespace {

// An atom no handler of this tool takes yet: the stream is told it failed.
QelWord RefuseAtom(uint32_t* result) {
  if (result != nullptr) *result = ATOM_RC_ERROR;
  return 0;
}

// A window of the store's classes: the system procedure of its slot when it
// subclasses one, else default handling.
LRESULT CALLBACK DefaultClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (WNDPROC system = QelformGetSystemProc(QelformGetClassSlot(hwnd)))
    return CallWindowProc(system, hwnd, msg, wParam, lParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

QelWord NoPainting(QelWord, void*, QelWord, QelWord) { return 0; }

}  // namespace

QelWord FormAtomHandler(uint32_t, uint32_t* result, uint32_t, const QelWord*) { return RefuseAtom(result); }
QelWord AttributeAtomHandler(uint32_t, uint32_t* result, uint32_t, const QelWord*) { return RefuseAtom(result); }
QelWord ImageAtomHandler(uint32_t, uint32_t* result, uint32_t, const QelWord*) { return RefuseAtom(result); }
QelWord DisplayServiceHandler(uint32_t, uint32_t*, uint32_t, const QelWord*) { return 0; }
QelWord ImageServiceHandler(uint32_t, uint32_t*, uint32_t, const QelWord*) { return 0; }
QelWord FileEventHandler(uint32_t, uint32_t* result, uint32_t, const QelWord*) {
  if (result != nullptr) *result = TOOL_RC_PASS;
  return 0;
}

LRESULT CALLBACK DisplayWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefMDIChildProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK MouseProc(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(D().mouseHook, code, wParam, lParam);
}

void FillClassProcedures(WNDPROC (&table)[FORM_SLOT_COUNT]) {
  for (int32_t slot = 0; slot < FORM_SLOT_COUNT; ++slot) table[slot] = DefaultClassProc;
  table[FORM_SLOT_EMPTY] = nullptr;
  table[FORM_SLOT_STORE] = QelformaidClassProc;
}

const ToolProcFn kButtonPainters[11] = {NoPainting, NoPainting, NoPainting, NoPainting, NoPainting, NoPainting,
                                        NoPainting, NoPainting, NoPainting, NoPainting, NoPainting};

uint32_t UpdateObject(FormObject* object) {
  if (object == nullptr) object = RootObject();
  if (!QelformIsLive(QelWordOf(object))) return 0;
  ToolPostMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FLUSH_PENDING, 0);
  return 1;
}

void LoadCheckBoxBitmaps() {}
void DeleteCheckBoxBitmaps() {}
void DeleteCheckBoxBrushes() {}
bool MenuHotkeyInTree(FormObject*, uint32_t, uint32_t) { return false; }
bool MenuHotkeyOnObject(FormObject*, uint32_t, uint32_t) { return false; }
bool MenuButtonHasHotkey(FormObject*, uint32_t, uint32_t) { return false; }
bool FrameMenuHotkey(uint32_t, uint32_t) { return false; }
void ReleaseFrameMenu() {}
void InitMenuSystem() {}
void MenuDrawItem(QelWord) {}
void MenuMeasureItem(QelWord, QelWord) {}
void MenuCommand(uint32_t) {}
void MenuInitPopup(QelWord) {}
void DoEditCommand(uint32_t) {}
void ToolbarSetQuiet(bool) {}
void ToolbarOfflineReset() {}
void ToolbarWaitChanged(bool) {}
void ToolbarCommand(uint32_t) {}
void SaveAddressHistory(FormObject*) {}
void LoadAddressHistory(FormObject*) {}

}  // namespace display
