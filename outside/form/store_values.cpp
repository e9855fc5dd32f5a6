// Values the store keeps for the display tool: value pairs, unit sizes,
// style records, fonts, the current text, the data of an object, focus and
// keys, and the numbered setters of the attribute atoms.
#include <algorithm>
#include <cstring>
#include <string>

#include "qel/mem.h"
#include "qelform_render.h"
#include "store_internal.h"

namespace qelform {

void* OwnBlock(FormObject* object, uint32_t id, uint32_t size) {
  if (!IsLive(object)) return nullptr;
  uint32_t have = 0;
  void* block = QelformGetAttr(object, id, &have);
  if (block != nullptr && have >= size) return block;
  return QelformCreateAttr(object, id, size);
}

void ReleaseOwnFont(FormObject* object) {
  uint32_t size = 0;
  auto* kept = static_cast<const HFONT*>(QelformGetAttr(object, FORM_ATTR_STORE_FONT, &size));
  if (kept == nullptr || size != sizeof(HFONT)) return;
  const HFONT font = *kept;
  QelformDeleteAttr(object, FORM_ATTR_STORE_FONT);
  if (object->hFont == font) object->hFont = nullptr;
  if (font != nullptr) DeleteObject(font);
}

}  // namespace qelform

using namespace qelform;

namespace {

// Event a button without a window raises when a key presses it.
constexpr uint32_t kEventPressed = 26;
constexpr uint32_t kDefaultButtonRid = 12;
constexpr uint32_t kPlainTextKind = 10;
constexpr uint16_t kTab = 9, kEnter = 13, kEscape = 27;
// The title of the button that Esc presses.
constexpr char kCancelTitle[] = "Cancel";
// An organizer list opens its current line on Space when its window has
// this style.
constexpr LONG kListSpaceOpens = 0x2;

bool IsButton(const FormObject* o) {
  return o->kind == FORM_KIND_PLAIN_BUTTON || o->kind == FORM_KIND_ITEM || o->type == FORM_TYPE_RENDER2 ||
         o->type == FORM_TYPE_VALUE_BUTTON8 || o->type == FORM_TYPE_VALUE_BUTTON9;
}

// A button a key may press: a live, enabled button whose window, when it
// has one, is shown and enabled.
bool Pressable(FormObject* o) {
  return IsLive(o) && IsButton(o) && !QelformTestFlag(o, FORM_FLAG_DISABLED) &&
         (o->hwnd == nullptr || (IsWindowVisible(o->hwnd) && IsWindowEnabled(o->hwnd)));
}

// Presses the button as a click does: its window tells its parent
// (WM_COMMAND, BN_CLICKED), which runs the button's action. A button
// without a window (one its owner tool draws) raises the pressed event
// and runs its action.
uint32_t Press(FormObject* button) {
  HWND h = button->hwnd;
  HWND parent = h != nullptr ? GetParent(h) : nullptr;
  if (parent == nullptr) {
    QelformFireEvent(button, nullptr, kEventPressed, 0, 0);
    RunAction(button);
    return 1;
  }
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED), reinterpret_cast<LPARAM>(h));
  return 1;
}

FormObject* CancelButton(FormObject* form) {
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o)) {
    const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
    if (title != nullptr && lstrcmpi(title, kCancelTitle) == 0 && Pressable(o)) return o;
  }
  return nullptr;
}

// Enter: the form's default button (RID 12) is pressed; on a form without
// one, a list that opens its lines on Space opens its current line.
uint32_t DefaultKey(FormObject* object) {
  FormObject* form = QelformGetTopLevel(object);
  if (form == nullptr) return 0;
  FormObject* button = QelformFindByRid(kDefaultButtonRid, form);
  if (button != nullptr && Pressable(button)) return Press(button);
  if (button == nullptr && object->kind == FORM_KIND_TYPE_AHEAD_LIST && object->hwnd != nullptr &&
      (GetWindowLong(object->hwnd, GWL_STYLE) & kListSpaceOpens) != 0) {
    SendMessage(object->hwnd, WM_CHAR, ' ', 0);
    return 1;
  }
  return 0;
}

// Tab and Shift+Tab: the focus goes to the next or the previous tab stop
// of the object's form.
uint32_t TabKey(FormObject* object) {
  if (object->hwnd == nullptr) return 0;
  const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  HWND next = QelformGetFocusWindow(object->hwnd, back ? 1 : 0);
  if (next == nullptr) return 0;
  if (next != GetFocus()) SetFocus(next);
  return 1;
}

}  // namespace

uint32_t* QelformGetValuePair(FormObject* object) {
  return static_cast<uint32_t*>(OwnBlock(object, FORM_ATTR_STORE_VALUE_PAIR, 3 * sizeof(uint32_t)));
}

uint32_t QelformGetUnitSize(FormObject* object, int32_t* widthUnit, int32_t* heightUnit) {
  if (!IsLive(object)) return 0;
  // The system font's cell, or one scaled from the point size (a character
  // about half as wide as the size, a line a third taller).
  int32_t w = LOWORD(GetDialogBaseUnits()), h = HIWORD(GetDialogBaseUnits());
  if (object->fontSize != 0) {
    w = (object->fontSize + 1) / 2;
    h = object->fontSize + (object->fontSize + 2) / 3;
  }
  if (widthUnit) *widthUnit = w > 0 ? w : 1;
  if (heightUnit) *heightUnit = h > 0 ? h : 1;
  return 1;
}

FormObject* QelformGetGroup(FormObject* object) {
  if (!IsLive(object) || object->parent == nullptr) return nullptr;
  const uint8_t kind = object->parent->kind;
  return kind == FORM_KIND_RADIO_GROUP || kind == FORM_KIND_TOGGLE_GROUP ? object->parent : nullptr;
}

uint8_t* QelformNewStyleRecord(FormObject* object) {
  return static_cast<uint8_t*>(OwnBlock(object, FORM_ATTR_STORE_STYLE, 16));
}

void QelformResetValue(FormObject* object) {
  if (!IsLive(object)) return;
  ReleaseOwnFont(object);
  object->hFont = nullptr;
  QelformSetFlag(object, FORM_FLAG_CHANGED);
}

void QelformMatSet8(FormObject* object, uint8_t value) {
  if (!IsLive(object)) return;
  QelformSetAttrData(object, FORM_ATTR_STORE_BYTE8, &value, 1);
  // The arrangement of the children: a column or a row, and where they
  // stand across it (the layout's alignment values 0 start, 2 centre, 4 end).
  const uint8_t arrangement = value & 0x3;
  if (arrangement == 1 || arrangement == 2) object->stacking = arrangement == 1 ? 1 : 0;
  static const uint8_t kAlignment[4] = {0, 0, 2, 4};
  if (const uint8_t h = (value >> 2) & 0x3) object->alignH = kAlignment[h];
  if (const uint8_t v = (value >> 4) & 0x3) object->alignV = kAlignment[v];
  QelformSetFlag(object, FORM_FLAG_RELAYOUT);
}

void QelformMatSet12(uint32_t number, FormObject* object, uint32_t) {
  if (!IsLive(object)) return;
  object->value = static_cast<int32_t>(number);
  QelformSetFlag(object, FORM_FLAG_CHANGED);
  QelformSetFlag(object, FORM_FLAG_VALUE_CHANGED);
}

void QelformMatSet42(FormObject* object, FormObject* menuRoot) {
  if (IsLive(object) && IsLive(menuRoot)) QelformSetAttrLong(object, FORM_ATTR_STORE_MENU, menuRoot->gid);
}

void QelformMatSet178(FormObject* object, const uint8_t* record) {
  if (!IsLive(object) || record == nullptr) return;
  object->fontId = record[0];
  object->fontSize = record[1];
  object->fontStyle = record[2];
  QelformSetFlag(object, FORM_FLAG_RELAYOUT);
}

void QelformStartTimer(uint32_t gid, FormObject* object) {
  if (!IsLive(object)) return;
  QelformSetAttrLong(object, FORM_ATTR_STORE_TIMER, gid);
  QelformSetFlag(object, FORM_FLAG_HAS_TIMER);
}

void QelformStopTimer(FormObject* object) {
  QelformDeleteAttr(object, FORM_ATTR_STORE_TIMER);
  QelformClearFlag(object, FORM_FLAG_HAS_TIMER);
}

void QelformSetCurrentText(const char* text) { S().currentText = text != nullptr ? text : ""; }

const char* QelformGetCurrentTitle(void) { return S().currentText.c_str(); }

void* QelformGetData(FormObject* object, uint32_t* length, uint32_t* kind) {
  if (length) *length = 0;
  if (kind) *kind = 0;
  uint32_t size = 0;
  const void* source = QelformGetAttr(object, FORM_ATTR_PICTURE, &size);
  uint32_t dataKind = 0;
  std::string shown;
  if (source == nullptr && object->type == FORM_TYPE_EDIT && object->hwnd != nullptr) {
    // An edit field's data is what it shows, typed text included.
    const int n = GetWindowTextLength(object->hwnd);
    shown.resize(static_cast<size_t>(n > 0 ? n : 0) + 1);
    shown.resize(static_cast<size_t>(std::max(GetWindowText(object->hwnd, shown.data(), n + 1), 0)));
  }
  if (!shown.empty()) {
    source = shown.data();
    size = static_cast<uint32_t>(shown.size());
    dataKind = kPlainTextKind;
  } else if (source != nullptr) {
    if (const void* state = QelformGetAttr(object, FORM_ATTR_IMAGE_STATE, nullptr)) {
      int16_t format = 0;
      std::memcpy(&format, static_cast<const uint8_t*>(state) + DISPLAY_IMAGE_FORMAT, sizeof format);
      dataKind = static_cast<uint16_t>(format);
    }
  } else if (const char* title = QelformGetAttrString(object, FORM_ATTR_TITLE)) {
    source = title;
    size = static_cast<uint32_t>(std::strlen(title));
    dataKind = kPlainTextKind;
  } else {
    return nullptr;
  }
  // One zero byte more, so a text copy ends.
  void* copy = Mem_StdAlloc2(size_t(size) + 1, 0);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, source, size);
  if (length) *length = size;
  if (kind) *kind = dataKind;
  return copy;
}

void QelformSetFocusObject(FormObject* object) {
  if (FormObject* form = QelformGetTopLevel(object)) form->focusChild = object;
}

HGDIOBJ QelformSelectFont(HDC dc, FormObject* object, uint32_t) {
  if (dc == nullptr) return nullptr;
  HGDIOBJ font = IsLive(object) && object->hFont != nullptr ? static_cast<HGDIOBJ>(object->hFont)
                                                            : GetStockObject(SYSTEM_FONT);
  return SelectObject(dc, font);
}

uint32_t QelformFilterKey(FormObject* object, uint16_t character, uint16_t flags) {
  if (!IsLive(object)) return 0;
  FormObject* form = QelformGetTopLevel(object);
  if (QelformTestFlag(object, FORM_FLAG_DISABLED) || (form != nullptr && QelformTestFlag(form, FORM_FLAG_DISABLED)))
    return 1;
  // The keys that work a form, as in a dialog: Tab walks the tab stops,
  // Enter in a one-line control (flags 1) presses the default button, Esc
  // the Cancel button.
  switch (character) {
    case kTab:
      return TabKey(object);
    case kEnter:
      return flags == 1 ? DefaultKey(object) : 0;
    case kEscape: {
      FormObject* cancel = form != nullptr ? CancelButton(form) : nullptr;
      return cancel != nullptr ? Press(cancel) : 0;
    }
    default:
      return 0;
  }
}

uint32_t QelformHandleKey(FormObject* object, uint16_t character) {
  if (!IsLive(object) || character != kEnter) return 0;
  return DefaultKey(object);
}

uint32_t QelformDefaultAction(HWND hwnd) {
  FormObject* object = QelformFromWindow(hwnd);
  return object != nullptr ? QelformHandleKey(object, kEnter) : 0;
}

void QelformNotifyCreated(FormObject* object) { QelformSetFlag(object, FORM_FLAG_CHANGED); }
