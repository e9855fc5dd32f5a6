// The floating toolbar popup's window procedure: its caption strip, moving
// the popup by the strip and resizing it by its edges, each shown by an
// outline on the screen until the button is released.
#include <algorithm>
#include <cstdlib>

#include "qel/bus.h"
#include "qel/global_env.h"
#include "qelform.h"
#include "qelviewutil_windows.h"
#include "toolbar_internal.h"

namespace display {

namespace {

// Runs the floating popup's mouse gestures and paints its caption strip. A button press calls
// Begin, which captures the mouse and draws an outline; each mouse move goes through Follow, and
// the release through End, which applies the result to the window and the toolbar. All of them
// share the single g_drag record, so one popup can be dragged at a time. DrawScreenOutline calls
// come in pairs: drawing the same rectangle again removes it, so the outline must not change
// between the two.
enum class Gesture { None, Move, Resize };

// One gesture from press to release. The gesture field alone says whether a drag is active; the
// other fields keep their values while End applies the result.
struct PopupDrag {
  Gesture gesture = Gesture::None;
  HWND popup = nullptr;
  LRESULT edge = HTNOWHERE;
  // start stays fixed and tells a click from a drag; last follows the mouse and gives each move
  // step its distance.
  POINT start{}, last{};
  RECT outline{};
  ToolbarSize size{};  // the toolbar's measured size for the outline
};
PopupDrag g_drag;

int32_t Caption() { return GetSystemMetrics(SM_CYCAPTION); }

// Goes from the popup to its first child window, to that window's form object, to the first
// toolbar in it. A missing link gives null, which callers must expect.
FormObject* ToolbarOfPopup(HWND popup) {
  HWND child = GetWindow(popup, GW_CHILD);
  FormObject* object = child != nullptr ? QelformFromWindow(child) : nullptr;
  return object != nullptr ? QelformNextOfKind(object, nullptr, FORM_KIND_TOOLBAR) : nullptr;
}

// The frame the popup adds around its client area.
RECT FrameOf() {
  // Starting from an empty rectangle leaves just the borders: with 4-pixel borders the result is
  // -4, -4, 4, 4, so right - left is the 8 pixels added to the width.
  RECT r{0, 0, 0, 0};
  AdjustWindowRect(&r, WS_POPUP | WS_BORDER | WS_SYSMENU | WS_THICKFRAME, FALSE);
  return r;
}

// True when too little of the popup would stay on screen to grab it. With a caption size of 20 on
// a 1920 x 1080 screen, a left of 1901, a top of 1061 or a bottom of 19 is refused, and so is any
// negative left.
bool OutOfReach(const RECT& r) {
  const int32_t right = GetSystemMetrics(SM_CXSCREEN), bottom = GetSystemMetrics(SM_CYSCREEN);
  return r.bottom < Caption() || r.left < 0 || r.top > bottom - Caption() || r.left > right - Caption();
}

// The width is raised to at least 1, because a mouse dragged past the opposite edge yields a
// negative one.
ToolbarSize Measure(FormObject* toolbar, int32_t width) {
  return MeasureToolbar(toolbar, TOOLBAR_POS_FLOATING, std::max(1, width), false);
}

// The toolbar width whose floating measure comes nearest the wanted
// height, item by item: narrower from the end of the first row while the
// height stays within it, or wider by the second row's items while it
// stays at least it. 0 when no width meets the rule.
int32_t WidthForHeight(FormObject* toolbar, int32_t wanted) {
  const int32_t width = toolbar->width;
  const ToolbarSize now = Measure(toolbar, width);
  int32_t best = 0;
  if (wanted > now.height) {
    const std::vector<int32_t> steps = FloatingRowSteps(toolbar, width, 0);
    int32_t w = width;
    // Takes items off from the end of the row. With width 100 and steps 30, 30, 40 it tries 60,
    // then 30, and stops at 0; best keeps the last width that still fitted.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      w -= *it;
      if (w <= 0 || Measure(toolbar, w).height > wanted) break;
      best = w;
    }
  } else if (wanted < now.height) {
    const std::vector<int32_t> steps = FloatingRowSteps(toolbar, width, 1);
    int32_t w = width;
    for (int32_t step : steps) {
      w += step;
      // Growing wider can only be kept while the toolbar is still at least as high as wanted, so
      // the first width that falls below ends the search.
      if (Measure(toolbar, w).height < wanted) break;
      best = w;
    }
  }
  return best;
}

// The outline of a resize for the mouse at p.
void ResizeOutline(FormObject* toolbar, POINT p) {
  RECT popup{};
  // The window itself does not change until release, so its rectangle gives a fixed opposite edge
  // to measure from.
  GetWindowRect(g_drag.popup, &popup);
  const RECT frame = FrameOf();
  const int32_t frameW = frame.right - frame.left, frameH = frame.bottom - frame.top;
  ToolbarSize size{toolbar->width, toolbar->height};
  switch (g_drag.edge) {
    case HTLEFT:
      // Takes the frame and the caption strip off the distance to the mouse. With a right edge at
      // 500, mouse at 300, frame 8 and strip 20, the toolbar gets 172.
      size = Measure(toolbar, popup.right - p.x - frameW - Caption());
      break;
    case HTRIGHT:
      size = Measure(toolbar, p.x - popup.left - frameW - Caption());
      break;
    case HTTOP:
    case HTBOTTOM: {
      const int32_t wanted = (g_drag.edge == HTTOP ? popup.bottom - p.y : p.y - popup.top) - frameH;
      // A result of 0 keeps the toolbar's present size, so the outline returns to it.
      if (const int32_t w = WidthForHeight(toolbar, wanted); w > 0) size = Measure(toolbar, w);
      break;
    }
    default:
      break;
  }
  // An unusable measure leaves the previous outline and size in place.
  if (size.width <= 0 || size.height <= 0) return;
  g_drag.size = size;
  const int32_t w = size.width + Caption() + frameW, h = size.height + frameH;
  // Dragging the left or top edge holds the bottom right corner still; the other edges hold the
  // top left corner.
  if (g_drag.edge == HTLEFT || g_drag.edge == HTTOP) {
    g_drag.outline = RECT{popup.right - w, popup.bottom - h, popup.right, popup.bottom};
  } else {
    g_drag.outline = RECT{popup.left, popup.top, popup.left + w, popup.top + h};
  }
}

void StoreIfMain(FormObject* toolbar) {
  if (InFrameToolbarForm(toolbar)) SaveToolbarIfChanged(toolbar);
}

// Applies the size last measured by ResizeOutline. Movement of at most one pixel on both axes
// counts as a click and changes nothing.
void EndResize(FormObject* toolbar, POINT p) {
  if (toolbar == nullptr || (std::abs(p.x - g_drag.start.x) <= 1 && std::abs(p.y - g_drag.start.y) <= 1)) return;
  ToolbarSize size = g_drag.size;
  FormObject* popupObject = toolbar->parent;
  // A size that leaves nothing between the margins becomes a small square. The 0 x 0 of a drag
  // that never got a measure ends here too.
  if (size.width <= 2 * std::max(0, toolbar->marginX) || size.height <= 2 * std::max(0, toolbar->marginY))
    size = {Caption(), Caption()};
  if (popupObject != nullptr) {
    popupObject->requestWidth = size.width;
    popupObject->requestHeight = size.height;
  }
  RECT popup{};
  GetWindowRect(g_drag.popup, &popup);
  const RECT frame = FrameOf();
  const int32_t w = size.width + Caption() + (frame.right - frame.left), h = size.height + (frame.bottom - frame.top);
  RECT place{};
  if (g_drag.edge == HTLEFT || g_drag.edge == HTTOP) {
    const int32_t screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // Holds the corner at least one caption size inside the right and bottom screen edges. Only
    // left and top of place are used.
    place = RECT{std::min<int32_t>(popup.right - w, screenW - Caption()), std::min<int32_t>(popup.bottom - h, screenH - Caption()), 0, 0};
  } else {
    place = RECT{std::max<int32_t>(0, popup.left), popup.top, 0, 0};
    // Keeps one caption size of the popup visible below the screen top: with h = 60, a caption of
    // 20 and top = -50, the bottom would be 10, so top becomes -40.
    if (place.top + h < Caption()) place.top = Caption() - h;
  }
  MoveWindow(g_drag.popup, place.left, place.top, w, h, TRUE);
  // The new size goes into the toolbar before the layout calls below.
  toolbar->width = size.width;
  toolbar->height = size.height;
  if (popupObject != nullptr) QelformSetFlag(popupObject, FORM_FLAG_RELAYOUT);
  QelformSetFlag(toolbar, FORM_FLAG_CHANGED);
  MarkToolbarChanged(toolbar);
  LayoutFloatingToolbar(toolbar);
  UpdateObject(popupObject);
  StoreIfMain(toolbar);
}

void EndMove(FormObject* toolbar, POINT p) {
  if (toolbar == nullptr || (std::abs(p.x - g_drag.start.x) <= 1 && std::abs(p.y - g_drag.start.y) <= 1)) return;
  // A move that would put the popup out of reach is dropped, and the popup stays where it was.
  if (OutOfReach(g_drag.outline)) return;
  SetWindowPos(g_drag.popup, nullptr, g_drag.outline.left, g_drag.outline.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (ToolbarState* s = ToolbarStateOf(toolbar)) {
    RECT r{};
    // The rectangle is read back from the window after the move; FloatToolbarFromState later uses
    // it to reopen the popup in this place.
    GetWindowRect(g_drag.popup, &r);
    s->floatLeft = r.left;
    s->floatTop = r.top;
    s->floatRight = r.right;
    s->floatBottom = r.bottom;
  }
  MarkToolbarChanged(toolbar);
  StoreIfMain(toolbar);
}

void Begin(HWND popup, Gesture gesture, LRESULT edge, POINT screen) {
  g_drag = PopupDrag{};
  g_drag.gesture = gesture;
  g_drag.popup = popup;
  g_drag.edge = edge;
  g_drag.start = g_drag.last = screen;
  GetWindowRect(popup, &g_drag.outline);
  // Capture keeps the mouse messages coming to the popup when the pointer leaves it.
  SetCapture(popup);
  DrawScreenOutline(g_drag.outline);
}

void Follow(POINT screen) {
  if (g_drag.gesture == Gesture::None) return;
  DrawScreenOutline(g_drag.outline);
  if (g_drag.gesture == Gesture::Move) {
    // Moves by the distance since the last message, so the grabbed point stays under the pointer.
    OffsetRect(&g_drag.outline, screen.x - g_drag.last.x, screen.y - g_drag.last.y);
  } else if (FormObject* toolbar = ToolbarOfPopup(g_drag.popup)) {
    ResizeOutline(toolbar, screen);
  }
  g_drag.last = screen;
  DrawScreenOutline(g_drag.outline);
}

void End(POINT screen) {
  if (g_drag.gesture == Gesture::None) return;
  DrawScreenOutline(g_drag.outline);
  const Gesture gesture = g_drag.gesture;
  // Cleared before the capture is released and windows are moved, so messages arriving meanwhile
  // find no active drag and draw no outline.
  g_drag.gesture = Gesture::None;
  ReleaseCapture();
  FormObject* toolbar = ToolbarOfPopup(g_drag.popup);
  if (gesture == Gesture::Move) {
    EndMove(toolbar, screen);
  } else {
    EndResize(toolbar, screen);
  }
  if (D().mdiClient != nullptr) SetFocus(D().mdiClient);
}

POINT Screen(HWND hwnd, LPARAM lParam) {
  // The signed casts matter left of or above the window: 0xFFF6 has to read as -10, not 65526.
  POINT p{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  ClientToScreen(hwnd, &p);
  return p;
}

void PaintStrip(HWND hwnd) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  RECT strip{0, 0, Caption(), client.bottom};
  HWND focus = GetFocus();
  // The strip takes the active colour when the focus is on the popup or on a window inside it.
  const bool active = focus != nullptr && (focus == hwnd || IsChild(hwnd, focus));
  FillRect(dc, &strip, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  EndPaint(hwnd, &ps);
}

void InvalidateStrip(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  RECT strip{0, 0, Caption(), client.bottom};
  InvalidateRect(hwnd, &strip, FALSE);
}

}  // namespace

LRESULT CALLBACK FloatingToolbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ACTIVATE: {
      InvalidateStrip(hwnd);
      FormObject* toolbar = ToolbarOfPopup(hwnd);
      if (LOWORD(wParam) != WA_INACTIVE && toolbar != nullptr && !InFrameToolbarForm(toolbar)) {
        ToolbarState* s = ToolbarStateOf(toolbar);
        // The home form can be gone by now, so the stored pointer is checked before it is
        // followed.
        FormObject* home = s != nullptr ? QelformCheck(QelWordOf(s->home)) : nullptr;
        FormObject* form = home != nullptr ? QelformGetTopLevel(home) : nullptr;
        if (form != nullptr && form->hwnd != nullptr) BringWindowToTop(form->hwnd);
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    case WM_PAINT:
      PaintStrip(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_NCHITTEST: {
      const LRESULT hit = DefWindowProc(hwnd, msg, wParam, lParam);
      if (hit != HTTOPLEFT && hit != HTTOPRIGHT && hit != HTBOTTOMLEFT && hit != HTBOTTOMRIGHT) return hit;
      // Corners size like edges: only one side changes at a time.
      RECT client{};
      GetClientRect(hwnd, &client);
      // The hit-test point is in screen coordinates, so the client rectangle is converted to
      // match.
      MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
      const POINT p{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
      if (p.x < client.left) return HTLEFT;
      if (p.x >= client.right) return HTRIGHT;
      if (p.y >= client.top) return HTBOTTOM;
      return HTTOP;
    }
    case WM_NCLBUTTONDOWN:
      // Edge presses are kept from DefWindowProc, which would start the system's own sizing loop.
      if (wParam == HTLEFT || wParam == HTRIGHT || wParam == HTTOP || wParam == HTBOTTOM) {
        Begin(hwnd, Gesture::Resize, static_cast<LRESULT>(wParam),
              POINT{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))});
        return 0;
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_NCLBUTTONUP:
      // Non-client messages already carry screen coordinates, unlike the client messages below,
      // which go through Screen.
      End(POINT{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))});
      return 0;
    case WM_SYSCOMMAND:
      if (D().frame != nullptr) PostMessage(D().frame, msg, wParam, lParam);
      return 0;
    case WM_LBUTTONDOWN:
      if (g_drag.gesture == Gesture::None) Begin(hwnd, Gesture::Move, HTCAPTION, Screen(hwnd, lParam));
      return 0;
    case WM_MOUSEMOVE:
      Follow(Screen(hwnd, lParam));
      return 0;
    case WM_LBUTTONUP:
      End(Screen(hwnd, lParam));
      return 0;
    case WM_RBUTTONDOWN: {
      HWND child = GetWindow(hwnd, GW_CHILD);
      QelformFireEvent(child != nullptr ? QelformFromWindow(child) : nullptr, hwnd, EVENT_WINDOW_RIGHT_CLICK,
                       FORM_SLOT_FLOATING_TOOLBAR, 0);
      return 0;
    }
    case WM_PALETTECHANGED:
      InvalidateRect(hwnd, nullptr, FALSE);
      return QelviewutilHandleMessage(hwnd, msg, wParam, lParam);
    case WM_DESTROY:
      if (g_drag.popup == hwnd && g_drag.gesture != Gesture::None) {
        // Takes the outline off the screen and forgets the window, which would otherwise be used
        // after its destruction.
        DrawScreenOutline(g_drag.outline);
        g_drag = PopupDrag{};
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace display
