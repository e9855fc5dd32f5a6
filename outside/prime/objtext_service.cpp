// The object-text service (SVC_OBJTEXT) as the mail and connectivity tools ask it:
//   5 (0, 0, form object, 0) -> a record of OBJTEXT_RECORD_SIZE bytes: its
//     first word points to a copy of the object's text as the display
//     service hands it out (SVC_DISPLAY 314), the u16 at byte 74 is the
//     text's code page (0: this stand-in keeps no input code pages) and the
//     byte at 88 is 1 (convert for the host); 0 when the object has no text.
//     A list (list box or combo box), which the display service gives no
//     text, answers the title of its selected entry: the entry its window
//     shows chosen (what the member picked), or, while the list has no
//     window, the entry its value names (from 1); 0 when nothing is chosen.
//     An edit field, which the display service gives no text either,
//     answers what its window shows, or its title while it has no window.
//   7 () releases the record of the last message 5 and its text.
// Records not released stay until the service is reset.
#include <cstring>
#include <vector>

#include "prime_internal.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelform.h"
#include "windows.h"

namespace {

enum : uint32_t { kRecordSize = 96, kCodePageAt = 74, kFlagAt = 88 };

struct TextRecord {
  uint8_t bytes[kRecordSize];
  char* text;
};
std::vector<TextRecord*>& Records() {
  static std::vector<TextRecord*> records;
  return records;
}

void Release(TextRecord* r) {
  Mem_Free2(r->text);
  delete r;
}

// A zero-ended copy of text in core memory, which the record's releaser
// frees; null when memory runs out.
char* CoreCopy(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(Mem_StdAlloc2(n, 0));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

bool IsList(const FormObject* o) {
  return o->type == FORM_TYPE_LISTBOX || o->type == FORM_TYPE_COMBO || o->type == FORM_TYPE_FONT_COMBO;
}

// A copy (core memory) of the title of the list's selected entry; null when
// the word is no live list of the form store or no entry is selected.
char* SelectedEntryText(QelWord object) {
  FormObject* list = QelformCheck(object);
  if (list == nullptr || !IsList(list)) return nullptr;
  FormObject* entry = nullptr;
  if (list->hwnd != nullptr) {
    // The window's choice is the member's; each line's data is its entry.
    const bool box = list->type == FORM_TYPE_LISTBOX;
    const LRESULT at = SendMessage(list->hwnd, box ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
    if (at < 0) return nullptr;
    entry = QelformCheck(static_cast<QelWord>(
        SendMessage(list->hwnd, box ? LB_GETITEMDATA : CB_GETITEMDATA, static_cast<WPARAM>(at), 0)));
  } else if (list->value > 0) {
    entry = QelformGetChildByIndex(list, static_cast<uint32_t>(list->value));
  }
  const char* title = entry != nullptr ? QelformGetAttrString(entry, FORM_ATTR_TITLE) : nullptr;
  return title != nullptr ? CoreCopy(title) : nullptr;
}

// A copy (core memory) of what a live edit field of the form store holds:
// its window's text, or its title while it has none; null for any other
// word.
char* EditFieldText(QelWord object) {
  FormObject* field = QelformCheck(object);
  if (field == nullptr || field->type != FORM_TYPE_EDIT) return nullptr;
  if (field->hwnd != nullptr) {
    const int n = GetWindowTextLength(field->hwnd);
    auto* copy = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(n) + 1, 0));
    if (copy != nullptr) GetWindowText(field->hwnd, copy, n + 1);
    return copy;
  }
  const char* title = QelformGetAttrString(field, FORM_ATTR_TITLE);
  return CoreCopy(title != nullptr ? title : "");
}

}  // namespace

namespace qelprime {

QelWord ObjTextHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  RecordCall(SVC_OBJTEXT, static_cast<uint16_t>(msg), args ? nargs : 0, args);
  if (msg == MSG_OBJTEXT_RELEASE) {
    *result = 1;
    if (!Records().empty()) {
      Release(Records().back());
      Records().pop_back();
    }
    return 1;
  }
  if (msg != MSG_OBJTEXT_GET) return 0;
  *result = 1;
  const QelWord object = args != nullptr && nargs > 2 ? args[2] : 0;
  if (object == 0) return 0;
  uint32_t rc = 0;
  auto* text = reinterpret_cast<char*>(ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_GET_TEXT, &rc, 4,
                                                   QelWord{DISPLAY_ADDR_OBJECT}, object, QelWord{0}, QelWord{0}));
  if (text == nullptr) text = SelectedEntryText(object);
  if (text == nullptr) text = EditFieldText(object);
  if (text == nullptr) return 0;
  auto* r = new TextRecord{};
  r->text = text;
  const QelWord word = reinterpret_cast<QelWord>(text);
  std::memcpy(r->bytes, &word, sizeof word);
  r->bytes[kFlagAt] = 1;
  Records().push_back(r);
  return reinterpret_cast<QelWord>(r->bytes);
}

void ObjTextReset() {
  for (TextRecord* r : Records()) Release(r);
  Records().clear();
}

}  // namespace qelprime
