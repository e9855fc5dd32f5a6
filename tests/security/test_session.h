// A security session for the tests of the handshake and certificate
// chains: its handshake bytes are collected, its stored items kept in
// memory (shareable between sessions, as records outlive a session), and
// it trusts the built-in host anchors or, as an IP session, the built-in IP
// keys and its peer identity.
#pragma once

#include <string>
#include <vector>

#include "builtin_keys.h"
#include "cert_manager.h"
#include "guard_session.h"
#include "random_objects.h"

struct StoredItems {
  SecByteBuffer chain, certificate;
  int deletes = 0;
};

class TestSession : public SecGuardSession {
 public:
  enum Kind { Host, Ip };
  TestSession(Kind kind, StoredItems* stored, SecRandomObject* random);

  int SendHandshakeData(const SecByteBuffer& data) override;
  int SendWrappedPacket(const SecByteBuffer& packet) override;
  int DeliverInnerPacket(const SecByteBuffer& packet) override;
  int HandshakeComplete() override;
  int GetTrustedCertificate(SecCertStore* store, SecCertList* chain, SecPeerIdentity* identity) override;
  int StoreChain(const SecByteBuffer& bytes) override;
  int StoreCertificate(const SecByteBuffer& bytes) override;
  int DeleteStored() override;
  int LoadChain(SecByteBuffer& out) override;
  int LoadCertificate(SecByteBuffer& out) override;
  uint32_t CurrentTime() const override { return now_ ? now_ : SecGuardSession::CurrentTime(); }

  // The bytes sent since the last call.
  std::string TakeOutput();
  void SetTime(uint32_t now) { now_ = now; }
  int completions = 0;
  int flights = 0;
  std::vector<std::string> packets;  // wrapped packets sent
  std::vector<std::string> inner;    // inner packets delivered

 protected:
  ~TestSession() override = default;

 private:
  Kind kind_;
  StoredItems* stored_;
  std::string output_;
  uint32_t now_ = 0;
};

// A seeded generator for the tests (a new object).
SecRandomObject* TestRandom();
