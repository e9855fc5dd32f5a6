// An organizer view on a real X server (Xvfb) worked by xdotool as a
// person would: clicks with Shift and Ctrl, a folder dragged into another,
// a Ctrl-drag copy, the slow second click that opens the rename edit with
// typing and Enter, Escape cancelling it, and Delete from the context menu
// with its confirmation, in the view of the stored organizer window that
// the real display tool holds. After each step the independent reader checks the
// Stashery file; snapshots of each step are kept beside the test program
// (tree_screen_*.png) and probed at the tree's metrics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "../platform/xdotool_person.h"
#include "../platform/xvfb_session.h"
#include "default_icons.h"
#include "frame_windows.h"
#include "org_tool_env.h"
#include "plat/display.h"
#include "plat/snapshot.h"
#include "qel/atoms.h"
#include "qel/display.h"
#include "qel/loader.h"
#include "qelform.h"
#include "tree_control.h"
#include "views.h"

namespace {

using namespace orgtest;

class TreeOnScreen : public OrganizerTest {
 protected:
  void SetUp() override {
    OrganizerTest::SetUp();
    for (size_t i = 0; i < org::DefaultIcons().size(); ++i) {
      std::vector<uint8_t> r = org::DefaultIconRecord(i);
      DB_PutArt(org::DefaultIcons()[i].gid, r.data(), static_cast<uint32_t>(r.size()));
    }
    uint8_t on = 1;
    DB_Put(0x1400005B, &on, 1);  // deleting an item asks first
    BuildStashery();
    ASSERT_TRUE(x_.Start()) << "Xvfb is needed";
    // The main program's windows and the real display tool, which opens the
    // stored organizer window as the host's form would arrive.
    windows_ = frame_windows::Make();
    Services::Get().realDisplay = true;
    ASSERT_EQ(LoadTool((std::string(QEL_APP_DIR) + "/TOOL/Qelview.QEL").c_str(), 0), DISPLAY_TOOL_ID);
    displayLoaded_ = true;
    uint32_t result = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE1, &result, 0);
    Org(MSG_ORG_SET_NEXT_VIEW_ROOT, archive_);
    Bytes atoms = ReadHostFile(std::string(QEL_APP_DIR) + "/FORMS/00201219");
    ASSERT_FALSE(atoms.empty());
    Bytes packet{0x05, 0x01};
    packet.insert(packet.end(), atoms.begin(), atoms.end());
    packet.push_back(0);
    ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &result, 2, packet.data(), packet.size());
    FormObject* form = QelformFindByGid(0x201219, nullptr);
    ASSERT_NE(form, nullptr);
    FormObject* viewObject = QelformFindByRid(1, form);
    ASSERT_NE(viewObject, nullptr);
    view_ = org::FindView(QelWordOf(viewObject));
    ASSERT_NE(view_, nullptr);
    ASSERT_EQ(Word(view_->root), archive_);
    // The display tool's renderer asked the organizer for the view's window
    // inside the rendered form: that window is the one a person works.
    Settle();
    tree_ = view_->tree;
    ASSERT_NE(tree_, nullptr);
    ASSERT_TRUE(IsWindow(tree_));
    ASSERT_EQ(viewObject->hwnd, tree_);
    Settle();
    SetFocus(tree_);
    Settle();
  }
  void TearDown() override {
    if (displayLoaded_) {
      // The form windows the display tool rendered go at the shutdown
      // notification, before its library is unloaded.
      uint32_t result = 0;
      ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_SHUTDOWN, &result, 0);
      KillTool(DISPLAY_TOOL_ID);
    }
    UnregisterClass("QEL Child", GetGlobalEnv()->hInstance);
    OrganizerTest::TearDown();
    if (windows_.frame != nullptr) DestroyWindow(windows_.frame);
    GlobalEnv* env = GetGlobalEnv();
    env->hwndFrame = env->hwndMDIClient = env->hwndToolbar = nullptr;
    x_.Stop();
  }
  // "Archive": ten folders of 30 items, the last two open (so that the
  // closed ones stay on the first page), 310 items in all.
  void BuildStashery() {
    archive_ = Add(0, "Archive", ORG_FLAG_FOLDER | ORG_FLAG_OPEN, ORG_KIND_FOLDER);
    char name[32];
    for (int f = 0; f < 10; ++f) {
      std::snprintf(name, sizeof name, "Folder %02d", f);
      QelWord folder =
          Add(archive_, name, ORG_FLAG_FOLDER | (f >= 8 ? uint32_t{ORG_FLAG_OPEN} : 0u), ORG_KIND_FOLDER);
      for (int i = 0; i < 30; ++i) {
        std::snprintf(name, sizeof name, "Note %02d-%02d", f, i);
        Add(folder, name);
      }
    }
  }
  // Pumps messages for a while, so that what the server and the person did
  // has arrived and been handled.
  void Settle(int ms = 300) {
    for (int i = 0; i < ms / 10; ++i) {
      MSG m;
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      usleep(10000);
    }
  }
  // Pumps messages until holds() (at most 20 s).
  ::testing::AssertionResult SettleUntil(const char* what, const std::function<bool()>& holds) {
    for (int i = 0; i < 1000; ++i) {
      if (holds()) return ::testing::AssertionSuccess();
      Settle(20);
    }
    return ::testing::AssertionFailure() << "waited 20 s in vain for " << what;
  }
  // Runs the person's steps on a thread while this one pumps (modal loops
  // included), then lets things settle.
  void Person(const std::vector<xdotool::Step>& steps) {
    xdotool::Act(x_, steps, [this] { Settle(20); });
    Settle();
  }
  // The screen point of a line's text.
  std::string At(int line, int dx = 4) {
    int h = LineHeight();
    int top = GetScrollPos(tree_, SB_VERT);
    org::TreeLineRecord r{};
    SendMessage(tree_, org::TREE_FILL_LINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(&r));
    POINT p = {org::TreeTextX(static_cast<int>(std::strlen(r.connectors))) + dx, (line - top) * h + h / 2};
    ClientToScreen(tree_, &p);
    return std::to_string(p.x) + " " + std::to_string(p.y);
  }
  int LineHeight() {
    int h = 1;
    while (h < 100 && SendMessage(tree_, org::TREE_LINE_AT, static_cast<WPARAM>(h), 0) < 1) ++h;
    return h;
  }
  int Line(const char* path) {
    return org::ViewLineOf(view_, org::LiveItem(Org(MSG_ORG_FIND_PATH, archive_, path)));
  }
  // The reader's tree of the Stashery file: "depth name" a line.
  std::string StoredTree() {
    ReaderResult check = RunReader("check '" + StasheryFile() + "'");
    EXPECT_EQ(check.status, 0) << check.output;
    ReaderResult r = RunReader("tree '" + StasheryFile() + "'");
    std::istringstream in(r.output);
    std::string out, line;
    while (std::getline(in, line)) {
      std::istringstream w(line);
      std::string depth, n, kind, flags, d0, d1, d2;
      w >> depth >> n >> kind >> flags >> d0 >> d1 >> d2;
      std::string rest;
      std::getline(w, rest);
      out += depth + rest.substr(0, rest.find('|')) + "\n";
    }
    return out;
  }
  int StoredCount(const std::string& depthAndName) {
    std::istringstream in(StoredTree());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == depthAndName;
    return n;
  }
  bool Stored(const std::string& depthAndName) { return StoredCount(depthAndName) > 0; }
  void Snapshot(const std::string& step, plat::SnapshotImage* image) {
    ASSERT_TRUE(plat::SnapshotWindow(tree_, image));
    plat::SnapshotSavePng(*image, std::string(QEL_TEST_BIN_DIR) + "/tree_screen_" + step + ".png");
  }
  int SelectedCount() { return static_cast<int>(SendMessage(tree_, org::TREE_SELECTED_COUNT, 0, 0)); }

  xvfb::Session x_;
  frame_windows::Windows windows_;
  bool displayLoaded_ = false;
  HWND tree_ = nullptr;
  org::View* view_ = nullptr;
  QelWord archive_ = 0;
};

uint32_t Rgb(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

TEST_F(TreeOnScreen, APersonClicksDragsRenamesAndDeletesAndTheFileFollows) {
  ASSERT_EQ(SendMessage(tree_, LB_GETCOUNT, 0, 0), 70);  // 10 folders, 60 notes of the open two
  // Without --sync: it waits for a move that never comes when the pointer
  // is already where it is sent; the events keep their order anyway.
  const std::string mouse = "mousemove ";

  // Clicks: one line, Shift to a second, Ctrl on a third; each is handled
  // before the next goes.
  const auto current = [this] { return SendMessage(tree_, org::TREE_GET_CURRENT, 0, 0); };
  Person({mouse + At(2), "click 1"});
  ASSERT_TRUE(SettleUntil("line 2 to be current", [&] { return current() == 2; }));
  Person({"sleep 600", mouse + At(5), "keydown shift", "click 1", "keyup shift"});
  ASSERT_TRUE(SettleUntil("lines 2 to 5 to be selected", [&] { return SelectedCount() == 4; }));
  Person({"sleep 600", mouse + At(8), "keydown ctrl", "click 1", "keyup ctrl"});
  ASSERT_TRUE(SettleUntil("line 8 to be selected too", [&] { return SelectedCount() == 5; }));
  std::vector<int32_t> lines(5, -1);
  SendMessage(tree_, org::TREE_GET_SELECTED, 0, reinterpret_cast<LPARAM>(lines.data()));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<int32_t>{2, 3, 4, 5, 8}));
  EXPECT_EQ(current(), 8);
  plat::SnapshotImage img;
  Snapshot("1_selection", &img);
  const int h = LineHeight();
  // Selected lines are filled from the text start, the current line has
  // the focus; connectors run through the open folder's lines.
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_EQ(img.At(org::TreeTextX(2) + 1, 3 * h + 1), Rgb(highlight));
  EXPECT_EQ(img.At(org::TREE_MARGIN + org::TREE_CONNECTOR_X + 1, 3 * h + h / 2), Rgb(GetSysColor(COLOR_WINDOWTEXT)));
  EXPECT_EQ(img.At(org::TreeTextX(2) + 1, 10 * h + 1), Rgb(GetSysColor(COLOR_WINDOW)));

  // Folder 00 dragged onto Folder 03: moved into it.
  Person({mouse + At(Line("Folder 00")), "mousedown 1", mouse + At(Line("Folder 00") + 1),
          mouse + At(Line("Folder 03")), "sleep 200", "mouseup 1"});
  EXPECT_TRUE(SettleUntil("Folder 00 to move into Folder 03",
                          [&] { return Org(MSG_ORG_FIND_PATH, archive_, "Folder 03\\Folder 00") != 0u; }));
  EXPECT_TRUE(Stored("3 Folder 00"));
  EXPECT_FALSE(Stored("2 Folder 00"));

  // A Ctrl-drag of a note onto Folder 05: copied.
  Person({"sleep 600", mouse + At(Line("Folder 08\\Note 08-03")), "keydown ctrl", "mousedown 1",
          mouse + At(Line("Folder 05")), "sleep 200", "mouseup 1", "keyup ctrl"});
  EXPECT_TRUE(SettleUntil("Note 08-03 to be copied into Folder 05",
                          [&] { return Org(MSG_ORG_FIND_PATH, archive_, "Folder 05\\Note 08-03") != 0u; }));
  EXPECT_NE(Org(MSG_ORG_FIND_PATH, archive_, "Folder 08\\Note 08-03"), 0u);
  EXPECT_EQ(StoredCount("3 Note 08-03"), 2);

  // A slow second click on the text opens the rename edit; typing and
  // Enter give the new name. The second click lands a little further along
  // the text: however late the first one is handled, the two are never taken
  // for a double click (which opens the line instead).
  const int note = Line("Folder 08\\Note 08-05");
  const auto renaming = [] { return org::TreeRenameEdit() != nullptr; };
  Person({"sleep 600", mouse + At(note), "click 1", "sleep 900", mouse + At(note, 14), "click 1"});
  ASSERT_TRUE(SettleUntil("the rename edit", renaming));
  Snapshot("2_rename", &img);
  Person({"type --delay 30 'Renamed note'", "key Return"});
  EXPECT_TRUE(SettleUntil("the rename edit to close", [&] { return !renaming(); }));
  EXPECT_NE(Org(MSG_ORG_FIND_PATH, archive_, "Folder 08\\Renamed note"), 0u);
  EXPECT_TRUE(Stored("3 Renamed note"));
  // Escape cancels.
  Person({"sleep 600", mouse + At(note), "click 1", "sleep 900", mouse + At(note, 14), "click 1"});
  ASSERT_TRUE(SettleUntil("the rename edit", renaming));
  Person({"type --delay 30 'Not this'", "key Escape"});
  EXPECT_TRUE(SettleUntil("the rename edit to close", [&] { return !renaming(); }));
  EXPECT_NE(Org(MSG_ORG_FIND_PATH, archive_, "Folder 08\\Renamed note"), 0u);

  // Delete from the context menu, confirmed.
  const int doomed = Line("Folder 08\\Note 08-07");
  // Each key goes once the menu or the question is up (one that came
  // before would leave it waiting); the answer goes again if it is lost.
  const auto asking = [] { return xdotool::Showing("#32770") != nullptr; };
  Person({"sleep 600", mouse + At(doomed), "click 3",
          xdotool::Until("the context menu", [] { return xdotool::Showing("#32768") != nullptr; }), "key Down",
          "key Down", "key Return", xdotool::Until("the question whether to delete", asking),
          xdotool::SendUntil("key Return", "the question to be answered", [&] { return !asking(); })});
  EXPECT_TRUE(SettleUntil("Note 08-07 to be deleted",
                          [&] { return Org(MSG_ORG_FIND_PATH, archive_, "Folder 08\\Note 08-07") == 0u; }));
  EXPECT_FALSE(Stored("3 Note 08-07"));
  Snapshot("3_after", &img);
  // The icons: the open folder's picture at its cell.
  const int folderLine = Line("Folder 08");
  const int iconX = org::TREE_MARGIN + org::TREE_LEVEL_WIDTH + org::TREE_ICON_X;
  const int iconY = folderLine * h + (h - org::TREE_ICON_HEIGHT) / 2;
  bool yellow = false;
  for (int y = iconY; y < iconY + org::TREE_ICON_HEIGHT; ++y) {
    for (int x = iconX; x < iconX + org::TREE_ICON_WIDTH; ++x) yellow = yellow || img.At(x, y) == 0xF0D060u;
  }
  EXPECT_TRUE(yellow);
}

}  // namespace
