// Fonts and text: metrics, extents, DrawText layout, rendering.
#include <cstring>
#include <string>
#include <vector>

#include "gdi_test_helpers.h"

namespace {

using gdi_test::Surface;

struct FontCase {
  const char* face;
  int height;
  int weight;
  BYTE italic;
  const char* shownFace;
};

const FontCase kFonts[] = {
    {"MS Sans Serif", -11, FW_NORMAL, 0, "MS Sans Serif"},
    {"Arial", 12, FW_BOLD, 0, "Arial"},
    {"Times New Roman", -14, FW_NORMAL, 1, "Times New Roman"},
    {"Courier New", -13, FW_NORMAL, 0, "Courier New"},
    {"No Such Face", -20, FW_BOLD, 1, "Arial"},
};

HFONT Make(const FontCase& f) {
  return CreateFont(f.height, 0, 0, 0, f.weight, f.italic, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, f.face);
}

TEST(GdiText, MetricsFollowTheRequestedHeight) {
  Surface s(8, 8);
  for (const FontCase& f : kFonts) {
    SCOPED_TRACE(f.face);
    HFONT font = Make(f);
    HGDIOBJ old = SelectObject(s.dc, font);
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(s.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    if (f.height < 0)
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -f.height);
    else
      EXPECT_NEAR(tm.tmHeight, f.height, 1);
    EXPECT_EQ(tm.tmWeight, f.weight);
    EXPECT_EQ(tm.tmItalic, f.italic);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    bool mono = std::strcmp(f.face, "Courier New") == 0;
    EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, mono);
    char face[LF_FACESIZE] = {};
    EXPECT_GT(GetTextFace(s.dc, sizeof(face), face), 0);
    EXPECT_STREQ(face, f.shownFace);
    if (mono) {
      INT widths[3];
      ASSERT_TRUE(GetCharWidth32(s.dc, 'i', 'k', widths));
      EXPECT_EQ(widths[0], widths[2]);
    }
    SelectObject(s.dc, old);
    DeleteObject(font);
  }
}

// What a font answers depends on its own description alone: fonts that
// differ from the first in one field each, asked again in turns more
// times than there are of them, answer as each did the first time, and a
// face named in other letter case is the same face.
TEST(GdiText, EachFontAnswersForItselfWhateverWasAskedBefore) {
  struct Variant {
    FontCase font;
    bool sameAsFirst;
  };
  const Variant variants[] = {
      {{"Arial", -13, FW_NORMAL, 0, "Arial"}, true},
      {{"aRIAL", -13, FW_NORMAL, 0, "Arial"}, true},
      {{"No Such Face", -13, FW_NORMAL, 0, "Arial"}, true},
      {{"Arial", -13, FW_BOLD, 0, "Arial"}, false},
      {{"Arial", -13, FW_NORMAL, 1, "Arial"}, false},
      {{"Arial", -20, FW_NORMAL, 0, "Arial"}, false},
      {{"Arial", 20, FW_NORMAL, 0, "Arial"}, false},
      {{"Tahoma", -13, FW_NORMAL, 0, "Tahoma"}, false},
      {{"Courier New", -13, FW_NORMAL, 0, "Courier New"}, false},
      {{"Times New Roman", -13, FW_NORMAL, 0, "Times New Roman"}, false},
      {{"Verdana", -9, FW_BOLD, 1, "Verdana"}, false},
  };
  struct Answer {
    TEXTMETRIC tm{};
    std::string face;
    LONG extent = 0;
    bool operator==(const Answer& o) const {
      return std::memcmp(&tm, &o.tm, sizeof tm) == 0 && face == o.face && extent == o.extent;
    }
  };
  Surface s(8, 8);
  auto ask = [&](const FontCase& f) {
    HFONT font = Make(f);
    HGDIOBJ old = SelectObject(s.dc, font);
    Answer a;
    GetTextMetrics(s.dc, &a.tm);
    char face[LF_FACESIZE] = {};
    GetTextFace(s.dc, sizeof(face), face);
    a.face = face;
    SIZE size{};
    GetTextExtentPoint32(s.dc, "Wide Words", 10, &size);
    a.extent = size.cx;
    SelectObject(s.dc, old);
    DeleteObject(font);
    return a;
  };
  std::vector<Answer> first;
  for (const Variant& v : variants) first.push_back(ask(v.font));
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].face, variants[i].font.shownFace) << i;
    EXPECT_EQ(first[i] == first[0], variants[i].sameAsFirst) << i;
  }
  const size_t n = first.size();
  for (size_t round = 0; round < 3; ++round)
    for (size_t k = 0; k < n; ++k) {
      const size_t i = (k * 7 + round) % n;
      EXPECT_TRUE(ask(variants[i].font) == first[i]) << "round " << round << ", font " << i;
    }
}

TEST(GdiText, ExtentsGrowWithLengthAndMatchDrawTextCalcRect) {
  const char* text = "The quick brown fox, 1234 & co.";
  Surface s(8, 8);
  for (const FontCase& f : kFonts) {
    SCOPED_TRACE(f.face);
    HFONT font = Make(f);
    HGDIOBJ old = SelectObject(s.dc, font);
    int last = 0;
    for (int n = 1; n <= static_cast<int>(std::strlen(text)); n++) {
      SIZE sz{};
      ASSERT_TRUE(GetTextExtentPoint32(s.dc, text, n, &sz));
      EXPECT_GT(sz.cx, last) << n;
      last = sz.cx;
      RECT r{5, 7, 5, 7};
      int h = DrawText(s.dc, text, n, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      EXPECT_EQ(r.right - r.left, sz.cx) << n;
      EXPECT_EQ(r.bottom - r.top, sz.cy) << n;
      EXPECT_EQ(h, sz.cy);
    }
    // Character extra spacing adds to every character.
    SIZE plain{}, spaced{};
    GetTextExtentPoint32(s.dc, "abc", 3, &plain);
    SetTextCharacterExtra(s.dc, 2);
    GetTextExtentPoint32(s.dc, "abc", 3, &spaced);
    SetTextCharacterExtra(s.dc, 0);
    EXPECT_EQ(spaced.cx, plain.cx + 6);
    SelectObject(s.dc, old);
    DeleteObject(font);
  }
}

TEST(GdiText, DrawTextLaysOutLinesPrefixesAndTabs) {
  Surface s(8, 8);
  HGDIOBJ old = SelectObject(s.dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(s.dc, &tm);
  SIZE file{}, word{};
  GetTextExtentPoint32(s.dc, "File", 4, &file);
  // "&" is taken out and measured as nothing; "&&" is one "&".
  RECT r{0, 0, 0, 0};
  DrawText(s.dc, "&File", -1, &r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r.right, file.cx);
  RECT amp{0, 0, 0, 0}, ampPlain{0, 0, 0, 0};
  DrawText(s.dc, "a&&b", -1, &amp, DT_CALCRECT | DT_SINGLELINE);
  DrawText(s.dc, "a&b", -1, &ampPlain, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(amp.right, ampPlain.right);
  // Explicit line breaks and word wrapping.
  RECT lines{0, 0, 1000, 0};
  EXPECT_EQ(DrawText(s.dc, "one\r\ntwo\nthree", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
  GetTextExtentPoint32(s.dc, "alpha beta", 10, &word);
  RECT wrap{0, 0, word.cx + 2, 0};
  EXPECT_EQ(DrawText(s.dc, "alpha beta alpha beta", -1, &wrap, DT_CALCRECT | DT_WORDBREAK),
            2 * tm.tmHeight);
  EXPECT_LE(wrap.right, word.cx + 2);
  // A tab expands to the next multiple of eight average characters.
  RECT tab{0, 0, 0, 0};
  DrawText(s.dc, "a\tb", -1, &tab, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
  SIZE b{};
  GetTextExtentPoint32(s.dc, "b", 1, &b);
  EXPECT_GE(tab.right, 8 * tm.tmAveCharWidth + b.cx);
  // GetTextExtentExPoint counts what fits.
  INT fit = 0;
  INT dx[4];
  SIZE all{};
  GetTextExtentExPoint(s.dc, "File", 4, file.cx - 1, &fit, dx, &all);
  EXPECT_EQ(fit, 3);
  EXPECT_EQ(dx[3], file.cx);
  // Ellipsis: the line is cut to fit with "..." at its end.
  RECT narrow{0, 0, file.cx * 2, 0};
  DrawText(s.dc, "File File File File File", -1, &narrow,
           DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(narrow.right, file.cx * 2);
  // Vertical centring returns the offset to the text's bottom.
  RECT tall{0, 0, 100, 100};
  EXPECT_EQ(DrawText(s.dc, "x", 1, &tall, DT_SINGLELINE | DT_VCENTER),
            (100 - tm.tmHeight) / 2 + tm.tmHeight);
  // Tabbed extents: stops every 40 pixels.
  INT stop = 40;
  SIZE ab{};
  GetTextExtentPoint32(s.dc, "b", 1, &ab);
  DWORD ext = GetTabbedTextExtent(s.dc, "a\tb", 3, 1, &stop);
  EXPECT_EQ(LOWORD(ext), 40 + ab.cx);
  EXPECT_EQ(HIWORD(ext), tm.tmHeight);
  SelectObject(s.dc, old);
}

// Dark pixels of the surface inside and outside a box.
void CountInk(const Surface& s, int w, int h, const RECT& box, int* inside, int* outside) {
  *inside = *outside = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (GetPixel(s.dc, x, y) == RGB(255, 255, 255)) continue;
      POINT p{x, y};
      (PtInRect(&box, p) ? *inside : *outside)++;
    }
}

TEST(GdiText, TextLandsInsideItsCellAndClipRectangle) {
  const int w = 120, h = 40;
  Surface s(w, h);
  HGDIOBJ old = SelectObject(s.dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(s.dc, TRANSPARENT);
  SIZE sz{};
  GetTextExtentPoint32(s.dc, "Hello", 5, &sz);
  ASSERT_TRUE(TextOut(s.dc, 10, 5, "Hello", 5));
  int in = 0, out = 0;
  CountInk(s, w, h, RECT{10, 5, 10 + sz.cx + 1, 5 + sz.cy}, &in, &out);
  EXPECT_GT(in, 20);
  EXPECT_EQ(out, 0);
  // Right and baseline alignment move the cell.
  PatBlt(s.dc, 0, 0, w, h, WHITENESS);
  TEXTMETRIC tm{};
  GetTextMetrics(s.dc, &tm);
  SetTextAlign(s.dc, TA_RIGHT | TA_BASELINE);
  TextOut(s.dc, 100, 30, "Hello", 5);
  CountInk(s, w, h, RECT{100 - sz.cx, 30 - tm.tmAscent, 101, 30 + tm.tmDescent}, &in, &out);
  EXPECT_GT(in, 20);
  EXPECT_EQ(out, 0);
  SetTextAlign(s.dc, TA_LEFT | TA_TOP);
  // ExtTextOut with ETO_OPAQUE | ETO_CLIPPED fills and clips to its rectangle.
  PatBlt(s.dc, 0, 0, w, h, WHITENESS);
  SetBkColor(s.dc, RGB(0, 0, 255));
  RECT clip{10, 5, 25, 20};
  ExtTextOut(s.dc, 10, 5, ETO_OPAQUE | ETO_CLIPPED, &clip, "Hello", 5, nullptr);
  CountInk(s, w, h, clip, &in, &out);
  EXPECT_EQ(in, 15 * 15);
  EXPECT_EQ(out, 0);
  SelectObject(s.dc, old);
}

TEST(GdiText, EnumerationListsTheMappedFaces) {
  struct Seen {
    int count = 0;
    bool arial = false;
    bool courierFixed = false;
  } seen;
  HDC dc = CreateCompatibleDC(nullptr);
  EnumFontFamilies(dc, nullptr,
                   [](const LOGFONT* lf, const TEXTMETRIC*, DWORD type, LPARAM p) -> int {
                     Seen* s = reinterpret_cast<Seen*>(p);
                     s->count++;
                     EXPECT_EQ(type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
                     if (std::strcmp(lf->lfFaceName, "Arial") == 0) s->arial = true;
                     if (std::strcmp(lf->lfFaceName, "Courier New") == 0)
                       s->courierFixed = (lf->lfPitchAndFamily & 3) == FIXED_PITCH;
                     return 1;
                   },
                   reinterpret_cast<LPARAM>(&seen));
  EXPECT_TRUE(seen.arial);
  EXPECT_TRUE(seen.courierFixed);
  int styles = 0;
  EnumFontFamilies(dc, "Times New Roman",
                   [](const LOGFONT*, const TEXTMETRIC*, DWORD, LPARAM p) -> int {
                     (*reinterpret_cast<int*>(p))++;
                     return 1;
                   },
                   reinterpret_cast<LPARAM>(&styles));
  EXPECT_EQ(styles, 4);
  // Returning 0 stops the enumeration.
  int calls = 0;
  EXPECT_EQ(EnumFonts(dc, nullptr,
                      [](const LOGFONT*, const TEXTMETRIC*, DWORD, LPARAM p) -> int {
                        (*reinterpret_cast<int*>(p))++;
                        return 0;
                      },
                      reinterpret_cast<LPARAM>(&calls)),
            0);
  EXPECT_EQ(calls, 1);
  DeleteDC(dc);
}

}  // namespace
