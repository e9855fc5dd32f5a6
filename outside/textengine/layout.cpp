// Layout: fonts measured through the platform's drawing (FreeType under
// it), paragraphs broken into lines at the page's width, and the mapping
// between positions and points. Only paragraphs marked dirty are laid out
// again; the others keep their lines and only move down or up. A paragraph
// that changed in part (text typed, streamed or deleted, a style set over a
// range) is laid out again from its first line that the change can move, so
// text arriving a piece at a time at the end of a long paragraph costs the
// length of its last lines, not of the paragraph.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>

#include "engine_internal.h"

namespace pg {

namespace {

struct FontKey {
  std::string face;
  int em;
  bool bold, italic, underline, strike;
  uint8_t charset;
  bool operator<(const FontKey& o) const {
    return std::tie(face, em, bold, italic, underline, strike, charset) <
           std::tie(o.face, o.em, o.bold, o.italic, o.underline, o.strike, o.charset);
  }
};

// Every font measured, by what it looks like. The cache lives as long as the
// library and frees its fonts with it: a cache on the heap outlived an
// unloaded library as a leak. A font asked for after it is gone (at process
// exit) is measured again and not kept.
bool g_fontsGone = false;
struct FontTable {
  std::map<FontKey, FontInfo*> fonts;
  ~FontTable() {
    g_fontsGone = true;
    for (auto& [key, font] : fonts) {
      if (font->font) DeleteObject(font->font);
      delete font;
    }
  }
};
FontTable g_fontTable;
std::map<FontKey, FontInfo*>* FontCache() { return g_fontsGone ? nullptr : &g_fontTable.fonts; }

HDC MeasureDC() {
  static HDC dc = CreateCompatibleDC(nullptr);
  return dc;
}

// Pixel height of a style's characters.
int EmOf(const PgStyle& s, const Metrics& m) {
  const int64_t points = s.point > 0 ? s.point : (10 << 16);
  int em = static_cast<int>((points * m.dpiY + 36 * 65536) / (72 * 65536));
  return std::clamp(em, 1, 1000);
}

bool Shifted(const PgStyle& s) {
  return s.styles[PG_STYLE_SUBSCRIPT] || s.styles[PG_STYLE_SUPERSCRIPT];
}


int ScaleX(int32_t v, const Metrics& m) { return static_cast<int>(int64_t(v) * m.dpiX / 96); }
int ScaleY(int32_t v, const Metrics& m) { return static_cast<int>(int64_t(v) * m.dpiY / 96); }

// Walks the style runs of one paragraph forward.
struct RunCursor {
  const Para* p;
  size_t index = 0;
  int32_t start = 0;  // offset of runs[index]
  int32_t StyleAt(int32_t offset) {
    if (offset < start) {
      index = 0;
      start = 0;
    }
    while (index + 1 < p->runs.size() && offset >= start + p->runs[index].len) {
      start += p->runs[index].len;
      index++;
    }
    return p->runs.empty() ? -1 : p->runs[index].style;
  }
};

const FontInfo* StyleFont(const Doc& d, int32_t style, const Metrics& m) {
  if (m.dpiX == d.screen.dpiX && m.dpiY == d.screen.dpiY &&
      static_cast<size_t>(style) < d.fontOfStyle.size() && d.fontOfStyle[static_cast<size_t>(style)])
    return d.fontOfStyle[static_cast<size_t>(style)];
  const FontInfo* f = FontFor(d.styles[static_cast<size_t>(style)], m);
  if (m.dpiX == d.screen.dpiX && m.dpiY == d.screen.dpiY) {
    auto& cache = const_cast<Doc&>(d).fontOfStyle;
    if (cache.size() <= static_cast<size_t>(style)) cache.resize(d.styles.size());
    cache[static_cast<size_t>(style)] = f;
  }
  return f;
}

// An empty paragraph is as high as the paragraph break before it.
int32_t EmptyParaStyle(const Doc& d, int32_t paraIndex) {
  if (paraIndex > 0) {
    const Para& prev = d.paras[static_cast<size_t>(paraIndex) - 1];
    if (!prev.runs.empty()) return prev.runs.back().style;
  }
  return d.defaultStyle;
}

void AddLineMetrics(const Doc& d, int32_t style, const Metrics& m, int* ascent, int* descent) {
  const PgStyle& s = d.styles[static_cast<size_t>(style)];
  if (s.embed) {
    auto it = d.embeds.find(s.embed);
    if (it != d.embeds.end()) *ascent = std::max(*ascent, ScaleY(it->second.desc.height, m));
    return;
  }
  const FontInfo* f = StyleFont(d, style, m);
  const int shift = BaselineShift(s, m);
  int a = f->ascent, de = f->descent;
  if (s.styles[PG_STYLE_SUPERSCRIPT])
    a += shift;
  else if (s.styles[PG_STYLE_SUBSCRIPT])
    de += shift;
  *ascent = std::max(*ascent, a);
  *descent = std::max(*descent, de);
}

}  // namespace

int BaselineShift(const PgStyle& s, const Metrics& m) {
  return Shifted(s) ? EmOf(s, m) / 3 : 0;
}

const FontInfo* FontFor(const PgStyle& s, const Metrics& m) {
  FontKey k;
  k.face.assign(s.face, strnlen(s.face, sizeof s.face));
  if (k.face.empty()) k.face = "Arial";
  for (char& c : k.face) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  k.em = EmOf(s, m);
  if (Shifted(s)) k.em = std::max(1, k.em * 2 / 3);
  k.bold = s.styles[PG_STYLE_BOLD] != 0;
  k.italic = s.styles[PG_STYLE_ITALIC] != 0;
  k.underline = s.styles[PG_STYLE_UNDERLINE] != 0;
  k.strike = s.styles[PG_STYLE_STRIKEOUT] != 0;
  k.charset = s.charset;
  auto* cache = FontCache();
  if (cache) {
    auto it = cache->find(k);
    if (it != cache->end()) return it->second;
  }
  FontInfo* f = new FontInfo;
  f->lf.lfHeight = -k.em;
  f->lf.lfWeight = k.bold ? FW_BOLD : FW_NORMAL;
  f->lf.lfItalic = k.italic;
  f->lf.lfUnderline = k.underline;
  f->lf.lfStrikeOut = k.strike;
  f->lf.lfCharSet = k.charset;
  size_t n = strnlen(s.face, sizeof s.face);
  if (n == 0) {
    std::memcpy(f->lf.lfFaceName, "Arial", 6);
  } else {
    n = std::min(n, sizeof f->lf.lfFaceName - 1);
    std::memcpy(f->lf.lfFaceName, s.face, n);
  }
  // Measured once per font through the platform: advances of the 256 bytes
  // and the ascent and descent.
  HFONT font = CreateFontIndirect(&f->lf);
  HDC dc = MeasureDC();
  HGDIOBJ old = SelectObject(dc, font);
  if (!GetCharWidth32(dc, 0, 255, f->widths))
    for (int& w : f->widths) w = k.em / 2;
  TEXTMETRIC tm{};
  if (GetTextMetrics(dc, &tm)) {
    f->ascent = tm.tmAscent;
    f->descent = tm.tmDescent;
  } else {
    f->ascent = k.em;
    f->descent = k.em / 4;
  }
  SelectObject(dc, old);
  f->font = font;
  if (cache) cache->emplace(std::move(k), f);
  return f;
}

int32_t PageWidth(const Doc& d) { return d.page.right - d.page.left; }

int32_t CharAdvance(const Doc& d, const Para& p, int32_t offset, int32_t style, int32_t x,
                    const Metrics& m, const FontInfo* f) {
  const unsigned char c = static_cast<unsigned char>(p.text[static_cast<size_t>(offset)]);
  if (c == static_cast<unsigned char>(kCR) || c == static_cast<unsigned char>(kLF)) return 0;
  if (c == '\t') {
    const int stop = std::max(1, m.dpiX / 2);
    return stop - (x % stop);
  }
  const PgStyle& s = d.styles[static_cast<size_t>(style)];
  if (s.embed) {
    auto it = d.embeds.find(s.embed);
    return it == d.embeds.end() ? 0 : ScaleX(it->second.desc.width, m);
  }
  return f->widths[c];
}

namespace {

// A line feed that follows the paragraph's carriage return (a CR LF pair,
// the CR ending the paragraph before) belongs to that break: it takes no
// room and makes no line of its own.
bool PairedWithBreak(int32_t paraIndex, int32_t offset) { return offset == 0 && paraIndex > 0; }

// What every line of one paragraph is laid out with.
struct ParaFrame {
  const Doc* d;
  const Para* p;
  int32_t paraIndex;
  const Metrics* m;
  int32_t pageWidth;
  bool wrap;
  int indentLeft, indentRight, indentFirst;
};

ParaFrame FrameOf(const Doc& d, const Para& p, int32_t paraIndex, const Metrics& m, int32_t pageWidth) {
  return ParaFrame{&d, &p, paraIndex, &m, pageWidth, d.wrap && pageWidth > 0,
                   ScaleX(p.par.indentLeft, m), ScaleX(p.par.indentRight, m), ScaleX(p.par.indentFirst, m)};
}

// The line that begins at lineStart, `top` pixels below the paragraph's top;
// cur is the style run there. Which line it is and how it looks depend only
// on the text and styles from lineStart up to the line's stop.
Line MakeLine(const ParaFrame& f, RunCursor cur, int32_t lineStart, int32_t top) {
  const Doc& d = *f.d;
  const Para& p = *f.p;
  const Metrics& m = *f.m;
  const int32_t n = static_cast<int32_t>(p.text.size());
  const bool firstLine = lineStart == 0;
  const int left = std::max(0, f.indentLeft + (firstLine ? f.indentFirst : 0));
  const int avail = f.pageWidth - left - f.indentRight;
  cur.StyleAt(std::min(lineStart, std::max(0, n - 1)));
  Line l{};
  l.runIndex = static_cast<int32_t>(cur.index);
  l.runStart = cur.start;
  // Find where the line ends.
  RunCursor scan = cur;
  int32_t x = 0;
  int32_t lastBreak = -1;
  int32_t end = n;
  l.stop = n;
  for (int32_t i = lineStart; i < n; i++) {
    const char c = p.text[static_cast<size_t>(i)];
    if (c == kCR || (c == kLF && !PairedWithBreak(f.paraIndex, i))) {
      end = i + 1;
      l.stop = i;
      break;
    }
    const int32_t style = scan.StyleAt(i);
    const int32_t w = CharAdvance(d, p, i, style, x, m, StyleFont(d, style, m));
    if (f.wrap && i > lineStart && x + w > avail && c != ' ') {
      end = lastBreak >= lineStart ? lastBreak + 1 : i;
      l.stop = i;
      break;
    }
    x += w;
    if (c == ' ' || c == '\t') lastBreak = i;
  }
  // Measure the line.
  l.start = lineStart;
  l.len = end - lineStart;
  int ascent = 0, descent = 0;
  int32_t width = 0, widthNoBlanks = 0, spaces = 0, spacesInText = 0;
  RunCursor mc = cur;
  int32_t lastStyle = -1;
  for (int32_t i = lineStart; i < end; i++) {
    const int32_t style = mc.StyleAt(i);
    if (style != lastStyle) {
      AddLineMetrics(d, style, m, &ascent, &descent);
      lastStyle = style;
    }
    const char c = p.text[static_cast<size_t>(i)];
    width += CharAdvance(d, p, i, style, width, m, StyleFont(d, style, m));
    if (c == ' ') spaces++;
    if (c != ' ' && c != kCR && c != kLF) {
      widthNoBlanks = width;
      spacesInText = spaces;
    }
  }
  if (lastStyle < 0) {
    const int32_t style = n > 0 ? cur.StyleAt(std::min(lineStart, n - 1)) : EmptyParaStyle(d, f.paraIndex);
    AddLineMetrics(d, style >= 0 ? style : d.defaultStyle, m, &ascent, &descent);
  }
  l.ascent = ascent;
  l.height = std::max(1, ascent + descent);
  l.top = top;
  l.width = widthNoBlanks;
  l.spaces = spacesInText;
  const bool lastOfPara = end >= n;
  int32_t slack = avail - widthNoBlanks;
  l.x = left;
  switch (p.par.justification) {
    case PG_JUSTIFY_CENTER:
      if (slack > 0) l.x += slack / 2;
      break;
    case PG_JUSTIFY_RIGHT:
      if (slack > 0) l.x += slack;
      break;
    case PG_JUSTIFY_FULL:
      if (f.wrap && !lastOfPara && slack > 0 && spacesInText > 0) l.extra = slack;
      break;
    default:
      break;
  }
  return l;
}

// Makes lines from lineStart (cur: the run there) to the paragraph's end,
// after the lines already in *lines; answers the paragraph's height.
int32_t MakeLinesFrom(const ParaFrame& f, RunCursor cur, int32_t lineStart, std::vector<Line>* lines,
                      uint64_t* made) {
  const int32_t n = static_cast<int32_t>(f.p->text.size());
  int32_t top = lines->empty() ? 0 : lines->back().top + lines->back().height;
  do {
    Line l = MakeLine(f, cur, lineStart, top);
    l.reach = lines->empty() ? l.stop : std::max(lines->back().reach, l.stop);
    lines->push_back(l);
    if (made) ++*made;
    top += l.height;
    lineStart = l.start + l.len;
    cur.index = static_cast<size_t>(l.runIndex);
    cur.start = l.runStart;
  } while (lineStart < n);
  return top;
}

// Lays out a paragraph of which only part changed since its lines were
// made: the lines whose breaks looked only at unchanged text before the
// change stay; lines are made from the first one that looked further; once
// a new line begins where an old one began in the unchanged end of the
// paragraph, the old lines from there on only move. The result is the
// lines a layout of the whole paragraph makes.
void RelayoutChanged(Doc& d, Para& p, int32_t paraIndex, int32_t pageWidth) {
  const ParaFrame f = FrameOf(d, p, paraIndex, d.screen, pageWidth);
  const int32_t n = static_cast<int32_t>(p.text.size());
  const int32_t delta = n - p.laidLength;
  std::vector<Line> old;
  old.swap(p.lines);
  const int32_t keptHead = p.keptHead;
  auto firstTouched = std::partition_point(old.begin(), old.end(),
                                           [&](const Line& l) { return l.reach < keptHead; });
  size_t k = std::min(static_cast<size_t>(firstTouched - old.begin()), old.size() - 1);
  p.lines.assign(old.begin(), old.begin() + static_cast<ptrdiff_t>(k));
  RunCursor cur{&p};
  const Line& from = old[k];
  if (from.runIndex >= 0 && static_cast<size_t>(from.runIndex) < p.runs.size() && from.runStart <= from.start) {
    cur.index = static_cast<size_t>(from.runIndex);
    cur.start = from.runStart;
  }
  int32_t lineStart = from.start;
  int32_t top = p.lines.empty() ? 0 : p.lines.back().top + p.lines.back().height;
  // New lines that begin at or after tailFrom begin in the unchanged end.
  const int32_t tailFrom = n - p.keptTail;
  size_t j = k + 1;  // the old line to meet again
  while (true) {
    Line l = MakeLine(f, cur, lineStart, top);
    l.reach = p.lines.empty() ? l.stop : std::max(p.lines.back().reach, l.stop);
    p.lines.push_back(l);
    d.linesMade++;
    d.maxWidth = std::max(d.maxWidth, l.x + l.width);
    top += l.height;
    lineStart = l.start + l.len;
    cur.index = static_cast<size_t>(l.runIndex);
    cur.start = l.runStart;
    if (lineStart >= n) break;
    if (lineStart < tailFrom) continue;
    const int32_t oldStart = lineStart - delta;
    while (j < old.size() && old[j].start < oldStart) j++;
    if (j >= old.size() || old[j].start != oldStart || oldStart <= 0) continue;
    // Met again: the rest are the old lines, moved.
    for (; j < old.size(); j++) {
      Line moved = old[j];
      moved.start += delta;
      moved.stop += delta;
      moved.top = top;
      moved.reach = std::max(p.lines.back().reach, moved.stop);
      cur.StyleAt(moved.start);
      moved.runIndex = static_cast<int32_t>(cur.index);
      moved.runStart = cur.start;
      p.lines.push_back(moved);
      top += moved.height;
    }
    break;
  }
  p.height = top;
}

}  // namespace

void LayoutPara(const Doc& d, const Para& p, int32_t paraIndex, const Metrics& m,
                int32_t pageWidth, std::vector<Line>* lines, int32_t* height) {
  lines->clear();
  *height = MakeLinesFrom(FrameOf(d, p, paraIndex, m, pageWidth), RunCursor{&p}, 0, lines, nullptr);
}

void InvalidateLayout(Doc& d) {
  for (Para& p : d.paras) ForgetLines(p);
  d.topsValidFrom = 0;
  d.maxWidth = 0;
  d.fontOfStyle.clear();
}

void EnsureLayout(Doc& d) {
  const int32_t n = static_cast<int32_t>(d.paras.size());
  if (d.topsValidFrom >= n) return;
  const int32_t pw = PageWidth(d);
  d.tops.resize(static_cast<size_t>(n));
  for (int32_t i = std::max(0, d.topsValidFrom); i < n; i++) {
    Para& p = d.paras[static_cast<size_t>(i)];
    if (p.dirty) {
      if (p.keptHead >= 0 && !p.lines.empty() && !p.text.empty() && p.laidLength > 0) {
        RelayoutChanged(d, p, i, pw);
      } else {
        p.lines.clear();
        p.height = MakeLinesFrom(FrameOf(d, p, i, d.screen, pw), RunCursor{&p}, 0, &p.lines, &d.linesMade);
        for (const Line& l : p.lines) d.maxWidth = std::max(d.maxWidth, l.x + l.width);
      }
      p.dirty = false;
      p.keptHead = -1;
      p.keptTail = 0;
      p.laidLength = static_cast<int32_t>(p.text.size());
      d.laidOut++;
      // An empty paragraph after it is as high as its break: a new style on
      // that break left the empty line at its old height until the whole
      // text was laid out again; it is laid out with this one.
      if (i + 1 < n && d.paras[static_cast<size_t>(i) + 1].text.empty())
        ForgetLines(d.paras[static_cast<size_t>(i) + 1]);
    }
    d.tops[static_cast<size_t>(i)] =
        i == 0 ? 0 : d.tops[static_cast<size_t>(i) - 1] + d.paras[static_cast<size_t>(i) - 1].height;
  }
  d.topsValidFrom = n;
}

int32_t TotalHeight(Doc& d) {
  EnsureLayout(d);
  return d.tops.back() + d.paras.back().height;
}

int32_t LineCount(Doc& d) {
  EnsureLayout(d);
  int32_t count = 0;
  for (const Para& p : d.paras) count += static_cast<int32_t>(p.lines.size());
  return count;
}

void LineAdvances(const Doc& d, const Para& p, const Line& l, const Metrics& m,
                  std::vector<int>* adv) {
  adv->resize(static_cast<size_t>(l.len));
  RunCursor cur{&p, static_cast<size_t>(l.runIndex), l.runStart};
  int32_t x = 0;
  int32_t spaceSeen = 0;
  for (int32_t i = 0; i < l.len; i++) {
    const int32_t o = l.start + i;
    const int32_t style = cur.StyleAt(o);
    int w = CharAdvance(d, p, o, style, x, m, StyleFont(d, style, m));
    if (l.extra > 0 && p.text[static_cast<size_t>(o)] == ' ' && spaceSeen < l.spaces) {
      // Full justification spreads the slack over the blanks inside the line.
      const int32_t before = l.extra * spaceSeen / l.spaces;
      spaceSeen++;
      w += l.extra * spaceSeen / l.spaces - before;
    }
    (*adv)[static_cast<size_t>(i)] = w;
    x += w;
  }
}

namespace {

// The paragraph and line at a document y, clamped to the text.
void FindLine(Doc& d, int32_t y, int32_t* para, int32_t* line) {
  auto it = std::upper_bound(d.tops.begin(), d.tops.end(), y);
  int32_t i = static_cast<int32_t>(it - d.tops.begin()) - 1;
  i = std::clamp(i, 0, static_cast<int32_t>(d.paras.size()) - 1);
  const Para& p = d.paras[static_cast<size_t>(i)];
  const int32_t local = y - d.tops[static_cast<size_t>(i)];
  // The last line that begins at or above y (the first when none does).
  auto after = std::upper_bound(p.lines.begin() + 1, p.lines.end(), local,
                                [](int32_t v, const Line& l) { return v < l.top; });
  *para = i;
  *line = static_cast<int32_t>(after - p.lines.begin()) - 1;
}

}  // namespace

int32_t HitTest(Doc& d, int32_t x, int32_t y, bool boundary) {
  EnsureLayout(d);
  const int32_t total = d.tops.back() + d.paras.back().height;
  if (!boundary && (y < 0 || y >= total)) return -1;
  y = std::clamp(y, 0, std::max(0, total - 1));
  int32_t pi = 0, li = 0;
  FindLine(d, y, &pi, &li);
  const Para& p = d.paras[static_cast<size_t>(pi)];
  const Line& l = p.lines[static_cast<size_t>(li)];
  const int32_t base = d.starts[static_cast<size_t>(pi)] + l.start;
  std::vector<int> adv;
  LineAdvances(d, p, l, d.screen, &adv);
  int32_t cx = l.x;
  if (x < cx) return base;
  for (int32_t i = 0; i < l.len; i++) {
    const int w = adv[static_cast<size_t>(i)];
    const char c = p.text[static_cast<size_t>(l.start + i)];
    if (c == kCR || (c == kLF && i + 1 == l.len)) return base + i;
    if (boundary ? x < cx + w / 2 : x < cx + w) return base + i;
    cx += w;
  }
  if (l.len == 0) return base;
  const bool lastLineOfText =
      pi + 1 == static_cast<int32_t>(d.paras.size()) && li + 1 == static_cast<int32_t>(p.lines.size());
  if (boundary && lastLineOfText) return base + l.len;
  return base + l.len - 1;
}

void PosToPoint(Doc& d, int32_t pos, int32_t* x, int32_t* top, int32_t* height) {
  EnsureLayout(d);
  pos = std::clamp(pos, 0, d.length);
  const int32_t pi = ParaOf(d, pos);
  const Para& p = d.paras[static_cast<size_t>(pi)];
  const int32_t o = pos - d.starts[static_cast<size_t>(pi)];
  auto after = std::upper_bound(p.lines.begin() + 1, p.lines.end(), o,
                                [](int32_t v, const Line& line) { return v < line.start; });
  const Line& l = *(after - 1);
  std::vector<int> adv;
  LineAdvances(d, p, l, d.screen, &adv);
  int32_t cx = l.x;
  for (int32_t i = 0; i < o - l.start && i < l.len; i++) cx += adv[static_cast<size_t>(i)];
  *x = cx;
  *top = d.tops[static_cast<size_t>(pi)] + l.top;
  *height = l.height;
}

}  // namespace pg
