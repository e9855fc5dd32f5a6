// The security tool's entry points, its registrations on the bus, the
// post-dispatch hook that stirs the random generator, broadcasts, error
// boxes and the line to the host.
#include <cstdio>
#include <cstring>

#include "guard_internal.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/trace.h"
#include "qelwire.h"
#include "windows.h"

// Connects the security tool to the bus and owns the start and end of everything it shares.
// ToolInit registers the handlers, seeds one random generator from one entropy source, publishes
// both in the state behind Guard(), and only then adds the post-dispatch hook. ToolEnd takes the
// hook off first, ends the sessions, and then releases the generator and its source. Between the
// two, msgHook feeds the generator fresh entropy, and ToolNotifyHandler ends sessions when the
// matching broadcasts arrive. Failures come together in GuardReport, which raises a box or writes
// a trace line.
#define QELGUARD_EXPORT extern "C" __attribute__((visibility("default")))

QELGUARD_EXPORT QelWord ToolTokenHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QELGUARD_EXPORT QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QELGUARD_EXPORT QelWord ToolAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QELGUARD_EXPORT QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QELGUARD_EXPORT uint32_t msgHook(MSG* msg);

namespace {

enum : uint16_t { MSG_MAIN_ADD_POST_HOOK = 11, MSG_MAIN_REMOVE_POST_HOOK = 12 };

struct Registration {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};
// ToolInit and Unregister both walk this table, so a row added here is registered and withdrawn
// without other changes. Two rows share TOOL_CLASS_MSG and differ by protocol: SVC_SECURITY
// reaches ToolMsgHandler, broadcasts reach ToolNotifyHandler.
const Registration kRegistrations[] = {
    {TOOL_CLASS_TOKEN, TOOL_BROADCAST, ToolTokenHandler},
    {TOOL_CLASS_MSG, SVC_SECURITY, ToolMsgHandler},
    {TOOL_CLASS_ATOM, ATOM_PROTO_SEC, ToolAtomHandler},
    {TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler},
};

// Runs over the whole table even after ToolInit stopped partway, so it is also called for rows
// that were never registered.
void Unregister() {
  for (const Registration& r : kRegistrations) ToolUnRegister(r.cls, r.protocol, r.handler);
}

// Releases every IP session and the host session.
void EndSessions() {
  GuardState& g = Guard();
  std::vector<IpSession*> sessions;
  // Swapping empties g.ip before the first Release, so code reached from a release sees no
  // sessions and cannot change the vector being walked.
  sessions.swap(g.ip);
  for (IpSession* s : sessions)
    if (s) s->Release();
  if (g.hostStarted && g.host) g.host->Release();
  // With pointer and flag cleared, a second pass, say ToolEnd after NOTIFY_OFFLINE, does not
  // release the host session again.
  g.host = nullptr;
  g.hostStarted = false;
  GuardSessionsEnded();
}

}  // namespace

void GuardSetHook(bool add) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, add ? MSG_MAIN_ADD_POST_HOOK : MSG_MAIN_REMOVE_POST_HOOK, &result, 1,
              reinterpret_cast<QelWord>(&msgHook));
}

GuardState& Guard() {
  // Built on the first call and kept until the process ends, which is why ToolEnd resets the
  // fields by hand for a later ToolInit.
  static GuardState state;
  return state;
}

void GuardSendPacket(const unsigned char* packet, uint32_t length) { QelwireSendPacket(packet, length, 0, 0); }

// Zero counts as success and does nothing. A session gets one box, and its later failures go to
// the trace. With a null session there is no flag to remember the box, so each failure shows one.
void GuardReport(const char* operation, int code, SecGuardSession* session) {
  if (code == 0) return;
  auto* own = static_cast<GuardSessionBase*>(session);
  // The code is split as an unsigned word so the shift brings in no sign bits: 0x80010005 gives
  // 32769 and 5.
  const uint32_t word = uint32_t(code);
  if (own && own->boxShown) {
    TraceMsg("Qelguard: %s failed again: %u %u", operation, word >> 16, word & 0xFFFF);
    return;
  }
  // Set before the box is raised, so a failure reported while ErrorMsg is still running goes to
  // the trace.
  if (own) own->boxShown = true;
  // Certificates out of their time get a box that says so.
  uint32_t id = IDS_SEC_ERROR;
  if (code == SEC_E_CERT_EXPIRED) id = IDS_SEC_CERT_EXPIRED;
  if (code == SEC_E_CERT_NOT_YET) id = IDS_SEC_CERT_NOT_YET;
  char format[256] = "", text[512];
  HINSTANCE module = Guard().record ? reinterpret_cast<HINSTANCE>(Guard().record->module) : nullptr;
  // Copied through "%s" so the placeholders survive for the next call. Whatever is loaded must
  // take one string and two ints in that order, as this fallback does.
  if (LoadString(module, id, format, sizeof format) <= 0)
    std::snprintf(format, sizeof format, "%s", "Qelora could not process your request.<m>ST Handshake error %s: %d %d");
  // The format is the tool's own string; the operation is one of its names.
  std::snprintf(text, sizeof text, format, operation, int(word >> 16), int(word & 0xFFFF));
  ErrorMsg("%s", text);
}

QELGUARD_EXPORT int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord* record, QelWord) {
  GuardState& g = Guard();
  if (g.started) return 0;
  g.record = record;
  for (const Registration& r : kRegistrations)
    if (ToolRegister(r.cls, r.protocol, r.handler, "Qelguard", 0) == 0) {
      Unregister();
      return -1;
    }
  SecEntropySource* entropy = nullptr;
  int rc = CreateEntropySource(&entropy);
  auto* random = new SecRandomObject;
  // Each step runs only while rc is zero, so the first failure is the one reported, and entropy is
  // read only after its source was created.
  if (!rc) rc = random->Init(1);
  if (!rc) rc = random->SeedWord(entropy->Read());
  if (rc) {
    GuardReport("StartSecurityTool", rc, nullptr);
    random->Release();
    if (entropy) entropy->Release();
    Unregister();
    return -1;
  }
  // Until here the two objects belong to this function, which releases them on failure. From here
  // ToolEnd does it.
  g.random = random;
  g.entropy = entropy;
  g.started = true;
  GuardSetHook(true);
  return 0;
}

QELGUARD_EXPORT int32_t ToolEnd(QelWord) {
  GuardState& g = Guard();
  if (!g.started) return 1;
  // The order matters: msgHook uses the generator and the entropy source, and the sessions were
  // constructed with both, so hook and sessions go before either is released.
  GuardSetHook(false);
  EndSessions();
  g.random->Release();
  g.entropy->Release();
  g.random = nullptr;
  g.entropy = nullptr;
  g.secret.Reset();
  Unregister();
  g.started = false;
  g.record = nullptr;
  return 1;
}

QELGUARD_EXPORT uint32_t msgHook(MSG*) {
  GuardState& g = Guard();
  // ToolEnd nulls both pointers, so a call outside the started period does nothing.
  if (g.random && g.entropy) GuardReport("RandomSeed", g.random->SeedWord(g.entropy->Read()), nullptr);
  return 0;
}

QELGUARD_EXPORT QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  GuardState& g = Guard();
  switch (msg) {
    case NOTIFY_OFFLINE:
    case NOTIFY_SESSION_END:
      // Only the sessions go; the registrations, the hook and the generator stay in place.
      EndSessions();
      break;
    // One waiting session is enough to set the result; with none, it is left as the caller had it.
    case NOTIFY_WAIT_ENDING:
      // An IP handshake under way keeps the wait state on.
      for (IpSession* s : g.ip)
        if (s && s->waiting()) {
          *result = 5;
          return 0;
        }
      break;
    default:
      break;
  }
  return 0;
}
