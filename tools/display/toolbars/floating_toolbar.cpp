// Floating toolbars: the popup a toolbar floats in (a caption strip at its
// left, the toolbar to its right), floating, docking and toggling, moving
// and resizing the popup by outlines, and what form windows ask of the
// popups of their toolbars.
#include <algorithm>

#include "qel/bus.h"
#include "qel/global_env.h"
#include "qelform.h"
#include "qelform_toolbar.h"
#include "qelformmake.h"
#include "toolbar_internal.h"

namespace display {

namespace {

constexpr char kPopupText[] = "FloatingToolbarPopup";
constexpr DWORD kPopupStyle = WS_POPUP | WS_THICKFRAME | WS_CLIPCHILDREN;
// Used only to compute outer rectangles with AdjustWindowRect; the window is created with
// kPopupStyle.
constexpr DWORD kFrameStyle = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_THICKFRAME;

int32_t Caption() { return GetSystemMetrics(SM_CYCAPTION); }

// The popup's outer rectangle for a toolbar of w x h at (left, top).
RECT PopupRect(int32_t left, int32_t top, int32_t w, int32_t h) {
  // The caption strip stands at the left, so it adds to the width and not the height: a 200 x 30
  // toolbar with a strip of 20 needs a 220 x 30 client area.
  RECT r{0, 0, w + Caption(), h};
  AdjustWindowRect(&r, kFrameStyle, FALSE);
  GlobalEnv* env = D().env;
  if (env != nullptr && env->isVersion4 == 0) {
    r.right += GetSystemMetrics(SM_CXFRAME) / 2;
    r.bottom += GetSystemMetrics(SM_CYFRAME) / 2;
  }
  // AdjustWindowRect pushes left and top below zero, so the shift subtracts them to put the outer
  // corner exactly at the requested point.
  OffsetRect(&r, left - r.left, top - r.top);
  return r;
}

HWND PopupChild(HWND popup) { return popup != nullptr ? GetWindow(popup, GW_CHILD) : nullptr; }

// The window a docked toolbar lives in: its form's, or the nearest window
// of its home's ancestors.
HWND HomeWindow(FormObject* home) {
  for (FormObject* o = home; o != nullptr; o = o->parent)
    if (o->hwnd != nullptr) return o->hwnd;
  return nullptr;
}

// Copies the popup's present rectangle into the state. Without a living window the last known
// rectangle is kept.
void RefreshFloatingRect(ToolbarState* state) {
  if (state->floating == nullptr || !IsWindow(state->floating)) return;
  RECT r{};
  GetWindowRect(state->floating, &r);
  state->floatLeft = r.left;
  state->floatTop = r.top;
  state->floatRight = r.right;
  state->floatBottom = r.bottom;
}

// The form holding a floating toolbar keeps its word in attribute 173.
void SetOwnsFloating(FormObject* form, FormObject* toolbar) {
  if (form == nullptr) return;
  if (toolbar != nullptr) {
    const QelWord word = QelWordOf(toolbar);
    QelformSetAttrData(form, ATTR_FLOATING_TOOLBAR, &word, sizeof word);
    QelformSetFlag(form, TB_FLAG_OWNS_FLOATING);
  } else {
    QelformDeleteAttr(form, ATTR_FLOATING_TOOLBAR);
    QelformClearFlag(form, TB_FLAG_OWNS_FLOATING);
  }
}

FormObject* FloatingToolbarOfForm(FormObject* form) {
  uint32_t size = 0;
  const void* block = QelformGetAttr(form, ATTR_FLOATING_TOOLBAR, &size);
  // A block of another size cannot hold the word and counts as no toolbar. The word itself is then
  // checked, since the toolbar may be gone.
  if (block == nullptr || size != sizeof(QelWord)) return nullptr;
  QelWord word = 0;
  std::memcpy(&word, block, sizeof word);
  return QelformCheck(word);
}

// Accepts a popup that is already partly gone. The window is tested after the object is destroyed,
// because that step may have taken the window with it.
void DestroyPopup(FormObject* popupObject, HWND popup) {
  if (QelformIsLive(QelWordOf(popupObject))) {
    QelformClearFlag(popupObject, FORM_FLAG_ROOT_OBJECT);
    QelformDestroy(popupObject);
  }
  if (popup != nullptr && IsWindow(popup)) DestroyWindow(popup);
}

// Makes the popup and its object for the toolbar; 0 on failure (nothing
// is left behind).
HWND MakePopup(FormObject* toolbar, const RECT& outer, FormObject** objectOut) {
  State& d = D();
  GlobalEnv* env = d.env;
  const char* cls = QelformGetClassName(FORM_SLOT_FLOATING_TOOLBAR);
  if (env == nullptr || cls == nullptr) return nullptr;
  HWND popup = CreateWindowEx(0, cls, kPopupText, kPopupStyle, outer.left, outer.top, outer.right - outer.left,
                              outer.bottom - outer.top, d.frame, nullptr, d.module, nullptr);
  if (popup == nullptr) return nullptr;
  FormObject* object = QelformmakeCreate(FORM_KIND_FORM, 0);
  // This inner window hosts the toolbar and starts to the right of the caption strip, leaving the
  // strip for the popup to paint.
  HWND child = object != nullptr ? CreateWindowEx(0, env->toolbarClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                                  Caption(), 0, toolbar->width, toolbar->height, popup, nullptr,
                                                  d.module, nullptr)
                                 : nullptr;
  if (object == nullptr || child == nullptr || QelformAppendChild(RootObject(), object) == 0 ||
      QelformSetWindowLong(child, 0, QelWordOf(object)) == 0) {
    if (object != nullptr) QelformDestroy(object);
    // Destroying the popup also destroys its child window, so the child needs no cleanup of its
    // own.
    DestroyWindow(popup);
    return nullptr;
  }
  object->type = FORM_TYPE_FORM;
  object->marginX = object->marginY = 0;
  object->requestWidth = toolbar->width;
  object->requestHeight = toolbar->height;
  QelformSetFlag(object, FORM_FLAG_RENDERED);
  QelformSetFlag(object, FORM_FLAG_ROOT_OBJECT);
  // FloatingToolbarsEnable finds the popups by this flag.
  QelformSetFlag(object, TB_FLAG_FLOATING_POPUP);
  *objectOut = object;
  return popup;
}

// Places the items of a floating toolbar for its width.
void LayOutFloating(FormObject* toolbar, int32_t width) {
  const ToolbarSize size = MeasureToolbar(toolbar, TOOLBAR_POS_FLOATING, width, true);
  // An unusable measure leaves the old sizes, but the items are still placed.
  if (size.width > 0 && size.height > 0) {
    toolbar->width = toolbar->naturalWidth = toolbar->allotWidth = size.width;
    toolbar->height = toolbar->naturalHeight = toolbar->allotHeight = size.height;
  }
  PlaceToolbarItems(toolbar);
  SyncToolbarWindows(toolbar);
}

}  // namespace

// Fits three nested windows to the toolbar's size: the popup, which keeps its top left corner, the
// host window beside the strip, and the toolbar's window filling the host.
void ResizeFloatingPopup(FormObject* toolbar) {
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr || state->floating == nullptr || !IsWindow(state->floating)) return;
  RECT now{};
  GetWindowRect(state->floating, &now);
  const RECT outer = PopupRect(now.left, now.top, toolbar->width, toolbar->height);
  MoveWindow(state->floating, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, TRUE);
  if (HWND child = PopupChild(state->floating)) MoveWindow(child, Caption(), 0, toolbar->width, toolbar->height, TRUE);
  if (toolbar->hwnd != nullptr) MoveWindow(toolbar->hwnd, 0, 0, toolbar->width, toolbar->height, TRUE);
  RefreshFloatingRect(state);
}

void FloatToolbarAt(FormObject* toolbar, int32_t left, int32_t top, int32_t width, int32_t height) {
  ToolbarState* state = ToolbarStateOf(toolbar);
  FormObject* home = toolbar != nullptr ? toolbar->parent : nullptr;
  // A toolbar that already floats is left alone, so it does not get a second popup.
  if (state == nullptr || home == nullptr || ((state->flags & TB_FLOATING) != 0 && state->floating != nullptr)) return;
  // Set before MakePopup, which sizes the host window and its object from these fields.
  toolbar->width = width;
  toolbar->height = height;
  RECT outer = PopupRect(left, top, width, height);
  // Pulls a popup lying above the screen down until one caption size shows: with a caption of 20
  // and a bottom of -40, it moves down 60.
  if (outer.bottom < Caption()) OffsetRect(&outer, 0, Caption() - outer.bottom);
  FormObject* popupObject = nullptr;
  HWND popup = MakePopup(toolbar, outer, &popupObject);
  if (popup == nullptr) return;  // the toolbar stays docked
  // Position and frame membership are read while the toolbar still sits in its home, before the
  // move below changes its parent.
  const uint32_t position = GetToolbarPosition(toolbar);
  const bool fromFrame = InFrameToolbarForm(toolbar);
  FormObject* homeForm = QelformGetTopLevel(home);
  state->floating = popup;
  state->home = home;
  // Floating and host are not places to dock back to, so the top is remembered for them.
  state->lastDocked = position == TOOLBAR_POS_FLOATING || position == TOOLBAR_POS_HOST ? TOOLBAR_POS_TOP : position;
  state->flags |= TB_FLOATING;
  if (QelformMoveTo(toolbar, FORM_MOVE_LAST_CHILD, popupObject) == 0) {
    // The object could not be moved, so the state is put back to docked before the empty popup is
    // destroyed.
    state->floating = nullptr;
    state->home = nullptr;
    state->flags &= ~TB_FLOATING;
    DestroyPopup(popupObject, popup);
    return;
  }
  SetToolbarPosition(toolbar, TOOLBAR_POS_FLOATING);
  if (toolbar->hwnd != nullptr) SetParent(toolbar->hwnd, PopupChild(popup));
  SetOwnsFloating(homeForm, toolbar);
  // A hidden home form makes a hidden popup, which is built in full but not shown.
  const bool hidden = homeForm != nullptr && TbFlag(homeForm, FORM_FLAG_HIDDEN);
  if (hidden) QelformSetFlag(popupObject, FORM_FLAG_HIDDEN);
  if (fromFrame && homeForm != nullptr) {
    // The popup's object stands in for the frame toolbar form.
    QelformSetFlag(homeForm, FORM_FLAG_INVISIBLE);
    // The gid is taken off the home form before the popup's object gets it, so the two never carry
    // it together.
    QelformSetGid(homeForm, 0);
    QelformSetGid(popupObject, FORM_GID_FRAME_TOOLBAR);
    D().frameToolbar = popupObject;
    SetFrameMenuText(CMD_TOOLBAR_FLOAT, STR_TB_ANCHOR);
    EnableFrameMenuItem(CMD_TOOLBAR_FLOAT, !hidden);
    EnableFrameMenuItem(CMD_TOOLBAR_MOVE, false);
  }
  MarkToolbarChanged(toolbar);
  QelformSetFlag(home, FORM_FLAG_RELAYOUT);
  QelformSetFlag(popupObject, FORM_FLAG_RELAYOUT);
  // The layout may change the toolbar's size, so the popup is fitted to it afterwards.
  LayOutFloating(toolbar, width);
  ResizeFloatingPopup(toolbar);
  UpdateObject(home);
  UpdateObject(popupObject);
  // Shown without activation, so the user's current window keeps the focus.
  if (!hidden) ShowWindow(popup, SW_SHOWNA);
  if (fromFrame) LayoutFrameToolbar();
  RefreshFloatingRect(state);
}

void FloatToolbar(FormObject* toolbar, int32_t width, int32_t height) {
  RECT r{};
  if (toolbar != nullptr && toolbar->hwnd != nullptr) GetWindowRect(toolbar->hwnd, &r);
  FloatToolbarAt(toolbar, r.left, r.top, width, height);
}

void DockToolbar(FormObject* toolbar, uint32_t position) {
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr || (state->flags & TB_FLOATING) == 0) return;
  // Saved while the popup still exists, so that floating again can return to this place.
  RefreshFloatingRect(state);
  // Until the move below, the toolbar's parent is the popup's object; afterwards this pointer is
  // the remaining way to reach it.
  FormObject* popupObject = toolbar->parent;
  HWND popup = state->floating;
  FormObject* home = QelformCheck(QelWordOf(state->home));
  const bool wasFrame = popupObject != nullptr && popupObject == FrameToolbarForm();
  if (home == nullptr) {
    // The home went: the toolbar goes with its popup.
    state->floating = nullptr;
    state->home = nullptr;
    DestroyPopup(popupObject, popup);
    return;
  }
  // The toolbar leaves the popup before DestroyPopup runs, or it would go with the popup.
  QelformMoveTo(toolbar, FORM_MOVE_LAST_CHILD, home);
  FormObject* homeForm = QelformGetTopLevel(home);
  // Windows destroys child windows with their parent, so the toolbar's window has to be moved out
  // too.
  if (toolbar->hwnd != nullptr) SetParent(toolbar->hwnd, HomeWindow(home));
  SetOwnsFloating(homeForm, nullptr);
  if (homeForm != nullptr && popupObject != nullptr) {
    // Whether the toolbar was hidden while floating carries over to the home form.
    TbFlag(popupObject, FORM_FLAG_HIDDEN) ? QelformSetFlag(homeForm, FORM_FLAG_HIDDEN)
                                          : QelformClearFlag(homeForm, FORM_FLAG_HIDDEN);
  }
  if (wasFrame && homeForm != nullptr) {
    QelformSetGid(popupObject, 0);
    QelformClearFlag(homeForm, FORM_FLAG_INVISIBLE);
    QelformSetGid(homeForm, FORM_GID_FRAME_TOOLBAR);
    D().frameToolbar = homeForm;
  }
  DestroyPopup(popupObject, popup);
  state->floating = nullptr;
  state->home = nullptr;
  state->lastDocked = 0;
  state->flags &= ~TB_FLOATING;
  if (position == TOOLBAR_POS_FLOATING || position == TOOLBAR_POS_HOST) position = TOOLBAR_POS_TOP;
  SetToolbarPosition(toolbar, position);
  if (wasFrame) {
    SetFrameMenuText(CMD_TOOLBAR_FLOAT, STR_TB_UNANCHOR);
    // The menu offers the opposite place: a toolbar docked at the bottom can be moved to the top,
    // and the reverse.
    SetFrameMenuText(CMD_TOOLBAR_MOVE, position == TOOLBAR_POS_BOTTOM ? STR_TB_MOVE_TOP : STR_TB_MOVE_BOTTOM);
    EnableFrameMenuItem(CMD_TOOLBAR_MOVE, true);
  }
  QelformSetFlag(toolbar, FORM_FLAG_CHANGED);
  QelformSetFlag(home, FORM_FLAG_RELAYOUT);
  MarkToolbarChanged(toolbar);
  UpdateObject(home);
  RelayoutDockedToolbar(toolbar);
}

void ToggleToolbarFloating(HWND toolbarWindow) {
  FormObject* toolbar = FindToolbarOf(QelformFromWindow(toolbarWindow));
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr) return;
  if ((state->flags & TB_FLOATING) != 0) {
    // A remembered position of 0 means none was stored, and the toolbar docks at the top.
    DockToolbar(toolbar, state->lastDocked == 0 ? TOOLBAR_POS_TOP : state->lastDocked);
  } else {
    // An empty stored rectangle means there is no earlier floating place, so the toolbar floats
    // where its window is now.
    const bool empty = state->floatRight <= state->floatLeft || state->floatBottom <= state->floatTop;
    if (empty) {
      RECT r{};
      GetWindowRect(toolbar->hwnd, &r);
      if (IsVertical(GetToolbarPosition(toolbar))) {
        // A vertical toolbar's window is tall and narrow, so its size is measured as for a top
        // toolbar instead of being taken from the window.
        const ToolbarSize one = MeasureToolbar(toolbar, TOOLBAR_POS_TOP, 0, false);
        FloatToolbarAt(toolbar, r.left, r.top, one.width, one.height);
      } else {
        FloatToolbarAt(toolbar, r.left, r.top, r.right - r.left, r.bottom - r.top);
      }
    } else {
      FloatToolbarFromState(toolbar);
    }
  }
  if (toolbar == GetMainToolbar()) SaveToolbarIfChanged(toolbar);
}

void FloatToolbarFromState(FormObject* toolbar) {
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr || (state->floating != nullptr && IsWindow(state->floating))) return;
  // The popup is made again: first the toolbar counts as docked.
  state->floating = nullptr;
  state->flags &= ~TB_FLOATING;
  const int32_t outerWidth = state->floatRight - state->floatLeft;
  RECT frame = PopupRect(0, 0, 0, 0);
  // A popup rectangle for an empty toolbar is just frame and strip; taking its width off the
  // stored width leaves the toolbar's own. With 228 stored and 28 for frame and strip, that is
  // 200. The height comes from measuring, not from the stored rectangle.
  int32_t width = outerWidth - (frame.right - frame.left);
  ToolbarSize size = MeasureToolbar(toolbar, TOOLBAR_POS_FLOATING, width > 0 ? width : 0, true);
  if (size.width <= 0 || size.height <= 0) size = {Caption(), Caption()};
  QelformSetFlag(toolbar, FORM_FLAG_RENDERED);
  FloatToolbarAt(toolbar, state->floatLeft, state->floatTop, size.width, size.height);
}

// ---- What form windows ask ----

void FloatingToolbarsEnable(bool enable) {
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o)) {
    if (!TbFlag(o, TB_FLAG_FLOATING_POPUP) || o->hwnd == nullptr) continue;
    // The object's window is the host inside the popup, so the popup is that window's parent.
    if (HWND popup = GetParent(o->hwnd)) EnableWindow(popup, enable ? TRUE : FALSE);
  }
}

void FloatingToolbarShow(FormObject* form, bool show) {
  FormObject* toolbar = FloatingToolbarOfForm(form);
  ToolbarState* state = toolbar != nullptr ? ToolbarStateOf(toolbar) : nullptr;
  if (state == nullptr || state->floating == nullptr || !IsWindow(state->floating)) return;
  // A hidden form wins over show, so its popup stays hidden until the form's flag is cleared.
  ShowWindow(state->floating, show && !TbFlag(form, FORM_FLAG_HIDDEN) ? SW_SHOWNA : SW_HIDE);
}

void FloatingToolbarDrop(FormObject* form) {
  if (!TbFlag(form, TB_FLAG_OWNS_FLOATING)) return;
  FormObject* toolbar = FloatingToolbarOfForm(form);
  if (ToolbarState* state = toolbar != nullptr ? ToolbarStateOf(toolbar) : nullptr) {
    HWND popup = state->floating;
    FormObject* popupObject = toolbar->parent;
    // The state is cleared before the popup is destroyed, because the toolbar is still inside the
    // popup and may be destroyed with it.
    state->floating = nullptr;
    state->home = nullptr;
    DestroyPopup(popupObject, popup);
  }
  // Done even when the toolbar was not found, so the form keeps no stale word or flag.
  SetOwnsFloating(form, nullptr);
}

}  // namespace display
