// The markup writer: known answers over views built through the engine, a
// written document read back and written again, Python's html.parser
// reading what was written, and picture parts cut out and read by
// ImageMagick.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "writer_fixture.h"

namespace {

// Builds views by character position, writes each one and judges the markup in four ways: against
// exact strings, by reading it back into a second view, by a parser script and by an image tool. A
// test takes a view from MakeView, sets its text first and then applies styles, links and
// pictures, because their ranges count characters of that text with the end excluded. Write comes
// last and its string is what gets checked. For the outside tools, TempFile puts the string on
// disk and Shell returns what the command printed, which the test compares.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The stream is a temporary, so it is flushed and closed when its statement ends; a command
// started afterwards finds the whole file. Binary mode keeps "\r" and picture bytes as they are.
std::string TempFile(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The checker script beside the tests.
std::string Checker() { return std::string(QEL_SOURCE_DIR) + "/tests/richtext/markup_check.py"; }

using Writer = WriterTest;

TEST_F(Writer, KnownAnswers) {
  // RGB keeps red in the low byte, so this value is 0x0000ff, while the markup must say "#ff0000".
  const COLORREF red = RGB(255, 0, 0);
  const struct {
    const char* name;
    const char* text;
    std::function<void(RichView*)> build;
    const char* markup;
  } kCases[] = {
      {"plain run", "abc", [](RichView*) {}, "abc"},
      {"another face alone", "abc", [](RichView* v) { Face(v, 0, 3, "Times New Roman"); }, "abc"},
      {"strikeout alone", "abc", [](RichView* v) { Flag(v, 0, 3, PG_STYLE_STRIKEOUT); }, "abc"},
      {"page colour", "abc",
       [&](RichView* v) {
         // The page colour lives in the view record and not in the text's styles, so a uniform
         // "abc" still needs the HTML wrapper to carry it.
         v->pageColor = red;
         v->pageColorSet = 1;
       },
       "<HTML><BODY BGCOLOR=\"#ff0000\">abc</HTML>"},
      {"bold then plain", "abc", [](RichView* v) { Flag(v, 0, 2, PG_STYLE_BOLD); }, "<HTML><B>ab</B>c</HTML>"},
      {"plain then strikeout", "abc", [](RichView* v) { Flag(v, 1, 3, PG_STYLE_STRIKEOUT); },
       "<HTML>a<S>bc</S></HTML>"},
      {"nested styles", "abcd",
       [](RichView* v) {
         Flag(v, 0, 3, PG_STYLE_ITALIC);
         Flag(v, 1, 2, PG_STYLE_UNDERLINE);
       },
       "<HTML><I>a<U>b</U>c</I>d</HTML>"},
      {"red then black", "abc", [&](RichView* v) { Color(v, 0, 2, red); },
       "<HTML><FONT  COLOR=\"#ff0000\" SIZE=3 PTSIZE=10>ab</FONT><FONT  COLOR=\"#000000\" SIZE=3 PTSIZE=10>c"
       "</HTML>"},
      {"break tags", "a\rb", [](RichView* v) { Flag(v, 0, 3, PG_STYLE_BOLD); }, "<HTML><B>a<BR>\rb</B></HTML>"},
      {"link", "xyc", [](RichView* v) { Link(v, 0, 2, "u"); }, "<HTML><A HREF=\"u\">xy</A>c</HTML>"},
      {"link of one letter before bold", "xc",
       [](RichView* v) {
         // The link ends at 1, exactly where bold begins, so the A tag must be closed before the B
         // tag opens.
         Link(v, 0, 1, "u");
         Flag(v, 1, 2, PG_STYLE_BOLD);
       },
       "<HTML><A HREF=\"u\">x</A><B>c</B></HTML>"},
      {"break inside a link", "x\ry", [](RichView* v) { Link(v, 0, 3, "u"); }, "<HTML><A HREF=\"u\">x\ry</A></HTML>"},
      {"centred paragraph", "ab\rcd", [](RichView* v) { Align(v, 0, 2, PG_JUSTIFY_CENTER); },
       "<HTML><P ALIGN=CENTER>ab<BR>\r</P><P ALIGN=LEFT>cd</P></HTML>"},
      {"big and small", "abc",
       [](RichView* v) {
         // Size class 8 is written as BIG and 9 as SMALL; "b" between them keeps its ordinary
         // class.
         Word(v, 0, 1, RICH_WORD_SIZE, 8);
         Word(v, 2, 3, RICH_WORD_SIZE, 9);
       },
       // leaving BIG for a run without a size class writes its size
       "<HTML><BIG>a<FONT  SIZE=3 PTSIZE=10></BIG>b<SMALL>c</SMALL></HTML>"},
      {"typed tag", "a<B>c", [](RichView*) {}, "<HTML>a<XMP><B></XMP>c</HTML>"},
      {"typed section mark", "a<BINARY>b", [](RichView*) {}, "<HTML>a<XMP><</XMP><XMP>BINARY></XMP>b</HTML>"},
      {"typed tags side by side", "<b></B>", [](RichView*) {}, "<HTML><XMP><b></B></XMP></HTML>"},
      {"typed tag in bold", "<I>", [](RichView* v) { Flag(v, 0, 3, PG_STYLE_BOLD); },
       "<HTML><B><XMP><I></XMP></B></HTML>"},
  };
  // A fresh view for each case keeps styles and page colour from leaking into the next; the case
  // name tells which row failed.
  for (const auto& k : kCases) {
    RichView* v = MakeView(ES_MULTILINE);
    SetText(v, k.text);
    k.build(v);
    EXPECT_EQ(Write(v), k.markup) << k.name;
  }
}

TEST_F(Writer, FacesAreNamedOnlyWhenAnotherFaceIsUsed) {
  RichView* v = MakeView(ES_MULTILINE);
  SetText(v, "abcd");
  Flag(v, 0, 4, PG_STYLE_BOLD);
  // Once a second face is in use, the first run must be named too, so both Arial and Times New
  // Roman are looked for.
  Face(v, 2, 4, "Times New Roman");
  const std::string m = Write(v);
  EXPECT_NE(m.find("FACE=\"Arial\" LANG=\"1033\">"), std::string::npos) << m;
  EXPECT_NE(m.find("FACE=\"Times New Roman\" LANG=\"1033\">"), std::string::npos) << m;

  RichView* arial = MakeView(ES_MULTILINE);
  SetText(arial, "abcd");
  // The colour change forces FONT tags to be written, so the missing FACE is a real result and not
  // just the lack of a FONT tag.
  Color(arial, 0, 2, RGB(0, 0, 255));
  EXPECT_EQ(Write(arial).find("FACE="), std::string::npos);
}

TEST_F(Writer, PicturesAreNumberedInOrderOfWritingBackgroundFirst) {
  for (bool background : {false, true}) {
    RichView* v = MakeView(ES_MULTILINE);
    SetText(v, "ab");
    if (background) Picture(v, 0, "BACK", "tile.gif", RICH_KIND_BACKGROUND);
    // A picture in the text takes one character: "a" is 0, ONE goes to 1, "b" moves to 2 and TWO
    // goes to 3. The background takes none, so these positions hold in both passes.
    Picture(v, 1, "ONE", "one.jpg");
    Picture(v, 3, "TWO", "two.jpg");
    const std::string m = Write(v);
    // With a background holding ID 1, ONE and TWO become 2 and 3; without it they are 1 and 2.
    const int first = background ? 2 : 1;
    std::string expected = "<HTML>";
    if (background) expected += "<EMBED  OBJ=\"BACKIMG\" WIDTH=\"30\" HEIGHT=\"20\" SRC=\"tile.gif\" ID=\"1\" DATASIZE=\"4\">";
    // The text after a picture run (size class 11) has its size written.
    expected += "a<IMG  SRC=\"one.jpg\" ID=\"" + std::to_string(first) +
                "\" WIDTH=\"30\" HEIGHT=\"20\" BORDER=\"0\" DATASIZE=\"3\"><FONT  SIZE=3 PTSIZE=10>b<IMG  SRC=\"two.jpg\" ID=\"" +
                std::to_string(first + 1) + "\" WIDTH=\"30\" HEIGHT=\"20\" BORDER=\"0\" DATASIZE=\"3\"> </HTML><BINARY>";
    // The background's part gives its length as DATASIZE, while the parts of pictures in the text
    // say SIZE.
    if (background) expected += "<DATA ID=\"1\" DATASIZE=\"4\">BACK</DATA>";
    expected += "<DATA ID=\"" + std::to_string(first) + "\" SIZE=\"3\">ONE</DATA><DATA ID=\"" +
                std::to_string(first + 1) + "\" SIZE=\"3\">TWO</DATA></BINARY>";
    EXPECT_EQ(m, expected);
  }
}

TEST_F(Writer, APictureHalfReceivedWritesTheBytesItHolds) {
  RichView* v = MakeView(ES_MULTILINE);
  SetText(v, "x");
  RichPicture* pic = Picture(v, 1, std::string(10, 'Q'));
  pic->dataLength = 10;     // the count its tag declared
  pic->receivedLength = 4;  // what arrived before the load was cut off
  const std::string m = Write(v);
  // Both the tag and the part must count the 4 bytes received, not the 10 declared, so that the
  // count matches the bytes that follow.
  EXPECT_NE(m.find("DATASIZE=\"4\">"), std::string::npos) << m;
  EXPECT_NE(m.find("<DATA ID=\"1\" SIZE=\"4\">QQQQ</DATA></BINARY>"), std::string::npos) << m;
}

TEST_F(Writer, MorePicturesThanTheListOnceHeldAreAllWritten) {
  RichView* v = MakeView(ES_MULTILINE);
  SetText(v, "");
  // Each picture fills one position, so number i lands right after the one before it. IDs start at
  // 1, which gives "P299" the ID 300.
  for (int i = 0; i < 300; i++) Picture(v, i, "P" + std::to_string(i));
  const std::string m = Write(v);
  EXPECT_NE(m.find("<DATA ID=\"300\" SIZE=\"4\">P299</DATA></BINARY>"), std::string::npos);
}

TEST_F(Writer, WrittenReadAndWrittenAgainGivesTheSameBytes) {
  const char* const kTexts[] = {"plain words\rand a second line", "a<B>b</B>c & <I x>", "x<BINARY>y</BINARY>",
                                "<HTML>z</HTML>", "</XMP>w<XMP>"};
  for (const char* text : kTexts) {
    RichView* v = MakeView(ES_MULTILINE);
    SetText(v, text);
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    Word(v, 0, n, RICH_WORD_SIZE, 3);  // the size class the reader gives text
    // The three ranges cross instead of nesting. For the last text n is 12: bold is 0 to 6, italic
    // 4 to 12 and underline 3 to 7, so characters 4 and 5 carry all three.
    Flag(v, 0, n / 2, PG_STYLE_BOLD);
    Flag(v, n / 3, n, PG_STYLE_ITALIC);
    Flag(v, n / 4, n / 2 + 1, PG_STYLE_UNDERLINE);
    const std::string first = Write(v);

    RichView* again = MakeView(ES_MULTILINE);
    Read(again, first);
    EXPECT_EQ(TextOf(again), text) << first;
    EXPECT_EQ(StylesOf(again), StylesOf(v)) << first;
    // StylesOf gives one letter per character and bold and italic together cover the whole text,
    // so underline never shows there; comparing the bytes catches its loss.
    EXPECT_EQ(Write(again), first);
  }
}

TEST_F(Writer, HtmlParserReadsWhatWasWritten) {
  RichView* v = MakeView(ES_MULTILINE);
  // 0 "Dear x," 8 "bold <B> and red" 25 "linked text" 37 "centred big small end"
  SetText(v, "Dear x,\rbold <B> and red\rlinked text\rcentred big small end");
  Flag(v, 8, 20, PG_STYLE_BOLD);
  Flag(v, 13, 25, PG_STYLE_STRIKEOUT);
  // The colour runs over "red", the break and "lin", so it starts before the link and ends inside
  // it.
  Color(v, 21, 28, RGB(0xC0, 0x10, 0x20));
  Link(v, 25, 31, "http://example.invalid/a b");
  Flag(v, 32, 36, PG_STYLE_UNDERLINE);
  Align(v, 37, 58, PG_JUSTIFY_CENTER);
  Word(v, 45, 48, RICH_WORD_SIZE, 8);
  Word(v, 49, 54, RICH_WORD_SIZE, 9);
  Color(v, 55, 58, RGB(0, 0x80, 0));
  Picture(v, 58, "JPEGDATA");
  const std::string m = Write(v);
  const std::string path = TempFile("written.html", m);
  // The script prints the tags left open, the attributes as read and the
  // text, one per line.
  const std::string out = Shell("python3 '" + Checker() + "' structure '" + path + "'");
  std::istringstream lines(out);
  std::string open, attrs, text;
  std::getline(lines, open);
  std::getline(lines, attrs);
  // Reading up to a NUL takes all the remaining output, since the text itself may hold line
  // breaks.
  std::getline(lines, text, '\0');
  // A run's FONT tag is followed by the next one without a closing tag, so an open font is
  // expected here; any other open tag is a failure.
  EXPECT_EQ(open, "open: font") << m;
  EXPECT_NE(attrs.find("a href=http://example.invalid/a b;"), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("font color=#c01020 size=3 ptsize=10;"), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("p align=CENTER;"), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("img src=p.jpg id=1 width=30 height=20 border=0 datasize=8;"), std::string::npos) << attrs;
  std::string shown = TextOf(v);
  // This erases from the picture's character to the end, which removes just that one because the
  // picture was put at 58, after the last letter.
  shown.erase(shown.find('\x1a'));  // the picture's place shows nothing
  EXPECT_EQ(text, shown + " ");      // a space before "</HTML>" when parts follow
}

TEST_F(Writer, PicturePartsAreThePicturesThatWentIn) {
  const std::string dir = ::testing::TempDir();
  // "ok" alone proves that the tool ran and printed no message, as Shell returns error output too
  // and drops the exit status.
  ASSERT_EQ(Shell("convert -size 17x9 gradient:red-blue '" + dir + "/in.jpg' && echo ok"), "ok\n");
  const std::string jpeg = ReadFileBytes(dir + "/in.jpg");
  RichView* v = MakeView(ES_MULTILINE);
  SetText(v, "ab");
  Picture(v, 1, jpeg, "in.jpg");
  RichPicture* half = Picture(v, 3, jpeg, "half.jpg");
  // Only the count is lowered while the picture was given all its bytes, so the writer has to cut
  // the part by the count.
  half->receivedLength = static_cast<uint32_t>(jpeg.size() / 2);
  const std::string path = TempFile("parts.html", Write(v));
  // The script writes each part to <dir>/part-<ID> and prints
  // "ID DATASIZE-of-its-picture-tag bytes-in-the-part".
  const std::string out = Shell("python3 '" + Checker() + "' parts '" + path + "' '" + dir + "'");
  const std::string sizes = std::to_string(jpeg.size()) + " " + std::to_string(jpeg.size());
  const std::string halves = std::to_string(jpeg.size() / 2) + " " + std::to_string(jpeg.size() / 2);
  EXPECT_EQ(out, "1 " + sizes + "\n2 " + halves + "\n");
  EXPECT_EQ(ReadFileBytes(dir + "/part-1"), jpeg);
  // The format has no line end, so the answer is compared without "\n".
  EXPECT_EQ(Shell("identify -format '%w %h' '" + dir + "/part-1'"), "17 9");
}

}  // namespace
