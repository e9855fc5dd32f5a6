// The record of text drawn on printer pages: a text file beside each page
// picture with the place and text of every piece drawn; screen drawing and
// other pages add nothing to it, and an aborted job takes it away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plat/commdlg.h"
#include "windows.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PageTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel_pagetext_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    QelPrinterSetOutputDir(dir_.c_str());
    dc_ = CreateDC("WINSPOOL", QEL_PRINTER_NAME, nullptr, nullptr);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    DeleteDC(dc_);
    QelPrinterSetOutputDir(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  HDC dc_ = nullptr;
};

TEST_F(PageTextTest, EachPageGetsTheTextDrawnOnIt) {
  DOCINFO di = {sizeof(DOCINFO), "Notes", nullptr, nullptr, 0};
  ASSERT_GT(StartDoc(dc_, &di), 0);
  ASSERT_GT(StartPage(dc_), 0);
  TextOut(dc_, 100, 200, "Tab\there \\ end", 14);
  RECT r = {0, 1000, 2550, 1400};
  DrawText(dc_, "first line\r\nsecond", -1, &r, DT_CENTER | DT_NOPREFIX);
  HDC screen = GetDC(nullptr);
  TextOut(screen, 5, 5, "not on paper", 12);
  ReleaseDC(nullptr, screen);
  ASSERT_GT(EndPage(dc_), 0);
  ASSERT_GT(StartPage(dc_), 0);
  TextOut(dc_, 300, 2500, "page two", 8);
  ASSERT_GT(EndPage(dc_), 0);
  ASSERT_GT(EndDoc(dc_), 0);

  TEXTMETRIC tm;
  GetTextMetrics(dc_, &tm);
  std::string page1 = ReadText(dir_ + "/Notes-1.txt");
  std::istringstream lines(page1);
  std::string line1, line2, line3, extra;
  std::getline(lines, line1);
  std::getline(lines, line2);
  std::getline(lines, line3);
  EXPECT_EQ(line1, "100 200 Tab\\there \\\\ end");
  // DrawText's lines, each centred at its own place, one line height apart.
  int x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  char t2[32] = "", t3[32] = "";
  ASSERT_EQ(sscanf(line2.c_str(), "%d %d %31[^\n]", &x2, &y2, t2), 3);
  ASSERT_EQ(sscanf(line3.c_str(), "%d %d %31[^\n]", &x3, &y3, t3), 3);
  EXPECT_STREQ(t2, "first line");
  EXPECT_STREQ(t3, "second");
  EXPECT_EQ(y2, 1000);
  EXPECT_EQ(y3, 1000 + tm.tmHeight);
  EXPECT_GT(x3, x2);  // the shorter line is centred further right
  EXPECT_FALSE(std::getline(lines, extra));
  EXPECT_EQ(ReadText(dir_ + "/Notes-2.txt"), "300 2500 page two\n");
}

TEST_F(PageTextTest, AbortedJobTakesItsRecordsAway) {
  DOCINFO di = {sizeof(DOCINFO), "Dropped", nullptr, nullptr, 0};
  ASSERT_GT(StartDoc(dc_, &di), 0);
  ASSERT_GT(StartPage(dc_), 0);
  TextOut(dc_, 1, 1, "x", 1);
  ASSERT_GT(EndPage(dc_), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/Dropped-1.txt"));
  ASSERT_GT(AbortDoc(dc_), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/Dropped-1.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/Dropped-1.png"));
}

}  // namespace
