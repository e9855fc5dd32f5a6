// The engine's document: style masks over ranges, the insertion style, the
// style walk, embedded items, random edits against a model, and layout that
// touches only the paragraphs a change touched.
#include <random>
#include <vector>

#include "engine_fixture.h"

namespace {

using DocumentTest = EngineTest;

TEST_F(DocumentTest, MasksMarkOnlyWhatTheWholeRangeAgreesOn) {
  Insert("aaBBBcc\rdd");
  SetBold(2, 5, true);
  PgStyle red{}, redMask{};
  const COLORREF c = RGB(255, 0, 0);
  pgOSToPgColor(&c, &red.fgColor);
  redMask.fgColor = PgColor{0xFFFF, 0xFFFF, 0xFFFF, 0};
  PgSelect r{5, 7};
  pgSetStyleInfo(ref_, &r, &red, &redMask, PG_DRAW_NONE);

  const struct {
    int32_t from, to;
    bool boldUniform;
    int16_t bold;
    bool colourUniform;
  } kCases[] = {
      {0, 2, true, 0, true},  {2, 5, true, 1, true},   {1, 3, false, 0, true},
      {4, 6, false, 0, false}, {5, 7, true, 0, true},  {0, 10, false, 0, false},
      {8, 10, true, 0, true},  {3, 3, true, 1, true},  // an empty range reads the character there
  };
  for (const auto& k : kCases) {
    PgStyle s{}, m{};
    PgSelect range{k.from, k.to};
    ASSERT_EQ(pgGetStyleInfo(ref_, &range, &s, &m), 1);
    EXPECT_EQ(m.styles[PG_STYLE_BOLD] != 0, k.boldUniform) << k.from << ".." << k.to;
    if (k.boldUniform) {
      EXPECT_EQ(s.styles[PG_STYLE_BOLD] != 0, k.bold != 0) << k.from;
    }
    EXPECT_EQ(m.fgColor.red != 0, k.colourUniform) << k.from << ".." << k.to;
    // Nothing else differs anywhere: point size and face stay uniform.
    EXPECT_NE(m.point, 0);
    EXPECT_NE(m.face[0], 0);
  }
}

TEST_F(DocumentTest, NoRangeMeansTheInsertionStyle) {
  Insert("plain");
  PgStyle s{}, m{};
  s.styles[PG_STYLE_ITALIC] = 1;
  m.styles[PG_STYLE_ITALIC] = -1;
  s.styles[30] = 7;  // a caller's word
  m.styles[30] = -1;
  pgSetStyleInfo(ref_, nullptr, &s, &m, PG_DRAW_NONE);
  // Existing text keeps its style; what is inserted next takes the new one,
  // at the selection or at an explicit end position.
  PgStyle got{}, mask{};
  PgSelect old{0, 5};
  pgGetStyleInfo(ref_, &old, &got, &mask);
  EXPECT_EQ(got.styles[PG_STYLE_ITALIC], 0);
  Insert("XY");
  Insert("Z", 7);
  PgSelect added{5, 8};
  pgGetStyleInfo(ref_, &added, &got, &mask);
  EXPECT_NE(mask.styles[PG_STYLE_ITALIC], 0);
  EXPECT_EQ(got.styles[PG_STYLE_ITALIC], 1);
  EXPECT_EQ(got.styles[30], 7);
  // The caret followed the appended text.
  EXPECT_EQ(Selection().begin, 8);
  // No range over an empty selection reads the insertion style itself.
  pgGetStyleInfo(ref_, nullptr, &got, &mask);
  EXPECT_EQ(got.styles[PG_STYLE_ITALIC], 1);
  // Moving the caret takes the style of the character before it.
  SendMessage(hwnd_, PGM_SET_CARET, PG_CARET_TO, 3);
  pgGetStyleInfo(ref_, nullptr, &got, &mask);
  EXPECT_EQ(got.styles[PG_STYLE_ITALIC], 0);
  EXPECT_EQ(got.styles[30], 0);
  // With a selection, no range means the selection.
  Select(4, 7);
  pgGetStyleInfo(ref_, nullptr, &got, &mask);
  EXPECT_EQ(mask.styles[PG_STYLE_ITALIC], 0);
}

TEST_F(DocumentTest, WalkReportsEachRunAndParagraphChangeOnce) {
  Insert("abcdef\rgh\rij");
  SetBold(2, 4, true);
  PgPar centre{}, mask{};
  centre.justification = PG_JUSTIFY_CENTER;
  mask.justification = -1;
  PgSelect second{7, 9};
  pgSetParInfo(ref_, &second, &centre, &mask, PG_DRAW_NONE);

  PgWalk walk;
  pgPrepareStyleWalk(ref_, 0, &walk, 1);
  std::vector<int32_t> changes;
  for (int32_t p = 1; p < pgTextSize(ref_); p++)
    if (pgSetWalkStyle(&walk, p)) changes.push_back(p);
  pgPrepareStyleWalk(ref_, 0, nullptr, 1);
  // Bold begins at 2 and ends at 4; the centred paragraph begins at 7 and
  // ends at 10. The paragraph break at 6 changes nothing by itself.
  EXPECT_EQ(changes, (std::vector<int32_t>{2, 4, 7, 10}));
  // A walk that jumps compares with the character before the position.
  pgPrepareStyleWalk(ref_, 0, &walk, 1);
  EXPECT_EQ(pgSetWalkStyle(&walk, 4), 1);
  EXPECT_EQ(pgSetWalkStyle(&walk, 9), 0);
  EXPECT_EQ(walk.par.justification, PG_JUSTIFY_CENTER);
  EXPECT_EQ(pgSetWalkStyle(&walk, 3), 0);
  EXPECT_EQ(walk.style.styles[PG_STYLE_BOLD], 1);
}

// Captures the draw requests the engine sends for embedded items.
std::vector<PgEmbedDrawRequest> g_requests;
WNDPROC g_engineProc = nullptr;
LRESULT CALLBACK Recorder(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == PG_CB_DRAW_EMBED) {
    g_requests.push_back(*reinterpret_cast<const PgEmbedDrawRequest*>(lp));
    return 0;
  }
  return CallWindowProc(g_engineProc, hwnd, msg, wp, lp);
}

TEST_F(DocumentTest, EmbedsAreCountedFoundDrawnAndHit) {
  Insert("ab");
  PgEmbedDesc e1{9, 41, 30, 20, 0x50, -1};
  PgEmbedDesc e2{9, 42, 30, 20, 0x50, -1};
  const int32_t r1 = static_cast<int32_t>(SendMessage(hwnd_, PGM_INSERT_EMBED, 0, reinterpret_cast<LPARAM>(&e1)));
  Insert("cd");
  const int32_t r2 = static_cast<int32_t>(SendMessage(hwnd_, PGM_INSERT_EMBED, 0, reinterpret_cast<LPARAM>(&e2)));
  Insert("e");
  ASSERT_NE(r1, 0);
  ASSERT_NE(r2, r1);
  EXPECT_EQ(Text(), std::string("ab\x1A" "cd\x1A" "e"));
  EXPECT_EQ(pgNumEmbeds(ref_, nullptr), 2);
  PgSelect middle{3, 6};
  EXPECT_EQ(pgNumEmbeds(ref_, &middle), 1);
  PgEmbedInfo info{};
  EXPECT_EQ(pgGetIndEmbed(ref_, nullptr, 1, &info), r1);
  EXPECT_EQ(info.itemRef, 41u);
  EXPECT_EQ(info.offset, 2);
  EXPECT_EQ(pgGetIndEmbed(ref_, nullptr, 2, &info), r2);
  EXPECT_EQ(info.offset, 5);
  EXPECT_EQ(pgGetIndEmbed(ref_, nullptr, 3, &info), 0);

  // Text typed right after an item is text.
  PgStyle s{}, m{};
  PgSelect last{6, 7};
  pgGetStyleInfo(ref_, &last, &s, &m);
  EXPECT_EQ(s.embed, 0);

  // The item's box answers the hit test; a letter does not.
  PgSelect one{2, 3};
  PgRect box{};
  pgTextRect(ref_, &one, &box);
  EXPECT_EQ(box.right - box.left, 30);
  PgPoint inside{(box.top + box.bottom) / 2, box.left + 15};
  EXPECT_EQ(pgPtInEmbed(ref_, &inside, &info), r1);
  PgPoint letter{inside.v, box.left - 3};
  EXPECT_EQ(pgPtInEmbed(ref_, &letter, nullptr), 0);

  // Painting asks the window to draw each item with its number and a DC.
  g_requests.clear();
  g_engineProc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Recorder)));
  InvalidateRect(hwnd_, nullptr, FALSE);
  UpdateWindow(hwnd_);
  SetWindowLongPtr(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_engineProc));
  ASSERT_EQ(g_requests.size(), 2u);
  EXPECT_EQ(g_requests[0].verb, 1);
  EXPECT_EQ(g_requests[0].itemRef, 41u);
  EXPECT_EQ(g_requests[1].itemRef, 42u);
  EXPECT_EQ(g_requests[0].width, 30);
  EXPECT_EQ(g_requests[0].height, 20);
  EXPECT_EQ(g_requests[0].where.h, box.left);
  EXPECT_NE(g_requests[0].dc, nullptr);
}

TEST_F(DocumentTest, RandomEditsMatchAModel) {
  std::mt19937 rng(1234);
  std::string text;
  std::vector<bool> bold;
  auto pick = [&](int n) { return static_cast<int32_t>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 400; step++) {
    const int32_t n = static_cast<int32_t>(text.size());
    switch (pick(4)) {
      case 0:
      case 1: {
        std::string s;
        for (int k = pick(12) + 1; k > 0; k--) s += "ab \r"[pick(4)];
        const int32_t at = pick(n + 1);
        const bool b = pick(2);
        PgStyle st{}, m{};
        st.styles[PG_STYLE_BOLD] = b;
        m.styles[PG_STYLE_BOLD] = -1;
        Select(at, at);
        pgSetStyleInfo(ref_, nullptr, &st, &m, PG_DRAW_NONE);
        Insert(s);
        text.insert(static_cast<size_t>(at), s);
        bold.insert(bold.begin() + at, s.size(), b);
        break;
      }
      case 2: {
        const int32_t a = pick(n + 1), b = pick(n + 1);
        PgSelect r{std::min(a, b), std::max(a, b)};
        pgDelete(ref_, &r, PG_DRAW_NONE);
        text.erase(static_cast<size_t>(r.begin), static_cast<size_t>(r.end - r.begin));
        bold.erase(bold.begin() + r.begin, bold.begin() + r.end);
        break;
      }
      default: {
        const int32_t a = pick(n + 1), b = pick(n + 1);
        const bool on = pick(2);
        SetBold(std::min(a, b), std::max(a, b), on);
        for (int32_t i = std::min(a, b); i < std::max(a, b); i++) bold[static_cast<size_t>(i)] = on;
        break;
      }
    }
    ASSERT_EQ(Text(), text) << "step " << step;
    // The walk reports a new run exactly where boldness changes.
    PgWalk walk;
    pgPrepareStyleWalk(ref_, 0, &walk, 1);
    for (int32_t p = 1; p < static_cast<int32_t>(text.size()); p++)
      ASSERT_EQ(pgSetWalkStyle(&walk, p) != 0, bold[static_cast<size_t>(p)] != bold[static_cast<size_t>(p) - 1])
          << "step " << step << " at " << p;
    if (!text.empty()) {
      ASSERT_EQ(walk.style.styles[PG_STYLE_BOLD] != 0, bold.back());
    }
  }
  // The layout kept up step by step equals one made afresh.
  PgLayoutStats kept{};
  pgGetLayoutStats(ref_, &kept);
  PgRect keptRect{};
  PgSelect all{0, pgTextSize(ref_)};
  pgTextRect(ref_, &all, &keptRect);
  HWND fresh = MakeWindow(ES_MULTILINE | WS_VSCROLL, 400, 300);
  const PgRef f = static_cast<PgRef>(SendMessage(fresh, PGM_GET_REF, 0, 0));
  pgInsert(f, text.data(), static_cast<int32_t>(text.size()), 0, PG_DATA_TEXT, PG_DRAW_NONE);
  for (size_t i = 0; i < text.size(); i++) {
    if (!bold[i]) continue;
    PgStyle st{}, m{};
    st.styles[PG_STYLE_BOLD] = 1;
    m.styles[PG_STYLE_BOLD] = -1;
    PgSelect r{static_cast<int32_t>(i), static_cast<int32_t>(i) + 1};
    pgSetStyleInfo(f, &r, &st, &m, PG_DRAW_NONE);
  }
  PgLayoutStats made{};
  pgGetLayoutStats(f, &made);
  PgRect madeRect{};
  pgTextRect(f, &all, &madeRect);
  EXPECT_EQ(kept.lines, made.lines);
  EXPECT_EQ(kept.paragraphs, made.paragraphs);
  EXPECT_EQ(keptRect.bottom, madeRect.bottom);
  DestroyWindow(fresh);
}

TEST_F(DocumentTest, AKeystrokeLaysOutOnlyItsParagraph) {
  std::string text;
  for (int i = 0; i < 2000; i++) text += "A line of a long mail that wraps or not.\r";
  Insert(text);
  SetFocus(hwnd_);
  SendMessage(hwnd_, PGM_SET_CARET, PG_CARET_TO, 1000 * 41 + 5);  // the scroll bar comes
  PgLayoutStats before{};
  pgGetLayoutStats(ref_, &before);
  EXPECT_EQ(before.paragraphs, 2001u);
  SendMessage(hwnd_, WM_CHAR, 'x', 0);
  PgLayoutStats after{};
  pgGetLayoutStats(ref_, &after);
  EXPECT_EQ(after.paragraphsLaidOut - before.paragraphsLaidOut, 1u);
  // A paragraph break typed there lays out the two halves.
  SendMessage(hwnd_, WM_CHAR, '\r', 0);
  pgGetLayoutStats(ref_, &before);
  EXPECT_EQ(before.paragraphsLaidOut - after.paragraphsLaidOut, 2u);
  EXPECT_EQ(before.paragraphs, 2002u);
}

}  // namespace
