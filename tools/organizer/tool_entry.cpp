// The organizer tool's entry points and the notifications it answers.
#include <cstring>
#include <string>

#include "dialogs.h"
#include "files.h"
#include "org_atoms.h"
#include "org_strings.h"
#include "outside_calls.h"
#include "places.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "search.h"
#include "service.h"
#include "service_parts.h"
#include "tree_control.h"
#include "views.h"
#include "windows.h"

namespace {

constexpr uint32_t kGidFavoriteIcon = 0x1400006C;
constexpr uint32_t kHotkeyPlain = 0;
constexpr uint32_t kKeyEscape = 27;

// A row of the table below: one handler and the class and protocol it answers for.
struct Registration {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};
// ToolInit registers these in order and Unregister walks the same table, so a handler added here
// is both installed and removed.
const Registration kRegistrations[] = {
    {TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, ToolObjNotifyHandler},
    {TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler},
    {TOOL_CLASS_MUI, ORG_MUI_PROTOCOL, MuiNotifyHandler},
    {TOOL_CLASS_MSG, SVC_ORGANIZER, OrganizerMsgHandler},
    {TOOL_CLASS_FILE, SVC_FILE, ToolFileHandler},
};

// Set only when ToolInit has fully succeeded. Until then ToolEnd returns without undoing anything,
// and afterwards a second ToolInit does nothing.
bool g_started = false;
// Zero until NOTIFY_START_STAGE1 registers the file type and again after NOTIFY_SHUTDOWN.
// ToolFileHandler turns down each open event while it is zero.
uint16_t g_stasheryType = 0;

// Also runs when ToolInit fails partway through the table, so ToolUnRegister is then called for
// rows that were never registered.
void Unregister() {
  for (const Registration& r : kRegistrations) ToolUnRegister(r.cls, r.protocol, r.handler);
}

// What ToolInit made, undone in reverse (a failed start and ToolEnd).
void Undo(bool files) {
  // True once FilesStart has been called, even if it failed; the earlier failures in ToolInit pass
  // false.
  if (files) org::FilesEnd();
  org::TreeEndRename();
  org::DestroySearch();
  org::TreeUnregisterClass();
  org::UnregisterAtoms();
  Unregister();
}

// The folder that holds the tool's "TOOL" folder; the loader's application
// directory when the code does not run from a tool file.
std::string ModuleAppDir(HINSTANCE instance) {
  char path[MAX_PATH] = "";
  if (instance != nullptr && GetModuleFileName(instance, path, sizeof path) > 0) {
    for (char* p = path; *p != 0; ++p) {
      // Room for the six characters of "\TOOL\" and the terminator; lstrcpyn cuts the rest of the
      // path off, so the comparison sees just these six.
      char part[7];
      lstrcpyn(part, p, sizeof part);
      // Case is ignored and the first match wins. "C:\Apps\Tool\x.dll" is cut to "C:\Apps",
      // without a trailing backslash.
      if (lstrcmpi(part, "\\TOOL\\") == 0) {
        *p = 0;
        return path;
      }
    }
  }
  return LoaderGetAppPath();
}

// An argument that was not passed reads as 0, so the callers need no count checks of their own.
QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return args != nullptr && i < nargs ? args[i] : 0; }

// Escape closes an in-place rename (and the key is used up).
bool EscapeRename(uint32_t nargs, const QelWord* args) {
  HWND edit = org::TreeRenameEdit();
  if (edit == nullptr || Arg(nargs, args, 0) != kHotkeyPlain || Arg(nargs, args, 1) != kKeyEscape) return false;
  // The edit gets the key as if it had been typed, and SendMessage returns only after the edit has
  // handled it, before the hotkey is reported as used.
  SendMessage(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  return true;
}

// A form object went away: its place edit form, and a view that never got
// a window.
void ObjectDestroyed(QelWord object) {
  if (object == 0) return;
  org::PlaceFormDestroyed(object);
  org::View* v = org::FindView(object);
  // A view that has a tree window is left alone here.
  if (v != nullptr && v->tree == nullptr) org::RemoveView(v);
}

}  // namespace

// The return value is 0 for every code; the one answer given goes through result, for a hotkey
// that was used up.
QelWord ToolNotifyHandler(uint32_t code, uint32_t* result, uint32_t nargs, const QelWord* args) {
  switch (code) {
    case NOTIFY_START_STAGE1:
      org::SetKindCallback(ORG_KIND_FAVORITE, BookmarkHandler);
      org::SetKindDefaultData0(ORG_KIND_FAVORITE, DB_GetValue(kGidFavoriteIcon));
      g_stasheryType = org::RegisterStasheryType(org::OrgString(org::kStrFileType));
      org::SetKindCallback(ORG_KIND_FOLDER, org::FolderHandler);
      break;
    case NOTIFY_WAIT_ON:
    case NOTIFY_WAIT_OFF:
      org::SetWaitFlag(code == NOTIFY_WAIT_ON);
      break;
    case NOTIFY_HOTKEY:
      // EscapeRename stands first in the condition so that the rename closes even when the caller
      // passed no result.
      if (EscapeRename(nargs, args) && result != nullptr) *result = 1;
      break;
    case NOTIFY_START_STAGE5:
      org::SendMuiEvent(ORG_MUI_STARTED);
      break;
    case NOTIFY_OBJECT_DESTROYED:
      ObjectDestroyed(Arg(nargs, args, 0));
      break;
    case NOTIFY_LAUNCH_TEXT:
      org::LaunchOrAsk(reinterpret_cast<const char*>(Arg(nargs, args, 0)));
      break;
    case NOTIFY_CLOSE_SESSION_VIEWS:
      org::SendMuiEvent(ORG_MUI_CLOSE_VIEWS);
      if (org::CurrentRoot() != nullptr) org::CloseViewsBelow(org::CurrentRoot());
      break;
    case NOTIFY_SHUTDOWN:
      if (g_stasheryType != 0) org::UnregisterFileType(g_stasheryType);
      // With the type at zero, a repeated shutdown does not unregister it twice and later open
      // events are refused.
      g_stasheryType = 0;
      org::DestroySearch();
      org::FreeIconCache();
      org::SetKindCallback(ORG_KIND_FAVORITE, nullptr);
      break;
    default:
      break;
  }
  return 0;
}

QelWord ToolFileHandler(uint32_t event, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (event != FILE_EVENT_OPEN || args == nullptr || nargs < 2 || g_stasheryType == 0) return 0;
  // Only the low 16 bits of the argument are compared, since the type is kept as a 16-bit number.
  if (static_cast<uint16_t>(args[1]) != g_stasheryType) return 0;
  char path[MAX_PATH];
  if (!org::FileHandlePath(args[0], path, sizeof path)) return 0;
  org::OpenUserFile(path, true);
  // The type is returned once the path has gone to OpenUserFile; each refusal above returns 0.
  return g_stasheryType;
}

QelWord MuiNotifyHandler(uint32_t event, uint32_t*, uint32_t, const QelWord*) {
  if (event == ORG_MUI_NEW_STASHERY) org::EnsureFavoritePlaces();
  return 0;
}

int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE instance, GlobalEnv*, ToolRecord*, QelWord) {
  if (g_started) return 0;
  org::SetToolInstance(instance);
  for (const Registration& r : kRegistrations) {
    if (ToolRegister(r.cls, r.protocol, r.handler, "Qelcab", 0) == 0) {
      // Nothing but registrations exists yet, so the full Undo is not needed.
      Unregister();
      return -1;
    }
  }
  if (!org::RegisterAtoms()) {
    Undo(false);
    return -1;
  }
  VMInit();
  if (!org::TreeRegisterClass(instance)) {
    Undo(false);
    return -1;
  }
  org::InstallNameConflictDialog();
  // Two folders go in: the loader's application directory, and the one above the "TOOL" folder
  // this module runs from. They are the same when the module path has no such folder.
  if (!org::FilesStart(LoaderGetAppPath(), ModuleAppDir(instance).c_str())) {
    // The string is the format itself: as a "%s" argument it would be cut
    // to the 78 characters of one trace item, mid-sentence.
    ErrorMsg(org::OrgString(org::kStrInitFailed));
    Undo(true);
    return -1;
  }
  // Set last, so after a failed start, which has undone its work, ToolInit can be called again
  // from the beginning.
  g_started = true;
  return 0;
}

int32_t ToolEnd(QelWord) {
  if (!g_started) return 1;
  org::FreeIconCache();
  Undo(true);
  org::SetNameConflictDialog(nullptr);
  org::ForgetKeptTexts();
  org::ForgetPlaces();
  org::SetWaitFlag(false);
  g_stasheryType = 0;
  g_started = false;
  return 1;
}
