// Digest objects (with signature checking and signing), HMAC objects with
// their MAC keys and MAC secrets, and the RSA key object's operations, over
// the cryptographic library.
#pragma once

#include "cipher_objects.h"

class SecRandomObject;

enum : uint32_t { SEC_DIGEST_MD2 = 0, SEC_DIGEST_MD5 = 1, SEC_DIGEST_SHA1 = 2 };

class SecRsaKeyObject : public SecCryptoObject {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  // Encryption pads with block type 2 and decryption removes block type 1
  // (a private key: the other way round); the encryptor carries the random
  // object.
  int CreateCipher(const SecIid& op, const SecIid& iid, SecUnknown** out) override;
  // A DER SubjectPublicKeyInfo.
  int InitFromDer(const SecByteBuffer& der, SecRandomObject* random);
  // The certificate's key algorithm must be rsaEncryption or one of the RSA
  // signature algorithms (else 0x2021D).
  int InitFromCertificate(const SecByteBuffer& algorithm, const SecByteBuffer& der, SecRandomObject* random);
  // A DER PrivateKeyInfo (PKCS #8): the key signs.
  int InitPrivateFromDer(const SecByteBuffer& der, SecRandomObject* random);
  int ExportDer(SecByteBuffer& out);
  // The raw public-key operation on a signature of the modulus size, with
  // nothing removed: the whole recovered block (a signature of another
  // length: 0x2020D).
  int RecoverBlock(const SecByteBuffer& signature, SecByteBuffer& block);
  // Output bytes for an input of n bytes: whole blocks of the modulus size.
  uint32_t OutputSize(uint32_t n) const;
  uint32_t modulusBytes() const { return modulusBytes_; }

 protected:
  ~SecRsaKeyObject() override;

 private:
  int Keep(SecRandomObject* random);
  SecRandomObject* random_ = nullptr;
  uint32_t modulusBytes_ = 0;
  bool private_ = false;
};

class SecDigestObject : public SecUnknown {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  virtual int Update(const SecByteBuffer& data);
  virtual int FinalInto(SecByteBuffer& out);
  virtual int Finish();
  virtual int VerifyRaw(const SecByteBuffer& signature, SecRsaKeyObject* key, int* verified);
  virtual int CompareDigest(const SecByteBuffer& bytes);
  virtual int VerifySignature(const SecByteBuffer& signature, SecRsaKeyObject* key, int* verified);
  virtual int SignRaw(SecByteBuffer& out, SecRsaKeyObject* key);
  virtual int Sign(SecByteBuffer& out, SecRsaKeyObject* key);

  int Begin(uint32_t kind);  // 0 MD2, 1 MD5, 2 SHA-1; others 0x30001
  int BeginFromIdentifier(const SecByteBuffer& der);
  int UpdateByte(uint32_t value);
  const SecByteBuffer& value() const { return value_; }
  const SecByteBuffer& identifier() const { return identifier_; }
  uint32_t kind() const { return kind_; }

 protected:
  ~SecDigestObject() override;

 private:
  int Start(CkSelector selector);
  // The DigestInfo of the current value.
  int EncodeDigestInfo(SecByteBuffer& out) const;

  CkAlgorithm* algorithm_ = nullptr;
  uint32_t kind_ = 0;
  SecByteBuffer identifier_;
  SecByteBuffer value_;
};

class SecHmacObject : public SecUnknown {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  virtual int Update(const SecByteBuffer& data);
  virtual int FinalInto(SecByteBuffer& out);
  // The MAC into the object's value; the object is then ready for the next
  // message under the same key.
  virtual int Finish();
  virtual int Compare(const SecByteBuffer& bytes);
  virtual int GetMac(SecByteBuffer& out);

  int Init(const SecByteBuffer& key, SecDigestObject* digest, const SecByteBuffer& prefix);

 protected:
  ~SecHmacObject() override;

 private:
  void FillPad(unsigned char with);
  int StartInner();

  SecDigestObject* digest_ = nullptr;
  SecByteBuffer key_;
  SecByteBuffer prefix_;
  unsigned char pad_[64] = {};
  SecByteBuffer mac_;
};

class SecMacKey : public SecUnknown {
 public:
  explicit SecMacKey(uint32_t kind) : kind_(kind) {}  // 0 MD5, 1 SHA-1
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  virtual int MakeMac(const SecIid& op, const SecIid& iid, SecUnknown** out);
  virtual int GetKey(SecByteBuffer& out);
  // The prefix as an algorithm identifier of the system's own arc with an
  // OCTET STRING parameter; the key bytes are never exported.
  virtual int ExportDer(SecByteBuffer& out);
  virtual uint32_t Kind() const { return kind_; }
  virtual uint32_t KeyBits() const { return key_.length() * 8u; }

  void Set(const SecByteBuffer& key, const SecByteBuffer& prefix);

 protected:
  ~SecMacKey() override = default;

 private:
  uint32_t kind_;
  SecByteBuffer key_;
  SecByteBuffer prefix_;
};

class SecMacSecret : public SecUnknown {
 public:
  explicit SecMacSecret(uint32_t kind) : kind_(kind) {}  // 0 MD5, 1 SHA-1
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  virtual int MakeKeyEmpty(const SecIid& op, const SecIid& x, SecUnknown** y);
  virtual int MakeKeyRandom(const SecIid& op, const SecIid& x, SecUnknown** y, SecRandomObject* source);
  virtual int ImportDer(const SecIid& op, const SecIid& x, SecUnknown** y, const SecByteBuffer& der);
  virtual uint32_t Kind() const { return kind_; }
  virtual uint32_t KeyBits() const { return secret_.length() * 8u; }
  virtual int MakeKey(const SecIid& op, const SecIid& x, SecUnknown** y, const SecByteBuffer& prefix);

  void Set(const SecByteBuffer& secret);

 protected:
  ~SecMacSecret() override = default;

 private:
  uint32_t kind_;
  SecByteBuffer secret_;
};

// The object identifiers of MAC keys (last arc 1 for MD5, 2 for SHA-1).
extern const unsigned char kSecOidMacMd5[21], kSecOidMacSha1[21];
