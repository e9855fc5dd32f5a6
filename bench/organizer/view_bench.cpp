// An organizer view beside the platform's standard list box on the same
// work, in one run:
//
// - an open folder of 20,000 items in a tree window, and a LISTBOX holding
//   the same 20,000 lines, both the same size and font, the list's lines as
//   high as the view's (so that a page holds as many lines in both): one
//   page painted (the whole window made invalid and updated), then paged
//   through from the top to the bottom with Page Down, each page painted;
// - Find in a view over a folder of 50,000 items for a text only the last
//   item holds, beside a case-blind substring search over an array of the
//   same names.
//
// Each comparison is run in turns (5 unless given), the two sides taking
// turns going first. Prints per row the median milliseconds of each side
// with their range, and the median of the per-turn ratios view / list
// (lower is better) with their range. Scratch files go in a folder made
// with mkdtemp under TMPDIR.
// Usage: view_bench [items] [search items] [turns].
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "items.h"
#include "plat/clock.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "search.h"
#include "service.h"
#include "tree_control.h"
#include "views.h"

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point start, double count) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count;
}

QelWord Online(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  *result = 1;
  return msg == MSG_SESSION_IS_ONLINE ? 1 : 0;
}

// A folder of n items named "Item 000001" ..., built in memory.
org::Item* BigFolder(const char* name, int n) {
  org::Item* folder = org::NewItem(name, ORG_KIND_FOLDER, ORG_FLAG_FOLDER | ORG_FLAG_OPEN);
  org::AppendChild(org::CurrentRoot(), folder);
  char text[32];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(text, sizeof text, "Item %06d", i);
    org::AppendChild(folder, org::NewItem(text, 5, 0));
  }
  return folder;
}

void PaintAll(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
}

// Page Down to the end, each page painted; the pages turned.
int PageThrough(HWND hwnd) {
  // From the top.
  SendMessage(hwnd, LB_SETCURSEL, 0, 0);
  SendMessage(hwnd, org::TREE_SET_CURRENT, 0, 0);
  UpdateWindow(hwnd);
  int pages = 0;
  LRESULT last = -2;
  for (;;) {
    SendMessage(hwnd, WM_KEYDOWN, VK_NEXT, 0);
    UpdateWindow(hwnd);
    LRESULT now = SendMessage(hwnd, LB_GETCURSEL, 0, 0);
    if (now == last) break;
    last = now;
    ++pages;
  }
  return pages;
}

struct Figure {
  const char* what;
  std::vector<double> view, baseline;
  double target;
};

// Median and range of the values.
struct Spread {
  double median, low, high;
};
Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// Runs the two sides in the turn's order; their times.
template <typename A, typename B>
void Race(int turn, Figure& f, A view, B baseline) {
  if (turn % 2 == 0) {
    f.view.push_back(view());
    f.baseline.push_back(baseline());
  } else {
    f.baseline.push_back(baseline());
    f.view.push_back(view());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int searchItems = argc > 2 ? std::atoi(argv[2]) : 50000;
  const int turns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/qelviewbenchXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string folder = pattern;
  std::filesystem::create_directories(folder + "/WINDOWS");
  setenv("QEL_WINDIR", (folder + "/WINDOWS").c_str(), 1);
  const std::string win = "C:" + folder;
  DatabaseCreateMainStore(win.c_str());
  DatabaseInit(win.c_str());
  LoaderUseAppDirectory(win.c_str());
  static uint32_t timers = 0;
  InitTimerSystem(&timers);
  for (int16_t s : {SVC_SESSION, SVC_FORMS, SVC_DISPLAY, SVC_FILE, SVC_MAIN}) ToolRegister(TOOL_CLASS_MSG, s, Online, "bench", 1);
  SetLastname("Bench Name");
  if (ToolInit(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0) != 0) return 1;
  org::CheckScreenName();

  HWND frame = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 700, 500, nullptr, nullptr, nullptr, nullptr);
  const int width = 300, height = 480;
  uint64_t viewObject[8] = {};
  const QelWord object = reinterpret_cast<QelWord>(viewObject);
  org::View* view = org::MakeView(object);
  view->root = BigFolder("Big", items);
  HWND tree = org::CreateViewWindow(object, frame, nullptr, 0, 0, width, height);
  HWND list = CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                             350, 0, width, height, frame, nullptr, nullptr, nullptr);
  HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  SendMessage(tree, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SendMessage(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  char text[32];
  for (int i = 1; i <= items; ++i) {
    std::snprintf(text, sizeof text, "Item %06d", i);
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  SendMessage(list, LB_SETCURSEL, 0, 0);
  SendMessage(tree, org::TREE_SET_CURRENT, 0, 0);
  PaintAll(tree);
  PaintAll(list);
  // The view's line height (the first y of its second line), given to the
  // list's lines: a page of either holds as many lines.
  int lineHeight = 1;
  while (lineHeight < height && SendMessage(tree, org::TREE_LINE_AT, lineHeight, 0) < 1) ++lineHeight;
  SendMessage(list, LB_SETITEMHEIGHT, 0, lineHeight);
  PaintAll(list);

  Figure paint{"paint a page (ms)", {}, {}, 2};
  Figure page{"page down, painted (ms/page)", {}, {}, 2};
  Figure find{"find over the items (ms)", {}, {}, 3};
  constexpr int kPaints = 50;
  int viewPages = 0, listPages = 0;
  for (int turn = 0; turn < turns; ++turn) {
    Race(
        turn, paint,
        [&] {
          auto start = Clock::now();
          for (int i = 0; i < kPaints; ++i) PaintAll(tree);
          return Millis(start, kPaints);
        },
        [&] {
          auto start = Clock::now();
          for (int i = 0; i < kPaints; ++i) PaintAll(list);
          return Millis(start, kPaints);
        });
    Race(
        turn, page,
        [&] {
          auto start = Clock::now();
          viewPages = PageThrough(tree);
          return Millis(start, viewPages);
        },
        [&] {
          auto start = Clock::now();
          listPages = PageThrough(list);
          return Millis(start, listPages);
        });
  }

  // Find: only the last item holds the text.
  org::View* search = org::MakeView(object + 8);
  search->root = BigFolder("Search", searchItems);
  std::vector<std::string> names;
  for (org::Item* c = org::FirstChild(search->root); c != nullptr; c = c->next) names.push_back(c->name);
  org::Item* last = org::NthChild(search->root, static_cast<uint32_t>(searchItems - 1));
  org::SetName(last, "The needle item", false);
  names.back() = "The needle item";
  constexpr int kSearches = 10;
  double found = 0;
  size_t hits = 0;
  for (int turn = 0; turn < turns; ++turn) {
    Race(
        turn, find,
        [&] {
          auto start = Clock::now();
          for (int i = 0; i < kSearches; ++i) {
            search->selected = org::FirstChild(search->root);
            found += org::Find(search, "NEEDLE", false, false, false, true);
          }
          return Millis(start, kSearches);
        },
        [&] {
          auto start = Clock::now();
          for (int i = 0; i < kSearches; ++i) {
            for (const std::string& n : names) hits += strcasestr(n.c_str(), "NEEDLE") != nullptr;
          }
          return Millis(start, kSearches);
        });
  }

  std::printf("view_bench: %d lines %d pixels high (%d and %d pages), find over %d items (%g and %zu found), %d turns\n",
              items, lineHeight, viewPages, listPages, searchItems, found, hits, turns);
  std::printf("(ratio = view / list, lower is better; medians with their range over the turns)\n");
  std::printf("%-30s %-24s %-24s %-20s %s\n", "phase", "view median (range)", "list median (range)",
              "ratio median (range)", "target");
  for (const Figure* f : {&paint, &page, &find}) {
    std::vector<double> ratios;
    for (size_t i = 0; i < f->view.size(); ++i) ratios.push_back(f->view[i] / f->baseline[i]);
    const Spread v = SpreadOf(f->view), b = SpreadOf(f->baseline), r = SpreadOf(ratios);
    char vs[64], bs[64], rs[64];
    std::snprintf(vs, sizeof vs, "%.3f (%.3f-%.3f)", v.median, v.low, v.high);
    std::snprintf(bs, sizeof bs, "%.3f (%.3f-%.3f)", b.median, b.low, b.high);
    std::snprintf(rs, sizeof rs, "%.2f (%.2f-%.2f)", r.median, r.low, r.high);
    std::printf("%-30s %-24s %-24s %-20s %gx\n", f->what, vs, bs, rs, f->target);
  }
  DestroyWindow(frame);
  ToolEnd(0);
  DatabaseTerminate();
  std::filesystem::remove_all(folder);
  return 0;
}
