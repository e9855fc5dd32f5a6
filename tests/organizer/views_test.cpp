// Organizer views: which lines they show, what the member's actions on
// them do (open, move and copy with their refusals, delete, rename, drops,
// the context menu), the lock of views on mail, and how views follow the
// trees. Windows are made through the object event the display tool sends;
// the member acts by injected input and the scripted operator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "org_view_env.h"
#include "places.h"
#include "service_parts.h"

namespace {

using namespace orgtest;

// Item events of kind 9 (a mail kind) and kind 5, by the test's rules.
struct Events {
  std::vector<std::pair<QelWord, QelWord>> seen;  // (event, item)
  QelWord openAnswer = 0;
  QelWord mayDelete = 0;  // answer of event 12
};
Events g_events;
QelWord RecordEvents(QelWord, QelWord item, QelWord event, QelWord, QelWord) {
  g_events.seen.push_back({event, item});
  if (event == ORG_EVENT_OPEN) return g_events.openAnswer;
  if (event == ORG_EVENT_MAY_DELETE) return g_events.mayDelete;
  return 0;
}
std::vector<QelWord> EventsOf(QelWord item) {
  std::vector<QelWord> out;
  for (auto [e, i] : g_events.seen) {
    if (i == item && e != ORG_EVENT_ICON) out.push_back(e);  // icons are asked at every paint
  }
  return out;
}

// Answers the next dialog by typing text into its edit and pressing OK (or
// pressing Cancel when text is null).
struct Typed {
  const char* text;
  int editId;
};
int TypeAndPress(const QelUiRequest* r, void* context) {
  auto* t = static_cast<Typed*>(context);
  if (t->text == nullptr) return IDCANCEL;
  SetDlgItemText(r->window, t->editId, t->text);
  return IDOK;
}
void QueueDialog(Typed* t) {
  QelOperatorAnswer a{};
  a.kind = QEL_UI_DIALOG;
  a.callback = TypeAndPress;
  a.context = t;
  QelOperatorQueue(&a);
}

uint32_t g_viewEvents = 0;
QelWord CountEvents(uint32_t event, uint32_t*, uint32_t, const QelWord*) {
  if (event == EVENT_ORG_SELECTION) ++g_viewEvents;
  return 0;
}

class Views : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    g_events = Events();
    Org(MSG_ORG_SET_TYPE_CALLBACK, 5, RecordEvents);
    Org(MSG_ORG_SET_TYPE_CALLBACK, 9, RecordEvents);
    // R: A (open) {A1, A2}, B (closed) {B1}, C.
    r_ = Folder(0, "R");
    a_ = Folder(r_, "A");
    a1_ = Add(a_, "A1");
    a2_ = Add(a_, "A2");
    b_ = Folder(r_, "B", false);
    b1_ = Add(b_, "B1");
    c_ = Add(r_, "C");
  }
  std::string Names(QelWord parent) {
    std::string out;
    for (const std::string& n : Children(parent)) out += (out.empty() ? "" : ",") + n;
    return out;
  }
  QelWord r_, a_, a1_, a2_, b_, b1_, c_;
};

TEST_F(Views, LinesShowOpenFoldersSkipHiddenItemsAndCarryConnectorCodes) {
  QelWord v = NewView(0x201219, r_);
  org::View* view = ViewOf(v);
  EXPECT_EQ(Lines(v), (std::vector<std::string>{"A", "A1", "A2", "B", "C"}));
  auto codes = [&](QelWord item) { return org::ConnectorCodes(view, reinterpret_cast<org::Item*>(item)); };
  EXPECT_EQ(codes(a_), "1");
  EXPECT_EQ(codes(a1_), "11");
  EXPECT_EQ(codes(a2_), "12");
  EXPECT_EQ(codes(c_), "2");
  // A hidden item goes with its subtree, and the connectors follow what
  // is shown.
  char* path = reinterpret_cast<char*>(Org(MSG_ORG_GET_PATH, a2_));
  Org(MSG_ORG_VIEW_ADD_PATH, v, path);
  Mem_Free2(path);
  path = reinterpret_cast<char*>(Org(MSG_ORG_GET_PATH, c_));
  Org(MSG_ORG_VIEW_ADD_PATH, v, path);
  Mem_Free2(path);
  org::LinesChanged();
  EXPECT_EQ(Lines(v), (std::vector<std::string>{"A", "A1", "B"}));
  EXPECT_EQ(codes(a1_), "12");
  EXPECT_EQ(codes(b_), "2");
  // The root as the first line: its own level comes first.
  view->showRoot = true;
  org::LinesChanged();
  EXPECT_EQ(Lines(v), (std::vector<std::string>{"R", "A", "A1", "B"}));
  EXPECT_EQ(codes(r_), "2");
  EXPECT_EQ(codes(a1_), "012");
  // The line record: name, tag as tab stops, the full-row option.
  Org(MSG_ORG_SET_TAG, b_, "\x10\x30");
  view->showRoot = false;
  view->fullRow = true;
  org::LinesChanged();
  org::TreeLineRecord rec{};
  int line = LineOf(v, b_);
  ASSERT_GE(line, 0);
  EXPECT_TRUE(org::FillLine(view, line, &rec));
  EXPECT_STREQ(rec.text, "B");
  EXPECT_STREQ(rec.connectors, "2");
  EXPECT_EQ(rec.tabs[0], 0x10);
  EXPECT_EQ(rec.tabs[1], 0x30);
  EXPECT_EQ(rec.fullRow, 1u);
  EXPECT_FALSE(org::FillLine(view, 99, &rec));
  // A tree deeper than the line record holds keeps its top 79 levels.
  QelWord deep = r_;
  for (int i = 0; i < 100; ++i) deep = Folder(deep, ("d" + std::to_string(i)).c_str());
  EXPECT_EQ(codes(deep).size(), 79u);
  EXPECT_TRUE(org::FillLine(view, LineOf(v, deep), &rec));
  EXPECT_EQ(std::strlen(rec.connectors), 79u);
}

TEST_F(Views, OpeningTogglesAFolderUnlessItsOwnerOpensItAndTheSelectionIsReported) {
  ToolRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, CountEvents, "test", 1);
  g_viewEvents = 0;
  QelWord v = NewView(0x201219, r_);
  HWND tree = Show(v);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(SendMessage(tree, LB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(g_viewEvents, 0u);  // the first line's selection while the window was made
  // A double click on folder A closes it; its owner (none) did not open it.
  QelWord aw = a_;
  Click(tree, 0);
  POINT p = At(tree, 0);
  QelClockAdvance(2000);
  QelInputClick(p.x, p.y, VK_LBUTTON);
  QelClockAdvance(10);
  QelInputClick(p.x, p.y, VK_LBUTTON);
  Pump();
  EXPECT_EQ(Org(MSG_ORG_IS_CLOSED_FOLDER, aw), 0u);
  EXPECT_EQ(SendMessage(tree, LB_GETCOUNT, 0, 0), 3);
  // An item whose owner answers event 3 is not toggled; a click on it
  // selects it: event 18 on the old and new items, and the view's event.
  g_events.openAnswer = 1;
  Org(MSG_ORG_SET_KIND, b_, 5);
  Click(tree, 1);
  EXPECT_EQ(Org(MSG_ORG_GET_SELECTION, v), b_);
  EXPECT_GE(g_viewEvents, 1u);
  EXPECT_EQ(EventsOf(b_), (std::vector<QelWord>{ORG_EVENT_SELECTED}));
  g_events.seen.clear();
  SendMessage(tree, org::TREE_OPEN_LINE, 1, 0);
  EXPECT_EQ(EventsOf(b_), (std::vector<QelWord>{ORG_EVENT_OPEN}));
  EXPECT_EQ(SendMessage(tree, LB_GETCOUNT, 0, 0), 3);
  // In the wait state the member's actions are ignored.
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_WAIT_ON, &result, 0);
  g_events.seen.clear();
  SendMessage(tree, org::TREE_OPEN_LINE, 1, 0);
  EXPECT_TRUE(g_events.seen.empty());
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_WAIT_OFF, &result, 0);
  ToolUnRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, CountEvents);
}

TEST_F(Views, MovesAndCopiesFollowTheKeysHeldAndTheFilesInvolved) {
  // A user file beside the Stashery.
  std::string other = app_.Win() + "\\other.sry";
  org::Item* file = org::OpenUserFile(other.c_str(), false);
  ASSERT_NE(file, nullptr);
  QelWord g = Folder(Word(file), "G");
  struct Case {
    const char* what;
    std::initializer_list<UINT> keys;
    bool toOtherFile;
    const char* inR;    // children of R afterwards (X starts in R)
    const char* inTarget;
  };
  const Case cases[] = {
      {"plain, same file: moves", {}, false, "A,B,C", "X"},
      {"Ctrl, same file: copies", {VK_CONTROL}, false, "A,B,C,X", "X"},
      {"Shift, same file: moves", {VK_SHIFT}, false, "A,B,C", "X"},
      {"Shift and Ctrl: nothing", {VK_SHIFT, VK_CONTROL}, false, "A,B,C,X", ""},
      {"plain, other file: copies", {}, true, "A,B,C,X", "X"},
      {"Shift, other file: moves", {VK_SHIFT}, true, "A,B,C", "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QelWord f = Folder(r_, "F");
    QelWord target = c.toOtherFile ? g : f;
    QelWord x = Add(r_, "X");
    QelWord v = NewView(0x201219, r_);
    ViewOf(v)->selected = reinterpret_cast<org::Item*>(x);
    Hold(c.keys, true);
    org::MoveSelectionTo(ViewOf(v), reinterpret_cast<org::Item*>(target));
    Hold(c.keys, false);
    Org(MSG_ORG_DELETE, f);
    EXPECT_EQ(Names(r_), c.inR);
    EXPECT_EQ(Names(target == f ? 0 : g), target == f ? Names(0) : std::string(c.inTarget));
    for (QelWord ch = Org(MSG_ORG_NTH_CHILD, g, 0); ch != 0; ch = Org(MSG_ORG_NTH_CHILD, g, 0)) Org(MSG_ORG_DELETE, ch);
    for (QelWord ch = Org(MSG_ORG_FIND_PATH, r_, "X"); ch != 0; ch = Org(MSG_ORG_FIND_PATH, r_, "X")) {
      Org(MSG_ORG_DELETE, ch);
    }
    org::RemoveView(ViewOf(v));
  }
}

TEST_F(Views, RefusedMovesSayWhyAndAMoveIntoAFolderOfTheSameNameAsksForANewName) {
  QelWord v = NewView(0x201219, r_);
  org::View* view = ViewOf(v);
  auto move = [&](QelWord item, QelWord target) {
    view->selected = reinterpret_cast<org::Item*>(item);
    QelOperatorLogClear();
    org::MoveSelectionTo(view, reinterpret_cast<org::Item*>(target));
    return BoxTexts();
  };
  EXPECT_EQ(move(a_, a1_), std::vector<std::string>{"That item cannot be dropped there."});
  Org(MSG_ORG_OR_FLAGS2, c_, ORG_FLAG_NO_MOVE);
  EXPECT_EQ(move(c_, a_), std::vector<std::string>{"That item cannot be moved."});
  // An item that stays in its folder: refused elsewhere, reordered before
  // a sibling it is dropped on.
  QelWord s = Add(r_, "S", ORG_FLAG_STAYS);
  EXPECT_EQ(move(s, b1_), std::vector<std::string>{"That item cannot be moved outside of its current folder."});
  EXPECT_TRUE(move(s, a_).empty());
  EXPECT_EQ(Names(r_), "S,A,B,C");
  // A folder moved into a folder holding its name: Cancel leaves both.
  QelWord inner = Folder(b_, "A");
  Typed cancel{nullptr, 300};
  QueueDialog(&cancel);
  move(a_, b_);
  EXPECT_EQ(Names(r_), "S,A,B,C");
  EXPECT_EQ(Names(b_), "B1,A");
  // A name still taken is said and asked again; a free one is taken.
  Typed taken{"a", 300}, fresh{"A old", 300};
  QueueDialog(&taken);
  QueueDialog(&fresh);
  EXPECT_EQ(move(a_, b_), std::vector<std::string>{
                              "That name is already in use in the current folder.  Please choose a different name."});
  EXPECT_EQ(Names(r_), "S,B,C");
  EXPECT_EQ(Name(Org(MSG_ORG_FIND_PATH, b_, "A old")), "A old");
  (void)inner;
}

TEST_F(Views, SeveralItemsMovedAtOnceReportRefusalsOnceAndStopAtACancelledConflict) {
  QelWord v = NewView(0x201219, r_);
  HWND tree = Show(v);
  Org(MSG_ORG_OR_FLAGS2, c_, ORG_FLAG_NO_MOVE);
  QelWord d = Add(r_, "D");
  // Lines: A A1 A2 B C D; select B, C and D; drop them on A.
  Click(tree, 3);
  Click(tree, 5, VK_SHIFT);
  ASSERT_EQ(SendMessage(tree, org::TREE_SELECTED_COUNT, 0, 0), 3);
  QelOperatorLogClear();
  org::MoveSelectionTo(ViewOf(v), reinterpret_cast<org::Item*>(a_));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "One or more selected folders or items could not be moved. Please try moving folders "
                            "individually."});
  EXPECT_EQ(Names(a_), "A1,A2,B,D");
  EXPECT_EQ(Names(r_), "A,C");
  (void)d;
}

TEST_F(Views, DeletionsAskByTheirRecordsKeepPermanentItemsAndReportOnce) {
  QelWord v = NewView(0x201219, r_);
  org::View* view = ViewOf(v);
  auto confirm = [](uint32_t gid, uint8_t on) { DB_Put(gid, &on, 1); };
  struct Case {
    const char* what;
    bool folder;
    uint8_t itemRecord, folderRecord;
    int answer;  // to the question, when asked
    const char* box;
    bool deleted;
  };
  const Case cases[] = {
      {"item, no record: no question", false, 0, 1, 0, nullptr, true},
      {"item, record set, Yes", false, 1, 0, IDYES, "Are you sure you want to delete that item?", true},
      {"item, record set, No", false, 1, 0, IDNO, "Are you sure you want to delete that item?", false},
      {"folder, its record unset", true, 1, 0, 0, nullptr, true},
      {"folder, its record set", true, 0, 1, IDYES, "Deleting this folder will delete everything inside it.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    confirm(0x1400005B, c.itemRecord);
    confirm(0x1400005C, c.folderRecord);
    QelWord x = c.folder ? Folder(r_, "X") : Add(r_, "X");
    if (c.folder) Add(x, "inside");
    view->selected = reinterpret_cast<org::Item*>(x);
    QelOperatorLogClear();
    if (c.answer != 0) QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, c.answer);
    org::DeleteSelection(view);
    std::vector<std::string> boxes = BoxTexts();
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
    }
    EXPECT_EQ(Org(MSG_ORG_FIND_PATH, r_, "X") == 0, c.deleted);
    Org(MSG_ORG_DELETE, Org(MSG_ORG_FIND_PATH, r_, "X"));
  }
  // A permanent item says so; one its owner keeps gets event 14.
  Org(MSG_ORG_OR_FLAGS2, c_, ORG_FLAG_PERMANENT);
  view->selected = reinterpret_cast<org::Item*>(c_);
  QelOperatorLogClear();
  org::DeleteSelection(view);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"You cannot delete permanent items."});
  QelWord kept = Add(r_, "K");
  // Events are told apart by the item's address, and K may take the memory
  // of an X deleted above: only K's own events count.
  g_events.seen.clear();
  g_events.mayDelete = 1;
  view->selected = reinterpret_cast<org::Item*>(kept);
  org::DeleteSelection(view);
  EXPECT_EQ(EventsOf(kept), (std::vector<QelWord>{ORG_EVENT_MAY_DELETE, ORG_EVENT_DELETE_REFUSED}));
  g_events.mayDelete = 0;
  // Several: one question (record 0x1400005C), the permanent one stays and
  // is reported once.
  HWND tree = Show(v);
  confirm(0x1400005C, 1);
  int first = LineOf(v, b_), last = LineOf(v, kept);
  Click(tree, first);
  Click(tree, last, VK_SHIFT);
  ASSERT_EQ(SendMessage(tree, org::TREE_SELECTED_COUNT, 0, 0), 3);  // B, C, K
  QelOperatorLogClear();
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDYES);
  org::DeleteSelection(ViewOf(v));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Are you sure you want to delete all of the selected items?",
                            "One or more selected folders or items are permanent and could not be deleted."}));
  EXPECT_EQ(Names(r_), "A,C");
}

TEST_F(Views, AViewOfMailAsksThePasswordTwiceAtMostAndALockedViewStaysHidden) {
  QelWord mail = Add(b1_, "letter", 0, 9);  // inside a closed folder: loaded for the check
  (void)mail;
  Services::Get().keys[{0x1400013D, "Jane Smith1"}] = "1";
  Services::Get().keys[{0x14000032, "Jane Smith1"}] = "Secret";
  struct Case {
    const char* what;
    std::vector<const char*> typed;
    bool visible;
  };
  const Case cases[] = {
      {"right at once, in another case", {"sECRET"}, true},
      {"wrong, then right", {"nope", "secret"}, true},
      {"wrong twice", {"nope", "still not"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Typed> answers;
    for (const char* t : c.typed) answers.push_back({t, 310});
    // The dialog stays open after the first wrong answer: both answers go
    // to the one dialog, one at each idle moment.
    struct Script {
      std::vector<Typed>* answers;
      size_t next;
    } script{&answers, 0};
    QelOperatorAnswer a{};
    a.kind = QEL_UI_DIALOG;
    a.context = &script;
    a.callback = [](const QelUiRequest* r, void* ctx) -> int {
      auto* s = static_cast<Script*>(ctx);
      if (s->next >= s->answers->size()) return QEL_OPERATOR_WAIT;
      SetDlgItemText(r->window, 310, (*s->answers)[s->next++].text);
      SendMessage(r->window, WM_COMMAND, IDOK, 0);
      return QEL_OPERATOR_WAIT;
    };
    QelOperatorQueue(&a);
    QelWord v = NewView(0x201219, r_);
    HWND tree = Show(v);
    QelOperatorClearQueue();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(IsWindowVisible(tree) != 0, c.visible);
    QelWord form = forms_.Answer(46, {v});
    EXPECT_EQ(forms_.HasFlag(v, 2), !c.visible);
    EXPECT_EQ(forms_.HasFlag(form, 10), !c.visible);
    DestroyWindow(tree);
  }
  // Without an entry in the key store nothing is asked.
  Services::Get().keys.clear();
  QelOperatorLogClear();
  HWND tree = Show(NewView(0x201219, r_));
  EXPECT_TRUE(IsWindowVisible(tree));
  EXPECT_EQ(QelOperatorLogCount(), 0);
}

TEST_F(Views, NewFolderTakesANameThatIsNeitherBlankNorTaken) {
  QelWord v = NewView(0x201219, r_);
  org::View* view = ViewOf(v);
  Typed blank{"   ", 300}, taken{"b", 300}, good{"New one  ", 300};
  QueueDialog(&blank);
  QueueDialog(&taken);
  QueueDialog(&good);
  view->selected = reinterpret_cast<org::Item*>(c_);  // not a folder: before it, in R
  QelOperatorLogClear();
  org::NewFolderDialog(view);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Please give a name to the folder.",
                            "An item by that name already exists.  Please choose another name."}));
  EXPECT_EQ(Names(r_), "A,B,New one,C");
  QelWord made = Org(MSG_ORG_FIND_PATH, r_, "New one");
  EXPECT_EQ(Org(MSG_ORG_GET_FLAGS2, made) & 0x10021u, 0x10021u);
  // In a folder that takes no new folders: said, nothing asked.
  Org(MSG_ORG_OR_FLAGS2, a_, ORG_FLAG_NO_NEW_FOLDER);
  view->selected = reinterpret_cast<org::Item*>(a1_);
  QelOperatorLogClear();
  org::NewFolderDialog(view);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"A folder cannot be created there."});
}

TEST_F(Views, TheRenameEditTakesAFreeNameAndKeepsTheOldOneOtherwise) {
  QelWord v = NewView(0x201219, r_);
  HWND tree = Show(v);
  struct Case {
    const char* typed;
    UINT key;
    const char* box;
    const char* name;
  };
  const Case cases[] = {
      {"Cee  ", VK_RETURN, nullptr, "Cee"},
      {"   ", VK_RETURN, "Please give a name to this item.", "Cee"},
      {"a", VK_RETURN, "An item by that name already exists.  Please choose another name.", "Cee"},
      {"CEE", VK_RETURN, nullptr, "CEE"},  // its own name in another case
      {"Other", VK_ESCAPE, nullptr, "CEE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SendMessage(tree, org::TREE_SET_CURRENT, static_cast<WPARAM>(LineOf(v, c_)), 0);
    SendMessage(tree, WM_COMMAND, 502, 0);
    HWND edit = org::TreeRenameEdit();
    ASSERT_NE(edit, nullptr);
    SetWindowText(edit, c.typed);
    QelOperatorLogClear();
    SendMessage(edit, WM_KEYDOWN, c.key, 0);
    EXPECT_EQ(org::TreeRenameEdit(), nullptr);
    std::vector<std::string> boxes = BoxTexts();
    EXPECT_EQ(boxes.size(), c.box != nullptr ? 1u : 0u);
    if (c.box != nullptr && !boxes.empty()) {
      EXPECT_EQ(boxes[0], c.box);
    }
    EXPECT_EQ(Name(c_), c.name);
  }
  // Escape as the main program's hot key closes the edit too.
  SendMessage(tree, WM_COMMAND, 502, 0);
  ASSERT_NE(org::TreeRenameEdit(), nullptr);
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_HOTKEY, &result, 2, 0, 27);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(org::TreeRenameEdit(), nullptr);
  // An item that may not take a name gets no edit.
  Org(MSG_ORG_OR_FLAGS2, c_, ORG_FLAG_NO_RENAME);
  SendMessage(tree, WM_COMMAND, 502, 0);
  EXPECT_EQ(org::TreeRenameEdit(), nullptr);
}

TEST_F(Views, TheContextMenuHoldsTheEntriesTheItemAllows) {
  QelWord places = Folder(r_, "P");
  QelWord place = Add(places, "Place", 0x20, ORG_KIND_FAVORITE);
  uint32_t stage = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE1, &stage, 0);
  struct Case {
    const char* what;
    uint32_t form;
    QelWord* item;
    uint32_t flags;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"item", 0x201219, &c_, 0, {"Rename", "Delete"}},
      {"permanent, no rename", 0x201219, &c_, ORG_FLAG_PERMANENT | ORG_FLAG_NO_RENAME, {"Delete (grey)"}},
      {"folder", 0x201219, &b_, 0, {"Rename", "Delete", "New Window", "Save Folder As..."}},
      {"folder, no new window", 0x201219, &b_, ORG_FLAG_NO_NEW_WINDOW, {"Rename", "Delete", "Save Folder As..."}},
      {"owner's menu only", 0x201219, &c_, ORG_FLAG_OWNER_MENU, {}},
      {"folder in the places form", 0x20120B, &places, 0, {"New", "Edit", "Delete", "-", "New Window", "Save Folder As..."}},
      {"place in the places form", 0x20120B, &place, 0, {"Go", "Edit", "Delete"}},
      {"place elsewhere", 0x201219, &place, 0, {"Edit", "-", "Rename", "Delete"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QelWord v = NewView(c.form, r_);
    HWND tree = Show(v);
    uint32_t old = static_cast<uint32_t>(Org(MSG_ORG_GET_FLAGS2, *c.item));
    Org(MSG_ORG_SET_FLAGS2, *c.item, old | c.flags);
    org::SelectInView(ViewOf(v), reinterpret_cast<org::Item*>(*c.item));
    std::vector<std::string> entries;
    QelOperatorAnswer a{};
    a.kind = QEL_UI_POPUPMENU;
    a.context = &entries;
    a.callback = [](const QelUiRequest* r, void* ctx) -> int {
      auto* out = static_cast<std::vector<std::string>*>(ctx);
      for (int i = 0; i < GetMenuItemCount(r->menu); ++i) {
        char text[64] = "";
        GetMenuString(r->menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        UINT state = GetMenuState(r->menu, static_cast<UINT>(i), MF_BYPOSITION);
        std::string e = (state & MF_SEPARATOR) ? "-" : text;
        if (state & MF_GRAYED) e += " (grey)";
        out->push_back(e);
      }
      return 0;
    };
    QelOperatorQueue(&a);
    SendMessage(tree, org::TREE_CONTEXT_MENU, static_cast<WPARAM>(LineOf(v, *c.item)), 0);
    QelOperatorClearQueue();
    EXPECT_EQ(entries, c.entries);
    Org(MSG_ORG_SET_FLAGS2, *c.item, old);
    DestroyWindow(tree);
  }
  // A chosen command reaches the item: New Window opens the organizer form
  // on it.
  QelWord v = NewView(0x201219, r_);
  HWND tree = Show(v);
  org::SelectInView(ViewOf(v), reinterpret_cast<org::Item*>(b_));
  QelOperatorQueueAnswer(QEL_UI_POPUPMENU, 503);
  Services::Get().calls.clear();
  SendMessage(tree, org::TREE_CONTEXT_MENU, static_cast<WPARAM>(LineOf(v, b_)), 0);
  Pump();
  ASSERT_EQ(Services::Get().Of(SVC_FORMS, MSG_FORMS_OPEN).size(), 1u);
  EXPECT_EQ(Services::Get().Of(SVC_FORMS, MSG_FORMS_OPEN)[0].args[0], 0x201219u);
  EXPECT_EQ(Org(MSG_ORG_GET_VIEW_ROOT, v), r_);
  EXPECT_EQ(Word(org::NextViewRoot()), b_);
}

TEST_F(Views, DropsOfTheDragManagerMoveLiveItemsOnlyAndMakePlacesOfLinks) {
  QelWord v = NewView(0x201219, r_);
  HWND tree = Show(v);
  UINT drop = RegisterWindowMessage("_QEL_ManWD");
  // Over line 3 (B); the record's value names an item only when live.
  POINT p = At(tree, LineOf(v, b_));
  QelInputMouseMove(p.x, p.y);
  Pump();
  org::DropRecordBuffer record("ignored", "");
  record.get()->value = c_;
  EXPECT_EQ(SendMessage(tree, drop, 0, 0), 1);
  SendMessage(tree, drop, 2, reinterpret_cast<LPARAM>(record.get()));
  EXPECT_EQ(Names(b_), "B1,C");
  QelWord stale = c_ + 16;
  record.get()->value = stale;
  SendMessage(tree, drop, 2, reinterpret_cast<LPARAM>(record.get()));
  record.get()->value = 0x201219;
  SendMessage(tree, drop, 2, reinterpret_cast<LPARAM>(record.get()));
  EXPECT_EQ(Names(b_), "B1,C");
  // A link record (value 0): a new favourite place named by its title.
  org::DropRecordBuffer link("Weather", "qel://weather");
  SendMessage(tree, drop, 2, reinterpret_cast<LPARAM>(link.get()));
  QelWord made = Org(MSG_ORG_FIND_PATH, b_, "Weather");
  ASSERT_NE(made, 0u);
  EXPECT_EQ(Org(MSG_ORG_GET_KIND, made), 2u);
  EXPECT_EQ(DataOf(made), std::string("qel://weather") + '\0');
}

TEST_F(Views, ADragOntoAnotherViewAsksByFileAndMovesThereAndOtherWindowsHearOfTheItem) {
  QelWord v1 = NewView(0x201219, r_);
  HWND t1 = Show(v1, 0, 0, 250, 300);
  QelWord v2 = NewView(0x201219, b_);
  HWND t2 = Show(v2, 300, 0, 250, 300);
  org::SelectInView(ViewOf(v1), reinterpret_cast<org::Item*>(c_));
  POINT over = At(t2, 0);
  QelInputMouseMove(over.x, over.y);
  Pump();
  // Over B1 in the second view: the same file, so a move by default.
  EXPECT_EQ(SendMessage(t1, org::TREE_DRAG_OVER, static_cast<WPARAM>(LineOf(v1, c_)), reinterpret_cast<LPARAM>(t2)),
            1);
  SendMessage(t1, org::TREE_DROP_OUTSIDE, static_cast<WPARAM>(LineOf(v1, c_)), reinterpret_cast<LPARAM>(t2));
  EXPECT_EQ(Names(b_), "B1,C");
  // Any other window hears "_QEL_MUI_DROP" with the dragged item.
  static QelWord heard[2];
  WNDCLASS wc{};
  wc.lpszClassName = "OrgDropTarget";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == RegisterWindowMessage("_QEL_MUI_DROP")) {
      heard[w] = static_cast<QelWord>(l);
      return 7;
    }
    return DefWindowProc(h, m, w, l);
  };
  RegisterClass(&wc);
  HWND target = CreateWindowEx(0, "OrgDropTarget", "", WS_POPUP | WS_VISIBLE, 600, 400, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  org::SelectInView(ViewOf(v1), reinterpret_cast<org::Item*>(a2_));
  int line = LineOf(v1, a2_);
  EXPECT_EQ(SendMessage(t1, org::TREE_DRAG_OVER, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(target)), 7);
  SendMessage(t1, org::TREE_DROP_OUTSIDE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(target));
  EXPECT_EQ(heard[0], a2_);
  EXPECT_EQ(heard[1], a2_);
  DestroyWindow(target);
}

TEST_F(Views, TheViewsFormObjectEventsSelectFindMeasureAndUpdateTheMenus) {
  QelWord v = NewView(0x201219, r_);
  HWND tree = Show(v);
  auto send = [&](uint32_t event, DisplayObjectEvent& e) {
    e.object = reinterpret_cast<FormObject*>(v);
    uint32_t result = 0;
    QelWord arg = reinterpret_cast<QelWord>(&e);
    ToolSendList(TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, static_cast<uint16_t>(event), &result, 1, &arg);
  };
  // Another tool's object is none of the organizer's business.
  DisplayObjectEvent foreign{};
  foreign.ownerTool = 75;
  send(OBJ_MSG_EDIT_SELECT_ALL, foreign);
  EXPECT_EQ(SendMessage(tree, org::TREE_SELECTED_COUNT, 0, 0), 1);
  DisplayObjectEvent e{};
  e.ownerTool = ORG_TOOL_ID;
  send(OBJ_MSG_EDIT_SELECT_ALL, e);
  EXPECT_EQ(SendMessage(tree, org::TREE_SELECTED_COUNT, 0, 0), 5);
  // Find: a record of the text, match case and open folders only.
  struct {
    const char* text;
    uint32_t matchCase, openOnly;
  } find{"B1", 0, 0};
  org::SelectInView(ViewOf(v), reinterpret_cast<org::Item*>(a_));
  e = DisplayObjectEvent{};
  e.ownerTool = ORG_TOOL_ID;
  e.data = &find;
  send(OBJ_MSG_FIND_TEXT, e);
  EXPECT_EQ(e.answer, 1u);
  EXPECT_EQ(Org(MSG_ORG_GET_SELECTION, v), b1_);
  // The size of columns by rows characters.
  e = DisplayObjectEvent{};
  e.ownerTool = ORG_TOOL_ID;
  e.columns = 10;
  e.rows = 4;
  send(OBJ_MSG_SIZE_FROM_CHARS, e);
  EXPECT_GT(e.width, GetSystemMetrics(SM_CXVSCROLL) + 10);
  EXPECT_EQ(e.height % 4, 0);
  EXPECT_GT(e.height, 0);
  // The menus of form 57 follow the view: object 4 disabled without
  // multiple selection, object 3 enabled for an item answering event 23.
  ViewOf(v)->multiSelect = false;
  Org(MSG_ORG_OR_FLAGS2, b_, ORG_FLAG_EVENT23);
  Services::Get().calls.clear();
  e = DisplayObjectEvent{};
  e.ownerTool = ORG_TOOL_ID;
  send(OBJ_MSG_UPDATE_MENU, e);
  std::vector<Call> disabled = Services::Get().Of(SVC_DISPLAY, MSG_DISPLAY_SET_DISABLED);
  ASSERT_EQ(disabled.size(), 2u);
  EXPECT_EQ((std::vector<QelWord>{disabled[0].args[1], disabled[0].args[2], disabled[0].args[4]}),
            (std::vector<QelWord>{57, 4, 1}));
  EXPECT_EQ((std::vector<QelWord>{disabled[1].args[1], disabled[1].args[2], disabled[1].args[4]}),
            (std::vector<QelWord>{57, 3, 0}));
  EXPECT_EQ(Services::Get().Of(SVC_DISPLAY, MSG_DISPLAY_CAN_PASTE).size(), 1u);
  EXPECT_EQ(Services::Get().Of(SVC_DISPLAY, MSG_DISPLAY_UPDATE).size(), 1u);
  // Event 7: the selected item's parent answers (item event 23).
  Org(MSG_ORG_SET_TYPE_CALLBACK, 1, RecordEvents);
  g_events.seen.clear();
  e = DisplayObjectEvent{};
  e.ownerTool = ORG_TOOL_ID;
  send(OBJ_MSG_EDIT_PASTE, e);
  EXPECT_EQ(EventsOf(b_), (std::vector<QelWord>{ORG_EVENT_FORM_NOTIFY}));
  // A font for the tree.
  HFONT font = CreateFont(24, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  e = DisplayObjectEvent{};
  e.ownerTool = ORG_TOOL_ID;
  e.data = &font;
  send(OBJ_MSG_SET_FONT, e);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(tree, WM_GETFONT, 0, 0)), font);
  DestroyWindow(tree);
  DeleteObject(font);
}

TEST_F(Views, ViewsFollowTheTreesAndLeaveWhenTheirRootGoes) {
  QelWord v = NewView(0x201219, r_);
  HWND tree = Show(v);
  org::SelectInView(ViewOf(v), reinterpret_cast<org::Item*>(a2_));
  EXPECT_EQ(SendMessage(tree, org::TREE_GET_CURRENT, 0, 0), LineOf(v, a2_));
  // Closing A moves the selection up to A and the lines are rebuilt.
  Org(MSG_ORG_SET_FLAGS2, a_, ORG_FLAG_FOLDER);
  Org(MSG_ORG_REFRESH, a_);
  EXPECT_EQ(SendMessage(tree, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(Org(MSG_ORG_GET_SELECTION, v), a_);
  EXPECT_EQ(SendMessage(tree, org::TREE_GET_CURRENT, 0, 0), 0);
  // Selecting an item inside a closed folder opens it.
  Org(MSG_ORG_SELECT, v, b1_);
  EXPECT_EQ(Org(MSG_ORG_IS_CLOSED_FOLDER, b_), ORG_FLAG_OPEN);
  EXPECT_EQ(SendMessage(tree, org::TREE_GET_CURRENT, 0, 0), LineOf(v, b1_));
  // The root deleted: the view is told to close and leaves with its window.
  Org(MSG_ORG_DELETE, r_);
  EXPECT_EQ(ViewOf(v), nullptr);
  EXPECT_FALSE(IsWindow(tree));
}

TEST_F(Views, AViewOfAUserFileKeepsTheFileOpenUntilItsLastViewGoes) {
  std::string path = app_.Win() + "\\mine.sry";
  org::Item* root = org::OpenUserFile(path.c_str(), false);
  ASSERT_NE(root, nullptr);
  QelWord keep = Add(Word(root), "kept");
  HWND one = Show(NewView(0x201219, Word(root)));
  HWND two = Show(NewView(0x201219, Word(root)));
  DestroyWindow(one);
  EXPECT_EQ(Org(MSG_ORG_FIND_PATH, 0, ("#" + path + "*kept").c_str()), keep);
  DestroyWindow(two);
  EXPECT_EQ(Org(MSG_ORG_FIND_PATH, 0, ("#" + path + "*kept").c_str()), 0u);
  // Saved: opened again, it holds the item.
  org::Item* again = org::OpenUserFile(path.c_str(), false);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(Org(MSG_ORG_FIND_PATH, 0, ("#" + path + "*kept").c_str()), 0u);
}

}  // namespace
