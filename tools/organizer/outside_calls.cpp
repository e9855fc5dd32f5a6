// The organizer's calls of other services.
#include "outside_calls.h"

#include "qel/bus.h"
#include "qel/services.h"
#include "windows.h"

namespace org {

namespace {

constexpr uint16_t kMipIsAutoSession = 8;

QelWord Ask(int16_t service, uint16_t msg) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, service, msg, &result, 0);
}

}  // namespace

uint32_t SessionIsOnline() { return Ask(SVC_SESSION, MSG_SESSION_IS_ONLINE) != 0; }
uint32_t TransferActive() { return Ask(SVC_XFER, MSG_XFER_IS_ACTIVE) != 0; }
uint32_t MailAutoSession() { return Ask(SVC_MIP, kMipIsAutoSession) == 1; }

void OpenForm(uint32_t gid) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &result, 3, gid, 0, 0);
}

QelWord FindForm(uint32_t gid) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, kDisplayFind, &result, 4, kAddrGid, gid, 0, 0);
}

QelWord DisplayObject(uint16_t msg, uint32_t gid, uint32_t rid, QelWord value) {
  uint32_t result = 0;
  uint32_t flags = kAddrGid | (rid != 0 ? uint32_t{kAddrRid} : 0u);
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &result, 5, flags, gid, rid, 0, value);
}

void SetCurrentText(const char* text) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, kDisplaySetCurrentText, &result, 2, kAddrNone, text);
}

void SendMuiEvent(uint16_t event) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MUI, 24, event, &result, 0);
}

uint16_t RegisterStasheryType(const char* description) {
  uint32_t result = 0;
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
  if (text == nullptr || *text == 0) return false;
  lstrcpyn(path, text, static_cast<int>(size));
  return true;
}

bool SaveAsDialog(const char* fileName, const char* title, char* path, uint32_t size) {
  uint32_t result = 0;
  const FileSaveAsRecord* record = reinterpret_cast<const FileSaveAsRecord*>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_SAVE_AS, &result, 2, fileName, title));
  if (record == nullptr || record->size < sizeof(FileSaveAsRecord) || record->path[0] == 0) return false;
  lstrcpyn(path, record->path, static_cast<int>(size < sizeof record->path ? size : sizeof record->path));
  return true;
}

}  // namespace org
