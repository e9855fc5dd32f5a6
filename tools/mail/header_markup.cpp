// The header block put in front of a mail when it is shown or embedded: its
// subject, date, address lists, Reply-to lines and attached file, in the
// rich-text markup.
//
// The markup has no escapes, so texts from the host never go in as they
// are: a '<' becomes the code page's single angle quotation mark (no tag
// can start inside a host text), and inside an attribute value a '"'
// becomes "'" and a '>' the closing angle quotation mark (the value cannot
// end early and let the rest become tags or attributes).
#include <cstring>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/file_util.h"
#include "qel/services.h"
#include "windows.h"

namespace mail {

namespace {

constexpr size_t kLineWidth = 51;
constexpr size_t kMaxReplyAddress = 2047;

const char* OpenAngle() { return IsDbcs() ? "\x81\x71" : "\x8B"; }
const char* CloseAngle() { return IsDbcs() ? "\x81\x72" : "\x9B"; }

bool Lead(const char* p) { return IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != 0; }

// A host text inside the markup's text.
std::string TextOf(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length && text[i] != 0;) {
    if (Lead(text + i) && i + 1 < length) {
      out.append(text + i, 2);
      i += 2;
      continue;
    }
    if (text[i] == '<') {
      out += OpenAngle();
    } else {
      out += text[i];
    }
    ++i;
  }
  return out;
}
std::string TextOf(const std::string& text) { return TextOf(text.c_str(), text.size()); }

// A host text inside a double-quoted attribute value.
std::string AttributeOf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (Lead(text.c_str() + i) && i + 1 < text.size()) {
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    const char c = text[i++];
    if (c == '<') {
      out += OpenAngle();
    } else if (c == '>') {
      out += CloseAngle();
    } else if (c == '"') {
      out += '\'';
    } else {
      out += c;
    }
  }
  return out;
}

// The entries of an address list ("\n " between entries), each without
// the text after its tab.
std::list<std::string> Entries(const char* list) {
  std::list<std::string> out;
  if (list == nullptr) return out;
  const char* p = list;
  while (*p != 0) {
    const char* end = std::strstr(p, "\n ");
    std::string entry(p, end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p));
    const size_t tab = entry.find('\t');
    if (tab != std::string::npos) entry.resize(tab);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\r' || entry.back() == '\n')) entry.pop_back();
    if (!entry.empty()) out.push_back(entry);
    if (end == nullptr) break;
    p = end + 2;
  }
  return out;
}

void AddressLines(std::string& out, uint32_t labelId, const char* list, bool links) {
  const std::list<std::string> entries = Entries(list);
  if (entries.empty()) return;
  const char* label = MailString(labelId);
  out += label;
  size_t line = std::strlen(label);
  bool first = true;
  for (const std::string& address : entries) {
    if (!first && line + 2 + address.size() > kLineWidth) {
      out += "\r\n";
      out += label;
      line = std::strlen(label);
      first = true;
    }
    if (!first) {
      out += ", ";
      line += 2;
    }
    out += links ? "<H M=\"" + AttributeOf(address) + "\">" : TextOf(address);
    line += address.size();
    first = false;
  }
  out += "\r\n";
}

// A header part that may carry "Reply-to:": with links, its address
// becomes a mail link.
void ReplyToPart(std::string& out, const MailPiece* piece, bool links) {
  const char* text = reinterpret_cast<const char*>(piece->data);
  const size_t length = piece->data != nullptr ? strnlen(text, piece->length) : 0;
  if (length == 0) return;
  const std::string whole(text, length);
  const char* label = "Reply-to:";
  const char* found = links ? FindSubstring(whole.c_str(), label, 0, 0) : nullptr;
  if (found == nullptr) {
    out += TextOf(whole);
    return;
  }
  size_t at = static_cast<size_t>(found - whole.c_str()) + std::strlen(label);
  if (at < whole.size()) ++at;  // one character after the label
  out += TextOf(whole.substr(0, at));
  // The address: printable characters up to a blank; it also ends at a
  // character that could close the attribute or start a tag.
  size_t end = at;
  while (end < whole.size() && end - at < kMaxReplyAddress) {
    const auto c = static_cast<unsigned char>(whole[end]);
    if (c <= ' ' || c == 0x7F || c == '"' || c == '<' || c == '>') break;
    ++end;
  }
  const std::string address = whole.substr(at, end - at);
  if (address.empty()) {
    out += TextOf(whole.substr(at));
    return;
  }
  out += "<A HREF=\"mailto:" + AttributeOf(address) + "\">" + TextOf(address) + "</A>";
  out += TextOf(whole.substr(end));
}

void FileLine(std::string& out, const MailPiece* file) {
  const uint32_t size = AttachGet32(file, ATTACH_SIZE);
  uint32_t minutes = static_cast<uint32_t>(Send(SVC_XFER, 14, size));
  if (minutes < 1) minutes = 1;
  const uint32_t speed = static_cast<uint32_t>(Send(SVC_XFER, 15));
  char speedText[32];
  if (speed == 0) {
    lstrcpyn(speedText, MailString(kStrTcpIp), sizeof speedText);
  } else {
    wsprintf(speedText, MailString(kStrBps), static_cast<unsigned long>(speed));
  }
  const std::string name = TextOf(AttachName(file));
  // The name is at most 259 bytes (518 escaped in the double-byte mode), so
  // the line fits the formatter's 1024 bytes.
  char line[1024];
  wsprintf(line, MailString(minutes == 1 ? kStrFileLine : kStrFileLinePlural), name.c_str(),
           static_cast<unsigned long>(size), speedText, static_cast<unsigned long>(minutes));
  out += line;
}

}  // namespace

std::string HeaderMarkup(const MailRecord* r) {
  std::string out = "<HTML><PRE><BODY QELMAILHEADER><FONT FACE=\"Arial\" COLOR=\"#000000\">";
  if (r == nullptr) return out + "</FONT><FONT COLOR=\"#??????\"></PRE></HTML>";
  if (r->subject != nullptr && r->subject[0] != 0) {
    out += MailString(kStrSubjLabel);
    out += "<H7>" + TextOf(r->subject, std::strlen(r->subject)) + "</H7>\r\n";
  }
  if (r->date != nullptr && r->date[0] != 0) {
    out += MailString(kStrDateLabel);
    out += TextOf(r->date, std::strlen(r->date)) + "\r\n";
  }
  const bool links = RecordValue(GID_MAIL_LINKS_IN_HEADER) != 0;
  if (r->noAddressHeader == 0) {
    AddressLines(out, kStrFromLabel, r->from, links);
    AddressLines(out, kStrToLabel, r->to, links);
    AddressLines(out, kStrCcLabel, r->cc, links);
    AddressLines(out, kStrBccLabel, r->bcc, links);
  }
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    if (p->kind == PART_HEADER) ReplyToPart(out, p, links);
  }
  if (const MailPiece* file = FindAttachment(r)) FileLine(out, file);
  out += "</FONT><FONT COLOR=\"#??????\"></PRE></HTML>";
  return out;
}

}  // namespace mail
