// The display tool started headless in a process of its own, for the fuzz
// target and the benchmark: a frame window with its MDI client entered in
// the global environment, the tool's ToolInit and start-up stage 1, and
// the forms taken down again (the root objects stay, emptied).
#pragma once

#include <cstdio>

#include "display_internal.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qelform.h"

extern "C" int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord);

namespace headless {

inline void Notify(uint16_t notification) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &result, 0);
}

inline LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefFrameProc(h, GetGlobalEnv()->hwndMDIClient, m, w, l);
}

// Starts the tool once; later calls do nothing.
inline void StartDisplayTool() {
  static bool started = false;
  if (started) return;
  started = true;
  GlobalEnv* env = GetGlobalEnv();
  HINSTANCE instance = GetModuleHandle(nullptr);
  WNDCLASS wc{};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = instance;
  wc.lpszClassName = "HeadlessFrame";
  RegisterClass(&wc);
  env->hwndFrame = CreateWindowEx(0, "HeadlessFrame", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                  instance, nullptr);
  CLIENTCREATESTRUCT ccs{};
  env->hwndMDIClient = CreateWindowEx(0, "MDICLIENT", "", WS_CHILD, 0, 0, 640, 480, env->hwndFrame, nullptr,
                                      instance, &ccs);
  env->hInstance = instance;
  std::snprintf(env->childClass, sizeof env->childClass, "QEL Child");
  static ToolRecord record{};
  record.toolId = DISPLAY_TOOL_ID;
  record.module = instance;
  ToolInit(env->hwndMDIClient, env->hwndFrame, nullptr, 0, instance, env, &record, 0);
  Notify(NOTIFY_START_STAGE1);
}

// Every form made goes; the root objects stay, emptied.
inline void TakeDownForms() {
  FormObject* root = QelformGetRoot();
  if (root == nullptr) return;
  for (FormObject* o = root->firstChild; o != nullptr;) {
    FormObject* next = o->nextSibling;
    QelformDestroy(o);
    o = next;
  }
}

}  // namespace headless
