// The program's bus service (TOOL_CLASS_MSG, SVC_MAIN): the frame's wait
// flag, hot keys, the idle timer, the loop's hooks and modeless dialog.
#include "program_internal.h"
#include "qel/bus.h"

namespace {

enum : uint32_t {
  MSG_MAIN_SET_WAIT = 1,
  MSG_MAIN_ADD_HOTKEY = 2,
  MSG_MAIN_REMOVE_HOTKEY = 3,
  MSG_MAIN_GET_HOTKEY_NAME = 4,
  MSG_MAIN_START_IDLE_TIMER = 7,
  MSG_MAIN_STOP_IDLE_TIMER = 8,
  MSG_MAIN_SET_IDLE_INTERVAL = 9,
  MSG_MAIN_RESTART_IDLE_TIMER = 10,
  MSG_MAIN_ADD_POST_HOOK = 11,
  MSG_MAIN_REMOVE_POST_HOOK = 12,
  MSG_MAIN_SET_MODELESS = 13,
  MSG_MAIN_ADD_PRE_HOOK = 14,
  MSG_MAIN_REMOVE_PRE_HOOK = 15,
  MSG_MAIN_GET_MODELESS = 17,
};

// Only messages 4 and 17 change the answer; the others return what is left.
QelWord g_answer;

QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return i < nargs ? args[i] : 0; }

}  // namespace

// Registered by its address, never found by name: exported from the
// program, this name would stand in for the tools' own ToolMsgHandler (the
// program's symbols come first when a tool's library resolves its exports),
// so the connectivity and display services would reach this handler.
extern "C" QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  switch (msg) {
    case MSG_MAIN_SET_WAIT: FrameSetWaitFlag(static_cast<uint32_t>(Arg(nargs, args, 0))); break;
    case MSG_MAIN_ADD_HOTKEY:
      HotKeyAdd(Arg(nargs, args, 0) & 0xFF, static_cast<uint8_t>(Arg(nargs, args, 1)));
      break;
    case MSG_MAIN_REMOVE_HOTKEY:
      HotKeyRemove(Arg(nargs, args, 0) & 0xFF, static_cast<uint8_t>(Arg(nargs, args, 1)));
      break;
    case MSG_MAIN_GET_HOTKEY_NAME: {
      auto* buffer = reinterpret_cast<char*>(Arg(nargs, args, 1));
      g_answer = buffer ? reinterpret_cast<QelWord>(HotKeyName(static_cast<uint8_t>(Arg(nargs, args, 0)), buffer)) : 0;
      break;
    }
    case MSG_MAIN_START_IDLE_TIMER: IdleStart(); break;
    case MSG_MAIN_STOP_IDLE_TIMER: IdleStop(); break;
    case MSG_MAIN_SET_IDLE_INTERVAL: IdleSetInterval(static_cast<uint32_t>(Arg(nargs, args, 0))); break;
    case MSG_MAIN_RESTART_IDLE_TIMER: IdleRestart(); break;
    case MSG_MAIN_ADD_POST_HOOK:
    case MSG_MAIN_REMOVE_POST_HOOK:
    case MSG_MAIN_ADD_PRE_HOOK:
    case MSG_MAIN_REMOVE_PRE_HOOK: {
      auto hook = reinterpret_cast<MainHookProc>(Arg(nargs, args, 0));
      int list = (msg == MSG_MAIN_ADD_POST_HOOK || msg == MSG_MAIN_REMOVE_POST_HOOK) ? 1 : 0;
      if (hook) {
        if (msg == MSG_MAIN_ADD_POST_HOOK || msg == MSG_MAIN_ADD_PRE_HOOK) HookAdd(list, hook);
        else HookRemove(list, hook);
      }
      break;
    }
    case MSG_MAIN_SET_MODELESS: LoopSetModeless(reinterpret_cast<HWND>(Arg(nargs, args, 0))); break;
    case MSG_MAIN_GET_MODELESS: g_answer = reinterpret_cast<QelWord>(LoopGetModeless()); break;
    default: break;
  }
  if (result) *result = TOOL_RC_PASS;
  return g_answer;
}
