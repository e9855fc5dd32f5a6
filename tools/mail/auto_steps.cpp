// The steps of a signed-on automatic session: 1 send the waiting mail, 2
// list the new mail, 3 fetch it, 4 download its attached files, 5 send the
// waiting postings, 6 fetch the unread postings, 7 hand over to the transfer
// service; and sending all waiting mail on request.
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/loader.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "windows.h"

namespace mail {

namespace {

constexpr uint64_t kSendSpace = 3000000;
enum : uint16_t { kXferContinue = 3, kXferStart = 1, kXferRun = 2, kXferFetchFile = 11 };

std::string Formatted(uint32_t id, const std::string& text) {
  char line[512];
  wsprintf(line, MailString(id), text.substr(0, 300).c_str());
  return line;
}

QelWord IncomingFolder() { return MailFolder(MailString(kStrIncomingPath)); }

// The first item of the incoming folder that holds no mail yet.
QelWord FirstUnstored() {
  const QelWord folder = IncomingFolder();
  for (QelWord c = folder != 0 ? Org(MSG_ORG_NTH_CHILD, folder, QelWord{0}) : 0; c != 0; c = ItemNext(c)) {
    if (Org(MSG_ORG_IS_STORED, c) == 0) return c;
  }
  return 0;
}

void FetchNext() {
  AutoState& a = T().autoSession;
  a.fetchItem = FirstUnstored();
  if (a.fetchItem != 0) {
    ReadRequest(ItemData1(a.fetchItem), true, true, a.lastStoredId);
    return;
  }
  LastAcknowledgement(a.lastStoredId);
  FilterCollection();
  AutoStep(4);
}

}  // namespace

void AutoSignedOn() { AutoStep(1); }

void AutoStep(int step) {
  MailTool& t = T();
  switch (step) {
    case 1:
      SetState(MAIL_STATE_SEND_WAITING);
      t.autoSession.sendCounter = 0;
      if (RecordValue(GID_MAIL_AUTO_SEND) == 0) {
        AutoStep(2);
      } else {
        SendNextWaiting();
      }
      return;
    case 2: {
      SetState(MAIL_STATE_LIST_NEW);
      if (RecordValue(GID_MAIL_AUTO_FETCH) == 0) {
        AutoStep(4);
        return;
      }
      if (const QelWord request = NewRequest(ATOM_PROTO_MIP, "m7")) RequestSend(request);
      if (t.newListShown == 0) {
        StatusLine(MailString(kStrListingNew));
        t.newListShown = 1;
      }
      return;
    }
    case 4:
      SetState(MAIL_STATE_GET_FILES);
      if (RecordValue(GID_MAIL_AUTO_FILES) == 0 || t.autoSession.files.empty()) {
        AutoStep(5);
        return;
      }
      StatusLine(MailString(kStrDownloadingFiles));
      NextAttachedFile();
      return;
    case 5:
      if (RecordValue(GID_MAIL_POSTINGS_SEND) == 0) {
        AutoStep(6);
      } else if (RecordValue(GID_MAIL_POSTINGS_ALLOWED) != 0) {
        SendWaitingPostings();
      } else {
        StatusLine(MailString(kStrNoPostings));
        AutoStep(7);
      }
      return;
    case 6: {
      const bool fetch = RecordValue(GID_MAIL_POSTINGS_FETCH) != 0;
      const bool allowed = RecordValue(GID_MAIL_POSTINGS_ALLOWED) != 0;
      if (fetch && allowed) {
        SetState(MAIL_STATE_NEWS);
        t.autoSession.postingCounter = 0;
        StatusLine(MailString(kStrListingPostings));
        if (const QelWord request = NewRequest(ATOM_PROTO_MIP, "yn")) RequestSend(request);
        return;
      }
      if (fetch) StatusLine(MailString(kStrNoPostings));
      AutoStep(7);
      return;
    }
    case 7:
      SetState(MAIL_STATE_TRANSFER);
      ToolPostMsg(TOOL_CLASS_MSG, SVC_MIP, MSG_MIP_SEND_WAITING, 0);
      return;
    default:
      return;
  }
}

QelWord MipSendWaiting() {
  MailTool& t = T();
  if (RecordValue(GID_MAIL_AUTO_TRANSFER) != 0) {
    Send(SVC_XFER, kXferContinue);
    Send(SVC_XFER, kXferStart);
    if (!(t.autoRunning != 0 && t.autoRunNow == 0)) Send(SVC_XFER, kXferRun);
  } else if (t.autoRunning != 0 || t.state == MAIL_STATE_TRANSFER) {
    EndSession(true, false);
  }
  return 1;
}

void SendNextWaiting() {
  MailTool& t = T();
  AutoState& a = t.autoSession;
  for (;;) {
    const QelWord folder = MailFolder(MailString(kStrWaitingPath));
    const QelWord item = folder != 0 ? Org(MSG_ORG_NTH_CHILD, folder, QelWord{a.sendCounter}) : 0;
    if (item == 0) break;
    t.sendItem = item;
    if (SendItemNow(item)) return;
    t.sendItem = 0;
    ++a.sendCounter;
  }
  t.sendItem = 0;
  if (t.state == MAIL_STATE_SEND_ALL) {
    SetState(MAIL_STATE_IDLE);
    WaitOff();
    StatusLine(MailString(kStrSentAllWaiting));
    if (RecordValue(GID_MAIL_SIGNED_ON_118) != 0) {
      const uint8_t zeros[4] = {};
      DB_Put(GID_MAIL_SIGNED_ON_118, zeros, sizeof zeros);
      ToolPostMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_SIGN_OFF_NOW, 0);
    }
    return;
  }
  AutoStep(2);
}

void WaitingSent(bool done) {
  MailTool& t = T();
  if (done) {
    if (t.sendItem != 0) Org(MSG_ORG_DELETE, t.sendItem);
  } else {
    DropOutgoing();
    ++t.autoSession.sendCounter;
  }
  t.sendItem = 0;
  SendNextWaiting();
}

void FetchNewMail() {
  AutoState& a = T().autoSession;
  a.files.clear();
  if (a.filterCollection != 0) Org(MSG_ORG_LIST_FREE, a.filterCollection);
  a.filterCollection = 0;
  a.lastStoredId = 0;
  FetchNext();
}

void FetchedMailEnded(MailRecord* r) {
  MailTool& t = T();
  AutoState& a = t.autoSession;
  WaitOff();
  QelWord item = a.fetchItem;
  if (item == 0 || ItemData1(item) != r->mailId) {
    const QelWord folder = IncomingFolder();
    item = folder != 0 ? Org(MSG_ORG_FIND_CHILD, folder, QelWord{0}, r->mailId) : 0;
  }
  // A mail that could not be stored stays new on the host; the walk stops
  // here and the session ends, taking no further name.
  auto stop = [&](const char* reason) {
    StatusLine(reason);
    StatusLine(MailString(kStrDiskFullAuto));
    t.autoPending = 0;
    MarkRequest(r->mailId, 2);
    // This and every later mail not stored yet stays on the host.
    for (QelWord c = item != 0 ? item : a.fetchItem; c != 0;) {
      const QelWord next = ItemNext(c);
      if (Org(MSG_ORG_IS_STORED, c) == 0) Org(MSG_ORG_DELETE, c);
      c = next;
    }
    a.fetchItem = 0;
    EndSession(false, false);
  };
  if ((RecordFlags(r) & MAIL_FLAG_PICTURES) != 0 && !PictureSpace()) {
    stop(MailString(kStrDiskFull));
    return;
  }
  std::string name = t.screenName;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  TextFree(&r->screenName);
  if (!name.empty()) r->screenName = TextCopy(name.c_str());
  if (MailOverLimits(r) && item != 0) {
    // Too large to be kept: this mail stays new on the host and the others
    // are still fetched.
    StatusLine(MailString(kStrTooLarge));
    MarkRequest(r->mailId, 2);
    Org(MSG_ORG_DELETE, item);
    FetchNext();
    return;
  }
  // Only a stored mail is acknowledged to the host (by the next read), has
  // its file queued and is offered to the filters: acknowledging one whose
  // write failed would lose it on the host, and the walk would fetch it
  // again and again.
  if (item == 0 || PackAndWrite(item, r) == 0) {
    stop(MailString(kStrNotSaved));
    return;
  }
  if (const MailPiece* file = FindAttachment(r)) {
    AutoFileEntry e;
    e.mailId = r->mailId;
    e.value24 = AttachGet32(file, ATTACH_VALUE24);
    e.size = AttachGet32(file, ATTACH_SIZE);
    e.name = AttachName(file);
    const char* subject = r->subject != nullptr ? r->subject : "";
    e.subject.assign(subject, CutOnCharacter(subject, std::strlen(subject), 255));
    a.files.push_back(std::move(e));
  }
  if (AskFilters(item, r)) a.filterCollection = Org(MSG_ORG_NEW_VIEW_NODE, a.filterCollection, item);
  a.lastStoredId = r->mailId;
  FetchNext();
}

void NextAttachedFile() {
  AutoState& a = T().autoSession;
  if (a.files.empty()) {
    AutoStep(5);
    return;
  }
  const AutoFileEntry e = a.files.front();
  a.files.pop_front();
  StatusLine(Formatted(kStrDownloadingFile, e.name).c_str());
  WaitOn();
  std::vector<uint8_t> request = MailFileRequestBytes(e.mailId, e.size, e.value24, e.subject.c_str());
  Send(SVC_XFER, kXferFetchFile, request.data());
  SendFileTakePacket(e.mailId, e.value24);
}

void SendWaitingNow(bool running) {
  MailTool& t = T();
  WaitOn();
  t.autoRunning = running ? 1 : 0;
  const std::string organize = std::string(LoaderGetAppPath()) + "\\ORGANIZE";
  if (GetFreeDiskSpace(organize.c_str()) < kSendSpace) {
    InfoBox("%s", MailString(kStrAutoLowDisk));
    WaitOff();
    return;
  }
  AutoStep(1);
}

void SendAllWaiting() {
  MailTool& t = T();
  SetState(MAIL_STATE_SEND_ALL);
  t.autoSession.sendCounter = 0;
  WaitOn();
  SendNextWaiting();
}

}  // namespace mail
