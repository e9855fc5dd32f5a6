// A form of 2,000 edit fields rendered into windows (laid out, each
// control's window made and filled), and laid out again after a resize,
// beside creating and moving the same 2,000 standard windows directly
// (CreateWindowEx, MoveWindow) in the same run. Rendering should stay
// within 2 times the bare window calls, each pair.
#include <benchmark/benchmark.h>

#include <vector>

#include "headless_tool.h"
#include "layout_render.h"
#include "qelformmake.h"

namespace {

constexpr int kControls = 2000;
constexpr int kPerRow = 20;

// A form of 100 rows of 20 stretching edit fields.
FormObject* BuildForm() {
  FormObject* form = QelformmakeCreate(FORM_KIND_FORM, 0);
  QelformAppendChild(QelformGetRoot(), form);
  QelformSetTitle(form, "Bench");
  form->stacking = 1;
  for (int r = 0; r < kControls / kPerRow; ++r) {
    FormObject* row = QelformmakeCreate(FORM_KIND_GROUP, 0);
    QelformAppendChild(form, row);
    row->stacking = 0;
    for (int c = 0; c < kPerRow; ++c) {
      FormObject* edit = QelformmakeCreate(FORM_KIND_EDIT, 0);
      QelformAppendChild(row, edit);
      edit->requestWidth = 30;
      edit->requestHeight = 12;
      QelformSetFlag(edit, FORM_FLAG_STRETCH_H);
    }
  }
  return form;
}

// A plain parent window for the bare window calls.
HWND BareParent() {
  return CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 1000, 1000, GetGlobalEnv()->hwndMDIClient,
                        nullptr, GetModuleHandle(nullptr), nullptr);
}

HWND Edit(HWND parent, int i) {
  return CreateWindowEx(0, "EDIT", nullptr, WS_CHILD | WS_VISIBLE, (i % kPerRow) * 38, (i / kPerRow) * 18, 30, 12,
                        parent, nullptr, GetModuleHandle(nullptr), nullptr);
}

void BM_RenderForm(benchmark::State& state) {
  headless::StartDisplayTool();
  for (auto _ : state) {
    state.PauseTiming();
    FormObject* form = BuildForm();
    state.ResumeTiming();
    display::UpdateObject(form);
    state.PauseTiming();
    DestroyWindow(form->hwnd);
    headless::TakeDownForms();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kControls);
}

void BM_CreateWindowEx(benchmark::State& state) {
  headless::StartDisplayTool();
  HWND parent = BareParent();
  std::vector<HWND> windows(kControls);
  for (auto _ : state) {
    for (int i = 0; i < kControls; ++i) windows[i] = Edit(parent, i);
    state.PauseTiming();
    for (HWND h : windows) DestroyWindow(h);
    state.ResumeTiming();
  }
  DestroyWindow(parent);
  state.SetItemsProcessed(state.iterations() * kControls);
}

void BM_LayoutAfterResize(benchmark::State& state) {
  headless::StartDisplayTool();
  FormObject* form = BuildForm();
  display::UpdateObject(form);
  RECT r{};
  GetWindowRect(form->hwnd, &r);
  const int widths[2] = {r.right - r.left, r.right - r.left + 200};
  int turn = 0;
  for (auto _ : state) {
    form->requestWidth = widths[turn ^= 1];
    QelformSetFlag(form, FORM_FLAG_RELAYOUT);
    display::UpdateObject(form);
  }
  DestroyWindow(form->hwnd);
  headless::TakeDownForms();
  state.SetItemsProcessed(state.iterations() * kControls);
}

void BM_MoveWindow(benchmark::State& state) {
  headless::StartDisplayTool();
  HWND parent = BareParent();
  std::vector<HWND> windows(kControls);
  for (int i = 0; i < kControls; ++i) windows[i] = Edit(parent, i);
  int turn = 0;
  for (auto _ : state) {
    const int width = (turn ^= 1) ? 40 : 30;
    for (int i = 0; i < kControls; ++i)
      MoveWindow(windows[i], (i % kPerRow) * (width + 8), (i / kPerRow) * 18, width, 12, TRUE);
  }
  DestroyWindow(parent);
  state.SetItemsProcessed(state.iterations() * kControls);
}

BENCHMARK(BM_RenderForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateWindowEx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutAfterResize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
