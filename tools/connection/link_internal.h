// What the parts of the connectivity tool share: its state, and thin calls
// of the organizer, display and forms services.
#pragma once

#include <cstdint>
#include <string>

#include "qel/core_types.h"
#include "qel/gid.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qellink.h"

namespace qellink {

typedef void* OrgItem;

// One node of a callback list; lists keep insertion order.
struct CallbackNode {
  QelWord fn;
  CallbackNode* next;
  CallbackNode* prev;
};

// The tool's state. The first group is handed over by ToolGetEnv and taken
// back by ToolSetEnv when an update script reloads the tool (keys 1-17).
struct ToolState {
  DiceLocationRecord* location = nullptr;       // 1: the location being dialled
  DiceConnectionRecord* connection = nullptr;   // 2: the connection being dialled
  uint16_t attempt = 0;                         // 3
  uint16_t locationPass = 0;                    // 4
  uint16_t passesAllowed = 0;                   // 5
  uint16_t connectionTry = 0;                   // 6
  uint16_t triesAllowed = 0;                    // 7
  uint16_t activeDevice = 0;                    // 8: device type of the attempt; 0 none
  uint16_t startMode = 0;                       // 9
  CallbackNode* lists[5] = {};                  // 10-13: lists 1, 3, 2, 4 (index = list number)
  void* areaWaitList = nullptr;                 // 14
  uint32_t pendingSearches = 0;                 // 15
  uint32_t searchCall = 0;                      // 16
  uint32_t searchRequest = 0;                   // 17

  GlobalEnv* env = nullptr;
  ToolRecord* record = nullptr;
  HINSTANCE program = nullptr;
  bool signedOn = false;
  bool singleConnection = false;
  uint16_t statusId = 0;
  OrgItem lastTried = nullptr;   // the item of the last connection tried (fallback dial)
  OrgItem connectivity = nullptr;
  OrgItem devices = nullptr;
  OrgItem localities = nullptr;
  OrgItem access = nullptr;
  uint32_t accessTimer = 0;
  uint32_t attemptTimer = 0;
  bool attemptLogged = false;    // the sequence logged an attempt
  bool updatePending = false;    // the host answers an area during a search call
};
extern ToolState g;

// ---- strings ----
std::string Text(uint32_t id);
// A new copy of the text in core memory (freed with Mem_Free2).
char* NewText(const std::string& text);

// ---- callback lists (callback_lists.cpp) ----
uint32_t AddCallback(uint32_t list, QelWord fn);
uint32_t RemoveCallback(uint32_t list, QelWord fn);
void FreeCallbacks(uint32_t list);
// Every list-2 listener hears the event; the last one's answer.
QelWord NotifyListeners(uint32_t event, QelWord a, QelWord b);
// List 1: true when a hook claimed the message (*answer then holds its value).
bool RunMessageHooks(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args, QelWord* answer);
// List 3: true when a hook took the atom.
bool RunAtomHooks(DiceContext* context, QelWord argument, QelWord length);
// List 4: the last callback's answer; none registered: DICE_RC_NO_RECORD.
QelWord RunFieldCallbacks(uint32_t operation, void* record, uint32_t field, void* buffer, uint32_t length);

// ---- device commands ----
QelWord DevCmd(uint16_t deviceType, uint32_t command, QelWord a = 0, QelWord b = 0);

// ---- organizer (SVC_ORGANIZER) ----
QelWord Org(uint16_t msg, std::initializer_list<QelWord> args);
OrgItem OrgNewItem(uint16_t kind, uint32_t flags2, const char* name);
uint32_t OrgWriteData(OrgItem item, const void* data, uint32_t length);
// A new copy of the item's data (freed with Mem_Free2) and its length; null when none.
uint8_t* OrgReadData(OrgItem item, uint32_t* length);
uint16_t OrgKind(OrgItem item);
OrgItem OrgFindPath(OrgItem base, const char* path);
OrgItem OrgNthChild(OrgItem parent, int32_t n);
uint32_t OrgCountChildren(OrgItem parent);
OrgItem OrgNext(OrgItem item);
OrgItem OrgParent(OrgItem item);
std::string OrgName(OrgItem item);
int32_t OrgPosition(OrgItem item);
void OrgSetData0(OrgItem item, QelWord value);
void OrgFlush(OrgItem item);

// ---- display and forms (SVC_DISPLAY, SVC_FORMS) ----
QelWord FormObject(uint32_t gid);
bool FormOpen(uint32_t gid);
void OpenForm(uint32_t gid);
void CloseForm(uint32_t gid);
void BringToFront(uint32_t gid);
void AppendFormText(uint32_t gid, uint32_t rid, const char* text);
void SetFormText(uint32_t gid, uint32_t rid, const char* text);
void FormEvent(QelWord object, uint16_t event);

// ---- the set-up store (setup_store.cpp) ----
void SetUpTree();
void RemoveKindCallbacks();
DiceLocationRecord* LoadLocation(OrgItem item);
void FreeLocation(DiceLocationRecord* record, bool writeBack = true);
DiceConnectionRecord* LoadConnection(OrgItem item);
void FreeConnection(DiceConnectionRecord* record, bool writeBack = true);
DiceDeviceRecord* LoadDevice(OrgItem item);
void FreeDevice(DiceDeviceRecord* record, bool writeBack = true);
// Adds a connection record under parent (Localities when null); its item or null.
OrgItem AddConnection(OrgItem parent, DiceConnectionRecord* record);
// Adds a location; its item or null.
OrgItem AddLocation(const char* name, OrgItem parent = nullptr);
uint32_t SaveDevice(DiceDeviceRecord* record);
std::string SafeName(const char* name);
std::string DefaultLocationName();
std::string DefaultConnectionName();
OrgItem FindLocation(const char* name);
OrgItem FindEntry(OrgItem parent, const char* name);
OrgItem FindDevice(const char* name);
// True while the item is a device, location or connection of the set-up
// (an item kept across calls may have been deleted since).
bool InSetUp(OrgItem item);
int32_t CurrentLocationPosition();
OrgItem CurrentLocationItem();
void MakeCurrent(int32_t position);
void SetDefaultDevice(const char* name);
uint32_t AssignDevice(DiceConnectionRecord* record, const char* deviceName);
void ChangeDeviceType(DiceDeviceRecord* record, uint16_t type);
void RepairConnections();
void RenameDeviceInConnections(const char* oldName, const char* newName);
void SweepToDefaultDevice();
uint32_t RenameItem(OrgItem item, const char* name);
uint32_t DetectionCallback(uint32_t finished, uint32_t cancelled, const char* info, void* device, uint32_t size);
uint32_t CountDevices(uint16_t type);

// ---- the sequence (connect_sequence.cpp) ----
uint32_t StartConnect(QelWord record, uint32_t show, uint16_t mode, uint16_t kind);
uint32_t StartStep();
void FailureStep(uint16_t deviceType);
void ConnectedStep();
void HangUp();
void CancelConnect(uint32_t logFlag, bool fromAtom);
void Status(uint32_t kind, QelWord data, const char* text);
void BringBackSignOn();
void LogLine(const char* text, bool open);
void CloseLogForm();
char* FailureText(uint16_t deviceType, bool withHelp);
uint32_t DialText(char* buffer);
uint32_t FormByKeyboardState();
void ConnectFromAtom();
// Runs the armed attempt at once (its timer deleted by the caller).
void AttemptNow();

// ---- the report (connect_report.cpp) ----
void BuildReport();

// ---- conversion (old_setup.cpp) ----
void ConvertOldSetup();
// True while an older set-up waits in the old location list (32-239).
bool OldSetupWaiting();

// ---- telemetry (telemetry.cpp) ----
void TelemetryState(uint32_t state);
// A numeric item of the sequence (attempt data), stored big-endian.
void TelemetryItem(uint8_t major, uint8_t minor, uint32_t value);
void TelemetryPacket(uint8_t major, uint32_t reason);
void TelemetrySignedOn();
void TelemetryStartUp();
void TelemetryEnd();

// Form and record ids.
enum : uint32_t {
  GID_FORM_SIGNON = 0x002000DD,       // 32-221
  GID_FORM_STATUS = 0x00201771,       // 32-6001
  GID_FORM_LOG = 0x002000F1,          // 32-241
  GID_FORM_NOTHING_TO_DIAL = 0x002017B8,  // 32-6072
  GID_FORM_REPORT = 0x00297BC6,       // 41-31686
  GID_FORM_KEYS_SHIFT = 0x00295DE0,   // 41-24032
  GID_FORM_KEYS_DEVICES = 0x00298107, // 41-33031
  GID_FORM_KEYS_NONE = 0x00293467,    // 41-13415
  GID_FORM_LOCATION_NONE = 0x0020193B,// 32-6459
};

}  // namespace qellink
