// Check boxes and radio buttons: the cell of the system's check-box bitmap
// each state paints, the state pictures and their fallbacks, radio
// exclusivity with the group's value and the tab stop, the mouse pressed,
// moved out and released, the keyboard and mnemonics, the title read
// through a short buffer, and its colour at 16 colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qel/global_env.h"
#include "qelformaid.h"
#include "screen_colours.h"
#include "toolbar_fixture.h"

namespace {

using namespace display;

constexpr uint32_t kFormId = 0x00212345;
constexpr int kW = 80, kH = 24;

// The parent of the controls: it counts the WM_COMMANDs it is sent.
std::vector<HWND>& Commands() {
  static std::vector<HWND> commands;
  return commands;
}
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) Commands().push_back(reinterpret_cast<HWND>(lParam));
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class Checkbox : public tb::ToolbarTest {
 protected:
  void SetUp() override {
    tb::ToolbarTest::SetUp();
    Commands().clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "Check Parent";
    RegisterClass(&wc);
    wc.lpfnWndProc = CheckboxClassProc;
    wc.lpszClassName = "Check Control";
    RegisterClass(&wc);
    form_ = Form(kFormId);
    parent_ = CreateWindowEx(0, "Check Parent", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 200, env_.client(), nullptr,
                             nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    UnregisterClass("Check Control", GetModuleHandle(nullptr));
    UnregisterClass("Check Parent", GetModuleHandle(nullptr));
    tb::ToolbarTest::TearDown();
  }
  // A control of the type under parent object (a radio group for radios).
  FormObject* Control(FormObject* parent, uint8_t type, const char* title = nullptr, char mnemonic = 0) {
    FormObject* o = QelformmakeCreate(FORM_KIND_ITEM, 0);
    QelformAppendChild(parent, o);
    o->type = type;
    o->mnemonic = uint8_t(mnemonic);
    if (title != nullptr) QelformSetTitle(o, title);
    const int y = 30 * count_++;
    HWND w = CreateWindowEx(0, "Check Control", "", WS_CHILD | WS_VISIBLE, 0, y, kW, kH, parent_,
                            reinterpret_cast<HMENU>(intptr_t(100 + count_)), nullptr, nullptr);
    QelformSetWindowLong(w, 0, QelWordOf(o));
    o->hwnd = w;
    return o;
  }
  FormObject* RadioGroup() {
    FormObject* g = QelformmakeCreate(FORM_KIND_RADIO_GROUP, 0);
    QelformAppendChild(form_, g);
    return g;
  }
  static uint16_t State(FormObject* o) { return uint16_t(QelformGetWindowLong(o->hwnd, 4)); }
  // The control painted now: its pixels, row by row.
  static std::vector<COLORREF> Pixels(FormObject* o) {
    InvalidateRect(o->hwnd, nullptr, FALSE);
    UpdateWindow(o->hwnd);
    HDC dc = GetDC(o->hwnd);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) pixels.push_back(GetPixel(dc, x, y));
    ReleaseDC(o->hwnd, dc);
    return pixels;
  }

  FormObject* form_ = nullptr;
  HWND parent_ = nullptr;
  int count_ = 0;
};

TEST_F(Checkbox, EachStatePaintsItsCellOfTheSystemBitmap) {
  HBITMAP boxes = LoadBitmap(nullptr, MAKEINTRESOURCE(OBM_CHECKBOXES));
  BITMAP bm{};
  ASSERT_NE(GetObject(boxes, sizeof bm, &bm), 0);
  const int cw = bm.bmWidth / 4, ch = bm.bmHeight / 3;
  HDC cells = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(cells, boxes);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  // Column, row: check boxes in row 0 (2 disabled), radios in row 1.
  struct Case {
    const char* what;
    uint8_t type;
    int32_t value;
    uint16_t state;  // window word 4
    int column, row;
  };
  const Case cases[] = {
      {"box", FORM_TYPE_CHECKBOX, 0, 0, 0, 0},
      {"box checked", FORM_TYPE_CHECKBOX, 1, 0, 1, 0},
      {"box pressed", FORM_TYPE_CHECKBOX, 0, 0x01, 2, 0},
      {"box checked pressed", FORM_TYPE_CHECKBOX, 1, 0x01, 3, 0},
      {"box disabled", FORM_TYPE_CHECKBOX, 0, 0x04, 1, 2},
      {"box checked disabled", FORM_TYPE_CHECKBOX, 1, 0x04, 3, 2},
      {"box disabled pressed", FORM_TYPE_CHECKBOX, 0, 0x05, 1, 2},
      {"radio", FORM_TYPE_RADIO, 0, 0, 0, 1},
      {"radio checked", FORM_TYPE_RADIO, 1, 0, 1, 1},
      {"radio pressed", FORM_TYPE_RADIO, 0, 0x01, 2, 1},
      {"radio checked pressed", FORM_TYPE_RADIO, 1, 0x01, 3, 1},
  };
  FormObject* group = RadioGroup();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormObject* o = Control(c.type == FORM_TYPE_RADIO ? group : form_, c.type);
    o->value = c.value;
    QelformSetWindowLong(o->hwnd, 4, c.state);
    const std::vector<COLORREF> got = Pixels(o);
    // The cell at x 0, centred; its window-coloured pixels are see-through.
    const int top = (kH - ch) / 2;
    int differ = 0, compared = 0;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        const COLORREF want = GetPixel(cells, c.column * cw + x, c.row * ch + y);
        if (want == window) continue;
        ++compared;
        differ += got[size_t(top + y) * kW + x] != want ? 1 : 0;
      }
    EXPECT_GT(compared, 0);
    EXPECT_EQ(differ, 0);
    DestroyWindow(o->hwnd);
  }
  SelectObject(cells, old);
  DeleteDC(cells);
  DeleteObject(boxes);
}

TEST_F(Checkbox, StatePicturesAndTheirFallbacks) {
  tb::PutPicture(0x01000400, 12, 12, 0xFF0000);  // 0 unchecked
  tb::PutPicture(0x01000401, 12, 12, 0x0000FF);  // 1 checked
  tb::PutPicture(0x01000402, 12, 12, 0x00FF00);  // 2 unchecked pressed
  struct Case {
    const char* what;
    int32_t value;
    uint16_t state;
    COLORREF at;  // at (5, 12), inside the picture
  };
  // Without 3, 4 and 5: pressed and checked falls back to 1, disabled to
  // the normal picture greyed (a light grey of its brightness).
  const Case cases[] = {
      {"unchecked", 0, 0, RGB(0xFF, 0, 0)},
      {"checked", 1, 0, RGB(0, 0, 0xFF)},
      {"unchecked pressed", 0, 0x01, RGB(0, 0xFF, 0)},
      {"checked pressed: no 3", 1, 0x01, RGB(0, 0, 0xFF)},
      {"checked disabled: 1 greyed", 1, 0x04, RGB(0x8E, 0x8E, 0x8E)},
      {"unchecked disabled: 0 greyed", 0, 0x04, RGB(0xA6, 0xA6, 0xA6)},
  };
  const uint32_t pictures[] = {0x01000400, 0x01000401, 0x01000402};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormObject* o = Control(form_, FORM_TYPE_CHECKBOX, "Pictures");
    QelformSetAttrData(o, FORM_ATTR_PICTURE, pictures, sizeof pictures);
    o->value = c.value;
    QelformSetWindowLong(o->hwnd, 4, c.state);
    EXPECT_EQ(Pixels(o)[size_t(12) * kW + 5], c.at);
    DestroyWindow(o->hwnd);
  }
}

TEST_F(Checkbox, CheckingARadioUnchecksItsSiblingsAndMovesTheTabStop) {
  FormObject* group = RadioGroup();
  FormObject* a = Control(group, FORM_TYPE_RADIO, "Alpha", 'A');
  FormObject* b = Control(group, FORM_TYPE_RADIO, "Beta", 'B');
  FormObject* c = Control(group, FORM_TYPE_RADIO, "Gamma", 'G');
  SendMessage(a->hwnd, BM_SETCHECK, 1, 0);
  SendMessage(c->hwnd, BM_SETCHECK, 1, 0);
  EXPECT_EQ(a->value, 0);
  EXPECT_EQ(b->value, 0);
  EXPECT_EQ(c->value, 1);
  EXPECT_EQ(group->value, 3);  // child positions count from 1
  EXPECT_EQ(State(a) & 0x80, 0);
  EXPECT_EQ(State(c) & 0x80, 0x80);
  EXPECT_EQ(GetWindowLong(a->hwnd, GWL_STYLE) & WS_TABSTOP, 0);
  EXPECT_NE(GetWindowLong(c->hwnd, GWL_STYLE) & WS_TABSTOP, 0);
  // A radio button is never unchecked by BM_SETCHECK 0.
  SendMessage(c->hwnd, BM_SETCHECK, 0, 0);
  EXPECT_EQ(SendMessage(c->hwnd, BM_GETCHECK, 0, 0), 1);
  // The mnemonic of another radio of the form checks it and tells the parent.
  SendMessage(c->hwnd, WM_CHAR, 'b', 0);
  EXPECT_EQ(b->value, 1);
  EXPECT_EQ(c->value, 0);
  EXPECT_EQ(group->value, 2);
  EXPECT_EQ(Commands(), std::vector<HWND>{b->hwnd});
  // Space pressed and released clicks it.
  SendMessage(a->hwnd, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(State(a) & 0x01, 0x01);
  SendMessage(a->hwnd, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(State(a) & 0x01, 0);
  EXPECT_EQ(a->value, 1);
  EXPECT_EQ(group->value, 1);
}

TEST_F(Checkbox, APressMovedOutAndReleasedChangesNothing) {
  FormObject* box = Control(form_, FORM_TYPE_CHECKBOX, "Box");
  const LPARAM in = MAKELPARAM(5, 5), out = MAKELPARAM(200, 5);
  struct Step {
    UINT msg;
    LPARAM at;
    uint16_t pressed;
  };
  // Pressed look follows the mouse while held.
  const Step away[] = {{WM_LBUTTONDOWN, in, 1}, {WM_MOUSEMOVE, out, 0}, {WM_MOUSEMOVE, in, 1},
                       {WM_MOUSEMOVE, out, 0}, {WM_LBUTTONUP, out, 0}};
  for (const Step& s : away) {
    SendMessage(box->hwnd, s.msg, 0, s.at);
    EXPECT_EQ(State(box) & 0x01, s.pressed) << s.msg;
  }
  EXPECT_EQ(box->value, 0);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(QelformGetWindowLong(box->hwnd, 8), 0);
  // Released inside: checked, and the parent told.
  SendMessage(box->hwnd, WM_LBUTTONDOWN, 0, in);
  SendMessage(box->hwnd, WM_LBUTTONUP, 0, in);
  EXPECT_EQ(box->value, 1);
  EXPECT_EQ(State(box) & 0x80, 0x80);
  EXPECT_EQ(Commands(), std::vector<HWND>{box->hwnd});
  // Clicked again: unchecked; the forms service handles no event 23 here,
  // so the parent is told again.
  SendMessage(box->hwnd, WM_LBUTTONDOWN, 0, in);
  SendMessage(box->hwnd, WM_LBUTTONUP, 0, in);
  EXPECT_EQ(box->value, 0);
  EXPECT_EQ(Commands().size(), 2u);
}

TEST_F(Checkbox, TheTitleThroughAShortBufferIsACutTerminatedPrefix) {
  FormObject* box = Control(form_, FORM_TYPE_CHECKBOX, "Remember me");
  char buffer[6];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(SendMessage(box->hwnd, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer)), 5);
  EXPECT_STREQ(buffer, "Remem");
  EXPECT_EQ(SendMessage(box->hwnd, WM_GETTEXTLENGTH, 0, 0), 11);
  FormObject* bare = Control(form_, FORM_TYPE_CHECKBOX);
  EXPECT_EQ(SendMessage(bare->hwnd, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer)), 0);
}

// At 16 colours (the depth the client works in, whatever the screen) a
// title's own colour gives way to the window text colour.
TEST_F(Checkbox, AtSixteenColoursTheTitleTakesTheWindowTextColour) {
  struct Case {
    const char* what;
    plat::ScreenColors screen;
    uint32_t bits;
    bool red;  // the title in the record's red
  };
  const Case cases[] = {
      {"24 bits", plat::ScreenColors::TrueColor, 24, true},
      {"4 bits", plat::ScreenColors::TrueColor, 4, false},
      {"a 16-colour screen at 4 bits", plat::ScreenColors::Colors16, 4, false},
      {"a 16-colour screen at 8 bits", plat::ScreenColors::Colors16, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    display_test::ScreenColours screen(c.screen, c.bits);
    FormObject* box = Control(form_, FORM_TYPE_CHECKBOX, "WWWW");
    FormBlockSet32(QelformaidGetColors(box), FORM_COLOR_22, RGB(255, 0, 0));
    const std::vector<COLORREF> pixels = Pixels(box);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), RGB(255, 0, 0)) > 0, c.red);
  }
}

// While the wait state holds the mouse and the keys, a click or Space does
// not check the box and tells nobody; after it the same click does.
TEST_F(Checkbox, TheWaitStateKeepsClicksAndKeysFromTheControl) {
  FormObject* box = Control(form_, FORM_TYPE_CHECKBOX, "Box");
  const LPARAM in = MAKELPARAM(5, 5);
  TurnModalStateOn(DISPLAY_WAIT_DEFAULT);
  SendMessage(box->hwnd, WM_LBUTTONDOWN, 0, in);
  SendMessage(box->hwnd, WM_LBUTTONUP, 0, in);
  SendMessage(box->hwnd, WM_KEYDOWN, VK_SPACE, 0);
  SendMessage(box->hwnd, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(box->value, 0);
  EXPECT_TRUE(Commands().empty());
  TurnModalStateOn(0);
  SendMessage(box->hwnd, WM_LBUTTONDOWN, 0, in);
  SendMessage(box->hwnd, WM_LBUTTONUP, 0, in);
  EXPECT_EQ(box->value, 1);
  EXPECT_EQ(Commands(), std::vector<HWND>{box->hwnd});
}

// The arrow keys go to the form's next or previous tab stop, across the
// windows that hold the form's controls; a radio button reached so is
// checked and tells its parent, a check box keeps its value.
TEST_F(Checkbox, ArrowKeysWalkTheFormsTabStopsAndCheckTheRadioTheyReach) {
  FormObject* group = RadioGroup();
  FormObject* a = Control(group, FORM_TYPE_RADIO, "Alpha");
  FormObject* b = Control(group, FORM_TYPE_RADIO, "Beta");
  // A check box of the same form in another window.
  HWND other = CreateWindowEx(0, "Check Parent", "", WS_CHILD | WS_VISIBLE, 0, 100, 200, 50, env_.client(), nullptr,
                              nullptr, nullptr);
  FormObject* box = Control(form_, FORM_TYPE_CHECKBOX, "Box");
  SetParent(box->hwnd, other);
  auto tabStop = [](FormObject* o) {
    o->style |= WS_TABSTOP;
    SetWindowLong(o->hwnd, GWL_STYLE, GetWindowLong(o->hwnd, GWL_STYLE) | WS_TABSTOP);
  };
  for (FormObject* o : {a, b, box}) tabStop(o);
  SendMessage(a->hwnd, BM_SETCHECK, 1, 0);
  SetFocus(a->hwnd);
  SendMessage(a->hwnd, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(GetFocus(), b->hwnd);
  EXPECT_EQ(b->value, 1);
  EXPECT_EQ(group->value, 2);
  EXPECT_EQ(Commands(), std::vector<HWND>{b->hwnd});
  EXPECT_EQ(a->style & WS_TABSTOP, 0u) << "the tab stop moved to the checked radio";
  SendMessage(b->hwnd, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(GetFocus(), box->hwnd);
  EXPECT_EQ(box->value, 0);
  SendMessage(box->hwnd, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(GetFocus(), b->hwnd);

  // The control's window going takes its object out of the store.
  const QelWord word = QelWordOf(box);
  DestroyWindow(other);
  EXPECT_EQ(QelformIsLive(word), 0u);
}

}  // namespace
