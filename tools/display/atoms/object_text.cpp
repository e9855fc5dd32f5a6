// Text put into objects (appended or replacing what they hold), and the
// object events that carry it to objects other tools draw.
#include <algorithm>
#include <cstring>
#include <string>

#include "display_internal.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelviewutil.h"

namespace display {

namespace {

constexpr uint32_t kMsgLowMemory = 25055;
constexpr uint32_t kTagTitle = 0x6D616E74;  // "mant": titles of editable combos
constexpr WPARAM kSelectionEnd = 0x7FFF;
// An edit window's own limit until it is given one.
constexpr size_t kWindowTextLimit = 30000;

bool IsField(const FormObject* o) { return o->kind == FORM_KIND_TEXT_VIEW || o->kind == FORM_KIND_EDIT; }

// Bytes a text needs in a field: each indent mark widens, and a zero ends it.
size_t RoomFor(const char* text) {
  size_t room = 1;
  for (const char* p = text; *p != 0; ++p)
    room += static_cast<unsigned char>(*p) == QELVIEWUTIL_INDENT_MARK ? size_t{QELVIEWUTIL_INDENT_WIDTH} : size_t{1};
  return room;
}

// Sends a text event; the event record carries the text and its length.
void SendTextEvent(FormObject* object, uint16_t code, const char* text, uint32_t length) {
  DisplayObjectEvent* event = NewObjectEvent(false);
  if (event == nullptr) return;
  event->length = length != 0 ? length : static_cast<uint32_t>(std::strlen(text));
  event->data = const_cast<char*>(text);
  QelformSendEvent(object, event, code);
  Mem_Free2(event);
}

// The text shown by a control that is not a field, made fit for it.
void SetViewText(FormObject* object, const char* text) {
  std::string copy(text);
  QelviewutilFixText(copy.data(), static_cast<uint32_t>(copy.size()));
  QelformSetFlag(object, FORM_FLAG_CHANGED);
  QelformaidSetViewText(object, copy.c_str());
}

void AppendToRenderedField(FormObject* object, const char* text) {
  const size_t room = RoomFor(text);
  auto* block = static_cast<char*>(Mem_StdAlloc2(room + 1, 0));
  if (block == nullptr) {
    ShowToolError(kMsgLowMemory);
    return;
  }
  if (object->kind == FORM_KIND_TEXT_VIEW) {
    QelviewutilAppendText(block, text, 0);
    // The trace names the object only: a field's text may be a secret or a
    // member's mail.
    TraceMsg("Appending text to object %g rid %lu", object->gid, object->rid);
    SetWindowText(object->hwnd, block);
  } else {
    QelformaidSetEditText(object, block, text);
    const bool whole = QelformTestFlag(object, FORM_FLAG_DATA_REPLACED) != 0;
    // The field's limit becomes the room of the text, and the window takes
    // it too: kept only in the store, the window's own limit (30000 by
    // default) would cut a longer text. Appended after what the field
    // holds, the limit counts that as well, and never shrinks below the
    // window's present one.
    const size_t held = static_cast<size_t>(GetWindowTextLength(object->hwnd));
    const size_t limit = std::max<size_t>((whole ? 0 : held) + room,
                                          static_cast<size_t>(SendMessage(object->hwnd, EM_GETLIMITTEXT, 0, 0)));
    QelformaidSetTextLimit(object, static_cast<uint32_t>(room));
    SendMessage(object->hwnd, EM_LIMITTEXT, limit, 0);
    // The end of a text longer than 0x7FFF lies past that position: the
    // selection goes to the real end.
    const WPARAM end = std::max<WPARAM>(kSelectionEnd, held);
    SendMessage(object->hwnd, EM_SETSEL, whole ? WPARAM{0} : end, static_cast<LPARAM>(end));
    SendMessage(object->hwnd, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(block));
    QelformClearFlag(object, FORM_FLAG_DATA_REPLACED);
  }
  Mem_Free2(block);
}

// Appends to the text waiting for the field's first rendering.
void AppendToPendingText(FormObject* object, const char* text) {
  const size_t held = object->pendingText != nullptr ? std::strlen(object->pendingText) : 0;
  const size_t size = held + RoomFor(text) + 1;
  auto* grown = static_cast<char*>(Mem_StdReAlloc2(object->pendingText, size, 0));
  if (grown == nullptr) {
    ShowToolError(kMsgLowMemory);
    return;
  }
  if (object->pendingText == nullptr) grown[0] = 0;
  object->pendingText = grown;
  QelformaidSetEditText(object, grown + held, text);
  // The rendering gives the window the field's limit before it inserts the
  // waiting text: the limit lets the whole text in (with none, the window's
  // own limit of 30000 would cut it).
  const size_t total = std::strlen(grown) + 1;
  uint32_t editSize = 0;
  const auto* edit = static_cast<const uint8_t*>(QelformGetAttr(object, FORM_ATTR_EDIT_DATA, &editSize));
  const size_t limit = edit != nullptr && editSize >= FORM_EDIT_DATA_SIZE ? FormBlockGet16(edit, FORM_EDIT_TEXT_LIMIT) : 0;
  if (total > (limit != 0 ? limit : size_t{kWindowTextLimit})) QelformaidSetTextLimit(object, static_cast<uint32_t>(total));
}

}  // namespace

DisplayObjectEvent* NewObjectEvent(bool required) {
  return static_cast<DisplayObjectEvent*>(Mem_StdAlloc2(sizeof(DisplayObjectEvent), required ? uint32_t{MEM_REQUIRED} : 0u));
}

void SendSimpleEvent(FormObject* object, uint16_t code, bool required) {
  if (!QelformIsLive(QelWordOf(object)) || object->ownerTool == 0) return;
  if (DisplayObjectEvent* event = NewObjectEvent(required)) {
    QelformSendEvent(object, event, code);
    Mem_Free2(event);
  }
}

bool SendWithPendingText(FormObject* object, DisplayObjectEvent* event, uint16_t code, char* block) {
  if (!QelformIsLive(QelWordOf(object))) return false;
  char* before = object->pendingText;
  object->pendingText = block;
  QelformSendEvent(object, event, code);
  if (!QelformIsLive(QelWordOf(object))) return false;
  object->pendingText = before;
  return true;
}

uint32_t AppendObjectText(FormObject* object, const char* text, uint32_t length) {
  object = QelformCheck(QelWordOf(object));
  if (object == nullptr || text == nullptr) return 0;
  if (object->ownerTool != 0) {
    SendTextEvent(object, OBJ_MSG_APPEND_DATA, text, length);
    QelformSetFlag(object, FORM_FLAG_CHANGED);
  } else if (QelformTestFlag(object, FORM_FLAG_SELF_PAINTING_IMAGE)) {
    AppendImageData(object, text, length != 0 ? length : static_cast<uint32_t>(std::strlen(text)));
  } else if (!IsField(object)) {
    SetViewText(object, text);
  } else {
    if (!QelformTestFlag(object, FORM_FLAG_TEXT_NOT_KEPT)) QelformmakeKeepText(object, text);
    if (QelformTestFlag(object, FORM_FLAG_RENDERED)) {
      AppendToRenderedField(object, text);
    } else {
      AppendToPendingText(object, text);
    }
  }
  return 1;
}

uint32_t SetObjectTitle(FormObject* object, const char* text, uint32_t length) {
  object = QelformCheck(QelWordOf(object));
  if (object == nullptr || text == nullptr) return 0;
  if (object->ownerTool != 0) {
    const uint32_t n = length != 0 ? length : static_cast<uint32_t>(std::strlen(text));
    // The owner may read the text from pendingText while the event runs: a
    // core memory copy, which the store frees should the object go.
    auto* copy = static_cast<char*>(Mem_StdAlloc2(size_t(n) + 1, 0));
    DisplayObjectEvent* event = NewObjectEvent(false);
    if (copy != nullptr && event != nullptr) {
      std::memcpy(copy, text, n);
      event->length = n;
      event->data = copy;
      if (SendWithPendingText(object, event, OBJ_MSG_REPLACE_DATA, copy)) Mem_Free2(copy);
      copy = nullptr;
    }
    if (copy != nullptr) Mem_Free2(copy);
    if (event != nullptr) Mem_Free2(event);
    QelformSetFlag(object, FORM_FLAG_DATA_REPLACED);
    QelformSetFlag(object, FORM_FLAG_CHANGED);
    return 1;
  }
  QelformSetFlag(object, FORM_FLAG_DATA_REPLACED);
  if (QelformTestFlag(object, FORM_FLAG_SELF_PAINTING_IMAGE)) {
    ReplaceImageData(object, text, length != 0 ? length : static_cast<uint32_t>(std::strlen(text)));
  } else if (IsField(object)) {
    if (!QelformTestFlag(object, FORM_FLAG_TEXT_NOT_KEPT)) QelformmakeKeepText(object, text);
    if (object->pendingText != nullptr) Mem_Free2(object->pendingText);
    object->pendingText = static_cast<char*>(Mem_StdAlloc2(RoomFor(text) + 1, 0));
    if (object->pendingText != nullptr) {
      if (object->kind == FORM_KIND_TEXT_VIEW) {
        QelviewutilAppendText(object->pendingText, text, 0);
      } else {
        QelformaidSetEditText(object, object->pendingText, text);
      }
    }
    QelformSetFlag(object, FORM_FLAG_CHANGED);
  } else if (object->type == FORM_TYPE_COMBO && QelformTestFlag(object, FORM_FLAG_EDITABLE_COMBO)) {
    char* copy = lstrdup(text, kTagTitle, 0);
    if (object->pendingText != nullptr) Mem_Free2(object->pendingText);
    object->pendingText = copy;
    QelformSetFlag(object, FORM_FLAG_CHANGED);
  } else {
    std::string copy(text);
    QelviewutilFixText(copy.data(), static_cast<uint32_t>(copy.size()));
    QelformSetTitle(object, copy.c_str());
    // As with the fields above: the window shows the new text at the next
    // update.
    QelformSetFlag(object, FORM_FLAG_CHANGED);
  }
  return 1;
}

void SendObjectEvent33(FormObject* object) { SendSimpleEvent(object, OBJ_MSG_DATA_BEGIN, false); }

}  // namespace display
