// Unsigned multi-precision arithmetic beneath RSA.
#include "bignum.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#endif

int CkBnLibraryCode(int code) {
  switch (code) {
    case 0: return CK_OK;
    case CKB_ALLOC: return CK_E_ALLOC;
    case CKB_MODULUS: return CK_E_RSA_RANGE;
    case CKB_TOO_LONG: return CK_E_OUTPUT_LEN;
    default: return CK_E_DATA;
  }
}

void CkBnInit(CkBigNum* a) { *a = {nullptr, 0, 0}; }

void CkBnFree(CkBigNum* a) {
  CkWipeFree(a->w, a->capacity * sizeof(uint32_t));
  *a = {nullptr, 0, 0};
}

int CkBnGrow(CkBigNum* a, unsigned int words, bool keep) {
  if (words == 0) words = 1;
  if (words <= a->capacity) {
    if (!keep) {
      CkWipe(a->w, a->capacity * sizeof(uint32_t));
      a->used = 1;
    }
    return 0;
  }
  auto* w = static_cast<uint32_t*>(CkAlloc(words * sizeof(uint32_t)));
  if (!w) return CKB_ALLOC;
  if (keep && a->w) CkMemcpy(w, a->w, a->used * sizeof(uint32_t));
  CkWipeFree(a->w, a->capacity * sizeof(uint32_t));
  a->w = w;
  a->capacity = words;
  if (!keep) a->used = 1;
  if (a->used == 0) a->used = 1;
  return 0;
}

static void trim(CkBigNum* a) {
  while (a->used > 1 && a->w[a->used - 1] == 0) a->used--;
}

// Sets the number of words in use, clearing words above the old top.
static int setUsed(CkBigNum* a, unsigned int words) {
  if (int rc = CkBnGrow(a, words, true)) return rc;
  for (unsigned int i = a->used; i < words; ++i) a->w[i] = 0;
  a->used = words;
  return 0;
}

int CkBnFromBytes(CkBigNum* a, const unsigned char* bytes, unsigned int len) {
  while (len > 0 && bytes[0] == 0) ++bytes, --len;
  unsigned int words = (len + 3) / 4;
  if (int rc = CkBnGrow(a, words, false)) return rc;
  CkWipe(a->w, a->capacity * sizeof(uint32_t));
  for (unsigned int i = 0; i < len; ++i) a->w[i / 4] |= uint32_t(bytes[len - 1 - i]) << (8 * (i % 4));
  a->used = words ? words : 1;
  trim(a);
  return 0;
}

unsigned int CkBnBits(const CkBigNum* a) {
  if (a->used == 0) return 0;
  uint32_t top = a->w[a->used - 1];
  unsigned int bits = (a->used - 1) * 32;
  while (top) ++bits, top >>= 1;
  if (a->used == 1 && a->w[0] == 0) return 0;
  return bits;
}

unsigned int CkBnBytes(const CkBigNum* a) { return (CkBnBits(a) + 7) / 8; }

bool CkBnIsZero(const CkBigNum* a) { return a->used == 0 || (a->used == 1 && a->w[0] == 0); }

int CkBnToBytesFixed(const CkBigNum* a, unsigned char* out, unsigned int len) {
  if (CkBnBytes(a) > len) return CKB_TOO_LONG;
  for (unsigned int i = 0; i < len; ++i) {
    unsigned int word = i / 4;
    out[len - 1 - i] = word < a->used ? uint8_t(a->w[word] >> (8 * (i % 4))) : 0;
  }
  return 0;
}

int CkBnToBytesMinimal(const CkBigNum* a, unsigned char* out, unsigned int* len, unsigned int maxLen) {
  unsigned int n = CkBnBytes(a);
  if (n == 0) n = 1;
  if (n > maxLen) return maxLen == 0 && CkBnIsZero(a) ? CKB_EMPTY : CKB_SMALL;
  *len = n;
  return CkBnToBytesFixed(a, out, n);
}

int CkBnCompare(const CkBigNum* a, const CkBigNum* b) {
  unsigned int ua = a->used, ub = b->used;
  while (ua > 1 && a->w[ua - 1] == 0) --ua;
  while (ub > 1 && b->w[ub - 1] == 0) --ub;
  if (ua != ub) return ua < ub ? -1 : 1;
  for (unsigned int i = ua; i-- > 0;)
    if (a->w[i] != b->w[i]) return a->w[i] < b->w[i] ? -1 : 1;
  return 0;
}

int CkBnCopy(CkBigNum* r, const CkBigNum* a) {
  if (r == a) return 0;
  if (int rc = CkBnGrow(r, a->used, false)) return rc;
  CkMemcpy(r->w, a->w, a->used * sizeof(uint32_t));
  r->used = a->used ? a->used : 1;
  return 0;
}

int CkBnSetWord(CkBigNum* r, uint32_t v) {
  if (int rc = CkBnGrow(r, 1, false)) return rc;
  r->w[0] = v;
  r->used = 1;
  return 0;
}

int CkBnAdd(CkBigNum* r, const CkBigNum* a, const CkBigNum* b) {
  if (a->used < b->used) std::swap(a, b);
  unsigned int n = a->used;
  CkBigNum t;
  CkBnInit(&t);
  if (int rc = CkBnGrow(&t, n + 1, false)) return rc;
  uint64_t carry = 0;
  for (unsigned int i = 0; i < n; ++i) {
    carry += uint64_t(a->w[i]) + (i < b->used ? b->w[i] : 0);
    t.w[i] = uint32_t(carry);
    carry >>= 32;
  }
  t.w[n] = uint32_t(carry);
  t.used = n + 1;
  trim(&t);
  int rc = CkBnCopy(r, &t);
  CkBnFree(&t);
  return rc;
}

int CkBnAddWord(CkBigNum* r, uint32_t v) {
  CkBigNum w;
  uint32_t word = v;
  w.w = &word;
  w.capacity = w.used = 1;
  return CkBnAdd(r, r, &w);
}

int CkBnSub(CkBigNum* r, const CkBigNum* a, const CkBigNum* b) {
  if (CkBnCompare(a, b) < 0) return CKB_NEGATIVE;
  CkBigNum t;
  CkBnInit(&t);
  if (int rc = CkBnGrow(&t, a->used, false)) return rc;
  int64_t borrow = 0;
  for (unsigned int i = 0; i < a->used; ++i) {
    int64_t d = int64_t(a->w[i]) - (i < b->used ? b->w[i] : 0) - borrow;
    borrow = d < 0;
    t.w[i] = uint32_t(d);
  }
  t.used = a->used;
  trim(&t);
  int rc = CkBnCopy(r, &t);
  CkBnFree(&t);
  return rc;
}

int CkBnSubWord(CkBigNum* r, uint32_t v) {
  CkBigNum w;
  uint32_t word = v;
  w.w = &word;
  w.capacity = w.used = 1;
  return CkBnSub(r, r, &w);
}

int CkBnShiftLeft(CkBigNum* r, const CkBigNum* a, unsigned int bits) {
  unsigned int words = bits / 32, s = bits % 32;
  CkBigNum t;
  CkBnInit(&t);
  if (int rc = CkBnGrow(&t, a->used + words + 1, false)) return rc;
  for (unsigned int i = 0; i < a->used; ++i) {
    uint64_t v = uint64_t(a->w[i]) << s;
    t.w[i + words] |= uint32_t(v);
    t.w[i + words + 1] |= uint32_t(v >> 32);
  }
  t.used = a->used + words + 1;
  trim(&t);
  int rc = CkBnCopy(r, &t);
  CkBnFree(&t);
  return rc;
}

int CkBnShiftRight(CkBigNum* r, const CkBigNum* a, unsigned int bits) {
  unsigned int words = bits / 32, s = bits % 32;
  CkBigNum t;
  CkBnInit(&t);
  if (words >= a->used) {
    int rc = CkBnSetWord(r, 0);
    return rc;
  }
  unsigned int n = a->used - words;
  if (int rc = CkBnGrow(&t, n, false)) return rc;
  for (unsigned int i = 0; i < n; ++i) {
    uint64_t v = a->w[i + words];
    if (i + words + 1 < a->used) v |= uint64_t(a->w[i + words + 1]) << 32;
    t.w[i] = uint32_t(v >> s);
  }
  t.used = n;
  trim(&t);
  int rc = CkBnCopy(r, &t);
  CkBnFree(&t);
  return rc;
}

int CkBnMul(CkBigNum* r, const CkBigNum* a, const CkBigNum* b) {
  CkBigNum t;
  CkBnInit(&t);
  unsigned int n = a->used + b->used;
  if (int rc = CkBnGrow(&t, n, false)) return rc;
  for (unsigned int i = 0; i < a->used; ++i) {
    uint64_t carry = 0;
    uint64_t ai = a->w[i];
    for (unsigned int j = 0; j < b->used; ++j) {
      carry += ai * b->w[j] + t.w[i + j];
      t.w[i + j] = uint32_t(carry);
      carry >>= 32;
    }
    t.w[i + b->used] = uint32_t(carry);
  }
  t.used = n;
  trim(&t);
  int rc = CkBnCopy(r, &t);
  CkBnFree(&t);
  return rc;
}

// Long division (Knuth's algorithm D): the quotient digit is estimated from
// the top two words of the remainder and corrected.
int CkBnDivide(CkBigNum* q, CkBigNum* rem, const CkBigNum* a, const CkBigNum* d) {
  if (CkBnIsZero(d)) return q ? CKB_DIV_ZERO : CKB_MODULUS;
  int rc = 0;
  if (CkBnCompare(a, d) < 0) {
    if (rem && (rc = CkBnCopy(rem, a))) return rc;
    if (q) rc = CkBnSetWord(q, 0);
    return rc;
  }
  unsigned int dn = d->used;
  while (dn > 1 && d->w[dn - 1] == 0) --dn;
  unsigned int shift = 0;
  for (uint32_t top = d->w[dn - 1]; !(top & 0x80000000u); top <<= 1) ++shift;
  CkBigNum u, v, qt;
  CkBnInit(&u);
  CkBnInit(&v);
  CkBnInit(&qt);
  if ((rc = CkBnShiftLeft(&u, a, shift)) || (rc = CkBnShiftLeft(&v, d, shift)) ||
      (rc = setUsed(&u, u.used + 1))) {
    CkBnFree(&u);
    CkBnFree(&v);
    return rc;
  }
  unsigned int n = dn, m = u.used - n;  // u has an extra top word
  if ((rc = CkBnGrow(&qt, m, false))) {
    CkBnFree(&u);
    CkBnFree(&v);
    return rc;
  }
  uint32_t* uw = u.w;
  const uint32_t* vw = v.w;
  for (unsigned int j = m; j-- > 0;) {
    uint64_t num = (uint64_t(uw[j + n]) << 32) | uw[j + n - 1];
    uint64_t qhat = num / vw[n - 1];
    uint64_t rhat = num % vw[n - 1];
    while (qhat > 0xffffffffu || (n > 1 && qhat * vw[n - 2] > ((rhat << 32) | uw[j + n - 2]))) {
      --qhat;
      rhat += vw[n - 1];
      if (rhat > 0xffffffffu) break;
    }
    int64_t borrow = 0;
    uint64_t carry = 0;
    for (unsigned int i = 0; i < n; ++i) {
      carry += qhat * vw[i];
      int64_t t = int64_t(uw[i + j]) - int64_t(uint32_t(carry)) - borrow;
      carry >>= 32;
      uw[i + j] = uint32_t(t);
      borrow = t < 0;
    }
    int64_t t = int64_t(uw[j + n]) - int64_t(carry) - borrow;
    uw[j + n] = uint32_t(t);
    if (t < 0) {  // estimate one too large: add back
      --qhat;
      uint64_t c = 0;
      for (unsigned int i = 0; i < n; ++i) {
        c += uint64_t(uw[i + j]) + vw[i];
        uw[i + j] = uint32_t(c);
        c >>= 32;
      }
      uw[j + n] += uint32_t(c);
    }
    qt.w[j] = uint32_t(qhat);
  }
  qt.used = m;
  trim(&qt);
  u.used = n;
  trim(&u);
  if (rem) rc = CkBnShiftRight(rem, &u, shift);
  if (!rc && q) rc = CkBnCopy(q, &qt);
  CkBnFree(&u);
  CkBnFree(&v);
  CkBnFree(&qt);
  return rc;
}

int CkBnMod(CkBigNum* rem, const CkBigNum* a, const CkBigNum* m) { return CkBnDivide(nullptr, rem, a, m); }

int CkBnModMul(CkBigNum* r, const CkBigNum* a, const CkBigNum* b, const CkBigNum* m) {
  CkBigNum t;
  CkBnInit(&t);
  int rc = CkBnMul(&t, a, b);
  if (!rc) rc = CkBnMod(r, &t, m);
  CkBnFree(&t);
  return rc;
}

int CkBnGcd(CkBigNum* r, const CkBigNum* a, const CkBigNum* b) {
  if (CkBnIsZero(a) && CkBnIsZero(b)) return CKB_GCD_ZERO;
  CkBigNum x, y, t;
  CkBnInit(&x);
  CkBnInit(&y);
  CkBnInit(&t);
  int rc = CkBnCopy(&x, a);
  if (!rc) rc = CkBnCopy(&y, b);
  while (!rc && !CkBnIsZero(&y)) {
    rc = CkBnMod(&t, &x, &y);
    if (!rc) rc = CkBnCopy(&x, &y);
    if (!rc) rc = CkBnCopy(&y, &t);
  }
  if (!rc) rc = CkBnCopy(r, &x);
  CkBnFree(&x);
  CkBnFree(&y);
  CkBnFree(&t);
  return rc;
}

// Extended Euclid with the coefficient kept modulo m, so no negative
// numbers are needed.
int CkBnModInverse(CkBigNum* r, const CkBigNum* a, const CkBigNum* m) {
  if (CkBnIsZero(m)) return CKB_MODULUS;
  if (CkBnCompare(a, m) >= 0) return CKB_NOT_BELOW;
  CkBigNum r0, r1, t0, t1, q, tmp, prod;
  CkBigNum* all[] = {&r0, &r1, &t0, &t1, &q, &tmp, &prod};
  for (CkBigNum* b : all) CkBnInit(b);
  int rc = CkBnCopy(&r0, m);
  if (!rc) rc = CkBnCopy(&r1, a);
  if (!rc) rc = CkBnSetWord(&t0, 0);
  if (!rc) rc = CkBnSetWord(&t1, 1);
  while (!rc && !CkBnIsZero(&r1)) {
    rc = CkBnDivide(&q, &tmp, &r0, &r1);  // r0 = q r1 + tmp
    if (!rc) rc = CkBnCopy(&r0, &r1);
    if (!rc) rc = CkBnCopy(&r1, &tmp);
    // (t0, t1) := (t1, t0 - q t1 mod m)
    if (!rc) rc = CkBnModMul(&prod, &q, &t1, m);
    if (!rc) {
      if (CkBnCompare(&t0, &prod) >= 0) {
        rc = CkBnSub(&tmp, &t0, &prod);
      } else {
        rc = CkBnSub(&tmp, m, &prod);
        if (!rc) rc = CkBnAdd(&tmp, &tmp, &t0);
      }
    }
    if (!rc) rc = CkBnCopy(&t0, &t1);
    if (!rc) rc = CkBnCopy(&t1, &tmp);
  }
  if (!rc) {
    CkBigNum one;
    uint32_t word = 1;
    one.w = &word;
    one.capacity = one.used = 1;
    if (CkBnCompare(&r0, &one) != 0)
      rc = CKB_NO_INVERSE;
    else
      rc = CkBnMod(r, &t0, m);
  }
  for (CkBigNum* b : all) CkBnFree(b);
  return rc;
}

// ---- Montgomery arithmetic -----------------------------------------------------------
// The exponentiation works on 64-bit limbs (two of the number's 32-bit words
// each, least significant first) with 128-bit products, converting at the
// edges; R = 2^(64 L) for a modulus of L limbs.
namespace {

using Limb = uint64_t;
__extension__ typedef unsigned __int128 Wide;

struct Mont {
  const Limb* n;
  unsigned int limbs;  // L
  Limb n0;             // -n^-1 mod 2^64
  Limb* t;             // 2L limbs of work space
  void (*mul)(const Mont& m, Limb* r, const Limb* a, const Limb* b);
  void (*square)(const Mont& m, Limb* r, const Limb* a);
  // With 52-bit digits (see below): n as digits, and -n^-1 mod 2^52.
  const Limb* n52;
  Limb k52;
};

// r = hi + extra R, less n unless that is already below n, for a value
// below 2n. The choice is made by mask, not by a branch, so the time does
// not depend on the value.
inline void subtractIfNotBelow(const Mont& m, const Limb* hi, Limb extra, Limb* r) {
  const unsigned int L = m.limbs;
  const Limb* n = m.n;
  Limb borrow = 0;
  for (unsigned int j = 0; j < L; ++j) {
    Wide d = Wide(hi[j]) - n[j] - borrow;
    r[j] = Limb(d);
    borrow = Limb(d >> 64) & 1;
  }
  const Limb keep = Limb(0) - (borrow & (extra ^ 1));
  for (unsigned int j = 0; j < L; ++j) r[j] = (hi[j] & keep) | (r[j] & ~keep);
}

// t[0 .. 2L) = 2 t + the squares a[i]^2 at limb 2i: completes a square whose
// cross products t holds once each.
inline void doubleAndAddSquares(Limb* t, const Limb* a, unsigned int L) {
  Limb top = 0;
  for (unsigned int i = 0; i < 2 * L; ++i) {
    const Limb v = t[i];
    t[i] = (v << 1) | top;
    top = v >> 63;
  }
  Limb carry = 0;
  for (unsigned int i = 0; i < L; ++i) {
    const Wide sq = Wide(a[i]) * a[i];
    Wide lo = Wide(t[2 * i]) + Limb(sq) + carry;
    t[2 * i] = Limb(lo);
    Wide hi = Wide(t[2 * i + 1]) + Limb(sq >> 64) + Limb(lo >> 64);
    t[2 * i + 1] = Limb(hi);
    carry = Limb(hi >> 64);
  }
}

// r = t / R mod n for t below n R, t of 2L limbs (t is clobbered); r has L
// limbs. Each pass adds the multiple of n that clears the lowest limb left.
template <unsigned int FixedL>
inline void reduce(const Mont& m, Limb* t, Limb* r) {
  const unsigned int L = FixedL ? FixedL : m.limbs;
  const Limb* n = m.n;
  Limb extra = 0;
  for (unsigned int i = 0; i < L; ++i) {
    Limb* ti = t + i;
    const Limb u = ti[0] * m.n0;
    Limb carry = 0;
#pragma GCC unroll 8
    for (unsigned int j = 0; j < L; ++j) {
      Wide p = Wide(u) * n[j] + ti[j] + carry;
      ti[j] = Limb(p);
      carry = Limb(p >> 64);
    }
    Wide sum = Wide(ti[L]) + carry + extra;
    ti[L] = Limb(sum);
    extra = Limb(sum >> 64);
  }
  subtractIfNotBelow(m, t + L, extra, r);
}

// r = a b / R mod n.
template <unsigned int FixedL>
void montMul(const Mont& m, Limb* r, const Limb* a, const Limb* b) {
  const unsigned int L = FixedL ? FixedL : m.limbs;
  Limb* t = m.t;
  {
    const Limb b0 = b[0];
    Limb carry = 0;
    for (unsigned int j = 0; j < L; ++j) {
      Wide p = Wide(a[j]) * b0 + carry;
      t[j] = Limb(p);
      carry = Limb(p >> 64);
    }
    t[L] = carry;
  }
  for (unsigned int i = 1; i < L; ++i) {
    const Limb bi = b[i];
    Limb* ti = t + i;
    Limb carry = 0;
#pragma GCC unroll 8
    for (unsigned int j = 0; j < L; ++j) {
      Wide p = Wide(a[j]) * bi + ti[j] + carry;
      ti[j] = Limb(p);
      carry = Limb(p >> 64);
    }
    ti[L] = carry;
  }
  reduce<FixedL>(m, t, r);
}

// r = a^2 / R mod n: each cross product once, doubled, then the squares
// added.
template <unsigned int FixedL>
void montSquare(const Mont& m, Limb* r, const Limb* a) {
  const unsigned int L = FixedL ? FixedL : m.limbs;
  Limb* t = m.t;
  t[0] = 0;
  t[2 * L - 1] = 0;
  if (L > 1) {
    const Limb a0 = a[0];
    Limb carry = 0;
    for (unsigned int j = 1; j < L; ++j) {
      Wide p = Wide(a0) * a[j] + carry;
      t[j] = Limb(p);
      carry = Limb(p >> 64);
    }
    t[L] = carry;
  }
  for (unsigned int i = 1; i + 1 < L; ++i) {
    const Limb ai = a[i];
    Limb* ti = t + i;
    Limb carry = 0;
#pragma GCC unroll 8
    for (unsigned int j = i + 1; j < L; ++j) {
      Wide p = Wide(ai) * a[j] + ti[j] + carry;
      ti[j] = Limb(p);
      carry = Limb(p >> 64);
    }
    ti[L] = carry;
  }
  doubleAndAddSquares(t, a, L);
  reduce<FixedL>(m, t, r);
}

// ---- 52-bit digits on AVX-512 IFMA, for moduli of 16 limbs (the primes of
// a 2048-bit key). A number is 20 digits of 52 bits, least significant first,
// padded to 24 words (three vectors of eight); R = 2^1040. The
// multiplication is the "almost Montgomery" kind: for inputs below 2n it
// answers a value below 2n (4n < R), congruent to a b / R, so values are
// reduced below n only once, at the end of the exponentiation.
constexpr unsigned int kIfmaLimbs = 16;
constexpr unsigned int kDigits = 20;
constexpr unsigned int kDigitWords = 24;
constexpr unsigned int kDigitRBits = 52 * kDigits;
constexpr Limb kDigitMask = (Limb(1) << 52) - 1;

// 16 limbs to 20 digits (and 4 zero words).
[[maybe_unused]] void toDigits(Limb* d, const Limb* a) {
  for (unsigned int j = 0; j < kDigitWords; ++j) {
    if (j >= kDigits) {
      d[j] = 0;
      continue;
    }
    const unsigned int bit = 52 * j, limb = bit / 64, shift = bit % 64;
    Limb v = a[limb] >> shift;
    if (shift > 12 && limb + 1 < kIfmaLimbs) v |= a[limb + 1] << (64 - shift);
    d[j] = v & kDigitMask;
  }
}

// Digits below 2^52 each to 17 limbs (the value may reach 2^1040).
[[maybe_unused]] void fromDigits(Limb* a, const Limb* d) {
  for (unsigned int i = 0; i <= kIfmaLimbs; ++i) a[i] = 0;
  for (unsigned int j = 0; j < kDigits; ++j) {
    const unsigned int bit = 52 * j, limb = bit / 64, shift = bit % 64;
    a[limb] |= d[j] << shift;
    if (shift > 12) a[limb + 1] |= d[j] >> (64 - shift);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BN_HAVE_MULX_ADX 1

// t[0 .. len) += a[0 .. len) b; answers the limb carried out. Four limbs a
// step with MULX and two carry chains (ADCX adds the low halves, ADOX the
// high halves of the previous products); the len mod 4 limbs below them are
// done first in portable code, their carry entering the high-half chain.
__attribute__((always_inline)) inline Limb addRowMulx(Limb* t, const Limb* a, unsigned int len, Limb b) {
  const unsigned int head = len & 3;
  Limb carry = 0;
  for (unsigned int j = 0; j < head; ++j) {
    Wide p = Wide(a[j]) * b + t[j] + carry;
    t[j] = Limb(p);
    carry = Limb(p >> 64);
  }
  if (len == head) return carry;
  t += head;
  a += head;
  uint64_t count = len - head;
  Limb high = carry, high2, low, sum, zero;
  asm("xorl %k[zero], %k[zero]\n\t"  // also clears CF and OF
      "1:\n\t"
      "mulxq (%[a]), %[low], %[high2]\n\t"
      "movq (%[t]), %[sum]\n\t"
      "adcxq %[low], %[sum]\n\t"
      "adoxq %[high], %[sum]\n\t"
      "movq %[sum], (%[t])\n\t"
      "mulxq 8(%[a]), %[low], %[high]\n\t"
      "movq 8(%[t]), %[sum]\n\t"
      "adcxq %[low], %[sum]\n\t"
      "adoxq %[high2], %[sum]\n\t"
      "movq %[sum], 8(%[t])\n\t"
      "mulxq 16(%[a]), %[low], %[high2]\n\t"
      "movq 16(%[t]), %[sum]\n\t"
      "adcxq %[low], %[sum]\n\t"
      "adoxq %[high], %[sum]\n\t"
      "movq %[sum], 16(%[t])\n\t"
      "mulxq 24(%[a]), %[low], %[high]\n\t"
      "movq 24(%[t]), %[sum]\n\t"
      "adcxq %[low], %[sum]\n\t"
      "adoxq %[high2], %[sum]\n\t"
      "movq %[sum], 24(%[t])\n\t"
      "leaq 32(%[a]), %[a]\n\t"  // LEA and JRCXZ leave the carry flags alone
      "leaq 32(%[t]), %[t]\n\t"
      "leaq -4(%[count]), %[count]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "adcxq %[zero], %[high]\n\t"
      "adoxq %[zero], %[high]\n\t"
      : [a] "+r"(a), [t] "+r"(t), [count] "+c"(count), [high] "+r"(high), [high2] "=&r"(high2),
        [low] "=&r"(low), [sum] "=&r"(sum), [zero] "=&r"(zero)
      : "d"(b)
      : "cc", "memory");
  return high;
}

// The same three operations as reduce, montMul and montSquare, on rows of
// MULX/ADX.
void reduceMulx(const Mont& m, Limb* t, Limb* r) {
  const unsigned int L = m.limbs;
  Limb extra = 0;
  for (unsigned int i = 0; i < L; ++i) {
    const Limb carry = addRowMulx(t + i, m.n, L, t[i] * m.n0);
    Wide sum = Wide(t[i + L]) + carry + extra;
    t[i + L] = Limb(sum);
    extra = Limb(sum >> 64);
  }
  subtractIfNotBelow(m, t + L, extra, r);
}

void montMulMulx(const Mont& m, Limb* r, const Limb* a, const Limb* b) {
  const unsigned int L = m.limbs;
  Limb* t = m.t;
  for (unsigned int i = 0; i < L; ++i) t[i] = 0;
  for (unsigned int i = 0; i < L; ++i) t[i + L] = addRowMulx(t + i, a, L, b[i]);
  reduceMulx(m, t, r);
}

void montSquareMulx(const Mont& m, Limb* r, const Limb* a) {
  const unsigned int L = m.limbs;
  Limb* t = m.t;
  for (unsigned int i = 0; i < 2 * L; ++i) t[i] = 0;
  for (unsigned int i = 0; i + 1 < L; ++i) t[i + L] = addRowMulx(t + 2 * i + 1, a + i + 1, L - 1 - i, a[i]);
  doubleAndAddSquares(t, a, L);
  reduceMulx(m, t, r);
}

bool cpuHasMulxAdx() {
  unsigned int eax, ebx, ecx, edx;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & (1u << 8)) && (ebx & (1u << 19));  // BMI2 (MULX) and ADX
}

// The multiplication on 52-bit digits (see toDigits above).
#define BN_HAVE_IFMA 1

// The lowest word of v. (Here and below the masked forms with an explicit
// fill are used: the plain ones leave words undefined, which GCC 12's
// headers report as uninitialized.)
__attribute__((target("avx512f"))) inline Limb lowWord(__m512i v) {
  return static_cast<Limb>(_mm_cvtsi128_si64(_mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, v, 0)));
}

// r = a b / R mod n, below 2n, as digits below 2^52. Each step adds a b[i]
// and the multiple y n that clears the lowest digit, then moves every digit
// down one place; the high halves of the products go in after the move, one
// place above their low halves. Digits grow to at most about 2^59 before
// the carries are passed up at the end.
__attribute__((target("avx512f,avx512ifma"))) void ammMul(const Mont& m, Limb* r, const Limb* a, const Limb* b) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i a0 = _mm512_loadu_si512(a), a1 = _mm512_loadu_si512(a + 8), a2 = _mm512_loadu_si512(a + 16);
  const __m512i n0 = _mm512_loadu_si512(m.n52), n1 = _mm512_loadu_si512(m.n52 + 8),
                n2 = _mm512_loadu_si512(m.n52 + 16);
  __m512i r0 = zero, r1 = zero, r2 = zero;
  const Limb a0low = a[0], n0low = m.n52[0];
  for (unsigned int i = 0; i < kDigits; ++i) {
    // The lowest digit is followed in scalar registers alongside the
    // vectors (the low halves of the products are the low 52 bits of the
    // 64-bit products, the operands being below 2^52), so y and the carry
    // out of that digit need one read of a vector rather than two, and the
    // reads and the scalar work overlap the vector multiplications.
    const Limb low = lowWord(r0) + ((a0low * b[i]) & kDigitMask);
    const Limb yi = (low * m.k52) & kDigitMask;
    const Limb carry = (low + ((n0low * yi) & kDigitMask)) >> 52;
    const __m512i bi = _mm512_set1_epi64(static_cast<long long>(b[i]));
    r0 = _mm512_madd52lo_epu64(r0, a0, bi);
    r1 = _mm512_madd52lo_epu64(r1, a1, bi);
    r2 = _mm512_madd52lo_epu64(r2, a2, bi);
    const __m512i y = _mm512_set1_epi64(static_cast<long long>(yi));
    r0 = _mm512_madd52lo_epu64(r0, n0, y);
    r1 = _mm512_madd52lo_epu64(r1, n1, y);
    r2 = _mm512_madd52lo_epu64(r2, n2, y);
    r0 = _mm512_maskz_alignr_epi64(0xFF, r1, r0, 1);
    r1 = _mm512_maskz_alignr_epi64(0xFF, r2, r1, 1);
    r2 = _mm512_maskz_alignr_epi64(0xFF, zero, r2, 1);
    r0 = _mm512_mask_add_epi64(r0, 1, r0, _mm512_set1_epi64(static_cast<long long>(carry)));
    r0 = _mm512_madd52hi_epu64(r0, a0, bi);
    r1 = _mm512_madd52hi_epu64(r1, a1, bi);
    r2 = _mm512_madd52hi_epu64(r2, a2, bi);
    r0 = _mm512_madd52hi_epu64(r0, n0, y);
    r1 = _mm512_madd52hi_epu64(r1, n1, y);
    r2 = _mm512_madd52hi_epu64(r2, n2, y);
  }
  _mm512_storeu_si512(r, r0);
  _mm512_storeu_si512(r + 8, r1);
  _mm512_storeu_si512(r + 16, r2);
  Limb carry = 0;
  for (unsigned int j = 0; j < kDigits; ++j) {
    const Limb v = r[j] + carry;
    r[j] = v & kDigitMask;
    carry = v >> 52;
  }
}

void ammSquare(const Mont& m, Limb* r, const Limb* a) { ammMul(m, r, a, a); }

bool cpuHasIfma() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma"); }
#else
bool cpuHasMulxAdx() { return false; }
#endif

std::atomic<bool> forcePortableLoops{false};

bool cpuHasMulxAdxCached() {
  static const bool has = cpuHasMulxAdx();
  return has;
}

// Whether a modulus of this many limbs is exponentiated in 52-bit digits.
bool useDigits(unsigned int limbs) {
#ifdef BN_HAVE_IFMA
  static const bool has = cpuHasIfma();
  return has && limbs == kIfmaLimbs && !forcePortableLoops.load(std::memory_order_relaxed);
#else
  (void)limbs;
  return false;
#endif
}

// The usual sizes (1024 and 2048 bits, and 512 for the primes of a
// 1024-bit key) get loops of fixed length, which the compiler unrolls; any
// other size takes the general loops.
void chooseLoops(Mont& m) {
#ifdef BN_HAVE_MULX_ADX
  if (cpuHasMulxAdxCached() && !forcePortableLoops.load(std::memory_order_relaxed)) {
    m.mul = montMulMulx;
    m.square = montSquareMulx;
    return;
  }
#endif
  switch (m.limbs) {
    case 8:
      m.mul = montMul<8>;
      m.square = montSquare<8>;
      break;
    case 16:
      m.mul = montMul<16>;
      m.square = montSquare<16>;
      break;
    case 32:
      m.mul = montMul<32>;
      m.square = montSquare<32>;
      break;
    default:
      m.mul = montMul<0>;
      m.square = montSquare<0>;
  }
}

// Limbs from 32-bit words (missing words are zero).
void toLimbs(Limb* out, unsigned int limbs, const CkBigNum* a) {
  for (unsigned int i = 0; i < limbs; ++i) {
    const Limb lo = 2 * i < a->used ? a->w[2 * i] : 0;
    const Limb hi = 2 * i + 1 < a->used ? a->w[2 * i + 1] : 0;
    out[i] = lo | (hi << 32);
  }
}

// a R mod n as limbs, or as digits when digits is set (R = 2^(64 limbs),
// or 2^1040 for digits).
int montForm(Limb* out, unsigned int limbs, const CkBigNum* a, const CkBigNum* n, bool digits) {
  CkBigNum t;
  CkBnInit(&t);
  int rc = CkBnShiftLeft(&t, a, digits ? kDigitRBits : 64 * limbs);
  if (!rc) rc = CkBnMod(&t, &t, n);
  if (!rc) {
    toLimbs(out, limbs, &t);
#ifdef BN_HAVE_IFMA
    if (digits) {
      Limb l[kIfmaLimbs];
      CkMemcpy(l, out, sizeof l);
      toDigits(out, l);
      CkWipe(l, sizeof l);
    }
#endif
  }
  CkBnFree(&t);
  return rc;
}

// Copies entry `index` of the table into out, reading every entry so the
// memory touched does not depend on the index.
void selectEntry(Limb* out, const Limb* table, unsigned int entries, unsigned int limbs, unsigned int index) {
  for (unsigned int j = 0; j < limbs; ++j) out[j] = 0;
  for (unsigned int k = 0; k < entries; ++k) {
    const Limb mask = Limb(0) - Limb(k == index);
    const Limb* entry = table + size_t(k) * limbs;
    for (unsigned int j = 0; j < limbs; ++j) out[j] |= entry[j] & mask;
  }
}

}  // namespace

bool CkBnCpuHasMulxAdx() { return cpuHasMulxAdxCached(); }

void CkBnForcePortableLoops(bool force) { forcePortableLoops.store(force, std::memory_order_relaxed); }

int CkBnModExp(CkBigNum* y, const CkBigNum* x, const CkBigNum* e, const CkBigNum* n, const CkSurrender* surrender) {
  if (CkBnCompare(x, n) >= 0) return CKB_NOT_BELOW;
  if (CkBnIsZero(n) || !(n->w[0] & 1)) return CKB_MODULUS;
  unsigned int s = n->used;
  while (s > 1 && n->w[s - 1] == 0) --s;
  const unsigned int L = (s + 1) / 2;

  const unsigned int t = CkBnBits(e);
  if (t == 0) {
    // x^0 = 1, reduced for a modulus of 1.
    CkBigNum one;
    CkBnInit(&one);
    int rc = CkBnSetWord(&one, 1);
    if (!rc) rc = CkBnMod(y, &one, n);
    CkBnFree(&one);
    return rc;
  }
  const unsigned int w = t < 4 ? 1 : t < 16 ? 2 : t < 64 ? 3 : t < 512 ? 4 : 5;
  const unsigned int entries = 1u << w;
  // Values are L limbs, or W words of 52-bit digits.
  const bool digits = useDigits(L);
  const unsigned int W = digits ? kDigitWords : L;
  // Work space: modulus, t (2L), the modulus as digits, result, scratch,
  // selected entry, the table.
  const size_t words = size_t(L) * 3 + (digits ? W : 0) + size_t(W) * (3 + entries);
  auto* space = static_cast<Limb*>(CkAlloc(words * sizeof(Limb)));
  if (!space) return CKB_ALLOC;
  Limb* nl = space;
  Limb* work = nl + L;
  Limb* n52 = work + 2 * L;
  Limb* result = n52 + (digits ? W : 0);
  Limb* scratch = result + W;
  Limb* chosen = scratch + W;
  Limb* table = chosen + W;
  auto entry = [&](unsigned int j) { return table + size_t(j) * W; };

  Mont m;
  toLimbs(nl, L, n);
  m.n = nl;
  m.limbs = L;
  Limb inv = 1;  // n^-1 mod 2^64 by Newton's iteration, doubling the good bits
  for (int i = 0; i < 6; ++i) inv *= 2 - nl[0] * inv;
  m.n0 = Limb(0) - inv;
  m.t = work;
  m.n52 = nullptr;
  m.k52 = 0;
  chooseLoops(m);
#ifdef BN_HAVE_IFMA
  if (digits) {
    toDigits(n52, nl);
    m.n52 = n52;
    m.k52 = m.n0 & kDigitMask;
    m.mul = ammMul;
    m.square = ammSquare;
  }
#endif

  // The whole table x^0 .. x^(2^w - 1) in Montgomery form, built the same
  // way whatever the exponent.
  CkBigNum one;
  CkBnInit(&one);
  int rc = CkBnSetWord(&one, 1);
  if (!rc) rc = montForm(entry(0), L, &one, n, digits);
  CkBnFree(&one);
  if (!rc) rc = montForm(entry(1), L, x, n, digits);
  for (unsigned int j = 2; !rc && j < entries; ++j) {
    if (j % 2 == 0)
      m.square(m, entry(j), entry(j / 2));
    else
      m.mul(m, entry(j), entry(j - 1), entry(1));
  }

  // Fixed windows from the top: w squarings and one multiplication (by x^0
  // for a zero window) each.
  auto bitAt = [&](unsigned int i) -> unsigned int { return (e->w[i / 32] >> (i % 32)) & 1; };
  int pos = int(t);  // bits above pos are done
  bool first = true;
  while (!rc && pos > 0) {
    if (surrender && surrender->callback) {
      rc = surrender->callback(surrender->user);
      if (rc) break;
    }
    const unsigned int width = unsigned(pos) >= w ? w : unsigned(pos);
    unsigned int value = 0;
    for (unsigned int b = 0; b < width; ++b) value = (value << 1) | bitAt(unsigned(pos) - 1 - b);
    pos -= int(width);
    if (first) {
      selectEntry(result, table, entries, W, value);
      first = false;
      continue;
    }
    for (unsigned int b = 0; b < width; ++b) {
      m.square(m, scratch, result);
      CkMemcpy(result, scratch, W * sizeof(Limb));
    }
    selectEntry(chosen, table, entries, W, value);
    m.mul(m, scratch, result, chosen);
    CkMemcpy(result, scratch, W * sizeof(Limb));
  }
  if (!rc && digits) {
#ifdef BN_HAVE_IFMA
    // Out of Montgomery form: multiply by 1, which gives a value not above
    // n, then take n away if it is n.
    for (unsigned int i = 0; i < W; ++i) chosen[i] = i == 0;
    ammMul(m, scratch, result, chosen);
    fromDigits(work, scratch);
    subtractIfNotBelow(m, work, work[kIfmaLimbs], scratch);
#endif
  } else if (!rc) {
    // Out of Montgomery form: reduce the value once more.
    for (unsigned int i = 0; i < 2 * L; ++i) work[i] = i < L ? result[i] : 0;
    reduce<0>(m, work, scratch);
  }
  if (!rc) {
    rc = CkBnGrow(y, 2 * L, false);
    if (!rc) {
      for (unsigned int i = 0; i < L; ++i) {
        y->w[2 * i] = uint32_t(scratch[i]);
        y->w[2 * i + 1] = uint32_t(scratch[i] >> 32);
      }
      y->used = 2 * L;
      trim(y);
    }
  }
  CkWipeFree(space, words * sizeof(Limb));
  return rc;
}
