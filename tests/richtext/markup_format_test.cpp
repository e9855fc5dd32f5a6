// The markup's syntax as the reader applies it: one table of edge cases, and
// Python's html.parser reading the same generated markup and agreeing on
// which bytes are text wherever the dialect and HTML agree.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "reader_fixture.h"

namespace {

using FormatTest = ReaderTest;

TEST_F(FormatTest, EdgeCasesOfTheSyntax) {
  const struct {
    const char* markup;
    const char* text;
    const char* styles;  // as StylesOf, or null
  } kCases[] = {
      {"a < b > c", "a < b > c", nullptr},       // "< b >" names B but has 5 characters
      {"<B >x", "<B >x", "-----"},                // longer forms of B are text
      {"<b class=x>y", "<b class=x>y", nullptr},
      {"<b>bold</b>.", "bold.", "bbbb-"},
      {"<b>x< /B>y", "x< /B>y", "bbbbbbb"},       // an end tag, but B counts only as "</B>"
      {"<b>x</ B>y", "x</ B>y", "bbbbbbb"},       // a space after it is text
      {"x<HR>y", "x<HR>y", nullptr},              // no such row
      {"&amp;", "&amp;", nullptr},                // no entities
      {"<<b>>", "<>", "-b"},                       // "<<" is no tag
      {"<XMP><B>bold?</B></XMP>", "<B>bold?</B>", nullptr},
      {"Net<XMP><</XMP>b>, AT&F", "Net<b>, AT&F", "------------"},  // a '<' kept literal
      {"<SUB>x</SUB>y<SUP>z</SUP>", "xyz", "_-^"},
      {"<SUB >x", "<SUB >x", nullptr},
      {"<i>a<u>b</i>c</u>", "abc", "iiu"},
      {"<s>k</s>", "k", "s"},
      {"a\x7f" "b", "a\rb", nullptr},            // DEL is a line break
      {"<b", "<b", nullptr},                       // ends inside a tag: text at the end
      {"<B<I>x", "<Bx", "--i"},                    // a '<' before '>' ends the first try
      {"<HTML>a<BR>\r\nb</HTML>", "a\rb", nullptr},  // after BR raw breaks are dropped
      {"<HTML><BR>a\rb<PRE>c\rd</HTML>", "\rabc\rd", nullptr},  // PRE counts them again
      {"<BINARY>x", "<BINARY>x", nullptr},         // reached only with pictures allowed
      {"<A NAME=x>y", "<A NAME=x>y", nullptr},     // a link needs HREF=
      {"<IMG SRC=\"x\" DATASIZE=\"5\">", "<IMG SRC=\"x\" DATASIZE=\"5\">", nullptr},  // no ID
  };
  for (const auto& k : kCases) {
    RichView* v = MakeView(ES_MULTILINE);
    v->allowPictures = 0;
    Read(v, k.markup);
    EXPECT_EQ(TextOf(v), k.text) << k.markup;
    if (k.styles) {
      EXPECT_EQ(StylesOf(v), k.styles) << k.markup;
    }
  }
}

std::string RunPython(const std::string& markup) {
  const char* script = std::getenv("QEL_RICHTEXT_HTML_PARSER");
  EXPECT_NE(script, nullptr);
  const std::string in = ::testing::TempDir() + "/markup.txt";
  FILE* f = std::fopen(in.c_str(), "wb");
  std::fwrite(markup.data(), 1, markup.size(), f);
  std::fclose(f);
  const std::string cmd = std::string("/usr/bin/python3 '") + script + "' < '" + in + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(p ? pclose(p) : -1, 0);
  return out;
}

TEST_F(FormatTest, HtmlParserAgreesWhereTheDialectAndHtmlAgree) {
  // Tokens both readings take the same way: known tags in their exact forms,
  // text with '<' and '>' that HTML reads as text too, entities kept.
  const char* const kAgree[] = {"word ", "two words ", "<B>", "</B>", "<i>", "</I>", "<U>", "</u>",
                                "<S>", "</S>", "<BR>", "<SUB>", "</SUB>", "<sup>", "</sup>",
                                "<BIG>", "</BIG>", "<SMALL>", "</SMALL>", "<FONT SIZE=3>", "</FONT>",
                                "a < b ", "x > y ", "&amp; ", "1<2 ", "<H7>", "</H7>", "<qelpromo>"};
  std::mt19937 rng(77);
  std::string markup;
  for (int i = 0; i < 3000; i++) markup += kAgree[rng() % (sizeof kAgree / sizeof *kAgree)];
  Read(view_, markup);
  EXPECT_EQ(TextOf(view_), RunPython(markup));

  // Where they differ, each reads its own way.
  const struct {
    const char* markup;
    const char* dialect;
    const char* html;
  } kDiffer[] = {
      {"<B >x", "<B >x", "x"},                 // only the exact form counts
      {"<b class=x>y", "<b class=x>y", "y"},
      {"x<HR>y", "x<HR>y", "xy"},              // not in the tag table
      {"</ B>z", "</ B>z", "z"},
      {"< /FONT>w", "w", "< /FONT>w"},         // HTML wants the name right after '<'
      {"<SUB >s", "<SUB >s", "s"},
  };
  for (const auto& k : kDiffer) {
    RichView* v = MakeView(ES_MULTILINE);
    Read(v, k.markup);
    EXPECT_EQ(TextOf(v), k.dialect) << k.markup;
    EXPECT_EQ(RunPython(k.markup), k.html) << k.markup;
  }
}

}  // namespace
