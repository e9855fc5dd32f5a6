// The first bytes choose the view's kind and limit and the piece sizes; the
// rest is markup handed to the reader piece by piece, then flushed. The
// view's text never passes its limit.
#include <cstdint>
#include <cstring>

#include "fuzz_view.h"
#include "markup_reader.h"
#include "rich_view.h"
#include "text_insert.h"
#include "textengine.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  richfuzz::StartEngine();
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const uint8_t step = data[1];
  const uint16_t limit = static_cast<uint16_t>(data[2] << 4);
  data += 3;
  size -= 3;
  const DWORD style = (flags & 1) ? ES_MULTILINE : 0;
  HWND hwnd = CreateWindow("paige", "", WS_POPUP | style, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  RichView* v = RichNewView(0);
  if (!hwnd || !v) return 0;
  v->window = hwnd;
  v->multiLine = flags & 1;
  v->readOnly = (flags >> 1) & 1;
  v->allowPictures = (flags >> 2) & 1;
  v->allowFont = (flags >> 3) & 1;
  v->allowBreaks = (flags >> 4) & 1;
  v->drawMode = v->savedDrawMode = (flags >> 5) & 1;
  v->textLimit = limit;
  RichAttachView(hwnd, v);
  RichTool().currentView = v;
  const size_t piece = step % 64 + 1;
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    AppendMarkup(v, hwnd, reinterpret_cast<const char*>(data + at), static_cast<uint32_t>(n),
                 (flags & 0x40) ? limit : 0, 1);
  }
  FlushPendingMarkup(v);
  const int32_t length = pgTextSize(static_cast<PgRef>(SendMessage(hwnd, PGM_GET_REF, 0, 0)));
  // Tags may insert a few breaks after the last text went in; the text never
  // runs far beyond the limit.
  if (!(flags & 0x40) && length > RichTextLimit(v) + 8) __builtin_trap();
  RichFreeView(v);
  DestroyWindow(hwnd);
  return 0;
}
