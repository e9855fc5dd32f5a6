// The organizer's calls of other services.
#include "outside_calls.h"

#include <cstring>

#include "qel/bus.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qellocale.h"
#include "windows.h"

namespace org {

namespace {

// Turns plain function calls into messages to other services. The bus wrappers go through
// ToolSendMsg: the returned word is the answer, result receives a status, and the number after
// &result counts the arguments that follow, so the two must change together. KeyGet is the one
// wrapper that looks at the status. The two text conversions call the language library directly
// and free the buffer it returns. Nothing is kept between calls, but a host request has an order:
// RequestNew gives the handle that the token, the atoms and then RequestSend need.
constexpr uint16_t kMipCompose = 6;
constexpr uint16_t kMipSend = 7;
constexpr uint16_t kMipIsAutoSession = 8;
constexpr uint32_t kRequestKind = 159;

// For questions without arguments. The status is dropped, so the returned word alone decides.
QelWord Ask(int16_t service, uint16_t msg) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, service, msg, &result, 0);
}

}  // namespace

uint32_t SessionIsOnline() { return Ask(SVC_SESSION, MSG_SESSION_IS_ONLINE) != 0; }
uint32_t TransferActive() { return Ask(SVC_XFER, MSG_XFER_IS_ACTIVE) != 0; }
// Only an answer of exactly 1 counts as yes here, whereas the two calls above accept any nonzero
// answer.
uint32_t MailAutoSession() { return Ask(SVC_MIP, kMipIsAutoSession) == 1; }

void OpenForm(uint32_t gid) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &result, 3, gid, 0, 0);
}

QelWord FindForm(uint32_t gid) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FIND, &result, 4, DISPLAY_ADDR_GID, gid, 0, 0);
}

QelWord DisplayObject(uint16_t msg, uint32_t gid, uint32_t rid, QelWord value) {
  uint32_t result = 0;
  // A rid of 0 addresses the form itself: the record-id flag stays out and gid alone selects the
  // target. With a nonzero rid both flags are set.
  uint32_t flags = DISPLAY_ADDR_GID | (rid != 0 ? uint32_t{DISPLAY_ADDR_RID} : 0u);
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &result, 5, flags, gid, rid, 0, value);
}

void SetCurrentText(const char* text) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_SET_CURRENT_TEXT, &result, 2, DISPLAY_ADDR_NONE, text);
}

void SendMuiEvent(uint16_t event) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MUI, 24, event, &result, 0);
}

uint16_t RegisterStasheryType(const char* description) {
  uint32_t result = 0;
  // The answer is cut to 16 bits, the width in which UnregisterFileType takes the id back.
  return static_cast<uint16_t>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_REGISTER_TYPE, &result, 3, 0, "SRY", description));
}

void UnregisterFileType(uint16_t typeId) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_UNREGISTER_TYPE, &result, 1, typeId);
}

bool FileHandlePath(QelWord handle, char* path, uint32_t size) {
  uint32_t result = 0;
  const char* text = reinterpret_cast<const char*>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_GET, &result, 2, handle, FILE_FIELD_NAME));
  // On a missing or empty name the caller's buffer is left untouched, so it may be read only after
  // a true.
  if (text == nullptr || *text == 0) return false;
  lstrcpyn(path, text, static_cast<int>(size));
  return true;
}

bool SaveAsDialog(const char* fileName, const char* title, char* path, uint32_t size) {
  uint32_t result = 0;
  const FileSaveAsRecord* record = reinterpret_cast<const FileSaveAsRecord*>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_SAVE_AS, &result, 2, fileName, title));
  // The size field is compared first, so a record shorter than this structure is refused before
  // its path is read.
  if (record == nullptr || record->size < sizeof(FileSaveAsRecord) || record->path[0] == 0) return false;
  // The smaller of the two buffers bounds the copy. With size 100 at most 99 characters and a zero
  // are written, and a large size cannot make the copy read beyond the record's own array.
  lstrcpyn(path, record->path, static_cast<int>(size < sizeof record->path ? size : sizeof record->path));
  return true;
}

bool KeyGet(uint32_t gid, const char* key, std::string* value) {
  uint32_t result = 0;
  auto* answer = reinterpret_cast<char*>(ToolSendMsg(TOOL_CLASS_MSG, SVC_KEYSTORE, MSG_KEY_GET, &result, 2, gid, key));
  value->clear();
  // Without a handler the answer is not a copy from the key store, so it is neither read nor
  // freed. The value was cleared before, so false leaves it empty.
  if (answer == nullptr || result == TOOL_RC_NOHANDLER) return false;
  value->assign(answer);
  // The writes go through a volatile pointer because the compiler could otherwise drop stores to
  // memory that is about to be freed. The caller's string still holds the value.
  volatile char* wipe = answer;
  for (size_t i = 0; i < value->size(); ++i) wipe[i] = 0;
  Mem_Free2(answer);
  return true;
}

QelWord RequestNew() {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_NEW, &result, 3, 0, kRequestKind, 0);
}

void RequestSetToken(QelWord request, uint8_t first, uint8_t second) {
  uint32_t result = 0;
  // The first byte becomes the high one: 'A' and 'B' give 65 * 256 + 66 = 16706.
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_SET_TOKEN, &result, 2, request, first * 256u + second);
}

void RequestAddNumber(QelWord request, uint32_t value, uint32_t width, uint32_t atom, uint32_t protocol) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_ADD_NUMBER, &result, 5, request, value, width, atom, protocol);
}

void RequestAddData(QelWord request, const void* data, uint32_t length, uint32_t atom, uint32_t protocol) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_ADD_DATA, &result, 5, request, data, length, atom, protocol);
}

void RequestSend(QelWord request) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_SEND, &result, 1, request);
}

bool ConvertForHost(const char* text, std::string* converted, uint16_t* code) {
  QellocaleToHostRecord record{text, static_cast<uint32_t>(std::strlen(text)), 0, 1};
  char* out = QellocaleToHost(&record);
  *code = record.code;
  if (out == nullptr) return false;
  // Uses the record's length as it stands after the call, not a search for a zero, so the text is
  // taken at exactly that many bytes.
  converted->assign(out, record.length);
  Mem_Free2(out);
  return true;
}

bool ConvertFromHost(const std::string& text, uint16_t codePage, std::string* converted) {
  // The input goes in with its length, but the output is read up to its first zero, so a converted
  // text ends there.
  char* out = QellocaleFromHost(text.data(), static_cast<uint32_t>(text.size()), codePage);
  if (out == nullptr) return false;
  *converted = out;
  Mem_Free2(out);
  return true;
}

void MailCompose(const char* address) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_MIP, kMipCompose, &result, 5, address, 0, 0, 0, 0);
}

void MailSend(const char* address, const char* subject, const char* body) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_MIP, kMipSend, &result, 5, address, 0, subject, 0, body);
}

void NotifyOpenRequest(const char* text, const char* title) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_OPEN_REQUEST, &result, 2, text, title);
}

}  // namespace org
