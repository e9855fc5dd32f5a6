// A picture window on a private X server (Xvfb): shown at zoom 2, then a
// crop rectangle dragged with the mouse through xdotool and made; what the
// server shows is compared with ImageMagick's crop and point resize of the
// same file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../platform/xvfb_session.h"
#include "display_internal.h"
#include "menu_internal.h"
#include "peer_util.h"
#include "ppm_pixels.h"
#include "qel/atoms.h"
#include "qelform.h"
#include "qelformmake.h"
#include "qelpict.h"
#include "qelviewutil.h"

namespace {

constexpr int kLeft = 100, kTop = 100;

// Pumps the GUI thread until done answers true (asked every 0.2 s; about
// 10 s at most).
void PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; i++) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    if (i % 20 == 0 && done()) return;
    usleep(10000);
  }
}

using peer::PpmPixels;

// What the server shows of a width x height area of the window, read by
// ImageMagick from the root window.
std::string ServerArea(const xvfb::Session& x, int width, int height, int dx = 0, int dy = 0) {
  return PpmPixels(peer::Run("DISPLAY=" + x.display + " import -window root -crop " + std::to_string(width) + "x" +
                             std::to_string(height) + "+" + std::to_string(kLeft + dx) + "+" +
                             std::to_string(kTop + dy) + " -depth 8 ppm:-"));
}

// Where two pictures of the width first differ ("" when equal).
std::string FirstDifference(const std::string& a, const std::string& b, int width) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return "pixel " + std::to_string(i / 3 % width) + "," + std::to_string(i / 3 / width);
  return a.size() == b.size() ? "" : "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

QelWord Atom(FormObject* o, uint16_t atom) {
  const uint8_t none[1] = {0};
  const QelWord args[ATOM_MSG_ARG_COUNT] = {0, QelWordOf(none), QelWord{atom} << 16, 1, QelWordOf(o), 0, 0};
  uint32_t result = 0;
  return display::ImageAtomHandler(atom, &result, ATOM_MSG_ARG_COUNT, args);
}

// An image object holding the picture of a BMP file's bytes, shown in a
// window of the image class at the test's place (client width x height
// with the extra style); the object and its state into *object and *state.
HWND ShowPicture(const std::vector<uint8_t>& bmp, DWORD style, int width, int height, FormObject** object,
                 uint8_t** state) {
  FormObject* o = QelformmakeCreate(FORM_KIND_PLAIN_BUTTON, 0);
  if (o == nullptr || bmp.size() <= 54) return nullptr;
  o->type = FORM_TYPE_IMAGE19;
  auto* s = static_cast<uint8_t*>(QelformCreateAttr(o, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE));
  if (s == nullptr || !QelviewutilInitImage(s)) return nullptr;
  std::vector<uint32_t> dib((bmp.size() - 14 + 3) / 4);
  std::memcpy(dib.data(), bmp.data() + 14, bmp.size() - 14);
  const int16_t handle = IMG_create_handle(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()));
  if (handle < 0) return nullptr;
  FormBlockSet16(s, DISPLAY_IMAGE_HANDLE, static_cast<uint16_t>(handle));
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = display::ImageClassProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "ScreenImage";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    return RegisterClass(&wc) != 0;
  }();
  if (!registered) return nullptr;
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, WS_POPUP | style, FALSE, 0);
  if (style & WS_VSCROLL) outer.right += GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) outer.bottom += GetSystemMetrics(SM_CYHSCROLL);
  HWND hwnd = CreateWindowEx(0, "ScreenImage", "Picture", WS_POPUP | style, kLeft, kTop, outer.right - outer.left,
                             outer.bottom - outer.top, nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
  if (hwnd == nullptr) return nullptr;
  QelformSetWindowLong(hwnd, 0, QelWordOf(o));
  o->hwnd = hwnd;
  *object = o;
  *state = s;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  return hwnd;
}

TEST(ImageOnScreen, ShownZoomedAndCroppedByAMouseDrag) {
  xvfb::Session x;
  ASSERT_TRUE(x.Start(1500)) << "Xvfb is needed";
  const std::string dir = ::testing::TempDir() + "/image_x11_" + std::to_string(getpid());
  peer::Run("mkdir -p " + dir);
  const std::string file = dir + "/pic.bmp";
  int status = 0;
  peer::Run("convert -seed 7 -size 16x8 plasma:fractal BMP3:" + file, &status);
  ASSERT_EQ(status, 0);
  const std::vector<uint8_t> bmp = peer::ReadFile(file);
  ASSERT_GT(bmp.size(), 54u);

  FormObject* o = nullptr;
  uint8_t* state = nullptr;
  HWND hwnd = ShowPicture(bmp, 0, 32, 16, &o, &state);
  ASSERT_NE(hwnd, nullptr);
  FormBlockSet32(state, DISPLAY_IMAGE_FLAGS, 0x40);  // crop selection allowed
  const double zoom = 2.0;
  std::memcpy(state + DISPLAY_IMAGE_ZOOM, &zoom, sizeof zoom);
  InvalidateRect(hwnd, nullptr, FALSE);

  // Shown at zoom 2: ImageMagick's point resize of the file.
  const std::string zoomed = PpmPixels(peer::Run("convert " + file + " -filter point -resize 200% ppm:-"));
  PumpUntil([&] { return ServerArea(x, 32, 16) == zoomed; });
  EXPECT_EQ(FirstDifference(ServerArea(x, 32, 16), zoomed, 32), "");

  // An empty crop turns the selection mode on; the member drags from (4, 2)
  // to (20, 12) of the window.
  Atom(o, 21);
  std::thread person([&] {
    x.Run("xdotool mousemove " + std::to_string(kLeft + 4) + " " + std::to_string(kTop + 2) +
          " mousedown 1 mousemove " + std::to_string(kLeft + 12) + " " + std::to_string(kTop + 7) + " mousemove " +
          std::to_string(kLeft + 20) + " " + std::to_string(kTop + 12) + " sleep 0.2 mouseup 1");
  });
  PumpUntil([&] { return FormBlockGet32(state, 336) == 20 && FormBlockGet32(state, 340) == 12 && GetCapture() == nullptr; });
  person.join();
  EXPECT_EQ(FormBlockGet32(state, 328), 4u);
  EXPECT_EQ(FormBlockGet32(state, 332), 2u);
  EXPECT_EQ(FormBlockGet32(state, 336), 20u);
  EXPECT_EQ(FormBlockGet32(state, 340), 12u);

  // The crop at zoom 2: the picture's (2, 1) to (10, 6), shown zoomed in
  // the centre of the window (centred in picture pixels: 4 and 1.5 down to 1).
  Atom(o, 21);
  InvalidateRect(hwnd, nullptr, FALSE);
  const std::string cropped =
      PpmPixels(peer::Run("convert " + file + " -crop 8x5+2+1 +repage -filter point -resize 200% ppm:-"));
  PumpUntil([&] { return ServerArea(x, 16, 10, 8, 2) == cropped; });
  EXPECT_EQ(FirstDifference(ServerArea(x, 16, 10, 8, 2), cropped, 16), "");
  const BITMAPINFOHEADER* h = IMG_bitmap_info(static_cast<int16_t>(FormBlockGet16(state, DISPLAY_IMAGE_HANDLE)));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->biWidth, 8);
  EXPECT_EQ(std::abs(h->biHeight), 5);
  DestroyWindow(hwnd);
  x.Stop();
  peer::Run("rm -rf " + dir);
}

}  // namespace

namespace {

TEST(ImageOnScreen, AClickBelowTheThumbScrollsThePictureByAPage) {
  xvfb::Session x;
  ASSERT_TRUE(x.Start(1500)) << "Xvfb is needed";
  const std::string dir = ::testing::TempDir() + "/image_x11_scroll_" + std::to_string(getpid());
  peer::Run("mkdir -p " + dir);
  const std::string file = dir + "/tall.bmp";
  int status = 0;
  peer::Run("convert -seed 3 -size 20x200 plasma:fractal BMP3:" + file, &status);
  ASSERT_EQ(status, 0);
  FormObject* o = nullptr;
  uint8_t* state = nullptr;
  HWND hwnd = ShowPicture(peer::ReadFile(file), WS_VSCROLL, 20, 100, &o, &state);
  ASSERT_NE(hwnd, nullptr);
  QelformSetFlag(o, FORM_FLAG_VSCROLL);
  InvalidateRect(hwnd, nullptr, FALSE);
  const std::string top = PpmPixels(peer::Run("convert " + file + " -crop 20x100+0+0 ppm:-"));
  PumpUntil([&] { return ServerArea(x, 20, 100) == top; });
  ASSERT_EQ(FirstDifference(ServerArea(x, 20, 100), top, 20), "");
  // The member clicks the bar's trough just above its lower arrow.
  const int arrow = GetSystemMetrics(SM_CYVSCROLL);
  std::thread person([&] {
    x.Run("xdotool mousemove " + std::to_string(kLeft + 20 + GetSystemMetrics(SM_CXVSCROLL) / 2) + " " +
          std::to_string(kTop + 100 - arrow - 3) + " click 1");
  });
  const std::string bottom = PpmPixels(peer::Run("convert " + file + " -crop 20x100+0+100 ppm:-"));
  PumpUntil([&] { return GetScrollPos(hwnd, SB_VERT) == 100 && ServerArea(x, 20, 100) == bottom; });
  person.join();
  EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 100);
  EXPECT_EQ(FirstDifference(ServerArea(x, 20, 100), bottom, 20), "");
  DestroyWindow(hwnd);
  x.Stop();
  peer::Run("rm -rf " + dir);
}

}  // namespace
