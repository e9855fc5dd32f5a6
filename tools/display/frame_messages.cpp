// ToolWMHandler: the frame window messages the main program passes on to
// the tools (class TOOL_CLASS_WM).
#include "display_internal.h"
#include "layout_render.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qelform.h"
#include "qelformaid.h"

namespace display {

namespace {

QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return args != nullptr && i < nargs ? args[i] : 0; }

// WM_SETCURSOR, sent while the main program's wait state is on.
QelWord SetCursorMessage(uint32_t nargs, const QelWord* args) {
  HWND focus = GetFocus();
  const int32_t focusSlot = QelformGetClassSlot(focus);
  FormObject* focusObject = QelformFromWindow(focus);
  HWND reference = nullptr;
  if (focusObject != nullptr && (focusObject->type == FORM_TYPE_TAB_PAGE || QelformGetOwnerWindow(focusObject) != nullptr)) {
    FormObject* top = QelformGetTopLevel(focusObject);
    reference = top != nullptr ? top->hwnd : nullptr;
  } else if (focus != nullptr) {
    reference = GetParent(focus);
  }
  const int32_t referenceSlot = reference != nullptr ? QelformGetClassSlot(reference) : FORM_SLOT_NONE;
  if (HIWORD(static_cast<LPARAM>(Arg(nargs, args, 1))) == WM_LBUTTONDOWN) {
    if (FormObject* modal = QelformaidGetModalWindow()) SetActiveWindow(modal->hwnd);
  }
  const bool modalCursor =
      ((focusSlot == FORM_SLOT_MODAL || focusSlot == FORM_SLOT_NONE) && referenceSlot != FORM_SLOT_CLASS13) ||
      (reference != nullptr && referenceSlot == FORM_SLOT_MODAL);
  SetModalCursor(modalCursor ? 3 : 2);
  return 1;
}

// WM_MDIACTIVATE: a second request for the same child is swallowed; a
// hidden form window gets EVENT_WINDOW_ACTIVATED instead of being shown.
QelWord MdiActivate(uint32_t nargs, const QelWord* args) {
  State& d = D();
  HWND child = reinterpret_cast<HWND>(Arg(nargs, args, 0));
  if (child == d.lastActivation) {
    d.lastActivation = nullptr;
    return 1;
  }
  d.lastActivation = child;
  FormObject* form = QelformFromWindow(child);
  if (form != nullptr && form->kind == FORM_KIND_FORM &&
      (QelformTestFlag(form, FORM_FLAG_HIDDEN) || QelformTestFlag(form, FORM_FLAG_INVISIBLE))) {
    uint32_t result = TOOL_RC_PASS;
    ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_WINDOW_ACTIVATED, &result, 4, QelWord{0}, QelWord{0}, form,
                QelWord{EVENT_WINDOW_ARG});
    return 1;
  }
  return 0;
}

QelWord FormCommand(uint32_t nargs, const QelWord* args) {
  if (D().waitOn && WaitStateEatsCommand()) return 0;
  const uint32_t word = static_cast<uint32_t>(Arg(nargs, args, 1));
  QelformHandleCommand(reinterpret_cast<HWND>(Arg(nargs, args, 0)), LOWORD(word), static_cast<LPARAM>(Arg(nargs, args, 2)),
                       HIWORD(word));
  return 0;
}

}  // namespace

bool WaitStateEatsCommand() { return (D().waitMode & (DISPLAY_WAIT_BLOCK_KEYS | DISPLAY_WAIT_BLOCK_MOUSE)) != 0; }

QelWord FrameMessageHandler(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  switch (msg) {
    case WM_SETCURSOR:
      return SetCursorMessage(nargs, args);
    case WM_DRAWITEM:
      MenuDrawItem(Arg(nargs, args, 0));
      return 0;
    case WM_MEASUREITEM:
      MenuMeasureItem(Arg(nargs, args, 0), Arg(nargs, args, 1));
      return 0;
    case WM_COMMAND:
      MenuCommand(static_cast<uint32_t>(Arg(nargs, args, 0)));
      return 0;
    case WM_INITMENUPOPUP: {
      // The frame names its own Window menu 0: the Window commands then
      // follow the front form in the frame's menu. Any other popup is the
      // host's, prepared by the menu code.
      const QelWord popup = Arg(nargs, args, 0);
      HMENU menu = popup != 0 ? reinterpret_cast<HMENU>(popup) : (D().env != nullptr ? D().env->hMenu : nullptr);
      if (menu != nullptr) EnableFrameMenu(menu);
      if (popup != 0) MenuInitPopup(popup);
      return 0;
    }
    case WM_MDIACTIVATE:
      return MdiActivate(nargs, args);
    case DISPLAY_WM_FORM_COMMAND:
      return FormCommand(nargs, args);
    default:
      return 0;
  }
}

}  // namespace display
