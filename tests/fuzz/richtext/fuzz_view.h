// What the rich-text fuzz targets share: the text engine started once and
// headless, and a view in a window of its own as a form gives it.
#pragma once

#include "plat/operator.h"
#include "rich_tool.h"
#include "rich_view.h"
#include "textengine.h"
#include "windows.h"

namespace richfuzz {

// The engine with its default font, no screen; once per process.
inline void StartEngine() {
  static const bool started = [] {
    InitPaigeLibs(nullptr, "Arial", nullptr);
    QelOperatorSetHeadless(1);
    return true;
  }();
  (void)started;
}

// A multi-line view of at most 64,000 characters in a 300 x 200 window,
// made the current view; pictures as asked. Null when either is refused.
inline RichView* MakeView(HWND* out, bool pictures = true) {
  HWND hwnd = CreateWindow("paige", "", WS_POPUP | ES_MULTILINE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  RichView* v = RichNewView(0x42);
  if (!hwnd || !v) return nullptr;
  v->window = hwnd;
  v->multiLine = 1;
  v->textLimit = 64000;
  v->allowPictures = pictures ? 1 : 0;
  v->picturesAllowed = pictures ? 1 : 0;
  RichAttachView(hwnd, v);
  RichTool().currentView = v;
  *out = hwnd;
  return v;
}

}  // namespace richfuzz
