// The session service (SVC_SESSION) of this stand-in. It holds no session
// with the host: every message is recorded, and the messages of the table
// below are answered with the table's value (tests change it); any other
// message passes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prime_internal.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qelprime.h"
#include "qelprime_connection.h"

namespace {

// What a tool leaves in the result word of NOTIFY_QUERY_QUIT to keep the
// program open.
constexpr uint32_t kQuitRefused = 5;

struct SessionAnswer {
  uint16_t msg;
  QelWord value;
};

// Closing the program (message 0) first asks the tools whether they let it
// (NOTIFY_QUERY_QUIT: a window may still hold work to save); a test may set
// a fixed answer instead.
constexpr QelWord kAskTools = ~QelWord{0};

constexpr uint16_t MSG_SESSION_TELL = 25;

// The answers a client without a session gets. Signed on (message 14) is
// answered by the sign-on while a session runs; without one it is 0.
const SessionAnswer kDefaults[] = {
    {MSG_SESSION_QUERY_CLOSE, kAskTools},  // the program may close when no tool objects
    {MSG_SESSION_IS_ONLINE, 0},    // not signed on
    {12, 0},                       // no offline mail of a previous version for any screen name
    {13, 0},                       // that mail was converted: recorded
    {MSG_SESSION_TELL, 0},         // a completion text: shown to the member (below)
    {26, 0},                       // no host to ask for a mail (answered by the sign-on while a session runs)
    {MSG_SESSION_SIGN_OFF_NOW, 0}, // recorded (the sign-on ends a running session's line)
    {MSG_SESSION_28, 0},
    {MSG_SESSION_31, 0},
};

// NOTIFY_QUERY_QUIT to every tool: a tool that keeps the program open
// (a window whose work the member did not let go) leaves 5.
QelWord ToolsLetClose() {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_QUERY_QUIT, &result, 0);
  return result == kQuitRefused ? 0 : 1;
}

// 25 (text): the text of a finished operation ("Your mail has been sent.")
// is shown to the member in an information box, once the sender's handling
// is over: the box's own message loop must not run inside an atom handler.
constexpr size_t kTellMax = 1024;
constexpr char kTellCaption[] = "Qelora";

struct Tell {
  std::vector<std::string> waiting;
  uint32_t timer = 0;
};
Tell& Told() {
  static Tell tell;
  return tell;
}

void ShowTold(uint32_t, QelWord) {
  Tell& t = Told();
  t.timer = 0;
  std::vector<std::string> texts;
  texts.swap(t.waiting);
  for (const std::string& text : texts) QEmsg(text.c_str(), kTellCaption, MB_OK | MB_ICONINFORMATION);
}

void QueueTell(const QelWord* args, uint32_t nargs) {
  const auto* text = nargs >= 1 && args != nullptr ? reinterpret_cast<const char*>(args[0]) : nullptr;
  if (text == nullptr || *text == 0) return;
  Tell& t = Told();
  t.waiting.emplace_back(text, strnlen(text, kTellMax));
  if (t.timer == 0) t.timer = CreateTimerEvent(0, 1, 0, ShowTold);
}

std::vector<std::string>& Names() {
  static std::vector<std::string> names;
  return names;
}

std::vector<SessionAnswer>& Answers() {
  static std::vector<SessionAnswer> answers;
  return answers;
}

// QEL_SESSION_ANSWERS="<msg>=<value>,..." sets answers for a client started
// by a test in another process.
void ReadEnvironment() {
  const char* text = std::getenv("QEL_SESSION_ANSWERS");
  while (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const unsigned long msg = std::strtoul(text, &end, 0);
    if (end == text || *end != '=') return;
    text = end + 1;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (end == text || msg > 0xFFFF) return;
    QelprimeSetSessionAnswer(static_cast<uint16_t>(msg), static_cast<QelWord>(value));
    text = *end == ',' ? end + 1 : end;
  }
}

}  // namespace

namespace qelprime {

// 18 (callback): the callback once per screen name of the account, the
// names QelprimeSetScreenNames gave (by default the last screen name).
QelWord EnumerateNames(const QelWord* args, uint32_t nargs) {
  typedef QelWord (*NameCallback)(const char* name);
  auto callback = nargs >= 1 && args != nullptr ? reinterpret_cast<NameCallback>(args[0]) : nullptr;
  if (callback == nullptr) return 0;
  std::vector<std::string> names = Names();
  if (names.empty()) {
    char last[64] = {};
    GetLastname(last);
    last[sizeof last - 1] = 0;
    if (last[0] != 0) names.emplace_back(last);
  }
  for (const std::string& n : names) callback(n.c_str());
  return 1;
}

QelWord SessionHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  RecordCall(SVC_SESSION, static_cast<uint16_t>(msg), args ? nargs : 0, args);
  if (msg == MSG_SESSION_ENUM_NAMES) {
    *result = 1;
    return EnumerateNames(args, nargs);
  }
  if (msg == MSG_SESSION_TELL) QueueTell(args, nargs);
  for (const SessionAnswer& a : Answers()) {
    if (a.msg == msg) {
      *result = 1;
      return a.value == kAskTools ? ToolsLetClose() : a.value;
    }
  }
  return 0;
}

void SessionStop() {
  if (Told().timer != 0) DeleteTimerEvent(Told().timer);
  Told() = Tell{};
}

void SessionReset() {
  Told() = Tell{};
  Answers().assign(std::begin(kDefaults), std::end(kDefaults));
  Names().clear();
  ReadEnvironment();
}

}  // namespace qelprime

void QelprimeSetSessionAnswer(uint16_t msg, QelWord value) {
  for (SessionAnswer& a : Answers()) {
    if (a.msg == msg) {
      a.value = value;
      return;
    }
  }
  Answers().push_back({msg, value});
}

void QelprimeSetScreenNames(const char* names) {
  Names().clear();
  for (const char* p = names; p != nullptr && *p != 0;) {
    const char* end = std::strchr(p, '\n');
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n != 0) Names().emplace_back(p, n);
    p = end != nullptr ? end + 1 : p + n;
  }
}
