// The main toolbar of 60 buttons laid out again for each resize of the
// frame (measured, placed in its passes, its windows moved and the frame
// arranged), beside moving the same 60 windows with DeferWindowPos in the
// same run. The layout should stay within 2 times the bare moves.
#include <benchmark/benchmark.h>

#include <vector>

#include "headless_tool.h"
#include "qelformmake.h"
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

void BM_ToolbarLayoutOnResize(benchmark::State& state) {
  const MainToolbar& m = Main();
  HWND frame = GetGlobalEnv()->hwndFrame;
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MoveWindow(frame, 0, 0, kWidths[turn ^= 1], 600, FALSE);
    state.ResumeTiming();
    display::RelayoutDockedToolbar(m.toolbar);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_DeferWindowPos(benchmark::State& state) {
  const MainToolbar& m = Main();
  int turn = 0;
  for (auto _ : state) {
    const int width = kWidths[turn ^= 1];
    HDWP defer = BeginDeferWindowPos(kItems);
    for (int i = 0; i < kItems; ++i) {
      const int x = 2 + (i * 30) % (width - 30), y = 2 + (i * 30) / (width - 30) * 20;
      defer = DeferWindowPos(defer, m.buttons[size_t(i)], nullptr, x, y, 30, 20, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    EndDeferWindowPos(defer);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_ToolbarLayoutOnResize)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DeferWindowPos)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
