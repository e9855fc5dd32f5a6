// The mail tool's test world (see mail_world.h).
#include "mail_world.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "../display/frame_windows.h"
#include "dice_devcmd.h"
#include "plat/operator.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/settings.h"
#include "qel/timer_event.h"
#include "qelpost_exports.h"
#include "qelwire.h"
#include "windows.h"

namespace mailtest {

namespace {

// Builds a small application around the mail tool: the prime, keeper and organizer tools are real
// files loaded from a temporary folder, while handlers here play the display, forms, rich text and
// connectivity services. SetUp registers the handlers and copies the files, Start loads the tools
// and broadcasts the start stages, and SignOn connects to a host on this machine. Stop and
// TearDown undo this, with the tools going before the handlers. The handlers keep what they are
// told in g_display and g_listeners, which SetUp empties so that no test sees another's forms or
// listeners.
DisplayFake g_display;

// The connectivity service as far as the session's sign-on and the mail
// tool's automatic sessions need it: the connect-event listeners of list 2
// (the session's, the mail tool's), told when the network device connects;
// a connection started (22) connects the network device.
typedef QelWord (*Listener)(uint32_t event, QelWord a, QelWord b);
// Filled by the tools through the add message, called in the order of adding.
std::vector<Listener> g_listeners;
enum : uint16_t {
  kDiceAddCallback = 0,
  kDiceRemoveCallback = 1,
  kDiceConnected = 3,
  kDiceHangUp = 6,
  kDiceStartConnect = 22
};
enum : uint32_t { kListeners = 2, kEventConnected = 2 };

// Plays the connectivity service. The result word is 1 for each message, unknown ones included, so
// a sender sees them as handled with answer 0.
QelWord DiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // A missing argument or a null list reads as 0, so the cases need no count checks.
  auto arg = [&](uint32_t i) -> QelWord { return args != nullptr && i < nargs ? args[i] : 0; };
  *result = 1;
  switch (msg) {
    case kDiceAddCallback:
      // Callbacks for other lists are dropped without a sign to the sender.
      if (arg(0) == kListeners) g_listeners.push_back(reinterpret_cast<Listener>(arg(1)));
      return 0;
    case kDiceRemoveCallback:
      // Removes all equal entries, so a listener that was added twice is gone after one removal.
      if (arg(0) == kListeners) std::erase(g_listeners, reinterpret_cast<Listener>(arg(1)));
      return 0;
    case kDiceConnected: {
      // Walks a copy, because a listener may add or remove callbacks while it is told, and that
      // would invalidate an iterator into g_listeners.
      const std::vector<Listener> now = g_listeners;
      for (Listener l : now) l(kEventConnected, reinterpret_cast<QelWord>(QelwireGetDriverTable(DEVICE_TYPE_NETWORK)), 0);
      return 0;
    }
    case kDiceHangUp:
      QelwireDisconnect(1);
      return 0;
    case kDiceStartConnect:
      return QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0);
    default:
      return 0;
  }
}

std::string TextArg(QelWord w) { return w != 0 ? reinterpret_cast<const char*>(w) : ""; }

// Makes a zero-terminated copy from the tools' own allocator. The fake keeps no pointer to it, so
// the block belongs to whoever gets the answer.
char* Copy(const std::string& s) {
  auto* t = static_cast<char*>(Mem_StdAlloc2(s.size() + 1, 1));
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

// The display service: messages from 232 on name their object by four
// address words.
QelWord DisplayHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  auto arg = [&](uint32_t i) -> QelWord { return args != nullptr && i < nargs ? args[i] : 0; };
  DisplayFake& d = g_display;
  *result = 1;
  // These messages do not carry the address words here, although some have numbers above 232, so
  // they are answered before the address is read.
  switch (msg) {
    case 42:
    case 43: {
      // By a form's own GID or one it was given.
      auto gid = static_cast<uint32_t>(arg(0));
      // An open form's own GID wins; an alias is tried only when no form with that GID is open.
      if (d.open.count(gid) == 0 && d.aliases.count(gid) != 0) gid = d.aliases[gid];
      return d.open.count(gid) != 0 ? DisplayFake::ObjectOf(gid, msg == 43 ? static_cast<uint32_t>(arg(1)) : 0) : 0;
    }
    case 46:  // the form holding an object
      return DisplayFake::IsObject(arg(0)) ? DisplayFake::ObjectOf(DisplayFake::GidOf(arg(0)), 0) : 0;
    case 47: {
      // A form given a GID of its own (247) answers that one, as the display
      // tool's forms do.
      if (!DisplayFake::IsObject(arg(0))) return 0;
      const uint32_t gid = DisplayFake::GidOf(arg(0));
      auto named = d.named.find(gid);
      // Only the form itself answers the given GID; an object inside it answers the form's own.
      // With form 1 named 0x500, object 0 answers 0x500 and object 3 answers 1.
      return DisplayFake::RidOf(arg(0)) == 0 && named != d.named.end() ? named->second : gid;
    }
    case 51:
      d.log.push_back("51");
      return 0;
    case 253:
      return DisplayFake::ObjectOf(1, 0);
    case 267:
      // The active form may have been taken out of the open set by a test, so both are checked.
      return d.active != 0 && d.open.count(d.active) != 0 ? DisplayFake::ObjectOf(d.active, 0) : 0;
    case 273:
      d.currentText = TextArg(arg(1));
      return 0;
    case 292:
      return 1;
    default:
      break;
  }
  // Must come before the flags are read: the arguments of these messages are no address.
  if (msg < 232) {
    d.log.push_back(std::to_string(msg));
    return 0;
  }
  // The address.
  const uint32_t flags = static_cast<uint32_t>(arg(0)) & 0xFFFF;
  uint32_t gid = 0, rid = 0;
  // Flag 0x10 means that the second word is an object, which gives form and object id; flag 0x02
  // means that it is a GID. If both are set the object wins, and with neither the message is just
  // logged.
  if ((flags & 0x10) != 0) {
    if (!DisplayFake::IsObject(arg(1))) return 0;
    gid = DisplayFake::GidOf(arg(1));
    rid = DisplayFake::RidOf(arg(1));
  } else if ((flags & 0x02) != 0) {
    gid = static_cast<uint32_t>(arg(1));
  } else {
    d.log.push_back(std::to_string(msg));
    return 0;
  }
  // A nonzero object id in the third word replaces the one taken from the object.
  if ((flags & 0x04) != 0 && arg(2) != 0) rid = static_cast<uint32_t>(arg(2));
  if (d.aliases.count(gid) != 0) gid = d.aliases[gid];
  // A message to a form that is not open answers 0 and leaves no log entry.
  if (d.open.count(gid) == 0) return 0;
  const auto key = std::make_pair(gid, rid);
  const QelWord object = DisplayFake::ObjectOf(gid, rid);
  switch (msg) {
    case 232:
      d.open.erase(gid);
      d.named.erase(gid);
      // The next active form is the last entry in the order of the set, not the one opened before.
      // Texts, markup and aliases of the closed form stay.
      if (d.active == gid) d.active = d.open.empty() ? 0 : *d.open.rbegin();
      return 0;
    case 233:
      d.texts[key] += TextArg(arg(4));
      return object;
    case 234:
      // Leaves an empty entry behind, so 314 then answers an empty string, where an object that
      // never had a text answers 0.
      d.texts[key].clear();
      return object;
    case 240:
      d.texts[key] = TextArg(arg(4));
      return object;
    case 247:
      // The form takes a GID of its own (a window's id) beside its own.
      d.aliases[static_cast<uint32_t>(arg(4))] = gid;
      if (rid == 0) d.named[gid] = static_cast<uint32_t>(arg(4));
      return object;
    case 287:
      // Appends by length and not up to a zero byte; a null pointer adds nothing.
      if (arg(4) != 0) d.texts[key].append(reinterpret_cast<const char*>(arg(4)), static_cast<size_t>(arg(3)));
      return object;
    case 318:
      return rid;
    case 314:
      return d.texts.count(key) != 0 ? W(Copy(d.texts[key])) : 0;
    case 346:
      return d.markup.count(key) != 0 ? W(Copy(d.markup[key])) : 0;
    case 379:
      return d.markup.count(key) != 0 ? d.markup[key].size() : 0;
    case 360:
      d.tabs[gid] = static_cast<uint32_t>(arg(3));
      d.log.push_back("360 " + std::to_string(gid) + " " + std::to_string(rid) + " " + std::to_string(arg(3)));
      return object;
    case 362:
      // A form whose tab was never set reads as tab 0.
      return d.tabs[gid];
    default:
      // Logged as message, form, object and fifth word, which tests can compare as one string. The
      // object is answered, so the sender takes the message as done.
      d.log.push_back(std::to_string(msg) + " " + std::to_string(gid) + " " + std::to_string(rid) + " " +
                      std::to_string(arg(4)));
      return object;
  }
}

// Opening a stored form: the display fake keeps it open and active (it
// plays the display tool, which builds the form from the stored atoms).
QelWord FormsOpen(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // Other forms messages are left with their result word untouched.
  if (msg != MSG_FORMS_OPEN || nargs < 1) return 0;
  const auto gid = static_cast<uint32_t>(args[0]);
  g_display.open.insert(gid);
  g_display.opened.push_back(gid);
  g_display.active = gid;
  *result = 1;
  return gid;
}

// Message 8 hands over a text with its length and is recorded; 10 and 11 read back what a view was
// given, as a copy or as its length.
QelWord RichText(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  if (msg == 8 && nargs >= 2 && args[0] != 0) {
    g_display.richText.emplace_back(reinterpret_cast<const char*>(args[0]), static_cast<size_t>(args[1]));
  }
  // 10 and 11: the markup of a view of the recording display and its length
  // (the text the view was given).
  if ((msg == 10 || msg == 11) && nargs >= 1 && DisplayFake::IsObject(args[0])) {
    auto& texts = g_display.texts;
    const auto key = std::make_pair(DisplayFake::GidOf(args[0]), DisplayFake::RidOf(args[0]));
    auto it = texts.find(key);
    if (it == texts.end() && g_display.aliases.count(key.first) != 0) {
      // The object may name the form by its given GID while the text is kept under the form's own,
      // hence the second lookup.
      it = texts.find({g_display.aliases[key.first], key.second});
    }
    if (it == texts.end() || it->second.empty()) return 0;
    return msg == 11 ? it->second.size() : W(Copy(it->second));
  }
  return 0;
}

struct Fake {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
  uint32_t atHead;
};
// One table for registering and unregistering, so handler, class and protocol agree in both.
const Fake kFakes[] = {
    {TOOL_CLASS_MSG, SVC_DISPLAY, DisplayHandler, 0},
    {TOOL_CLASS_MSG, SVC_FORMS, FormsOpen, 1},
    {TOOL_CLASS_MSG, SVC_RICHTEXT, RichText, 0},
    {TOOL_CLASS_MSG, SVC_DICE, DiceHandler, 0},
};

}  // namespace

// Climbs from the item's parent and puts each name in front. It stops before the topmost item,
// which has no parent, so an item in Incoming under Mail gives "Mail\Incoming", without the root
// or its own name.
std::string FolderPathOf(QelWord item) {
  std::string path;
  for (QelWord i = Org(MSG_ORG_PARENT, item); i != 0 && Org(MSG_ORG_PARENT, i) != 0; i = Org(MSG_ORG_PARENT, i)) {
    path = NameOf(i) + (path.empty() ? "" : "\\" + path);
  }
  return path;
}

// Null when tool 3 is not loaded or has no such export, so callers check before they call.
void* PrimeSymbol(const char* name) {
  ToolRecord* prime = LoaderGetToolInfo(3);
  return prime != nullptr ? reinterpret_cast<void*>(GetProcAddress(prime->module, name)) : nullptr;
}

void* KeeperSymbol(const char* name) {
  ToolRecord* keeper = LoaderGetToolInfo(4);
  return keeper != nullptr ? reinterpret_cast<void*>(GetProcAddress(keeper->module, name)) : nullptr;
}

DisplayFake& Display() { return g_display; }

// A line counts once its 0x7F has come: "a", 0x7F, "b" gives just "a", and the unfinished rest is
// left out.
std::vector<std::string> DisplayFake::StatusLines() const {
  const std::string text = Text(0x002000F1, 1);
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\x7F', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The result word is dropped; a test that needs it sends the broadcast itself.
void Broadcast(uint16_t notification, std::vector<QelWord> args) {
  uint32_t rc = 0;
  ToolSendList(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &rc, static_cast<uint32_t>(args.size()),
               args.empty() ? nullptr : args.data());
}

std::string NameOf(QelWord item) {
  char buffer[80] = "";
  return Org(MSG_ORG_GET_NAME, item, buffer) ? buffer : "<none>";
}

// Direct children only, in the organizer's order.
std::vector<QelWord> Children(QelWord folder) {
  std::vector<QelWord> out;
  for (QelWord c = Org(MSG_ORG_NTH_CHILD, folder, QelWord{0}); c != 0; c = Org(MSG_ORG_NEXT, c)) out.push_back(c);
  return out;
}

std::vector<std::string> ChildNames(QelWord folder) {
  std::vector<std::string> out;
  for (QelWord c : Children(folder)) out.push_back(NameOf(c));
  return out;
}

// Writes protocol, atom and length before the data. A length below 0x80 takes one byte; a longer
// one takes two, with the top bit set in the first: 300 is 0x12C and becomes 0x81 0x2C. Two bytes
// can hold at most 0x7FFF.
Atoms& Atoms::Add(uint16_t protocol, uint16_t atom, const std::string& data) {
  bytes_ += static_cast<char>(protocol);
  bytes_ += static_cast<char>(atom);
  if (data.size() < 0x80) {
    bytes_ += static_cast<char>(data.size());
  } else {
    bytes_ += static_cast<char>(0x80 | (data.size() >> 8));
    bytes_ += static_cast<char>(data.size() & 0xFF);
  }
  bytes_ += data;
  return *this;
}

// High byte first: 300 becomes 00 00 01 2C, as an atom of length 4.
Atoms& Atoms::Number(uint16_t protocol, uint16_t atom, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                         static_cast<char>(value)};
  return Add(protocol, atom, std::string(bytes, 4));
}

// The packet is the stream id, high byte first, then the atoms and a closing zero byte that counts
// in the size passed on.
void Deliver(uint32_t sid, const Atoms& atoms) {
  std::string packet;
  packet += static_cast<char>(sid >> 8);
  packet += static_cast<char>(sid);
  packet += atoms.Bytes();
  packet += '\0';
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, packet.data(), packet.size());
}

void MailWorld::SetUp() {
  QelOperatorReset();
  QelwireInit(GetGlobalEnv());
  InitTimerSystem(&timersActive_);
  g_display = DisplayFake{};
  g_listeners.clear();
  for (const Fake& f : kFakes) {
    // With the real display tool its own handlers must answer, so the display and forms fakes stay
    // out; rich text and connectivity are still played here.
    if (realDisplay_ && (f.handler == DisplayHandler || f.handler == FormsOpen)) continue;
    ToolRegister(f.cls, f.protocol, f.handler, "test", f.atHead);
  }
  for (const char* tool : {"Qelprime", "Qelkeeper", "Qelcab.QEL"}) {
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + tool, app_.host() + "/TOOL/" + tool);
  }
  if (realDisplay_) {
    frame_ = frame_windows::Make().frame;
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/Qelview.QEL", app_.host() + "/TOOL/Qelview.QEL");
    // Without the recursive option this copies the files of the folder but not its subfolders.
    std::filesystem::copy(std::string(QEL_APP_DIR) + "/FORMS", app_.host() + "/FORMS");
  }
  std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/default.org", app_.host() + "/default.org");
  SetLastname("Jane Smith1");
}

void MailWorld::TearDown() {
  // The tools stop while the fakes are still registered, so that messages sent during shutdown
  // find a handler.
  Stop();
  for (const Fake& f : kFakes) ToolUnRegister(f.cls, f.protocol, f.handler);
  if (realDisplay_) {
    UnregisterClass("QEL Child", GetGlobalEnv()->hInstance);
    if (frame_ != nullptr) DestroyWindow(frame_);
    // The environment outlives the test, so it must not keep handles of windows that are
    // destroyed.
    GlobalEnv* env = GetGlobalEnv();
    env->hwndFrame = env->hwndMDIClient = env->hwndToolbar = nullptr;
  }
  QelOperatorReset();
}

// The mail tool either runs from its own file, loaded with the others, or as the code linked into
// the test, started through ToolInit after them.
void MailWorld::Start(bool mailToolFile) {
  mailToolFile_ = mailToolFile;
  // Restart comes here a second time with the same folder, and copy_file throws when the target
  // exists.
  if (mailToolFile && !std::filesystem::exists(app_.host() + "/TOOL/Qelpost.QEL")) {
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/Qelpost.QEL", app_.host() + "/TOOL/Qelpost.QEL");
  }
  ASSERT_EQ(LoadAllTools(), 1u);
  // Lets the session say it is online, so tests can go on without a sign-on.
  if (auto answer = PrimeExport<void (*)(uint16_t, QelWord)>("QelprimeSetSessionAnswer")) {
    answer(MSG_SESSION_IS_ONLINE, 1);
  }
  if (!mailToolFile) {
    ASSERT_EQ(ToolInit(nullptr, nullptr, nullptr, 0, nullptr, GetGlobalEnv(), nullptr, 0), 0);
  }
  started_ = true;
  // The stages must go out in this order, after all tools are loaded.
  for (uint16_t stage : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2, NOTIFY_START_STAGE3, NOTIFY_START_STAGE4,
                         NOTIFY_START_STAGE5}) {
    Broadcast(stage);
  }
}

void MailWorld::Stop() {
  // Makes a second call harmless, as when a test stops the tools and TearDown follows.
  if (!started_) return;
  Broadcast(NOTIFY_SHUTDOWN);
  if (!mailToolFile_) ToolEnd(0);
  UnloadAllTools();
  // The core library is registered with the loader again after the unloading, ready for another
  // Start.
  LoaderRegisterLib(GetModuleHandle("Qelcore.dll"), nullptr);
  started_ = false;
}

void MailWorld::Restart() {
  Stop();
  // Only the open forms are forgotten; texts and logs of the fake stay, and so does the folder
  // with the stored data.
  g_display.open.clear();
  Start(mailToolFile_);
}

// Needs Start first, because the session adds its connect listener while the tools load or start.
// The host is written to the settings before the connect command that uses it, and session state 2
// counts as signed on.
void MailWorld::SignOn(int port) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  char file[MAX_PATH];
  QelWritePrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY, host.c_str(), QelwireSettingsFile(file));
  ASSERT_FALSE(g_listeners.empty()) << "the session did not listen for connections";
  ASSERT_NE(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0), 0u);
  auto state = PrimeExport<uint32_t (*)()>("QelprimeSessionState");
  ASSERT_NE(state, nullptr);
  // (A loaded machine can take long to start the simulator and sign on.)
  ASSERT_TRUE(PumpUntil([&] { return state() == 2; }, 60000)) << "not signed on";
}

// Stores the value high byte first under 0x14000000 with the number in the low bits: record 324
// has the key 0x14000144, and value 1 is 00 00 00 01.
void SetRecord(uint32_t number, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  DB_Put(0x14000000u | number, bytes, sizeof bytes);
}

}  // namespace mailtest
