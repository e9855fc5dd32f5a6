// The Edit commands over edit fields and combo boxes with the clipboard
// read back, Find in Top Window over fields, text views and owner-tool
// objects, the text view's limits, copy and resizing, palette windows in
// the z-order, and file types a browser document object shows.
#include <string>
#include <vector>

#include "forms_env.h"
#include "menu_internal.h"
#include "plat/operator.h"
#include "qel/bus.h"
#include "qelform.h"
#include "qelformmake.h"

namespace forms {
namespace {

// An empty result means either that the clipboard could not be opened or that it holds no text.
// The text is copied out before the unlock, and the block stays the clipboard's, so it is not
// freed here.
std::string Clipboard() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    text = static_cast<const char*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return text;
}

void SetClipboard(const std::string& text) {
  OpenClipboard(nullptr);
  EmptyClipboard();
  // The size takes in the terminating zero that CF_TEXT needs to mark its end, and the block has
  // to be moveable for the clipboard to accept it.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  // From here the system owns the block, so it must not be freed or written again.
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

// Text past 255 characters is cut by the buffer, which the short texts compared here do not reach.
std::string TextOf(HWND hwnd) {
  char text[256] = "";
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

// The main program's modeless dialog as the Edit commands ask for it.
HWND g_modeless = nullptr;
// Filled by ModelessProc in the order the messages arrive, and emptied by SetUp because it
// outlives a test.
std::vector<UINT> g_modelessMessages;
// Answers one message of the main program's service with whatever window g_modeless holds at that
// moment, and sets *result to 1. For other messages it returns 0 and leaves *result as it was.
QelWord MainFake(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != display::MSG_MAIN_GET_MODELESS) return 0;
  *result = 1;
  return QelWordOf(g_modeless);
}
// Notes the three clipboard messages and lets DefWindowProc handle everything, so the window has
// no text of its own that a cut could change.
LRESULT CALLBACK ModelessProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CUT || m == WM_COPY || m == WM_PASTE) g_modelessMessages.push_back(m);
  return DefWindowProc(h, m, w, l);
}

// The Edit commands and Find take no window as an argument, so the fixture binds a form to a
// window and makes it the active MDI child. A test then names the control to work on through
// form_->focusChild.
class EditTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // Registered once the base environment is up, and taken out by TearDown before that
    // environment goes.
    ToolRegister(TOOL_CLASS_MSG, SVC_MAIN, MainFake, nullptr, 1);
    g_modeless = nullptr;
    g_modelessMessages.clear();
    form_ = Form(0x00301000);
    formWindow_ = BindWindow(form_, true);
    SendMessage(env_.client(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(formWindow_), 0);
    WNDCLASS wc{};
    wc.lpfnWndProc = display::ViewClassProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "TestTextView";
    RegisterClass(&wc);
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, SVC_MAIN, MainFake);
    FormsTest::TearDown();
  }
  // A control of the form in a window of the class, flags 21-23 set.
  FormObject* Control(uint8_t kind, const char* cls, DWORD style, const char* text) {
    FormObject* o = Child(form_, kind);
    for (uint32_t f : {21u, 22u, 23u}) QelformSetFlag(o, f);
    HWND hwnd = CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 300, 120, formWindow_, nullptr,
                               GetModuleHandle(nullptr), nullptr);
    // The object's word goes into the window before any text is set, so that a class procedure
    // that looks up its object there finds it when WM_SETTEXT comes.
    QelformSetWindowLong(hwnd, 0, QelWordOf(o));
    // Null sends no text at all, which the text view tests use to start from an untouched view.
    if (text != nullptr) SetWindowText(hwnd, text);
    return o;
  }
  FormObject* form_ = nullptr;
  HWND formWindow_ = nullptr;
};

// The range runs up to but not including its end: 0 to 6 of "hello world" is "hello ". A combo box
// takes both ends packed in one LPARAM, a plain field takes them apart. The flag decides which, so
// it must be set before this is called.
void Select(FormObject* o, DWORD from, DWORD to) {
  if (QelformTestFlag(o, FORM_FLAG_EDITABLE_COMBO)) {
    SendMessage(o->hwnd, CB_SETEDITSEL, 0, MAKELPARAM(from, to));
  } else {
    SendMessage(o->hwnd, EM_SETSEL, from, to);
  }
}

TEST_F(EditTest, CommandsOnFieldsAndComboBoxesTouchOnlyTheSelection) {
  struct Case {
    const char* name;
    bool combo;
    uint32_t command;
    const char* clipboardAfter;
    const char* textAfter;
  };
  // Commands are 1 cut, 2 copy, 3 paste and 6 delete. With "hello " selected and "old" on the
  // clipboard, cut leaves "world" and puts "hello " on the clipboard, delete leaves "world" but
  // keeps "old" there, and paste puts "old" in place of the selection, giving "oldworld".
  const Case cases[] = {
      {"cut field", false, 1, "hello ", "world"},      {"copy field", false, 2, "hello ", "hello world"},
      {"delete field", false, 6, "old", "world"},      {"paste field", false, 3, "old", "oldworld"},
      {"cut combo", true, 1, "hello ", "world"},       {"copy combo", true, 2, "hello ", "hello world"},
      {"delete combo", true, 6, "old", "world"},       {"paste combo", true, 3, "old", "oldworld"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormObject* o = c.combo ? Control(FORM_KIND_EDIT, "COMBOBOX", CBS_DROPDOWN, "hello world")
                            : Control(FORM_KIND_EDIT, "EDIT", ES_AUTOHSCROLL, "hello world");
    if (c.combo) QelformSetFlag(o, FORM_FLAG_EDITABLE_COMBO);
    form_->focusChild = o;
    // A known text put there before each command shows whether the command replaced the clipboard
    // or left it alone.
    SetClipboard("old");
    Select(o, 0, 6);
    display::DoEditCommand(c.command);
    EXPECT_EQ(Clipboard(), c.clipboardAfter);
    EXPECT_EQ(TextOf(o->hwnd), c.textAfter);
    DestroyWindow(o->hwnd);
  }
}

TEST_F(EditTest, ModelessDialogTakesCutAndCopyAsCopiesAndTheFieldKeepsItsText) {
  WNDCLASS wc{};
  wc.lpfnWndProc = ModelessProc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "TestModeless";
  RegisterClass(&wc);
  // Once g_modeless is set, MainFake hands this window to the Edit commands, though the form's
  // field still has the focus.
  g_modeless = CreateWindowEx(0, "TestModeless", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  FormObject* o = Control(FORM_KIND_EDIT, "EDIT", 0, "hello world");
  form_->focusChild = o;
  // A real selection is needed for the check below: a cut that reached the field would leave "
  // world".
  Select(o, 0, 5);
  display::DoEditCommand(1);
  display::DoEditCommand(2);
  // Command 1 is a cut, yet it arrives as WM_COPY, the same as command 2.
  EXPECT_EQ(g_modelessMessages, (std::vector<UINT>{WM_COPY, WM_COPY}));
  EXPECT_EQ(TextOf(o->hwnd), "hello world");
  DestroyWindow(g_modeless);
}

TEST_F(EditTest, FindContinuesAfterTheSelectionAndSkipsHiddenTabPages) {
  FormObject* field = Control(FORM_KIND_EDIT, "EDIT", 0, "one two one");
  form_->focusChild = field;
  // With false the case is ignored, so "ONE" matches "one".
  display::SetFindText("ONE", false);
  display::FindInTopWindow();
  DWORD from = 0, to = 0;
  SendMessage(field->hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(std::make_pair(from, to), std::make_pair(DWORD{0}, DWORD{3}));
  display::FindInTopWindow();
  SendMessage(field->hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  // The search goes on from the end of the selection at 3, so it passes "two" and takes the second
  // "one" at 8 to 11.
  EXPECT_EQ(std::make_pair(from, to), std::make_pair(DWORD{8}, DWORD{11}));

  // Only an owner-tool object on the tab page not showing holds "zebra":
  // it is never asked, and the member is told.
  FormObject* tabs = Child(form_, FORM_KIND_TAB_CONTROL);
  FormObject* shown = Child(tabs, FORM_KIND_GROUP);
  FormObject* hidden = Child(tabs, FORM_KIND_GROUP);
  shown->type = hidden->type = FORM_TYPE_TAB_PAGE;
  // Pages count from 1, so 1 shows the first child and leaves the second hidden.
  tabs->value = 1;
  FormObject* owner = Child(hidden, FORM_KIND_GROUP);
  owner->ownerTool = DISPLAY_OWNER_RICHTEXT;
  QelformSetFlag(owner, 21);
  // Answer 1 to event 25 stands for a match. Were the hidden object asked, Find would end there
  // without a box, so the checks below would fail on both counts.
  F().ownerAnswer = [](DisplayObjectEvent* e, uint32_t event) {
    if (event == 25) e->answer = 1;
  };
  display::SetFindText("zebra", true);
  QelOperatorLogClear();
  display::FindInTopWindow();
  EXPECT_TRUE(F().ownerEvents.empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The text entered was not found."});
  // On the page showing, the owner tool is asked and its answer ends Find.
  tabs->value = 2;
  // The box of the failed search is dropped first, so that an empty list below speaks for the
  // second search alone.
  QelOperatorLogClear();
  display::FindInTopWindow();
  ASSERT_EQ(F().ownerEvents.size(), 1u);
  EXPECT_EQ(F().ownerEvents[0].event, 25u);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EditTest, TextViewCapsItsTextAndShowsTheLimitOnce) {
  FormObject* view = Control(FORM_KIND_TEXT_VIEW, "TestTextView", 0, nullptr);
  EXPECT_EQ(SendMessage(view->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("")), 1);
  EXPECT_EQ(GetWindowTextLength(view->hwnd), 0);
  // WM_SETTEXT on this view adds to the text it holds. After 65000 characters there is room for
  // 435 more before the cap of 65435, so the first 1000 already overrun it.
  const std::string big(65000, 'a');
  SendMessage(view->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(big.c_str()));
  const std::string more(1000, 'b');
  QelOperatorLogClear();
  SendMessage(view->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(more.c_str()));
  // The second overrun is there to show that the message does not come again; the list below must
  // hold exactly one box.
  SendMessage(view->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(more.c_str()));
  EXPECT_EQ(GetWindowTextLength(view->hwnd), 65435);
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "The text limit for this window has been reached.  Additional text will be ignored."});
}

TEST_F(EditTest, TextViewSizeLimitKeepsTheHeadOrTheTail) {
  struct Case {
    uint16_t limit;
    uint16_t keep;
    const char* added;
    const char* kept;
  };
  // With keep 0 the first 10 bytes stay. With keep 8 the tail stays: the last 8 bytes of the
  // second text are "9ab", CR, "cdef", and what follows the CR is "cdef". The third has no CR
  // there, so all 8 bytes remain.
  const Case cases[] = {
      {10, 0, "0123456789abcdef", "0123456789"},
      // At most 8 bytes stay, from just after the first CR among them.
      {10, 8, "0123456789ab\rcdef", "cdef"},
      {10, 8, "0123456789abcdef", "89abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added);
    FormObject* view = Control(FORM_KIND_TEXT_VIEW, "TestTextView", 0, nullptr);
    // The limits are written before the text is sent, since they are applied as it is added. Each
    // case has a new view because text accumulates.
    auto* edit = static_cast<uint8_t*>(QelformCreateAttr(view, FORM_ATTR_EDIT_DATA, FORM_EDIT_DATA_SIZE));
    FormBlockSet16(edit, FORM_EDIT_TEXT_LIMIT, c.limit);
    FormBlockSet16(edit, FORM_EDIT_KEEP_AMOUNT, c.keep);
    SendMessage(view->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.added));
    EXPECT_EQ(TextOf(view->hwnd), c.kept);
    DestroyWindow(view->hwnd);
  }
}

// The view hands over a global block that the caller must free, or null, which becomes an empty
// string here.
std::string Selected(HWND view) {
  HGLOBAL block = reinterpret_cast<HGLOBAL>(SendMessage(view, display::kViewGetSelection, 0, 0));
  if (block == nullptr) return "";
  std::string text = static_cast<const char*>(GlobalLock(block));
  GlobalUnlock(block);
  GlobalFree(block);
  return text;
}

TEST_F(EditTest, TextViewCopiesWithCrLfAndResizesKeepingTheSelection) {
  FormObject* view = Control(FORM_KIND_TEXT_VIEW, "TestTextView", 0, nullptr);
  const std::string text = "alpha beta gamma delta\rsecond line here\r\nthird one\rlast";
  SendMessage(view->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // Select All copies the whole text, each lone CR made CR LF.
  SendMessage(view->hwnd, EM_SETSEL, 0, -1);
  // The CR LF already in the text is not doubled; just the two lone CRs gain an LF.
  EXPECT_EQ(Selected(view->hwnd), "alpha beta gamma delta\r\nsecond line here\r\nthird one\r\nlast");
  display::SetFindText("gamma delta", true);
  // An assertion, because the resizing below means nothing unless this match is selected.
  ASSERT_EQ(SendMessage(view->hwnd, display::kViewFindNext, 0, 0), 1);
  EXPECT_EQ(Selected(view->hwnd), "gamma delta");
  // Narrow and wide again, several times: the selection stays on the same
  // characters.
  for (int width : {60, 300, 45, 300, 80, 300}) {
    SCOPED_TRACE(width);
    SetWindowPos(view->hwnd, nullptr, 0, 0, width, 120, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(Selected(view->hwnd), "gamma delta");
  }
  // Find goes on after the match shown, and answers 0 past the last.
  display::SetFindText("line", true);
  EXPECT_EQ(SendMessage(view->hwnd, display::kViewFindNext, 0, 0), 1);
  // "line" occurs once after "gamma delta", so the second search finds nothing and does not start
  // over from the top.
  EXPECT_EQ(SendMessage(view->hwnd, display::kViewFindNext, 0, 0), 0);
  DestroyWindow(view->hwnd);
}

// The text of a view's line as a person selects it with the mouse: from
// left of the margin to right of the window, on the line's row.
std::string LineOfView(HWND view, int line) {
  // The row height is measured in the system font, so the result holds for views that draw their
  // lines in it. The call also replaces the view's selection.
  HDC dc = GetDC(view);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(view, dc);
  // Two pixels below the line's top edge, so the point falls inside the row and not on its border.
  const int row = static_cast<int>(tm.tmHeight + tm.tmExternalLeading) * line + 2;
  SendMessage(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, row));
  SendMessage(view, WM_LBUTTONUP, 0, MAKELPARAM(1000, row));
  return Selected(view);
}

TEST_F(EditTest, TextViewWrapsAtBlanksAndTheNextLineStartsWithTheNextWord) {
  // A run of blanks wider than the view: the wrap falls inside it, and the
  // blanks that are left go with the wrap, not to the start of the next
  // line.
  FormObject* view = Control(FORM_KIND_TEXT_VIEW, "TestTextView", 0, nullptr);
  SetWindowPos(view->hwnd, nullptr, 0, 0, 120, 200, SWP_NOMOVE | SWP_NOZORDER);
  const std::string text = "word" + std::string(80, ' ') + "next\rlast";
  SendMessage(view->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // A line that ends in a CR brings its line end along as CR LF; the last one has none to bring.
  EXPECT_EQ(LineOfView(view->hwnd, 1), "next\r\n");
  EXPECT_EQ(LineOfView(view->hwnd, 2), "last");
  DestroyWindow(view->hwnd);
}

TEST_F(EditTest, TextViewScrollsThreeLinesANotchOfTheWheel) {
  constexpr int kNotch = 120;  // WHEEL_DELTA
  FormObject* view = Control(FORM_KIND_TEXT_VIEW, "TestTextView", 0, nullptr);
  std::string text;
  // Thirty lines are more than the 120-pixel view shows, which leaves room to scroll.
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\r";
  SendMessage(view->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessage(view->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-kNotch)), 0);
  EXPECT_EQ(LineOfView(view->hwnd, 0), "line 3\r\n");
  SendMessage(view->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, kNotch), 0);
  EXPECT_EQ(LineOfView(view->hwnd, 0), "line 0\r\n");
  DestroyWindow(view->hwnd);
}

}  // namespace
}  // namespace forms

namespace forms {
namespace {

class PaletteTest : public FormsTest {};

TEST_F(PaletteTest, TopmostWhileTheClientIsActiveElseBottomAndItsClicksEaten) {
  WNDCLASS wc{};
  wc.lpfnWndProc = display::PaletteClassProc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "TestPalette";
  RegisterClass(&wc);
  HWND palette = CreateWindowEx(0, "TestPalette", "Palette", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 10, 10,
                                120, 80, env_.frame(), nullptr, GetModuleHandle(nullptr), nullptr);
  FormObject* form = Form(0x00301100);
  QelformSetWindowLong(palette, 0, QelWordOf(form));
  // Reads the style from the window at each call, so every check sees the state after the message
  // just sent.
  auto topmost = [&] { return (GetWindowLong(palette, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };

  SendMessage(palette, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_TRUE(topmost());
  EXPECT_NE(SendMessage(palette, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(palette), 0), MA_NOACTIVATEANDEAT);
  SendMessage(palette, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_FALSE(topmost());
  // This answer leaves the palette inactive and also discards the click; while the client is
  // active, the check above just requires a different answer.
  EXPECT_EQ(SendMessage(palette, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(palette), 0), MA_NOACTIVATEANDEAT);
  // A minimised frame keeps it at the bottom.
  ShowWindow(env_.frame(), SW_MINIMIZE);
  SendMessage(palette, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_FALSE(topmost());
  ShowWindow(env_.frame(), SW_RESTORE);

  // Closing it from its system menu closes the client.
  SendMessage(palette, WM_SYSCOMMAND, SC_CLOSE, 0);
  MSG msg{};
  // The close is found in the frame's queue, so it was posted there. Taking it out undispatched
  // keeps the frame open for the rest of the test.
  ASSERT_TRUE(PeekMessage(&msg, env_.frame(), WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE));
  EXPECT_EQ(msg.wParam, WPARAM{SC_CLOSE});
  EXPECT_TRUE(IsWindow(palette));
  DestroyWindow(palette);
}

}  // namespace
}  // namespace forms

namespace forms {
namespace {

// Opens the key if it exists and creates it otherwise, with any missing parents. A null value
// makes the bare key; a string becomes its default value, with the terminator counted in the size.
void SetKey(const char* key, const char* value) {
  HKEY k = nullptr;
  RegCreateKey(HKEY_CLASSES_ROOT, key, &k);
  if (value != nullptr) RegSetValueEx(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), std::strlen(value) + 1);
  RegCloseKey(k);
}

TEST(BrowserFileTypes, TypeFromTheFirstDotOfThePathShownByADocumentObject) {
  SetKey(".qtx", "QtxFile");
  SetKey("QtxFile\\DocObject", nullptr);
  SetKey(".qfl", "QflFile");
  SetKey("QflFile\\DocObject", nullptr);
  HKEY k = nullptr;
  // Opens the type made just above to add its flag. With BrowserFlags 1 the type is not shown,
  // although it has a DocObject key like .qtx.
  RegCreateKey(HKEY_CLASSES_ROOT, "QflFile", &k);
  const DWORD one = 1;
  RegSetValueEx(k, "BrowserFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(k);
  SetKey(".qnd", "QndFile");  // no document object
  struct Case {
    const char* path;
    uint32_t shown;
  };
  // The type starts at the first dot of the whole path, folders included: "C:\my.qnd\page.qtx"
  // gives ".qnd\page.qtx", which is not registered, so the answer is 0. Key names ignore case, so
  // "page.QTX" is shown.
  const Case cases[] = {
      {"C:\\docs\\page.qtx", 1},        {"C:\\docs\\page.QTX", 1},  {"C:\\my.qtx\\readme", 0},
      {"C:\\my.qnd\\page.qtx", 0},      {"C:\\docs\\page.qfl", 0},  {"C:\\docs\\page.qnd", 0},
      {"C:\\docs\\page.unknown", 0},    {"C:\\docs\\page.", 0},     {"page", 0},
      {"C:\\docs\\page.old.qtx", 0},  // the type is ".old.qtx"
  };
  for (const Case& c : cases) EXPECT_EQ(display::BrowserShowsFileType(c.path), c.shown) << c.path;
}

}  // namespace
}  // namespace forms
