// The frame's arrangement of the main toolbar and the MDI client, the
// toolbar windows of forms placed in their room, and the main toolbar's
// wait indication.
#include <algorithm>

#include "qel/bus.h"
#include "qel/gid.h"
#include "qel/global_env.h"
#include "qelform.h"
#include "qelform_toolbar.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "toolbar_internal.h"

namespace display {

namespace {

constexpr uint32_t kRootVarReload = 16;
constexpr UINT kReadyDelayMs = 250;

// The wait indication: quiet while the tool walks a notification; armed
// once per wait; the timer of the ready event.
struct WaitIndication {
  // While true, FrameToolbarShowTimer ignores both the start and the end of a wait.
  bool quiet = false;
  // True from the wait event until ReadyTimer runs, so that further waits in between post no
  // second event.
  bool renewed = false;
  // The id returned by SetTimer, or 0 when no ready event is pending.
  UINT_PTR timer = 0;
};
WaitIndication g_wait;

// A missing or destroyed window counts as minimised, so callers need only this one test before a
// layout.
bool Minimised(HWND hwnd) { return hwnd == nullptr || !IsWindow(hwnd) || IsIconic(hwnd); }

// The toolbar's response id is given again and the event posted with the
// five arguments both wait events carry.
void PostMainToolbarEvent(FormObject* toolbar, uint16_t event) {
  // The id is read before it is cleared, since it is needed to set it again.
  const uint32_t id = QelformGetResponseId(toolbar);
  QelformClearResponseId(toolbar);
  QelformSetResponseId(id, toolbar);
  // Only the low 16 bits of the handle are sent: 0x00120A34 becomes 0x0A34.
  const QelWord window = reinterpret_cast<QelWord>(toolbar->hwnd) & 0xFFFF;
  ToolPostMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, event, 5, window, QelWord{0}, QelWordOf(toolbar),
              QelWord{toolbar->itemByte}, QelWord{QelformGetResponseId(toolbar)});
}

FormObject* VisibleMainToolbar() {
  FormObject* toolbar = GetMainToolbar();
  return toolbar != nullptr && toolbar->hwnd != nullptr && IsWindowVisible(toolbar->hwnd) ? toolbar : nullptr;
}

void CALLBACK ReadyTimer(HWND, UINT, UINT_PTR id, DWORD) {
  // A Windows timer repeats until it is killed, and this one is to fire once.
  KillTimer(nullptr, id);
  // KillTimer does not take back a timer message already queued, so a call for a replaced or
  // cancelled timer can still arrive and is dropped here.
  if (id != g_wait.timer) return;
  g_wait.timer = 0;
  // Reset before the visibility test, so that the next wait is announced even if the toolbar is
  // hidden now.
  g_wait.renewed = false;
  FormObject* toolbar = VisibleMainToolbar();
  if (toolbar == nullptr) return;
  PostMainToolbarEvent(toolbar, EVENT_MAIN_TOOLBAR_READY);
  HWND focus = GetFocus();
  if (focus != nullptr && (focus == toolbar->hwnd || IsChild(toolbar->hwnd, focus)) && D().mdiClient != nullptr)
    SetFocus(D().mdiClient);
  // The address box shows its list again as the store holds it.
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o)) {
    if (!QelformTestFlag(o, FORM_FLAG_ADDRESS_BOX) || QelformGetAttrByte(o, FORM_ATTR_ADDRESS_KIND, 0) != 1) continue;
    QelformmakeRefresh(o);
    UpdateObject(o);
    break;
  }
}

// MDI children keep their place on the screen when the client moves or
// changes height.
void KeepChildrenInPlace(HWND client, const RECT& before, const RECT& after) {
  // Child positions are relative to the client, so they move against it. If the client's top goes
  // from 0 to 40, a child at 100 is set to 60 and stays where it was on the screen.
  const int32_t dx = after.left - before.left, dy = after.top - before.top;
  const int32_t dh = (after.bottom - after.top) - (before.bottom - before.top);
  if (dx == 0 && dy == 0 && dh == 0) return;
  for (HWND child = GetWindow(client, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetWindow(child, GW_OWNER) != nullptr) continue;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(child, &wp)) continue;
    const auto shift = [&](RECT& r) {
      // The top stops at 0 so that the caption remains reachable: with dy 40 a child at 20 goes to
      // 0, not to -20. The size is kept, as both edges move by the same amount.
      const int32_t top = std::max<int32_t>(0, r.top - dy);
      OffsetRect(&r, -dx, top - r.top);
    };
    // For maximised and minimised children only the stored positions are changed, so they keep
    // their present state.
    if (IsZoomed(child) || IsIconic(child)) {
      shift(wp.rcNormalPosition);
      if (IsIconic(child)) {
        wp.ptMinPosition.x -= dx;
        // The icon's height follows the change in the client's height, which keeps its distance
        // from the bottom edge.
        wp.ptMinPosition.y += dh;
      }
      SetWindowPlacement(child, &wp);
      continue;
    }
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, client, reinterpret_cast<POINT*>(&r), 2);
    shift(r);
    SetWindowPos(child, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Gives the window's rectangle in its parent's client coordinates, the same ones MoveWindow takes
// for a child window.
RECT ClientPlace(HWND client) {
  RECT r{};
  GetWindowRect(client, &r);
  MapWindowPoints(nullptr, GetParent(client), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

// Divides the frame's client area between the toolbar strip and the MDI client. It returns without
// a change while the frame is minimised, when its client area is of no use for a layout.
void LayoutFrameToolbar() {
  State& d = D();
  FormObject* form = FrameToolbarForm();
  HWND frame = d.frame;
  HWND client = d.mdiClient;
  if (form == nullptr || form->firstChild == nullptr || form->hwnd == nullptr || Minimised(frame) || client == nullptr)
    return;
  FormObject* main = GetMainToolbar();
  ToolbarState* state = main != nullptr ? ToolbarStateOf(main) : nullptr;
  if (state == nullptr) return;
  // The flag is only set here, not cleared; ToolbarSignOnChanged acts on it later.
  if (GetVariableLong(QelWordOf(RootObject()), kRootVarReload) != 0) state->flags |= TB_RELOAD;
  RECT area{};
  GetClientRect(frame, &area);
  // Must be taken before the client is moved, because KeepChildrenInPlace needs the difference.
  const RECT before = ClientPlace(client);
  const int32_t areaW = area.right, areaH = area.bottom;
  RECT mdi = area;
  // With the toolbar hidden the client gets the whole area. A popup of a floating toolbar is
  // hidden, or made from the saved state if its window does not exist.
  if (TbFlag(form, FORM_FLAG_HIDDEN)) {
    if ((state->flags & TB_FLOATING) != 0) {
      if (state->floating == nullptr || !IsWindow(state->floating)) {
        FloatToolbarFromState(main);
      } else {
        ShowWindow(state->floating, SW_HIDE);
      }
    }
    if (GetParent(form->hwnd) == frame) ShowWindow(form->hwnd, SW_HIDE);
    MoveWindow(client, 0, 0, areaW, areaH, TRUE);
    KeepChildrenInPlace(client, before, ClientPlace(client));
    return;
  }
  const uint32_t position = GetToolbarPosition(main);
  RECT strip{0, 0, 0, 0};
  switch (position) {
    case TOOLBAR_POS_LEFT:
      strip = RECT{0, 0, std::min(main->width, areaW), areaH};
      mdi.left = strip.right;
      break;
    case TOOLBAR_POS_RIGHT: {
      // The form's width is preferred, with the main toolbar's as the fallback, and neither
      // exceeds the area. A form 60 wide in an area of 800 gives a strip from 740 to 800 and a
      // client ending at 740.
      const int32_t w = std::min(form->width > 0 ? form->width : main->width, areaW);
      strip = RECT{areaW - w, 0, areaW, areaH};
      mdi.right = strip.left;
      break;
    }
    case TOOLBAR_POS_BOTTOM: {
      const int32_t h = std::min(form->height > 0 ? form->height : main->height, areaH);
      strip = RECT{0, areaH - h, areaW, areaH};
      mdi.bottom = strip.top;
      break;
    }
    case TOOLBAR_POS_FLOATING:
      break;
    // Covers the top and the host position.
    default:
      strip = RECT{0, 0, areaW, std::min(main->height, areaH)};
      mdi.top = strip.bottom;
      break;
  }
  if (position == TOOLBAR_POS_FLOATING) {
    // The frame toolbar form is the popup's object: the popup is sized to
    // the toolbar and its window sits right of the caption strip.
    ResizeFloatingPopup(main);
  } else {
    MoveWindow(form->hwnd, strip.left, strip.top, strip.right - strip.left, strip.bottom - strip.top, TRUE);
    ShowWindow(form->hwnd, SW_SHOWNA);
    if (main->hwnd != nullptr && main->hwnd != form->hwnd)
      MoveWindow(main->hwnd, 0, 0, strip.right - strip.left, strip.bottom - strip.top, TRUE);
  }
  // A strip as large as the area leaves the client a size of 0, never a negative one.
  MoveWindow(client, mdi.left, mdi.top, std::max<int32_t>(0, mdi.right - mdi.left),
             std::max<int32_t>(0, mdi.bottom - mdi.top), TRUE);
  KeepChildrenInPlace(client, before, ClientPlace(client));
  HWND focus = GetFocus();
  if (focus != nullptr && main->hwnd != nullptr && (focus == main->hwnd || IsChild(main->hwnd, focus))) SetFocus(client);
}

// Places a toolbar that belongs to a form of its own; those in the frame's form are left to
// LayoutFrameToolbar. A floating one has its popup made or resized instead.
void LayoutToolbarWindow(FormObject* toolbar) {
  if (!IsToolbar(toolbar) || InFrameToolbarForm(toolbar) || toolbar->hwnd == nullptr) return;
  const uint32_t position = GetToolbarPosition(toolbar);
  if (position == TOOLBAR_POS_FLOATING) {
    ToolbarState* state = ToolbarStateOf(toolbar);
    if (state != nullptr && (state->floating == nullptr || !IsWindow(state->floating))) {
      FloatToolbarFromState(toolbar);
    } else {
      ResizeFloatingPopup(toolbar);
    }
    return;
  }
  FormObject* form = QelformGetTopLevel(toolbar);
  if (form == nullptr || form->hwnd == nullptr || Minimised(form->hwnd)) return;
  RECT room{};
  GetClientRect(form->hwnd, &room);
  // A toolbar inside a status area is placed in that area.
  uint32_t size = 0;
  if (const void* status = QelformGetAttr(toolbar->parent, FORM_ATTR_STORE_STATUS, &size); status != nullptr && size >= 16) {
    // The attribute is read as four 32-bit numbers, left, top, right and bottom, which is why at
    // least 16 bytes are required. An empty rectangle is ignored and the form's client area stays
    // in use.
    const RECT area{static_cast<int32_t>(FormBlockGet32(status, 0)), static_cast<int32_t>(FormBlockGet32(status, 4)),
                    static_cast<int32_t>(FormBlockGet32(status, 8)), static_cast<int32_t>(FormBlockGet32(status, 12))};
    if (area.right > area.left && area.bottom > area.top) room = area;
  }
  // The margins of an enclosing group narrow the room on each side; negative margins count as 0.
  if (FormObject* parent = toolbar->parent; parent != nullptr && parent->kind == FORM_KIND_GROUP)
    InflateRect(&room, -std::max(0, parent->marginX), -std::max(0, parent->marginY));
  const int32_t w = room.right - room.left, h = room.bottom - room.top;
  switch (position) {
    case TOOLBAR_POS_LEFT:
      MoveWindow(toolbar->hwnd, room.left, room.top, toolbar->width, h, TRUE);
      break;
    case TOOLBAR_POS_RIGHT: {
      // A toolbar wider than the room is cut to it, so its left edge does not pass the room's left
      // edge.
      const int32_t tw = std::min(toolbar->width, w);
      MoveWindow(toolbar->hwnd, room.right - tw, room.top, tw, h, TRUE);
      break;
    }
    case TOOLBAR_POS_BOTTOM: {
      const int32_t th = std::min(toolbar->height, h);
      MoveWindow(toolbar->hwnd, room.left, room.bottom - th, w, th, TRUE);
      break;
    }
    default:
      MoveWindow(toolbar->hwnd, room.left, room.top, w, toolbar->height, TRUE);
      break;
  }
}

void ToolbarSetQuiet(bool quiet) { g_wait.quiet = quiet; }

// The start of a wait posts the wait event at once, while its end only starts a timer. A wait that
// begins within 250 ms of the last one's end cancels that timer, so the toolbar does not flicker
// between ready and waiting.
void FrameToolbarShowTimer(bool on) {
  if (g_wait.quiet) return;
  if (on) {
    FormObject* toolbar = VisibleMainToolbar();
    if (toolbar == nullptr) return;
    if (g_wait.timer != 0) KillTimer(nullptr, g_wait.timer);
    g_wait.timer = 0;
    if (!g_wait.renewed) {
      g_wait.renewed = true;
      PostMainToolbarEvent(toolbar, EVENT_MAIN_TOOLBAR_WAIT);
    }
    return;
  }
  // The old timer is stopped before its id is overwritten, and the delay runs anew from the latest
  // end of a wait.
  if (g_wait.timer != 0) KillTimer(nullptr, g_wait.timer);
  g_wait.timer = SetTimer(nullptr, 0, kReadyDelayMs, ReadyTimer);
}

void ToolbarWaitChanged(bool waiting) { FrameToolbarShowTimer(waiting); }

void ForgetWaitIndication() {
  // The timer must be killed while its id is still known, as the next line clears it.
  if (g_wait.timer != 0) KillTimer(nullptr, g_wait.timer);
  g_wait = WaitIndication{};
}

}  // namespace display
