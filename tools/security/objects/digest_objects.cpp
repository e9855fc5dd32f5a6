// Digest, HMAC, MAC key and MAC secret objects, and the RSA key operations.
#include "digest_objects.h"

#include <cstring>

#include "asn_structures.h"
#include "random_objects.h"

namespace {

const unsigned char kOidMd2Rsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x02};
const unsigned char kOidMd5Rsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04};
const unsigned char kOidSha1Rsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05};
const unsigned char kOidRsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const unsigned char kOidMd2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x02};
const unsigned char kOidMd5[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05};
const unsigned char kOidSha1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};

struct OidBytes {
  const unsigned char* bytes;
  size_t length;
};
#define OID(x) OidBytes{x, sizeof x}
const OidBytes kSignatureOids[3] = {OID(kOidMd2Rsa), OID(kOidMd5Rsa), OID(kOidSha1Rsa)};
const OidBytes kDigestOids[3] = {OID(kOidMd2), OID(kOidMd5), OID(kOidSha1)};
const CkSelector kDigestKinds[3] = {CKP_MD2, CKP_MD5, CKP_SHA1};
const CkSelector kDerDigestKinds[3] = {CKP_DER_MD2, CKP_DER_MD5, CKP_DER_SHA1};

bool Is(const SecByteBuffer& oid, const OidBytes& o) { return oid.Equals(o.bytes, o.length); }

int OidOf(const SecByteBuffer& der, SecByteBuffer* oid) {
  SecByteBuffer in(der);
  SecAlgorithmId id;
  int rc = id.Decode(in);
  if (!rc) *oid = id.oid();
  return rc;
}

}  // namespace

const unsigned char kSecOidMacMd5[21] = {0x69, 0x81, 0xDE, 0x9C, 0x95, 0xE3, 0xC9, 0xD3, 0xD2, 0xAD, 0xB3,
                                         0x9E, 0x90, 0xDF, 0x8B, 0xA0, 0xE9, 0xFE, 0x96, 0x14, 0x01};
const unsigned char kSecOidMacSha1[21] = {0x69, 0x81, 0xDE, 0x9C, 0x95, 0xE3, 0xC9, 0xD3, 0xD2, 0xAD, 0xB3,
                                          0x9E, 0x90, 0xDF, 0x8B, 0xA0, 0xE9, 0xFE, 0x96, 0x14, 0x02};

// ---- RSA keys ---------------------------------------------------------------------------------
SecRsaKeyObject::~SecRsaKeyObject() {
  if (random_) random_->Release();
}

int SecRsaKeyObject::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecCryptoObject, &IID_SecRsaKey};
  return Answer(iid, out, known, 2);
}

int SecRsaKeyObject::Keep(SecRandomObject* random) {
  void* value = nullptr;
  int rc = CkKeyGetParam(&value, key_, CKK_RSA_PUBLIC);
  if (rc) {
    CkKeyFree(&key_);
    return SecLibraryError(rc);
  }
  modulusBytes_ = static_cast<CkRsaPublicKey*>(value)->modulus.len;
  if (random) random->AddRef();
  if (random_) random_->Release();
  random_ = random;
  return SEC_OK;
}

int SecRsaKeyObject::InitFromDer(const SecByteBuffer& der, SecRandomObject* random) {
  if (key_) CkKeyFree(&key_);
  int rc = CkKeyNew(&key_);
  CkItem item = {const_cast<unsigned char*>(der.data()), der.length()};
  if (!rc) rc = CkKeySetParam(key_, CKK_RSA_PUBLIC_DER, &item);
  if (rc) {
    if (key_) CkKeyFree(&key_);
    return SecLibraryError(rc);
  }
  private_ = false;
  return Keep(random);
}

int SecRsaKeyObject::InitFromCertificate(const SecByteBuffer& algorithm, const SecByteBuffer& der,
                                         SecRandomObject* random) {
  SecByteBuffer oid;
  if (OidOf(algorithm, &oid)) return SEC_E_PARAM_MISMATCH;
  bool rsa = Is(oid, OID(kOidRsa));
  for (const OidBytes& o : kSignatureOids) rsa = rsa || Is(oid, o);
  if (!rsa) return SEC_E_PARAM_MISMATCH;
  return InitFromDer(der, random);
}

int SecRsaKeyObject::InitPrivateFromDer(const SecByteBuffer& der, SecRandomObject* random) {
  if (key_) CkKeyFree(&key_);
  // The key keeps all its components: its private operations run on the
  // primes (Chinese remainder theorem) and it exports only its public part.
  int rc = CkKeyNew(&key_);
  CkItem item = {const_cast<unsigned char*>(der.data()), der.length()};
  if (!rc) rc = CkKeySetParam(key_, CKK_RSA_PRIVATE_PKCS8, &item);
  if (rc) {
    if (key_) CkKeyFree(&key_);
    return SecLibraryError(rc);
  }
  private_ = true;
  return Keep(random);
}

int SecRsaKeyObject::ExportDer(SecByteBuffer& out) {
  if (!key_) return SecLibraryError(CK_E_KEY_EMPTY);
  void* value = nullptr;
  int rc = CkKeyGetParam(&value, key_, CKK_RSA_PUBLIC_DER);
  if (rc) return SecLibraryError(rc);
  auto* item = static_cast<CkItem*>(value);
  return out.Append(item->data, item->len) ? SEC_OK : SEC_E_ASN_FORMAT;
}

int SecRsaKeyObject::RecoverBlock(const SecByteBuffer& signature, SecByteBuffer& block) {
  if (!key_) return SecLibraryError(CK_E_KEY_EMPTY);
  if (signature.length() != modulusBytes_) return SecLibraryError(CK_E_INPUT_LEN);
  block = SecByteBuffer::WithCapacity(uint16_t(modulusBytes_));
  size_t room = 0;
  unsigned char* out = block.WritableTail(&room);
  unsigned int first = 0, second = 0;
  CkAlgorithm* raw = nullptr;
  int rc = CkAlgorithmNew(&raw);
  if (!rc) rc = CkAlgorithmSetParam(raw, CKP_RSA, nullptr);
  if (!rc) rc = CkDecryptStart(raw, key_, CkToolChooser, nullptr);
  if (!rc) rc = CkDecryptFeed(raw, out, &first, unsigned(room), signature.data(), signature.length(), nullptr, nullptr);
  if (!rc) rc = CkDecryptFinish(raw, out + first, &second, unsigned(room - first), nullptr, nullptr);
  if (!rc) block.Extend(first + second);
  if (raw) CkAlgorithmFree(&raw);
  return SecLibraryError(rc);
}

uint32_t SecRsaKeyObject::OutputSize(uint32_t n) const {
  if (!modulusBytes_) return 0;
  uint32_t blocks = (n + modulusBytes_ - 1) / modulusBytes_;
  return (blocks ? blocks : 1) * modulusBytes_;
}

int SecRsaKeyObject::CreateCipher(const SecIid& op, const SecIid& iid, SecUnknown** out) {
  if (!key_) {
    *out = nullptr;
    return SecLibraryError(CK_E_KEY_EMPTY);
  }
  return MakeCipher(op, iid, out, private_ ? CKP_RSA_PKCS1_PRIVATE : CKP_RSA_PKCS1_PUBLIC, nullptr, random_);
}

// Runs all of in through a cipher made by the key into out (sized first).
static int RunRsa(SecRsaKeyObject* key, const SecIid& op, const SecByteBuffer& in, SecByteBuffer& out) {
  if (!key) return SEC_E_NO_PROVIDER;
  uint32_t size = key->OutputSize(in.length());
  if (size > SecByteBuffer::kMax) return SecLibraryError(CK_E_OUTPUT_LEN);
  out = SecByteBuffer::WithCapacity(uint16_t(size));
  SecUnknown* made = nullptr;
  int rc = key->CreateCipher(op, op == OP_SecEncrypt ? IID_SecEncryptor : IID_SecDecryptor, &made);
  if (rc) return rc;
  auto* cipher = static_cast<SecCipherObject*>(made);
  rc = cipher->Update(in, out);
  if (!rc) rc = cipher->Final(out);
  cipher->Release();
  return rc;
}

// ---- Digest objects -----------------------------------------------------------------------------
SecDigestObject::~SecDigestObject() {
  if (algorithm_) CkAlgorithmFree(&algorithm_);
}

int SecDigestObject::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecDigest};
  return Answer(iid, out, known, 1);
}

int SecDigestObject::Start(CkSelector selector) {
  if (algorithm_) CkAlgorithmFree(&algorithm_);
  int rc = CkAlgorithmNew(&algorithm_);
  if (!rc) rc = CkAlgorithmSetParam(algorithm_, selector, nullptr);
  if (!rc) rc = CkDigestStart(algorithm_, nullptr, CkToolChooser, nullptr);
  if (rc && algorithm_) CkAlgorithmFree(&algorithm_);
  if (!rc) {
    value_ = SecByteBuffer::WithCapacity(20);
    value_.MarkSecret();
  }
  return SecLibraryError(rc);
}

int SecDigestObject::Begin(uint32_t kind) {
  if (kind > 2) return SEC_E_UNKNOWN_KIND;
  kind_ = kind;
  identifier_.Reset();
  return Start(kDigestKinds[kind]);
}

int SecDigestObject::BeginFromIdentifier(const SecByteBuffer& der) {
  SecByteBuffer oid;
  int kind = -1;
  if (OidOf(der, &oid) == SEC_OK) {
    for (int k = 0; k < 3 && kind < 0; ++k)
      if (Is(oid, kSignatureOids[k])) kind = k;
  }
  int rc = 0;
  if (kind < 0) {
    // Offered to the library's digest identifiers in turn.
    CkItem item = {const_cast<unsigned char*>(der.data()), der.length()};
    for (int k = 0; k < 3 && kind < 0; ++k) {
      CkAlgorithm* temp = nullptr;
      rc = CkAlgorithmNew(&temp);
      if (!rc) rc = CkAlgorithmSetParam(temp, kDerDigestKinds[k], &item);
      if (temp) CkAlgorithmFree(&temp);
      if (!rc) kind = k;
    }
    if (kind < 0) return SecLibraryError(rc);
  }
  kind_ = uint32_t(kind);
  rc = Start(kDigestKinds[kind]);
  if (!rc) identifier_.SetBytes(der.data(), der.length(), true);
  return rc;
}

int SecDigestObject::Update(const SecByteBuffer& data) {
  if (!algorithm_) return SecLibraryError(CK_E_NOT_STARTED);
  return SecLibraryError(CkDigestFeed(algorithm_, data.data(), data.length(), nullptr));
}

int SecDigestObject::UpdateByte(uint32_t value) {
  unsigned char b = uint8_t(value);
  SecByteBuffer one(&b, 1);
  return Update(one);
}

int SecDigestObject::Finish() {
  if (!algorithm_) return SecLibraryError(CK_E_NOT_STARTED);
  size_t room = 0;
  value_.Clear();
  unsigned char* out = value_.WritableTail(&room);
  unsigned int length = 0;
  int rc = CkDigestFinish(algorithm_, out, &length, unsigned(room), nullptr);
  if (!rc) value_.Extend(length);
  // Each finish starts the next message.
  if (!rc) rc = CkDigestStart(algorithm_, nullptr, CkToolChooser, nullptr);
  return SecLibraryError(rc);
}

int SecDigestObject::FinalInto(SecByteBuffer& out) {
  int rc = Finish();
  if (!rc && !out.Append(value_)) rc = SecLibraryError(CK_E_OUTPUT_LEN);
  return rc;
}

int SecDigestObject::CompareDigest(const SecByteBuffer& bytes) {
  return !value_.empty() && value_.EqualsInConstantTime(bytes) ? 1 : 0;
}

int SecDigestObject::VerifyRaw(const SecByteBuffer& signature, SecRsaKeyObject* key, int* verified) {
  *verified = 0;
  SecByteBuffer plain;
  int rc = RunRsa(key, OP_SecDecrypt, signature, plain);
  if (rc) return rc;
  *verified = CompareDigest(plain);
  return SEC_OK;
}

// The block a signer makes is fully determined by the digest and the key's
// length: 00 01, FF bytes, 00, then the DigestInfo naming the digest with
// NULL parameters. It is built here and compared whole with the block the
// key recovers from the signature. Reading the recovered block instead
// (finding the DigestInfo in it and decoding that) let through blocks with
// bytes after the DigestInfo or other parameters in it; with a public
// exponent of 3 such blocks can be made from the public key alone. Any
// difference leaves the flag 0 with result 0, as a DigestInfo of another
// digest does.
int SecDigestObject::VerifySignature(const SecByteBuffer& signature, SecRsaKeyObject* key, int* verified) {
  *verified = 0;
  if (!key) return SEC_E_NO_PROVIDER;
  SecByteBuffer recovered;
  int rc = key->RecoverBlock(signature, recovered);
  if (rc) return rc;
  if (value_.empty()) return SEC_OK;
  SecByteBuffer info;
  rc = EncodeDigestInfo(info);
  if (rc) return rc;
  const uint32_t k = key->modulusBytes();
  if (uint32_t(info.length()) + 11 > k) return SEC_OK;  // no room for the padding a signer writes
  SecByteBuffer expected = SecByteBuffer::WithCapacity(uint16_t(k));
  const unsigned char head[2] = {0x00, 0x01}, separator = 0x00;
  expected.Append(head, 2);
  while (expected.length() < k - info.length() - 1) expected.AppendByte(0xFF);
  expected.AppendByte(separator);
  expected.Append(info);
  *verified = recovered.EqualsInConstantTime(expected) ? 1 : 0;
  return SEC_OK;
}

int SecDigestObject::SignRaw(SecByteBuffer& out, SecRsaKeyObject* key) { return RunRsa(key, OP_SecEncrypt, value_, out); }

// The DigestInfo names the digest by its own identifier (also when the
// object was made from a signature identifier), with NULL parameters.
int SecDigestObject::EncodeDigestInfo(SecByteBuffer& out) const {
  SecDigestInfo info;
  info.algorithm.SetField(SecAlgorithmId::kOid, kDigestOids[kind_].bytes, kDigestOids[kind_].length);
  info.SetField(SecDigestInfo::kDigest, value_);
  return SecAsnWriteObject(info, out);
}

int SecDigestObject::Sign(SecByteBuffer& out, SecRsaKeyObject* key) {
  SecByteBuffer encoded;
  encoded.MarkSecret();
  int rc = EncodeDigestInfo(encoded);
  if (rc) return rc;
  return RunRsa(key, OP_SecEncrypt, encoded, out);
}

// ---- HMAC ----------------------------------------------------------------------------------------
SecHmacObject::~SecHmacObject() {
  volatile unsigned char* p = pad_;
  for (size_t i = 0; i < sizeof pad_; ++i) p[i] = 0;
  if (digest_) digest_->Release();
}

int SecHmacObject::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecMac};
  return Answer(iid, out, known, 1);
}

// The pad: the key (at most 64 bytes by now) zero-filled to 64 bytes and
// XORed with the byte. An empty key has no storage to copy from, so it is
// not copied: its pad is the byte alone.
void SecHmacObject::FillPad(unsigned char with) {
  std::memset(pad_, 0, sizeof pad_);
  if (!key_.empty()) std::memcpy(pad_, key_.data(), key_.length());
  for (unsigned char& b : pad_) b ^= with;
}

int SecHmacObject::StartInner() {
  FillPad(0x36);
  SecByteBuffer pad(pad_, sizeof pad_);
  int rc = digest_->Update(pad);
  std::memset(pad_, 0, sizeof pad_);
  if (!rc && !prefix_.empty()) rc = digest_->Update(prefix_);
  return rc;
}

int SecHmacObject::Init(const SecByteBuffer& key, SecDigestObject* digest, const SecByteBuffer& prefix) {
  digest->AddRef();
  if (digest_) digest_->Release();
  digest_ = digest;
  key_.SetBytes(key.data(), key.length(), true);
  key_.MarkSecret();
  prefix_ = prefix;
  if (key_.length() > 64) {
    int rc = digest_->Update(key_);
    if (!rc) rc = digest_->Finish();
    if (rc) return rc;
    key_.SetBytes(digest_->value().data(), digest_->value().length(), true);
    key_.MarkSecret();
  }
  return StartInner();
}

int SecHmacObject::Update(const SecByteBuffer& data) {
  if (!digest_) return SEC_E_NO_PROVIDER;
  return digest_->Update(data);
}

int SecHmacObject::Finish() {
  if (!digest_) return SEC_E_NO_PROVIDER;
  int rc = digest_->Finish();
  if (rc) return rc;
  SecByteBuffer inner;
  inner.SetBytes(digest_->value().data(), digest_->value().length(), true);
  inner.MarkSecret();
  FillPad(0x5C);
  SecByteBuffer pad(pad_, sizeof pad_);
  rc = digest_->Update(pad);
  std::memset(pad_, 0, sizeof pad_);
  if (!rc) rc = digest_->Update(inner);
  if (!rc) rc = digest_->Finish();
  if (rc) return rc;
  mac_.SetBytes(digest_->value().data(), digest_->value().length(), true);
  return StartInner();
}

int SecHmacObject::FinalInto(SecByteBuffer& out) {
  int rc = Finish();
  if (!rc && !out.Append(mac_)) rc = SecLibraryError(CK_E_OUTPUT_LEN);
  return rc;
}

int SecHmacObject::Compare(const SecByteBuffer& bytes) {
  return !mac_.empty() && mac_.EqualsInConstantTime(bytes) ? 1 : 0;
}

int SecHmacObject::GetMac(SecByteBuffer& out) {
  out = mac_;
  return SEC_OK;
}

// ---- MAC keys and secrets --------------------------------------------------------------------------
int SecMacKey::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecMacKey};
  return Answer(iid, out, known, 1);
}

void SecMacKey::Set(const SecByteBuffer& key, const SecByteBuffer& prefix) {
  key_.SetBytes(key.data(), key.length(), true);
  key_.MarkSecret();
  prefix_.SetBytes(prefix.data(), prefix.length(), true);
}

int SecMacKey::MakeMac(const SecIid& op, const SecIid& iid, SecUnknown** out) {
  *out = nullptr;
  if (!(op == OP_SecMakeMac)) return SEC_E_NOT_AVAILABLE;
  auto* digest = new SecDigestObject;
  int rc = digest->Begin(kind_ == 0 ? SEC_DIGEST_MD5 : SEC_DIGEST_SHA1);
  auto* mac = new SecHmacObject;
  if (!rc) rc = mac->Init(key_, digest, prefix_);
  digest->Release();
  if (!rc) rc = mac->QueryInterface(iid, out);
  mac->Release();
  return rc;
}

int SecMacKey::GetKey(SecByteBuffer& out) {
  out = key_;
  return SEC_OK;
}

int SecMacKey::ExportDer(SecByteBuffer& out) {
  SecAlgorithmId id;
  id.SetField(SecAlgorithmId::kOid, kind_ == 0 ? kSecOidMacMd5 : kSecOidMacSha1, sizeof kSecOidMacMd5);
  SecByteBuffer parameters;
  int rc = SecAsnWriteHeader(SecAsnMakeHeader(SEC_TAG_OCTET_STRING, prefix_.length()), parameters);
  if (rc || !parameters.Append(prefix_)) return SEC_E_ASN_FORMAT;
  id.SetField(SecAlgorithmId::kParameters, parameters);
  return SecAsnWriteObject(id, out);
}

int SecMacSecret::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecMacSecret};
  return Answer(iid, out, known, 1);
}

void SecMacSecret::Set(const SecByteBuffer& secret) {
  secret_.SetBytes(secret.data(), secret.length(), true);
  secret_.MarkSecret();
}

int SecMacSecret::MakeKey(const SecIid& op, const SecIid& x, SecUnknown** y, const SecByteBuffer& prefix) {
  *y = nullptr;
  auto* key = new SecMacKey(kind_);
  key->Set(secret_, prefix);
  int rc = op == OP_SecSetMacKey ? key->QueryInterface(x, y) : key->MakeMac(op, x, y);
  key->Release();
  return rc;
}

int SecMacSecret::MakeKeyEmpty(const SecIid& op, const SecIid& x, SecUnknown** y) {
  return MakeKey(op, x, y, SecByteBuffer());
}

int SecMacSecret::MakeKeyRandom(const SecIid& op, const SecIid& x, SecUnknown** y, SecRandomObject* source) {
  *y = nullptr;
  if (!source) return SEC_E_NO_PROVIDER;
  SecByteBuffer prefix = SecByteBuffer::WithCapacity(16);
  int rc = source->FillBuffer(prefix);
  return rc ? rc : MakeKey(op, x, y, prefix);
}

int SecMacSecret::ImportDer(const SecIid& op, const SecIid& x, SecUnknown** y, const SecByteBuffer& der) {
  *y = nullptr;
  SecByteBuffer in(der);
  SecAlgorithmId id;
  int rc = id.Decode(in);
  if (rc) return rc;
  if (!in.empty()) return SEC_E_ASN_FORMAT;  // bytes after the identifier
  if (!id.oid().Equals(kind_ == 0 ? kSecOidMacMd5 : kSecOidMacSha1, sizeof kSecOidMacMd5))
    return SEC_E_PARAM_MISMATCH;
  if (!id.hasParameters()) return SEC_E_ASN_FORMAT;
  SecByteBuffer p(id.parameters());
  SecAsnHeader h;
  SecByteBuffer prefix;
  rc = SecAsnReadHeader(p, nullptr, &h);
  if (rc || !h.Is(SEC_TAG_OCTET_STRING)) return SEC_E_ASN_FORMAT;
  rc = SecAsnReadContent(p, &h, prefix);
  if (rc || !p.empty()) return SEC_E_ASN_FORMAT;
  return MakeKey(op, x, y, prefix);
}
