// Outlines drawn on the screen while a toolbar or a button is dragged: a
// rectangle inverted on the desktop, so drawing it again erases it.
#include "toolbar_internal.h"

namespace display {

namespace {

constexpr int kPenWidth = 2;
constexpr WORD kPenPaletteIndex = 9;

}  // namespace

bool ScreenOutlineAvailable() {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return false;
  ReleaseDC(nullptr, dc);
  return true;
}

void DrawScreenOutline(const RECT& rect) {
  HWND desktop = GetDesktopWindow();
  const bool locked = LockWindowUpdate(desktop) != FALSE;
  HDC dc = GetDCEx(desktop, nullptr, DCX_WINDOW | DCX_CACHE | (locked ? DCX_LOCKWINDOWUPDATE : 0));
  if (dc != nullptr) {
    const int oldRop = SetROP2(dc, R2_NOT);
    HPEN pen = CreatePen(PS_SOLID, kPenWidth, PALETTEINDEX(kPenPaletteIndex));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SetROP2(dc, oldRop);
    ReleaseDC(desktop, dc);
  }
  if (locked) LockWindowUpdate(nullptr);
}

}  // namespace display
