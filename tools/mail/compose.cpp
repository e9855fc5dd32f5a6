// Composed mail: compose windows opened and filled, the mail record built
// from a compose form (or from the arguments of MSG_MIP_SEND), composed mail
// stored in the waiting folder, and a waiting mail opened again for editing.
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qellocale.h"
#include "windows.h"

namespace mail {

namespace {

// Moves outgoing mail between three shapes: the fields of a compose form, a MailRecord, and an
// item in the waiting folder. A record is built from a form or from plain arguments, and both ways
// start from the same dated, empty record. Storing packs a record into a new item or over an
// edited one, and the window closes only after the write has succeeded. Opening a waiting mail
// runs the other way, from item to record to form. Window, form and item are tied together through
// the window gid, which the write-back uses to find its item.
enum : uint32_t {
  kRidTo = 3,
  kRidCc = 5,
  kRidSubject = 8,
  kRidFile = 10,
  kRidAttach = 11,
  kRidBody = 12,
  kRidFileName = 20,
  kRidPriority = 21,
  kVarForwardOf = 129,
  kVarMailForm = 130,
  kSubjectMax = 79,
  kFileListSize = 260,
  kPieceSize = 32000,
  kWholeSize = 63999,
};

// SVC_FILE 73 and 74: the attached-file list of a compose form.
enum : uint16_t { kFileGetList = 73, kFileSetList = 74 };
// SVC_RICHTEXT: 5 sets an object's flag, 10 its markup, 11 that markup's length.
enum : uint16_t { kRichSetFlag = 5, kRichGetMarkup = 10, kRichMarkupLength = 11 };
constexpr uint32_t kFormEventFileAttached = 224;

bool Given(const char* text) { return text != nullptr && *text != 0; }

// "?subject=..." in a To text: the subject after it, the To text cut at the
// "?". Answers whether it was found.
bool SubjectFromAddress(std::string* to, std::string* subject) {
  // Turns "a@b?subject=Hi" into the address "a@b" and the subject "Hi". Everything after the "="
  // is taken as it stands, so further fields or escapes would end up in the subject.
  const size_t mark = to->find('?');
  if (mark == std::string::npos) return false;
  const char* p = to->c_str() + mark + 1;
  if (std::strlen(p) < 7 || QellocaleStrNICmp(p, "subject", 7) != 0) return false;
  p += 7;
  while (*p == ' ') ++p;
  if (*p != '=') return false;
  *subject = p + 1;
  // The cut comes after the subject is copied, because p points into this same string.
  to->resize(mark);
  return true;
}

// A null or empty text leaves the field as it is, so this cannot be used to clear one.
void SetField(QelWord form, uint32_t rid, const char* text) {
  if (Given(text)) DisplayOn(kDmSetText, form, rid, text);
}

// Appends a text to a field in pieces of 32,000 bytes when it is longer
// than 63,999 bytes, else at once.
void FillLong(QelWord form, uint32_t rid, const char* data, uint32_t length) {
  if (length > kWholeSize) {
    // For 70,000 bytes the pieces start at 0, 32,000 and 64,000, and the last one carries the
    // remaining 6,000.
    for (uint32_t at = 0; at < length; at += kPieceSize) {
      AppendBytesOn(form, rid, data + at, length - at < kPieceSize ? length - at : uint32_t{kPieceSize});
    }
  } else if (length != 0) {
    AppendBytesOn(form, rid, data, length);
  }
}

// A copy of a text for the record (none for an empty one).
char* Copy(const std::string& text) { return text.empty() ? nullptr : TextCopy(text.c_str(), text.size()); }

uint32_t CountAddresses(const char* text) {
  uint32_t n = 0;
  for (const ParsedAddress& a : Addresses(text)) n += a.address.empty() ? 0 : 1;
  return n;
}

// To and CC of the record from the fields' texts, with blind copies split
// off when asked.
void SetAddresses(MailRecord* r, const std::string& to, const std::string& cc, bool splitBlind) {
  std::string stays, blind, bcc;
  if (splitBlind) {
    SplitBlindCopies(to.c_str(), &stays, &blind);
    r->to = Copy(stays);
    bcc = blind;
    SplitBlindCopies(cc.c_str(), &stays, &blind);
    r->cc = Copy(stays);
    // The separator goes in only when the To text already gave blind copies: "x" from To and "y"
    // from CC make "x, y", while "y" alone stays "y".
    if (!blind.empty()) bcc += (bcc.empty() ? "" : ", ") + blind;
    r->bcc = Copy(bcc);
  } else {
    // Without the split, blind copies stay in the To and CC texts as typed. EditWaitingMail fills
    // only those two fields, so they are still there when a waiting mail is opened again.
    r->to = Copy(to);
    r->cc = Copy(cc);
  }
  // Counted from the record's own texts, after any split, so addresses moved to bcc are not
  // included.
  r->toCount = CountAddresses(r->to);
  r->ccCount = CountAddresses(r->cc);
}

// The caller owns the record and releases it with MailFree. The date is taken at this moment, so a
// waiting mail that is edited and stored again gets a new one.
MailRecord* NewOutgoing() {
  MailRecord* r = MailNew();
  if (r == nullptr) return nullptr;
  char now[32] = "";
  QellocaleFormatNow(now, sizeof now);
  now[sizeof now - 1] = 0;
  r->date = TextCopy(now);
  std::string name = T().screenName;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  r->screenName = Copy(name);
  r->value18 = 1;
  return r;
}

// An attached-file part: the name, its code page and the file's size.
void AddFilePart(MailRecord* r, const std::string& name, uint16_t codePage) {
  MailPiece* piece = MailAddPiece(r, PART_FILE, nullptr, 0);
  if (piece == nullptr) return;
  const uint8_t head[ATTACH_HEAD] = {};
  PieceAppend(piece, head, sizeof head);
  AttachSetName(piece, name.c_str(), name.size());
  AttachSet32(piece, ATTACH_SIZE, QELGetFileSize(name.c_str()));
  // The two bytes are written directly into the piece, so the head must really be there. The low
  // byte goes first: code page 932 (0x03A4) is stored as A4, 03.
  if (piece->length >= ATTACH_HEAD) {
    piece->data[ATTACH_CODE_PAGE] = static_cast<uint8_t>(codePage);
    piece->data[ATTACH_CODE_PAGE + 1] = static_cast<uint8_t>(codePage >> 8);
  }
}

void SetSubject(MailRecord* r, const std::string& subject) {
  r->subject = TextCopy(subject.empty() ? MailString(kStrNoSubject) : subject.c_str());
}

}  // namespace

// Turns a record's address list into the text of a field: "a\tx\n b" becomes "a, b". Entries are
// separated by a newline and a blank, the part after a tab is dropped, empty entries are skipped,
// and null gives an empty text.
std::string FieldOfList(const char* list) {
  std::string out;
  if (list == nullptr) return out;
  const char* p = list;
  for (;;) {
    const char* end = std::strstr(p, "\n ");
    std::string entry(p, end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p));
    const size_t tab = entry.find('\t');
    if (tab != std::string::npos) entry.resize(tab);
    if (!entry.empty()) out += (out.empty() ? "" : ", ") + entry;
    if (end == nullptr) break;
    p = end + 2;
  }
  return out;
}

QelWord ComposeWindow(const char* to, const char* cc, const char* subject, const char* file, const char* text) {
  std::string toText = to != nullptr ? to : "";
  std::string subjectText = subject != nullptr ? subject : "";
  // An explicit subject wins; the To text is then not searched and keeps any "?subject=" part.
  if (subjectText.empty()) SubjectFromAddress(&toText, &subjectText);
  SetCurrentText(subjectText.empty() ? MailString(kStrComposeTitle) : subjectText.c_str());
  WaitOn();
  OpenForm(GID_FORM_COMPOSE);
  const QelWord form = OpenedForm(GID_FORM_COMPOSE);
  if (form != 0) {
    SetVariableLong(form, kVarMailForm, 1);
    // The window is registered with item 0 because nothing is stored yet; StoreOutgoing links it
    // to the new item later.
    if (const uint32_t window = WindowAdd(0)) DisplayOn(kDmSetGid, form, 0, QelWord{window});
    SetField(form, kRidTo, toText.c_str());
    SetField(form, kRidCc, cc);
    SetField(form, kRidSubject, subjectText.c_str());
    SetField(form, kRidBody, text);
    if (Given(file)) {
      DisplayOn(kDmSetText, form, kRidFileName, file);
      Send(SVC_FILE, kFileSetList, form, file, QelWord{kFileListSize});
    }
    // Done after the fields are filled, so that the prefilled body does not count as a change.
    DisplayOn(kDmClearModified, form, kRidBody);
    DisplayOn(kDmUpdate, form, 0);
    // The cursor goes to the first field still to be written: the subject if it is missing, else
    // the body. Without an address the focus is left alone.
    if (!toText.empty()) DisplayOn(kDmActivate, form, subjectText.empty() ? kRidSubject : kRidBody);
  }
  WaitOff();
  return 1;
}

// Answers null for form 0 or when no record can be made; otherwise the caller must free the
// record. The form itself is only read, so it can be stored again after a failure.
MailRecord* RecordFromForm(QelWord form, bool splitBlind) {
  if (form == 0) return nullptr;
  MailRecord* r = NewOutgoing();
  if (r == nullptr) return nullptr;
  SetAddresses(r, ObjectFieldText(form, kRidTo).text, ObjectFieldText(form, kRidCc).text, splitBlind);
  const FieldText subject = ObjectFieldText(form, kRidSubject);
  SetSubject(r, subject.text);
  r->codePage = subject.codePage;
  const std::string priority = ObjectFieldText(form, kRidPriority).text;
  // Only the first character's code is kept, so a text beginning with "2" is stored as 50.
  // EditWaitingMail hands the same value back to select the entry.
  r->priority = priority.empty() ? 0 : static_cast<uint8_t>(priority[0]);
  // The body: the markup of the rich-text view, or a single blank.
  const QelWord body = ChildObject(form, kRidBody);
  auto* markup = body != 0 ? reinterpret_cast<char*>(Send(SVC_RICHTEXT, kRichGetMarkup, body)) : nullptr;
  const auto length = markup != nullptr ? static_cast<uint32_t>(Send(SVC_RICHTEXT, kRichMarkupLength, body)) : 0;
  if (markup != nullptr && length != 0) {
    // The text ends at the first zero byte, even if the reported length runs past it.
    MailAddPiece(r, PART_TEXT, markup, static_cast<uint32_t>(strnlen(markup, length)));
  } else {
    MailAddPiece(r, PART_TEXT, " ", 1);
  }
  Mem_Free2(markup);
  const FieldText file = ObjectFieldText(form, kRidFile);
  // A single blank in the file field counts as no file.
  if (!file.text.empty() && file.text != " ") AddFilePart(r, file.text, file.codePage);
  r->forwardOf = GetVariableLong(form, kVarForwardOf);
  uint32_t count = 0;
  const auto* list = reinterpret_cast<const uint8_t*>(Send(SVC_FILE, kFileGetList, form, &count));
  // The part holds one byte more than the count, and EditWaitingMail takes it off again: a count
  // of 40 is stored as 41 bytes and handed back as 40.
  if (list != nullptr && count != 0) MailAddPiece(r, PART_FILE_LIST, list, count + 1);
  return r;
}

MailRecord* RecordFromArguments(const char* to, const char* cc, const char* subject, const char* file,
                                const char* text) {
  MailRecord* r = NewOutgoing();
  if (r == nullptr) return nullptr;
  SetAddresses(r, to != nullptr ? to : "", cc != nullptr ? cc : "", true);
  std::string s = subject != nullptr ? subject : "";
  // Cuts to at most 79 bytes at a character boundary, so that a double-byte character is not
  // halved.
  s.resize(CutOnCharacter(s.c_str(), s.size(), kSubjectMax));
  SetSubject(r, s);
  MailAddPiece(r, PART_TEXT, Given(text) ? text : " ", Given(text) ? static_cast<uint32_t>(std::strlen(text)) : 1);
  if (Given(file)) AddFilePart(r, file, 0);
  return r;
}

// Item 0 stores a new mail; any other item is overwritten. Answers the stored item, or 0 on
// failure, in which case the form stays open and callers must not close it.
QelWord StoreOutgoing(QelWord form, QelWord item) {
  MailRecord* r = RecordFromForm(form, false);
  if (r == nullptr) return 0;
  const uint32_t flags = RecordFlags(r);
  if ((flags & MAIL_FLAG_PICTURES) != 0 && !PictureSpace()) {
    InfoBox("%s", MailString(kStrDiskFull));
    MailFree(r);
    return 0;
  }
  const std::string line = MailListLine(r, false);
  QelWord target = item;
  if (target == 0) {
    QelWord folder = FindPath(MailString(kStrWaitingPath));
    if (folder == 0) {
      RebuildFolders();
      folder = FindPath(MailString(kStrWaitingPath));
    }
    target = folder != 0 ? NewMailItem(MAIL_KIND_WAITING, 40, line.c_str(), 0) : 0;
    // An item that cannot be put into the folder is deleted here, and the zero target then leads
    // into the failure branch below without a second delete.
    if (target != 0 && Org(MSG_ORG_INSERT_CHILD, folder, target) == 0) {
      Org(MSG_ORG_DELETE, target);
      target = 0;
    }
  }
  // A write that fails must not pass for a stored mail: a new item would
  // stay empty in the waiting folder (the send loops skip it) and the
  // window would close with the mail gone. The new item goes again, an
  // edited one keeps its name and mail, and the member is told.
  if (target == 0 || PackAndWrite(target, r) == 0) {
    if (target != 0 && item == 0) Org(MSG_ORG_DELETE, target);
    InfoBox("%s", StoreFailureText(r));
    MailFree(r);
    return 0;
  }
  if (item != 0) Org(MSG_ORG_SET_NAME, target, line.c_str());
  const uint32_t was = ItemData2(target);
  // The file and picture flags are replaced rather than added, so removing the attachment also
  // clears its flag. The item's other flags are kept.
  Org(MSG_ORG_SET_DATA2, target, (was & ~uint32_t{MAIL_FLAG_FILE | MAIL_FLAG_PICTURES}) | flags);
  SetIcon(target);
  // The window now shows the stored mail.
  if (item == 0) WindowRelink(FormGid(form), target, false);
  MailFree(r);
  return target;
}

void SaveComposed(QelWord form) {
  if (StoreOutgoing(form, 0) == 0) return;
  if (RecordValue(GID_MAIL_CLOSE_SENT) != 0) {
    WindowRemove(FormGid(form));
    Send(SVC_DISPLAY, kDmClose, kAddrObject, form, QelWord{0}, QelWord{0});
  }
  if (RecordValue(GID_MAIL_SAVED_FORM) != 0) OpenForm(GID_FORM_SAVED_OUTGOING);
}

void WriteBackEdited(QelWord form) {
  const uint32_t window = FormGid(form);
  const QelWord item = WindowItem(window);
  // The test for 0 matters beyond a missing link: StoreOutgoing would take item 0 as a new mail
  // and add a second one.
  if (item == 0 || StoreOutgoing(form, item) == 0) return;
  WindowRemove(window);
  Send(SVC_DISPLAY, kDmClose, kAddrObject, form, QelWord{0}, QelWord{0});
  if (RecordValue(GID_MAIL_TELL_SENT) != 0) InfoBox("%s", MailString(kStrChangesSaved));
}

// The record stays with the caller on every path. Failures are answered with 0 and no message box,
// unlike in StoreOutgoing.
QelWord StoreConverted(MailRecord* r, bool received) {
  const uint32_t flags = RecordFlags(r);
  if ((flags & MAIL_FLAG_PICTURES) != 0 && !PictureSpace()) return 0;
  const QelWord folder = MailFolder(MailString(received ? kStrIncomingPath : kStrWaitingPath));
  if (folder == 0) return 0;
  const std::string line = MailListLine(r, received);
  const QelWord item = NewMailItem(received ? MAIL_KIND_LISTED : MAIL_KIND_WAITING, 40, line.c_str(), r->mailId);
  if (item == 0) return 0;
  Org(MSG_ORG_SET_DATA2, item, flags);
  SetIcon(item);
  // If either step fails the item is deleted, so no empty mail is left in the folder.
  if (Org(MSG_ORG_INSERT_CHILD, folder, item) == 0 || PackAndWrite(item, r) == 0) {
    Org(MSG_ORG_DELETE, item);
    return 0;
  }
  return item;
}

void EditWaitingMail(QelWord item) {
  // One window per item: a second one would write its own text over the first one's changes.
  if (const uint32_t window = WindowOfItem(item)) {
    DisplayAt(kDmBringToFront, window, 0);
    return;
  }
  MailRecord* r = UnpackItem(item);
  if (r == nullptr) return;
  SetCurrentText(r->subject != nullptr ? r->subject : "");
  OpenForm(GID_FORM_EDIT_MAIL);
  const QelWord form = OpenedForm(GID_FORM_EDIT_MAIL);
  if (form == 0) {
    MailFree(r);
    return;
  }
  if (const uint32_t window = WindowAdd(item)) DisplayOn(kDmSetGid, form, 0, QelWord{window});
  SetVariableLong(form, kVarMailForm, 1);
  SetField(form, kRidTo, r->to);
  SetField(form, kRidCc, r->cc);
  SetField(form, kRidSubject, r->subject);
  if (r->forwardOf != 0) {
    DisplayOn(kDmSetDisabled, form, kRidAttach, QelWord{1});
    DisplayOn(MSG_DISPLAY_SET_EDIT_CODEPAGE, form, kRidBody, QelWord{0});
    // RecordFromForm reads this variable, so the link to the forwarded mail survives storing the
    // edited one.
    SetVariableLong(form, kVarForwardOf, r->forwardOf);
  }
  DisplayOn(MSG_DISPLAY_SELECT_VALUE, form, kRidPriority, QelWord{r->priority});
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    const auto* data = reinterpret_cast<const char*>(p->data);
    if (p->kind == PART_TEXT || IsMarkupKind(p->kind)) {
      // Text and markup parts are appended in record order to the one body field, and storing the
      // form again makes a single text part of them.
      if (data != nullptr) FillLong(form, kRidBody, data, static_cast<uint32_t>(strnlen(data, p->length)));
    } else if (p->kind == PART_FILE) {
      DisplayOn(kDmSetText, form, kRidFileName, AttachName(p).c_str());
      FormEvent(kFormEventFileAttached, ChildObject(form, kRidAttach), 0);
    } else if (p->kind == PART_FILE_LIST && data != nullptr && p->length != 0) {
      Send(SVC_FILE, kFileSetList, form, data, QelWord{p->length - 1});
    }
  }
  DisplayOn(kDmClearModified, form, kRidBody);
  DisplayOn(kDmUpdate, form, 0);
  DisplayOn(kDmActivate, form, kRidTo);
  // Freed last, since the fields are filled straight from the record's texts and parts.
  MailFree(r);
}

}  // namespace mail
