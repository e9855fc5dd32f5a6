// Texts of form objects through the object-text service (SVC_OBJTEXT): its
// record's first word points to the text, a u16 at byte 74 is the text's
// code page and byte 88 how it is converted for the host. The record is the
// service's and is released with message 7 after every message 5.
#include <cstring>

#include "mail_internal.h"
#include "outside_calls.h"
#include "qel/services.h"

namespace mail {

namespace {

enum : uint32_t { kCodePageAt = 74, kHostFlagAt = 88 };

}  // namespace

uint32_t FormGid(QelWord form) { return form != 0 ? static_cast<uint32_t>(Send(SVC_DISPLAY, kDmGetGid, form)) : 0; }

QelWord ChildObject(QelWord form, uint32_t rid) {
  const uint32_t gid = FormGid(form);
  return gid != 0 ? ObjectOf(gid, rid) : 0;
}

FieldText ObjectFieldText(QelWord form, uint32_t rid) {
  FieldText out;
  const QelWord object = ChildObject(form, rid);
  if (object == 0) return out;
  const auto* record =
      reinterpret_cast<const uint8_t*>(Send(SVC_OBJTEXT, MSG_OBJTEXT_GET, QelWord{0}, QelWord{0}, object, QelWord{0}));
  if (record == nullptr) return out;
  QelWord textWord = 0;
  std::memcpy(&textWord, record, sizeof textWord);
  if (const char* text = reinterpret_cast<const char*>(textWord)) out.text = text;
  std::memcpy(&out.codePage, record + kCodePageAt, sizeof out.codePage);
  out.hostFlag = record[kHostFlagAt];
  Send(SVC_OBJTEXT, MSG_OBJTEXT_RELEASE);
  return out;
}

}  // namespace mail
