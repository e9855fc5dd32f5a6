// Lookups in the form object store by GID, by RID and by window, in a form
// of 10,000 objects (a form window with groups of list entries), beside a
// hash map holding the same ids, in the same run. The store should stay
// within 3 times the map.
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "qelform.h"
#include "qelformmake.h"

namespace {

constexpr int kObjects = 10000;
constexpr int kLookups = 4096;

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

struct Form {
  FormObject* form = nullptr;
  std::vector<FormObject*> objects;
  std::vector<HWND> windows;
  std::unordered_map<uint32_t, FormObject*> byGid, byRid;
  std::unordered_map<HWND, FormObject*> byWindow;
  std::vector<int> order;  // the objects looked up, in a random order
};

const Form& TheForm() {
  static Form f = [] {
    Form f;
    FormObject* root = QelformmakeCreate(16, 0);
    QelformSetGid(root, 1);
    QelformActivateRoot(root);
    f.form = QelformmakeCreate(FORM_KIND_FORM, 0);
    QelformSetGid(f.form, 0x00200100);
    QelformAppendChild(root, f.form);
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "BenchWindow";
    RegisterClass(&wc);
    HWND parent = CreateWindowEx(0, "BenchWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    FormObject* group = nullptr;
    for (int i = 0; i < kObjects; ++i) {
      // Groups of 100 entries, as lists and pages of a big form hold them.
      if (i % 100 == 0) {
        group = QelformmakeCreate(FORM_KIND_GROUP, 0);
        QelformAppendChild(f.form, group);
      }
      FormObject* o = QelformmakeCreate(FORM_KIND_EDIT, 0);
      QelformAppendChild(group, o);
      const uint32_t gid = 0xFF00F000u + uint32_t(i) * 7u, rid = uint32_t(i) + 1;
      QelformSetGid(o, gid);
      QelformSetRid(o, rid);
      HWND w = CreateWindowEx(0, "BenchWindow", "", WS_CHILD, 0, 0, 1, 1, parent, nullptr, nullptr, nullptr);
      QelformSetWindowLong(w, 0, QelWordOf(o));
      f.objects.push_back(o);
      f.windows.push_back(w);
      f.byGid[gid] = o;
      f.byRid[rid] = o;
      f.byWindow[w] = o;
    }
    std::mt19937 rng(11);
    for (int i = 0; i < kLookups; ++i) f.order.push_back(int(rng() % kObjects));
    return f;
  }();
  return f;
}

void StoreByGid(benchmark::State& state) {
  const Form& f = TheForm();
  for (auto _ : state)
    for (int i : f.order) benchmark::DoNotOptimize(QelformFindByGid(f.objects[size_t(i)]->gid, nullptr));
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
void MapByGid(benchmark::State& state) {
  const Form& f = TheForm();
  for (auto _ : state)
    for (int i : f.order) benchmark::DoNotOptimize(f.byGid.find(f.objects[size_t(i)]->gid)->second);
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
void StoreByRid(benchmark::State& state) {
  const Form& f = TheForm();
  for (auto _ : state)
    for (int i : f.order) benchmark::DoNotOptimize(QelformFindByRid(uint32_t(i) + 1, f.form));
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
void MapByRid(benchmark::State& state) {
  const Form& f = TheForm();
  for (auto _ : state)
    for (int i : f.order) benchmark::DoNotOptimize(f.byRid.find(uint32_t(i) + 1)->second);
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
void StoreByWindow(benchmark::State& state) {
  const Form& f = TheForm();
  for (auto _ : state)
    for (int i : f.order) benchmark::DoNotOptimize(QelformFromWindow(f.windows[size_t(i)]));
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
void MapByWindow(benchmark::State& state) {
  const Form& f = TheForm();
  for (auto _ : state)
    for (int i : f.order) benchmark::DoNotOptimize(f.byWindow.find(f.windows[size_t(i)])->second);
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}

BENCHMARK(StoreByGid);
BENCHMARK(MapByGid);
BENCHMARK(StoreByRid);
BENCHMARK(MapByRid);
BENCHMARK(StoreByWindow);
BENCHMARK(MapByWindow);

}  // namespace

BENCHMARK_MAIN();
