// The mail protocol (ATOM_PROTO_MIP): one mail record per stream, filled
// atom by atom, shown while it arrives and stored when it ends; the
// automatic-session questions about screen names; MIP_ACTION commands.
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/atoms.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/wait_state.h"
#include "windows.h"

namespace mail {

namespace {

// Sizes the handler table and bounds the check in MipAtom, so a new atom with a higher number
// needs this raised first. A folder name longer than kMaxFolderName bytes is ignored, not cut.
enum : uint32_t { kLastAtom = 67, kMaxFolderName = 255 };

// One atom's arguments, built by MipAtom for a single handler call. A handler returns the answer
// value and writes through result only to have the stream closed. length is 0 whenever data is
// null, so handlers test or pass on length without looking at data.
struct AtomCall {
  uint32_t atom;
  uint32_t* result;
  const uint8_t* data;
  uint32_t length;
  uint32_t sid;
  QelWord object;
  QelWord value;
  uint16_t codePage;
  MailRecord* record;  // the stream's record
  MailRecord* target;  // the record header atoms fill: the nested one from depth 2

  uint32_t Number() const { return AtomNumber(data, length); }
  std::string Text() const { return codePage != 0 ? HostText(data, length, codePage) : HostText(data, length, 0); }
};

// ---- Showing a mail while it arrives -------------------------------------------

bool Showing() {
  // Nothing is shown live while newListShown is set, while postings are fetched or while a batch
  // is read; the parts are still stored in the record.
  const MailTool& t = T();
  return t.newListShown == 0 && t.state != MAIL_STATE_NEWS && t.state != MAIL_STATE_READ_BATCH;
}

// The reading window's object 1 gets text for its rich-text view.
void ShowText(const void* data, uint32_t length) {
  const MailTool& t = T();
  if (!Showing() || t.readingWindow == 0 || length == 0) return;
  Send(SVC_RICHTEXT, 8, data, length, t.readingWindow, QelWord{1});
}

// The bytes go to the window's object 1 as they are, without passing through the rich-text service
// as ShowText does.
void ShowRaw(const void* data, uint32_t length) {
  const MailTool& t = T();
  if (!Showing() || t.readingWindow == 0 || length == 0) return;
  AppendBytes(t.readingWindow, 1, data, length);
}

// The reading window waits for the first part of a mail being read.
void PendingDisplay(MailRecord* r) { ShowPendingDisplay(r); }

// The state and the wait sign are cleared together; a path that sets only the state to idle must
// turn the wait off itself.
void EndOperation() {
  SetState(MAIL_STATE_IDLE);
  WaitOff();
}

// ---- Atoms ------------------------------------------------------------------------------

QelWord Begin(AtomCall& c) {
  // Begin and End atoms nest: depth 1 is the mail itself, depth 2 a mail inside it. The nested
  // record is made once and used again by later inner mails of the stream. firstPiece makes
  // PartData separate the first part of an inner mail from what came before it.
  MailTool& t = T();
  MailRecord* r = c.record;
  ++r->depth;
  r->firstPiece = 1;
  if (r->depth == 2 && r->nested == nullptr) r->nested = MailNew();
  // A mail that begins while nothing is under way is treated as being read. No window is set yet;
  // displayPending has the first part open it.
  if (t.state == MAIL_STATE_IDLE && t.autoRunning == 0) {
    SetState(MAIL_STATE_READ);
    t.readingWindow = 0;
    t.currentItem = 0;
    t.displayPending = true;
    t.cancelRequested = 0;
  }
  if (t.readingWindow != 0) DisplayAt(kDmStreamBegins, t.readingWindow, 1);
  return c.value;
}

QelWord End(AtomCall& c) {
  MailTool& t = T();
  MailRecord* r = c.record;
  if (t.readingWindow != 0) DisplayAt(kDmStreamEnd, t.readingWindow, 1);
  // Only the outermost End files the mail. After Begin, Begin, End the depth is 1 and the record
  // stays open; the next End brings it to 0 and goes on to the switch.
  if (r->depth > 0) --r->depth;
  if (r->depth != 0) return c.value;
  switch (t.state) {
    case MAIL_STATE_READ:
      ReadEnded(r);
      EndOperation();
      break;
    case MAIL_STATE_READ_BATCH:
      ReadBatchEnded(r);
      // ReadBatchEnded may leave the tool idle; in any other state the batch goes on and the wait
      // sign must stay.
      if (t.state == MAIL_STATE_IDLE) WaitOff();
      break;
    default:
      if (r->mailKind == 5) {
        PostingEnded(r);
      } else if (t.state == MAIL_STATE_LIST_NEW) {
        FetchedMailEnded(r);
      }
      break;
  }
  // Dropped last, because the filing calls above still work on the record; r must not be used
  // after this.
  StreamDrop(c.sid);
  return c.value;
}

// The range test relies on the order of the MAIL_STATE constants: a state placed between
// LIST_FOLDER and SEND_POSTINGS becomes a deferring one.
bool DeferringState() {
  const int16_t s = T().state;
  return s == MAIL_STATE_SEND_ONE || (s >= MAIL_STATE_LIST_FOLDER && s <= MAIL_STATE_SEND_POSTINGS);
}

QelWord ShowStatus(AtomCall& c);

// The first byte is a marker and is not shown. With the value 8 it marks the mailbox tab in a
// deferring state; elsewhere it adds the standard "no unread mail" text if no folder was walked.
// In the remaining cases the text after the first byte is appended, so a text of one byte adds
// nothing.
QelWord StatusText(AtomCall& c) {
  MailTool& t = T();
  MailRecord* r = c.record;
  const std::string text = c.Text();
  const bool listState = DeferringState();
  const bool mark = !text.empty() && text[0] == 8;
  if (mark && listState) {
    MarkMailboxTab();
  } else {
    if (r->statusText != nullptr && r->statusText[0] != 0) TextAppend(&r->statusText, "\r\n");
    if (mark && !t.list.folderWalked) {
      TextAppend(&r->statusText, MailString(kStrNoUnreadMail));
      t.newListShown = 0;
    } else if (!text.empty()) {
      TextAppend(&r->statusText, text.c_str() + 1, text.size() - 1);
    }
  }
  // The host has said something about the postings: the fetch must not add
  // "You have no unread postings." after it.
  if (t.state == MAIL_STATE_NEWS && t.autoSession.postingCounter == 0) t.autoSession.postingCounter = 0x7FFF;
  // With the deferral flag set, the texts gather in statusText, joined by CR LF, until atom 53
  // shows them together.
  if (r->statusDeferred == 0) ShowStatus(c);
  return c.value;
}

// MIP_OPERATION_END, and MIP_FINISH in the states that end as it does.
QelWord OperationEnd(AtomCall& c) {
  // The sending states and the posting fetch return here before DropOutgoing: their own functions
  // deal with the current item and go on to the next. They pass false where Done passes true,
  // which tells an item the host took from one whose operation just ended.
  MailTool& t = T();
  switch (t.state) {
    case MAIL_STATE_SEND_POSTINGS:
      PostingSent(false);
      return c.value;
    case MAIL_STATE_NEWS:
      FetchNextPosting();
      return c.value;
    case MAIL_STATE_SEND_WAITING:
    case MAIL_STATE_SEND_ALL:
      WaitingSent(false);
      return c.value;
    default:
      break;
  }
  DropOutgoing();
  switch (t.state) {
    case MAIL_STATE_SEND_ONE:
    case MAIL_STATE_READ:
      EndOperation();
      break;
    case MAIL_STATE_READ_BATCH:
      // The list is freed here and its handle zeroed, so a later end cannot free it a second time.
      if (t.readBatch != 0) Org(MSG_ORG_LIST_FREE, t.readBatch);
      t.readBatch = 0;
      EndOperation();
      break;
    case MAIL_STATE_LIST_FOLDER:
      EndOperation();
      SendAdvertisementRequest();
      break;
    // With nothing under way, variable 8 of the mailbox form tells whether the mailbox is waiting.
    // If it is, the wait ends and the stream's record is kept; otherwise the record is dropped.
    case MAIL_STATE_IDLE: {
      const QelWord mailbox = FormByGid(GID_FORM_MAILBOX);
      if (mailbox != 0 && GetVariableLong(mailbox, 8) != 0) {
        SetVariableLong(mailbox, 8, 0);
        WaitOff();
      } else {
        StreamDrop(c.sid);
      }
      break;
    }
    default:
      // The postings step of the automatic session follows.
      StreamDrop(c.sid);
      AutoStep(5);
      break;
  }
  return c.value;
}

QelWord SendAttachment(AtomCall& c) {
  SendParts();
  return c.value;
}

// MIP_DONE: the host has the mail (or posting) being sent.
QelWord Done(AtomCall& c) {
  MailTool& t = T();
  // Copied before EndSend, which can change the state; the comparison below needs the old value.
  // Postings leave before EndSend, since PostingSent finishes them.
  const int16_t state = t.state;
  if (state == MAIL_STATE_SEND_POSTINGS) {
    PostingSent(true);
    return c.value;
  }
  const bool hadFile = EndSend();
  // Filing the copy may have ended an automatic session (no room for its
  // pictures): nothing more is sent then.
  if (t.state != state) return c.value;
  switch (state) {
    case MAIL_STATE_SEND_WAITING:
    case MAIL_STATE_SEND_ALL:
      WaitingSent(true);
      break;
    case MAIL_STATE_SEND_ONE: {
      const QelWord form = t.sendForm;
      if (t.sendRichFlag && form != 0) Send(SVC_RICHTEXT, 5, ChildObject(form, 12), QelWord{0});
      if (t.sendItem != 0) {
        // The window stays open unless the member wants it closed.
        if (const uint32_t window = WindowOfItem(t.sendItem)) WindowRelink(window, 0, false);
        // Deleted after its window was relinked to 0, so no window stays tied to an item that is
        // gone.
        Org(MSG_ORG_DELETE, t.sendItem);
      }
      if (form != 0 && RecordValue(GID_MAIL_CLOSE_SENT) != 0) {
        WindowRemove(FormGid(form));
        Send(SVC_DISPLAY, kDmClose, kAddrObject, form, QelWord{0}, QelWord{0});
      }
      // Cleared so that a later Done cannot close this form or delete this item again.
      t.sendForm = 0;
      t.sendItem = 0;
      t.sendRichFlag = false;
      EndOperation();
      if (!hadFile && RecordValue(GID_MAIL_TELL_SENT) != 0) Send(SVC_SESSION, 25, MailString(kStrMailSent));
      break;
    }
    default:
      break;
  }
  return c.value;
}

// The header markup of the nested mail becomes a part of the outer one.
std::string TakeNestedHeader(MailRecord* r) {
  // Gives an empty string unless an inner mail with a subject is waiting. The texts are freed and
  // the counts zeroed once the markup is built, so the header enters the outer mail once and the
  // next inner mail starts empty.
  MailRecord* n = r->nested;
  if (r->depth < 2 || n == nullptr || n->subject == nullptr) return "";
  const std::string header = HeaderMarkup(n);
  MailFreeTexts(n);
  n->toCount = n->ccCount = 0;
  return header;
}

QelWord PartBegin(AtomCall& c) {
  MailRecord* r = c.record;
  // The inner header gets a piece of its own, added before the new part's piece so that it stands
  // above the text it belongs to.
  const std::string header = TakeNestedHeader(r);
  if (!header.empty()) {
    MailAddPiece(r, PART_TEXT, header.data(), static_cast<uint32_t>(header.size()));
    if (T().state == MAIL_STATE_READ) ShowText(header.data(), static_cast<uint32_t>(header.size()));
  }
  // The open piece is what PartMore, PartKind and the attachment atoms work on until PartEnd. It
  // starts as empty text, and PartKind may change that.
  r->currentPiece = MailAddPiece(r, PART_TEXT, nullptr, 0);
  r->pieceFlag = 1;
  return c.value;
}

QelWord PartEnd(AtomCall& c) {
  MailRecord* r = c.record;
  // PartMore does not open the reading window, so a part sent between PartBegin and PartEnd brings
  // it up here. A file part does not, and the window goes on waiting for one that can be read.
  if (r->currentPiece == nullptr || r->currentPiece->kind != PART_FILE) {
    if (T().displayPending) PendingDisplay(r);
  }
  r->currentPiece = nullptr;
  r->pieceFlag = 0;
  return c.value;
}

// The list is chosen by the last AddressKind atom: 0 to, 1 cc, 2 bcc; with other kinds the address
// is dropped. The counts rise only when an entry was really added, and bcc has none. pendingText
// holds what ExtraText gathered, so that atom has to come before the address it belongs to.
QelWord Address(AtomCall& c) {
  MailRecord* r = c.target;
  const std::string text = c.Text();
  switch (r->addressKind) {
    case 0:
      if (AppendAddressEntry(&r->to, text.data(), text.size(), &r->pendingText)) ++r->toCount;
      break;
    case 1:
      if (AppendAddressEntry(&r->cc, text.data(), text.size(), &r->pendingText)) ++r->ccCount;
      break;
    case 2:
      AppendAddressEntry(&r->bcc, text.data(), text.size(), &r->pendingText);
      break;
    default:
      break;
  }
  return c.value;
}

QelWord Subject(AtomCall& c) {
  MailTool& t = T();
  const std::string text = c.Text();
  TextAppend(&c.target->subject, text.data(), text.size());
  // Only the outer mail's subject is announced, and not when mail is being read, where the member
  // sees the mail itself.
  if (c.record->depth == 1 && t.state != MAIL_STATE_READ && t.state != MAIL_STATE_READ_BATCH) {
    char line[1024];
    // Cut to 900 bytes so the formatted line fits the 1024-byte buffer: 123 bytes remain for the
    // words around the subject and one for the closing zero.
    const std::string shown = text.substr(0, 900);
    wsprintf(line, MailString(kStrRetrieving), shown.c_str());
    StatusLine(line);
  }
  return c.value;
}

// Host text added to a text part with its line breaks normalised (CR LF);
// the reading window is shown the same normalised bytes, so what is shown
// is what is stored and quoted.
void AppendAndShow(MailPiece* piece, const std::string& text, bool show) {
  // Remembers where the new bytes start. The piece's data pointer is read only after the append,
  // which may move the data. A piece of 10 bytes given "a", LF, "b" grows to 14, and bytes 10 to
  // 13 are shown.
  const uint32_t before = piece->length;
  PieceAppendText(piece, text.data(), static_cast<uint32_t>(text.size()));
  if (show && piece->data != nullptr && piece->length > before) ShowText(piece->data + before, piece->length - before);
}

// A part's data by its kind: kept, and shown when the mail is read into a
// window.
void TakePartData(AtomCall& c, MailPiece* piece, bool complete) {
  // PartData passes complete as true, PartMore as false. Binary, markup and continued raw data are
  // kept byte for byte; everything else goes through host text conversion and gets normalised line
  // breaks.
  MailTool& t = T();
  const uint16_t kind = piece->kind;
  if (kind == PART_BINARY) {
    PieceAppend(piece, c.data, c.length);
    Send(SVC_EMBEDDATA, 4, QelWord{c.sid});
    ShowRaw(c.data, c.length);
  } else if (IsMarkupKind(kind)) {
    PieceAppend(piece, c.data, c.length);
    ShowText(c.data, c.length);
  } else if (kind == PART_RAW && !complete) {
    PieceAppend(piece, c.data, c.length);
    ShowRaw(c.data, c.length);
  } else {
    // In a complete part the code-page word carried the kind and is no code page, so the text is
    // converted with 0. Only a continued part may use its own code page.
    const std::string text = c.codePage != 0 && !complete ? c.Text() : HostText(c.data, c.length, 0);
    // Header kinds reach this line too: they are stored but not shown as text.
    AppendAndShow(piece, text, kind == PART_TEXT && t.state == MAIL_STATE_READ);
  }
}

QelWord PartData(AtomCall& c) {
  MailTool& t = T();
  MailRecord* r = c.record;
  // This atom carries a whole part by itself, so it is ignored while a part opened by PartBegin is
  // still open.
  if (r->currentPiece != nullptr) return c.value;
  if (t.displayPending) PendingDisplay(r);
  // The part's kind travels as the stream's code-page word; other values
  // are a code page, and the part is text in it.
  const uint16_t word = Flipitw(c.codePage);
  uint16_t kind = word;
  bool convert = false;
  // Example: a word of 1252 (0x04E4) flips to 0xE404. If that is none of the kinds tested here,
  // the part becomes text, converted with the unflipped 1252.
  if (!(word == PART_BINARY || IsMarkupKind(word) || word == PART_TEXT || word == PART_POSTING_HEADER ||
        word == PART_HEADER)) {
    kind = PART_TEXT;
    convert = true;
  }
  // Only the outer mail may have a header part; inside a nested mail the same data is ordinary
  // text.
  if (kind == PART_HEADER && r->depth >= 2) kind = PART_TEXT;
  std::string lead;
  if (r->depth >= 2) {
    // Only the first part after a Begin gets the line break. The nested header follows it, and
    // both go into the same piece ahead of the part's own data.
    if (r->firstPiece != 0) lead = "\r\n";
    lead += TakeNestedHeader(r);
  }
  r->firstPiece = 0;
  MailPiece* piece = MailAddPiece(r, kind, lead.data(), static_cast<uint32_t>(lead.size()));
  if (piece != nullptr) {
    // The calls below show only the bytes they add, so the lead already in the piece has to be
    // shown here.
    if (!lead.empty() && kind == PART_TEXT && t.state == MAIL_STATE_READ) {
      ShowText(lead.data(), static_cast<uint32_t>(lead.size()));
    }
    if (convert) {
      const std::string text = HostText(c.data, c.length, c.codePage);
      AppendAndShow(piece, text, t.state == MAIL_STATE_READ);
    } else {
      TakePartData(c, piece, true);
    }
  }
  // Cancelled() ran before this handler, so a cancel made during the display work above is noticed
  // only here.
  if (t.state == MAIL_STATE_READ && t.cancelRequested != 0) {
    // The member cancelled while the mail was shown: what arrived is kept,
    // marked to be fetched again.
    r->incomplete = 1;
    // Stored before EndOperation: once the state is idle, the End atom no longer files this record
    // as a read mail.
    StoreReadMail(r);
    t.cancelRequested = 0;
    EndOperation();
    *c.result = ATOM_RC_CLOSE;
  }
  return c.value;
}

// Continues the part opened by PartBegin. Data for a file part is ignored, because that piece
// holds only the attachment's description.
QelWord PartMore(AtomCall& c) {
  MailPiece* piece = c.record->currentPiece;
  if (piece == nullptr || piece->kind == PART_FILE) return c.value;
  TakePartData(c, piece, false);
  return c.value;
}

QelWord MailId(AtomCall& c) {
  c.target->mailId = c.Number();
  return c.value;
}

// The sender is replaced, not added to: the last From atom counts.
QelWord From(AtomCall& c) {
  MailRecord* r = c.target;
  const std::string text = c.Text();
  TextFree(&r->from);
  AppendAddressEntry(&r->from, text.data(), text.size(), &r->pendingText);
  return c.value;
}

// Adds to the same date string as DateText, so the atoms' order of arrival is the order in the
// date.
QelWord DateValue(AtomCall& c) {
  const std::string text = AtomValueText(c.data, c.length);
  TextAppend(&c.target->date, text.data(), text.size());
  return c.value;
}

QelWord DateText(AtomCall& c) {
  const std::string text = c.Text();
  TextAppend(&c.target->date, text.data(), text.size());
  return c.value;
}

QelWord Nothing(AtomCall& c) { return c.value; }

QelWord AddressKind(AtomCall& c) {
  c.target->addressKind = static_cast<int16_t>(c.Number());
  return c.value;
}

QelWord PartKind(AtomCall& c) {
  MailRecord* r = c.record;
  MailPiece* piece = r->currentPiece;
  if (piece == nullptr) return c.value;
  uint16_t kind = static_cast<uint16_t>(c.Number());
  if (kind == PART_HEADER && r->depth >= 2) kind = PART_TEXT;
  piece->kind = kind;
  // A file piece begins with a fixed head that the name and value atoms write into. Only the
  // missing bytes are added: an empty piece gets ATTACH_HEAD zeros, one that already has the head
  // gets none.
  if (kind == PART_FILE && piece->length < ATTACH_HEAD) {
    const uint8_t zeros[ATTACH_HEAD] = {};
    PieceAppend(piece, zeros, ATTACH_HEAD - piece->length);
  }
  return c.value;
}

// Gives null unless the open part is a file with its full head, so a name or value atom that comes
// before PartKind is ignored instead of writing past the piece.
MailPiece* OpenAttachment(AtomCall& c) {
  MailPiece* piece = c.record->currentPiece;
  return piece != nullptr && piece->kind == PART_FILE && piece->length >= ATTACH_HEAD ? piece : nullptr;
}

QelWord AttachmentName(AtomCall& c) {
  if (MailPiece* piece = OpenAttachment(c)) {
    // Names come from the host: at most 259 bytes are kept (the name is
    // copied into 260-byte fields), cut on a character boundary.
    const std::string name = c.Text();
    AttachSetName(piece, name.c_str(), name.size());
  }
  return c.value;
}

QelWord AttachmentValue(AtomCall& c) {
  MailPiece* piece = OpenAttachment(c);
  if (piece == nullptr) return c.value;
  // Atoms 22, 23 and 24 share this handler and differ only in the field of the head they fill.
  const uint32_t offset = c.atom == 22 ? ATTACH_SIZE : c.atom == 23 ? ATTACH_VALUE23 : ATTACH_VALUE24;
  AttachSet32(piece, offset, c.Number());
  return c.value;
}

QelWord MailKind(AtomCall& c) {
  c.target->mailKind = static_cast<int16_t>(c.Number());
  return c.value;
}

QelWord Priority(AtomCall& c) {
  c.target->priority = c.length == 0 ? 0 : c.Number();
  return c.value;
}

QelWord Value18(AtomCall& c) {
  c.target->value18 = static_cast<int16_t>(c.Number());
  return c.value;
}

QelWord ExtraText(AtomCall& c) {
  const std::string text = c.Text();
  TextAppend(&c.target->pendingText, text.data(), text.size());
  return c.value;
}

QelWord Action(AtomCall& c) {
  MipAction(c.Number(), c.object, c.sid);
  return c.value;
}

// The stream value's four bytes reversed: a number the host set.
QelWord SwapValue(AtomCall& c) { return Flipitdw(static_cast<uint32_t>(c.value)); }

QelWord KeyCount(AtomCall&) { return SelectedScreenNames(); }

// The answer replaces the stream's value, which is how the host's stream learns whether the name
// is selected.
QelWord KeyGet(AtomCall& c) { return ScreenNameSelected(c.Text().c_str()) ? 1 : 0; }

QelWord KeySet(AtomCall& c) {
  // The key store takes entries as (record, length, data): the name and its
  // value, each ending in a zero.
  std::string entry = c.Text();
  // Both zeros count in the size: for "Ann" the entry is "Ann", 0, "1", 0, which makes 6 bytes.
  entry += '\0';
  entry += "1";
  entry += '\0';
  Send(SVC_KEYSTORE, MSG_KEY_PUT, QelWord{GID_MAIL_KEY_SELECTED}, QelWord{entry.size()}, entry.data());
  return c.value;
}

QelWord KeyDelete(AtomCall& c) {
  Send(SVC_KEYSTORE, MSG_KEY_CLEAR, QelWord{GID_MAIL_KEY_SELECTED});
  return c.value;
}

// An empty atom clears the name. One that is too long leaves the earlier name in place, as the
// length is checked before the old text is freed.
QelWord FolderName(AtomCall& c) {
  MailRecord* r = c.target;
  if (c.length == 0) {
    TextFree(&r->folderName);
    return c.value;
  }
  const std::string name = c.Text();
  if (name.size() > kMaxFolderName) return c.value;
  TextFree(&r->folderName);
  r->folderName = TextCopy(name.c_str(), name.size());
  return c.value;
}

// Each listed state moves the automatic session to its next step or closes the posting fetch.
// MAIL_STATE_SEND_ALL is not among them and ends through OperationEnd.
QelWord Finish(AtomCall& c) {
  switch (T().state) {
    case MAIL_STATE_SEND_POSTINGS:
      AutoStep(6);
      return c.value;
    case MAIL_STATE_NEWS:
      PostingsFinish();
      return c.value;
    case MAIL_STATE_SEND_WAITING:
      AutoStep(2);
      return c.value;
    case MAIL_STATE_LIST_NEW:
      AutoStep(5);
      return c.value;
    default:
      return OperationEnd(c);
  }
}

QelWord NoAddressHeader(AtomCall& c) {
  c.target->noAddressHeader = c.Number() != 0 ? 1 : 0;
  return c.value;
}

// Atom 47 fills listA and atom 48 listB.
QelWord ListA(AtomCall& c) {
  MailRecord* r = c.target;
  const std::string text = c.Text();
  AppendAddressEntry(c.atom == 47 ? &r->listA : &r->listB, text.data(), text.size(), &r->pendingText);
  return c.value;
}

QelWord KeepText(AtomCall& c) {
  c.target->keepText = c.Number() != 0 ? 1 : 0;
  return c.value;
}

// Must come before the status text it is meant to hold back: StatusText shows its text at once
// unless this flag is set. Outside the deferring states it has no effect.
QelWord DeferStatus(AtomCall& c) {
  if (DeferringState()) c.record->statusDeferred = 1;
  return c.value;
}

// Chooses where the gathered text appears: a message box for a waiting mailbox or an undeferred
// text in a deferring state, the status box form for a deferred one, and otherwise the status
// line.
QelWord ShowStatus(AtomCall& c) {
  MailTool& t = T();
  MailRecord* r = c.record;
  const char* text = r->statusText != nullptr ? r->statusText : "";
  if (text[0] == 0) {
    // Nothing to show.
  } else if (t.state == MAIL_STATE_IDLE) {
    const QelWord mailbox = FormByGid(GID_FORM_MAILBOX);
    if (mailbox != 0 && GetVariableLong(mailbox, 8) != 0) {
      InfoBox("%s", text);
    } else {
      StatusLine(text);
    }
  } else if (DeferringState()) {
    if (r->statusDeferred != 0) {
      // A status box still open from an earlier text is closed first, so the text goes into a new
      // one.
      if (FormByGid(GID_FORM_STATUS_BOX) != 0) DisplayAt(kDmClose, GID_FORM_STATUS_BOX, 0);
      OpenForm(GID_FORM_STATUS_BOX);
      DisplayAt(kDmSetText, GID_FORM_STATUS_BOX, 1, text);
      // A rendered field shows text it is given at its next update.
      DisplayAt(kDmUpdate, GID_FORM_STATUS_BOX, 0);
    } else {
      InfoBox("%s", text);
    }
  } else {
    StatusLine(text);
  }
  // A status during a batch read deletes the item being read, even when the text is empty. The
  // item is zeroed so a second status cannot delete it again.
  if (t.state == MAIL_STATE_READ_BATCH && t.currentItem != 0) {
    Org(MSG_ORG_DELETE, t.currentItem);
    t.currentItem = 0;
  }
  // Text and flag are reset together; the next status starts empty and is shown at once unless
  // deferred anew.
  TextFree(&r->statusText);
  r->statusDeferred = 0;
  return c.value;
}

// Only the number 0 opens the window. Variable 130 is the same mark that MSG_MIP_MARK_FORM sets.
QelWord OpenCompose(AtomCall& c) {
  if (c.Number() != 0) return c.value;
  OpenForm(GID_FORM_COMPOSE);
  if (const QelWord form = OpenedForm(GID_FORM_COMPOSE)) SetVariableLong(form, 130, 1);
  return c.value;
}

QelWord RefreshFolders(AtomCall& c) {
  ReleaseFolders();
  return c.value;
}

// Moving from the posting of the stream's form: 1 by newsgroup, 2 by thread.
QelWord ItemAction(AtomCall& c) {
  // Atoms 63 and 64 differ only in the direction flag. The stream's object may lie inside a form,
  // so its top-level form is looked up, with the object itself used when there is none.
  const uint32_t what = c.Number();
  if (what == 1 || what == 2) {
    const QelWord form = Send(SVC_DISPLAY, MSG_DISPLAY_GET_TOP_LEVEL, c.object);
    PostingMove(form != 0 ? form : c.object, c.atom == 63, static_cast<int>(what));
  }
  return c.value;
}

// The top bit of GetKeyState means the key is down. Ctrl without Enter raises a form event; every
// other combination calls the spelling service and then presses the form's default button.
QelWord SpellKey(AtomCall& c) {
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool enter = (GetKeyState(VK_RETURN) & 0x8000) != 0;
  if (ctrl && !enter) {
    FormEvent(c.atom == 66 ? 130 : 131, c.object, 0);
  } else {
    Send(SVC_SPELL, c.atom == 66 ? 14 : 12, c.object);
    Send(SVC_DISPLAY, kDmPressDefault, c.object);
  }
  return c.value;
}

using AtomFn = QelWord (*)(AtomCall&);

// The handlers by atom number; null rows pass the atom on.
struct AtomTable {
  // Rows start as null, and MipAtom answers ATOM_RC_PASS for those left so. A new handler needs
  // its row set in the constructor.
  AtomFn rows[kLastAtom + 1] = {};
  constexpr AtomTable() {
    rows[0] = Begin;
    rows[2] = End;
    rows[3] = SendAttachment;
    rows[4] = Done;
    rows[5] = StatusText;
    rows[6] = OperationEnd;
    rows[7] = PartBegin;
    rows[8] = PartEnd;
    rows[9] = Address;
    rows[10] = Subject;
    rows[11] = PartData;
    rows[12] = PartMore;
    rows[14] = MailId;
    rows[15] = From;
    rows[16] = DateValue;
    rows[17] = DateText;
    rows[18] = Nothing;
    rows[19] = AddressKind;
    rows[20] = PartKind;
    rows[21] = AttachmentName;
    rows[22] = AttachmentValue;
    rows[23] = AttachmentValue;
    rows[24] = AttachmentValue;
    rows[25] = MailKind;
    rows[26] = Priority;
    rows[27] = Value18;
    rows[28] = ExtraText;
    rows[29] = Action;
    rows[33] = SwapValue;
    rows[36] = KeyCount;
    rows[37] = KeyGet;
    rows[38] = KeySet;
    rows[39] = KeyDelete;
    rows[41] = FolderName;
    rows[42] = Finish;
    rows[46] = NoAddressHeader;
    rows[47] = ListA;
    rows[48] = ListA;
    rows[51] = KeepText;
    rows[52] = DeferStatus;
    rows[53] = ShowStatus;
    rows[54] = OpenCompose;
    rows[55] = RefreshFolders;
    rows[63] = ItemAction;
    rows[64] = ItemAction;
    rows[66] = SpellKey;
    rows[67] = SpellKey;
  }
};
constexpr AtomTable kAtoms;

// A cancel by the member, seen before the atom is handled. True when the
// atom is not to be handled.
bool Cancelled(AtomCall& c) {
  // Two outcomes: in the idle, listing and reading states the operation ends but the atom is still
  // handled, now in the idle state. In the others the whole session ends and the atom is skipped.
  // Either way the stream is told to close and the request is cleared, so one cancel acts once.
  MailTool& t = T();
  if (t.cancelRequested == 0) return false;
  switch (t.state) {
    case MAIL_STATE_IDLE:
    case MAIL_STATE_LIST_FOLDER:
    case MAIL_STATE_READ:
    case MAIL_STATE_READ_BATCH:
      t.cancelRequested = 0;
      t.list.listOpen = 0;
      EndOperation();
      *c.result = ATOM_RC_CLOSE;
      return false;
    case MAIL_STATE_NEWS:
      RetrievePosting(99999);
      [[fallthrough]];
    default:
      t.autoPending = 0;
      EndSession(true, true);
      t.cancelRequested = 0;
      EndOperation();
      *c.result = ATOM_RC_CLOSE;
      return true;
  }
}

}  // namespace

QelWord MipAtom(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // With too few arguments the result word is left untouched.
  if (args == nullptr || nargs < ATOM_MSG_ARG_COUNT) return 0;
  const QelWord value = args[ATOM_MSG_VALUE];
  if (atom > kLastAtom || kAtoms.rows[atom] == nullptr) {
    *result = ATOM_RC_PASS;
    return value;
  }
  *result = ATOM_RC_VALUE;
  // The length is cut to its low 16 bits, so one atom carries at most 65535 bytes.
  AtomCall c{atom,
             result,
             reinterpret_cast<const uint8_t*>(args[ATOM_MSG_DATA]),
             static_cast<uint32_t>(args[ATOM_MSG_LENGTH] & 0xFFFF),
             static_cast<uint32_t>(args[ATOM_MSG_SID]),
             args[ATOM_MSG_OBJECT],
             value,
             static_cast<uint16_t>(args[ATOM_MSG_CODE_PAGE]),
             nullptr,
             nullptr};
  if (c.data == nullptr) c.length = 0;
  // Checked before the record is looked up, so a skipped atom does not create one.
  if (Cancelled(c)) return value;
  c.record = StreamRecord(c.sid, true);
  if (c.record == nullptr) {
    // A 65th stream at once (traced by the table): it is closed rather
    // than given another stream's record.
    *result = ATOM_RC_CLOSE;
    return value;
  }
  // Chosen before the handler runs: the Begin that raises depth to 2 still has the outer record as
  // target, and the inner mail's header atoms after it get the nested one.
  c.target = c.record->depth >= 2 && c.record->nested != nullptr ? c.record->nested : c.record;
  const uint32_t rc = *result;
  // End may drop the record, so c.record and c.target must not be used after this call.
  const QelWord answer = kAtoms.rows[atom](c);
  // A close decided before the atom was handled stays.
  if (rc == ATOM_RC_CLOSE) *result = ATOM_RC_CLOSE;
  return answer;
}

// Lets service messages add a finished piece to a stream, making the record if there is none.
// Nothing is shown, and a part opened by PartBegin stays the current one. False means that no
// record or no piece could be had.
bool AppendPartToStream(uint32_t sid, uint16_t kind, const void* data, uint32_t length) {
  MailRecord* r = StreamRecord(sid, true);
  if (r == nullptr) return false;
  return MailAddPiece(r, kind, data, length) != nullptr;
}

}  // namespace mail
