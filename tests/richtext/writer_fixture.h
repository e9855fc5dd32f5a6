// Views whose text, styles, links and pictures a test builds through the
// engine and the entry list, and the markup written from them.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "embed_entries.h"
#include "qel/mem.h"
#include "reader_fixture.h"
#include "rich_tool.h"

// Builds a view's content directly through the text engine and the entry list, then writes it out
// as markup for a test to compare. SetText comes first, as it replaces the whole text; the style
// helpers then change ranges of it, and Link and Picture append an entry and tie it to the text by
// a number in a style word. Write turns the result into a string. Entries stay with their view
// until TearDown frees them, before the base fixture is torn down.
class WriterTest : public ReaderTest {
 public:
  void TearDown() override {
    for (RichView* v : views_) RichFreeEntries(v);
    ReaderTest::TearDown();
  }
  // Replaces the view's text; every character Arial 10 points, black on the
  // window colour, left aligned.
  static void SetText(RichView* v, const std::string& text) {
    const PgRef ref = Ref(v);
    PgSelect all{0, pgTextSize(ref)};
    pgDelete(ref, &all, PG_DRAW_NONE);
    pgInsert(ref, text.data(), static_cast<int32_t>(text.size()), 0, PG_DATA_TEXT, PG_DRAW_NONE);
    BaseStyle(v, 0, static_cast<int32_t>(text.size()));
  }
  static void BaseStyle(RichView* v, int32_t begin, int32_t end) {
    Style(v, begin, end, [](PgStyle& s, PgStyle& m) {
      std::strcpy(s.face, "Arial");
      m.face[0] = 1;
      // The size is fixed point with whole points in the upper 16 bits, so 10 points is 655360.
      s.point = 10 << 16;
      m.point = 1;
      const COLORREF black = 0, window = GetSysColor(COLOR_WINDOW);
      pgOSToPgColor(&black, &s.fgColor);
      pgOSToPgColor(&window, &s.bgColor);
      m.fgColor.red = m.bgColor.red = 1;
    });
  }
  // The mask starts cleared and set marks the fields it fills in, so whatever it leaves unmarked
  // keeps its present value over [begin, end).
  static void Style(RichView* v, int32_t begin, int32_t end, const std::function<void(PgStyle&, PgStyle&)>& set) {
    PgStyle s{}, mask{};
    pgInitStyleMask(&mask, 0);
    set(s, mask);
    PgSelect r{begin, end};
    pgSetStyleInfo(Ref(v), &r, &s, &mask, PG_DRAW_NONE);
  }
  static void Word(RichView* v, int32_t begin, int32_t end, int word, int16_t value) {
    Style(v, begin, end, [&](PgStyle& s, PgStyle& m) {
      s.styles[word] = value;
      m.styles[word] = 1;
    });
  }
  static void Flag(RichView* v, int32_t begin, int32_t end, int style) { Word(v, begin, end, style, 1); }
  static void Color(RichView* v, int32_t begin, int32_t end, COLORREF c) {
    Style(v, begin, end, [&](PgStyle& s, PgStyle& m) {
      pgOSToPgColor(&c, &s.fgColor);
      m.fgColor.red = 1;
    });
  }
  static void Face(RichView* v, int32_t begin, int32_t end, const char* face) {
    Style(v, begin, end, [&](PgStyle& s, PgStyle& m) {
      std::strcpy(s.face, face);
      m.face[0] = 1;
    });
  }
  static void Align(RichView* v, int32_t begin, int32_t end, int16_t a) {
    PgPar p{}, m{};
    pgInitParMask(&m, 0);
    p.justification = a;
    m.justification = 1;
    PgSelect r{begin, end};
    pgSetParInfo(Ref(v), &r, &p, &m, PG_DRAW_NONE);
  }
  // A link entry with the address over [begin, end).
  static void Link(RichView* v, int32_t begin, int32_t end, const char* url) {
    RichEntry* e = RichNewLinkRecord(v);
    e->inUse = 1;
    e->unassigned = 0;
    // The code differs from the id: id 3 gives code 103. A link's style word holds the code, while
    // a picture's holds the id.
    e->code = static_cast<int32_t>(e->id) + 100;
    e->text = static_cast<char*>(Mem_StdAlloc2(std::strlen(url) + 2, 0));
    std::strcpy(e->text, url);
    RichAppendEntry(v, e);
    Word(v, begin, end, RICH_WORD_LINK, static_cast<int16_t>(e->code));
  }
  // A picture entry with its bytes (data of dataLength, received bytes
  // received) placed at position (kind 3: the background, not in the text).
  static RichPicture* Picture(RichView* v, int32_t position, const std::string& bytes, const char* name = "p.jpg",
                              int32_t kind = RICH_KIND_PICTURE) {
    // Cleared after allocation, so empty bytes leave data null and dataLength 0, which gives a
    // picture without data.
    auto* pic = static_cast<RichPicture*>(Mem_StdAlloc2(sizeof(RichPicture), 0));
    std::memset(pic, 0, sizeof *pic);
    pic->width = 30;
    pic->height = 20;
    pic->outerWidth = 30;
    pic->outerHeight = 20;
    pic->ownsPicture = 1;
    // At most size - 1 characters are copied into the cleared record, so a longer name is cut and
    // still ends in a zero.
    std::strncpy(pic->fileName, name, sizeof pic->fileName - 1);
    if (!bytes.empty()) {
      pic->data = static_cast<uint8_t*>(Mem_StdAlloc2(bytes.size(), 0));
      std::memcpy(pic->data, bytes.data(), bytes.size());
      pic->dataLength = static_cast<uint32_t>(bytes.size());
    }
    RichEntry* e = RichNewEntryRecord(v);
    e->inUse = 1;
    e->kind = kind;
    e->data = pic;
    RichAppendEntry(v, e);
    // A background belongs to the view as a whole: position is ignored and no character enters the
    // text.
    if (kind == RICH_KIND_BACKGROUND) {
      v->hasBackground = 1;
      return pic;
    }
    PgEmbedDesc d{9, e->id, 30, 20, 0, 0};
    // The picture takes one character, so later text moves up by one: put at 1 in "ab", it covers
    // [1, 2) and "b" moves to 2. Ranges used after this call must count it.
    pgInsertEmbed(Ref(v), &d, position, PG_DRAW_NONE);
    BaseStyle(v, position, position + 1);
    Word(v, position, position + 1, RICH_WORD_EMBED, static_cast<int16_t>(e->id));
    Word(v, position, position + 1, RICH_WORD_SIZE, 11);
    return pic;
  }
  // The markup of the whole text, as the service hands it out.
  static std::string Write(RichView* v, int breakTags = 1) {
    const std::string text = TextOf(v);
    RichTool().currentView = v;
    uint32_t n = 0;
    char* out = WriteMarkup(v, v->window, text.c_str(), static_cast<uint32_t>(text.size()), &n, 1, 0, breakTags);
    // The length n leaves out the closing zero, which is checked apart. The string is copied
    // before the buffer, which the caller must release, is freed.
    std::string s(out, n);
    EXPECT_EQ(out[n], 0);
    Mem_Free2(out);
    return s;
  }
};
