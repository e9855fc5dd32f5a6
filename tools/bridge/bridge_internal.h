// What the parts of the external interface tool share: its process-wide
// state, the install sessions with their applications and components, the
// watch list, and the calls each part offers the others.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "atomkit.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qelbridge.h"
#include "records.h"
#include "windows.h"

namespace qelbridge {

// ---- Sessions ---------------------------------------------------------------

// Component flags: the host's bits and the tool's own.
enum : uint32_t {
  COMP_SYSTEM = 0x1,
  COMP_HAS_VERSION = 0x2,
  COMP_LOG_OFF = 0x4,
  COMP_ALWAYS = 0x20,
  COMP_SYSTEM_NO_SUBFOLDER = 0x40,
  COMP_SHARED = 0x200,
  COMP_SYSTEM_KEEP = 0x800,
  COMP_UP_TO_DATE = 0x2000,
  COMP_COMPLETE_ON_DISK = 0x00040000,
  COMP_ELIGIBLE_AGAIN = 0x00100000,
  COMP_DOWNLOADED = 0x40000000,
  COMP_MUST_DOWNLOAD = 0x80000000,
};
// Entry flags.
enum : uint32_t { ENTRY_REKEY = 0x4, ENTRY_SETUPS_DONE = 0x80 };
// Session flags (from the host) and runtime flags.
enum : uint32_t {
  SESSION_MINIMIZE = 0x1,
  SESSION_SEND_LAUNCH_TEXT = 0x2,
  SESSION_LAUNCH_AGAIN = 0x4,
  SESSION_LOG_OFF = 0x8,
  RUN_DOWNLOAD_STARTED = 0x1,
  RUN_NOTHING_LEFT = 0x2,
  RUN_LOG_OFF = 0x8,
  RUN_TOTALS_DONE = 0x20,
};
enum SessionState : uint16_t {
  STATE_IDLE = 0,
  STATE_DOWNLOADING = 1,
  STATE_RECEIVING = 2,
  STATE_INSTALLING = 3,
  STATE_LAUNCHING = 4,
  STATE_SETUP = 5,
};

struct ExComponent {
  uint32_t componentId = 0;
  uint32_t fileId = 0;
  uint32_t requestValue = 0;
  uint32_t archiveSize = 0;
  uint32_t unpackedSize = 0;
  uint32_t value37 = 0;
  std::string subfolder;
  std::string sysFile;
  std::string sysVersion;
  std::string archivePath;
  std::string setupApp;
  ExComponentRecord* record = nullptr;
  uint32_t flags = 0;
  ExComponent* next = nullptr;
};

struct ExAppEntry {
  uint32_t appId = 0;
  uint32_t toDownload = 0;
  uint32_t flags = 0;
  uint16_t listSlot = 0;
  ExAppRecord* record = nullptr;
  bool installBlock = false;  // the record is being filled by the install atoms
  ExComponent* current = nullptr;
  ExComponent* inWork = nullptr;
  ExComponent* first = nullptr;
  ExAppEntry* next = nullptr;
};

struct ExSession {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t launchAppId = 0;
  uint16_t state = STATE_IDLE;
  uint32_t launchPending = 0;
  uint32_t runtime = 0;
  ExAppEntry* first = nullptr;
  ExAppEntry* current = nullptr;
  std::string windowText;
  std::string launchText;
  // An install unpacks the session's archives while messages are pumped; a
  // session removed meanwhile (the link went down, the transfer was
  // stopped) is unlinked and marked ended, and the install frees it when it
  // has stopped.
  bool installing = false;
  bool ended = false;
  ExSession* next = nullptr;
  ExSession* prev = nullptr;
};

// The session with that id, or null.
ExSession* FindSession(uint32_t id);
// Finds the session or makes a zero-filled one at the head of the list.
ExSession* FindOrMakeSession(uint32_t id);
// Unlinks and frees the session (and everything it holds); it stops being
// current. Sessions are never freed while a handler still uses them: the
// callers look the session up again by id after any call that can remove it,
// and a session whose archives are being installed is only unlinked and
// marked ended (FreeEndedSession frees it once the install has stopped).
void RemoveSession(ExSession* session);
void FreeEndedSession(ExSession* session);
void FreeAllSessions();
ExAppEntry* FindEntry(ExSession* session, uint32_t appId);
// The entry of an application, appended at the end when the session has
// none; a new component appended at the end of an entry's list.
ExAppEntry* FindOrAppendEntry(ExSession* session, uint32_t appId);
ExComponent* AppendComponent(ExAppEntry* entry);
// Frees the component texts that only the install needed.
void FreeComponentTexts(ExSession* session);
// Closes the component list slots the session's entries keep.
void CloseComponentLists(ExSession* session);
// Posts EXAPI_WM_APP_ENDED with the id and removes the session; with a
// nonzero id only the end message is posted when the session is gone.
void EndSession(uint32_t id);
// Traces the text, tells the host the session ended and removes it.
void AbortSession(uint32_t id, const char* text);

// The atom-kit context of the tool's streams: the kit's record, then the
// stream's current application id and install session id.
struct BridgeContext {
  AtomKitContext kit;
  uint32_t appId;
  uint32_t sessionId;
};

// ---- Watch list ---------------------------------------------------------------

enum : uint32_t {
  WATCH_ENTRY = 0x00200000,
  WATCH_HOST_LAUNCH = 0x10000000,
  WATCH_SETUP = 0x20000000,
  WATCH_UNINSTALL = 0x00080000,
};
struct ExWatchEntry {
  uint32_t flags = 0;
  uint32_t appId = 0;
  uint32_t sessionId = 0;
  void* owned = nullptr;
  uint32_t processId = 0;
  HANDLE process = nullptr;
  ExWatchEntry* next = nullptr;
  ExWatchEntry* prev = nullptr;
};
// Adds at the head (and clears the watch timer's busy flag).
ExWatchEntry* WatchAdd(uint32_t flags, uint32_t appId, uint32_t sessionId, uint32_t processId, HANDLE process);
void WatchRemove(ExWatchEntry* entry);
ExWatchEntry* WatchFindByProcess(HANDLE process);
ExWatchEntry* WatchFindByApp(uint32_t appId);
ExWatchEntry* WatchFindByProcessId(uint32_t processId);
void WatchFreeAll();

// ---- The tool's state -----------------------------------------------------------

struct BridgeState {
  GlobalEnv* env = nullptr;
  ToolRecord* record = nullptr;
  HINSTANCE instance = nullptr;  // as ToolInit received it
  HINSTANCE module = nullptr;    // the tool's own module: its strings, dialogs, pictures
  HWND frame = nullptr;
  HWND mdiClient = nullptr;
  char tempFolder[260] = {};    // "<app>\QELTEMP"
  char sharedFolder[512] = {};  // GID_SHARED_FOLDER
  HWND window = nullptr;        // "_QEL_EXAPI"
  bool classRegistered = false;
  uint32_t watchTimer = 0;
  bool timerBusy = false;
  uint16_t appsSlot = 0;
  ExSession* sessions = nullptr;
  ExSession* current = nullptr;
  ExWatchEntry* watch = nullptr;
  bool online = false;
  bool closing = false;
  bool signOffAfterTransfer = false;
  uint32_t aliveInterval = 0;
  uint32_t aliveTicks = 0;
  bool xferRegistered = false;
  // The session whose archive member is being unpacked (its progress
  // callback stops the unpacking when the session ends).
  ExSession* unzipping = nullptr;
  // The messages the tool posted to its own window and has not yet
  // handled (message, lParam): only those are taken as its own.
  std::vector<std::pair<uint32_t, LPARAM>> selfPosts;
  // What ToolInit registered, so that a failing start can undo it.
  bool msgRegistered = false;
  bool notifyRegistered = false;
  bool atomsRegistered = false;
};
extern BridgeState g;

enum : uint32_t { GID_SHARED_FOLDER = 0x1400012A };

// A string of the tool's table.
std::string Text(uint32_t id);
// Trace lines of the tool.
void Trace(const char* format, ...);
// A box owned by the frame window (the wait state is left first).
int Box(const std::string& text, uint32_t titleId, uint32_t style);

// ---- Window protocol and host values (exapi_window.cpp) ---------------------------

// A "gy" stream to the host through the request service: a new request,
// atoms added to it, then sent.
QelWord RequestNew();
void RequestAddNumber(QelWord request, uint32_t value, uint16_t atom);
void RequestAddData(QelWord request, const uint8_t* data, uint32_t length, uint16_t atom);
void RequestSend(QelWord request);
// Sends one "gy" stream to the host with one atom carrying the value.
void SendHostValue(uint16_t atom, uint32_t value);
// Posts one of the tool's own messages (EXAPI_WM_SETUP_ENDED,
// EXAPI_WM_APP_ENDED, EXAPI_WM_APP_ALIVE) to its window; the window takes
// these only as posted by the tool itself.
void PostToSelf(uint32_t msg, uint32_t value);
// Tells every watched application about a client event (5346 to 5349).
void NotifyApps(uint32_t code);
// The window of an application: by class name, then by title.
HWND FindAppWindow(const std::string& text);
bool RegisterExapiWindow();
void DestroyExapiWindow();

// ---- Atoms (exapi_atoms.cpp) ---------------------------------------------------------

const AtomKitRow* ExapiRows();
uint16_t ExapiContextSize();

// ---- Lists (app_lists.cpp) -------------------------------------------------------------

// The application's record from the application list (null when missing or
// not a record of the current layout). The caller deletes it.
ExAppRecord* LoadAppRecord(uint32_t appId);
bool StoreAppRecord(const ExAppRecord& record);
// Opens (makes when asked) the component list of an application.
uint16_t OpenComponentList(uint32_t appId, bool create);
// The component record under a key of an open component list (null when
// missing or damaged). The caller deletes it.
ExComponentRecord* LoadComponentRecord(uint16_t slot, uint32_t key);
// Stores a component record (nothing for slot 0).
void PutComponentRecord(uint16_t slot, uint32_t key, const ExComponentRecord& record);
// Adds a member's file entry.
void AddComponentFile(ExComponentRecord* record, const char* name, const char* text, uint32_t size);
// The key of a component's record: its component id, or the file id of its
// transfer when the id is 0.
uint32_t ComponentKey(const ExComponent* component);
// Stores the component's record in its entry's list.
void StoreComponent(ExAppEntry* entry, ExComponent* component);
// Runs the conversions of older records over the application list.
void ConvertOldRecords();

// ---- Install, versioning, launch (install.cpp, versioning.cpp, launch.cpp) --------

void PerformVersioning(BridgeContext* context);
// The member's dialogs (dialogs.cpp). LocateApp: 1 located (path and
// folder set), 2 cancelled, 7 refused. InstallDialog: 1 with the folder
// chosen, 2 cancelled, -1 when it cannot open.
int LocateApp(std::string& path, std::string& folder, uint32_t appId);
int InstallDialog(const std::string& title, std::string& folder);
int PickFolderDialog(const std::string& caption, std::string& folder, bool hideCreate);
uint32_t CheckComponents(ExSession* session, ExAppEntry* entry);
int32_t CompareFileVersion(const char* path, const char* required);
int32_t CompareVersionText(const char* a, const char* b);
int32_t StartDownload(ExSession* session);
uint32_t InstallArchives(ExSession* session);
uint32_t RunNextSetup(ExSession* session);
void SetupEnded(uint32_t sessionId);
void LaunchApp(ExSession* session);
void Uninstall(BridgeContext* context, uint32_t appId);
void EndOfSetupChain(ExSession* session);
void WatchTimer(uint32_t id, QelWord user);
// The program path of an application record (install folder, subfolder,
// program); empty when any part would leave its folder.
std::string ProgramPath(const ExAppRecord& record);
// The progress of the component downloads (progress form RID 3).
void ResetComponentProgress(uint32_t count);
void AdvanceComponentProgress();

// DUNZIP32's progress callback (install.cpp).
}  // namespace qelbridge
int32_t ExUnzipProgress(uint32_t ignored, uint32_t percent, const char* text);
namespace qelbridge {

// ---- Transfer engine (xfer_*.cpp) ---------------------------------------------------

struct XferParams {
  uint32_t fileId;
  uint32_t size;
  uint32_t requestValue;
  uint16_t direction;  // 0 download, 1 upload
  uint32_t replyFlag;
  char shortName[21];
  char displayName[34];
  char text[260];
};
// The transfer record as it travels on the bus (SVC_XFER messages 11 and
// 19, sent by other tools too): the fields above packed in that order,
// words little-endian, 333 bytes. The mail tool's file request is this
// block with "Mail" as short name and the subject as display name.
enum : uint32_t { XFER_PARAMS_BYTES = 333 };
void XferParamsToBytes(const XferParams& params, uint8_t (&out)[XFER_PARAMS_BYTES]);
XferParams XferParamsFromBytes(const uint8_t* bytes);
int32_t XferRegister();
void XferUnregister();
// Cancels the running transfer; with ask the member is asked first. True
// when it was cancelled.
bool XferCancel(bool ask);
// The running flag of the engine.
bool XferRunning();
// Batch size and counters of the component downloads.
void XferSetBatch(uint32_t bytes);
// The engine's resume state, set by the file events of a component download.
void XferResume(uint32_t blockCounter);
void XferSetResumeFlag(bool on);
// The spool list (opened by ToolInit).
void SpoolOpen();
void SpoolClose();

// ---- File events (file_events.cpp) ----------------------------------------------------

QelWord ToolFileHandler(uint32_t event, uint32_t* result, uint32_t nargs, const QelWord* args);
enum : uint16_t {
  FILE_EVENT_ABORTED = 13,
  FILE_EVENT_COMPLETE = 12,
  FILE_EVENT_FLUSH = 16,
  FILE_EVENT_OPENING = 17,
  FILE_EVENT_WRITTEN = 27,
  FILE_EVENT_REQUEST = 28,
};

// ---- Folders and names (safe_paths.cpp) ------------------------------------------------

// A name from the host or a stored record that may be joined below a
// folder: one or more plain relative parts (no drive, no root, no "." or
// "..", no characters a file name cannot hold). Empty is allowed only when
// allowEmpty.
bool IsPlainRelative(const std::string& name, bool allowEmpty);
// folder + "\" + name (name may be empty: the folder), or "" when the result
// would not fit a path.
std::string Join(const std::string& folder, const std::string& name);
// True when path lies at or below folder (both made full first).
bool IsInside(const std::string& path, const std::string& folder);
// The Windows folder and the Windows system folder.
std::string WindowsFolder();
std::string SystemFolder();

// ---- Display service ---------------------------------------------------------------------

enum : uint32_t {
  GID_FORM_XFER_PROGRESS = 0x00288950,
  GID_FORM_DOWNLOAD_QUEUE = 0x00201210,
  GID_FORM_XFER_STATUS = 0x002000F1,
  GID_FORM_XFER_STEP_20 = 0x00201211,
  GID_FORM_THUMB_PROGRESS = 0x002809E5,
};
// Numbers of the display service's messages the tool sends.
enum : uint16_t {
  DSP_CLOSE = 232,
  DSP_APPEND_TEXT = 233,
  DSP_SET_RANGE = 236,
  DSP_SET_CURRENT_VALUE = 237,
  DSP_UPDATE = 238,
  DSP_SET_TEXT = 240,
  DSP_SET_DISABLED = 244,
  DSP_FIND = 250,
  DSP_SET_CURRENT_TEXT = 273,
  DSP_SET_IMAGE_FILE = 285,
  DSP_APPEND_TEXT_LEN = 287,
  DSP_MAKE_THUMBNAIL = 290,
  DSP_SET_INVISIBLE = 300,
  DSP_SET_TITLE_2 = 303,
};
enum : uint32_t { DSP_ADDR_UPDATE = 0x01, DSP_ADDR_GID = 0x02, DSP_ADDR_RID = 0x04, DSP_ADDR_NONE = 0x20 };
// Whether a form is open.
bool FormOpen(uint32_t gid);
// Opens a stored form (SVC_FORMS).
void OpenForm(uint32_t gid);
// Closes the form and updates it, when it is open.
void CloseForm(uint32_t gid);
QelWord FormText(uint32_t gid, uint32_t rid, uint16_t msg, const char* text);
QelWord FormValue(uint32_t gid, uint32_t rid, uint16_t msg, QelWord value);

// Service and message numbers of neighbours.
enum : uint16_t {
  MSG_XFER_START = 19,             // SVC_XFER: (XFER_PARAMS_BYTES block)
  MSG_SESSION_SIGN_OFF_AFTER = 11, // SVC_SESSION, posted after a transfer
  MSG_SESSION_SIGN_OFF_NOW_22 = 22,
  MSG_MIP_CLOSING = 28,            // SVC_MIP
  MSG_DICE_GET_SPEED = 18,         // SVC_DICE
  MSG_FILE_OPEN_DIALOG = 64,       // SVC_FILE
  MSG_FILE_SAVE_DIALOG = 65,
};
enum : uint16_t {
  NOTIFY_CONNECTION_PARAMS = 2,
  NOTIFY_CLIENT_4 = 4,
  NOTIFY_CLIENT_23 = 23,
  NOTIFY_CLIENT_58 = 58,
  NOTIFY_CLIENT_59 = 59,
};

}  // namespace qelbridge
