// The session's sign-on (see qelprime_connection.h): the link is started on
// the port of the connection the connectivity tool made, the sign-on packet
// is exchanged with the host, and the client is told it is signed on, and
// offline again when the link ends; a signed-on session's end also closes
// the host's windows, brings the sign-on form back and, when the line went
// without the member asking, says so. Also the registrations of Qelprime's
// connection services.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dice_devcmd.h"
#include "prime_connection.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "qel/gid_names.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qel/trace.h"
#include "qel/wait_state.h"
#include "qellink.h"
#include "qelprime_connection.h"
#include "qelwire.h"

namespace {

// The security service's message that starts the host session.
constexpr uint32_t kSecurityStartSession = 0;
// A refusal without a text of the host's own is shown with this one.
constexpr char kRefusedText[] = "The host refused the sign-on.";
constexpr char kRefusedCaption[] = "Sign On";
// SVC_SESSION 26: whether the host can be asked for a mail now.
constexpr uint32_t MSG_SESSION_CAN_ASK = 26;

enum class Session { Offline, SigningOn, SignedOn };

struct SignOnState {
  GlobalEnv* env = nullptr;
  Session state = Session::Offline;
  bool listening = false;  // the connect-event listener is in the connectivity tool's list
  bool shuttingDown = false;  // the program ends: a link ending now ends no session to show
  uint16_t deviceType = 0;    // the device of the session's connection
  std::string name;        // the name of an unattended sign-on, sent instead of the last one
  std::string refusal;     // the host's text of a refused sign-on, until it is shown
  uint32_t refusalTimer = 0;
  std::string lost;        // why the line of a session went, until it is shown ("" when asked)
  uint32_t endTimer = 0;   // the session's end, shown once the link's handling is over
};
SignOnState g_signon;

void Broadcast(uint16_t notification) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &rc, 0);
}

void SetConnectState(int32_t value) {
  if (g_signon.env != nullptr) g_signon.env->connectState = value;
}

// The sign-on form (32-221) and its screen-name field (object 1): a member
// signing on from it signs on with the name typed there.
constexpr uint32_t kSignOnForm = 0x002000DD;
constexpr uint32_t kScreenNameRid = 1;
// The connection status form (32-6001), closed once the host accepted.
constexpr uint32_t kStatusForm = 0x00201771;
// Said when the line of a signed-on session goes without the member asking.
constexpr char kLostText[] = "The connection to Qelora was lost, and you are no longer signed on.";
constexpr char kLostCaption[] = "Qelora";

QelWord Display(uint16_t msg, uint32_t nargs, QelWord a = 0, QelWord b = 0, QelWord c = 0, QelWord d = 0,
                QelWord e = 0) {
  uint32_t rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &rc, nargs, a, b, c, d, e);
}

// The screen name typed into the sign-on form, cut at the 31 characters a
// screen name has, blanks at its ends dropped; "" when the form is not open.
std::string TypedScreenName() {
  const QelWord field = Display(MSG_DISPLAY_FIND_BY_GID_RID, 2, QelWord{kSignOnForm}, QelWord{kScreenNameRid});
  if (field == 0) return "";
  uint32_t rc = 0;
  auto* record = reinterpret_cast<char**>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_OBJTEXT, MSG_OBJTEXT_GET, &rc, 4, QelWord{0}, QelWord{0}, field, QelWord{0}));
  std::string name;
  if (record != nullptr && record[0] != nullptr) name.assign(record[0], strnlen(record[0], 256));
  ToolSendMsg(TOOL_CLASS_MSG, SVC_OBJTEXT, MSG_OBJTEXT_RELEASE, &rc, 0);
  const size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  return name.substr(0, 31);
}

// The sign-on form shows the screen name last used (the member's own, once
// one has signed on here) in its empty screen-name field.
void FillScreenName() {
  char last[64] = {};
  GetLastname(last);
  last[sizeof last - 1] = 0;
  if (last[0] == 0 || !TypedScreenName().empty()) return;
  Display(MSG_DISPLAY_SET_TEXT, 5, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_RID | DISPLAY_ADDR_UPDATE},
          QelWord{kSignOnForm}, QelWord{kScreenNameRid}, 0, reinterpret_cast<QelWord>(last));
}

void SendSignOn() {
  char name[64] = {};
  const std::string typed = g_signon.name.empty() ? TypedScreenName() : "";
  if (!g_signon.name.empty()) {
    std::memcpy(name, g_signon.name.data(), g_signon.name.size() < sizeof name - 1 ? g_signon.name.size() : sizeof name - 1);
  } else if (!typed.empty()) {
    // The member's name from now on: the screen name last used.
    std::memcpy(name, typed.data(), typed.size());
    SetLastname(name);
    DB_Put(GID_LAST_SCREEN_NAME, name, static_cast<uint32_t>(typed.size()));
  } else {
    GetLastname(name);
  }
  name[sizeof name - 1] = 0;
  const size_t n = strlen(name);
  std::vector<uint8_t> packet{QELPRIME_SIGNON_REQUEST[0], QELPRIME_SIGNON_REQUEST[1], QELPRIME_SIGNON_VERSION,
                              static_cast<uint8_t>(n)};
  packet.insert(packet.end(), name, name + n);
  QelwireSendPacket(packet.data(), static_cast<uint32_t>(packet.size()), 0, 0);
}

// The host's text of a refused sign-on, as it can be shown: at most 255
// characters, line breaks kept, other control bytes as blanks; a refusal
// without a text gets one of ours.
std::string HostText(const uint8_t* data, uint32_t length) {
  std::string text;
  for (uint32_t i = 0; i < length && text.size() < 255; ++i) {
    const uint8_t c = data[i];
    if (c == 0) break;
    text += c == '\r' || c == '\n' || c >= 0x20 ? static_cast<char>(c) : ' ';
  }
  if (text.find_first_not_of(" \r\n") == std::string::npos) text = kRefusedText;
  return text;
}

// Shown once the connection is being ended, outside the token's handling.
void ShowRefusal(uint32_t, QelWord) {
  g_signon.refusalTimer = 0;
  const std::string text = g_signon.refusal;
  g_signon.refusal.clear();
  if (!text.empty()) QEmsg(text.c_str(), kRefusedCaption, MB_OK | MB_ICONEXCLAMATION);
  // Without a connectivity tool that took the line down, it is dropped here.
  if (g_signon.state == Session::SigningOn) QelwireDisconnect(1);
}

// Connect events of the connectivity tool.
QelWord ConnectListener(uint32_t event, QelWord a, QelWord b) {
  // A sequence that gave up signs nobody on: a name given for that sign-on
  // (unattended, or at start) must not carry over to the member's next one.
  if (event == DICE_EVENT_FAILED && b == 0 && g_signon.state == Session::Offline) g_signon.name.clear();
  if (event == DICE_EVENT_CONNECTED && a != 0) {
    auto* port = reinterpret_cast<QelwirePortRecord*>(a);
    if (QelwireStartLink(port) == 0) {
      WarningMsg("Session: the connection's port is not open; no link");
      return 0;
    }
    g_signon.state = Session::SigningOn;
    g_signon.deviceType = port->deviceType;
    SendSignOn();
  }
  return 0;
}

// The forms the host opened for the session (under the online context,
// GID 53) close as their close boxes close them: a window that still holds
// the member's work asks first, and stays when the member says so.
void CloseSessionWindows() {
  uint32_t index = 1;  // children are counted from 1
  for (int guard = 0; guard < 256; ++guard) {
    const QelWord form = Display(MSG_DISPLAY_FIND, 4, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_INDEX},
                                 QelWord{FORM_GID_CONTEXT_ONLINE}, 0, QelWord{index});
    if (form == 0) return;
    Display(MSG_DISPLAY_CHECK_CLOSE, 2, QelWord{DISPLAY_ADDR_NONE}, form);
    const QelWord still = Display(MSG_DISPLAY_FIND, 4, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_INDEX},
                                  QelWord{FORM_GID_CONTEXT_ONLINE}, 0, QelWord{index});
    if (still == form) ++index;  // kept open (or only minimised): the next one
  }
}

// After the session ended: a line that went is said in words first, then
// the session's windows close (a window with the member's work asks) and
// the sign-on form is back with the member's screen name.
void ShowSessionEnd(uint32_t, QelWord) {
  g_signon.endTimer = 0;
  if (g_signon.shuttingDown || g_signon.state != Session::Offline) return;
  const std::string lost = g_signon.lost;
  g_signon.lost.clear();
  if (!lost.empty()) QEmsg(lost.c_str(), kLostCaption, MB_OK | MB_ICONEXCLAMATION);
  if (g_signon.shuttingDown || g_signon.state != Session::Offline) return;
  CloseSessionWindows();
  if (Display(MSG_DISPLAY_FIND_BY_GID, 1, QelWord{kSignOnForm}) != 0) {
    Display(MSG_DISPLAY_SET_HIDDEN, 5, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_UPDATE}, QelWord{kSignOnForm}, 0, 0, 0);
    Display(MSG_DISPLAY_BRING_TO_FRONT, 2, QelWord{DISPLAY_ADDR_GID}, QelWord{kSignOnForm});
  } else {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 3, QelWord{kSignOnForm}, QelWord{0}, QelWord{0});
  }
  FillScreenName();
}

// Why the device's line went: the driver's text of its last failure, which
// a line ended at the client's own request (a sign-off, a hang-up) lacks.
std::string LineFailure() {
  if (g_signon.deviceType == 0) return "";
  const QelWord text = QelwireDeviceCommand(g_signon.deviceType, DEVCMD_FAILURE_TEXT, 0, 0);
  if (text == 0) return "";
  std::string why(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), 255));
  Mem_Free2(reinterpret_cast<void*>(text));
  return why;
}

void LinkWatcher(uint32_t up) {
  if (up != 0 || g_signon.state == Session::Offline) return;
  const bool wasSignedOn = g_signon.state == Session::SignedOn;
  g_signon.state = Session::Offline;
  g_signon.name.clear();
  SetConnectState(0);
  Broadcast(NOTIFY_OFFLINE);
  // The session has ended: the connectivity tool hangs its device up too.
  ToolPostMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_HANG_UP, 0);
  if (!wasSignedOn || g_signon.shuttingDown) return;
  // A signed-on session ends for every tool, and nothing the client waited
  // for will come any more.
  Broadcast(NOTIFY_SESSION_END);
  TurnWaitOff();
  const std::string why = LineFailure();
  g_signon.lost = why.empty() ? "" : std::string(kLostText) + "\n\n" + why;
  if (g_signon.endTimer == 0) g_signon.endTimer = CreateTimerEvent(0, 1, 0, ShowSessionEnd);
}

QelWord TokenHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  const uint16_t answer = static_cast<uint16_t>(QELPRIME_SIGNON_ANSWER[0] | QELPRIME_SIGNON_ANSWER[1] << 8);
  if (msg != answer) return 0;
  *result = 1;
  const auto* data = args != nullptr && nargs >= 2 ? reinterpret_cast<const uint8_t*>(args[0]) : nullptr;
  const uint32_t length = data != nullptr ? static_cast<uint32_t>(args[1]) : 0;
  if (g_signon.state != Session::SigningOn) return 0;  // not asked for: ignored
  if (length >= 1 && data[0] == 0) {
    g_signon.state = Session::SignedOn;
    SetConnectState(2);
    // The connection is made: its status form has done its work.
    Display(MSG_DISPLAY_CLOSE, 2, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_UPDATE}, QelWord{kStatusForm});
    Broadcast(NOTIFY_ONLINE);
    Broadcast(NOTIFY_SIGNED_ON);
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_SECURITY, kSecurityStartSession, &rc, 0);
    return 0;
  }
  // Refused: the member is told the host's reason (the bytes after the
  // status), and the connection ends through the connectivity tool, which
  // hangs the line up and brings the sign-on form back. Both happen after
  // this token's handling: a box's own message loop here would run while
  // the link is still inside the packet that brought the token.
  g_signon.refusal = HostText(length > 1 ? data + 1 : nullptr, length > 1 ? length - 1 : 0);
  WarningMsg("Session: the host refused the sign-on");
  ToolPostMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_CANCEL_CONNECT, 1, QelWord{0});
  if (g_signon.refusalTimer == 0) g_signon.refusalTimer = CreateTimerEvent(0, 1, 0, ShowRefusal);
  return 0;
}

// Signing off now (22) or once a transfer is over (11, posted when it is):
// the session's link is dropped. Both go on to the session service's table,
// which records them.
enum : uint16_t { MSG_SESSION_SIGN_OFF_AFTER_TRANSFER = 11 };

// While a session runs, whether it is signed on (14) and whether the host
// can be asked for a mail (26) are the sign-on's answers; every other
// message (and these offline) goes on to the session service's table.
QelWord SessionHandler(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  // The client has started (its sign-on form is open): the form shows the
  // member's screen name. The message goes on to be recorded.
  if (msg == MSG_SESSION_STARTED) FillScreenName();
  if (g_signon.state == Session::Offline) return 0;
  if (msg == MSG_SESSION_SIGN_OFF_NOW || msg == MSG_SESSION_SIGN_OFF_AFTER_TRANSFER) {
    QelwireDisconnect(1);
    return 0;
  }
  if (msg != MSG_SESSION_IS_ONLINE && msg != MSG_SESSION_CAN_ASK) return 0;
  *result = 1;
  return g_signon.state == Session::SignedOn ? 1 : 0;
}

void Listen(bool on) {
  if (on == g_signon.listening) return;
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, on ? MSG_DICE_ADD_CALLBACK : MSG_DICE_REMOVE_CALLBACK, &rc, 2,
              DICE_LIST_LISTENERS, reinterpret_cast<QelWord>(ConnectListener));
  g_signon.listening = on && rc != TOOL_RC_NOHANDLER;
}

QelWord NotifyHandler(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  *result = TOOL_RC_PASS;
  // The connectivity tool is loaded and started by stage 3.
  if (msg == NOTIFY_START_STAGE3) Listen(true);
  if (msg == NOTIFY_START_STAGE4) qelprime::SignOnAtStart();
  if (msg == NOTIFY_SHUTDOWN) {
    g_signon.shuttingDown = true;
    Listen(false);
  }
  return 0;
}

struct Registration {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
  uint32_t atHead;
};
const Registration kRegistrations[] = {
    {TOOL_CLASS_MSG, SVC_SESSION, SessionHandler, 1},
    {TOOL_CLASS_MSG, SVC_REQUEST, qelprime::RequestHandler, 0},
    {TOOL_CLASS_MSG, SVC_KEYSTORE, qelprime::KeystoreHandler, 0},
    {TOOL_CLASS_TOKEN, TOOL_BROADCAST, TokenHandler, 0},
    {TOOL_CLASS_MSG, TOOL_BROADCAST, NotifyHandler, 0},
};

}  // namespace

namespace qelprime {

uint32_t ConnectionServicesStart(GlobalEnv* env) {
  g_signon = SignOnState{};
  g_signon.env = env;
  RequestReset();
  KeystoreReset();
  for (const Registration& r : kRegistrations) {
    if (ToolRegister(r.cls, r.protocol, r.handler, "Qelprime", r.atHead) == 0) return 0;
  }
  if (UnattendedStart() == 0) return 0;
  QelwireSetLinkWatcher(LinkWatcher);
  return 1;
}

void SetSignOnName(const std::string& name) { g_signon.name = name.substr(0, 63); }

void ConnectionServicesStop() {
  if (g_signon.refusalTimer != 0) DeleteTimerEvent(g_signon.refusalTimer);
  g_signon.refusalTimer = 0;
  if (g_signon.endTimer != 0) DeleteTimerEvent(g_signon.endTimer);
  g_signon.endTimer = 0;
  QelwireSetLinkWatcher(nullptr);
  UnattendedStop();
  for (const Registration& r : kRegistrations) ToolUnRegister(r.cls, r.protocol, r.handler);
  KeystoreReset();
  RequestReset();
}

}  // namespace qelprime

uint32_t QelprimeSessionState(void) { return static_cast<uint32_t>(g_signon.state); }
