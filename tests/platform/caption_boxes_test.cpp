// The caption of a top-level window: the system-menu icon, and the minimise,
// maximise/restore and close boxes drawn raised with their glyphs, pushed
// while the left button is held over them, acting only when it goes up over
// them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/input.h"
#include "plat/snapshot.h"
#include "win/gdi.h"
#include "win/user.h"
#include "xvfb_session.h"

namespace {

// Steps run one at a time while the caption box holds the mouse: each runs
// on a timer, which comes only after the input the step before injected.
std::vector<std::function<void(HWND)>> g_captionSteps;
size_t g_captionStep = 0;
constexpr UINT_PTR kStepTimer = 7;

LRESULT CALLBACK CaptionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER && wParam == kStepTimer) {
    KillTimer(hwnd, kStepTimer);
    if (g_captionStep < g_captionSteps.size()) {
      size_t step = g_captionStep++;
      g_captionSteps[step](hwnd);
      if (g_captionStep < g_captionSteps.size()) SetTimer(hwnd, kStepTimer, 1, nullptr);
    }
    return 0;
  }
  if (msg == WM_NCLBUTTONDOWN) SetTimer(hwnd, kStepTimer, 1, nullptr);  // the first step
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void CaptionPump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// A caption box found by hit testing along the caption, in window
// coordinates.
RECT BoxOf(HWND hwnd, LRESULT box) {
  RECT w;
  GetWindowRect(hwnd, &w);
  RECT r{0, 0, 0, 0};
  bool found = false;
  for (int y = w.top; y < w.top + 30; y++) {
    for (int x = w.left; x < w.right; x++) {
      if (SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)) != box) continue;
      POINT p{x - w.left, y - w.top};
      if (!found) r = {p.x, p.y, p.x + 1, p.y + 1};
      r.left = std::min(r.left, p.x);
      r.top = std::min(r.top, p.y);
      r.right = std::max(r.right, p.x + 1);
      r.bottom = std::max(r.bottom, p.y + 1);
      found = true;
    }
  }
  return r;
}

uint32_t PixelOf(HWND hwnd, int x, int y) {
  plat::SnapshotImage image;
  if (!plat::SnapshotWindow(hwnd, &image)) return 0xDEADBEEF;
  return image.At(x, y);
}

// Raised boxes are light at their inner top-left corner, pushed ones dark.
bool Pushed(HWND hwnd, const RECT& box) { return PixelOf(hwnd, box.left + 1, box.top + 1) != 0xFFFFFFu; }

// The glyph's dark pixels inside a box (its edges left out).
int GlyphPixels(HWND hwnd, const RECT& box, uint32_t colour) {
  plat::SnapshotImage image;
  if (!plat::SnapshotWindow(hwnd, &image)) return -1;
  int n = 0;
  for (int y = box.top + 2; y < box.bottom - 2; y++)
    for (int x = box.left + 2; x < box.right - 2; x++) n += image.At(x, y) == colour;
  return n;
}

// The highest row of a box holding a glyph pixel, -1 when none.
int TopGlyphRow(HWND hwnd, const RECT& box, uint32_t colour) {
  plat::SnapshotImage image;
  if (!plat::SnapshotWindow(hwnd, &image)) return -1;
  for (int y = box.top + 2; y < box.bottom - 2; y++)
    for (int x = box.left + 2; x < box.right - 2; x++)
      if (image.At(x, y) == colour) return y;
  return -1;
}

class CaptionBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    QelClockSetReal();
    QelInputReset();
    g_captionSteps.clear();
    g_captionStep = 0;
    WNDCLASS wc{};
    wc.lpfnWndProc = CaptionProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.lpszClassName = "CaptionBoxes";
    ASSERT_TRUE(RegisterClass(&wc));
  }
  void TearDown() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    UnregisterClass("CaptionBoxes", nullptr);
  }
  HWND Make(DWORD style) {
    hwnd_ = CreateWindow("CaptionBoxes", "Boxes", style | WS_VISIBLE, 40, 30, 300, 200, nullptr, nullptr, nullptr,
                         nullptr);
    SetActiveWindow(hwnd_);
    CaptionPump();
    return hwnd_;
  }
  // Presses the left button over a box and runs the steps while it is held.
  void PressAndRun(LRESULT box, std::vector<std::function<void(HWND)>> steps) {
    RECT b = BoxOf(hwnd_, box), w;
    GetWindowRect(hwnd_, &w);
    g_captionSteps = std::move(steps);
    g_captionStep = 0;
    QelInputMouseMove(w.left + (b.left + b.right) / 2, w.top + (b.top + b.bottom) / 2);
    QelInputMouseButton(VK_LBUTTON, TRUE);
    CaptionPump();
    EXPECT_EQ(g_captionStep, g_captionSteps.size());
  }
  HWND hwnd_ = nullptr;
};

TEST_F(CaptionBoxes, IconAndRaisedBoxesWithTheirGlyphs) {
  HWND h = Make(WS_OVERLAPPEDWINDOW);
  const uint32_t caption = GetSysColor(COLOR_ACTIVECAPTION) & 0xFFFFFF;
  const uint32_t caption_rgb = ((caption & 0xFF) << 16) | (caption & 0xFF00) | (caption >> 16);
  const uint32_t black = 0x000000;
  RECT close = BoxOf(h, HTCLOSE), max = BoxOf(h, HTMAXBUTTON), min = BoxOf(h, HTMINBUTTON);
  RECT icon = BoxOf(h, HTSYSMENU);
  for (const RECT* r : {&close, &max, &min, &icon}) ASSERT_FALSE(IsRectEmpty(r));
  // Left to right: minimise, maximise, close; every box raised with a glyph.
  EXPECT_LT(min.right, max.right);
  EXPECT_LT(max.right, close.right);
  for (const RECT* r : {&close, &max, &min}) {
    EXPECT_FALSE(Pushed(h, *r));
    EXPECT_GT(GlyphPixels(h, *r, black), 3);
  }
  // The close glyph crosses the middle; the minimise glyph lies low; the
  // maximise glyph has its thick top bar.
  EXPECT_EQ(PixelOf(h, (close.left + close.right) / 2 - 1, (close.top + close.bottom) / 2 - 1), black);
  EXPECT_GE(TopGlyphRow(h, min, black), (min.top + min.bottom) / 2);
  EXPECT_LT(TopGlyphRow(h, max, black), (max.top + max.bottom) / 2);
  // The system-menu icon is drawn over the caption colour.
  int drawn = 0;
  for (int y = icon.top; y < icon.bottom; y++)
    for (int x = icon.left; x < icon.right; x++) drawn += PixelOf(h, x, y) != caption_rgb;
  EXPECT_GT(drawn, (icon.right - icon.left) * (icon.bottom - icon.top) / 4);

  // Maximised, the maximise box shows the restore glyph instead.
  std::vector<uint32_t> before;
  for (int x = max.left; x < max.right; x++) before.push_back(PixelOf(h, x, max.top + 4));
  ShowWindow(h, SW_MAXIMIZE);
  CaptionPump();
  RECT restore = BoxOf(h, HTMAXBUTTON);
  std::vector<uint32_t> after;
  for (int x = restore.left; x < restore.right; x++) after.push_back(PixelOf(h, x, restore.top + 4));
  EXPECT_NE(before, after);
}

TEST_F(CaptionBoxes, ATitleTooLongForTheCaptionKeepsOffTheBoxes) {
  // A narrow caption (as a minimised window's is): the boxes look the same
  // under a long title as under a short one.
  auto boxPixels = [](HWND h) {
    std::vector<uint32_t> pixels;
    for (LRESULT box : {HTMINBUTTON, HTMAXBUTTON, HTCLOSE}) {
      const RECT r = BoxOf(h, box);
      EXPECT_FALSE(IsRectEmpty(&r));
      for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++) pixels.push_back(PixelOf(h, x, y));
    }
    return pixels;
  };
  HWND h = Make(WS_OVERLAPPEDWINDOW);
  SetWindowPos(h, nullptr, 0, 0, 140, 80, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowText(h, "B");
  CaptionPump();
  const std::vector<uint32_t> plain = boxPixels(h);
  SetWindowText(h, "A title far too long for the caption of this narrow window");
  CaptionPump();
  EXPECT_EQ(boxPixels(h), plain);
}

// Pressed over a box, the box shows pushed; moved off, raised again; back
// on, pushed; the command runs only when the button goes up over the box.
TEST_F(CaptionBoxes, PushedWhileHeldAndActingOnlyWhenReleasedOverTheBox) {
  struct Row {
    LRESULT box;
    bool releaseOver;
    std::function<bool(HWND)> acted;
  };
  const Row rows[] = {
      {HTCLOSE, true, [](HWND h) { return !IsWindow(h); }},
      {HTCLOSE, false, [](HWND h) { return !IsWindow(h); }},
      {HTMINBUTTON, true, [](HWND h) { return IsIconic(h) != FALSE; }},
      {HTMAXBUTTON, true, [](HWND h) { return IsZoomed(h) != FALSE; }},
      {HTMAXBUTTON, false, [](HWND h) { return IsZoomed(h) != FALSE; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "box " << row.box << (row.releaseOver ? " released over" : " released off"));
    HWND h = Make(WS_OVERLAPPEDWINDOW);
    RECT box = BoxOf(h, row.box), w;
    GetWindowRect(h, &w);
    POINT over{w.left + (box.left + box.right) / 2, w.top + (box.top + box.bottom) / 2};
    POINT off{w.left + 150, w.top + 120};
    std::vector<bool> seen;
    PressAndRun(row.box, {
                             [&](HWND hw) {
                               seen.push_back(Pushed(hw, box));
                               QelInputMouseMove(off.x, off.y);
                             },
                             [&](HWND hw) {
                               seen.push_back(Pushed(hw, box));
                               QelInputMouseMove(over.x, over.y);
                             },
                             [&](HWND hw) {
                               seen.push_back(Pushed(hw, box));
                               if (!row.releaseOver) QelInputMouseMove(off.x, off.y);
                               QelInputMouseButton(VK_LBUTTON, FALSE);
                             },
                         });
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(row.acted(h), row.releaseOver);
    if (IsWindow(h)) {
      RECT now = BoxOf(h, row.box);  // a maximised or minimised window has moved its boxes
      if (!IsRectEmpty(&now)) {
        EXPECT_FALSE(Pushed(h, now));
      }
      EXPECT_EQ(GetCapture(), nullptr);
      DestroyWindow(h);
    }
  }
}

TEST_F(CaptionBoxes, MissingMaximiseBoxIsGreyedAndDoesNothing) {
  HWND h = Make(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  RECT max = BoxOf(h, HTMAXBUTTON);
  ASSERT_FALSE(IsRectEmpty(&max));
  EXPECT_EQ(GlyphPixels(h, max, 0x000000), 0);
  EXPECT_GT(GlyphPixels(h, max, 0x808080), 3);
  RECT w;
  GetWindowRect(h, &w);
  QelInputClick(w.left + (max.left + max.right) / 2, w.top + (max.top + max.bottom) / 2, VK_LBUTTON);
  CaptionPump();
  EXPECT_FALSE(IsZoomed(h));
  EXPECT_FALSE(Pushed(h, max));
}

// Pumps messages until done() holds, for at most five seconds.
bool PumpUntil(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    CaptionPump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// On a real X server, a person with a mouse (xdotool): a press shows the box
// pushed on the screen and a release off it does nothing; clicks maximise,
// restore, minimise and close the window.
TEST_F(CaptionBoxes, WorkFromTheMouseOnAnXServer) {
  xvfb::Session x;
  ASSERT_TRUE(x.Start(500)) << "Xvfb is needed";
  HWND h = Make(WS_OVERLAPPEDWINDOW);
  std::string xwin = x.Run("timeout 10 xdotool search --sync --name Qelora | head -1");
  ASSERT_FALSE(xwin.empty());
  // Whether the server shows the window where it now is.
  auto placed = [&] {
    RECT r;
    GetWindowRect(h, &r);
    std::string want = "Position: " + std::to_string(r.left) + "," + std::to_string(r.top);
    std::string size = "Geometry: " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
    std::string shown = x.Run("xdotool getwindowgeometry " + xwin);
    return shown.find(want) != std::string::npos && shown.find(size) != std::string::npos;
  };
  // The middle of a box, on the screen.
  auto middle = [&](LRESULT box) {
    RECT b = BoxOf(h, box), w;
    GetWindowRect(h, &w);
    return std::to_string(w.left + (b.left + b.right) / 2) + " " + std::to_string(w.top + (b.top + b.bottom) / 2);
  };
  // Runs the person's commands while the client pumps, until done holds.
  auto act = [&](const std::string& commands, const std::function<bool()>& done) {
    EXPECT_TRUE(PumpUntil(placed));
    std::thread person([&] { x.Run(commands); });
    bool ok = PumpUntil(done);
    person.join();
    CaptionPump();
    return ok;
  };

  // Held on the close box, the server shows it pushed; released off it,
  // nothing happens.
  RECT close = BoxOf(h, HTCLOSE), w;
  GetWindowRect(h, &w);
  long pushed = -1;
  const int cornerX = w.left + close.left + 1, cornerY = w.top + close.top + 1;
  bool released = false;
  EXPECT_TRUE(PumpUntil(placed));
  EXPECT_TRUE(PumpUntil([&] { return x.Pixel(cornerX, cornerY) == 0xFFFFFF; }));  // raised
  std::thread person([&] {
    x.Run("xdotool mousemove " + middle(HTCLOSE) + " mousedown 1");
    for (int i = 0; i < 200 && (pushed = x.Pixel(cornerX, cornerY)) == 0xFFFFFF; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    x.Run("xdotool mousemove " + std::to_string(w.left + 150) + " " + std::to_string(w.top + 120) + " mouseup 1");
    released = true;
  });
  PumpUntil([&] { return released; });
  person.join();
  CaptionPump();
  EXPECT_NE(pushed, 0xFFFFFF);  // pushed: dark where a raised box is light
  EXPECT_NE(pushed, -1);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(GetCapture(), nullptr);

  EXPECT_TRUE(act("xdotool mousemove " + middle(HTMAXBUTTON) + " click 1", [&] { return IsZoomed(h) != FALSE; }));
  EXPECT_TRUE(act("xdotool mousemove " + middle(HTMAXBUTTON) + " click 1", [&] { return !IsZoomed(h); }));
  RECT back;
  GetWindowRect(h, &back);
  EXPECT_EQ(back.left, 40);
  EXPECT_EQ(back.right - back.left, 300);
  EXPECT_TRUE(act("xdotool mousemove " + middle(HTMINBUTTON) + " click 1", [&] { return IsIconic(h) != FALSE; }));
  ShowWindow(h, SW_RESTORE);
  CaptionPump();
  EXPECT_TRUE(act("xdotool mousemove " + middle(HTCLOSE) + " click 1", [&] { return !IsWindow(h); }));
}

}  // namespace
