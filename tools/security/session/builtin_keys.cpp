// Built-in items, RSA public keys, key lists, host anchors and the switch
// token check.
#include "builtin_keys.h"

#include "random_objects.h"

int SecDecipherBlob(const SecBlob& blob, SecByteBuffer& out) {
  SecByteBuffer key = SecByteBuffer::WithCapacity(16), iv = SecByteBuffer::WithCapacity(8);
  key.MarkSecret();
  iv.MarkSecret();
  for (unsigned char b : kSecBlobKeyStored) key.AppendByte(b ^ kSecBlobMask);
  for (unsigned char b : kSecBlobIvStored) iv.AppendByte(b ^ kSecBlobMask);
  SecRef<SecCipherContext> context(new SecCipherContext);
  int rc = context->InitRc2(key, iv.data(), kSecBlobEffectiveBits);
  SecUnknown* made = nullptr;
  if (!rc) rc = context->CreateCipher(OP_SecDecrypt, IID_SecDecryptor, &made);
  if (rc) return rc;
  SecRef<SecCipherObject> decryptor(static_cast<SecCipherObject*>(made));
  out = SecByteBuffer::WithCapacity(uint16_t(context->DecryptedSize(blob.length)));
  out.MarkSecret();
  SecByteBuffer in(blob.data, blob.length);
  rc = decryptor->Update(in, out);
  if (!rc) rc = decryptor->Final(out);
  return rc;
}

int SecRsaPublicKey::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecKey, &IID_SecRsaKey, &IID_SecCryptoObject};
  return Answer(iid, out, known, 3);
}

SecKeyList::~SecKeyList() {
  for (SecRsaPublicKey* k : keys_) k->Release();
}

int SecKeyList::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecTrustedKeys};
  return Answer(iid, out, known, 1);
}

void SecKeyList::Append(SecRsaPublicKey* key) {
  key->AddRef();
  keys_.push_back(key);
}

int SecMakeBuiltinKey(SecBlobIndex index, SecRandomObject* random, SecRsaPublicKey** out) {
  *out = nullptr;
  SecByteBuffer der;
  int rc = SecDecipherBlob(kSecBuiltinBlobs[index], der);
  if (rc) return rc;
  auto* key = new SecRsaPublicKey;
  rc = key->InitFromDer(der, random);
  if (rc) {
    key->Release();
    return rc;
  }
  *out = key;
  return SEC_OK;
}

int SecAddHostAnchors(SecCertStore* store) {
  for (SecBlobIndex index : {SEC_BLOB_HOST_ANCHOR_1, SEC_BLOB_HOST_ANCHOR_2}) {
    SecByteBuffer der;
    int rc = SecDecipherBlob(kSecBuiltinBlobs[index], der);
    SecCertificate* cert = nullptr;
    if (!rc) rc = store->Add(der, &cert);
    if (rc) return rc;
    cert->SetTrust(1);
    cert->Release();
  }
  return SEC_OK;
}

int SecMakeIpKeyList(SecRandomObject* random, SecKeyList** out) {
  *out = nullptr;
  SecRef<SecKeyList> list(new SecKeyList);
  for (unsigned i = SEC_BLOB_IP_KEY_1; i <= SEC_BLOB_IP_KEY_5; ++i) {
    SecRsaPublicKey* key = nullptr;
    int rc = SecMakeBuiltinKey(SecBlobIndex(i), random, &key);
    if (rc) return rc;
    list->Append(key);
    key->Release();
  }
  *out = list.Detach();
  return SEC_OK;
}

int SecCheckSwitchToken(const SecByteBuffer& token, SecRandomObject* random, bool* matched, int* tokenError) {
  *matched = false;
  *tokenError = 0;
  SecRsaPublicKey* made = nullptr;
  int rc = SecMakeBuiltinKey(SEC_BLOB_SWITCH_KEY, random, &made);
  if (rc) return rc;
  SecRef<SecRsaPublicKey> key(made);
  SecUnknown* cipher = nullptr;
  rc = key->CreateCipher(OP_SecDecrypt, IID_SecDecryptor, &cipher);
  if (rc) return rc;
  SecRef<SecCipherObject> decryptor(static_cast<SecCipherObject*>(cipher));
  SecByteBuffer out = SecByteBuffer::WithCapacity(token.length());
  *tokenError = decryptor->Update(token, out);
  if (!*tokenError) *tokenError = decryptor->Final(out);
  if (!*tokenError) *matched = out.Equals(kSecSwitchConstant, sizeof kSecSwitchConstant);
  return SEC_OK;
}
