// The toolbar window: its window procedure, painting through a memory
// bitmap, and moving the windows of its items to their places after a
// layout.
#include <algorithm>
#include <cstring>

#include "qel/bus.h"
#include "qel/global_env.h"
#include "qelform.h"
#include "qelform_render.h"
#include "qelform_toolbar.h"
#include "qelformmake.h"
#include "qelviewutil.h"
#include "qelviewutil_windows.h"
#include "toolbar_internal.h"

namespace display {

namespace {

constexpr uint32_t kFlagAcceptsDrops = 57;
constexpr uint32_t kFlagTypeAhead = 53;

POINT ScreenPoint(HWND hwnd, LPARAM lParam) {
  POINT p{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  ClientToScreen(hwnd, &p);
  return p;
}

// The child window under a client point; an invisible child found there
// goes to the bottom of the z-order and the search is made again.
HWND ChildUnder(HWND hwnd, POINT client) {
  for (int guard = 0; guard < 256; ++guard) {
    HWND child = ChildWindowFromPoint(hwnd, client);
    if (child == nullptr || child == hwnd || IsWindowVisible(child)) return child == hwnd ? nullptr : child;
    SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  return nullptr;
}

FormObject* DisabledChildUnder(HWND hwnd, LPARAM lParam) {
  POINT p{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  HWND child = ChildUnder(hwnd, p);
  if (child == nullptr || IsWindowEnabled(child)) return nullptr;
  return QelformFromWindow(child);
}

void FocusBackToClient(HWND hwnd, FormObject* toolbar) {
  HWND focus = GetFocus();
  if (toolbar == nullptr || !InFrameToolbarForm(toolbar) || D().mdiClient == nullptr) return;
  if (focus == hwnd || (focus != nullptr && IsChild(hwnd, focus))) SetFocus(D().mdiClient);
}

void Paint(HWND hwnd, FormObject* toolbar) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  GlobalEnv* env = D().env;
  if (env != nullptr && env->colorBits == 8 && env->hPalette != nullptr) {
    SelectPalette(mem, env->hPalette, TRUE);
    RealizePalette(mem);
  }
  QelformmakePaintBackground(mem, hwnd, toolbar, &client);
  // A background picture is tiled over the client area.
  if (TbFlag(toolbar, FORM_FLAG_BACKGROUND_PICTURE47) || TbFlag(toolbar, FORM_FLAG_BACKGROUND_PICTURE51)) {
    if (QelArt* art = QelviewutilLoadArt(QelformGetAttrLong(toolbar, FORM_ATTR_PICTURE, 0))) {
      for (int32_t y = 0; y < client.bottom && art->height > 0; y += art->height)
        for (int32_t x = 0; x < client.right && art->width > 0; x += art->width)
          DibDraw(mem, x, y, art->width, art->height, art->image, 0, 0, art->width, art->height, SRCCOPY,
                  DIB_RGB_COLORS);
      QelviewutilFreeArt(art);
    }
  }
  // Row boundaries of a side-by-side toolbar with two line colours.
  const auto* colors = static_cast<const uint8_t*>(QelformGetAttr(toolbar, FORM_ATTR_COLORS, nullptr));
  const uint32_t first = colors != nullptr ? FormBlockGet32(colors, FORM_COLOR_42) : 0;
  const uint32_t second = colors != nullptr ? FormBlockGet32(colors, FORM_COLOR_46) : 0;
  if (colors != nullptr && first != second && !IsVertical(GetToolbarPosition(toolbar))) {
    int32_t inRow = 0;
    const int32_t gap = std::max(0, toolbar->marginY);
    for (FormObject* c = toolbar->firstChild; c != nullptr; c = c->nextSibling) {
      if (TbFlag(c, FORM_FLAG_HIDDEN) || TbFlag(c, FORM_FLAG_NOT_RENDERED) || ItemStateIf(c) == nullptr) continue;
      if ((ItemFlags(c) & TBI_WRAPS) != 0 && inRow > 1) {
        const int32_t rowTop = IsControlItem(c) ? c->y - std::max(0, c->marginY) - 3 : c->y;
        const int32_t y = rowTop - gap / 2;
        for (int line = 0; line < 2; ++line) {
          const uint32_t color = line == 0 ? (first != 0 ? first : 0xFFFFFF) : second;
          HPEN pen = CreatePen(PS_SOLID, 1, QelviewutilPaletteColor(color));
          HGDIOBJ old = SelectObject(mem, pen);
          MoveToEx(mem, 0, y + line, nullptr);
          LineTo(mem, client.right, y + line);
          SelectObject(mem, old);
          DeleteObject(pen);
        }
      }
      inRow = (ItemFlags(c) & TBI_WRAPS) != 0 ? 1 : inRow + 1;
    }
  }
  // The items without a window of their own (framed groups) are painted
  // by the store into the bitmap.
  QelformmakePaintObject(mem, toolbar);
  BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
  SelectObject(mem, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
  for (FormObject* c = toolbar->firstChild; c != nullptr; c = c->nextSibling) QelformPaintAfter(dc, c);
  EndPaint(hwnd, &ps);
}

void Destroyed(HWND hwnd, FormObject* toolbar) {
  CancelToolbarDrags();
  if (toolbar == nullptr) return;
  if (FormObject* group = FlexibleGroupOf(toolbar); group != nullptr && group->lastChild != nullptr)
    QelformClearFlag(group->lastChild, FORM_FLAG_FIXED_SIZE);
  if (ToolbarState* s = RecordOfToolbarIf(toolbar)) {
    if ((s->flags & TB_FLOATING) != 0) {
      if (FormObject* home = QelformCheck(QelWordOf(s->home))) {
        if (FormObject* form = QelformGetTopLevel(home)) {
          QelformDeleteAttr(form, ATTR_FLOATING_TOOLBAR);
          QelformClearFlag(form, TB_FLAG_OWNS_FLOATING);
        }
      }
    }
    s->home = nullptr;
  }
  if (toolbar->hwnd == hwnd) QelformSetWindowLong(hwnd, 0, 0);
}

}  // namespace

ToolbarState* RecordOfToolbarIf(FormObject* toolbar) {
  uint32_t size = 0;
  void* block = QelformGetAttr(toolbar, ATTR_TOOLBAR_STATE, &size);
  return block != nullptr && size == sizeof(ToolbarState) ? static_cast<ToolbarState*>(block) : nullptr;
}

namespace {

// What a toolbar's windows need after a layout: hidden, or placed and shown.
struct WindowStep {
  HWND hwnd;
  bool hide;
  RECT place;
};

// A parent window of item windows, asked once per plan: where its client
// area starts on the screen and whether it is shown with its parents.
struct ParentWindow {
  HWND hwnd;
  POINT origin;
  bool visible;
};

// The steps, worked out over the walk a layout read (in a LayoutMemoScope)
// without changing any window. A window already shown where it belongs
// gets none; a window of a hidden object that is not marked visible gets
// none either (hiding it would do nothing).
std::vector<WindowStep> PlanToolbarWindows(FormObject* toolbar) {
  std::vector<WindowStep> steps;
  std::vector<ParentWindow> parents;
  auto parentOf = [&](HWND hwnd) -> const ParentWindow& {
    for (const ParentWindow& p : parents)
      if (p.hwnd == hwnd) return p;
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    parents.push_back(ParentWindow{hwnd, origin, IsWindowVisible(hwnd) != 0});
    return parents.back();
  };
  ForEachBelow(toolbar, [&](const MemoEntry& e) {
    FormObject* o = e.object;
    if (o->hwnd == nullptr || o->hwnd == toolbar->hwnd) return;
    bool hidden = e.Flag(FORM_FLAG_NOT_RENDERED);
    for (FormObject* a = o; a != nullptr && a != toolbar && !hidden; a = a->parent) hidden = TbFlag(a, FORM_FLAG_HIDDEN);
    const LONG style = GetWindowLong(o->hwnd, GWL_STYLE);
    if (hidden) {
      if ((style & WS_VISIBLE) != 0) steps.push_back(WindowStep{o->hwnd, true, {}});
      return;
    }
    RECT now{};
    if (!GetWindowRect(o->hwnd, &now)) return;
    HWND parent = GetParent(o->hwnd);
    const RECT wanted{o->x, o->y, o->x + o->width, o->y + o->height};
    bool inPlace = false;
    if ((style & WS_CHILD) != 0 && parent != nullptr) {
      // A child is shown when it and its parent are; its place is its
      // screen rectangle less its parent's client origin.
      const ParentWindow& p = parentOf(parent);
      OffsetRect(&now, -p.origin.x, -p.origin.y);
      inPlace = EqualRect(&now, &wanted) && (style & WS_VISIBLE) != 0 && p.visible;
    } else {
      MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&now), 2);
      inPlace = EqualRect(&now, &wanted) && IsWindowVisible(o->hwnd);
    }
    if (!inPlace) steps.push_back(WindowStep{o->hwnd, false, wanted});
  });
  return steps;
}

// Hides and moves the windows in the order planned; the moves go in one
// batch, one position each.
void ApplyToolbarWindows(FormObject* toolbar, const std::vector<WindowStep>& steps) {
  constexpr UINT kPlace = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
  HDWP batch = BeginDeferWindowPos(16);
  for (const WindowStep& step : steps) {
    if (step.hide) {
      ShowWindow(step.hwnd, SW_HIDE);
      continue;
    }
    const RECT& r = step.place;
    if (batch != nullptr)
      batch = DeferWindowPos(batch, step.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, kPlace);
    if (batch == nullptr) SetWindowPos(step.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, kPlace);
  }
  if (batch != nullptr) EndDeferWindowPos(batch);
  if (toolbar->hwnd != nullptr) InvalidateRect(toolbar->hwnd, nullptr, TRUE);
}

}  // namespace

// The windows are hidden and moved after the plan is made (their messages
// may run any code, so no memo lives while they go).
void SyncToolbarWindows(FormObject* toolbar) {
  if (!IsToolbar(toolbar)) return;
  std::vector<WindowStep> steps;
  {
    const LayoutMemoScope memo;
    steps = PlanToolbarWindows(toolbar);
  }
  ApplyToolbarWindows(toolbar, steps);
}

void RelayoutDockedToolbar(FormObject* toolbar) {
  FormObject* parent = toolbar != nullptr ? toolbar->parent : nullptr;
  if (!IsToolbar(toolbar) || parent == nullptr) return;
  // The parent's working sums are the tree layout's; they are kept.
  const int32_t sums[4] = {parent->stretchWidth, parent->stretchHeight, parent->fixedWidth, parent->fixedHeight};
  const uint32_t stretchV = QelformTestFlag(parent, FORM_FLAG_STRETCH_V), stretchH = QelformTestFlag(parent, FORM_FLAG_STRETCH_H);
  std::vector<WindowStep> steps;
  {
    // One memo over measuring, placing and planning the windows: the
    // toolbar's walk is read once.
    const LayoutMemoScope memo;
    MeasureToolbarInParent(parent);
    parent->stretchWidth = sums[0];
    parent->stretchHeight = sums[1];
    parent->fixedWidth = sums[2];
    parent->fixedHeight = sums[3];
    stretchV ? QelformSetFlag(parent, FORM_FLAG_STRETCH_V) : QelformClearFlag(parent, FORM_FLAG_STRETCH_V);
    stretchH ? QelformSetFlag(parent, FORM_FLAG_STRETCH_H) : QelformClearFlag(parent, FORM_FLAG_STRETCH_H);
    PlaceToolbarItems(toolbar);
    steps = PlanToolbarWindows(toolbar);
  }
  ApplyToolbarWindows(toolbar, steps);
  if (InFrameToolbarForm(toolbar)) {
    LayoutFrameToolbar();
  } else {
    LayoutToolbarWindow(toolbar);
  }
}

void LayoutFloatingToolbar(FormObject* toolbar) {
  ToolbarState* s = ToolbarStateOf(toolbar);
  if (s == nullptr || s->floating == nullptr || !IsWindow(s->floating)) return;
  RECT client{};
  GetClientRect(s->floating, &client);
  const int32_t width = std::max<int32_t>(toolbar->width, client.right - GetSystemMetrics(SM_CYCAPTION));
  const ToolbarSize size = MeasureToolbar(toolbar, TOOLBAR_POS_FLOATING, width, true);
  if (size.width > 0 && size.height > 0) {
    toolbar->width = toolbar->allotWidth = toolbar->naturalWidth = size.width;
    toolbar->height = toolbar->allotHeight = toolbar->naturalHeight = size.height;
  }
  PlaceToolbarItems(toolbar);
  SyncToolbarWindows(toolbar);
  ResizeFloatingPopup(toolbar);
}

LRESULT CALLBACK ToolbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  FormObject* object = QelformFromWindow(hwnd);
  FormObject* toolbar = FindToolbarOf(object);
  State& d = D();
  if (msg == WM_DESTROY) {
    Destroyed(hwnd, toolbar);
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  if (toolbar == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  if (d.msgWindowDrop != 0 && msg == d.msgWindowDrop) {
    POINT cursor{};
    GetCursorPos(&cursor);
    for (FormObject* c = toolbar->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->hwnd == nullptr || !TbFlag(c, kFlagAcceptsDrops)) continue;
      RECT r{};
      GetWindowRect(c->hwnd, &r);
      InflateRect(&r, std::max(0, toolbar->marginX), std::max(0, toolbar->marginY));
      if (PtInRect(&r, cursor)) return 0;
    }
    return DropPlace(toolbar, ObjectUnderPoint(toolbar, cursor), reinterpret_cast<const WindowDropRecord*>(lParam),
                     wParam == 2);
  }
  switch (msg) {
    case WM_SIZE:
      LayoutToolbarWindow(toolbar);
      return 0;
    case WM_PAINT:
      Paint(hwnd, toolbar);
      return 0;
    case WM_ERASEBKGND:
    case WM_CTLCOLORBTN:
      return 0;
    case WM_PALETTECHANGED:
      InvalidateRect(hwnd, nullptr, FALSE);
      QelviewutilHandleMessage(hwnd, msg, wParam, lParam);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_SYSCOLORCHANGE:
    case WM_ACTIVATEAPP:
    case WM_QUERYNEWPALETTE:
      QelviewutilHandleMessage(hwnd, msg, wParam, lParam);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_DRAWITEM:
      return QelformmakeHandleNotify(hwnd, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_CHARTOITEM: {
      FormObject* list = QelformFromWindow(reinterpret_cast<HWND>(lParam));
      if (list != nullptr && TbFlag(list, kFlagTypeAhead)) return 0;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    case WM_COMMAND:
      ToolbarItemCommand(hwnd, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      // The default handling sets the system text colour: it runs first
      // (for its brush), so that the control's own colour is what stays.
      const LRESULT brush = DefWindowProc(hwnd, msg, wParam, lParam);
      QelformSetControlColors(reinterpret_cast<HDC>(wParam), QelformFromWindow(reinterpret_cast<HWND>(lParam)));
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return brush;
    }
    case WM_MOUSEMOVE:
      if (ItemDragActive(hwnd)) {
        ItemDragMove(ScreenPoint(hwnd, lParam));
      } else if (ToolbarDragActive(hwnd)) {
        ToolbarDragMove(ScreenPoint(hwnd, lParam));
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      if ((wParam & MK_CONTROL) == 0) {
        ToolbarState* s = ToolbarStateOf(toolbar);
        if (MoveEnabled() && s != nullptr && (s->flags & TB_LOCKED) == 0) ToggleToolbarFloating(toolbar->hwnd);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if ((wParam & MK_CONTROL) != 0) {
        if (FormObject* child = DisabledChildUnder(hwnd, lParam)) StartItemDrag(child);
      } else {
        StartToolbarDrag(hwnd, toolbar, ScreenPoint(hwnd, lParam));
      }
      return 0;
    case WM_LBUTTONUP:
      if (ItemDragActive(hwnd)) {
        ItemDragEnd(ScreenPoint(hwnd, lParam));
      } else if (ToolbarDragActive(hwnd)) {
        ToolbarDragEnd(ScreenPoint(hwnd, lParam));
      }
      if (QelformIsLive(QelWordOf(toolbar))) FocusBackToClient(hwnd, toolbar);
      return 0;
    case WM_RBUTTONDOWN: {
      FormObject* child = DisabledChildUnder(hwnd, lParam);
      if (child == nullptr || ShowRemoveFromToolbarMenu(child) != 0)
        QelformFireEvent(toolbar, hwnd, EVENT_WINDOW_RIGHT_CLICK, FORM_SLOT_TOOLBAR, 0);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace display
