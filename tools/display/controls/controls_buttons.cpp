// Class procedures of the buttons: the system button (slot 0), the icon
// buttons the button painters draw (slot 9), glyphs (slot 10), the generic
// object window (slots 6, 7, 13, 14), and the mouse hook that drives hover
// highlighting.
#include "button_painters.h"
#include "display_internal.h"
#include "layout_render.h"
#include "qel/global_env.h"
#include "qel/tool_proc.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "toolbar_internal.h"
#include <cstring>
#include "qelviewutil_windows.h"

namespace display {

namespace {

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// These bits live together in the window word at kWordState, and several may be set at once.
enum : uint16_t { kPressed = 0x01, kFocused = 0x02, kDisabled = 0x04, kDefault = 0x08, kNoKeys = 0x20, kChecked = 0x80 };
// Offsets of the per-window words. SetHover writes the words at 8 and 12 by number, so changing
// these offsets means changing it too.
enum : int32_t { kWordState = 4, kWordHeld = 8, kWordInside = 12 };
constexpr UINT_PTR kRepeatTimer = 100;
constexpr uint16_t kRadioStyle = 7;

uint16_t StateBits(HWND h) { return static_cast<uint16_t>(QelformGetWindowLong(h, kWordState)); }
void SetWord(HWND h, int32_t index, QelWord value) { QelformSetWindowLong(h, index, value); }
QelWord Word(HWND h, int32_t index) { return QelformGetWindowLong(h, index); }
// Changes one bit and leaves the others alone, then requests a repaint without erasing. A focused
// button at 0x02 becomes 0x03 when pressed and returns to 0x02 on release.
void SetState(HWND h, uint16_t bit, bool on) {
  const uint16_t s = StateBits(h);
  SetWord(h, kWordState, on ? (s | bit) : (s & ~bit));
  InvalidateRect(h, nullptr, FALSE);
}

uint16_t ButtonStyle(FormObject* o) {
  return FormBlockGet16(QelformGetAttr(o, FORM_ATTR_COLORS, nullptr), FORM_COLOR_STYLE);
}

// SendMessage returns only after the parent has handled the click, and the handler may destroy the
// button. Callers that touch the window afterwards test IsWindow first.
void SendCommand(HWND h) {
  HWND parent = GetParent(h);
  if (parent != nullptr)
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED), reinterpret_cast<LPARAM>(h));
}

// Radio-style group rule on a release inside the button.
void GroupRule(HWND h, FormObject* o) {
  FormObject* group = o->parent;
  if (group == nullptr) return;
  if (group->kind == FORM_KIND_RADIO_GROUP) {
    // Clicking the button that is already chosen changes nothing and sends no command.
    if (o->value != 0) return;
    const uint32_t checkedIndex = static_cast<uint32_t>(QelformmakeGetValue(group, 51));
    // The previous choice is cleared through its own window procedure, and only if it has a window
    // and is not this same button.
    if (FormObject* checked = QelformGetChildByIndex(group, checkedIndex))
      if (checked->hwnd != nullptr && checked != o) SendMessage(checked->hwnd, BM_SETCHECK, 0, 0);
    SendMessage(h, BM_SETCHECK, 1, 0);
    // The group's value becomes this button's child index before the command goes out, so a
    // handler that reads the group sees the new choice.
    group->value = static_cast<int32_t>(QelformGetChildIndex(o));
    SendCommand(h);
  } else if (group->kind == FORM_KIND_TOGGLE_GROUP) {
    // Each release flips the button. Switching on sends a command to the parent, while switching
    // off fires event 23 instead.
    if (StateBits(h) & kChecked) {
      SetState(h, kChecked, false);
      SendMessage(h, BM_SETCHECK, 0, 0);
      QelformFireEvent(o, h, 23, FORM_SLOT_ICON, 0);
    } else {
      SetState(h, kChecked, true);
      SendMessage(h, BM_SETCHECK, 1, 0);
      SendCommand(h);
    }
  }
}

// Fires event 26 once and then ends the press. The held and inside words are cleared, so the
// button-up that follows finds no press to complete and sends no command.
void RepeatStep(HWND h, FormObject* o) {
  KillTimer(h, kRepeatTimer);
  // The previous object is saved and put back, so a nested firing does not lose the outer one's
  // value.
  FormObject* before = D().keyFiredObject;
  D().keyFiredObject = o;
  QelformFireEvent(o, h, 26, FORM_SLOT_ICON, 0);
  D().keyFiredObject = before;
  // The event may have destroyed the window, in which case its words must not be touched.
  if (!IsWindow(h)) return;
  ReleaseCapture();
  SetState(h, kPressed, false);
  SetWord(h, kWordHeld, 0);
  SetWord(h, kWordInside, 0);
}

// The casts to int16_t keep the sign. While the mouse is captured it may be left of or above the
// window: a low word of 0xFFFB is -5, not 65531.
bool Inside(HWND h, LPARAM l) {
  return QelviewutilHitTest(h, static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))) != 0;
}

// BeginPaint and EndPaint run even without an object or colours, since otherwise the area would
// stay invalid and WM_PAINT would keep coming.
void Paint(HWND h, FormObject* o) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h, &ps);
  uint8_t* colors = o != nullptr ? QelformaidGetColors(o) : nullptr;
  if (dc != nullptr && colors != nullptr) {
    GlobalEnv* env = D().env;
    // A palette is selected only for 8-bit colour, and before the painter draws, so that its
    // colours map correctly.
    if (env != nullptr && env->colorBits == 8 && env->hPalette != nullptr) {
      SelectPalette(dc, env->hPalette, TRUE);
      RealizePalette(dc);
    }
    // Styles above 10 fall back to painter 0: style 7 calls TOOLPROC_BUTTON_STYLE + 7, while style
    // 12 calls TOOLPROC_BUTTON_STYLE itself.
    const uint16_t style = static_cast<uint16_t>(ButtonStyle(o) <= 10 ? ButtonStyle(o) : 0);
    // The record lives on this stack frame, so a painter may use its address only during the call.
    ButtonPaintRecord record{h, dc, colors};
    ToolProcCall(static_cast<uint16_t>(TOOLPROC_BUTTON_STYLE + style), TOOLPROC_BUTTON_STYLE + style,
                 reinterpret_cast<QelWord>(&record), 0);
  }
  EndPaint(h, &ps);
}

}  // namespace

// Steps shared by the class procedures in front of their own handling. True means the message is
// finished and answer holds its result; false means the caller goes on with its own switch, even
// if an event was fired here.
bool ControlSteps(HWND h, FormObject* o, UINT msg, WPARAM w, LPARAM l, int32_t slot, bool eatActivate,
                  LRESULT* answer) {
  *answer = 0;
  // The wait filter comes first, so while waiting it can swallow a message before the drop,
  // toolbar or event steps see it.
  if (D().waitOn && WaitStateFilter(h, msg, w, 6)) return true;
  if (o != nullptr && HandleDropMessage(o, msg, w, l, answer)) return true;
  if (msg == WM_MOUSEACTIVATE && eatActivate && D().waitOn) {
    *answer = MA_NOACTIVATEANDEAT;
    return true;
  }
  // On an editable toolbar a Ctrl press starts a button drag and the right
  // button opens the removal menu (the flag is read for those two only).
  if (msg == WM_MOUSEACTIVATE || msg == WM_RBUTTONDOWN) {
    const bool toolbarItem = o != nullptr && QelformTestFlag(o, FORM_FLAG_EDITABLE_TOOLBAR) != 0;
    if (msg == WM_MOUSEACTIVATE && toolbarItem && OnToolbarItemMouseActivate(h, msg, LOWORD(l), HIWORD(l)) == 0) {
      *answer = MA_NOACTIVATEANDEAT;
      return true;
    }
    // Outside an editable toolbar the right button fires event 26 directly. On one, the menu is
    // shown first and the event follows only if the menu call returns nonzero.
    if (msg == WM_RBUTTONDOWN && o != nullptr && (!toolbarItem || ShowRemoveFromToolbarMenu(o) != 0))
      QelformFireEvent(o, h, 26, slot, 0);
  }
  if (msg == WM_MOVE) InvalidateRect(h, nullptr, FALSE);
  return false;
}

// A slot without a stored system procedure falls back to default handling, so callers need not
// test for it.
LRESULT CallSlotProc(int32_t slot, HWND h, UINT msg, WPARAM w, LPARAM l) {
  WNDPROC proc = QelformGetSystemProc(slot);
  return proc != nullptr ? CallWindowProc(proc, h, msg, w, l) : DefWindowProc(h, msg, w, l);
}

// Hands a typed character to the form behind this one. Both flags must be set on the current form,
// and true means the character is used up, even if the next form had no live focus child to
// receive it.
bool TypeAheadToNext(FormObject* o, WPARAM character) {
  FormObject* form = QelformGetTopLevel(o);
  if (form == nullptr || form->hwnd == nullptr || !Flag(form, FORM_FLAG_KEYS_TO_NEXT35) ||
      !Flag(form, FORM_FLAG_KEYS_TO_NEXT36))
    return false;
  // The neighbour is looked up before the form is sent to the bottom, because that move changes
  // which window comes next.
  HWND next = GetWindow(form->hwnd, GW_HWNDNEXT);
  FormObject* nextForm = QelformFromWindow(next);
  if (next == nullptr || nextForm == nullptr) return false;
  SetWindowPos(form->hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  BringWindowToTop(next);
  if (nextForm->focusChild != nullptr && QelformIsLive(QelWordOf(nextForm->focusChild)) &&
      nextForm->focusChild->hwnd != nullptr)
    SendMessage(nextForm->focusChild->hwnd, WM_CHAR, character, 0);
  // Clearing the flag makes this a single handover: the form will not pass on another character
  // until the flag is set again.
  QelformClearFlag(form, FORM_FLAG_KEYS_TO_NEXT36);
  return true;
}

void FocusNeighbour(HWND hwnd, bool previous) {
  if (HWND next = QelformGetFocusWindow(hwnd, previous ? 1 : 0)) SetFocus(next);
}

}  // namespace display

using namespace display;

LRESULT CALLBACK ButtonClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  // The filter gets the addresses of the message and its parameters and may rewrite them. A
  // nonzero result sends them straight to the system procedure, past all the steps below.
  if (o != nullptr && QelformaidPreFilter(&msg, &w, &l, o, 0) != 0) return CallSlotProc(FORM_SLOT_BUTTON, h, msg, w, l);
  if (ControlSteps(h, o, msg, w, l, FORM_SLOT_BUTTON, true, &answer)) return answer;
  switch (msg) {
    case WM_CREATE:
      InstallRefuseTracker(h);
      break;
    case WM_DESTROY:
      RemoveRefuseTracker(h);
      // The object is destroyed only while it still refers to this window, so an object that has
      // since been given another window survives.
      if (o != nullptr && o->hwnd == h) QelformmakeDestroyObject(o);
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // For this kind the focus change ends here: no event is fired and the system procedure does
      // not see it.
      if (o != nullptr && o->kind == FORM_KIND_PLAIN_BUTTON) return 0;
      if (o != nullptr) {
        if (msg == WM_SETFOCUS) QelformSetFocusObject(o);
        QelformFireEvent(o, h, msg == WM_SETFOCUS ? 4 : 5, FORM_SLOT_BUTTON, 0);
      }
      CallSlotProc(FORM_SLOT_BUTTON, h, msg, w, l);
      return 0;
    case WM_KEYDOWN:
      if (w == VK_LEFT || w == VK_UP || w == VK_RIGHT || w == VK_DOWN) {
        FocusNeighbour(h, w == VK_LEFT || w == VK_UP);
        return 0;
      }
      CallSlotProc(FORM_SLOT_BUTTON, h, msg, w, l);
      return 0;
    case WM_CHAR: {
      FormObject* form = QelformGetTopLevel(o);
      // A character is offered to the form's filter, then to its key handler, then to the form
      // behind, and reaches the system button only if none of them takes it. A key used by the
      // form also ends type-ahead.
      if (o != nullptr && (QelformFilterKey(o, static_cast<uint16_t>(w), 1) || QelformHandleKey(o, static_cast<uint16_t>(w)))) {
        QelformClearFlag(form, FORM_FLAG_KEYS_TO_NEXT36);
        return 0;
      }
      if (o != nullptr && TypeAheadToNext(o, w)) return 0;
      CallSlotProc(FORM_SLOT_BUTTON, h, msg, w, l);
      return 0;
    }
    case WM_LBUTTONDOWN:
      // A mouse press on the button ends type-ahead too, so later characters stay with this form.
      QelformClearFlag(QelformGetTopLevel(o), FORM_FLAG_KEYS_TO_NEXT36);
      break;
    default:
      break;
  }
  return CallSlotProc(FORM_SLOT_BUTTON, h, msg, w, l);
}

LRESULT CALLBACK ClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  if (ControlSteps(h, o, msg, w, l, QelformGetClassSlot(h), false, &answer)) return answer;
  // No object is mapped to these slots by the store; a window made of them
  // anyway is created and destroyed by default handling, so it never fails
  // at every update.
  switch (msg) {
    // ControlSteps has already done the repaint or fired the event for these two, so default
    // handling is skipped.
    case WM_MOVE:
    case WM_RBUTTONDOWN:
      return 0;
    default:
      return DefWindowProc(h, msg, w, l);
  }
}

LRESULT CALLBACK GlyphClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  if (ControlSteps(h, o, msg, w, l, FORM_SLOT_GLYPH, false, &answer)) return answer;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(h, &ps);
      QelformmakePaintWindow(h, dc, o);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reporting the background as erased avoids flicker, as the whole picture is drawn in
      // WM_PAINT.
      return 1;
    case WM_GETDLGCODE:
      // Tells the dialog manager to treat the window as static, so it is not handled as a button.
      return DLGC_STATIC;
    case WM_DESTROY:
      if (o != nullptr && o->hwnd == h) QelformmakeDestroyObject(o);
      break;
    default:
      break;
  }
  return DefWindowProc(h, msg, w, l);
}

LRESULT CALLBACK IconClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  if (o != nullptr && QelformaidPreFilter(&msg, &w, &l, o, 0) != 0) return DefWindowProc(h, msg, w, l);
  if (ControlSteps(h, o, msg, w, l, FORM_SLOT_ICON, true, &answer)) return answer;
  const bool radio = o != nullptr && ButtonStyle(o) == kRadioStyle;
  switch (msg) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
      InstallRefuseTracker(h);
      uint16_t state = 0;
      // The button type is in the low four bits of the window style, so other style bits must be
      // masked off before comparing.
      if (cs != nullptr && (cs->style & 0xF) == BS_DEFPUSHBUTTON) state |= kDefault;
      if (cs != nullptr && (cs->style & WS_DISABLED)) state |= kDisabled;
      // The words are set before DefWindowProc runs, so they hold defined values from creation on.
      SetWord(h, kWordState, state);
      SetWord(h, kWordHeld, 0);
      SetWord(h, kWordInside, 0);
      return DefWindowProc(h, msg, w, l) == -1 ? -1 : 0;
    }
    case WM_DESTROY:
      RemoveRefuseTracker(h);
      KillTimer(h, kRepeatTimer);
      if (o != nullptr && o->hwnd == h) QelformmakeDestroyObject(o);
      return DefWindowProc(h, msg, w, l);
    case WM_PAINT:
      Paint(h, o);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFOCUS:
      if ((StateBits(h) & kNoKeys) || Flag(o, FORM_FLAG_NO_FOCUS)) {
        // For WM_SETFOCUS, w is the window that just lost the focus. A button that takes no focus
        // gives it back, provided that window still exists.
        if (w != 0 && IsWindow(reinterpret_cast<HWND>(w))) SetFocus(reinterpret_cast<HWND>(w));
        return 0;
      }
      SetState(h, kFocused, true);
      if (o != nullptr) {
        QelformSetFocusObject(o);
        QelformFireEvent(o, h, 4, FORM_SLOT_ICON, 0);
      }
      return 0;
    case WM_KILLFOCUS:
      if (Flag(o, FORM_FLAG_HOVER) && Word(h, kWordHeld) != 0) ReleaseCapture();
      SetState(h, kFocused, false);
      // A radio-style button shows its choice through kPressed, so losing the focus must not clear
      // it.
      if (!radio) SetState(h, kPressed, false);
      if (o != nullptr) QelformFireEvent(o, h, 5, FORM_SLOT_ICON, 0);
      return 0;
    case WM_ENABLE:
      SetState(h, kDisabled, w == 0);
      return 0;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      const char* title = o != nullptr ? QelformGetAttrString(o, FORM_ATTR_TITLE) : nullptr;
      const size_t n = title != nullptr ? std::strlen(title) : 0;
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(n);
      // A capacity of 0 is refused first, since w - 1 would wrap round to a huge number below.
      if (w == 0 || l == 0) return 0;
      // One place is kept for the final zero. A 5-character title with w = 4 copies 3 characters
      // plus the zero and returns 3; with w = 10 all 5 are copied.
      const size_t copy = n < w - 1 ? n : w - 1;
      if (title != nullptr) std::memcpy(reinterpret_cast<char*>(l), title, copy);
      reinterpret_cast<char*>(l)[copy] = 0;
      return static_cast<LRESULT>(copy);
    }
    case WM_GETDLGCODE:
      // Both values carry DLGC_BUTTON (0x2000). 0x10 marks the current default push button and
      // 0x20 one that could become it, which lets the dialog manager move the default.
      return (StateBits(h) & kDefault) ? 0x2010 : 0x2020;
    case BM_GETCHECK:
      return o != nullptr ? o->value : 0;
    case BM_SETCHECK:
      if (o == nullptr) return 0;
      // In a toggle group the checked state needs its own bit, because the mouse release clears
      // kPressed afterwards.
      if (o->parent != nullptr && o->parent->kind == FORM_KIND_TOGGLE_GROUP) SetState(h, kChecked, w != 0);
      // Checking one button in a radio group unchecks its siblings directly, without events or
      // commands, so at most this one keeps a nonzero value.
      if (o->parent != nullptr && o->parent->kind == FORM_KIND_RADIO_GROUP && w != 0)
        for (FormObject* s = o->parent->firstChild; s != nullptr; s = s->nextSibling)
          if (s != o && s->value != 0) {
            s->value = 0;
            if (s->hwnd != nullptr) SetState(s->hwnd, kPressed, false);
          }
      SetState(h, kPressed, w != 0);
      o->value = w != 0 ? 1 : 0;
      return 0;
    case BM_GETSTATE:
      return StateBits(h) & kPressed;
    case BM_SETSTATE:
      SetState(h, kPressed, w != 0);
      return 0;
    case BM_SETSTYLE:
      SetState(h, kDefault, w == BS_DEFPUSHBUTTON);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // With the capture set, the release reaches this button even if the mouse has left it by
      // then.
      SetCapture(h);
      SetFocus(h);
      SetWord(h, kWordHeld, 1);
      SetWord(h, kWordInside, 1);
      // The chosen radio button already looks pressed, so a further press only records that it is
      // held.
      if (radio && o->value != 0) return 0;
      // An ordinary button only shows the press here and sends its command on release. An
      // auto-repeat button acts at once through RepeatStep.
      if (!Flag(o, FORM_FLAG_AUTO_REPEAT)) {
        SetState(h, kPressed, true);
      } else if (!(StateBits(h) & kPressed)) {
        SetState(h, kPressed, true);
        RepeatStep(h, o);
      }
      return 0;
    case WM_TIMER:
      if (w == kRepeatTimer) RepeatStep(h, o);
      return 0;
    case WM_MOUSEMOVE:
      // The chosen radio button keeps its pressed look while the mouse moves, so only the inside
      // word is updated.
      if (radio && o->value != 0) {
        SetWord(h, kWordInside, Inside(h, l) ? 1 : 0);
        return 0;
      }
      // For hover buttons the mouse hook writes the same two words to mean highlighted, so a
      // nonzero held word does not prove a press and they are left out.
      if (!Flag(o, FORM_FLAG_HOVER) && Word(h, kWordHeld) != 0) {
        const bool inside = Inside(h, l);
        // The state is changed only when the mouse crosses the edge, which avoids a repaint on
        // each move.
        if (inside != ((StateBits(h) & kPressed) != 0)) SetState(h, kPressed, inside);
        SetWord(h, kWordInside, inside ? 1 : 0);
      }
      return 0;
    case WM_LBUTTONUP: {
      KillTimer(h, kRepeatTimer);
      // The capture is given up before any command is sent, so a handler that opens a window does
      // not run with the mouse still captured.
      ReleaseCapture();
      // Both the last tracked position and the release point must be inside; dragging off the
      // button before letting go cancels the click.
      const bool inside = Word(h, kWordInside) != 0 && Inside(h, l);
      if (radio) {
        if (inside && o != nullptr) GroupRule(h, o);
      } else {
        if ((StateBits(h) & kPressed) && inside) {
          if (o != nullptr && o->parent != nullptr && o->parent->kind == FORM_KIND_TOGGLE_GROUP) {
            GroupRule(h, o);
          } else {
            SendCommand(h);
          }
        }
        // The command may have destroyed the window, so it is tested here and again before the
        // words are reset.
        if (IsWindow(h)) SetState(h, kPressed, false);
      }
      if (IsWindow(h)) {
        SetWord(h, kWordHeld, 0);
        SetWord(h, kWordInside, 0);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (StateBits(h) & kNoKeys) return 0;
      // Bit 30 of l is set when the key was already down, so holding the space bar counts as one
      // press.
      if (w == VK_SPACE && (l & 0x40000000) == 0) {
        if (radio && o != nullptr && o->parent != nullptr) {
          const uint32_t checkedIndex = static_cast<uint32_t>(QelformmakeGetValue(o->parent, 51));
          if (FormObject* checked = QelformGetChildByIndex(o->parent, checkedIndex))
            if (checked->hwnd != nullptr && checked != o) SendMessage(checked->hwnd, BM_SETCHECK, 0, 0);
          SendMessage(h, BM_SETCHECK, 1, 0);
          o->parent->value = static_cast<int32_t>(QelformGetChildIndex(o));
        } else {
          // The key press only shows the button down; its command waits for WM_KEYUP.
          SetState(h, kPressed, true);
        }
        return 0;
      }
      if (w == VK_LEFT || w == VK_UP || w == VK_RIGHT || w == VK_DOWN) FocusNeighbour(h, w == VK_LEFT || w == VK_UP);
      return 0;
    case WM_KEYUP:
      if ((StateBits(h) & kNoKeys) || w != VK_SPACE) return 0;
      if (radio) {
        if (o != nullptr) GroupRule(h, o);
      } else {
        // Losing the focus between key down and key up clears kFocused, and then the release sends
        // no command.
        const bool had = (StateBits(h) & kFocused) != 0;
        SetState(h, kPressed, false);
        if (had) SendCommand(h);
      }
      return 0;
    case WM_CHAR:
      // The key handler sees the character only if the filter did not take it.
      if (!(StateBits(h) & kNoKeys) && o != nullptr && !QelformFilterKey(o, static_cast<uint16_t>(w), 1))
        QelformHandleKey(o, static_cast<uint16_t>(w));
      return 0;
    case WM_PALETTECHANGED:
      return 0;
    default:
      break;
  }
  return DefWindowProc(h, msg, w, l);
}

namespace display {
namespace {
// The window now highlighted by the mouse hook, or null. Moves within it skip the object lookup,
// which keeps the hook cheap.
HWND g_hovered = nullptr;

void SetHover(HWND h, bool on) {
  // Words 8 and 12 are the held and inside words of the icon buttons, used here as the highlight
  // mark. UpdateWindow paints it at once instead of waiting for the queue.
  QelformSetWindowLong(h, 8, on ? 1 : 0);
  QelformSetWindowLong(h, 12, on ? 1 : 0);
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);
}
}  // namespace

// Runs for mouse messages: it first removes the highlight from a window the mouse has left, then
// considers the one now under it. The message is passed to the next hook in every case.
LRESULT CALLBACK MouseProc(int code, WPARAM wParam, LPARAM lParam) {
  const display::State& d = D();
  const auto* hook = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
  if (hook != nullptr) {
    HWND under = WindowFromPoint(hook->pt);
    FormObject* object = nullptr;
    if (under != g_hovered && under != d.mdiClient && under != d.frame) object = QelformFromWindow(under);
    if (g_hovered != nullptr && under != g_hovered) {
      // The highlighted window may have been destroyed since the last move, so it is tested before
      // its words are written.
      if (IsWindow(g_hovered) && QelformTestFlag(QelformFromWindow(g_hovered), FORM_FLAG_HOVER)) SetHover(g_hovered, false);
      g_hovered = nullptr;
    }
    if (code >= 0 && wParam == WM_MOUSEMOVE && object != nullptr && QelformTestFlag(object, FORM_FLAG_HOVER)) {
      FormObject* form = QelformGetTopLevel(object);
      HWND top = d.mdiClient != nullptr ? reinterpret_cast<HWND>(SendMessage(d.mdiClient, WM_MDIGETACTIVE, 0, 0)) : nullptr;
      // Only buttons in the active MDI child or on the frame toolbar light up; those in background
      // forms stay as they are.
      if (form != nullptr && (form->hwnd == top || form == FrameToolbarObject())) {
        POINT p = hook->pt;
        ScreenToClient(under, &p);
        const bool inside = QelviewutilHitTest(under, p.x, p.y) != 0;
        // Over the window but outside its hit shape, g_hovered stays null, so the next move looks
        // at the window again and can light it once the mouse is inside.
        if (inside) g_hovered = under;
        SetHover(under, inside);
      }
    }
  }
  return CallNextHookEx(d.mouseHook, code, wParam, lParam);
}

}  // namespace display

// The hook procedure under its exported name.
DISPLAY_PROC_EXPORT LRESULT CALLBACK MouseProc(int code, WPARAM wParam, LPARAM lParam) {
  // The qualifier is needed: the using-directive above makes both procedures visible here, and an
  // unqualified call would be ambiguous.
  return display::MouseProc(code, wParam, lParam);
}
