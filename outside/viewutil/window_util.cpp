// Help for form windows and controls: fonts, handed-on messages,
// backgrounds, hit tests, cascade cells, the spin strip, image windows and
// group art (qelviewutil_windows.h).
#include <algorithm>
#include <cstring>

#include "qel/display.h"
#include "qelviewutil_windows.h"

namespace {

// Running counts of the two library messages, raised in QelviewutilHandleMessage and never reset
// here.
uint32_t g_sized = 0;
uint32_t g_focused = 0;

void Arrow(HDC dc, const RECT& cell, bool up, bool pressed) {
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  FillRect(dc, &cell, face);
  // The cast is sound because DrawEdge changes the rectangle only with BF_ADJUST, which is not
  // passed.
  DrawEdge(dc, const_cast<RECT*>(&cell), pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  const int cx = (cell.left + cell.right) / 2;
  const int cy = (cell.top + cell.bottom) / 2;
  // A quarter of the shorter side, but at least 1 so that a tiny cell still gets a triangle: a
  // cell of 12 by 20 gives 3.
  const int half = std::max(1, static_cast<int>(std::min(cell.right - cell.left, cell.bottom - cell.top)) / 4);
  POINT tri[3];
  if (up) {
    tri[0] = {cx - half, cy + half / 2};
    tri[1] = {cx + half, cy + half / 2};
    tri[2] = {cx, cy - half / 2 - 1};
  } else {
    tri[0] = {cx - half, cy - half / 2};
    tri[1] = {cx + half, cy - half / 2};
    tri[2] = {cx, cy + half / 2 + 1};
  }
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Polygon(dc, tri, 3);
  // The DC belongs to the caller and must get its own brush back.
  SelectObject(dc, oldBrush);
}

}  // namespace

uint32_t QelviewutilGetDefaultFontId(void) { return 0; }

HFONT QelviewutilGetDefaultFont(void) { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Bits 8 to 15 of description are the point size, with 0 taken as 8, and bit 16 is bold: 0x10C00
// asks for 12 points bold. The caller owns the font and must delete it, unlike the stock font of
// QelviewutilGetDefaultFont.
HFONT QelviewutilCreateFont(uint32_t fontId, uint32_t description) {
  int points = static_cast<int>((description >> 8) & 0xFF);
  if (points == 0) points = 8;
  HDC dc = GetDC(nullptr);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc != nullptr) ReleaseDC(nullptr, dc);
  // Points become pixels, the 36 rounding to the nearest: 8 points at 96 dpi give -(768 + 36) / 72
  // = -11. The minus sign makes CreateFont match the character height rather than the cell height.
  const int height = -(points * (dpi > 0 ? dpi : 96) + 36) / 72;
  const bool bold = (description & 0x10000u) != 0;
  return CreateFont(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, fontId == 1 ? FIXED_PITCH : VARIABLE_PITCH,
                    fontId == 1 ? "Courier New" : "Arial");
}

LRESULT QelviewutilHandleMessage(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case QELVIEWUTIL_MSG_SIZED:
      ++g_sized;
      return 0;
    case QELVIEWUTIL_MSG_FOCUSED:
      ++g_focused;
      return 0;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED: {
      HPALETTE palette = QelviewutilGetPalette();
      if (palette == nullptr || hwnd == nullptr) return 0;
      HDC dc = GetDC(hwnd);
      // For WM_PALETTECHANGED the palette is selected as a background one, so this window does not
      // take the system colours back from the window that just realized its own.
      HPALETTE old = SelectPalette(dc, palette, msg == WM_PALETTECHANGED);
      const UINT changed = RealizePalette(dc);
      // The old palette must be back in the DC before the DC is released.
      SelectPalette(dc, old, TRUE);
      ReleaseDC(hwnd, dc);
      return changed != 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

uint32_t QelviewutilGetMessageCount(UINT msg) {
  return msg == QELVIEWUTIL_MSG_SIZED ? g_sized : msg == QELVIEWUTIL_MSG_FOCUSED ? g_focused : 0;
}

void QelviewutilClearBackground(HDC dc, const RECT* rect) {
  if (dc != nullptr && rect != nullptr) FillRect(dc, rect, GetSysColorBrush(COLOR_WINDOW));
}

uint32_t QelviewutilHitTest(HWND hwnd, int32_t x, int32_t y) {
  RECT r{};
  if (hwnd == nullptr || !GetClientRect(hwnd, &r)) return 0;
  // The right and bottom edges lie outside: in a client area 100 wide, x hits from 0 to 99.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? 1 : 0;
}

int32_t QelviewutilPlaceCascade(int32_t extent, int32_t size, int32_t index) {
  // With extent 100 and size 40 the places are 0, 30 and 60. A size larger than the extent leaves
  // no free space, so each index gives 0.
  const int32_t free = std::max(extent - size, 0);
  switch (index) {
    case 0:
      return 0;
    case 1:
      return free / 2;
    default:
      return free;
  }
}

void QelviewutilReleaseCaches(void) {
  // Both calls empty the picture cache; pictures in use stay valid until they are given back.
  QelviewutilFreeDefaults();
  QelviewutilLoadDefaults();
}

int32_t QelviewutilSpinWidth(void) { return GetSystemMetrics(SM_CXVSCROLL) * 2 / 3; }

void QelviewutilPaintSpin(HWND hwnd, uint32_t pressed) {
  if (hwnd == nullptr) return;
  // A window DC has its origin at the window's top left corner, frame included, so only the width
  // and height of the screen rectangle are used below.
  HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) return;
  RECT window{};
  GetWindowRect(hwnd, &window);
  const int w = window.right - window.left, h = window.bottom - window.top;
  const int strip = QelviewutilSpinWidth();
  const RECT upper{w - strip, 0, w, h / 2};
  // Starts where the upper cell ends, so an odd row goes to the lower one: a height of 21 splits
  // into 10 and 11.
  const RECT lower{w - strip, h / 2, w, h};
  Arrow(dc, upper, true, pressed == 1);
  Arrow(dc, lower, false, pressed == 2);
  ReleaseDC(hwnd, dc);
}

uint32_t QelviewutilGetImageInterval(uint16_t format) { return format == IMAGE_TYPE_GIF ? 100 : 17; }

void QelviewutilSizeImageWindow(HWND hwnd, int32_t width, int32_t height) {
  if (hwnd == nullptr || width <= 0 || height <= 0) return;
  RECT r{0, 0, width, height};
  // Grows the wanted client size by the frame that the window's styles call for. The left and top
  // may turn negative, so the outer size is taken as differences.
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE)));
  SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Draws nothing; it only puts the form at the head of the recent list.
void QelviewutilSetWindowArt(uint32_t formId, const char* title) {
  QelviewutilNoteRecentForm(formId, title != nullptr ? title : "");
}

void QelviewutilTileArt(HDC dc, const RECT* rect, uint32_t frameStyle, COLORREF highlight, COLORREF shadow,
                        COLORREF fill) {
  if (dc == nullptr || rect == nullptr) return;
  // 0 means no fill. Black can still be had through a nonzero high byte, which is masked off:
  // 0x01000000 fills with black. The highlight and shadow work alike, their 0 choosing the system
  // colour.
  if (fill != 0) {
    HBRUSH brush = CreateSolidBrush(fill & 0x00FFFFFFu);
    FillRect(dc, rect, brush);
    DeleteObject(brush);
  }
  const COLORREF light = highlight != 0 ? highlight & 0x00FFFFFFu : GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF dark = shadow != 0 ? shadow & 0x00FFFFFFu : GetSysColor(COLOR_BTNSHADOW);
  // Style 1 looks sunken, dark above and light below; style 2 looks raised; other values give a
  // dark frame all round.
  const COLORREF topLeft = frameStyle == 1 ? dark : frameStyle == 2 ? light : dark;
  const COLORREF bottomRight = frameStyle == 1 ? light : frameStyle == 2 ? dark : dark;
  QelviewutilDrawFrame(dc, rect, QELVIEWUTIL_EDGE_LEFT | QELVIEWUTIL_EDGE_TOP, topLeft, 1);
  QelviewutilDrawFrame(dc, rect, QELVIEWUTIL_EDGE_RIGHT | QELVIEWUTIL_EDGE_BOTTOM, bottomRight, 1);
}

void QelviewutilDrawTabbedText(HDC dc, int32_t x, int32_t y, const char* text, int32_t length, int32_t tabCount,
                               const int32_t* tabs, const uint8_t* colors) {
  if (dc == nullptr || text == nullptr || colors == nullptr) return;
  uint32_t effect = 0;
  // Copied because offset 26 need not be aligned for a 32-bit read; colors must hold at least 30
  // bytes.
  std::memcpy(&effect, colors + 26, 4);
  const COLORREF old = SetTextColor(dc, effect & 0x00FFFFFFu);
  // The text is shifted by one unit right and down, while the tab stops are still measured from x.
  TabbedTextOut(dc, x + 1, y + 1, text, length, tabCount, reinterpret_cast<const INT*>(tabs), x);
  SetTextColor(dc, old);
}
