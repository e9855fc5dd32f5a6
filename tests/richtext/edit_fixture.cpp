// The view window fixture (see edit_fixture.h).
#include "edit_fixture.h"

#include <cstring>

#include "qel/display.h"
#include "qel/mem.h"
#include "qel/services.h"

namespace edittest {

namespace {

QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return args && i < nargs ? args[i] : 0; }
std::string Text(QelWord w) { return w ? reinterpret_cast<const char*>(w) : ""; }

// The argument words are copied, but not what they point to. A text must therefore be handed over
// as a string of its own, because the caller's buffer may be gone when a test looks.
void Record(uint16_t cls, int16_t service, uint32_t msg, uint32_t nargs, const QelWord* args, std::string text) {
  Calls().push_back({cls, service, msg, {args, args + nargs}, std::move(text)});
}

QelWord Display(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  std::string text;
  // The text is argument 1 in this message and argument 4 in the next. For other display messages
  // the recorded text stays empty.
  if (msg == MSG_DISPLAY_SET_CURRENT_TEXT) text = Text(Arg(nargs, args, 1));
  if (msg == MSG_DISPLAY_SET_TEXT) text = Text(Arg(nargs, args, 4));
  Record(TOOL_CLASS_MSG, SVC_DISPLAY, msg, nargs, args, text);
  if (msg == MSG_DISPLAY_GET_ACTIVE) return 0x7777;
  if (msg == MSG_DISPLAY_PAINT_TO_DC) {
    // The form behind a static view: green.
    HDC dc = reinterpret_cast<HDC>(Arg(nargs, args, 4));
    // The fill is larger than the 400 x 300 windows MakeView creates, so it need not know the
    // view's size.
    RECT all{0, 0, 2000, 2000};
    HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
    FillRect(dc, &all, green);
    DeleteObject(green);
  }
  // The read-only click test expects this same number as the first argument of MSG_FORMS_OPEN, so
  // change both together.
  if (msg == MSG_DISPLAY_GET_GID) return 0x00201217;
  return 0;
}

QelWord Forms(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  Record(TOOL_CLASS_MSG, SVC_FORMS, msg, nargs, args, "");
  return 0;
}

// A copy in the core's memory, as the organizer hands data and names out.
QelWord Copy(const std::string& text) {
  // One byte more than the text, for the terminating NUL that c_str() supplies. The fixture keeps
  // no pointer to the block and never frees it.
  auto* block = static_cast<char*>(Mem_StdAlloc2(text.size() + 1, 0));
  std::memcpy(block, text.c_str(), text.size() + 1);
  return reinterpret_cast<QelWord>(block);
}

QelWord Organizer(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  // Message 37 carries an address as its first argument. It is kept as text because the click test
  // compares it.
  Record(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, nargs, args, msg == 37 ? Text(Arg(nargs, args, 0)) : "");
  const OrgItem& item = TheOrgItem();
  switch (msg) {
    case 6: return item.kind;  // its kind
    case 2:                    // its data, with its length
      // The length leaves out the NUL and is written only when the caller passes a place for it.
      // An empty item gives length 0 and a null result.
      if (auto* length = reinterpret_cast<uint32_t*>(Arg(nargs, args, 2))) *length = static_cast<uint32_t>(item.data.size());
      return item.data.empty() ? 0 : Copy(item.data);
    case 29: return item.name.empty() ? 0 : Copy(item.name);  // a copy of its name
    default: return 0;
  }
}

QelWord Other(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args, int16_t service) {
  *result = 1;
  Record(TOOL_CLASS_MSG, service, msg, nargs, args, service == SVC_EMBEDDATA ? Text(Arg(nargs, args, 0)) : "");
  return 0;
}
// A handler is not told which service it was called for, so each of these three adds its own
// number before sharing Other.
QelWord Mip(uint32_t m, uint32_t* r, uint32_t n, const QelWord* a) { return Other(m, r, n, a, SVC_MIP); }
QelWord Embed(uint32_t m, uint32_t* r, uint32_t n, const QelWord* a) { return Other(m, r, n, a, SVC_EMBEDDATA); }
QelWord Launch(uint32_t m, uint32_t* r, uint32_t n, const QelWord* a) { return Other(m, r, n, a, SVC_14); }

// Unlike the services, this answers TOOL_RC_PASS. Its calls are filed under TOOL_BROADCAST, which
// is what a test passes to CallsOf to find events.
QelWord Events(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = TOOL_RC_PASS;
  Record(TOOL_CLASS_EVENT, TOOL_BROADCAST, msg, nargs, args, "");
  return 0;
}

struct Fake {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};
const Fake kFakes[] = {{TOOL_CLASS_MSG, SVC_DISPLAY, Display},   {TOOL_CLASS_MSG, SVC_FORMS, Forms},
                       {TOOL_CLASS_MSG, SVC_ORGANIZER, Organizer}, {TOOL_CLASS_MSG, SVC_MIP, Mip},
                       {TOOL_CLASS_MSG, SVC_EMBEDDATA, Embed},     {TOOL_CLASS_MSG, SVC_14, Launch},
                       {TOOL_CLASS_EVENT, TOOL_BROADCAST, Events}};

}  // namespace

OrgItem& TheOrgItem() {
  static OrgItem item;
  return item;
}

std::vector<BusCall>& Calls() {
  static std::vector<BusCall> calls;
  return calls;
}

// The result holds copies and stays valid after Calls().clear(). The message is 64 bits wide so
// that -1 cannot collide with a 32-bit message number.
std::vector<BusCall> CallsOf(int16_t service, int64_t msg) {
  std::vector<BusCall> out;
  for (const BusCall& c : Calls())
    if (c.service == service && (msg < 0 || c.msg == msg)) out.push_back(c);
  return out;
}

// The call log and the organizer item are statics that outlive a test, so they are emptied here,
// before a view can cause new calls.
void EditTest::SetUp() {
  QelOperatorReset();
  QelInputReset();
  Calls().clear();
  TheOrgItem() = OrgItem{};
  InitPaigeLibs(nullptr, "Arial", nullptr);
  ASSERT_EQ(RichRegisterClass(), 1);
  for (const Fake& f : kFakes) ToolRegister(f.cls, f.protocol, f.handler, "test", 0);
}

void EditTest::TearDown() {
  // A test may have destroyed its own window already, so each handle is checked.
  for (HWND w : windows_)
    if (IsWindow(w)) DestroyWindow(w);
  for (const Fake& f : kFakes) ToolUnRegister(f.cls, f.protocol, f.handler);
  RichUnregisterClass();
  QelInputReset();
  QelOperatorReset();
}

RichView* EditTest::MakeView(DWORD style, bool readOnly, uint16_t limit) {
  HWND hwnd = CreateWindow("RICHCNTL", "", WS_POPUP | WS_VISIBLE | style, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                           nullptr);
  // Each view gets the next object number, from 0x5000 up, so a recorded call can be matched to
  // its view.
  RichView* v = RichNewView(nextObject_++);
  if (!hwnd || !v) return nullptr;
  v->window = hwnd;
  v->multiLine = (style & ES_MULTILINE) != 0;
  v->readOnly = readOnly ? 1 : 0;
  v->textLimit = limit;
  v->instance = nullptr;
  if (readOnly) {
    SendMessage(hwnd, EM_SETREADONLY, 1, 0);
    // The document is only held between UseMemory and UnuseMemory; the two calls must stay paired.
    if (PgDoc* doc = UseMemory(Ref(v))) {
      pgDocSetReadOnly(doc, 1);
      UnuseMemory(Ref(v));
    }
  }
  const uint32_t wrap = v->multiLine ? uint32_t{PG_FLAG_WRAP} : 0u;
  // The flags already set are read back and kept; wrapping is only added to them.
  SendMessage(hwnd, PGM_SET_FLAGS, 1, static_cast<LPARAM>(SendMessage(hwnd, PGM_GET_FLAGS, 0, 0) | wrap));
  SendMessage(hwnd, PGM_SET_ATTRIBUTES, 0, v->multiLine ? 0u : uint32_t{PG_ATTR_SINGLE_LINE});
  RichAttachView(hwnd, v);
  // The tool's procedure is put in front only after the view is attached, so it never runs on this
  // window without one.
  SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(QELRichClassProc));
  RichTool().currentView = v;
  windows_.push_back(hwnd);
  return v;
}

// The flush makes the text complete before a test reads it back.
void EditTest::Read(RichView* v, const std::string& markup) {
  AppendMarkup(v, v->window, markup.data(), static_cast<uint32_t>(markup.size()), 0, 1);
  FlushPendingMarkup(v);
}

// The buffer has one spare byte for a terminator, cut off again afterwards; it also keeps the
// buffer non-empty for an empty text.
std::string EditTest::TextOf(const RichView* v) {
  const int32_t n = pgTextSize(Ref(v));
  std::string buf(static_cast<size_t>(n) + 1, '\0');
  PgTextRequest r{0, n, buf.data()};
  SendMessage(v->window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
  buf.resize(static_cast<size_t>(n));
  return buf;
}

PgStyle EditTest::StyleAt(const RichView* v, int32_t position) {
  PgStyle s{};
  PgSelect r{position, position + 1};
  pgGetStyleInfo(Ref(v), &r, &s, nullptr);
  return s;
}

POINT EditTest::PointOf(const RichView* v, int32_t position) {
  PgRect r{};
  PgSelect range{position, position + 1};
  pgTextRect(Ref(v), &range, &r);
  int32_t h = 0, vv = 0, mh = 0, mv = 0;
  pgGetScrollValues(Ref(v), &h, &vv, &mh, &mv);
  // Text coordinates become window coordinates by taking off the scroll: a line from 10 to 30,
  // scrolled by 5, gives y = 15.
  const int32_t y = (r.top + r.bottom) / 2 - vv;
  // The first point of the line that falls on the character, one pixel in.
  for (int32_t x = 0; x < 400; x++) {
    // PgPoint takes the vertical value first, the reverse of POINT.
    PgPoint p{y, x};
    if (pgPtToChar(Ref(v), &p) == position) return POINT{x + 1, y};
  }
  // Reached when no x in the 400-pixel width hits the character; the left edge of its rectangle
  // then serves.
  return POINT{r.left - h, y};
}

// PeekMessage does not wait, so this returns on an empty queue. The further rounds pick up
// messages that arrive after a round has ended.
void EditTest::Pump() {
  MSG msg;
  for (int round = 0; round < 4; round++) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
}

void EditTest::CtrlKey(UINT vk) {
  QelInputKey(VK_CONTROL, TRUE);
  QelInputKeyPress(vk);
  QelInputKey(VK_CONTROL, FALSE);
  Pump();
}

void EditTest::Key(UINT vk) {
  QelInputKeyPress(vk);
  Pump();
}

void EditTest::Type(const char* text) {
  QelInputText(text);
  Pump();
}

void EditTest::MoveMouseTo(const RichView* v, POINT client) {
  // The input call wants screen coordinates; the point was passed by value, so the caller's stays
  // in client coordinates.
  ClientToScreen(v->window, &client);
  QelInputMouseMove(client.x, client.y);
  Pump();
}

}  // namespace edittest
