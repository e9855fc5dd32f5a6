// Painting a view.
#include "painting.h"

#include <algorithm>
#include <cstdlib>

#include "rich_tool.h"

namespace {

// Paints a view in layers and serves the smaller drawing and scrolling requests around it.
// RichPaint builds the client area in a memory bitmap: RichPaintBackground tiles the loaded
// background picture and then calls RichPaintQuoteBands, and DrawText has the engine write over
// both before the copy to the screen. The tiling bitmaps stay on the view and each band's measured
// rectangle stays in its record, so RichResetQuoteBands must run before bands whose text has moved
// are painted again.
uint32_t TableEntries(const PackedDib* d) {
  if (d->biBitCount == 4) return 16;
  if (d->biBitCount == 8) return d->biClrUsed ? d->biClrUsed : 256;
  if (d->biBitCount < 8) return d->biClrUsed ? d->biClrUsed : (1u << d->biBitCount);
  return d->biClrUsed;
}

// Draws the text of the view into dc (the engine's port for this paint).
void DrawText(PgRef ref, HDC dc) {
  // The engine draws to the device in its document's port, so the port is swapped for one display
  // call and restored before the document is released. Otherwise the port would keep a context
  // that RichPaint deletes.
  PgDoc* doc = UseMemory(ref);
  if (!doc) return;
  PgPort saved{};
  pgDocGetPort(doc, &saved);
  PgPort port = saved;
  port.device = dc;
  pgDocSetPort(doc, &port);
  pgDisplay(ref, PG_DRAW_NOW);
  pgDocSetPort(doc, &saved);
  UnuseMemory(ref);
}

}  // namespace

void RichDrawBar(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int noFill) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
  // With noFill the stock hollow brush is selected and brush stays null, so only a created brush
  // is deleted.
  HBRUSH brush = noFill ? nullptr : CreateSolidBrush(RGB(192, 192, 192));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(HOLLOW_BRUSH));
  RoundRect(dc, left + 4, top, right - 4, bottom, 6, bottom - top);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  if (brush) DeleteObject(brush);
}

void RichTileBackground(HWND window, HDC dc, int32_t xOffset, int32_t yOffset, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, const PackedDib* picture) {
  RichView* view = RichViewOfWindow(window);
  if (!view || !picture || picture->biWidth <= 0 || picture->biHeight == 0) return;
  const int32_t pw = picture->biWidth;
  const int32_t ph = std::abs(picture->biHeight);
  // Pixels follow the header and colour table: a 40-byte header with 8 bits and biClrUsed 0 puts
  // them at 40 + 4 * 256 = 1064.
  const auto* bits = reinterpret_cast<const uint8_t*>(picture) + picture->biSize + 4 * TableEntries(picture);
  RECT client;
  GetClientRect(window, &client);
  const int32_t needW = std::max<int32_t>(client.right + 1, pw);
  const int32_t needH = std::max<int32_t>(client.bottom + 1, ph);
  HDC pictureDc = CreateCompatibleDC(dc);
  HDC tileDc = CreateCompatibleDC(dc);
  HPALETTE palette = RichEntry_().env ? RichEntry_().env->hPalette : nullptr;
  HPALETTE oldPalette = palette ? SelectPalette(pictureDc, palette, FALSE) : nullptr;
  if (palette) RealizePalette(pictureDc);
  // The picture is converted once per view. Later calls use only its size from the argument, so a
  // change of picture takes effect only after both cached bitmaps are dropped.
  if (!view->background) {
    view->background = CreateCompatibleBitmap(dc, pw, ph);
    SelectObject(pictureDc, view->background);
    StretchDIBits(pictureDc, 0, 0, pw, ph, 0, 0, pw, ph, bits, reinterpret_cast<const BITMAPINFO*>(picture),
                  DIB_RGB_COLORS, SRCCOPY);
  } else {
    SelectObject(pictureDc, view->background);
  }
  const int32_t xPhase = std::abs(xOffset) % pw;
  const int32_t yPhase = std::abs(yOffset) % ph;
  // The extra tile lets the shifted copy still cover the client. With a tile 100 wide,
  // client.right 250 and a painted width of 250, this gives 251 + 250 + 100 = 601, and the largest
  // phase, 99, leaves 502.
  const int32_t tiledW = needW + std::abs(right - left) + pw;
  const int32_t tiledH = needH + std::abs(bottom - top) + ph;
  // A tiled bitmap that is too small is replaced, a larger one is kept. It is not yet selected
  // into tileDc here, so it can be deleted.
  if (view->tiledBackground && (view->tiledWidth < tiledW || view->tiledHeight < tiledH)) {
    DeleteObject(view->tiledBackground);
    view->tiledBackground = nullptr;
  }
  if (!view->tiledBackground) {
    view->tiledBackground = CreateCompatibleBitmap(dc, tiledW, tiledH);
    view->tiledWidth = tiledW;
    view->tiledHeight = tiledH;
    SelectObject(tileDc, view->tiledBackground);
    for (int32_t y = 0; y < tiledH; y += ph)
      for (int32_t x = 0; x < tiledW; x += pw) BitBlt(tileDc, x, y, pw, ph, pictureDc, 0, 0, SRCCOPY);
  } else {
    SelectObject(tileDc, view->tiledBackground);
  }
  BitBlt(dc, 0, 0, view->tiledWidth, view->tiledHeight, tileDc, xPhase, yPhase, SRCCOPY);
  if (oldPalette) SelectPalette(pictureDc, oldPalette, FALSE);
  // Deleting the contexts does not destroy the bitmaps selected into them; the view keeps both for
  // the next paint.
  DeleteDC(tileDc);
  DeleteDC(pictureDc);
}

void RichResetQuoteBands(RichView* view) {
  for (RichEntry* e = view ? view->embeds : nullptr; e; e = e->next)
    if (HeaderBandRecord* b = BandOf(e)) b->measured = 0;
}

void RichPaintQuoteBands(RichView* view, HWND window, HDC dc, int32_t, int32_t yOffset) {
  if (!view || !view->readOnly || !view->quoteBands) return;
  // -1 is a request rather than an offset: the window is marked for repainting and nothing is
  // drawn now.
  if (yOffset == -1) {
    InvalidateRect(window, nullptr, FALSE);
    return;
  }
  const PgRef ref = RichEngineOf(window);
  if (!ref) return;
  RECT client;
  GetClientRect(window, &client);
  PgPoint topLeft{client.top - 50, client.left};
  PgPoint bottomRight{client.bottom + 50, client.right};
  int32_t first = pgPtToChar(ref, &topLeft);
  int32_t last = pgPtToChar(ref, &bottomRight);
  if (first < 0) first = 0;
  if (last < 0) last = pgTextSize(ref);
  int32_t h = 0, v = 0, maxH = 0, maxV = 0;
  pgGetScrollValues(ref, &h, &v, &maxH, &maxV);
  for (RichEntry* e = view->embeds; e; e = e->next) {
    HeaderBandRecord* band = BandOf(e);
    if (!band) continue;
    // The third test catches a band with neither end in view, such as characters 100 to 900 while
    // 300 to 500 are visible.
    const bool overlaps = (band->headerStart >= first && band->headerStart <= last) ||
                          (band->headerEnd >= first && band->headerEnd <= last) ||
                          (band->headerStart <= first && band->headerEnd >= last);
    if (!overlaps) continue;
    // The rectangle is cached without the scroll position, which is taken off a copy below.
    // Scrolling thus needs no new measurement: top 500 with v at 420 paints at 80.
    if (!band->measured) {
      PgSelect range{band->headerStart, band->headerEnd};
      pgTextRect(ref, &range, &band->rect);
      band->measured = 1;
    }
    PgRect r = band->rect;
    pgOffsetRect(&r, -h, -v);
    HBRUSH brush = CreateSolidBrush(view->whiteQuotes ? RGB(255, 255, 255) : RGB(240, 240, 240));
    RECT fill{0, r.top, 1600, r.bottom - 1};
    FillRect(dc, &fill, brush);
    DeleteObject(brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    Rectangle(dc, fill.left, fill.top, fill.right, fill.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
  }
}

void RichPaintBackground(RichView* view, HDC dc, int32_t xOffset, int32_t yOffset, int32_t left, int32_t top,
                         int32_t right, int32_t bottom) {
  if (!view || !view->window) return;
  for (RichEntry* e = view->embeds; e; e = e->next) {
    RichPicture* p = e->kind == RICH_KIND_BACKGROUND ? PictureOf(e) : nullptr;
    if (p && p->picture && p->loaded)
      RichTileBackground(view->window, dc, xOffset, yOffset, left, top, right, bottom, p->picture);
  }
  RichPaintQuoteBands(view, view->window, dc, xOffset, yOffset);
}

int RichPaint(RichView* view, HWND window) {
  PAINTSTRUCT ps;
  HDC paintDc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  // An empty client still gets a 1 by 1 bitmap to draw into.
  const int32_t w = std::max<int32_t>(1, client.right), h = std::max<int32_t>(1, client.bottom);
  HDC windowDc = GetDC(window);
  HDC memory = CreateCompatibleDC(windowDc);
  // Made from the window's context because a new memory context is monochrome until a bitmap is
  // selected into it.
  HBITMAP bitmap = CreateCompatibleBitmap(windowDc, w, h);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  const PgRef ref = RichEngineOf(window);
  if (view->staticView) {
    RichDisplay(MSG_DISPLAY_PAINT_TO_DC, QelWord{DISPLAY_ADDR_OBJECT}, view->object, QelWord{0}, QelWord{0},
                QelWordOf(memory));
    if (ref) DrawText(ref, memory);
    BitBlt(paintDc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  } else {
    const COLORREF page = static_cast<COLORREF>(SendMessage(window, PGM_GET_PAGE_COLOR, 0, 0));
    HBRUSH brush = CreateSolidBrush(page);
    FillRect(memory, &client, brush);
    DeleteObject(brush);
    RichPaintBackground(view, memory, 0, 0, client.left, client.top, client.right, client.bottom);
    if (ref) DrawText(ref, memory);
    // windowDc is not clipped to the update region as paintDc is, so the whole client is
    // refreshed.
    BitBlt(windowDc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  }
  SelectObject(memory, oldBitmap);
  EndPaint(window, &ps);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, windowDc);
  return 1;
}

void RichAutoScroll(RichView*, HWND window, const PgAutoScrollRequest* event) {
  const PgRef ref = RichEngineOf(window);
  if (!ref || !event) return;
  int32_t h = 0, v = 0, maxH = 0, maxV = 0;
  pgGetScrollValues(ref, &h, &v, &maxH, &maxV);
  RECT client;
  GetClientRect(window, &client);
  PgRect whole{};
  PgSelect all{0, pgTextSize(ref)};
  pgTextRect(ref, &all, &whole);
  // A distance of zero or less scrolls right while text lies beyond the right edge, a positive one
  // scrolls left. Each adds 8 pixels and stays within 0 and maxH: from h 40, -10 leads to 58 and
  // 10 leads to 22.
  const int32_t d = event->distanceH;
  if (d <= 0 && whole.right - h > client.right) {
    pgSetScrollValues(ref, std::min(h - d + 8, maxH), v, 0, PG_DRAW_LATER);
  } else if (d > 0 && whole.left - h < client.left) {
    pgSetScrollValues(ref, std::max(h - d - 8, 0), v, 0, PG_DRAW_LATER);
  }
}
