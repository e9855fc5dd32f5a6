// Printing views on the platform's printer, whose pages are PNG files with
// a record of the text drawn on each beside them.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "plat/commdlg.h"
#include "print_view.h"
#include "writer_fixture.h"

namespace {

std::vector<int32_t> g_footers;  // page numbers the engine asked footers for
RichView* g_view = nullptr;
WNDPROC g_engineProc = nullptr;
int32_t g_cancelAt = 0;

// This process's "Printing..." dialog (other test processes show theirs).
HWND PrintingDialog() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        char title[32] = "";
        GetWindowText(w, title, sizeof title);
        if (std::string(title) != "Printing...") return TRUE;
        *reinterpret_cast<HWND*>(lp) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The view window as the tool's window procedure has it: the engine's page
// callback draws the footer. A page chosen by the test presses Cancel.
LRESULT CALLBACK ViewProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == PG_CB_PAGE_FOOTER) {
    const auto* page = reinterpret_cast<const PgPageRequest*>(lp);
    g_footers.push_back(page->pageNumber);
    DrawPageFooter(g_view, page);
    if (page->pageNumber == g_cancelAt)
      if (HWND dialog = PrintingDialog()) PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  return CallWindowProc(g_engineProc, w, m, wp, lp);
}

class Printing : public WriterTest {
 public:
  void SetUp() override {
    WriterTest::SetUp();
    static int serial = 0;
    dir_ = ::testing::TempDir() + "/printed" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    std::filesystem::create_directories(dir_);
    QelPrinterSetOutputDir(dir_.c_str());
    g_footers.clear();
    g_cancelAt = 0;
    title_ = CreateWindow("STATIC", "Letter", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(title_);
    QelPrinterSetOutputDir(nullptr);
    WriterTest::TearDown();
  }
  RichView* LongView(int lines) {
    RichView* v = MakeView(ES_MULTILINE);
    std::string text;
    for (int i = 1; i <= lines; i++) text += "line " + std::to_string(i) + "\r";
    SetText(v, text);
    g_view = v;
    g_engineProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(v->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ViewProc)));
    return v;
  }
  int Pages() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) n += e.path().extension() == ".png";
    return n;
  }
  std::string PageText(int page) const {
    std::ifstream in(dir_ + "/Qelora Print - Letter-" + std::to_string(page) + ".txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
  HWND title_ = nullptr;
};

TEST_F(Printing, CopiesPrintThePageRunEachFromTheFirstPage) {
  RichView* v = LongView(700);
  HDC dc = CreateDC("WINSPOOL", nullptr, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  PrintView(dc, 3, nullptr, title_, v, v->window, nullptr);
  ASSERT_GE(g_footers.size(), 21u);
  const size_t perCopy = g_footers.size() / 3;
  ASSERT_EQ(g_footers.size(), 3 * perCopy);
  for (size_t copy = 0; copy < 3; copy++)
    for (size_t p = 0; p < perCopy; p++) EXPECT_EQ(g_footers[copy * perCopy + p], static_cast<int32_t>(p + 1));
  EXPECT_EQ(Pages(), static_cast<int>(g_footers.size()));
  // The footer of page 7: the service, the screen name and the page with
  // two spaces between the colon and the number.
  const std::string page7 = PageText(7);
  EXPECT_NE(page7.find("     Qelora: "), std::string::npos) << page7;
  EXPECT_NE(page7.find("      Page:  7\n"), std::string::npos) << page7;
  EXPECT_NE(page7.find("line "), std::string::npos);
}

TEST_F(Printing, CancelDuringPageTwoEndsTheJob) {
  RichView* v = LongView(700);
  g_cancelAt = 2;
  HDC dc = CreateDC("WINSPOOL", nullptr, nullptr, nullptr);
  PrintView(dc, 3, nullptr, title_, v, v->window, nullptr);
  EXPECT_EQ(g_footers, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Pages(), 0);  // the spooler drops a cancelled job
  EXPECT_EQ(PrintingDialog(), nullptr);
}

TEST_F(Printing, AShortTextStopsWhenTheEngineHasNoMore) {
  RichView* v = LongView(3);
  HDC dc = CreateDC("WINSPOOL", nullptr, nullptr, nullptr);
  PrintView(dc, 1, nullptr, title_, v, v->window, nullptr);
  EXPECT_EQ(g_footers, (std::vector<int32_t>{1}));
  EXPECT_EQ(Pages(), 1);
}

}  // namespace
