// The "paige" control as a member uses it (typed keys, Shift-arrows, mouse
// selection with capture, undo) and as the rich-text tool drives it (edit
// messages and the numbered control messages).
#include "engine_fixture.h"

namespace {

using ControlTest = EngineTest;

TEST_F(ControlTest, TypingShiftArrowsAndUndo) {
  SetFocus(hwnd_);
  QelInputText("hello world");
  Pump();
  EXPECT_EQ(Text(), "hello world");
  EXPECT_EQ(SendMessage(hwnd_, EM_GETMODIFY, 0, 0), 1);
  // Shift+Left three times selects "rld" from the caret backwards.
  QelInputKey(VK_SHIFT, TRUE);
  for (int i = 0; i < 3; i++) QelInputKeyPress(VK_LEFT);
  QelInputKey(VK_SHIFT, FALSE);
  Pump();
  EXPECT_EQ(Selection().begin, 8);
  EXPECT_EQ(Selection().end, 11);
  // Typing replaces the selection; Backspace deletes before the caret.
  QelInputText("k");
  QelInputKeyPress(VK_BACK);
  QelInputText("KS");
  Pump();
  EXPECT_EQ(Text(), "hello woKS");
  // Undo takes back the last step, a second undo redoes it.
  SendMessage(hwnd_, WM_UNDO, 0, 0);
  EXPECT_EQ(Text(), "hello wo");
  SendMessage(hwnd_, WM_UNDO, 0, 0);
  EXPECT_EQ(Text(), "hello woKS");
  // Home, then Shift+End, on the one line selects all of it.
  QelInputKeyPress(VK_HOME);
  QelInputKey(VK_SHIFT, TRUE);
  QelInputKeyPress(VK_END);
  QelInputKey(VK_SHIFT, FALSE);
  Pump();
  EXPECT_EQ(Selection().begin, 0);
  EXPECT_EQ(Selection().end, 10);
  // Enter breaks the paragraph in a multi-line control.
  QelInputKeyPress(VK_END);
  QelInputKeyPress(VK_RETURN);
  QelInputText("x");
  Pump();
  EXPECT_EQ(Text(), "hello woKS\rx");
  QelInputKeyPress(VK_UP);
  Pump();
  EXPECT_EQ(Selection().begin, 1);
}

TEST_F(ControlTest, MouseSelectionFollowsTheCapture) {
  Insert("alpha beta gamma\rdelta");
  PgSelect word{6, 10};
  PgRect r{};
  pgTextRect(ref_, &word, &r);
  const int y = (r.top + r.bottom) / 2;
  QelInputMouseMove(r.left + 1, y);
  QelInputMouseButton(VK_LBUTTON, TRUE);
  Pump();
  EXPECT_EQ(GetCapture(), hwnd_);
  EXPECT_EQ(GetFocus(), hwnd_);
  // Dragging beyond the window keeps the capture and selects to the end.
  QelInputMouseMove(r.right - 1, y);
  Pump();
  EXPECT_EQ(Selection().begin, 6);
  EXPECT_EQ(Selection().end, 10);
  QelInputMouseMove(390, 299);
  Pump();
  EXPECT_EQ(Selection().end, pgTextSize(ref_));
  QelInputMouseButton(VK_LBUTTON, FALSE);
  Pump();
  EXPECT_EQ(GetCapture(), nullptr);
  // A double click selects a word; Shift+click extends from the anchor.
  SendMessage(hwnd_, WM_LBUTTONDBLCLK, 0, MAKELPARAM(r.left + 2, y));
  EXPECT_EQ(Selection().begin, 6);
  EXPECT_EQ(Selection().end, 10);
}

TEST_F(ControlTest, VerticalBarGoesWhileTheTextFitsAndComesBack) {
  HWND w = MakeWindow(ES_MULTILINE | WS_VSCROLL, 200, 100);
  auto hasBar = [&] { return (GetWindowLong(w, GWL_STYLE) & WS_VSCROLL) != 0; };
  SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("short"));
  EXPECT_FALSE(hasBar());
  std::string tall;
  for (int i = 0; i < 40; i++) tall += "line\r\n";
  SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(tall.c_str()));
  EXPECT_TRUE(hasBar());
  SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &si));
  EXPECT_GT(si.nMax - si.nMin + 1, static_cast<int>(si.nPage));
  SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("short again"));
  EXPECT_FALSE(hasBar());
  DestroyWindow(w);
}

TEST_F(ControlTest, EditMessages) {
  SendMessage(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("one\r\ntwo"));
  EXPECT_EQ(Text(), "one\rtwo");
  EXPECT_EQ(SendMessage(hwnd_, WM_GETTEXTLENGTH, 0, 0), 7);
  EXPECT_EQ(SendMessage(hwnd_, EM_GETLINECOUNT, 0, 0), 2);
  char buf[5];
  EXPECT_EQ(SendMessage(hwnd_, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf)), 4);
  EXPECT_STREQ(buf, "one\r");
  SendMessage(hwnd_, EM_SETSEL, 3, 3);
  SendMessage(hwnd_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("!"));
  EXPECT_EQ(Text(), "one!\rtwo");
  EXPECT_EQ(SendMessage(hwnd_, EM_CANUNDO, 0, 0), 1);
  SendMessage(hwnd_, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(), "one\rtwo");
  // The limit refuses typing beyond it; read-only refuses all typing.
  SendMessage(hwnd_, EM_LIMITTEXT, 8, 0);
  SetFocus(hwnd_);
  SendMessage(hwnd_, EM_SETSEL, 7, 7);
  SendMessage(hwnd_, WM_CHAR, 'a', 0);
  SendMessage(hwnd_, WM_CHAR, 'b', 0);
  EXPECT_EQ(Text(), "one\rtwoa");
  SendMessage(hwnd_, EM_LIMITTEXT, 0, 0);
  SendMessage(hwnd_, EM_SETREADONLY, TRUE, 0);
  SendMessage(hwnd_, WM_CHAR, 'c', 0);
  EXPECT_EQ(Text(), "one\rtwoa");
  EXPECT_NE(GetWindowLong(hwnd_, GWL_STYLE) & ES_READONLY, 0);
  // A read-only control still takes text by name (the tool streams into it).
  Insert("z", 8);
  EXPECT_EQ(Text(), "one\rtwoaz");
}

TEST_F(ControlTest, ControlMessagesActOnTheSelection) {
  Insert("abcdef");
  Select(1, 3);
  // Style bits toggle over the selection, and 0 makes it plain.
  SendMessage(hwnd_, PGM_SET_STYLE_BITS, 0, 1 | 4);
  PgStyle s{}, m{};
  pgGetStyleInfo(ref_, nullptr, &s, &m);
  EXPECT_EQ(s.styles[PG_STYLE_BOLD], 1);
  EXPECT_EQ(s.styles[PG_STYLE_UNDERLINE], 1);
  EXPECT_EQ(s.styles[PG_STYLE_ITALIC], 0);
  SendMessage(hwnd_, PGM_SET_STYLE_BITS, 0, 1);
  pgGetStyleInfo(ref_, nullptr, &s, &m);
  EXPECT_EQ(s.styles[PG_STYLE_BOLD], 0);
  SendMessage(hwnd_, PGM_SET_STYLE_BITS, 0, 0);
  pgGetStyleInfo(ref_, nullptr, &s, &m);
  EXPECT_EQ(s.styles[PG_STYLE_UNDERLINE], 0);

  SendMessage(hwnd_, PGM_SET_TEXT_COLOR, 0, RGB(1, 2, 3));
  EXPECT_EQ(SendMessage(hwnd_, PGM_GET_TEXT_COLOR, 0, 0), static_cast<LRESULT>(RGB(1, 2, 3)));
  SendMessage(hwnd_, PGM_SET_ALIGNMENT, 0, PG_JUSTIFY_RIGHT);
  EXPECT_EQ(SendMessage(hwnd_, PGM_GET_ALIGNMENT, 0, 0), PG_JUSTIFY_RIGHT);
  SendMessage(hwnd_, PGM_SET_PAGE_COLOR, 0, RGB(9, 9, 9));
  EXPECT_EQ(SendMessage(hwnd_, PGM_GET_PAGE_COLOR, 0, 0), static_cast<LRESULT>(RGB(9, 9, 9)));

  // A whole font goes in and comes back (the size in pixels at 96 dpi).
  LOGFONT lf{};
  lf.lfHeight = -16;
  lf.lfWeight = FW_BOLD;
  lf.lfItalic = 1;
  strcpy(lf.lfFaceName, "Times New Roman");
  SendMessage(hwnd_, PGM_SET_FONT, 0, reinterpret_cast<LPARAM>(&lf));
  LOGFONT back{};
  SendMessage(hwnd_, PGM_GET_FONT, 0, reinterpret_cast<LPARAM>(&back));
  EXPECT_EQ(back.lfHeight, -16);
  EXPECT_EQ(back.lfWeight, FW_BOLD);
  EXPECT_EQ(back.lfItalic, 1);
  EXPECT_STREQ(back.lfFaceName, "Times New Roman");
  EXPECT_EQ(pgGetPointsize(ref_, nullptr), 12 << 16);
  EXPECT_EQ(pgScreenToPointsize(ref_, 16 << 16), 12 << 16);
  // The face message leaves the style bits alone.
  strcpy(lf.lfFaceName, "Courier New");
  lf.lfWeight = FW_NORMAL;
  SendMessage(hwnd_, PGM_SET_FACE, 0, reinterpret_cast<LPARAM>(&lf));
  SendMessage(hwnd_, PGM_GET_FONT, 0, reinterpret_cast<LPARAM>(&back));
  EXPECT_STREQ(back.lfFaceName, "Courier New");
  EXPECT_EQ(back.lfWeight, FW_BOLD);

  // Caret verbs.
  const struct {
    WPARAM verb;
    LPARAM value;
    int32_t want;
  } kCaret[] = {{PG_CARET_END, 0, 6}, {PG_CARET_HOME, 0, 0}, {PG_CARET_TO, 4, 4},
                {PG_CARET_BY, -1, 3}, {PG_CARET_TO, 99, 6}};
  for (const auto& k : kCaret) {
    SendMessage(hwnd_, PGM_SET_CARET, k.verb, k.value);
    EXPECT_EQ(Selection().begin, k.want);
    EXPECT_EQ(Selection().end, k.want);
  }
  SendMessage(hwnd_, PGM_SELECT_ALL, 1, 0);
  EXPECT_EQ(Selection().end, 6);
  // With undo recording off nothing can be undone.
  SendMessage(hwnd_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("x"));
  EXPECT_EQ(SendMessage(hwnd_, PGM_CAN_UNDO, 0, 0), 1);
  SendMessage(hwnd_, PGM_SET_UNDO_RECORDING, 0, 0);
  EXPECT_EQ(SendMessage(hwnd_, PGM_CAN_UNDO, 0, 0), 0);
  SendMessage(hwnd_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("y"));
  EXPECT_EQ(SendMessage(hwnd_, WM_UNDO, 0, 0), 0);
  EXPECT_EQ(Text(), "xy");
  // The flag word keeps what is set; wrapping follows its bit.
  const LRESULT flags = SendMessage(hwnd_, PGM_GET_FLAGS, 0, 0);
  EXPECT_NE(flags & PG_FLAG_WRAP, 0);
  SendMessage(hwnd_, PGM_SET_FLAGS, 1, (flags & ~PG_FLAG_WRAP) | 0x10000);
  EXPECT_EQ(SendMessage(hwnd_, PGM_GET_FLAGS, 0, 0), (flags & ~PG_FLAG_WRAP) | 0x10000);
}

TEST_F(ControlTest, StaleReferencesAreRefused) {
  const PgRef gone = ref_;
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  EXPECT_EQ(UseMemory(gone), nullptr);
  EXPECT_EQ(pgTextSize(gone), 0);
  PgPoint p{1, 1};
  EXPECT_EQ(pgPtToChar(gone, &p), -1);
  pgInsert(gone, "x", 1, 0, PG_DATA_TEXT, PG_DRAW_NOW);
  EXPECT_EQ(pgGetStyleInfo(gone, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pgGetStyleInfo(12345, nullptr, nullptr, nullptr), 0);
}

}  // namespace
