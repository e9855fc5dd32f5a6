// The wait state as the atom-stream engine turns it on and off, the stream
// trace and the stream dump of the developer's tracing tool, and the
// engine's member-facing error texts.
//
// The wait-state calls go through WaitOn / WaitOff / WaitState only: they
// do what the exported TurnWaitOn / TurnWaitOff / UniGetWaitState of the
// core's wait-state part do, and become calls of those once that part is in
// the library.
#include "atom_engine.h"
#include "core_internal.h"
#include "qel/bus.h"
#include "qel/trace.h"

namespace qelcore::atoms {

namespace {

constexpr uint32_t kHotkeyCtrlShift = 3;
constexpr uint32_t kHotkeyLetter = 'S';
constexpr uint32_t kWaitKept = 5;  // answer to NOTIFY_WAIT_ENDING that keeps the wait
const char* const kTraceWords[] = {"Open", "Closed", "On Hold", "Released"};

}  // namespace

QelWord WaitOn() {
  EngineState& e = Engine();
  uint32_t rc = 0;
  if (!e.waitOn) {
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_WAIT_ON, &rc, 0);
    rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, kMsgMainSetWait, &rc, 1, 1);
    e.waitOn = true;
  }
  rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, kMsgMainStartIdleTimer, &rc, 0);
}

void WaitOff() {
  EngineState& e = Engine();
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_WAIT_ENDING, &rc, 0);
  if (rc == kWaitKept) return;
  if (e.waitOn) {
    rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, kMsgMainSetWait, &rc, 1, 0);
    rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_WAIT_OFF, &rc, 0);
    e.waitOn = false;
  }
  rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, kMsgMainStopIdleTimer, &rc, 0);
}

bool WaitState() { return Engine().waitOn; }

void FindTraceTool() { Engine().traceTool = GetModuleHandle("Qelwatch"); }

void TraceStream(uint32_t sid, TraceWord word) {
  if (Engine().traceTool == nullptr) return;
  StreamMsg("Stream: %lu %s", static_cast<unsigned long>(sid), kTraceWords[word]);
}

void AddDumpHotkey() {
  if (Engine().traceTool == nullptr) return;
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, kMsgMainAddHotkey, &rc, 2, kHotkeyCtrlShift, kHotkeyLetter);
}

void RemoveDumpHotkey() {
  EngineState& e = Engine();
  if (e.traceTool != nullptr) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, kMsgMainRemoveHotkey, &rc, 2, kHotkeyCtrlShift, kHotkeyLetter);
  }
  e.traceTool = nullptr;
}

void DumpStreams() {
  EngineState& e = Engine();
  if (e.traceTool == nullptr) return;
  StreamMsg("***** Start Stream Dump *****");
  StreamMsg(" ");
  for (uint32_t dead : e.deadRing) {
    if (dead != 0) StreamMsg("Dead Stream: %lu", static_cast<unsigned long>(dead));
  }
  const uint32_t n = SlotCount();
  for (uint32_t i = 0; i < n; ++i) {
    const StreamSlot* s = SlotAt(i);
    if (s->open != 0) StreamMsg("%s Stream:%lu", s->held ? "Held" : "Open", static_cast<unsigned long>(s->sid));
  }
  StreamMsg(" ");
  StreamMsg("***** End Stream Dump *****");
}

void ShowCoreError(uint32_t stringId) {
  char text[512] = "";
  if (LoadString(CoreInstance(), stringId, text, sizeof text) <= 0) return;
  // The string is the format itself, as the other error texts of the core
  // are: passed as a "%s" argument it would be cut to the 78 characters of
  // one trace item, and the member would read half a sentence.
  ErrorMsg(text);
}

}  // namespace qelcore::atoms
