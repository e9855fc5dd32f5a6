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

void SchedulerOn(const ActionCall&) { T().schedulerOn = 1; }
void SchedulerOff(const ActionCall&) { T().schedulerOn = 0; }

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
// Commands without a row (composing and sending, automatic sessions,
// reading windows, postings, the address book) belong to the code of those
// windows and sessions, and do nothing here.
const ActionRow kActions[] = {
    {0, Reply},          {1, Reply},          {2, Reply},          {5, SendMailNowHere},
    {7, SchedulerOn},    {8, SchedulerOff},   {29, Mailbox},       {30, Mailbox},
    {31, Mailbox},       {32, MarkSelected},  {33, MarkSelected},  {47, ListMail},
    {48, ListMail},      {49, ListMail},      {50, Detach},        {51, Detach},
    {52, Detach},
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
