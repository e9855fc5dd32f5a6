// Replies and forwards of the mail shown in a reading window: the subject
// line, the reply or forward form filled with addresses, and the answered
// mail quoted into its body.
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "windows.h"

namespace mail {

namespace {

// Builds a reply or forward from the mail in a reading window. ReplyOrForward unpacks that mail
// into a record, opens the matching form, fills in the addresses and subject, then has Quote
// append the old text to the body. The small helpers cut address lists into bare entries and join
// them again. The record belongs to ReplyOrForward, which frees it on each way out once unpacking
// has succeeded.
enum : uint32_t {
  kRidMailId = 1,
  kRidTo = 3,
  kRidCc = 5,
  kRidSubject = 8,
  kRidBody = 12,
  kQuotePiece = 32000,
  kQuoteWhole = 63999,
};

std::string BeforeTab(const char* text) {
  if (text == nullptr) return "";
  const char* tab = std::strchr(text, '\t');
  return tab != nullptr ? std::string(text, static_cast<size_t>(tab - text)) : std::string(text);
}

// The entries of an address list, each without what follows its tab.
std::list<std::string> EntriesOf(const char* list) {
  std::list<std::string> out;
  if (list == nullptr) return out;
  const char* p = list;
  for (;;) {
    const char* end = std::strstr(p, "\n ");
    // Entries are separated by a newline and a space, so "Ann\tx\n Bob" gives "Ann" and "Bob". An
    // entry with nothing before its tab is dropped.
    std::string entry = BeforeTab(std::string(p, end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p)).c_str());
    if (!entry.empty()) out.push_back(entry);
    if (end == nullptr) break;
    p = end + 2;
  }
  return out;
}

std::string Joined(const std::list<std::string>& entries) {
  std::string out;
  for (const std::string& e : entries) {
    if (!out.empty()) out += ", ";
    out += e;
  }
  return out;
}

// The text of the mail being answered: the markup of the reading window's
// view, else its plain text converted for quoting.
std::string QuotedText(QelWord window, const MailRecord* r) {
  const auto length = static_cast<uint32_t>(DisplayOn(kDmMarkupLength, window, 1));
  auto* markup = reinterpret_cast<char*>(DisplayOn(kDmGetMarkup, window, 1));
  if (markup != nullptr) {
    // A reported length of 0 falls back to the terminating zero; otherwise the length bounds the
    // scan.
    std::string text(markup, length != 0 ? strnlen(markup, length) : std::strlen(markup));
    Mem_Free2(markup);
    return text;
  }
  auto* plain = reinterpret_cast<char*>(DisplayOn(kDmGetText, window, 1));
  if (plain == nullptr) return "";
  // Conversion is asked for only when the setting is nonzero and the record does not ask to keep
  // its text.
  const uint32_t convert = RecordValue(GID_MAIL_QUOTE_CONVERT) != 0 && r->keepText == 0 ? 1 : 0;
  auto* converted = reinterpret_cast<char*>(Send(SVC_FORMS, MSG_FORMS_CONVERT_TEXT, plain, convert));
  // Without a converted text the plain text is quoted as it came. The copy is made before both
  // buffers are freed.
  std::string text = converted != nullptr ? converted : plain;
  if (converted != nullptr) Mem_Free2(converted);
  Mem_Free2(plain);
  return text;
}

// Leaves the body untouched when there is no sender or no text, so the date and sender lines never
// stand without a quote below them.
void Quote(QelWord form, QelWord window, const MailRecord* r) {
  const std::string sender = BeforeTab(r->from);
  if (sender.empty()) return;
  const std::string text = QuotedText(window, r);
  if (text.empty()) return;
  char line[1024];
  // Date and sender are each cut to 400 bytes to leave room for the surrounding wording in the
  // 1024-byte line.
  const std::string date = std::string(r->date != nullptr ? r->date : "").substr(0, 400);
  wsprintf(line, MailString(kStrQuoteDate), date.c_str());
  DisplayOn(kDmAppendText, form, kRidBody, line);
  wsprintf(line, MailString(kStrQuoteSender), sender.substr(0, 400).c_str());
  DisplayOn(kDmAppendText, form, kRidBody, line);
  // Up to 63999 bytes go in one call. A text of 70000 bytes goes as 32000, 32000 and 6000.
  if (text.size() > kQuoteWhole) {
    for (size_t at = 0; at < text.size(); at += kQuotePiece) {
      const size_t n = text.size() - at < size_t{kQuotePiece} ? text.size() - at : size_t{kQuotePiece};
      AppendBytesOn(form, kRidBody, text.data() + at, static_cast<uint32_t>(n));
    }
  } else {
    AppendBytesOn(form, kRidBody, text.data(), static_cast<uint32_t>(text.size()));
  }
}

}  // namespace

// Command 1 forwards, 2 replies to all, and any other value replies to the sender side only.
void ReplyOrForward(QelWord window, uint32_t command) {
  const bool forward = command == 1;
  const bool all = command == 2;
  const auto windowId = static_cast<uint32_t>(Send(SVC_DISPLAY, kDmGetGid, window));
  MailRecord* r = UnpackItem(WindowItem(windowId));
  if (r == nullptr) return;
  const std::string line = SubjectLine(r->subject, forward);
  SetCurrentText(line.c_str());
  OpenForm(forward ? GID_FORM_FORWARD : GID_FORM_REPLY);
  const QelWord form = OpenedForm(forward ? GID_FORM_FORWARD : GID_FORM_REPLY);
  if (form == 0) {
    MailFree(r);
    return;
  }
  SetVariableLong(form, 130, 1);
  if (forward) {
    char id[16];
    wsprintf(id, "%lu", static_cast<unsigned long>(r->mailId));
    DisplayOn(kDmSetText, form, kRidMailId, id);
    SetVariableLong(form, 129, r->mailId);
  } else {
    const std::list<std::string> listA = EntriesOf(r->listA);
    // The entries of listA take the place of the sender when there are any.
    std::string to = listA.empty() ? BeforeTab(r->from) : Joined(listA);
    // The whole To line is built first and set once: a rendered field takes
    // set text at its next update, so text appended before then would be
    // shown ahead of it.
    if (all) {
      std::list<std::string> exclusions = EntriesOf(r->listB);
      // With no entries in listB, the member's own screen name is left out instead, its trailing
      // blanks removed before the comparison.
      if (exclusions.empty()) {
        std::string self = T().screenName;
        while (!self.empty() && self.back() == ' ') self.pop_back();
        exclusions.push_back(self);
      }
      auto excluded = [&](const std::string& entry) {
        for (const std::string& x : exclusions) {
          if (CompressedMatch(entry.c_str(), x.c_str()) != 0) return true;
        }
        return false;
      };
      for (const std::string& entry : EntriesOf(r->to)) {
        if (!excluded(entry)) to += ", " + entry;
      }
      const std::string cc = Joined(EntriesOf(r->cc));
      if (!cc.empty()) DisplayOn(kDmAppendText, form, kRidCc, cc.c_str());
    }
    DisplayOn(kDmSetText, form, kRidTo, to.c_str());
  }
  DisplayOn(kDmSetText, form, kRidSubject, line.c_str());
  DisplayOn(kDmSetTitle, form, 0, line.c_str());
  Quote(form, window, r);
  if (forward) DisplayOn(kDmAppendText, form, kRidBody, "\r\n");
  DisplayOn(kDmTextWasSet, form, kRidBody);
  DisplayOn(kDmActivate, form, forward ? kRidTo : kRidBody);
  // Comes after the quote has been appended, so that the prefilled body starts out as not
  // modified.
  DisplayOn(kDmSetModified, form, kRidBody, QelWord{0});
  DisplayOn(kDmUpdate, form, 0);
  MailFree(r);
}

}  // namespace mail
