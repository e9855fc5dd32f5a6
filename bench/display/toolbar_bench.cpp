// The main toolbar of 60 buttons laid out again for each resize of the
// frame (measured, placed in its passes, its windows moved and the frame
// arranged), beside moving the same 60 windows with DeferWindowPos in the
// same run. The layout should stay within 2 times the bare moves.
//
// Each turn of either side resizes the frame first (not timed: the frame's
// own resize lays out its menu bar, measured on a screen DC, which composes
// the whole screen and leaves the caches cold), then times one layout, or
// one batch of the 60 moves. The two sides run interleaved, the order
// alternating from one repetition to the next, and the medians of the
// per-repetition means and of their ratio are printed, so that other work
// on the machine weighs on both sides alike. The batch is also timed
// without the resize before it, with warm caches, for comparison.
// QEL_BENCH_REPS sets the repetitions (21 by default), QEL_BENCH_TURNS the
// turns in each (60).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "headless_tool.h"
#include "qelformmake.h"
#include "ratio_timer.h"
#include "toolbar_internal.h"

namespace {

constexpr int kItems = 60;

struct MainToolbar {
  FormObject* toolbar = nullptr;
  std::vector<HWND> buttons;
};

// Built once: 60 buttons of 30 x 20 in the frame toolbar form, each with
// its window, as rendering makes them.
const MainToolbar& Main() {
  static const MainToolbar main = [] {
    headless::StartDisplayTool();
    MainToolbar m;
    FormObject* form = QelformFindByGid(FORM_GID_FRAME_TOOLBAR, nullptr);
    m.toolbar = QelformmakeCreate(FORM_KIND_TOOLBAR, 0);
    QelformAppendChild(form, m.toolbar);
    m.toolbar->marginX = m.toolbar->marginY = 2;
    HWND bar = CreateWindowEx(0, QelformGetClassName(FORM_SLOT_TOOLBAR), "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                              GetGlobalEnv()->hwndToolbar, nullptr, GetModuleHandle(nullptr), nullptr);
    QelformSetWindowLong(bar, 0, QelWordOf(m.toolbar));
    for (int i = 0; i < kItems; ++i) {
      FormObject* o = QelformmakeCreate(FORM_KIND_ITEM, 0);
      QelformAppendChild(m.toolbar, o);
      QelformSetRid(o, uint32_t(i + 1));
      o->allotWidth = 38;
      o->allotHeight = 26;
      o->width = 30;
      o->height = 20;
      display::ItemStateOf(o);
      QelformSetFlag(o, FORM_FLAG_EDITABLE_TOOLBAR);
      HWND w = CreateWindowEx(0, "BUTTON", "", WS_CHILD | WS_VISIBLE, 0, 0, 30, 20, bar, nullptr,
                              GetModuleHandle(nullptr), nullptr);
      QelformSetWindowLong(w, 0, QelWordOf(o));
      m.buttons.push_back(w);
    }
    display::CaptureToolbarDefaults(m.toolbar);
    display::RelayoutDockedToolbar(m.toolbar);
    return m;
  }();
  return main;
}

// Frame widths the resizes alternate between: the toolbar of 60 buttons
// (2280 pixels) breaks into rows at each.
constexpr int kWidths[2] = {800, 640};

int Turns() {
  const char* v = std::getenv("QEL_BENCH_TURNS");
  const int n = v != nullptr ? std::atoi(v) : 60;
  return n > 0 ? n : 60;
}

double MicrosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Mean microseconds of one layout after a frame resize.
double LayoutTurns(const MainToolbar& m, int turns, int& turn) {
  HWND frame = GetGlobalEnv()->hwndFrame;
  double sum = 0;
  for (int i = 0; i < turns; ++i) {
    MoveWindow(frame, 0, 0, kWidths[turn ^= 1], 600, FALSE);
    const auto start = std::chrono::steady_clock::now();
    display::RelayoutDockedToolbar(m.toolbar);
    sum += MicrosecondsSince(start);
  }
  return sum / turns;
}

// Mean microseconds of one batch moving the 60 windows, each after a frame
// resize or not.
double DeferTurns(const MainToolbar& m, int turns, int& turn, bool resize) {
  HWND frame = GetGlobalEnv()->hwndFrame;
  double sum = 0;
  for (int i = 0; i < turns; ++i) {
    const int width = kWidths[turn ^= 1];
    if (resize) MoveWindow(frame, 0, 0, width, 600, FALSE);
    const auto start = std::chrono::steady_clock::now();
    HDWP defer = BeginDeferWindowPos(kItems);
    for (int k = 0; k < kItems; ++k) {
      const int x = 2 + (k * 30) % (width - 30), y = 2 + (k * 30) / (width - 30) * 20;
      defer = DeferWindowPos(defer, m.buttons[size_t(k)], nullptr, x, y, 30, 20, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    EndDeferWindowPos(defer);
    sum += MicrosecondsSince(start);
  }
  return sum / turns;
}

}  // namespace

int main() {
  const MainToolbar& m = Main();
  const int reps = ratiobench::Repetitions(), turns = Turns();
  int layoutTurn = 0, deferTurn = 0;
  std::vector<double> layout, defer, warm, ratio, warmRatio;
  for (int r = 0; r < reps; ++r) {
    double l = 0, d = 0;
    if (r % 2 == 0) {
      l = LayoutTurns(m, turns, layoutTurn);
      d = DeferTurns(m, turns, deferTurn, true);
    } else {
      d = DeferTurns(m, turns, deferTurn, true);
      l = LayoutTurns(m, turns, layoutTurn);
    }
    const double w = DeferTurns(m, turns, deferTurn, false);
    layout.push_back(l);
    defer.push_back(d);
    warm.push_back(w);
    ratio.push_back(l / d);
    warmRatio.push_back(l / w);
  }
  std::printf("main toolbar of %d buttons laid out on each frame resize, beside DeferWindowPos of the same windows\n",
              kItems);
  std::printf("(%d repetitions of %d turns, medians)\n", reps, turns);
  std::printf("%-36s %10.1f us\n", "layout on resize", ratiobench::Median(layout));
  std::printf("%-36s %10.1f us\n", "DeferWindowPos of 60 windows", ratiobench::Median(defer));
  std::printf("%-36s %10.2f   (target: within 2)\n", "ratio", ratiobench::Median(ratio));
  std::printf("%-36s %10.1f us\n", "DeferWindowPos, no resize before", ratiobench::Median(warm));
  std::printf("%-36s %10.2f\n", "ratio to it", ratiobench::Median(warmRatio));
  return 0;
}
