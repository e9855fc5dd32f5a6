// The item under a point of a menu bar, DrawText shortening the caller's
// text with DT_MODIFYSTRING, and WinHelp recording its calls and reporting
// a help file that is not there.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "plat/help_log.h"
#include "plat/menu_template.h"
#include "plat/operator.h"
#include "ui/ui_test_support.h"

namespace {

using uitest::Pump;
using MenuPointTest = uitest::UiTest;

TEST_F(MenuPointTest, ItemUnderAPointOfTheBar) {
  HMENU bar = CreateMenu();
  AppendMenu(bar, MF_STRING, 11, "&First");
  AppendMenu(bar, MF_STRING, 12, "&Second");
  ASSERT_TRUE(SetMenu(owner_, bar));
  DrawMenuBar(owner_);
  Pump();
  for (UINT i = 0; i < 2; ++i) {
    RECT r;
    ASSERT_TRUE(GetMenuItemRect(owner_, bar, i, &r));
    const POINT inside{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    EXPECT_EQ(MenuItemFromPoint(owner_, bar, inside), static_cast<int>(i));
  }
  RECT last;
  GetMenuItemRect(owner_, bar, 1, &last);
  EXPECT_EQ(MenuItemFromPoint(owner_, bar, POINT{last.right + 40, last.top + 2}), -1);
  EXPECT_EQ(MenuItemFromPoint(owner_, nullptr, POINT{0, 0}), -1);
}

TEST(DrawTextModify, EllipsisGoesBackIntoTheTextAndNeverPastIt) {
  HDC dc = GetDC(nullptr);
  char text[64] = "A rather long menu entry that cannot fit";
  RECT r{0, 0, 60, 20};
  DrawText(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  const std::string cut = text;
  EXPECT_LT(cut.size(), std::strlen("A rather long menu entry that cannot fit"));
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  // A text that fits is left as it is; without DT_MODIFYSTRING nothing
  // changes either.
  char fits[16] = "OK";
  DrawText(dc, fits, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_STREQ(fits, "OK");
  char kept[64] = "A rather long menu entry that cannot fit";
  DrawText(dc, kept, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_STREQ(kept, "A rather long menu entry that cannot fit");
  ReleaseDC(nullptr, dc);
}

// Every call is recorded; a help file that is not there is reported as
// Windows' help reports it (a box naming the file) and the call fails,
// while one that is there, and closing help, succeed without a box.
TEST(WinHelpLog, CallsAreRecordedAndAMissingFileIsReported) {
  QelHelpClear();
  QelOperatorReset();
  const std::string dir = ::testing::TempDir();
  const std::string present = dir + "present.hlp";
  { std::ofstream(present) << "help"; }
  const std::string presentWin = "C:" + present;
  struct Case {
    std::string file;
    UINT command;
    BOOL answer;
    bool box;
  } cases[] = {
      {"C:\\no-such-folder\\qel.hlp", HELP_PARTIALKEY, FALSE, true},
      {presentWin, HELP_PARTIALKEY, TRUE, false},
      {"C:\\no-such-folder\\qel.hlp", HELP_QUIT, TRUE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.command));
    QelOperatorLogClear();
    EXPECT_EQ(WinHelp(nullptr, c.file.c_str(), c.command, reinterpret_cast<ULONG_PTR>("Find in Top Window feature")),
              c.answer);
    QelHelpCall call{};
    ASSERT_TRUE(QelHelpLastCall(&call));
    EXPECT_EQ(call.file, c.file);
    EXPECT_EQ(call.command, c.command);
    EXPECT_STREQ(call.keyword, c.command == HELP_PARTIALKEY ? "Find in Top Window feature" : "");
    ASSERT_EQ(QelOperatorLogCount(), c.box ? 1 : 0);
    if (c.box) {
      QelUiLogEntry box{};
      ASSERT_TRUE(QelOperatorLogEntry(0, &box));
      EXPECT_NE(std::string(box.text).find("Cannot find the qel.hlp file."), std::string::npos) << box.text;
      EXPECT_STREQ(box.buttons, "OK");
    }
  }
  EXPECT_EQ(QelHelpCallCount(), 3);
  std::remove(present.c_str());
}

}  // namespace
