// How much text goes on a printed page: the longest piece that fits, ended
// before a blank so no word is split, a word longer than a line kept whole,
// and at least one character even when nothing fits (so printing ends).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "page_fit.h"

namespace {

using qelsetup::PageLength;

class PageFit : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    font_ = CreateFont(-20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, "Arial");
    old_ = SelectObject(dc_, font_);
    TEXTMETRIC tm;
    GetTextMetrics(dc_, &tm);
    line_ = tm.tmHeight;
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(font_);
    DeleteDC(dc_);
  }
  int Width(const std::string& s) {
    SIZE size;
    GetTextExtentPoint32(dc_, s.c_str(), static_cast<int>(s.size()), &size);
    return size.cx;
  }
  int Fit(const std::string& text, int width, int lines) {
    return PageLength(dc_, text.c_str(), static_cast<int>(text.size()), width, lines * line_);
  }
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
  int line_ = 0;
};

TEST_F(PageFit, PagesEndBetweenWords) {
  const std::string text = "alpha beta gamma delta epsilon zeta eta theta";
  int wide = Width(text) + 10;
  EXPECT_EQ(Fit(text, wide, 1), static_cast<int>(text.size()));  // all of it
  // Room for about two words a line, two lines: the page ends before a blank
  // and holds whole words only.
  int width = Width("alpha beta ") + 2;
  int n = Fit(text, width, 2);
  ASSERT_GT(n, 0);
  ASSERT_LT(n, static_cast<int>(text.size()));
  EXPECT_EQ(text[n], ' ');
  RECT r = {0, 0, width, 0};
  EXPECT_LE(DrawText(dc_, text.c_str(), n, &r, qelsetup::kPageBodyFormat | DT_CALCRECT), 2 * line_);
  EXPECT_GE(n, static_cast<int>(std::strlen("alpha beta gamma")));
  // What is left starts with that blank and goes on the next pages.
  std::string rest = text.substr(n);
  int total = n;
  for (int pages = 0; total < static_cast<int>(text.size()) && pages < 10; ++pages) {
    int m = PageLength(dc_, text.c_str() + total, static_cast<int>(text.size()) - total, width, 2 * line_);
    ASSERT_GT(m, 0);
    total += m;
  }
  EXPECT_EQ(total, static_cast<int>(text.size()));
}

TEST_F(PageFit, LongWordsAndPagesWhereNothingFits) {
  const std::string longWord(80, 'W');
  // A word longer than the line stays whole on its line.
  EXPECT_EQ(Fit(longWord + " next", Width("WWWW"), 1), 80);
  EXPECT_EQ(Fit(longWord, Width("WWWW"), 1), 80);
  // Not even one line fits: one character still goes, so printing ends.
  EXPECT_EQ(Fit("some text", 500, 0), 1);
  EXPECT_EQ(PageLength(dc_, "x", 1, 500, line_ - 1), 1);
  EXPECT_EQ(PageLength(dc_, "", 0, 500, line_), 0);
}

}  // namespace
