// RSA: the raw modular exponentiation rows (with the private-key rows that
// compute by the primes) and the PKCS #1 version 1.5 layer above them.
#include "bignum.h"
#include "ck_methods.h"

#include <new>

namespace {

// The primes of a private key and what goes with them, for the Chinese
// remainder theorem.
struct RsaCrt {
  CkBigNum e;     // the public exponent, to check each result
  CkBigNum p, q;
  CkBigNum dp, dq;  // d mod (p - 1), d mod (q - 1)
  CkBigNum qinv;    // q^-1 mod p
};

struct RsaContext {
  CkBigNum n;
  CkBigNum e;  // the exponent of the whole-modulus path (d for a private key)
  unsigned int k;        // bytes of n
  unsigned char* block;  // k bytes
  unsigned int held;
  bool isPrivate;  // a key with every component: each result is checked with its public exponent
  bool useCrt;     // ... and its primes fit its modulus
  RsaCrt crt;
};

const CkRsaPublicKey* publicKey(const void* key) { return static_cast<const CkRsaPublicKey*>(key); }
const CkRsaPrivateKey* privateKey(const void* key) { return static_cast<const CkRsaPrivateKey*>(key); }

unsigned int itemBits(const CkItem& item) {
  unsigned int len = item.len;
  const unsigned char* p = item.data;
  while (len > 0 && *p == 0) ++p, --len;
  if (len == 0) return 0;
  unsigned int bits = 8 * (len - 1);
  for (unsigned int top = *p; top; top >>= 1) ++bits;
  return bits;
}

int bnInternal(int code) {
  switch (code) {
    case 0: return 0;
    case CKB_ALLOC: return CKI_ALLOC;
    case CKB_MODULUS: return CKI_RANGE;
    case CKB_TOO_LONG: return CKI_OUTPUT;
    default: return CKI_DATA;
  }
}

int modulusSize(unsigned int* size, const CkItem& modulus) {
  unsigned int bits = itemBits(modulus);
  if (bits > 2048 || bits == 0) return CKI_RANGE;
  *size = sizeof(RsaContext);
  return 0;
}

int rsaSize(unsigned int* size, const void* key, const CkMethodParam*) {
  return modulusSize(size, publicKey(key)->modulus);
}
int rsaPrivateSize(unsigned int* size, const void* key, const CkMethodParam*) {
  return modulusSize(size, privateKey(key)->modulus);
}

void rsaRelease(void* ctx) {
  auto* c = static_cast<RsaContext*>(ctx);
  CkBigNum* all[] = {&c->n, &c->e, &c->crt.e, &c->crt.p, &c->crt.q, &c->crt.dp, &c->crt.dq, &c->crt.qinv};
  for (CkBigNum* b : all) CkBnFree(b);
  CkWipeFree(c->block, c->k);
  c->block = nullptr;
}

void rsaSetRelease(CkContextHolder* holder) { holder->release = rsaRelease; }

// n and the exponent of the whole-modulus path; the block buffer.
int initContext(RsaContext* c, const CkItem& modulus, const CkItem& exponent) {
  CkBigNum* all[] = {&c->n, &c->e, &c->crt.e, &c->crt.p, &c->crt.q, &c->crt.dp, &c->crt.dq, &c->crt.qinv};
  for (CkBigNum* b : all) CkBnInit(b);
  if (int rc = CkBnFromBytes(&c->n, modulus.data, modulus.len)) return bnInternal(rc);
  if (int rc = CkBnFromBytes(&c->e, exponent.data, exponent.len)) return bnInternal(rc);
  c->k = (CkBnBits(&c->n) + 7) / 8;
  c->block = static_cast<unsigned char*>(CkAlloc(c->k));
  if (!c->block) return CKI_ALLOC;
  c->held = 0;
  c->isPrivate = c->useCrt = false;
  return 0;
}

int rsaInit(void* ctx, const void* key, const CkMethodParam*, const CkSurrender*) {
  const CkRsaPublicKey* k = publicKey(key);
  return initContext(static_cast<RsaContext*>(ctx), k->modulus, k->exponent);
}

// A private key: d for the whole-modulus path, e to check results, and the
// primes when they are all there, odd and multiply to n (else the
// whole-modulus path alone).
int rsaPrivateInit(void* ctx, const void* key, const CkMethodParam*, const CkSurrender*) {
  auto* c = static_cast<RsaContext*>(ctx);
  const CkRsaPrivateKey* k = privateKey(key);
  if (int rc = initContext(c, k->modulus, k->privateExponent)) return rc;
  if (int rc = CkBnFromBytes(&c->crt.e, k->publicExponent.data, k->publicExponent.len)) return bnInternal(rc);
  c->isPrivate = true;
  const CkItem* items[] = {&k->prime[0], &k->prime[1], &k->primeExponent[0], &k->primeExponent[1], &k->coefficient};
  CkBigNum* numbers[] = {&c->crt.p, &c->crt.q, &c->crt.dp, &c->crt.dq, &c->crt.qinv};
  for (int i = 0; i < 5; ++i) {
    if (items[i]->len == 0) return 0;
    if (int rc = CkBnFromBytes(numbers[i], items[i]->data, items[i]->len)) return bnInternal(rc);
  }
  if (!(c->crt.p.w[0] & 1) || !(c->crt.q.w[0] & 1)) return 0;
  CkBigNum product;
  CkBnInit(&product);
  int rc = CkBnMul(&product, &c->crt.p, &c->crt.q);
  if (!rc) c->useCrt = CkBnCompare(&product, &c->n) == 0;
  CkBnFree(&product);
  return bnInternal(rc);
}

// y = x^d mod n by the primes: m1 = x^dp mod p, m2 = x^dq mod q,
// y = m2 + q ((m1 - m2) qinv mod p).
int crtExp(const RsaContext* c, CkBigNum* y, const CkBigNum* x, const CkSurrender* s) {
  const RsaCrt& k = c->crt;
  CkBigNum t, m1, m2;
  CkBigNum* all[] = {&t, &m1, &m2};
  for (CkBigNum* b : all) CkBnInit(b);
  int rc = CkBnMod(&t, x, &k.p);
  if (!rc) rc = CkBnModExp(&m1, &t, &k.dp, &k.p, s);
  if (!rc) rc = CkBnMod(&t, x, &k.q);
  if (!rc) rc = CkBnModExp(&m2, &t, &k.dq, &k.q, s);
  if (!rc) rc = CkBnMod(&t, &m2, &k.p);
  if (!rc && CkBnCompare(&m1, &t) < 0) rc = CkBnAdd(&m1, &m1, &k.p);
  if (!rc) rc = CkBnSub(&m1, &m1, &t);
  if (!rc) rc = CkBnModMul(&t, &m1, &k.qinv, &k.p);
  if (!rc) rc = CkBnMul(&t, &t, &k.q);
  if (!rc) rc = CkBnAdd(y, &m2, &t);
  for (CkBigNum* b : all) CkBnFree(b);
  return rc;
}

// Whether y^e mod n gives x back.
int checkResult(const RsaContext* c, const CkBigNum* y, const CkBigNum* x, bool* good, const CkSurrender* s) {
  *good = false;
  if (CkBnCompare(y, &c->n) >= 0) return 0;
  CkBigNum back;
  CkBnInit(&back);
  int rc = CkBnModExp(&back, y, &c->crt.e, &c->n, s);
  *good = !rc && CkBnCompare(&back, x) == 0;
  CkBnFree(&back);
  return rc;
}

// A private key's operation, checked with the public exponent before the
// result is released: a result spoilt in one half of the primes' path (a
// fault, or primes that do not belong to the key) would give away a prime
// to whoever sees it. Such a result is dropped and the whole-modulus path
// taken instead; a result that fails the check there too (a key whose
// components disagree) is refused as bad data (524), like an operand that
// is not below n.
int privateBlock(const RsaContext* c, CkBigNum* y, const CkBigNum* x, const CkSurrender* s) {
  if (CkBnCompare(x, &c->n) >= 0) return CKB_NOT_BELOW;
  bool good = false;
  int rc = 0;
  if (c->useCrt) {
    rc = crtExp(c, y, x, s);
    if (!rc) rc = checkResult(c, y, x, &good, s);
    if (rc || good) return rc;
  }
  rc = CkBnModExp(y, x, &c->e, &c->n, s);
  if (!rc) rc = checkResult(c, y, x, &good, s);
  if (!rc && !good) rc = CKB_NOT_BELOW;
  return rc;
}

int rsaBlock(RsaContext* c, unsigned char* out, const CkSurrender* s) {
  CkBigNum x, y;
  CkBnInit(&x);
  CkBnInit(&y);
  int rc = CkBnFromBytes(&x, c->block, c->k);
  if (!rc) rc = c->isPrivate ? privateBlock(c, &y, &x, s) : CkBnModExp(&y, &x, &c->e, &c->n, s);
  if (!rc) rc = CkBnToBytesFixed(&y, out, c->k);
  CkBnFree(&x);
  CkBnFree(&y);
  if (rc >= CKB_ALLOC) return bnInternal(rc);
  return rc;  // a surrender answer passes as it is
}

int rsaUpdate(void* ctx, unsigned char* out, unsigned int* outLength, unsigned int maxOut, const unsigned char* in,
              unsigned int inLength, const CkSurrender* s) {
  auto* c = static_cast<RsaContext*>(ctx);
  uint64_t total = uint64_t(c->held) + inLength;
  uint64_t blocks = total / c->k;
  if (blocks * c->k > maxOut) return CKI_OUTPUT;
  *outLength = 0;
  while (inLength > 0) {
    unsigned int take = c->k - c->held;
    if (take > inLength) take = inLength;
    CkMemcpy(c->block + c->held, in, take);
    c->held += take;
    in += take;
    inLength -= take;
    if (c->held == c->k) {
      c->held = 0;
      int rc = rsaBlock(c, out, s);
      if (rc) {
        CkWipe(c->block, c->k);
        return rc;
      }
      out += c->k;
      *outLength += c->k;
    }
  }
  return 0;
}

int rsaFinal(void* ctx, unsigned char*, unsigned int* outLength, unsigned int) {
  auto* c = static_cast<RsaContext*>(ctx);
  *outLength = 0;
  bool left = c->held != 0;
  c->held = 0;
  CkWipe(c->block, c->k);
  return left ? CKI_PARTIAL : 0;
}

int rsaOutputSize(void* ctx, unsigned int* size, unsigned int inputLength) {
  auto* c = static_cast<RsaContext*>(ctx);
  *size = (inputLength + c->k - 1) / c->k * c->k;
  return 0;
}
int rsaBlockSize(void* ctx, unsigned int* size) {
  *size = static_cast<RsaContext*>(ctx)->k;
  return 0;
}

}  // namespace

const CkMethodOps ckRsaOps = {.cipher = {rsaSize, rsaInit, rsaUpdate, rsaFinal, rsaOutputSize, rsaBlockSize, rsaSetRelease}};
const CkMethodOps ckRsaPrivateOps = {
    .cipher = {rsaPrivateSize, rsaPrivateInit, rsaUpdate, rsaFinal, rsaOutputSize, rsaBlockSize, rsaSetRelease}};

// ---- PKCS #1 version 1.5 layer -----------------------------------------------------
namespace {

class Pkcs1Handler : public CkHandler {
 public:
  // encryptType: the block type written when encrypting (2 public, 1
  // private). Private-key use runs on the rows of the private raw kind.
  Pkcs1Handler(CkAlgorithm* owner, int encryptType)
      : CkHandler(owner, encryptType == 1 ? &ckKindRsaPrivate : &ckKindRsa, nullptr), encryptType_(encryptType) {}
  ~Pkcs1Handler() override { dropBuffer(); }

  int BlockSize(unsigned int* size) override {
    if (!method_) return CK_E_NOT_STARTED;
    *size = k_;
    return CK_OK;
  }
  int EncryptStart(CkKey* key, CkChooser chooser, const CkSurrender* s) override { return Start(1, key, chooser, s); }
  int DecryptStart(CkKey* key, CkChooser chooser, const CkSurrender* s) override { return Start(0, key, chooser, s); }

  int EncryptFeed(unsigned char*, unsigned int* outLength, unsigned int, const unsigned char* in,
                  unsigned int inLength, CkAlgorithm*, const CkSurrender*) override {
    return Collect(outLength, in, inLength, k_ - 11);
  }
  int DecryptFeed(unsigned char*, unsigned int* outLength, unsigned int, const unsigned char* in,
                  unsigned int inLength, CkAlgorithm*, const CkSurrender*) override {
    return Collect(outLength, in, inLength, k_);
  }

  int EncryptFinish(unsigned char* out, unsigned int* outLength, unsigned int maxOut, CkAlgorithm* random,
                    const CkSurrender* s) override {
    if (!method_) return CK_E_NOT_STARTED;
    if (maxOut < k_) return CK_E_OUTPUT_LEN;
    if (encryptType_ == 2 && !random) return CK_E_RANDOM_OBJECT;
    unsigned int len = collected_;
    unsigned char* block = static_cast<unsigned char*>(CkAlloc(k_));
    if (!block) return CK_E_ALLOC;
    block[0] = 0;
    block[1] = uint8_t(encryptType_);
    unsigned int padLen = k_ - 3 - len;
    int rc = CK_OK;
    for (unsigned int i = 0; i < padLen && rc == CK_OK; ++i) {
      if (encryptType_ == 1) {
        block[2 + i] = 0xFF;
        continue;
      }
      do {  // non-zero random bytes, one at a time
        rc = CkRandomDraw(random, &block[2 + i], 1, nullptr);
      } while (rc == CK_OK && block[2 + i] == 0);
    }
    block[2 + padLen] = 0;
    CkMemcpy(block + 3 + padLen, buffer_, len);
    unsigned int first = 0, second = 0;
    if (rc == CK_OK) rc = RawUpdate(out, &first, maxOut, block, k_, s);
    if (rc == CK_OK) rc = RawFinal(out + first, &second, maxOut - first);
    if (rc == CK_OK) *outLength = first + second;
    CkWipeFree(block, k_);
    Reset();
    return rc;
  }

  int DecryptFinish(unsigned char* out, unsigned int* outLength, unsigned int maxOut, CkAlgorithm*,
                    const CkSurrender* s) override {
    if (!method_) return CK_E_NOT_STARTED;
    unsigned char* block = static_cast<unsigned char*>(CkAlloc(k_));
    if (!block) return CK_E_ALLOC;
    unsigned int first = 0, second = 0;
    int rc = RawUpdate(block, &first, k_, buffer_, collected_, s);
    if (rc == CK_OK) rc = RawFinal(block + first, &second, k_ - first);
    if (rc == CK_OK && first + second != k_) rc = CK_E_INPUT_LEN;
    unsigned int type = encryptType_ == 2 ? 1 : 2;
    unsigned int i = 2;
    if (rc == CK_OK) {
      if (block[0] != 0 || block[1] != type) rc = CK_E_DATA;
    }
    if (rc == CK_OK) {
      if (type == 1) {
        while (i < k_ && block[i] == 0xFF) ++i;
        if (i >= k_ || block[i] != 0) rc = CK_E_DATA;
      } else {
        while (i < k_ && block[i] != 0) ++i;
        if (i >= k_) rc = CK_E_DATA;
      }
    }
    if (rc == CK_OK) {
      unsigned int dataLen = k_ - i - 1;
      if (dataLen > k_ - 11)
        rc = CK_E_DATA;
      else if (maxOut < dataLen)
        rc = CK_E_OUTPUT_LEN;
      else {
        CkMemcpy(out, block + i + 1, dataLen);
        *outLength = dataLen;
      }
    }
    CkWipeFree(block, k_);
    Reset();
    return rc;
  }

 private:
  int Start(int direction, CkKey* key, CkChooser chooser, const CkSurrender* s) {
    dropBuffer();
    CkMethodParam param = {nullptr, 0};
    int rc = Choose(CkMethodSort::Cipher, direction, key, chooser, &param, s);
    if (rc != CK_OK) return rc;
    unsigned int k = 0;
    rc = CkMapInternal(ops()->BlockSize(context_.block, &k));
    if (rc != CK_OK) return rc;
    if (k < 12) {
      ReleaseContext();
      return CK_E_PARAM_RANGE;
    }
    buffer_ = static_cast<unsigned char*>(CkAlloc(k));
    if (!buffer_) {
      ReleaseContext();
      return CK_E_ALLOC;
    }
    k_ = k;
    collected_ = 0;
    return CK_OK;
  }
  int Collect(unsigned int* outLength, const unsigned char* in, unsigned int inLength, unsigned int limit) {
    if (!method_) return CK_E_NOT_STARTED;
    if (inLength > limit || collected_ > limit - inLength) return CK_E_INPUT_LEN;
    CkMemcpy(buffer_ + collected_, in, inLength);
    collected_ += inLength;
    *outLength = 0;
    return CK_OK;
  }
  int RawUpdate(unsigned char* out, unsigned int* outLength, unsigned int maxOut, const unsigned char* in,
                unsigned int inLength, const CkSurrender* s) {
    int rc = ops()->Update(context_.block, out, outLength, maxOut, in, inLength, s);
    return rc ? CkMapInternal(rc) : CK_OK;
  }
  int RawFinal(unsigned char* out, unsigned int* outLength, unsigned int maxOut) {
    int rc = ops()->Final(context_.block, out, outLength, maxOut);
    return rc ? CkMapInternal(rc) : CK_OK;
  }
  void Reset() {
    CkWipe(buffer_, k_);
    collected_ = 0;
  }
  void dropBuffer() {
    CkWipeFree(buffer_, k_);
    buffer_ = nullptr;
    k_ = 0;
    collected_ = 0;
  }
  const CkCipherOps* ops() const { return &method_->cipher; }

  int encryptType_;
  unsigned char* buffer_ = nullptr;
  unsigned int k_ = 0;
  unsigned int collected_ = 0;
};

int setRsa(const CkParamKind* kind, CkAlgorithm* algorithm, const void*) {
  return CkParamPush(&algorithm->params, kind, nullptr);
}
CkHandler* newRawRsa(const CkParamKind* kind, CkAlgorithm* algorithm) {
  return CkNewCipherHandler(algorithm, kind, nullptr, false);
}
CkHandler* newPkcs1Public(const CkParamKind*, CkAlgorithm* algorithm) {
  return new (std::nothrow) Pkcs1Handler(algorithm, 2);
}
CkHandler* newPkcs1Private(const CkParamKind*, CkAlgorithm* algorithm) {
  return new (std::nothrow) Pkcs1Handler(algorithm, 1);
}
const CkParamKindOps rawOps = {setRsa, newRawRsa, CkGetUnsupported};
const CkParamKindOps publicOps = {setRsa, newPkcs1Public, CkGetUnsupported};
const CkParamKindOps privateOps = {setRsa, newPkcs1Private, CkGetUnsupported};

}  // namespace

const CkParamKind ckKindRsa = {&rawOps, nullptr};
const CkParamKind ckKindRsaPrivate = {&rawOps, nullptr};
const CkParamKind ckKindRsaPkcs1Public = {&publicOps, nullptr};
const CkParamKind ckKindRsaPkcs1Private = {&privateOps, nullptr};

int CKP_RSA(const void** k) { return *k = &ckKindRsa, 0; }
int CKP_RSA_PKCS1_PUBLIC(const void** k) { return *k = &ckKindRsaPkcs1Public, 0; }
int CKP_RSA_PKCS1_PRIVATE(const void** k) { return *k = &ckKindRsaPkcs1Private, 0; }
