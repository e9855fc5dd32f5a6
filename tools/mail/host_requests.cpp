// The mail tool's requests to the host besides sending: reading a mail
// ("m3"), marking one ("m2"), fetching an attached file ("eD", or queued
// with the transfer service), the raw packets of automatic sessions ("ek",
// "LO") and their end request ("SF"), and fetching a posting ("yo").
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/atoms.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qelwire.h"

namespace mail {

namespace {

enum : uint32_t {
  kAtomAcknowledge = 4,
  kAtomPostingId = 14,
  kAtomMailId = 43,
  kAtomMarkValue = 44,
  kAtomNewFlag = 49,
  kAtomAutomatic = 50,
  kSubjectMax = 255,
  kTransferRecordBytes = 333,
};
enum : uint16_t { kXferQueueFile = 12 };

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutBe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

void ReadRequest(uint32_t mailId, bool isNew, bool automatic, uint32_t storedId) {
  MailTool& t = T();
  WaitOn();
  t.readNew = isNew;
  const QelWord request = NewRequest(ATOM_PROTO_MIP, "m3");
  if (request == 0) return;
  if (automatic && storedId != 0) RequestNumber(request, storedId, 4, kAtomAcknowledge, ATOM_PROTO_MIP);
  RequestNumber(request, mailId, 4, kAtomMailId, ATOM_PROTO_MIP);
  if (automatic) RequestNumber(request, 1, 4, kAtomAutomatic, ATOM_PROTO_MIP);
  RequestNumber(request, isNew ? 1 : 0, 4, kAtomNewFlag, ATOM_PROTO_MIP);
  RequestSend(request);
}

void MarkRequest(uint32_t mailId, uint32_t value) {
  const QelWord request = NewRequest(ATOM_PROTO_MIP, "m2");
  if (request == 0) return;
  RequestNumber(request, mailId, 4, kAtomMailId, ATOM_PROTO_MIP);
  RequestNumber(request, value, 4, kAtomMarkValue, ATOM_PROTO_MIP);
  RequestSend(request);
}

void LastAcknowledgement(uint32_t storedId) {
  const QelWord request = NewRequest(ATOM_PROTO_MIP, "m3");
  if (request == 0) return;
  RequestNumber(request, storedId, 4, kAtomAcknowledge, ATOM_PROTO_MIP);
  RequestSend(request);
}

void FileRequestNow(uint32_t windowId) {
  if (Send(SVC_XFER, MSG_XFER_IS_ACTIVE) != 0) {
    InfoBox("%s", MailString(kStrTransferRuns));
    return;
  }
  WaitOn();
  const QelWord request = NewRequest(0, "eD");
  if (request == 0) return;
  RequestNumber(request, ItemData1(WindowItem(windowId)), 4, UNI_DATA, ATOM_PROTO_UNI);
  RequestSend(request);
}

std::vector<uint8_t> MailFileRequestBytes(uint32_t mailId, uint32_t size, uint32_t value24, const char* subject) {
  // 0 mail id, 4 size, 8 value24, 12 two bytes unused, 14 u32 1, 18 the
  // folder name in 21 bytes, 39 the subject, zero-terminated. The transfer
  // service reads the request as its whole 333-byte transfer record, so the
  // block is never shorter than that: the bytes after the subject are zero.
  const std::string s = subject != nullptr ? std::string(subject, strnlen(subject, kSubjectMax)) : "";
  std::vector<uint8_t> out(std::max<size_t>(kTransferRecordBytes, 39 + s.size() + 1), 0);
  PutLe32(out, 0, mailId);
  PutLe32(out, 4, size);
  PutLe32(out, 8, value24);
  PutLe32(out, 14, 1);
  const char* folder = MailString(kStrMail);
  std::memcpy(out.data() + 18, folder, strnlen(folder, 20));
  std::memcpy(out.data() + 39, s.data(), s.size());
  return out;
}

void FileRequestLater(uint32_t windowId) {
  MailRecord* r = UnpackItem(WindowItem(windowId));
  if (r == nullptr) return;
  if (const MailPiece* file = FindAttachment(r)) {
    std::vector<uint8_t> request = MailFileRequestBytes(r->mailId, AttachGet32(file, ATTACH_SIZE),
                                                        AttachGet32(file, ATTACH_VALUE24), r->subject);
    Send(SVC_XFER, kXferQueueFile, request.data());
  }
  MailFree(r);
}

void SendFileTakePacket(uint32_t mailId, uint32_t value24) {
  uint8_t packet[14] = {'e', 'k'};
  PutBe32(packet + 2, mailId);
  PutBe32(packet + 6, value24);
  QelwireSendPacket(packet, sizeof packet, 0, 0);
}

void SendSessionEnd(bool scheduled) {
  if (scheduled) {
    const uint8_t packet[3] = {'L', 'O', 0x10};
    QelwireSendPacket(packet, sizeof packet, 0, 0);
    return;
  }
  const QelWord request = NewRequestOfKind(5, 0, "SF");
  if (request == 0) return;
  RequestItem(request, 0, 1);
  RequestItem(request, 0, 1);
  RequestItem(request, 1, 4);
  RequestSend(request);
}

void RetrievePosting(uint32_t postingId) {
  const QelWord request = NewRequest(ATOM_PROTO_MIP, "yo");
  if (request == 0) return;
  RequestNumber(request, postingId, 4, kAtomPostingId, ATOM_PROTO_MIP);
  RequestSend(request);
}

}  // namespace mail
