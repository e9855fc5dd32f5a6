// Drawing: the visible lines into a DC (the window's, the port's or a
// printer's), embedded items through the window's callback, the selection,
// and repainting after a change in a draw mode.
#include <algorithm>
#include <cstring>

#include "engine_internal.h"

namespace pg {

namespace {

// Paints a document's text line by line and asks its window to repaint after changes. DrawVisible
// brings the layout up to date, finds the first paragraph and line in view, and passes each
// visible line to DrawLine with the selection as paragraph offsets. DrawLine walks the line's
// style runs, drawing text itself and sending embedded items through DrawEmbed. Text, items and
// selection are all placed by the same advances from LineAdvances, so they line up. Repaint draws
// nothing itself; it only invalidates the window.
bool IsWhite(const PgColor& c) {
  return (c.red >> 8) == 0xFF && (c.green >> 8) == 0xFF && (c.blue >> 8) == 0xFF;
}

COLORREF ToOs(const PgColor& c) {
  return RGB(c.red >> 8, c.green >> 8, c.blue >> 8);
}

// SendMessage returns only after the window has handled the request, so req can live on the stack.
// An answer of 0 ends the work here; a missing window or any other answer leads to the frame.
void DrawEmbed(const Doc& d, HDC dc, const PgStyle& s, int x, int top, int w, int h) {
  auto it = d.embeds.find(s.embed);
  PgEmbedDrawRequest req{};
  req.verb = 1;
  // The request holds 16-bit sizes, so larger boxes are cut to 32767 instead of wrapping negative.
  req.width = static_cast<int16_t>(std::clamp(w, 0, 32767));
  req.height = static_cast<int16_t>(std::clamp(h, 0, 32767));
  req.itemRef = it == d.embeds.end() ? 0 : it->second.desc.itemRef;
  req.embed = s.embed;
  req.where = PgPoint{top, x};
  req.dc = dc;
  if (d.window && IsWindow(d.window) &&
      SendMessage(d.window, PG_CB_DRAW_EMBED, 0, reinterpret_cast<LPARAM>(&req)) == 0)
    return;
  // Nobody drew it: a plain frame keeps its place visible.
  RECT r{x, top, x + w, top + h};
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
}

}  // namespace

void DrawLine(const Doc& d, const Para& p, const Line& l, const Metrics& m, HDC dc, int x0,
              int y0, int32_t selFrom, int32_t selTo) {
  std::vector<int> adv;
  LineAdvances(d, p, l, m, &adv);
  int x = x0 + l.x;
  int32_t i = 0;
  int32_t runStart = l.runStart;
  size_t runIndex = static_cast<size_t>(l.runIndex);
  SetBkMode(dc, TRANSPARENT);
  while (i < l.len) {
    const int32_t o = l.start + i;
    while (runIndex + 1 < p.runs.size() && o >= runStart + p.runs[runIndex].len) {
      runStart += p.runs[runIndex].len;
      runIndex++;
    }
    const int32_t style = p.runs[runIndex].style;
    const PgStyle& s = d.styles[static_cast<size_t>(style)];
    // The run's end becomes an offset in the line: with the line at 10, a run at 5 of length 12
    // ends at 5 + 12 - 10 = 7.
    int32_t end = std::min(l.len, runStart + p.runs[runIndex].len - l.start);
    if (p.text[static_cast<size_t>(l.start + end - 1)] == kCR) end--;
    // Only the CR was left in this piece. Moving on by at least one keeps the loop from standing
    // still.
    if (end <= i) {
      i = std::max(i + 1, end);
      continue;
    }
    int w = 0;
    for (int32_t k = i; k < end; k++) w += adv[static_cast<size_t>(k)];
    if (s.embed) {
      int ex = x;
      for (int32_t k = i; k < end; k++) {
        const int ew = adv[static_cast<size_t>(k)];
        auto it = d.embeds.find(s.embed);
        // Item heights count in 96ths of an inch: 48 at 600 dpi gives 300 pixels. The item's
        // bottom rests on the baseline.
        const int eh = it == d.embeds.end() ? 0 : static_cast<int>(int64_t(it->second.desc.height) * m.dpiY / 96);
        DrawEmbed(d, dc, s, ex, y0 + l.ascent - eh, ew, eh);
        ex += ew;
      }
    } else {
      const FontInfo* f = FontFor(s, m);
      if (!IsWhite(s.bgColor)) {
        RECT r{x, y0, x + w, y0 + l.height};
        HBRUSH b = CreateSolidBrush(ToOs(s.bgColor));
        FillRect(dc, &r, b);
        DeleteObject(b);
      }
      HGDIOBJ old = SelectObject(dc, f->font);
      SetTextColor(dc, ToOs(s.fgColor));
      // y grows downwards, so a superscript shifts by a negative amount. With both flags set, the
      // subscript wins.
      int shift = 0;
      if (s.styles[PG_STYLE_SUPERSCRIPT]) shift = -BaselineShift(s, m);
      if (s.styles[PG_STYLE_SUBSCRIPT]) shift = BaselineShift(s, m);
      // Tabs, line feeds and other control bytes are laid out, not drawn:
      // they go to the device as blanks, each keeping its advance.
      std::string shown(p.text, static_cast<size_t>(l.start + i), static_cast<size_t>(end - i));
      for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
      // Subtracting the font's own ascent puts mixed sizes on one baseline: with a line ascent of
      // 20 and a font ascent of 12, the text starts 8 pixels down.
      ExtTextOut(dc, x, y0 + l.ascent - f->ascent + shift, 0, nullptr, shown.data(),
                 static_cast<UINT>(shown.size()), adv.data() + i);
      SelectObject(dc, old);
    }
    x += w;
    i = end;
  }
  // The selected part of the line is shown inverted.
  const int32_t a = std::max(selFrom, l.start);
  // Clipping to the line lets callers pass offsets outside it; -1 for both ends selects nothing.
  const int32_t b = std::min(selTo, l.start + l.len);
  if (a < b) {
    int sx = x0 + l.x;
    for (int32_t k = 0; k < a - l.start; k++) sx += adv[static_cast<size_t>(k)];
    int ex = sx;
    for (int32_t k = a - l.start; k < b - l.start; k++) ex += adv[static_cast<size_t>(k)];
    // Without width there would be nothing to invert; at 96 dpi the mark is 96 / 24 = 4 pixels
    // wide.
    if (ex == sx) ex = sx + std::max(2, m.dpiX / 24);  // a selected paragraph break
    RECT r{sx, y0, ex, y0 + l.height};
    InvertRect(dc, &r);
  }
}

void DrawVisible(Doc& d, HDC dc) {
  EnsureLayout(d);
  const int32_t visTop = d.scrollV + (d.vis.top - d.page.top);
  const int32_t visBottom = visTop + (d.vis.bottom - d.vis.top);
  const bool showSel = (d.display & PG_DISPLAY_SELECTION) && SelBegin(d) < SelEnd(d);
  // Steps back from the first paragraph below visTop: with tops 0, 40, 90 and visTop 50, drawing
  // starts at index 1.
  auto it = std::upper_bound(d.tops.begin(), d.tops.end(), visTop);
  size_t i = it == d.tops.begin() ? 0 : static_cast<size_t>(it - d.tops.begin()) - 1;
  const int x0 = d.page.left - d.scrollH;
  for (; i < d.paras.size() && d.tops[i] < visBottom; i++) {
    const Para& p = d.paras[i];
    int32_t selFrom = -1, selTo = -1;
    if (showSel) {
      selFrom = SelBegin(d) - d.starts[i];
      selTo = SelEnd(d) - d.starts[i];
    }
    // From the last line that begins at or above the visible top.
    auto line = std::upper_bound(p.lines.begin(), p.lines.end(), visTop - d.tops[i],
                                 [](int32_t v, const Line& l) { return v < l.top; });
    if (line != p.lines.begin()) --line;
    for (; line != p.lines.end(); ++line) {
      const Line& l = *line;
      const int32_t y = d.tops[i] + l.top;
      if (y + l.height <= visTop) continue;
      if (y >= visBottom) break;
      DrawLine(d, p, l, d.screen, dc, x0, d.page.top + y - d.scrollV, selFrom, selTo);
    }
  }
}

void Repaint(Doc& d, int drawMode) {
  if (drawMode == PG_DRAW_NONE || !d.window || !IsWindow(d.window)) return;
  // FALSE leaves the background unerased by this call.
  InvalidateRect(d.window, nullptr, FALSE);
  if (drawMode == PG_DRAW_NOW) UpdateWindow(d.window);
}

void RepaintRange(Doc& d, int32_t, int32_t, int drawMode) { Repaint(d, drawMode); }

void SendCaretMoved(Doc& d) {
  if (d.window && IsWindow(d.window)) SendMessage(d.window, PG_CB_CARET, 0, 0);
}

}  // namespace pg
