// Bytes that reach a view from outside by the clipboard and drops, and the
// quoting of markup: the first byte chooses. A "QELMAIL" block of exactly
// the input's size (no zero added) is pasted into a view; flavour data is
// measured as a picture and framed; markup is quoted in both modes.
#include <cstdint>
#include <cstring>
#include <string>

#include "clipboard.h"
#include "fuzz_view.h"
#include "qel/mem.h"
#include "quote_text.h"
#include "rich_tool.h"
#include "textengine.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  richfuzz::StartEngine();
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  data++;
  size--;
  switch (choice % 3) {
    case 0: {  // a clipboard block pasted into a view
      HWND hwnd = CreateWindow("paige", "", WS_POPUP | ((choice & 8) ? ES_MULTILINE : 0), 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
      RichView* v = RichNewView(0);
      if (!hwnd || !v) return 0;
      v->window = hwnd;
      v->multiLine = (choice >> 3) & 1;
      RichAttachView(hwnd, v);
      RichTool().currentView = v;
      RichRegisterClipboardFormat();
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
      if (size) std::memcpy(GlobalLock(block), data, size);
      GlobalUnlock(block);
      OpenClipboard(nullptr);
      EmptyClipboard();
      SetClipboardData((choice & 4) ? CF_TEXT : RichClipboardFormat(), block);
      CloseClipboard();
      RichPaste(hwnd);
      RichFreeView(v);
      DestroyWindow(hwnd);
      break;
    }
    case 1: {  // flavour data: its picture size, and the text conversions
      int32_t right = 0, bottom = 0;
      RichPictureSize(data, static_cast<uint32_t>(size), &right, &bottom);
      const std::string bytes(reinterpret_cast<const char*>(data), size);
      if (HGLOBAL h = RichClipboardText(bytes.data(), static_cast<uint32_t>(size))) GlobalFree(h);
      uint32_t n = 0;
      if (HGLOBAL h = RichJoinLineEnds(bytes.data(), static_cast<uint32_t>(size), &n)) {
        if (n > size) __builtin_trap();
        GlobalFree(h);
      }
      RichCountPictures(nullptr, bytes.data(), static_cast<uint32_t>(size));
      break;
    }
    default: {  // quoting, by lines and as a block
      for (int lineMode : {0, 1}) {
        std::string text(reinterpret_cast<const char*>(data), size);
        uint32_t n = 0;
        char* out = RichQuoteText(nullptr, nullptr, text.data(), static_cast<uint32_t>(text.size()), lineMode, &n);
        if (n > 0) {
          volatile char last = out[n - 1];
          (void)last;
        }
        Mem_Free2(out);
      }
      break;
    }
  }
  return 0;
}
