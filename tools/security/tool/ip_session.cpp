// IP sessions: handshake bytes as atoms of the security protocol through
// the request service, the identity as trust anchor, and the session's
// stored items kept in the tool's own list store under its handle.
#include <cstring>

#include "cert_manager.h"
#include "guard_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qel/wait_state.h"

namespace {

// Sends one atom of the security protocol to the host under the token.
void SendAtom(uint16_t token, uint16_t atom, const unsigned char* data, uint16_t length) {
  // The word returned by the first message names the request in the three that follow, so they
  // must run in this order. A zero word ends the send without an error to the caller.
  uint32_t result = TOOL_RC_PASS;
  QelWord request = ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_NEW, &result, 3, 0, 159, ATOM_PROTO_SEC);
  if (!request) return;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_SET_TOKEN, &result, 2, request, token);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_ADD_DATA, &result, 5, request, data, length, atom,
              ATOM_PROTO_SEC);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_SEND, &result, 1, request);
}

// The list store of the sessions' records, opened (or made) on first use.
uint16_t RecordStore() {
  // Creation is tried only when opening fails, and the new store must then be opened to get its
  // slot. Zero means neither worked, and callers check for it.
  uint16_t slot = List_Open(SEC_IP_LIST_ID);
  if (!slot && List_Create(nullptr, SEC_IP_LIST_ID, 0)) slot = List_Open(SEC_IP_LIST_ID);
  return slot;
}

}  // namespace

IpSession::IpSession(uint32_t handle, uint16_t token, const SecByteBuffer& fieldName, SecUnknown* keys)
    : GuardSessionBase(Guard().random, Guard().entropy), handle_(handle), token_(token) {
  fieldName_.SetBytes(fieldName.data(), fieldName.length(), true);
  SetTrustedKeys(keys);
}

IpSession::~IpSession() {
  // A timer left running would outlast the session it was set for. HandshakeComplete zeroes
  // timer_, so it is not deleted twice.
  if (timer_) DeleteTimerEvent(timer_);
}

int IpSession::SendHandshakeData(const SecByteBuffer& data) {
  SendAtom(token_, SEC_IP_OUTPUT, data.data(), data.length());
  return SEC_OK;
}

int IpSession::HandshakeComplete() {
  if (timer_) DeleteTimerEvent(timer_);
  timer_ = 0;
  TurnWaitOff();
  return SEC_OK;
}

void IpSession::ReportToHost(int code) {
  // Without a token there is nothing to address the atom to.
  if (!token_) return;
  const uint32_t word = uint32_t(code);
  // High byte first, as SEC_ERROR_CODE demands: 0x80010005 is sent as 80 01 00 05.
  const unsigned char bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
  SendAtom(token_, SEC_ERROR_CODE, bytes, 4);
}

bool IpSession::Named(const unsigned char* name, size_t length) const {
  SecPeerIdentity* identity = certManager()->identity();
  return identity && identity->name().Equals(name, length);
}

int IpSession::GetTrustedCertificate(SecCertStore* store, SecCertList*, SecPeerIdentity* identity) {
  // A session without an identity adds no anchor here and still reports success.
  if (!identity) return SEC_OK;
  SecCertificate* cert = nullptr;
  int rc = store->Add(identity->encoding(), &cert);
  if (rc) return rc;
  cert->SetTrust(1);
  // Drops the reference that Add handed out through cert.
  cert->Release();
  return SEC_OK;
}

int IpSession::LoadRecord() {
  if (loaded_) return SEC_OK;
  // Set before reading, so a missing store or record is not looked up again. Later calls work from
  // itemA_ and itemB_.
  loaded_ = true;
  itemA_.Reset();
  itemB_.Reset();
  const uint16_t slot = RecordStore();
  if (!slot) return SEC_OK;
  uint16_t length = 0;
  void* data = List_GetDataAndLength(slot, handle_, nullptr, &length, "Qelguard");
  if (!data) return SEC_OK;
  SecByteBuffer bytes;
  bytes.SetBytes(static_cast<const unsigned char*>(data), length, true);
  Mem_Free2(data);
  // A record that does not read is deleted, so the next handshake starts
  // without it.
  if (SecReadStoredPair(bytes, itemA_, itemB_) != SEC_OK) List_Delete(slot, handle_);
  return SEC_OK;
}

int IpSession::WriteRecord() {
  // The items in memory are now the current ones; marking them loaded keeps a later LoadRecord
  // from replacing them with the stored record.
  loaded_ = true;
  SecByteBuffer bytes;
  int rc = SecWriteStoredPair(itemA_, itemB_, bytes);
  if (rc) return rc;
  const uint16_t slot = RecordStore();
  return slot && List_Put(slot, handle_, bytes.data(), bytes.length()) ? SEC_OK : SEC_E_NOT_AVAILABLE;
}

int IpSession::StoreChain(const SecByteBuffer& bytes) {
  // The record holds certificate and chain together. Loading first fills itemA_, otherwise writing
  // a new chain would overwrite the stored certificate with an empty one.
  LoadRecord();
  itemB_.SetBytes(bytes.data(), bytes.length(), true);
  return WriteRecord();
}

int IpSession::StoreCertificate(const SecByteBuffer& bytes) {
  // The mirror case: the stored chain must be in itemB_ before the pair is written back.
  LoadRecord();
  itemA_.SetBytes(bytes.data(), bytes.length(), true);
  return WriteRecord();
}

int IpSession::DeleteStored() {
  itemA_.Reset();
  itemB_.Reset();
  // Counts as loaded, so the next load returns empty buffers without asking the store.
  loaded_ = true;
  const uint16_t slot = RecordStore();
  if (slot) List_Delete(slot, handle_);
  return SEC_OK;
}

int IpSession::LoadChain(SecByteBuffer& out) {
  LoadRecord();
  out = itemB_;
  return SEC_OK;
}

int IpSession::LoadCertificate(SecByteBuffer& out) {
  LoadRecord();
  out = itemA_;
  return SEC_OK;
}
