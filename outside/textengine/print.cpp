// Pagination and printing: the text laid out again at the printer's
// resolution into a page rectangle, cut into pages at line boundaries, and
// one page drawn into the printer's DC.
#include <algorithm>

#include "engine_internal.h"

namespace pg {

namespace {

// A packed resolution wins over the device: the horizontal value sits in the high 16 bits, the
// vertical in the low, so 0x02580258 gives 600 by 600.
Metrics MetricsOf(const PgPort& port, const Metrics& screen) {
  Metrics m = screen;
  if (port.resolution) {
    m.dpiX = static_cast<int>(port.resolution >> 16);
    m.dpiY = static_cast<int>(port.resolution & 0xFFFF);
  } else if (port.device) {
    m.dpiX = GetDeviceCaps(port.device, LOGPIXELSX);
    m.dpiY = GetDeviceCaps(port.device, LOGPIXELSY);
  }
  // Each axis falls back to the screen's value on its own when it is outside 1 to 10000.
  if (m.dpiX <= 0 || m.dpiX > 10000) m.dpiX = screen.dpiX;
  if (m.dpiY <= 0 || m.dpiY > 10000) m.dpiY = screen.dpiY;
  return m;
}

// Page starts for the printing resolution and rect (kept until the text changes).
void Paginate(Doc& d, const Metrics& m, const PgRect& rect) {
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  const uint32_t res = static_cast<uint32_t>(m.dpiX) << 16 | static_cast<uint32_t>(m.dpiY);
  // Only the rect's size counts, so moving it keeps the pages.
  if (d.pagesVersion == d.version && d.pagesResolution == res && d.pagesWidth == width &&
      d.pagesHeight == height)
    return;
  // The first page starts at 0 even for empty text, so pageStarts is never empty once this has
  // run.
  d.pageStarts.assign(1, 0);
  int32_t y = 0;
  std::vector<Line> lines;
  for (size_t i = 0; i < d.paras.size(); i++) {
    int32_t h = 0;
    LayoutPara(d, d.paras[i], static_cast<int32_t>(i), m, width, &lines, &h);
    for (const Line& l : lines) {
      // A line that does not fit begins the next page (a page holds at least one line).
      if (y > 0 && y + l.height > height) {
        // With a height of 100 and lines of 40, the third line (80 + 40) starts page 2.
        d.pageStarts.push_back(d.starts[i] + l.start);
        y = 0;
      }
      y += l.height;
    }
  }
  d.pagesVersion = d.version;
  d.pagesResolution = res;
  d.pagesWidth = width;
  d.pagesHeight = height;
}

PgPort PrintingPort(const Doc& d) {
  if (d.printing) return d.printPort;
  return PgPort{};
}

}  // namespace

// Pages count from 1; a lower number means the first page, and one past the last gives the text's
// length.
int32_t FindPage(Doc& d, int32_t page, const PgRect& rect) {
  Paginate(d, MetricsOf(PrintingPort(d), d.screen), rect);
  if (page < 1) page = 1;
  if (static_cast<size_t>(page) > d.pageStarts.size()) return d.length;
  return d.pageStarts[static_cast<size_t>(page) - 1];
}

// Draws the lines from position to the end of its page; answers 1 while another page follows, else
// 0.
int PrintPage(Doc& d, const PgPort& port, int32_t position, const PgRect& rect) {
  const Metrics m = MetricsOf(port, d.screen);
  Paginate(d, m, rect);
  // The last start at or before position is its page: with starts 0, 500 and 900, position 500
  // gives index 1 and pageEnd 900.
  auto it = std::upper_bound(d.pageStarts.begin(), d.pageStarts.end(), position);
  const size_t pageIndex = it == d.pageStarts.begin() ? 0 : static_cast<size_t>(it - d.pageStarts.begin()) - 1;
  const int32_t pageEnd = pageIndex + 1 < d.pageStarts.size() ? d.pageStarts[pageIndex + 1] : d.length;
  // Empty text passes this test and still gets its one page and footer.
  if (position >= d.length && d.length > 0) return 0;
  const int32_t width = rect.right - rect.left;
  int32_t y = rect.top;
  std::vector<Line> lines;
  HDC dc = port.device;
  for (int32_t i = ParaOf(d, position); i < static_cast<int32_t>(d.paras.size()); i++) {
    const Para& p = d.paras[static_cast<size_t>(i)];
    const int32_t start = d.starts[static_cast<size_t>(i)];
    // In empty text start and pageEnd are both 0; the second test lets that paragraph through.
    if (start >= pageEnd && start > position) break;
    int32_t h = 0;
    // The metrics and width must match those given to Paginate, or lines would break at other
    // offsets than the page starts.
    LayoutPara(d, p, i, m, width, &lines, &h);
    bool done = false;
    for (const Line& l : lines) {
      const int32_t at = start + l.start;
      if (at < position) continue;
      if (at >= pageEnd && pageIndex + 1 < d.pageStarts.size()) {
        done = true;
        break;
      }
      if (dc) DrawLine(d, p, l, m, dc, rect.left, y, -1, -1);
      y += l.height;
    }
    if (done) break;
  }
  if (d.window && IsWindow(d.window) && dc) {
    PgPageRequest req{};
    req.dc = dc;
    req.page = RECT{rect.left, rect.top, rect.right, rect.bottom};
    req.pageNumber = static_cast<int32_t>(pageIndex) + 1;
    // SendMessage returns only after the window has handled the message, so req can live on the
    // stack.
    SendMessage(d.window, PG_CB_PAGE_FOOTER, 0, reinterpret_cast<LPARAM>(&req));
  }
  return pageIndex + 1 < d.pageStarts.size() ? 1 : 0;
}

}  // namespace pg
