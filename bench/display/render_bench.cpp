// A form of 2,000 edit fields rendered into windows (laid out, each
// control's window made and filled), and laid out again after a resize,
// beside creating and moving the same 2,000 standard windows directly
// (CreateWindowEx, MoveWindow), the two sides taking turns (turns.h).
// Rendering and laying out again should each stay within 1.8 times the bare
// window calls.
#include <vector>

#include "headless_tool.h"
#include "layout_render.h"
#include "qelformmake.h"
#include "turns.h"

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

// One render of the whole form; building it before and taking it down
// after are not timed.
// The timed parts of the turns are functions of their own, so that a
// profiler can be told to count only them.
__attribute__((noinline)) void Render(FormObject* form) { display::UpdateObject(form); }

__attribute__((noinline)) void MakeWindows(HWND parent, std::vector<HWND>& windows) {
  for (int i = 0; i < kControls; ++i) windows[size_t(i)] = Edit(parent, i);
}

__attribute__((noinline)) double RenderTurn() {
  FormObject* form = BuildForm();
  const turns::Stopwatch watch;
  Render(form);
  const double ms = watch.Ms();
  DestroyWindow(form->hwnd);
  headless::TakeDownForms();
  return ms;
}

// The same 2,000 windows made directly; destroyed after, untimed.
__attribute__((noinline)) double CreateTurn(HWND parent) {
  std::vector<HWND> windows(kControls);
  const turns::Stopwatch watch;
  MakeWindows(parent, windows);
  const double ms = watch.Ms();
  for (HWND h : windows) DestroyWindow(h);
  return ms;
}

// One layout of the form at a new width, its windows moved.
__attribute__((noinline)) double RelayoutTurn(FormObject* form, int width) {
  form->requestWidth = width;
  QelformSetFlag(form, FORM_FLAG_RELAYOUT);
  const turns::Stopwatch watch;
  display::UpdateObject(form);
  return watch.Ms();
}

// The same windows moved directly to a width of their own.
__attribute__((noinline)) double MoveTurn(const std::vector<HWND>& windows, int width) {
  const turns::Stopwatch watch;
  for (int i = 0; i < kControls; ++i)
    MoveWindow(windows[size_t(i)], (i % kPerRow) * (width + 8), (i / kPerRow) * 18, width, 12, TRUE);
  return watch.Ms();
}

}  // namespace

int main() {
  headless::StartDisplayTool();
  HWND parent = BareParent();
  turns::PrintHeader("a form of 2,000 edit fields");
  turns::PrintRow("render, vs CreateWindowEx of the windows", turns::Race(RenderTurn, [&] { return CreateTurn(parent); }, 3),
                  1.8);

  // Laid out again after each resize of the form, between two widths;
  // beside moving the same windows to the widths of their own.
  FormObject* form = BuildForm();
  display::UpdateObject(form);
  RECT r{};
  GetWindowRect(form->hwnd, &r);
  const int widths[2] = {r.right - r.left, r.right - r.left + 200};
  int formTurn = 0, moveTurn = 0;
  std::vector<HWND> windows(kControls);
  for (int i = 0; i < kControls; ++i) windows[size_t(i)] = Edit(parent, i);
  auto relayout = [&] { return RelayoutTurn(form, widths[formTurn ^= 1]); };
  auto move = [&] { return MoveTurn(windows, (moveTurn ^= 1) ? 40 : 30); };
  turns::PrintRow("relayout after a resize, vs MoveWindow of them", turns::Race(relayout, move, 10), 1.8);
  DestroyWindow(form->hwnd);
  headless::TakeDownForms();
  DestroyWindow(parent);
  return 0;
}
