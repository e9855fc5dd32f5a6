// The recording fakes and the start of the display tool for the form and
// service tests (forms_env.h).
#include "forms_env.h"

#include "bus_fakes.h"
#include <cstring>
#include <fstream>
#include <sstream>

#include "peer_util.h"
#include "plat/operator.h"
#include "qel/atoms.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "qelform.h"
#include "qelformmake.h"
#include "qelwire.h"
#include "../support/operator_log.h"

// Puts recording fakes on the tool bus where the display tool expects its neighbouring services,
// and starts and stops that tool around each test. The fakes write what they receive into one
// shared Fakes object and take their canned answers from it, while the window procedures fill a
// separate message list. A script travels from text to a file, through the external encoder to
// packets, and then through the wire library into the tool, where probe atoms, owner events and
// the tree dump show the outcome. SetUp must run first, since it empties the shared state and
// registers the fakes before the tool initializes.
extern "C" int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord);
extern "C" int32_t ToolEnd(QelWord);

namespace forms {

// The single instance lives for the whole process and is replaced by a fresh one in SetUp, so
// answers set in one test do not reach the next.
Fakes& F() {
  static Fakes fakes;
  return fakes;
}

std::vector<WindowMessage>& WindowMessages() {
  static std::vector<WindowMessage> messages;
  return messages;
}

namespace {

// Protocol number under which ProbeAtom is registered for the atom class; atoms a script sends to
// it become Probe entries.
constexpr int16_t kProbeProtocol = 5;

// Copies the argument words but does not follow pointers in them, which is why callers add strings
// to texts while the call is still running. A null args gives an empty list whatever nargs says.
// The returned reference is the newest entry.
Call& Note(uint16_t cls, int16_t protocol, uint32_t msg, uint32_t nargs, const QelWord* args) {
  F().calls.push_back({cls, protocol, msg, args ? std::vector<QelWord>(args, args + nargs) : std::vector<QelWord>{}, {}});
  return F().calls.back();
}

std::string TextAt(QelWord word) { return word != 0 ? std::string(reinterpret_cast<const char*>(word)) : std::string(); }

QelWord Security(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  Call& c = Note(TOOL_CLASS_MSG, SVC_SECURITY, msg, nargs, args);
  if ((msg == 5 && nargs >= 3) || (msg == 7 && nargs >= 1)) {
    const auto* record = reinterpret_cast<const SecureFieldRecord*>(args[msg == 5 ? 2 : 0]);
    c.texts.push_back(record != nullptr ? record->text : "");
  }
  // The plain text goes back through two out pointers as a newly allocated block. The length
  // leaves out the terminator, so "abc" gives a 4-byte block and a length of 3; it is stored in 16
  // bits, so unwrapped must stay below 65536 bytes.
  if (msg == 7 && nargs >= 7) {
    auto** out = reinterpret_cast<char**>(args[5]);
    auto* length = reinterpret_cast<uint16_t*>(args[6]);
    const std::string& plain = F().unwrapped;
    *out = static_cast<char*>(Mem_StdAlloc2(plain.size() + 1, MEM_REQUIRED));
    std::memcpy(*out, plain.c_str(), plain.size() + 1);
    *length = static_cast<uint16_t>(plain.size());
  }
  return 0;
}

QelWord Mip(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  Note(TOOL_CLASS_MSG, SVC_MIP, msg, nargs, args);
  return 0;
}

// Sets the result to 1 for every message, even those that return 0, so an unknown item is an
// answered zero and not an unanswered call.
QelWord Organizer(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  Call& c = Note(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, nargs, args);
  *result = 1;
  if (msg == 7 && nargs >= 2) {
    c.texts.push_back(TextAt(args[1]));
    return F().organizerFolder;
  }
  if (msg == 6 && nargs >= 1) {
    auto it = F().organizerKinds.find(args[0]);
    return it != F().organizerKinds.end() ? it->second : 0;
  }
  if (msg == 2 && nargs >= 3) {
    // The item's data as a new block the caller frees, and its length.
    auto it = F().organizerData.find(args[0]);
    // For an unknown item the length behind args[2] is left untouched, and only the zero return
    // tells the caller.
    if (it == F().organizerData.end()) return 0;
    auto* block = static_cast<char*>(Mem_StdAlloc2(it->second.size() + 1, MEM_REQUIRED));
    std::memcpy(block, it->second.data(), it->second.size());
    // The extra zero byte ends the block for string use but is not counted in the reported length;
    // the data itself may contain zeros.
    block[it->second.size()] = 0;
    if (args[2] != 0) *reinterpret_cast<uint32_t*>(args[2]) = static_cast<uint32_t>(it->second.size());
    return QelWordOf(block);
  }
  if (msg == 35 && nargs >= 3) {
    c.texts.push_back(TextAt(args[1]));
    c.texts.push_back(TextAt(args[2]));
    return 1;
  }
  return 0;
}

QelWord Session(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  Call& c = Note(TOOL_CLASS_MSG, SVC_SESSION, msg, nargs, args);
  *result = 1;
  if (msg == MSG_SESSION_7 && nargs >= 1) c.texts.push_back(TextAt(args[0]));
  return msg == MSG_SESSION_28 ? F().session28 : 0;
}

QelWord Forms(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  auto arg = [&](uint32_t i) { return i < nargs ? args[i] : QelWord{0}; };
  // Lookups return before Note, so reading form values leaves no entry in calls. The key pairs
  // argument 2 with argument 0, and a missing key returns 0.
  if (msg == MSG_FORMS_GET_STRING || msg == MSG_FORMS_GET_LONG) {
    *result = 1;
    const std::pair<QelWord, uint32_t> key{arg(2), static_cast<uint32_t>(arg(0))};
    if (msg == MSG_FORMS_GET_LONG) {
      auto it = F().longs.find(key);
      return it != F().longs.end() ? it->second : 0;
    }
    auto it = F().strings.find(key);
    // The pointer refers to the string held in Fakes, so that entry must stay unchanged while the
    // tool uses it.
    return it != F().strings.end() ? QelWordOf(it->second.c_str()) : 0;
  }
  Call& c = Note(TOOL_CLASS_MSG, SVC_FORMS, msg, nargs, args);
  // Argument 4 packs the type above bit 16 and the byte count in the low 16 bits. With
  // FORMS_VAR_TEXT above and 5 below, exactly five bytes are copied and no terminator is needed.
  if (msg == MSG_FORMS_SET_VAR && nargs >= 5 && (arg(4) >> 16) == FORMS_VAR_TEXT && arg(3) != 0)
    c.texts.emplace_back(reinterpret_cast<const char*>(arg(3)), static_cast<size_t>(arg(4) & 0xFFFF));
  // The hook stands in for the service that opens forms and may itself cause more recorded calls,
  // so c must not be used after it. Without a hook the result stays as the caller set it.
  if (msg == MSG_FORMS_OPEN && F().openForm) {
    *result = 1;
    F().openForm(static_cast<uint32_t>(arg(0)));
  }
  return 0;
}

// Plays the owner of rich text objects and ignores events for other owners. The event is recorded
// before ownerAnswer runs, so it shows the record as it arrived even if the hook changes it.
QelWord Owner(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  auto* record = nargs >= 1 ? reinterpret_cast<DisplayObjectEvent*>(args[0]) : nullptr;
  if (record == nullptr || record->ownerTool != DISPLAY_OWNER_RICHTEXT) return 0;
  OwnerEvent e{msg, record->object, {}, false};
  if (record->data != nullptr && record->length != 0)
    e.data.assign(static_cast<const char*>(record->data), record->length);
  // Compares addresses, not contents: it notes whether the data was the object's own pending
  // buffer, which the copied bytes could not show later.
  e.pendingTextWasData = record->object != nullptr && record->data != nullptr &&
                         record->object->pendingText == static_cast<char*>(record->data);
  F().ownerEvents.push_back(e);
  if (F().ownerAnswer) F().ownerAnswer(record, msg);
  return 0;
}

QelWord Events(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  Note(TOOL_CLASS_EVENT, TOOL_BROADCAST, msg, nargs, args);
  return 0;
}

QelWord Notices(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == NOTIFY_STREAM_CLOSED && nargs >= 4)
    F().closed.emplace_back(static_cast<uint32_t>(args[1]), static_cast<uint32_t>(args[3]));
  if (msg == NOTIFY_FORM_READY || msg == NOTIFY_INDEXED_FORM_READY || msg == NOTIFY_HOTKEY)
    Note(TOOL_CLASS_MSG, TOOL_BROADCAST, msg, nargs, args);
  return 0;
}

// Takes a snapshot in the middle of a script: the pending text is copied as it stands when the
// probe atom is reached, so later atoms cannot alter it. The data length is the low 16 bits of its
// argument.
QelWord ProbeAtom(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (nargs >= ATOM_MSG_ARG_COUNT) {
    FormObject* object = QelformCheck(args[ATOM_MSG_OBJECT]);
    const auto* data = reinterpret_cast<const char*>(args[ATOM_MSG_DATA]);
    F().probes.push_back({msg, static_cast<uint32_t>(args[ATOM_MSG_SID]), args[ATOM_MSG_VALUE], object,
                          object != nullptr && object->pendingText != nullptr ? object->pendingText : "",
                          data != nullptr ? std::string(data, args[ATOM_MSG_LENGTH] & 0xFFFFu) : ""});
  }
  *result = ATOM_RC_PASS;
  return 0;
}

// SetUp and TearDown both use this table, so a fake added here is registered and unregistered
// together with the others.
const BusFake kFakes[] = {
    {TOOL_CLASS_MSG, SVC_SECURITY, Security},   {TOOL_CLASS_MSG, SVC_MIP, Mip},
    {TOOL_CLASS_MSG, SVC_ORGANIZER, Organizer}, {TOOL_CLASS_MSG, SVC_SESSION, Session},
    {TOOL_CLASS_MSG, SVC_FORMS, Forms},         {TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, Owner},
    {TOOL_CLASS_EVENT, TOOL_BROADCAST, Events}, {TOOL_CLASS_MSG, TOOL_BROADCAST, Notices},
    {TOOL_CLASS_ATOM, kProbeProtocol, ProbeAtom},
};

void Trace(uint16_t, const char* line) { F().traces.emplace_back(line); }
const TraceAppCallbacks kTrace = {Trace, nullptr, nullptr};

LRESULT Record(HWND h, UINT m, WPARAM w, LPARAM l) {
  WindowMessage message{h, m, w, {}};
  // The test for m != 0 keeps message 0 from matching while msgWindowDrop is still zero. The drop
  // record is copied whole, including its variable-length URL, because only the bytes are kept and
  // not the LPARAM.
  if (m == display::D().msgWindowDrop && m != 0 && w == 2 && l != 0) {
    const auto* record = reinterpret_cast<const WindowDropRecord*>(l);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    message.drop.assign(bytes, bytes + WindowDropRecordSize(std::strlen(record->url)));
  }
  WindowMessages().push_back(std::move(message));
  return 0;
}

LRESULT CALLBACK ChildProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Record(h, m, w, l);
  return DefWindowProc(h, m, w, l);
}

// MDI children need DefMDIChildProc in place of DefWindowProc, or activation, sizing and menu
// handling in the MDI client break.
LRESULT CALLBACK MdiChildProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Record(h, m, w, l);
  return DefMDIChildProc(h, m, w, l);
}

}  // namespace

// Returns copies in order of arrival, which stay valid after calls is cleared.
std::vector<Call> CallsOf(uint16_t cls, int16_t protocol) {
  std::vector<Call> out;
  for (const Call& c : F().calls)
    if (c.cls == cls && c.protocol == protocol) out.push_back(c);
  return out;
}

// Runs the encoder and keeps only its "packet " lines. The path is put in single quotes, so it
// must not contain one itself. A non-zero exit status marks the test as failed, but the packets
// read so far are still returned.
std::vector<std::vector<uint8_t>> EncodeScriptFile(const std::string& path) {
  int status = 0;
  std::istringstream out(
      peer::Run(std::string("/usr/bin/python3 ") + QEL_SOURCE_DIR + "/tests/core/atom_encoder.py form '" + path + "'",
                &status));
  EXPECT_EQ(status, 0) << path;
  std::vector<std::vector<uint8_t>> packets;
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("packet ", 0) != 0) continue;
    std::vector<uint8_t> bytes;
    // Index 7 is just past the "packet " prefix: "packet 0aff" gives the bytes 0x0a and 0xff. An
    // odd last digit is dropped.
    for (size_t i = 7; i + 1 < line.size(); i += 2) bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
    packets.push_back(std::move(bytes));
  }
  return packets;
}

std::vector<std::vector<uint8_t>> EncodeScript(const std::string& text) {
  static int n = 0;
  const std::string path = testing::TempDir() + "/script" + std::to_string(++n) + ".atoms";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the encoder opens it.
  std::ofstream(path) << text;
  return EncodeScriptFile(path);
}

void FormsTest::SetUp() {
  F() = Fakes{};
  WindowMessages().clear();
  QelOperatorReset();
  // Must come before ToolInit, so that calls the tool makes while starting already find the fakes.
  RegisterFakes(kFakes);
  SetAppCallback(&kTrace);
  record_.toolId = DISPLAY_TOOL_ID;
  record_.module = GetModuleHandle(nullptr);
  ASSERT_EQ(ToolInit(env_.client(), env_.frame(), env_.toolbar(), 0, GetModuleHandle(nullptr), GetGlobalEnv(), &record_,
                     0),
            0);
  Broadcast(NOTIFY_START_STAGE1);
  WNDCLASS wc{};
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpfnWndProc = ChildProc;
  wc.lpszClassName = "FormsTestChild";
  RegisterClass(&wc);
  wc.lpfnWndProc = MdiChildProc;
  wc.lpszClassName = "FormsTestMdiChild";
  RegisterClass(&wc);
  // Drops the calls made during startup, so tests see only their own; the other records are kept.
  F().calls.clear();
}

void FormsTest::TearDown() {
  // Form windows go before their class does.
  for (bool again = true; again;) {
    again = false;
    for (FormObject* o = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM); o != nullptr;
         o = QelformNextOfKind(nullptr, o, FORM_KIND_FORM))
      if (o->hwnd != nullptr && IsWindow(o->hwnd) && !QelformTestFlag(o, FORM_FLAG_ROOT_OBJECT)) {
        DestroyWindow(o->hwnd);
        again = true;
        break;
      }
  }
  // So do the windows rendering made in the frame's toolbar window.
  while (HWND child = GetWindow(env_.toolbar(), GW_CHILD)) DestroyWindow(child);
  // The fakes stay registered through the shutdown notice and ToolEnd, so calls made while closing
  // are still answered.
  Broadcast(NOTIFY_SHUTDOWN);
  ToolEnd(0);
  UnregisterClass("QEL Child", GetModuleHandle(nullptr));
  UnregisterFakes(kFakes);
  RemoveAppCallback();
  DispatchPostMsgHandler();
}

// Clears only the probes, so other records add up over several runs in one test. The probes are
// returned as a copy.
std::vector<Probe> FormsTest::Run(const std::string& script) {
  F().probes.clear();
  Deliver(EncodeScript(script));
  return F().probes;
}

// Hands over all packets in order and dispatches posted messages once, after the last.
void FormsTest::Deliver(const std::vector<std::vector<uint8_t>>& packets) {
  for (const auto& p : packets) QelwireDeliverPacket(p.data(), static_cast<uint32_t>(p.size()));
  DispatchPostMsgHandler();
}

std::string FormsTest::Dump(FormObject* object) {
  // The first call only measures. For a dump of 10 characters the buffer gets 11 bytes, the second
  // call fills it, and pop_back removes the terminator's place.
  std::string text(QelformDumpTree(object, nullptr, 0) + 1, '\0');
  QelformDumpTree(object, text.data(), uint32_t(text.size()));
  text.pop_back();
  return text;
}

std::vector<std::string> FormsTest::Boxes() { return OperatorLogTexts(QEL_UI_MESSAGEBOX); }

// The result word is set to TOOL_RC_PASS before sending, even when the caller supplies one, so a
// changed value shows that a handler set it.
QelWord FormsTest::Service(uint16_t msg, std::vector<QelWord> args, uint32_t* result) {
  uint32_t spare = TOOL_RC_PASS;
  if (result == nullptr) result = &spare;
  *result = TOOL_RC_PASS;
  return ToolSendList(TOOL_CLASS_MSG, SVC_DISPLAY, msg, result, uint32_t(args.size()), args.data());
}

// Returns the result word and not the value returned by the send.
uint32_t FormsTest::Broadcast(uint16_t notification, std::vector<QelWord> args) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendList(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &result, uint32_t(args.size()), args.data());
  return result;
}

FormObject* FormsTest::Form(uint32_t gid) {
  FormObject* form = QelformmakeCreate(FORM_KIND_FORM, 0);
  QelformAppendChild(QelformGetRoot(), form);
  QelformSetGid(form, gid);
  return form;
}

// A rid of 0 means the object gets none.
FormObject* FormsTest::Child(FormObject* parent, uint8_t kind, uint32_t rid) {
  FormObject* o = QelformmakeCreate(kind, 0);
  QelformAppendChild(parent, o);
  if (rid != 0) QelformSetRid(o, rid);
  return o;
}

HWND FormsTest::BindWindow(FormObject* object, bool mdiChild) {
  HWND hwnd;
  if (mdiChild) {
    MDICREATESTRUCT mcs{};
    mcs.szClass = "FormsTestMdiChild";
    mcs.szTitle = "form";
    mcs.hOwner = GetModuleHandle(nullptr);
    mcs.cx = mcs.cy = 100;
    hwnd = reinterpret_cast<HWND>(SendMessage(env_.client(), WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
  } else {
    // The window goes inside the top-level form's window if there is one, and otherwise inside the
    // frame, so a form needs its window before its children are bound.
    HWND parent = QelformGetTopLevel(object) != nullptr && QelformGetTopLevel(object)->hwnd != nullptr
                      ? QelformGetTopLevel(object)->hwnd
                      : env_.frame();
    hwnd = CreateWindowEx(0, "FormsTestChild", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent, nullptr,
                          GetModuleHandle(nullptr), nullptr);
  }
  QelformSetWindowLong(hwnd, 0, QelWordOf(object));
  return hwnd;
}

}  // namespace forms
