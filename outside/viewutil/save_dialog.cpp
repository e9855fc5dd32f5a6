// The save dialog of one part of a form being saved part by part, run by
// the file service on the caller's handle.
#include <cstdio>

#include "qel/bus.h"
#include "qel/services.h"
#include "qelviewutil.h"

namespace {

enum : uint16_t { kFileSetTitle = 18, kFileSaveDialog = 21 };

template <typename... A>
QelWord File(uint16_t msg, A... args) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, msg, &result, sizeof...(A), QelWord(args)...);
}

}  // namespace

uint32_t QelviewutilSaveImageAs(QelWord handle, const char* title, uint32_t parts, uint32_t part) {
  if (handle == 0) return QELVIEWUTIL_SAVE_STOP;
  char text[128];
  if (parts > 1) {
    std::snprintf(text, sizeof text, "Save %s (%u of %u)", title != nullptr ? title : "", part, parts);
  } else {
    std::snprintf(text, sizeof text, "Save %s", title != nullptr ? title : "");
  }
  File(kFileSetTitle, handle, text);
  uint32_t claimed = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, kFileSaveDialog, &claimed, 1, handle);
  // A dialog the member cancelled skips this part; one no service ran
  // stops the save.
  if (claimed != 1) return QELVIEWUTIL_SAVE_STOP;
  switch (File(MSG_FILE_GET, handle, QelWord{FILE_FIELD_STATUS})) {
    case 0: return QELVIEWUTIL_SAVE_CHOSEN;
    case 1: return QELVIEWUTIL_SAVE_SKIPPED;
    default: return QELVIEWUTIL_SAVE_STOP;
  }
}
