// The tool's built-in trust material: deciphering a built-in item, the RSA
// public key object and the key list made from the built-in keys, the host
// session's trust anchors and the switch token check.
#pragma once

#include <vector>

#include "blob_key.h"
#include "certificates.h"
#include "digest_objects.h"

class SecRandomObject;

// Deciphers a built-in item into out (a new buffer, marked secret).
int SecDecipherBlob(const SecBlob& blob, SecByteBuffer& out);

// An RSA public key made from a DER SubjectPublicKeyInfo.
class SecRsaPublicKey : public SecRsaKeyObject {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  uint32_t KeyBits() const { return modulusBytes() * 8u; }

 protected:
  ~SecRsaPublicKey() override = default;
};

// Keys that may sign an IP server's identity certificate.
class SecKeyList : public SecUnknown {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  size_t count() const { return keys_.size(); }
  // The key at i (not referenced), null outside the list.
  SecRsaPublicKey* At(size_t i) const { return i < keys_.size() ? keys_[i] : nullptr; }
  void Append(SecRsaPublicKey* key);  // adds a reference

 protected:
  ~SecKeyList() override;

 private:
  std::vector<SecRsaPublicKey*> keys_;
};

// A key from a built-in item (a new object).
int SecMakeBuiltinKey(SecBlobIndex index, SecRandomObject* random, SecRsaPublicKey** out);
// Adds the two host anchors to the store with trust code 1; the first
// failure is returned (the second item is then left alone).
int SecAddHostAnchors(SecCertStore* store);
// The IP sessions' key list from the five built-in keys, in order.
int SecMakeIpKeyList(SecRandomObject* random, SecKeyList** out);
// Checks a switch token: the built-in switch key's public operation on the
// token must give the built-in constant. Returns the error of making the key
// (the token is then not looked at); *matched is set when it equals, and
// *tokenError holds the error of the RSA step on the token (a token of the
// wrong length or with the wrong padding), 0 when it ran.
int SecCheckSwitchToken(const SecByteBuffer& token, SecRandomObject* random, bool* matched, int* tokenError);
