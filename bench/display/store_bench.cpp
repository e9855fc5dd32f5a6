// Lookups in the form object store by GID, by RID and by window, in a form
// of 10,000 objects (a form window with groups of list entries), beside a
// hash map holding the same ids, the two taking turns (turns.h). The store
// should stay within 3 times the map.
#include <random>
#include <unordered_map>
#include <vector>

#include "qelform.h"
#include "qelformmake.h"
#include "turns.h"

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

// Keeps a result from being optimised away.
volatile uintptr_t g_sink;

// The milliseconds of 16 passes over the 4,096 lookups of find (one pass
// is too short a time to take alone).
constexpr int kPasses = 16;
template <typename Find>
double Lookups(Find find) {
  const Form& f = TheForm();
  uintptr_t sum = 0;
  const turns::Stopwatch watch;
  for (int pass = 0; pass < kPasses; ++pass)
    for (int i : f.order) sum += reinterpret_cast<uintptr_t>(find(f, size_t(i)));
  const double ms = watch.Ms();
  g_sink = sum;
  return ms;
}

}  // namespace

int main() {
  TheForm();
  turns::PrintHeader("16 x 4,096 lookups in a form of 10,000 objects");
  turns::PrintRow("store by GID, vs a hash map",
                  turns::Race([] { return Lookups([](const Form& f, size_t i) { return QelformFindByGid(f.objects[i]->gid, nullptr); }); },
                              [] { return Lookups([](const Form& f, size_t i) { return f.byGid.find(f.objects[i]->gid)->second; }); },
                              20),
                  3);
  turns::PrintRow("store by RID, vs a hash map",
                  turns::Race([] { return Lookups([](const Form& f, size_t i) { return QelformFindByRid(uint32_t(i) + 1, f.form); }); },
                              [] { return Lookups([](const Form& f, size_t i) { return f.byRid.find(uint32_t(i) + 1)->second; }); },
                              20),
                  3);
  turns::PrintRow("store by window, vs a hash map",
                  turns::Race([] { return Lookups([](const Form& f, size_t i) { return QelformFromWindow(f.windows[i]); }); },
                              [] { return Lookups([](const Form& f, size_t i) { return f.byWindow.find(f.windows[i])->second; }); },
                              20),
                  3);
  return 0;
}
