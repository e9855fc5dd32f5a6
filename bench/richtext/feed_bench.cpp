// Timing program for markup that reaches a view a piece at a time: one long
// paragraph of mail-like markup (words with bold, italic and coloured runs,
// no line break) fed byte by byte and in 64-byte pieces, against the same
// markup fed in one piece, at several sizes.
//
// usage: bench_richtext_feed [kilobytes ...]   (default 16 64 256)
//
// Two kinds of feed: markup inside <HTML> (drawing suspended while it
// streams, as a page from the host), and the same markup without it (the
// view follows every piece: scroll range and caret). Each row's two sides
// take turns; it prints the median times, the median ratio (pieces / one
// piece, lower is better) with its range, and the microseconds per
// kilobyte of the pieces: a feed that grows with the size of the paragraph
// shows as a ratio and a time per kilobyte that climb with the size.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../common/ratio_timer.h"
#include "markup_reader.h"
#include "rich_tool.h"
#include "rich_view.h"
#include "textengine.h"
#include "windows.h"

namespace {

constexpr int kWidth = 600;

// One paragraph of about `bytes` of markup.
std::string LongParagraph(size_t bytes, bool html) {
  static const char* const kWords[] = {"the", "meeting", "is", "moved", "to", "Tuesday,", "please",
                                       "bring", "your", "notes", "and", "the", "report.", "Thanks",
                                       "for", "all", "of", "your", "help", "with", "this"};
  std::mt19937 rng(7);
  std::string m = html ? "<HTML>" : "";
  while (m.size() < bytes) {
    const int r = static_cast<int>(rng() % 40);
    const char* w = kWords[rng() % (sizeof kWords / sizeof *kWords)];
    if (r == 0) m += std::string("<B>") + w + "</B> ";
    else if (r == 1) m += std::string("<I>") + w + "</I> ";
    else if (r == 2) m += std::string("<FONT COLOR=\"#0000ff\">") + w + "</FONT> ";
    else m += std::string(w) + " ";
  }
  if (html) m += "</HTML>";
  return m;
}

// Reads the markup into a new view in pieces of `piece` bytes and lays it
// out; answers the characters the view holds.
int32_t Feed(const std::string& markup, size_t piece) {
  HWND hwnd = CreateWindow("paige", "", WS_POPUP | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, 0, kWidth + 16, 400,
                           nullptr, nullptr, nullptr, nullptr);
  RichView* view = RichNewView(0);
  view->window = hwnd;
  view->multiLine = 1;
  view->readOnly = 1;
  view->textLimit = 64000;  // read-only: 1,000,000 characters
  RichAttachView(hwnd, view);
  RichTool().currentView = view;
  for (size_t at = 0; at < markup.size(); at += piece)
    AppendMarkup(view, hwnd, markup.data() + at, static_cast<uint32_t>(std::min(piece, markup.size() - at)), 0, 1);
  FlushPendingMarkup(view);
  const PgRef ref = static_cast<PgRef>(SendMessage(hwnd, PGM_GET_REF, 0, 0));
  PgLayoutStats stats;
  pgGetLayoutStats(ref, &stats);  // laid out
  const int32_t length = pgTextSize(ref);
  RichFreeView(view);
  DestroyWindow(hwnd);
  return length;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back(static_cast<size_t>(std::atof(argv[i]) * 1024));
  if (sizes.empty()) sizes = {16 * 1024, 64 * 1024, 256 * 1024};
  InitPaigeLibs(nullptr, "Arial", nullptr);
  ratiobench::PrintHeader("one piece");
  for (const bool html : {true, false}) {
    for (const size_t bytes : sizes) {
      const std::string markup = LongParagraph(bytes, html);
      const int32_t whole = Feed(markup, markup.size());
      for (const size_t piece : {size_t{1}, size_t{64}}) {
        char name[96];
        std::snprintf(name, sizeof name, "%s, %zu KB: %zu-byte pieces / one", html ? "<HTML>" : "drawing",
                      bytes / 1024, piece);
        if (!ratiobench::Wanted(name)) continue;
        int32_t pieces = 0;
        const ratiobench::Ratio r =
            ratiobench::Interleaved([&] { pieces = Feed(markup, piece); }, [&] { Feed(markup, markup.size()); });
        char note[96];
        std::snprintf(note, sizeof note, "(%.1f us a KB in pieces)", r.oursMs * 1e3 / (double(bytes) / 1024));
        ratiobench::PrintRow(name, r, note);
        if (pieces != whole) std::printf("  the pieces gave %d characters, one piece %d\n", pieces, whole);
      }
    }
  }
  return 0;
}
