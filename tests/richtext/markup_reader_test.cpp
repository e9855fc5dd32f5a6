// The markup insertion: pieces split anywhere give the same view (text,
// styles, pictures, layout, scroll range and pixels), tags cut
// between pieces wait, a '<' left open too long is text, headings, the
// view's limit, the binary section, single-line views and the window-less
// buffer.
#include <algorithm>
#include <random>

#include "markup_tags.h"
#include "plat/snapshot.h"
#include "reader_fixture.h"

namespace {

using ReaderPieces = ReaderTest;

const char kSmall[] =
    "<HTML><B>Dear</B> <i>friend</i>,<BR>\r\nthe <U>meeting</U> is at 10<SUP>th</SUP>."
    "<BR><H7>Subject</H7> &amp; x < y<BR></HTML>after";

// The view's text and per-character styles after reading markup in pieces.
std::pair<std::string, std::string> ReadInPieces(ReaderTest& t, const std::string& markup,
                                                  const std::vector<size_t>& cuts) {
  RichView* v = t.MakeView(ES_MULTILINE | WS_VSCROLL);
  size_t at = 0;
  for (size_t cut : cuts) {
    AppendMarkup(v, v->window, markup.data() + at, static_cast<uint32_t>(cut - at), 0, 1);
    at = cut;
  }
  AppendMarkup(v, v->window, markup.data() + at, static_cast<uint32_t>(markup.size() - at), 0, 1);
  FlushPendingMarkup(v);
  return {ReaderTest::TextOf(v), ReaderTest::StylesOf(v)};
}

TEST_F(ReaderPieces, SplitAtEveryOffsetGivesTheSameView) {
  const std::string markup = kSmall;
  const auto whole = ReadInPieces(*this, markup, {});
  EXPECT_EQ(whole.first, "Dear friend,\rthe meeting is at 10th.\rSubject &amp; x < y\rafter");
  EXPECT_EQ(whole.second.substr(0, 12), "bbbb-iiiiii-");
  for (size_t cut = 1; cut < markup.size(); cut++) {
    const auto split = ReadInPieces(*this, markup, {cut});
    ASSERT_EQ(split.first, whole.first) << "cut at " << cut;
    ASSERT_EQ(split.second, whole.second) << "cut at " << cut;
  }
}

TEST_F(ReaderPieces, RandomPiecesOfALargeDocumentGiveTheSameView) {
  std::string markup = "<HTML>";
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; i++) {
    markup += (rng() % 3 == 0) ? "<B>bold words</B> " : "plain text of a mail line ";
    if (rng() % 4 == 0) markup += "<BR>\r\n";
  }
  markup += "</HTML>";
  const auto whole = ReadInPieces(*this, markup, {});
  for (int round = 0; round < 3; round++) {
    std::vector<size_t> cuts;
    for (size_t at = rng() % 200 + 1; at < markup.size(); at += rng() % 200 + 1) cuts.push_back(at);
    const auto split = ReadInPieces(*this, markup, cuts);
    if (split.first != whole.first) {
      size_t d = 0;
      while (d < split.first.size() && d < whole.first.size() && split.first[d] == whole.first[d]) d++;
      FAIL() << "round " << round << " differs at " << d << ": " << testing::PrintToString(split.first.substr(d > 40 ? d - 40 : 0, 80)) << " vs " << testing::PrintToString(whole.first.substr(d > 40 ? d - 40 : 0, 80));
    }
    ASSERT_EQ(split.second, whole.second) << "round " << round;
  }
}

// Everything a view shows after reading markup: its text, each character's
// style and paragraph format, its pictures, where each caret position is
// drawn, its lines, its scroll range and bar, and its pixels at the top and
// half way down.
struct Shown {
  std::string text;
  std::string styles;   // the bytes of each character's style and paragraph format
  std::vector<int32_t> pictures;  // offset, width, height of each
  std::vector<int32_t> layout;    // left, top, bottom of each caret position
  std::vector<int32_t> scroll;    // lines, position, range and the vertical bar
  std::vector<uint32_t> top, middle;
};

Shown ShownBy(RichView* v) {
  Shown s;
  const PgRef ref = ReaderTest::Ref(v);
  const int32_t n = pgTextSize(ref);
  s.text = ReaderTest::TextOf(v);
  for (int32_t p = 0; p < n; p++) {
    PgSelect r{p, p + 1};
    PgStyle st{};
    PgPar par{};
    pgGetStyleInfo(ref, &r, &st, nullptr);
    pgGetParInfo(ref, &r, &par, nullptr);
    s.styles.append(reinterpret_cast<const char*>(&st), sizeof st);
    s.styles.append(reinterpret_cast<const char*>(&par), sizeof par);
  }
  for (int32_t i = 1; i <= pgNumEmbeds(ref, nullptr); i++) {
    PgEmbedInfo e{};
    pgGetIndEmbed(ref, nullptr, i, &e);
    s.pictures.insert(s.pictures.end(), {e.offset, e.width, e.height});
  }
  for (int32_t p = 0; p <= n; p++) {
    PgSelect at{p, p};
    PgRect r{};
    pgTextRect(ref, &at, &r);
    s.layout.insert(s.layout.end(), {r.left, r.top, r.bottom});
  }
  int32_t h = 0, vpos = 0, maxH = 0, maxV = 0;
  pgGetScrollValues(ref, &h, &vpos, &maxH, &maxV);
  SCROLLINFO bar{};
  bar.cbSize = sizeof bar;
  bar.fMask = SIF_ALL;
  GetScrollInfo(v->window, SB_VERT, &bar);
  s.scroll = {static_cast<int32_t>(SendMessage(v->window, EM_GETLINECOUNT, 0, 0)), h, vpos, maxH, maxV,
              bar.nMax, static_cast<int32_t>(bar.nPage), bar.nPos};
  plat::SnapshotImage image;
  UpdateWindow(v->window);
  plat::SnapshotWindow(v->window, &image);
  s.top = image.pixels;
  pgSetScrollValues(ref, 0, maxV / 2, 0, PG_DRAW_NOW);
  UpdateWindow(v->window);
  plat::SnapshotWindow(v->window, &image);
  s.middle = image.pixels;
  return s;
}

TEST_F(ReaderPieces, PiecesOfAnySizeShowWhatOnePieceShows) {
  // One long paragraph read as the view follows every piece, then a page
  // in <HTML> (drawing held while it streams) with another long paragraph,
  // a heading, pictures, entities and multi-byte characters, cut anywhere:
  // inside tags, entities and characters.
  std::string markup = "Dear <B>friend</B>, ";
  std::mt19937 rng(9);
  static const char* const kBits[] = {"the ", "meeting ", "<B>moved</B> ", "to ", "<I>Tuesday</I>, ",
                                      "caf\xC3\xA9 ", "&amp; ", "<FONT COLOR=\"#0000ff\">notes</FONT> ",
                                      "\xE6\x97\xA5\xE6\x9C\xAC ", "x<SUP>2</SUP> ", "&lt;tag&gt; "};
  auto paragraph = [&](int bits) {
    for (int i = 0; i < bits; i++) markup += kBits[rng() % (sizeof kBits / sizeof *kBits)];
  };
  paragraph(250);
  markup += "<HTML><H2>Agenda</H2>";
  paragraph(150);
  markup += "<IMG ID=\"a\" WIDTH=24 HEIGHT=40 DATASIZE=\"10\">";
  paragraph(150);
  markup += "<BR>\r\nnext <U>line</U><IMG ID=\"b\" WIDTH=8 HEIGHT=8 DATASIZE=\"10\"></HTML> after";
  auto read = [&](size_t piece) {
    RichView* v = MakeView(ES_MULTILINE | WS_VSCROLL);
    v->autoScroll = 1;
    for (size_t at = 0; at < markup.size(); at += piece)
      AppendMarkup(v, v->window, markup.data() + at, static_cast<uint32_t>(std::min(piece, markup.size() - at)),
                   0, 1);
    FlushPendingMarkup(v);
    return ShownBy(v);
  };
  const Shown whole = read(markup.size());
  ASSERT_GT(whole.scroll[0], 60);  // many lines: the view scrolls
  ASSERT_EQ(whole.pictures.size(), 6u);
  ASSERT_FALSE(whole.top.empty());
  ASSERT_TRUE(whole.top != whole.middle);
  for (const size_t piece : {1, 2, 3, 5, 7, 64, 1000}) {
    const Shown split = read(piece);
    ASSERT_EQ(split.text, whole.text) << piece << "-byte pieces";
    EXPECT_TRUE(split.styles == whole.styles) << piece << "-byte pieces: styles";
    EXPECT_EQ(split.pictures, whole.pictures) << piece << "-byte pieces";
    EXPECT_TRUE(split.layout == whole.layout) << piece << "-byte pieces: layout";
    EXPECT_EQ(split.scroll, whole.scroll) << piece << "-byte pieces";
    EXPECT_TRUE(split.top == whole.top) << piece << "-byte pieces: pixels at the top";
    EXPECT_TRUE(split.middle == whole.middle) << piece << "-byte pieces: pixels half way";
  }
}

TEST_F(ReaderPieces, ATagCutInTwoWaitsForItsEnd) {
  AppendMarkup(view_, view_->window, "x <B", 0, 0, 1);
  EXPECT_EQ(TextOf(view_), "");  // kept: the tag may still end
  AppendMarkup(view_, view_->window, ">bold", 0, 0, 1);
  EXPECT_EQ(TextOf(view_), "x bold");
  EXPECT_EQ(StylesOf(view_), "--bbbb");
}

TEST_F(ReaderPieces, AnOpenTagLongerThanAnyTagIsText) {
  // A '<' that never closes does not hold everything after it back.
  AppendMarkup(view_, view_->window, "<B ", 0, 0, 1);
  const std::string filler(1000, 'x');
  for (int i = 0; i < 3; i++) AppendMarkup(view_, view_->window, filler.data(), 1000, 0, 1);
  EXPECT_EQ(TextOf(view_).size(), 3003u);
  EXPECT_EQ(view_->pendingMarkup, nullptr);
}

TEST_F(ReaderPieces, HeadingsAfterTheTwentiethAreDropped) {
  std::string markup;
  for (int i = 0; i < 22; i++) markup += "<H3>h</H3>";
  Read(view_, markup);
  // 21 headings are honoured (the count may reach 21); each writes four
  // blanks before and two breaks after its text. The 22nd start tag does
  // nothing; its end tag still ends a heading with two breaks.
  const std::string text = TextOf(view_);
  EXPECT_EQ(text.size(), 21u * 7u + 3u);
  EXPECT_EQ(text.substr(0, 7), "    h\r\r");
  EXPECT_EQ(text.substr(text.size() - 10), "    h\r\rh\r\r");
  // </H1> leaves the text bold.
  RichView* v = MakeView(ES_MULTILINE);
  Read(v, "<H1>T</H1>x");
  EXPECT_EQ(TextOf(v), "\r\rT\r\rx");
  EXPECT_EQ(StylesOf(v).substr(5), "b");
}

TEST_F(ReaderPieces, TextBeyondTheLimitIsDroppedAndToldOnce) {
  view_->textLimit = 100;
  QelOperatorLogClear();
  std::string markup;
  for (int i = 0; i < 30; i++) markup += "<b>abcdef</b>";
  Read(view_, markup);
  AppendMarkup(view_, view_->window, "<b>more</b>", 0, 0, 1);
  EXPECT_EQ(TextOf(view_).size(), 100u);
  int boxes = 0;
  for (int i = 0; i < QelOperatorLogCount(); i++) {
    QelUiLogEntry e{};
    QelOperatorLogEntry(i, &e);
    if (std::string(e.text).find("Message exceeds limit and has been truncated") != std::string::npos) boxes++;
  }
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(view_->pendingMarkup, nullptr);  // nothing held back for ever
}

// With the mail header deferring its text (record 20-0-324), text after
// the header's mark waits for the end of the data, but only up to what the
// view can take: endless text is not held without bound.
TEST_F(ReaderPieces, TextDeferredByTheMailHeaderIsHeldOnlyUpToTheLimit) {
  view_->headerDefers = 1;
  view_->textLimit = 100;
  QelOperatorLogClear();
  AppendMarkup(view_, view_->window, "<HTML><BODY QELMAILHEADER>", 0, 0, 1);
  ASSERT_EQ(view_->deferInsert, 1u);
  AppendMarkup(view_, view_->window, "held", 0, 0, 1);
  EXPECT_EQ(TextOf(view_), "");  // deferred: it waits for the end of the data
  const std::string filler(1000, 'x');
  uint32_t most = 0;
  for (int i = 0; i < 50; i++) {
    AppendMarkup(view_, view_->window, filler.data(), 1000, 0, 1);
    most = std::max(most, view_->pendingMarkupLength);
  }
  EXPECT_LE(most, 1100u);
  FlushPendingMarkup(view_);
  EXPECT_EQ(TextOf(view_).substr(0, 4), "held");
  EXPECT_LE(TextOf(view_).size(), 100u);
  int boxes = 0;
  for (int i = 0; i < QelOperatorLogCount(); i++) {
    QelUiLogEntry e{};
    QelOperatorLogEntry(i, &e);
    if (std::string(e.text).find("Message exceeds limit and has been truncated") != std::string::npos) boxes++;
  }
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(view_->pendingMarkup, nullptr);
}

TEST_F(ReaderPieces, TheBinarySectionEndsAtItsCloseAndMarkupGoesOn) {
  Read(view_, "<HTML>text</HTML><BINARY><DATA ID=\"1\" SIZE=\"3\">a<b</DA");
  EXPECT_EQ(view_->binaryOpen, 1u);
  EXPECT_EQ(TextOf(view_), "text");
  AppendMarkup(view_, view_->window, "TA></BINA", 0, 0, 1);
  AppendMarkup(view_, view_->window, "RY>", 0, 0, 1);
  EXPECT_EQ(view_->binaryOpen, 0u);
  AppendMarkup(view_, view_->window, "<b>next</b>", 0, 0, 1);
  EXPECT_EQ(TextOf(view_), "textnext");
}

TEST_F(ReaderPieces, ABinarySectionHoldsOnlyWhatMayStillBeginAPart) {
  // Text after <BINARY> that opens no part, a "<DATA " whose '>' never
  // comes, and part bytes whose pieces all end near a '<': what waits for
  // the next piece stays small however much arrives, and the section still
  // ends at its close.
  const std::string filler(999, 'x');
  const struct {
    const char* what;
    std::string opening;
    std::string piece;
  } kCases[] = {
      {"no part", "", filler + "<"},
      {"a tag that never closes", "<DATA ID=\"1\" ", filler},
      {"an open part", "<DATA ID=\"zz\">", filler + "<"},
  };
  for (const auto& k : kCases) {
    RichView* v = MakeView(ES_MULTILINE | WS_VSCROLL);
    Read(v, "<HTML>text</HTML><BINARY>" + k.opening);
    ASSERT_EQ(v->binaryOpen, 1u) << k.what;
    uint32_t most = 0;
    for (int i = 0; i < 3000; i++) {
      AppendMarkup(v, v->window, k.piece.data(), static_cast<uint32_t>(k.piece.size()), 0, 1);
      most = std::max(most, v->pendingMarkupLength);
    }
    EXPECT_LE(most, kMaxTagLength + 2 * k.piece.size()) << k.what;
    AppendMarkup(v, v->window, "</DATA></BINARY><b>next</b>", 0, 0, 1);
    FlushPendingMarkup(v);
    EXPECT_EQ(v->binaryOpen, 0u) << k.what;
    EXPECT_EQ(TextOf(v), "textnext") << k.what;
  }
}

TEST_F(ReaderPieces, SingleLineViewsKeepTheFirstLine) {
  RichView* v = MakeView(0);
  Read(v, "one\rtwo");
  EXPECT_EQ(TextOf(v), "one");
  RichView* w = MakeView(0);
  Read(w, "<HTML>a<BR>b");
  EXPECT_EQ(TextOf(w), "a");
  // A "<BR>" too near the end for "</HTML>" cannot be written past it.
  RichView* x = MakeView(0);
  Read(x, "a<BR>");
  EXPECT_EQ(TextOf(x), "a");
}

TEST_F(ReaderPieces, MarkupBeforeTheWindowWaitsInTheInsertBuffer) {
  RichView* v = RichNewView(0);
  ASSERT_NE(v, nullptr);
  AppendMarkup(v, nullptr, "a\x7f" "b<BINARY>\x7f", 0, 0, 1);
  AppendMarkup(v, nullptr, "c", 0, 0, 1);
  ASSERT_EQ(v->insertBufferLength, 13u);
  EXPECT_EQ(std::string(v->insertBuffer, 13), "a\rb<BINARY>\x7f" "c");
  RichFreeView(v);
}

TEST_F(ReaderPieces, MarkupBeforeTheWindowIsHeldUpToWhatAViewCanTake) {
  RichView* v = RichNewView(0);
  ASSERT_NE(v, nullptr);
  QelOperatorLogClear();
  const std::string piece(1u << 20, 'a');
  for (int i = 0; i < 20; i++) AppendMarkup(v, nullptr, piece.data(), static_cast<uint32_t>(piece.size()), 0, 1);
  EXPECT_EQ(v->insertBufferLength, 16u << 20);
  int boxes = 0;
  for (int i = 0; i < QelOperatorLogCount(); i++) {
    QelUiLogEntry e{};
    QelOperatorLogEntry(i, &e);
    if (std::string(e.text).find("Message exceeds limit and has been truncated") != std::string::npos) boxes++;
  }
  EXPECT_EQ(boxes, 1);
  RichFreeView(v);
}

}  // namespace
