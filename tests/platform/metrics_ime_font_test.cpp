// MulDiv's rounding and limits, the non-client metrics with their status
// font, and the input method's composition font.
#include <gtest/gtest.h>

#include <cstring>

#include "windows.h"

namespace {

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit) {
  struct Row {
    int a, b, c, want;
  };
  const Row rows[] = {{10, 96, 72, 13},  {11, 96, 72, 15},   {-11, 96, 72, -15}, {1, 1, 2, 1},
                      {-1, 1, 2, -1},    {7, 1, 0, -1},      {0x40000000, 4, 1, -1},
                      {0x20000000, 4, 2, 0x40000000}, {5, -3, 2, -8}};
  for (const Row& r : rows) EXPECT_EQ(MulDiv(r.a, r.b, r.c), r.want) << r.a << "*" << r.b << "/" << r.c;
}

TEST(NonClientMetrics, GivesTheStatusFontToAWholeRecordOnly) {
  NONCLIENTMETRICS m{};
  m.cbSize = sizeof m;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
  EXPECT_STRNE(m.lfStatusFont.lfFaceName, "");
  EXPECT_LT(m.lfStatusFont.lfHeight, 0);
  HFONT font = CreateFontIndirect(&m.lfStatusFont);
  EXPECT_NE(font, nullptr);
  DeleteObject(font);
  NONCLIENTMETRICS shortRecord{};
  shortRecord.cbSize = 4;
  EXPECT_FALSE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, 4, &shortRecord, 0));
}

TEST(ImeCompositionFont, IsKeptByTheContext) {
  HWND w = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HIMC imc = ImmGetContext(w);
  ASSERT_NE(imc, nullptr);
  LOGFONT in{};
  in.lfHeight = -13;
  std::strcpy(in.lfFaceName, "Arial");
  ASSERT_TRUE(ImmSetCompositionFont(imc, &in));
  LOGFONT out{};
  ASSERT_TRUE(ImmGetCompositionFont(imc, &out));
  EXPECT_EQ(out.lfHeight, -13);
  EXPECT_STREQ(out.lfFaceName, "Arial");
  EXPECT_FALSE(ImmSetCompositionFont(nullptr, &in));
  ImmReleaseContext(w, imc);
  DestroyWindow(w);
}

}  // namespace
