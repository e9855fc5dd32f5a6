// Timing program for the rich-text reader and the text engine.
//
// 1. A mail-like markup document of about 1 MB is read into a read-only view
//    and laid out at 600 pixels; litehtml parses and lays out the same
//    document at the same width, measuring text with the same faces (the
//    platform's FreeType fonts, one width table per font, as the engine does).
// 2. The same document in 64-byte pieces against one piece.
// 3. A keystroke (WM_CHAR and the repaint) in a 1 MB view against a 1 KB one.
// 4. The markup of the read document written again, against reading it.
//
// Each row's two sides take turns (which goes first alternating); prints the
// median times, the median ratio (ours / the anchor, lower is better) and
// its range.
#include <litehtml/litehtml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../common/ratio_timer.h"
#include "markup_reader.h"
#include "qel/mem.h"
#include "rich_tool.h"
#include "rich_view.h"
#include "textengine.h"
#include "windows.h"

namespace {

// Both sides lay out at this width: litehtml takes it in render and as its client and media width,
// and our window is made 16 pixels wider than it, with a scroll bar style. Changing only one side
// would make the ratio compare different line breaks.
constexpr int kWidth = 600;

// The size is tested only between lines, so the result runs past `bytes` by up to one line and the
// closing tag. The constant seed and the plain use of rng() with %, without a library
// distribution, give the same document on every run and standard library.
std::string MailMarkup(size_t bytes) {
  static const char* const kWords[] = {"the", "meeting", "is", "moved", "to", "Tuesday,", "please",
                                       "bring", "your", "notes", "and", "the", "report.", "Thanks",
                                       "for", "all", "of", "your", "help", "with", "this"};
  std::mt19937 rng(11);
  std::string m = "<HTML>";
  while (m.size() < bytes) {
    std::string line;
    // The length counts tags as well as words: "<B>the</B> " adds 11 to the line but shows 4
    // characters. Lines with tags therefore come out shorter on the screen than plain ones.
    while (line.size() < 68) {
      // Of the 40 possible values only 0, 1 and 2 lead to a tag, so about 3 words in 40 change the
      // style. Drawing this number and the word in separate statements fixes the order in which
      // the generator is used.
      const int r = static_cast<int>(rng() % 40);
      const char* w = kWords[rng() % (sizeof kWords / sizeof *kWords)];
      if (r == 0) line += std::string("<B>") + w + "</B> ";
      else if (r == 1) line += std::string("<I>") + w + "</I> ";
      else if (r == 2) line += std::string("<FONT COLOR=\"#0000ff\">") + w + "</FONT> ";
      else line += std::string(w) + " ";
    }
    m += line + "<BR>\r\n";
  }
  m += "</HTML>";
  return m;
}

// ---- Our side ------------------------------------------------------------

struct View {
  HWND hwnd = nullptr;
  RichView* view = nullptr;
};

// The view gets its window, mode and limit before it is attached, and messages sent to the window
// afterwards reach it. The caller owns both halves and must hand them to FreeView. The tool's
// currentView is shared state: each call points it at the newest view.
View MakeView(bool readOnly) {
  View v;
  v.hwnd = CreateWindow("paige", "", WS_POPUP | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, 0,
                        kWidth + 16, 400, nullptr, nullptr, nullptr, nullptr);
  v.view = RichNewView(0);
  v.view->window = v.hwnd;
  v.view->readOnly = readOnly;
  v.view->textLimit = 64000;  // read-only: 1,000,000 characters
  RichAttachView(v.hwnd, v.view);
  RichTool().currentView = v.view;
  return v;
}

// Frees the view first and the window after it. Both pointers in the struct keep their old values,
// so it must not be used again.
void FreeView(View& v) {
  RichFreeView(v.view);
  DestroyWindow(v.hwnd);
}

// Cuts the markup without regard to tags, so a piece may end in the middle of one. With 150 bytes
// and pieces of 64 the calls get 64, 64 and 22 bytes. `piece` must not be 0, or the loop would
// never advance.
void ReadInto(View& v, const std::string& markup, size_t piece) {
  v.view->drawMode = 0;  // streamed data: drawing suspended until its end
  for (size_t at = 0; at < markup.size(); at += piece)
    AppendMarkup(v.view, v.hwnd, markup.data() + at,
                 static_cast<uint32_t>(std::min(piece, markup.size() - at)), 0, 1);
  // Ends the stream after the last piece, while drawing is still off, so that held-back input is
  // in the view before the layout is asked for.
  FlushPendingMarkup(v.view);
  v.view->drawMode = 1;
  PgLayoutStats s;
  // The numbers returned are thrown away; the call is here so that the layout falls within the
  // time measured, as litehtml's render does on the other side.
  pgGetLayoutStats(static_cast<PgRef>(SendMessage(v.hwnd, PGM_GET_REF, 0, 0)), &s);  // laid out
}

// Reads the document into a new view in pieces of `piece` bytes and lays
// it out; *length the characters it holds.
void ReadOnce(const std::string& markup, size_t piece, int32_t* length) {
  // Making and freeing the view are part of each timed turn, just as the litehtml side builds and
  // destroys its document every time.
  View v = MakeView(true);
  ReadInto(v, markup, piece);
  *length = static_cast<int32_t>(SendMessage(v.hwnd, PGM_GET_TEXT_LENGTH, 0, 0));
  FreeView(v);
}

// A view that read the document, and its whole text: writing the markup of
// that text again.
struct Writer {
  View v;
  std::string text;
  int32_t n = 0;
  uint32_t written = 0;
  // Reading the document and fetching its text happen once here, outside the timing, so that Write
  // measures only the writing. The destructor frees the window and view, so a Writer must not be
  // copied.
  explicit Writer(const std::string& markup) : v(MakeView(true)) {
    ReadInto(v, markup, markup.size());
    n = static_cast<int32_t>(SendMessage(v.hwnd, PGM_GET_TEXT_LENGTH, 0, 0));
    // One byte more than the character count leaves room for a terminating zero and keeps the
    // buffer non-empty even for an empty document.
    text.assign(static_cast<size_t>(n) + 1, '\0');
    PgTextRequest r{0, n, text.data()};
    SendMessage(v.hwnd, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
  }
  ~Writer() { FreeView(v); }
  void Write() {
    // The returned buffer belongs to the caller and is freed in the same turn, so repeated turns
    // do not pile up memory; the cost of freeing is in the measured time.
    char* out = WriteMarkup(v.view, v.hwnd, text.data(), static_cast<uint32_t>(n), &written, 1, 0, 1);
    Mem_Free2(out);
  }
};

// An editable view of `bytes` of text with the caret in the middle: 200
// keystrokes (WM_CHAR and the repaint) at a time.
struct Keyboard {
  // main divides the time of a turn by this to get the time of a key. The row title there spells
  // out 200 by hand and has to change along with it.
  static constexpr int kKeys = 200;
  View v;
  // Whole lines of 56 characters are added until `bytes` is reached: 1024 gives 19 lines, 1064
  // characters, with the caret at 532, inside the tenth line. The text goes straight into the
  // engine and not through the markup reader.
  explicit Keyboard(size_t bytes) : v(MakeView(false)) {
    std::string text;
    while (text.size() < bytes) text += "A line of an ordinary mail that someone is writing now.\r";
    const PgRef ref = static_cast<PgRef>(SendMessage(v.hwnd, PGM_GET_REF, 0, 0));
    pgInsert(ref, text.data(), static_cast<int32_t>(text.size()), 0, PG_DATA_TEXT, PG_DRAW_NONE);
    SetFocus(v.hwnd);
    SendMessage(v.hwnd, PGM_SET_CARET, PG_CARET_TO, static_cast<LPARAM>(text.size() / 2));
    // Paints what is outstanding now, so that the first timed key does not pay for the first paint
    // of the window.
    UpdateWindow(v.hwnd);
  }
  ~Keyboard() { FreeView(v); }
  // Two of these views take turns, so each turn first takes the focus back. Nothing removes the
  // typed letters afterwards, so later turns start from what earlier ones left.
  void Type() {
    SetFocus(v.hwnd);
    for (int i = 0; i < kKeys; i++) {
      SendMessage(v.hwnd, WM_CHAR, 'a' + i % 26, 0);
      // Forces the repaint after every key; without it the invalid areas could add up and be
      // painted once for many keys.
      UpdateWindow(v.hwnd);
    }
  }
};

// ---- litehtml's side -------------------------------------------------------

struct Font {
  int widths[256];
  int ascent, descent;
};

// Answers litehtml's questions about fonts and sizes and leaves drawing, images, links and cursors
// empty, because only parsing and layout are timed. It has no data members, so one object can
// serve every document in turn.
class Container : public litehtml::document_container {
 public:
  litehtml::uint_ptr create_font(const litehtml::tchar_t* face, int size, int weight, litehtml::font_style italic,
                                 unsigned int, litehtml::font_metrics* fm) override {
    LOGFONT lf{};
    // A negative height asks for that character height, without the internal leading that a
    // positive cell height would include.
    lf.lfHeight = -size;
    lf.lfWeight = weight;
    lf.lfItalic = italic == litehtml::fontStyleItalic;
    // The structure starts zeroed and at most one byte less than the field is copied, so a long
    // name is cut but stays terminated. A null or empty name becomes Arial.
    std::strncpy(lf.lfFaceName, face && *face ? face : "Arial", sizeof lf.lfFaceName - 1);
    HFONT h = CreateFontIndirect(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, h);
    // The table outlives the device context and the font handle, so measuring later needs neither.
    // litehtml holds the pointer as an opaque number and gives it back through delete_font.
    Font* f = new Font;
    GetCharWidth32(dc, 0, 255, f->widths);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    f->ascent = tm.tmAscent;
    f->descent = tm.tmDescent;
    // The old font goes back in first, since a font must not be deleted while it is selected into
    // a device context.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(h);
    // The x-height is only estimated as half the ascent: ascent 12 and descent 3 give height 15
    // and x-height 6. External leading is not added.
    if (fm) {
      fm->ascent = f->ascent;
      fm->descent = f->descent;
      fm->height = f->ascent + f->descent;
      fm->x_height = f->ascent / 2;
      fm->draw_spaces = false;
    }
    return reinterpret_cast<litehtml::uint_ptr>(f);
  }
  void delete_font(litehtml::uint_ptr f) override { delete reinterpret_cast<Font*>(f); }
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override {
    const Font* f = reinterpret_cast<const Font*>(font);
    int w = 0;
    // Adds one table width per byte, without kerning. Reading the bytes as unsigned keeps values
    // from 128 up from becoming negative indexes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) w += f->widths[*p];
    return w;
  }
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
                 const litehtml::position&) override {}
  // Multiplies before dividing and drops the fraction: 9 points give 12 pixels, 10 points give 13.
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 13; }
  const litehtml::tchar_t* get_default_font_name() const override { return "Arial"; }
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
  void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
  void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override {
    sz.width = sz.height = 0;
  }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
  void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override {}
  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
  void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position& client) const override {
    client.x = client.y = 0;
    client.width = kWidth;
    client.height = 400;
  }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    // A null result tells litehtml to create its own element for the tag.
    return nullptr;
  }
  void get_media_features(litehtml::media_features& m) const override {
    m.type = litehtml::media_type_screen;
    m.width = m.device_width = kWidth;
    m.height = m.device_height = 400;
    m.color = 8;
    m.monochrome = 0;
    m.color_index = 256;
    m.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture = "";
  }
};

// The only style sheet litehtml gets here, so the line breaks, bold and italics of the generated
// tags depend on these rules.
const char kMasterCss[] =
    "html,body,div,p{display:block} br{display:block} head,style,script{display:none}"
    "b{font-weight:bold} i{font-style:italic} u{text-decoration:underline}";

}  // namespace

int main(int argc, char** argv) {
  const double mb = argc > 1 ? std::atof(argv[1]) : 1.0;
  InitPaigeLibs(nullptr, "Arial", nullptr);
  const std::string markup = MailMarkup(static_cast<size_t>(mb * 1024 * 1024));
  int32_t length = 0, pieceLength = 0;
  // An untimed first read supplies the length printed below and keeps one-time setup out of the
  // rows.
  ReadOnce(markup, markup.size(), &length);
  std::printf("document: %zu bytes of markup, %d characters, width %d\n", markup.size(), length, kWidth);

  Container container;
  litehtml::context ctx;
  ctx.load_master_stylesheet(kMasterCss);
  // Serves as our side in the first row and as the anchor in the second and fourth, so those
  // ratios share one yardstick.
  auto read = [&] { ReadOnce(markup, markup.size(), &length); };
  ratiobench::PrintHeader("anchor");
  ratiobench::PrintRow("reader+engine / litehtml parse+render", ratiobench::Interleaved(read, [&] {
                         // The document is released when the lambda returns, so its destruction is
                         // timed too. The container and context are passed by address and must
                         // outlive it.
                         litehtml::document::ptr doc =
                             litehtml::document::createFromString(markup.c_str(), &container, &ctx);
                         doc->render(kWidth);
                       }),
                       "(target at most 1)");
  ratiobench::PrintRow("64-byte pieces / one piece",
                       ratiobench::Interleaved([&] { ReadOnce(markup, 64, &pieceLength); }, read),
                       "(target at most 1.5)");
  {
    // Both views exist during the whole row and are freed at the end of this block, before the
    // writer makes its own.
    Keyboard big(1024 * 1024), small(1024);
    const ratiobench::Ratio keys = ratiobench::Interleaved([&] { big.Type(); }, [&] { small.Type(); });
    char note[80];
    // Milliseconds a turn become microseconds a key: 10 ms for 200 keys prints as 50.0.
    std::snprintf(note, sizeof(note), "(target at most 3; %.1f / %.1f us a key)", keys.oursMs * 1e3 / Keyboard::kKeys,
                  keys.anchorMs * 1e3 / Keyboard::kKeys);
    ratiobench::PrintRow("200 keystrokes, 1 MB view / 1 KB view", keys, note);
  }
  {
    Writer writer(markup);
    ratiobench::PrintRow("writer, whole text / reading it", ratiobench::Interleaved([&] { writer.Write(); }, read),
                         "(target at most 1)");
  }
  // Cutting the input must not change the text read. A difference is only reported; the exit code
  // stays 0.
  if (pieceLength != length) std::printf("the pieces gave %d characters, one piece %d\n", pieceLength, length);
  return 0;
}
