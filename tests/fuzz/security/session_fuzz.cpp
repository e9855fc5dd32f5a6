// Feeds arbitrary bytes to the security sessions. The first byte chooses:
//   0  handshake input after a fixed client hello, in pieces whose size the
//      second byte gives (the rest is what the server sends);
//   1  the body of a certificate list message through chain evaluation;
//   2  a stored chain, read back at the start of a handshake;
//   3  a stored identity certificate of an IP session;
//   4  an IP session's stored record (item A, item B);
//   5  a switch token;
//   6  "Wc" packets (each a length byte and the packet: stream word, piece)
//      on a session whose keys of suite 9 come from a fixed master secret;
//   7  a whole buffer unwrapped as for an IP session (the same keys);
//   8  a protected record under a fixed installation secret, either form.
// Seeds: tests/fuzz/security/make_session_seeds.py.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "builtin_keys.h"
#include "local_records.h"
#include "stages.h"
#include "suites.h"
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
  int SendWrappedPacket(const SecByteBuffer&) override { return 0; }
  int DeliverInnerPacket(const SecByteBuffer& p) override { return p.length() < 2 ? 1 : 0; }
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

// Installs the keys of suite 9 from the fixed master secret and randoms
// (the seed script wraps with the host's side of the same keys).
void InstallFixedKeys(FuzzSession* session) {
  unsigned char m[48], c[28], s[28];
  for (auto& b : m) b = 0x11;
  for (auto& b : c) b = 0x22;
  for (auto& b : s) b = 0x33;
  SecSuiteKeys* keys = nullptr;
  if (SecSuiteKeys::Derive(9, SecByteBuffer(m, 48), SecByteBuffer(c, 28), SecByteBuffer(s, 28), &keys) != 0) std::abort();
  session->installer()->Install(keys);
  keys->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 9;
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
    case 6: {
      InstallFixedKeys(session.get());
      SecChannelList& chains = session->unwrapChannels();
      for (size_t at = 0; at < size;) {
        const size_t n = data[at++];
        if (n > size - at) break;
        if (n >= 2) {
          const uint16_t word = uint16_t((data[at] << 8) | data[at + 1]);
          int rc = 0;
          if (n > 2 && (chains.Has(word & 0x7FFF) || chains.live() < 16))
            rc = chains.Input(word & 0x7FFF, CLSID_SecUnwrapChannels, SecByteBuffer(data + at + 2, n - 2));
          if (!rc && (word & 0x8000)) chains.End(word & 0x7FFF);
        }
        at += n;
      }
      break;
    }
    case 7: {
      InstallFixedKeys(session.get());
      SecByteBuffer out;
      if (SecUnwrapBuffer(SecByteBuffer(data, size), out) == 0 && out.length() > size) std::abort();
      break;
    }
    case 8: {
      unsigned char s[32];
      for (auto& b : s) b = 0x44;
      const SecByteBuffer secret(s, 32), serial(s, 4);
      SecByteBuffer out;
      if (SecLocalDecrypt(&secret, serial, SecByteBuffer(data, size), out) == 0 && out.length() > size) std::abort();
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
