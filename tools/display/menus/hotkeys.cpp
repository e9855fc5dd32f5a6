// The hot-key dispatch of NOTIFY_HOTKEY: which window the key is for, the
// menus and toolbar objects that may take it, and the keys a modal form
// swallows.
#include "display_internal.h"
#include "qel/global_env.h"
#include "qelform.h"

namespace display {

namespace {

// Modifier words of NOTIFY_HOTKEY: the class of the main program's hot-key
// list, or the Alt combination.
enum : uint32_t { kModNone = 0, kModCtrl = 1, kModShift = 2, kModCtrlShift = 3, kModAlt = 18 };
enum : uint32_t { kKeyEscape = 27, kKeyPadFirst = 0x60, kKeyPadLast = 0x69 };

bool IsBareEscape(uint32_t modifier, uint32_t key) { return modifier == kModNone && key == kKeyEscape; }

FormObject* NearestOfKind(FormObject* o, uint8_t kind) {
  for (; o != nullptr; o = o->parent)
    if (o->kind == kind) return o;
  return nullptr;
}

// The window the key is for: the active window, or, when that is the MDI
// client or the frame, the frame toolbar that has the focus or else the
// topmost MDI child.
HWND TargetWindow() {
  State& d = D();
  HWND active = GetActiveWindow();
  if (active == nullptr || (active != d.mdiClient && active != d.frame)) return active;
  FormObject* focusParent = QelformFromWindow(GetParent(GetFocus()));
  if (focusParent != nullptr && QelformTestFlag(focusParent, FORM_FLAG_EDITABLE_TOOLBAR)) {
    FormObject* toolbar = NearestOfKind(focusParent, FORM_KIND_TOOLBAR);
    FormObject* frameToolbar = FrameToolbarObject();
    if (toolbar != nullptr && frameToolbar != nullptr && QelformGetTopLevel(toolbar) == frameToolbar) return toolbar->hwnd;
  }
  return d.mdiClient != nullptr ? GetWindow(d.mdiClient, GW_CHILD) : nullptr;
}

// The keys a modal form window lets through to other tools: Ctrl+C,
// Ctrl+V, the Alt forms and keys without modifier; every other key is
// swallowed.
bool ModalLetsThrough(uint32_t modifier, uint32_t key) {
  return (modifier == kModCtrl && (key == 'C' || key == 'V')) || modifier == kModAlt || modifier == kModNone;
}

// Alt and a mnemonic: the first auto-repeat button of the frame toolbar
// with that mnemonic takes the key; unless it is disabled its event 26 is
// raised while it is remembered as the object fired by key.
bool FireMnemonic(FormObject* toolbar, uint32_t key) {
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o)) {
    if (!QelformTestFlag(o, FORM_FLAG_AUTO_REPEAT) || o->mnemonic == 0 || o->mnemonic != (key & 0xFF)) continue;
    if (!QelformTestFlag(o, FORM_FLAG_DISABLED)) {
      D().keyFiredObject = o;
      QelformFireEvent(o, o->hwnd, 26, QelformGetClassSlot(o->hwnd), 0);
      D().keyFiredObject = nullptr;
    }
    return true;
  }
  return false;
}

bool MenuButtonTakes(FormObject* toolbar, uint32_t modifier, uint32_t key) {
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o))
    if (QelformTestFlag(o, FORM_FLAG_MENU_BUTTON) && MenuButtonHasHotkey(o, modifier, key)) return true;
  return false;
}

}  // namespace

uint32_t DispatchHotkey(uint32_t modifier, uint32_t key) {
  State& d = D();
  if (d.waitOn && !IsBareEscape(modifier, key)) return 0;
  FormObject* target = QelformFromWindow(TargetWindow());
  if (target != nullptr && target->kind == FORM_KIND_FORM) {
    if (MenuHotkeyInTree(target, modifier, key)) return 1;
    for (FormObject* o = target; o != nullptr; o = o->parent)
      if (MenuHotkeyOnObject(o, modifier, key)) return 1;
  }
  if (target != nullptr && QelformTestFlag(target, FORM_FLAG_MODAL) && (key < kKeyPadFirst || key > kKeyPadLast))
    return ModalLetsThrough(modifier, key) ? 0 : 1;
  FormObject* toolbar = FrameToolbarObject();
  if (modifier == kModAlt && toolbar != nullptr && FireMnemonic(toolbar, key)) return 1;
  if (toolbar != nullptr && MenuButtonTakes(toolbar, modifier, key)) return 1;
  DoEditCommand(0);
  // A bare Esc never reaches the frame menu.
  if (IsBareEscape(modifier, key)) return 0;
  return FrameMenuHotkey(modifier, key) ? 1 : 0;
}

}  // namespace display
