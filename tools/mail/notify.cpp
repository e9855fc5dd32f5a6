// The broadcasts the mail tool acts on, the organizer's MUI events, file
// events, and the key-store tool's lines.
#include <cstring>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/gid.h"
#include "qel/msgbox.h"
#include "qel/timer_event.h"
#include "qel/wait_state.h"
#include "qelpost_exports.h"
#include "windows.h"

namespace mail {

namespace {

// Turns numbered broadcasts into mail-tool actions: ToolNotifyHandler looks the code up in a table
// and runs one small handler, which reads its words through NotifyCall and works on the shared
// state behind T(). The returned word and *result are separate answers, and handlers that take a
// broadcast for themselves write *result too. Organizer events, file events and key-store lines
// arrive through three further entry points and use the same state. In several handlers the
// current mail state decides whether an event matters at all.
enum : uint16_t {
  kNotifyStopScheduler = 4,
  kNotifySignedOn = 18,
  kNotifyListEnded = 42,
  kNotifyNextWaiting = 62,
  kNotifyScreenName = 81,
};
enum : uint32_t {
  kOwnerCompose = 256,
  kOwnerEdit = 257,
  kOwnerPosting = 258,
  kOwnerOther = 259,
  kTimerNextName = 2,
  kWaitKept = 5,
};

struct NotifyCall {
  uint32_t* result;
  uint32_t nargs;
  const QelWord* args;
  // A missing argument reads as 0, so a broadcast sent with one word looks to Arg(1) the same as
  // one that passed 0 there.
  QelWord Arg(uint32_t i) const { return args != nullptr && i < nargs ? args[i] : 0; }
};
using NotifyFn = QelWord (*)(const NotifyCall&);

QelWord StreamClosed(const NotifyCall& c) {
  StreamDrop(static_cast<uint32_t>(c.Arg(1)));
  return 0;
}

QelWord Stage1(const NotifyCall&) {
  MailTool& t = T();
  SchedulerDefaults();
  t.autoSession.lastRunTick = 0;
  t.autoSession.lastRunSet = false;
  SchedulerSwitch(SCHEDULER_RESTORE);
  InstallItemCallbacks();
  // Copied when this stage runs; the two fields do not follow a later change of the records by
  // themselves.
  t.addressSwitch138 = RecordValue(GID_MAIL_ADDRESS_SWITCH_138);
  t.addressSwitch139 = RecordValue(GID_MAIL_ADDRESS_SWITCH_139);
  return 0;
}

QelWord StopScheduler(const NotifyCall&) {
  SchedulerSwitch(SCHEDULER_STOP);
  FreeFilters();
  return 0;
}

QelWord SignedOn18(const NotifyCall&) {
  T().signedOn = 1;
  return 0;
}

QelWord ShowOffline(const NotifyCall&) {
  // While diceCallbackSet is nonzero the session state is kept; SessionReset would clear that flag
  // along with the rest.
  if (T().diceCallbackSet == 0) SessionReset();
  return 0;
}

QelWord Offline(const NotifyCall&) {
  MailTool& t = T();
  ReleaseFolders();
  t.signedOn = 0;
  // A pending automatic run goes on from TimerHandler, not from inside this broadcast.
  if (t.autoPending != 0) {
    TurnWaitOn();
    CreateTimerEvent(0, 2000, kTimerNextName, TimerHandler);
  }
  return 0;
}

QelWord Stage2(const NotifyCall&) {
  // ScreenName reads the name from this root; while it is 0, the name stored there is empty.
  T().displayRoot = Send(SVC_DISPLAY, kDmGetRoot, kAddrNone);
  return 0;
}

QelWord Hotkey(const NotifyCall& c) {
  // The member's Escape while the client waits for the host cancels the
  // mail operation under way (the mail protocols close their stream at the
  // next atom). The key itself is what asks for the cancel: the core's
  // notification 54 is the change of the top form, and taking that as a
  // cancel would end a mail operation whenever another window comes forward.
  MailTool& t = T();
  // The low byte of the second word is the key, so 0x011B counts as Escape just as 0x1B does. Each
  // early return leaves *result as it was.
  if (c.Arg(0) != 0 || (c.Arg(1) & 0xFF) != 0x1B || UniGetWaitState() == 0) return 0;
  if (t.state == MAIL_STATE_IDLE) return 0;
  t.cancelRequested = 1;
  *c.result = 1;
  return 0;
}

QelWord ListEnded(const NotifyCall&) {
  MailTool& t = T();
  // The news state is tested first: there the end of a list means the next posting, even when
  // newListShown is set.
  if (t.state == MAIL_STATE_NEWS) {
    FetchNextPosting();
  } else if (t.newListShown != 0) {
    FetchNewMail();
  }
  return 0;
}

// Ends only the listing of a folder and reading. Another state, such as MAIL_STATE_GET_FILES,
// stays as it is, because its own events move it on.
QelWord Idle(const NotifyCall&) {
  MailTool& t = T();
  if (t.state == MAIL_STATE_LIST_FOLDER) {
    SetState(MAIL_STATE_IDLE);
  } else if (t.state == MAIL_STATE_READ) {
    WaitOff();
    SetState(MAIL_STATE_IDLE);
  }
  return 0;
}

QelWord Shutdown(const NotifyCall&) {
  RemoveItemCallbacks();
  return 0;
}

// Writes kWaitKept to *result when the wait has to outlast this broadcast. News and the sending of
// postings keep it regardless; sending waiting mail and listing new mail keep it only while
// neither wait form is open. In other states *result is not touched.
QelWord WaitEnding(const NotifyCall& c) {
  const int16_t s = T().state;
  bool keep = s == MAIL_STATE_NEWS || s == MAIL_STATE_SEND_POSTINGS;
  if (s == MAIL_STATE_SEND_WAITING || s == MAIL_STATE_LIST_NEW) {
    keep = FormByGid(GID_FORM_WAIT_231) == 0 && FormByGid(GID_FORM_WAIT_9411) == 0;
  }
  if (keep) *c.result = kWaitKept;
  return 0;
}

QelWord QuerySave(const NotifyCall& c) {
  uint32_t titleId = 0, textId = 0;
  // The owner number picks the title and the question. A number outside the four returns before
  // *result is written, so this tool gives no answer for it.
  switch (c.Arg(1)) {
    case kOwnerCompose:
      titleId = kStrSaveTitle;
      textId = kStrSaveCompose;
      break;
    case kOwnerEdit:
    case kOwnerOther:
      titleId = kStrSaveTitle;
      textId = kStrSaveChanges;
      break;
    case kOwnerPosting:
      titleId = kStrNewsgroups;
      textId = kStrSavePosting;
      break;
    default:
      return 0;
  }
  const char* name = reinterpret_cast<const char*>(c.Arg(2));
  char text[1024];
  std::string shown = name != nullptr ? name : "";
  // wsprintf writes into 1024 bytes; cutting the name to 512 leaves the other half for the message
  // around it.
  if (shown.size() > 512) shown.resize(512);
  wsprintf(text, MailString(textId), shown.c_str());
  *c.result = 1;
  // muiWaiting is set while the close loop in MuiNotifyHandler runs, and the question then gets a
  // different style word.
  return static_cast<QelWord>(QEmsg(text, MailString(titleId), T().muiWaiting ? 0x2034 : 0x2033));
}

QelWord Save(const NotifyCall& c) {
  const QelWord owner = c.Arg(1);
  if (owner < kOwnerCompose || owner > kOwnerOther) return 0;
  *c.result = 1;
  const QelWord object = c.Arg(0);
  // The object may be a part of a window, while the store functions take the form. The object
  // itself is used when the display service names no top level.
  const QelWord top = object != 0 ? Send(SVC_DISPLAY, MSG_DISPLAY_GET_TOP_LEVEL, object) : 0;
  const QelWord form = top != 0 ? top : object;
  // A write that failed is answered as such, so that the window stays open
  // with the member's text (the store has said why).
  if (owner == kOwnerCompose) return StoreOutgoing(form, WindowItem(FormGid(form))) != 0 ? 1 : NOTIFY_SAVE_FAILED;
  if (owner == kOwnerPosting) return StorePosting(form, true) ? 1 : NOTIFY_SAVE_FAILED;
  return 0;
}

QelWord ObjectDestroyed(const NotifyCall& c) {
  const QelWord object = c.Arg(0);
  if (object == 0) return 0;
  const auto windowId = static_cast<uint32_t>(Send(SVC_DISPLAY, kDmGetGid, object));
  // Windows are kept by GID, so an object without one has nothing to remove. Clearing
  // readingWindow keeps it from naming a window that is gone.
  if (windowId != 0) {
    WindowRemove(windowId);
    AddressBookObjectDestroyed(windowId);
    if (windowId == T().readingWindow) T().readingWindow = 0;
  }
  return 0;
}

// An automatic run takes the sign-on over completely. Otherwise the waiting-mail form opens only
// when the record does not forbid it, the session is online, and the waiting folder exists and has
// at least one child.
QelWord SignedOn60(const NotifyCall&) {
  MailTool& t = T();
  if (t.autoRunning != 0) {
    AutoSignedOn();
    return 0;
  }
  // Written only when it reads nonzero, which saves a database write at other sign-ons. It stands
  // before the checks below, so the record is reset even when no form opens.
  if (DB_GetValue(GID_MAIL_SIGNED_ON_118) != 0) {
    const uint8_t zeros[4] = {};
    DB_Put(GID_MAIL_SIGNED_ON_118, zeros, sizeof zeros);
  }
  if (DB_GetValue(GID_MAIL_NO_WAITING_FORM) != 0 || !SessionOnline()) return 0;
  const QelWord waiting = FindPath(MailString(kStrWaitingPath));
  if (waiting == 0 || Org(MSG_ORG_COUNT_CHILDREN, waiting) == 0) return 0;
  OpenForm(GID_FORM_WAITING_MAIL);
  DisplayAt(kDmSetInvisible, GID_FORM_WAITING_MAIL, 1, QelWord{1});
  DisplayAt(kDmUpdate, GID_FORM_WAITING_MAIL, 0);
  return 0;
}

QelWord NextWaiting(const NotifyCall&) {
  // The state is read once, before SendNextWaiting can change it, so the second test judges the
  // state in which the broadcast arrived.
  const int16_t s = T().state;
  if (s == MAIL_STATE_SEND_WAITING || s == MAIL_STATE_SEND_ALL) SendNextWaiting();
  if (s == MAIL_STATE_SEND_ONE) SetState(MAIL_STATE_IDLE);
  return 0;
}

// Unlike SessionReset, this leaves autoRunning, autoRunNow and autoPending alone, so the end of
// one session does not make the tool forget an automatic run.
QelWord SessionEnd(const NotifyCall&) {
  MailTool& t = T();
  ReleaseFolders();
  t.signedOn = 0;
  t.newListShown = 0;
  t.list.listOpen = 0;
  t.list.folderWalked = false;
  t.cancelRequested = 0;
  SetState(MAIL_STATE_IDLE);
  if (const QelWord form = FormByGid(GID_FORM_SESSION_6139)) {
    Send(SVC_DISPLAY, kDmClose, kAddrObject | kAddrUpdate, form);
  }
  return 0;
}

QelWord ScreenName(const NotifyCall&) {
  MailTool& t = T();
  const char* name = t.displayRoot != 0 ? GetVariableString(t.displayRoot, 3) : nullptr;
  // An empty name also has a meaning: MuiNotifyHandler then skips its wait for closing windows.
  t.screenName = name != nullptr ? name : "";
  return 0;
}

struct NotifyRow {
  uint16_t code;
  NotifyFn fn;
};
// The search stops at the first matching row, so a second row with the same code would never run.
const NotifyRow kNotifications[] = {
    {NOTIFY_STREAM_CLOSED, StreamClosed},
    {NOTIFY_START_STAGE1, Stage1},
    {kNotifyStopScheduler, StopScheduler},
    {kNotifySignedOn, SignedOn18},
    {NOTIFY_SHOW_OFFLINE, ShowOffline},
    {NOTIFY_OFFLINE, Offline},
    {NOTIFY_START_STAGE2, Stage2},
    {NOTIFY_HOTKEY, Hotkey},
    {kNotifyListEnded, ListEnded},
    {NOTIFY_IDLE, Idle},
    {NOTIFY_SHUTDOWN, Shutdown},
    {NOTIFY_WAIT_ENDING, WaitEnding},
    {NOTIFY_QUERY_SAVE, QuerySave},
    {NOTIFY_SAVE, Save},
    {NOTIFY_OBJECT_DESTROYED, ObjectDestroyed},
    {NOTIFY_SIGNED_ON, SignedOn60},
    {kNotifyNextWaiting, NextWaiting},
    {NOTIFY_SESSION_END, SessionEnd},
    {kNotifyScreenName, ScreenName},
};

// ---- The key-store tool's lines --------------------------------------------------

enum : uint16_t {
  kKeyListOpen = 32,
  kKeyListClosed = 33,
  kKeyLineText = 34,
  kKeyLineEnd = 35,
  kKeyLineKind = 36,
  kKeyLineNumber = 37,
};

// Gathers one line from several messages and stores it at its end. For example 32, then 36 with 1,
// 37 with 7, 34 with a text and 35 lead to StoreLine(1, 7, text, 0).
void KeyStoreLine(uint32_t msg, QelWord arg) {
  ListState& l = T().list;
  switch (msg) {
    case kKeyListOpen:
      l.keyListOpen = 1;
      break;
    case kKeyListClosed:
      l.keyListOpen = 0;
      l.keyLineOpen = 0;
      TextFree(&l.keyLineText);
      break;
    case kKeyLineText:
      // Only the first text of a line counts; another one before kKeyLineEnd is ignored.
      if (l.keyLineOpen == 0 && arg != 0) {
        const char* text = reinterpret_cast<const char*>(arg);
        TextFree(&l.keyLineText);
        // strnlen looks up to 288, one past the limit of 287, so CutOnCharacter gets different
        // lengths for a text that just fits and a longer one. The list state owns the copy until
        // the line or the list ends.
        l.keyLineText = TextCopy(text, CutOnCharacter(text, strnlen(text, 288), 287));
        l.keyLineOpen = 1;
      }
      break;
    case kKeyLineEnd:
      // Without an open list and a text nothing is stored, yet the line is cleared either way.
      // keyLineKind is not cleared and holds until the next kKeyLineKind.
      if (l.keyListOpen != 0 && l.keyLineOpen != 0 && l.keyLineText != nullptr) {
        StoreLine(l.keyLineKind, l.keyLineId, l.keyLineText, 0);
      }
      l.keyLineOpen = 0;
      l.keyLineId = 0;
      TextFree(&l.keyLineText);
      break;
    case kKeyLineKind:
      // Keeps the low 16 bits as a signed number: 0xFFFF becomes -1.
      l.keyLineKind = static_cast<int16_t>(static_cast<uint16_t>(arg));
      break;
    case kKeyLineNumber:
      l.keyLineId = static_cast<uint32_t>(arg);
      break;
    default:
      break;
  }
}

}  // namespace

void SessionReset() {
  MailTool& t = T();
  ReleaseFolders();
  t.signedOn = t.autoRunning = t.autoRunNow = t.autoPending = t.newListShown = 0;
  t.cancelRequested = t.closing = t.diceCallbackSet = t.offboxOffline = 0;
  SetState(MAIL_STATE_IDLE);
}

}  // namespace mail

using namespace mail;

// Unlike the other entry points, this one does not zero *result first, so a value already there
// survives unless a handler writes it.
QelWord ToolNotifyHandler(uint32_t code, uint32_t* result, uint32_t nargs, const QelWord* args) {
  uint32_t ignored = 0;
  // Handlers write *result without testing the pointer, so a caller that passes none gets a local
  // word.
  if (result == nullptr) result = &ignored;
  for (const NotifyRow& row : kNotifications) {
    if (row.code == code) return row.fn(NotifyCall{result, nargs, args});
  }
  return 0;
}

QelWord MuiNotifyHandler(uint32_t event, uint32_t* result, uint32_t, const QelWord*) {
  if (result != nullptr) *result = 0;
  MailTool& t = T();
  switch (event) {
    case ORG_MUI_NEW_STASHERY:
      RebuildFolders();
      break;
    case ORG_MUI_CLOSE_VIEWS:
      // ProcessMessages below can deliver this event again; muiWaiting keeps that from starting a
      // second loop inside the first.
      if (t.screenName.empty() || t.muiWaiting) break;
      // The windows are about to close: wait (pumping messages) until the
      // forms let them.
      t.muiWaiting = true;
      // Testing started lets the loop end when the tool stops meanwhile. Sleep runs only when no
      // message was processed, so waiting does not keep the processor busy.
      while (t.started && Send(SVC_DISPLAY, kDmCheckClose, kAddrNone, QelWord{59}) == 0) {
        if (ProcessMessages(0) == 0) Sleep(10);
      }
      t.muiWaiting = false;
      break;
    case ORG_MUI_STARTED: {
      char name[64] = "";
      GetLastname(name);
      name[sizeof name - 1] = 0;
      // The flag outlasts this event: a later start that is online still skips the conversion
      // until the flag is cleared, as SessionReset does.
      if (!SessionOnline()) t.offboxOffline = 1;
      if (t.offboxOffline == 0 && name[0] != 0) ConvertOffbox(name);
      RebuildFolders();
      break;
    }
    default:
      break;
  }
  return 0;
}

// Events 12 and 13 count only while attached files are being fetched, so a transfer that ends in
// another state neither starts a fetch nor ends the session.
QelWord ToolFileHandler(uint32_t event, uint32_t* result, uint32_t, const QelWord*) {
  if (result != nullptr) *result = 0;
  const int16_t state = T().state;
  // A downloaded attached file: the next one; a failed one ends the
  // session. The transfer service's end ends it too.
  if (event == 12 && state == MAIL_STATE_GET_FILES) {
    WaitOff();
    NextAttachedFile();
  } else if (event == 13 && state == MAIL_STATE_GET_FILES) {
    EndSession(true, false);
  } else if ((event == 20 || event == 21) && state != MAIL_STATE_IDLE) {
    EndSession(true, false);
  }
  return 0;
}

QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (result != nullptr) *result = 0;
  // The range matches the kKey values. A missing argument becomes 0, which kKeyLineText ignores as
  // no text.
  if (msg >= 32 && msg <= 37) KeyStoreLine(msg, args != nullptr && nargs > 0 ? args[0] : 0);
  return 1;
}
