// The connectivity tool's entry points, its broadcast handler and its state
// across an update script's reload.
#include <cstring>

#include "access_internal.h"
#include "atomkit.h"
#include "link_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/timer_event.h"
#include "qelwire.h"
#include "windows.h"

#define QELLINK_EXPORT extern "C" __attribute__((visibility("default")))

QELLINK_EXPORT QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QELLINK_EXPORT QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QELLINK_EXPORT QelWord ToolCCLMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QELLINK_EXPORT QelWord ToolCCLAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);

namespace qellink {

ToolState g;

const AtomKitRow* DiceRows();
void FreeContextStack(AtomKitContext* context);
void NoContextWork(AtomKitContext*) {}
uint16_t DiceContextSize();

std::string Text(uint32_t id) {
  char buffer[1024] = {};
  if (g.record == nullptr) return "";
  LoadString(reinterpret_cast<HINSTANCE>(g.record->module), id, buffer, sizeof buffer);
  return buffer;
}

QelWord DevCmd(uint16_t deviceType, uint32_t command, QelWord a, QelWord b) {
  return QelwireDeviceCommand(deviceType, command, a, b);
}

namespace {

struct Registration {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};
const Registration kRegistrations[] = {
    {TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler},
    {TOOL_CLASS_MSG, SVC_DICE, ToolMsgHandler},
    {TOOL_CLASS_ATOM, ATOM_PROTO_CCL, ToolCCLAtomHandler},
    {TOOL_CLASS_MSG, SVC_CCL, ToolCCLMsgHandler},
};

void StageTwo() {
  g.singleConnection = false;
  SetUpTree();
  AccessSetUp();
  // An older set-up that an installation left (or the first set-up of a
  // new one, left the same way) becomes the member's locations once; the
  // old list goes with the conversion.
  if (OldSetupWaiting()) ConvertOldSetup();
}

// Copies the current location's name (20-3-30) into 20-3-38, the location
// in use when signing on (without its terminator).
void CopySignOnLocation() {
  char name[256] = {};
  if (DB_GetStringSized(GID_DICE_CURRENT_LOCATION, name, sizeof name) == nullptr) return;
  DB_Put(GID_DICE_SIGNON_LOCATION, name, static_cast<uint32_t>(strlen(name)));
}

void SignedOnStep() {
  ArmUpdateTimer();
  TelemetrySignedOn();
  CopySignOnLocation();
}

void ShutdownStep(bool reloading) {
  if (g.accessTimer != 0) DeleteTimerEvent(g.accessTimer);
  g.accessTimer = 0;
  if (g.attemptTimer != 0) {
    // The timer would call into this copy of the tool after it is gone: on
    // a reload the attempt starts now instead.
    DeleteTimerEvent(g.attemptTimer);
    g.attemptTimer = 0;
    if (reloading) AttemptNow();
  }
  if (!reloading) {
    FreeConnection(g.connection);
    g.connection = nullptr;
    FreeLocation(g.location);
    g.location = nullptr;
    FreeCallbacks(1);
    FreeCallbacks(2);
    FreeCallbacks(3);
    // List 4 holds drivers' callbacks that live on the bus's lists of other
    // tools; at shutdown nobody walks it any more, so its nodes go too.
    FreeCallbacks(4);
    DropWaitList();
  }
  AccessShutDown();
  RemoveKindCallbacks();
  TelemetryEnd();
  if (reloading) {
    LoaderSetEnv(10, g.lists[1]);
    LoaderSetEnv(11, g.lists[3]);
    LoaderSetEnv(12, g.lists[2]);
    LoaderSetEnv(13, g.lists[4]);
  }
}

// Where each reload key lives, and whether it is a 16-bit word.
struct EnvSlot {
  uint32_t key;
  void* field;
  bool word16;
};
EnvSlot EnvSlots[17];
void BindEnvSlots() {
  const EnvSlot slots[17] = {
      {1, &g.location, false},      {2, &g.connection, false},     {3, &g.attempt, true},
      {4, &g.locationPass, true},   {5, &g.passesAllowed, true},   {6, &g.connectionTry, true},
      {7, &g.triesAllowed, true},   {8, &g.activeDevice, true},    {9, &g.startMode, true},
      {10, &g.lists[1], false},     {11, &g.lists[3], false},      {12, &g.lists[2], false},
      {13, &g.lists[4], false},     {14, &g.areaWaitList, false},  {15, &g.pendingSearches, false},
      {16, &g.searchCall, false},   {17, &g.searchRequest, false},
  };
  for (int i = 0; i < 17; ++i) EnvSlots[i] = slots[i];
}

}  // namespace
}  // namespace qellink

using namespace qellink;

QELLINK_EXPORT int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE program, GlobalEnv* env, ToolRecord* record,
                                QelWord statePending) {
  g = ToolState{};
  g.env = env;
  g.record = record;
  g.program = program;
  BindEnvSlots();
  for (const Registration& r : kRegistrations) {
    if (ToolRegister(r.cls, r.protocol, r.handler, nullptr, 0) == 0) return -1;
  }
  if (AtomKitRegisterTable(ATOM_PROTO_DICE, DiceRows(), nullptr) == 0) return -1;
  AtomKitInit(DiceContextSize(), NoContextWork, FreeContextStack);
  if (record != nullptr && (record->loadFlags & 2) != 0) g.signedOn = true;
  if (statePending == 0 && record != nullptr && (record->loadFlags & TOOL_LOAD_LATE) != 0) {
    StageTwo();
    if (g.signedOn) SignedOnStep();
  }
  return 0;
}

QELLINK_EXPORT int32_t ToolEnd(QelWord reloading) {
  if (reloading != 0) ShutdownStep(true);
  for (const Registration& r : kRegistrations) ToolUnRegister(r.cls, r.protocol, r.handler);
  AtomKitShutdown();
  return 1;
}

// The loader calls it without looking at an answer.
QELLINK_EXPORT void ToolGetEnv(void) {
  for (const EnvSlot& s : EnvSlots) {
    QelWord value = s.word16 ? *static_cast<uint16_t*>(s.field) : 0;
    if (!s.word16) {
      if (s.key >= 15) value = *static_cast<uint32_t*>(s.field);
      else value = reinterpret_cast<QelWord>(*static_cast<void**>(s.field));
    }
    LoaderSetEnv(s.key, reinterpret_cast<void*>(value));
  }
}

QELLINK_EXPORT int32_t ToolSetEnv(uint32_t, uint32_t key, uint32_t, const void* data) {
  if (key == 0) {
    StageTwo();
    if (g.signedOn) SignedOnStep();
    return 1;
  }
  const auto value = reinterpret_cast<QelWord>(data);
  for (const EnvSlot& s : EnvSlots) {
    if (s.key != key) continue;
    if (s.word16) *static_cast<uint16_t*>(s.field) = static_cast<uint16_t>(value);
    else if (s.key >= 15) *static_cast<uint32_t*>(s.field) = static_cast<uint32_t>(value);
    else *static_cast<void**>(s.field) = reinterpret_cast<void*>(value);
  }
  return 1;
}

QELLINK_EXPORT QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  *result = TOOL_RC_PASS;
  switch (msg) {
    case 18:
      TelemetryState(3);
      CopySignOnLocation();
      break;
    case NOTIFY_OFFLINE:
      g.signedOn = false;
      break;
    case NOTIFY_START_STAGE2:
      StageTwo();
      break;
    case NOTIFY_SHUTDOWN:
      ShutdownStep(false);
      break;
    case NOTIFY_SIGNED_ON:
      g.signedOn = true;
      SignedOnStep();
      break;
    case NOTIFY_START_STAGE4:
      TelemetryStartUp();
      break;
    default:
      break;
  }
  return 0;
}
