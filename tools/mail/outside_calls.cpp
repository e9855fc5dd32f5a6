// The services the mail tool asks on the bus.
#include "outside_calls.h"

#include <cstring>

#include "qel/database.h"
#include "qel/mem.h"
#include "qel/services.h"

namespace mail {

// Wraps the bus calls of the mail tool: each function lays out its words in the order the service
// expects and returns the service's word or a string copied from it. Several lookups answer 0 or
// an empty string for a zero handle or GID without asking the service. A request is built in
// steps: NewRequest or NewRequestOfKind gives the handle, the adding functions append to it in
// call order, and RequestSend hands it over.
void FormEvent(uint16_t event, QelWord object, QelWord code) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, event, &result, 4, QelWord{0}, QelWord{0}, object, code);
}

std::string ItemName(QelWord item) {
  char buffer[80] = "";
  if (item == 0 || Org(MSG_ORG_GET_NAME, item, buffer) == 0) return "";
  // At most 79 characters come back; the last byte is forced to zero in case the name filled the
  // buffer.
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

QelWord FormByGid(uint32_t gid) { return gid != 0 ? Send(SVC_DISPLAY, kDmFindByGid, gid) : 0; }

QelWord ObjectOf(uint32_t gid, uint32_t rid) { return gid != 0 ? Send(SVC_DISPLAY, kDmFindByGidRid, gid, rid) : 0; }

QelWord AppendBytes(uint32_t gid, uint32_t rid, const void* data, uint32_t length) {
  // With rid 0 the RID flag stays off and the form itself is addressed. The length takes the
  // fourth address word, which DisplayAt fixes at 0, so that template cannot send this message.
  const uint32_t flags = kAddrGid | (rid != 0 ? kAddrRid : 0);
  return Send(SVC_DISPLAY, kDmAppendTextLength, flags, gid, rid, QelWord{length}, data);
}

QelWord AppendBytesOn(QelWord form, uint32_t rid, const void* data, uint32_t length) {
  // The form is addressed by its own word here, not by GID, so the bytes reach this very form even
  // if another open one has the same GID.
  const uint32_t flags = kAddrObject | (rid != 0 ? kAddrRid : 0);
  return Send(SVC_DISPLAY, kDmAppendTextLength, flags, form, rid, QelWord{length}, data);
}

QelWord TabSelect(uint32_t gid, uint32_t rid, uint32_t tab) {
  return Send(SVC_DISPLAY, kDmTabSelect, kAddrGid | kAddrRid, gid, rid, tab);
}

void SetCurrentText(const char* text) { Send(SVC_DISPLAY, kDmSetCurrentText, kAddrNone, text); }

QelWord ActiveForm() { return Send(SVC_DISPLAY, kDmGetActive, kAddrNone); }

QelWord OpenedForm(uint32_t gid) {
  const QelWord active = ActiveForm();
  // Tried before the search by GID, which gives one form only and need not pick the active one
  // when several share the GID.
  if (active != 0 && Send(SVC_DISPLAY, kDmGetGid, active) == gid) return active;
  return FormByGid(gid);
}

void OpenForm(uint32_t gid) { Send(SVC_FORMS, MSG_FORMS_OPEN, gid, QelWord{0}, QelWord{0}); }

std::string ObjectText(uint32_t gid, uint32_t rid) {
  auto* copy = reinterpret_cast<char*>(DisplayAt(kDmGetText, gid, rid));
  if (copy == nullptr) return "";
  std::string text(copy);
  // Freed only after the string has taken its own copy.
  Mem_Free2(copy);
  return text;
}

QelWord NewRequest(uint16_t replyProtocol, const char* token) { return NewRequestOfKind(159, replyProtocol, token); }

QelWord NewRequestOfKind(uint32_t kind, uint16_t replyProtocol, const char* token) {
  const QelWord handle = Send(SVC_REQUEST, MSG_REQUEST_NEW, QelWord{0}, QelWord{kind}, replyProtocol);
  if (handle == 0) return 0;
  // Packs two characters with the first in the high byte: "AB" gives 0x4142. The casts to uint8_t
  // keep a character above 0x7F from spreading its sign into the upper bits.
  const uint32_t word = (static_cast<uint8_t>(token[0]) << 8) | static_cast<uint8_t>(token[1]);
  Send(SVC_REQUEST, MSG_REQUEST_SET_TOKEN, handle, word);
  return handle;
}

void RequestNumber(QelWord handle, uint32_t value, uint32_t width, uint32_t atom, uint32_t protocol) {
  Send(SVC_REQUEST, MSG_REQUEST_ADD_NUMBER, handle, value, width, atom, protocol);
}

void RequestText(QelWord handle, const char* text, uint32_t length, uint32_t atom, uint32_t protocol) {
  Send(SVC_REQUEST, MSG_REQUEST_ADD_STRING, handle, text, length, atom, protocol);
}

void RequestData(QelWord handle, const void* data, uint32_t length, uint32_t atom, uint32_t protocol) {
  Send(SVC_REQUEST, MSG_REQUEST_ADD_DATA, handle, data, length, atom, protocol);
}

void RequestItem(QelWord handle, uint32_t value, uint32_t width) {
  Send(SVC_REQUEST, MSG_REQUEST_ADD_ITEM, handle, value, width);
}

void RequestMark(QelWord handle) { Send(SVC_REQUEST, MSG_REQUEST_PART, handle); }

QelWord RequestSend(QelWord handle) { return Send(SVC_REQUEST, MSG_REQUEST_SEND, handle); }

bool SessionOnline() { return Send(SVC_SESSION, MSG_SESSION_IS_ONLINE) != 0; }

uint32_t RecordValue(uint32_t gid) { return DB_GetValue(gid); }

}  // namespace mail
