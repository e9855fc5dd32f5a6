// The LISTBOX class: sorted and unsorted contents, single and extended
// selection by keys and mouse, notifications in order, owner drawing and
// the keyboard messages to the owner.
#include <string>

#include "controls/controls_internal.h"
#include "controls/controls_test_support.h"

namespace {

using namespace ctltest;

class ListBoxTest : public ControlTest {
 protected:
  HWND List(DWORD style, std::initializer_list<const char*> items = {}) {
    HWND l = Make("LISTBOX", WS_BORDER | WS_VSCROLL | style, 10, 10, 150, 100);
    for (const char* s : items) SendMessage(l, LB_ADDSTRING, 0, (LPARAM)s);
    SetFocus(l);
    Pump();
    Log().clear();
    return l;
  }
  std::string Item(HWND l, int i) {
    char buf[256] = {};
    SendMessage(l, LB_GETTEXT, i, (LPARAM)buf);
    return buf;
  }
  POINT ItemPoint(HWND l, int i) {
    RECT rc = {};
    SendMessage(l, LB_GETITEMRECT, i, (LPARAM)&rc);
    return Screen(l, rc.left + 5, (rc.top + rc.bottom) / 2);
  }
};

TEST_F(ListBoxTest, SortedListFindsAndSelectsCaseBlind) {
  HWND l = List(LBS_SORT | LBS_NOTIFY, {"pear", "Apple", "banana", "apricot"});
  const char* want[] = {"Apple", "apricot", "banana", "pear"};
  ASSERT_EQ(SendMessage(l, LB_GETCOUNT, 0, 0), 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(Item(l, i), want[i]);
  struct FindCase {
    UINT msg;
    int start;
    const char* s;
    LRESULT index;
  };
  const FindCase cases[] = {
      {LB_FINDSTRING, -1, "AP", 0},       {LB_FINDSTRING, 0, "ap", 1},
      {LB_FINDSTRING, 1, "ap", 0},        {LB_FINDSTRINGEXACT, -1, "APRICOT", 1},
      {LB_FINDSTRINGEXACT, -1, "apr", LB_ERR}, {LB_FINDSTRING, -1, "zz", LB_ERR},
  };
  for (const FindCase& c : cases)
    EXPECT_EQ(SendMessage(l, c.msg, c.start, (LPARAM)c.s), c.index) << c.s;
  EXPECT_EQ(SendMessage(l, LB_SELECTSTRING, -1, (LPARAM)"b"), 2);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessage(l, LB_GETTEXTLEN, 2, 0), 6);
  // Selection by message sends no notification.
  EXPECT_TRUE(Codes().empty());
  // Insertions and deletions keep the selection on its item.
  SendMessage(l, LB_INSERTSTRING, 0, (LPARAM)"zz");
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 3);
  SendMessage(l, LB_SETITEMDATA, 3, 42);
  EXPECT_EQ(SendMessage(l, LB_GETITEMDATA, 3, 0), 42);
  EXPECT_EQ(SendMessage(l, LB_DELETESTRING, 0, 0), 4);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessage(l, LB_GETTEXT, 9, (LPARAM)nullptr), LB_ERR);
  SendMessage(l, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(l, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListBoxTest, SingleSelectionByKeysAndMouse) {
  HWND l = List(LBS_NOTIFY, {"one", "two", "three", "four", "five", "six", "seven", "eight",
                             "nine", "ten", "eleven", "twelve"});
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 0);
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 1);
  Key(VK_END);
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 11);
  EXPECT_GT(SendMessage(l, LB_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(GetScrollPos(l, SB_VERT), SendMessage(l, LB_GETTOPINDEX, 0, 0));
  Key(VK_HOME);
  EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), 0);
  // Type-ahead: the next item with that first letter.
  Type("t");
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 1);
  Type("t");
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 2);
  std::vector<WORD> keys = {LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE,
                            LBN_SELCHANGE, LBN_SELCHANGE};
  EXPECT_EQ(Codes(), keys);
  Log().clear();
  POINT p = ItemPoint(l, 3);
  QelClockAdvance(1000);
  QelInputClick(p.x, p.y, VK_LBUTTON);
  Pump();
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 3);
  QelInputClick(p.x, p.y, VK_LBUTTON);
  Pump();
  std::vector<WORD> mouse = {LBN_SELCHANGE, LBN_DBLCLK};
  EXPECT_EQ(Codes(), mouse);
  LRESULT hit = SendMessage(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 1));
  EXPECT_EQ(hit, MAKELRESULT(SendMessage(l, LB_GETTOPINDEX, 0, 0), 0));
}

TEST_F(ListBoxTest, ExtendedSelectionWithShiftAndCtrl) {
  HWND l = List(LBS_EXTENDEDSEL | LBS_NOTIFY, {"a", "b", "c", "d", "e"});
  POINT p1 = ItemPoint(l, 1), p3 = ItemPoint(l, 3), p4 = ItemPoint(l, 4);
  QelInputClick(p1.x, p1.y, VK_LBUTTON);
  QelClockAdvance(1000);
  QelInputKey(VK_SHIFT, TRUE);
  QelInputClick(p3.x, p3.y, VK_LBUTTON);
  QelInputKey(VK_SHIFT, FALSE);
  QelClockAdvance(1000);
  QelInputKey(VK_CONTROL, TRUE);
  QelInputClick(p4.x, p4.y, VK_LBUTTON);
  QelInputKey(VK_CONTROL, FALSE);
  Pump();
  EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 4);
  int items[8] = {};
  ASSERT_EQ(SendMessage(l, LB_GETSELITEMS, 8, (LPARAM)items), 4);
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[3], 4);
  EXPECT_EQ(SendMessage(l, LB_GETCARETINDEX, 0, 0), 4);
  // Shift+Up selects from the anchor (4) to the caret.
  QelInputKey(VK_SHIFT, TRUE);
  Key(VK_UP);
  QelInputKey(VK_SHIFT, FALSE);
  Pump();
  EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessage(l, LB_GETSEL, 3, 0), 1);
  // Single-selection messages fail on a multiple-selection list.
  EXPECT_EQ(SendMessage(l, LB_SETCURSEL, 0, 0), LB_ERR);
  SendMessage(l, LB_SELITEMRANGE, TRUE, MAKELPARAM(0, 4));
  EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 5);
  SendMessage(l, LB_SETSEL, FALSE, -1);
  EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 0);
}

TEST_F(ListBoxTest, MultipleSelectionSpaceToggles) {
  HWND l = List(LBS_MULTIPLESEL, {"a", "b", "c"});
  Key(VK_DOWN);
  Key(VK_SPACE);
  Key(VK_DOWN);
  Key(VK_SPACE);
  EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), 2);
  Key(VK_SPACE);
  EXPECT_EQ(SendMessage(l, LB_GETSEL, 2, 0), 0);
  EXPECT_EQ(SendMessage(l, LB_GETSEL, 1, 0), 1);
}

TEST_F(ListBoxTest, OwnerDrawnFixedAsksOwnerToMeasureDrawAndDelete) {
  HWND l = List(LBS_OWNERDRAWFIXED | LBS_NOTIFY);
  // The owner answers 20 for the item height.
  EXPECT_EQ(SendMessage(l, LB_GETITEMHEIGHT, 0, 0), 20);
  SendMessage(l, LB_ADDSTRING, 0, 111);
  SendMessage(l, LB_ADDSTRING, 0, 222);
  EXPECT_EQ(SendMessage(l, LB_GETITEMDATA, 1, 0), 222);
  Log().clear();
  InvalidateRect(l, nullptr, TRUE);
  UpdateWindow(l);
  int drawn = 0;
  for (const Seen& s : Log()) drawn += s.msg == WM_DRAWITEM;
  EXPECT_EQ(drawn, 2);
  Log().clear();
  SendMessage(l, LB_DELETESTRING, 0, 0);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].msg, (UINT)WM_DELETEITEM);
  RECT rc = {};
  SendMessage(l, LB_GETITEMRECT, 0, (LPARAM)&rc);
  EXPECT_EQ(rc.bottom - rc.top, 20);
}

TEST_F(ListBoxTest, WantKeyboardInputAsksOwner) {
  HWND l = List(LBS_WANTKEYBOARDINPUT, {"a", "b", "c"});
  Key(VK_DOWN);
  int asked = 0;
  for (const Seen& s : Log()) asked += s.msg == WM_VKEYTOITEM && LOWORD(s.wParam) == VK_DOWN;
  EXPECT_EQ(asked, 1);
  // DefWindowProc answers -1: the list does the default action.
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 0);
}

// A single-column list with WS_HSCROLL scrolls its items sideways over the
// horizontal extent, and shows the bar only while the extent is wider than
// the client area; LBS_DISABLENOSCROLL keeps the bar, disabled.
TEST_F(ListBoxTest, HorizontalExtentWiderThanTheListScrollsItSideways) {
  const int barHeight = GetSystemMetrics(SM_CYHSCROLL);
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "LBS_DISABLENOSCROLL" : "plain");
    HWND l = Make("LISTBOX", WS_BORDER | WS_HSCROLL | (keep ? LBS_DISABLENOSCROLL : 0), 10, 10,
                  150, 100);
    for (const char* s : {"one", "two", "three"}) SendMessage(l, LB_ADDSTRING, 0, (LPARAM)s);
    RECT client{};
    GetClientRect(l, &client);
    const int width = client.right;
    const int fullHeight = client.bottom + (keep ? barHeight : 0);
    struct Case {
      int extent;
      bool scrolls;
      int leftAfterSet;    // the items' left edge once the extent is set
      int leftAfterRight;  // and after SB_RIGHT
    };
    // In order: each row starts where the one before left the list.
    const Case cases[] = {
        {0, false, 0, 0},
        {width, false, 0, 0},
        {width * 2, true, 0, -width},
        {width + 1, true, -1, -1},  // a narrower extent pulls the items back
        {width, false, 0, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.extent);
      SendMessage(l, LB_SETHORIZONTALEXTENT, c.extent, 0);
      EXPECT_EQ(SendMessage(l, LB_GETHORIZONTALEXTENT, 0, 0), c.extent);
      const bool shown = c.scrolls || keep;
      EXPECT_EQ((GetWindowLong(l, GWL_STYLE) & WS_HSCROLL) != 0, shown);
      GetClientRect(l, &client);
      EXPECT_EQ(client.bottom, fullHeight - (shown ? barHeight : 0));
      if (shown) {
        EXPECT_EQ(plat::ScrollBarWindowBarArrows(l, SB_HORZ),
                  (UINT)(c.scrolls ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH));
      }
      RECT item{};
      SendMessage(l, LB_GETITEMRECT, 1, (LPARAM)&item);
      EXPECT_EQ(item.left, c.leftAfterSet);
      SendMessage(l, WM_HSCROLL, SB_RIGHT, 0);
      SendMessage(l, LB_GETITEMRECT, 1, (LPARAM)&item);
      EXPECT_EQ(item.left, c.leftAfterRight);
      EXPECT_EQ(GetScrollPos(l, SB_HORZ), -c.leftAfterRight);
    }
    // The thumb, a page and a line move the items by pixels.
    SendMessage(l, LB_SETHORIZONTALEXTENT, width * 3, 0);
    struct Move {
      WPARAM code;
      int left;
    };
    const Move moves[] = {
        {MAKEWPARAM(SB_THUMBPOSITION, 25), -25},
        {SB_PAGERIGHT, -25 - width},
        {SB_PAGELEFT, -25},
        {SB_LEFT, 0},
        {SB_LINELEFT, 0},
    };
    for (const Move& m : moves) {
      SendMessage(l, WM_HSCROLL, m.code, 0);
      RECT item{};
      SendMessage(l, LB_GETITEMRECT, 0, (LPARAM)&item);
      EXPECT_EQ(item.left, m.left) << LOWORD(m.code);
      EXPECT_EQ(GetScrollPos(l, SB_HORZ), -m.left) << LOWORD(m.code);
    }
    SendMessage(l, WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_GT(GetScrollPos(l, SB_HORZ), 0);
    // Items are still found by height alone.
    EXPECT_EQ(LOWORD(SendMessage(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 1))), 0);
    DestroyWindow(l);
  }
}

}  // namespace
