// The "_QEL_Tree" control alone, driven by injected input: lines and the
// current line, selection by clicks with Shift and Ctrl, paging keys, the
// rename timer on the manual clock, dragging inside and outside with the
// messages and cursors it shows, automatic scrolling, and what it paints.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "drop_record.h"
#include "plat/clock.h"
#include "plat/input.h"
#include "plat/operator.h"
#include "plat/snapshot.h"
#include "tree_control.h"
#include "windows.h"

namespace {

using namespace org;

struct Sent {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  bool operator==(const Sent& o) const { return msg == o.msg && wp == o.wp && lp == o.lp; }
};

// What the owner of the test tree answers and saw.
struct Owner {
  std::vector<std::string> texts;
  std::vector<std::string> connectors;
  std::vector<Sent> sent;
  LRESULT dragAnswer = 1;
  std::string place;          // the place text of the current line, "" none
  std::string droppedTitle, droppedUrl;
  WNDPROC control = nullptr;
};
Owner g_owner;
std::atomic<bool> g_draggedOut{false};  // set when the owner was asked about a window

bool OwnerMayRename(HWND, int line) { return line != 4; }
bool OwnerPlaceText(HWND, int, std::string* text) {
  *text = g_owner.place;
  return !text->empty();
}
const TreeOwnerCalls kCalls = {OwnerMayRename, OwnerPlaceText, nullptr};

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case TREE_FILL_LINE: {
      auto* r = reinterpret_cast<TreeLineRecord*>(lp);
      size_t line = wp;
      if (line < g_owner.texts.size()) {
        lstrcpyn(r->text, g_owner.texts[line].c_str(), sizeof r->text);
        lstrcpyn(r->connectors, g_owner.connectors[line].c_str(), sizeof r->connectors);
      }
      return 0;
    }
    case TREE_PLACE_TO_DESKTOP: {
      auto* d = reinterpret_cast<const DropRecord*>(lp);
      g_owner.droppedTitle = d->title;
      g_owner.droppedUrl = d->url;
      g_owner.sent.push_back({msg, wp, 0});
      return 0;
    }
    case TREE_DRAG_OVER:
      g_draggedOut = true;
      g_owner.sent.push_back({msg, wp, lp});
      return g_owner.dragAnswer;
    case TREE_OPEN_LINE: case TREE_DROP_INSIDE: case TREE_DROP_OUTSIDE: case TREE_DRAG_LEFT:
    case TREE_CONTEXT_MENU: case TREE_CURRENT_CHANGED: case TREE_KEY: case TREE_CHAR:
      g_owner.sent.push_back({msg, wp, lp});
      return 0;
    case WM_COMMAND:
      g_owner.sent.push_back({msg, wp, 0});
      return 0;
    default:
      return CallWindowProc(g_owner.control, hwnd, msg, wp, lp);
  }
}

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelClockSetManual(1000000, 0);
    QelInputReset();
    QelOperatorReset();
    resources_ = LoadLibrary("OrgRes.dll");
    ASSERT_NE(resources_, nullptr);
    ASSERT_TRUE(TreeRegisterClass(resources_));
    TreeSetOwnerCalls(&kCalls);
    g_owner = Owner();
    frame_ = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 100, 100, 420, 300, nullptr, nullptr, nullptr,
                            nullptr);
  }
  void TearDown() override {
    if (tree_ != nullptr) DestroyWindow(tree_);
    DestroyWindow(frame_);
    TreeSetOwnerCalls(nullptr);
    TreeUnregisterClass();
    FreeLibrary(resources_);
    QelInputReset();
    QelClockSetReal();
  }
  // A tree of lines "Line 0" ... with one level each (the connectors can
  // be set per line), tall enough for rows lines.
  HWND Make(int lines, DWORD style = TREE_STYLE_MULTI | TREE_STYLE_SPACE_OPENS, int rows = 10) {
    lineHeight_ = 0;
    for (int i = 0; i < lines; ++i) {
      g_owner.texts.push_back("Line " + std::to_string(i));
      g_owner.connectors.push_back(i + 1 < lines ? "1" : "2");
    }
    tree_ = CreateWindowEx(0, kTreeClass, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 300, 10, frame_, nullptr,
                           resources_, nullptr);
    g_owner.control = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(tree_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OwnerProc)));
    lineHeight_ = LineHeight();
    MoveWindow(tree_, 0, 0, 300, rows * lineHeight_, TRUE);
    SendMessage(tree_, TREE_SET_COUNT, static_cast<WPARAM>(lines), 0);
    Pump();
    g_owner.sent.clear();
    return tree_;
  }
  int LineHeight() {
    // Two lines apart on the client y scale.
    for (int y = 1; y < 100; ++y) {
      if (SendMessage(tree_, TREE_LINE_AT, static_cast<WPARAM>(y), 0) > 0) return y;
    }
    return 16;
  }
  void Pump() {
    MSG m;
    for (int i = 0; i < 1000 && (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) || QelInputPending()); ++i) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // The screen point of a visible line at client x.
  POINT At(int line, int x = 60) {
    int top = static_cast<int>(GetScrollPos(tree_, SB_VERT));
    POINT p = {x, (line - top) * lineHeight_ + lineHeight_ / 2};
    ClientToScreen(tree_, &p);
    return p;
  }
  void Click(int line, UINT modifier = 0, int x = 60) {
    if (modifier != 0) QelInputKey(modifier, TRUE);
    POINT p = At(line, x);
    QelInputClick(p.x, p.y, VK_LBUTTON);
    if (modifier != 0) QelInputKey(modifier, FALSE);
    Pump();
    QelClockAdvance(2000);  // no double clicks between test clicks
  }
  std::vector<int32_t> Selected() {
    LRESULT n = SendMessage(tree_, TREE_SELECTED_COUNT, 0, 0);
    std::vector<int32_t> lines(static_cast<size_t>(std::max<LRESULT>(n, 1)), -7);
    LRESULT got = SendMessage(tree_, TREE_GET_SELECTED, 0, reinterpret_cast<LPARAM>(lines.data()));
    if (got < 0) return {};
    lines.resize(static_cast<size_t>(got));
    return lines;
  }
  std::vector<Sent> Of(UINT msg) {
    std::vector<Sent> out;
    for (const Sent& s : g_owner.sent) {
      if (s.msg == msg) out.push_back(s);
    }
    return out;
  }
  LRESULT Current() { return SendMessage(tree_, TREE_GET_CURRENT, 0, 0); }
  // The codes of the rename edit's commands (the edit's own notifications
  // left out).
  std::vector<WPARAM> RenameCommands() {
    std::vector<WPARAM> out;
    for (const Sent& s : Of(WM_COMMAND)) {
      if (LOWORD(s.wp) == TREE_RENAME_ID && HIWORD(s.wp) >= TREE_RENAME_COMMIT) out.push_back(HIWORD(s.wp));
    }
    return out;
  }

  HMODULE resources_ = nullptr;
  HWND frame_ = nullptr;
  HWND tree_ = nullptr;
  int lineHeight_ = 16;
};

TEST_F(TreeTest, TheLineCountSetsTheCurrentLineAndMessage1227AnswersMinusOneWithoutSelection) {
  Make(0);
  EXPECT_EQ(Current(), -1);
  EXPECT_EQ(SendMessage(tree_, TREE_SELECTED_COUNT, 0, 0), 0);
  int32_t out[2] = {-7, -7};
  EXPECT_EQ(SendMessage(tree_, TREE_GET_SELECTED, 0, reinterpret_cast<LPARAM>(out)), -1);
  // From 0 to n lines: line 0 becomes current and is reported.
  g_owner.texts = {"a", "b", "c"};
  g_owner.connectors = {"1", "1", "2"};
  SendMessage(tree_, TREE_SET_COUNT, 3, 0);
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Of(TREE_CURRENT_CHANGED), (std::vector<Sent>{{TREE_CURRENT_CHANGED, 0, 0}}));
  EXPECT_EQ(SendMessage(tree_, TREE_SELECTED_COUNT, 0, 0), 1);
  EXPECT_EQ(Selected(), std::vector<int32_t>{0});
  EXPECT_EQ(SendMessage(tree_, LB_GETCOUNT, 0, 0), 3);
  char text[80] = "";
  EXPECT_EQ(SendMessage(tree_, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text)), 1);
  EXPECT_STREQ(text, "b");
  EXPECT_EQ(SendMessage(tree_, LB_GETTEXTLEN, 3, 0), -1);
  // Back to none: no current line.
  SendMessage(tree_, TREE_SET_COUNT, 0, 0);
  EXPECT_EQ(Current(), -1);
  EXPECT_EQ(SendMessage(tree_, TREE_SELECTED_COUNT, 0, 0), 0);
}

TEST_F(TreeTest, ShiftAndCtrlClicksMakeTheSelectionAndAClickOnASelectedLineCollapsesItOnRelease) {
  Make(12);
  Click(3);
  EXPECT_EQ(Current(), 3);
  Click(7, VK_SHIFT);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 4, 5, 6, 7}));
  EXPECT_EQ(Current(), 7);
  Click(5, VK_CONTROL);  // a selected line leaves the selection and becomes current
  EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 4, 6, 7}));
  EXPECT_EQ(Current(), 5);
  Click(8, VK_CONTROL);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 4, 6, 7, 8}));
  // A plain click on a selected line: current at once, the selection
  // collapses when the button comes up, and that is reported.
  g_owner.sent.clear();
  Click(6);
  EXPECT_EQ(Current(), 6);
  EXPECT_EQ(Selected(), std::vector<int32_t>{6});
  EXPECT_EQ(Of(TREE_CURRENT_CHANGED).size(), 2u);  // the new current line, then the collapse
  // Ctrl on an empty selection takes the current line in first.
  Click(1, VK_CONTROL);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{6, 1}));
  // A plain click elsewhere clears everything.
  Click(9);
  EXPECT_EQ(Selected(), std::vector<int32_t>{9});
  // Without the multiple-selection style, Shift and Ctrl are plain clicks.
  DestroyWindow(tree_);
  g_owner = Owner();
  Make(12, 0);
  Click(3);
  Click(7, VK_SHIFT);
  EXPECT_EQ(Selected(), std::vector<int32_t>{7});
  EXPECT_EQ(SendMessage(tree_, TREE_SELECT_ALL, 0, 0), 0);
  EXPECT_EQ(Selected(), std::vector<int32_t>{7});
}

TEST_F(TreeTest, PagingKeysMoveTheCurrentLineWithinTheLinesAndScrollItIntoView) {
  Make(100);
  SetFocus(tree_);
  struct Case {
    int from;
    UINT key;
    int to;
  };
  const Case cases[] = {
      {0, VK_NEXT, 9},     {9, VK_NEXT, 18},  {2, VK_PRIOR, 0}, {50, VK_PRIOR, 41}, {95, VK_NEXT, 99},
      {99, VK_NEXT, 99},   {99, VK_DOWN, 99}, {0, VK_UP, 0},    {40, VK_HOME, 0},   {40, VK_END, 99},
      {40, VK_DOWN, 41},   {40, VK_UP, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " key " + std::to_string(c.key));
    SendMessage(tree_, TREE_SET_CURRENT, static_cast<WPARAM>(c.from), 0);
    g_owner.sent.clear();
    QelInputKeyPress(c.key);
    Pump();
    EXPECT_EQ(Current(), c.to);
    EXPECT_EQ(Of(TREE_CURRENT_CHANGED).size(), c.to != c.from ? 1u : 0u);
    // The current line is on screen.
    int top = GetScrollPos(tree_, SB_VERT);
    EXPECT_LE(top, c.to);
    EXPECT_GT(top + 10, c.to);
  }
  // Other keys and characters go to the owner; the space bar opens.
  g_owner.sent.clear();
  QelInputKeyPress(VK_DELETE);
  QelInputText("k ");
  Pump();
  std::vector<Sent> keys = Of(TREE_KEY);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].wp, WPARAM{VK_DELETE});
  EXPECT_EQ(Of(TREE_CHAR), (std::vector<Sent>{{TREE_CHAR, 'k', 0}}));
  EXPECT_EQ(Of(TREE_OPEN_LINE), (std::vector<Sent>{{TREE_OPEN_LINE, 39, 0}}));
}

TEST_F(TreeTest, AClickOnTheCurrentLinesTextStartsTheRenameAfterTheDoubleClickTimeAndASecond) {
  Make(6);
  const int textX = TreeTextX(1) + 4;
  Click(2, 0, textX);
  ASSERT_EQ(Current(), 2);
  // Left of the text: no rename.
  Click(2, 0, TreeTextX(1) - 10);
  QelClockAdvance(GetDoubleClickTime() + 2000);
  Pump();
  EXPECT_EQ(TreeRenameEdit(), nullptr);
  // On the text: the edit comes exactly after the double-click time and a
  // second.
  POINT p = At(2, textX);
  QelInputClick(p.x, p.y, VK_LBUTTON);
  Pump();
  QelClockAdvance(GetDoubleClickTime() + 999);
  Pump();
  EXPECT_EQ(TreeRenameEdit(), nullptr);
  QelClockAdvance(1);
  Pump();
  HWND edit = TreeRenameEdit();
  ASSERT_NE(edit, nullptr);
  char text[80] = "";
  GetWindowText(edit, text, sizeof text);
  EXPECT_STREQ(text, "Line 2");
  RECT r;
  GetWindowRect(edit, &r);
  POINT origin = {0, 0};
  ClientToScreen(tree_, &origin);
  EXPECT_EQ(r.left - origin.x, TreeTextX(1));
  EXPECT_EQ(GetFocus(), edit);
  // Enter and Escape tell the tree.
  QelInputKeyPress(VK_RETURN);
  QelInputKeyPress(VK_ESCAPE);
  Pump();
  EXPECT_EQ(RenameCommands(), (std::vector<WPARAM>{TREE_RENAME_COMMIT, TREE_RENAME_CANCEL}));
  // A click elsewhere commits it through the hook (an Enter to the edit).
  g_owner.sent.clear();
  Click(5);
  EXPECT_EQ(RenameCommands(), std::vector<WPARAM>{TREE_RENAME_COMMIT});
  TreeEndRename();
  EXPECT_EQ(TreeRenameEdit(), nullptr);

  // A double click within the time opens instead, and no edit comes.
  Click(3, 0, textX);
  g_owner.sent.clear();
  p = At(3, textX);
  QelInputClick(p.x, p.y, VK_LBUTTON);
  QelClockAdvance(100);
  QelInputClick(p.x, p.y, VK_LBUTTON);
  Pump();
  QelClockAdvance(GetDoubleClickTime() + 2000);
  Pump();
  EXPECT_EQ(TreeRenameEdit(), nullptr);
  EXPECT_EQ(Of(TREE_OPEN_LINE), (std::vector<Sent>{{TREE_OPEN_LINE, 3, 0}}));
  // A line the owner does not let rename never gets an edit.
  Click(4, 0, textX);
  Click(4, 0, textX);
  QelClockAdvance(GetDoubleClickTime() + 2000);
  Pump();
  EXPECT_EQ(TreeRenameEdit(), nullptr);
}

TEST_F(TreeTest, DraggingInsideSetsTheDropTargetAndCursorAndTheReleaseAsksForTheMove) {
  Make(8);
  Click(1);
  POINT from = At(1), to = At(5);
  QelInputMouseMove(from.x, from.y);
  QelInputMouseButton(VK_LBUTTON, TRUE);
  Pump();
  QelInputMouseMove(to.x, to.y);
  Pump();
  // The drop target is outlined; the cursor is the move cursor.
  HCURSOR moveCursor = GetCursor();
  QelInputKey(VK_CONTROL, TRUE);
  Pump();
  HCURSOR copyCursor = GetCursor();
  QelInputKey(VK_SHIFT, TRUE);
  Pump();
  HCURSOR notCursor = GetCursor();
  QelInputKey(VK_SHIFT, FALSE);
  QelInputKey(VK_CONTROL, FALSE);
  Pump();
  EXPECT_NE(moveCursor, copyCursor);
  EXPECT_NE(copyCursor, notCursor);
  EXPECT_NE(moveCursor, notCursor);
  EXPECT_EQ(GetCursor(), moveCursor);
  QelInputMouseButton(VK_LBUTTON, FALSE);
  Pump();
  EXPECT_EQ(Of(TREE_DROP_INSIDE), (std::vector<Sent>{{TREE_DROP_INSIDE, 1, 5}}));
  // Released below the last line: the target is -1.
  g_owner.sent.clear();
  QelClockAdvance(2000);
  RECT client;
  GetClientRect(tree_, &client);
  POINT below = {60, client.bottom - 2};
  ClientToScreen(tree_, &below);
  QelInputMouseMove(from.x, from.y);
  QelInputMouseButton(VK_LBUTTON, TRUE);
  Pump();
  QelInputMouseMove(below.x, below.y);
  QelInputMouseButton(VK_LBUTTON, FALSE);
  Pump();
  EXPECT_EQ(Of(TREE_DROP_INSIDE), (std::vector<Sent>{{TREE_DROP_INSIDE, 1, static_cast<LPARAM>(-1)}}));
}

TEST_F(TreeTest, DraggingOutsideAsksTheOwnerPerWindowAndDropsAPlaceOnTheDesktopsIconList) {
  Make(8);
  HWND other = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 600, 100, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  HWND desktop = CreateWindowEx(0, "SysListView32", "", WS_POPUP | WS_VISIBLE, 600, 300, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  Click(2);
  POINT from = At(2);
  struct Case {
    LRESULT answer;
    UINT key;  // held while over the other window
  };
  std::vector<HCURSOR> shown;
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{1, VK_CONTROL}, Case{2, 0}, Case{2, VK_SHIFT}}) {
    g_owner.dragAnswer = c.answer;
    g_owner.sent.clear();
    QelClockAdvance(2000);
    QelInputMouseMove(from.x, from.y);
    QelInputMouseButton(VK_LBUTTON, TRUE);
  Pump();
    if (c.key != 0) QelInputKey(c.key, TRUE);
    QelInputMouseMove(650, 150);
    Pump();
    shown.push_back(GetCursor());
    if (c.key != 0) QelInputKey(c.key, FALSE);
    QelInputMouseButton(VK_LBUTTON, FALSE);
    Pump();
    const LPARAM w = reinterpret_cast<LPARAM>(other);
    EXPECT_EQ(Of(TREE_DRAG_OVER), (std::vector<Sent>{{TREE_DRAG_OVER, 2, w}}));
    EXPECT_EQ(Of(TREE_DROP_OUTSIDE), (std::vector<Sent>{{TREE_DROP_OUTSIDE, 2, w}}));
  }
  // 0: no drop; 1 moves (Ctrl copies); 2 copies (Shift moves).
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_EQ(shown[1], shown[4]);
  EXPECT_EQ(shown[2], shown[3]);
  EXPECT_NE(shown[1], shown[2]);
  // Leaving one window for another: the first hears of it.
  g_owner.sent.clear();
  QelClockAdvance(2000);
  QelInputMouseMove(from.x, from.y);
  QelInputMouseButton(VK_LBUTTON, TRUE);
  Pump();
  QelInputMouseMove(650, 150);
  QelInputMouseMove(650, 900);
  QelInputMouseButton(VK_LBUTTON, FALSE);
  Pump();
  std::vector<Sent> left = Of(TREE_DRAG_LEFT);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].lp, reinterpret_cast<LPARAM>(other));
  // Onto the desktop's icon list: only a place is dropped, as a record of
  // the line's text and the place text.
  g_owner.sent.clear();
  QelClockAdvance(2000);
  QelInputMouseMove(from.x, from.y);
  QelInputMouseButton(VK_LBUTTON, TRUE);
  Pump();
  QelInputMouseMove(650, 350);
  QelInputMouseButton(VK_LBUTTON, FALSE);
  Pump();
  EXPECT_TRUE(Of(TREE_PLACE_TO_DESKTOP).empty());
  EXPECT_TRUE(Of(TREE_DROP_OUTSIDE).empty());
  g_owner.place = "qel://place?x=\"1\"";
  QelClockAdvance(2000);
  QelInputMouseMove(from.x, from.y);
  QelInputMouseButton(VK_LBUTTON, TRUE);
  Pump();
  QelInputMouseMove(650, 350);
  Pump();
  EXPECT_EQ(GetCursor(), LoadCursor(resources_, "DragCur") == nullptr ? nullptr : shown[1]);
  QelInputMouseButton(VK_LBUTTON, FALSE);
  Pump();
  EXPECT_EQ(Of(TREE_PLACE_TO_DESKTOP).size(), 1u);
  EXPECT_EQ(g_owner.droppedTitle, "Line 2");
  EXPECT_EQ(g_owner.droppedUrl, g_owner.place);
  DestroyWindow(other);
  DestroyWindow(desktop);
}

TEST_F(TreeTest, DraggingAboveOrBelowScrollsOneLineAtATimeUntilTheNextInput) {
  Make(60);
  SendMessage(tree_, TREE_SET_CURRENT, 30, 0);
  int top = GetScrollPos(tree_, SB_VERT);
  ASSERT_EQ(top, 21);
  POINT from = At(30);
  QelInputMouseMove(from.x, from.y);
  QelInputMouseButton(VK_LBUTTON, TRUE);
  Pump();
  Pump();
  POINT origin = {0, 0};
  ClientToScreen(tree_, &origin);
  // 60 pixels above: one line every (100 - 60) / 2 + 1 = 21 ms. A second
  // thread lets 50 ms pass, then moves the mouse back inside, which ends
  // the scrolling.
  QelInputMouseMove(from.x, origin.y - 60);
  g_draggedOut = false;
  std::thread person([from] {
    while (!g_draggedOut) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      QelClockAdvance(10);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QelInputMouseMove(from.x, from.y);
  });
  Pump();
  person.join();
  Pump();
  // The first line at once, then one at 21 and one at 42 ms.
  EXPECT_EQ(GetScrollPos(tree_, SB_VERT), top - 3);
  QelInputMouseButton(VK_LBUTTON, FALSE);
  Pump();
}

TEST_F(TreeTest, LinesArePaintedAtTheirMetricsWithConnectorsHighlightDropTargetAndFocus) {
  Make(4);
  g_owner.connectors = {"1", "12", "10", "2"};  // line 2 has two levels below a continuing one
  SendMessage(tree_, TREE_SET_CURRENT, 1, 0);
  SendMessage(tree_, TREE_SET_DROP_TARGET, 3, 0);
  InvalidateRect(tree_, nullptr, TRUE);
  UpdateWindow(tree_);
  plat::SnapshotImage img;
  ASSERT_TRUE(plat::SnapshotWindow(tree_, &img));
  auto rgb = [](COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); };
  const uint32_t text = rgb(GetSysColor(COLOR_WINDOWTEXT));
  const uint32_t window = rgb(GetSysColor(COLOR_WINDOW));
  const uint32_t highlight = rgb(GetSysColor(COLOR_HIGHLIGHT));
  const int h = lineHeight_;
  const int x1 = TREE_MARGIN + TREE_CONNECTOR_X;             // the first level's line
  const int x2 = TREE_MARGIN + TREE_LEVEL_WIDTH + TREE_CONNECTOR_X;
  // Line 0: "1", a line through the whole row.
  EXPECT_EQ(img.At(x1, 1), text);
  EXPECT_EQ(img.At(x1, h - 2), text);
  // Line 2: "10": the first level continues, the second has none.
  EXPECT_EQ(img.At(x1, 2 * h + h - 2), text);
  EXPECT_EQ(img.At(x2, 2 * h + 1), window);
  // Line 3: "2", only the upper half, and the joint at mid-height.
  EXPECT_EQ(img.At(x1, 3 * h + 1), text);
  EXPECT_EQ(img.At(x1, 3 * h + h - 2), window);
  EXPECT_EQ(img.At(x1 + 6, 3 * h + h / 2), text);
  // Line 1 is current (selected, no focus): the icon cell and the text
  // span are filled with the highlight colour from 5 + 24 * 2.
  const int cell1 = TREE_MARGIN + 2 * TREE_LEVEL_WIDTH;
  EXPECT_EQ(img.At(cell1 + 1, h + 1), highlight);
  EXPECT_EQ(img.At(TreeTextX(2) + 1, h + 1), highlight);
  EXPECT_EQ(img.At(cell1 - 2, h + 1), window);
  // Line 3 is the drop target: outlined, not filled.
  const int cell3 = TREE_MARGIN + TREE_LEVEL_WIDTH;
  EXPECT_EQ(img.At(cell3, 3 * h + h / 2), highlight);
  EXPECT_EQ(img.At(cell3 + 2, 3 * h + h / 2), window);
}

}  // namespace
