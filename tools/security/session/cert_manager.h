// A session's certificate manager: checks the server's certificate list
// (handshake message 4) and identity certificate (message 9), keeps what it
// accepted in the session's stored items, and answers the handshake's
// request for the evaluated chain.
#pragma once

#include "certificates.h"
#include "sec_object.h"

class SecGuardSession;
class SecRsaKeyObject;

// Made from an accepted identity certificate. The peer name is the common
// name of the certificate's subject (the bytes of its value); IP sessions
// are found by it.
class SecPeerIdentity : public SecUnknown {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  static int Make(const SecCertificate* cert, SecPeerIdentity** out);
  const SecByteBuffer& name() const { return name_; }
  const SecByteBuffer& encoding() const { return encoding_; }
  // Every session requires a chain whose time field is "valid", so this is
  // always set.
  bool requireTime() const { return true; }

 protected:
  ~SecPeerIdentity() override = default;

 private:
  SecByteBuffer name_, encoding_;
};

class SecCertManager : public SecServiceProvider {
 public:
  explicit SecCertManager(SecGuardSession* session) : session_(session) {}
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  // CLSID_SecCertChain: the evaluated chain (GetChain); CLSID_SecCertManager:
  // the manager itself.
  int QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) override;

  // The evaluated chain (a new reference): the list held, else the stored
  // one (or the stored identity certificate alone), evaluated on first use.
  // A stored item that fails is deleted; 0x70002 when there is no chain.
  int GetChain(SecCertList** out);
  // Handshake message 4: the new list is evaluated and, when accepted, kept
  // and stored.
  int SetChain(SecCertList* list);
  // Handshake message 9: the certificate must be signed by a trusted key;
  // it becomes the peer identity and is stored.
  int SetIdentity(const SecByteBuffer& der);
  // The server's RSA key: the subject public key of the first certificate of
  // the evaluated chain (see GetChain; a new object).
  int ServerKey(SecRsaKeyObject** out);

  SecPeerIdentity* identity() const { return identity_; }
  bool evaluated() const { return evaluated_; }
  // The status of the last evaluation.
  uint16_t lastStatus() const { return lastStatus_; }
  void Detach() { session_ = nullptr; }

 protected:
  ~SecCertManager() override;

 private:
  int Evaluate(SecCertList* list);
  int VerifyTrusted(const SecCertificate* cert);
  void DropAll();
  void Keep(SecCertList* list);

  SecGuardSession* session_;
  SecCertList* list_ = nullptr;
  bool evaluated_ = false;
  SecPeerIdentity* identity_ = nullptr;
  uint16_t lastStatus_ = 0;
};

// An IP session's stored record: SEQUENCE { item A, item B }, each item a
// whole DER element (A: the identity certificate, B: the accepted chain);
// an empty item is written as NULL. Reading fails (both items empty) on a
// record that is not exactly that.
int SecReadStoredPair(const SecByteBuffer& record, SecByteBuffer& a, SecByteBuffer& b);
int SecWriteStoredPair(const SecByteBuffer& a, const SecByteBuffer& b, SecByteBuffer& out);

// The trust decision on a chain's status: 0 when accepted; 0x8000A for a
// chain that does not reach a trusted certificate through verified links;
// 0x8000C or 0x8000D when a certificate of the path has expired or is not
// yet valid.
int SecTrustDecision(uint16_t status);
