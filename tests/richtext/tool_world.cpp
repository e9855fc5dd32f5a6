// The rich-text tool's test world (see tool_world.h).
#include "tool_world.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "../display/frame_windows.h"
#include "plat/operator.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qelform.h"
#include "qelwire.h"
#include "textengine.h"

namespace richtest {

namespace {

uint32_t g_timers = 0;

std::string TextOf(QelWord w) { return w ? reinterpret_cast<const char*>(w) : ""; }

// An argument that was not sent reads as 0, so the handlers below can index freely without looking
// at the count.
QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return args && i < nargs ? args[i] : 0; }

// Keeps the argument words, but a pointer among them is kept only as a number. What it points to
// may be gone when the test looks, so text a test wants to compare has to be copied here and now.
void Record(int16_t service, uint32_t msg, uint32_t nargs, const QelWord* args, std::string text = "") {
  F().calls.push_back({service, static_cast<uint16_t>(msg), {args, args + nargs}, std::move(text)});
}

// SVC_MIP 16 (object, text, length): the framed part is kept.
QelWord Mail(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg != RICH_MIP_APPEND_BINARY) return 0;
  *result = 1;
  const auto* text = reinterpret_cast<const char*>(Arg(nargs, args, 1));
  Record(SVC_MIP, msg, nargs, args, text ? std::string(text, Arg(nargs, args, 2)) : "");
  return 0;
}

QelWord Embed(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  Record(SVC_EMBEDDATA, msg, nargs, args);
  return 0;
}

// The spelling request as the tool fills it (offsets of the exchange).
QelWord Spell(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg != RICH_SPELL_CHECK && msg != RICH_SPELL_CONTINUE && msg != RICH_SPELL_BEGIN && msg != RICH_SPELL_EMPTY &&
      msg != RICH_SPELL_TEXT)
    return 0;
  std::string text;
  if (msg == RICH_SPELL_TEXT) text = TextOf(Arg(nargs, args, 0));
  Record(SVC_SPELL, msg, nargs, args, text);
  // With keeperAnswers set the call is recorded but not claimed, so the handlers after this one
  // still get it.
  if (!F().keeperAnswers) *result = 1;
  return 0;
}

// The file service's save and open-by-path steps over real files.
QelWord File(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  auto a = [&](uint32_t i) { return Arg(nargs, args, i); };
  Fakes& f = F();
  // In this mode the fake only listens. It notes file names and titles as text and leaves each
  // message unclaimed. Otherwise it acts as the file service itself, with its handles kept in F().
  if (f.keeperAnswers) {
    const bool named = (msg == MSG_FILE_SET && a(1) == FILE_FIELD_NAME) || msg == RICH_FILE_SET_TITLE;
    Record(SVC_FILE, msg, nargs, args, named ? TextOf(a(msg == RICH_FILE_SET_TITLE ? 1 : 2)) : "");
    return 0;
  }
  if (msg == MSG_FILE_NEW) {
    *result = 1;
    f.handles[++f.nextHandle] = {};
    Record(SVC_FILE, msg, nargs, args);
    return f.nextHandle;
  }
  if (msg == MSG_FILE_REGISTER_TYPE || msg == MSG_FILE_UNREGISTER_TYPE) {
    Record(SVC_FILE, msg, nargs, args, msg == MSG_FILE_REGISTER_TYPE ? TextOf(a(1)) : "");
    return 0;  // the keeper answers
  }
  if (msg == MSG_FILE_TYPE_OF_EXT) {
    // The types the rich-text tool registered.
    *result = 1;
    const std::string ext = TextOf(a(0));
    Record(SVC_FILE, msg, nargs, args, ext);
    if (strcasecmp(ext.c_str(), "txt") == 0) return RichEntry_().textType;
    if (strcasecmp(ext.c_str(), "log") == 0) return RichEntry_().logType;
    return 0;
  }
  // A message for a handle that was not made here is neither claimed nor recorded. MSG_FILE_NEW
  // and the type messages carry no such handle and are dealt with above.
  auto it = f.handles.find(a(0));
  if (it == f.handles.end()) return 0;
  *result = 1;
  FileHandleFake& h = it->second;
  std::string text;
  switch (msg) {
    // After this h refers to an entry that is gone. Nothing below the switch may use it, and the
    // recording there needs only the text.
    case MSG_FILE_FREE: f.handles.erase(it); break;
    case MSG_FILE_SET:
      if (a(1) == FILE_FIELD_NAME) h.name = text = TextOf(a(2));
      break;
    case MSG_FILE_GET:
      Record(SVC_FILE, msg, nargs, args);
      if (a(1) == FILE_FIELD_STATUS) return h.status;
      // The chosen path goes before the plain name. The pointer leads into the handle's own
      // string, so it holds good only until that string changes or the handle is freed.
      if (a(1) == FILE_FIELD_PATH) return QelWordOf((h.path.empty() ? h.name : h.path).c_str());
      if (a(1) == RICH_FIELD_TITLE || a(1) == RICH_FIELD_OPEN_TITLE) return QelWordOf(h.title.c_str());
      return 0;
    case RICH_FILE_SET_TITLE: text = TextOf(a(1)); break;
    case RICH_FILE_SAVE_DIALOG:
      // No choice, or an empty one, stands for a cancelled dialog. Status 1 stays on the handle
      // until a test or a later open for writing sets it again.
      if (f.saveChoice == nullptr || f.saveChoice->empty()) {
        h.status = 1;
      } else {
        h.path = *f.saveChoice;
      }
      break;
    case RICH_FILE_OPEN_WRITE: {
      // Turns the member's path into one of the host: "C:\tmp\a.txt" becomes "/tmp/a.txt". Mode 4
      // starts the file anew, and another mode adds to its end.
      std::string host = h.path.empty() ? h.name : h.path;
      if (host.rfind("C:", 0) == 0) host.erase(0, 2);
      for (char& c : host)
        if (c == '\\') c = '/';
      h.hostFile = ::open(host.c_str(), O_WRONLY | O_CREAT | (a(1) == 4 ? O_TRUNC : O_APPEND), 0644);
      h.status = h.hostFile < 0 ? 1 : 0;
      break;
    }
    case RICH_FILE_WRITE:
      // The size is noted before the write, so a piece counts even when writing it fails. A short
      // write sets status 1 just as an error does.
      h.pieces.push_back(static_cast<uint32_t>(a(2)));
      if (h.hostFile < 0 || ::write(h.hostFile, reinterpret_cast<const void*>(a(1)), a(2)) != static_cast<ssize_t>(a(2)))
        h.status = 1;
      break;
    case RICH_FILE_CLOSE:
      if (h.hostFile >= 0) ::close(h.hostFile);
      // The -1 marks the file as closed, so a second close does nothing and a late write is
      // reported as failed.
      h.hostFile = -1;
      break;
    default: break;
  }
  Record(SVC_FILE, msg, nargs, args, text);
  return 0;
}

struct FakeRow {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};
// SetUp and TearDown both walk this table, so a fake added here is registered and taken off again
// without further changes.
const FakeRow kFakes[] = {{TOOL_CLASS_MSG, SVC_MIP, Mail},
                          {TOOL_CLASS_MSG, SVC_EMBEDDATA, Embed},
                          {TOOL_CLASS_MSG, SVC_SPELL, Spell},
                          {TOOL_CLASS_MSG, SVC_FILE, File}};

void Broadcast(uint16_t notification) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &rc, 0);
}

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

}  // namespace

// The handlers are plain functions without a context argument, so their shared state has to be
// reachable from anywhere. It outlives each test, which is why SetUp starts it afresh and points
// it at the current fixture's saveChoice_.
Fakes& F() {
  static Fakes fakes;
  return fakes;
}

void ToolWorld::SetUp() {
  QelOperatorReset();
  QelwireInit(GetGlobalEnv());
  InitTimerSystem(&g_timers);
  F() = Fakes{};
  F().saveChoice = &saveChoice_;
  // The fakes go on the bus before the tools load and the tool under test starts, so calls made
  // during start-up reach them and are recorded. The tool is started from the test program's own
  // module, after the others, and before the stage broadcasts, since it registers its file types
  // at stage 2.
  for (const FakeRow& f : kFakes) ToolRegister(f.cls, f.protocol, f.handler, "test", 1);
  for (const char* tool : {"Qelprime", "Qelkeeper", "Qelview.QEL"})
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + tool, app_.host() + "/TOOL/" + tool);
  std::filesystem::copy(std::string(QEL_APP_DIR) + "/FORMS", app_.host() + "/FORMS");
  frame_ = frame_windows::Make().frame;
  ASSERT_EQ(LoadAllTools(), 1u);
  static ToolRecord record{};
  // The static record outlives the test, as the running tool needs, but it would also carry over
  // what the last test left in it, so it is emptied first.
  record = ToolRecord{};
  record.toolId = RICH_TOOL_ID;
  std::strcpy(record.name, "Qeltext");
  ASSERT_EQ(ToolInit(nullptr, nullptr, nullptr, 0, GetModuleHandle(nullptr), GetGlobalEnv(), &record, 0), 0);
  for (uint16_t stage : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2}) Broadcast(stage);
  WNDCLASS wc{};
  wc.lpfnWndProc = ParentProc;
  wc.lpszClassName = "RichTestParent";
  RegisterClass(&wc);
  parent_ = CreateWindow("RichTestParent", "Viewer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                         nullptr, nullptr);
}

void ToolWorld::TearDown() {
  // Goes backwards through the start: the tools hear of the shutdown while they are still running,
  // then they end, and the fakes leave the bus only after that, so calls made while ending still
  // find them. The windows follow last.
  Broadcast(NOTIFY_SHUTDOWN);
  ToolEnd(1);
  UnloadAllTools();
  LoaderRegisterLib(GetModuleHandle("Qelcore.dll"), nullptr);
  for (const FakeRow& f : kFakes) ToolUnRegister(f.cls, f.protocol, f.handler);
  if (parent_) DestroyWindow(parent_);
  UnregisterClass("QEL Child", GetGlobalEnv()->hInstance);
  if (frame_) DestroyWindow(frame_);
  GlobalEnv* env = GetGlobalEnv();
  // The environment outlives the test, so its pointers to windows destroyed above must not be left
  // for the next one.
  env->hwndFrame = env->hwndMDIClient = env->hwndToolbar = nullptr;
  QelOperatorReset();
}

FormObject* ToolWorld::OpenViewer(bool made, uint32_t style, uint16_t limit, bool readOnly) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 3, QelWord{GID_TEXT_VIEWER_FORM}, QelWord{0}, QelWord{0});
  ProcessMessages(1);
  const QelWord found = RichDisplay(MSG_DISPLAY_FIND_BY_GID_RID, QelWord{GID_TEXT_VIEWER_FORM}, QelWord{1});
  auto* object = reinterpret_cast<FormObject*>(found);
  // Where the display tool renders the form, its rich-text object has its
  // window (and view) already: the test makes its own in its place.
  if (object && object->hwnd) {
    // The rendered window's view goes first: a view window that ends
    // tells the display service its object is gone, and the object stays.
    HWND rendered = object->hwnd;
    object->hwnd = nullptr;
    if (RichView* view = RichViewOfWindow(rendered)) {
      RichDetachView(rendered);
      RichDropView(view);
    }
    DestroyWindow(rendered);
  }
  // The flag has to be set before the window is made, because the window's text limit depends on
  // it.
  if (object && readOnly) RichGetView(found)->readOnly = 1;
  if (object && made) {
    DisplayObjectEvent e{};
    e.parentWindow = parent_;
    e.style = style;
    e.width = 500;
    e.height = 300;
    e.charLimit = limit;
    e = Event(object, OBJ_MSG_CREATE, e);
    object->hwnd = e.window;
  }
  return object;
}

void ToolWorld::CloseViewer() {
  RichDisplay(MSG_DISPLAY_CLOSE, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_UPDATE}, QelWord{GID_TEXT_VIEWER_FORM});
  ProcessMessages(1);
}

DisplayObjectEvent ToolWorld::Event(FormObject* object, uint16_t event, DisplayObjectEvent in) {
  // The event works on a heap copy, and the caller gets the filled-in record by value. Blocks
  // named in it, such as data, are not freed here and pass to the caller.
  auto* record = static_cast<DisplayObjectEvent*>(std::calloc(1, sizeof(DisplayObjectEvent)));
  *record = in;
  QelformSendEvent(object, record, event);
  DisplayObjectEvent out = *record;
  std::free(record);
  return out;
}

void ToolWorld::AppendThroughDisplay(FormObject* object, const std::string& piece) {
  RichDisplay(MSG_DISPLAY_APPEND_TEXT, QelWord{DISPLAY_ADDR_OBJECT}, QelWordOf(object), QelWord{0}, QelWord{0},
              piece.c_str());
}

std::string ToolWorld::Text(FormObject* object) {
  RichView* v = View(object);
  if (!v || !v->window) return "";
  const int32_t n = RichTextLength(v->window);
  // One byte more than the text is set aside for a closing zero and cut off again afterwards.
  std::string buf(static_cast<size_t>(n) + 1, '\0');
  PgTextRequest r{0, n, buf.data()};
  SendMessage(v->window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string ToolWorld::Styles(FormObject* object) {
  RichView* v = View(object);
  const PgRef ref = v ? RichEngineOf(v->window) : 0;
  std::string out;
  for (int32_t p = 0; ref && p < pgTextSize(ref); p++) {
    PgStyle s{};
    PgSelect r{p, p + 1};
    pgGetStyleInfo(ref, &r, &s, nullptr);
    // One letter stands for each character, so offsets match those of Text. The first style that
    // fits wins, in the order bold, italic, underline, strikeout: text both bold and italic gives
    // "b".
    out += s.styles[PG_STYLE_BOLD] ? 'b' : s.styles[PG_STYLE_ITALIC] ? 'i' : s.styles[PG_STYLE_UNDERLINE] ? 'u'
         : s.styles[PG_STYLE_STRIKEOUT] ? 's' : '-';
  }
  return out;
}

QelWord ToolWorld::Rich(uint16_t msg, std::vector<QelWord> args) {
  uint32_t rc = 0;
  // The result word is dropped, so a 0 from here may be the service's answer or mean that nobody
  // claimed the message.
  return ToolSendList(TOOL_CLASS_MSG, SVC_RICHTEXT, msg, &rc, static_cast<uint32_t>(args.size()), args.data());
}

std::vector<Call> ToolWorld::Calls(int16_t service) const {
  std::vector<Call> out;
  for (const Call& c : F().calls)
    if (c.service == service) out.push_back(c);
  return out;
}

}  // namespace richtest
