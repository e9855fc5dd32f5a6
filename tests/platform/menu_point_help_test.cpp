// The item under a point of a menu bar, DrawText shortening the caller's
// text with DT_MODIFYSTRING, and WinHelp recording its calls.
#include <cstring>
#include <string>

#include "plat/help_log.h"
#include "plat/menu_template.h"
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

TEST(WinHelpLog, CallsAreRecorded) {
  QelHelpClear();
  EXPECT_TRUE(WinHelp(nullptr, "C:\\app\\qel.hlp", HELP_PARTIALKEY,
                      reinterpret_cast<ULONG_PTR>("Find in Top Window feature")));
  QelHelpCall call{};
  ASSERT_TRUE(QelHelpLastCall(&call));
  EXPECT_EQ(QelHelpCallCount(), 1);
  EXPECT_STREQ(call.file, "C:\\app\\qel.hlp");
  EXPECT_EQ(call.command, UINT{HELP_PARTIALKEY});
  EXPECT_STREQ(call.keyword, "Find in Top Window feature");
}

}  // namespace
