// Image objects: scrolling, the size that shows a whole picture, the crop
// frame and the picture offered to the clipboard (qelformaid_image.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qel/display.h"
#include "qelformaid_image.h"
#include "qelpict.h"
#include "qelviewutil_image.h"

namespace {

const uint8_t* StateOf(FormObject* o) {
  uint32_t size = 0;
  const auto* state = o != nullptr ? static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, &size)) : nullptr;
  return state != nullptr && size >= DISPLAY_IMAGE_STATE_SIZE ? state : nullptr;
}

const BITMAPINFOHEADER* PictureOf(const uint8_t* state) {
  return state != nullptr ? IMG_bitmap_info(static_cast<int16_t>(FormBlockGet16(state, DISPLAY_IMAGE_HANDLE))) : nullptr;
}

// A zoomed size kept within what window coordinates hold.
int32_t Zoomed(double size, double zoom) { return static_cast<int32_t>(std::clamp(size * zoom, 1.0, double(1 << 26))); }

}  // namespace

int32_t QelformaidImageCommand(HWND window, uint32_t message, int32_t thumb, uint32_t code) {
  FormObject* o = QelformFromWindow(window);
  const uint8_t* state = StateOf(o);
  if (PictureOf(state) == nullptr || (FormBlockGet32(state, DISPLAY_IMAGE_FLAGS) & 0x1)) return 0;
  const int bar = message == WM_HSCROLL ? SB_HORZ : SB_VERT;
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(window, bar, &si)) return 0;
  const int32_t last = si.nMax - std::max<int32_t>(static_cast<int32_t>(si.nPage) - 1, 0);
  if (last <= si.nMin) return 0;
  RECT client{};
  GetClientRect(window, &client);
  const int32_t page = std::max<int32_t>(bar == SB_HORZ ? client.right : client.bottom, 1);
  const int32_t line = std::max(page / 8, 1);
  int32_t pos = si.nPos;
  switch (code) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = thumb; break;
    case SB_TOP: pos = si.nMin; break;
    case SB_BOTTOM: pos = last; break;
    default: return si.nPos;
  }
  pos = std::clamp(pos, si.nMin, last);
  if (pos != si.nPos) {
    SetScrollPos(window, bar, pos, TRUE);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
  }
  return pos;
}

FormExtent QelformaidGetImageSize(FormObject* object, int32_t maxWidth, int32_t maxHeight) {
  const uint8_t* state = StateOf(object);
  const BITMAPINFOHEADER* h = PictureOf(state);
  if (h == nullptr) return {0, 0};
  int32_t extraX = 0, extraY = 0;
  if (QelformTestFlag(object, FORM_FLAG_VSCROLL)) extraX += GetSystemMetrics(SM_CXVSCROLL);
  if (QelformTestFlag(object, FORM_FLAG_HSCROLL)) extraY += GetSystemMetrics(SM_CYHSCROLL);
  if (object->style & WS_BORDER) {
    extraX += 2 * GetSystemMetrics(SM_CXBORDER);
    extraY += 2 * GetSystemMetrics(SM_CYBORDER);
  }
  const double zoom = DisplayImageZoom(state);
  double width = double(h->biWidth) * zoom, height = std::abs(double(h->biHeight)) * zoom;
  double scale = 1.0;
  if (maxWidth > 0 && width + extraX > maxWidth) scale = std::min(scale, std::max(maxWidth - extraX, 1) / width);
  if (maxHeight > 0 && height + extraY > maxHeight) scale = std::min(scale, std::max(maxHeight - extraY, 1) / height);
  return {Zoomed(width, scale) + extraX, Zoomed(height, scale) + extraY};
}

uint32_t QelformaidDrawCropFrame(HDC dc, FormObject* object, const uint8_t* state) {
  if (dc == nullptr || object == nullptr || object->hwnd == nullptr || state == nullptr) return 0;
  RECT picture{};
  if (!QelviewutilGetImageRect(object->hwnd, state, nullptr, &picture) || IsRectEmpty(&picture)) return 0;
  FrameRect(dc, &picture, GetSysColorBrush(COLOR_WINDOWFRAME));
  return 1;
}

uint32_t QelformaidPasteSpecial(FormObject* object) {
  if (object == nullptr || object->hwnd == nullptr || PictureOf(StateOf(object)) == nullptr) return 0;
  if (!OpenClipboard(object->hwnd)) return 0;
  EmptyClipboard();
  // The window renders the picture when the clipboard's data is asked for.
  SetClipboardData(CF_DIB, nullptr);
  CloseClipboard();
  return 1;
}
