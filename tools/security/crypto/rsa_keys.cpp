// RSA key kinds: public key, full private key, CRT key (whose missing
// exponents are computed) and modulus with private exponent.
#include "bignum.h"

namespace {

bool copyItem(CkKey* key, CkItem* dest, const CkItem& src) {
  unsigned int len = src.len;
  const unsigned char* p = src.data;
  if (!p && len) return false;
  while (len > 0 && *p == 0) ++p, --len;
  dest->data = static_cast<unsigned char*>(CkScratchCopy(&key->scratch, p, len));
  dest->len = len;
  return dest->data != nullptr;
}

// An exponent of 0 (or none) makes every RSA result 1 and an exponent of 1
// makes RSA the identity: a key with such an exponent protects nothing and
// would let anyone forge its signatures, so it is refused as a bad key.
bool usableExponent(const CkItem& exponent) {
  unsigned int len = exponent.len;
  const unsigned char* p = exponent.data;
  if (!p) return false;
  while (len > 0 && *p == 0) ++p, --len;
  return len > 1 || (len == 1 && *p > 1);
}

int publicSet(CkKey* key, const void* value) {
  auto* v = static_cast<const CkRsaPublicKey*>(value);
  if (!v) return CK_E_DATA;
  return CkRsaPushPublic(key, v);
}

const CkRsaPrivateKey* fullOf(CkKey* key) {
  bool found = false;
  void* v = CkParamFind(&key->params, &ckKeyRsaPrivateFull, &found);
  return found ? static_cast<const CkRsaPrivateKey*>(v) : nullptr;
}

int publicGet(void** value, CkKey* key) {
  const CkRsaPrivateKey* full = fullOf(key);
  if (!full || !full->modulus.len || !full->publicExponent.len) return CK_E_KEY_FORMAT;
  auto* pub = static_cast<CkRsaPublicKey*>(CkScratchAlloc(&key->scratch, sizeof(CkRsaPublicKey)));
  if (!pub) return CK_E_ALLOC;
  pub->modulus = full->modulus;
  pub->exponent = full->publicExponent;
  *value = pub;
  return CK_OK;
}

int cannotSet(CkKey*, const void*) { return CK_E_WRONG_KIND; }
int fullGet(void**, CkKey*) { return CK_E_KEY_FORMAT; }

int crtSet(CkKey* key, const void* value) {
  auto* v = static_cast<const CkRsaCrtKey*>(value);
  if (!v) return CK_E_DATA;
  return CkRsaBuildFullFromCrt(key, v);
}

int crtGet(void** value, CkKey* key) {
  const CkRsaPrivateKey* f = fullOf(key);
  if (!f) return CK_E_KEY_FORMAT;
  const CkItem* parts[] = {&f->modulus, &f->prime[0], &f->prime[1], &f->primeExponent[0], &f->primeExponent[1],
                           &f->coefficient};
  for (const CkItem* p : parts)
    if (p->len == 0) return CK_E_KEY_FORMAT;
  auto* crt = static_cast<CkRsaCrtKey*>(CkScratchAlloc(&key->scratch, sizeof(CkRsaCrtKey)));
  if (!crt) return CK_E_ALLOC;
  *crt = {f->modulus, {f->prime[0], f->prime[1]}, {f->primeExponent[0], f->primeExponent[1]}, f->coefficient};
  *value = crt;
  return CK_OK;
}

int modulusPrivateGet(void** value, CkKey* key) {
  const CkRsaPrivateKey* f = fullOf(key);
  if (!f || f->modulus.len == 0 || f->privateExponent.len == 0) return CK_E_KEY_FORMAT;
  auto* mp = static_cast<CkRsaModulusPrivate*>(CkScratchAlloc(&key->scratch, sizeof(CkRsaModulusPrivate)));
  if (!mp) return CK_E_ALLOC;
  *mp = {f->modulus, f->privateExponent};
  *value = mp;
  return CK_OK;
}

// Stores a number as a minimal big-endian byte string in the key.
int storeNumber(CkKey* key, CkItem* dest, const CkBigNum* a) {
  unsigned int len = CkBnBytes(a);
  auto* bytes = static_cast<unsigned char*>(CkScratchAlloc(&key->scratch, len ? len : 1));
  if (!bytes) return CK_E_ALLOC;
  if (len) CkBnToBytesFixed(a, bytes, len);
  dest->data = bytes;
  dest->len = len;
  return CK_OK;
}

// The least positive x with x = a mod m1 and x = b mod m2 (moduli need not
// be coprime; the two congruences must agree modulo their gcd).
int combine(CkBigNum* x, const CkBigNum* a, const CkBigNum* m1, const CkBigNum* b, const CkBigNum* m2) {
  CkBigNum h, m1h, m2h, diff, inv, k, t;
  CkBigNum* all[] = {&h, &m1h, &m2h, &diff, &inv, &k, &t};
  for (CkBigNum* n : all) CkBnInit(n);
  int rc = CkBnGcd(&h, m1, m2);
  if (!rc) rc = CkBnDivide(&m1h, nullptr, m1, &h);
  if (!rc) rc = CkBnDivide(&m2h, nullptr, m2, &h);
  // diff = (b - a) mod m2
  if (!rc) rc = CkBnMod(&t, a, m2);
  if (!rc) rc = CkBnMod(&diff, b, m2);
  if (!rc) {
    if (CkBnCompare(&diff, &t) >= 0) {
      rc = CkBnSub(&diff, &diff, &t);
    } else {
      rc = CkBnAdd(&diff, &diff, m2);
      if (!rc) rc = CkBnSub(&diff, &diff, &t);
    }
  }
  if (!rc) rc = CkBnDivide(&diff, &t, &diff, &h);
  if (!rc && !CkBnIsZero(&t)) rc = CKB_NO_INVERSE;  // congruences disagree
  // k = diff * (m1/h)^-1 mod (m2/h); x = a + m1 k
  if (!rc) rc = CkBnMod(&t, &m1h, &m2h);
  if (!rc) {
    CkBigNum one;
    uint32_t w = 1;
    one.w = &w;
    one.capacity = one.used = 1;
    if (CkBnCompare(&m2h, &one) == 0)
      rc = CkBnSetWord(&inv, 0);
    else
      rc = CkBnModInverse(&inv, &t, &m2h);
  }
  if (!rc) rc = CkBnModMul(&k, &diff, &inv, &m2h);
  if (!rc) rc = CkBnMul(&t, m1, &k);
  if (!rc) rc = CkBnMod(x, a, m1);
  if (!rc) rc = CkBnAdd(x, x, &t);
  for (CkBigNum* n : all) CkBnFree(n);
  return rc;
}

}  // namespace

int CkRsaPushPublic(CkKey* key, const CkRsaPublicKey* pub) {
  if (!usableExponent(pub->exponent)) return CK_E_KEY_FORMAT;
  auto* c = static_cast<CkRsaPublicKey*>(CkScratchAlloc(&key->scratch, sizeof(CkRsaPublicKey)));
  if (!c || !copyItem(key, &c->modulus, pub->modulus) || !copyItem(key, &c->exponent, pub->exponent))
    return CK_E_ALLOC;
  return CkKeyPushRow(key, &ckKeyRsaPublic, c);
}

int CkRsaPushFull(CkKey* key, const CkRsaPrivateKey* full) {
  if (!usableExponent(full->publicExponent) || !usableExponent(full->privateExponent)) return CK_E_KEY_FORMAT;
  auto* c = static_cast<CkRsaPrivateKey*>(CkScratchAlloc(&key->scratch, sizeof(CkRsaPrivateKey)));
  if (!c) return CK_E_ALLOC;
  const CkItem* src[] = {&full->modulus,          &full->publicExponent,   &full->privateExponent,
                         &full->prime[0],         &full->prime[1],         &full->primeExponent[0],
                         &full->primeExponent[1], &full->coefficient};
  CkItem* dst[] = {&c->modulus,          &c->publicExponent,   &c->privateExponent, &c->prime[0],
                   &c->prime[1],         &c->primeExponent[0], &c->primeExponent[1], &c->coefficient};
  for (int i = 0; i < 8; ++i)
    if (!copyItem(key, dst[i], *src[i])) return CK_E_ALLOC;
  return CkKeyPushRow(key, &ckKeyRsaPrivateFull, c);
}

// e from the prime exponents: with g = gcd(p-1, q-1),
// e1 = (dP mod ((p-1)/g))^-1 mod ((p-1)/g), e2 = dQ^-1 mod (q-1), combined
// when they differ; then d = e^-1 mod (p-1)(q-1).
int CkRsaBuildFullFromCrt(CkKey* key, const CkRsaCrtKey* crt) {
  CkBigNum p1, q1, g, m1, dp, dq, e1, e2, e, phi, d;
  CkBigNum* all[] = {&p1, &q1, &g, &m1, &dp, &dq, &e1, &e2, &e, &phi, &d};
  for (CkBigNum* n : all) CkBnInit(n);
  int rc = CkBnFromBytes(&p1, crt->prime[0].data, crt->prime[0].len);
  if (!rc) rc = CkBnFromBytes(&q1, crt->prime[1].data, crt->prime[1].len);
  if (!rc) rc = CkBnFromBytes(&dp, crt->primeExponent[0].data, crt->primeExponent[0].len);
  if (!rc) rc = CkBnFromBytes(&dq, crt->primeExponent[1].data, crt->primeExponent[1].len);
  if (!rc && (CkBnIsZero(&p1) || CkBnIsZero(&q1))) rc = CKB_MODULUS;
  if (!rc) rc = CkBnSubWord(&p1, 1);
  if (!rc) rc = CkBnSubWord(&q1, 1);
  if (!rc) rc = CkBnGcd(&g, &p1, &q1);
  if (!rc) rc = CkBnDivide(&m1, nullptr, &p1, &g);
  if (!rc) rc = CkBnMod(&e1, &dp, &m1);
  if (!rc) rc = CkBnModInverse(&e1, &e1, &m1);
  if (!rc) rc = CkBnMod(&e2, &dq, &q1);
  if (!rc) rc = CkBnModInverse(&e2, &e2, &q1);
  if (!rc) rc = CkBnCompare(&e1, &e2) == 0 ? CkBnCopy(&e, &e1) : combine(&e, &e1, &m1, &e2, &q1);
  if (!rc) rc = CkBnMul(&phi, &p1, &q1);
  if (!rc) rc = CkBnMod(&e, &e, &phi);
  if (!rc) rc = CkBnModInverse(&d, &e, &phi);
  CkRsaPrivateKey full{};
  if (!rc) {
    full.modulus = crt->modulus;
    full.prime[0] = crt->prime[0];
    full.prime[1] = crt->prime[1];
    full.primeExponent[0] = crt->primeExponent[0];
    full.primeExponent[1] = crt->primeExponent[1];
    full.coefficient = crt->coefficient;
    rc = storeNumber(key, &full.publicExponent, &e);
    if (!rc) rc = storeNumber(key, &full.privateExponent, &d);
  } else {
    rc = rc == CKB_ALLOC ? CK_E_ALLOC : CK_E_KEY_FORMAT;
  }
  if (!rc) rc = CkRsaPushFull(key, &full);
  for (CkBigNum* n : all) CkBnFree(n);
  return rc;
}

const CkKeyKind ckKeyRsaPublic = {publicSet, publicGet};
const CkKeyKind ckKeyRsaPrivateFull = {cannotSet, fullGet};
const CkKeyKind ckKeyRsaPrivateCrt = {crtSet, crtGet};
const CkKeyKind ckKeyRsaModulusPrivate = {cannotSet, modulusPrivateGet};

int CKK_RSA_PUBLIC(const void** k) { return *k = &ckKeyRsaPublic, 1; }
int CKK_RSA_PRIVATE_FULL(const void** k) { return *k = &ckKeyRsaPrivateFull, 1; }
int CKK_RSA_PRIVATE_CRT(const void** k) { return *k = &ckKeyRsaPrivateCrt, 1; }
int CKK_RSA_MODULUS_PRIVATE(const void** k) { return *k = &ckKeyRsaModulusPrivate, 1; }
