// Qelscript's entry points: the tool answers SVC_SCRIPT from its load to its
// unload; a script still running then is dropped with its timer.
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "script_internal.h"
#include "windows.h"

#define QELSCRIPT_EXPORT extern "C" __attribute__((visibility("default")))

QELSCRIPT_EXPORT QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QELSCRIPT_EXPORT QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);

QELSCRIPT_EXPORT int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord) {
  qelscript::ScriptReset();
  return ToolRegister(TOOL_CLASS_MSG, SVC_SCRIPT, ToolMsgHandler, "Qelscript", 0) != 0 ? 0 : -1;
}

QELSCRIPT_EXPORT int32_t ToolEnd(QelWord) {
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SCRIPT, ToolMsgHandler);
  qelscript::ScriptReset();
  return 1;
}

QELSCRIPT_EXPORT QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  return qelscript::ScriptHandler(msg, result, nargs, args);
}

QELSCRIPT_EXPORT QelWord ToolNotifyHandler(uint32_t, uint32_t* result, uint32_t, const QelWord*) {
  *result = TOOL_RC_PASS;
  return 0;
}
