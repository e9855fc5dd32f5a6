// MenuItemFromPoint: the item of a menu bar or of an open pop-up menu under
// a point on the screen.
#include "internal/ui_menu.h"
#include "windows.h"

int MenuItemFromPoint(HWND hwnd, HMENU menu, POINT screen) {
  plat::Menu* m = plat::MenuFromHandle(menu);
  if (m == nullptr) return -1;
  const bool bar = hwnd != nullptr && GetMenu(hwnd) == menu;
  POINT local = screen;
  // A pop-up's items lie in its menu window's client area; a bar's are
  // placed by GetMenuItemRect.
  if (!bar && hwnd != nullptr) ScreenToClient(hwnd, &local);
  for (size_t i = 0; i < m->items.size(); ++i) {
    RECT r = m->items[i].rect;
    if (bar && !GetMenuItemRect(hwnd, menu, static_cast<UINT>(i), &r)) continue;
    if (PtInRect(&r, bar ? screen : local)) return static_cast<int>(i);
  }
  return -1;
}
