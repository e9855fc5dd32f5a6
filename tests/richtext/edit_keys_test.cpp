// Keys, the mouse, links, the menu and sizes of a view window, given as the
// member gives them.
#include <cstring>
#include <string>

#include "edit_fixture.h"
#include "fonts.h"
#include "links.h"
#include "plat/commdlg.h"
#include "qel/display.h"
#include "qel/services.h"
#include "rich_strings.h"
#include "view_commands.h"

namespace edittest {
namespace {

using Keys = EditTest;

// Each row runs on a fresh view, so a style switched on by one shortcut cannot colour the next
// row's result.
TEST_F(Keys, CtrlShortcutsToggleStylesAndTellTheForm) {
  struct Row {
    UINT key;
    int word;
    // A pointer to a member lets one loop check a different flag of the view in each row.
    uint32_t RichView::*flag;
  };
  const Row rows[] = {{'B', PG_STYLE_BOLD, &RichView::boldOn},
                      {'T', PG_STYLE_ITALIC, &RichView::italicOn},
                      {'U', PG_STYLE_UNDERLINE, &RichView::underlineOn}};
  for (const Row& r : rows) {
    RichView* v = MakeView();
    SetFocus(v->window);
    Type("a");
    // Cleared after the first letter, so that the single event expected below can only come from
    // the shortcut.
    Calls().clear();
    // Nothing is selected, so the shortcut affects what is typed next: "a" at position 0 stays
    // plain and "b" at position 1 gets the style.
    CtrlKey(r.key);
    EXPECT_EQ(v->*r.flag, 1u) << r.key;
    const auto events = CallsOf(TOOL_BROADCAST, EVENT_RICH_STYLE);
    ASSERT_EQ(events.size(), 1u) << r.key;
    EXPECT_EQ(events[0].args[2], v->object);
    EXPECT_EQ(events[0].args[3], 4u);
    Type("b");
    EXPECT_EQ(TextOf(v), "ab") << "the control character is not typed";
    EXPECT_EQ(StyleAt(v, 0).styles[r.word], 0) << r.key;
    EXPECT_NE(StyleAt(v, 1).styles[r.word], 0) << r.key;
    CtrlKey(r.key);
    EXPECT_EQ(v->*r.flag, 0u) << r.key;
  }
}

// Covers both places where typed text could take over a link's style: behind a link that ends the
// text, and behind one with text after it.
TEST_F(Keys, TypingNextToALinkIsPlainText) {
  RichView* v = MakeView();
  Read(v, "<HTML>see <A HREF=\"http://a\">link</A></HTML>");
  ASSERT_EQ(TextOf(v), "see link");
  // "see " takes positions 0 to 3, so the link starts at 4 and ends at 7; the "z" typed after End
  // lands at 8.
  ASSERT_GT(StyleAt(v, 4).styles[RICH_WORD_LINK], 0);
  SetFocus(v->window);
  Key(VK_END);
  Type("z");
  ASSERT_EQ(TextOf(v), "see linkz");
  EXPECT_EQ(StyleAt(v, 8).styles[RICH_WORD_LINK], 0) << "after a link at the end";
  EXPECT_EQ(StyleAt(v, 8).styles[PG_STYLE_UNDERLINE], 0);

  RichView* w = MakeView();
  Read(w, "<HTML><A HREF=\"x\">link</A> tail</HTML>");
  SetFocus(w->window);
  Key(VK_HOME);
  // Four steps from the start put the caret between "k" and the blank. The "q" becomes character
  // 4, while "k" at 3 must still be linked.
  for (int i = 0; i < 4; i++) Key(VK_RIGHT);
  Type("q");
  ASSERT_EQ(TextOf(w), "linkq tail");
  EXPECT_EQ(StyleAt(w, 4).styles[RICH_WORD_LINK], 0) << "behind a link inside the text";
  EXPECT_GT(StyleAt(w, 3).styles[RICH_WORD_LINK], 0);
}

// In the keys column "\r" stands for Enter and "\t" for Tab. The text column shows which of them
// ended up in the view.
TEST_F(Keys, EnterAndTabFollowTheViewsMode) {
  struct Row {
    const char* what;
    DWORD style;
    bool readOnly;
    uint32_t tabMovesFocus;
    const char* keys;
    const char* text;
    bool defaultAction;
  };
  const Row rows[] = {
      {"multi-line types Enter", ES_MULTILINE, false, 0, "a\rb", "a\rb", false},
      {"single-line: Enter is the form's default action", 0, false, 0, "a\rb", "ab", true},
      {"read-only: Enter types nothing and is the form's default action", ES_MULTILINE, true, 0, "\r", "", true},
      {"Tab is typed", ES_MULTILINE, false, 0, "a\tb", "a\tb", false},
      {"Tab moves the focus: it is not typed", ES_MULTILINE, false, 1, "a\tb", "ab", false},
  };
  for (const Row& r : rows) {
    RichView* v = MakeView(r.style, r.readOnly);
    v->tabMovesFocus = r.tabMovesFocus;
    SetFocus(v->window);
    Calls().clear();
    Type(r.keys);
    EXPECT_EQ(TextOf(v), r.text) << r.what;
    // The default action is a call on the display service, so an empty list means that Enter
    // stayed with the view.
    EXPECT_EQ(CallsOf(SVC_DISPLAY, MSG_DISPLAY_DEFAULT_ACTION).empty(), !r.defaultAction) << r.what;
    DestroyWindow(v->window);
  }
}

// The limit counts lines as well as characters: with a limit of 5 and one line, "abcdefgh" leaves
// four letters.
TEST_F(Keys, TheCharacterLimitDropsWhatDoesNotFit) {
  RichView* v = MakeView(ES_MULTILINE, false, 5);
  SetFocus(v->window);
  Type("abcdefgh");
  const int32_t lines = static_cast<int32_t>(SendMessage(v->window, EM_GETLINECOUNT, 0, 0));
  EXPECT_EQ(static_cast<int32_t>(TextOf(v).size()) + lines, 5);
  // Backspace leaves room for one character, so "x" goes in and "y" is dropped. The line count
  // from above is reused, as the text stays equally long.
  Key(VK_BACK);
  Type("xy");
  EXPECT_EQ(static_cast<int32_t>(TextOf(v).size()) + lines, 5) << "room made again takes one character";
}

TEST_F(Keys, AltBackspaceUndoes) {
  RichView* v = MakeView();
  SetFocus(v->window);
  Type("abc");
  // Bit 29 of lParam says that Alt is held. The message is sent directly, so no key state is
  // involved.
  SendMessage(v->window, WM_SYSKEYDOWN, VK_BACK, 1 << 29);
  // Checks only that something was undone, not how much of the typing one undo takes back.
  EXPECT_NE(TextOf(v), "abc");
}

TEST_F(Keys, SizeStepsAndSizeClasses) {
  struct Step {
    int32_t points;
    int grow;
    int32_t next;
  };
  // A size between two steps does not simply go to its neighbour: 11 grows to 14, and 13 shrinks
  // to 10. At the ends the size stays: 8 cannot shrink, and 60 does not grow although 48 grows to
  // 72.
  const Step steps[] = {{11, 1, 14}, {13, 0, 10}, {60, 1, 60}, {9, 1, 10},  {8, 0, 8},
                        {72, 0, 48}, {48, 1, 72}, {28, 1, 36}, {35, 0, 26}, {10, 1, 12}};
  for (const Step& s : steps) EXPECT_EQ(RichNextPointSize(s.points, s.grow), s.next) << s.points << " " << s.grow;
  struct Class {
    int32_t points, index, shift;
  };
  // Each row gives a point size, the size index from 1 to 7 that it falls in, and the shift stored
  // with that index.
  const Class classes[] = {{6, 1, -4}, {8, 2, -2}, {10, 3, 0}, {12, 4, 4}, {18, 5, 8}, {24, 6, 20}, {38, 7, 40}};
  for (const Class& c : classes) {
    EXPECT_EQ(RichSizeRowOfPoints(c.points).sizeIndex, c.index) << c.points;
    EXPECT_EQ(RichSizeRowOfPoints(c.points).shift, c.shift) << c.points;
  }

  // Ctrl+] on 11-point text gives 14 points; command 22007 gives 38.
  RichView* v = MakeView();
  SetFocus(v->window);
  Type("abc");
  // With everything selected, the size commands below act on the three letters and not on the text
  // typed next.
  SendMessage(v->window, PGM_SELECT_ALL, 1, 0);
  RichSetPointSize(v, 11, 1, 1);
  // 0xDD and 0xDB are the key codes of ] and [ on a US keyboard. Going up from 11 gives 14, and
  // coming down gives 12, so the two keys do not undo each other.
  CtrlKey(0xDD);
  // The size is a 16.16 fixed-point number; the shift drops the fraction and leaves whole points.
  EXPECT_EQ(pgGetPointsize(Ref(v), nullptr) >> 16, 14);
  CtrlKey(0xDB);
  EXPECT_EQ(pgGetPointsize(Ref(v), nullptr) >> 16, 12);
  SendMessage(v->window, WM_COMMAND, RICH_CMD_SIZE_7, 0);
  EXPECT_EQ(pgGetPointsize(Ref(v), nullptr) >> 16, 38);
  // The command also stores the size index in the text's style: 38 points belong to index 7, as in
  // the table above.
  EXPECT_EQ(StyleAt(v, 0).styles[RICH_WORD_SIZE], 7);
}

// The menu as the operator saw it: one "text" or "text (grey)" per item,
// submenus inline.
void Describe(HMENU menu, std::string* out) {
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; i++) {
    char text[128] = {};
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    // A separator has no text of its own, so it is written as a dash and the rest of the loop is
    // skipped.
    if (state & MF_SEPARATOR) {
      *out += "-|";
      continue;
    }
    *out += text;
    if (state & MF_GRAYED) *out += " (grey)";
    *out += "|";
    // The entry that opens a submenu is written first and its items follow directly, so the
    // expected strings show no nesting.
    if (HMENU sub = GetSubMenu(menu, i)) Describe(sub, out);
  }
}

// Runs while the view's menu request is being answered, the moment at which the menu handle is at
// hand, and fills the string passed as context.
int SeeMenu(const QelUiRequest* request, void* context) {
  Describe(request->menu, static_cast<std::string*>(context));
  return 0;
}

TEST_F(Keys, TheContextMenuShowsWhatTheViewAllows) {
  struct Row {
    const char* what;
    bool readOnly;
    const char* markup;
    // In the second row the text is "ab link" with the link from position 3. Selecting 1 to 5
    // takes "b li", so plain and linked characters are mixed.
    PgSelect selection;
    const char* menu;
  };
  const Row rows[] = {
      {"read-only", true, "<HTML>some text</HTML>", {0, 4},
       "&Undo (grey)|-|Cu&t (grey)|&Copy|&Paste (grey)|&Delete (grey)|-|Select &All|"},
      {"a selection that touches a link", false, "<HTML>ab <A HREF=\"x\">link</A></HTML>", {1, 5},
       "Font... (grey)|Text|Normal (grey)|Bold (grey)|Italics (grey)|Underline (grey)|Justification|Align Left|Center|"
       "Full|Align Right|Text Color... (grey)|Background Color... (grey)|Insert a Picture...|Background Picture...|"
       "Insert Text File...|Insert a &Hyperlink...|-|Spell Check|-|&Undo (grey)|-|Cu&t|&Copy|&Paste (grey)|&Delete|-|"
       "Select &All|"},
  };
  for (const Row& r : rows) {
    RichView* v = MakeView(ES_MULTILINE, r.readOnly, 30000);
    Read(v, r.markup);
    v->modified = 0;
    SendMessage(v->window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&r.selection));
    // An empty clipboard is what makes Paste grey in both expected menus; text left by another
    // program would change the result.
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    std::string seen;
    QelOperatorAnswer a{};
    a.kind = QEL_UI_POPUPMENU;
    a.callback = SeeMenu;
    a.context = &seen;
    // The answer has to be queued before the right click, because the menu is opened and answered
    // inside that SendMessage.
    QelOperatorQueue(&a);
    SendMessage(v->window, WM_RBUTTONDOWN, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(seen, r.menu) << r.what;
    // Formatting asked anyway (shortcut or atom) changes nothing over a link.
    if (!r.readOnly) {
      // The same command that the menu shows in grey is sent past the menu, so the view itself has
      // to refuse it.
      SendMessage(v->window, WM_COMMAND, RICH_CMD_BOLD, 0);
      EXPECT_EQ(StyleAt(v, 1).styles[PG_STYLE_BOLD], 0) << r.what;
    }
  }
}

// The dialog is answered with 20 points while the text has 10. The refusal names the range
// "between 10 and 10", and the text keeps its size.
TEST_F(Keys, WithSizesFixedTheFontDialogOffersOnlyTheCurrentSize) {
  RichView* v = MakeView();
  v->allowFont = 0;
  Type("");
  SetFocus(v->window);
  Type("abc");
  SendMessage(v->window, PGM_SELECT_ALL, 1, 0);
  RichSetPointSize(v, 10, 1, 1);
  QelCommonDialogAnswer answer{};
  answer.pointSize = 20;
  QelCommonDialogQueue(&answer);
  SendMessage(v->window, WM_COMMAND, RICH_CMD_FONT_DIALOG, 0);
  bool refused = false;
  // The message shown to the user is found by searching the operator's log of everything the
  // program displayed.
  for (int i = 0; i < QelOperatorLogCount(); i++) {
    QelUiLogEntry e{};
    QelOperatorLogEntry(i, &e);
    if (e.text && std::strstr(e.text, "between 10 and 10")) refused = true;
  }
  EXPECT_TRUE(refused);
  // Adding half a point before the shift rounds to the nearest size: 9.6 points count as 10, where
  // the shift alone would give 9.
  EXPECT_EQ((pgGetPointsize(Ref(v), nullptr) + 0x8000) >> 16, 10);
}

// ---- Links ------------------------------------------------------------------

int FillAddress(const QelUiRequest* request, void* context) {
  // Types the address given as context into control 100 of the dialog and confirms with OK.
  SetDlgItemText(request->window, 100, static_cast<const char*>(context));
  return IDOK;
}

TEST_F(Keys, DoubleClickingALinkEditsItsAddressAndDeleteUnlinksIt) {
  RichView* v = MakeView();
  Read(v, "<HTML>go <A HREF=\"old\">there</A> now</HTML>");
  // "there" covers positions 3 to 7, so position 4 here and position 5 for the mouse are both
  // inside the link.
  const int32_t code = StyleAt(v, 4).styles[RICH_WORD_LINK];
  ASSERT_GT(code, 0);
  const POINT p = PointOf(v, 5);
  // Windows reports a double click as down, up, double click, up; the second press arrives as
  // WM_LBUTTONDBLCLK in place of a button-down.
  auto doubleClick = [&] {
    SendMessage(v->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    SendMessage(v->window, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    SendMessage(v->window, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    SendMessage(v->window, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  };
  QelOperatorAnswer a{};
  a.kind = QEL_UI_DIALOG;
  a.callback = FillAddress;
  a.context = const_cast<char*>("http://new");
  QelOperatorQueue(&a);
  doubleClick();
  // The link keeps its code and only the address behind it changes, so the code read before the
  // edit is still good for the lookup.
  EXPECT_STREQ(RichLinkUrl(v, code), "http://new");
  EXPECT_EQ(TextOf(v), "go there now");

  QelOperatorQueueAnswer(QEL_UI_DIALOG, 3);  // Delete
  doubleClick();
  // The whole word must lose its link, not just the character that was clicked.
  for (int32_t i = 3; i < 8; i++) EXPECT_EQ(StyleAt(v, i).styles[RICH_WORD_LINK], 0) << i;
}

TEST_F(Keys, MakingALinkLeavesTrailingBreaksAndBlanksOut) {
  RichView* v = MakeView();
  SetFocus(v->window);
  Type("word \rnext");
  // The six selected characters are "word", a blank at 4 and the line break at 5. Only positions 0
  // to 3 may become the link.
  PgSelect s{0, 6};
  SendMessage(v->window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&s));
  ASSERT_EQ(RichMakeLink(v, v->window, "http://w", 1), 1);
  for (int32_t i = 0; i < 4; i++) EXPECT_GT(StyleAt(v, i).styles[RICH_WORD_LINK], 0) << i;
  EXPECT_EQ(StyleAt(v, 4).styles[RICH_WORD_LINK], 0);
  EXPECT_EQ(StyleAt(v, 5).styles[RICH_WORD_LINK], 0);
  EXPECT_EQ(RichMakeLink(v, v->window, "again", 1), 0) << "a selection holding a link";

  // Two links typed one after the other get their own codes; removing the
  // first leaves the second.
  RichInsertLink(v, v->window, "one", "u1");
  RichInsertLink(v, v->window, "two", "u2");
  const std::string text = TextOf(v);
  const int32_t one = static_cast<int32_t>(text.find("one")), two = static_cast<int32_t>(text.find("two"));
  const int32_t c1 = StyleAt(v, one).styles[RICH_WORD_LINK], c2 = StyleAt(v, two).styles[RICH_WORD_LINK];
  EXPECT_GT(c1, 0);
  EXPECT_GT(c2, 0);
  EXPECT_NE(c1, c2);
  // RichUnlinkSelection is given only the window, so the link to remove has to be marked by its
  // code first.
  RichMarkCurrentLink(v, c1);
  RichUnlinkSelection(v->window);
  EXPECT_EQ(StyleAt(v, one).styles[RICH_WORD_LINK], 0);
  EXPECT_EQ(StyleAt(v, two).styles[RICH_WORD_LINK], c2);
}

// Two documents are read, the first marked as a mail header. A mailto link in the header opens the
// reply form, while the same kind of link in the body goes to the organizer like a web address.
TEST_F(Keys, AClickInAReadOnlyViewOpensTheAddress) {
  RichView* v = MakeView(ES_MULTILINE, true);
  Read(v,
       "<HTML><BODY QELMAILHEADER><H7>Lunch</H7> from <A HREF=\"mailto:bob@x\">bob</A></HTML>"
       "<HTML> and <A HREF=\"mailto:amy@y\">amy</A> <A HREF=\"http://site\">site</A></HTML>");
  const std::string text = TextOf(v);
  struct Row {
    const char* word;
    const char* opened;     // the organizer's address, 0 when the reply form opens
    const char* replyTo;
  };
  const Row rows[] = {{"bob", nullptr, "bob@x"}, {"amy", "mailto:amy@y", nullptr}, {"site", "http://site", nullptr}};
  for (const Row& r : rows) {
    Calls().clear();
    // One past the start of the word aims at its second letter, away from the link's edge.
    const POINT p = PointOf(v, static_cast<int32_t>(text.find(r.word)) + 1);
    MoveMouseTo(v, p);
    SendMessage(v->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    const auto opened = CallsOf(SVC_ORGANIZER, 37);
    if (r.opened) {
      ASSERT_EQ(opened.size(), 1u) << r.word;
      EXPECT_EQ(opened[0].text, r.opened);
      continue;
    }
    EXPECT_TRUE(opened.empty()) << r.word;
    const auto forms = CallsOf(SVC_FORMS, MSG_FORMS_OPEN);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].args[0], 0x00201217u) << "the reply form";
    const auto subject = CallsOf(SVC_DISPLAY, MSG_DISPLAY_SET_CURRENT_TEXT);
    ASSERT_EQ(subject.size(), 1u);
    // The subject comes from the <H7> text of the header that was read.
    EXPECT_EQ(subject[0].text, "Lunch");
    bool addressed = false;
    // Several texts may be set on the form, so one is looked for with 3 as its third argument and
    // the address without its "mailto:".
    for (const BusCall& c : CallsOf(SVC_DISPLAY, MSG_DISPLAY_SET_TEXT))
      if (c.args[2] == 3 && c.text == r.replyTo) addressed = true;
    EXPECT_TRUE(addressed);
  }
}

TEST_F(Keys, DroppedItemsBecomeLinksWhereTheyAreAllowed) {
  RichView* v = MakeView();
  WindowDropRecord record{};
  record.value = 0;
  std::snprintf(record.title, sizeof record.title, "Home page");
  // The address has 19 characters, so 20 bytes leave room for its NUL. The record is copied in
  // before the address is written, as the copy could otherwise overwrite it.
  auto* big = static_cast<WindowDropRecord*>(std::calloc(1, WindowDropRecordSize(20)));
  *big = record;
  std::strcpy(big->url, "http://home.example");
  // The second argument is the step: 0 only asks whether a drop would be taken and is answered
  // with 1, while 2 carries it out and returns 0.
  EXPECT_EQ(RichDropDisplayLink(v->object, 0, big), 1u) << "asking";
  EXPECT_EQ(RichDropDisplayLink(v->object, 2, big), 0u);
  const std::string text = TextOf(v);
  ASSERT_NE(text.find("Home page"), std::string::npos);
  const int32_t code = StyleAt(v, static_cast<int32_t>(text.find("Home"))).styles[RICH_WORD_LINK];
  EXPECT_STREQ(RichLinkUrl(v, code), "http://home.example");
  v->readOnly = 1;
  // The text already holds the first link, so the read-only check compares it with this copy and
  // not with an empty string.
  const std::string before = TextOf(v);
  RichDropDisplayLink(v->object, 2, big);
  EXPECT_EQ(TextOf(v), before) << "nothing is dropped into a read-only view";
  std::free(big);

  // Organizer items: a web address becomes a link named after the item;
  // an address-book person (kind 17) and the other refused kinds do not.
  struct Row {
    QelWord kind;
    QelWord answer;
  };
  // Of these kinds only 5 is accepted. The same name and address are used in every row, so the
  // kind alone decides.
  const Row rows[] = {{17, 0}, {12, 0}, {14, 0}, {18, 0}, {5, 1}};
  for (const Row& r : rows) {
    RichView* w = MakeView();
    TheOrgItem() = OrgItem{r.kind, "http://org.example", "Favourite"};
    EXPECT_EQ(RichDropOrganizerItem(w->object, w->window, 1, 0x99), r.answer) << r.kind;
    // A refused item must leave no text behind, so the name is looked for in both cases.
    EXPECT_EQ(TextOf(w).find("Favourite") != std::string::npos, r.answer == 1) << r.kind;
  }
}

}  // namespace
}  // namespace edittest
