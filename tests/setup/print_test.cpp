// Printing a text file: pages as pictures and, from the platform's record,
// the text of each page (the document's name above, the page number below,
// every word of the file once and in order), Cancel in the printing dialog,
// an empty file and a print dialog that is cancelled.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plat/commdlg.h"
#include "setup_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace setuptest;

const char kDocument[] = "QEL Quick Reference Guide";

struct DrawnLine {
  int x, y;
  std::string text;
};

std::vector<DrawnLine> PageText(const std::string& path) {
  std::vector<DrawnLine> out;
  std::istringstream in(ReadHostFile(path));
  for (std::string line; std::getline(in, line);) {
    DrawnLine d{};
    size_t a = line.find(' '), b = line.find(' ', a + 1);
    d.x = std::stoi(line.substr(0, a));
    d.y = std::stoi(line.substr(a + 1, b - a - 1));
    d.text = line.substr(b + 1);
    out.push_back(d);
  }
  return out;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

class PrintFile : public ::testing::Test {
 protected:
  void SetUp() override {
    QelOperatorReset();
    out_ = tree_.root() + "/printed";
    fs::create_directories(out_);
    QelPrinterSetOutputDir(out_.c_str());
  }
  void TearDown() override {
    QelPrinterSetOutputDir(nullptr);
    QelOperatorReset();
  }
  // The print dialog answered with OK, as the member would.
  void PrintDialogOk() {
    QelCommonDialogAnswer ok = {};
    QelCommonDialogQueue(&ok);
  }
  std::string Page(int n, const char* ext) const {
    return out_ + "/" + kDocument + "-" + std::to_string(n) + ext;
  }
  DriveTree tree_;
  std::string out_;
};

TEST_F(PrintFile, PagesHoldEveryWordOnceWithNameAndNumber) {
  std::string text;
  for (int i = 1; i <= 60; ++i) {
    text += "Keyword\t" + std::to_string(i) + "\tgoes to the place of that number, where the service shows it.\r\n";
    if (i == 30) text += std::string(200, 'W') + " is a word longer than a line.\r\n";
  }
  std::string file = tree_.File("guide.txt", text);
  PrintDialogOk();
  InstallerBlock block;
  ASSERT_EQ(CallExport("PrintFile", block, file), 0);  // printed to the end

  std::vector<std::string> printed;
  int pages = 0;
  for (int n = 1; fs::exists(Page(n, ".png")); ++n) {
    pages = n;
    std::vector<DrawnLine> lines = PageText(Page(n, ".txt"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front().text, kDocument);
    EXPECT_EQ(lines.back().text, "Page " + std::to_string(n));
    EXPECT_GT(lines.back().y, lines[lines.size() - 2].y);
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text.find("\\t"), std::string::npos);  // tabs were expanded
      for (const std::string& w : Words(lines[i].text)) printed.push_back(w);
    }
  }
  EXPECT_GE(pages, 2);
  EXPECT_EQ(printed, Words(text));
}

// Presses Cancel in the printing dialog as soon as it is shown.
void CALLBACK PressCancel(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindWindow(nullptr, kDocument);
  if (dialog == nullptr) return;
  KillTimer(nullptr, timer);
  SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
}

TEST_F(PrintFile, CancelStopsTheJobAndDropsItsPages) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\r\n";
  std::string file = tree_.File("long.txt", text);
  PrintDialogOk();
  SetTimer(nullptr, 0, 1, PressCancel);
  InstallerBlock block;
  EXPECT_EQ(CallExport("PrintFile", block, file), 1);  // stopped before the end
  EXPECT_FALSE(fs::exists(Page(1, ".png")));
  EXPECT_EQ(FindWindow(nullptr, kDocument), nullptr);
}

TEST_F(PrintFile, NothingToPrint) {
  InstallerBlock block;
  // An empty file: a document without pages.
  PrintDialogOk();
  EXPECT_EQ(CallExport("PrintFile", block, tree_.File("empty.txt")), 0);
  EXPECT_FALSE(fs::exists(Page(1, ".png")));
  // The print dialog cancelled, a file that does not open.
  EXPECT_EQ(CallExport("PrintFile", block, tree_.File("short.txt", "text")), 0);
  EXPECT_EQ(CallExport("PrintFile", block, "D:\\missing.txt"), 0);
  EXPECT_TRUE(fs::is_empty(out_));
  EXPECT_EQ(QelOperatorQueuedCount(), 0);
}

}  // namespace
