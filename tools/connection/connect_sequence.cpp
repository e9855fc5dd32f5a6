// The sign-on sequence: one connection at a time is handed to its device's
// driver; a failed attempt is logged and the same connection is tried
// again, then the next one of the location, then the location again from
// its first connection, until the counts run out; then the fallback dial
// over the service's own network, or the failure box. Also hang-up,
// cancel, status and the connection log.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/timer_event.h"
#include "qel/trace.h"
#include "qel/wait_state.h"
#include "qelwire.h"
#include "windows.h"

namespace qellink {

namespace {

enum : uint16_t {
  MSG_DISPLAY_UPDATE = 238,
  MSG_DISPLAY_SET_CURRENT_TEXT = 273,
  MSG_DISPLAY_SET_HIDDEN = 274,
  MSG_MIP_IS_SCHEDULED_RUN = 3,
  MSG_MIP_IS_AUTO_RUNNING = 17,
  MSG_SESSION_CANCELLED = 33,
  MSG_SESSION_FALLBACK_ALLOWED = 34,
  EVENT_FORM_REFRESH = 4,
};
enum : uint32_t { ADDR_NONE = 0x20, STATUS_LINE_MAX = 45, STATUS_LINE_CUT = 41 };

QelWord Send(int16_t service, uint16_t msg, std::initializer_list<QelWord> args, uint32_t* rc = nullptr) {
  uint32_t local = 0;
  return ToolSendList(TOOL_CLASS_MSG, service, msg, rc != nullptr ? rc : &local, static_cast<uint32_t>(args.size()),
                      args.begin());
}

bool MailAnswers(uint16_t msg) { return Send(SVC_MIP, msg, {}) != 0; }

QelwirePortRecord* PortOf(uint16_t deviceType) {
  return deviceType != 0 ? reinterpret_cast<QelwirePortRecord*>(DevCmd(deviceType, DEVCMD_GET_PORT)) : nullptr;
}

void ClosePortOf(uint16_t deviceType) {
  if (QelwirePortRecord* port = PortOf(deviceType)) QelwireClosePort(port, 1, 0);
}

// Hands the current connection to its driver: true when it is dialling.
bool Dial() {
  DiceConnectionRecord* c = g.connection;
  g.activeDevice = c->deviceType;
  if (DevCmd(c->deviceType, DEVCMD_CONNECT, reinterpret_cast<QelWord>(c), reinterpret_cast<QelWord>(c->deviceName)) != 0) {
    return true;
  }
  g.activeDevice = 0;
  return false;
}

void AttemptTimer(uint32_t, QelWord) {
  g.attemptTimer = 0;
  AttemptNow();
}

// The connection after the current one in its location (none when it does
// not sit in a location), as a loaded record.
DiceConnectionRecord* NextInLocation(OrgItem item) {
  if (OrgKind(OrgParent(item)) != ORG_KIND_LOCALITY) return nullptr;
  for (OrgItem next = OrgNext(item); next != nullptr; next = OrgNext(next)) {
    if (DiceConnectionRecord* r = LoadConnection(next)) return r;
  }
  return nullptr;
}

DiceConnectionRecord* FirstOfLocation(DiceLocationRecord* location) {
  for (OrgItem e = OrgNthChild(location->item, 0); e != nullptr; e = OrgNext(e)) {
    if (DiceConnectionRecord* r = LoadConnection(e)) return r;
  }
  return nullptr;
}

// Adds the message to the log followed by an empty line.
void LogWithEmptyLine(uint32_t stringId, bool open) {
  LogLine((Text(stringId) + "\r").c_str(), open);
  LogLine("\r", open);
}

void FailureBox(uint16_t deviceType) {
  if (g.statusId == 1) return;
  char* text = FailureText(deviceType, true);
  if (text == nullptr || text[0] == 0) {
    Mem_Free2(text);
    return;
  }
  const std::string body = std::string(text) + Text(9101);
  Mem_Free2(text);
  QEmsg(body.c_str(), Text(9100).c_str(), 0x40);
}

// The fallback dial over the service's own network with the number kept
// in 20-3-37: 1 when a new sequence was started.
uint32_t FallbackDial(OrgItem lastTried) {
  if (g.searchCall != 0 || !InSetUp(lastTried)) return 0;
  char number[256] = {};
  if (DB_GetStringSized(GID_DICE_FALLBACK_NUMBER, number, sizeof number) == nullptr || number[0] == 0) return 0;
  DiceConnectionRecord* c = LoadConnection(lastTried);
  if (c == nullptr) return 0;
  OrgItem device = FindDevice(c->deviceName);
  if (Send(SVC_SESSION, MSG_SESSION_FALLBACK_ALLOWED, {}) == 0 || device == nullptr ||
      c->deviceType != DEVICE_TYPE_MODEM) {
    FreeConnection(c, false);
    return 0;
  }
  const std::string name = Text(9036);
  if (OrgItem old = FindEntry(g.access, name.c_str())) {
    // It was tried already: it never repeats.
    Org(11, {reinterpret_cast<QelWord>(old)});
    FreeConnection(c, false);
    return 0;
  }
  TraceMsg("%s", name.c_str());
  g.statusId = 9036;
  OrgItem location = AddLocation(name.c_str(), g.access);
  if (location == nullptr || AddConnection(location, c) == nullptr) {
    FreeConnection(c, false);
    return 0;
  }
  c->tries = 1;
  DevCmd(c->deviceType, DEVCMD_SET_NUMBER, reinterpret_cast<QelWord>(c->driverData), reinterpret_cast<QelWord>(number));
  DevCmd(c->deviceType, DEVCMD_SET_NETWORK, reinterpret_cast<QelWord>(c->driverData),
         reinterpret_cast<QelWord>("Qelnet"));
  FreeConnection(c);
  DiceLocationRecord* record = LoadLocation(location);
  if (record == nullptr) return 0;
  record->passes = 1;
  Send(SVC_DICE, MSG_DICE_START_CONNECT, {reinterpret_cast<QelWord>(record), 0, 0, ORG_KIND_LOCALITY});
  return 1;
}

void FallbackCleanup() {
  DB_Delete(GID_DICE_FALLBACK_NUMBER);
  if (OrgItem old = FindEntry(g.access, Text(9036).c_str())) Org(11, {reinterpret_cast<QelWord>(old)});
}

// The answer of a refused start.
uint32_t Refusal(uint32_t code, bool closePort) {
  if (closePort) {
    ClosePortOf(g.activeDevice);
    NotifyListeners(DICE_EVENT_PORT_CLOSED, 1, 0);
  }
  if (code != DICE_RC_BUSY) {
    BringBackSignOn();
    OpenForm(GID_FORM_NOTHING_TO_DIAL);
  } else if (g.startMode == 1) {
    BringBackSignOn();
    LogWithEmptyLine(9028, true);
  }
  return code;
}

}  // namespace

// ---- start ---------------------------------------------------------------------

uint32_t StartConnect(QelWord record, uint32_t show, uint16_t mode, uint16_t kind) {
  if (g.connection != nullptr || g.location != nullptr || g.activeDevice != 0) return DICE_RC_BUSY;
  g.startMode = mode;
  g.singleConnection = mode == 1;
  // The record belongs to the tool from here on.
  if (mode == 1 || kind == ORG_KIND_CONNECTION) {
    g.connection = reinterpret_cast<DiceConnectionRecord*>(record);
  } else if (kind == ORG_KIND_LOCALITY) {
    g.location = reinterpret_cast<DiceLocationRecord*>(record);
  }
  const uint32_t rc = StartStep();
  if (show != 0 && (g.connection != nullptr || g.location != nullptr) && !FormOpen(GID_FORM_STATUS)) {
    OpenForm(GID_FORM_STATUS);
  }
  return rc;
}

uint32_t StartStep() {
  if (g.location == nullptr && g.connection == nullptr) return Refusal(DICE_RC_NO_RECORD, true);
  if (g.activeDevice != 0) return g.startMode == 1 ? uint32_t{DICE_RC_BUSY} : Refusal(DICE_RC_BUSY, false);
  g.attempt = 1;
  g.locationPass = 1;
  g.passesAllowed = 0;
  g.connectionTry = 1;
  g.triesAllowed = 0;
  g.activeDevice = 0;
  g.attemptLogged = false;
  if (g.location != nullptr) {
    FreeConnection(g.connection);
    g.connection = FirstOfLocation(g.location);
    g.passesAllowed = g.location->passes;
  }
  if (g.connection != nullptr) {
    g.triesAllowed = g.connection->tries;
    g.activeDevice = g.connection->deviceType;
    g.attemptTimer = CreateTimerEvent(0, 1, 0, AttemptTimer);
    TelemetryState(2);
    return DICE_RC_OK;
  }
  FreeLocation(g.location);
  g.location = nullptr;
  return Refusal(DICE_RC_NO_RECORD, true);
}

void AttemptNow() {
  if (g.connection == nullptr) return;
  if (!Dial()) FailureStep(g.connection->deviceType);
}

void ConnectFromAtom() {
  if (g.connection != nullptr || g.location != nullptr || g.activeDevice != 0) {
    Refusal(DICE_RC_BUSY, false);
    return;
  }
  CloseLogForm();
  g.startMode = 0;
  OrgItem item = CurrentLocationItem();
  if (OrgKind(item) == ORG_KIND_CONNECTION) g.connection = LoadConnection(item);
  else if (OrgKind(item) == ORG_KIND_LOCALITY) g.location = LoadLocation(item);
  StartStep();
}

// ---- a failed attempt -----------------------------------------------------------

void FailureStep(uint16_t deviceType) {
  if (g.connection == nullptr && g.location == nullptr && g.activeDevice == 0) {
    TraceMsg("Connection: a failure report with no attempt under way is ignored");
    return;
  }
  // A driver that refuses at once makes the next attempt fail at once too:
  // those failures are handled here in turn (not by calling this step
  // again, which a long run of refusals would nest without bound), and
  // their connect events go out innermost first, as nesting would send them.
  std::vector<char*> texts;
  bool logged = false;
  for (;;) {
    char* text = FailureText(deviceType, false);
    ClosePortOf(deviceType);
    if (g.connection != nullptr) {
      char head[512];
      snprintf(head, sizeof head, Text(9008).c_str(), static_cast<unsigned>(g.attempt), g.connection->name);
      const std::string line = std::string(head) + (text != nullptr ? text : "") + "\r";
      LogLine(line.c_str(), true);
      MSGput(line.c_str());
      TelemetryItem(2, 70, g.connectionTry);
      TelemetryItem(2, 71, g.locationPass);
      TelemetryItem(2, 72, g.attempt);
      TelemetryPacket(2, g.statusId);
      g.lastTried = g.connection->item;
      logged = true;
      g.attemptLogged = true;
      if (g.connectionTry < g.triesAllowed) {
        ++g.connectionTry;
      } else {
        DiceConnectionRecord* next = NextInLocation(g.connection->item);
        FreeConnection(g.connection);
        g.connection = next;
        g.triesAllowed = next != nullptr ? next->tries : 0;
        g.connectionTry = 1;
      }
    }
    ++g.attempt;
    if (g.connection == nullptr && g.locationPass < g.passesAllowed && g.location != nullptr) {
      ++g.locationPass;
      g.connection = FirstOfLocation(g.location);
      g.triesAllowed = g.connection != nullptr ? g.connection->tries : 0;
      g.connectionTry = 1;
    }
    texts.push_back(text);
    if (g.connection == nullptr) break;
    g.statusId = 0;
    if (Dial()) break;
    deviceType = g.connection->deviceType;  // refused at once: the next failure
  }
  bool fallback = false;
  if (g.connection == nullptr) {
    // The sequence is exhausted.
    FreeLocation(g.location);
    g.location = nullptr;
    g.activeDevice = 0;
    OrgItem lastTried = g.lastTried;
    g.lastTried = nullptr;
    if (DB_Exists(GID_DICE_FALLBACK_NUMBER) != 0) fallback = FallbackDial(lastTried) != 0;
  }
  // The last failure's event says whether anything goes on; every earlier
  // one started a further attempt.
  const bool goesOn = g.connection != nullptr || fallback;
  for (size_t i = texts.size(); i-- > 0;) {
    const bool last = i + 1 == texts.size();
    NotifyListeners(DICE_EVENT_FAILED, reinterpret_cast<QelWord>(texts[i]), !last || goesOn ? 1 : 0);
    Mem_Free2(texts[i]);
  }
  if (!goesOn && g.searchCall == 0) {
    BringBackSignOn();
    if (!MailAnswers(MSG_MIP_IS_SCHEDULED_RUN)) FailureBox(deviceType);
    if (!logged) TelemetryPacket(3, g.statusId);
    TelemetryState(1);
    g.statusId = 0;
  }
}

void ConnectedStep() {
  if (g.activeDevice == 0 && g.connection == nullptr && g.location == nullptr) {
    TraceMsg("Connection: a connection report with no attempt under way is ignored");
    return;
  }
  FreeLocation(g.location);
  g.location = nullptr;
  FreeConnection(g.connection);
  g.connection = nullptr;
  CloseLogForm();
  if (g.searchCall == 0 && DB_Exists(GID_DICE_FALLBACK_NUMBER) != 0) FallbackCleanup();
  NotifyListeners(DICE_EVENT_CONNECTED, reinterpret_cast<QelWord>(PortOf(g.activeDevice)), 0);
}

// ---- texts, box and forms ---------------------------------------------------------

char* FailureText(uint16_t deviceType, bool withHelp) {
  if (auto* text = reinterpret_cast<char*>(DevCmd(deviceType, DEVCMD_FAILURE_TEXT, withHelp ? 1 : 0, 0))) {
    return text;
  }
  const uint16_t id = g.statusId;
  if (!withHelp) return NewText(id != 0 ? Text(id) : "");
  if (id < 9102 || id > 9107) return nullptr;
  std::string text = Text(id) + "\n\n";
  // The help lines follow from the first help id upward, up to a missing
  // line or a line of a single blank.
  static const uint16_t kFirstHelp[] = {9500, 9510, 9520, 9530, 9540, 9550};
  for (uint32_t help = kFirstHelp[id - 9102];; ++help) {
    const std::string line = Text(help);
    if (line.size() < 2) break;
    text += line;
  }
  return NewText(text);
}

void BringBackSignOn() {
  TurnWaitOn();
  CloseForm(GID_FORM_STATUS);
  if (const QelWord object = FormObject(GID_FORM_SIGNON)) {
    Send(SVC_DISPLAY, MSG_DISPLAY_SET_HIDDEN, {3, GID_FORM_SIGNON, 0});
    BringToFront(GID_FORM_SIGNON);
    FormEvent(object, EVENT_FORM_REFRESH);
    Send(SVC_DISPLAY, MSG_DISPLAY_UPDATE, {3, GID_FORM_SIGNON});
  }
  TurnWaitOff();
}

void LogLine(const char* text, bool open) {
  if (FormOpen(GID_FORM_LOG)) {
    BringToFront(GID_FORM_LOG);
  } else {
    if (!open) return;
    const std::string title = Text(9007);
    Send(SVC_DISPLAY, MSG_DISPLAY_SET_CURRENT_TEXT, {ADDR_NONE, reinterpret_cast<QelWord>(title.c_str())});
    OpenForm(GID_FORM_LOG);
  }
  std::string line = text != nullptr ? text : "";
  for (char& c : line) {
    if (c == '\r') c = 0x7F;
  }
  AppendFormText(GID_FORM_LOG, 1, line.c_str());
  if (const QelWord status = FormObject(GID_FORM_STATUS)) {
    BringToFront(GID_FORM_STATUS);
    FormEvent(status, EVENT_FORM_REFRESH);
  }
}

void CloseLogForm() {
  if (!MailAnswers(MSG_MIP_IS_AUTO_RUNNING) && FormOpen(GID_FORM_LOG)) CloseForm(GID_FORM_LOG);
}

uint32_t DialText(char* buffer) {
  if (buffer == nullptr) return 0;
  buffer[0] = 0;
  uint32_t id = 0;
  if (g.searchCall != 0) id = 9037;
  else if (g.statusId == 9036) id = 9036;
  if (id == 0) return 0;
  snprintf(buffer, 256, "%s", Text(id).c_str());
  return 1;
}

namespace {

// A stored form is a record of the database or, as this client ships its
// stored forms, a file of the application's FORMS folder named by its GID,
// where the forms service reads it.
bool StoredFormExists(uint32_t gid) {
  if (DB_Exists(gid) != 0) return true;
  const char* app = LoaderGetAppPath();
  char path[MAX_PATH];
  const int n = snprintf(path, sizeof path, "%s\\FORMS\\%08X", app != nullptr ? app : ".", gid);
  return n > 0 && n < static_cast<int>(sizeof path) && GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

uint32_t FormByKeyboardState() {
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (ctrl && !shift) {
    BuildReport();
    return 1;
  }
  const uint32_t form = shift ? GID_FORM_KEYS_SHIFT : CountDevices(0) > 0 ? GID_FORM_KEYS_DEVICES : GID_FORM_KEYS_NONE;
  if (!StoredFormExists(form)) return 0;
  if (FormOpen(form)) BringToFront(form);
  else OpenForm(form);
  return 1;
}

// ---- status, hang-up and cancel ----------------------------------------------------

void Status(uint32_t kind, QelWord data, const char* text) {
  NotifyListeners(kind, data, reinterpret_cast<QelWord>(text));
  if (text == nullptr) return;
  const size_t length = strlen(text);
  if (kind == 1 && data != 0 && length <= STATUS_LINE_MAX) {
    SetFormText(GID_FORM_STATUS, 4, text);
  } else if (kind == 5) {
    // The poster's text stays as it is: the cut is made on a copy.
    std::string shown = text;
    if (length > STATUS_LINE_MAX) shown = shown.substr(0, STATUS_LINE_CUT) + "...";
    SetFormText(GID_FORM_STATUS, 4, shown.c_str());
  }
}

namespace {

// Steps 1 to 3 of the hang-up.
void HangUpSession() {
  if (g.accessTimer != 0) DeleteTimerEvent(g.accessTimer);
  g.accessTimer = 0;
  g.singleConnection = false;
  g.searchCall = 0;
  g.updatePending = false;
  char current[256] = {};
  char atSignOn[256] = {};
  if (g.signedOn && DB_GetStringSized(GID_DICE_CURRENT_LOCATION, current, sizeof current) != nullptr &&
      DB_GetStringSized(GID_DICE_SIGNON_LOCATION, atSignOn, sizeof atSignOn - 1) != nullptr && current[0] != 0 &&
      atSignOn[0] != 0 && strcmp(current, atSignOn) != 0) {
    if (OrgItem location = FindLocation(atSignOn)) {
      MakeCurrent(OrgPosition(location));
      BringToFront(GID_FORM_SIGNON);
      FormEvent(FormObject(GID_FORM_SIGNON), EVENT_FORM_REFRESH);
    }
  }
  if (QelwireIsConnected() != 0) {
    QelwireDisconnect(1);
    g.signedOn = false;
    TelemetryState(1);
  }
}

}  // namespace

void HangUp() {
  HangUpSession();
  if (g.activeDevice != 0 && DevCmd(g.activeDevice, DEVCMD_ABORT, 0, 0) != 0) g.activeDevice = 0;
}

void CancelConnect(uint32_t logFlag, bool fromAtom) {
  Send(SVC_SESSION, MSG_SESSION_CANCELLED, {});
  FreeLocation(g.location);
  g.location = nullptr;
  const bool hadConnection = g.connection != nullptr;
  if (hadConnection) {
    FreeConnection(g.connection);
    g.connection = nullptr;
    if (fromAtom || logFlag != 0) LogWithEmptyLine(9010, false);
  }
  if (g.attemptTimer != 0) {
    DeleteTimerEvent(g.attemptTimer);
    g.attemptTimer = 0;
  }
  if (g.activeDevice != 0) {
    HangUpSession();
    const QelWord abortFlag = fromAtom ? (hadConnection ? 1 : 0) : logFlag;
    if (DevCmd(g.activeDevice, DEVCMD_ABORT, abortFlag, 0) != 0) g.activeDevice = 0;
    BringBackSignOn();
  }
}

}  // namespace qellink
