// The security service (SVC_SECURITY), the host tokens "Wk", "Ws" and "Wc",
// the security atom protocol, and IP sessions.
#include <cstring>

#include "builtin_keys.h"
#include "guard_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/msgbox.h"
#include "qel/settings.h"
#include "qel/timer_event.h"
#include "qel/trace.h"
#include "qel/wait_state.h"
#include "windows.h"

#define QELGUARD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum : uint32_t { kIpHandshakeMs = 30000 };

QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return args && i < nargs ? args[i] : 0; }

// ---- The host session ----------------------------------------------------------------------

void StartHostSession() {
  GuardState& g = Guard();
  // From now on the generator is seeded enough; the hook stops stirring it.
  GuardSetHook(false);
  // A host sees each sign-on as a new line: a session left from an
  // earlier one is ended first.
  if (g.host) g.host->Release();
  g.host = new HostSession;
  g.hostStarted = true;
  GuardReport("StartQelSession", g.host->StartHandshake(), g.host);
}

// Handshake bytes from the host.
void HandshakeToken(const unsigned char* data, size_t length) {
  HostSession* host = Guard().host;
  if (!host || host->switchedOff || !host->pending()) return;
  SecRef<HostSession> held(host);
  host->AddRef();
  const int rc = host->HandshakeInput(data, length);
  if (rc) {
    host->DeleteStored();
    GuardReport("ProcessQelHandshakeData", rc, host);
  }
}

// The switch token. A token is a fixed signature that anyone who saw it can
// send again, so it is honoured only while this host session's handshake is
// pending (a session whose keys are installed keeps them), only for this
// session, and not at all when the setting refuses it.
void SwitchToken(const unsigned char* data, size_t length) {
  GuardState& g = Guard();
  HostSession* host = g.host;
  if (!host) return;
  if (host->switchedOff || !host->pending() ||
      QelGetProfileInt(QELGUARD_SETTINGS_SECTION, QELGUARD_SWITCH_KEY, 1) == 0) {
    TraceMsg("Qelguard: switch token ignored");
    return;
  }
  bool matched = false;
  int tokenError = 0;
  const int rc = SecCheckSwitchToken(SecByteBuffer(data, length), g.random, &matched, &tokenError);
  if (rc) {
    GuardReport("TestQelSecuritySwitch", rc, host);
    return;
  }
  if (!matched) {
    // Any other token changes nothing and shows nothing.
    if (tokenError) TraceMsg("Qelguard: switch token refused: %u %u", uint32_t(tokenError) >> 16, tokenError & 0xFFFF);
    return;
  }
  host->switchedOff = true;
  host->DropHandshake();
  ToolPostMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_SECURITY_READY, 0);
}

// ---- IP sessions ------------------------------------------------------------------------------

void EndIpSession(uint32_t handle) {
  if (IpSession* s = FindIpSession(handle)) RemoveIpSession(s);
}

void IpHandshakeAtom(const unsigned char* data, size_t length) {
  uint32_t handle = 0;
  for (size_t i = 0; i < 4 && i < length; ++i) handle = (handle << 8) | data[i];
  IpSession* session = length >= 4 ? FindIpSession(handle) : nullptr;
  if (!session) {
    GuardReportStray("ProcessQelHandshakeData", SEC_E_NO_SESSION);
    return;
  }
  SecRef<IpSession> held(session);
  session->AddRef();
  const int rc = session->HandshakeInput(data + 4, length - 4);
  if (rc) {
    session->DeleteStored();
    GuardReport("ProcessQelHandshakeData", rc, session);
    session->ReportToHost(rc);
  }
}

}  // namespace

// A box for a host-triggered failure that no session can own is shown once
// until the sessions end, then traced.
namespace {
bool g_strayBoxShown = false;
}

void GuardReportStray(const char* operation, int code) {
  if (g_strayBoxShown) {
    TraceMsg("Qelguard: %s failed again: %u %u", operation, uint32_t(code) >> 16, uint32_t(code) & 0xFFFF);
    return;
  }
  g_strayBoxShown = true;
  GuardReport(operation, code, nullptr);
}

// ---- IP session table ---------------------------------------------------------------------------

IpSession* FindIpSession(uint32_t handle) {
  for (IpSession* s : Guard().ip)
    if (s && s->handle() == handle) return s;
  return nullptr;
}

IpSession* FindIpSessionByName(const unsigned char* name, size_t length) {
  for (IpSession* s : Guard().ip)
    if (s && s->Named(name, length)) return s;
  return nullptr;
}

void RemoveIpSession(IpSession* session) {
  std::vector<IpSession*>& ip = Guard().ip;
  for (size_t i = 0; i < ip.size(); ++i)
    if (ip[i] == session) {
      ip.erase(ip.begin() + long(i));
      session->Release();
      return;
    }
}

QelWord GuardStartIpSession(uint32_t handle, uint16_t token, const unsigned char* name, uint16_t length) {
  GuardState& g = Guard();
  if (FindIpSession(handle)) return 0;
  SecByteBuffer fieldName;
  fieldName.SetBytes(name, name ? length : 0, true);
  SecKeyList* keys = nullptr;
  int rc = SecMakeIpKeyList(g.random, &keys);
  if (rc) {
    GuardReport("StartIpSession", rc, nullptr);
    if (IpSession* named = FindIpSessionByName(fieldName.data(), fieldName.length())) named->ReportToHost(rc);
    return 0;
  }
  auto* session = new IpSession(handle, token, fieldName, keys);
  keys->Release();
  bool placed = false;
  for (IpSession*& slot : g.ip)
    if (!slot && !placed) {
      slot = session;
      placed = true;
    }
  if (!placed) g.ip.push_back(session);
  rc = session->StartHandshake();
  if (rc) {
    GuardReport("StartIpSession", rc, session);
    if (IpSession* named = FindIpSessionByName(fieldName.data(), fieldName.length())) named->ReportToHost(rc);
    // A session whose hello could not go out can never complete.
    RemoveIpSession(session);
    return 0;
  }
  // The timer finds the session by its handle when it fires, so a session
  // released before that is never touched.
  session->SetTimer(CreateTimerEvent(0, kIpHandshakeMs, handle, GuardIpTimerFired));
  TurnWaitOn();
  return 0;
}

void GuardIpTimerFired(uint32_t, QelWord handle) {
  IpSession* session = FindIpSession(uint32_t(handle));
  if (!session) return;
  session->ForgetTimer();
  if (!session->waiting()) return;
  const bool boxShown = session->boxShown;
  session->EndHandshake();
  RemoveIpSession(session);
  TurnWaitOff();
  if (boxShown) {
    TraceMsg("Qelguard: IP session %u timed out", uint32_t(handle));
    return;
  }
  char text[256] = "";
  GuardState& g = Guard();
  if (LoadString(g.record ? reinterpret_cast<HINSTANCE>(g.record->module) : nullptr, IDS_SEC_TIMEOUT, text,
                 sizeof text) <= 0)
    std::strcpy(text, "Qelora could not process your request.<m>Security tool timeout.");
  InfoBox("%s", text);
}

// ---- Handlers -----------------------------------------------------------------------------------

QELGUARD_EXPORT QelWord ToolTokenHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (result) *result = TOOL_RC_PASS;
  const auto* data = reinterpret_cast<const unsigned char*>(Arg(nargs, args, 0));
  // The delivered length counts the packet's trailing byte.
  QelWord delivered = Arg(nargs, args, 1);
  size_t length = delivered > 0 ? size_t(delivered - 1) : 0;
  if (length > SecByteBuffer::kMax) length = SecByteBuffer::kMax;
  if (!data) length = 0;
  switch (uint16_t(msg)) {
    case TOKEN_SEC_WRAPPED: GuardWrappedToken(data, length); break;
    case TOKEN_SEC_HANDSHAKE: HandshakeToken(data, length); break;
    case TOKEN_SEC_SWITCH: SwitchToken(data, length); break;
    default: break;
  }
  return 0;
}

QELGUARD_EXPORT QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (result) *result = TOOL_RC_PASS;
  switch (msg) {
    case MSG_SEC_START_SESSION: StartHostSession(); break;
    case MSG_SEC_WRAP_DATA: GuardWrapData(args, nargs); break;
    case MSG_SEC_WRAP_END: GuardWrapEnd(args, nargs); break;
    case MSG_SEC_LOCAL_ENCRYPT: GuardLocalRecord(true, args, nargs); break;
    case MSG_SEC_LOCAL_DECRYPT: GuardLocalRecord(false, args, nargs); break;
    case MSG_SEC_UNWRAP_IP_DATA: GuardIpData(true, args, nargs); break;
    case MSG_SEC_WRAP_IP_DATA: GuardIpData(false, args, nargs); break;
    case MSG_SEC_START_IP_SESSION:
      GuardStartIpSession(uint32_t(Arg(nargs, args, 0)), uint16_t(Arg(nargs, args, 1)),
                          reinterpret_cast<const unsigned char*>(Arg(nargs, args, 2)), uint16_t(Arg(nargs, args, 3)));
      break;
    case MSG_SEC_END_IP_SESSION: EndIpSession(uint32_t(Arg(nargs, args, 0))); break;
    default: break;
  }
  return 0;
}

QELGUARD_EXPORT QelWord ToolAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (result) *result = TOOL_RC_PASS;
  if (msg != SEC_IP_DATA) return 0;
  const auto* data = reinterpret_cast<const unsigned char*>(Arg(nargs, args, ATOM_MSG_DATA));
  const size_t length = data ? size_t(Arg(nargs, args, ATOM_MSG_LENGTH) & 0xFFFF) : 0;
  IpHandshakeAtom(data, length);
  return 0;
}

void GuardSessionsEnded() { g_strayBoxShown = false; }
