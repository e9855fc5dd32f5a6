// The mail tool's entry points, its registrations on the bus and its
// tool-wide state.
#include <cstring>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/bus.h"
#include "qel/gid.h"
#include "qel/trace.h"
#include "qel/wait_state.h"
#include "qelpost_exports.h"

namespace mail {

namespace {

// Connects the mail code to the host's bus and holds the one MailTool state that other mail code
// reaches through T(). ToolInit resets that state, registers the handlers in kRegistrations and
// adds the Escape hot key; ToolEnd takes these back and releases what the session still holds. The
// started flag ties the two together: ToolInit does nothing while it is set, ToolEnd nothing until
// it is. In between, the atom handlers pass bus calls on to MipAtom and ListAtom.
MailTool g_tool;

struct Registration {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
  uint32_t atHead;
};
// The service and the key-store lines are watched at the head of their
// chains; everything else at the tail.
const Registration kRegistrations[] = {
    {TOOL_CLASS_ATOM, ATOM_PROTO_MIP, ToolAtomHandler, 0},
    {TOOL_CLASS_ATOM, ATOM_PROTO_MIPLIST, ToolAtomHandler2, 0},
    {TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler, 0},
    {TOOL_CLASS_FILE, SVC_FILE, ToolFileHandler, 0},
    {TOOL_CLASS_MSG, SVC_MIP, MipMsgHandler, 1},
    {TOOL_CLASS_MSG, SVC_KEYSTORE, ToolMsgHandler, 1},
    {TOOL_CLASS_MUI, ORG_MUI_PROTOCOL, MuiNotifyHandler, 0},
};

// The program's hot key for bare Escape (SVC_MAIN 2 and 3: class, key).
enum : uint16_t { kMainAddHotKey = 2, kMainRemoveHotKey = 3 };
constexpr uint32_t kEscape = 0x1B;

void Unregister(size_t count) {
  for (size_t i = 0; i < count; ++i) {
    ToolUnRegister(kRegistrations[i].cls, kRegistrations[i].protocol, kRegistrations[i].handler);
  }
}

}  // namespace

MailTool& T() { return g_tool; }

void WaitOn() { TurnWaitOn(); }
void WaitOff() { TurnWaitOff(); }
void SetState(int16_t state) { g_tool.state = state; }

// Reads at most the first four bytes: a length of 10 is cut to 4, a length of 2 stays 2. Null or
// empty data gives 0.
uint32_t AtomNumber(const uint8_t* data, uint32_t length) {
  return data != nullptr && length != 0 ? GetAtomBytes(data, 0, static_cast<uint16_t>(length < 4 ? length : 4)) : 0;
}

}  // namespace mail

using namespace mail;

int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE instance, GlobalEnv* env, ToolRecord* record, QelWord) {
  MailTool& t = T();
  if (t.started) return 0;
  t = MailTool{};
  t.env = env;
  t.record = record;
  t.instance = instance;
  lstrcpyn(t.tag, MailString(kStrMailTag), sizeof t.tag);
  const size_t count = sizeof kRegistrations / sizeof kRegistrations[0];
  for (size_t i = 0; i < count; ++i) {
    const Registration& r = kRegistrations[i];
    if (ToolRegister(r.cls, r.protocol, r.handler, "Qelpost", r.atHead) == 0) {
      // Only the entries before the failed one are undone: a failure at index 3 removes 0, 1 and
      // 2. started is still false, so ToolInit can be tried again.
      Unregister(i);
      return -1;
    }
  }
  Send(SVC_MAIN, kMainAddHotKey, QelWord{0}, kEscape);
  t.escapeKeyAdded = true;
  t.started = true;
  DebugMsg("Initialized");
  return 0;
}

int32_t ToolEnd(QelWord) {
  MailTool& t = T();
  if (!t.started) return 1;
  if (!WindowMapEmpty()) ErrorMsg("%s", MailString(kStrWindowsLeft));
  // The handlers go before the state they work on is torn down.
  Unregister(sizeof kRegistrations / sizeof kRegistrations[0]);
  if (t.escapeKeyAdded) Send(SVC_MAIN, kMainRemoveHotKey, QelWord{0}, kEscape);
  SchedulerSwitch(SCHEDULER_STOP);
  ListEnd();
  StreamDropAll();
  // Drops the entries without the MSG_ORG_DELETE that WindowRemove sends for a marked item.
  WindowMapClear();
  AddressBookEnd();
  FreeFilters();
  DropOutgoing();
  if (t.readBatch != 0) Org(MSG_ORG_LIST_FREE, t.readBatch);
  if (t.autoSession.filterCollection != 0) Org(MSG_ORG_LIST_FREE, t.autoSession.filterCollection);
  // Comes last because the list ids freed above are read from t; it also clears started.
  t = MailTool{};
  return 1;
}

void ToolGetEnv(void) {}

int32_t ToolSetEnv(uint32_t, uint32_t, uint32_t, const void*) { return 1; }

QelWord ToolAtomHandler(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args) {
  uint32_t ignored = 0;
  return MipAtom(atom, result != nullptr ? result : &ignored, nargs, args);
}

QelWord ToolAtomHandler2(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args) {
  uint32_t ignored = 0;
  return ListAtom(atom, result != nullptr ? result : &ignored, nargs, args);
}

