// The text rules of mail: the address-list parser, subject lines of replies
// and forwards, the line of a mail in a list, and blind copies in compose
// fields.
#include <algorithm>
#include <cstring>

#include "mail_internal.h"
#include "mail_strings.h"
#include "qellocale.h"
#include "windows.h"

namespace mail {

namespace {

// Reads and builds the text of mail fields: address lists, reply and forward subjects, list lines
// and compose fields. ParseAddress takes one entry from the front of a text and reports the bytes
// it used, so Addresses can call it again on the rest; MailListLine uses it for the name column.
// SplitBlindCopies takes parenthesised entries out of a field, and AppendAddresses writes them in
// that form. The parser steps over double-byte characters whole, but a lead byte right before the
// end counts as one byte, so no step passes the terminating zero.
bool IsLead(const char* p) { return IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != 0; }

bool IsLetter(const char* p) { return IsLead(p) || IsCharAlpha(static_cast<unsigned char>(*p)) != 0; }

bool IsLetterOrDigit(const char* p) {
  return IsLead(p) || IsCharAlphaNumeric(static_cast<unsigned char>(*p)) != 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The labels an address text may begin with, in the order they are tried.
constexpr uint32_t kLabels[] = {kStrFromLabel, kStrToLabel,     kStrCcLabel,
                                kStrBccLabel,  kStrSenderLabel, kStrReplyToLabel};

bool StartsWithCaseBlind(const char* text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return std::strlen(text) >= n && QellocaleStrNICmp(text, prefix, static_cast<uint32_t>(n)) == 0;
}

}  // namespace

// ---- Address parser ---------------------------------------------------------------

ParsedAddress ParseAddress(const char* text) {
  ParsedAddress out;
  if (text == nullptr) return out;
  const char* p = text;
  while (*p != 0 && ((static_cast<unsigned char>(*p) >= 1 && static_cast<unsigned char>(*p) <= 32) || *p == ',' ||
                     *p == 0x7F)) {
    ++p;
  }
  if (*p == 0) {
    out.consumed = static_cast<size_t>(p - text);
    return out;
  }
  // At most one label is removed. It counts in consumed but not in address, because start is set
  // after it.
  for (uint32_t id : kLabels) {
    if (StartsWithCaseBlind(p, MailString(id))) {
      p += std::strlen(MailString(id));
      break;
    }
  }
  const char* start = p;
  // Stays true while the entry reads as a plain name. Punctuation outside the specialChar set,
  // such as the dot in "j.doe", clears it.
  bool asName = IsLetter(p);
  bool leadingComment = false;
  const char* q = p;
  if (*q == '(') {
    // A first opening parenthesis opens a leading comment, closed by the
    // first closing one at depth 0.
    leadingComment = true;
    asName = q[1] == 0 || IsLetter(q + 1);
    ++q;
  }
  bool inQuotes = false, inBrackets = false, inGroup = false, inAngle = false, escape = false;
  bool special = false, noAtYet = true, atOrColon = false;
  int depth = 0;
  const uint32_t always = T().addressSwitch138;
  while (*q != 0) {
    const char c = *q;
    // The character after a backslash is skipped unread, so an escaped comma does not end the
    // entry. A backslash at the very end leaves escape set, which makes the entry invalid.
    if (escape) {
      escape = false;
      q += IsLead(q) ? 2 : 1;
      continue;
    }
    if (IsLead(q)) {
      q += 2;
      continue;
    }
    if (c == '\\') {
      escape = true;
      ++q;
      continue;
    }
    if (IsLetterOrDigit(q) || c == ' ') {
      ++q;
      continue;
    }
    if (asName && c == '/' && (q[1] == 'a' || q[1] == 'A')) {
      q += 2;
      while (*q == ' ') ++q;
      continue;
    }
    if (c == ')' && depth == 0 && !inQuotes && !inBrackets && leadingComment) {
      leadingComment = false;
      ++q;
      continue;
    }
    if ((!special || always) && (c == '\r' || c == '\n' || c == ',' || c == 0x7F)) break;
    const bool specialChar = c == '"' || c == '(' || c == ')' || c == ':' || c == ';' || c == '<' || c == '>' ||
                             c == '@' || c == '[' || c == ']';
    if (specialChar) {
      if (c == '"') {
        if (depth == 0 && !inBrackets) inQuotes = !inQuotes;
      } else if (inQuotes) {
        special = true;
      } else if (c == '(' && !inBrackets) {
        ++depth;
      } else if (c == ')' && !inBrackets) {
        if (depth > 0) --depth;
      } else if (c == ':' && !inAngle && !inBrackets && depth == 0) {
        inGroup = true;
        atOrColon = true;
        noAtYet = false;
      } else if (c == ';') {
        inGroup = false;
      } else if (c == '<' && depth == 0) {
        inAngle = true;
      } else if (c == '>' && depth == 0) {
        inAngle = false;
      } else if (c == '@' && depth == 0 && !inBrackets) {
        atOrColon = true;
        noAtYet = false;
      } else if (c == '[' && depth == 0) {
        inBrackets = true;
      } else if (c == ']' && depth == 0) {
        inBrackets = false;
      }
    } else {
      // Set afresh each time, not accumulated: the latest ordinary punctuation decides, so the
      // mark drops once such a character appears outside quotes, parentheses, groups and square
      // brackets.
      special = inQuotes || depth > 0 || inGroup || inBrackets;
      asName = false;
    }
    ++q;
  }
  out.found = true;
  // Counted before the trimming below, so the caller also moves past the blanks cut from address.
  out.consumed = static_cast<size_t>(q - text);
  out.address.assign(start, static_cast<size_t>(q - start));
  while (!out.address.empty()) {
    const auto c = static_cast<unsigned char>(out.address.back());
    if (!((c >= 1 && c <= 32) || c == 0x7F)) break;
    out.address.pop_back();
  }
  const bool nameOnly = asName;
  out.valid = out.address.size() > 2 && !special && !escape && !inAngle &&
              (nameOnly || atOrColon || (T().addressSwitch139 != 0 && noAtYet));
  return out;
}

std::list<ParsedAddress> Addresses(const char* text) {
  std::list<ParsedAddress> out;
  const char* p = text;
  while (p != nullptr && *p != 0) {
    ParsedAddress a = ParseAddress(p);
    // Stopping on zero consumed bytes guarantees progress. Entries that are not valid are returned
    // too, so callers have to check valid.
    if (!a.found || a.consumed == 0) break;
    p += a.consumed;
    out.push_back(std::move(a));
  }
  return out;
}

// ---- Subject lines -----------------------------------------------------------------

std::string SubjectLine(const char* subject, bool forward) {
  const char* s = subject != nullptr ? subject : "";
  const char* re = MailString(kStrRe);
  const char* fwd = MailString(kStrFwd);
  // Strips the whole run of reply and forward prefixes, in any order, so they do not pile up; the
  // one wanted is put back below.
  for (;;) {
    while (*s == ' ') ++s;
    if (StartsWithCaseBlind(s, re)) {
      s += std::strlen(re);
    } else if (StartsWithCaseBlind(s, fwd)) {
      s += std::strlen(fwd);
    } else {
      break;
    }
  }
  std::string line = forward ? fwd : re;
  line += ' ';
  const size_t room = 80 - line.size();
  const size_t length = std::strlen(s);
  // With a 3-byte prefix and its blank, room is 76: a subject of 76 bytes is cut to at most 73
  // plus the dots, 80 in all, while one of 75 goes in whole.
  if (length >= room) {
    line.append(s, CutOnCharacter(s, length, room - 3));
    line += "...";
  } else {
    line += s;
  }
  return line;
}

// ---- The line of a mail in a list ---------------------------------------------------

std::string MailListLine(const MailRecord* r, bool incoming) {
  std::string line;
  const char* date = r != nullptr && r->date != nullptr ? r->date : "";
  const char* end = std::strchr(date, ' ');
  // When the first blank comes this early, the date runs to the third blank: "12 Mar 1999 10:15"
  // gives "12 Mar 1999", while "1999-03-12 10:15" stops at its first. With too few blanks the
  // whole text is used.
  if (end != nullptr && end - date < 5) {
    for (int blanks = 1; end != nullptr && blanks < 3; ++blanks) end = std::strchr(end + 1, ' ');
  }
  line.append(date, end != nullptr ? static_cast<size_t>(end - date) : std::strlen(date));
  line += '\t';
  const char* who = r == nullptr ? nullptr : incoming ? r->from : r->to;
  if (who != nullptr) {
    // The entry's address: the text after its tab is not part of it.
    std::string entry = who;
    entry.resize(std::min(entry.find('\t'), entry.size()));
    const std::string first = ParseAddress(entry.c_str()).address;
    line.append(first, 0, CutOnCharacter(first.c_str(), first.size(), 16));
  }
  line += '\t';
  if (r != nullptr && r->subject != nullptr) line += r->subject;
  // The line is kept in a buffer of 288 bytes.
  line.resize(CutOnCharacter(line.c_str(), line.size(), 287));
  return line;
}

// ---- Blind copies and address lists of compose fields -------------------------------

void SplitBlindCopies(const char* text, std::string* stays, std::string* blind) {
  // Both outputs are cleared before text is read, so text must not point into either of them.
  stays->clear();
  blind->clear();
  const std::string t = text != nullptr ? text : "";
  if (t.find('(') == std::string::npos) {
    *stays = t;
    return;
  }
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '(') {
      stays->push_back(t[i++]);
      continue;
    }
    // Does the section begin an entry?
    size_t k = i;
    while (k > 0 && IsBlank(t[k - 1])) --k;
    bool begins = k == 0 || t[k - 1] == ',';
    if (!begins) {
      // A comma after the last @ also means a new entry. In "a@b, Joe (x@y)" the section is a
      // blind copy and Joe stays; in "a@b (Ann)" it belongs to the address and stays.
      const size_t at = t.rfind('@', i);
      const size_t comma = t.rfind(',', i);
      begins = at != std::string::npos && comma != std::string::npos && comma > at;
    }
    size_t close = i + 1;
    for (int depth = 1; close < t.size(); ++close) {
      if (t[close] == '(') ++depth;
      if (t[close] == ')' && --depth == 0) break;
    }
    if (!begins) {
      // Copied with its inner parentheses, so those are not examined as sections of their own. An
      // unclosed section runs to the end of the text.
      const size_t stop = close < t.size() ? close + 1 : t.size();
      stays->append(t, i, stop - i);
      i = stop;
      continue;
    }
    std::string address = t.substr(i + 1, (close < t.size() ? close : t.size()) - i - 1);
    while (!address.empty() && IsBlank(address.front())) address.erase(0, 1);
    while (!address.empty() && IsBlank(address.back())) address.pop_back();
    if (!address.empty()) {
      if (!blind->empty()) *blind += ", ";
      *blind += address;
    }
    i = close < t.size() ? close + 1 : t.size();
  }
  // What stays loses the empty entries the sections left.
  std::string tidy;
  size_t entryStart = 0;
  for (size_t j = 0; j <= stays->size(); ++j) {
    if (j < stays->size() && (*stays)[j] != ',') continue;
    std::string entry = stays->substr(entryStart, j - entryStart);
    while (!entry.empty() && IsBlank(entry.front())) entry.erase(0, 1);
    while (!entry.empty() && IsBlank(entry.back())) entry.pop_back();
    if (!entry.empty()) {
      if (!tidy.empty()) tidy += ", ";
      tidy += entry;
    }
    entryStart = j + 1;
  }
  *stays = tidy;
}

std::string AppendAddresses(const char* field, const char* addresses, bool blind) {
  std::string text = field != nullptr ? field : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty()) {
    if (text.back() == ',') {
      text += ' ';
    } else if (text.back() != '(') {
      text += ", ";
    }
  }
  if (blind) text += '(';
  text += addresses != nullptr ? addresses : "";
  if (blind) text += ')';
  return text;
}

}  // namespace mail
