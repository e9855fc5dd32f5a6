// Certificates of a session: the certificate object (a decoded X.509
// certificate with its trust code), the per-session certificate store, the
// certificate list a server sends, and the best-path chain evaluation with
// its 16-bit status.
#pragma once

#include <cstdint>
#include <vector>

#include "certificate_der.h"
#include "digest_objects.h"
#include "sec_object.h"

// Status fields.
enum : uint16_t {
  SEC_STATUS_CLASS = 0x7000,
  SEC_STATUS_VERIFIED = 0x1000,  // every link's signature verified
  SEC_STATUS_ALONE = 0x2000,     // a certificate alone, no link yet
  SEC_STATUS_BROKEN = 0x3000,    // a link whose signature did not verify
  SEC_STATUS_TRUST = 0x0F00,
  SEC_STATUS_FIXED = 0x0030,
  SEC_STATUS_TIME = 0x000F,
  SEC_TIME_VALID = 1,
  SEC_TIME_NOT_YET = 2,
  SEC_TIME_EXPIRED = 3,
};

// combine(accumulated, link) of the best-path search.
uint16_t SecCombineStatus(uint16_t accumulated, uint16_t link);
// The trust field of a trust code (1 -> 0x100 ... 0 -> 0x400, 4 -> 0x500).
uint16_t SecTrustField(uint16_t trustCode);

class SecCertificate : public SecUnknown {
 public:
  SecCertificate() = default;
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  // Decodes the DER certificate (kept as a copy). Nothing may follow it.
  int Decode(const SecByteBuffer& der);

  const SecByteBuffer& encoding() const { return encoding_; }
  // The subject and issuer names and the subject public key info, each a
  // whole DER element; the serial number's content octets.
  const SecByteBuffer& subject() const { return der_.tbs.Field(SecTbsCertificate::kSubject).bytes; }
  const SecByteBuffer& issuer() const { return der_.tbs.Field(SecTbsCertificate::kIssuer).bytes; }
  const SecByteBuffer& serial() const { return der_.tbs.Field(SecTbsCertificate::kSerialNumber).bytes; }
  const SecByteBuffer& publicKeyInfo() const {
    return der_.tbs.Field(SecTbsCertificate::kSubjectPublicKeyInfo).bytes;
  }
  uint32_t notBefore() const { return der_.tbs.validity.notBefore(); }
  uint32_t notAfter() const { return der_.tbs.validity.notAfter(); }
  // The common name of the subject (its value's content octets), empty when
  // the subject has none.
  SecByteBuffer CommonName() const;

  uint16_t trust() const { return trust_; }
  // A change clears the cached evaluation.
  void SetTrust(uint16_t code);

  // Time field at a time: 1 valid, 2 not yet valid, 3 expired.
  uint16_t TimeField(uint32_t now) const;
  // The certificate's own status: alone, its trust, its time.
  uint16_t OwnStatus(uint32_t now) const;
  // The RSA key of the subject public key info (a new object).
  int MakePublicKey(SecRandomObject* random, SecRsaKeyObject** out) const;
  // 1 when the key verifies this certificate's signature (and its two
  // signature algorithm identifiers are equal).
  bool SignedBy(SecRsaKeyObject* key) const;
  // The signature checked against a key only (identity certificates).
  int VerifyWith(SecRsaKeyObject* key, int* verified) const;
  // May act as an issuer: a version-1 certificate always may; a later one
  // not when its basic constraints say it is no CA or its key usage lacks
  // certificate signing (or its extensions cannot be read).
  bool MayIssue() const { return mayIssue_; }

  // The status of the last evaluation from this certificate (0 when none,
  // or when the trust code changed since).
  uint16_t evaluatedStatus() const { return status_; }
  void SetEvaluated(uint16_t status) { status_ = status; }

 protected:
  ~SecCertificate() override;

 private:
  void ReadExtensions();

  SecByteBuffer encoding_;
  SecCertificateDer der_;
  uint16_t trust_ = 0;
  bool mayIssue_ = true;
  uint16_t status_ = 0;
};

// The certificates a session knows: the server's and the anchors.
class SecCertStore : public SecUnknown {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  // The certificate of that encoding (a new reference): the one already
  // there, else a new one decoded and appended. Decoding errors returned.
  int Add(const SecByteBuffer& der, SecCertificate** out);
  // Every certificate whose subject equals the name (not referenced);
  // 0x70002 when none.
  int FindBySubject(const SecByteBuffer& name, std::vector<SecCertificate*>& out) const;
  // The first with that issuer and serial number (not referenced).
  int FindByIssuerSerial(const SecByteBuffer& issuer, const SecByteBuffer& serial, SecCertificate** out) const;
  size_t count() const { return certs_.size(); }
  SecCertificate* At(size_t i) const { return certs_[i]; }

 protected:
  ~SecCertStore() override;

 private:
  std::vector<SecCertificate*> certs_;
};

// DER certificates in the order a server sent them, its own first.
class SecCertList : public SecUnknown {
 public:
  int QueryInterface(const SecIid& iid, SecUnknown** out) override;
  // The body of handshake message 4: u16 total length (little-endian), then
  // each certificate as a u16 length (little-endian) and its bytes. 0x80001
  // for a body shorter than 2 bytes or an entry running past the total.
  static int FromHandshake(const SecByteBuffer& body, SecCertList** out);
  // SEQUENCE OF Certificate, as the stored chain is kept; 0x40001 for a list
  // without certificates, decoding errors as they come.
  static int FromStored(const SecByteBuffer& der, SecCertList** out);
  int Encode(SecByteBuffer& out) const;
  void Append(const SecByteBuffer& der);
  size_t count() const { return certs_.size(); }
  const SecByteBuffer& At(size_t i) const { return certs_[i]; }

 protected:
  ~SecCertList() override = default;

 private:
  std::vector<SecByteBuffer> certs_;
};

// The best path from the leaf through the store at a time: the status of
// the path's end (kept by the leaf too) and, when asked, the path as
// [leaf, ..., end] (certificates of the store, valid while it holds them).
uint16_t SecEvaluateLeaf(SecCertStore* store, SecCertificate* leaf, uint32_t now, SecRandomObject* random,
                         std::vector<SecCertificate*>* chain);
