// What the rich-text fuzz targets share: the text engine started once and
// headless, and a view in a window of its own as a form gives it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "binary_parts.h"
#include "markup_reader.h"
#include "pictures.h"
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

// Feeds text into the view in pieces of the given size, as a host's stream
// brings it, then flushes what the reader holds.
inline void FeedInPieces(RichView* v, HWND hwnd, const char* text, size_t size, size_t piece) {
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    AppendMarkup(v, hwnd, text + at, static_cast<uint32_t>(n), 0, 1);
  }
  FlushPendingMarkup(v);
}

// No picture of the view took in more of its parts than it declared (with
// the reader's slack): stops the run when one did.
inline void CheckPicturesBounded(RichView* v) {
  for (RichEntry* e = v->embeds; e; e = e->next)
    if (RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr)
      if (p->receivedLength > p->dataLength + kPartSlack) std::abort();
}

}  // namespace richfuzz
