// Qelpost, the mail tool (tool id 41): mail lists, mails assembled from the
// host's atom streams and kept as items of the member's Stashery, the mail
// service other tools call, and the record handed to mail filters.
//
//   SVC_MIP (17)          the mail service (messages below)
//   ATOM_PROTO_MIP (17)   mails, and commands on mail windows (MIP_ACTION)
//   ATOM_PROTO_MIPLIST (9) mail lists, one line per mail
//
// Every argument of the service is a word (QelWord). Texts and records the
// sender passes stay the sender's. A message the table does not answer
// passes on (result word 0, answer 1); one that answers leaves the result
// word as the dispatcher set it.
#pragma once

#include <cstdint>

#include "qel/core_types.h"

enum : uint32_t { QELPOST_TOOL_ID = 41 };

enum : int16_t { ATOM_PROTO_MIP = 17, ATOM_PROTO_MIPLIST = 9 };

// SVC_MIP messages.
enum : uint16_t {
  MSG_MIP_SEND_WAITING = 0,       // posted by the tool itself
  MSG_MIP_CANCEL_AUTO = 1,
  MSG_MIP_IDLE_TIMEOUT = 2,       // answers 1 when an automatic session hung up
  MSG_MIP_IS_SCHEDULED_RUN = 3,
  MSG_MIP_ABORT_AUTO = 4,         // (text)
  MSG_MIP_STATUS = 5,             // (text): a line of the status window
  MSG_MIP_COMPOSE = 6,            // (to, cc, subject, file or 0, text)
  MSG_MIP_SEND = 7,               // (to, cc, subject, file or 0, text)
  // The mail service's own meaning holds over older callers' "automatic
  // session" reading: 1 while the tool is busy with any host operation, so
  // the organizer refuses compaction during every mail operation.
  MSG_MIP_IS_BUSY = 8,
  MSG_MIP_SAVE_OUTGOING = 9,      // (compose form object)
  MSG_MIP_SEND_FORM = 10,         // (compose form object)
  MSG_MIP_ADD_CALLBACK = 11,      // (1, MailFilterProc)
  MSG_MIP_REMOVE_CALLBACK = 12,   // (1, MailFilterProc)
  MSG_MIP_ADDRBOOK_ADD = 13,      // (name, addresses)
  MSG_MIP_IS_AUTO_PENDING = 14,
  MSG_MIP_15 = 15,
  // (SID, data, length): a part of binary data (kind 273) for the mail of
  // the stream; the whole length is taken.
  MSG_MIP_APPEND_BINARY = 16,
  MSG_MIP_IS_AUTO_RUNNING = 17,
  MSG_MIP_MARK_FORM = 18,         // (form object): its long variable 130 := 1
  MSG_MIP_OPEN_ITEM = 19,         // (item holding a mail id in data word 1)
  MSG_MIP_RUN_AUTO = 20,          // (run-now flag)
  MSG_MIP_SEND_WAITING_NOW = 21,  // (flag)
  MSG_MIP_SAVE_TO_FOLDER = 22,    // (folder item)
  MSG_MIP_APPEND_PART = 23,       // (SID, data, length, kind)
  MSG_MIP_ADDRESS_DROP = 24,      // (form object, item, drop flag)
  MSG_MIP_CLOSE_CHECK = 25,
  MSG_MIP_GET_161 = 26,
  MSG_MIP_OPEN_MAILBOX = 27,      // the frame's mail click: the mailbox on its new-mail tab
  MSG_MIP_CLOSING = 28,
};

// Item kinds of the organizer that belong to the mail tool.
enum : uint16_t {
  MAIL_KIND_MAIL = 7,              // a stored mail
  MAIL_KIND_WAITING = 8,           // a mail waiting to be sent
  MAIL_KIND_WAITING_FOLDER = 10,
  MAIL_KIND_LIST_FOLDER = 11,      // a temporary folder of a mail list
  MAIL_KIND_LISTED = 12,           // a listed (or stored) mail
  MAIL_KIND_POSTING_LINE = 13,
  MAIL_KIND_POSTING = 14,
  MAIL_KIND_POSTING_WAITING = 15,
  MAIL_KIND_POSTINGS_FOLDER = 16,
  MAIL_KIND_PERSON = 17,
  MAIL_KIND_GROUP = 18,
  MAIL_KIND_ADDRESS_BOOK = 19,
  MAIL_KIND_POSTING_SENT = 20,
  MAIL_KIND_NEW_POSTING = 21,
  MAIL_KIND_ICON_ONLY = 22,
};

// Mail flags in data word 2 of a mail item.
enum : uint32_t {
  MAIL_FLAG_READ = 1,
  MAIL_FLAG_FILE = 2,      // has an attached file
  MAIL_FLAG_SENT = 4,      // sent by the member
  MAIL_FLAG_PICTURES = 8,  // holds pictures
};

// What a mail filter is asked (stage 1) or told (stage 2) about a mail.
// The record and its texts belong to the mail tool and live during the
// call only; a filter that claims a mail at stage 1 writes a path under
// "Mail" into folder (zero-terminated) and answers nonzero.
enum : uint16_t { MAIL_FILTER_ASK = 1, MAIL_FILTER_FILED = 2 };
struct MailFilterRecord {
  QelWord item;  // the organizer item of the mail; 0 at stage 1 when it has none yet
  const char* from;
  const char* to;
  const char* cc;
  const char* subject;
  char folder[256];
  uint16_t stage;     // MAIL_FILTER_*
  uint16_t incoming;  // 1 received, 0 sent
};
// A function of the mail tool's callback list (SVC_MIP 11 and 12).
typedef QelWord (*MailFilterProc)(MailFilterRecord* record);
