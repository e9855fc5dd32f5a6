// The host session: handshake packets "Wh" out, the host's anchors, its
// accepted chain kept in record GID_SEC_SERVER_CHAIN.
#include <cstring>

#include "builtin_keys.h"
#include "guard_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "win/time.h"

// Moves the host session's traffic between the handshake code, the bus and the host link, and
// keeps the accepted chain in one database record. Handshake bytes leave in pieces behind a
// two-byte token, while packets already wrapped leave as they are. Unwrapped packets go back onto
// the bus as tokens. Only the chain is kept: storing a certificate succeeds without effect, and
// loading one gives an empty buffer.
uint32_t GuardSessionBase::CurrentTime() const { return uint32_t(QelTime(nullptr)); }

HostSession::HostSession() : GuardSessionBase(Guard().random, Guard().entropy) {}

int HostSession::SendHandshakeData(const SecByteBuffer& data) {
  unsigned char packet[2 + SEC_HANDSHAKE_PIECE];
  packet[0] = 'W';
  packet[1] = 'h';
  // 250 bytes go out as pieces of 117, 117 and 16, in packets of 119, 119 and 18. Empty data sends
  // nothing.
  for (size_t at = 0; at < data.length(); at += SEC_HANDSHAKE_PIECE) {
    const size_t piece = SEC_HANDSHAKE_PIECE;
    size_t n = data.length() - at < piece ? data.length() - at : piece;
    std::memcpy(packet + 2, data.data() + at, n);
    GuardSendPacket(packet, uint32_t(n + 2));
  }
  return SEC_OK;
}

int HostSession::HandshakeComplete() {
  ToolPostMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_SECURITY_READY, 0);
  return SEC_OK;
}

int HostSession::DeliverInnerPacket(const SecByteBuffer& packet) {
  if (packet.length() < 2) return SEC_E_STREAM;
  // The low byte comes first, so the bytes 'W' 'c' read as 0x6357, the form of the token
  // constants.
  const uint16_t word = uint16_t(packet[0] | (packet[1] << 8));
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, word, &result, 2, packet.data() + 2, QelWord(packet.length() - 2));
  return SEC_OK;
}

int HostSession::SendWrappedPacket(const SecByteBuffer& packet) {
  GuardSendPacket(packet.data(), packet.length());
  return SEC_OK;
}

int HostSession::GetTrustedCertificate(SecCertStore* store, SecCertList*, SecPeerIdentity*) {
  return SecAddHostAnchors(store);
}

int HostSession::StoreChain(const SecByteBuffer& bytes) {
  return DB_Put(GID_SEC_SERVER_CHAIN, bytes.data(), bytes.length()) ? SEC_OK : SEC_E_NOT_AVAILABLE;
}

int HostSession::StoreCertificate(const SecByteBuffer&) { return SEC_OK; }

int HostSession::DeleteStored() {
  DB_Delete(GID_SEC_SERVER_CHAIN);
  return SEC_OK;
}

int HostSession::LoadChain(SecByteBuffer& out) {
  out.Reset();
  uint16_t length = 0;
  void* data = DB_GetDataAndLength(GID_SEC_SERVER_CHAIN, nullptr, &length, "Qelguard");
  // A missing record is no error: the caller gets success and an empty buffer.
  if (!data) return SEC_OK;
  out.SetBytes(static_cast<const unsigned char*>(data), length, true);
  Mem_Free2(data);
  return SEC_OK;
}

int HostSession::LoadCertificate(SecByteBuffer& out) {
  out.Reset();
  return SEC_OK;
}
