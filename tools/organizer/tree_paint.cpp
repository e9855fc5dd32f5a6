// Painting the tree control's lines: connectors, icon, tabbed text,
// highlight, drop-target outline and focus rectangle.
#include <algorithm>
#include <cstring>

#include "qel/global_env.h"
#include "tree_internal.h"

namespace org {

namespace {

constexpr DWORD kRopAnd = 0x8800C6;     // the mask
constexpr DWORD kRopInvert = 0x660046;  // then the image

// An empty or reversed width is skipped, as when the text of a full-row line starts beyond the
// client's right edge.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left) return;
  RECT r = {left, top, right, bottom};
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// LineTo leaves out the end point, so a line from y to y + h covers exactly the row's h pixels.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// Tab stops in pixels from the text's start: the bytes (up to the first 0)
// times the dialog base unit, ascending.
int TabStops(const TreeLineRecord& r, int stops[TREE_TABS]) {
  int unit = LOWORD(GetDialogBaseUnits());
  int n = 0;
  // With a unit of 8, the bytes 10, 4, 0, 7 give the stops 32 and 80; the 7 after the zero is
  // ignored.
  for (uint32_t i = 0; i < TREE_TABS && r.tabs[i] != 0; ++i) stops[n++] = r.tabs[i] * unit;
  std::sort(stops, stops + n);
  return n;
}

void DrawLine(TreeControl* t, HDC dc, int line, int y) {
  TreeLineRecord r;
  if (!TreeFill(t, line, &r)) return;
  const bool drop = line == t->dropTarget;
  // A pending rename takes the highlight off every selected line painted meanwhile, but a drop
  // target keeps its outline.
  const bool highlighted = drop || (TreeIsSelected(t, line) && !t->renamePending);
  const bool filled = highlighted && !drop;  // the drop target is outlined instead
  const bool fullRow = r.fullRow != 0;
  const int h = t->lineHeight;
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  // The whole row is cleared first, since the text is drawn transparently and DrawFocusRect
  // inverts: over its own old rectangle it would erase it.
  Fill(dc, 0, y, t->clientWidth, y + h, window);
  if (filled && fullRow) Fill(dc, 0, y, TREE_MARGIN, y + h, highlight);

  // Connectors, one level each.
  const int levels = TreeLevels(r);
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  int x = TREE_MARGIN;
  for (int i = 0; i < levels; ++i, x += TREE_LEVEL_WIDTH) {
    if (filled && fullRow) Fill(dc, x, y, x + TREE_LEVEL_WIDTH, y + h, highlight);
    const char code = r.connectors[i];
    const int lineX = x + TREE_CONNECTOR_X;
    if (code == '1') {
      Line(dc, lineX, y, lineX, y + h);
    } else if (code > '0') {
      // For a height of 16 this covers y to y + 8, just meeting the horizontal branch at y + 8.
      // Only the last level, the line's own, gets that branch.
      Line(dc, lineX, y, lineX, y + h / 2 + 1);
    }
    if (i == levels - 1) Line(dc, lineX, y + h / 2, x + TREE_LEVEL_WIDTH, y + h / 2);
  }
  // The pen must be out of the device context before it is deleted.
  SelectObject(dc, oldPen);
  DeleteObject(pen);

  // The icon cell.
  const int cell = x;
  if (filled) Fill(dc, cell, y, cell + TREE_ICON_CELL, y + h, highlight);
  const int iconY = y + (h - TREE_ICON_HEIGHT) / 2;
  if (r.iconImage != nullptr) {
    // The order matters: AND with the mask blackens the pixels to be shown and keeps the rest,
    // then XOR puts the image into the black ones. Without a mask the image is copied as a solid
    // rectangle.
    if (r.iconMask != nullptr) {
      DibDraw(dc, cell + TREE_ICON_X, iconY, TREE_ICON_WIDTH, TREE_ICON_HEIGHT, r.iconMask, 0, 0, -1, -1, kRopAnd,
              DIB_RGB_COLORS);
    }
    DibDraw(dc, cell + TREE_ICON_X, iconY, TREE_ICON_WIDTH, TREE_ICON_HEIGHT, r.iconImage, 0, 0, -1, -1,
            r.iconMask != nullptr ? kRopInvert : SRCCOPY, DIB_RGB_COLORS);
  }

  // The text, line breaks shown as blanks.
  const int textX = cell + TREE_ICON_CELL;
  char text[TREE_TEXT_SIZE];
  std::memcpy(text, r.text, sizeof text);
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const int length = static_cast<int>(std::strlen(text));
  int stops[TREE_TABS];
  const int count = TabStops(r, stops);
  // Measured before drawing because the highlight behind the text, the outline and the focus
  // rectangle depend on the width.
  const int width = LOWORD(GetTabbedTextExtent(dc, text, length, count, count > 0 ? stops : nullptr));
  const int textEnd = textX + width;
  if (filled) Fill(dc, textX, y, fullRow ? t->clientWidth : textEnd + TREE_MARGIN, y + h, highlight);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(filled ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  // The last argument makes tab stops count from the text's start: a stop of 80 on a line with
  // text at 82 lands at 162.
  TabbedTextOut(dc, textX, y + (h - tm.tmHeight) / 2, text, length, count, count > 0 ? stops : nullptr, textX);

  if (drop) {
    RECT outline = {cell, y, textEnd + 4, y + h};
    HBRUSH b = CreateSolidBrush(highlight);
    FrameRect(dc, &outline, b);
    DeleteObject(b);
  }
  if (line == t->current && t->hasFocus && !t->renamePending) {
    RECT focus = fullRow ? RECT{0, y, t->clientWidth, y + h} : RECT{cell, y, textEnd + TREE_MARGIN, y + h};
    DrawFocusRect(dc, &focus);
  }
}

}  // namespace

void TreePaint(TreeControl* t, HDC dc, const RECT& area) {
  HGDIOBJ oldFont = SelectObject(dc, t->font != nullptr ? t->font : GetStockObject(SYSTEM_FONT));
  HPALETTE oldPalette = nullptr;
  const GlobalEnv* env = GetGlobalEnv();
  // Only a 256-colour display needs the palette, and it must be realized before any line is drawn.
  if (env != nullptr && env->colorBits == 8 && env->hPalette != nullptr) {
    oldPalette = SelectPalette(dc, env->hPalette, FALSE);
    RealizePalette(dc);
  }
  const int h = t->lineHeight;
  int first = t->top + std::max(0, static_cast<int>(area.top)) / h;
  for (int line = first; line < t->lines; ++line) {
    int y = (line - t->top) * h;
    if (y >= area.bottom || y >= t->clientHeight) break;
    DrawLine(t, dc, line, y);
  }
  // The context belongs to the caller, so palette and font are put back; a font still selected
  // could not be deleted later.
  if (oldPalette != nullptr) SelectPalette(dc, oldPalette, FALSE);
  SelectObject(dc, oldFont);
}

int TreeMeasureLineHeight(HFONT font) {
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  if (ic == nullptr) return TREE_MIN_LINE_HEIGHT;
  HGDIOBJ old = SelectObject(ic, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm = {};
  GetTextMetrics(ic, &tm);
  SelectObject(ic, old);
  DeleteDC(ic);
  // A font of height 13 still gives 16, room for the icon; height 20 with leading 1 gives 21.
  return std::max<int>(TREE_MIN_LINE_HEIGHT, tm.tmHeight + tm.tmExternalLeading);
}

}  // namespace org
