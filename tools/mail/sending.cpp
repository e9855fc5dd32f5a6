// Sending a mail: the header stream ("mN", or "m4" for a forward) and the
// parts stream ("mN", "m4" with a begin, "m5" without), both built through
// the request service with reply protocol 17; the text walk that sends a
// body's plain text and its tags; and the end of a send.
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/atoms.h"
#include "qel/file_util.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "qellocale.h"
#include "windows.h"

namespace mail {

namespace {

enum : uint32_t {
  kAtomBegin = 0,
  kAtomHeaderEnd = 1,
  kAtomEnd = 2,
  kAtomPartBegin = 7,
  kAtomPartEnd = 8,
  kAtomAddress = 9,
  kAtomSubject = 10,
  kAtomText = 11,
  kAtomPartData = 12,
  kAtomForwardOf = 18,
  kAtomAddressKind = 19,
  kAtomPartKind = 20,
  kAtomFileName = 21,
  kAtomFileSize = 22,
  kAtomPriority = 26,
  kUniCodePage = 22,
  // The text walk collects plain text in a buffer of 64,000 bytes (one for
  // its terminating zero): a longer run goes in pieces of this size.
  kRunMax = 63999,
  kFileNameMax = 64,
  kRichFlagObject = 12,
};
enum : uint16_t { kEmbedSendText = 0, kXferContinue = 3, kRichSetFlag = 5 };

// The tags the walk recognises, by class: 1 the binary section, 2 pictures,
// 3 anchors, 4 line breaks, 5 the rest.
struct Tag {
  const char* name;
  uint8_t cls;
};
constexpr Tag kTags[] = {
    {"BR", 4},    {"FONT", 5}, {"B", 5},     {"I", 5},      {"U", 5},      {"S", 5},   {"SUB", 5},
    {"SUP", 5},   {"BIG", 5},  {"SMALL", 5}, {"H1", 5},     {"H2", 5},     {"H3", 5},  {"P", 5},
    {"BODY", 5},  {"HTML", 5}, {"PRE", 5},   {"XMP", 5},    {"H7", 5},     {"H", 5},   {"QELPROMO", 5},
    {"IMG", 2},   {"EMBED", 2}, {"BINARY", 1}, {"A", 3},
};
constexpr uint32_t PartKindOfClass(uint8_t cls) {
  return cls == 3 ? 270 : cls == 4 ? 274 : cls == 2 ? 273 : cls == 5 ? 272 : 0;
}

// A text for the host: converted when the language library says so (its
// code page announced first with UNI 22), else sent as it is.
void SendHostText(QelWord request, const char* text, uint32_t length, uint32_t atom, uint16_t flag = 1) {
  QellocaleToHostRecord conversion = {text, length, 0, flag};
  char* converted = QellocaleToHost(&conversion);
  if (conversion.code != 0) RequestNumber(request, conversion.code, 2, kUniCodePage, ATOM_PROTO_UNI);
  if (converted != nullptr) {
    RequestData(request, converted, conversion.length, atom, ATOM_PROTO_MIP);
    Mem_Free2(converted);
  } else {
    RequestText(request, text, length, atom, ATOM_PROTO_MIP);
  }
}

// The length of the name's characters (a double-byte character counts one).
size_t Characters(const std::string& text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) {
    i += IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  return n;
}

// The tag starting at text[0] == '<': its class and length from "<"
// through ">", or 0 when it is no tag of the table.
uint32_t RecogniseTag(const uint8_t* text, uint32_t length, uint8_t* cls, bool* closing) {
  const auto* t = reinterpret_cast<const char*>(text);
  uint32_t end = 1;
  while (end < length && t[end] != '>') ++end;
  if (end >= length) return 0;
  uint32_t at = 1;
  *closing = at < end && t[at] == '/';
  if (*closing) ++at;
  uint32_t nameEnd = at;
  while (nameEnd < end && t[nameEnd] != ' ') ++nameEnd;
  const uint32_t nameLength = nameEnd - at;
  for (const Tag& tag : kTags) {
    if (std::strlen(tag.name) != nameLength || QellocaleStrNICmp(t + at, tag.name, nameLength) != 0) continue;
    if (tag.cls == 3 && !*closing) {
      // An opening anchor must carry "HREF" before its ">".
      bool href = false;
      for (uint32_t k = nameEnd; k + 4 <= end && !href; ++k) href = QellocaleStrNICmp(t + k, "HREF", 4) == 0;
      if (!href) return 0;
    }
    *cls = tag.cls;
    return end + 1;
  }
  return 0;
}

void SendRun(QelWord request, std::string& run) {
  if (run.empty()) return;
  SendHostText(request, run.data(), static_cast<uint32_t>(run.size()), kAtomText);
  run.clear();
}

void SendFilePart(QelWord request, const MailPiece* piece) {
  const uint32_t size = AttachGet32(piece, ATTACH_SIZE);
  const std::string name = AttachName(piece);
  if (size == 0) {
    StatusLine((std::string(MailString(kStrFileEmpty)) + " " + name).c_str());
    StatusLine(MailString(kStrFileSkipped));
    return;
  }
  QellocaleToHostRecord conversion = {name.c_str(), static_cast<uint32_t>(name.size()), 0, 1};
  char* converted = QellocaleToHost(&conversion);
  const uint32_t convertedLength = converted != nullptr ? conversion.length : static_cast<uint32_t>(name.size());
  if (Characters(name) > kFileNameMax || convertedLength > kFileNameMax) {
    Mem_Free2(converted);
    StatusLine(MailString(kStrFileNameLong));
    return;
  }
  RequestMark(request);
  RequestNumber(request, 0, 0, kAtomPartBegin, ATOM_PROTO_MIP);
  RequestNumber(request, PART_FILE, 4, kAtomPartKind, ATOM_PROTO_MIP);
  if (conversion.code != 0) RequestNumber(request, conversion.code, 2, kUniCodePage, ATOM_PROTO_UNI);
  if (converted != nullptr) {
    RequestData(request, converted, convertedLength, kAtomFileName, ATOM_PROTO_MIP);
  } else {
    RequestText(request, name.c_str(), convertedLength, kAtomFileName, ATOM_PROTO_MIP);
  }
  Mem_Free2(converted);
  RequestNumber(request, size, 4, kAtomFileSize, ATOM_PROTO_MIP);
  RequestNumber(request, 0, 0, kAtomPartEnd, ATOM_PROTO_MIP);
  if (T().state != MAIL_STATE_SEND_ONE) Send(SVC_XFER, kXferContinue);
}

// Data of a part in atoms 12 of at most a collecting buffer each (the
// request service takes a 16-bit length).
void SendPartData(QelWord request, const uint8_t* data, uint32_t length) {
  uint32_t at = 0;
  do {
    const uint32_t n = length - at < kRunMax ? length - at : uint32_t{kRunMax};
    RequestData(request, data + at, n, kAtomPartData, ATOM_PROTO_MIP);
    at += n;
  } while (at < length);
}

void SendPartsStream(MailRecord* r, bool begin) {
  const char* token = r->forwardOf != 0 ? (begin ? "m4" : "m5") : "mN";
  const QelWord request = NewRequest(ATOM_PROTO_MIP, token);
  if (request == 0) return;
  if (begin) RequestNumber(request, 1, 4, kAtomBegin, ATOM_PROTO_MIP);
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    if (p->kind == PART_TEXT && p->data != nullptr && p->length != 0) {
      WalkBodyText(request, p->data, static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(p->data), p->length)),
                   begin);
    } else if (p->kind == PART_FILE) {
      SendFilePart(request, p);
    } else if (p->kind == PART_RAW) {
      RequestMark(request);
      RequestNumber(request, 0, 0, kAtomPartBegin, ATOM_PROTO_MIP);
      RequestNumber(request, PART_RAW, 4, kAtomPartKind, ATOM_PROTO_MIP);
      SendPartData(request, p->data, p->length);
      RequestNumber(request, 0, 0, kAtomPartEnd, ATOM_PROTO_MIP);
    }
  }
  if (r->forwardOf != 0) RequestNumber(request, r->forwardOf, 4, kAtomForwardOf, ATOM_PROTO_MIP);
  if (!begin) RequestNumber(request, 0, 0, kAtomEnd, ATOM_PROTO_MIP);
  RequestSend(request);
}

void SendAddresses(QelWord request, const char* list, uint32_t kind) {
  if (list == nullptr || *list == 0) return;
  RequestNumber(request, kind, 2, kAtomAddressKind, ATOM_PROTO_MIP);
  for (const ParsedAddress& a : Addresses(list)) {
    if (a.address.empty()) continue;
    SendHostText(request, a.address.c_str(), static_cast<uint32_t>(a.address.size()), kAtomAddress);
  }
}

void SendHeaderStream(MailRecord* r, bool partsFirst) {
  const QelWord request = NewRequest(ATOM_PROTO_MIP, r->forwardOf != 0 ? "m4" : "mN");
  r->sid = request;
  if (request == 0) return;
  if (!partsFirst) RequestNumber(request, 0, 0, kAtomBegin, ATOM_PROTO_MIP);
  if (r->priority != 0) RequestNumber(request, 1, 1, kAtomPriority, ATOM_PROTO_MIP);
  SendAddresses(request, r->to, 0);
  SendAddresses(request, r->cc, 1);
  SendAddresses(request, r->bcc, 2);
  std::string subject = r->subject != nullptr ? r->subject : "";
  if (subject.empty()) {
    subject = MailString(kStrNoSubject);
    if (subject.empty()) subject = "No subject";
  }
  SendHostText(request, subject.c_str(), static_cast<uint32_t>(subject.size()), kAtomSubject);
  RequestNumber(request, 0, 0, kAtomHeaderEnd, ATOM_PROTO_MIP);
  if (partsFirst) RequestNumber(request, 0, 0, kAtomEnd, ATOM_PROTO_MIP);
  RequestSend(request);
  if (T().state != MAIL_STATE_SEND_ONE) {
    char line[160];
    wsprintf(line, MailString(kStrSending), subject.substr(0, 100).c_str());
    StatusLine(line);
  }
}

// A path's folder compared with the application's "misc\temp" folder: both
// made absolute and clean first; a path that climbs with ".." or names "."
// is never that folder.
bool InTemporaryFolder(const std::string& path) {
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find_first_of("\\/", at);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(at, end - at);
    if (component == ".." || component == ".") return false;
    at = end + 1;
  }
  char full[MAX_PATH];
  char* leaf = nullptr;
  const DWORD n = GetFullPathName(path.c_str(), sizeof full, full, &leaf);
  if (n == 0 || n >= sizeof full || leaf == nullptr) return false;
  const std::string folder(full, static_cast<size_t>(leaf - full));
  char temp[MAX_PATH];
  wsprintf(temp, "%s\\misc\\temp\\", LoaderGetAppPath());
  char tempFull[MAX_PATH];
  const DWORD m = GetFullPathName(temp, sizeof tempFull, tempFull, nullptr);
  if (m == 0 || m >= sizeof tempFull) return false;
  std::string a = folder, b = tempFull;
  for (std::string* s : {&a, &b}) {
    for (char& c : *s) {
      if (c == '/') c = '\\';
    }
  }
  return lstrcmpi(a.c_str(), b.c_str()) == 0;
}

void DeleteTemporaryZip(const std::string& path) {
  const char* extension = GetFileExtension(path.c_str());
  if (extension == nullptr || lstrcmpi(extension, "ZIP") != 0) return;
  if (!InTemporaryFolder(path)) {
    DebugMsg("Sent mail: its file is kept (not in the temporary folder)");
    return;
  }
  DeleteFile(path.c_str());
}

}  // namespace

void WalkBodyText(QelWord request, const uint8_t* text, uint32_t length, bool begin) {
  std::string run;
  run.reserve(length < kRunMax ? length : uint32_t{kRunMax});
  for (uint32_t i = 0; i < length;) {
    if (text[i] == '<') {
      uint8_t cls = 0;
      bool closing = false;
      const uint32_t tagLength = RecogniseTag(text + i, length - i, &cls, &closing);
      if (tagLength != 0 && !(cls == 1 && closing)) {
        SendRun(request, run);
        if (cls == 1) {
          // The body holds binary data: the embedded-data service sends it.
          Send(SVC_EMBEDDATA, kEmbedSendText, text, QelWord{length}, request, QelWord{begin ? 1u : 0u});
          return;
        }
        if (cls == 3) RequestMark(request);
        RequestNumber(request, 0, 0, kAtomPartBegin, ATOM_PROTO_MIP);
        RequestNumber(request, PartKindOfClass(cls), 4, kAtomPartKind, ATOM_PROTO_MIP);
        // The tag goes without its closing ">".
        RequestText(request, reinterpret_cast<const char*>(text + i), tagLength - 1, kAtomPartData, ATOM_PROTO_MIP);
        RequestNumber(request, 0, 0, kAtomPartEnd, ATOM_PROTO_MIP);
        i += tagLength;
        continue;
      }
    }
    run.push_back(static_cast<char>(text[i++]));
    // A run longer than the collecting buffer goes in pieces; nothing of
    // it is lost.
    if (run.size() == kRunMax) SendRun(request, run);
  }
  SendRun(request, run);
  RequestMark(request);
}

void SendRecord(MailRecord* r) {
  MailTool& t = T();
  if (t.outgoing != nullptr && t.outgoing != r) MailFree(t.outgoing);
  t.outgoing = r;
  if (r == nullptr) return;
  const uint32_t limit = RecordValue(GID_MAIL_SEND_LIMIT);
  uint64_t total = 0;
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) total += p->length;
  const bool partsFirst = limit != 0 && total < limit;
  if (partsFirst) SendPartsStream(r, true);
  SendHeaderStream(r, partsFirst);
}

void SendParts() {
  if (MailRecord* r = T().outgoing) SendPartsStream(r, false);
}

bool EndSend() {
  MailTool& t = T();
  MailRecord* r = t.outgoing;
  if (r == nullptr) return false;
  t.outgoing = nullptr;
  FileCopy(r, false, 0);
  const MailPiece* file = FindAttachment(r);
  if (file != nullptr) DeleteTemporaryZip(AttachName(file));
  MailFree(r);
  return file != nullptr;
}

void DropOutgoing() {
  MailTool& t = T();
  MailFree(t.outgoing);
  t.outgoing = nullptr;
}

void SendFormNow(QelWord form, bool richFlag) {
  MailTool& t = T();
  t.sendForm = form;
  t.sendItem = WindowItem(FormGid(form));
  t.sendRichFlag = richFlag;
  if (richFlag) Send(SVC_RICHTEXT, kRichSetFlag, ChildObject(form, kRichFlagObject), QelWord{1});
  MailRecord* r = RecordFromForm(form, true);
  if (r == nullptr) {
    SetState(MAIL_STATE_IDLE);
    WaitOff();
    return;
  }
  SendRecord(r);
}

bool SendItemNow(QelWord item) {
  MailRecord* r = UnpackItem(item);
  if (r == nullptr) return false;
  // A stored mail keeps the member's fields: blind copies go now.
  std::string stays, blind;
  SplitBlindCopies(r->to, &stays, &blind);
  std::string bcc = blind;
  TextFree(&r->to);
  if (!stays.empty()) r->to = TextCopy(stays.c_str());
  SplitBlindCopies(r->cc, &stays, &blind);
  if (!blind.empty()) bcc += (bcc.empty() ? "" : ", ") + blind;
  TextFree(&r->cc);
  if (!stays.empty()) r->cc = TextCopy(stays.c_str());
  if (!bcc.empty() && (r->bcc == nullptr || *r->bcc == 0)) {
    TextFree(&r->bcc);
    r->bcc = TextCopy(bcc.c_str());
  }
  SendRecord(r);
  return true;
}

}  // namespace mail
