// The store's part of rendering objects into windows and of their input:
// window sizes, moving laid-out windows, texts of buttons and static
// texts, toolbar windows, list entries, tab stops and focus, and the end of
// windows (qelform_render.h).
#include <algorithm>
#include <cstring>

#include "qel/global_env.h"
#include "qel/mem.h"
#include "qelform_render.h"
#include "qelviewutil_windows.h"
#include "store_internal.h"

using namespace qelform;

namespace {

uint32_t g_updates = 0;

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

bool IsListType(uint8_t type) {
  return type == FORM_TYPE_LISTBOX || type == FORM_TYPE_COMBO || type == FORM_TYPE_FONT_COMBO;
}

// Shown within its form: the window and its parents up to the form's window
// are visible. The form window itself may not be shown yet: a new form
// chooses its first tab stop before it appears.
bool ShownInForm(HWND h, const FormObject* o) {
  const FormObject* form = QelformGetTopLevel(const_cast<FormObject*>(o));
  HWND formWindow = form != nullptr ? form->hwnd : nullptr;
  // Up to the form window (which need not be shown yet), or, for a control
  // held in a window outside it (a toolbar's, another form's), up to the top.
  for (int depth = 0; h != nullptr && h != formWindow && depth < 64; ++depth, h = GetParent(h))
    if ((GetWindowLong(h, GWL_STYLE) & WS_VISIBLE) == 0) return false;
  return true;
}

// Tab stops in tree order: controls with WS_TABSTOP whose window is shown
// within its form and enabled.
bool IsTabStop(FormObject* o) {
  return o->hwnd != nullptr && (o->style & WS_TABSTOP) != 0 && ShownInForm(o->hwnd, o) && IsWindowEnabled(o->hwnd) &&
         o->kind != FORM_KIND_FORM;
}

void PlaceLabel(FormObject* o);

}  // namespace

void QelformmakeBeginUpdate(uint32_t) { ++g_updates; }

uint32_t QelformmakeGetUpdateCount(void) { return g_updates; }

void QelformmakeSetupWindow(FormObject* object, HWND) {
  if (!IsLive(object)) return;
  // A field that stretches or scrolls is multi-line, and so is a text view
  // that its owner tool draws (a mail's rich-text view).
  const bool ownedView = object->kind == FORM_KIND_TEXT_VIEW && object->ownerTool != 0;
  if ((object->kind == FORM_KIND_EDIT || ownedView) &&
      (Flag(object, FORM_FLAG_STRETCH_V) || (object->style & WS_VSCROLL) != 0))
    object->style |= ES_MULTILINE | ES_AUTOVSCROLL;
  // A one-line field scrolls sideways as it is typed into: without that it
  // would take no more characters than its width shows (an address or a
  // subject cut at the field's edge).
  if (object->kind == FORM_KIND_EDIT && object->ownerTool == 0 && (object->style & ES_MULTILINE) == 0)
    object->style |= ES_AUTOHSCROLL;
  // A field of its own is framed, so it shows on the form even when empty.
  if (object->type == FORM_TYPE_EDIT && object->ownerTool == 0) object->style |= WS_BORDER;
  // An editable combo box has a field to type in.
  if (object->kind == FORM_KIND_COMBO && Flag(object, FORM_FLAG_EDITABLE_COMBO))
    object->style = (object->style & ~DWORD{CBS_DROPDOWNLIST}) | CBS_DROPDOWN;
  if (object->hFont == nullptr && (object->fontId != 0 || object->fontSize != 0 || object->fontStyle != 0)) {
    const uint32_t description = uint32_t{object->fontSize} << 8 | ((object->fontStyle & 1) != 0 ? 0x10000u : 0u);
    if (HFONT font = QelviewutilCreateFont(object->fontId, description)) {
      object->hFont = font;
      QelformSetAttrData(object, FORM_ATTR_STORE_FONT, &font, sizeof font);
    }
  }
  // Items of radio and toggle groups are icon buttons.
  if (object->kind == FORM_KIND_ITEM && QelformGetGroup(object) != nullptr)
    if (const char* icon = QelformGetClassName(FORM_SLOT_ICON)) object->className = icon;
}

FormExtent QelformmakeGetWindowSize(FormObject* object) {
  if (!IsLive(object)) return {0, 0};
  if (object->kind == FORM_KIND_FORM) {
    RECT r{0, 0, std::max(object->width, 1) + 2 * object->marginX, std::max(object->height, 1) + 2 * object->marginY};
    // The window is made next: a palette takes its pop-up frame now that
    // its flags are known (the display tool makes it with this style).
    if (Flag(object, FORM_FLAG_PALETTE_WINDOW))
      object->style = (object->style & ~(kFormWindowStyle | WS_CHILD)) | kPaletteWindowStyle;
    // The outer size for the frame the window is made with, so that the
    // laid-out form fills its client area.
    DWORD style = object->style | WS_CHILD;
    if (Flag(object, FORM_FLAG_MODAL)) {
      const char* title = QelformGetAttrString(object, FORM_ATTR_TITLE);
      style = title != nullptr && *title != 0 ? kModalTitledStyle : kModalUntitledStyle;
    } else if (Flag(object, FORM_FLAG_PALETTE_WINDOW)) {
      style = object->style;
    }
    AdjustWindowRectEx(&r, style, FALSE, 0);
    return {r.right - r.left, r.bottom - r.top};
  }
  return {std::max(object->width, 1), std::max(object->height, 1)};
}

uint32_t QelformmakeRenderSkipped(FormObject*) { return 1; }

void QelformmakeRenderChild(FormObject* object) {
  if (!IsLive(object) || object->hwnd == nullptr || object->kind == FORM_KIND_FORM) return;
  if (object->kind == FORM_KIND_TOOLBAR) {
    QelformmakeUpdateState(object, 1);
    return;
  }
  // A tab page lies below its tab control's strip, where the control puts
  // it whenever it is sized; its laid-out place is the control's corner,
  // and moving it there would cover the tabs.
  if (object->type == FORM_TYPE_TAB_PAGE) return;
  MoveWindow(object->hwnd, object->x, object->y, std::max(object->width, 1), std::max(object->height, 1), TRUE);
  PlaceLabel(object);
}

namespace {
void TextIntoWindow(FormObject* object) {
  if (!IsLive(object) || object->hwnd == nullptr) return;
  if (object->pendingText != nullptr) {
    SetWindowText(object->hwnd, object->pendingText);
    Mem_Free2(object->pendingText);
    object->pendingText = nullptr;
    return;
  }
  const char* title = QelformGetAttrString(object, FORM_ATTR_TITLE);
  SetWindowText(object->hwnd, title != nullptr ? title : "");
}

// The label window of a labelled control: a static text beside the
// control's window in the same parent, made with it, moved, shown and
// hidden with it, in its font.
void PlaceLabel(FormObject* o) {
  FormLabel* label = o->label;
  if (label == nullptr || o->hwnd == nullptr || !IsWindow(o->hwnd)) return;
  HWND parent = GetParent(o->hwnd);
  if (parent == nullptr) return;
  if (label->window != nullptr && (!IsWindow(label->window) || GetParent(label->window) != parent))
    label->window = nullptr;
  const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
  if (label->window == nullptr) {
    label->window = CreateWindowEx(0, "STATIC", title != nullptr ? title : "", WS_CHILD | SS_LEFT, 0, 0, 1, 1, parent,
                                   nullptr, reinterpret_cast<HINSTANCE>(GetWindowLongPtr(parent, GWLP_HINSTANCE)),
                                   nullptr);
    if (label->window == nullptr) return;
  } else {
    char shown[256] = "";
    GetWindowText(label->window, shown, sizeof shown);
    if (std::strcmp(shown, title != nullptr ? title : "") != 0) SetWindowText(label->window, title != nullptr ? title : "");
  }
  SendMessage(label->window, WM_SETFONT, reinterpret_cast<WPARAM>(o->hFont != nullptr ? o->hFont : GetStockObject(SYSTEM_FONT)), 0);
  // Left of the control, its text level with the control's first line.
  RECT r{};
  GetWindowRect(o->hwnd, &r);
  POINT at{r.left, r.top};
  ScreenToClient(parent, &at);
  const int32_t line = std::max(label->height - 6, 1);
  MoveWindow(label->window, at.x - label->width, at.y + std::max((r.bottom - r.top - line) / 2, 0),
             std::max(label->width - 2, 1), line, TRUE);
  ShowWindow(label->window, IsWindowVisible(o->hwnd) ? SW_SHOWNA : SW_HIDE);
}
}  // namespace

void QelformmakeRender2(FormObject* object) { TextIntoWindow(object); }

void QelformmakeRender6(FormObject* object) {
  // A static text shows its own text (attribute 145) once it has one.
  if (IsLive(object) && object->pendingText == nullptr && QelformGetAttr(object, FORM_ATTR_STATIC_TEXT, nullptr))
    return;
  TextIntoWindow(object);
}

uint32_t QelformmakeUpdateState(FormObject* object, uint32_t again) {
  if (!IsLive(object)) return 0;
  FormObject* form = QelformGetTopLevel(object);
  HWND parent = form != nullptr ? form->hwnd : nullptr;
  const int32_t w = std::max(object->width, 1), h = std::max(object->height, 1);
  if (again != 0 || object->hwnd != nullptr) {
    if (object->hwnd != nullptr) MoveWindow(object->hwnd, object->x, object->y, w, h, TRUE);
    return 1;
  }
  const char* cls = QelformGetClassName(FORM_SLOT_TOOLBAR);
  if (parent == nullptr || cls == nullptr) return 0;
  HWND hwnd = CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, object->x, object->y, w, h, parent,
                             nullptr, reinterpret_cast<HINSTANCE>(GetWindowLongPtr(parent, GWLP_HINSTANCE)), nullptr);
  if (hwnd == nullptr) return 0;
  if (!QelformSetWindowLong(hwnd, 0, QelWordOf(object))) {
    DestroyWindow(hwnd);
    return 0;
  }
  return 1;
}

void QelformmakeHideWindow(HWND hwnd, uint32_t) {
  if (hwnd != nullptr) ShowWindow(hwnd, SW_HIDE);
}

void QelformmakeRenderHide(FormObject* object, uint32_t) {
  if (IsLive(object)) PlaceLabel(object);
}

void QelformmakeSetRedraw(HWND hwnd, uint32_t on) {
  if (hwnd != nullptr) SendMessage(hwnd, WM_SETREDRAW, on ? 1 : 0, 0);
}

uint16_t QelformmakeGetSettingsList(void) { return 0; }

void QelformmakeApplyPlacement(FormObject* form) {
  if (!IsLive(form) || form->hwnd == nullptr) return;
  const auto* p = static_cast<const uint8_t*>(QelformGetAttr(form, FORM_ATTR_PLACEMENT, nullptr));
  uint32_t size = 0;
  QelformGetAttr(form, FORM_ATTR_PLACEMENT, &size);
  if (p == nullptr || size < 4) return;
  int16_t x = 0, y = 0;
  std::memcpy(&x, p, 2);
  std::memcpy(&y, p + 2, 2);
  SetWindowPos(form->hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

uint32_t QelformIsSelectable(FormObject* object) { return IsLive(object) && object->parent != nullptr ? 1 : 0; }

uint32_t QelformIsValueGroup(FormObject* group) {
  return IsLive(group) && group->kind == FORM_KIND_RADIO_GROUP ? 1 : 0;
}

int32_t QelformGetSelectionIndex(FormObject*) { return -1; }

uint32_t QelformaidGetTabStops(FormObject* list, int32_t* stops, uint32_t size) {
  if (!IsLive(list) || list->tabStops == nullptr || stops == nullptr) return 0;
  uint32_t n = 0;
  for (const char* p = list->tabStops; *p != 0 && n < size && n < 15; ++p) stops[n++] = static_cast<uint8_t>(*p);
  return n;
}

void QelformaidRefreshList(FormObject* object) {
  if (!IsLive(object) || object->hwnd == nullptr || !IsListType(object->type)) return;
  const bool list = object->type == FORM_TYPE_LISTBOX;
  SendMessage(object->hwnd, list ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0);
  for (FormObject* c = object->firstChild; c != nullptr; c = c->nextSibling) {
    const char* title = QelformGetAttrString(c, FORM_ATTR_TITLE);
    const LRESULT at = SendMessage(object->hwnd, list ? LB_ADDSTRING : CB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(title != nullptr ? title : ""));
    if (at >= 0)
      SendMessage(object->hwnd, list ? LB_SETITEMDATA : CB_SETITEMDATA, static_cast<WPARAM>(at),
                  reinterpret_cast<LPARAM>(c));
  }
}

void QelformaidShowModal(FormObject* form) {
  if (!IsLive(form) || form->hwnd == nullptr) return;
  ShowWindow(form->hwnd, SW_SHOW);
  SetActiveWindow(form->hwnd);
}

void QelformaidShowModeless(FormObject* form) {
  if (IsLive(form) && form->hwnd != nullptr) ShowWindow(form->hwnd, SW_SHOWNOACTIVATE);
}

HFONT QelformGetFont(FormObject* object) { return IsLive(object) ? object->hFont : nullptr; }

void QelformmakeDestroyForm(FormObject* form) {
  if (!IsLive(form)) return;
  // Every window of the form lets go of its object before the form leaves.
  std::vector<HWND> windows;
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o))
    if (o->hwnd != nullptr) windows.push_back(o->hwnd);
  for (HWND h : windows) UnbindWindow(h);
  if (form->hwnd != nullptr) UnbindWindow(form->hwnd);
  QelformDestroy(form);
}

void QelformmakeDestroyObject(FormObject* object) {
  if (!IsLive(object)) return;
  if (object->hwnd != nullptr) UnbindWindow(object->hwnd);
  QelformDestroy(object);
}

void QelformDetachWindow(HWND hwnd) {
  if (hwnd != nullptr && QelformFromWindow(hwnd) != nullptr) UnbindWindow(hwnd);
}

void QelformmakeDestroyList(HWND) {}

uint32_t QelformaidPreFilter(UINT*, WPARAM*, LPARAM*, FormObject*, uint32_t) { return 0; }
uint32_t QelformaidBeginCapture(FormObject*) { return 1; }
void QelformaidActivate(FormObject*) {}
void QelformaidActivateModal(FormObject*) {}

void QelformHandleMdiActivate(HWND, uint32_t) {}

void QelformHandleKillFocus(HWND) {}

void QelformSetFocusWindow(HWND hwnd) {
  FormObject* form = QelformGetTopLevel(QelformFromWindow(hwnd));
  if (FormObject* o = QelformFromWindow(GetFocus()))
    if (QelformGetTopLevel(o) == form && o->kind != FORM_KIND_FORM) QelformSetFocusObject(o);
  // A form that has not had a control with the focus yet gives it to its
  // first tab stop, as a dialog does, so that typing goes somewhere.
  if (form != nullptr && form->hwnd != nullptr && (!IsLive(form->focusChild) || form->focusChild->hwnd == nullptr))
    if (FormObject* first = QelformFromWindow(QelformGetFocusWindow(form->hwnd, 0))) QelformSetFocusObject(first);
}

HWND QelformGetFocusWindow(HWND hwnd, uint32_t previous) {
  FormObject* from = QelformFromWindow(hwnd);
  FormObject* form = QelformGetTopLevel(from);
  if (form == nullptr) return nullptr;
  std::vector<FormObject*> stops;
  size_t at = SIZE_MAX;
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o)) {
    if (o == from) at = stops.size();
    if (IsTabStop(o)) stops.push_back(o);
  }
  if (stops.empty()) return nullptr;
  const size_t n = stops.size();
  if (at == SIZE_MAX) return stops[previous ? n - 1 : 0]->hwnd;
  // `at` is the index of the first stop at or after `from`.
  const bool fromIsStop = at < n && stops[at] == from;
  size_t next;
  if (previous) {
    next = (at + n - 1) % n;
  } else {
    next = fromIsStop ? (at + 1) % n : at % n;
  }
  return stops[next]->hwnd;
}

void QelformmakeInsertText(FormObject* object, const char* text) {
  if (IsLive(object) && object->hwnd != nullptr && text != nullptr)
    SendMessage(object->hwnd, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(text));
}

void QelformEndTimer(FormObject* form) {
  if (!IsLive(form)) return;
  uint32_t size = 0;
  auto* timer = static_cast<ObjectTimerRecord*>(QelformGetAttr(form, FORM_ATTR_TIMER, &size));
  if (timer == nullptr || size < sizeof(ObjectTimerRecord) || timer->timerId == 0) return;
  KillTimer(nullptr, timer->timerId);
  timer->timerId = 0;
}
