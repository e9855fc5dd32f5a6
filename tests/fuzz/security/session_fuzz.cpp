// Feeds arbitrary bytes to the security sessions. The first byte chooses:
//   0  handshake input after a fixed client hello, in pieces whose size the
//      second byte gives (the rest is what the server sends);
//   1  the body of a certificate list message through chain evaluation;
//   2  a stored chain, read back at the start of a handshake;
//   3  a stored identity certificate of an IP session;
//   4  an IP session's stored record (item A, item B);
//   5  a switch token.
// Seeds: tests/fuzz/security/make_session_seeds.py.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "builtin_keys.h"
#include "cert_manager.h"
#include "guard_session.h"
#include "random_objects.h"

namespace {

class FuzzSession : public SecGuardSession {
 public:
  FuzzSession(bool ip, SecRandomObject* random) : SecGuardSession(random, nullptr), ip_(ip) {
    if (ip) {
      SecKeyList* keys = nullptr;
      if (SecMakeIpKeyList(random, &keys) == 0) {
        SetTrustedKeys(keys);
        keys->Release();
      }
    }
  }
  int SendHandshakeData(const SecByteBuffer&) override { return 0; }
  int HandshakeComplete() override { return 0; }
  int GetTrustedCertificate(SecCertStore* store, SecCertList*, SecPeerIdentity* identity) override {
    if (!ip_) return SecAddHostAnchors(store);
    if (!identity) return 0;
    SecCertificate* cert = nullptr;
    int rc = store->Add(identity->encoding(), &cert);
    if (!rc) {
      cert->SetTrust(1);
      cert->Release();
    }
    return rc;
  }
  int StoreChain(const SecByteBuffer& b) override { return chain.SetBytes(b.data(), b.length(), true) ? 0 : 1; }
  int StoreCertificate(const SecByteBuffer& b) override {
    return certificate.SetBytes(b.data(), b.length(), true) ? 0 : 1;
  }
  int DeleteStored() override {
    chain.Reset();
    certificate.Reset();
    return 0;
  }
  int LoadChain(SecByteBuffer& out) override {
    out = chain;
    return 0;
  }
  int LoadCertificate(SecByteBuffer& out) override {
    out = certificate;
    return 0;
  }
  uint32_t CurrentTime() const override { return 1800000000; }  // 2027: the test anchors are valid

  SecByteBuffer chain, certificate;

 private:
  bool ip_;
};

SecRandomObject* Random() {
  auto* random = new SecRandomObject;
  if (random->Init(1) != 0) std::abort();
  random->SeedWord(0x5EED);
  return random;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 6;
  ++data;
  --size;
  SecRef<SecRandomObject> random(Random());
  SecRef<FuzzSession> session(new FuzzSession(mode == 3, random.get()));
  SecContextGuard context(session.get());
  switch (mode) {
    case 0: {
      if (session->StartHandshake() != 0) std::abort();
      if (size < 1) break;
      const size_t piece = data[0] ? data[0] : size;
      for (size_t at = 1; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        if (session->HandshakeInput(data + at, n) != 0) break;
      }
      break;
    }
    case 1: {
      SecCertList* list = nullptr;
      if (SecCertList::FromHandshake(SecByteBuffer(data, size), &list) == 0) {
        session->certManager()->SetChain(list);
        list->Release();
      }
      break;
    }
    case 2:
    case 3: {
      (mode == 2 ? session->chain : session->certificate).SetBytes(data, size, true);
      SecCertList* list = nullptr;
      if (session->certManager()->GetChain(&list) == 0) list->Release();
      break;
    }
    case 4: {
      SecByteBuffer a, b, again;
      if (SecReadStoredPair(SecByteBuffer(data, size), a, b) == 0 && SecWriteStoredPair(a, b, again) != 0)
        std::abort();
      break;
    }
    default: {
      bool matched = false;
      int tokenError = 0;
      if (SecCheckSwitchToken(SecByteBuffer(data, size), random.get(), &matched, &tokenError) != 0) std::abort();
      break;
    }
  }
  return 0;
}
