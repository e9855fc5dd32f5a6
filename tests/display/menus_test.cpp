// Menus the host builds: a frame menu and a pop-up from form scripts, read
// back from the platform's menu model; the chosen-item event; menus filled
// from the organizer; links inserted into a rich-text control, read back by
// Python's html.parser.
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "bus_fakes.h"
#include "forms_env.h"
#include "menu_internal.h"
#include "organizer.h"
#include "peer_util.h"
#include "plat/operator.h"
#include "program_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelformmake.h"

namespace forms {
namespace {

// The organizer's favourite places for the menus: a folder of entries, each
// a name and an address.
struct Place {
  std::string name;
  std::string address;
  bool folder = false;
  QelWord parent = 0;  // 0: the favourite places folder
  QelWord data1x = 0;
};
struct Places {
  std::deque<Place> entries;  // stable addresses: the item words
  Place root{"Favorite Places", "", true};
  Place mail{"Mail folders", "", true};  // the folder menu's (data 300)
  std::vector<QelWord> fired;
};
Places& P() {
  static Places places;
  return places;
}

QelWord Item(const Place& p) { return QelWordOf(&p); }
const Place* PlaceAt(QelWord w) {
  for (const Place& p : P().entries)
    if (Item(p) == w) return &p;
  if (w == Item(P().mail)) return &P().mail;
  return w == Item(P().root) ? &P().root : nullptr;
}
QelWord ParentOf(const Place& p) { return p.parent != 0 ? p.parent : Item(P().root); }

QelWord CopyText(const std::string& text) {
  char* copy = static_cast<char*>(Mem_StdAlloc2(text.size() + 1, 0));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return QelWordOf(copy);
}

QelWord PlacesOrganizer(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  const QelWord a0 = nargs > 0 ? args[0] : 0, a1 = nargs > 1 ? args[1] : 0;
  auto& e = P().entries;
  switch (msg) {
    case MSG_ORG_FIND_BY_DATA1:
      *result = 1;
      return a1 == 200 ? Item(P().root) : a1 == 300 ? Item(P().mail) : 0;
    case MSG_ORG_NTH_CHILD: {
      *result = 1;
      QelWord n = a1;
      for (const Place& p : e)
        if (ParentOf(p) == a0 && n-- == 0) return Item(p);
      return 0;
    }
    case MSG_ORG_NEXT: {
      *result = 1;
      const Place* at = PlaceAt(a0);
      bool after = false;
      for (const Place& p : e) {
        if (after && ParentOf(p) == ParentOf(*at)) return Item(p);
        if (&p == at) after = true;
      }
      return 0;
    }
    case MSG_ORG_IS_FOLDER:
      *result = 1;
      return PlaceAt(a0) != nullptr && PlaceAt(a0)->folder ? 1 : 0;
    case MSG_ORG_GET_DATA1X:
      *result = 1;
      return PlaceAt(a0) != nullptr ? PlaceAt(a0)->data1x : 0;
    case MSG_ORG_HAS_FOLDER_CHILD:
      *result = 1;
      for (const Place& p : e)
        if (ParentOf(p) == a0 && p.folder) return 1;
      return 0;
    case MSG_ORG_GET_NAME: {
      *result = 1;
      const Place* p = PlaceAt(a0);
      if (p == nullptr) return 0;
      if (a1 == 0) return CopyText(p->name);
      std::snprintf(reinterpret_cast<char*>(a1), 80, "%s", p->name.c_str());
      return a1;
    }
    case MSG_ORG_READ_DATA: {
      *result = 1;
      const Place* p = PlaceAt(a0);
      if (p == nullptr) return 0;
      if (nargs > 2 && args[2] != 0) *reinterpret_cast<uint32_t*>(args[2]) = uint32_t(p->address.size());
      return CopyText(p->address);
    }
    case MSG_ORG_FIRE_EVENT3:
      *result = 1;
      P().fired.push_back(a0);
      return 0;
    default:
      return 0;  // passes to the environment's organizer
  }
}

// A stand-in rich-text control: the markup of each insert command.
std::vector<std::string>& Inserted() {
  static std::vector<std::string> texts;
  return texts;
}
LRESULT CALLBACK RichProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && LOWORD(w) == display::kRichInsertMarkup)
    Inserted().push_back(reinterpret_cast<const char*>(l));
  return DefWindowProc(h, m, w, l);
}

class MenusTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    P() = Places{};
    Inserted().clear();
    ToolRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, PlacesOrganizer, nullptr, 1);
    ToolRegister(TOOL_CLASS_MSG, SVC_MAIN, ToolMsgHandler, "Qelmain", 0);
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, SVC_MAIN, ToolMsgHandler);
    FreeLoopState();
    ToolUnRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, PlacesOrganizer);
    FormsTest::TearDown();
  }
  // The chosen-item events since the last call: their item objects.
  std::vector<FormObject*> Chosen() {
    std::vector<FormObject*> items;
    for (const Call& c : CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST))
      if (c.msg == EVENT_ITEM_CHOSEN && c.args.size() == 5) items.push_back(reinterpret_cast<FormObject*>(c.args[2]));
    F().calls.clear();
    return items;
  }
  // The frame's WM_COMMAND a menu posted, handed to the tool as the frame
  // does; its id.
  uint32_t DeliverQueuedCommand() {
    MSG msg{};
    if (!PeekMessage(&msg, env_.frame(), WM_COMMAND, WM_COMMAND, PM_REMOVE)) return 0;
    display::MenuCommand(LOWORD(msg.wParam));
    DispatchPostMsgHandler();
    return LOWORD(msg.wParam);
  }
};

std::string MenuText(HMENU menu, int position) {
  char text[128] = "";
  GetMenuString(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
  return text;
}

const char kFrameMenu[] = R"(packet 2 0x0101
uni START_STREAM u8:1
man SET_CONTEXT_GID u32:2
man START_OBJECT u8:4 text:"File"
mat FLAG_9
man START_OBJECT u8:6 text:"Open"
mat HOTKEY hex:4f01
man START_SIBLING u8:7
man START_SIBLING u8:6 text:"A title of exactly forty-one characters!!"
man START_SIBLING u8:6 text:"Forty characters make a title shown whol"
man START_SIBLING u8:6 text:"Grey"
mat DISABLED u8:1
man START_SIBLING u8:6 text:"Checked"
mat VALUE u8:1
man START_SIBLING u8:6 text:"Drawn"
mat FONT_ID u8:3
man START_SIBLING u8:6 text:"Any key"
mat HOTKEY hex:4b03
man END_OBJECT
man END_OBJECT
man UPDATE_DISPLAY u32:2
uni END_STREAM
)";

TEST_F(MenusTest, FrameMenuFromScriptShowsItemsAndReportsTheChoice) {
  Run(kFrameMenu);
  HMENU bar = GetMenu(env_.frame());
  ASSERT_NE(bar, nullptr);
  // The placeholder stands for the program's own first menu: the host's
  // menu goes after it.
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(MenuText(bar, 1), "File");
  HMENU file = GetSubMenu(bar, 1);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(GetMenuItemCount(file), 8);
  struct Row {
    int position;
    const char* text;
    UINT state;  // MF_ bits expected set
  };
  const Row rows[] = {
      {0, "Open\tCtrl+O", 0},
      {2, "A title of exactly forty-one characte...", 0},
      {3, "Forty characters make a title shown whol", 0},
      {4, "Grey", MF_GRAYED},
      {5, "Checked", MF_CHECKED},
      {7, "Any key\tK", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(MenuText(file, r.position), r.text);
    EXPECT_EQ(GetMenuState(file, static_cast<UINT>(r.position), MF_BYPOSITION) & r.state, r.state);
  }
  EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(file, 6, MF_BYPOSITION) & MF_OWNERDRAW);
  // Frame ids are given from 8193 in tree order: the placeholder, the
  // menu, then its items.
  EXPECT_EQ(GetMenuItemID(file, 0), 8195u);
  EXPECT_EQ(GetMenuItemID(file, 7), 8202u);

  Chosen();
  display::MenuCommand(GetMenuItemID(file, 0));
  DispatchPostMsgHandler();
  const std::vector<FormObject*> chosen = Chosen();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_STREQ(QelformGetAttrString(chosen[0], FORM_ATTR_TITLE), "Open");

  // The item's shortcut chooses it too; a grey item's does not.
  EXPECT_TRUE(display::FrameMenuHotkey(1, 'O'));
  DispatchPostMsgHandler();
  EXPECT_EQ(Chosen().size(), 1u);
}

TEST_F(MenusTest, PopupChoiceFindsItsItemOnlyWhileItsCommandIsQueued) {
  Run(R"(packet 2 0x0101
uni START_STREAM u8:1
man START_OBJECT u8:1 text:"Form"
man START_OBJECT u8:4 text:"Actions"
mat FLAG_86 u8:1
man START_OBJECT u8:6 text:"First"
man START_SIBLING u8:6 text:"Second"
man END_OBJECT
man END_OBJECT
man END_OBJECT
uni END_STREAM
)");
  FormObject* popup = nullptr;
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o))
    if (QelformTestFlag(o, FORM_FLAG_MENU_BUTTON)) popup = o;
  ASSERT_NE(popup, nullptr);
  Chosen();

  // Pop-up ids start at 7169: the second item is 7170.
  QelOperatorQueueAnswer(QEL_UI_POPUPMENU, 7170);
  display::ShowObjectPopupMenu(popup);
  QelUiLogEntry shown{};
  ASSERT_TRUE(QelOperatorLogEntry(QelOperatorLogCount() - 1, &shown));
  EXPECT_EQ(shown.kind, QEL_UI_POPUPMENU);
  EXPECT_NE(std::string(shown.text).find("Second"), std::string::npos) << shown.text;
  EXPECT_EQ(DeliverQueuedCommand(), 7170u);
  const std::vector<FormObject*> chosen = Chosen();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_STREQ(QelformGetAttrString(chosen[0], FORM_ATTR_TITLE), "Second");

  // Closed without a choice: no pop-up stays current, so a stray pop-up id
  // finds nothing.
  display::ShowObjectPopupMenu(popup);
  EXPECT_EQ(DeliverQueuedCommand(), 0u);
  display::MenuCommand(7170);
  DispatchPostMsgHandler();
  EXPECT_TRUE(Chosen().empty());
}

std::vector<std::string> Titles(FormObject* menu) {
  std::vector<std::string> titles;
  for (FormObject* c = menu->firstChild; c != nullptr; c = c->nextSibling) {
    const char* t = QelformGetAttrString(c, FORM_ATTR_TITLE);
    titles.push_back(t != nullptr ? t : "");
  }
  return titles;
}

// A favourite-places menu on the menu bar, after the program's own menu.
FormObject* PlacesMenu() {
  FormObject* menu = QelformmakeCreate(4, 0);
  QelformSetTitle(menu, "Places");
  QelformAppendChild(display::MenuRoot(), menu);
  return menu;
}

TEST_F(MenusTest, FavoritePlacesMenuFillsFromTheOrganizer) {
  FormObject* menu = PlacesMenu();
  // An empty folder shows one disabled "(Empty)".
  display::FillFavoritePlacesMenu(menu, 0);
  EXPECT_EQ(Titles(menu), std::vector<std::string>{"(Empty)"});
  HMENU places = GetSubMenu(GetMenu(env_.frame()), 1);
  ASSERT_NE(places, nullptr);
  EXPECT_TRUE(GetMenuState(places, 0, MF_BYPOSITION) & MF_GRAYED);

  // More places than the screen holds end with "More Favorites...", which
  // opens the favourite places form; a place's entry opens the place.
  for (int i = 0; i < 200; ++i) P().entries.push_back({"Place " + std::to_string(i), "http://x/" + std::to_string(i)});
  display::FillFavoritePlacesMenu(menu, 0);
  const std::vector<std::string> titles = Titles(menu);
  ASSERT_GT(titles.size(), 2u);
  ASSERT_LT(titles.size(), 200u);
  EXPECT_EQ(titles.front(), "Place 0");
  EXPECT_EQ(titles.back(), "More Favorites...");
  places = GetSubMenu(GetMenu(env_.frame()), 1);
  ASSERT_EQ(GetMenuItemCount(places), static_cast<int>(titles.size()));

  display::MenuCommand(GetMenuItemID(places, 0));
  ASSERT_EQ(P().fired.size(), 1u);
  EXPECT_EQ(P().fired[0], Item(P().entries[0]));
  display::MenuCommand(GetMenuItemID(places, GetMenuItemCount(places) - 1));
  bool opened = false;
  for (const Call& c : CallsOf(TOOL_CLASS_MSG, SVC_FORMS))
    if (c.msg == MSG_FORMS_OPEN && !c.args.empty() && c.args[0] == 0x0020120B) opened = true;
  EXPECT_TRUE(opened);
}

TEST_F(MenusTest, LinkGoesOnlyToARichTextControlWithItsTextsUnchanged) {
  P().entries.push_back({"Tom & \"Jerry\" <b>", "http://x/?a=1&b=\"2\"<script>"});
  WNDCLASS wc{};
  wc.lpfnWndProc = RichProc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "RICHCNTL";
  RegisterClass(&wc);
  HWND rich = CreateWindowEx(0, "RICHCNTL", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, env_.frame(), nullptr,
                             GetModuleHandle(nullptr), nullptr);
  display::FillFavoritePlacesMenu(PlacesMenu(), 1);
  const UINT link = GetMenuItemID(GetSubMenu(GetMenu(env_.frame()), 1), 0);

  // Without the rich-text control in focus nothing is inserted.
  SetFocus(env_.frame());
  display::MenuCommand(link);
  EXPECT_TRUE(Inserted().empty());

  SetFocus(rich);
  display::MenuCommand(link);
  ASSERT_EQ(Inserted().size(), 1u);
  const std::string file = ::testing::TempDir() + "/link.html";
  peer::WriteFile(file, Inserted()[0].data(), Inserted()[0].size());
  const std::string out = peer::Run(
      "python3 -c \"import html.parser,sys\n"
      "class P(html.parser.HTMLParser):\n"
      "  def handle_starttag(s,t,a): print(t+'|'+dict(a)['href'])\n"
      "  def handle_data(s,d):\n"
      "    if d.strip(): print('text|'+d)\n"
      "p=P(); p.feed(open(sys.argv[1]).read())\" " +
      file);
  EXPECT_EQ(out, "a|http://x/?a=1&b=\"2\"<script>\ntext|Tom & \"Jerry\" <b>\n");
  DestroyWindow(rich);
  UnregisterClass("RICHCNTL", GetModuleHandle(nullptr));
}

// A folder menu lists the organizer's mail folders: entries that are not
// folders and the folder marked 302 stay out, a folder with folders in it
// gets a submenu, and one level holds 16 entries with the menu's own item.
// Enter on a folder's own entry (the message filter) closes the menu and
// chooses the folder, which goes to the mail tool.
TEST_F(MenusTest, FolderMenuFromTheOrganizerChoosesAFolderByItsOwnEntry) {
  auto& e = P().entries;
  const QelWord mail = Item(P().mail);
  e.push_back({"Not a folder", "", false, mail});
  e.push_back({"Sent", "", true, mail, 302});
  e.push_back({"Saved", "", true, mail});
  const QelWord saved = Item(e.back());
  e.push_back({"A", "", true, saved});
  e.push_back({"b", "", false, saved});
  e.push_back({std::string(60, 'W'), "", true, mail});
  for (int i = 0; i < 20; ++i) e.push_back({"F" + std::to_string(i), "", true, mail});

  FormObject* menu = PlacesMenu();
  FormObject* own = QelformmakeCreate(6, 0);
  QelformSetTitle(own, "Own item");
  QelformAppendChild(menu, own);
  display::InstallMenuHook(menu, 0);
  display::InstallMenuHook(menu, 0);  // again: the entries of the first fill go
  std::vector<std::string> titles = Titles(menu);
  ASSERT_EQ(titles.size(), 16u);
  EXPECT_EQ(titles[0], "Own item");
  EXPECT_EQ(titles[1], "Saved");
  EXPECT_EQ(titles[3], "F0");
  EXPECT_EQ(titles[15], "F12");
  FormObject* savedItem = menu->firstChild->nextSibling;
  EXPECT_EQ(Titles(savedItem), std::vector<std::string>{"A"});

  // A long name is cut with an ellipsis to the widest text that fits 192
  // pixels in the menu font.
  const std::string& cut = titles[2];
  ASSERT_GT(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  NONCLIENTMETRICS metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFontIndirect(&metrics.lfMenuFont);
  HGDIOBJ old = SelectObject(dc, font);
  auto width = [&](const std::string& t) {
    SIZE size{};
    GetTextExtentPoint32(dc, t.c_str(), static_cast<int>(t.size()), &size);
    return size.cx;
  };
  EXPECT_LE(width(cut), 192);
  EXPECT_GT(width(std::string(cut.size() - 2, 'W') + "..."), 192);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);

  HMENU bar = GetMenu(env_.frame());
  HMENU folders = GetSubMenu(bar, 1);
  ASSERT_NE(folders, nullptr);
  ASSERT_NE(GetSubMenu(folders, 1), nullptr);
  auto filter = [&](UINT message, WPARAM w, LPARAM l) {
    MSG msg{env_.frame(), message, w, l, 0, {}};
    CallMsgFilter(&msg, MSGF_MENU);
  };
  auto menuCommands = [&] {
    std::vector<std::string> texts;
    for (const Call& c : CallsOf(TOOL_CLASS_MSG, SVC_SESSION))
      if (c.msg == MSG_SESSION_MENU_COMMAND && !c.args.empty()) texts.emplace_back(reinterpret_cast<const char*>(c.args[0]));
    return texts;
  };
  F().calls.clear();
  // Enter on an item without a submenu is the menu's own business.
  filter(WM_MENUSELECT, MAKEWPARAM(0, 0), reinterpret_cast<LPARAM>(folders));
  filter(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(DeliverQueuedCommand(), 0u);
  // Enter on "Saved", which opens a submenu: the folder is chosen.
  filter(WM_MENUSELECT, MAKEWPARAM(1, MF_POPUP), reinterpret_cast<LPARAM>(folders));
  filter(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(menuCommands(), std::vector<std::string>{"MenuCommand"});
  EXPECT_NE(DeliverQueuedCommand(), 0u);
  std::vector<QelWord> saves;
  for (const Call& c : CallsOf(TOOL_CLASS_MSG, SVC_MIP))
    if (c.msg == 22 && !c.args.empty()) saves.push_back(c.args[0]);
  EXPECT_EQ(saves, std::vector<QelWord>{saved});

  // The menu closed: the filter is gone.
  F().calls.clear();
  filter(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  filter(WM_MENUSELECT, MAKEWPARAM(1, MF_POPUP), reinterpret_cast<LPARAM>(folders));
  filter(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(menuCommands().empty());
  EXPECT_EQ(DeliverQueuedCommand(), 0u);
}

// A command id that no item holds is reported, whatever its range; a pop-up
// anchored on a control opens below it, and near the right edge of the
// screen it is moved right by the control's width (the menu loop keeps it
// on the screen).
TEST_F(MenusTest, UnknownCommandsAreReportedAndAnchoredPopupsOpenBelowTheirControl) {
  for (uint32_t id : {7168u, 8000u, 20000u}) {
    SCOPED_TRACE(id);
    QelOperatorLogClear();
    display::MenuCommand(id);
    EXPECT_EQ(Boxes().size(), 1u);
  }

  Run(R"(packet 2 0x0101
uni START_STREAM u8:1
man START_OBJECT u8:1 text:"Form"
man START_OBJECT u8:4 text:"Actions"
mat FLAG_86 u8:1
man START_OBJECT u8:6 text:"First"
man END_OBJECT
man END_OBJECT
man END_OBJECT
uni END_STREAM
)");
  FormObject* popup = nullptr;
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o))
    if (QelformTestFlag(o, FORM_FLAG_MENU_BUTTON)) popup = o;
  ASSERT_NE(popup, nullptr);
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  struct Case {
    int x;
    bool nearEdge;
  };
  for (const Case& c : {Case{10, false}, Case{screen - 100, true}}) {
    SCOPED_TRACE(c.x);
    FormObject* anchor = QelformmakeCreate(6, 0);
    QelformAppendChild(QelformGetRoot(), anchor);
    QelformSetFlag(anchor, display::FORM_FLAG_POPUP_ANCHOR);
    HWND control = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, c.x, 50, 80, 20, nullptr, nullptr,
                                  GetModuleHandle(nullptr), nullptr);
    anchor->hwnd = control;
    display::D().keyFiredObject = anchor;
    struct Seen {
      RECT menu{};
      UINT style = ~0u;
    } seen;
    QelOperatorAnswer answer{};
    answer.kind = QEL_UI_POPUPMENU;
    answer.context = &seen;
    answer.callback = [](const QelUiRequest* request, void* context) {
      auto* s = static_cast<Seen*>(context);
      s->style = request->style;
      if (HWND w = FindWindow("#32768", nullptr)) GetWindowRect(w, &s->menu);
      return 0;
    };
    QelOperatorQueue(&answer);
    display::ShowObjectPopupMenu(popup);
    display::D().keyFiredObject = nullptr;
    EXPECT_EQ(seen.style, 0u);
    EXPECT_EQ(seen.menu.top, 70);
    if (c.nearEdge) {
      EXPECT_EQ(seen.menu.right, screen);
    } else {
      EXPECT_EQ(seen.menu.left, 10);
    }
    anchor->hwnd = nullptr;
    DestroyWindow(control);
    QelformDestroy(anchor);
  }
}

// The session as signed on: MSG_SESSION_IS_ONLINE answers 1.
QelWord OnlineSession(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != MSG_SESSION_IS_ONLINE) return 0;
  *result = 1;
  return 1;
}

// The Window commands of the frame's own menu follow the front form each
// time the frame opens its Window menu (which it names 0); the host's
// popups get the remember commands they hold.
TEST_F(MenusTest, TheFrameMenuGreysTheWindowCommandsByTheFrontForm) {
  // The frame's menu as the program makes it, and a host popup beside it
  // holding the toolbar commands.
  HMENU bar = CreateMenu(), window = CreatePopupMenu(), host = CreatePopupMenu();
  for (UINT id : {573u, 572u, 575u, 576u, 1216u, 1213u, 1212u, 1214u}) AppendMenu(window, MF_STRING, id, "x");
  for (UINT id : {1215u, 1218u, 1212u}) AppendMenu(host, MF_STRING, id, "x");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(window), "&Window");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(host), "&Tools");
  GlobalEnv* env = GetGlobalEnv();
  HMENU before = env->hMenu;
  env->hMenu = bar;
  auto open = [](QelWord popup) {
    uint32_t result = TOOL_RC_PASS;
    ToolSendMsg(TOOL_CLASS_WM, TOOL_BROADCAST, WM_INITMENUPOPUP, &result, 1, popup);
  };
  // The commands greyed, from 572 to 1218.
  auto greyed = [&](HMENU menu) {
    std::string g;
    for (UINT id : {572u, 573u, 575u, 576u, 1212u, 1213u, 1214u, 1215u, 1216u, 1218u}) {
      const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
      if (state != static_cast<UINT>(-1) && (state & MF_GRAYED) != 0) g += std::to_string(id) + " ";
    }
    return g;
  };
  constexpr uint32_t kMoveEnable = 0x14000140;  // 20-0-320: nonzero greys 1215 and 1218
  const uint8_t moveLocked = 1, moveFree = 0;
  DB_Put(kMoveEnable, &moveFree, 1);

  open(0);
  EXPECT_EQ(greyed(bar), "572 573 575 576 1212 1213 1214 1216 ") << "no front form, signed off";

  FormObject* form = Form(0x00207301);
  QelformSetTitle(form, "Front");
  QelformSetFlag(form, FORM_FLAG_ICON_DRAG54);
  ASSERT_EQ(display::UpdateObject(form), 1u);
  ASSERT_EQ(QelformGetActive(), form);
  open(0);
  EXPECT_EQ(greyed(bar), "1214 1216 ") << "a front form, signed off";

  ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, OnlineSession, "test", 1);
  QelformSetFlag(form, 32);
  DB_Put(kMoveEnable, &moveLocked, 1);
  open(0);
  EXPECT_EQ(greyed(bar), "1215 1218 ") << "signed on, the size remembered, toolbars fixed";

  F().longs[{QelWordOf(QelformGetRoot()), 16}] = 1;
  open(0);
  EXPECT_EQ(greyed(bar), "1215 1216 1218 ") << "root variable 16 bars the favourite places";
  F().longs.erase({QelWordOf(QelformGetRoot()), 16});
  QelformSetFlag(form, FORM_FLAG_ICON_DRAG94);
  open(0);
  EXPECT_EQ(greyed(bar), "1215 1216 1218 ") << "an icon that cannot be dragged";
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SESSION, OnlineSession);

  // A host popup: only the remember commands follow the front form there;
  // the toolbar commands keep what the frame's menu last gave them.
  DestroyWindow(form->hwnd);
  DB_Put(kMoveEnable, &moveFree, 1);
  open(reinterpret_cast<QelWord>(host));
  EXPECT_EQ(greyed(host), "1212 1215 1218 ");

  env->hMenu = before;
  DestroyMenu(bar);
}

}  // namespace
}  // namespace forms
