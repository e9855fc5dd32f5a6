// An organizer view beside the platform's standard list box on the same
// work, in one run:
//
// - an open folder of 20,000 items in a tree window, and a LISTBOX holding
//   the same 20,000 lines, both the same size and font: one page painted
//   (the whole window made invalid and updated), then paged through from
//   the top to the bottom with Page Down, each page painted;
// - Find in a view over a folder of 50,000 items for a text only the last
//   item holds, beside a case-blind substring search over an array of the
//   same names.
//
// Prints milliseconds per page (or per search) and the ratio view / list.
// Usage: view_bench [items] [search items].
#include <stdlib.h>
#include <strings.h>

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
  double view, baseline;
  double target;
};

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int searchItems = argc > 2 ? std::atoi(argv[2]) : 50000;
  char pattern[] = "/tmp/qelviewbenchXXXXXX";
  const std::string folder = mkdtemp(pattern);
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

  std::vector<Figure> figures;
  constexpr int kPaints = 50;
  auto start = Clock::now();
  for (int i = 0; i < kPaints; ++i) PaintAll(tree);
  double viewPaint = Millis(start, kPaints);
  start = Clock::now();
  for (int i = 0; i < kPaints; ++i) PaintAll(list);
  figures.push_back({"paint a page (ms)", viewPaint, Millis(start, kPaints), 2});

  start = Clock::now();
  int viewPages = PageThrough(tree);
  double viewPage = Millis(start, viewPages);
  start = Clock::now();
  int listPages = PageThrough(list);
  figures.push_back({"page down, painted (ms/page)", viewPage, Millis(start, listPages), 2});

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
  start = Clock::now();
  for (int i = 0; i < kSearches; ++i) {
    search->selected = org::FirstChild(search->root);
    found += org::Find(search, "NEEDLE", false, false, false, true);
  }
  double viewFind = Millis(start, kSearches);
  size_t hits = 0;
  start = Clock::now();
  for (int i = 0; i < kSearches; ++i) {
    for (const std::string& n : names) hits += strcasestr(n.c_str(), "NEEDLE") != nullptr;
  }
  figures.push_back({"find over the items (ms)", viewFind, Millis(start, kSearches), 3});

  std::printf("view_bench: %d lines (%d and %d pages), find over %d items (%g and %zu found)\n", items, viewPages,
              listPages, searchItems, found, hits);
  std::printf("%-32s %12s %12s %8s %8s\n", "phase", "view", "baseline", "ratio", "target");
  for (const Figure& f : figures) {
    std::printf("%-32s %12.3f %12.3f %8.2f %7gx\n", f.what, f.view, f.baseline, f.view / f.baseline, f.target);
  }
  DestroyWindow(frame);
  ToolEnd(0);
  DatabaseTerminate();
  std::filesystem::remove_all(folder);
  return 0;
}
