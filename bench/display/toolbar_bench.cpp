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
// on the machine weighs on both sides alike (turns.h). The batch is also
// timed without the resize before it, with warm caches, for comparison.
// QEL_BENCH_REPS sets the repetitions, QEL_BENCH_TURNS the turns in each
// (60).
#include <vector>

#include "headless_tool.h"
#include "qelformmake.h"
#include "toolbar_internal.h"
#include "turns.h"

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

// One layout after a frame resize; the resize is not timed.
double LayoutTurn(const MainToolbar& m, int& turn) {
  MoveWindow(GetGlobalEnv()->hwndFrame, 0, 0, kWidths[turn ^= 1], 600, FALSE);
  const turns::Stopwatch watch;
  display::RelayoutDockedToolbar(m.toolbar);
  return watch.Ms();
}

// One batch moving the 60 windows, after a frame resize (not timed) or not.
double DeferTurn(const MainToolbar& m, int& turn, bool resize) {
  const int width = kWidths[turn ^= 1];
  if (resize) MoveWindow(GetGlobalEnv()->hwndFrame, 0, 0, width, 600, FALSE);
  const turns::Stopwatch watch;
  HDWP defer = BeginDeferWindowPos(kItems);
  for (int k = 0; k < kItems; ++k) {
    const int x = 2 + (k * 30) % (width - 30), y = 2 + (k * 30) / (width - 30) * 20;
    defer = DeferWindowPos(defer, m.buttons[size_t(k)], nullptr, x, y, 30, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  EndDeferWindowPos(defer);
  return watch.Ms();
}

}  // namespace

int main() {
  const MainToolbar& m = Main();
  int layoutTurn = 0, deferTurn = 0;
  auto layout = [&] { return LayoutTurn(m, layoutTurn); };
  turns::PrintHeader("the main toolbar of 60 buttons laid out on each frame resize");
  turns::PrintRow("layout, vs DeferWindowPos of the 60 windows",
                  turns::Race(layout, [&] { return DeferTurn(m, deferTurn, true); }, 60), 2);
  turns::PrintRow("layout, vs the same without a resize before",
                  turns::Race(layout, [&] { return DeferTurn(m, deferTurn, false); }, 60));
  return 0;
}
