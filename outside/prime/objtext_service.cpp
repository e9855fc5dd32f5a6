// The object-text service (SVC_OBJTEXT) as far as the mail tool asks it:
//   5 (0, 0, form object, 0) -> a record of OBJTEXT_RECORD_SIZE bytes: its
//     first word points to a copy of the object's text as the display
//     service hands it out (SVC_DISPLAY 314), the u16 at byte 74 is the
//     text's code page (0: this stand-in keeps no input code pages) and the
//     byte at 88 is 1 (convert for the host); 0 when the object has no text
//   7 () releases the record of the last message 5 and its text.
// Records not released stay until the service is reset.
#include <cstring>
#include <vector>

#include "prime_internal.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qel/services.h"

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
