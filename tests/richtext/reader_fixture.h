// A view over a "paige" window for each test: the record, its window in
// the view table, and helpers to read the engine back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup_reader.h"
#include "plat/operator.h"
#include "rich_view.h"
#include "textengine.h"
#include "windows.h"

// Gives each test a fresh engine and one ready view, and tears down every view made through
// MakeView. A view is usable once its record and window point at each other, which MakeView
// arranges before returning it. Read feeds markup in; TextOf and StylesOf then ask the engine,
// through the window, what it holds.
class ReaderTest : public ::testing::Test {
 public:
  void SetUp() override {
    QelOperatorReset();
    InitPaigeLibs(nullptr, "Arial", nullptr);
    view_ = MakeView(ES_MULTILINE | WS_VSCROLL);
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    for (RichView* v : views_) {
      // The handle is copied first because the record holding it is freed before the window is
      // destroyed.
      HWND w = v->window;
      RichFreeView(v);
      DestroyWindow(w);
    }
  }
  RichView* MakeView(DWORD style) {
    HWND hwnd = CreateWindow("paige", "", WS_POPUP | WS_VISIBLE | style, 0, 0, 400, 300, nullptr,
                             nullptr, nullptr, nullptr);
    RichView* v = RichNewView(0);
    if (!hwnd || !v) return nullptr;
    v->window = hwnd;
    v->multiLine = (style & ES_MULTILINE) != 0;
    RichAttachView(hwnd, v);
    // The newest view becomes the tool's current one, so a test that makes a second view changes
    // which view is current.
    RichTool().currentView = v;
    views_.push_back(v);
    return v;
  }
  static PgRef Ref(const RichView* v) { return static_cast<PgRef>(SendMessage(v->window, PGM_GET_REF, 0, 0)); }
  static std::string TextOf(const RichView* v) {
    const PgRef ref = Ref(v);
    const int32_t n = pgTextSize(ref);
    // One byte more than the text leaves room for a terminator; the resize below drops it again.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    PgTextRequest r{0, n, buf.data()};
    SendMessage(v->window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
    buf.resize(static_cast<size_t>(n));
    return buf;
  }
  // One letter per character: b bold, i italic, u underline, s strikeout,
  // _ subscript, ^ superscript, - plain (several: the first in that order).
  static std::string StylesOf(const RichView* v) {
    const PgRef ref = Ref(v);
    std::string out;
    for (int32_t p = 0; p < pgTextSize(ref); p++) {
      PgStyle s{};
      // A selection of one character, so the style returned belongs to position p alone.
      PgSelect r{p, p + 1};
      pgGetStyleInfo(ref, &r, &s, nullptr);
      char c = '-';
      if (s.styles[PG_STYLE_BOLD]) c = 'b';
      else if (s.styles[PG_STYLE_ITALIC]) c = 'i';
      else if (s.styles[PG_STYLE_UNDERLINE]) c = 'u';
      else if (s.styles[PG_STYLE_STRIKEOUT]) c = 's';
      else if (s.styles[PG_STYLE_SUBSCRIPT]) c = '_';
      else if (s.styles[PG_STYLE_SUPERSCRIPT]) c = '^';
      out += c;
    }
    return out;
  }
  void Read(RichView* v, const std::string& markup) {
    AppendMarkup(v, v->window, markup.data(), static_cast<uint32_t>(markup.size()), 0, 1);
    // Flushing straight after the append lets the caller inspect the view at once.
    FlushPendingMarkup(v);
  }
  RichView* view_ = nullptr;
  std::vector<RichView*> views_;
};
