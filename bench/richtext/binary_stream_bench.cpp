// Timing program for a binary section that never opens a part: after
// "<BINARY>" a host sends text with no "<DATA " tag (or a "<DATA " whose
// '>' never comes, or part bytes whose pieces all end near a '<'), in 4 KB
// pieces. What the view keeps pending must stay within a fixed bound and
// the time must grow with the bytes, not with their square.
//
// usage: bench_richtext_binary [megabytes]   (default 100)
//
// For each kind of stream it prints the time per megabyte at a quarter, a
// half and all of the size (medians of three turns, the sizes taking turns
// in a rotating order), the growth (time per megabyte of the whole divided
// by that of the quarter, per turn: 1.0 is linear, lower is better) with
// its range, the largest pending text seen, and the process's peak
// resident memory.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/ratio_timer.h"
#include "markup_reader.h"
#include "rich_tool.h"
#include "rich_view.h"
#include "textengine.h"
#include "windows.h"

namespace {

constexpr size_t kPiece = 4096;

struct Kind {
  const char* name;
  const char* opening;  // after "<BINARY>"
  char last;            // the last byte of every piece
};

const Kind kKinds[] = {
    {"text with no part", "", 'x'},
    {"a tag that never closes", "<DATA ID=\"1\" ", 'x'},
    {"part bytes ending near '<'", "<DATA ID=\"zz\">", '<'},
};

struct Run {
  double seconds = 0;
  uint32_t mostPending = 0;
};

Run Stream(const Kind& kind, size_t bytes) {
  HWND hwnd = CreateWindow("paige", "", WS_POPUP | ES_MULTILINE | WS_VSCROLL, 0, 0, 600, 400, nullptr, nullptr,
                           nullptr, nullptr);
  RichView* view = RichNewView(0);
  view->window = hwnd;
  RichAttachView(hwnd, view);
  RichTool().currentView = view;
  const std::string head = std::string("<HTML>text</HTML><BINARY>") + kind.opening;
  AppendMarkup(view, hwnd, head.data(), static_cast<uint32_t>(head.size()), 0, 1);
  std::string piece(kPiece, 'q');
  piece.back() = kind.last;
  Run run;
  const double start = ratiobench::NowMs() / 1000;
  for (size_t sent = 0; sent < bytes; sent += kPiece) {
    AppendMarkup(view, hwnd, piece.data(), static_cast<uint32_t>(piece.size()), 0, 1);
    run.mostPending = std::max(run.mostPending, view->pendingMarkupLength);
  }
  run.seconds = ratiobench::NowMs() / 1000 - start;
  RichFreeView(view);
  DestroyWindow(hwnd);
  return run;
}

long PeakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  InitPaigeLibs(nullptr, "Arial", nullptr);
  std::printf("binary section without parts, %zu MB in %zu-byte pieces\n", megabytes, kPiece);
  std::printf("%-28s %12s %12s %12s %8s %-11s %14s\n", "stream", "s/MB at 1/4", "s/MB at 1/2", "s/MB whole", "growth",
              "range", "most pending");
  for (const Kind& k : kKinds) {
    const size_t sizes[] = {megabytes << 18, megabytes << 19, megabytes << 20};
    std::vector<double> perMb[3];
    uint32_t most = 0;
    for (int r = 0; r < 3; r++)
      for (int j = 0; j < 3; j++) {
        const int i = (r + j) % 3;  // which size goes first rotates from turn to turn
        const Run run = Stream(k, sizes[i]);
        perMb[i].push_back(run.seconds / (static_cast<double>(sizes[i]) / (1 << 20)));
        most = std::max(most, run.mostPending);
      }
    const ratiobench::Ratio growth = ratiobench::FromTurns(perMb[2], perMb[0]);
    char range[32];
    std::snprintf(range, sizeof(range), "%.2f-%.2f", growth.low, growth.high);
    std::printf("%-28s %12.5f %12.5f %12.5f %8.2f %-11s %14u\n", k.name, ratiobench::Median(perMb[0]),
                ratiobench::Median(perMb[1]), ratiobench::Median(perMb[2]), growth.ratio, range, most);
  }
  std::printf("peak resident memory: %ld KB\n", PeakKilobytes());
  return 0;
}
