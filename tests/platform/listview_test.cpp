// The "SysListView32" class stands for the shell's icon list: a window of
// it can be made without registering anything, is found under the cursor
// and says its class.
#include <gtest/gtest.h>

#include "plat/snapshot.h"
#include "windows.h"

namespace {

TEST(ListViewClass, AWindowOfTheShellsIconListIsFoundUnderThePointAndPaintsTheWindowColour) {
  HWND desk = CreateWindowEx(0, "SysListView32", "", WS_POPUP | WS_VISIBLE, 300, 200, 120, 80, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(desk, nullptr);
  char name[32] = "";
  EXPECT_GT(GetClassName(desk, name, sizeof name), 0);
  EXPECT_STREQ(name, "SysListView32");
  POINT inside = {350, 240};
  EXPECT_EQ(WindowFromPoint(inside), desk);
  UpdateWindow(desk);
  plat::SnapshotImage image;
  ASSERT_TRUE(plat::SnapshotWindow(desk, &image));
  const COLORREF c = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(image.At(60, 40), (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c));
  DestroyWindow(desk);
}

}  // namespace
