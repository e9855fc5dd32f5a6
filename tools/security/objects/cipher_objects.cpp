// Cipher contexts, suite cipher keys, encryptors and decryptors.
#include "cipher_objects.h"

#include <cstring>

#include "asn_structures.h"
#include "random_objects.h"

// ---- Encryptor and decryptor ----------------------------------------------------------------------
SecCryptoObject::~SecCryptoObject() {
  if (key_) CkKeyFree(&key_);
}

int SecCryptoObject::MakeCipher(const SecIid& op, const SecIid& iid, SecUnknown** out, CkSelector kind,
                                const void* value, SecRandomObject* random) {
  *out = nullptr;
  bool encrypt = op == OP_SecEncrypt;
  if (!encrypt && !(op == OP_SecDecrypt)) return SEC_E_NOT_AVAILABLE;
  auto* cipher = new SecCipherObject(encrypt, this, encrypt ? random : nullptr);
  int rc = cipher->Start(kind, value);
  if (!rc) rc = cipher->QueryInterface(iid, out);
  cipher->Release();
  return rc;
}

SecCipherObject::SecCipherObject(bool encrypt, SecCryptoObject* owner, SecRandomObject* random)
    : encrypt_(encrypt), owner_(owner), random_(random) {
  owner_->AddRef();
  if (random_) random_->AddRef();
}

SecCipherObject::~SecCipherObject() {
  if (algorithm_) CkAlgorithmFree(&algorithm_);
  Drop();
}

void SecCipherObject::Drop() {
  if (owner_) owner_->Release();
  if (random_) random_->Release();
  owner_ = nullptr;
  random_ = nullptr;
}

int SecCipherObject::Fail(int code) {
  Drop();
  return SecLibraryError(code);
}

int SecCipherObject::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const enc[] = {&IID_SecEncryptor};
  static const SecIid* const dec[] = {&IID_SecDecryptor};
  if (Answer(iid, out, encrypt_ ? enc : dec, 1) == SEC_OK) return SEC_OK;
  if (owner_ && owner_->QueryInterface(iid, out) == SEC_OK) return SEC_OK;
  if (random_ && random_->QueryInterface(iid, out) == SEC_OK) return SEC_OK;
  *out = nullptr;
  return SEC_E_NO_INTERFACE;
}

int SecCipherObject::Start(CkSelector kind, const void* value) {
  int rc = CkAlgorithmNew(&algorithm_);
  if (!rc) rc = CkAlgorithmSetParam(algorithm_, kind, value);
  if (!rc) {
    rc = encrypt_ ? CkEncryptStart(algorithm_, owner_->libraryKey(), CkToolChooser, nullptr)
                  : CkDecryptStart(algorithm_, owner_->libraryKey(), CkToolChooser, nullptr);
  }
  return rc ? Fail(rc) : SEC_OK;
}

int SecCipherObject::Update(const SecByteBuffer& in, SecByteBuffer& out) {
  if (!owner_) return SecLibraryError(CK_E_NOT_STARTED);
  size_t room = 0;
  unsigned char* tail = out.WritableTail(&room);
  unsigned int written = 0;
  CkAlgorithm* random = random_ ? random_->library() : nullptr;
  int rc = encrypt_ ? CkEncryptFeed(algorithm_, tail, &written, unsigned(room), in.data(), in.length(), random, nullptr)
                    : CkDecryptFeed(algorithm_, tail, &written, unsigned(room), in.data(), in.length(), random, nullptr);
  if (rc) return Fail(rc);
  out.Extend(written);
  return SEC_OK;
}

int SecCipherObject::Final(SecByteBuffer& out) {
  if (!owner_) return SecLibraryError(CK_E_NOT_STARTED);
  size_t room = 0;
  unsigned char* tail = out.WritableTail(&room);
  unsigned int written = 0;
  CkAlgorithm* random = random_ ? random_->library() : nullptr;
  int rc = encrypt_ ? CkEncryptFinish(algorithm_, tail, &written, unsigned(room), random, nullptr)
                    : CkDecryptFinish(algorithm_, tail, &written, unsigned(room), random, nullptr);
  if (rc) return Fail(rc);
  out.Extend(written);
  return SEC_OK;
}

// ---- RC5 parameters ---------------------------------------------------------------------------------
namespace {

const unsigned char kOidRc5Cbc[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x09};

}  // namespace

int SecEncodeRc5Parameters(uint32_t rounds, const unsigned char iv[8], SecByteBuffer& out) {
  SecRc5Parameters p;
  SecAsnInteger version(16), r(rounds), bits(32);
  p.SetField(SecRc5Parameters::kVersion, version.bytes());
  p.SetField(SecRc5Parameters::kRounds, r.bytes());
  p.SetField(SecRc5Parameters::kBlockBits, bits.bytes());
  p.SetField(SecRc5Parameters::kIv, iv, 8);
  SecByteBuffer parameters;
  int rc = SecAsnWriteObject(p, parameters);
  if (rc) return rc;
  SecAlgorithmId id;
  id.SetField(SecAlgorithmId::kOid, kOidRc5Cbc, sizeof kOidRc5Cbc);
  id.SetField(SecAlgorithmId::kParameters, parameters);
  out.Reset();
  return SecAsnWriteObject(id, out);
}

int SecDecodeRc5Parameters(const SecByteBuffer& der, uint32_t* rounds, unsigned char iv[8]) {
  SecByteBuffer in(der);
  SecAlgorithmId id;
  if (id.Decode(in) || !in.empty() || !id.oid().Equals(kOidRc5Cbc, sizeof kOidRc5Cbc) || !id.hasParameters())
    return SEC_E_PARAM_MISMATCH;
  SecByteBuffer pb(id.parameters());
  SecRc5Parameters p;
  if (p.Decode(pb) || !pb.empty()) return SEC_E_PARAM_MISMATCH;
  uint32_t version = 0, r = 0, bits = 0;
  SecAsnInteger v, rr, b;
  v.SetContent(p.Field(SecRc5Parameters::kVersion).bytes);
  rr.SetContent(p.Field(SecRc5Parameters::kRounds).bytes);
  b.SetContent(p.Field(SecRc5Parameters::kBlockBits).bytes);
  if (v.ToU32(&version) || rr.ToU32(&r) || b.ToU32(&bits)) return SEC_E_PARAM_MISMATCH;
  const SecByteBuffer& ivBytes = p.Field(SecRc5Parameters::kIv).bytes;
  if (version != 16 || (r != 12 && r != 16) || bits != 32 || ivBytes.length() != 8) return SEC_E_PARAM_MISMATCH;
  *rounds = r;
  std::memcpy(iv, ivBytes.data(), 8);
  return SEC_OK;
}

// ---- Cipher contexts ------------------------------------------------------------------------------
SecCipherContext::~SecCipherContext() = default;

int SecCipherContext::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecCryptoObject, &IID_SecCipherContext};
  return Answer(iid, out, known, 2);
}

int SecCipherContext::GetKey(SecByteBuffer& out) const {
  out = keyBytes_;
  return SEC_OK;
}

int SecCipherContext::GetParameters(SecByteBuffer& out) const {
  out = parameters_;
  return SEC_OK;
}

int SecCipherContext::SetKey(const SecByteBuffer& key, CkSelector keyKind) {
  keyBytes_.SetBytes(key.data(), key.length(), true);
  keyBytes_.MarkSecret();
  if (key_) CkKeyFree(&key_);
  int rc = CkKeyNew(&key_);
  if (!rc) {
    CkItem item = {const_cast<unsigned char*>(key.data()), key.length()};
    rc = keyKind == CKK_BYTES ? CkKeySetParam(key_, keyKind, &item) : CkKeySetParam(key_, keyKind, key.data());
  }
  if (rc && key_) CkKeyFree(&key_);
  return SecLibraryError(rc);
}

int SecCipherContext::InitSender(uint16_t code, uint16_t bits, CkSelector raw, const void* rawValue, CkSelector der,
                                 const SecByteBuffer& key, CkSelector keyKind, uint32_t minKey) {
  blockSize_ = blockSize2_ = 8;
  code_ = code;
  bits_ = bits;
  if (key.length() < minKey) return SEC_E_SHORT_KEY;
  CkAlgorithm* temp = nullptr;
  int rc = CkAlgorithmNew(&temp);
  if (!rc) rc = CkAlgorithmSetParam(temp, raw, rawValue);
  void* value = nullptr;
  if (!rc) rc = CkAlgorithmGetParam(&value, temp, der);
  if (!rc) {
    auto* item = static_cast<CkItem*>(value);
    parameters_.SetBytes(item->data, item->len, true);
    selector_ = der;
  }
  if (temp) CkAlgorithmFree(&temp);
  if (rc) return SecLibraryError(rc);
  return SetKey(key, keyKind);
}

int SecCipherContext::InitReceiver(uint16_t code, uint16_t bits, CkSelector der, const SecByteBuffer& derBytes,
                                   const SecByteBuffer& key, CkSelector keyKind, uint32_t minKey) {
  blockSize_ = blockSize2_ = 8;
  code_ = code;
  bits_ = bits;
  if (key.length() < minKey) return SEC_E_SHORT_KEY;
  CkAlgorithm* temp = nullptr;
  int rc = CkAlgorithmNew(&temp);
  CkItem item = {const_cast<unsigned char*>(derBytes.data()), derBytes.length()};
  if (!rc) rc = CkAlgorithmSetParam(temp, der, &item);
  if (temp) CkAlgorithmFree(&temp);
  if (rc) return SecLibraryError(rc);
  parameters_.SetBytes(derBytes.data(), derBytes.length(), true);
  selector_ = der;
  return SetKey(key, keyKind);
}

int SecCipherContext::InitRc2(const SecByteBuffer& key, const unsigned char iv[8], uint32_t effectiveBits) {
  CkRc2CbcParams p = {effectiveBits, iv};
  return InitSender(SEC_CIPHER_RC2, uint16_t(effectiveBits), CKP_RC2_CBC_PAD, &p, CKP_DER_RC2_CBC, key, CKK_BYTES, 0);
}

int SecCipherContext::InitRc2FromDer(const SecByteBuffer& der, const SecByteBuffer& key, uint32_t expectedBits) {
  // The identifier is decoded once to read the effective bits back.
  CkAlgorithm* temp = nullptr;
  int rc = CkAlgorithmNew(&temp);
  CkItem item = {const_cast<unsigned char*>(der.data()), der.length()};
  if (!rc) rc = CkAlgorithmSetParam(temp, CKP_DER_RC2_CBC, &item);
  void* value = nullptr;
  if (!rc) rc = CkAlgorithmGetParam(&value, temp, CKP_RC2_CBC_PAD);
  uint32_t found = rc ? 0 : static_cast<CkRc2CbcParams*>(value)->effectiveBits;
  if (temp) CkAlgorithmFree(&temp);
  if (rc) return SecLibraryError(rc);
  if (expectedBits && expectedBits != found) return SEC_E_PARAM_MISMATCH;
  return InitReceiver(SEC_CIPHER_RC2, uint16_t(found), CKP_DER_RC2_CBC, der, key, CKK_BYTES, 0);
}

int SecCipherContext::InitDes(const SecByteBuffer& key, const unsigned char iv[8]) {
  return InitSender(SEC_CIPHER_DES, 56, CKP_DES_CBC_PAD, iv, CKP_DER_DES_CBC, key, CKK_DES_CHECKED, 8);
}
int SecCipherContext::InitDesEde3(const SecByteBuffer& key, const unsigned char iv[8]) {
  return InitSender(SEC_CIPHER_DES_EDE3, 112, CKP_DES_EDE3_CBC_PAD, iv, CKP_DER_DES_EDE3_CBC, key, CKK_DES24_CHECKED,
                    24);
}
int SecCipherContext::InitDesx(const SecByteBuffer& key, const unsigned char iv[8]) {
  return InitSender(SEC_CIPHER_DESX, 184, CKP_DESX_CBC_PAD, iv, CKP_DER_DESX_CBC, key, CKK_DESX, 24);
}
int SecCipherContext::InitDesFromDer(const SecByteBuffer& der, const SecByteBuffer& key) {
  return InitReceiver(SEC_CIPHER_DES, 56, CKP_DER_DES_CBC, der, key, CKK_DES_CHECKED, 8);
}
int SecCipherContext::InitDesEde3FromDer(const SecByteBuffer& der, const SecByteBuffer& key) {
  return InitReceiver(SEC_CIPHER_DES_EDE3, 112, CKP_DER_DES_EDE3_CBC, der, key, CKK_DES24_CHECKED, 24);
}
int SecCipherContext::InitDesxFromDer(const SecByteBuffer& der, const SecByteBuffer& key) {
  return InitReceiver(SEC_CIPHER_DESX, 184, CKP_DER_DESX_CBC, der, key, CKK_DESX, 24);
}

int SecCipherContext::InitRc5(const SecByteBuffer& key, const SecByteBuffer& iv, uint32_t rounds) {
  blockSize_ = blockSize2_ = 8;
  code_ = rounds == 12 ? SEC_CIPHER_RC5_12 : SEC_CIPHER_RC5_16;
  bits_ = uint16_t(key.length() * 8);
  if (iv.length() != 8 || (rounds != 12 && rounds != 16)) return SEC_E_PARAM_MISMATCH;
  int rc = SecEncodeRc5Parameters(rounds, iv.data(), parameters_);
  if (rc) return rc;
  selector_ = CKP_RC5_CBC_PAD;
  return SetKey(key, CKK_BYTES);
}

int SecCipherContext::InitRc5FromDer(const SecByteBuffer& der, const SecByteBuffer& key, uint32_t rounds) {
  uint32_t found = 0;
  unsigned char iv[8];
  int rc = SecDecodeRc5Parameters(der, &found, iv);
  if (rc) return rc;
  if (found != rounds) return SEC_E_PARAM_MISMATCH;
  SecByteBuffer ivBuffer(iv, 8);
  rc = InitRc5(key, ivBuffer, rounds);
  if (!rc) parameters_.SetBytes(der.data(), der.length(), true);  // the peer's own bytes
  return rc;
}

int SecCipherContext::CreateCipher(const SecIid& op, const SecIid& iid, SecUnknown** out) {
  if (!selector_) {
    *out = nullptr;
    return SecLibraryError(CK_E_NO_PARAM);
  }
  if (selector_ == CKP_RC5_CBC_PAD) {
    uint32_t rounds = 0;
    unsigned char iv[8];
    int rc = SecDecodeRc5Parameters(parameters_, &rounds, iv);
    if (rc) {
      *out = nullptr;
      return rc;
    }
    CkRc5CbcParams p = {16, rounds, 32, iv};
    return MakeCipher(op, iid, out, selector_, &p, nullptr);
  }
  CkItem item = {const_cast<unsigned char*>(parameters_.data()), parameters_.length()};
  return MakeCipher(op, iid, out, selector_, &item, nullptr);
}

// ---- Suite cipher keys ------------------------------------------------------------------------------
int SecSuiteCipherKey::QueryInterface(const SecIid& iid, SecUnknown** out) {
  static const SecIid* const known[] = {&IID_SecCipherKey};
  return Answer(iid, out, known, 1);
}

int SecSuiteCipherKey::Set(const SecByteBuffer& key, uint32_t parameter) {
  if (cipher_ == Rc5 && parameter != 12 && parameter != 16) return SEC_E_PARAM_MISMATCH;
  key_.SetBytes(key.data(), key.length(), true);
  key_.MarkSecret();
  parameter_ = parameter;
  return SEC_OK;
}

uint16_t SecSuiteCipherKey::AlgorithmCode() const {
  switch (cipher_) {
    case Rc2: return SEC_CIPHER_RC2;
    case Rc5: return parameter_ == 12 ? SEC_CIPHER_RC5_12 : SEC_CIPHER_RC5_16;
    case Des: return SEC_CIPHER_DES;
    case DesEde3: return SEC_CIPHER_DES_EDE3;
    case Desx: return SEC_CIPHER_DESX;
  }
  return 0;
}

uint16_t SecSuiteCipherKey::KeyBits() const {
  switch (cipher_) {
    case Rc2: return uint16_t(parameter_);
    case Rc5: return uint16_t(key_.length() * 8);
    case Des: return 56;
    case DesEde3: return 112;
    case Desx: return 184;
  }
  return 0;
}

int SecSuiteCipherKey::Finish(SecCipherContext* context, int rc, const SecIid& op, const SecIid& x, SecUnknown** y) {
  *y = nullptr;
  if (!rc) rc = op == OP_SecGetContext ? context->QueryInterface(x, y) : context->CreateCipher(op, x, y);
  context->Release();
  return rc;
}

int SecSuiteCipherKey::MakeFromSource(const SecIid& op, const SecIid& x, SecUnknown** y, SecRandomObject* source) {
  SecByteBuffer iv = SecByteBuffer::WithCapacity(8);
  int rc = source ? source->FillBuffer(iv) : SEC_E_NO_PROVIDER;
  auto* context = new SecCipherContext;
  if (!rc) {
    switch (cipher_) {
      case Rc2: rc = context->InitRc2(key_, iv.data(), parameter_); break;
      case Rc5: rc = context->InitRc5(key_, iv, parameter_); break;
      case Des: rc = context->InitDes(key_, iv.data()); break;
      case DesEde3: rc = context->InitDesEde3(key_, iv.data()); break;
      case Desx: rc = context->InitDesx(key_, iv.data()); break;
    }
  }
  return Finish(context, rc, op, x, y);
}

int SecSuiteCipherKey::MakeFromDer(const SecIid& op, const SecIid& x, SecUnknown** y, const SecByteBuffer& der) {
  auto* context = new SecCipherContext;
  int rc = SEC_OK;
  switch (cipher_) {
    case Rc2: rc = context->InitRc2FromDer(der, key_, parameter_); break;
    case Rc5: rc = context->InitRc5FromDer(der, key_, parameter_); break;
    case Des: rc = context->InitDesFromDer(der, key_); break;
    case DesEde3: rc = context->InitDesEde3FromDer(der, key_); break;
    case Desx: rc = context->InitDesxFromDer(der, key_); break;
  }
  return Finish(context, rc, op, x, y);
}

int StrengthExceeds(uint16_t code, uint16_t other) {
  static const uint16_t strength[14] = {0, 40, 128, 56, 56, 112, 128, 128, 56, 112, 128, 0, 64, 64};
  if (code > 13) return 1;
  if (other > 13) return 0;
  return strength[code] > strength[other] ? 1 : 0;
}
