// Files dropped on the frame: each becomes a file event for the tools.
#include <cstring>

#include "program_internal.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/loader.h"

namespace {

// The file event a dropped path is sent as.
constexpr uint16_t MSG_FILE_DROPPED = 22;
// Open form windows and dropped files together stay below this.
constexpr uint32_t kMaxWindows = 20;

bool g_fileHandlersStarted;

}  // namespace

uint32_t FrameDropFiles(HDROP drop) {
  if (!drop) return 0;
  // The first drop starts the tools that were kept back as file handlers.
  if (!g_fileHandlersStarted) {
    g_fileHandlersStarted = true;
    LoaderStartDelayedFileHandlers();
  }
  uint32_t result = 0;
  uint32_t open = static_cast<uint32_t>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_COUNT_WINDOWS, &result, 1, QelWord{DISPLAY_ADDR_NONE}) &
      0xFFFF);
  uint32_t count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
  uint32_t room = open + 1 < kMaxWindows ? kMaxWindows - 1 - open : 0;
  if (count > room) count = room;
  uint32_t sent = 0;
  for (uint32_t i = 0; i < count; ++i) {
    char path[MAX_PATH] = "";
    // A name longer than the buffer is cut by the query; such a path names
    // another file, so it is not sent.
    UINT length = DragQueryFile(drop, i, nullptr, 0);
    if (length == 0 || length >= sizeof path) continue;
    if (!DragQueryFile(drop, i, path, sizeof path)) continue;
    result = 0;
    ToolSendMsg(TOOL_CLASS_FILE, SVC_FILE, MSG_FILE_DROPPED, &result, 1, reinterpret_cast<QelWord>(path));
    ++sent;
  }
  DragFinish(drop);
  return sent;
}
