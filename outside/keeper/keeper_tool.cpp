// Qelkeeper's entry points: the table of the services it answers.
#include "keeper_internal.h"
#include "qel/bus.h"
#include "windows.h"

// Connects the services to the bus at start and takes them off at the end. ToolInit resets service
// state, then registers a handler per table entry, the two atom protocols and the image codecs;
// ToolEnd walks the same table to unregister them. Handlers such as XferServiceHandler pass their
// own rows to Dispatch, which calls the matching function.
struct GlobalEnv;
struct ToolRecord;

namespace {

struct Registration {
  int16_t service;
  ToolHandlerProc handler;
};
const Registration kServices[] = {
    {SVC_FILE, qelkeeper::FileServiceHandler},
    {SVC_XFER, qelkeeper::XferServiceHandler},
    {SVC_EMBEDDATA, qelkeeper::EmbedDataHandler},
    {SVC_SPELL, qelkeeper::SpellHandler},
};

bool g_started = false;

}  // namespace

namespace qelkeeper {

QelWord Dispatch(const MessageRow* rows, uint32_t count, uint32_t msg, uint32_t* result, uint32_t nargs,
                 const QelWord* args) {
  for (uint32_t i = 0; i < count; ++i) {
    if (rows[i].msg != msg) continue;
    // Zeroed words let a row read an omitted argument as 0: with nargs 2, words[2] to words[7]
    // stay 0. Arguments past the eighth are dropped.
    QelWord words[8] = {};
    for (uint32_t k = 0; args != nullptr && k < nargs && k < 8; ++k) words[k] = args[k];
    // The claim is kept apart from the answer, so a row answering 0 still differs from a message
    // without a row.
    if (result != nullptr) *result = 1;
    return rows[i].fn(words, nargs);
  }
  return 0;
}

}  // namespace qelkeeper

extern "C" __attribute__((visibility("default"))) int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE,
                                                                   GlobalEnv*, ToolRecord*, QelWord) {
  if (g_started) return 0;
  qelkeeper::FileServiceReset();
  qelkeeper::XferServiceReset();
  qelkeeper::SpellReset();
  for (const Registration& r : kServices) {
    if (ToolRegister(TOOL_CLASS_MSG, r.service, r.handler, "Qelkeeper", 0) == 0) return 1;
  }
  if (ToolRegister(TOOL_CLASS_ATOM, 7, qelkeeper::XferAtomHandler, "Qelkeeper", 0) == 0) return 1;
  if (ToolRegister(TOOL_CLASS_ATOM, qelkeeper::kFileAtomProtocol, qelkeeper::FileAtomHandler, "Qelkeeper", 0) == 0)
    return 1;
  qelkeeper::RegisterImageCodecs();
  // Set last, so a repeated ToolInit returns 0 early and registers nothing twice.
  g_started = true;
  return 0;
}

// Declared as the loader calls them (clang's function sanitizer checks the
// types of calls through pointers).
extern "C" __attribute__((visibility("default"))) int32_t ToolEnd(QelWord) {
  if (!g_started) return 0;
  for (const Registration& r : kServices) ToolUnRegister(TOOL_CLASS_MSG, r.service, r.handler);
  ToolUnRegister(TOOL_CLASS_ATOM, 7, qelkeeper::XferAtomHandler);
  ToolUnRegister(TOOL_CLASS_ATOM, qelkeeper::kFileAtomProtocol, qelkeeper::FileAtomHandler);
  qelkeeper::FileAtomsStop();
  qelkeeper::UnregisterImageCodecs();
  qelkeeper::FileServiceReset();
  g_started = false;
  return 0;
}
