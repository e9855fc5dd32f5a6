// Multi-column list boxes (LBS_MULTICOLUMN): items fill columns of the
// column width top to bottom, points and keys find items by column and
// row, and the list scrolls sideways a column at a time.
#include "controls/controls_test_support.h"

namespace {

using namespace ctltest;

class MultiColumnList : public ControlTest {};

TEST_F(MultiColumnList, ItemsFillColumnsAndScrollSideways) {
  // 100 x 60 client area at item height 20: three rows; columns 30 wide,
  // three of them visible.
  // The bar shows only while there are more columns than fit.
  HWND l = Make("LISTBOX", LBS_MULTICOLUMN | LBS_NOTIFY | WS_HSCROLL, 10, 10, 100, 60 + GetSystemMetrics(SM_CYHSCROLL));
  RECT client{};
  GetClientRect(l, &client);
  EXPECT_EQ(client.bottom, 60 + GetSystemMetrics(SM_CYHSCROLL));  // empty: no bar
  SendMessage(l, LB_SETITEMHEIGHT, 0, 20);
  SendMessage(l, LB_SETCOLUMNWIDTH, 30, 0);
  for (int i = 0; i < 14; ++i) SendMessage(l, LB_ADDSTRING, 0, (LPARAM) "x");
  GetClientRect(l, &client);
  ASSERT_EQ(client.bottom, 60);
  struct Case {
    int item;
    RECT rect;
  };
  const Case rects[] = {{0, {0, 0, 30, 20}}, {2, {0, 40, 30, 60}}, {3, {30, 0, 60, 20}}, {8, {60, 40, 90, 60}}};
  for (const Case& c : rects) {
    RECT r{};
    SendMessage(l, LB_GETITEMRECT, c.item, (LPARAM)&r);
    EXPECT_EQ(r.left, c.rect.left) << c.item;
    EXPECT_EQ(r.top, c.rect.top) << c.item;
    EXPECT_EQ(r.right, c.rect.right) << c.item;
    EXPECT_EQ(r.bottom, c.rect.bottom) << c.item;
  }
  // Points: column, then row.
  EXPECT_EQ(LOWORD(SendMessage(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(35, 45))), 5);
  EXPECT_EQ(HIWORD(SendMessage(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(35, 45))), 0);
  // Keys: Right goes a column on, Down an item on.
  SetFocus(l);
  SendMessage(l, LB_SETCURSEL, 1, 0);
  SendMessage(l, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 4);
  SendMessage(l, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 5);
  // Selecting past the visible columns scrolls them: the top item starts a
  // column.
  SendMessage(l, LB_SETCURSEL, 13, 0);
  EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), 6);
  SendMessage(l, WM_HSCROLL, SB_LINELEFT, 0);
  EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), 3);
  SendMessage(l, WM_HSCROLL, SB_PAGERIGHT, 0);
  EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), 6);  // the last page of columns
  SendMessage(l, WM_HSCROLL, SB_LEFT, 0);
  EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), 0);
  // A click picks the item under it.
  const POINT p = Screen(l, 65, 25);
  QelInputMouseMove(p.x, p.y);
  QelInputMouseButton(VK_LBUTTON, TRUE);
  QelInputMouseButton(VK_LBUTTON, FALSE);
  Pump();
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 7);
}

}  // namespace
