// The handshake engine: framing, the state machine, the key exchange and
// the Finished messages.
#include "handshake.h"

#include "cert_manager.h"
#include "digest_objects.h"
#include "guard_session.h"
#include "random_objects.h"
#include "suites.h"

namespace {

constexpr size_t kHeader = 3;
constexpr size_t kPremaster = 48;

uint16_t Le16(const SecByteBuffer& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

}  // namespace

SecHandshake::~SecHandshake() {
  if (keys_) keys_->Release();
}

int SecHandshake::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecHandshake};
  return Answer(iid, out, known, 1);
}

int SecHandshake::QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) {
  *out = nullptr;
  if (!(clsid == CLSID_SecKeyExchange) || !session_) return SEC_E_NOT_AVAILABLE;
  SecRsaKeyObject* key = nullptr;
  int rc = session_->certManager()->ServerKey(&key);
  if (rc) return rc;
  rc = key->QueryInterface(iid, out);
  key->Release();
  return rc;
}

// Every message sent goes to the transcript, then to the session's sink.
int SecHandshake::Send(uint8_t type, const SecByteBuffer& body) {
  if (!session_) return SEC_E_NOT_AVAILABLE;
  if (body.length() > SecByteBuffer::kMax - kHeader) return SEC_E_HS_MALFORMED;
  SecByteBuffer message = SecByteBuffer::WithCapacity(uint16_t(kHeader + body.length()));
  const unsigned char header[kHeader] = {type, uint8_t(body.length()), uint8_t(body.length() >> 8)};
  message.Append(header, kHeader);
  message.Append(body);
  transcript_.push_back(message);
  return session_->sink()->Append(message);
}

int SecHandshake::SendAlert(uint8_t level, uint8_t description) {
  const unsigned char body[2] = {level, description};
  int rc = Send(SEC_HS_ALERT, SecByteBuffer(body, 2));
  int flushed = session_ ? session_->sink()->Flush() : SEC_E_NOT_AVAILABLE;
  return rc ? rc : flushed;
}

int SecHandshake::Start() {
  if (state_ != Created && state_ != 1) return SEC_E_HS_MALFORMED;
  if (!session_) return SEC_E_NOT_AVAILABLE;
  if (session_->entropy()) session_->random()->SeedWord(session_->entropy()->Read());
  int rc = SendClientHello();
  if (!rc) rc = session_->sink()->Flush();
  if (!rc) state_ = HelloSent;
  return rc;
}

int SecHandshake::SendClientHello() {
  clientRandom_ = SecByteBuffer::WithCapacity(28);
  int rc = session_->random()->FillBuffer(clientRandom_);
  if (rc) return rc;
  // The session identifier: the serial number of the chain the manager
  // holds or loads from the stored items (none when there is none, or when
  // the stored chain no longer passes; the manager then deletes it).
  sessionId_.Reset();
  SecCertList* chain = nullptr;
  if (session_->certManager()->GetChain(&chain) == SEC_OK) {
    SecRef<SecCertList> held(chain);
    SecRef<SecCertificate> first(new SecCertificate);
    if (first->Decode(chain->At(0)) == SEC_OK) sessionId_.SetBytes(first->serial().data(), first->serial().length(), true);
  }
  SecByteBuffer body = SecByteBuffer::WithCapacity(uint16_t(2 + 28 + 2 + sessionId_.length() + 1 + 26));
  const unsigned char version[2] = {1, 0};
  body.Append(version, 2);
  body.Append(clientRandom_);
  body.AppendByte(uint8_t(sessionId_.length()));
  body.AppendByte(uint8_t(sessionId_.length() >> 8));
  body.Append(sessionId_);
  body.AppendByte(26);
  for (const SecSuiteRow& row : kSecSuites) {
    body.AppendByte(uint8_t(row.suite));
    body.AppendByte(uint8_t(row.suite >> 8));
  }
  return Send(SEC_HS_CLIENT_HELLO, body);
}

int SecHandshake::Input(const unsigned char* bytes, size_t count) {
  if (error_) return error_;
  if (!session_) return SEC_E_NOT_AVAILABLE;
  SecByteBuffer in(bytes, count);
  int rc = SEC_OK;
  while (!rc && !in.empty()) {
    // A message is whole once its header and body are there; the bytes of
    // an incomplete one wait in the partial input, which so never holds
    // more than one message.
    SecByteBuffer message;
    if (partial_.empty() && in.length() >= kHeader && kHeader + Le16(in, 1) <= in.length()) {
      message = SecByteBuffer::Slice(in, 0, kHeader + Le16(in, 1));
      in.Skip(message.length());
    } else {
      size_t need = partial_.length() >= kHeader ? kHeader + Le16(partial_, 1) : kHeader;
      size_t take = need - partial_.length() < in.length() ? need - partial_.length() : in.length();
      partial_.Append(in.data(), take);
      in.Skip(take);
      if (partial_.length() >= kHeader) {
        need = kHeader + Le16(partial_, 1);
        // No message of this handshake comes near 64 KB; one that says it
        // is longer cannot be held and is refused.
        if (need > SecByteBuffer::kMax) {
          rc = SEC_E_HS_MALFORMED;
          break;
        }
        partial_.Reserve(need);
      }
      if (partial_.length() < need) continue;
      message = partial_;
      partial_ = SecByteBuffer();
    }
    const uint8_t type = message[0];
    const bool kept = (type & 0x80) == 0;
    if (kept) {
      SecByteBuffer copy;
      copy.SetBytes(message.data(), message.length(), true);
      transcript_.push_back(copy);
    }
    lastKept_ = kept;
    rc = Handle(type & 0x7F, SecByteBuffer::Slice(message, kHeader, message.length() - kHeader));
  }
  if (rc) {
    SendAlert(2, rc == SEC_E_HS_UNEXPECTED ? 1 : 2);
    error_ = rc;
  }
  return rc;
}

int SecHandshake::Handle(uint8_t type, const SecByteBuffer& body) {
  if (type == SEC_HS_ALERT) return SEC_E_HS_MALFORMED;
  switch (state_) {
    case HelloSent:
      if (type != SEC_HS_SERVER_HELLO) return SEC_E_HS_UNEXPECTED;
      if (body.length() < 32) return SEC_E_HS_MALFORMED;
      serverRandom_.SetBytes(body.data() + 2, 28, true);
      suite_ = Le16(body, 30);
      // Every suite of the table was offered; a server that names another
      // ends the handshake here, before a key exchange is made for it: going
      // on would send the client's enciphered secret for a suite it never
      // offered and cannot use, only to fail at the key set afterwards.
      if (!SecFindSuite(suite_)) return SEC_E_HS_SUITE;
      state_ = ServerHello;
      return SEC_OK;
    case ServerHello:
      if (type == SEC_HS_CERTIFICATES) {
        SecCertList* list = nullptr;
        int rc = SecCertList::FromHandshake(body, &list);
        if (rc) return rc;
        rc = session_->certManager()->SetChain(list);
        list->Release();
        if (!rc) state_ = Certificates;
        return rc;
      }
      if (type == SEC_HS_IDENTITY) {
        if (body.length() < 2) return SEC_E_HS_MALFORMED;
        return session_->certManager()->SetIdentity(SecByteBuffer::Slice(body, 2, body.length() - 2u < Le16(body, 0)
                                                                                      ? body.length() - 2u
                                                                                      : Le16(body, 0)));
      }
      state_ = Certificates;
      [[fallthrough]];
    case Certificates:
      if (type == SEC_HS_CERT_REQUEST) {
        certificateRequested_ = true;
        return SEC_OK;
      }
      if (type != SEC_HS_HELLO_DONE) return SEC_E_HS_UNEXPECTED;
      state_ = FinishedSent;
      return FinishKeyExchange();
    case FinishedSent: {
      if (type != SEC_HS_FINISHED) return SEC_E_HS_UNEXPECTED;
      // The server's MAC covers everything before its Finished.
      SecByteBuffer expected;
      int rc = FinishedMac(false, transcript_.size() - (lastKept_ ? 1 : 0), expected);
      if (rc) return rc;
      if (expected.empty() || !expected.EqualsInConstantTime(body)) return SEC_E_HS_FINISHED;
      complete_ = true;
      state_ = Complete;
      return session_->installer()->Install(keys_);
    }
    case Created:
      return SEC_E_HS_UNEXPECTED;
    default:
      return SEC_E_HS_COMPLETE;
  }
}

// After the server's hello done: the alert that answers a certificate
// request, the key exchange, the key set and the client's Finished.
int SecHandshake::FinishKeyExchange() {
  int rc = SEC_OK;
  if (certificateRequested_) rc = SendAlert(1, 3);
  if (rc) return rc;
  premaster_ = SecByteBuffer::WithCapacity(kPremaster);
  premaster_.MarkSecret();
  const unsigned char version[2] = {1, 0};
  premaster_.Append(version, 2);
  SecByteBuffer random = SecByteBuffer::WithCapacity(kPremaster - 2);
  rc = session_->random()->FillBuffer(random);
  if (rc) return rc;
  premaster_.Append(random);
  SecRsaKeyObject* made = nullptr;
  rc = session_->certManager()->ServerKey(&made);
  if (rc) return rc;
  SecRef<SecRsaKeyObject> key(made);
  SecUnknown* cipher = nullptr;
  rc = key->CreateCipher(OP_SecEncrypt, IID_SecEncryptor, &cipher);
  if (rc) return rc;
  SecRef<SecCipherObject> encryptor(static_cast<SecCipherObject*>(cipher));
  const uint32_t size = key->OutputSize(kPremaster);
  if (size > SecByteBuffer::kMax) return SecLibraryError(CK_E_OUTPUT_LEN);
  SecByteBuffer exchange = SecByteBuffer::WithCapacity(uint16_t(size));
  rc = encryptor->Update(premaster_, exchange);
  if (!rc) rc = encryptor->Final(exchange);
  if (!rc) rc = Send(SEC_HS_KEY_EXCHANGE, exchange);
  if (rc) return rc;

  SecByteBuffer master;
  rc = SecSuiteKeys::MasterSecret(SecByteBuffer::Slice(premaster_, 2, kPremaster - 2), clientRandom_, serverRandom_,
                                  master);
  if (!rc) rc = SecSuiteKeys::Derive(suite_, master, clientRandom_, serverRandom_, &keys_);
  if (rc) return rc;
  SecByteBuffer finished;
  rc = FinishedMac(true, transcript_.size(), finished);
  if (!rc) rc = Send(SEC_HS_FINISHED, finished);
  if (!rc) rc = session_->sink()->Flush();
  return rc;
}

int SecHandshake::FinishedMac(bool sending, size_t messages, SecByteBuffer& out) {
  out.Reset();
  if (!keys_) return SEC_E_NOT_AVAILABLE;
  SecUnknown* found = nullptr;
  int rc = keys_->QueryService(sending ? IID_SecSendMac : IID_SecRecvMac, IID_SecMacSecret, &found);
  if (rc) return rc;
  SecRef<SecMacSecret> secret(static_cast<SecMacSecret*>(found));
  rc = secret->MakeKeyEmpty(OP_SecMakeMac, IID_SecMac, &found);
  if (rc) return rc;
  SecRef<SecHmacObject> mac(static_cast<SecHmacObject*>(found));
  for (size_t i = 0; i < messages && !rc; ++i) rc = mac->Update(transcript_[i]);
  if (!rc) rc = mac->FinalInto(out);
  return rc;
}

void SecHandshake::Abort() {
  if (session_ && session_->pending()) SendAlert(2, 2);
}
