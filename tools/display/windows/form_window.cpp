// Form windows: the wait-state filter every window procedure of the tool
// runs first, the MDI form window procedure, the modal form procedure and
// their paint, resize and activation rules.
#include <cstdio>
#include <cstring>

#include "address_history.h"
#include "display_internal.h"
#include "layout_render.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/gid_names.h"
#include "qel/global_env.h"
#include "qel/settings.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelform_toolbar.h"
#include "qelmove.h"
#include "qelviewutil_windows.h"
#include "toolbar_internal.h"

namespace display {

namespace {

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// The same rule as in caption.cpp, where DrawCaptionIcon and IconHitTest apply it. The two copies
// have to change together.
bool IconDraggable(FormObject* form) {
  return (Flag(form, FORM_FLAG_ICON_DRAG54) && !Flag(form, FORM_FLAG_ICON_DRAG94)) || Flag(form, FORM_FLAG_ICON_DRAG55);
}

bool HasOwnBackground(FormObject* form) {
  return Flag(form, FORM_FLAG_BACKGROUND_PICTURE47) || Flag(form, FORM_FLAG_BACKGROUND_COLOUR) ||
         Flag(form, FORM_FLAG_BACKGROUND_PICTURE51);
}

// The event may run code that destroys the form, so a caller that goes on using it should test
// QelformIsLive first.
void FireEvent(FormObject* object, HWND hwnd, uint32_t event) {
  QelformFireEvent(object, hwnd, event, FORM_SLOT_NONE, 0);
}

// Matters just for 8-bit displays, where colours come from a palette. It is selected as a
// background palette, so painting a form maps to the colours already in use and doesn't take over
// the system palette.
void SelectAppPalette(HDC dc) {
  GlobalEnv* env = D().env;
  if (env != nullptr && env->colorBits == 8 && env->hPalette != nullptr) {
    SelectPalette(dc, env->hPalette, TRUE);
    RealizePalette(dc);
  }
}

// The transparent mode lets the text sit on the background, and the returned brush is what Windows
// fills the control's background with.
LRESULT CtlColorStatic(HDC dc, HWND control) {
  QelformSetControlColors(dc, QelformFromWindow(control));
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<LRESULT>(D().windowBrush);
}

// Resize rule of a form window.
void Resized(HWND hwnd, FormObject* form, WPARAM type, int32_t width, int32_t height) {
  if (type == SIZE_MINIMIZED) {
    FireEvent(form, hwnd, 14);
  } else if (type == SIZE_RESTORED) {
    // The two flags are set in WM_WINDOWPOSCHANGING, while the window still has its old state.
    // They are how a restore knows whether it came from maximised (event 15) or minimised (event
    // 16).
    if (Flag(form, FORM_FLAG_WAS_MAXIMISED)) {
      FireEvent(form, hwnd, 15);
      QelformClearFlag(form, FORM_FLAG_WAS_MAXIMISED);
    } else if (Flag(form, FORM_FLAG_WAS_MINIMISED)) {
      FireEvent(form, hwnd, 16);
      QelformClearFlag(form, FORM_FLAG_WAS_MINIMISED);
    }
  }
  // The events above may have destroyed the form, so nothing below may touch it without this test.
  if (!QelformIsLive(QelWordOf(form))) return;
  FloatingToolbarShow(form, type != SIZE_MINIMIZED);
  // A form follows its window's size when it stretches both ways and has a sizing frame. A form
  // with a toolbar is laid out again in any case.
  const bool stretches = Flag(form, FORM_FLAG_STRETCH_V) && Flag(form, FORM_FLAG_STRETCH_H) &&
                         (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_THICKFRAME) != 0;
  const bool hasToolbar = QelformGetToolbar(form) != nullptr;
  if (type != SIZE_MINIMIZED && form->hwnd != nullptr && (stretches || hasToolbar)) {
    // The margins lie on both sides, so a client width of 640 with a margin of 10 leaves 620 for
    // the layout. Comparing this with the current size stops a resize that changes nothing from
    // causing another layout.
    const int32_t w = width - 2 * form->marginX, h = height - 2 * form->marginY;
    if ((w != form->width || h != form->height) && !Flag(form, FORM_FLAG_RENDERED)) {
      // The size its window got while being made (a form laid out wider
      // than its window can be, or made maximised): rendering it from here
      // would make that window again, from inside its own making, without
      // end. The new size is laid out by an update posted for after.
      form->requestWidth = w;
      form->requestHeight = h;
      QelformSetFlag(form, FORM_FLAG_RELAYOUT);
      // The form is named by its gid and not by pointer, since it may be gone when the posted
      // message is handled. A form with gid 0 can't be named this way and gets no message.
      if (form->gid != 0)
        ToolPostMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_UPDATE, 2, QelWord{DISPLAY_ADDR_GID}, QelWord{form->gid});
    } else if (w != form->width || h != form->height) {
      form->requestWidth = w;
      form->requestHeight = h;
      QelformSetFlag(form, FORM_FLAG_RELAYOUT);
      // Either update may end the form, so its life is tested after each. The relayout flag is set
      // again so that the second update is asked to lay out too.
      if (!Flag(form, FORM_FLAG_NOT_RENDERED)) UpdateObject(form);
      if (!QelformIsLive(QelWordOf(form))) return;
      QelformSetFlag(form, FORM_FLAG_RELAYOUT);
      UpdateObject(form);
      if (!QelformIsLive(QelWordOf(form))) return;
    }
  }
  // Takes the full client width without the margins taken off, because the buttons sit at the
  // window's right edge.
  MoveCaptionButtons(hwnd, form, width);
}

// Activation rule (WM_MDIACTIVATE).
void Activated(HWND hwnd, FormObject* form, HWND leaving, HWND activated) {
  const bool activating = activated == hwnd;
  if (activating) SendMessage(hwnd, DISPLAY_WM_FORM_ACTIVE, 0, 0);
  // Goes through the direct children alone. Windows nested deeper are not told from here.
  for (HWND c = GetWindow(hwnd, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
    SendMessage(c, DISPLAY_WM_CHILD_ACTIVE, activating ? 1 : 0, 0);
  // With no window leaving, as for the first form opened, the last form is not written and no
  // window is shown, hidden or restored here.
  if (activating && leaving != nullptr) {
    FormObject* target = QelformFromWindow(activated);
    if (target != nullptr && target->kind != FORM_KIND_FORM) target = QelformGetTopLevel(target);
    if (target != nullptr) {
      WriteLastForm(target);
      if (Flag(target, FORM_FLAG_OFFSCREEN_PAINT)) QelformaidActivate(target);
    }
    FormObject* left = QelformFromWindow(leaving);
    if (left != nullptr && left->kind == FORM_KIND_FORM && Flag(left, FORM_FLAG_OFFSCREEN_PAINT))
      QelformaidActivateModal(left);
    // The activation calls above may have ended the form, so it is tested again before its flags
    // are read.
    if (target != nullptr && QelformIsLive(QelWordOf(target))) {
      // A form marked invisible is neither shown nor hidden here. One that is just hidden is
      // hidden again, and any other is shown.
      if (!Flag(target, FORM_FLAG_HIDDEN) && !Flag(target, FORM_FLAG_INVISIBLE)) {
        ShowWindow(activated, SW_SHOW);
      } else if (Flag(target, FORM_FLAG_HIDDEN) && !Flag(target, FORM_FLAG_INVISIBLE)) {
        ShowWindow(activated, SW_HIDE);
      }
      // A form that can't stretch both ways has no use for a maximised window, so it goes back to
      // its normal size.
      if (IsZoomed(activated) && (!Flag(target, FORM_FLAG_STRETCH_V) || !Flag(target, FORM_FLAG_STRETCH_H)))
        ShowWindow(activated, SW_RESTORE);
    }
  }
  (void)form;
  QelformHandleMdiActivate(hwnd, activating ? 1 : 0);
}

// Takes a form apart in an order that matters: whatever needs the form, such as its toolbar,
// timer, history, buttons, event 27 and the broadcast, comes before QelformmakeDestroyForm. After
// that call just the window handle is used.
LRESULT Destroyed(HWND hwnd, FormObject* form, UINT msg, WPARAM wParam, LPARAM lParam) {
  RemoveRefuseTracker(hwnd);
  // Runs when the setting is on, and just for a window in its normal state, neither minimised nor
  // maximised.
  if (QelGetProfileInt("Qelmain", "EnableExtendedFeatures", 0) != 0 && !IsIconic(hwnd) && !IsZoomed(hwnd))
    QelformmakeWindowCommand(form, 1212);
  FloatingToolbarDrop(form);
  if (Flag(form, FORM_FLAG_HAS_TIMER)) QelformStopTimer(form);
  // The form's places leave the trail (the history-list save, which empties
  // and, offline, destroys the list it is given, is never run on the form).
  RemoveFormHistory(form);
  if (Flag(form, FORM_FLAG_CAPTION_BUTTONS)) FreeCaptionButtons(form);
  FireEvent(form, hwnd, 27);
  // Event 27 may already have ended the form, and the broadcast hands its pointer to other
  // listeners, so it goes out just for a live form.
  if (QelformIsLive(QelWordOf(form))) {
    uint32_t result = TOOL_RC_PASS;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_OBJECT_DESTROYED, &result, 1, form);
  }
  QelformmakeDestroyForm(form);
  // Clears the form word stored at WM_CREATE. Messages such as WM_NCDESTROY still arrive after
  // WM_DESTROY and must not find a destroyed form there.
  QelformSetWindowLong(hwnd, 0, 0);
  return LocalWindowProc(hwnd, msg, wParam, lParam);
}

// Returning 1 tells Windows the background is done, which avoids a flash of the class brush. The
// mdi argument picks the default procedure: DisplayWindowProc passes true, ModalProc false.
LRESULT EraseBackground(HWND hwnd, FormObject* form, UINT msg, WPARAM wParam, LPARAM lParam, bool mdi) {
  if (mdi && IsIconic(hwnd)) return 1;
  if (Flag(form, FORM_FLAG_SELF_PAINTING_IMAGE)) return 1;
  if (HasOwnBackground(form)) {
    RECT r{};
    GetClientRect(hwnd, &r);
    QelformmakePaintBackground(reinterpret_cast<HDC>(wParam), hwnd, form, &r);
    return 1;
  }
  return mdi ? DefMDIChildProc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

// The buffer has room for a format with one %s. "Close %s?" (9) with "Mail" (4) gets 9 + 4 + 16 =
// 29 bytes, snprintf reports 11 and the string is cut to that. A null argument prints as empty,
// and a failed format gives an empty string.
std::string FormatToolString(uint32_t id, const char* arg) {
  const std::string format = ToolString(id);
  std::string out(format.size() + (arg != nullptr ? std::strlen(arg) : 0) + 16, '\0');
  const int n = std::snprintf(out.data(), out.size(), format.c_str(), arg != nullptr ? arg : "");
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Records which form was active last. Activated calls it when one MDI form replaces another, and
// ModalProc when a modal form becomes active.
void WriteLastForm(FormObject* form) {
  const uint32_t id = FormRecordId(form);
  DB_Put(GID_LAST_FORM, &id, sizeof id);
}

// Returns true when the message is to be dropped. DisplayWindowProc calls it with source 0 while
// the wait state is on, ModalProc with source 1 for a window that isn't active.
bool WaitStateFilter(HWND, UINT msg, WPARAM wParam, uint32_t source) {
  const State& d = D();
  const bool keys = (d.waitMode & DISPLAY_WAIT_BLOCK_KEYS) != 0;
  const bool mouse = (d.waitMode & DISPLAY_WAIT_BLOCK_MOUSE) != 0;
  // The range starts after WM_MOUSEMOVE, so it covers presses, releases and double clicks while
  // movement passes. With the arrow as cursor state clicks pass too, even in a mode that blocks
  // the mouse.
  if (msg > WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK) return mouse && d.cursorState != CURSOR_STATE_ARROW;
  switch (msg) {
    case WM_MOUSEACTIVATE:
      return mouse;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      // For source 1 the I-beam cursor state lets typing through. Source 0 has no such exception.
      if (source == 1) return keys && d.cursorState != CURSOR_STATE_IBEAM;
      return keys;
    case WM_COMMAND:
      return keys || mouse;
    case WM_SYSCOMMAND: {
      // Windows uses the low four bits of a system command itself, so they are masked off before
      // comparing: 0xF012 becomes 0xF010, which is SC_MOVE.
      const WPARAM command = wParam & 0xFFF0;
      // These commands are dropped whatever the mode's blocking bits say. Others, such as moving
      // or minimising, pass.
      return (wParam & 0xF) == 3 || command == SC_CLOSE || command == SC_MOUSEMENU || command == SC_KEYMENU ||
             command == SC_HOTKEY;
    }
    case WM_PARENTNOTIFY: {
      // The low word names what happened in a child. The range is the one used for direct clicks,
      // so a click on a child is dropped as well, while the notice of a child's creation passes.
      const UINT event = LOWORD(wParam);
      return mouse && event > WM_MOUSEMOVE && event <= WM_MBUTTONDBLCLK;
    }
    default:
      return false;
  }
}

// Passes on just the low 16 bits of the message number. It is the default step for many cases of
// DisplayWindowProc.
LRESULT LocalWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefMDIChildProc(hwnd, msg & 0xFFFF, wParam, lParam);
}

// Serves both MDI and modal forms. Forms with the offscreen flag are composed in a memory bitmap
// and copied in one step, which avoids flicker, and the others are painted straight to the window.
void PaintFormWindow(HWND hwnd, FormObject* form) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  SelectAppPalette(dc);
  RECT client{};
  GetClientRect(hwnd, &client);
  if (Flag(form, FORM_FLAG_OFFSCREEN_PAINT)) {
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    // The previous bitmap is kept because a bitmap can't be deleted while it is selected into a
    // DC. It is put back before the new one is deleted.
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (HasOwnBackground(form)) {
      QelformmakePaintBackground(memory, hwnd, form, &client);
    } else {
      // A new bitmap has undefined contents, so a form without a background of its own needs this
      // clearing or stray pixels would be copied to the screen.
      QelviewutilClearBackground(memory, &client);
    }
    QelformmakePaintObject(memory, form);
    QelformPaintAfter(dc, form);
    DrawCaptionButtons(memory, hwnd, form, &client);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(hwnd, &ps);
    // Runs after EndPaint, when the form's own paint is finished. UpdateWindow has each direct
    // child paint now and not whenever the queue gets to it.
    if (QelformGetPaintState(form, 96) != 0)
      for (HWND c = GetWindow(hwnd, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        InvalidateRect(c, nullptr, TRUE);
        UpdateWindow(c);
      }
    return;
  }
  if (HasOwnBackground(form)) {
    QelformPaintBefore(dc, form);
    QelformmakePaintBackground(dc, hwnd, form, &ps.rcPaint);
  }
  QelformmakePaintObject(dc, form);
  // Gets the whole client rectangle and not ps.rcPaint, because the buttons are placed from the
  // right edge. A partial update rectangle would put them in the wrong spot.
  DrawCaptionButtons(dc, hwnd, form, &client);
  EndPaint(hwnd, &ps);
}

// The wait filter runs first, then the form lookup, the pre-filter and the drop message, and then
// the switch. A message taken by an earlier step never reaches the later ones.
LRESULT CALLBACK DisplayWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& d = D();
  if (d.waitOn && WaitStateFilter(hwnd, msg, wParam, 0)) return 0;
  FormObject* form = nullptr;
  if (msg == WM_CREATE) {
    // At WM_CREATE the window has no form attached yet. For an MDI child the create parameters
    // point to an MDICREATESTRUCT whose lParam carries the form, and QelformCheck vets it before
    // it is stored.
    const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
    const auto* mcs = cs != nullptr ? static_cast<const MDICREATESTRUCT*>(cs->lpCreateParams) : nullptr;
    form = mcs != nullptr ? QelformCheck(static_cast<QelWord>(mcs->lParam)) : nullptr;
    if (form != nullptr) {
      QelformSetWindowLong(hwnd, 0, QelWordOf(form));
      QelformaidBeginCapture(form);
      InstallRefuseTracker(hwnd);
    }
  } else {
    form = QelformFromWindow(hwnd);
  }
  // Covers messages that arrive before WM_CREATE, such as WM_NCCREATE, and windows whose form
  // could not be found.
  if (form == nullptr) return DefMDIChildProc(hwnd, msg, wParam, lParam);
  // The filter gets the addresses of the message and its parameters, so it may change them before
  // the switch sees them. It is skipped during an icon drag, whose mouse messages have to reach
  // CaptionMouse.
  if ((Flag(form, FORM_FLAG_ICON_DRAG54) || Flag(form, FORM_FLAG_ICON_DRAG55)) && !IconDragActive() &&
      QelformaidPreFilter(&msg, &wParam, &lParam, form, 1) != 0)
    return DefMDIChildProc(hwnd, msg, wParam, lParam);
  LRESULT dropAnswer = 0;
  if (HandleDropMessage(form, msg, wParam, lParam, &dropAnswer)) return dropAnswer;
  switch (msg) {
    case WM_DESTROY:
      return Destroyed(hwnd, form, msg, wParam, lParam);
    case WM_SIZE:
      QelviewutilHandleMessage(hwnd, kViewutilSize, wParam, lParam);
      Resized(hwnd, form, wParam, LOWORD(lParam), HIWORD(lParam));
      return DefMDIChildProc(hwnd, msg, wParam, lParam);
    case WM_SETFOCUS:
      QelviewutilHandleMessage(hwnd, kViewutilFocus, wParam, lParam);
      LocalWindowProc(hwnd, msg, wParam, lParam);
      QelformSetFocusWindow(hwnd);
      // Passes the focus on to the control that is to have it. That control may have been
      // destroyed or have no window, and then the form keeps the focus.
      if (form->focusChild != nullptr && QelformIsLive(QelWordOf(form->focusChild)) && form->focusChild->hwnd != nullptr)
        SetFocus(form->focusChild->hwnd);
      return 0;
    case WM_KILLFOCUS: {
      const LRESULT r = LocalWindowProc(hwnd, msg, wParam, lParam);
      QelformHandleKillFocus(hwnd);
      return r;
    }
    case WM_SETTEXT:
    case WM_NCPAINT:
    case WM_NCACTIVATE:
    case WM_SYSCOMMAND: {
      // The default procedure comes first because it redraws the caption, which would wipe out the
      // icon. The icon is then drawn over the result.
      const LRESULT r = DefMDIChildProc(hwnd, msg, wParam, lParam);
      if (msg == WM_SYSCOMMAND) {
        const WPARAM command = wParam & 0xFFF0;
        if (command == SC_MAXIMIZE || command == SC_MINIMIZE || command == SC_RESTORE || command == SC_CLOSE) return r;
        // System commands start at 0xF000, so a smaller number is an item added to the window
        // menu. It goes to the frame as an ordinary command, posted so that the menu handling ends
        // first.
        if (wParam < 0xF000 && d.frame != nullptr) PostMessage(d.frame, WM_COMMAND, wParam, 0);
        return r;
      }
      // Maximised and minimised windows get no icon, and neither does a form whose icon is being
      // dragged, as it was erased from the caption at the first move.
      if (QelformIsLive(QelWordOf(form)) && IconDraggable(form) && !IsZoomed(hwnd) && !IsIconic(hwnd) &&
          !IconDragActive())
        DrawCaptionIcon(form, false);
      return r;
    }
    case WM_PAINT:
      PaintFormWindow(hwnd, form);
      return 0;
    case WM_CLOSE: {
      uint32_t result = TOOL_RC_PASS;
      // A nonzero answer stops the close before the form's own close rule is asked.
      if (ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, 40, &result, 0) != 0) return 1;
      if (!CloseRuleAllows(hwnd, form)) return 0;
      // The close rule may have ended the form. The toolbar is saved before event 2 goes out,
      // since that event may end the form too.
      if (QelformIsLive(QelWordOf(form))) {
        SaveToolbarOfObject(form);
        FireEvent(form, hwnd, 2);
      }
      return LocalWindowProc(hwnd, msg, wParam, lParam);
    }
    case WM_ERASEBKGND:
      return EraseBackground(hwnd, form, msg, wParam, lParam, true);
    case WM_SYSCOLORCHANGE:
    case WM_ACTIVATEAPP:
    case WM_QUERYNEWPALETTE:
      QelviewutilHandleMessage(hwnd, msg, wParam, lParam);
      return DefMDIChildProc(hwnd, msg, wParam, lParam);
    case WM_CANCELMODE:
      CancelIconDrag();
      return DefMDIChildProc(hwnd, msg, wParam, lParam);
    case WM_SETCURSOR:
      // In the wait state the cursor is set here and 1 is returned, which stops further cursor
      // handling, so neither the icon drag nor the button cursor gets a turn.
      if (d.waitOn) {
        SetModalCursor(0);
        return 1;
      }
      // This starts the icon drag. WM_NCHITTEST answers HTNOWHERE over the icon, so a press there
      // brings no click message, but Windows still sends WM_SETCURSOR with that hit code and the
      // button message in lParam.
      if (HIWORD(lParam) == WM_LBUTTONDOWN && LOWORD(lParam) == HTNOWHERE) {
        POINT p{};
        GetCursorPos(&p);
        if (IconHitTest(form, p.x, p.y, true)) return 0;
      }
      if (Flag(form, FORM_FLAG_CAPTION_BUTTONS) && OverCaptionButtons(hwnd, form)) {
        SetCursor(LoadCursor(d.module, MAKEINTRESOURCE(104)));
        return 1;
      }
      return LocalWindowProc(hwnd, msg, wParam, lParam);
    case WM_CHILDACTIVATE:
      if (Flag(form, FORM_FLAG_HAS_TIMER)) QelformEndTimer(form);
      SelectHistoryItem(form);
      return LocalWindowProc(hwnd, msg, wParam, lParam);
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      FormObject* control = item != nullptr ? QelformFromWindow(item->hwndItem) : nullptr;
      if (control != nullptr && control->type == FORM_TYPE_FONT_COMBO)
        return QelformmakeHandleNotifyType25(item, control);
      return QelformmakeHandleNotify(hwnd, item);
    }
    case WM_CHARTOITEM: {
      FormObject* control = QelformFromWindow(reinterpret_cast<HWND>(lParam));
      if (control != nullptr && Flag(control, FORM_FLAG_EDITABLE_COMBO)) return 0;
      return DefMDIChildProc(hwnd, msg, wParam, lParam);
    }
    case WM_WINDOWPOSCHANGING:
      // Noted before the change takes effect, since by WM_SIZE the window already has its new
      // state. Resized reads and clears these flags.
      if (IsZoomed(hwnd)) QelformSetFlag(form, FORM_FLAG_WAS_MAXIMISED);
      if (IsIconic(hwnd)) QelformSetFlag(form, FORM_FLAG_WAS_MINIMISED);
      QelviewutilHandleMessage(hwnd, msg, wParam, lParam);
      return DefMDIChildProc(hwnd, msg, wParam, lParam);
    case WM_NCHITTEST:
      // The casts keep the sign, because screen coordinates are negative on a monitor left of or
      // above the main one. Passing false asks about the hit without starting a drag.
      if (IconHitTest(form, static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)), false))
        return HTNOWHERE;
      return DefMDIChildProc(hwnd, msg, wParam, lParam);
    case WM_COMMAND:
      QelformHandleCommand(hwnd, LOWORD(wParam), lParam, HIWORD(wParam));
      return LocalWindowProc(hwnd, msg, wParam, lParam);
    case WM_CHAR:
      // A form with no control that takes the keys has them itself: Enter,
      // Esc and Tab work it as they work its controls.
      if (QelformFilterKey(form, static_cast<uint16_t>(wParam), 1) != 0) return 0;
      return LocalWindowProc(hwnd, msg, wParam, lParam);
    case WM_CTLCOLORBTN:
      return 0;
    case WM_CTLCOLORSTATIC:
      return CtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      // The captured mouse reports to this window, so these three messages carry both the icon
      // drag and the caption buttons.
      CaptionMouse(hwnd, form, msg, wParam, lParam);
      return DefMDIChildProc(hwnd, msg, wParam, lParam);
    case WM_MDIACTIVATE:
      Activated(hwnd, form, reinterpret_cast<HWND>(wParam), reinterpret_cast<HWND>(lParam));
      return LocalWindowProc(hwnd, msg, wParam, lParam);
    case WM_PALETTECHANGED:
      InvalidateRect(hwnd, nullptr, TRUE);
      QelviewutilHandleMessage(hwnd, msg, wParam, lParam);
      return DefMDIChildProc(hwnd, msg, wParam, lParam);
    default:
      return DefMDIChildProc(hwnd, msg, wParam, lParam);
  }
}

namespace {

// A modal window that is not the active one (or, with none active, one
// with another visible modal form above it) takes no input.
bool ModalInactive(HWND hwnd) {
  // GetActiveWindow sees just windows of the calling thread, so it is null while another program
  // is active. The stacking order then decides.
  HWND active = GetActiveWindow();
  if (active != nullptr) return active != hwnd;
  if (!IsWindowVisible(hwnd)) return false;
  for (HWND above = GetWindow(hwnd, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV))
    if (IsWindowVisible(above) && QelformGetClassSlot(above) == FORM_SLOT_MODAL) return true;
  return false;
}

// Disabling the frame is what makes a modal form modal: the main window takes no input until it is
// enabled again. ModalProc does that when the form closes or is hidden.
void EnableFrameAndToolbars(bool enable) {
  if (D().frame != nullptr) EnableWindow(D().frame, enable ? TRUE : FALSE);
  FloatingToolbarsEnable(enable);
}

LRESULT ModalSetCursor(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND under = reinterpret_cast<HWND>(wParam);
  FormObject* control = QelformFromWindow(under);
  HWND formWindow = nullptr;
  // A tab page, or a control with an owner window, may sit several levels deep, so its form is
  // found through the top-level object. For other windows the direct parent is enough.
  if (control != nullptr && (control->type == FORM_TYPE_TAB_PAGE || QelformGetOwnerWindow(control) != nullptr)) {
    FormObject* top = QelformGetTopLevel(control);
    formWindow = top != nullptr ? top->hwnd : nullptr;
  } else if (under != nullptr) {
    formWindow = under == hwnd ? hwnd : GetParent(under);
  }
  if (D().waitOn) {
    // Choice 5 is the I-beam and 1 the arrow. SetModalCursor shows the wait cursor in place of
    // either while the mode has its wait bit, and it also stores the cursor state that
    // WaitStateFilter reads.
    SetModalCursor(QelformGetClassSlot(under) == FORM_SLOT_EDIT && formWindow == under ? 5 : 1);
    return 1;
  }
  HWND active = GetActiveWindow();
  if (formWindow == active || under == active) return DefWindowProc(hwnd, msg, wParam, lParam);
  // The pointer is over a form that isn't active, so the modal cursor shows that it takes no
  // input.
  SetModalCursor(3);
  return 1;
}

}  // namespace

LRESULT CALLBACK ModalProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& d = D();
  if (ModalInactive(hwnd)) {
    // Borrows the shared wait state for one call: both blocking bits are set, the cursor state is
    // zeroed so no earlier cursor affects the test, and the saved values go back at once, before
    // other code can see them.
    const uint32_t saved = d.waitMode;
    const uint16_t savedCursor = d.cursorState;
    d.waitMode = DISPLAY_WAIT_BLOCK_KEYS | DISPLAY_WAIT_BLOCK_MOUSE;
    d.cursorState = 0;
    const bool dropped = WaitStateFilter(hwnd, msg, wParam, 1);
    d.waitMode = saved;
    d.cursorState = savedCursor;
    // For WM_MOUSEACTIVATE a plain 0 is no proper answer. MA_NOACTIVATEANDEAT keeps the window
    // inactive and discards the click as well.
    if (dropped) return msg == WM_MOUSEACTIVATE ? MA_NOACTIVATEANDEAT : 0;
  }
  FormObject* form = QelformFromWindow(hwnd);
  if (form == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  LRESULT dropAnswer = 0;
  if (HandleDropMessage(form, msg, wParam, lParam, &dropAnswer)) return dropAnswer;
  switch (msg) {
    case WM_DESTROY:
      FloatingToolbarDrop(form);
      // The form is gone after this call, so the default procedure gets just the window handle and
      // message values.
      QelformmakeDestroyForm(form);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        EnableFrameAndToolbars(false);
        WriteLastForm(form);
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_SETFOCUS:
      DefWindowProc(hwnd, msg, wParam, lParam);
      QelformSetFocusWindow(hwnd);
      if (form->focusChild != nullptr && QelformIsLive(QelWordOf(form->focusChild)) && form->focusChild->hwnd != nullptr)
        SetFocus(form->focusChild->hwnd);
      return 0;
    case WM_PAINT:
      PaintFormWindow(hwnd, form);
      return 0;
    case WM_CLOSE: {
      FireEvent(form, hwnd, 2);
      // The frame is enabled before the window is destroyed by the default step. If it were still
      // disabled then, Windows would look for another window to activate, possibly one of another
      // program.
      EnableFrameAndToolbars(true);
      const LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      HWND focus = GetFocus();
      // When the focus ended up outside the frame and its children, the frame is raised so the
      // user lands back in it.
      if (d.frame != nullptr && (focus == nullptr || (focus != d.frame && !IsChild(d.frame, focus))))
        BringWindowToTop(d.frame);
      return r;
    }
    case WM_ERASEBKGND:
      return EraseBackground(hwnd, form, msg, wParam, lParam, false);
    case WM_SHOWWINDOW:
      // A zero wParam means the window is being hidden. A hidden modal form must not leave the
      // frame disabled.
      if (wParam == 0) EnableFrameAndToolbars(true);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_SETCURSOR:
      return ModalSetCursor(hwnd, msg, wParam, lParam);
    case WM_DRAWITEM:
      return QelformmakeHandleNotify(hwnd, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_COMMAND:
      QelformHandleCommand(hwnd, LOWORD(wParam), lParam, HIWORD(wParam));
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_CHAR:
      if (QelformFilterKey(form, static_cast<uint16_t>(wParam), 1) != 0) return 0;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_SYSCOMMAND:
      // Swallows the close command of the window menu, which is also how Alt+F4 arrives. A
      // WM_CLOSE sent directly still closes the form.
      if ((wParam & 0xFFF0) == SC_CLOSE) return 1;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_CTLCOLORBTN:
      return 0;
    case WM_CTLCOLORSTATIC:
      return CtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_RBUTTONDOWN:
      FireEvent(form, hwnd, 26);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace display
