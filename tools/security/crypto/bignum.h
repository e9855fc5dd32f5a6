// Unsigned multi-precision numbers for RSA: 32-bit words, least significant
// first. Functions answer 0 or one of the CKB_* codes.
#pragma once

#include "ck_internal.h"

enum : int {
  CKB_ALLOC = 256,
  CKB_EMPTY = 260,        // an empty value that would need a length byte
  CKB_SMALL = 261,        // output too small (minimal form)
  CKB_DIV_ZERO = 262,     // divide by zero
  CKB_MODULUS = 263,      // zero or even modulus where an odd one is needed
  CKB_NOT_BELOW = 264,    // a number not below the modulus
  CKB_NEGATIVE = 265,     // a subtraction would go below zero
  CKB_GCD_ZERO = 266,     // gcd of two zeros
  CKB_NO_INVERSE = 267,   // no modular inverse
  CKB_TOO_LONG = 268,     // does not fit the fixed length
};

struct CkBigNum {
  uint32_t* w;
  unsigned int capacity;
  unsigned int used;  // at least 1 once set; the top word in use is non-zero unless the value is 0
};

// Library code for a big-number code.
int CkBnLibraryCode(int code);

void CkBnInit(CkBigNum* a);
void CkBnFree(CkBigNum* a);  // wipes
int CkBnGrow(CkBigNum* a, unsigned int words, bool keep);
int CkBnFromBytes(CkBigNum* a, const unsigned char* bytes, unsigned int len);
int CkBnToBytesFixed(const CkBigNum* a, unsigned char* out, unsigned int len);
// Minimal big-endian bytes: at least one byte (00 for zero).
int CkBnToBytesMinimal(const CkBigNum* a, unsigned char* out, unsigned int* len, unsigned int maxLen);
unsigned int CkBnBytes(const CkBigNum* a);  // bytes of the minimal form (0 for zero)
unsigned int CkBnBits(const CkBigNum* a);
bool CkBnIsZero(const CkBigNum* a);
int CkBnCompare(const CkBigNum* a, const CkBigNum* b);
int CkBnCopy(CkBigNum* r, const CkBigNum* a);
int CkBnSetWord(CkBigNum* r, uint32_t v);
int CkBnAdd(CkBigNum* r, const CkBigNum* a, const CkBigNum* b);
int CkBnAddWord(CkBigNum* r, uint32_t v);
int CkBnSub(CkBigNum* r, const CkBigNum* a, const CkBigNum* b);  // r = a - b
int CkBnSubWord(CkBigNum* r, uint32_t v);
int CkBnShiftLeft(CkBigNum* r, const CkBigNum* a, unsigned int bits);
int CkBnShiftRight(CkBigNum* r, const CkBigNum* a, unsigned int bits);
int CkBnMul(CkBigNum* r, const CkBigNum* a, const CkBigNum* b);
int CkBnDivide(CkBigNum* q, CkBigNum* rem, const CkBigNum* a, const CkBigNum* d);  // q or rem may be null
int CkBnMod(CkBigNum* rem, const CkBigNum* a, const CkBigNum* m);
int CkBnModMul(CkBigNum* r, const CkBigNum* a, const CkBigNum* b, const CkBigNum* m);
int CkBnGcd(CkBigNum* r, const CkBigNum* a, const CkBigNum* b);
int CkBnModInverse(CkBigNum* r, const CkBigNum* a, const CkBigNum* m);
// y = x^e mod n by Montgomery multiplication with fixed windows. x must be
// below n and n odd.
int CkBnModExp(CkBigNum* y, const CkBigNum* x, const CkBigNum* e, const CkBigNum* n, const CkSurrender* surrender);
// The exponentiation's inner loops use the CPU's MULX and ADX instructions
// when cpuid reports them (and AVX-512 IFMA for moduli of 16 64-bit limbs,
// the primes of a 2048-bit key, when the CPU has it), else portable code.
// True when the CPU has MULX and ADX.
bool CkBnCpuHasMulxAdx();
// force = true makes the exponentiation use the portable loops (neither
// MULX/ADX nor IFMA); false returns to the CPU's choice. For tests; not
// while another thread is exponentiating.
void CkBnForcePortableLoops(bool force);
