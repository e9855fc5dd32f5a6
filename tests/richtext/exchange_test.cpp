// Text leaving and entering views: the clipboard between two views, finding
// a text one match after the other, and quoting a selection for a reply.
#include <cstring>

#include "clipboard.h"
#include "plat/operator.h"
#include "quote_text.h"
#include "text_search.h"
#include "writer_fixture.h"

namespace {

// Checks text going into and out of rich-text views through the clipboard, through the search and
// through the quoting calls. The static helpers drive a view by window messages and fill or read
// the system clipboard directly, so each side of a copy or paste can be tested apart from the
// other. The clipboard and the operator log are shared state that outlives a single view. A test
// therefore puts its own block on the clipboard, or copies one there, before it pastes or reads.
class Exchange : public WriterTest {
 public:
  void SetUp() override {
    WriterTest::SetUp();
    // Cleared last, so that LastBox cannot report an entry logged before the test body began.
    QelOperatorLogClear();
  }
  static void SelectAll(RichView* v) { SendMessage(v->window, PGM_SELECT_ALL, 0, 0); }
  // The range runs from a up to but not including b, so 0, 2 covers "ab", and a equal to b is a
  // bare caret.
  static void Select(RichView* v, int32_t a, int32_t b) {
    PgSelect r{a, b};
    SendMessage(v->window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&r));
  }
  // An empty result can mean that the clipboard would not open, that the format is absent or that
  // the text is empty.
  static std::string Clip(UINT format) {
    std::string out;
    if (!OpenClipboard(nullptr)) return out;
    if (HGLOBAL h = GetClipboardData(format)) {
      out.assign(static_cast<const char*>(GlobalLock(h)), GlobalSize(h));
      GlobalUnlock(h);
      // GlobalSize may exceed the bytes asked for, so the copy is cut at its first zero; strnlen
      // also copes with a block that has none.
      out.resize(strnlen(out.data(), out.size()));
    }
    CloseClipboard();
    return out;
  }
  // Puts a block of exactly the given bytes (no zero added) on the clipboard.
  static void PutClip(UINT format, const std::string& bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    OpenClipboard(nullptr);
    // Emptying drops every other format, so a following paste can find only the block set here.
    EmptyClipboard();
    // A successful call hands the block to the system, which is why it is not freed here.
    SetClipboardData(format, h);
    CloseClipboard();
  }
  static std::string LastBox() {
    QelUiLogEntry e{};
    const int n = QelOperatorLogCount();
    return n > 0 && QelOperatorLogEntry(n - 1, &e) && e.text ? e.text : "";
  }
  // The result is built from the reported length, not up to a zero, so zero bytes inside the
  // quoted output survive for comparison. The returned buffer belongs to the caller and goes back
  // through Mem_Free2.
  static std::string Quote(const std::string& markup, int lineMode) {
    std::string in = markup;
    uint32_t n = 0;
    char* out = RichQuoteText(nullptr, nullptr, in.data(), static_cast<uint32_t>(in.size()), lineMode, &n);
    std::string s(out, n);
    Mem_Free2(out);
    return s;
  }
};

TEST_F(Exchange, CopyAndPasteCarryStylesBetweenViews) {
  RichView* from = MakeView(ES_MULTILINE);
  SetText(from, "ab\rcd");
  Flag(from, 0, 2, PG_STYLE_BOLD);
  Flag(from, 3, 4, PG_STYLE_ITALIC);  // c
  SelectAll(from);
  RichCopy(from->window, 0);
  RichRegisterClipboardFormat();
  EXPECT_EQ(Clip(CF_TEXT), "ab\r\ncd");
  // The one CR of the view leaves in two forms: CR LF in the plain text, and a BR tag followed by
  // a bare CR in the markup.
  EXPECT_EQ(Clip(RichClipboardFormat()), "<HTML><B>ab</B><BR>\r<I>c</I>d</HTML>");

  RichView* to = MakeView(ES_MULTILINE);
  RichPaste(to->window);
  EXPECT_EQ(TextOf(to), "ab\rcd");
  EXPECT_EQ(StylesOf(to), "bb-i-");
  EXPECT_EQ(to->modified, 1u);

  // Cut leaves the text on the clipboard and takes it out of the view.
  Select(from, 0, 2);
  RichCopy(from->window, 1);
  // The cut range 0 to 2 stops before the CR, so the line break stays behind as the first
  // character.
  EXPECT_EQ(TextOf(from), "\rcd");
  EXPECT_EQ(Clip(CF_TEXT), "ab");
}

TEST_F(Exchange, PlainTextForTheClipboard) {
  const struct {
    std::string in, out;
  } kCases[] = {{"a\rb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"a\r", "a\r\n"}, {"x<BINARY>yy", "x"}, {"", ""}};
  for (const auto& k : kCases) {
    HGLOBAL h = RichClipboardText(k.in.data(), static_cast<uint32_t>(k.in.size()));
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), k.out.c_str()) << k.in;
    GlobalUnlock(h);
    // This block never went to the clipboard, so the test still owns it and must free it.
    GlobalFree(h);
  }
}

TEST_F(Exchange, PasteRules) {
  RichRegisterClipboardFormat();
  // A DEL in plain text is a line break; two lines in a single-line view
  // keep the first; a markup block without its zero is read within its size.
  const struct {
    // Zero stands for the registered markup format, whose number is known only at run time.
    UINT format;
    std::string block;
    DWORD style;
    const char* text;
    const char* styles;
  } kCases[] = {
      {CF_TEXT, std::string("a\x7f" "b", 3), ES_MULTILINE, "a\rb", "---"},
      {CF_TEXT, "one\r\ntwo", 0, "one", "---"},
      {0, "<B>ab</B>cd", ES_MULTILINE, "abcd", "bb--"},
      {0, "<HTML>x<BR>\r\ny</HTML>", 0, "x", "-"},
      {0, std::string("<I>q</I>z", 9), ES_MULTILINE, "qz", "i-"},
  };
  for (const auto& k : kCases) {
    PutClip(k.format ? k.format : RichClipboardFormat(), k.block);
    RichView* v = MakeView(k.style);
    RichPaste(v->window);
    EXPECT_EQ(TextOf(v), k.text) << k.block;
    EXPECT_EQ(StylesOf(v), k.styles) << k.block;
  }
}

TEST_F(Exchange, PasteOfTooMuchChangesNothing) {
  RichView* v = MakeView(ES_MULTILINE);
  v->textLimit = 21;  // one line in use: 20 characters left
  // The added zero ends the text for the reader; the 30 characters before it are what exceeds the
  // 20 allowed.
  PutClip(CF_TEXT, std::string(30, 'x') + '\0');
  RichPaste(v->window);
  EXPECT_EQ(TextOf(v), "");
  EXPECT_EQ(LastBox(), "You've selected too much text.  Please select fewer than 20 characters.");

  RichView* readOnly = MakeView(ES_MULTILINE);
  readOnly->readOnly = 1;
  // The clipboard still holds the 30 characters from above, so there is something to paste and the
  // view has to refuse it.
  RichPaste(readOnly->window);
  EXPECT_EQ(TextOf(readOnly), "");
}

TEST_F(Exchange, ALongCopyIsTruncatedInItsMarkupOnly) {
  RichView* v = MakeView(ES_MULTILINE);
  SetText(v, std::string(40000, 'w'));
  SelectAll(v);
  RichCopy(v->window, 0);
  EXPECT_EQ(LastBox(), "Message exceeds limit and has been truncated");
  EXPECT_EQ(Clip(CF_TEXT).size(), 40000u);
  EXPECT_EQ(Clip(RichClipboardFormat()).size(), 32000u);
}

TEST_F(Exchange, FindMarksOneMatchAfterTheOther) {
  RichView* v = MakeView(ES_MULTILINE);
  SetText(v, "Word and WORD, not a third");
  int32_t a = 0, b = 0;
  // The order of the steps matters, because each search goes on from the mark the previous one
  // left in the view. "Word" lies at 0 and "WORD" at 9; the third search finds nothing more and
  // resets the mark to -1, so the fourth finds 0 again.
  const struct {
    const char* text;
    int matchCase;
    int found;
    int32_t start;
  } kSteps[] = {
      {"word", 0, 1, 0}, {"word", 0, 1, 9}, {"word", 0, 0, -1},  // past the last match: the mark goes
      {"word", 0, 1, 0},                                          // and the next starts at the top
      {"word", 1, 0, -1}, {"WORD", 1, 1, 9}, {"WORD, not a third and more", 0, 0, -1},
  };
  for (const auto& k : kSteps) {
    EXPECT_EQ(RichFindInView(v, v->window, k.text, k.matchCase), k.found) << k.text;
    EXPECT_EQ(v->findStart, k.start) << k.text;
    if (k.found) {
      RichGetSelection(v->window, &a, &b);
      EXPECT_EQ(a, k.start);
      EXPECT_EQ(b, k.start + static_cast<int32_t>(std::strlen(k.text)));
    }
  }
  // A mark left from a longer text is clamped to the text.
  v->findStart = 500;
  v->findEnd = 504;
  // The text has 26 characters and "third" starts at 21. With the mark clamped to the end nothing
  // follows it, so the search fails although the word is there.
  EXPECT_EQ(RichFindInView(v, v->window, "third", 0), 0);
  EXPECT_EQ(v->findStart, -1);
}

TEST_F(Exchange, FindCoversTextPast65536Characters) {
  RichView* v = MakeView(ES_MULTILINE);
  SetText(v, std::string(70000, 'a') + "needle");
  EXPECT_EQ(RichFindInView(v, v->window, "NEEDLE", 0), 1);
  // The match lies past what 16 bits can hold: cut to 16 bits, 70000 would come out as 4464.
  EXPECT_EQ(v->findStart, 70000);
}

TEST_F(Exchange, QuotingKnownAnswers) {
  const std::string longWord(80, 'x');
  std::string shortWords;
  for (int i = 0; i < 20; i++) shortWords += "word ";  // 100 characters
  // Line mode 1 puts "> " before each line, while 0 encloses the whole text in "<<" and ">>". In
  // the wrapping case 15 words of 5 characters and the prefix make 77; a sixteenth would reach 82,
  // so the break comes after character 75.
  const struct {
    const char* name;
    std::string markup;
    int lineMode;
    std::string quoted;
  } kCases[] = {
      {"two words, lines", "two words", 1, "<HTML><PRE>> two words\r\n"},
      {"two words, block", "two words", 0, "<HTML><PRE><< two words >>\r\n"},
      {"two lines", "one\rtwo", 1, "<HTML><PRE>> one\r> two\r\n"},
      {"break tags dropped", "<HTML>one<BR>\rtwo</HTML>", 1, "<HTML><PRE>> <HTML>one\r> two</HTML>\r\n"},
      {"break tags in a row", "a<BR><BR>b", 1, "<HTML><PRE>> ab\r\n"},
      {"link text keeps its breaks", "<A HREF=\"u\">a\rb</A>\rc", 1, "<HTML><PRE>> <A HREF=\"u\">a\rb</A>\r> c\r\n"},
      {"long word never broken", "a " + longWord + " b", 1, "<HTML><PRE>> a \r> " + longWord + " \r> b\r\n"},
      {"short words wrapped at 78", shortWords, 1,
       "<HTML><PRE>> " + shortWords.substr(0, 75) + "\r> " + shortWords.substr(75) + "\r\n"},
      {"zero byte", std::string("ab\0cd", 5), 0, "<HTML><PRE><< ab >>\r\n</HTML></PRE>"},
  };
  for (const auto& k : kCases) EXPECT_EQ(Quote(k.markup, k.lineMode), k.quoted) << k.name;
}

TEST_F(Exchange, QuotingReattachesTheBinaryPart) {
  // The length is given because the data holds a zero byte, at which a plain C string would end:
  // 30 bytes of opening tags, 3 of data and 16 of closing tags.
  const std::string binary("<BINARY><DATA ID=\"1\" SIZE=\"3\">P\0Q</DATA></BINARY>", 49);
  const std::string markup = "<HTML>pic<IMG ID=\"1\" DATASIZE=\"3\"> </HTML>" + std::string(binary.data(), 49);
  const std::string q = Quote(markup, 1);
  // The binary part follows the final CR directly; the reported length
  // counts the zero behind it.
  const std::string text = "<HTML><PRE>> <HTML>pic<IMG ID=\"1\" DATASIZE=\"3\"> </HTML>\r";
  ASSERT_EQ(q.size(), text.size() + 49 + 1);
  EXPECT_EQ(q.substr(0, text.size()), text);
  EXPECT_EQ(q.substr(text.size(), 49), binary);
  EXPECT_EQ(q.back(), '\0');
}

TEST_F(Exchange, QuoteSelectionUsesTheMarkupOfTheSelection) {
  RichView* v = MakeView(ES_MULTILINE);
  SetText(v, "hello world");
  Flag(v, 6, 11, PG_STYLE_BOLD);
  Select(v, 0, 11);
  // Seven is a marker value: the call has to overwrite it here, and must leave it alone for the
  // empty selection below.
  uint32_t length = 7;
  char* text = nullptr;
  RichQuoteSelection(v, &length, &text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, length), "<HTML><PRE>> <HTML>hello <B>world</B></HTML>\r\n");
  Mem_Free2(text);

  Select(v, 3, 3);
  length = 7;
  text = nullptr;
  RichQuoteSelection(v, &length, &text);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
