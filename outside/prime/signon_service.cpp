// The session's sign-on (see qelprime_connection.h): the link is started on
// the port of the connection the connectivity tool made, the sign-on packet
// is exchanged with the host, and the client is told it is signed on, and
// offline again when the link ends. Also the registrations of Qelprime's
// connection services.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "prime_connection.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "qellink.h"
#include "qelprime_connection.h"
#include "qelwire.h"

namespace {

// The security service's message that starts the host session.
constexpr uint32_t kSecurityStartSession = 0;
// A refusal without a text of the host's own is shown with this one; a
// longer text than this is cut (a box shows no more).
constexpr char kRefusedText[] = "The host refused the sign-on.";
constexpr char kRefusedCaption[] = "Sign On";
constexpr size_t kRefusalMax = 1000;
// SVC_SESSION 26: whether the host can be asked for a mail now.
constexpr uint32_t MSG_SESSION_CAN_ASK = 26;

enum class Session { Offline, SigningOn, SignedOn };

struct SignOnState {
  GlobalEnv* env = nullptr;
  Session state = Session::Offline;
  bool listening = false;  // the connect-event listener is in the connectivity tool's list
  std::string name;        // the name of an unattended sign-on, sent instead of the last one
};
SignOnState g_signon;

void Broadcast(uint16_t notification) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &rc, 0);
}

void SetConnectState(int32_t value) {
  if (g_signon.env != nullptr) g_signon.env->connectState = value;
}

void SendSignOn() {
  char name[64] = {};
  if (!g_signon.name.empty()) {
    std::memcpy(name, g_signon.name.data(), g_signon.name.size() < sizeof name - 1 ? g_signon.name.size() : sizeof name - 1);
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
    SendSignOn();
  }
  return 0;
}

void LinkWatcher(uint32_t up) {
  if (up != 0 || g_signon.state == Session::Offline) return;
  g_signon.state = Session::Offline;
  g_signon.name.clear();
  SetConnectState(0);
  Broadcast(NOTIFY_OFFLINE);
  // The session has ended: the connectivity tool hangs its device up too.
  ToolPostMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_HANG_UP, 0);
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
    Broadcast(NOTIFY_ONLINE);
    Broadcast(NOTIFY_SIGNED_ON);
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_SECURITY, kSecurityStartSession, &rc, 0);
    return 0;
  }
  // Refused: the member is shown the host's text (the bytes after the
  // status), and the connection is cancelled, which hangs the line up and
  // brings the sign-on form back.
  WarningMsg("Session: the host refused the sign-on");
  std::string text(length > 1 ? reinterpret_cast<const char*>(data) + 1 : "", length > 1 ? length - 1 : 0);
  text = text.substr(0, std::min<size_t>(text.find('\0'), kRefusalMax));
  if (text.empty()) text = kRefusedText;
  QEmsg(text.c_str(), kRefusedCaption, MB_OK | MB_ICONEXCLAMATION);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_CANCEL_CONNECT, &rc, 1, QelWord{0});
  // Without a connectivity tool that took the line down, it is dropped here.
  if (g_signon.state == Session::SigningOn) QelwireDisconnect(1);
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
  if (msg == NOTIFY_SHUTDOWN) Listen(false);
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
  QelwireSetLinkWatcher(nullptr);
  UnattendedStop();
  for (const Registration& r : kRegistrations) ToolUnRegister(r.cls, r.protocol, r.handler);
  KeystoreReset();
  RequestReset();
}

}  // namespace qelprime

uint32_t QelprimeSessionState(void) { return static_cast<uint32_t>(g_signon.state); }
