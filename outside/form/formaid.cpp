// Qelformaid: the display tool's aids over the store: the modal form, the
// records the tool reads in place, pictures and positions, and texts.
#include "qelformaid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qelviewutil.h"

namespace {

// The store's block under id, made zero-filled when missing or smaller.
void* Block(FormObject* object, uint32_t id, uint32_t size) {
  if (!QelformIsLive(QelWordOf(object))) return nullptr;
  uint32_t have = 0;
  void* block = QelformGetAttr(object, id, &have);
  return block != nullptr && have >= size ? block : QelformCreateAttr(object, id, size);
}

void SetText(FormObject* object, uint32_t id, const char* text) {
  if (text == nullptr || text[0] == 0) {
    QelformDeleteAttr(object, id);
    return;
  }
  const size_t n = std::strlen(text);
  if (n < 0xFFFF) QelformSetAttrData(object, id, text, static_cast<uint32_t>(n + 1));
}

// The number of entries of the object's first picture list (0 without one).
uint32_t ListEntries(FormObject* object) {
  const char* list = QelformGetAttrString(object, FORM_ATTR_STORE_ART_LIST1);
  if (list == nullptr || list[0] == 0) return 0;
  uint32_t n = 1;
  for (const char* p = list; *p != 0; ++p) n += *p == ',';
  return n;
}

}  // namespace

void QelformaidInit(GlobalEnv*, QelWord, uint32_t, HINSTANCE) {}
void QelformaidStartup(void) {}
void QelformaidShutdown(void) {}

LRESULT CALLBACK QelformaidClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void QelformaidRedrawAll(void) {
  for (FormObject* f = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM); f != nullptr;
       f = QelformNextOfKind(nullptr, f, FORM_KIND_FORM)) {
    if (f->hwnd != nullptr && IsWindow(f->hwnd)) InvalidateRect(f->hwnd, nullptr, TRUE);
  }
}

FormObject* QelformaidGetModalWindow(void) {
  FormObject* top = nullptr;
  for (FormObject* f = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM); f != nullptr;
       f = QelformNextOfKind(nullptr, f, FORM_KIND_FORM)) {
    if (QelformTestFlag(f, FORM_FLAG_MODAL) && f->hwnd != nullptr && IsWindowVisible(f->hwnd) &&
        (top == nullptr || f->number > top->number))
      top = f;
  }
  return top;
}

ObjectTimerRecord* QelformaidGetTimerRecord(FormObject* object) {
  return static_cast<ObjectTimerRecord*>(Block(object, FORM_ATTR_TIMER, sizeof(ObjectTimerRecord)));
}

uint8_t* QelformaidGetColors(FormObject* object) {
  return static_cast<uint8_t*>(Block(object, FORM_ATTR_COLORS, FORM_COLOR_SIZE));
}

uint32_t* QelformaidGetValueSlot(FormObject* object) {
  return static_cast<uint32_t*>(Block(object, FORM_ATTR_STORE_VALUE_SLOTS, 2 * sizeof(uint32_t)));
}

uint8_t* QelformaidGetStatusRecord(FormObject* object) {
  return static_cast<uint8_t*>(Block(object, FORM_ATTR_STORE_STATUS, 16));
}

// An object with an address of its own (flag 54) can be kept as a place:
// its form window's icon can be dragged to the favourite places or the
// desktop, and a toolbar button with one opens it.
void QelformaidSetArt(FormObject* object, const char* text) {
  if (!QelformIsLive(QelWordOf(object))) return;
  SetText(object, FORM_ATTR_URL, text);
  if (QelformGetAttrString(object, FORM_ATTR_URL) != nullptr) {
    QelformSetFlag(object, FORM_FLAG_ICON_DRAG54);
  } else {
    QelformClearFlag(object, FORM_FLAG_ICON_DRAG54);
  }
}
void QelformaidSetArtList(FormObject* object, const char* text) { SetText(object, FORM_ATTR_STORE_ART_LIST1, text); }
void QelformaidSetArtList2(FormObject* object, const char* text) { SetText(object, FORM_ATTR_STORE_ART_LIST2, text); }
void QelformaidSetArtList3(FormObject* object, const char* text) { SetText(object, FORM_ATTR_STORE_ART_LIST3, text); }

uint32_t QelformaidSetPosition(FormObject* object, uint32_t position, uint32_t) {
  if (!QelformIsLive(QelWordOf(object))) return 0;
  const uint32_t entries = ListEntries(object);
  if (entries != 0 && position >= entries) return 1;
  QelformSetAttrLong(object, FORM_ATTR_STORE_POSITION, position);
  QelformSetFlag(object, FORM_FLAG_CHANGED);
  return 0;
}

uint32_t QelformaidGetTimerStep(FormObject* object) { return QelformGetAttrLong(object, FORM_ATTR_STORE_POSITION, 0); }

void QelformaidSetViewText(FormObject* object, const char* text) {
  if (text == nullptr) return;
  const size_t n = std::strlen(text);
  if (n < 0xFFFF) QelformSetAttrData(object, FORM_ATTR_STATIC_TEXT, text, static_cast<uint32_t>(n + 1));
}

uint32_t QelformaidSetEditText(FormObject*, char* destination, const char* text) {
  return QelviewutilAppendText(destination, text, 0);
}

void QelformaidSetTextLimit(FormObject* object, uint32_t limit) {
  uint32_t size = 0;
  void* edit = QelformGetAttr(object, FORM_ATTR_EDIT_DATA, &size);
  // The field keeps a 16-bit limit: a larger one is kept as the largest,
  // not wrapped to a small one.
  if (edit != nullptr && size >= FORM_EDIT_DATA_SIZE)
    FormBlockSet16(edit, FORM_EDIT_TEXT_LIMIT, static_cast<uint16_t>(std::min<uint32_t>(limit, 0xFFFF)));
}

void QelformaidSetButtonState(QelWord objectOrWindow, uint16_t bit, uint32_t on) {
  FormObject* object = QelformCheck(objectOrWindow);
  if (object == nullptr) object = QelformFromWindow(reinterpret_cast<HWND>(objectOrWindow));
  if (object == nullptr) return;
  uint32_t state = QelformGetAttrLong(object, FORM_ATTR_STORE_BUTTON_STATE, 0);
  state = on != 0 ? state | bit : state & ~uint32_t(bit);
  QelformSetAttrLong(object, FORM_ATTR_STORE_BUTTON_STATE, state);
  QelformSetFlag(object, FORM_FLAG_CHANGED);
}

uint32_t QelformaidSetStyle(FormObject* object, uint32_t picture) {
  if (!QelformIsLive(QelWordOf(object))) return 0;
  const uint32_t before = QelformGetAttrLong(object, FORM_ATTR_PICTURE, 0);
  QelformSetAttrLong(object, FORM_ATTR_PICTURE, picture);
  QelformSetFlag(object, FORM_FLAG_CHANGED);
  return before;
}

QelWord QelformaidCreateFromAtom(uint32_t number, uint32_t, FormObject*, uint32_t*, uint32_t) { return number; }
QelWord QelformaidDmOp322(QelWord, FormObject*) { return 0; }
QelWord QelformaidDmOp339(FormObject*) { return 0; }
QelWord QelformaidDmOp345(void) { return 0; }
QelWord QelformaidDmOp352(FormObject*, QelWord, QelWord, QelWord) { return 0; }
QelWord QelformaidDmOp363(FormObject*, QelWord, QelWord) { return 0; }
