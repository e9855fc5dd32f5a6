// The tool's entry points (ToolInit, ToolEnd, ToolNotifyHandler,
// ToolGetEnv, ToolSetEnv), its registrations on the bus and its folders.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bridge_internal.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/msgbox.h"
#include "qel/timer_event.h"
#include "qel/trace.h"

// Starts the tool, shuts it down and reacts to broadcasts. ToolInit clears the shared state g and
// sets up one part after another; a failed step goes through Refuse, which traces the reason and
// calls Release. ToolEnd uses the same Release, guided by the flags and slots in g that tell which
// parts exist. ToolNotifyHandler keeps g.online current and drops the running download when the
// connection goes.
QELBRIDGE_EXPORT QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);

namespace qelbridge {

BridgeState g;

// An unknown number gives an empty text, as the buffer starts zeroed; a text longer than 1023
// characters is cut.
std::string Text(uint32_t id) {
  char buffer[1024] = {};
  LoadString(g.module, id, buffer, sizeof buffer);
  return buffer;
}

void Trace(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished line goes through "%s", so a percent sign in it is not taken for a placeholder
  // again.
  TraceMsg("%s", line);
}

// The title is a number from the string table, such as 1002 for "Notice" or 1003 for "Error".
int Box(const std::string& text, uint32_t titleId, uint32_t style) {
  return QEmsg(text.c_str(), Text(titleId).c_str(), style);
}

namespace {

// SVC_EXAPI is answered by nobody here: every message passes.
QelWord ToolMsgHandler(uint32_t, uint32_t* result, uint32_t, const QelWord*) {
  *result = TOOL_RC_PASS;
  return 0;
}

void NoContextWork(AtomKitContext*) {}

// The shared folder: the stored one, else "<Windows>\QELSHARE", made when
// missing; a stored folder that cannot be made is replaced by the default.
bool SettleSharedFolder() {
  const std::string fallback = WindowsFolder() + "\\QELSHARE";
  char stored[sizeof g.sharedFolder] = {};
  if (DB_Exists(GID_SHARED_FOLDER) != 0 && DB_GetStringSized(GID_SHARED_FOLDER, stored, sizeof stored) != nullptr) {
    CopyField(g.sharedFolder, stored);
  } else {
    CopyField(g.sharedFolder, fallback.c_str());
    // The stored length counts the ending zero.
    DB_Put(GID_SHARED_FOLDER, g.sharedFolder, static_cast<uint32_t>(strlen(g.sharedFolder) + 1));
  }
  if (IsValidDir(g.sharedFolder) == 0) MakePath(g.sharedFolder);
  // The folder is tested again after MakePath, so this test decides and not what MakePath
  // returned.
  if (IsValidDir(g.sharedFolder) != 0) return true;
  CopyField(g.sharedFolder, fallback.c_str());
  // The default also replaces the stored setting, so the next start does not try the unusable
  // folder again.
  DB_Put(GID_SHARED_FOLDER, g.sharedFolder, static_cast<uint32_t>(strlen(g.sharedFolder) + 1));
  MakePath(g.sharedFolder);
  return IsValidDir(g.sharedFolder) != 0;
}

bool OpenApplicationList() {
  // Only a list that does not exist yet is created and given its header as item 0; an existing one
  // is opened untouched.
  if (List_FileExists(LIST_APPS) == 0) {
    List_Create("Apps.Lst", LIST_APPS, 0);
    const uint16_t slot = List_Open(LIST_APPS);
    if (slot != 0) {
      const std::vector<uint8_t> header = AppListHeader();
      List_Put(slot, 0, header.data(), static_cast<uint32_t>(header.size()));
      List_Close(slot);
    }
  }
  g.appsSlot = List_Open(LIST_APPS);
  return g.appsSlot != 0;
}

// Releases whatever ToolInit set up, in any state it reached.
void Release() {
  // The timer goes first, so that WatchTimer is not called while the data below is taken apart.
  if (g.watchTimer != 0) DeleteTimerEvent(g.watchTimer);
  g.watchTimer = 0;
  if (g.xferRegistered) XferUnregister();
  // The list slots are held by the entries, so they are closed before FreeAllSessions deletes
  // those.
  if (g.current != nullptr) CloseComponentLists(g.current);
  FreeAllSessions();
  WatchFreeAll();
  if (g.msgRegistered) ToolUnRegister(TOOL_CLASS_MSG, SVC_EXAPI, ToolMsgHandler);
  if (g.notifyRegistered) ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler);
  g.msgRegistered = g.notifyRegistered = false;
  if (g.appsSlot != 0) List_Close(g.appsSlot);
  g.appsSlot = 0;
  SpoolClose();
  if (g.atomsRegistered) AtomKitShutdown();
  g.atomsRegistered = false;
  DestroyExapiWindow();
}

// Returns -1 so that ToolInit can clean up and fail in a single statement.
int32_t Refuse(const char* why) {
  Trace("Qelbridge: %s", why);
  Release();
  return -1;
}

}  // namespace

}  // namespace qelbridge

using namespace qelbridge;

QELBRIDGE_EXPORT int32_t ToolInit(HWND mdiClient, HWND frame, HWND, QelWord, HINSTANCE instance, GlobalEnv* env,
                                  ToolRecord* record, QelWord) {
  // Clears the flags and slots left from an earlier run; Release depends on them if a later step
  // fails.
  g = BridgeState{};
  g.env = env;
  g.record = record;
  g.instance = instance;
  g.module = record != nullptr && record->module != nullptr ? reinterpret_cast<HINSTANCE>(record->module) : instance;
  g.frame = frame;
  g.mdiClient = mdiClient;
  const std::string temp = Join(LoaderGetAppPath(), "QELTEMP");
  CopyField(g.tempFolder, temp.c_str());
  // Join returns an empty text when the path would reach MAX_PATH, so that case is refused
  // together with a folder that cannot be made.
  if (temp.empty() || (IsValidDir(g.tempFolder) == 0 && MakePath(g.tempFolder) == 0)) {
    return Refuse("the folder QELTEMP cannot be made");
  }
  const char* name = record != nullptr ? record->name : "Qelbridge";
  g.msgRegistered = ToolRegister(TOOL_CLASS_MSG, SVC_EXAPI, ToolMsgHandler, name, 0) != 0;
  g.notifyRegistered = ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler, name, 0) != 0;
  // Tested only after both attempts, with a flag for each, so Release takes back just the handler
  // that was accepted.
  if (!g.msgRegistered || !g.notifyRegistered) return Refuse("the bus refused a handler");
  g.atomsRegistered = true;  // the kit may have registered part of the table
  if (AtomKitRegisterTable(ATOM_PROTO_EXAPI, ExapiRows(), nullptr) == 0) return Refuse("the atom table");
  if (AtomKitInit(ExapiContextSize(), NoContextWork, nullptr) == 0) return Refuse("the atom kit's contexts");
  if (!RegisterExapiWindow()) return Refuse("the window \"_QEL_EXAPI\"");
  g.watchTimer = CreateTimerEvent(1, 1000, 0, WatchTimer);
  if (!SettleSharedFolder()) return Refuse("the shared folder cannot be made");
  // Written only now, because SettleSharedFolder may have replaced the stored folder with the
  // default.
  WriteProfileString("QELMAIN", "SharedPath", g.sharedFolder);
  if (!OpenApplicationList()) return Refuse("the application list cannot be opened");
  ConvertOldRecords();
  SpoolOpen();
  return 0;
}

QELBRIDGE_EXPORT int32_t ToolEnd(QelWord) {
  Release();
  return 1;
}

// Nothing is carried across a reload.
QELBRIDGE_EXPORT int32_t ToolGetEnv(void) { return 1; }
QELBRIDGE_EXPORT int32_t ToolSetEnv(uint32_t, uint32_t, uint32_t, const void*) { return 1; }

namespace qelbridge {
namespace {

// The link went down or the member went offline: a download in work is
// dropped with its session.
void DropCurrentSession() {
  // Kept in a local because RemoveSession clears g.current before it frees the session.
  ExSession* s = g.current;
  if (s == nullptr) return;
  XferUnregister();
  CloseComponentLists(s);
  RemoveSession(s);
  g.current = nullptr;
}

}  // namespace
}  // namespace qelbridge

QELBRIDGE_EXPORT QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  *result = TOOL_RC_PASS;
  switch (msg) {
    case NOTIFY_CLIENT_4:
      NotifyApps(EXAPI_CD_NOTIFY_4);
      break;
    case NOTIFY_SHOW_OFFLINE:
    case NOTIFY_OFFLINE:
    case NOTIFY_CLIENT_23:
      // Set before the applications are told, so code that runs in answer already finds the tool
      // offline.
      g.online = false;
      NotifyApps(EXAPI_CD_NOTIFY_OFFLINE);
      DropCurrentSession();
      break;
    case NOTIFY_ONLINE:
      g.online = true;
      break;
    case NOTIFY_CLIENT_58:
      NotifyApps(EXAPI_CD_NOTIFY_58);
      // Without a current session this message is only passed on and g.online stays as it was;
      // with one, the transfer is cancelled and the offline steps follow.
      if (g.current != nullptr) {
        XferCancel(false);
        g.online = false;
        NotifyApps(EXAPI_CD_NOTIFY_OFFLINE);
        DropCurrentSession();
      }
      break;
    case NOTIFY_CLIENT_59:
      NotifyApps(EXAPI_CD_NOTIFY_59);
      break;
    default:
      break;
  }
  return 0;
}
