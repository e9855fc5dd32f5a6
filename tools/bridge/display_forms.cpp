// The forms the tool shows through the display service, addressed by their
// record id and the relative id of an object in them.
#include "bridge_internal.h"
#include "qel/services.h"

namespace qelbridge {

bool FormOpen(uint32_t gid) {
  uint32_t rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, DSP_FIND, &rc, 4, DSP_ADDR_GID, gid, 0, 0) != 0;
}

void OpenForm(uint32_t gid) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 3, gid, 0, 0);
}

void CloseForm(uint32_t gid) {
  if (!FormOpen(gid)) return;
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, DSP_CLOSE, &rc, 4, DSP_ADDR_GID, gid, 0, 0);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, DSP_UPDATE, &rc, 4, DSP_ADDR_GID, gid, 0, 0);
}

QelWord FormText(uint32_t gid, uint32_t rid, uint16_t msg, const char* text) {
  uint32_t rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &rc, 5, DSP_ADDR_GID | DSP_ADDR_RID | DSP_ADDR_UPDATE, gid, rid,
                     0, text);
}

QelWord FormValue(uint32_t gid, uint32_t rid, uint16_t msg, QelWord value) {
  uint32_t rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &rc, 5, DSP_ADDR_GID | DSP_ADDR_RID | DSP_ADDR_UPDATE, gid, rid,
                     0, value);
}

}  // namespace qelbridge
