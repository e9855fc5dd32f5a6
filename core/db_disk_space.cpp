// The free-space check before a store's data file grows, with the
// out-of-disk-space box: Retry tests again, Ignore fails the write, Abort
// fails it too and closes the program (signing off first when connected).
#include <cctype>
#include <cstdio>

#include "db_store.h"
#include "qel/bus.h"
#include "qel/file_util.h"
#include "qel/global_env.h"
#include "qel/services.h"

namespace qelcore::db {

namespace {
enum : uint16_t { MSG_DICE_IS_CONNECTED = 42 };
enum : uint32_t { kDiskFullStyle = 0x2112 };  // Abort/Retry/Ignore, stop icon, 2nd default, task-modal
}  // namespace

int64_t ReserveSpace(Store* store, uint64_t needed) {
  Engine& e = State();
  for (;;) {
    if (GetFreeDiskSpace(e.dir) > needed) {
      uint64_t end = SizeOf(store->data);
      return end == UINT64_MAX ? -1 : static_cast<int64_t>(end);
    }
    if (e.abortFlag) return -1;
    char caption[128], format[512], text[1024];
    CoreString(508, caption, sizeof caption, "Qelora for Windows");
    CoreString(509, format, sizeof format, "There is not enough hard drive space to continue.");
    snprintf(text, sizeof text, format, std::toupper(static_cast<unsigned char>(e.dir[0])));
    // Shown without logging its detail: the message log is a record of the
    // main store, and writing it needs the very disk space that is missing,
    // so logging from here would ask this question again from inside itself.
    int answer = ShowBox(caption, kDiskFullStyle, text);
    if (answer == IDRETRY) continue;
    if (answer == IDABORT) {
      e.abortFlag = true;
      uint32_t result = 0;
      if (ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_IS_CONNECTED, &result, 0) != 0) {
        result = 0;
        ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_SIGN_OFF, &result, 3, 0, 1, 0);
      }
      PostMessage(GetGlobalEnv()->hwndFrame, WM_CLOSE, 0, 0);
    }
    return -1;
  }
}

}  // namespace qelcore::db
