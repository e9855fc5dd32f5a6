// The binding of the dial-up IP stack (see ppp_binding.h).
#include "ppp_binding.h"

#include "qel/loader.h"
#include "qel/trace.h"
#include "qelipstack.h"

namespace qelport {

namespace {

// Keeps one library handle and one started flag for the whole driver, and routes each stack call
// through them. PppInit must succeed first: until then the other calls return their fixed answer
// without touching the library. Once started, a call looks its function up through Find, which
// loads the library if need be, and passes the stack's answer back. PppShutdown clears both
// fields, so a later PppInit loads and starts afresh.
struct Binding {
  HMODULE library = nullptr;
  bool started = false;
};
Binding g_ppp;

HMODULE Library() {
  // A failed load leaves the handle null, so the next lookup tries again.
  if (g_ppp.library == nullptr) {
    char path[MAX_PATH * 2] = {};
    LoaderMakeAppFileSpec(path, QELIPSTACK_FILE);
    g_ppp.library = LoadLibrary(path);
  }
  return g_ppp.library;
}

// The cast is unchecked: Fn has to match the signature and calling convention of the exported
// function. Null covers both a library that did not load and a name it lacks.
template <typename Fn>
Fn Find(const char* name) {
  HMODULE library = Library();
  return library != nullptr ? reinterpret_cast<Fn>(GetProcAddress(library, name)) : nullptr;
}

// A function the stack lacks is traced by name; the answers below stand in
// for it.
uint32_t Missing(const char* name, uint32_t answer) {
  TraceMsg("(MDM) The IP stack has no %s", name);
  return answer;
}

// The 0 / 1 answers: 0 when the stack is not started, else the started
// flag when the function is missing.
uint32_t Simple(const char* name) {
  if (!g_ppp.started) return 0;
  auto fn = Find<PppStatusFn>(name);
  return fn != nullptr ? fn() : 1;
}

}  // namespace

uint32_t PppInit(HINSTANCE instance, HWND frame) {
  // A second start answers 1 without calling InitPPP again.
  if (g_ppp.started) return 1;
  auto fn = Find<PppInitFn>("InitPPP");
  if (fn == nullptr) return 0;
  g_ppp.started = fn(instance, frame) != 0;
  return g_ppp.started ? 1 : 0;
}

uint32_t PppShutdown(HINSTANCE instance, HWND frame) {
  if (g_ppp.started) {
    auto fn = Find<PppShutdownFn>("ShutdownPPP");
    if (fn != nullptr && fn(instance, frame) != 0) g_ppp.started = false;
  }
  // Taken before the flag is cleared, so 1 tells the caller that the stack was started and did not
  // confirm its shutdown, while 0 means it stopped or never ran.
  const uint32_t answer = g_ppp.started ? 1 : 0;
  if (g_ppp.library != nullptr) FreeLibrary(g_ppp.library);
  g_ppp.library = nullptr;
  g_ppp.started = false;
  return answer;
}

bool PppStarted() { return g_ppp.started; }

uint32_t PppCslSelector(const char* scriptName, char* buffer) {
  if (!g_ppp.started) return 0;
  auto fn = Find<PppCslSelectorFn>("CSLSelector");
  // When the function is missing the answer is 1 but buffer stays as the caller left it.
  return fn != nullptr ? fn(scriptName, buffer) : 1;
}

uint32_t PppJStart(uint16_t portNumber, uint32_t speed) {
  if (!g_ppp.started) return 0;
  auto fn = Find<PppJStartFn>("PPPJStart");
  return fn != nullptr ? fn(portNumber, speed, "qelip", "l0app") : Missing("PPPJStart", 1);
}

uint32_t PppIsConnected() {
  if (!g_ppp.started) return 0;
  auto fn = Find<PppStatusFn>("IsPPPConnected");
  return fn != nullptr ? fn() : Missing("IsPPPConnected", 1);
}

uint32_t PppConnectToHostIndirect(const char* numbers, const char* address, uint16_t port) {
  if (!g_ppp.started) return 0;
  const uint32_t connected = PppIsConnected();
  if (connected == 0) return connected;
  auto fn = Find<PppConnectToHostIndirectFn>("PPPConnectToHostIndirect");
  return fn != nullptr ? fn(numbers, address, port) : connected;
}

int32_t PppWrite(const uint8_t* bytes, uint32_t length) {
  // Both write calls report failure as -1, where the status calls use 0.
  if (!g_ppp.started) return -1;
  auto fn = Find<PppWriteFn>("PPPWrite");
  return fn != nullptr ? fn(bytes, length) : -1;
}

int32_t PppWriteString(const uint8_t* bytes, uint32_t length) {
  if (!g_ppp.started) return -1;
  auto fn = Find<PppWriteFn>("PPPWriteString");
  return fn != nullptr ? fn(bytes, length) : -1;
}

uint32_t PppGetConnectStatus() {
  if (!g_ppp.started) return 0;
  auto fn = Find<PppStatusFn>("PPPGetConnectStatus");
  // A missing function answers 0 here, unlike in Simple, which would answer 1.
  return fn != nullptr ? fn() : 0;
}

uint32_t PppDisconnectFromHost() { return Simple("PPPDisconnectFromHost"); }
uint32_t PppHangup() { return Simple("PPPHangup"); }
uint32_t PppEnableSupertunnel() { return Simple("PPPEnableSupertunnel"); }
uint32_t PppFudgeDns() { return Simple("PPPFudgeDNS"); }

uint32_t PppReleasePort() {
  if (!g_ppp.started) return 0;
  auto fn = Find<PppFlagFn>("PPPReleasePort");
  // The flag passed is always 0; callers have no say in it.
  return fn != nullptr ? fn(0) : 1;
}

uint32_t PppSetFilteredConnection(uint32_t on) {
  if (!g_ppp.started) return 0;
  auto fn = Find<PppFlagFn>("PPPSetFilteredConnection");
  return fn != nullptr ? fn(on) : 1;
}

}  // namespace qelport
