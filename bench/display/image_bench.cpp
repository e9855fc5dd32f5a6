// Painting a 1024 x 768 picture at zoom 1.5 through the image window's
// paint (a scaled mapping, its background and the picture drawn from its
// handle), beside StretchDIBits of the same DIB to the same 1536 x 1152
// area, the two taking turns (turns.h). The paint should stay within 1.5
// times the bare call.
#include <cstring>
#include <vector>

#include "display_internal.h"
#include "menu_internal.h"
#include "qelform.h"
#include "qelformmake.h"
#include "qelpict.h"
#include "qelviewutil.h"
#include "turns.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768, kZoomedWidth = 1536, kZoomedHeight = 1152;

// A 24-bit bottom-up DIB of a colour pattern.
std::vector<uint32_t> MakeDib() {
  const size_t stride = ((kWidth * 24 + 31) / 32) * 4;
  std::vector<uint32_t> block((sizeof(BITMAPINFOHEADER) + stride * kHeight + 3) / 4);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = kWidth;
  h->biHeight = kHeight;
  h->biPlanes = 1;
  h->biBitCount = 24;
  auto* bits = reinterpret_cast<uint8_t*>(h + 1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = bits + y * stride + 3 * x;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x ^ y);
    }
  return block;
}

struct Target {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kZoomedWidth, kZoomedHeight);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ~Target() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  }
};

}  // namespace

int main() {
  const std::vector<uint32_t> dib = MakeDib();
  FormObject* o = QelformmakeCreate(FORM_KIND_PLAIN_BUTTON, 0);
  o->type = FORM_TYPE_IMAGE19;
  auto* s = static_cast<uint8_t*>(QelformCreateAttr(o, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE));
  QelviewutilInitImage(s);
  FormBlockSet16(s, DISPLAY_IMAGE_HANDLE,
                 static_cast<uint16_t>(IMG_create_handle(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()))));
  const double zoom = 1.5;
  std::memcpy(s + DISPLAY_IMAGE_ZOOM, &zoom, sizeof zoom);
  WNDCLASS wc{};
  wc.lpfnWndProc = display::ImageClassProc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "BenchImage";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, "BenchImage", "", WS_POPUP, 0, 0, kZoomedWidth, kZoomedHeight, nullptr, nullptr,
                             GetModuleHandle(nullptr), nullptr);
  QelformSetWindowLong(hwnd, 0, QelWordOf(o));
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
  const auto* bits = reinterpret_cast<const uint8_t*>(dib.data()) + sizeof(BITMAPINFOHEADER);
  Target ours, anchor;
  SetStretchBltMode(anchor.dc, COLORONCOLOR);
  auto paint = [&] {
    const turns::Stopwatch watch;
    SendMessage(hwnd, WM_PAINT, reinterpret_cast<WPARAM>(ours.dc), 0);
    return watch.Ms();
  };
  auto stretch = [&] {
    const turns::Stopwatch watch;
    StretchDIBits(anchor.dc, 0, 0, kZoomedWidth, kZoomedHeight, 0, 0, kWidth, kHeight, bits, info, DIB_RGB_COLORS,
                  SRCCOPY);
    return watch.Ms();
  };
  turns::PrintHeader("a 1024 x 768 picture painted at zoom 1.5 (1536 x 1152)");
  turns::PrintRow("image window's paint, vs StretchDIBits", turns::Race(paint, stretch, 5), 1.5);
  DestroyWindow(hwnd);
  return 0;
}
