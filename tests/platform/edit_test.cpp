// The EDIT class driven as the user drives it: typed keys, Shift and mouse
// selection, the clipboard, the text limit, undo, multi-line line queries
// and the password style.
#include <cstring>

#include "controls/controls_test_support.h"

namespace {

using namespace ctltest;

class EditTest : public ControlTest {
 protected:
  HWND Edit(DWORD style, const char* text = "", int w = 300, int h = 24) {
    HWND e = Make("EDIT", WS_BORDER | style, 10, 10, w, h, text);
    SetFocus(e);
    Pump();
    Log().clear();
    return e;
  }
  std::pair<DWORD, DWORD> Sel(HWND e) {
    DWORD a = 0, b = 0;
    SendMessage(e, EM_GETSEL, (WPARAM)&a, (LPARAM)&b);
    return {a, b};
  }
  std::string Clipboard() {
    std::string s;
    if (!OpenClipboard(owner_)) return s;
    HANDLE h = GetClipboardData(CF_TEXT);
    if (h) {
      s = (const char*)GlobalLock(h);
      GlobalUnlock(h);
    }
    CloseClipboard();
    return s;
  }
  void SetClipboard(const char* text) {
    ASSERT_TRUE(OpenClipboard(owner_));
    EmptyClipboard();
    HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
    strcpy((char*)GlobalLock(m), text);
    GlobalUnlock(m);
    SetClipboardData(CF_TEXT, m);
    CloseClipboard();
  }
};

TEST_F(EditTest, TypingUpdatesThenChangesPerCharacter) {
  HWND e = Edit(ES_AUTOHSCROLL);
  Type("abc");
  EXPECT_EQ(Text(e), "abc");
  EXPECT_EQ(GetWindowTextLength(e), 3);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD(3), DWORD(3)));
  std::vector<WORD> want = {EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE};
  EXPECT_EQ(Codes(), want);
  EXPECT_TRUE(SendMessage(e, EM_GETMODIFY, 0, 0));
  EXPECT_EQ(SendMessage(e, WM_GETDLGCODE, 0, 0),
            DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
  // The parent colours the field.
  bool coloured = false;
  for (const Seen& s : Log()) coloured |= s.msg == WM_CTLCOLOREDIT && (HWND)s.lParam == e;
  EXPECT_TRUE(coloured);
}

TEST_F(EditTest, FocusNotificationsAndCaret) {
  HWND other = Make("EDIT", 0, 10, 60, 100, 24, "", 8);
  HWND e = Edit(ES_AUTOHSCROLL, "hello");
  SetFocus(other);
  Pump();
  SetFocus(e);
  Pump();
  // Each field tells of losing and getting the focus.
  std::vector<WORD> want = {EN_KILLFOCUS, EN_SETFOCUS, EN_KILLFOCUS, EN_SETFOCUS};
  EXPECT_EQ(Codes(), want);
  SendMessage(e, EM_SETSEL, 5, 5);
  POINT caret = {};
  GetCaretPos(&caret);
  LRESULT at = SendMessage(e, EM_POSFROMCHAR, 5, 0);
  EXPECT_NEAR(caret.x, (short)LOWORD(at), 1);
  EXPECT_EQ(caret.y, (short)HIWORD(at));
}

struct KeyCase {
  const char* name;
  UINT mod;  // 0, VK_SHIFT or VK_CONTROL
  UINT vk;
  DWORD selStart, selEnd;
};

TEST_F(EditTest, KeysMoveAndSelect) {
  // Each case starts with the caret after "hello world foo" (position 15).
  const KeyCase cases[] = {
      {"left", 0, VK_LEFT, 14, 14},
      {"home", 0, VK_HOME, 0, 0},
      {"shift home", VK_SHIFT, VK_HOME, 0, 15},
      {"shift left", VK_SHIFT, VK_LEFT, 14, 15},
      {"ctrl left", VK_CONTROL, VK_LEFT, 12, 12},
      {"end", 0, VK_END, 15, 15},
  };
  HWND e = Edit(ES_AUTOHSCROLL);
  Type("hello world foo");
  for (const KeyCase& c : cases) {
    SendMessage(e, EM_SETSEL, 15, 15);
    if (c.mod) Chord(c.mod, c.vk);
    else Key(c.vk);
    EXPECT_EQ(Sel(e), std::make_pair(c.selStart, c.selEnd)) << c.name;
  }
  // Ctrl+Right from the start stops at the next word; Shift extends.
  SendMessage(e, EM_SETSEL, 0, 0);
  QelInputKey(VK_SHIFT, TRUE);
  Chord(VK_CONTROL, VK_RIGHT);
  QelInputKey(VK_SHIFT, FALSE);
  Pump();
  EXPECT_EQ(Sel(e), std::make_pair(DWORD(0), DWORD(6)));
  Key(VK_BACK);
  EXPECT_EQ(Text(e), "world foo");
  Key(VK_DELETE);
  EXPECT_EQ(Text(e), "orld foo");
}

TEST_F(EditTest, CutCopyPasteThroughClipboard) {
  HWND e = Edit(ES_AUTOHSCROLL);
  Type("one two");
  SendMessage(e, EM_SETSEL, 0, 3);
  Chord(VK_CONTROL, 'C');
  EXPECT_EQ(Clipboard(), "one");
  EXPECT_EQ(Text(e), "one two");
  Chord(VK_CONTROL, 'X');
  EXPECT_EQ(Text(e), " two");
  Key(VK_END);
  Chord(VK_CONTROL, 'V');
  EXPECT_EQ(Text(e), " twoone");
  // Shift+Delete cuts, Shift+Insert pastes, Ctrl+Insert copies; the
  // messages do the same.
  SendMessage(e, EM_SETSEL, 0, 1);
  Chord(VK_SHIFT, VK_DELETE);
  EXPECT_EQ(Clipboard(), " ");
  Chord(VK_SHIFT, VK_INSERT);
  EXPECT_EQ(Text(e), " twoone");
  SendMessage(e, EM_SETSEL, 1, 4);
  SendMessage(e, WM_COPY, 0, 0);
  EXPECT_EQ(Clipboard(), "two");
  SendMessage(e, WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(e), " one");
  // A single line takes what comes before the first line break.
  SetClipboard("x\r\ny");
  SendMessage(e, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(e), " xone");
}

TEST_F(EditTest, MouseClickDragAndDoubleClickSelect) {
  HWND e = Edit(ES_AUTOHSCROLL, "alpha beta gamma");
  auto at = [&](int pos) {
    LRESULT r = SendMessage(e, EM_POSFROMCHAR, pos, 0);
    return Screen(e, (short)LOWORD(r) + 1, (short)HIWORD(r) + 3);
  };
  POINT p6 = at(6), p10 = at(10);
  QelInputMouseMove(p6.x, p6.y);
  QelInputMouseButton(VK_LBUTTON, TRUE);
  Pump();
  EXPECT_EQ(GetCapture(), e);
  QelInputMouseMove(p10.x, p10.y);
  QelInputMouseButton(VK_LBUTTON, FALSE);
  Pump();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Sel(e), std::make_pair(DWORD(6), DWORD(10)));
  // A double click selects the word with the spaces after it.
  QelClockAdvance(1000);
  POINT p1 = at(1);
  QelInputClick(p1.x, p1.y, VK_LBUTTON);
  QelInputClick(p1.x, p1.y, VK_LBUTTON);
  Pump();
  EXPECT_EQ(Sel(e), std::make_pair(DWORD(0), DWORD(6)));
}

TEST_F(EditTest, LimitTextStopsTypingWithMaxText) {
  HWND e = Edit(ES_AUTOHSCROLL);
  SendMessage(e, EM_LIMITTEXT, 5, 0);
  EXPECT_EQ(SendMessage(e, EM_GETLIMITTEXT, 0, 0), 5);
  Type("abcdefg");
  EXPECT_EQ(Text(e), "abcde");
  EXPECT_EQ(CountCode(EN_MAXTEXT), 2);
  EXPECT_EQ(CountCode(EN_CHANGE), 5);
  // A replacement is cut to what fits.
  SendMessage(e, EM_SETSEL, 0, 1);
  SendMessage(e, EM_REPLACESEL, TRUE, (LPARAM)"XYZ");
  EXPECT_EQ(Text(e), "Xbcde");
  EXPECT_EQ(CountCode(EN_MAXTEXT), 3);
  // Zero lifts the limit.
  SendMessage(e, EM_LIMITTEXT, 0, 0);
  EXPECT_GT(SendMessage(e, EM_GETLIMITTEXT, 0, 0), 30000);
}

TEST_F(EditTest, UndoRevertsTypingAndReplacements) {
  HWND e = Edit(ES_AUTOHSCROLL);
  EXPECT_FALSE(SendMessage(e, EM_CANUNDO, 0, 0));
  Type("abc");
  EXPECT_TRUE(SendMessage(e, EM_CANUNDO, 0, 0));
  Chord(VK_CONTROL, 'Z');
  EXPECT_EQ(Text(e), "");
  // Undoing again redoes.
  SendMessage(e, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(e), "abc");
  SendMessage(e, EM_SETSEL, 0, 1);
  SendMessage(e, EM_REPLACESEL, TRUE, (LPARAM)"Z");
  EXPECT_EQ(Text(e), "Zbc");
  SendMessage(e, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(e), "abc");
  // A replacement that may not be undone leaves nothing to undo.
  SendMessage(e, EM_REPLACESEL, FALSE, (LPARAM)"!");
  EXPECT_FALSE(SendMessage(e, EM_CANUNDO, 0, 0));
  Type("d");
  SendMessage(e, EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(SendMessage(e, EM_UNDO, 0, 0));
}

struct StyleCase {
  DWORD style;
  const char* typed;
  const char* text;
};

TEST_F(EditTest, CaseAndNumberStylesFilterTyping) {
  const StyleCase cases[] = {
      {ES_UPPERCASE, "abC1", "ABC1"},
      {ES_LOWERCASE, "AbC1", "abc1"},
      {ES_NUMBER, "1a2-3", "123"},
      {ES_READONLY, "abc", ""},
  };
  for (const StyleCase& c : cases) {
    HWND e = Edit(ES_AUTOHSCROLL | c.style);
    Type(c.typed);
    EXPECT_EQ(Text(e), c.text) << c.style;
    DestroyWindow(e);
  }
}

TEST_F(EditTest, PasswordShowsStarsAndDoesNotCopy) {
  HWND e = Edit(ES_AUTOHSCROLL | ES_PASSWORD);
  EXPECT_EQ(SendMessage(e, EM_GETPASSWORDCHAR, 0, 0), '*');
  Type("secret");
  EXPECT_EQ(Text(e), "secret");
  SetClipboard("old");
  SendMessage(e, EM_SETSEL, 0, -1);
  SendMessage(e, WM_COPY, 0, 0);
  EXPECT_EQ(Clipboard(), "old");
  SendMessage(e, EM_SETPASSWORDCHAR, '#', 0);
  EXPECT_EQ(SendMessage(e, EM_GETPASSWORDCHAR, 0, 0), '#');
  SendMessage(e, EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_FALSE(GetWindowLong(e, GWL_STYLE) & ES_PASSWORD);
}

TEST_F(EditTest, SingleLineWithoutAutoScrollStopsAtItsWidth) {
  HWND e = Edit(0, "", 40);
  Type("wwwwwwwwwwwwwwwwwwww");
  EXPECT_LT(GetWindowTextLength(e), 20);
  EXPECT_GE(CountCode(EN_MAXTEXT), 1);
}

struct LineCase {
  UINT msg;
  WPARAM wParam;
  LRESULT result;
};

TEST_F(EditTest, MultiLineLineQueries) {
  HWND e = Edit(ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN, "", 300, 120);
  Type("first\rsecond line\r\rlast");
  EXPECT_EQ(Text(e), "first\r\nsecond line\r\n\r\nlast");
  const LineCase cases[] = {
      {EM_GETLINECOUNT, 0, 4},  {EM_LINEINDEX, 0, 0},    {EM_LINEINDEX, 1, 7},
      {EM_LINEINDEX, 2, 20},    {EM_LINEINDEX, 3, 22},   {EM_LINEINDEX, 4, -1},
      {EM_LINELENGTH, 0, 5},    {EM_LINELENGTH, 8, 11},  {EM_LINELENGTH, 20, 0},
      {EM_LINEFROMCHAR, 0, 0},  {EM_LINEFROMCHAR, 7, 1}, {EM_LINEFROMCHAR, 25, 3},
      {EM_GETFIRSTVISIBLELINE, 0, 0},
  };
  for (const LineCase& c : cases)
    EXPECT_EQ(SendMessage(e, c.msg, c.wParam, 0), c.result) << c.msg << " " << c.wParam;
  char buf[32] = {};
  *(WORD*)buf = sizeof buf;
  ASSERT_EQ(SendMessage(e, EM_GETLINE, 1, (LPARAM)buf), 11);
  EXPECT_EQ(std::string(buf, 11), "second line");
  // Up keeps the column; Backspace over a line start joins the lines.
  SendMessage(e, EM_SETSEL, 10, 10);
  Key(VK_UP);
  EXPECT_EQ(SendMessage(e, EM_LINEFROMCHAR, -1, 0), 0);
  SendMessage(e, EM_SETSEL, 7, 7);
  Key(VK_BACK);
  EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(e, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
}

TEST_F(EditTest, MultiLineWrapsAndScrolls) {
  HWND e = Edit(ES_MULTILINE | WS_VSCROLL, "", 120, 60);
  SetWindowText(e, "the quick brown fox jumps over the lazy dog and runs far away");
  LRESULT lines = SendMessage(e, EM_GETLINECOUNT, 0, 0);
  EXPECT_GT(lines, 2);
  // Every wrapped line starts at a word.
  for (LRESULT i = 1; i < lines; i++) {
    LRESULT at = SendMessage(e, EM_LINEINDEX, i, 0);
    char prev = Text(e)[(size_t)at - 1];
    EXPECT_EQ(prev, ' ') << i;
  }
  Log().clear();
  SendMessage(e, EM_LINESCROLL, 0, 2);
  EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
  EXPECT_EQ(GetScrollPos(e, SB_VERT), 2);
  EXPECT_EQ(CountCode(EN_VSCROLL), 1);
  LRESULT r = SendMessage(e, EM_SCROLL, SB_LINEUP, 0);
  EXPECT_EQ(HIWORD(r), 1);
  EXPECT_EQ((short)LOWORD(r), -1);
  // Moving the caret to the end brings the last line into view.
  SendMessage(e, EM_SETSEL, 0, 0);
  SendMessage(e, EM_SETSEL, -1, 0);
  SendMessage(e, EM_SETSEL, 1000, 1000);
  SendMessage(e, EM_SCROLLCARET, 0, 0);
  EXPECT_GT(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(EditTest, MarginsRectAndCharFromPos) {
  HWND e = Edit(ES_AUTOHSCROLL, "abcdef");
  SendMessage(e, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(5, 7));
  EXPECT_EQ(SendMessage(e, EM_GETMARGINS, 0, 0), MAKELRESULT(5, 7));
  RECT rc = {};
  SendMessage(e, EM_GETRECT, 0, (LPARAM)&rc);
  EXPECT_EQ(rc.left, 5);
  LRESULT p3 = SendMessage(e, EM_POSFROMCHAR, 3, 0);
  LRESULT back = SendMessage(e, EM_CHARFROMPOS, 0, MAKELPARAM(LOWORD(p3) + 1, HIWORD(p3) + 2));
  EXPECT_EQ(LOWORD(back), 3);
  EXPECT_EQ(SendMessage(e, EM_POSFROMCHAR, 100, 0), -1);
}

// A field measures its text in the font it was given, after a resize too,
// with the caret past the first character; the font is the application's
// to delete once the field has another.
TEST_F(EditTest, MeasuresInItsOwnFontAndLetsTheFontGo) {
  HFONT font = CreateFont(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Courier New");
  HWND e = Edit(ES_AUTOHSCROLL, "", 300, 40);
  SendMessage(e, WM_SETFONT, (WPARAM)font, TRUE);
  SetWindowText(e, "abcdefghij");
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE five{}, ten{};
  GetTextExtentPoint32(dc, "abcde", 5, &five);
  GetTextExtentPoint32(dc, "abcdefghij", 10, &ten);
  SelectObject(dc, old);
  DeleteDC(dc);
  auto x = [&](int at) { return (short)LOWORD(SendMessage(e, EM_POSFROMCHAR, at, 0)); };
  EXPECT_EQ(x(5) - x(0), five.cx);

  // Narrowed with the caret after the last character, the field scrolls
  // so that the caret stays inside it.
  SendMessage(e, EM_SETSEL, 10, 10);
  MoveWindow(e, 10, 10, 80, 40, TRUE);
  RECT rc = {};
  SendMessage(e, EM_GETRECT, 0, (LPARAM)&rc);
  ASSERT_LT(rc.right - rc.left, ten.cx);
  const int caret = x(0) + ten.cx;
  EXPECT_LT(x(0), rc.left);
  EXPECT_GT(caret, rc.left);
  EXPECT_LE(caret, rc.right);

  SendMessage(e, WM_SETFONT, 0, FALSE);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_GT(x(5), x(0));
}

}  // namespace
