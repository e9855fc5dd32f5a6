// The rich-text tool in a headless client: views of form objects of tool
// 75 made through the display tool, markup streamed into them and read
// back, the rich-text service, object events, files and saving.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "plat/disk.h"
#include "plat/operator.h"
#include "qel/database.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelform.h"
#include "tool_world.h"

namespace richtest {
namespace {

// The visible text is "Dear member,", "your order of three two items" and "ships today.", so the
// six characters from offset 5 are the bold word "member". The word "today" is bold and italic at
// once, which Styles reports as bold because it tests bold first.
constexpr char kSmall[] =
    "<HTML>Dear <B>member</B>,<BR>your <I>order</I> of <U>three</U> <S>two</S> items<BR>"
    "ships <B><I>today</I></B>.</HTML>";

// The generator has a fixed seed, so a given line count makes the same document in each run and a
// failure can be repeated. A line is eight words with a space after each and a <BR>, and a tag
// opened in a word is closed in that word. A line has some 47 visible characters, so 700 lines
// come to roughly 32,700, just past the 32,000 that a view without a limit of its own takes.
std::string MakeLarge(size_t lines) {
  std::mt19937 rng(7);
  const char* words[] = {"alpha", "beta", "<B>gamma</B>", "<I>delta</I>", "epsilon", "<U>zeta</U>", "eta"};
  std::string s = "<HTML>";
  for (size_t i = 0; i < lines; i++) {
    for (int w = 0; w < 8; w++) s += std::string(words[rng() % 7]) + " ";
    s += "<BR>";
  }
  return s + "</HTML>";
}

HWND g_renderParent = nullptr;
struct Render {
  // Listens beside the display tool while the file-opening test has it registered. It works only
  // when a form is given its GID and a parent window is set. The other messages return at the
  // first check, so the find sent below cannot start the work a second time if it comes back here.
  // The answer is 0 and the result word is left alone in each case, so the handler claims nothing.
  static QelWord Display(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
    if (msg != MSG_DISPLAY_SET_GID || !g_renderParent) return 0;
    auto* o = reinterpret_cast<FormObject*>(
        RichDisplay(MSG_DISPLAY_FIND_BY_GID_RID, QelWord{GID_TEXT_VIEWER_FORM}, QelWord{1}));
    // An object that has a multi-line window already is left as it is, so a repeated message does
    // not replace the viewer's window and lose the view that belongs to it.
    if (!o || (o->hwnd && (GetWindowLong(o->hwnd, GWL_STYLE) & ES_MULTILINE))) return 0;
    // The display tool renders the stored form, whose rich-text object
    // carries no window style: the test makes the viewer's multi-line
    // window in its place.
    if (o->hwnd) {
      DestroyWindow(o->hwnd);
      o->hwnd = nullptr;
    }
    // The record is zeroed, so fields not set here, such as charLimit, go out as 0. The tool
    // answers in the same record, which is why the window is copied to the object before the
    // record is freed.
    auto* e = static_cast<DisplayObjectEvent*>(std::calloc(1, sizeof(DisplayObjectEvent)));
    e->parentWindow = g_renderParent;
    e->style = 0x50200004;
    e->width = 400;
    e->height = 300;
    QelformSendEvent(o, e, OBJ_MSG_CREATE);
    o->hwnd = e->window;
    std::free(e);
    return 0;
  }
};

class Tool : public ToolWorld {
 protected:
  // Streams markup in the given pieces between DATA_BEGIN and DATA_END.
  void Stream(FormObject* o, const std::string& markup, const std::vector<size_t>& cuts) {
    Event(o, OBJ_MSG_DATA_BEGIN);
    size_t at = 0;
    for (size_t cut : cuts) {
      AppendThroughDisplay(o, markup.substr(at, cut - at));
      at = cut;
    }
    AppendThroughDisplay(o, markup.substr(at));
    Event(o, OBJ_MSG_DATA_END);
  }
};

TEST_F(Tool, StreamedMarkupMakesTheSameViewWhereverItIsCutAndReadsBack) {
  FormObject* o = OpenViewer();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->ownerTool, RICH_TOOL_ID);
  ASSERT_NE(View(o), nullptr);
  ASSERT_NE(View(o)->window, nullptr);
  const std::string small = kSmall;
  Stream(o, small, {});
  const std::string text = Text(o), styles = Styles(o);
  EXPECT_EQ(text, "Dear member,\ryour order of three two items\rships today.");
  EXPECT_EQ(styles.substr(5, 6), "bbbbbb");
  // Tries each inner offset of the markup, so the cut falls inside tag names, between a tag and
  // its text and within words. The uncut view taken above is the measure. The asserts stop at the
  // first offset that differs, since later ones would mostly repeat the same failure.
  for (size_t cut = 1; cut < small.size(); cut++) {
    Event(o, OBJ_MSG_CLEAR_DATA);
    Stream(o, small, {cut});
    ASSERT_EQ(Text(o), text) << "cut at " << cut;
    ASSERT_EQ(Styles(o), styles) << "cut at " << cut;
  }

  // Read back: the service's markup and its length, and the object event.
  const QelWord object = QelWordOf(o);
  // The length is the one left by the last MSG_RICH_GET_MARKUP, not a fresh count. It is 0 here
  // although the view holds text, and equals the size of the markup after the call below. A caller
  // has to ask for the markup first and the length second.
  EXPECT_EQ(Rich(MSG_RICH_GET_MARKUP_LENGTH, {object}), 0u);
  auto* markup = reinterpret_cast<char*>(Rich(MSG_RICH_GET_MARKUP, {object}));
  ASSERT_NE(markup, nullptr);
  const std::string back = markup;
  EXPECT_EQ(Rich(MSG_RICH_GET_MARKUP_LENGTH, {object}), back.size());
  EXPECT_EQ(back.find('\r'), std::string::npos) << "line ends go out as DEL";
  // The markup is a block the caller owns and frees with Mem_Free2. The test has copied it into a
  // string by now, and that copy is used below.
  Mem_Free2(markup);
  // The markup handed out makes the same view again.
  std::string again = back;
  // A line end is handed out as <BR> followed by DEL. With the DEL turned back into a carriage
  // return, the pair has to be read as one line end and not two, or the text below would have
  // blank lines.
  for (char& c : again)
    if (c == 127) c = '\r';
  Event(o, OBJ_MSG_CLEAR_DATA);
  Stream(o, again, {});
  EXPECT_EQ(Text(o), text);
  EXPECT_EQ(Styles(o), styles);

  DisplayObjectEvent in{};
  // Format 10 asks for the plain text, which comes back with format 1 and with DEL for each
  // carriage return. A record with format 0, as sent further down, gets the same markup as the
  // service gives. In both cases the bytes are taken by the length in the record, not up to a
  // zero.
  in.format = 10;
  DisplayObjectEvent plain = Event(o, OBJ_MSG_EXTRACT_DATA, in);
  ASSERT_NE(plain.data, nullptr);
  std::string expected = text;
  for (char& c : expected)
    if (c == '\r') c = 127;
  EXPECT_EQ(std::string(static_cast<char*>(plain.data), plain.length), expected);
  EXPECT_EQ(plain.format, 1);
  Mem_Free2(plain.data);
  DisplayObjectEvent rich = Event(o, OBJ_MSG_EXTRACT_DATA);
  ASSERT_NE(rich.data, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(rich.data), rich.length), back);
  Mem_Free2(rich.data);
}

TEST_F(Tool, ALargeDocumentInRandomPiecesGivesTheSameView) {
  // A read-only view as the mail window's: up to 1,000,000 characters.
  FormObject* o = OpenViewer(true, 0x50200004, 64000, true);
  ASSERT_NE(o, nullptr);
  const std::string large = MakeLarge(700);
  Stream(o, large, {});
  const std::string text = Text(o), styles = Styles(o);
  EXPECT_GT(text.size(), 32000u);
  std::mt19937 rng(11);
  for (int round = 0; round < 3; round++) {
    std::vector<size_t> cuts;
    // The first cut lies from 1 to 300 and each later one 1 to 300 bytes further on, so no piece
    // is empty and the offsets rise as Stream needs them. The fixed seed gives the same three sets
    // of cuts in each run.
    for (size_t at = rng() % 300 + 1; at < large.size(); at += rng() % 300 + 1) cuts.push_back(at);
    Event(o, OBJ_MSG_CLEAR_DATA);
    Stream(o, large, cuts);
    ASSERT_EQ(Text(o), text) << "round " << round;
    ASSERT_EQ(Styles(o), styles) << "round " << round;
  }
  // The whole text is handed out, not its first 64,000 characters.
  auto* markup = reinterpret_cast<char*>(Rich(MSG_RICH_GET_MARKUP, {QelWordOf(o)}));
  ASSERT_NE(markup, nullptr);
  EXPECT_NE(std::string(markup).find("</HTML>"), std::string::npos);
  Mem_Free2(markup);
  // Extracted by the form: the whole text too.
  Event(o, OBJ_MSG_CLEAR_DATA);
  // The run of 70,000 passes both the 64,000 asked for and 65,535, so a count cut to the asked
  // limit or kept in 16 bits would lose part of it. Searching for the run together with "</HTML>"
  // shows that the end arrived too.
  Stream(o, "<HTML><B>b</B>" + std::string(70000, 'x') + "</HTML>", {});
  DisplayObjectEvent extracted = Event(o, OBJ_MSG_EXTRACT_DATA);
  ASSERT_NE(extracted.data, nullptr);
  const std::string all(static_cast<char*>(extracted.data), extracted.length);
  EXPECT_NE(all.find(std::string(70000, 'x') + "</HTML>"), std::string::npos) << all.size();
  Mem_Free2(extracted.data);
}

// A window's limit comes from the figure the form asks for and from the view's state when the
// window is made. Read-only views take 1,000,000 characters instead of 64,000, and 0 means 32,000.
// Pictures need a multi-line view, and an editable one must ask for at least 24,000. The row that
// asks for 0 is allowed no pictures although it takes 32,000, so the figure asked is what counts.
TEST_F(Tool, ViewWindowsTakeTheLimitsAndStylesTheFormAsks) {
  struct Row {
    const char* what;
    bool readOnly, isStatic;
    uint32_t style;
    uint16_t limit;
    LRESULT takes;
    uint32_t pictures;
  };
  const Row rows[] = {
      {"limit 0 takes 32000", false, false, 0x50200004, 0, 32000, 0},
      {"editable 64000", false, false, 0x50200004, 64000, 64000, 1},
      {"read-only 64000 takes 1,000,000", true, false, 0x50200004, 64000, 1000000, 1},
      {"editable below 24000: no pictures", false, false, 0x50200004, 20000, 20000, 0},
      {"single line: no pictures", false, false, 0x50000000, 64000, 64000, 0},
  };
  for (const Row& r : rows) {
    FormObject* o = OpenViewer(false);
    ASSERT_NE(o, nullptr) << r.what;
    // The form is opened without a window so that readOnly can be set first. The limit is settled
    // while OBJ_MSG_CREATE runs, and a flag set afterwards would come too late for the row that
    // expects 1,000,000.
    RichView* v = RichGetView(QelWordOf(o));
    v->readOnly = r.readOnly;
    DisplayObjectEvent e{};
    e.parentWindow = parent_;
    e.style = r.style;
    e.width = 300;
    e.height = 100;
    e.charLimit = r.limit;
    HWND w = Event(o, OBJ_MSG_CREATE, e).window;
    ASSERT_NE(w, nullptr) << r.what;
    EXPECT_EQ(SendMessage(w, EM_GETLIMITTEXT, 0, 0), r.takes) << r.what;
    EXPECT_EQ(v->picturesAllowed, r.pictures) << r.what;
    EXPECT_EQ(RichViewOfWindow(w), v) << r.what;
    // Destroying the window ends the view and also the display tool's entry for the object, so v
    // and o are not used again in this round. The form is then closed and the next row starts from
    // a new one.
    DestroyWindow(w);
    EXPECT_EQ(RichViewOfObject(QelWordOf(o)), nullptr) << "the view goes with its window: " << r.what;
    EXPECT_EQ(RichDisplay(MSG_DISPLAY_FIND_BY_GID_RID, QelWord{GID_TEXT_VIEWER_FORM}, QelWord{1}), 0u)
        << "and the form keeps no object for it: " << r.what;
    CloseViewer();
  }
  // A static view is read-only whatever the form asked.
  FormObject* o = OpenViewer(false);
  RichView* v = RichGetView(QelWordOf(o));
  v->staticView = 1;
  DisplayObjectEvent e{};
  e.parentWindow = parent_;
  e.style = 0x50200004;
  HWND w = Event(o, OBJ_MSG_CREATE, e).window;
  ASSERT_NE(w, nullptr);
  // The mask keeps the low 16 bits, the part of a window style that Win32 leaves to the window
  // class. The general bits above them, such as those for a child or visible window, do not enter
  // the comparison.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(w, GWL_STYLE)) & 0xFFFF, 0x0904u);
  EXPECT_EQ(v->drawMode, 3u);

  // Asked twice for a window, the view keeps the newer one; the older
  // window's end leaves the view, the newer one's frees it once.
  FormObject* twice = OpenViewer(false);
  e.style = 0x50200004;
  // Event works on its own copy of the record, so e still holds what was asked and can be sent
  // again. The object's hwnd is not set by hand here: the view alone has to know which of the two
  // windows is its own.
  HWND first = Event(twice, OBJ_MSG_CREATE, e).window;
  HWND second = Event(twice, OBJ_MSG_CREATE, e).window;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  RichView* kept = View(twice);
  DestroyWindow(first);
  EXPECT_EQ(View(twice), kept);
  EXPECT_EQ(kept->window, second);
  EXPECT_EQ(RichViewOfWindow(first), nullptr);
  DestroyWindow(second);
  EXPECT_EQ(View(twice), nullptr);
}

TEST_F(Tool, ObjectEventsOfAView) {
  FormObject* o = OpenViewer();
  ASSERT_NE(o, nullptr);
  RichView* v = View(o);
  // Nothing to hand out: length and data 0, the format word 1.
  DisplayObjectEvent in{};
  in.format = 10;
  DisplayObjectEvent out = Event(o, OBJ_MSG_EXTRACT_DATA, in);
  EXPECT_EQ(out.length, 0u);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.format, 1);
  // The font is taken once.
  HFONT font = CreateFont(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  DisplayObjectEvent f{};
  f.data = font;
  uint32_t rc = 0;
  // The handler is called directly, because Event hides its return value and result word. The
  // argument list is one word holding the record's address, hence the address of the pointer is
  // passed. The owner tool and object are filled in by hand. The first call answers 0, and the
  // same font sent again answers 1.
  auto* record = static_cast<DisplayObjectEvent*>(std::calloc(1, sizeof(DisplayObjectEvent)));
  *record = f;
  record->ownerTool = RICH_TOOL_ID;
  record->object = o;
  EXPECT_EQ(ToolObjNotifyHandler(OBJ_MSG_SET_FONT, &rc, 1, reinterpret_cast<QelWord*>(&record)), 0u);
  EXPECT_EQ(ToolObjNotifyHandler(OBJ_MSG_SET_FONT, &rc, 1, reinterpret_cast<QelWord*>(&record)), 1u);
  EXPECT_EQ(rc, uint32_t{TOOL_RC_PASS});
  std::free(record);
  DeleteObject(font);

  // Replacing with an empty text clears and keeps the style for typing.
  AppendThroughDisplay(o, "<HTML><B>bold</B></HTML>");
  // The selection runs from 0 up to but not including 4, the whole of "bold". Bold is also marked
  // as the shown style by hand. After the text is replaced by nothing there is no character left
  // to take a style from, so the "x" typed below can be bold only if the view kept it.
  PgSelect all{0, 4};
  SendMessage(v->window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&all));
  v->shownBold = 1;
  DisplayObjectEvent rep{};
  rep.data = const_cast<char*>("");
  Event(o, OBJ_MSG_REPLACE_DATA, rep);
  EXPECT_EQ(Text(o), "");
  SendMessage(v->window, WM_CHAR, 'x', 0);
  EXPECT_EQ(Text(o), "x");
  EXPECT_EQ(Styles(o), "b");

  // Escape pressed in the view: appended data is dropped until cleared.
  Event(o, OBJ_MSG_CLEAR_DATA);
  // The key is posted and not dispatched, so it is still waiting in the queue when the next append
  // runs, as it would be if a member pressed Escape during a long download.
  PostMessage(v->window, WM_KEYDOWN, VK_ESCAPE, 0);
  AppendThroughDisplay(o, "dropped");
  MSG msg;
  // Takes out whatever key message is still queued. The second append is then dropped because the
  // view remembers the cancel, not because it finds the key again. OBJ_MSG_CLEAR_DATA lifts that
  // state, as "kept" shows below.
  while (PeekMessage(&msg, v->window, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
  }
  AppendThroughDisplay(o, "also dropped");
  EXPECT_EQ(Text(o), "");
  Event(o, OBJ_MSG_CLEAR_DATA);
  AppendThroughDisplay(o, "kept");
  EXPECT_EQ(Text(o), "kept");

  // Answers in the record.
  char name[5] = "????";
  DisplayObjectEvent doc{};
  doc.data = name;
  doc.length = sizeof name;
  Event(o, OBJ_MSG_GET_DOC_NAME, doc);
  EXPECT_STREQ(name, "Docu") << "the name stays within the caller's buffer";
  EXPECT_EQ(Event(o, OBJ_MSG_GET_LENGTH).length, 4u);
  EXPECT_EQ(Event(o, OBJ_MSG_GET_LENGTH).answer, 19u);
  EXPECT_EQ(Event(o, OBJ_MSG_IS_READ_ONLY).answer, 0u);
  DisplayObjectEvent size{};
  size.columns = 10;
  size.rows = 2;
  DisplayObjectEvent sized = Event(o, OBJ_MSG_SIZE, size);
  EXPECT_EQ(sized.width, 10);
  EXPECT_EQ(sized.height, 2);
  DisplayObjectEvent chars = Event(o, OBJ_MSG_SIZE_FROM_CHARS);
  EXPECT_GT(chars.width, GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_GT(chars.height, 14);

  // An event for another tool's object is left alone.
  FormObject* other = OpenViewer(false);
  // With another owner tool in the object the event must pass this tool by. The record went out
  // with window null and comes back the same, which shows that no window was made for it.
  other->ownerTool = 12;
  DisplayObjectEvent e{};
  e.parentWindow = parent_;
  EXPECT_EQ(Event(other, OBJ_MSG_CREATE, e).window, nullptr);
}

TEST_F(Tool, TheServiceAsOtherToolsUseIt) {
  FormObject* o = OpenViewer();
  const QelWord object = QelWordOf(o);
  RichView* v = View(o);
  Rich(MSG_RICH_SET_FLAG, {object, 1});
  EXPECT_EQ(v->modified, 1u);
  Rich(MSG_RICH_ALLOW_FONT, {object, 0});
  EXPECT_EQ(v->allowFont, 0u);
  EXPECT_EQ(Rich(12, {object}), 0u);
  EXPECT_EQ(Rich(MSG_RICH_GET_MARKUP_LENGTH, {0}), 0u);

  // Insert by GID and RID, a line end counted as one byte when handed out.
  const char markup[] = "<HTML>one<BR>two</HTML>";
  // The arguments are the markup, its length without the closing zero, and the GID and RID that
  // name the object in place of a pointer to it. They lead to the same object that OpenViewer
  // returned, so the text appears in o.
  Rich(MSG_RICH_INSERT_MARKUP, {QelWordOf(markup), sizeof markup - 1, GID_TEXT_VIEWER_FORM, 1});
  EXPECT_EQ(Text(o), "one\rtwo");
  auto* out = reinterpret_cast<char*>(Rich(MSG_RICH_GET_MARKUP, {object}));
  ASSERT_NE(out, nullptr);
  // Text read from markup carries its size class, so it is written as
  // markup again (without FONT: the view allows no fonts).
  EXPECT_EQ(std::string(out), "<HTML>one<BR>\x7Ftwo</HTML>");
  // The 24 bytes are <HTML> 6, "one" 3, <BR> 4, DEL 1, "two" 3 and </HTML> 7. The modified flag,
  // raised at the start of the test, is down again once the markup has been inserted and read
  // back.
  EXPECT_EQ(Rich(MSG_RICH_GET_MARKUP_LENGTH, {object}), 24u);
  EXPECT_EQ(v->modified, 0u);
  Mem_Free2(out);
  // Escape waiting in the view: nothing more goes in.
  PostMessage(v->window, WM_KEYDOWN, VK_ESCAPE, 0);
  Rich(MSG_RICH_INSERT_MARKUP, {QelWordOf(markup), sizeof markup - 1, GID_TEXT_VIEWER_FORM, 1});
  EXPECT_EQ(Text(o), "one\rtwo");
  EXPECT_EQ(v->cancelled, 1u);

  // Batches of parts: an end without a begin leaves the depth at 0.
  RichTool().currentView = v;
  Rich(MSG_RICH_END_PARTS, {0, 0});
  EXPECT_EQ(v->batchDepth, 0);
  EXPECT_EQ(v->binaryOpen, 0u);
  Rich(MSG_RICH_BEGIN_PARTS, {});
  Rich(MSG_RICH_BEGIN_PARTS, {});
  EXPECT_EQ(v->batchDepth, 2);
  // Batches nest. The two begins bring the depth to 2, and this end brings it to 1 and sends
  // nothing to the mail. The next end brings it to 0, and only then does one "</BINARY>" go out
  // and the embed service hear that the batch is over.
  Rich(MSG_RICH_END_PARTS, {0, 0x55});
  EXPECT_TRUE(Calls(SVC_MIP).empty());
  Rich(MSG_RICH_END_PARTS, {0, 0x55});
  ASSERT_EQ(Calls(SVC_MIP).size(), 1u);
  EXPECT_EQ(Calls(SVC_MIP)[0].text, "</BINARY>");
  ASSERT_FALSE(Calls(SVC_EMBEDDATA).empty());
  EXPECT_EQ(Calls(SVC_EMBEDDATA).back().msg, RICH_EMBED_BATCH_END);
}

TEST_F(Tool, PicturePartsInMarkup) {
  // A part no view waits for goes to the mail framed whole; the buffer
  // holds an id of any length.
  const std::string id(300, 'P');
  // The data is 13 bytes with the literal's closing zero: two control bytes, the eight of
  // "<BINARY>", a zero, "z" and the last zero. A copy that stopped at a zero would end after ten
  // bytes, and the tag inside must pass through as plain data.
  const char data[] = "\x01\x02<BINARY>\x00z";
  // The last argument names the mail the part is for. With 0 there is nowhere to send it and the
  // mail service hears nothing, while the same call with a value sends one framed part.
  Rich(MSG_RICH_BINARY_DATA, {QelWordOf(id.c_str()), QelWordOf(data), 13, 0});
  EXPECT_TRUE(Calls(SVC_MIP).empty());
  Rich(MSG_RICH_BINARY_DATA, {QelWordOf(id.c_str()), QelWordOf(data), 13, 0x77});
  ASSERT_EQ(Calls(SVC_MIP).size(), 1u);
  const std::string framed = Calls(SVC_MIP)[0].text;
  // The id has 300 characters and only its first 255 go into the frame. DATASIZE still gives the
  // true count of data bytes, 13.
  const std::string head = "<BINARY><DATA ID=\"" + id.substr(0, 255) + "\" DATASIZE=\"13\">";
  EXPECT_EQ(framed, head + std::string(data, 13) + "</DATA></BINARY>");

  struct Row {
    const char* what;
    std::string markup;
    const char* id;
    const char* found;  // the bytes the part starts with, 0 none
    uint32_t size;
  };
  const Row rows[] = {
      {"by ID, case-blind", "x<BINARY><DATA ID=\"a1\" SIZE=\"3\">abc</DATA><DATA ID=\"B2\" SIZE=\"2\">de</DATA>", "b2",
       "de", 2},
      {"DATASIZE when no SIZE", "<BINARY><DATA ID=\"a\" DATASIZE=\"4\">wxyz</DATA>", "a", "wxyz", 4},
      {"SIZE beyond the markup is clamped", "<BINARY><DATA ID=\"a\" SIZE=\"999999\">ab", "a", "ab", 2},
      {"no <BINARY>", "<DATA ID=\"a\" SIZE=\"1\">q", "a", nullptr, 0},
      {"no such part", "<BINARY><DATA ID=\"a\" SIZE=\"1\">q", "zz", nullptr, 0},
      {"tag never closed", "<BINARY><DATA ID=\"a\" SIZE=\"1\"", "a", nullptr, 0},
  };
  for (const Row& r : rows) {
    // The pointer starts as a value that is neither null nor a real address. A failed search must
    // therefore write null itself, as a call that left it untouched would fail the check below.
    const char* at = reinterpret_cast<const char*>(1);
    uint32_t size = 77;
    Rich(MSG_RICH_FIND_PART, {QelWordOf(r.markup.data()), QelWordOf(r.id), r.markup.size(), QelWordOf(&at),
                              QelWordOf(&size)});
    if (!r.found) {
      EXPECT_EQ(at, nullptr) << r.what;
      continue;
    }
    ASSERT_NE(at, nullptr) << r.what;
    EXPECT_EQ(std::string(at, size), r.found) << r.what;
    EXPECT_EQ(size, r.size) << r.what;
  }
  // Part a adds 3 from SIZE and part b 12 from DATASIZE. Part c gives no size and adds nothing.
  // Part d says 1234567, of which the first six digits count, 123456. The sum is 123471.
  const std::string parts = "<BINARY><DATA ID=\"a\" SIZE=\"3\">abc</DATA><DATA ID=\"b\" DATASIZE=\"12\">"
                            "<DATA ID=\"c\">x</DATA><DATA ID=\"d\" SIZE=\"1234567\">";
  uint32_t total = 0;
  Rich(MSG_RICH_PARTS_SIZE, {QelWordOf(parts.data()), parts.size(), QelWordOf(&total)});
  EXPECT_EQ(total, 3u + 12u + 123456u) << "six digits at most";
  // The 22 is the exact length of this tag. Without a <BINARY> before it no part counts, and the
  // total left from the call above has to be overwritten with 0.
  Rich(MSG_RICH_PARTS_SIZE, {QelWordOf("<DATA ID=\"a\" SIZE=\"3\">"), 22, QelWordOf(&total)});
  EXPECT_EQ(total, 0u);
}

TEST_F(Tool, QuerySaveClaimsOnlyChangedViewsOfTheTool) {
  FormObject* o = OpenViewer();
  const QelWord object = QelWordOf(o);
  // The result word starts at 7 so that the 0 expected below can only have been written by the
  // handler. The question carries the object, its owner tool and the name to show. The view must
  // be changed and the tool must be 75 before the handler claims it.
  uint32_t rc = 7;
  const QelWord name = QelWordOf("Notes");
  const QelWord asked[] = {object, 75, name};
  EXPECT_EQ(ToolNotifyHandler(NOTIFY_QUERY_SAVE, &rc, 3, asked), 0u);
  EXPECT_EQ(rc, 0u) << "an unchanged view claims nothing";
  View(o)->modified = 1;
  const QelWord other[] = {object, 41, name};
  EXPECT_EQ(ToolNotifyHandler(NOTIFY_QUERY_SAVE, &rc, 3, other), 0u);
  EXPECT_EQ(rc, 0u);
  // The answer is queued before the question, because the message box takes it from there instead
  // of waiting for a person. The handler then returns the button pressed and sets the result word
  // to 1 to show that it has claimed the question.
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDNO);
  EXPECT_EQ(ToolNotifyHandler(NOTIFY_QUERY_SAVE, &rc, 3, asked), static_cast<QelWord>(IDNO));
  EXPECT_EQ(rc, 1u);
  QelUiLogEntry entry{};
  ASSERT_TRUE(QelOperatorLogEntry(QelOperatorLogCount() - 1, &entry));
  EXPECT_NE(std::string(entry.text).find("\"Notes\" has changed."), std::string::npos);
  EXPECT_STREQ(entry.title, "Qelora");
}

TEST_F(Tool, SavingWritesPiecesAndTellsWhenItCannot) {
  FormObject* o = OpenViewer(true, 0x50200004, 64000, true);
  ASSERT_NE(o, nullptr);
  // 70,000 bytes of plain text: its markup is the text itself.
  std::string source;
  // Whole lines are added until the text has at least 70,000 bytes, and the surplus is cut off. It
  // then goes in as 14 pieces of 5,000. Each line ends with a bare carriage return, which the file
  // must carry unchanged to match the source.
  for (int i = 0; source.size() < 70000; i++) source += "line " + std::to_string(i) + " of plain text\r";
  source.resize(70000);
  for (size_t at = 0; at < source.size(); at += 5000) AppendThroughDisplay(o, source.substr(at, 5000));
  ASSERT_EQ(Text(o).size(), 70000u);
  const std::string dir = app_.host();
  {
    std::ofstream(dir + "/source.txt", std::ios::binary) << source;
  }

  // No name yet: the dialog is asked with "*.txt" and "Save File As";
  // cancelled, nothing is written and the form is not told it was saved.
  uint32_t rc = 0;
  const QelWord handle = ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_NEW, &rc, 0);
  DisplayObjectEvent save{};
  save.fileHandle = handle;
  EXPECT_EQ(Event(o, OBJ_MSG_SAVE, save).answer, 0u);
  bool askedName = false, askedTitle = false;
  for (const Call& c : Calls(SVC_FILE)) {
    askedName = askedName || (c.msg == MSG_FILE_SET && c.text == "*.txt");
    askedTitle = askedTitle || (c.msg == RICH_FILE_SET_TITLE && c.text == "Save File As");
    EXPECT_NE(c.msg, RICH_FILE_WRITE);
  }
  EXPECT_TRUE(askedName);
  EXPECT_TRUE(askedTitle);

  // Chosen: three pieces, equal to the source.
  saveChoice_ = "C:" + dir + "/saved.txt";
  // The cancelled dialog left status 1 on this handle. The same handle is used again, so the
  // status is put back to 0, or the save would meet the old refusal.
  F().handles[handle].status = 0;
  EXPECT_EQ(Event(o, OBJ_MSG_SAVE, save).answer, 1u);
  // The text is written in pieces of at most 32,000 bytes: 32,000, 32,000 and the remaining 6,000
  // make up the 70,000.
  EXPECT_EQ(F().handles[handle].pieces, (std::vector<uint32_t>{32000, 32000, 6000}));
  EXPECT_EQ(std::system(("cmp -s '" + dir + "/source.txt' '" + dir + "/saved.txt'").c_str()), 0);
  EXPECT_STREQ(View(o)->fileName, saveChoice_.c_str());
  EXPECT_EQ(View(o)->modified, 0u);

  // The disk has no room: the member is told and the form stays.
  View(o)->modified = 1;
  std::remove((dir + "/saved.txt").c_str());
  QelOperatorLogClear();
  // (Drive E: stands for the same folder; the record store on C: keeps
  // its room.)
  ASSERT_EQ(QelDiskMapDrive('E', dir.c_str()), 1);
  // The view is given its file name directly, so the save has a target without asking for one. The
  // drive reports 1,000 free bytes against the 70,000 needed, and the save must be refused. The
  // view then stays marked as modified and one message is logged.
  std::snprintf(View(o)->fileName, sizeof View(o)->fileName, "E:\\saved.txt");
  QelDiskSetFreeBytes('E', 1000);
  const QelWord again = ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_NEW, &rc, 0);
  save.fileHandle = again;
  EXPECT_EQ(Event(o, OBJ_MSG_SAVE, save).answer, 0u);
  QelDiskClearFreeBytes('E');
  QelDiskMapDrive('E', nullptr);
  struct stat st;
  EXPECT_NE(stat((dir + "/saved.txt").c_str(), &st), 0) << "nothing written";
  EXPECT_EQ(View(o)->modified, 1u);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry entry{};
  QelOperatorLogEntry(0, &entry);
  EXPECT_NE(std::string(entry.text).find("could not be saved"), std::string::npos);
}

TEST_F(Tool, TextFilesOpenInTheViewerUpToTheirLimit) {
  // The viewer's rich-text object gets its window as the form's rendering
  // makes it: when the tool names the new form.
  g_renderParent = parent_;
  ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, Render::Display, "test", 1);
  const std::string dir = app_.host();
  auto write = [&](const std::string& name, const std::string& bytes) {
    // The stream is a temporary that is closed at the end of this statement, so the bytes are on
    // disk before the path is handed to the tool. The path gets the "C:" that the file service
    // expects in front of the host folder.
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return "C:" + dir + "/" + name;
  };
  auto open = [&](const std::string& path) {
    uint32_t rc = 0;
    return ToolSendMsg(TOOL_CLASS_FILE, SVC_FILE, RICH_FILE_EVENT_OPEN_PATH, &rc, 1, path.c_str());
  };
  // The longest text that opens has 32,765 characters, and the 32,766 of big.log are refused with
  // a message. The loop puts a carriage return at 80, 161 and so on, which makes lines of 80
  // letters.
  std::string fits(32765, 'a');
  for (size_t i = 80; i < fits.size(); i += 81) fits[i] = '\r';
  QelOperatorLogClear();
  EXPECT_EQ(open(write("fits.txt", fits)), RichEntry_().textType);
  EXPECT_EQ(QelOperatorLogCount(), 0);
  RichView* shown = RichTool().lastCreatedView;
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->window, nullptr);
  EXPECT_EQ(RichTextLength(shown->window), 32765);
  EXPECT_EQ(shown->modified, 0u);
  EXPECT_NE(shown->fileGid, 0u);
  EXPECT_NE(std::string(shown->fileName).find("fits.txt"), std::string::npos);

  EXPECT_EQ(open(write("big.log", std::string(32766, 'b'))), 0u);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry entry{};
  QelOperatorLogEntry(0, &entry);
  EXPECT_NE(std::string(entry.text).find("too large"), std::string::npos);
  // Markup is measured by its visible text.
  std::string markup = "<HTML>";
  while (markup.size() < 40000) markup += "<B>bold</B> ";
  markup += "</HTML>";
  EXPECT_EQ(open(write("marked.txt", markup)), RichEntry_().textType);
  EXPECT_EQ(QelOperatorLogCount(), 1);
  // Files of other kinds are not the tool's.
  EXPECT_EQ(open(write("picture.gif", "GIF89a")), 0u);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_DISPLAY, Render::Display);
}

TEST_F(Tool, SpellingStartsAtTheWordUnderTheCaret) {
  FormObject* o = OpenViewer();
  AppendThroughDisplay(o, "It rains.  Tomorow sun");
  RichView* v = View(o);
  // Offset 14 lies inside "Tomorow", which starts at 11 after "It rains." and two spaces. The
  // request must go back to the start of that word and note that it follows a full stop. The text
  // from there on is "Tomorow sun", and the whole is 11 + 11 = 22 characters.
  PgSelect caret{14, 14};
  SendMessage(v->window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&caret));
  F().calls.clear();
  Event(o, OBJ_MSG_SPELL_CHECK);
  const std::vector<Call> calls = Calls(SVC_SPELL);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].msg, RICH_SPELL_TEXT);
  EXPECT_EQ(calls[0].text, "It rains.  Tomorow sun");
  EXPECT_EQ(calls[1].msg, RICH_SPELL_BEGIN);
  EXPECT_EQ(calls[2].msg, RICH_SPELL_CHECK);
  EXPECT_EQ(calls[3].msg, RICH_SPELL_CONTINUE);
  // The request, which the service owns now (the test plays the service).
  auto* r = reinterpret_cast<RichSpellRequest*>(calls[3].args[0]);
  EXPECT_EQ(r->wordStart, 11);
  EXPECT_EQ(r->afterStop, 1u);
  EXPECT_EQ(r->selection, 0u);
  EXPECT_STREQ(r->fromWord, "Tomorow sun");
  EXPECT_EQ(r->wholeLength, 22u);
  EXPECT_EQ(r->window, v->window);
  EXPECT_EQ(r->object, o);
  // The two texts are blocks of their own, so they are freed before the request that holds the
  // pointers to them.
  Mem_Free2(r->fromWord);
  Mem_Free2(r->wholeText);
  Mem_Free2(r);
}

TEST_F(Tool, EndingTheToolReleasesEveryView) {
  // A view whose object never got a form window, and one with a window.
  FormObject* a = OpenViewer(false);
  ASSERT_NE(RichGetView(QelWordOf(a)), nullptr);
  FormObject* b = OpenViewer();
  ASSERT_NE(View(b), nullptr);
  ToolEnd(1);
  EXPECT_EQ(RichFirstView(), nullptr);
  // Started again for the world's own ending.
  static ToolRecord record{};
  record.toolId = RICH_TOOL_ID;
  ASSERT_EQ(ToolInit(nullptr, nullptr, nullptr, 0, GetModuleHandle(nullptr), GetGlobalEnv(), &record, 0), 0);
}

TEST_F(Tool, FileTypesAreRegisteredOnce) {
  // The world started the tool at start-up: types came with stage 2.
  auto registrations = [&] {
    int n = 0;
    for (const Call& c : Calls(SVC_FILE)) n += c.msg == MSG_FILE_REGISTER_TYPE;
    return n;
  };
  EXPECT_EQ(registrations(), 2);
  EXPECT_NE(RichEntry_().textType, 0);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE2, &rc, 0);
  EXPECT_EQ(registrations(), 2);
  // A tool loaded late registers them in ToolInit.
  ToolEnd(1);
  EXPECT_EQ(RichEntry_().textType, 0);
  static ToolRecord record{};
  record.toolId = RICH_TOOL_ID;
  record.loadFlags = TOOL_LOAD_LATE;
  ASSERT_EQ(ToolInit(nullptr, nullptr, nullptr, 0, GetModuleHandle(nullptr), GetGlobalEnv(), &record, 0), 0);
  EXPECT_EQ(registrations(), 4);
  EXPECT_NE(RichEntry_().textType, 0);
}

}  // namespace
}  // namespace richtest

namespace richtest {
namespace {

// Writes the value with its high byte first, whatever the byte order of the machine: 14 becomes 00
// 00 00 0E.
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

TEST_F(Tool, PreferencesAreReadWithinTheirRecord) {
  struct Row {
    const char* what;
    std::string record;
    bool bold;
    COLORREF text;
    bool pageSet;
    const char* face;
  };
  // Seven numbers of four bytes make 28 bytes, and the face name follows with its zero. The zero
  // is added as a character, since a literal "\0" would add nothing. The cut at 16 keeps the first
  // four numbers, up to the text colour, so the page colour at offset 20 and the face are absent.
  // With two bytes not even the first number is whole, and none may be used.
  const std::string whole = Be32(1) + Be32(0) + Be32(0) + Be32(0x0000FF) + Be32(0xFFFFFF) + Be32(0x00FFFF) +
                            Be32(14) + std::string("Verdana") + '\0';
  const Row rows[] = {
      {"whole record", whole, true, 0x0000FF, true, "Verdana"},
      {"cut after the text colour", whole.substr(0, 16), true, 0x0000FF, false, ""},
      {"a face without its zero", whole.substr(0, 28) + "Tahoma", true, 0x0000FF, true, "Tahoma"},
      {"two bytes", whole.substr(0, 2), false, 0, false, ""},
  };
  for (const Row& r : rows) {
    // The record is stored before the viewer opens, so the new view meets this row's preferences
    // and not those of the row before. CloseViewer at the end of the round makes the next row open
    // a fresh view.
    ASSERT_EQ(DB_Put(GID_RICH_PREFS, r.record.data(), static_cast<uint32_t>(r.record.size())), 1u) << r.what;
    FormObject* o = OpenViewer();
    RichView* v = View(o);
    ASSERT_NE(v, nullptr) << r.what;
    char face[64];
    EXPECT_STREQ(RichPrefFace(face, sizeof face), r.face) << r.what;
    AppendThroughDisplay(o, "typed");
    EXPECT_EQ(v->boldOn, r.bold ? 1u : 0u) << r.what;
    if (r.text) {
      EXPECT_EQ(v->textColor, r.text) << r.what;
    }
    EXPECT_EQ(v->pageColorSet, r.pageSet ? 1u : 0u) << r.what;
    if (r.pageSet) {
      EXPECT_EQ(SendMessage(v->window, PGM_GET_PAGE_COLOR, 0, 0), 0x00FFFF) << r.what;
    }
    CloseViewer();
  }
}

// The tool file as the loader finds it: its exports by name, tool 75, and
// nothing of it left on the bus after it ends.
TEST(ToolFile, LoadsAsToolSeventyFiveAndLeavesNothingBehind) {
  // Asks nm for the symbols the file exports. The " T " before a name means it is defined in the
  // code section, and the line end after it keeps a longer name with the same beginning from
  // passing.
  FILE* p = popen(("nm -D --defined-only '" + std::string(QEL_APP_DIR) + "/TOOL/Qeltext.QEL'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string names;
  char line[256];
  while (fgets(line, sizeof line, p)) names += line;
  pclose(p);
  for (const char* name : {"ToolInit", "ToolEnd", "TimerEventHandler", "ToolNotifyHandler", "ToolMsgHandler",
                           "ToolFileHandler", "ToolObjNotifyHandler"})
    EXPECT_NE(names.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
  TempApp app;
  for (const char* tool : {"Qelprime", "Qelkeeper", "Qeltext.QEL"})
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + tool, app.host() + "/TOOL/" + tool);
  ASSERT_EQ(LoadAllTools(), 1u);
  const ToolRecord* record = LoaderGetToolInfo(RICH_TOOL_ID);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->initialised);
  EXPECT_STREQ(record->name, "Qeltext");
  WNDCLASS wc{};
  EXPECT_TRUE(GetClassInfo(nullptr, "RICHCNTL", &wc) || GetClassInfo(GetModuleHandle(nullptr), "RICHCNTL", &wc));
  // The result word starts at 99, so the pass value can only come from the tool's handler. The
  // service answers 0 for object 0.
  uint32_t rc = 99;
  EXPECT_EQ(ToolSendMsg(TOOL_CLASS_MSG, SVC_RICHTEXT, MSG_RICH_GET_MARKUP_LENGTH, &rc, 1, QelWord{0}), 0u);
  EXPECT_EQ(rc, uint32_t{TOOL_RC_PASS});
  struct Chain {
    uint16_t cls;
    int16_t protocol;
    const char* name;
    ToolHandlerProc handler;
  };
  Chain chains[] = {{TOOL_CLASS_MSG, TOOL_BROADCAST, "ToolNotifyHandler", nullptr},
                    {TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, "ToolObjNotifyHandler", nullptr},
                    {TOOL_CLASS_MSG, SVC_RICHTEXT, "ToolMsgHandler", nullptr},
                    {TOOL_CLASS_FILE, SVC_FILE, "ToolFileHandler", nullptr}};
  // The handler addresses are fetched while the tool is still loaded, as its module cannot be
  // asked once it is gone. After unloading they serve only as values to look for on the chains and
  // are not called.
  for (Chain& c : chains) {
    c.handler = reinterpret_cast<ToolHandlerProc>(GetProcAddress(record->module, c.name));
    ASSERT_NE(c.handler, nullptr) << c.name;
  }
  UnloadAllTools();
  LoaderRegisterLib(GetModuleHandle("Qelcore.dll"), nullptr);
  // Nothing of the tool is left on the chains (unregistering answers 0).
  for (const Chain& c : chains) EXPECT_EQ(ToolUnRegister(c.cls, c.protocol, c.handler), 0u) << c.name;
  EXPECT_FALSE(GetClassInfo(nullptr, "RICHCNTL", &wc));
}

}  // namespace
}  // namespace richtest
