// MIP_ACTION: commands the host gives for the form bound to a stream
// (usually a reading or compose window).
#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/trace.h"

namespace mail {

namespace {

struct ActionCall {
  uint32_t command;
  QelWord object;
  uint32_t sid;
};
using ActionFn = void (*)(const ActionCall&);

void Reply(const ActionCall& c) { ReplyOrForward(c.object, c.command); }

void SendMailNowHere(const ActionCall&) { ErrorMsg("%s", MailString(kStrSendNowHere)); }

void SchedulerOn(const ActionCall&) { SchedulerSwitch(SCHEDULER_ON); }
void SchedulerOff(const ActionCall&) { SchedulerSwitch(SCHEDULER_OFF); }

// The form of the object bound to the stream (the object itself when the
// display service knows no form above it).
QelWord FormOf(QelWord object) {
  const QelWord form = object != 0 ? Send(SVC_DISPLAY, MSG_DISPLAY_GET_TOP_LEVEL, object) : 0;
  return form != 0 ? form : object;
}

bool PostingWindow(QelWord form) {
  const QelWord kind = ItemKind(WindowItem(FormGid(form)));
  return kind == MAIL_KIND_POSTING || kind == MAIL_KIND_POSTING_SENT || kind == MAIL_KIND_POSTING_WAITING;
}

void StoreMail(const ActionCall& c) { SaveComposed(FormOf(c.object)); }

void AutoNow(const ActionCall& c) {
  if (Send(SVC_DISPLAY, kDmCheckClose, kAddrNone, QelWord{59}) != 0) StartAutoSession(c.command == 14);
}

void CancelAuto(const ActionCall&) { CancelAutoSession(); }

void SendWaiting(const ActionCall& c) { SendWaitingNow(c.command == 12); }

void WriteBack(const ActionCall& c) { WriteBackEdited(FormOf(c.object)); }

void SendAll(const ActionCall&) { SendAllWaiting(); }

void Delete(const ActionCall& c) { DeleteWindowMail(FormOf(c.object)); }

void NextPrevious(const ActionCall& c) {
  const QelWord form = FormOf(c.object);
  if (PostingWindow(form)) {
    PostingMove(form, c.command == 18, 0);
  } else {
    NextOrPrevious(form, c.command == 18);
  }
}

void DownloadNow(const ActionCall& c) { FileRequestNow(FormGid(FormOf(c.object))); }
void DownloadLater(const ActionCall& c) { FileRequestLater(FormGid(FormOf(c.object))); }

void SendNow(const ActionCall& c) {
  // A mail on its way to the host is not sent a second time, and a second
  // send must not take its place: the first one's record would be freed
  // while the host still answers for it.
  if (T().state == MAIL_STATE_SEND_ONE && T().outgoing != nullptr) return;
  WaitOn();
  SetState(MAIL_STATE_SEND_ONE);
  SendFormNow(FormOf(c.object), true);
}

void Posting(const ActionCall& c) { FollowUp(FormOf(c.object), c.command); }
void StorePostingNew(const ActionCall& c) { StorePosting(FormOf(c.object), false); }
void StorePostingBack(const ActionCall& c) { StorePosting(FormOf(c.object), true); }
void AddressBook(const ActionCall& c) { AddressBookCommand(c.command, FormOf(c.object)); }

void SaveRead(const ActionCall& c) { SaveToFolder(Org(MSG_ORG_FIND_BY_DATA1, QelWord{0}, QelWord{c.command == 44 ? 301u : 303u})); }

void DeletePosting(const ActionCall& c) { DeleteWindowPosting(FormOf(c.object)); }

// The first item selected in the organizer view becomes the edited item
// and is sent now.
void SendSelected(const ActionCall& c) {
  MailTool& t = T();
  const QelWord list = Org(MSG_ORG_GET_SELECTED_LIST, c.object);
  const QelWord item = list != 0 ? Org(MSG_ORG_LIST_NTH, list, QelWord{0}) : 0;
  if (list != 0) Org(MSG_ORG_LIST_FREE, list);
  if (item == 0) return;
  WaitOn();
  SetState(MAIL_STATE_SEND_ONE);
  t.sendForm = 0;
  t.sendItem = item;
  t.sendRichFlag = false;
  if (!SendItemNow(item)) {
    t.sendItem = 0;
    SetState(MAIL_STATE_IDLE);
    WaitOff();
  }
}

void OpenAgain(const ActionCall&) { OpenMailItem(0, T().currentItem, false); }

void Mailbox(const ActionCall& c) { OpenMailbox(c.command - 29); }

void MarkSelected(const ActionCall& c) {
  const QelWord item = Org(MSG_ORG_GET_SELECTION, c.object);
  if (item != 0) MarkRead(item, c.command == 32);
}

struct ListRequest {
  const char* key;
  const char* token;
};
constexpr ListRequest kListRequests[] = {{"newmail", "m7"}, {"oldmail", "m9"}, {"outmail", "m8"}};

void ListMail(const ActionCall& c) {
  const ListRequest& r = kListRequests[c.command - 47];
  RequestList(r.key, r.token);
}

void Detach(const ActionCall& c) { DetachFolderWindows(kListRequests[c.command - 50].key); }

struct ActionRow {
  uint16_t command;
  ActionFn fn;
};
// Commands without a row do nothing.
const ActionRow kActions[] = {
    {0, Reply},          {1, Reply},           {2, Reply},          {5, SendMailNowHere},
    {6, StoreMail},      {7, SchedulerOn},     {8, SchedulerOff},   {9, AutoNow},
    {10, CancelAuto},    {11, SendWaiting},    {12, SendWaiting},   {13, WriteBack},
    {14, AutoNow},       {15, SendAll},        {16, Delete},        {17, Delete},
    {18, NextPrevious},  {19, NextPrevious},   {22, DownloadNow},   {23, DownloadLater},
    {24, SendNow},       {29, Mailbox},        {30, Mailbox},       {31, Mailbox},
    {32, MarkSelected},  {33, MarkSelected},   {34, Posting},       {35, Posting},
    {36, Posting},       {37, StorePostingNew}, {38, StorePostingBack}, {39, AddressBook},
    {40, AddressBook},   {41, AddressBook},    {42, AddressBook},   {43, AddressBook},
    {44, SaveRead},      {45, SaveRead},       {46, DeletePosting}, {47, ListMail},
    {48, ListMail},      {49, ListMail},       {50, Detach},        {51, Detach},
    {52, Detach},        {53, SendSelected},   {54, OpenAgain},
};

}  // namespace

void MipAction(uint32_t command, QelWord object, uint32_t sid) {
  for (const ActionRow& row : kActions) {
    if (row.command == command) {
      row.fn(ActionCall{command, object, sid});
      return;
    }
  }
}

}  // namespace mail
