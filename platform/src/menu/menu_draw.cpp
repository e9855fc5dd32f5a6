// Measuring and painting menus: pop-up menus in their windows and menu bars
// in the non-client area of their windows.
#include <algorithm>
#include <string>
#include <vector>

#include "internal/menu_bar.h"
#include "internal/ui_menu.h"
#include "windows.h"

namespace plat {
namespace {

constexpr int kSeparatorHeight = 8;
constexpr int kCheckColumn = 18;
constexpr int kArrowColumn = 16;
// Room right of an item's text in a menu without submenus.
constexpr int kPlainRightMargin = 8;
constexpr int kBarPadding = 7;
constexpr int kColumnGap = 4;

HDC ScreenDC(HWND* released) {
  *released = nullptr;
  return GetDC(nullptr);
}

void SplitTab(const std::string& text, std::string* left, std::string* right) {
  size_t tab = text.find('\t');
  if (tab == std::string::npos) {
    *left = text;
    right->clear();
  } else {
    *left = text.substr(0, tab);
    *right = text.substr(tab + 1);
  }
}

SIZE TextSize(HDC dc, const std::string& text) {
  RECT r = {0, 0, 0, 0};
  if (!text.empty()) DrawText(dc, text.c_str(), (int)text.size(), &r, DT_SINGLELINE | DT_CALCRECT);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// What layout and painting both keep right of the text: the submenu
// arrow's column when any item of the menu opens one.
int RightMargin(bool anySub) { return anySub ? kArrowColumn : kPlainRightMargin; }

bool AnySubmenu(const Menu* menu) {
  for (const MenuItem& it : menu->items)
    if (it.sub) return true;
  return false;
}

void Measure(HWND owner, Menu* menu, MenuItem& it, int* w, int* h) {
  MEASUREITEMSTRUCT mis = {};
  mis.CtlType = ODT_MENU;
  mis.itemID = it.id;
  mis.itemData = it.data;
  mis.itemHeight = (UINT)GetSystemMetrics(SM_CYMENU);
  (void)menu;
  if (owner) SendMessage(owner, WM_MEASUREITEM, 0, (LPARAM)&mis);
  *w = (int)mis.itemWidth;
  *h = (int)mis.itemHeight;
}

void DrawOwnerItem(HWND owner, Menu* menu, MenuItem& it, HDC dc, bool selected) {
  DRAWITEMSTRUCT dis = {};
  dis.CtlType = ODT_MENU;
  dis.itemID = it.id;
  dis.itemAction = ODA_DRAWENTIRE;
  if (selected) dis.itemState |= ODS_SELECTED;
  if (it.state & MF_GRAYED) dis.itemState |= ODS_GRAYED;
  if (it.state & MF_DISABLED) dis.itemState |= ODS_DISABLED;
  if (it.state & MF_CHECKED) dis.itemState |= ODS_CHECKED;
  dis.hwndItem = (HWND)menu->handle;
  dis.hDC = dc;
  dis.rcItem = it.rect;
  dis.itemData = it.data;
  if (owner) SendMessage(owner, WM_DRAWITEM, 0, (LPARAM)&dis);
}

}  // namespace

HFONT MenuFont() { return (HFONT)GetStockObject(DEFAULT_GUI_FONT); }

void MenuLayoutPopup(Menu* menu, HWND owner, HDC dcIn) {
  HWND unused;
  HDC dc = dcIn ? dcIn : ScreenDC(&unused);
  HGDIOBJ oldFont = dc ? SelectObject(dc, MenuFont()) : nullptr;
  int rowH = std::max(GetSystemMetrics(SM_CYMENU), 16);
  int maxLeft = 0;
  int maxRight = 0;
  int maxOwner = 0;
  bool anySub = false;
  std::vector<int> ownerHeights(menu->items.size(), 0);
  for (size_t i = 0; i < menu->items.size(); i++) {
    MenuItem& it = menu->items[i];
    if (it.sub) anySub = true;
    if (it.type & MF_SEPARATOR) continue;
    if (it.type & MF_OWNERDRAW) {
      int w = 0;
      Measure(owner, menu, it, &w, &ownerHeights[i]);
      maxOwner = std::max(maxOwner, w + kCheckColumn);
      continue;
    }
    if ((it.type & MF_BITMAP) && it.bitmap) {
      BITMAP bm = {};
      if (GetObject(it.bitmap, sizeof bm, &bm)) maxLeft = std::max<int>(maxLeft, bm.bmWidth);
      continue;
    }
    std::string left;
    std::string right;
    SplitTab(it.text, &left, &right);
    if (dc) {
      maxLeft = std::max<int>(maxLeft, TextSize(dc, left).cx);
      maxRight = std::max<int>(maxRight, TextSize(dc, right).cx);
    }
  }
  // Items stack in columns; MF_MENUBREAK and MF_MENUBARBREAK start a new
  // one. Every column is as wide as the widest item.
  int width = kCheckColumn + maxLeft + (maxRight ? 16 + maxRight : 0) + RightMargin(anySub);
  width = std::max(width, maxOwner);
  width = std::max(width, 60);
  int y = 0;
  int column = 0;
  int height = 0;
  for (size_t i = 0; i < menu->items.size(); i++) {
    MenuItem& it = menu->items[i];
    int h = rowH;
    if (it.type & MF_SEPARATOR) {
      h = kSeparatorHeight;
    } else if (it.type & MF_OWNERDRAW) {
      h = ownerHeights[i];
    } else if ((it.type & MF_BITMAP) && it.bitmap) {
      BITMAP bm = {};
      if (GetObject(it.bitmap, sizeof bm, &bm)) h = std::max<int>(h, bm.bmHeight + 2);
    }
    if (i > 0 && (it.type & (MF_MENUBREAK | MF_MENUBARBREAK))) {
      column++;
      y = 0;
    }
    int x = column * (width + kColumnGap);
    it.rect = RECT{x, y, x + width, y + h};
    y += h;
    height = std::max(height, y);
  }
  menu->width = column * (width + kColumnGap) + width;
  menu->height = std::max(height, 2);
  if (dc) SelectObject(dc, oldFont);
  if (!dcIn && dc) ReleaseDC(nullptr, dc);
}

void MenuPaintPopup(Menu* menu, HWND owner, HDC dc, int sel) {
  HGDIOBJ oldFont = SelectObject(dc, MenuFont());
  SetBkMode(dc, TRANSPARENT);
  RECT all = {0, 0, menu->width, menu->height};
  FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
  const int rightMargin = RightMargin(AnySubmenu(menu));
  for (size_t i = 0; i < menu->items.size(); i++) {
    MenuItem& it = menu->items[i];
    bool selected = (int)i == sel;
    RECT r = it.rect;
    if (i > 0 && (it.type & MF_MENUBARBREAK)) {
      RECT line = {r.left - kColumnGap / 2 - 1, 0, r.left - kColumnGap / 2 + 1, menu->height};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
    }
    if (it.type & MF_SEPARATOR) {
      RECT line = {r.left + 1, r.top + kSeparatorHeight / 2 - 1, r.right - 1, r.bottom};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
      continue;
    }
    if (it.type & MF_OWNERDRAW) {
      DrawOwnerItem(owner, menu, it, dc, selected);
      continue;
    }
    bool grayed = (it.state & (MF_GRAYED | MF_DISABLED)) != 0;
    if (selected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    COLORREF color = GetSysColor(grayed ? COLOR_GRAYTEXT
                                        : (selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    SetTextColor(dc, color);
    if (it.state & MF_CHECKED) {
      int size = 13;
      RECT mark = {r.left + 2, r.top + (r.bottom - r.top - size) / 2, r.left + 2 + size,
                   r.top + (r.bottom - r.top - size) / 2 + size};
      DrawFrameControl(dc, &mark, DFC_MENU,
                       (it.type & MFT_RADIOCHECK) ? DFCS_MENUBULLET : DFCS_MENUCHECK);
    }
    if ((it.type & MF_BITMAP) && it.bitmap) {
      BITMAP bm = {};
      GetObject(it.bitmap, sizeof bm, &bm);
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, it.bitmap);
      BitBlt(dc, r.left + kCheckColumn, r.top + 1, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    } else {
      std::string left;
      std::string right;
      SplitTab(it.text, &left, &right);
      RECT tr = {r.left + kCheckColumn, r.top, r.right - rightMargin, r.bottom};
      DrawText(dc, left.c_str(), (int)left.size(), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      if (!right.empty()) {
        DrawText(dc, right.c_str(), (int)right.size(), &tr, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
      }
    }
    if (it.sub) {
      RECT arrow = {r.right - kArrowColumn + 2, r.top + 2, r.right - 2, r.bottom - 2};
      DrawFrameControl(dc, &arrow, DFC_MENU, DFCS_MENUARROW);
    }
  }
  SelectObject(dc, oldFont);
}

int MenuLayoutBar(Menu* menu, HWND owner, HDC dcIn, int width) {
  HWND unused;
  HDC dc = dcIn ? dcIn : ScreenDC(&unused);
  HGDIOBJ oldFont = dc ? SelectObject(dc, MenuFont()) : nullptr;
  int rowH = GetSystemMetrics(SM_CYMENU);
  if (rowH <= 0) rowH = 19;
  int x = 0;
  int y = 0;
  for (size_t i = 0; i < menu->items.size(); i++) {
    MenuItem& it = menu->items[i];
    int w = 0;
    int h = rowH;
    if (it.type & MF_OWNERDRAW) {
      Measure(owner, menu, it, &w, &h);
      h = rowH;
    } else if (it.type & MF_SEPARATOR) {
      w = 8;
    } else if (dc) {
      w = TextSize(dc, it.text).cx + 2 * kBarPadding;
    }
    bool breakHere = (it.type & (MF_MENUBARBREAK | MF_MENUBREAK)) && x > 0;
    if (breakHere || (x > 0 && x + w > width)) {
      x = 0;
      y += rowH;
    }
    it.rect = RECT{x, y, x + w, y + h};
    x += w;
  }
  if (dc) SelectObject(dc, oldFont);
  if (!dcIn && dc) ReleaseDC(nullptr, dc);
  return menu->items.empty() ? rowH : y + rowH;
}

// The bar of the menu loop, when one runs: its selected item is drawn
// highlighted whatever hotItem the caller gives.
int MenuLoopBarSelection(HMENU menu);
void MenuRememberBar(HMENU menu, HWND hwnd, const RECT& bar);

int MenuBarHeight(HMENU menu, int windowWidth) {
  Menu* m = MenuFromHandle(menu);
  if (!m) return 0;
  return MenuLayoutBar(m, nullptr, nullptr, windowWidth);
}

void MenuBarPaint(HDC dc, HMENU menu, const RECT* bar, int hotItem) {
  Menu* m = MenuFromHandle(menu);
  if (!m || !bar) return;
  HWND owner = WindowFromDC(dc);
  MenuLayoutBar(m, owner, dc, bar->right - bar->left);
  MenuRememberBar(menu, owner, *bar);
  int loopSel = MenuLoopBarSelection(menu);
  if (loopSel >= 0) hotItem = loopSel;
  FillRect(dc, bar, GetSysColorBrush(COLOR_MENU));
  HGDIOBJ oldFont = SelectObject(dc, MenuFont());
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < m->items.size(); i++) {
    MenuItem& it = m->items[i];
    RECT r = it.rect;
    OffsetRect(&r, bar->left, bar->top);
    bool hot = (int)i == hotItem;
    if (it.type & MF_OWNERDRAW) {
      MenuItem copy = it;
      copy.rect = r;
      DrawOwnerItem(owner, m, copy, dc, hot);
      continue;
    }
    if (it.type & MF_SEPARATOR) continue;
    if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    bool grayed = (it.state & (MF_GRAYED | MF_DISABLED)) != 0;
    SetTextColor(dc, GetSysColor(grayed ? COLOR_GRAYTEXT : (hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT)));
    DrawText(dc, it.text.c_str(), (int)it.text.size(), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  SelectObject(dc, oldFont);
}

}  // namespace plat
