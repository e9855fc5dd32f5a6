// Text output: TextOut, ExtTextOut, DrawText(Ex), TabbedTextOut.
#include <algorithm>
#include <cstring>
#include <string>

#include "gdi/gdi_private.h"
#include "plat/screen_caps.h"

using namespace plat::gdi;

namespace plat {
// The printing code's record of page text (declared weak so that drawing
// links alone).
void PrinterNoteText(HDC dc, int x, int y, const char* text, int length) __attribute__((weak));
}  // namespace plat

namespace {

// Mixes each of the three colour channels as (s * a + d * (255 - a)) / 255, with 127 added to
// round to nearest. Coverage 0 gives back dst and 255 gives src; black at 128 over white gives (0
// + 255 * 127 + 127) / 255 = 127. The top byte of the result is 0.
uint32_t Blend(uint32_t dst, uint32_t src, uint32_t a) {
  uint32_t out = 0;
  for (int sh = 0; sh <= 16; sh += 8) {
    uint32_t d = (dst >> sh) & 0xFF, s = (src >> sh) & 0xFF;
    uint32_t v = (s * a + d * (255 - a) + 127) / 255;
    out |= v << sh;
  }
  return out;
}

// Draws text with its reference point at (x, y) (logical units) as the DC's
// alignment says; advances from dx when given. Returns the text's width.
// opaqueRect (device units) is filled first when given; clipRect (device
// units) limits the drawing when given.
int DrawString(Target& t, int x, int y, const char* text, int length, const INT* dx,
               const RECT* opaqueRect, const RECT* clipRect, bool cellBackground) {
  Dc* dc = t.dc;
  const LOGFONT& lf = DcFont(dc);
  FontMetrics m;
  FontGetMetrics(lf, &m);
  std::vector<int> adv(static_cast<size_t>(std::max(length, 0)));
  int width = 0;
  for (int i = 0; i < length; i++) {
    // A given dx replaces the whole advance, the DC's extra spacing included. The cast keeps
    // characters above 127 from becoming negative codes.
    adv[static_cast<size_t>(i)] =
        dx ? dx[i] : FontCharAdvance(lf, static_cast<unsigned char>(text[i])) + dc->st.charExtra;
    width += adv[static_cast<size_t>(i)];
  }
  UINT align = dc->st.textAlign;
  // With TA_UPDATECP the caller's x and y are ignored and the text starts at the DC's current
  // position. Callers that place pieces themselves have to clear this flag first.
  if (align & TA_UPDATECP) {
    x = dc->st.curPos.x;
    y = dc->st.curPos.y;
  }
  POINT ref = ToDevice(t, x, y);
  int x0 = ref.x;
  // The alignment values share bits: TA_CENTER (6) contains TA_RIGHT (2), and TA_BASELINE (24)
  // contains TA_BOTTOM (8). So the field is masked and compared whole, here and for v below.
  UINT h = align & (TA_LEFT | TA_RIGHT | TA_CENTER);
  if (h == TA_RIGHT) x0 -= width;
  else if (h == TA_CENTER) x0 -= width / 2;
  // Top alignment is the default. With ref.y = 100, ascent 12 and descent 3 the baseline is 112
  // for top, 100 for baseline and 97 for bottom alignment.
  int baseline = ref.y + m.ascent;
  UINT v = align & (TA_TOP | TA_BOTTOM | TA_BASELINE);
  if (v == TA_BASELINE) baseline = ref.y;
  else if (v == TA_BOTTOM) baseline = ref.y - m.descent;
  // Moves the current position to the far end of the text, leftwards for right alignment; centred
  // text leaves it alone. This comes before the test for a surface, so the position moves even
  // when nothing can be drawn.
  if (align & TA_UPDATECP) {
    if (h == TA_RIGHT) dc->st.curPos.x -= width;
    else if (h != TA_CENTER) dc->st.curPos.x += width;
  }
  if (!t.store) return width;
  // The weak function's address is null when the printing code isn't linked. It receives the top
  // left of the text in device units.
  if (plat::PrinterNoteText != nullptr)
    plat::PrinterNoteText(static_cast<HDC>(dc->handle), x0, baseline - m.ascent, text, length);
  Region saved;
  bool clipped = clipRect != nullptr;
  // Narrows the target's own clip, so the background fills, glyphs and lines below all obey
  // clipRect. The old clip is put back at the end, since callers go on drawing with the same
  // target.
  if (clipped) {
    saved = t.clip;
    Region r;
    r.SetRect(*clipRect);
    t.clip = RegionCombine(t.clip, r, RGN_AND);
  }
  uint32_t bk = DeviceColor(dc, t.store, dc->st.bkColor);
  Paint bkPaint;
  bkPaint.color = bk;
  if (opaqueRect) FillDeviceRect(t, *opaqueRect, bkPaint, R2_COPYPEN);
  // Fills the text's cell, which may reach outside opaqueRect. It must precede the glyphs, whose
  // soft edges blend with what is already there.
  if (cellBackground && dc->st.bkMode == OPAQUE)
    FillDeviceRect(t, RECT{x0, baseline - m.ascent, x0 + width, baseline + m.descent}, bkPaint,
                   R2_COPYPEN);
  uint32_t fg = DeviceColor(dc, t.store, dc->st.textColor);
  bool mapScreen = t.store->device && !t.store->mono && plat::ScreenMapsColors();
  // The bounding box rejects most outside pixels cheaply. When the clip is a single rectangle the
  // box is the exact region, so the Contains test for each pixel is skipped.
  RECT box = t.clip.Box();
  bool single = t.clip.rects.size() == 1;
  int penX = x0;
  for (int i = 0; i < length; i++) {
    const Glyph* g = FontGlyph(lf, static_cast<unsigned char>(text[i]));
    // A character without a glyph draws nothing, but the pen still moves on by its advance.
    if (g) {
      // left is the offset from the pen to the glyph's first column, and top the height of its
      // first row above the baseline.
      int gx = penX + g->left, gy = baseline - g->top;
      for (int yy = 0; yy < g->height; yy++) {
        int py = gy + yy;
        if (py < box.top || py >= box.bottom) continue;
        for (int xx = 0; xx < g->width; xx++) {
          uint32_t a = g->coverage[static_cast<size_t>(yy) * g->width + xx];
          if (!a) continue;
          int px = gx + xx;
          if (px < box.left || px >= box.right) continue;
          if (!single && !t.clip.Contains(px, py)) continue;
          // A monochrome surface can't hold partial coverage, so pixels covered by half or more
          // (128 of 255) are set and the rest left alone.
          if (t.store->mono) {
            if (a >= 128) t.store->Put(px, py, fg);
            continue;
          }
          // Full coverage takes fg as it is, without reading the surface. Only blended colours go
          // through ScreenMapColor, as blending can make shades the screen lacks.
          uint32_t c = a == 255 ? fg : Blend(t.store->Get(px, py), fg, a);
          if (mapScreen && a != 255) c = ScreenMapColor(c);
          t.store->Put(px, py, c);
        }
      }
    }
    penX += adv[static_cast<size_t>(i)];
  }
  Paint line;
  line.color = fg;
  // The lines are drawn once across the full width, so they run on under spaces and extra spacing.
  // Strike-out borrows the underline's thickness.
  if (m.underline)
    FillDeviceRect(t, RECT{x0, baseline + m.underlinePos, x0 + width,
                           baseline + m.underlinePos + m.underlineThick},
                   line, R2_COPYPEN);
  if (m.strikeOut)
    FillDeviceRect(t, RECT{x0, baseline - m.strikePos, x0 + width,
                           baseline - m.strikePos + m.underlineThick},
                   line, R2_COPYPEN);
  if (clipped) t.clip = saved;
  return width;
}

}  // namespace

WINAPI_EXPORT BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text,
                              UINT length, const INT* dx) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!BeginDraw(hdc, &t)) return FALSE;
  // Null text still goes on to DrawString with length 0, so an ETO_OPAQUE rectangle gets filled
  // without any text.
  if (!text) length = 0;
  RECT dr{};
  if (rect) {
    dr = *rect;
    // DrawString expects its rectangles in device units.
    OffsetRect(&dr, t.dx, t.dy);
  }
  // The rectangle has an effect only through ETO_OPAQUE or ETO_CLIPPED; without either it is
  // ignored.
  const RECT* opaque = (rect && (options & ETO_OPAQUE)) ? &dr : nullptr;
  const RECT* clip = (rect && (options & ETO_CLIPPED)) ? &dr : nullptr;
  // The cap of 1048576 characters also keeps the count within int.
  int n = static_cast<int>(std::min<UINT>(length, 1u << 20));
  DrawString(t, x, y, text, n, dx, opaque, clip, true);
  EndDraw(&t);
  return TRUE;
}

WINAPI_EXPORT BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length) {
  // A negative length is refused here because the cast to UINT would turn it into a huge count.
  if (length < 0 || (!text && length > 0)) return FALSE;
  return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<UINT>(length), nullptr);
}

// ---------------------------------------------------------------------------
// Tabbed text.

namespace {

// The position of the next tab stop after pos (pixels from the origin).
int NextTab(int pos, int tabCount, const INT* tabs, int defaultTab) {
  // A single stop repeats: with 40, position 95 goes to (95 / 40 + 1) * 40 = 120. Several stops
  // are tried in the order given for the first beyond pos, so 80 in {40, 80, 120} moves on to 120.
  // The sign of those is dropped. Past the last stop, or with no usable one, multiples of
  // defaultTab apply.
  if (tabCount == 1 && tabs && tabs[0] > 0) return (pos / tabs[0] + 1) * tabs[0];
  if (tabCount > 1 && tabs)
    for (int i = 0; i < tabCount; i++)
      if (std::abs(tabs[i]) > pos) return std::abs(tabs[i]);
  // At least 1, as the next line divides by it.
  int step = std::max(1, defaultTab);
  return (pos / step + 1) * step;
}

// Measuring needs only the DC's font and state, never its pixels: a DC of
// the desktop asked only to measure text must not compose the whole screen
// for a surface nothing is drawn on.
bool BeginMeasure(HDC hdc, Target* t) {
  // Leaves store null and opens no drawing, so the measuring paths return without calling EndDraw.
  Dc* dc = LookupDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  t->dc = dc;
  t->store = nullptr;
  return true;
}

// Splits the text at its tabs, draws or measures each piece, and moves on to the next stop after
// each tab. Drawing and measuring share this loop so that both reach the same widths.
LONG TabbedText(HDC hdc, int x, int y, LPCSTR text, int length, int tabCount, const INT* tabs,
                int origin, bool draw) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!(draw ? BeginDraw(hdc, &t) : BeginMeasure(hdc, &t)) || length < 0 || (!text && length > 0)) return 0;
  FontMetrics m;
  FontGetMetrics(DcFont(t.dc), &m);
  UINT savedAlign = t.dc->st.textAlign;
  // Otherwise DrawString would take each piece's place from the current position and ignore the x
  // worked out here. The caller's alignment is restored after the loop.
  t.dc->st.textAlign &= ~static_cast<UINT>(TA_UPDATECP);
  // pos counts from the tab origin, because the stops do; adding origin gives the x to draw at.
  int pos = x - origin;
  int start = 0;
  // Runs one step past the text so that the piece after the last tab is handled too. Two tabs in a
  // row give an empty piece of width 0.
  for (int i = 0; i <= length; i++) {
    if (i < length && text[i] != '\t') continue;
    int w = TextWidth(t.dc, text + start, i - start);
    if (draw) DrawString(t, origin + pos, y, text + start, i - start, nullptr, nullptr, nullptr, true);
    pos += w;
    if (i < length) {
      int next = NextTab(pos, tabCount, tabs, 8 * m.aveCharWidth);
      // DrawString fills only behind the characters, so in opaque mode the gap up to the next stop
      // is painted here.
      if (draw && t.dc->st.bkMode == OPAQUE) {
        POINT a = ToDevice(t, origin + pos, y);
        Paint bk;
        bk.color = DeviceColor(t.dc, t.store, t.dc->st.bkColor);
        FillDeviceRect(t, RECT{a.x, a.y, a.x + next - pos, a.y + m.height}, bk, R2_COPYPEN);
      }
      pos = next;
    }
    start = i + 1;
  }
  t.dc->st.textAlign = savedAlign;
  if (draw) EndDraw(&t);
  // Width in the low word, height in the high word: 120 wide and 16 high gives 0x00100078. The
  // width counts from x, not from the tab origin.
  return MAKELONG(pos - (x - origin), m.height);
}

}  // namespace

WINAPI_EXPORT LONG TabbedTextOut(HDC hdc, int x, int y, LPCSTR text, int length, int tabCount,
                                 const INT* tabStops, int tabOrigin) {
  return TabbedText(hdc, x, y, text, length, tabCount, tabStops, tabOrigin, true);
}

// Measures with the text starting at the tab origin. TabbedTextOut with tabOrigin different from x
// meets the stops at other points, so its width can differ.
WINAPI_EXPORT DWORD GetTabbedTextExtent(HDC hdc, LPCSTR text, int length, int tabCount,
                                        const INT* tabStops) {
  return static_cast<DWORD>(TabbedText(hdc, 0, 0, text, length, tabCount, tabStops, 0, false));
}

// ---------------------------------------------------------------------------
// DrawText.

namespace {

// One line ready to draw, with prefixes already removed. width is measured last, after any
// shortening.
struct TextLine {
  std::string text;
  int underline = -1;  // index of the mnemonic character, or -1
  int width = 0;
};

// Removes the "&" prefixes; returns the index of the underlined character.
int StripPrefix(std::string* s) {
  // "&&" stands for one plain "&", a lone "&" at the end is dropped, and only the first marked
  // character is remembered. "S&ave && E&xit" becomes "Save & Exit" with index 1, which counts in
  // the stripped string.
  std::string out;
  int underline = -1;
  for (size_t i = 0; i < s->size(); i++) {
    char c = (*s)[i];
    if (c == '&' && i + 1 < s->size()) {
      i++;
      if ((*s)[i] != '&' && underline < 0) underline = static_cast<int>(out.size());
      out += (*s)[i];
      continue;
    }
    if (c == '&') continue;
    out += c;
  }
  *s = out;
  return underline;
}

// Replaces each tab with spaces until the next multiple of tabWidth is reached. Whole spaces may
// overshoot a little: at width 30 with stops every 56 and spaces of 5, six spaces lead to 60.
std::string ExpandTabs(const Dc* dc, const std::string& s, int tabWidth) {
  std::string out;
  for (char c : s) {
    if (c != '\t') {
      out += c;
      continue;
    }
    int w = TextWidth(dc, out.data(), static_cast<int>(out.size()));
    int next = (w / std::max(1, tabWidth) + 1) * tabWidth;
    // A width of at least 1 makes sure the loop below ends.
    int space = std::max(1, TextWidth(dc, " ", 1));
    while (w < next) {
      out += ' ';
      w += space;
    }
  }
  return out;
}

// Cuts a line to fit width with "..." at its end.
std::string Ellipsize(const Dc* dc, const std::string& s, int width) {
  // Text that fits comes back unchanged, which is how LayOut tells whether a line was cut.
  // Otherwise characters go one at a time until the rest plus "..." fits; the dots are returned
  // even when they alone are too wide.
  if (TextWidth(dc, s.data(), static_cast<int>(s.size())) <= width) return s;
  std::string cut = s;
  while (!cut.empty()) {
    cut.pop_back();
    std::string t = cut + "...";
    if (TextWidth(dc, t.data(), static_cast<int>(t.size())) <= width) return t;
  }
  return "...";
}

// Splits the text into paragraphs, removes prefixes, wraps each paragraph to width, then shortens
// and measures the resulting lines. DrawTextCore uses the same lines for measuring and for
// drawing.
std::vector<TextLine> LayOut(const Dc* dc, const std::string& text, UINT format, int width,
                             int tabWidth) {
  std::vector<std::string> paras;
  if (format & DT_SINGLELINE) {
    paras.push_back(text);
  } else {
    std::string cur;
    for (size_t i = 0; i < text.size(); i++) {
      char c = text[i];
      // CR, LF and the pair CR LF each count as one break. A break at the very end leaves an empty
      // last paragraph, so "a" and a newline make two lines.
      if (c == '\r' || c == '\n') {
        paras.push_back(cur);
        cur.clear();
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
        continue;
      }
      cur += c;
    }
    paras.push_back(cur);
  }
  std::vector<TextLine> lines;
  for (std::string p : paras) {
    if (format & DT_EXPANDTABS) p = ExpandTabs(dc, p, tabWidth);
    // Prefixes are taken out before wrapping so widths are what is drawn;
    // the underlined index follows the characters into their line.
    int underline = -1;
    if (!(format & DT_NOPREFIX)) underline = StripPrefix(&p);
    bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    size_t start = 0;
    while (true) {
      TextLine line;
      size_t end = p.size();
      if (wrap && TextWidth(dc, p.data() + start, static_cast<int>(p.size() - start)) > width) {
        // The longest run of whole words that fits.
        size_t lastBreak = std::string::npos;
        // Adds up single characters until the line is too wide, leaving i at the first one that
        // doesn't fit. The space is noted before the width test, so a word that just fits is kept
        // when only the space after it sticks out.
        int w = 0;
        size_t i = start;
        for (; i < p.size(); i++) {
          if (p[i] == ' ') lastBreak = i;
          w += TextWidth(dc, &p[i], 1);
          if (w > width) break;
        }
        // A space at start itself is no use as a break, as the line would be empty.
        if (lastBreak != std::string::npos && lastBreak > start) {
          end = lastBreak;
        } else if (format & DT_EDITCONTROL) {
          // Taking at least one character keeps the loop moving even when width is too small for
          // any.
          end = std::max(start + 1, i);  // a word wider than the line breaks
        } else {
          size_t sp = p.find(' ', i);  // the word stays whole
          end = sp == std::string::npos ? p.size() : sp;
        }
      }
      line.text = p.substr(start, end - start);
      // Turns the paragraph's index into one within this line. With no mnemonic the index is -1,
      // which is below every start and matches no line.
      if (underline >= static_cast<int>(start) && underline < static_cast<int>(end))
        line.underline = underline - static_cast<int>(start);
      lines.push_back(line);
      if (end >= p.size()) break;
      start = end;
      while (start < p.size() && p[start] == ' ') start++;  // spaces at a break vanish
      // Spaces at the end of a paragraph don't produce an extra empty line.
      if (start >= p.size()) break;
    }
  }
  for (TextLine& l : lines) {
    if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
      std::string cut = Ellipsize(dc, l.text, width);
      if (cut != l.text) {
        // The last three characters of cut are the dots. In "Sa..." two characters survive, so a
        // mnemonic at index 2 or later is gone.
        if (l.underline >= static_cast<int>(cut.size()) - 3) l.underline = -1;
        l.text = cut;
      }
    }
    l.width = TextWidth(dc, l.text.data(), static_cast<int>(l.text.size()));
  }
  return lines;
}

int DrawTextCore(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format,
                 LPDRAWTEXTPARAMS params) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!rect || !((format & DT_CALCRECT) ? BeginMeasure(hdc, &t) : BeginDraw(hdc, &t))) return 0;
  // Has to come before the strlen below, which must not be given a null pointer.
  if (!text) length = 0;
  // Any negative length means the text ends with a zero byte. That is remembered because the
  // write-back below adds a terminator only for such text.
  const bool terminated = length < 0;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  std::string s(text ? text : "", static_cast<size_t>(length));
  Dc* dc = t.dc;
  FontMetrics m;
  FontGetMetrics(DcFont(dc), &m);
  RECT r = *rect;
  if (params) {
    r.left += params->iLeftMargin;
    r.right -= params->iRightMargin;
  }
  int tabChars = 8;
  // iTabLength wins over the tab size in bits 8 to 15 of format. A size of 0 there is raised to 1
  // when tabWidth is computed.
  if (params && params->iTabLength > 0) tabChars = params->iTabLength;
  else if (format & DT_TABSTOP) tabChars = static_cast<int>((format >> 8) & 0xFF);
  // The same bits are flags elsewhere: a tab size of 1 would look like DT_NOCLIP (0x100) to the
  // tests below.
  if (format & DT_TABSTOP) format &= ~0xFF00u;  // those bits held the tab size
  int tabWidth = std::max(1, tabChars) * m.aveCharWidth;
  int lineHeight = m.height + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
  std::vector<TextLine> lines = LayOut(dc, s, format, static_cast<int>(r.right - r.left), tabWidth);
  // The comparison is with the original text, so a removed "&" also counts as a change and is
  // written back. The caller's buffer must be writable.
  if ((format & DT_MODIFYSTRING) && (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) && text &&
      lines.size() == 1 && lines[0].text != s) {
    // The shortened text goes back into the caller's buffer, never past the
    // text it gave.
    const size_t n = std::min(lines[0].text.size(), static_cast<size_t>(length));
    std::memcpy(const_cast<char*>(text), lines[0].text.data(), n);
    if (terminated) const_cast<char*>(text)[n] = 0;
  }
  int total = lineHeight * static_cast<int>(lines.size());
  int maxWidth = 0;
  for (const TextLine& l : lines) maxWidth = std::max(maxWidth, l.width);
  if (params) params->uiLengthDrawn = static_cast<UINT>(length);
  if (format & DT_CALCRECT) {
    // Left and top stay as given. The margins were taken off r before layout, so they are added
    // back to the widest line.
    rect->right = rect->left + maxWidth + (params ? params->iLeftMargin + params->iRightMargin : 0);
    rect->bottom = rect->top + total;
    return total;
  }
  int y = r.top;
  // Vertical placement applies to single lines only: a 16-high line in a 40-high rectangle starts
  // 12 down when centred.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = r.top + (r.bottom - r.top - total) / 2;
    else if (format & DT_BOTTOM) y = r.bottom - total;
  }
  UINT savedAlign = dc->st.textAlign;
  // The x and y below are top left corners, so the DC's own alignment must not shift them; this
  // also drops TA_UPDATECP. The old value is restored after the loop.
  dc->st.textAlign = TA_LEFT | TA_TOP;
  // Taken from r, so text is clipped at the margins and not just at the caller's rectangle.
  RECT clip = r;
  OffsetRect(&clip, t.dx, t.dy);
  const RECT* clipPtr = (format & DT_NOCLIP) ? nullptr : &clip;
  for (const TextLine& l : lines) {
    int x = r.left;
    // A line wider than the rectangle starts left of it: 140 in 100 gives an offset of -20, and
    // both ends are clipped alike.
    if (format & DT_CENTER) x = r.left + (r.right - r.left - l.width) / 2;
    else if (format & DT_RIGHT) x = r.right - l.width;
    // DT_PREFIXONLY draws only the underline, DT_HIDEPREFIX only the text.
    if (!(format & DT_PREFIXONLY))
      DrawString(t, x, y, l.text.data(), static_cast<int>(l.text.size()), nullptr, nullptr, clipPtr,
                 true);
    if (l.underline >= 0 && !(format & DT_HIDEPREFIX)) {
      int ux = x + TextWidth(dc, l.text.data(), l.underline);
      // The extra spacing after the character is taken off, so the line is only as wide as the
      // character.
      int uw = TextWidth(dc, l.text.data() + l.underline, 1) - dc->st.charExtra;
      POINT a = ToDevice(t, ux, y + m.ascent + m.underlinePos);
      Paint p;
      p.color = DeviceColor(dc, t.store, dc->st.textColor);
      // DrawString has already put its own clip back, so the underline needs the rectangle applied
      // again.
      Region saved = t.clip;
      if (clipPtr) {
        Region c;
        c.SetRect(*clipPtr);
        t.clip = RegionCombine(t.clip, c, RGN_AND);
      }
      FillDeviceRect(t, RECT{a.x, a.y, a.x + uw, a.y + m.underlineThick}, p, R2_COPYPEN);
      t.clip = saved;
    }
    y += lineHeight;
  }
  dc->st.textAlign = savedAlign;
  EndDraw(&t);
  // y has already moved past the line, so this is the distance from the rectangle's top to the
  // text's bottom: 12 + 16 = 28 for a 16-high line centred in 40.
  if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return y - rect->top;
  return total;
}

}  // namespace

WINAPI_EXPORT int DrawText(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
  return DrawTextCore(hdc, text, length, rect, format, nullptr);
}

WINAPI_EXPORT int DrawTextEx(HDC hdc, LPSTR text, int length, LPRECT rect, UINT format,
                             LPDRAWTEXTPARAMS params) {
  // A structure of another size is ignored entirely: no margins, the default tab size, and
  // uiLengthDrawn is not written.
  if (params && params->cbSize != sizeof(DRAWTEXTPARAMS)) params = nullptr;
  return DrawTextCore(hdc, text, length, rect, format, params);
}
