// Dragging on toolbars: a button dragged with Ctrl to another place of its
// toolbar or onto another toolbar, and a whole toolbar dragged to another
// side of its window or off it to float. Both show an outline on the
// screen while the mouse is held.
#include <cstdlib>

#include "qel/global_env.h"
#include "qelform.h"
#include "qelform_toolbar.h"
#include "qelformaid.h"
#include "toolbar_internal.h"

namespace display {

namespace {

// Runs two kinds of mouse drag, each with its state in one global: g_item for a button and g_bar
// for a whole toolbar. A start function checks permissions and captures the mouse, the move
// function shifts the outline, and the end function erases it and carries out the drop. The
// outline is inverted on the screen, so it must be drawn a second time with the same rectangle
// before the state behind it changes. An item drag does not start while either kind is active, and
// a toolbar drag does not start during an item drag.
constexpr UINT_PTR kOutlineTimer = 0x5444;
constexpr UINT kOutlineDelayMs = 250;
constexpr uint16_t kValueGroupStyle = 7;

int32_t Caption() { return GetSystemMetrics(SM_CYCAPTION); }

// More than one pixel on either axis: from (100, 100), the point (101, 101) still counts as a
// click, while (102, 100) is a drag.
bool Moved(POINT a, POINT b) { return std::abs(a.x - b.x) > 1 || std::abs(a.y - b.y) > 1; }

// ---- Item drags ----

struct ItemDrag {
  bool active = false;
  HWND window = nullptr;  // the toolbar window holding the capture
  FormObject* item = nullptr;
  POINT start{}, last{};  // screen
  // The rectangle now inverted on the screen, in screen coordinates.
  RECT outline{};
  // mayLeave allows a drop on another toolbar, mayRearrange one within the item's own. Both are
  // fixed when the drag starts and tested in DropItem.
  bool mayLeave = false;
  bool mayRearrange = false;
};
ItemDrag g_item;

bool InWindow(HWND window, POINT screen) {
  RECT r{};
  return window != nullptr && GetWindowRect(window, &r) && PtInRect(&r, screen);
}

// The form object at a screen point. When the window there has no object of its own, its direct
// parent is tried, but nothing higher.
FormObject* TargetObject(POINT screen) {
  HWND w = WindowFromPoint(screen);
  FormObject* o = QelformFromWindow(w);
  if (o == nullptr && w != nullptr) o = QelformFromWindow(GetParent(w));
  return o;
}

// True when the object or an ancestor below the toolbar is a radio or toggle group. The walk stops
// before the toolbar itself, and a null object gives false.
bool InGroupOfKind(FormObject* o, FormObject* toolbar) {
  for (FormObject* a = o; a != nullptr && a != toolbar; a = a->parent)
    if (a->kind == FORM_KIND_RADIO_GROUP || a->kind == FORM_KIND_TOGGLE_GROUP) return true;
  return false;
}

// The same walk as InGroupOfKind, but it returns the nearest group.
FormObject* ValueGroupOf(FormObject* o, FormObject* toolbar) {
  for (FormObject* a = o; a != nullptr && a != toolbar; a = a->parent)
    if (a->kind == FORM_KIND_RADIO_GROUP || a->kind == FORM_KIND_TOGGLE_GROUP) return a;
  return nullptr;
}

// The list key notice of step 7 and the question of step 10; false when
// the member cancels.
bool StorageChecks(FormObject* source, FormObject* target, FormObject* item) {
  ToolbarState* s = ToolbarStateOf(source);
  ToolbarState* t = ToolbarStateOf(target);
  if (s == nullptr || t == nullptr) return false;
  // The key is computed only when first needed; 0 means there is none.
  if (s->listKey == 0) s->listKey = ComputeToolbarListKey(source);
  // The flag limits this notice to one showing per toolbar.
  if (s->listKey == 0 && (s->flags & TB_NO_KEY_TOLD) == 0) {
    s->flags |= TB_NO_KEY_TOLD;
    ToolbarBox(STR_TB_NOT_STORED, MB_OK | MB_ICONEXCLAMATION);
  }
  // A target without a key is marked as told without a message of its own.
  if (source != target && t->listKey == 0) t->flags |= TB_NO_KEY_TOLD;
  // Asked only when an item other than a place button changes toolbars and at least one of the two
  // has a key. Yes clears both keys and marks both toolbars as told, so the notice above does not
  // follow later.
  if (source != target && (s->listKey != 0 || t->listKey != 0) && !IsPlaceButton(item)) {
    if (ToolbarBox(STR_TB_ASK_NOT_STORED, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return false;
    s->listKey = t->listKey = 0;
    s->flags |= TB_NO_KEY_TOLD;
    t->flags |= TB_NO_KEY_TOLD;
  }
  return true;
}

// Puts the item before the insertion object, or at the end of the target when there is none, then
// lays out each toolbar involved. The caller has already made all checks.
void MoveItem(FormObject* item, FormObject* source, FormObject* target, FormObject* insertion) {
  HandOnBreak(item, nullptr);
  if (insertion != nullptr) {
    QelformMoveTo(item, FORM_MOVE_BEFORE, insertion);
  } else {
    QelformMoveTo(item, FORM_MOVE_LAST_CHILD, target);
  }
  // After the move this is the new parent, which may be a group inside the target.
  if (item->parent != nullptr) QelformSetFlag(item->parent, FORM_FLAG_CHANGED);
  ReleaseButtonPicture(item);
  // The item's window must follow it to the other toolbar, or it would stay a child of the old
  // toolbar's window.
  if (source != target && item->hwnd != nullptr && target->hwnd != nullptr) SetParent(item->hwnd, target->hwnd);
  // The target, and the source when it is another toolbar, are laid out
  // again.
  for (FormObject* t : {target, source != target ? source : nullptr}) {
    // The second entry is null for a move within one toolbar, so that toolbar is laid out only
    // once.
    if (t == nullptr) continue;
    QelformSetFlag(t, FORM_FLAG_RELAYOUT);
    QelformSetFlag(t, FORM_FLAG_CHANGED);
    MarkToolbarChanged(t);
    if (IsToolbarFloating(t)) {
      LayoutFloatingToolbar(t);
    } else {
      RelayoutDockedToolbar(t);
    }
    UpdateObject(t);
  }
  SaveToolbarIfChanged(target);
}

// Decides whether and where the dragged item lands. The refusals come before MoveItem, so a
// rejected drop leaves the item in its place.
void DropItem(POINT screen) {
  FormObject* item = g_item.item;
  FormObject* source = FindToolbarOf(item);
  if (!SignedOn() || !Moved(g_item.start, screen) || source == nullptr) return;
  // Released on itself or directly on the frame window: nothing to move.
  if (InWindow(item->hwnd, screen) || WindowFromPoint(screen) == D().frame) return;
  FormObject* object = TargetObject(screen);
  if (object == nullptr || !MoveEnabled()) return;
  FormObject* target = FindToolbarOf(object);
  // The point must hit the toolbar itself or an object on it that is flagged as editable.
  if (target == nullptr || (object != target && !TbFlag(object, FORM_FLAG_EDITABLE_TOOLBAR))) return;
  ToolbarState* ts = ToolbarStateOf(target);
  if (ts == nullptr || (ts->flags & (TB_LOCKED | TB_NO_REARRANGE)) != 0) return;
  if (target != source ? !g_item.mayLeave : !g_item.mayRearrange) return;
  FormObject* insertion = ObjectUnderPoint(target, screen);
  // Inserting an item before itself would change nothing. The insertion object may be null here,
  // meaning the end of the toolbar.
  if (insertion == item || !MayInsertBefore(target, insertion)) return;
  if (IsPlaceButton(item)) {
    // When the target has a flexible group, a place button may go only before that group or before
    // something inside it. A null insertion object fails this test, so the button cannot be
    // appended at the end.
    if (FormObject* flexible = FlexibleGroupOf(target); flexible != nullptr) {
      bool inside = false;
      for (FormObject* a = insertion; a != nullptr && !inside; a = a->parent) inside = a == flexible;
      if (!inside) return;
    }
  }
  const uint8_t* colors = static_cast<const uint8_t*>(QelformGetAttr(item, FORM_ATTR_COLORS, nullptr));
  // The style in the item's colour block marks a value button. Such a button is accepted only
  // inside a group, while other buttons need a confirmation to go into one.
  const bool valueButton = colors != nullptr && FormBlockGet16(colors, FORM_COLOR_STYLE) == kValueGroupStyle;
  const bool intoGroup = insertion != nullptr && InGroupOfKind(insertion, target);
  if (valueButton && !intoGroup) {
    ToolbarBox(STR_TB_GROUP_ONLY, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!valueButton && intoGroup && ValueGroupOf(insertion, target) != nullptr &&
      ToolbarBox(STR_TB_ASK_GROUP, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
    return;
  // Comes last because it may clear the list keys, which should not happen for a drop refused by
  // the earlier tests.
  if (!StorageChecks(source, target, item)) return;
  MoveItem(item, source, target, insertion);
}

// ---- Toolbar drags ----

struct BarDrag {
  bool active = false;
  // Whether the outline is on the screen now; it stays false until the timer fires.
  bool shown = false;
  HWND window = nullptr;
  FormObject* toolbar = nullptr;
  POINT start{}, last{};
  // The position the toolbar would take if released now; it also selects which of the two outlines
  // is used.
  uint32_t target = 0;
  RECT side{}, column{};  // the outline side by side and one under another
  bool mayFloat = false;
  // The pending timer, or 0 when none is running.
  UINT_PTR timer = 0;
};
BarDrag g_bar;

// Returned by reference so that Snap can move the stored rectangle.
RECT& CurrentOutline() { return IsVertical(g_bar.target) ? g_bar.column : g_bar.side; }

// The outline as drawn: a floating one grows by the caption strip and the
// popup's frame.
RECT DrawnOutline() {
  // Works on a copy, so the stored outline keeps the size without caption and frame.
  RECT r = CurrentOutline();
  if (g_bar.target == TOOLBAR_POS_FLOATING) {
    r.right += Caption();
    AdjustWindowRect(&r, WS_POPUP | WS_BORDER | WS_SYSMENU | WS_THICKFRAME, FALSE);
  }
  return r;
}

// Draws or erases. An erase works only while target and rectangles are as they were at the draw,
// so callers toggle before changing them.
void ToggleOutline() {
  DrawScreenOutline(DrawnOutline());
  g_bar.shown = !g_bar.shown;
}

// The docking area of a toolbar (screen) and the window outside which a
// drag floats.
bool DockingArea(FormObject* toolbar, RECT* area, RECT* window) {
  HWND w = nullptr;
  if (InFrameToolbarForm(toolbar)) {
    w = D().frame;
  } else {
    FormObject* home = toolbar;
    // A floating toolbar is looked up through its home object, so the area is that of the form it
    // came from.
    if (ToolbarState* s = ToolbarStateOf(toolbar); s != nullptr && (s->flags & TB_FLOATING) != 0)
      home = QelformCheck(QelWordOf(s->home));
    FormObject* form = home != nullptr ? QelformGetTopLevel(home) : nullptr;
    w = form != nullptr ? form->hwnd : nullptr;
  }
  if (w == nullptr) return false;
  // The window rectangle includes borders and caption, while the area is the client part converted
  // to screen coordinates.
  GetWindowRect(w, window);
  GetClientRect(w, area);
  MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(area), 2);
  return true;
}

// The position for a mouse point: a docking side when the point is within one toolbar thickness of
// it, otherwise floating. With an area from y 100 to 700 and a bar 30 high, y below 129 gives top
// and y from 670 gives bottom.
uint32_t TargetAt(POINT p) {
  ToolbarState* s = ToolbarStateOf(g_bar.toolbar);
  RECT area{}, window{};
  if (s == nullptr || !DockingArea(g_bar.toolbar, &area, &window) || !PtInRect(&window, p) || !PtInRect(&area, p))
    return TOOLBAR_POS_FLOATING;
  const RECT& o = CurrentOutline();
  const bool sides = g_bar.target == TOOLBAR_POS_LEFT || g_bar.target == TOOLBAR_POS_RIGHT;
  // The thickness is measured across the bar: the width at the left or right, the height
  // otherwise.
  const int32_t t = sides ? o.right - o.left : o.bottom - o.top;
  auto side = [&]() -> uint32_t {
    if (p.x < area.left + t - 1) return TOOLBAR_POS_LEFT;
    if (p.x >= area.right - t) return TOOLBAR_POS_RIGHT;
    return 0;
  };
  auto edge = [&]() -> uint32_t {
    if (p.y < area.top + t - 1) return TOOLBAR_POS_TOP;
    if (p.y >= area.bottom - t) return TOOLBAR_POS_BOTTOM;
    return 0;
  };
  // The axis of the current target is tried first, so in a corner the bar keeps its orientation
  // instead of flipping.
  uint32_t target = sides ? side() : edge();
  if (target == 0) target = sides ? edge() : side();
  if (target == TOOLBAR_POS_LEFT || target == TOOLBAR_POS_RIGHT) {
    // A forbidden side turns into floating; the other axis is not tried again.
    if ((s->flags & TB_NO_DOCK_SIDES) != 0) target = TOOLBAR_POS_FLOATING;
  } else if (target == TOOLBAR_POS_TOP || target == TOOLBAR_POS_BOTTOM) {
    if ((s->flags & TB_NO_DOCK_TOP_BOTTOM) != 0) target = TOOLBAR_POS_FLOATING;
  }
  return target == 0 ? TOOLBAR_POS_FLOATING : target;
}

// Places the outline for a newly chosen target, so g_bar.target must be set first. Docking shifts
// it on one axis only and leaves its place along the edge.
void Snap(POINT p) {
  RECT area{}, window{};
  // The result can be ignored: a docked target comes from TargetAt only after the same call
  // succeeded, and the floating case does not use the area.
  DockingArea(g_bar.toolbar, &area, &window);
  RECT& o = CurrentOutline();
  const int32_t w = o.right - o.left, h = o.bottom - o.top;
  switch (g_bar.target) {
    case TOOLBAR_POS_LEFT:
      OffsetRect(&o, area.left - o.left, 0);
      break;
    case TOOLBAR_POS_TOP:
      OffsetRect(&o, 0, area.top - o.top);
      break;
    case TOOLBAR_POS_RIGHT:
      OffsetRect(&o, area.right - o.right, 0);
      break;
    case TOOLBAR_POS_BOTTOM:
      OffsetRect(&o, 0, area.bottom - o.bottom);
      break;
    default:
      // Centres the outline on the mouse: 200 by 30 at (400, 300) gives left 300, top 285, right
      // 500, bottom 315. Adding the full width and height to the left and top keeps odd sizes
      // exact.
      o = RECT{p.x - w / 2, p.y - h / 2, p.x - w / 2 + w, p.y - h / 2 + h};
      break;
  }
}

void CALLBACK OutlineTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  // A Windows timer repeats until killed, and this one should fire once.
  KillTimer(hwnd, id);
  g_bar.timer = 0;
  if (g_bar.active && !g_bar.shown) ToggleOutline();
}

// True when too little of a floating toolbar would remain on the primary screen. With a caption of
// 20 and a height of 1080, a top beyond 1060 or a bottom above 20 is out of reach.
bool OutOfReach(const RECT& r) {
  const int32_t right = GetSystemMetrics(SM_CXSCREEN), bottom = GetSystemMetrics(SM_CYSCREEN);
  return r.bottom < Caption() || r.left < 0 || r.top > bottom - Caption() || r.left > right - Caption();
}

void EndBarDrag(POINT p) {
  if (g_bar.timer != 0) KillTimer(g_bar.window, g_bar.timer);
  g_bar.timer = 0;
  if (g_bar.shown) ToggleOutline();
  // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED at once
  // and ToolbarDragActive must already answer false.
  g_bar.active = false;
  ReleaseCapture();
  FormObject* toolbar = g_bar.toolbar;
  ToolbarState* s = ToolbarStateOf(toolbar);
  if (s == nullptr || !Moved(g_bar.start, p)) return;
  const uint32_t target = g_bar.target;
  // Includes caption and frame when the target is floating, so the screen tests below apply to the
  // whole popup.
  const RECT outline = DrawnOutline();
  if (target == TOOLBAR_POS_FLOATING && !g_bar.mayFloat) return;
  if (outline.bottom < Caption() || outline.left < 0) return;
  const bool floating = (s->flags & TB_FLOATING) != 0;
  // A docked toolbar released over its own window stays where it is.
  if (!floating && toolbar->hwnd != nullptr) {
    RECT own{};
    GetWindowRect(toolbar->hwnd, &own);
    if (PtInRect(&own, p)) return;
  }
  if (floating && target == TOOLBAR_POS_FLOATING) {
    if (OutOfReach(outline) || s->floating == nullptr) return;
    SetWindowPos(s->floating, nullptr, outline.left, outline.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read back, so the stored position is the one the window really took.
    RECT r{};
    GetWindowRect(s->floating, &r);
    s->floatLeft = r.left;
    s->floatTop = r.top;
    s->floatRight = r.right;
    s->floatBottom = r.bottom;
    MarkToolbarChanged(toolbar);
  } else if (floating) {
    DockToolbar(toolbar, target);
  } else if (target == TOOLBAR_POS_FLOATING) {
    // The bare outline, without the caption and frame that DrawnOutline adds.
    const RECT& body = CurrentOutline();
    FloatToolbarAt(toolbar, body.left, body.top, body.right - body.left, body.bottom - body.top);
  } else {
    SetToolbarPosition(toolbar, target);
    QelformSetFlag(toolbar, FORM_FLAG_RELAYOUT);
    QelformSetFlag(toolbar, FORM_FLAG_CHANGED);
    MarkToolbarChanged(toolbar);
    UpdateObject(toolbar);
    RelayoutDockedToolbar(toolbar);
  }
  // Other toolbars are not saved at this point.
  if (InFrameToolbarForm(toolbar) || toolbar == GetMainToolbar()) SaveToolbarIfChanged(toolbar);
}

}  // namespace

// Finds the object before which a drop is inserted: the first that contains the point or lies to
// its right in the same row. With buttons at x 0 to 20 and 24 to 44, x 22 gives the second.
// Failing that, it is the first object that starts below the point; null means after everything.
FormObject* ObjectUnderPoint(FormObject* toolbar, POINT screen) {
  FormObject* below = nullptr;
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o)) {
    if (IsPartKind(o) || o->hwnd == nullptr || !IsWindowVisible(o->hwnd)) continue;
    // Children of these kinds are skipped, so a drop is never placed before one of their inner
    // parts.
    if (o->parent != nullptr && (o->parent->kind == 2 || o->parent->kind == FORM_KIND_TYPE_AHEAD_LIST)) continue;
    RECT r{};
    GetWindowRect(o->hwnd, &r);
    if (PtInRect(&r, screen) || (r.left > screen.x && screen.y < r.bottom && screen.y >= r.top)) return o;
    // Only remembered, since a later object may still match in the point's own row.
    if (below == nullptr && r.top > screen.y) below = o;
  }
  return below;
}


// Returns 0 when a drag has started and 1 in all other cases. GetKeyState is negative while the
// key is down, so a value of 0 or more means Ctrl is not held.
uint32_t OnToolbarItemMouseActivate(HWND control, UINT, UINT, UINT mouseMessage) {
  FormObject* item = QelformFromWindow(control);
  if (mouseMessage != WM_LBUTTONDOWN || GetKeyState(VK_CONTROL) >= 0 || item == nullptr) return 1;
  return StartItemDrag(item) ? 0 : 1;
}

bool StartItemDrag(FormObject* item) {
  FormObject* toolbar = FindToolbarOf(item);
  ToolbarState* s = ToolbarStateOf(toolbar);
  if (s == nullptr || !TbFlag(item, FORM_FLAG_EDITABLE_TOOLBAR) || (s->flags & TB_NO_REARRANGE) != 0 ||
      !MoveEnabled() || !SignedOn() || toolbar->hwnd == nullptr || item->hwnd == nullptr || g_item.active || g_bar.active)
    return false;
  const uint32_t flags = ItemFlags(item);
  g_item = ItemDrag{};
  g_item.mayLeave = (s->flags & TB_ITEMS_STAY) == 0 && (flags & TBI_STAYS) == 0;
  g_item.mayRearrange = (s->flags & TB_NO_REARRANGE) == 0 && (flags & TBI_FIXED) == 0;
  // Leaves active false, so a refused start has no effect on later mouse messages.
  if ((s->flags & TB_LOCKED) != 0 || (!g_item.mayLeave && !g_item.mayRearrange)) return false;
  g_item.active = true;
  g_item.item = item;
  g_item.window = toolbar->hwnd;
  GetCursorPos(&g_item.start);
  g_item.last = g_item.start;
  GetWindowRect(item->hwnd, &g_item.outline);
  // With the capture, the toolbar's window keeps receiving mouse moves outside its bounds.
  SetCapture(toolbar->hwnd);
  SetFocus(toolbar->hwnd);
  DrawScreenOutline(g_item.outline);
  return true;
}

bool ItemDragActive(HWND toolbarWindow) { return g_item.active && g_item.window == toolbarWindow; }

void ItemDragMove(POINT screen) {
  if (!g_item.active) return;
  // Erase at the old place, shift by the distance since the last point, then draw at the new one.
  // Any other order would leave an inverted frame behind.
  DrawScreenOutline(g_item.outline);
  OffsetRect(&g_item.outline, screen.x - g_item.last.x, screen.y - g_item.last.y);
  g_item.last = screen;
  DrawScreenOutline(g_item.outline);
}

void ItemDragEnd(POINT screen) {
  if (!g_item.active) return;
  DrawScreenOutline(g_item.outline);
  g_item.active = false;
  ReleaseCapture();
  // The item may have been destroyed while the mouse was held, so it is checked before use.
  // DropItem still reads g_item, which is why the reset comes after it.
  if (QelformIsLive(QelWordOf(g_item.item))) DropItem(screen);
  g_item = ItemDrag{};
}

bool StartToolbarDrag(HWND window, FormObject* toolbar, POINT screen) {
  ToolbarState* s = ToolbarStateOf(toolbar);
  if (s == nullptr || !MoveEnabled() || (s->flags & TB_LOCKED) != 0 || !ScreenOutlineAvailable() || g_item.active)
    return false;
  RECT own{};
  GetWindowRect(toolbar->hwnd != nullptr ? toolbar->hwnd : window, &own);
  if (!PtInRect(&own, screen)) return false;
  g_bar = BarDrag{};
  g_bar.active = true;
  g_bar.window = window;
  g_bar.toolbar = toolbar;
  g_bar.start = g_bar.last = screen;
  g_bar.target = GetToolbarPosition(toolbar);
  // The host position is treated as top for the drag.
  if (g_bar.target == TOOLBAR_POS_HOST) g_bar.target = TOOLBAR_POS_TOP;
  const bool vertical = IsVertical(g_bar.target);
  // Measures the toolbar in the other orientation, so both outlines are ready when the target
  // changes between horizontal and vertical. A size of 0 or less falls back to the caption height.
  const ToolbarSize other = MeasureToolbar(toolbar, vertical ? TOOLBAR_POS_TOP : TOOLBAR_POS_LEFT, 0, false);
  const int32_t ow = other.width > 0 ? other.width : Caption(), oh = other.height > 0 ? other.height : Caption();
  RECT& same = vertical ? g_bar.column : g_bar.side;
  RECT& turned = vertical ? g_bar.side : g_bar.column;
  same = own;
  turned = RECT{own.left, own.top, own.left + ow, own.top + oh};
  // Tested only on release; the outline may still show a floating target during the drag.
  g_bar.mayFloat = (s->flags & TB_NO_FLOAT) == 0;
  SetCapture(window);
  SetFocus(window);
  // The outline appears after 250 ms, so a shorter click draws nothing.
  g_bar.timer = SetTimer(window, kOutlineTimer, kOutlineDelayMs, OutlineTimer);
  return true;
}

bool ToolbarDragActive(HWND window) { return g_bar.active && g_bar.window == window; }

void ToolbarDragMove(POINT screen) {
  if (!g_bar.active || !g_bar.shown) {
    if (g_bar.active) {
      // Until the outline is visible the rectangles just follow the mouse, and no target is
      // chosen.
      OffsetRect(&g_bar.side, screen.x - g_bar.last.x, screen.y - g_bar.last.y);
      OffsetRect(&g_bar.column, screen.x - g_bar.last.x, screen.y - g_bar.last.y);
      g_bar.last = screen;
    }
    return;
  }
  // Erases first, since the shift and the new target both change what DrawnOutline returns.
  ToggleOutline();
  OffsetRect(&g_bar.side, screen.x - g_bar.last.x, screen.y - g_bar.last.y);
  OffsetRect(&g_bar.column, screen.x - g_bar.last.x, screen.y - g_bar.last.y);
  g_bar.last = screen;
  const uint32_t target = TargetAt(screen);
  // Snaps only when the target changes; between changes the outline moves freely with the mouse.
  if (target != g_bar.target) {
    g_bar.target = target;
    Snap(screen);
  }
  ToggleOutline();
}

void ToolbarDragEnd(POINT screen) {
  if (!g_bar.active) return;
  if (g_bar.shown) {
    ToggleOutline();
    g_bar.shown = false;
    // The target of the release point, as a move there would give.
    const uint32_t target = TargetAt(screen);
    if (target != g_bar.target) {
      g_bar.target = target;
      Snap(screen);
    }
  } else {
    // Released before the outline appeared: the target is still taken from the release point, so a
    // quick drag can dock or float the toolbar too.
    g_bar.target = TargetAt(screen);
    Snap(screen);
  }
  EndBarDrag(screen);
  g_bar = BarDrag{};
}

// Ends both drags without a drop. A visible outline must be erased and the timer killed before the
// resets, which discard the rectangles and the timer id.
void CancelToolbarDrags() {
  if (g_item.active) DrawScreenOutline(g_item.outline);
  if (g_bar.active && g_bar.shown) ToggleOutline();
  if (g_bar.timer != 0) KillTimer(g_bar.window, g_bar.timer);
  g_item = ItemDrag{};
  g_bar = BarDrag{};
}

}  // namespace display
