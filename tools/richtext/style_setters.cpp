// Single attributes and style words of the selection, and size steps.
#include "style_setters.h"

#include <cstring>

// Changes character styles through a pair of engine records, one holding values and one a mask
// that selects the words to change, and changes a view's font height by a size shift. The flag
// setter reads the range's present state first to skip needless work, while the word setter writes
// straight to the selection. The height calculation relies on the view's cached vertical
// resolution.
void RichSetStyleFlag(HWND window, uint32_t attribute, int on, int32_t start, int32_t end) {
  RichView* view = RichViewOfWindow(window);
  const PgRef ref = RichEngineOf(window);
  if (!view || !ref) return;
  int word;
  switch (attribute) {
    case RICH_STYLE_BOLD: word = PG_STYLE_BOLD; break;
    case RICH_STYLE_ITALIC: word = PG_STYLE_ITALIC; break;
    case RICH_STYLE_UNDERLINE: word = PG_STYLE_UNDERLINE; break;
    case RICH_STYLE_SUPERSCRIPT: word = PG_STYLE_SUPERSCRIPT; break;
    case RICH_STYLE_SUBSCRIPT: word = PG_STYLE_SUBSCRIPT; break;
    default: return;
  }
  PgSelect range{start, end};
  // A null range makes the engine use the selection.
  const PgSelect* r = start == -1 && end == -1 ? nullptr : &range;
  PgStyle cur{}, mask{};
  pgGetStyleInfo(ref, r, &cur, &mask);
  // A range of mixed styles is neither all nor none, so both turning on and turning off go
  // through.
  const bool all = mask.styles[word] && cur.styles[word];
  const bool none = mask.styles[word] && !cur.styles[word];
  if (on && all) return;
  if (!on && none && word != PG_STYLE_BOLD) return;
  PgStyle s{}, m{};
  s.styles[word] = on ? 1 : 0;
  // Only this word is selected by the mask; the zeros elsewhere leave the other styles as they
  // are.
  m.styles[word] = -1;
  pgSetStyleInfo(ref, r, &s, &m, static_cast<int>(view->drawMode));
}

void RichSetStyleWord(RichView* view, int word, int flag, int16_t value) {
  const PgRef ref = RichEngineOf(view->window);
  if (!ref || word < 0 || word >= PG_STYLE_WORDS) return;
  PgStyle s{}, m{};
  s.styles[word] = value;
  m.styles[word] = -1;
  pgSetStyleInfo(ref, nullptr, &s, &m, static_cast<int>(view->drawMode));
  if (word == 30 && flag == 1) RichTool().linkStyleFlag = 1;
}

int32_t RichLogPixelsY(RichView* view) {
  if (view->logPixelsY == 0 && view->window) {
    HDC dc = GetDC(view->window);
    view->logPixelsY = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(view->window, dc);
  }
  // The fallback of 96 is not stored, so a view that gets its window later is still measured then.
  return view->logPixelsY > 0 ? view->logPixelsY : 96;
}

void RichApplySizeShift(RichView* view, int32_t shift) {
  if (view->staticView) return;
  // The shift is recorded even without a window; only the font change needs one.
  view->prevSizeShift = view->sizeShift;
  view->sizeShift = shift;
  if (!view->window) return;
  LOGFONT lf{};
  SendMessage(view->window, PGM_GET_FONT, 0, reinterpret_cast<LPARAM>(&lf));
  // Points become pixels: base size 12 at 96 per inch gives -16. The height is negative, so a
  // shift of 2 is negated too and yields -18, which is larger text.
  int32_t height = -(view->baseSize * RichLogPixelsY(view) / 72);
  if (height < 0) shift = -shift;
  lf.lfHeight = height + shift;
  SendMessage(view->window, PGM_SET_FONT, 1, reinterpret_cast<LPARAM>(&lf));
}
