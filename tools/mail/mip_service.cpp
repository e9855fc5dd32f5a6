// The mail service (SVC_MIP). Every message leaves the result word as the
// dispatcher set it and answers through its value: 1 for a message that
// only does something, the answer for one that answers.
#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/gid.h"
#include "qel/msgbox.h"
#include "qelpost_exports.h"

namespace mail {

namespace {

// An argument the caller left out reads as 0, so handlers may ask for any index without checking
// the count.
struct MipCall {
  uint32_t nargs;
  const QelWord* args;
  QelWord Arg(uint32_t i) const { return args != nullptr && i < nargs ? args[i] : 0; }
};
using MipFn = QelWord (*)(const MipCall&);

// The same number as a "yes", so a caller cannot tell a plain acknowledgement from a positive
// answer.
constexpr QelWord kDone = 1;

QelWord Nothing(const MipCall&) { return kDone; }

// An automatic session that is signed on hangs up (SVC_CCL 5) and is
// cancelled; anything else answers 0.
QelWord HangUpAuto(const char* text) {
  MailTool& t = T();
  if (t.autoRunning == 0) return 0;
  StatusLine(text);
  Send(SVC_CCL, 5);
  CancelAutoSession();
  WaitOff();
  return 1;
}

const char* TextArg(const MipCall& c, uint32_t i) { return reinterpret_cast<const char*>(c.Arg(i)); }

QelWord SendWaiting(const MipCall&) { return MipSendWaiting(); }

QelWord CancelAuto(const MipCall&) {
  CancelAutoSession();
  return kDone;
}

QelWord Compose(const MipCall& c) {
  return ComposeWindow(TextArg(c, 0), TextArg(c, 1), TextArg(c, 2), TextArg(c, 3), TextArg(c, 4));
}

QelWord SendMail(const MipCall& c) {
  SetState(MAIL_STATE_SEND_ONE);
  WaitOn();
  // Cleared because this mail comes from arguments, not from a window: Done would otherwise close
  // the form or delete the item of an earlier send.
  T().sendForm = 0;
  T().sendItem = 0;
  T().sendRichFlag = false;
  MailRecord* r = RecordFromArguments(TextArg(c, 0), TextArg(c, 1), TextArg(c, 2), TextArg(c, 3), TextArg(c, 4));
  // The state was set before the record was built, so a failure has to put it back to idle and end
  // the wait; no host answer would do it.
  if (r == nullptr) {
    SetState(MAIL_STATE_IDLE);
    WaitOff();
    return kDone;
  }
  SendRecord(r);
  return kDone;
}

QelWord SaveOutgoing(const MipCall& c) {
  SaveComposed(c.Arg(0));
  return kDone;
}

QelWord SendForm(const MipCall& c) {
  WaitOn();
  // Done and OperationEnd choose what to do by this state, so it must be set before the form is
  // sent.
  SetState(MAIL_STATE_SEND_ONE);
  SendFormNow(c.Arg(0), false);
  return kDone;
}

QelWord AddressBookAdd(const MipCall& c) {
  AddGroup(TextArg(c, 0), TextArg(c, 1));
  return kDone;
}

QelWord OpenItem(const MipCall& c) {
  OpenForOtherTool(c.Arg(0));
  return kDone;
}

QelWord RunAuto(const MipCall& c) {
  // The session starts only if the display service agrees; the caller gets 1 in both cases.
  if (Send(SVC_DISPLAY, kDmCheckClose, kAddrNone, QelWord{59}) != 0) StartAutoSession(c.Arg(0) != 0);
  return kDone;
}

QelWord SendWaitingNowMsg(const MipCall& c) {
  // The flag is reversed on the way: an argument of 0 passes true.
  SendWaitingNow(c.Arg(0) == 0);
  return kDone;
}

QelWord SaveToFolderMsg(const MipCall& c) {
  SaveToFolder(c.Arg(0));
  return kDone;
}

QelWord AddressDropMsg(const MipCall& c) { return AddressDrop(c.Arg(0), c.Arg(1), c.Arg(2)); }

// Answers 0 when not signed on, and also when no automatic session runs, as HangUpAuto tests that.
QelWord IdleTimeout(const MipCall&) {
  return T().signedOn != 0 ? HangUpAuto(MailString(kStrIdleHangUp)) : 0;
}

// A run started at once by hand sets autoRunNow and does not count as scheduled.
QelWord IsScheduledRun(const MipCall&) { return T().autoRunning != 0 && T().autoRunNow == 0 ? 1 : 0; }

QelWord AbortAuto(const MipCall& c) {
  const char* text = reinterpret_cast<const char*>(c.Arg(0));
  return HangUpAuto(text != nullptr ? text : "");
}

QelWord Status(const MipCall& c) {
  if (const char* text = reinterpret_cast<const char*>(c.Arg(0))) StatusLine(text);
  return kDone;
}

QelWord IsBusy(const MipCall&) { return T().state != MAIL_STATE_IDLE ? 1 : 0; }

// Only kind 1 is known; other kinds are ignored but still answered with 1. RemoveCallback expects
// the same kind and procedure.
QelWord AddCallback(const MipCall& c) {
  if (c.Arg(0) == 1) AddFilter(reinterpret_cast<MailFilterProc>(c.Arg(1)));
  return kDone;
}

QelWord RemoveCallback(const MipCall& c) {
  if (c.Arg(0) == 1) RemoveFilter(reinterpret_cast<MailFilterProc>(c.Arg(1)));
  return kDone;
}

QelWord IsAutoPending(const MipCall&) { return T().autoPending; }
QelWord IsAutoRunning(const MipCall&) { return T().autoRunning; }

// (SID, data, length): the whole length is taken (a picture may pass 64 KB).
QelWord AppendBinary(const MipCall& c) {
  const auto* data = reinterpret_cast<const void*>(c.Arg(1));
  // Unlike MipAtom, this path does not cut the length to 16 bits, where 70000 would become 4464.
  // The caller gets 1 even if the piece could not be added.
  if (data != nullptr) {
    AppendPartToStream(static_cast<uint32_t>(c.Arg(0)), PART_BINARY, data, static_cast<uint32_t>(c.Arg(2)));
  }
  return kDone;
}

// Takes (SID, data, length, kind): the kind comes last and is used as given, with no check against
// the known ones.
QelWord AppendPart(const MipCall& c) {
  const auto* data = reinterpret_cast<const void*>(c.Arg(1));
  if (data != nullptr) {
    AppendPartToStream(static_cast<uint32_t>(c.Arg(0)), static_cast<uint16_t>(c.Arg(3)), data,
                       static_cast<uint32_t>(c.Arg(2)));
  }
  return kDone;
}

QelWord MarkForm(const MipCall& c) {
  if (c.Arg(0) != 0) SetVariableLong(c.Arg(0), 130, 1);
  return kDone;
}

QelWord CloseCheck(const MipCall&) {
  // 1 means closing may go on. Once Closing has set its flag the member is not asked again, and
  // without a running scheduler there is nothing to ask; otherwise only Yes gives 1.
  const MailTool& t = T();
  if (t.closing != 0) return 1;
  if (t.schedulerOn == 0) return kDone;
  return QEmsg(MailString(kStrCloseCheck), MailString(kStrWarning), MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 0;
}

QelWord Get161(const MipCall&) {
  // Reads variable 161 of the object with GID 1, or gives 0 when that object is not there.
  const QelWord object = Send(SVC_DISPLAY, kDmFindByGid, QelWord{1});
  return object != 0 ? GetVariableLong(object, 161) : 0;
}

QelWord OpenMailboxNew(const MipCall&) {
  OpenMailbox(0);
  return kDone;
}

QelWord Closing(const MipCall&) {
  T().closing = 1;
  return kDone;
}

struct MipRow {
  uint16_t msg;
  MipFn fn;
};
// Searched from the top, and the first matching row wins, so each message number should stand here
// once.
const MipRow kMessages[] = {
    {MSG_MIP_SEND_WAITING, SendWaiting},       {MSG_MIP_CANCEL_AUTO, CancelAuto},
    {MSG_MIP_IDLE_TIMEOUT, IdleTimeout},       {MSG_MIP_IS_SCHEDULED_RUN, IsScheduledRun},
    {MSG_MIP_ABORT_AUTO, AbortAuto},           {MSG_MIP_STATUS, Status},
    {MSG_MIP_COMPOSE, Compose},                {MSG_MIP_SEND, SendMail},
    {MSG_MIP_IS_BUSY, IsBusy},                 {MSG_MIP_SAVE_OUTGOING, SaveOutgoing},
    {MSG_MIP_SEND_FORM, SendForm},             {MSG_MIP_ADD_CALLBACK, AddCallback},
    {MSG_MIP_REMOVE_CALLBACK, RemoveCallback}, {MSG_MIP_ADDRBOOK_ADD, AddressBookAdd},
    {MSG_MIP_IS_AUTO_PENDING, IsAutoPending},  {MSG_MIP_15, Nothing},
    {MSG_MIP_APPEND_BINARY, AppendBinary},     {MSG_MIP_IS_AUTO_RUNNING, IsAutoRunning},
    {MSG_MIP_MARK_FORM, MarkForm},             {MSG_MIP_OPEN_ITEM, OpenItem},
    {MSG_MIP_RUN_AUTO, RunAuto},               {MSG_MIP_SEND_WAITING_NOW, SendWaitingNowMsg},
    {MSG_MIP_SAVE_TO_FOLDER, SaveToFolderMsg}, {MSG_MIP_APPEND_PART, AppendPart},
    {MSG_MIP_ADDRESS_DROP, AddressDropMsg},    {MSG_MIP_CLOSE_CHECK, CloseCheck},
    {MSG_MIP_GET_161, Get161},                 {MSG_MIP_OPEN_MAILBOX, OpenMailboxNew},
    {MSG_MIP_CLOSING, Closing},
};

}  // namespace

}  // namespace mail

using namespace mail;

QelWord MipMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  (void)result;
  for (const MipRow& row : kMessages) {
    if (row.msg == msg) return row.fn(MipCall{nargs, args});
  }
  // A message without a row is answered like one that was carried out.
  return kDone;
}
