// DER algorithm-identifier parameter kinds and the DER key kinds for RSA.
#include "asn.h"

#include <new>

namespace {

struct DerCodec {
  // Sets the underlying kind's value from the parameters element (whole).
  int (*fromDer)(const CkParamKind* kind, CkAlgorithm* algorithm, const CkItem* parameters);
  // Writes the parameters element (a new block) from the underlying value.
  int (*toDer)(const CkParamKind* kind, CkItem* out, CkAlgorithm* algorithm);
};

struct CkDerAlgorithmKind {
  const unsigned char* oid;
  unsigned int oidLength;
  const DerCodec* codec;
  const CkParamKind* underlying;
  const CkParamKind* raw;  // the unpadded kind beneath, also readable; or null
};

const CkDerAlgorithmKind* derInfo(const CkParamKind* kind) {
  return static_cast<const CkDerAlgorithmKind*>(kind->extra);
}

// The underlying parameter value recorded on the algorithm object (set
// through the padded kind or the raw kind beneath it).
int underlyingValue(const CkParamKind* kind, CkAlgorithm* algorithm, void** value) {
  bool found = false;
  *value = CkParamFind(&algorithm->params, derInfo(kind)->underlying, &found);
  if (!found && derInfo(kind)->raw) *value = CkParamFind(&algorithm->params, derInfo(kind)->raw, &found);
  return found ? CK_OK : CK_E_NO_PARAM;
}

int encodeOctets(const unsigned char* bytes, unsigned int len, CkItem* out) {
  unsigned char id = 0x04;
  unsigned int size = CkAsnEncodeHeader(&id, 1, len, bytes, nullptr);
  out->data = static_cast<unsigned char*>(CkAlloc(size));
  if (!out->data) return CK_E_ALLOC;
  out->len = CkAsnEncodeHeader(&id, 1, len, bytes, out->data);
  return CK_OK;
}

// An OCTET STRING of exactly 8 bytes.
int decodeIv(const CkItem* parameters, const unsigned char** iv) {
  unsigned char id;
  unsigned int h, c, total;
  int rc = CkAsnDecodeHeader(parameters->data, parameters->len, &id, &h, &c, &total);
  if (rc) return rc;
  if (id != 0x04 || c != 8 || total != parameters->len) return CK_E_DATA;
  *iv = parameters->data + h;
  return CK_OK;
}

// ---- IV codec ----------------------------------------------------------------
int ivFromDer(const CkParamKind* kind, CkAlgorithm* a, const CkItem* parameters) {
  const unsigned char* iv = nullptr;
  int rc = decodeIv(parameters, &iv);
  if (rc) return rc;
  return CkAlgorithmSetKind(a, derInfo(kind)->underlying, iv);
}
int ivToDer(const CkParamKind* kind, CkItem* out, CkAlgorithm* a) {
  void* v = nullptr;
  int rc = underlyingValue(kind, a, &v);
  if (rc) return rc;
  return encodeOctets(static_cast<const unsigned char*>(v), 8, out);
}

// ---- RC2 codec -------------------------------------------------------------------
// The RC2 version table: entry b is the version written for b effective bits.
const unsigned char rc2Versions[256] = {
    0xbd, 0x56, 0xea, 0xf2, 0xa2, 0xf1, 0xac, 0x2a, 0xb0, 0x93, 0xd1, 0x9c, 0x1b, 0x33, 0xfd, 0xd0,
    0x30, 0x04, 0xb6, 0xdc, 0x7d, 0xdf, 0x32, 0x4b, 0xf7, 0xcb, 0x45, 0x9b, 0x31, 0xbb, 0x21, 0x5a,
    0x41, 0x9f, 0xe1, 0xd9, 0x4a, 0x4d, 0x9e, 0xda, 0xa0, 0x68, 0x2c, 0xc3, 0x27, 0x5f, 0x80, 0x36,
    0x3e, 0xee, 0xfb, 0x95, 0x1a, 0xfe, 0xce, 0xa8, 0x34, 0xa9, 0x13, 0xf0, 0xa6, 0x3f, 0xd8, 0x0c,
    0x78, 0x24, 0xaf, 0x23, 0x52, 0xc1, 0x67, 0x17, 0xf5, 0x66, 0x90, 0xe7, 0xe8, 0x07, 0xb8, 0x60,
    0x48, 0xe6, 0x1e, 0x53, 0xf3, 0x92, 0xa4, 0x72, 0x8c, 0x08, 0x15, 0x6e, 0x86, 0x00, 0x84, 0xfa,
    0xf4, 0x7f, 0x8a, 0x42, 0x19, 0xf6, 0xdb, 0xcd, 0x14, 0x8d, 0x50, 0x12, 0xba, 0x3c, 0x06, 0x4e,
    0xec, 0xb3, 0x35, 0x11, 0xa1, 0x88, 0x8e, 0x2b, 0x94, 0x99, 0xb7, 0x71, 0x74, 0xd3, 0xe4, 0xbf,
    0x3a, 0xde, 0x96, 0x0e, 0xbc, 0x0a, 0xed, 0x77, 0xfc, 0x37, 0x6b, 0x03, 0x79, 0x89, 0x62, 0xc6,
    0xd7, 0xc0, 0xd2, 0x7c, 0x6a, 0x8b, 0x22, 0xa3, 0x5b, 0x05, 0x5d, 0x02, 0x75, 0xd5, 0x61, 0xe3,
    0x18, 0x8f, 0x55, 0x51, 0xad, 0x1f, 0x0b, 0x5e, 0x85, 0xe5, 0xc2, 0x57, 0x63, 0xca, 0x3d, 0x6c,
    0xb4, 0xc5, 0xcc, 0x70, 0xb2, 0x91, 0x59, 0x0d, 0x47, 0x20, 0xc8, 0x4f, 0x58, 0xe0, 0x01, 0xe2,
    0x16, 0x38, 0xc4, 0x6f, 0x3b, 0x0f, 0x65, 0x46, 0xbe, 0x7e, 0x2d, 0x7b, 0x82, 0xf9, 0x40, 0xb5,
    0x1d, 0x73, 0xf8, 0xeb, 0x26, 0xc7, 0x87, 0x97, 0x25, 0x54, 0xb1, 0x28, 0xaa, 0x98, 0x9d, 0xa5,
    0x64, 0x6d, 0x7a, 0xd4, 0x10, 0x81, 0x44, 0xef, 0x49, 0xd6, 0xae, 0x2e, 0xdd, 0x76, 0x5c, 0x2f,
    0xa7, 0x1c, 0xc9, 0x09, 0x69, 0x9a, 0x83, 0xcf, 0x29, 0x39, 0xb9, 0xe9, 0x4c, 0xff, 0x43, 0xab};

int rc2FromDer(const CkParamKind* kind, CkAlgorithm* a, const CkItem* parameters) {
  CkRc2CbcParams v = {32, nullptr};
  if (parameters->len > 0 && parameters->data[0] == 0x04) {
    // A bare OCTET STRING is the IV, with 32 effective bits.
    int rc = decodeIv(parameters, &v.iv);
    if (rc) return rc;
  } else {
    unsigned int version = 0;
    CkItem iv = {};
    void* values[] = {&version, &iv};
    unsigned int used = 0;
    int rc = CkAsnDecode(AsnRc2Parameter, values, parameters->data, parameters->len, &used);
    if (rc) return rc;
    if (used != parameters->len || iv.len != 8) return CK_E_DATA;
    if (version >= 256) {
      v.effectiveBits = version;
    } else {
      unsigned int bits = 256;
      for (unsigned int b = 0; b < 256; ++b)
        if (rc2Versions[b] == version) bits = b;
      if (bits == 256) return CK_E_DATA;
      v.effectiveBits = bits;
    }
    v.iv = iv.data;
  }
  return CkAlgorithmSetKind(a, derInfo(kind)->underlying, &v);
}

int rc2ToDer(const CkParamKind* kind, CkItem* out, CkAlgorithm* a) {
  void* value = nullptr;
  int rc = underlyingValue(kind, a, &value);
  if (rc) return rc;
  auto* v = static_cast<const CkRc2CbcParams*>(value);
  if (v->effectiveBits == 32) return encodeOctets(v->iv, 8, out);
  if (v->effectiveBits > 1024) return CK_E_PARAM_RANGE_SET;
  unsigned int version = v->effectiveBits >= 256 ? v->effectiveBits : rc2Versions[v->effectiveBits];
  CkItem iv = {const_cast<unsigned char*>(v->iv), 8};
  void* values[] = {&version, &iv};
  return CkAsnEncode(AsnRc2Parameter, values, &out->data, &out->len);
}

// ---- NULL codec ------------------------------------------------------------------------
int nullFromDer(const CkParamKind* kind, CkAlgorithm* a, const CkItem* parameters) {
  if (parameters->len != 2 || parameters->data[0] != 0x05 || parameters->data[1] != 0x00) return CK_E_DATA;
  return CkAlgorithmSetKind(a, derInfo(kind)->underlying, nullptr);
}
int nullToDer(const CkParamKind* kind, CkItem* out, CkAlgorithm* a) {
  void* v = nullptr;
  int rc = underlyingValue(kind, a, &v);
  if (rc) return rc;
  out->data = static_cast<unsigned char*>(CkAlloc(2));
  if (!out->data) return CK_E_ALLOC;
  out->data[0] = 0x05;
  out->data[1] = 0x00;
  out->len = 2;
  return CK_OK;
}

// ---- PBE codec ----------------------------------------------------------------------------
int pbeFromDer(const CkParamKind* kind, CkAlgorithm* a, const CkItem* parameters) {
  const unsigned int notPresent = 0xFFFFFFFFu;
  unsigned int leading = notPresent, iterations = 0;
  CkItem salt = {};
  void* values[] = {&leading, &salt, &iterations};
  unsigned int used = 0;
  int rc = CkAsnDecode(AsnPbeParameter, values, parameters->data, parameters->len, &used);
  if (rc) return rc;
  if (used != parameters->len || leading != notPresent || salt.len != 8) return CK_E_DATA;
  CkPbeParams v = {salt.data, iterations};
  return CkAlgorithmSetKind(a, derInfo(kind)->underlying, &v);
}
int pbeToDer(const CkParamKind* kind, CkItem* out, CkAlgorithm* a) {
  void* value = nullptr;
  int rc = underlyingValue(kind, a, &value);
  if (rc) return rc;
  auto* v = static_cast<const CkPbeParams*>(value);
  CkItem salt = {const_cast<unsigned char*>(v->salt), 8};
  unsigned int iterations = v->iterations;
  void* values[] = {nullptr, &salt, &iterations};
  return CkAsnEncode(AsnPbeParameter, values, &out->data, &out->len);
}

const DerCodec ivCodec = {ivFromDer, ivToDer};
const DerCodec rc2Codec = {rc2FromDer, rc2ToDer};
const DerCodec nullCodec = {nullFromDer, nullToDer};
const DerCodec pbeCodec = {pbeFromDer, pbeToDer};

// ---- Shared operations --------------------------------------------------------------------
int derSet(const CkParamKind* kind, CkAlgorithm* a, const void* value) {
  auto* der = static_cast<const CkItem*>(value);
  if (!der || !der->data) return CK_E_DATA;
  CkItem oid = {}, parameters = {};
  void* values[] = {&oid, &parameters};
  unsigned int used = 0;
  int rc = CkAsnDecode(AsnAlgorithmIdentifier, values, der->data, der->len, &used);
  if (rc) return rc;
  if (used != der->len) return CK_E_DATA;
  const CkDerAlgorithmKind* info = derInfo(kind);
  if (oid.len != info->oidLength || CkMemcmp(oid.data, info->oid, oid.len) != 0) return CK_E_KIND_VALUE;
  rc = info->codec->fromDer(kind, a, &parameters);
  if (rc) return rc;
  CkItem* copy = CkScratchCopyItem(&a->scratch, der->data, der->len, false);
  if (!copy) return CK_E_ALLOC;
  return CkParamPush(&a->params, kind, copy);
}

CkHandler* derNewHandler(const CkParamKind* kind, CkAlgorithm* a) {
  const CkParamKind* under = derInfo(kind)->underlying;
  return under->ops->NewHandler ? under->ops->NewHandler(under, a) : nullptr;
}

int derGet(const CkParamKind* kind, void** value, CkAlgorithm* a) {
  const CkDerAlgorithmKind* info = derInfo(kind);
  CkItem parameters = {};
  int rc = info->codec->toDer(kind, &parameters, a);
  if (rc) return rc;
  CkItem oid = {const_cast<unsigned char*>(info->oid), info->oidLength};
  void* values[] = {&oid, &parameters};
  CkItem der = {};
  rc = CkAsnEncode(AsnAlgorithmIdentifier, values, &der.data, &der.len);
  CkFree(parameters.data);
  if (rc) return rc;
  CkItem* kept = CkScratchCopyItem(&a->scratch, der.data, der.len, false);
  CkFree(der.data);
  if (!kept) return CK_E_ALLOC;
  *value = kept;
  return CK_OK;
}

const CkParamKindOps derOps = {derSet, derNewHandler, derGet};

const unsigned char oidDesEde3[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x07};
const unsigned char oidDesx[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x06};
const unsigned char oidDes[] = {0x2B, 0x0E, 0x03, 0x02, 0x07};
const unsigned char oidRc2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x02};
const unsigned char oidRc4[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x04};
const unsigned char oidSha1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
const unsigned char oidMd5[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05};
const unsigned char oidMd2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x02};
const unsigned char oidPbeMd2Des[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x01};

const CkDerAlgorithmKind desEde3Info = {oidDesEde3, sizeof oidDesEde3, &ivCodec, &ckKindDesEde3CbcPad, &ckKindDesEde3Cbc};
const CkDerAlgorithmKind desxInfo = {oidDesx, sizeof oidDesx, &ivCodec, &ckKindDesxCbcPad, &ckKindDesxCbc};
const CkDerAlgorithmKind desInfo = {oidDes, sizeof oidDes, &ivCodec, &ckKindDesCbcPad, &ckKindDesCbc};
const CkDerAlgorithmKind rc2Info = {oidRc2, sizeof oidRc2, &rc2Codec, &ckKindRc2CbcPad, &ckKindRc2Cbc};
const CkDerAlgorithmKind rc4Info = {oidRc4, sizeof oidRc4, &nullCodec, &ckKindRc4, nullptr};
const CkDerAlgorithmKind sha1Info = {oidSha1, sizeof oidSha1, &nullCodec, &ckKindSha1, nullptr};
const CkDerAlgorithmKind md5Info = {oidMd5, sizeof oidMd5, &nullCodec, &ckKindMd5, nullptr};
const CkDerAlgorithmKind md2Info = {oidMd2, sizeof oidMd2, &nullCodec, &ckKindMd2, nullptr};
const CkDerAlgorithmKind pbeInfo = {oidPbeMd2Des, sizeof oidPbeMd2Des, &pbeCodec, &ckKindPbeMd2DesCbc, nullptr};

const CkParamKind derDesEde3 = {&derOps, &desEde3Info};
const CkParamKind derDesx = {&derOps, &desxInfo};
const CkParamKind derDes = {&derOps, &desInfo};
const CkParamKind derRc2 = {&derOps, &rc2Info};
const CkParamKind derRc4 = {&derOps, &rc4Info};
const CkParamKind derSha1 = {&derOps, &sha1Info};
const CkParamKind derMd5 = {&derOps, &md5Info};
const CkParamKind derMd2 = {&derOps, &md2Info};
const CkParamKind derPbe = {&derOps, &pbeInfo};

// RC4: a kind with no method; starting it finds no chooser row.
int rc4Set(const CkParamKind* kind, CkAlgorithm* a, const void*) { return CkParamPush(&a->params, kind, nullptr); }
CkHandler* rc4NewHandler(const CkParamKind* kind, CkAlgorithm* a) {
  return CkNewCipherHandler(a, kind, nullptr, false);
}
const CkParamKindOps rc4Ops = {rc4Set, rc4NewHandler, CkGetUnsupported};

}  // namespace

const CkParamKind ckKindRc4 = {&rc4Ops, nullptr};

int CKP_DER_DES_EDE3_CBC(const void** k) { return *k = &derDesEde3, 0; }
int CKP_DER_DESX_CBC(const void** k) { return *k = &derDesx, 0; }
int CKP_DER_DES_CBC(const void** k) { return *k = &derDes, 0; }
int CKP_DER_RC2_CBC(const void** k) { return *k = &derRc2, 0; }
int CKP_DER_RC4(const void** k) { return *k = &derRc4, 0; }
int CKP_DER_SHA1(const void** k) { return *k = &derSha1, 0; }
int CKP_DER_MD5(const void** k) { return *k = &derMd5, 0; }
int CKP_DER_MD2(const void** k) { return *k = &derMd2, 0; }
int CKP_DER_PBE_MD2_DES(const void** k) { return *k = &derPbe, 0; }

// ---- DER key kinds for RSA ---------------------------------------------------------------
namespace {

const unsigned char oidRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const unsigned char oidDirectoryRsa[] = {0x55, 0x08, 0x01, 0x01};
const unsigned char nullParameters[] = {0x05, 0x00};

bool isRsaOid(const CkItem& oid, bool allowDirectory) {
  if (oid.len == sizeof oidRsaEncryption && CkMemcmp(oid.data, oidRsaEncryption, oid.len) == 0) return true;
  return allowDirectory && oid.len == sizeof oidDirectoryRsa && CkMemcmp(oid.data, oidDirectoryRsa, oid.len) == 0;
}

// The parameters of an RSA key's algorithm identifier hold NULL, or are
// left out by some writers; the directory identifier's may also hold the
// key size as an INTEGER. Anything else (another type, a NULL with
// content, a constructed element) is refused rather than ignored.
bool rsaParametersFit(const CkItem& oid, const CkItem& parameters) {
  if (parameters.len == 0) return true;
  if (parameters.len == 2 && parameters.data[0] == 0x05 && parameters.data[1] == 0x00) return true;
  if (isRsaOid(oid, false) || parameters.data[0] != 0x02) return false;
  unsigned int h, c, total;
  unsigned char id;
  return CkAsnDecodeHeader(parameters.data, parameters.len, &id, &h, &c, &total) == CK_OK && c > 0 &&
         total == parameters.len;
}

int keepDer(CkKey* key, const void* kind, const unsigned char* der, unsigned int len) {
  CkItem* copy = CkKeyCopyItem(key, der, len, false);
  if (!copy) return CK_E_ALLOC;
  return CkKeyPushRow(key, kind, copy);
}

int publicDerSet(CkKey* key, const void* value) {
  auto* der = static_cast<const CkItem*>(value);
  if (!der || !der->data) return CK_E_DATA;
  CkItem oid = {}, parameters = {};
  CkBitString bits = {};
  void* values[] = {&oid, &parameters, &bits};
  unsigned int used = 0;
  int rc = CkAsnDecode(AsnSubjectPublicKeyInfo, values, der->data, der->len, &used);
  if (rc) return rc;
  if (used != der->len) return CK_E_DATA;
  if (!isRsaOid(oid, true)) return CK_E_KEY_FORMAT;
  if (!rsaParametersFit(oid, parameters) || bits.unusedBits != 0) return CK_E_DATA;
  CkRsaPublicKey pub = {};
  void* keyValues[] = {&pub.modulus, &pub.exponent};
  rc = CkAsnDecode(AsnRsaPublicKey, keyValues, bits.data, bits.length, &used);
  if (rc) return rc;
  if (used != bits.length) return CK_E_DATA;
  rc = CkRsaPushPublic(key, &pub);
  if (!rc) rc = keepDer(key, &ckKeyRsaPublicDer, der->data, der->len);
  return rc;
}

int publicDerGet(void** value, CkKey* key) {
  void* v = nullptr;
  int rc = CkKeyGetByKind(&v, key, &ckKeyRsaPublic);
  if (rc) return rc == CK_E_ALLOC ? rc : CK_E_KEY_FORMAT;
  auto* pub = static_cast<CkRsaPublicKey*>(v);
  void* keyValues[] = {&pub->modulus, &pub->exponent};
  CkItem inner = {};
  rc = CkAsnEncode(AsnRsaPublicKey, keyValues, &inner.data, &inner.len);
  if (rc) return rc;
  CkItem oid = {const_cast<unsigned char*>(oidRsaEncryption), sizeof oidRsaEncryption};
  CkItem parameters = {const_cast<unsigned char*>(nullParameters), sizeof nullParameters};
  CkBitString bits = {inner.data, inner.len, 0};
  void* values[] = {&oid, &parameters, &bits};
  CkItem der = {};
  rc = CkAsnEncode(AsnSubjectPublicKeyInfo, values, &der.data, &der.len);
  CkWipeFree(inner.data, inner.len);
  if (rc) return rc;
  CkItem* kept = CkKeyCopyItem(key, der.data, der.len, false);
  CkFree(der.data);
  if (!kept) return CK_E_ALLOC;
  *value = kept;
  return CK_OK;
}

int privateDerSet(CkKey* key, const void* value) {
  auto* der = static_cast<const CkItem*>(value);
  if (!der || !der->data) return CK_E_DATA;
  unsigned int version = 0;
  CkItem oid = {}, parameters = {}, octets = {};
  void* values[] = {&version, &oid, &parameters, &octets};
  unsigned int used = 0;
  int rc = CkAsnDecode(AsnPrivateKeyInfo, values, der->data, der->len, &used);
  if (rc) return rc;
  if (used != der->len) return CK_E_DATA;
  if (!isRsaOid(oid, false)) return CK_E_KEY_FORMAT;
  if (!rsaParametersFit(oid, parameters)) return CK_E_DATA;
  CkRsaPrivateKey full = {};
  unsigned int innerVersion = 0;
  void* keyValues[] = {&innerVersion,         &full.modulus,          &full.publicExponent, &full.privateExponent,
                       &full.prime[0],        &full.prime[1],         &full.primeExponent[0],
                       &full.primeExponent[1], &full.coefficient};
  rc = CkAsnDecode(AsnRsaPrivateKey, keyValues, octets.data, octets.len, &used);
  if (rc) return rc;
  if (used != octets.len) return CK_E_DATA;
  rc = CkRsaPushFull(key, &full);
  if (!rc) rc = keepDer(key, &ckKeyRsaPrivatePkcs8, der->data, der->len);
  return rc;
}

int privateDerGet(void** value, CkKey* key) {
  void* v = nullptr;
  int rc = CkKeyGetByKind(&v, key, &ckKeyRsaPrivateFull);
  if (rc) return rc == CK_E_ALLOC ? rc : CK_E_KEY_FORMAT;
  auto* f = static_cast<CkRsaPrivateKey*>(v);
  unsigned int version = 0;
  void* keyValues[] = {&version,      &f->modulus,          &f->publicExponent,   &f->privateExponent, &f->prime[0],
                       &f->prime[1],  &f->primeExponent[0], &f->primeExponent[1], &f->coefficient};
  CkItem inner = {};
  rc = CkAsnEncode(AsnRsaPrivateKey, keyValues, &inner.data, &inner.len);
  if (rc) return rc;
  CkItem oid = {const_cast<unsigned char*>(oidRsaEncryption), sizeof oidRsaEncryption};
  CkItem parameters = {const_cast<unsigned char*>(nullParameters), sizeof nullParameters};
  void* values[] = {&version, &oid, &parameters, &inner};
  CkItem der = {};
  rc = CkAsnEncode(AsnPrivateKeyInfo, values, &der.data, &der.len);
  CkWipeFree(inner.data, inner.len);
  if (rc) return rc;
  CkItem* kept = CkKeyCopyItem(key, der.data, der.len, false);
  CkWipeFree(der.data, der.len);
  if (!kept) return CK_E_ALLOC;
  *value = kept;
  return CK_OK;
}

}  // namespace

const CkKeyKind ckKeyRsaPublicDer = {publicDerSet, publicDerGet};
const CkKeyKind ckKeyRsaPrivatePkcs8 = {privateDerSet, privateDerGet};

int CKK_RSA_PUBLIC_DER(const void** k) { return *k = &ckKeyRsaPublicDer, 1; }
int CKK_RSA_PRIVATE_PKCS8(const void** k) { return *k = &ckKeyRsaPrivatePkcs8, 1; }
