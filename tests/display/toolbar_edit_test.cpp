// Editing toolbars: places dropped on a toolbar become favourite-place
// buttons (duplicates refused, the Select Icon dialog answered by the
// scripted operator, the default icon without one), mail items of the
// organizer, removal through the button's menu and the reset that brings
// host buttons back, the frame menu's toolbar commands, and buttons
// dragged with Ctrl by the mouse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/input.h"
#include "plat/snapshot.h"
#include "qel/global_env.h"
#include "toolbar_fixture.h"

namespace {

using namespace display;
using tb::F;

constexpr uint32_t kFormId = 0x00212345;

// A drop record as a dragged window icon or link hands it.
struct Drop {
  std::vector<uint8_t> bytes;
  Drop(uint32_t value, const char* title, const char* url) : bytes(WindowDropRecordSize(std::strlen(url))) {
    auto* r = reinterpret_cast<WindowDropRecord*>(bytes.data());
    r->value = value;
    std::strncpy(r->title, title, sizeof r->title - 1);
    std::strcpy(r->url, url);
  }
  const WindowDropRecord* get() const { return reinterpret_cast<const WindowDropRecord*>(bytes.data()); }
};

class ToolbarEdit : public tb::ToolbarTest {
 protected:
  // A form's toolbar: three host buttons (the first two fixed) and a
  // flexible group holding its spacer.
  FormObject* FormBar() {
    FormObject* t = Toolbar(Form(kFormId));
    Item(t, 1, 30, 20, {TBI_FIXED});
    Item(t, 2, 30, 20, {TBI_FIXED});
    Item(t, 3, 30);
    FormObject* g = Group(t, 20);
    QelformSetFlag(g, TB_FLAG_FLEXIBLE);
    Item(g, 21, 10);
    CaptureToolbarDefaults(t);
    return t;
  }
  std::vector<std::string> Dialogs() {
    std::vector<std::string> titles;
    for (int i = 0; i < QelOperatorLogCount(); ++i) {
      QelUiLogEntry e{};
      if (QelOperatorLogEntry(i, &e) && e.kind == QEL_UI_DIALOG) titles.push_back(e.title);
    }
    return titles;
  }
  static std::vector<FormObject*> Places(FormObject* t) {
    std::vector<FormObject*> out;
    for (FormObject* o = QelformNextObject(t, nullptr); o != nullptr; o = QelformNextObject(t, o))
      if (IsPlaceButton(o)) out.push_back(o);
    return out;
  }
};

TEST_F(ToolbarEdit, ASecondDropOfThePlaceIsRefusedAndWithoutIconsTheDefaultIconIsTaken) {
  FormObject* t = FormBar();
  ASSERT_EQ(DropPlace(t, nullptr, Drop(0, "News", "qel://news").get(), true), 1u);
  const std::vector<FormObject*> places = Places(t);
  ASSERT_EQ(places.size(), 1u);
  FormObject* b = places[0];
  EXPECT_EQ(t->lastChild, b);  // dropped past the last button
  EXPECT_STREQ(QelformGetAttrString(b, FORM_ATTR_BUBBLE_HELP), "News");
  EXPECT_STREQ(QelformGetAttrString(b, FORM_ATTR_URL), "qel://news");
  EXPECT_EQ(QelformGetAttrLong(b, FORM_ATTR_PICTURE, 0), uint32_t(GID_TOOLBAR_DEFAULT_ICON));
  EXPECT_EQ(ItemStateIf(b)->picture, uint32_t(GID_TOOLBAR_DEFAULT_ICON));
  EXPECT_EQ(QelformGetAttrString(b, FORM_ATTR_TITLE), nullptr);  // no label
  EXPECT_TRUE(Dialogs().empty());
  EXPECT_TRUE(tb::Boxes().empty());
  // The layout was stored at once.
  EXPECT_FALSE(Record(kFormId).empty());
  for (const char* title : {"News", "NEWS"}) {
    QelOperatorLogClear();
    EXPECT_EQ(DropPlace(t, nullptr, Drop(0, title, "QEL://NEWS").get(), true), 0u);
    EXPECT_EQ(tb::Boxes(), std::vector<std::string>{ToolString(STR_TB_DUPLICATE)});
  }
  EXPECT_EQ(Places(t).size(), 1u);
  // Not signed on, or a locked toolbar: no drop at all.
  F().online = false;
  EXPECT_EQ(DropPlace(t, nullptr, Drop(0, "Weather", "qel://weather").get(), true), 0u);
  F().online = true;
  SetToolbarStateBit(143, t, false);  // locked
  EXPECT_EQ(DropPlace(t, nullptr, Drop(0, "Weather", "qel://weather").get(), true), 0u);
  EXPECT_EQ(Places(t).size(), 1u);
}

TEST_F(ToolbarEdit, TheSelectIconDialogGivesTheIconAndTheLabel) {
  tb::PutPicture(0x01000200, 16, 16, 0xFF0000);
  tb::PutPicture(0x01000201, 20, 16, 0x00FF00);
  const uint32_t icons[3] = {0x01000200, 0x01000299 /* no record */, 0x01000201};
  DB_Put(GID_TOOLBAR_ICONS, icons, sizeof icons);
  struct Seen {
    int count = 0;
    int columnWidth = 0;
    bool okAtFirst = true;
  } seen;
  QelOperatorAnswer answer{};
  answer.kind = QEL_UI_DIALOG;
  answer.callback = [](const QelUiRequest* request, void* context) -> int {
    auto* s = static_cast<Seen*>(context);
    HWND list = GetDlgItem(request->window, 107);
    s->count = int(SendMessage(list, LB_GETCOUNT, 0, 0));
    RECT item{};
    SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    s->columnWidth = item.right - item.left;
    s->okAtFirst = IsWindowEnabled(GetDlgItem(request->window, IDOK)) != FALSE;
    SendMessage(list, LB_SETCURSEL, 1, 0);
    SetDlgItemText(request->window, 108, "WEATHERMAP");
    return IDOK;
  };
  answer.context = &seen;
  QelOperatorQueue(&answer);
  FormObject* t = FormBar();
  ASSERT_EQ(DropPlace(t, QelformFindByRid(3, t), Drop(0, "Weather", "qel://weather").get(), true), 1u);
  EXPECT_EQ(Dialogs(), std::vector<std::string>{"Select Icon"});
  EXPECT_EQ(seen.count, 2);            // the icon without record is left out
  EXPECT_EQ(seen.columnWidth, 20 + 1);  // the widest icon and one
  EXPECT_FALSE(seen.okAtFirst);         // until a label is typed
  FormObject* b = Places(t).at(0);
  EXPECT_EQ(ItemStateIf(b)->picture, 0x01000201u);
  EXPECT_STREQ(QelformGetAttrString(b, FORM_ATTR_TITLE), "WEATHERM");  // eight characters
  EXPECT_EQ(b->hostWord, 8u);
  const uint8_t* colors = static_cast<const uint8_t*>(QelformGetAttr(b, FORM_ATTR_COLORS, nullptr));
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(FormBlockGet16(colors, FORM_COLOR_STYLE), 10);  // a picture with its label at the bottom
  EXPECT_EQ(colors[51], 7);
  EXPECT_EQ(b->requestWidth, 20);
  // Cancel makes nothing.
  QelOperatorQueueAnswer(QEL_UI_DIALOG, IDCANCEL);
  EXPECT_EQ(DropPlace(t, nullptr, Drop(0, "Sports", "qel://sports").get(), true), 0u);
  EXPECT_EQ(Places(t).size(), 1u);
}

TEST_F(ToolbarEdit, MailItemsOfTheOrganizerBecomeButtonsThatOpenThemWhileTheyLast) {
  F().items = {{2, 40}, {12, 77}};
  FormObject* t = FormBar();
  HWND bar = CreateWindowEx(0, QelformGetClassName(FORM_SLOT_TOOLBAR), "", WS_CHILD, 0, 0, 100, 30, env_.toolbar(),
                            nullptr, GetModuleHandle(nullptr), nullptr);
  QelformSetWindowLong(bar, 0, QelWordOf(t));
  // Hovering: a mail item that is there is taken, one that went is not.
  EXPECT_EQ(DropPlace(t, nullptr, Drop(77, "Mail from Jo", "").get(), false), 1u);
  EXPECT_EQ(DropPlace(t, nullptr, Drop(78, "Gone", "").get(), false), 0u);
  // Only mail (kind 12) makes a button.
  EXPECT_EQ(DropPlace(t, nullptr, Drop(40, "A folder", "").get(), true), 0u);
  ASSERT_EQ(DropPlace(t, nullptr, Drop(77, "Mail from Jo", "").get(), true), 1u);
  FormObject* b = Places(t).at(0);
  EXPECT_TRUE(QelformTestFlag(b, TB_FLAG_ORGANIZER_ITEM));
  EXPECT_EQ(QelformGetAttrLong(b, ATTR_ORGANIZER_ITEM, 0), 77u);  // its number, not its address
  HWND button = CreateWindowEx(0, "BUTTON", "", WS_CHILD, 0, 0, 10, 10, bar, nullptr, nullptr, nullptr);
  QelformSetWindowLong(button, 0, QelWordOf(b));
  ToolbarItemCommand(bar, 5, button, BN_CLICKED);
  ASSERT_EQ(F().opened.size(), 1u);
  EXPECT_EQ(F().opened[0], QelWordOf(&F().items[1]));
  EXPECT_TRUE(tb::Boxes().empty());
  F().items.pop_back();
  ToolbarItemCommand(bar, 5, button, BN_CLICKED);
  EXPECT_EQ(F().opened.size(), 1u);
  EXPECT_EQ(tb::Boxes(), std::vector<std::string>{ToolString(STR_TB_MAIL_GONE)});
}

TEST_F(ToolbarEdit, NothingGoesBetweenTwoFixedButtons) {
  FormObject* t = Toolbar(Form(kFormId));
  Item(t, 1, 30);                    // X
  Item(t, 2, 30, 20, {TBI_FIXED});   // A
  Item(t, 3, 30, 20, {TBI_FIXED});   // B
  Item(t, 4, 30);                    // C
  struct Case {
    uint32_t rid;  // 0: at the end
    bool may;
  };
  const Case cases[] = {{1, true}, {2, true}, {3, false}, {4, true}, {0, true}};
  for (const Case& c : cases)
    EXPECT_EQ(MayInsertBefore(t, c.rid != 0 ? QelformFindByRid(c.rid, t) : nullptr), c.may) << c.rid;
  // A fixed run that starts the toolbar takes nothing before it.
  SetItemFlag(QelformFindByRid(1, t), TBI_FIXED, true);
  EXPECT_FALSE(MayInsertBefore(t, QelformFindByRid(2, t)));
  SetItemFlag(QelformFindByRid(4, t), TBI_FIXED, true);
  EXPECT_FALSE(MayInsertBefore(t, nullptr));
}

class MainToolbarEdit : public ToolbarEdit {
 protected:
  void SetUp() override {
    ToolbarEdit::SetUp();
    // The frame menu with the toolbar's commands.
    menu_ = CreateMenu();
    HMENU popup = CreatePopupMenu();
    for (UINT id : {CMD_TOOLBAR_HIDE, CMD_TOOLBAR_RESET, CMD_TOOLBAR_FLOAT, CMD_TOOLBAR_MOVE})
      AppendMenu(popup, MF_STRING, id, "x");
    AppendMenu(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "&Toolbar");
    GetGlobalEnv()->hMenu = menu_;
    const uint8_t on[1] = {1};
    DB_Put(GID_TOOLBAR_MOVE_ENABLE, on, 1);
    form_ = QelformFindByGid(FORM_GID_FRAME_TOOLBAR, nullptr);
    main_ = Toolbar(form_);
    bar_ = CreateWindowEx(0, QelformGetClassName(FORM_SLOT_TOOLBAR), "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                          env_.toolbar(), nullptr, GetModuleHandle(nullptr), nullptr);
    QelformSetWindowLong(bar_, 0, QelWordOf(main_));
    // Check-box buttons: their class procedure is the display tool's.
    for (uint32_t rid = 1; rid <= 4; ++rid) {
      FormObject* item = Item(main_, rid, 30);
      item->type = FORM_TYPE_CHECKBOX;
      HWND w = CreateWindowEx(0, QelformGetClassName(FORM_SLOT_CHECKBOX), "", WS_CHILD | WS_VISIBLE, 0, 0, 30, 20,
                              bar_, nullptr, GetModuleHandle(nullptr), nullptr);
      QelformSetWindowLong(w, 0, QelWordOf(item));
    }
    CaptureToolbarDefaults(main_);
    RelayoutDockedToolbar(main_);
  }
  void TearDown() override {
    GetGlobalEnv()->hMenu = nullptr;
    DestroyMenu(menu_);
    ToolbarEdit::TearDown();
  }
  std::string MenuText(UINT id) {
    char text[64] = "";
    GetMenuString(menu_, id, text, sizeof text, MF_BYCOMMAND);
    return text;
  }
  bool Greyed(UINT id) { return (GetMenuState(menu_, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
  static POINT CentreOf(FormObject* o) {
    RECT r{};
    GetWindowRect(o->hwnd, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  POINT Centre(uint32_t rid) { return CentreOf(QelformFindByRid(rid, main_)); }
  // A drag by the mouse from one screen point to another, through the
  // point halfway, with Ctrl held when asked; *outlined gets the pixels
  // the outline marked on the screen just before the release.
  static void Drag(POINT from, POINT to, bool ctrl, size_t* outlined = nullptr) {
    QelInputMouseMove(from.x, from.y);
    if (ctrl) QelInputKey(VK_CONTROL, TRUE);
    QelInputMouseButton(VK_LBUTTON, TRUE);
    ProcessMessages(1);
    QelInputMouseMove((from.x + to.x) / 2, (from.y + to.y) / 2);
    ProcessMessages(1);
    QelInputMouseMove(to.x, to.y);
    ProcessMessages(1);
    if (outlined != nullptr) *outlined = plat::ScreenOverlayCount();
    QelInputMouseButton(VK_LBUTTON, FALSE);
    if (ctrl) QelInputKey(VK_CONTROL, FALSE);
    ProcessMessages(1);
  }
  HMENU menu_ = nullptr;
  FormObject* form_ = nullptr;
  FormObject* main_ = nullptr;
  HWND bar_ = nullptr;
};

TEST_F(MainToolbarEdit, RemovingThroughTheMenuHidesAHostButtonUntilTheResetButDeletesAPlace) {
  FormObject* place = MakePlaceButton(main_, nullptr, {"News", "qel://news", 0, 0x01000100, ""});
  ASSERT_NE(place, nullptr);
  for (FormObject* item : {QelformFindByRid(2, main_), place}) {
    QelOperatorQueueAnswer(QEL_UI_POPUPMENU, CMD_REMOVE_FROM_TOOLBAR);
    QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDYES);
    EXPECT_EQ(ShowRemoveFromToolbarMenu(item), 0u);
    ProcessMessages(1);
  }
  EXPECT_EQ(Rids(main_), (std::vector<int>{1, -2, 3, 4}));
  EXPECT_TRUE(Places(main_).empty());
  const std::string confirm = "Are you sure you want to delete this item from the toolbar?";
  EXPECT_EQ(tb::Boxes(), (std::vector<std::string>{confirm, confirm}));
  EXPECT_FALSE(Record(FORM_GID_FRAME_TOOLBAR).empty());
  // An item that may not leave offers no menu.
  SetItemFlag(QelformFindByRid(3, main_), TBI_STAYS, true);
  EXPECT_EQ(ShowRemoveFromToolbarMenu(QelformFindByRid(3, main_)), 1u);
  FrameToolbarCommand(CMD_TOOLBAR_RESET);
  EXPECT_EQ(Rids(main_), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(Record(FORM_GID_FRAME_TOOLBAR).empty());
}

TEST_F(MainToolbarEdit, HidingTheMainToolbarGreysAnchorAndMoveUntilItIsShown) {
  FrameToolbarCommand(CMD_TOOLBAR_HIDE);
  EXPECT_TRUE(QelformTestFlag(form_, FORM_FLAG_HIDDEN));
  EXPECT_EQ(MenuText(CMD_TOOLBAR_HIDE), "Show");
  EXPECT_TRUE(Greyed(CMD_TOOLBAR_FLOAT));
  EXPECT_TRUE(Greyed(CMD_TOOLBAR_MOVE));
  FrameToolbarCommand(CMD_TOOLBAR_HIDE);
  EXPECT_EQ(MenuText(CMD_TOOLBAR_HIDE), "Hide");
  EXPECT_FALSE(Greyed(CMD_TOOLBAR_FLOAT));
  // Move: to the bottom, then back to the top; floating and back.
  FrameToolbarCommand(CMD_TOOLBAR_MOVE);
  EXPECT_EQ(GetToolbarPosition(main_), uint32_t(TOOLBAR_POS_BOTTOM));
  EXPECT_EQ(MenuText(CMD_TOOLBAR_MOVE), "Toolbar - Move to Top");
  FrameToolbarCommand(CMD_TOOLBAR_MOVE);
  EXPECT_EQ(GetToolbarPosition(main_), uint32_t(TOOLBAR_POS_TOP));
  FrameToolbarCommand(CMD_TOOLBAR_FLOAT);
  EXPECT_EQ(MenuText(CMD_TOOLBAR_FLOAT), "Anchor");
  EXPECT_TRUE(Greyed(CMD_TOOLBAR_MOVE));
  FrameToolbarCommand(CMD_TOOLBAR_MOVE);  // a floating main toolbar docks at the top
  EXPECT_EQ(GetToolbarPosition(main_), uint32_t(TOOLBAR_POS_TOP));
  EXPECT_EQ(MenuText(CMD_TOOLBAR_FLOAT), "Unanchor");
  // With placement 2 the main toolbar comes up at the bottom whatever its
  // stored entry says.
  MarkToolbarChanged(main_);
  ASSERT_EQ(SaveToolbarIfChanged(main_), 1u);
  const uint8_t bottom[1] = {2};
  DB_Put(GID_TOOLBAR_PLACEMENT, bottom, 1);
  QelformClearFlag(main_, TB_FLAG_APPLIED);
  EXPECT_EQ(ApplySavedToolbarLayout(main_), 1u);
  EXPECT_EQ(GetToolbarPosition(main_), uint32_t(TOOLBAR_POS_BOTTOM));
}

// A button dragged with Ctrl by the mouse goes before the button it is
// dropped on; its outline shows on the screen while the button is held
// and leaves the screen as it was.
TEST_F(MainToolbarEdit, ACtrlDragMovesAButtonWithinTheToolbar) {
  plat::SnapshotImage before, after;
  ASSERT_TRUE(plat::SnapshotScreen(&before));
  size_t outlined = 0;
  Drag(Centre(1), Centre(4), true, &outlined);
  EXPECT_GT(outlined, 0u);
  EXPECT_EQ(Rids(main_), (std::vector<int>{2, 3, 1, 4}));
  EXPECT_EQ(plat::ScreenOverlayCount(), 0u);
  // The member's order is stored.
  EXPECT_FALSE(Record(FORM_GID_FRAME_TOOLBAR).empty());
  // A drag of at most a pixel changes nothing.
  const POINT again = Centre(2);
  Drag(again, POINT{again.x + 1, again.y + 1}, true);
  EXPECT_EQ(Rids(main_), (std::vector<int>{2, 3, 1, 4}));
  ASSERT_TRUE(plat::SnapshotScreen(&after));
  EXPECT_EQ(plat::ScreenOverlayCount(), 0u);
}

// The main toolbar dragged by its background off the frame floats in a
// popup of its own; the popup is resized by its right edge; dragged to the
// frame's left edge it docks there. Each outline leaves the screen as it
// was, and the arrangement is stored.
TEST_F(MainToolbarEdit, TheMainToolbarFloatsIsResizedByAnEdgeAndDocksAtTheLeft) {
  RECT bar{};
  GetWindowRect(bar_, &bar);
  // Off the frame (800 x 600 at the screen's top left): floating.
  Drag(POINT{bar.right - 40, (bar.top + bar.bottom) / 2}, POINT{900, 650}, false);
  ASSERT_TRUE(IsToolbarFloating(main_));
  EXPECT_EQ(plat::ScreenOverlayCount(), 0u);
  EXPECT_EQ(MenuText(CMD_TOOLBAR_FLOAT), "Anchor");
  EXPECT_TRUE(Greyed(CMD_TOOLBAR_MOVE));
  ToolbarState* s = ToolbarStateOf(main_);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->floating, nullptr);
  EXPECT_TRUE(IsWindowVisible(s->floating));
  RECT client{};
  GetClientRect(env_.frame(), &client);
  RECT mdi{};
  GetWindowRect(env_.client(), &mdi);
  EXPECT_EQ(mdi.bottom - mdi.top, client.bottom);  // the client has the whole frame
  const std::vector<uint8_t> floated = Record(FORM_GID_FRAME_TOOLBAR);
  ASSERT_GT(floated.size(), 6u + 34u);
  EXPECT_EQ(floated[6 + 34], 1);  // the stored layout floats
  // Narrower by its right edge: the buttons wrap, the popup grows taller.
  RECT popup{};
  GetWindowRect(s->floating, &popup);
  const int edge = popup.right - 2, middle = (popup.top + popup.bottom) / 2;
  Drag(POINT{edge, middle}, POINT{edge - 70, middle}, false);
  RECT narrower{};
  GetWindowRect(s->floating, &narrower);
  EXPECT_EQ(narrower.left, popup.left);
  EXPECT_LT(narrower.right - narrower.left, popup.right - popup.left);
  EXPECT_GT(narrower.bottom - narrower.top, popup.bottom - popup.top);
  EXPECT_EQ(plat::ScreenOverlayCount(), 0u);
  // By the toolbar's background (a point no button covers) to the frame's
  // left edge: docked there.
  RECT inside{};
  GetWindowRect(main_->hwnd, &inside);
  POINT background{-1, -1};
  for (int y = inside.bottom - 2; y > inside.top && background.x < 0; --y)
    for (int x = inside.right - 2; x > inside.left && background.x < 0; --x)
      if (ChildWindowFromPoint(main_->hwnd, POINT{x - inside.left, y - inside.top}) == main_->hwnd)
        background = POINT{x, y};
  ASSERT_GE(background.x, 0);
  RECT area{};
  GetClientRect(env_.frame(), &area);
  MapWindowPoints(env_.frame(), nullptr, reinterpret_cast<POINT*>(&area), 2);
  Drag(background, POINT{area.left + 4, (area.top + area.bottom) / 2}, false);
  EXPECT_FALSE(IsToolbarFloating(main_));
  EXPECT_EQ(GetToolbarPosition(main_), uint32_t(TOOLBAR_POS_LEFT));
  EXPECT_EQ(MenuText(CMD_TOOLBAR_FLOAT), "Unanchor");
  EXPECT_EQ(plat::ScreenOverlayCount(), 0u);
  GetWindowRect(env_.client(), &mdi);
  MapWindowPoints(nullptr, env_.frame(), reinterpret_cast<POINT*>(&mdi), 2);
  EXPECT_EQ(mdi.left, main_->width);
}

// A button Ctrl-dragged from the main toolbar into a form's toolbar goes
// before the button it is dropped on, once the member agrees that neither
// toolbar's arrangement is then stored; dropped between the form toolbar's
// two fixed buttons it stays where it was, and nothing is asked.
TEST_F(MainToolbarEdit, ACtrlDragCarriesAButtonIntoAFormsToolbarButNotIntoItsFixedRun) {
  FormObject* bar = FormBar();
  FormObject* form = bar->parent;
  WNDCLASS wc{};
  wc.lpfnWndProc = DefMDIChildProc;
  wc.lpszClassName = "ToolbarEditForm";
  RegisterClass(&wc);
  HWND window = CreateMDIWindow("ToolbarEditForm", "form", WS_VISIBLE, 20, 60, 400, 200, env_.client(),
                                GetModuleHandle(nullptr), 0);
  QelformSetWindowLong(window, 0, QelWordOf(form));
  HWND strip = CreateWindowEx(0, QelformGetClassName(FORM_SLOT_TOOLBAR), "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                              window, nullptr, GetModuleHandle(nullptr), nullptr);
  QelformSetWindowLong(strip, 0, QelWordOf(bar));
  for (FormObject* o = QelformNextObject(bar, nullptr); o != nullptr; o = QelformNextObject(bar, o)) {
    if (o->kind != FORM_KIND_ITEM) continue;
    o->type = FORM_TYPE_CHECKBOX;
    HWND w = CreateWindowEx(0, QelformGetClassName(FORM_SLOT_CHECKBOX), "", WS_CHILD | WS_VISIBLE, 0, 0, 30, 20,
                            strip, nullptr, GetModuleHandle(nullptr), nullptr);
    QelformSetWindowLong(w, 0, QelWordOf(o));
  }
  RelayoutDockedToolbar(bar);
  FormObject* first = QelformGetChildByIndex(bar, 1);
  FormObject* fixed = QelformGetChildByIndex(bar, 2);
  FormObject* loose = QelformGetChildByIndex(bar, 3);
  FormObject* moved = QelformFindByRid(2, main_);
  Drag(CentreOf(moved), CentreOf(fixed), true);
  EXPECT_EQ(moved->parent, main_);
  EXPECT_TRUE(tb::Boxes().empty());
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDYES);
  Drag(CentreOf(moved), CentreOf(loose), true);
  ASSERT_EQ(moved->parent, bar);
  EXPECT_EQ(moved->prevSibling, fixed);
  EXPECT_EQ(moved->nextSibling, loose);
  EXPECT_EQ(GetParent(moved->hwnd), strip);
  EXPECT_EQ(Rids(main_), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(first->nextSibling, fixed);
  EXPECT_EQ(tb::Boxes().size(), 1u);
  EXPECT_EQ(plat::ScreenOverlayCount(), 0u);
  SendMessage(env_.client(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(window), 0);
}

}  // namespace
