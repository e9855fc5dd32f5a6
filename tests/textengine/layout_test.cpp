// Layout and drawing: positions at the corners of the text's box, pages at
// the printer's 300 dpi, a styled document drawn into a memory DC, the draw
// modes, and lines kept through edits against a layout made afresh.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "plat/snapshot.h"

namespace {

using LayoutTest = EngineTest;

// The document drawn at once into a white 400 x 300 memory bitmap, read
// back as an image.
bool DrawnIntoWhiteBitmap(PgRef ref, plat::SnapshotImage* img) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 400, 300);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, 400, 300};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  PgDoc* doc = UseMemory(ref);
  PgPort port{mem, 0, 1};
  pgDocSetPort(doc, &port);
  pgDisplay(ref, PG_DRAW_NOW);
  pgDocSetPort(doc, nullptr);
  UnuseMemory(ref);
  SelectObject(mem, old);
  DeleteDC(mem);
  const bool ok = plat::SnapshotBitmap(bmp, img);
  DeleteObject(bmp);
  return ok;
}

TEST_F(LayoutTest, PointToCharAtTheTextRectCorners) {
  Insert("first line\rsecond, longer line\rend");
  const int32_t n = pgTextSize(ref_);
  PgSelect all{0, n};
  PgRect r{};
  pgTextRect(ref_, &all, &r);
  ASSERT_LT(r.top, r.bottom);
  ASSERT_LT(r.left, r.right);
  const struct {
    int32_t v, h, want;
  } kCases[] = {
      {r.top, r.left, 0},                    // top-left: the first character
      {r.top, r.right - 1, 10},              // right of the first line's text: its break
      {r.bottom - 1, r.left, 31},            // the last line begins at "end"
      {r.bottom - 1, r.right - 1, n - 1},    // beyond the last line's text: its last character
      {r.top - 1, r.left, -1},               // above the text
      {r.bottom, r.left, -1},                // below it
      {r.top, -1, -1},                       // left of the page
  };
  for (const auto& k : kCases) {
    PgPoint p{k.v, k.h};
    EXPECT_EQ(pgPtToChar(ref_, &p), k.want) << k.v << "," << k.h;
  }
  // Scrolled by one line, the same window point shows the next line.
  PgSelect first{0, 1};
  PgRect line{};
  pgTextRect(ref_, &first, &line);
  MoveWindow(hwnd_, 0, 0, 400, line.bottom - line.top, FALSE);
  pgSetScrollValues(ref_, 0, line.bottom - line.top, 0, PG_DRAW_NONE);
  PgPoint p{r.top, r.left};
  EXPECT_EQ(pgPtToChar(ref_, &p), 11);
}

TEST_F(LayoutTest, PagesAt300DpiEndWhereTheTextEnds) {
  PRINTDLG pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  ASSERT_TRUE(PrintDlg(&pd));
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  HDC printer = pd.hDC;
  ASSERT_NE(printer, nullptr);

  std::string text;
  for (int i = 0; i < 120; i++) text += "Line " + std::to_string(i) + " of the mail.\r";
  Insert(text);
  PgPrintJob job{};
  job.dc = printer;
  ASSERT_EQ(SendMessage(hwnd_, PGM_PREPARE_PRINT_JOB, 0, reinterpret_cast<LPARAM>(&job)), 1);
  EXPECT_EQ(job.resolution, (300u << 16) | 300u);
  EXPECT_EQ(job.page.right, 2550);
  RECT margins = job.page;
  margins.left += 10;
  margins.top += 70;
  margins.right -= 10;
  margins.bottom -= 20;
  PgRect page{};
  RectToRectangle(&margins, &page);
  PgPort port{printer, job.resolution, 1};
  PgDoc* doc = UseMemory(ref_);
  pgDocSetPrinting(doc, &port);
  UnuseMemory(ref_);

  // 10 points at 300 dpi is 42 pixels of em, about 48 of line: some 66
  // lines on the page, so 120 lines take two pages.
  EXPECT_EQ(pgFindPage(ref_, 1, &page), 0);
  const int32_t second = pgFindPage(ref_, 2, &page);
  ASSERT_GT(second, 0);
  ASSERT_LT(second, pgTextSize(ref_));
  EXPECT_EQ(text[static_cast<size_t>(second) - 1], '\r');  // pages begin at a line
  EXPECT_EQ(pgFindPage(ref_, 3, &page), pgTextSize(ref_));
  EXPECT_EQ(pgPrintToPage(ref_, &port, 0, &page, 1), 1);
  EXPECT_EQ(pgPrintToPage(ref_, &port, second, &page, 1), 0);
  // The lines went into the printer's page: something dark in the first line.
  int dark = 0;
  for (int y = page.top; y < page.top + 48; y++)
    for (int x = page.left; x < page.left + 300; x++)
      if ((GetPixel(printer, x, y) & 0xFF) < 128) dark++;
  EXPECT_GT(dark, 50);

  doc = UseMemory(ref_);
  pgDocSetPrinting(doc, nullptr);
  UnuseMemory(ref_);
  DeleteDC(printer);
}

TEST_F(LayoutTest, StyledTextDrawnIntoAMemoryDc) {
  Insert("plain red back\rCentred bold");
  PgStyle s{}, m{};
  COLORREF red = RGB(255, 0, 0), yellow = RGB(255, 255, 0);
  pgOSToPgColor(&red, &s.fgColor);
  m.fgColor = PgColor{0xFFFF, 0xFFFF, 0xFFFF, 0};
  PgSelect redRange{6, 9};
  pgSetStyleInfo(ref_, &redRange, &s, &m, PG_DRAW_NONE);
  PgStyle b{}, bm{};
  pgOSToPgColor(&yellow, &b.bgColor);
  bm.bgColor = PgColor{0xFFFF, 0xFFFF, 0xFFFF, 0};
  PgSelect backRange{10, 14};
  pgSetStyleInfo(ref_, &backRange, &b, &bm, PG_DRAW_NONE);
  PgPar centre{}, cm{};
  centre.justification = PG_JUSTIFY_CENTER;
  cm.justification = -1;
  PgSelect second{15, 27};
  pgSetParInfo(ref_, &second, &centre, &cm, PG_DRAW_NONE);
  SetBold(15, 27, true);

  plat::SnapshotImage img;
  ASSERT_TRUE(DrawnIntoWhiteBitmap(ref_, &img));
  const std::string png = ::testing::TempDir() + "/styled.png";
  EXPECT_TRUE(plat::SnapshotSavePng(img, png));
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  auto count = [&](const PgSelect& range, auto pred) {
    PgRect r{};
    pgTextRect(ref_, &range, &r);
    int n = 0;
    for (int y = r.top; y < r.bottom; y++)
      for (int x = r.left; x < r.right; x++)
        if (pred(img.At(x, y))) n++;
    return n;
  };
  auto isRed = [](uint32_t p) { return (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60; };
  auto isYellow = [](uint32_t p) { return p == 0xFFFF00; };
  auto isDark = [](uint32_t p) { return (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60; };
  EXPECT_GT(count(redRange, isRed), 10);
  EXPECT_EQ(count(PgSelect{0, 5}, isRed), 0);
  EXPECT_GT(count(backRange, isYellow), 100);
  EXPECT_EQ(count(PgSelect{0, 5}, isYellow), 0);
  EXPECT_GT(count(PgSelect{0, 5}, isDark), 10);
  // The centred line starts right of the left edge, as far from it as its
  // end is from the right.
  PgRect c{};
  pgTextRect(ref_, &second, &c);
  RECT client{};
  GetClientRect(hwnd_, &client);
  EXPECT_NEAR(c.left, client.right - c.right, 2);
  EXPECT_GT(count(second, isDark), 20);
}

TEST_F(LayoutTest, SuspendedDrawingLeavesTheWindowAlone) {
  UpdateWindow(hwnd_);
  RECT r{};
  Insert("x");
  EXPECT_FALSE(GetUpdateRect(hwnd_, &r, FALSE));
  pgInsert(ref_, "y", 1, -1, PG_DATA_TEXT, PG_DRAW_LATER);
  EXPECT_TRUE(GetUpdateRect(hwnd_, &r, FALSE));
  UpdateWindow(hwnd_);
  pgUpdateText(ref_, 0, 2, PG_DRAW_NONE);
  EXPECT_FALSE(GetUpdateRect(hwnd_, &r, FALSE));
  pgUpdateText(ref_, 0, 2, PG_DRAW_NOW);  // repainted at once
  EXPECT_FALSE(GetUpdateRect(hwnd_, &r, FALSE));
}

TEST_F(LayoutTest, ScrollingKeepsWithinTheText) {
  std::string text;
  for (int i = 0; i < 100; i++) text += "line\r";
  Insert(text);
  int32_t h, v, maxH, maxV;
  pgGetScrollValues(ref_, &h, &v, &maxH, &maxV);
  EXPECT_EQ(v, 0);
  ASSERT_GT(maxV, 0);
  pgScroll(ref_, 0, -3, PG_DRAW_NONE);  // to the end
  pgGetScrollValues(ref_, &h, &v, nullptr, nullptr);
  EXPECT_EQ(v, maxV);
  pgScroll(ref_, 0, -1, PG_DRAW_NONE);  // no further
  pgGetScrollValues(ref_, &h, &v, nullptr, nullptr);
  EXPECT_EQ(v, maxV);
  EXPECT_EQ(pgScrollToView(ref_, 0, 0, 0, 0, PG_DRAW_NONE), 1);
  pgGetScrollValues(ref_, &h, &v, nullptr, nullptr);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(pgScrollToView(ref_, 0, 0, 0, 0, PG_DRAW_NONE), 0);
  // A wide page set by the caller stays when the window is resized: no wrap.
  PgRect page{0, 0, 300, 40 * 32000}, vis{0, 0, 300, 400};
  pgSetAreaBounds(ref_, &page, &vis);
  MoveWindow(hwnd_, 0, 0, 200, 300, FALSE);
  PgRect got{};
  pgAreaBounds(ref_, &got, nullptr);
  EXPECT_EQ(got.right, 40 * 32000);
}

// Where every caret position of the text is shown (left, top, bottom), the
// line count and the scroll range: what the layout gives the view.
std::vector<int32_t> LayoutOf(HWND hwnd, PgRef ref) {
  std::vector<int32_t> out;
  const int32_t n = pgTextSize(ref);
  for (int32_t p = 0; p <= n; p++) {
    PgSelect at{p, p};
    PgRect r{};
    pgTextRect(ref, &at, &r);
    out.insert(out.end(), {r.left, r.top, r.bottom});
  }
  int32_t h, v, maxH, maxV;
  pgGetScrollValues(ref, &h, &v, &maxH, &maxV);
  out.insert(out.end(), {static_cast<int32_t>(SendMessage(hwnd, EM_GETLINECOUNT, 0, 0)), maxH, maxV});
  return out;
}

TEST_F(LayoutTest, LinesKeptThroughEditsMatchAFreshLayout) {
  // A narrow page: long paragraphs of many lines, long words broken where
  // they do not fit, tabs, justified and indented paragraphs, bold and
  // larger runs; random edits, laid out after some of them and not others.
  PgRect page{0, 0, 300, 180}, wider{0, 0, 300, 181};
  pgSetAreaBounds(ref_, &page, nullptr);
  std::mt19937 rng(3);
  auto pick = [&](int n) { return static_cast<int32_t>(rng() % static_cast<unsigned>(n)); };
  static const char* const kWords[] = {"a", "mail", "about", "the", "meeting,", "\t", "x", "notes",
                                       "Tuesday", "averyveryveryverylongwordthatneverfits", "  ", "\r"};
  auto words = [&](int count) {
    std::string s;
    for (int i = 0; i < count; i++) {
      const int w = pick(static_cast<int>(sizeof kWords / sizeof *kWords));
      s += kWords[w];
      if (w < 10 && pick(5) != 0) s += ' ';
    }
    return s;
  };
  for (int i = 0; i < 4; i++) Insert(words(60) + "\r", pgTextSize(ref_));
  for (int step = 0; step < 300; step++) {
    const int32_t n = pgTextSize(ref_);
    const int32_t at = n > 0 ? pick(n + 1) : 0;
    switch (pick(10)) {
      case 0: case 1: case 2: case 3: {
        const std::string s = words(1 + pick(6));
        pgInsert(ref_, s.data(), static_cast<int32_t>(s.size()), at, PG_DATA_TEXT, PG_DRAW_NONE);
        break;
      }
      case 4: {  // at the end, as a stream adds
        const std::string s = words(1 + pick(3));
        pgInsert(ref_, s.data(), static_cast<int32_t>(s.size()), n, PG_DATA_TEXT, PG_DRAW_NONE);
        break;
      }
      case 5: case 6: {
        PgSelect r{at, std::min(n, at + 1 + pick(25))};
        pgDelete(ref_, &r, PG_DRAW_NONE);
        break;
      }
      case 7: case 8: {
        PgStyle st{}, m{};
        const bool bold = pick(2) == 0;
        if (bold) {
          st.styles[PG_STYLE_BOLD] = static_cast<int16_t>(pick(2));
          m.styles[PG_STYLE_BOLD] = -1;
        } else {
          st.point = (8 + 4 * pick(3)) << 16;
          m.point = -1;
        }
        PgSelect r{at, std::min(n, at + 1 + pick(30))};
        pgSetStyleInfo(ref_, &r, &st, &m, PG_DRAW_NONE);
        break;
      }
      default: {
        PgPar par{}, m{};
        par.justification = static_cast<int16_t>(pick(4));
        par.indentLeft = pick(3) * 10;
        par.indentFirst = (pick(3) - 1) * 15;
        m.justification = -1;
        m.indentLeft = m.indentFirst = -1;
        PgSelect r{at, at};
        pgSetParInfo(ref_, &r, &par, &m, PG_DRAW_NONE);
        break;
      }
    }
    if (pick(2) == 0) SendMessage(hwnd_, EM_GETLINECOUNT, 0, 0);  // laid out now
    if (step % 10 != 9) continue;
    const std::vector<int32_t> kept = LayoutOf(hwnd_, ref_);
    pgSetAreaBounds(ref_, &wider, nullptr);  // a new width lays out everything
    pgSetAreaBounds(ref_, &page, nullptr);
    const std::vector<int32_t> fresh = LayoutOf(hwnd_, ref_);
    if (kept != fresh) {
      size_t d = 0;
      while (d < kept.size() && d < fresh.size() && kept[d] == fresh[d]) d++;
      FAIL() << "step " << step << ": position " << d / 3 << " of " << pgTextSize(ref_) << " differs, "
             << (d < kept.size() ? kept[d] : -1) << " kept against " << (d < fresh.size() ? fresh[d] : -1);
    }
  }
}

TEST_F(LayoutTest, AnEmptyParagraphIsAsHighAsTheBreakBeforeIt) {
  Insert("abc\r");
  PgSelect end{4, 4};
  PgRect before{}, after{};
  pgTextRect(ref_, &end, &before);
  PgStyle st{}, m{};
  st.point = 30 << 16;
  m.point = -1;
  PgSelect all{0, 4};
  pgSetStyleInfo(ref_, &all, &st, &m, PG_DRAW_NONE);
  pgTextRect(ref_, &end, &after);
  EXPECT_GT(after.bottom - after.top, 2 * (before.bottom - before.top));
}

TEST_F(LayoutTest, TextAddedToALongParagraphLaysOutItsLastLines) {
  MoveWindow(hwnd_, 0, 0, 180, 300, FALSE);
  Insert("Dear friend,\r");
  PgLayoutStats before{};
  pgGetLayoutStats(ref_, &before);
  constexpr int kPieces = 3000;
  for (int i = 0; i < kPieces; i++) {
    Insert(i % 2 ? "word " : "w", pgTextSize(ref_));
    SendMessage(hwnd_, PGM_UPDATE_SCROLLBARS, 0, 0);
  }
  PgLayoutStats after{};
  pgGetLayoutStats(ref_, &after);
  ASSERT_GT(after.lines, 300u);
  // Each piece makes the line it lands in again, and the one before when
  // a word moves back: not the hundreds of lines above.
  EXPECT_LE(after.linesLaidOut - before.linesLaidOut, 2u * kPieces);
}

}  // namespace

// Line breaks and tabs are laid out, never drawn: a CR LF pair is one break,
// a lone LF ends a line inside its paragraph, a tab moves to the next stop.
// Each line's text is drawn where the layout puts it, and a line that holds
// only a break or tabs shows no ink.
TEST_F(LayoutTest, LineBreaksAndTabsAreLaidOutNotDrawn) {
  const struct {
    const char* text;
    std::vector<std::string> lines;  // each line's characters, its break left out
  } kCases[] = {
      {"one\r\ntwo", {"one", "two"}},
      {"one\ntwo\nthree", {"one", "two", "three"}},
      {"one\r\n\r\nthree", {"one", "", "three"}},
      {"one\n\ntwo", {"one", "", "two"}},
      {"\t\t\r\nafter tabs", {"\t\t", "after tabs"}},
      {"a\tb", {"a\tb"}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(k.text)));
    PgSelect all{0, pgTextSize(ref_)};
    pgDelete(ref_, &all, PG_DRAW_NONE);
    Insert(k.text);
    std::vector<std::string> lines;
    std::vector<PgLineInfo> infos;
    PgLineInfo info{};
    for (int32_t i = 0; pgGetLineInfo(ref_, i, &info); i++) {
      std::string text = Text().substr(static_cast<size_t>(info.start), static_cast<size_t>(info.length));
      // The LF of a CR LF pair starts the next paragraph and takes no room.
      if (!text.empty() && text[0] == '\n' && info.start > 0 && Text()[static_cast<size_t>(info.start) - 1] == '\r')
        text.erase(0, 1);
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
      lines.push_back(text);
      infos.push_back(info);
    }
    EXPECT_EQ(lines, k.lines);
    // Drawn into a white bitmap: ink only on lines with visible text.
    plat::SnapshotImage img;
    ASSERT_TRUE(DrawnIntoWhiteBitmap(ref_, &img));
    for (size_t i = 0; i < infos.size(); i++) {
      int ink = 0;
      for (int y = infos[i].top; y < infos[i].top + infos[i].height; y++)
        for (int x = 0; x < 400; x++) ink += img.At(x, y) != 0xFFFFFFu ? 1 : 0;
      const bool visible = lines[i].find_first_not_of(" \t") != std::string::npos;
      EXPECT_EQ(ink > 0, visible) << "line " << i << " " << testing::PrintToString(lines[i]) << ": " << ink;
    }
  }
}
