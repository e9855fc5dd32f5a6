// Interface objects, identifiers and the context stack.
#include "sec_object.h"

#include <cstdlib>
#include <cstring>

// Identifiers are internal to the tool: a fixed 12-byte stem and a number.
#define SEC_IID(name, n) \
  const SecIid name = {{0x51, 0x53, 0x45, 0x43, 0x9A, 0x31, 0x4E, 0x0C, 0xB2, 0x77, 0x10, 0x6D, 0, 0, (n) >> 8, (n) & 0xFF}};

SEC_IID(IID_SecUnknown, 1)
SEC_IID(IID_SecHostOps, 2)
SEC_IID(CLSID_SecRandom, 3)
SEC_IID(CLSID_SecKeyInstaller, 4)
SEC_IID(IID_SecKeyInstaller, 5)
SEC_IID(CLSID_SecWrapChannels, 6)
SEC_IID(CLSID_SecUnwrapChannels, 7)
SEC_IID(IID_SecChannelFactory, 8)
SEC_IID(IID_SecSendCipher, 9)
SEC_IID(IID_SecRecvCipher, 10)
SEC_IID(IID_SecSendMac, 11)
SEC_IID(IID_SecRecvMac, 12)
SEC_IID(CLSID_SecKeyExchange, 13)
SEC_IID(IID_SecServerKey, 14)
SEC_IID(CLSID_SecSequence, 15)
SEC_IID(IID_SecSequence, 16)
SEC_IID(CLSID_SecCertManager, 17)
SEC_IID(CLSID_SecCertChain, 18)
SEC_IID(CLSID_SecCertStore, 19)
SEC_IID(CLSID_SecTrustedKeys, 20)
SEC_IID(IID_SecEncryptor, 21)
SEC_IID(IID_SecDecryptor, 22)
SEC_IID(OP_SecEncrypt, 23)
SEC_IID(OP_SecDecrypt, 24)
SEC_IID(IID_SecCipherKey, 25)
SEC_IID(OP_SecGetContext, 26)
SEC_IID(IID_SecCryptoObject, 27)
SEC_IID(IID_SecCipherContext, 28)
SEC_IID(OP_SecMakeMac, 29)
SEC_IID(IID_SecMac, 30)
SEC_IID(IID_SecMacKey, 31)
SEC_IID(IID_SecMacSecret, 32)
SEC_IID(OP_SecSetMacKey, 33)
SEC_IID(IID_SecEntropy, 34)
SEC_IID(IID_SecDigest, 35)
SEC_IID(IID_SecRandomSource, 36)
SEC_IID(IID_SecRsaKey, 37)
SEC_IID(IID_SecKey, 38)
SEC_IID(IID_SecTrustedKeys, 39)
SEC_IID(IID_SecCertificate, 40)
SEC_IID(IID_SecCertStore, 41)
SEC_IID(IID_SecCertList, 42)
SEC_IID(IID_SecCertManager, 43)
SEC_IID(IID_SecPeerIdentity, 44)
SEC_IID(IID_SecHandshake, 45)
SEC_IID(IID_SecStrengthLimit, 46)
SEC_IID(CLSID_SecSuiteKeys, 47)
SEC_IID(IID_SecSuiteKeys, 48)

bool operator==(const SecIid& a, const SecIid& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

void* SecMustAlloc(size_t size) {
  void* p = std::calloc(1, size ? size : 1);
  if (!p) std::abort();
  return p;
}

SecUnknown::~SecUnknown() = default;

uint32_t SecUnknown::AddRef() { return ++refs_; }

uint32_t SecUnknown::Release() {
  uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

int SecUnknown::QueryInterface(const SecIid& iid, SecUnknown** out) { return Answer(iid, out, nullptr, 0); }

int SecUnknown::Answer(const SecIid& iid, SecUnknown** out, const SecIid* const* known, size_t count) {
  bool match = iid == IID_SecUnknown;
  for (size_t i = 0; !match && i < count; ++i) match = iid == *known[i];
  if (!match) {
    *out = nullptr;
    return SEC_E_NO_INTERFACE;
  }
  *out = this;
  AddRef();
  return SEC_OK;
}

int SecServiceProvider::QueryService(const SecIid&, const SecIid&, SecUnknown** out) {
  *out = nullptr;
  return SEC_E_NOT_AVAILABLE;
}

// ---- Context stack ------------------------------------------------------------------------
namespace {

struct ContextEntry {
  SecServiceProvider* object;
  ContextEntry* below;
};
ContextEntry* contextTop = nullptr;

}  // namespace

void SecContextPush(SecServiceProvider* object) {
  auto* entry = new ContextEntry{object, contextTop};
  object->AddRef();
  contextTop = entry;
}

void SecContextPop() {
  ContextEntry* entry = contextTop;
  if (!entry) return;
  contextTop = entry->below;
  entry->object->Release();
  delete entry;
}

int SecContextQuery(const SecIid& clsid, const SecIid& iid, SecUnknown** out) {
  *out = nullptr;
  for (ContextEntry* e = contextTop; e; e = e->below) {
    SecUnknown* found = nullptr;
    if (e->object->QueryService(clsid, iid, &found) == SEC_OK) {
      *out = found;
      return SEC_OK;
    }
  }
  return SEC_E_NO_INTERFACE;
}

unsigned SecContextDepth() {
  unsigned n = 0;
  for (ContextEntry* e = contextTop; e; e = e->below) ++n;
  return n;
}
