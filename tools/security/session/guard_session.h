// A security session: the handshake with its peer and the members it
// needs (random generator, certificate store and manager, sequence counter),
// and the operations through which the handshake engine, the certificate
// manager and the data pipelines reach the outside world. The host session
// and IP sessions of the tool are built over it.
#pragma once

#include <cstdint>

#include "session_members.h"

class SecCertList;
class SecCertManager;
class SecCertStore;
class SecEntropySource;
class SecHandshake;
class SecPeerIdentity;
class SecRandomObject;
class SecSequence;
class SecSessionSuiteKeys;
class SecUnwrapFactory;
class SecWrapFactory;

class SecGuardSession : public SecSession {
 public:
  // Keeps the generator (and the entropy source when given) with a
  // reference.
  SecGuardSession(SecRandomObject* random, SecEntropySource* entropy);
  // Adds the source of other suites' keys (CLSID_SecSuiteKeys).
  int QueryService(const SecIid& clsid, const SecIid& iid, SecUnknown** out) override;

  // Makes the handshake engine and sends the client hello; the handshake is
  // then pending.
  int StartHandshake();
  // Handshake bytes from the peer. When they complete the handshake, the
  // keys are installed (HandshakeComplete is called) and the engine is
  // released; the handshake is then no longer pending. Errors are the
  // engine's (it then refuses every further input with the same error).
  int HandshakeInput(const unsigned char* bytes, size_t count);
  // Ends a pending handshake: an alert (2, 2) goes to the peer, the engine
  // is released.
  void EndHandshake();
  // Releases the engine without a word to the peer (the switch token ended
  // the handshake).
  void DropHandshake();
  bool pending() const { return pending_; }
  SecHandshake* handshake() const { return handshake_; }

  SecRandomObject* random() const { return random_; }
  SecEntropySource* entropy() const { return entropy_; }
  SecCertStore* certStore() const { return store_; }
  SecCertManager* certManager() const { return manager_; }
  SecWrapFactory* wrapFactory() const { return wrapFactory_; }
  SecSessionSuiteKeys* suiteKeys() const { return suiteKeys_; }

  // The outside world (slots 7 to 14 of the session interface).
  virtual int DeliverInnerPacket(const SecByteBuffer& packet);
  virtual int SendWrappedPacket(const SecByteBuffer& packet);
  // Adds the trust anchors of this session to the store, each with trust
  // code 1.
  virtual int GetTrustedCertificate(SecCertStore* store, SecCertList* chain, SecPeerIdentity* identity) = 0;
  virtual int StoreChain(const SecByteBuffer& bytes) = 0;
  virtual int StoreCertificate(const SecByteBuffer& bytes) = 0;
  virtual int DeleteStored() = 0;
  virtual int LoadChain(SecByteBuffer& out) = 0;
  virtual int LoadCertificate(SecByteBuffer& out) = 0;
  // Seconds since 1970 at which certificates are judged.
  virtual uint32_t CurrentTime() const;

 protected:
  ~SecGuardSession() override;

 private:
  void ReleaseEngine();

  SecRandomObject* random_;
  SecEntropySource* entropy_;
  SecCertStore* store_;
  SecCertManager* manager_;
  SecSequence* sequence_;
  SecWrapFactory* wrapFactory_;
  SecUnwrapFactory* unwrapFactory_;
  SecSessionSuiteKeys* suiteKeys_;
  SecHandshake* handshake_ = nullptr;
  bool pending_ = false;
};
