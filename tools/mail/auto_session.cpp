// Automatic sessions: the screen names selected for them (kept by the key
// store under record 20-0-64, one key per name) and their passwords
// (20-0-65), the start of a run, the runner that signs each selected name on
// unattended, the connect events that cancel a run, and the end of a session.
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qelpost_exports.h"
#include "qelwire.h"
#include "windows.h"

namespace mail {

namespace {

enum : uint32_t {
  kMaxNames = 16,
  kRidNames = 1,
  kRidPassword = 2,
  kRidAutoButton = 46,
  kListenerList = 2,
  kEventFailed = 1,
  kEventLineClosed = 3,
};
// The runner refuses when free space is at or below this value, so 3000000 bytes are just enough,
// the same limit that SendWaitingNow applies.
constexpr uint64_t kRunnerSpace = 2999999;
enum : uint16_t { kProtoSignOn = 13, kAtomSignOnName = 26, kDiceAddCallback = 0, kDiceRemoveCallback = 1 };

// AddScreenName receives nothing but a name, so this pointer tells it where to put it. It is null
// outside EnumerateNames, and names arriving then are ignored.
std::vector<std::string>* g_collecting = nullptr;

// Rebuilds the list from scratch. The names have to arrive before Send returns, because the
// pointer is cleared right after it.
void EnumerateNames() {
  AutoState& a = T().autoSession;
  a.names.clear();
  g_collecting = &a.names;
  Send(SVC_SESSION, MSG_SESSION_ENUM_NAMES, AddScreenName);
  g_collecting = nullptr;
}

// The stored password of a name: a copy the caller wipes and frees.
char* Password(const std::string& name) {
  return reinterpret_cast<char*>(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{GID_MAIL_PASSWORDS}, name.c_str()));
}

void Wipe(char* secret) {
  if (secret == nullptr) return;
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing as useless
  // work just before the memory is freed.
  volatile char* p = secret;
  while (*p != 0) *p++ = 0;
  Mem_Free2(secret);
}

// The flag prevents a second registration when the next name of the same run signs on.
// CancelAutoSession removes the callback and clears it.
void Listen() {
  MailTool& t = T();
  if (t.diceCallbackSet != 0) return;
  Send(SVC_DICE, kDiceAddCallback, QelWord{kListenerList}, DiceNotifyHandler);
  t.diceCallbackSet = 1;
}

std::string Formatted(uint32_t id, const std::string& name) {
  char text[256];
  wsprintf(text, MailString(id), name.substr(0, 64).c_str());
  return text;
}

// Starts at most one name per call, beginning at the current index. The index stays on that name
// until RunNextName moves past it. Names that are not selected or have no password are skipped.
void Runner() {
  MailTool& t = T();
  AutoState& a = t.autoSession;
  SetState(MAIL_STATE_AUTO_START);
  if (FormByGid(GID_FORM_SIGN_ON) == 0) OpenForm(GID_FORM_SIGN_ON);
  bool found = false;
  for (; a.index < a.names.size(); ++a.index) {
    const std::string name = a.names[a.index];
    if (!ScreenNameSelected(name.c_str())) continue;
    char* password = Password(name);
    if (password == nullptr) {
      StatusLine(Formatted(kStrNoPassword, name).c_str());
      continue;
    }
    found = true;
    std::string organize = std::string(LoaderGetAppPath()) + "\\ORGANIZE";
    if (GetFreeDiskSpace(organize.c_str()) <= kRunnerSpace) {
      Wipe(password);
      InfoBox("%s", MailString(kStrAutoLowDisk));
      // A name was found, so the check after the loop will not end the run; it has to be ended
      // here.
      t.autoPending = 0;
      break;
    }
    // The list on the form counts from 1, so the name at index 0 selects value 1.
    DisplayAt(MSG_DISPLAY_SELECT_VALUE, GID_FORM_SIGN_ON, kRidNames, QelWord{a.index + 1});
    DB_Put(GID_LAST_SCREEN_NAME, name.data(), static_cast<uint32_t>(name.size()));
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_ATOM, kProtoSignOn, kAtomSignOnName, &rc, 6, QelWord{0}, QelWord{0}, QelWord{0},
                QelWord{0}, QelWord{0}, QelWord{0});
    // The password goes into the sign-on form and is wiped at once; it is
    // never traced.
    DisplayAt(kDmSetText, GID_FORM_SIGN_ON, kRidPassword, password);
    Wipe(password);
    // Lets step 2 of the session show its status line again for this name.
    t.newListShown = 0;
    t.autoRunning = 1;
    QelwireSetFlags(1);
    StatusLine(Formatted(kStrAutoBegins, name).c_str());
    Listen();
    OpenForm(GID_FORM_AUTO_SIGN_ON);
    break;
  }
  // With no name left the run is over, and the next RunNextName just takes the wait state away.
  if (!found) t.autoPending = 0;
  WaitOff();
  SetState(MAIL_STATE_IDLE);
}

}  // namespace

bool ScreenNameSelected(const char* name) {
  if (name == nullptr || *name == 0) return false;
  auto* value = reinterpret_cast<char*>(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{GID_MAIL_KEY_SELECTED}, name));
  if (value == nullptr) return false;
  const bool selected = value[0] == '1';
  Mem_Free2(value);
  return selected;
}

// Also refreshes the list of names that Runner walks, so StartAutoSession has to call it before
// the first run.
uint32_t SelectedScreenNames() {
  EnumerateNames();
  uint32_t count = 0;
  for (const std::string& n : T().autoSession.names) count += ScreenNameSelected(n.c_str()) ? 1 : 0;
  return count;
}

void StartAutoSession(bool runNow) {
  MailTool& t = T();
  AutoState& a = t.autoSession;
  if (t.autoRunning != 0) return;
  a.lastRunTick = GetTickCount();
  a.lastRunSet = true;
  if (SessionOnline()) {
    OpenForm(GID_FORM_SIGNED_ON_AUTO);
    return;
  }
  // EndSession uses this to tell a run started on request from a scheduled one.
  t.autoRunNow = runNow ? 1 : 0;
  if (SelectedScreenNames() == 0) {
    StatusLine(MailString(kStrNoNamesSelected));
    return;
  }
  a.index = 0;
  t.autoPending = 1;
  Runner();
}

void RunNextName() {
  MailTool& t = T();
  if (t.autoPending == 0) {
    WaitOff();
    return;
  }
  ++t.autoSession.index;
  Runner();
}

void CancelAutoSession() {
  MailTool& t = T();
  if (t.autoRunning != 0) {
    StatusLine(MailString(kStrAutoCancelledBy));
    t.autoRunning = 0;
  }
  t.newListShown = 0;
  SetState(MAIL_STATE_IDLE);
  t.autoSession.sendCounter = 0;
  t.autoSession.postingCounter = 0;
  if (t.autoSession.filterCollection != 0) Org(MSG_ORG_LIST_FREE, t.autoSession.filterCollection);
  // Set to 0 after the release because DiceNotifyHandler calls EndSession next, which would
  // otherwise free the list again.
  t.autoSession.filterCollection = 0;
  t.autoPending = 0;
  QelwireClearFlags(1);
  if (t.diceCallbackSet != 0) {
    Send(SVC_DICE, kDiceRemoveCallback, QelWord{kListenerList}, DiceNotifyHandler);
    t.diceCallbackSet = 0;
  }
}

void EndSession(bool showText, bool escape) {
  MailTool& t = T();
  AutoState& a = t.autoSession;
  t.newListShown = 0;
  a.sendCounter = 0;
  a.postingCounter = 0;
  if (a.filterCollection != 0) Org(MSG_ORG_LIST_FREE, a.filterCollection);
  a.filterCollection = 0;
  a.files.clear();
  a.fetchItem = 0;
  SetState(MAIL_STATE_IDLE);
  QelwireClearFlags(1);
  // Worked out before the two flags are cleared below. After CancelAutoSession the running flag is
  // already 0, so the end does not count as scheduled.
  const bool scheduled = t.autoRunning != 0 && t.autoRunNow == 0;
  SendSessionEnd(scheduled);
  if (!scheduled) WaitOff();
  if (showText) StatusLine(MailString(escape ? kStrAutoCancelled : kStrAutoFinished));
  t.autoRunning = 0;
  t.autoRunNow = 0;
  if (FormByGid(GID_FORM_MAILBOX) != 0) {
    DisplayAt(kDmSetDisabled, GID_FORM_MAILBOX, kRidAutoButton, QelWord{0});
    DisplayAt(kDmUpdate, GID_FORM_MAILBOX, 0);
  }
}

}  // namespace mail

QelWord AddScreenName(const char* name) {
  using namespace mail;
  // Keeps at most 16 names of up to 64 bytes each; further ones are dropped without a message.
  if (g_collecting != nullptr && name != nullptr && g_collecting->size() < kMaxNames) {
    g_collecting->emplace_back(name, strnlen(name, 64));
  }
  return 1;
}

// Returns 0 for the two events handled here and 1 for others. A closed line resets the sign-on
// state in any case, but cancels the run only when a is not 0.
QelWord DiceNotifyHandler(uint32_t event, QelWord a, QelWord b) {
  using namespace mail;
  MailTool& t = T();
  switch (event) {
    case kEventFailed:
      if (b != 0) return 0;  // a further attempt runs
      CancelAutoSession();
      EndSession(false, false);
      return 0;
    case kEventLineClosed:
      t.signedOn = 0;
      t.newListShown = 0;
      t.cancelRequested = 0;
      if (a != 0) {
        CancelAutoSession();
        EndSession(false, false);
      }
      return 0;
    default:
      return 1;
  }
}
