// Secure fields: the form's secure-field record (the text a secure session
// starts from), the session started and ended through the security
// service, and data unwrapped with it into the field.
#include <cstring>

#include "display_internal.h"
#include "form_atoms.h"
#include "neighbour_services.h"
#include "qel/bus.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/wait_state.h"
#include "qelform.h"

namespace display {

namespace {

constexpr uint32_t kMsgNoSecureField = 25012;

SecureFieldRecord* RecordOf(FormObject* object) {
  uint32_t size = 0;
  void* record = QelformGetAttr(object, FORM_ATTR_SECURE_FIELD, &size);
  return size >= sizeof(SecureFieldRecord) ? static_cast<SecureFieldRecord*>(record) : nullptr;
}

QelWord SendSecurity(uint16_t msg, uint32_t nargs, const QelWord* args) {
  uint32_t result = TOOL_RC_PASS;
  return ToolSendList(TOOL_CLASS_MSG, SVC_SECURITY, msg, &result, nargs, args);
}

// Appends a host text converted (when its code page asks for it) to the
// object.
void AppendHostText(AtomCall& c, const uint8_t* data, uint32_t length) {
  char* converted = ConvertHostText(c.object, data, length, c.codePage);
  if (converted != nullptr) {
    AppendObjectText(c.object, converted, 0);
    Mem_Free2(converted);
  } else {
    AppendObjectText(c.object, std::string(reinterpret_cast<const char*>(data), length).c_str(), length);
  }
}

}  // namespace

void SecureText(AtomCall& c) {
  FormObject* form = QelformGetTopLevel(c.object);
  char* converted = ConvertHostText(c.object, c.data, c.length, c.codePage);
  const std::string text = converted != nullptr ? std::string(converted) : c.Text();
  if (converted != nullptr) Mem_Free2(converted);
  if (form != nullptr) {
    // The text is what the secure session starts from: one cut to fit would
    // start another session, so a text too long is refused whole.
    if (text.size() >= SECURE_TEXT_SIZE) {
      ShowToolError(kMsgNoSecureField);
      return;
    }
    SecureFieldRecord* record = RecordOf(form);
    if (record == nullptr)
      record = static_cast<SecureFieldRecord*>(QelformCreateAttr(form, FORM_ATTR_SECURE_FIELD, sizeof *record));
    if (record != nullptr && record->text[0] == 0) {
      std::memcpy(record->text, text.c_str(), text.size() + 1);
      record->textLength = static_cast<uint16_t>(text.size());
    }
  }
  AppendObjectText(c.object, text.c_str(), 0);
}

void SecureStart(AtomCall& c) {
  SecureFieldRecord* formRecord = RecordOf(QelformGetTopLevel(c.object));
  if (formRecord == nullptr) {
    ShowToolError(kMsgNoSecureField);
    return;
  }
  if (QelformSetAttrData(c.object, FORM_ATTR_SECURE_FIELD, formRecord, sizeof *formRecord) == 0) return;
  SecureFieldRecord* record = RecordOf(c.object);
  const uint32_t first = c.length >= 2 ? GetAtomBytes(c.data, 0, 2) : c.Number();
  const uint32_t second = c.NumberAt(2);
  TurnWaitOn();
  const QelWord args[] = {second, first, QelWordOf(record), record->textLength};
  SendSecurity(MSG_SEC_START_IP_SESSION, 4, args);
}

void SecureData(AtomCall& c) {
  SecureFieldRecord* record = RecordOf(c.object);
  if (record == nullptr) record = RecordOf(QelformGetTopLevel(c.object));
  if (record == nullptr) return;
  char* out = nullptr;
  uint16_t outLength = 0;
  const QelWord args[] = {QelWordOf(record), record->textLength, record->limit, QelWordOf(c.data), c.length,
                          QelWordOf(&out), QelWordOf(&outLength)};
  SendSecurity(MSG_SEC_UNWRAP_IP_DATA, 7, args);
  if (out == nullptr) return;
  AppendHostText(c, reinterpret_cast<const uint8_t*>(out), outLength);
  Mem_Free2(out);
}

void SecureEnd(AtomCall& c) {
  const QelWord args[] = {c.Number()};
  SendSecurity(MSG_SEC_END_IP_SESSION, 1, args);
}

}  // namespace display
