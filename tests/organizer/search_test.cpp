// Find in organizer views (wrapping once, open folders only, first letters,
// match case, titles only against the owners' own search, hidden items),
// the modeless Search dialog, and the search that typing in a tree starts.
#include <gtest/gtest.h>

#include <string>

#include "org_view_env.h"
#include "search.h"

namespace {

using namespace orgtest;

// Kind 5 finds "inside" in the body of the item named "Letter".
QelWord SearchOwner(QelWord, QelWord item, QelWord event, QelWord a, QelWord) {
  if (event != ORG_EVENT_SEARCH) return 0;
  return NameOf(item) == "Letter" && std::string(reinterpret_cast<const char*>(a)) == "inside" ? 1 : 0;
}

class Search : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    Org(MSG_ORG_SET_TYPE_CALLBACK, 5, SearchOwner);
    // R: A (open) {Apple, Letter}, B (closed) {Banana}, Cherry.
    r_ = Folder(0, "R");
    a_ = Folder(r_, "A");
    apple_ = Add(a_, "Apple");
    letter_ = Add(a_, "Letter");
    b_ = Folder(r_, "B", false);
    banana_ = Add(b_, "Banana");
    cherry_ = Add(r_, "Cherry");
    v_ = NewView(0x201219, r_);
  }
  // Find from the item selected, by the options; the selection after it.
  QelWord FindFrom(QelWord from, const char* text, bool matchCase = false, bool openOnly = false,
                   bool firstLetter = false, bool titlesOnly = false, uint32_t* found = nullptr) {
    ViewOf(v_)->selected = reinterpret_cast<org::Item*>(from);
    uint32_t f = org::Find(ViewOf(v_), text, matchCase, openOnly, firstLetter, titlesOnly);
    if (found != nullptr) *found = f;
    return Word(ViewOf(v_)->selected);
  }
  QelWord r_, a_, apple_, letter_, b_, banana_, cherry_, v_;
};

TEST_F(Search, FindWalksOnFromTheSelectionWrapsOnceAndComparesTheStartLast) {
  struct Case {
    const char* what;
    QelWord* from;
    const char* text;
    bool matchCase, openOnly, firstLetter, titlesOnly;
    QelWord* expected;  // null: not found, the selection stays
  };
  const Case cases[] = {
      {"the next match in tree order", &apple_, "e", false, false, false, false, &letter_},
      {"wraps from the last item to the top", &cherry_, "a", false, false, false, false, &a_},
      {"the start itself, compared last", &cherry_, "cherry", false, false, false, false, &cherry_},
      {"nothing matches: the walk ends", &apple_, "zzz", false, false, false, false, nullptr},
      {"into a closed folder when searching all", &apple_, "nan", false, false, false, false, &banana_},
      {"not into it with open folders only", &apple_, "nan", false, true, false, false, nullptr},
      {"match case", &a_, "APPLE", true, false, false, false, nullptr},
      {"without case", &a_, "APPLE", false, false, false, false, &apple_},
      {"first letters, without case", &apple_, "c", false, true, true, false, &cherry_},
      {"the owner's own search", &a_, "inside", false, false, false, false, &letter_},
      {"titles only leave it out", &a_, "inside", false, false, false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Org(MSG_ORG_SET_FLAGS2, b_, ORG_FLAG_FOLDER);  // closed again
    uint32_t found = 9;
    QelWord now = FindFrom(*c.from, c.text, c.matchCase, c.openOnly, c.firstLetter, c.titlesOnly, &found);
    EXPECT_EQ(found, c.expected != nullptr ? 1u : 0u);
    EXPECT_EQ(now, c.expected != nullptr ? *c.expected : *c.from);
  }
  // A found item inside a closed folder is opened to.
  FindFrom(apple_, "banana");
  EXPECT_EQ(Org(MSG_ORG_IS_CLOSED_FOLDER, b_), ORG_FLAG_OPEN);
  // Hidden items are skipped; no selection finds nothing.
  char* path = reinterpret_cast<char*>(Org(MSG_ORG_GET_PATH, letter_));
  Org(MSG_ORG_VIEW_ADD_PATH, v_, path);
  Mem_Free2(path);
  EXPECT_EQ(FindFrom(a_, "inside"), a_);
  uint32_t found = 9;
  EXPECT_EQ(FindFrom(0, "Apple", false, false, false, false, &found), 0u);
  EXPECT_EQ(found, 0u);
}

TEST_F(Search, TheSearchDialogIsModelessFindsNextAndSaysWhenNothingIsFound) {
  ViewOf(v_)->selected = reinterpret_cast<org::Item*>(a_);
  org::ShowSearch(ViewOf(v_));
  HWND dialog = org::SearchWindow();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  HWND findNext = GetDlgItem(dialog, IDOK);
  EXPECT_FALSE(IsWindowEnabled(findNext));
  SetDlgItemText(dialog, 303, "an");
  EXPECT_TRUE(IsWindowEnabled(findNext));
  SendMessage(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(Word(ViewOf(v_)->selected), banana_);
  // Nothing found: the dialog is disabled while the box shows, then back.
  SetDlgItemText(dialog, 303, "nowhere");
  CheckDlgButton(dialog, 304, BST_UNCHECKED);
  CheckDlgButton(dialog, 305, BST_CHECKED);
  CheckDlgButton(dialog, 308, BST_CHECKED);
  struct Seen {
    bool disabled = false;
  } seen;
  QelOperatorAnswer box{};
  box.kind = QEL_UI_MESSAGEBOX;
  box.context = &seen;
  box.callback = [](const QelUiRequest*, void* ctx) -> int {
    static_cast<Seen*>(ctx)->disabled = !IsWindowEnabled(org::SearchWindow());
    return IDOK;
  };
  QelOperatorQueue(&box);
  QelOperatorLogClear();
  SendMessage(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The text entered was not found."});
  EXPECT_TRUE(seen.disabled);
  EXPECT_TRUE(IsWindowEnabled(dialog));
  // While active it is the main loop's modeless dialog.
  Services::Get().calls.clear();
  SendMessage(dialog, WM_ACTIVATE, WA_ACTIVE, 0);
  SendMessage(dialog, WM_ACTIVATE, WA_INACTIVE, 0);
  std::vector<Call> modeless = Services::Get().Of(SVC_MAIN, 13);
  ASSERT_EQ(modeless.size(), 2u);
  EXPECT_EQ(modeless[0].args[0], Word(dialog));
  EXPECT_EQ(modeless[1].args[0], 0u);
  // Cancel keeps the options for the next opening.
  SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(org::SearchWindow(), nullptr);
  org::ShowSearch(ViewOf(v_));
  dialog = org::SearchWindow();
  char text[81] = "";
  GetDlgItemText(dialog, 303, text, sizeof text);
  EXPECT_STREQ(text, "nowhere");
  EXPECT_EQ(IsDlgButtonChecked(dialog, 305), UINT{BST_CHECKED});
  EXPECT_EQ(IsDlgButtonChecked(dialog, 308), UINT{BST_CHECKED});
  // A view's form going inactive ends it; a new view's window takes it.
  HWND tree = Show(v_);
  EXPECT_NE(org::SearchWindow(), nullptr);
  SendMessage(tree, DISPLAY_WM_CHILD_ACTIVE, 0, 0);
  EXPECT_EQ(org::SearchWindow(), nullptr);
}

TEST_F(Search, TypingALetterInATreeSelectsTheNextItemStartingWithIt) {
  HWND tree = Show(v_);
  org::SelectInView(ViewOf(v_), reinterpret_cast<org::Item*>(apple_));
  SetFocus(tree);
  QelInputText("c");
  Pump();
  EXPECT_EQ(Word(ViewOf(v_)->selected), cherry_);
  EXPECT_EQ(SendMessage(tree, org::TREE_GET_CURRENT, 0, 0), LineOf(v_, cherry_));
  // Closed folders are not searched by typing.
  QelInputText("b");
  QelInputText("b");
  Pump();
  EXPECT_EQ(Word(ViewOf(v_)->selected), b_);
}

}  // namespace
