// The display tool started headless in a process of its own, for the fuzz
// target and the benchmark: its frame windows, the tool's ToolInit and
// start-up stage 1, and the forms taken down again (the root objects stay,
// emptied).
#pragma once

#include "display_internal.h"
#include "frame_windows.h"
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

// Starts the tool once; later calls do nothing.
inline void StartDisplayTool() {
  static bool started = false;
  if (started) return;
  started = true;
  const frame_windows::Windows w = frame_windows::Make();
  static ToolRecord record{};
  record.toolId = DISPLAY_TOOL_ID;
  record.module = GetModuleHandle(nullptr);
  ToolInit(w.client, w.frame, w.toolbar, 0, record.module, GetGlobalEnv(), &record, 0);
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
