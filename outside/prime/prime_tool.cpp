// Qelprime's entry points, its bus handlers and the record of calls.
#include <cstring>
#include <vector>

#include "prime_connection.h"
#include "prime_internal.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qelprime.h"
#include "windows.h"

namespace {

std::vector<QelprimeCall>& Calls() {
  static std::vector<QelprimeCall> calls;
  return calls;
}

// The loader-stub service: this stand-in keeps no stubs and loads no tools,
// so a stream held for a missing tool stays held; the call is recorded.
// Message 2 (SID, image format) answers what a test set with
// QelprimeSetFormatStub: nonzero when the format's codec is a kept-back tool.
enum : uint16_t { kLoadStubFormat = 2 };
QelWord g_formatStub = 0;
QelWord LoadStubHandler(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  qelprime::RecordCall(SVC_LOADSTUB, static_cast<uint16_t>(msg), args ? nargs : 0, args);
  if (msg == kLoadStubFormat) return g_formatStub;
  return 0;  // MSG_LOADSTUB_OPEN: 0 skips the stubs
}

// Told when an atom is put on hold; the hold stands.
QelWord AtomResultHandler(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  qelprime::RecordCall(SVC_ATOMRESULT, static_cast<uint16_t>(msg), args ? nargs : 0, args);
  return 0;
}

struct Registration {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};
const Registration kRegistrations[] = {
    {TOOL_CLASS_MSG, SVC_FORMS, qelprime::FormsHandler},
    {TOOL_CLASS_MSG, SVC_LOADSTUB, LoadStubHandler},
    {TOOL_CLASS_MSG, SVC_ATOMRESULT, AtomResultHandler},
    {TOOL_CLASS_MSG, SVC_SESSION, qelprime::SessionHandler},
    {TOOL_CLASS_MSG, SVC_OBJTEXT, qelprime::ObjTextHandler},
};

bool g_started = false;

}  // namespace

void QelprimeSetFormatStub(QelWord answer) { g_formatStub = answer; }

namespace qelprime {

void RecordCall(int16_t service, uint16_t msg, uint32_t nargs, const QelWord* args) {
  QelprimeCall call = {};
  call.service = service;
  call.msg = msg;
  call.nargs = nargs;
  for (uint32_t i = 0; i < nargs && i < 5; ++i) call.args[i] = args[i];
  Calls().push_back(call);
}

}  // namespace qelprime

extern "C" __attribute__((visibility("default"))) QelWord ToolNotifyHandler(uint32_t, uint32_t*, uint32_t,
                                                                             const QelWord*) {
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE,
                                                                   GlobalEnv* env, ToolRecord*, QelWord) {
  if (g_started) return 0;
  qelprime::FormsReset();
  qelprime::SessionReset();
  for (const Registration& r : kRegistrations) {
    if (ToolRegister(r.cls, r.protocol, r.handler, "Qelprime", 0) == 0) return 1;
  }
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler, "Qelprime", 0);
  if (qelprime::ConnectionServicesStart(env) == 0) return 1;
  g_started = true;
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t ToolEnd(QelWord) {
  if (!g_started) return 0;
  qelprime::ConnectionServicesStop();
  for (const Registration& r : kRegistrations) ToolUnRegister(r.cls, r.protocol, r.handler);
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler);
  qelprime::ObjTextReset();
  qelprime::SessionStop();
  g_started = false;
  return 0;
}

uint32_t QelprimeCallCount(void) { return static_cast<uint32_t>(Calls().size()); }

uint32_t QelprimeGetCall(uint32_t index, QelprimeCall* out) {
  if (index >= Calls().size() || out == nullptr) return 0;
  *out = Calls()[index];
  return 1;
}

void QelprimeClearCalls(void) { Calls().clear(); }
