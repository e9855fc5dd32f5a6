// Rendering form objects into windows: UpdateObject, the render walks, the
// creation of control windows and the push of an object's state into its
// window.
#include <algorithm>
#include <cstring>

#include "display_internal.h"
#include "layout_render.h"
#include "menu_internal.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelviewutil.h"
#include "qelviewutil_windows.h"
#include "qelpict.h"
#include "toolbar_internal.h"

namespace display {

namespace {

constexpr WPARAM kIconBig = 1;  // WM_SETICON: the big icon

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// Looks one level up only. That is enough for RenderSubtree, which returns at the entry itself and
// so never walks anything below it.
bool IsListEntry(FormObject* o) {
  FormObject* p = o->parent;
  return p != nullptr && (p->type == FORM_TYPE_LISTBOX || p->type == FORM_TYPE_COMBO || p->type == FORM_TYPE_FONT_COMBO);
}

QelWord RootVariable317() {
  // The root object's variable 317 is read once and reset.
  FormObject* root = RootObject();
  // Reading uses the value up: in OwnerWindow the first attempt's event carries it, and a retry
  // carries 0 unless the variable was set again in between.
  const uint32_t value = GetVariableLong(QelWordOf(root), 317);
  if (value != 0) SetVariableLong(QelWordOf(root), 317, 0);
  return value;
}

// The nearest enclosing window wins. A control on a tab page inside a form gets the page's window,
// because the walk meets the page before the form; a toolbar or page that has no window yet is
// passed over.
HWND ParentWindowOf(FormObject* object) {
  HWND parent = nullptr;
  for (FormObject* a = object->parent; a != nullptr; a = a->parent) {
    if (a->kind == FORM_KIND_TOOLBAR && a->hwnd != nullptr) {
      parent = a->hwnd;
      break;
    }
    if (a->type == FORM_TYPE_TAB_PAGE && a->hwnd != nullptr) {
      parent = a->hwnd;
      break;
    }
    // The form ends the walk even when it has no window yet. The result is then null, which
    // CreateObjectWindow has to handle.
    if (a->kind == FORM_KIND_FORM) {
      parent = a->hwnd;
      break;
    }
  }
  // Asked last, so an owner window overrides whatever the walk found.
  if (HWND owner = QelformGetOwnerWindow(object)) parent = owner;
  return parent;
}

// An owner tool makes the window (event 0); bounded retries with the caches
// released, then the object is left for the next update.
uint32_t OwnerWindow(FormObject* object, HWND parent, FormExtent size) {
  // An object that already has a window skips the loop and counts as success without any event.
  // The same test ends the loop after a successful attempt.
  for (uint32_t attempt = 0; attempt < kCreateRetries && object->hwnd == nullptr; ++attempt) {
    DisplayObjectEvent* event = NewObjectEvent(false);
    if (event == nullptr) return 0;
    event->variable317 = static_cast<uint32_t>(RootVariable317());
    event->parentWindow = parent;
    event->width = size.width;
    event->height = size.height;
    event->x = object->x;
    event->y = object->y;
    event->style = object->style;
    event->inputScript = object->inputScript;
    event->instance = D().module;
    QelformSendEvent(object, event, OBJ_MSG_CREATE);
    // The window is copied out because the event block is freed on the next line.
    HWND made = event->window;
    Mem_Free2(event);
    // The owner's handler may have destroyed the object, so it is checked before any of its fields
    // are read again.
    if (!QelformIsLive(QelWordOf(object))) return 0;
    // Ties the window to its object. The test below reads object->hwnd afresh, so a window that
    // did not end up in that field counts as a failed attempt.
    if (made != nullptr && object->hwnd == nullptr) QelformSetWindowLong(made, 0, QelWordOf(object));
    if (object->hwnd == nullptr) {
      QelviewutilReleaseCaches();
      continue;
    }
    // Asked only once the window exists. An answer of 0 is stored as 10000; when the event cannot
    // be allocated the attribute stays as it was and the creation still succeeds.
    DisplayObjectEvent* interval = NewObjectEvent(false);
    if (interval != nullptr) {
      QelformSendEvent(object, interval, OBJ_MSG_QUERY_32);
      const uint32_t ms = static_cast<uint32_t>(interval->answer);
      QelformSetAttrLong(object, FORM_ATTR_INTERVAL, ms != 0 ? ms : 10000);
      Mem_Free2(interval);
    }
  }
  return object->hwnd != nullptr ? 1 : 0;
}

// Creates the window of a store class; bounded retries after the caches
// are released.
HWND MakeControlWindow(FormObject* object, HWND parent, FormExtent size) {
  // The caches are released after each failure, the last one included, so a later update also
  // starts with them released. WS_CHILD is added whatever the object's style says, as these
  // windows always live inside parent.
  for (uint32_t attempt = 0; attempt < kCreateRetries; ++attempt) {
    HWND hwnd = CreateWindowEx(0, object->className != nullptr ? object->className : "STATIC", nullptr,
                               object->style | WS_CHILD, object->x, object->y, size.width, size.height, parent,
                               nullptr, D().module, nullptr);
    if (hwnd != nullptr) return hwnd;
    QelviewutilReleaseCaches();
  }
  return nullptr;
}

// Needs the object's window, as the font is measured in that window's device context. Without a
// context or a data block the stored measures stay unchanged.
void MeasureTextView(FormObject* object) {
  HDC dc = GetDC(object->hwnd);
  if (dc == nullptr) return;
  HGDIOBJ old = QelformSelectFont(dc, object, 0);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // The old font goes back before the context is released, so the context does not leave with the
  // object's font selected.
  SelectObject(dc, old);
  ReleaseDC(object->hwnd, dc);
  uint8_t* edit = static_cast<uint8_t*>(QelformGetAttr(object, FORM_ATTR_EDIT_DATA, nullptr));
  if (edit == nullptr) edit = static_cast<uint8_t*>(QelformCreateAttr(object, FORM_ATTR_EDIT_DATA, FORM_EDIT_DATA_SIZE));
  if (edit == nullptr) return;
  const bool fixed = (tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;  // the bit set means variable pitch
  // One average character for a fixed-pitch font, one and a half for a variable one, in whole
  // pixels: width 8 fixed gives 8 * 2 / 2 = 8, width 7 variable gives 7 * 3 / 2 = 10.
  const int32_t tab = tm.tmAveCharWidth * (fixed ? 2 : 3) / 2;
  const int32_t values[5] = {tm.tmHeight + tm.tmExternalLeading, tm.tmAveCharWidth, tab, object->height, object->width};
  // The order of values is the stored layout: line height at byte 100, character width at 104, tab
  // at 108, view height at 112 and view width at 116.
  for (int i = 0; i < 5; ++i) FormBlockSet32(edit, FORM_EDIT_LINE_HEIGHT + 4 * i, static_cast<uint32_t>(values[i]));
}

// Decides whether a new radio button shows the check or gives way to a sibling. It gives way only
// to a sibling that is checked, visible and enabled; otherwise the group might have no button the
// user can reach.
void RadioOnCreate(FormObject* object) {
  if (!QelformIsSelectable(object)) return;
  FormObject* checked = FindCheckedChild(object->parent);
  if (checked == nullptr || checked == object || Flag(checked, FORM_FLAG_INVISIBLE) || Flag(checked, FORM_FLAG_DISABLED)) {
    SendMessage(object->hwnd, BM_SETCHECK, 1, 0);
    return;
  }
  // The tab stop is removed from both the record and the live window so that the two agree; the
  // Tab key then stops at the checked button instead of this one.
  object->style &= ~static_cast<uint32_t>(WS_TABSTOP);
  SetWindowLongPtr(object->hwnd, GWL_STYLE, GetWindowLongPtr(object->hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_TABSTOP));
  // The wish for focus moves to the checked button. If it stayed here, the UpdateObjectWindow call
  // later in CreateObjectWindow would focus this button.
  if (Flag(object, FORM_FLAG_WANTS_FOCUS)) {
    QelformClearFlag(object, FORM_FLAG_WANTS_FOCUS);
    QelformSetFlag(checked, FORM_FLAG_WANTS_FOCUS);
    object->parent->focusChild = checked;
  }
}

}  // namespace

// Any non-zero value counts as checked and the first such child in sibling order is returned. A
// null group gives null, which RadioOnCreate treats like a group with nothing checked.
FormObject* FindCheckedChild(FormObject* group) {
  if (group == nullptr) return nullptr;
  for (FormObject* c = group->firstChild; c != nullptr; c = c->nextSibling)
    if (c->value != 0) return c;
  return nullptr;
}

// Entry point for bringing windows in line with their objects; null stands for the root object. An
// object inside a form is rendered through that form, anything above the forms by walking down to
// them. Returns 0 for an object that is no longer live.
uint32_t UpdateObject(FormObject* object) {
  if (object == nullptr) object = RootObject();
  if (!QelformIsLive(QelWordOf(object))) return 0;
  QelformmakeBeginUpdate(0);
  if (Flag(object, FORM_FLAG_MENU)) return RenderMenuObject(object);
  if (Flag(object, FORM_FLAG_MENU_BUTTON)) return 1;
  const uint32_t result = QelformGetTopLevel(object) != nullptr ? RenderFormTree(object) : RenderObjectTree(object);
  // Posted rather than handled here, so the flush comes after this render has returned. The menu
  // cases above leave without it.
  ToolPostMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FLUSH_PENDING, 0);
  return result;
}

// Walks down until it meets forms and hands each to RenderFormTree, which does everything below. A
// child that returns 0 ends the walk, so later siblings are not rendered in this pass.
uint32_t RenderObjectTree(FormObject* object) {
  if (Flag(object, FORM_FLAG_SKIP_RENDER)) return 1;
  if (Flag(object, FORM_FLAG_NOT_RENDERED)) return QelformmakeRenderSkipped(object);
  if (Flag(object, FORM_FLAG_MENU)) return RenderMenuObject(object);
  if (Flag(object, FORM_FLAG_MENU_BUTTON)) return 1;
  if (object->kind == FORM_KIND_FORM) return RenderFormTree(object);
  FormObject* c = object->firstChild;
  while (c != nullptr) {
    // Rendering c can destroy it, so its sibling is read beforehand. The sibling may be gone as
    // well, hence the store's check before it is used; a null result ends the walk.
    FormObject* next = c->nextSibling;
    if (RenderObjectTree(c) == 0) return 0;
    c = QelformCheck(QelWordOf(next));
  }
  return 1;
}

// When the form needs layout, all of it is laid out and walked, even if only one control was asked
// for, since a new layout can move every control. Otherwise just the given object and its children
// are walked.
uint32_t RenderFormTree(FormObject* object) {
  FormObject* form = QelformGetTopLevel(object);
  if (form == nullptr) return 0;
  // A form kept out of rendering keeps the objects inside it out too.
  if (Flag(form, FORM_FLAG_SKIP_RENDER)) return 1;
  if (Flag(form, FORM_FLAG_NOT_RENDERED)) return QelformmakeRenderSkipped(form);
  // Taken before the walk, which may create the form window; comparing it with the flag afterwards
  // tells the first rendering from later ones.
  const bool renderedBefore = Flag(form, FORM_FLAG_RENDERED);
  uint32_t result;
  if (QelformmakeNeedsLayout(form)) {
    LayoutForm(form);
    result = RenderSubtree(form, true);
  } else {
    result = RenderSubtree(object, false);
  }
  // The walk runs handlers that may destroy the form, so nothing below may touch it without this
  // check.
  if (!QelformIsLive(QelWordOf(form))) return result;
  if (!renderedBefore && Flag(form, FORM_FLAG_RENDERED)) {
    // Every tab control of the form shows its page the first time, however
    // many the form holds (the attribute-181 list holds only six).
    for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o)) {
      if (o->type != FORM_TYPE_TAB_CONTROL || o->hwnd == nullptr) continue;
      // Sent after the walk because pages are added to their tab control as the walk reaches them.
      // A negative value, such as -1, selects page 0.
      SendMessage(o->hwnd, kTabSelectPage, static_cast<WPARAM>(std::max(o->value, 0)), 0);
    }
    // The form window took the focus when it was made, before its controls
    // were: the keys go to its first tab stop now that they are there.
    if (form->hwnd != nullptr && GetFocus() == form->hwnd) {
      QelformSetFocusWindow(form->hwnd);
      // focusChild is read only after QelformSetFocusWindow has run, and the child is checked for
      // life and a window before it gets the focus.
      FormObject* first = form->focusChild;
      if (first != nullptr && QelformIsLive(QelWordOf(first)) && first->hwnd != nullptr) SetFocus(first->hwnd);
    }
  }
  if (form->gid == FORM_GID_FRAME_TOOLBAR && form == FrameToolbarObject()) LayoutFrameToolbar();
  return result;
}

// Parents come before children, because a child's window is created inside a window the walk has
// already made. With relaid set, objects that already have been rendered are also put in their new
// places.
uint32_t RenderSubtree(FormObject* object, bool relaid) {
  // The object is live: the caller checked it, or took it from a live
  // parent.
  if (LiveFlag(object, FORM_FLAG_SKIP_RENDER)) return 1;
  if (LiveFlag(object, FORM_FLAG_NOT_RENDERED)) return QelformmakeRenderSkipped(object);
  if (LiveFlag(object, FORM_FLAG_MENU_BUTTON) || LiveFlag(object, FORM_FLAG_MENU)) return 1;
  if (IsListEntry(object)) return 1;  // entries are drawn by their list
  if (!LiveFlag(object, FORM_FLAG_RENDERED)) {
    // The result is ignored on purpose of the walk: a failed object keeps FORM_FLAG_RENDERED
    // clear, its children are still visited, and the next update tries it again.
    CreateObjectWindow(object);
  } else {
    if (relaid) QelformmakeRenderChild(object);
    // A rendered object without FORM_FLAG_CHANGED is at most moved; its state is not pushed again.
    if (LiveFlag(object, FORM_FLAG_CHANGED)) UpdateObjectWindow(object, true);
  }
  // An object destroyed by its own rendering is not a failure, so 1 lets the caller go on with the
  // siblings.
  if (!QelformIsLive(QelWordOf(object))) return 1;
  FormObject* c = object->firstChild;
  while (c != nullptr) {
    FormObject* next = c->nextSibling;
    if (RenderSubtree(c, relaid) == 0) return 0;
    c = QelformCheck(QelWordOf(next));
  }
  // Done once, after the children are placed, with the background erased so that nothing remains
  // painted at their former positions.
  if (relaid && object->kind == FORM_KIND_FORM && object->hwnd != nullptr) InvalidateRect(object->hwnd, nullptr, TRUE);
  return 1;
}

// Finds the parent, makes the window by type, fills it, pushes the object's state and only then
// sets FORM_FLAG_RENDERED. Cases that need no common tail set the flag themselves and return
// early. An object already rendered gives 0 and is left alone.
uint32_t CreateObjectWindow(FormObject* object) {
  if (Flag(object, FORM_FLAG_RENDERED)) return 0;
  FormObject* form = QelformGetTopLevel(object);
  if (form == nullptr) return 0;
  HWND parent = object == form ? nullptr : ParentWindowOf(object);
  if (object != form && parent == nullptr && form->hwnd == nullptr) {
    // Controls wait for their form's window.
    if (object->type != FORM_TYPE_FORM) {
      ShowToolError(kStrUnrendered);
      return 0;
    }
  }
  QelformmakeSetupWindow(object, parent);
  const FormExtent size = QelformmakeGetWindowSize(object);
  switch (object->type) {
    case FORM_TYPE_TOOLBAR:
      // With 0 the call does the first set-up of the toolbar; PushByType passes 1 for later
      // updates. The common tail is skipped, so both flags are handled here.
      if (QelformmakeUpdateState(object, 0) == 0) return 0;
      QelformSetFlag(object, FORM_FLAG_RENDERED);
      QelformClearFlag(object, FORM_FLAG_RELAYOUT);
      return 1;
    case FORM_TYPE_TAB_PAGE: {
      if (parent == nullptr || object->parent == nullptr || object->parent->hwnd == nullptr) return 0;
      // The tab control makes the page in answer to this message, so it must have its window
      // first; the parent-first order of RenderSubtree provides that.
      if (SendMessage(object->parent->hwnd, kTabAddPage, 0, reinterpret_cast<LPARAM>(object)) == 0) return 0;
      break;
    }
    case FORM_TYPE_GROUP:
    case FORM_TYPE_OWNER_ONLY:
      // Such an object counts as rendered with or without a window: the owner is told, but its
      // answer is not looked at, and a failed event allocation changes nothing.
      if (object->ownerTool != 0) {
        DisplayObjectEvent* event = NewObjectEvent(false);
        if (event != nullptr) {
          event->variable317 = static_cast<uint32_t>(RootVariable317());
          event->parentWindow = parent;
          event->style = object->style;
          QelformSendEvent(object, event, OBJ_MSG_CREATE);
          Mem_Free2(event);
        }
      }
      QelformSetFlag(object, FORM_FLAG_RENDERED);
      QelformClearFlag(object, FORM_FLAG_RELAYOUT);
      return 1;
    case FORM_TYPE_FORM:
    case FORM_TYPE_FORM_KEPT:
      // Only an object whose kind is also a form gets a form window. Any other object of these
      // types falls through and is made like an ordinary control.
      if (object->kind == FORM_KIND_FORM) {
        if (Flag(object, FORM_FLAG_ROOT_OBJECT)) return 1;
        return CreateFormWindow(object);
      }
      [[fallthrough]];
    default:
      if (object->ownerTool != 0) {
        if (OwnerWindow(object, parent, size) == 0) return 0;
      } else {
        if (parent == nullptr) {
          ShowToolError(kStrUnrendered);
          return 0;
        }
        HWND hwnd = MakeControlWindow(object, parent, size);
        if (hwnd == nullptr) return 0;
        // A window that cannot be tied to its object is destroyed at once, since its procedure
        // could not find the object and nothing would free the window later.
        if (!QelformSetWindowLong(hwnd, 0, QelWordOf(object))) {
          DestroyWindow(hwnd);
          return 0;
        }
        if (object->type == FORM_TYPE_TEXT_VIEW) MeasureTextView(object);
      }
      break;
  }
  if (!QelformIsLive(QelWordOf(object))) return 0;
  if (object->kind == FORM_KIND_EDIT && object->ownerTool == 0) {
    const bool image = object->type == FORM_TYPE_IMAGE19 || object->type == FORM_TYPE_IMAGE20;
    const uint8_t* state = static_cast<const uint8_t*>(QelformGetAttr(object, FORM_ATTR_IMAGE_STATE, nullptr));
    // Fields and images without an owner tool get their interval here: 1 for a field, the format's
    // own interval for an image with state, 17 for an image without. With an owner tool,
    // OwnerWindow has already stored the owner's answer.
    uint32_t interval = 1;
    if (image)
      interval = state != nullptr ? QelviewutilGetImageInterval(static_cast<uint16_t>(FormBlockGet16(state, DISPLAY_IMAGE_FORMAT)))
                                  : 17;
    QelformSetAttrLong(object, FORM_ATTR_INTERVAL, interval);
  }
  if ((object->type == FORM_TYPE_LISTBOX || object->type == FORM_TYPE_COMBO) && object->hwnd != nullptr) {
    if (Flag(object, FORM_FLAG_EDITABLE_COMBO)) {
      SendMessage(object->hwnd, CB_SETEXTENDEDUI, 1, 0);
      SubclassAddressEdit(object->hwnd);
    }
    // Redrawing is off while the entries are put in, so the list is painted once at the end and
    // not for each entry.
    SendMessage(object->hwnd, WM_SETREDRAW, 0, 0);
    QelformaidRefreshList(object);
    QelformmakeSetRedraw(object->hwnd, 1);
  }
  // Must come before UpdateObjectWindow, which acts on the focus flag that RadioOnCreate may move
  // to a sibling.
  if (object->type == FORM_TYPE_RADIO && object->hwnd != nullptr) RadioOnCreate(object);
  if (object->kind == FORM_KIND_ITEM) {
    const uint8_t* colors = static_cast<const uint8_t*>(QelformGetAttr(object, FORM_ATTR_COLORS, nullptr));
    const uint16_t style = FormBlockGet16(colors, FORM_COLOR_STYLE);
    if ((style == 9 || style == 10) && QelformGetAttr(object, FORM_ATTR_PICTURE, nullptr) != nullptr)
      QelformSetFlag(object, FORM_FLAG_HOVER);
  }
  UpdateObjectWindow(object, false);
  if (!QelformIsLive(QelWordOf(object))) return 0;
  if (object->kind == FORM_KIND_FONT_COMBO && object->hwnd != nullptr) {
    // Filled first, because entry 0 can be selected only once the list has entries.
    SendMessage(object->hwnd, kFontComboFill, 0, 0);
    SendMessage(object->hwnd, CB_SETCURSEL, 0, 0);
  }
  // Set last: each failure above leaves the flag clear, which is what makes RenderSubtree try the
  // object again.
  QelformSetFlag(object, FORM_FLAG_RENDERED);
  QelformClearFlag(object, FORM_FLAG_RELAYOUT);
  return 1;
}

namespace {

void SetFontOf(FormObject* object) {
  HFONT font = QelformGetAttr(object, FORM_ATTR_HOST_TEXT, nullptr) != nullptr
                   ? static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT))
                   : object->hFont;
  const bool ownerField = object->ownerTool != 0 && (object->kind == FORM_KIND_TEXT_VIEW || object->kind == FORM_KIND_EDIT);
  if (ownerField) {
    DisplayObjectEvent* event = NewObjectEvent(false);
    if (event == nullptr) return;
    // The event carries the address of a local variable, so the owner must take the font handle
    // during the event and not keep the pointer.
    event->data = &font;
    QelformSendEvent(object, event, OBJ_MSG_SET_FONT);
    Mem_Free2(event);
    return;
  }
  SendMessage(object->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
}

// again is false for the push that follows creation and true for later updates. Settings that last
// as long as the window, such as item heights, are sent the first time; lists are refilled only
// later, as CreateObjectWindow has just filled them.
void PushByType(FormObject* o, bool again) {
  HWND h = o->hwnd;
  switch (o->type) {
    case FORM_TYPE_GROUP:
      if (o->kind == FORM_KIND_RADIO_GROUP && Flag(o, FORM_FLAG_VALUE_CHANGED))
        if (FormObject* c = QelformGetChildByIndex(o, static_cast<uint32_t>(o->value)))
          if (c->hwnd != nullptr) SendMessage(c->hwnd, BM_SETCHECK, 1, 0);
      break;
    case FORM_TYPE_FORM: {
      const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
      SetWindowText(h, title != nullptr ? title : "");
      // The form's own icon, else the environment's, else none.
      HICON icon = o->hIcon != nullptr ? o->hIcon : (D().env != nullptr ? D().env->hIcon : nullptr);
      SendMessage(h, WM_SETICON, kIconBig, reinterpret_cast<LPARAM>(icon));
      break;
    }
    case FORM_TYPE_RENDER2:
      QelformmakeRender2(o);
      break;
    case FORM_TYPE_RENDER6:
      QelformmakeRender6(o);
      break;
    case FORM_TYPE_RADIO:
    case FORM_TYPE_CHECKBOX:
      if (Flag(o, FORM_FLAG_VALUE_CHANGED)) SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(o->value), 0);
      break;
    case FORM_TYPE_LISTBOX: {
      if (!again) {
        const int32_t line = Flag(o, FORM_FLAG_FIXED_SIZE) ? 16 : QelformGetLineHeight(o);
        SendMessage(h, LB_SETITEMHEIGHT, 0, line);
        int32_t stops[15];
        const uint32_t n = QelformaidGetTabStops(o, stops, 15);
        if (n > 0) SendMessage(h, LB_SETTABSTOPS, n, reinterpret_cast<LPARAM>(stops));
      } else {
        QelformaidRefreshList(o);
      }
      if (Flag(o, FORM_FLAG_VALUE_CHANGED) || !again)
        SendMessage(h, LB_SETCURSEL, o->value != 0 ? o->value - 1 : QelformGetSelectionIndex(o), 0);
      break;
    }
    case FORM_TYPE_EDIT: {
      if (o->ownerTool != 0) break;
      uint8_t* edit = static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_EDIT_DATA, nullptr));
      // Clearing comes before the pending text is added: with the flag set the new text replaces
      // the old, without it the text is appended.
      if (Flag(o, FORM_FLAG_DATA_REPLACED)) SetWindowText(h, "");
      const uint16_t limit = FormBlockGet16(edit, FORM_EDIT_TEXT_LIMIT);
      if (limit != 0) SendMessage(h, EM_LIMITTEXT, limit, 0);
      if (o->pendingText != nullptr) {
        // A position past the end is taken as the end, so this empties the selection there and
        // EM_REPLACESEL inserts the text behind what is present.
        SendMessage(h, EM_SETSEL, 0x7FFF, 0x7FFF);
        SendMessage(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(o->pendingText));
        // The object owns the pending text; freeing it and clearing the pointer ensures it is
        // delivered once.
        Mem_Free2(o->pendingText);
        o->pendingText = nullptr;
      }
      int32_t stops[15];
      const uint32_t n = QelformaidGetTabStops(o, stops, 15);
      if (n > 0) SendMessage(h, EM_SETTABSTOPS, n, reinterpret_cast<LPARAM>(stops));
      break;
    }
    case FORM_TYPE_VALUE_BUTTON8:
    case FORM_TYPE_VALUE_BUTTON9:
      if (Flag(o, FORM_FLAG_VALUE_CHANGED) && o->parent != nullptr && QelformIsValueGroup(o->parent)) {
        SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(o->value), 0);
        // The group's value follows as the index of this child, so the group and its button are
        // kept in step.
        o->parent->value = static_cast<int32_t>(QelformGetChildIndex(o));
      }
      if (Flag(o, FORM_FLAG_TIMER_PENDING)) StartObjectTimer(o);
      InvalidateRect(h, nullptr, TRUE);
      break;
    case FORM_TYPE_TEXT_VIEW:
      // Unlike the edit field, pending text here replaces the whole content, so the clearing is
      // needed only when there is none.
      if (o->pendingText != nullptr) {
        SetWindowText(h, o->pendingText);
        Mem_Free2(o->pendingText);
        o->pendingText = nullptr;
      } else if (Flag(o, FORM_FLAG_DATA_REPLACED)) {
        SetWindowText(h, "");
      }
      break;
    case FORM_TYPE_COMBO:
    case FORM_TYPE_FONT_COMBO:
      if (!again) {
        const int32_t line = QelformGetLineHeight(o);
        SendMessage(h, CB_SETITEMHEIGHT, 0, line);
        if (D().env != nullptr && D().env->isVersion4)
          SendMessage(h, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), o->selectionHeight >= 1 ? o->selectionHeight : line);
      } else if (o->type == FORM_TYPE_COMBO) {
        // A font combo is left out because its list is filled by kFontComboFill when it is
        // created.
        QelformaidRefreshList(o);
      }
      // Also counted from 1: value 2 selects entry 1, and value 0 becomes -1, which clears the
      // selection.
      if (Flag(o, FORM_FLAG_VALUE_CHANGED)) SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(o->value - 1), 0);
      if (Flag(o, FORM_FLAG_EDITABLE_COMBO) && o->pendingText != nullptr) {
        SetWindowText(h, o->pendingText);
        Mem_Free2(o->pendingText);
        o->pendingText = nullptr;
      }
      break;
    case FORM_TYPE_GAUGE: {
      const uint32_t* pair = QelformGetValuePair(o);
      const int32_t minimum = pair != nullptr ? static_cast<int32_t>(pair[0]) : 0;
      const int32_t maximum = pair != nullptr ? static_cast<int32_t>(pair[1]) : 0;
      // The gauge always starts at 0, so both numbers are shifted by the minimum: with 20 to 120
      // and value 50 it gets range 100 and position 30.
      SendMessage(h, kGaugeSetRange, 0, maximum - minimum);
      SendMessage(h, kGaugeSetPos, 0, o->value - minimum);
      break;
    }
    case FORM_TYPE_TOOLBAR:
      if (again) QelformmakeUpdateState(o, 1);
      break;
    case FORM_TYPE_TOOLBAR_PART:
      // A toolbar's window takes its place in the room of its form.
      LayoutToolbarWindow(FindToolbarOf(o));
      break;
    case FORM_TYPE_SPIN:
      if (!again || Flag(o, FORM_FLAG_VALUE_CHANGED)) SendMessage(h, kSpinSetValue, 0, o->value);
      break;
    case FORM_TYPE_IMAGE19:
    case FORM_TYPE_IMAGE20:
      if (Flag(o, FORM_FLAG_DATA_REPLACED)) QelformaidRefreshList(o);
      InvalidateRect(h, nullptr, TRUE);
      break;
    default:
      break;
  }
}

void RefreshWindowMenu() {
  State& d = D();
  // The menu bar is redrawn after the refresh, since WM_MDIREFRESHMENU changes the window menu
  // without repainting the bar.
  if (d.mdiClient != nullptr) SendMessage(d.mdiClient, WM_MDIREFRESHMENU, 0, 0);
  if (d.frame != nullptr) DrawMenuBar(d.frame);
}

}  // namespace

// Pushes state first and visibility after it, so a window is not shown with old content. The
// change flags are cleared at the very end because PushByType reads them; they are cleared for an
// object without a window too.
void UpdateObjectWindow(FormObject* o, bool again) {
  if (o->ownerTool != 0 && (o->kind == FORM_KIND_TEXT_VIEW || o->kind == FORM_KIND_EDIT))
    SendSimpleEvent(o, 15, false);
  if (!QelformIsLive(QelWordOf(o))) return;
  HWND h = o->hwnd;
  if (h != nullptr) {
    if (o->kind != FORM_KIND_FORM) SetFontOf(o);
    EnableWindow(h, Flag(o, FORM_FLAG_DISABLED) ? FALSE : TRUE);
    if (Flag(o, FORM_FLAG_WANTS_FOCUS)) {
      if (o->kind == FORM_KIND_FORM) {
        if (IsIconic(h) && !Flag(o, FORM_FLAG_HIDDEN)) ShowWindow(h, SW_RESTORE);
        BringWindowToTop(h);
      } else {
        SetFocus(h);
      }
      // The wish is used up here; otherwise each later update would pull the focus back.
      QelformClearFlag(o, FORM_FLAG_WANTS_FOCUS);
    } else if (Flag(o, FORM_FLAG_DISABLED)) {
      // Only a control that holds the focus passes it on: moving it from
      // here otherwise would take it from whatever window has it.
      FormObject* form = QelformGetTopLevel(o);
      if (form != nullptr && form->focusChild == o && GetFocus() == h) FocusNeighbour(h, false);
    }
    PushByType(o, again);
    // The messages sent above can run handlers that destroy the object.
    if (!QelformIsLive(QelWordOf(o))) return;
    const bool hidden = Flag(o, FORM_FLAG_HIDDEN) || Flag(o, FORM_FLAG_INVISIBLE);
    // The order of these cases matters: a new modal form is kept hidden first, then hidden
    // objects, then minimised windows, and only what remains is shown.
    if (o->kind == FORM_KIND_FORM && Flag(o, FORM_FLAG_MODAL) && !again) {
      ShowWindow(h, SW_HIDE);
      QelformmakeHideWindow(h, 5);
    } else if (hidden) {
      const bool wasVisible = IsWindowVisible(h) != 0;
      ShowWindow(h, SW_HIDE);
      // The window menu is refreshed only when a form really changes from visible to hidden after
      // its creation.
      if (again && wasVisible && o->kind == FORM_KIND_FORM) RefreshWindowMenu();
    } else if (IsIconic(h) && !Flag(o, FORM_FLAG_SHOW_MINIMISED)) {
      // stays minimised
    } else if (o->type == FORM_TYPE_TAB_PAGE) {
      // The tab control shows its current page only.
    } else if (o->kind != FORM_KIND_FORM) {
      // Shows the control without activating it, so an update does not disturb the active window.
      ShowWindow(h, SW_SHOWNA);
    } else {
      const bool wasHidden = !IsWindowVisible(h);
      // Palette windows and modal forms are not shown from here, though a change from hidden still
      // refreshes the menu below.
      if (!Flag(o, FORM_FLAG_PALETTE_WINDOW) && !Flag(o, FORM_FLAG_MODAL)) ShowWindow(h, SW_SHOW);
      if (wasHidden && again) RefreshWindowMenu();
    }
  }
  QelformmakeRenderHide(o, 0);
  QelformClearFlag(o, FORM_FLAG_CHANGED);
  QelformClearFlag(o, FORM_FLAG_DATA_REPLACED);
  QelformClearFlag(o, FORM_FLAG_VALUE_CHANGED);
}

}  // namespace display
