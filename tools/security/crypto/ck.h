// The security tool's cryptographic library.
//
// Two kinds of object: the algorithm object (CkAlgorithm), told what to do by
// one parameter of a parameter kind and then started, fed and finished, and
// the key object (CkKey), which holds key material in one or more key kinds.
// Which code carries out an algorithm is chosen at start time from a method
// list (the chooser): the first row whose parameter kind, direction and key
// kind fit.
//
// Kinds are named by selector functions (CKP_* parameter kinds answer 0,
// CKK_* key kinds answer 1) that store the kind's address into their out
// argument. Every function answers 0 or one of the CK_E_* codes below.
//
// Ownership: values given to a set call are copied into the object; values
// returned by a get call belong to the object and stay valid until it is
// freed. Every block an object holds is overwritten with zeros before it is
// freed. The surrender record, when given, is called between steps of long
// computations; a non-zero answer aborts with that answer.
#pragma once

#include <cstddef>
#include <cstdint>

// Library codes.
enum : int {
  CK_OK = 0,
  CK_E_PARAM_SET = 512,        // the algorithm object already has a parameter
  CK_E_PARAM_RANGE_SET = 513,  // parameter value out of range at set time
  CK_E_NOT_STARTED = 514,      // feed or finish before a successful start
  CK_E_NO_PARAM = 515,         // no parameter (no handler) set
  CK_E_ALGORITHM = 516,        // invalid algorithm object
  CK_E_WRONG_KIND = 517,       // wrong sort of kind for the object
  CK_E_ALLOC = 518,            // allocation failure
  CK_E_MAPPED_1 = 519,
  CK_E_INTERNAL = 520,         // any other internal failure
  CK_E_MAPPED_3 = 521,
  CK_E_MAPPED_4 = 522,
  CK_E_MAPPED_523 = 523,
  CK_E_DATA = 524,             // bad data (padding, DER, lengths)
  CK_E_INPUT_LEN = 525,        // input not a whole number of blocks at finish
  CK_E_KEY_SET = 526,          // the key object already holds a parameter
  CK_E_MAPPED_13 = 527,
  CK_E_MAPPED_12 = 528,
  CK_E_KEY_EMPTY = 529,        // the key object holds no parameter
  CK_E_KEY = 530,              // invalid key object
  CK_E_KEY_KIND = 531,         // a key-kind selector given to an algorithm
  CK_E_RSA_RANGE = 533,        // RSA operand or modulus out of range
  CK_E_PAD_MODE = 534,         // unknown padding mode
  CK_E_PARAM_RANGE = 535,      // parameter out of range at start
  CK_E_OUTPUT_LEN = 536,       // output buffer too small
  CK_E_ENCODE = 537,           // encoding larger than the encoder accepts
  CK_E_RANDOM_NOT_STARTED = 538,
  CK_E_RANDOM_OBJECT = 539,    // invalid optional algorithm object
  CK_E_KIND_VALUE = 541,       // the kind cannot produce or accept the value
  CK_E_KEY_FORMAT = 542,       // the key cannot be read in the requested kind
  CK_E_SHARE_COUNT = 543,      // not exactly t shares collected
  CK_E_SHARE_LIMIT = 544,      // too few shares made, or share numbers used up
  CK_E_NO_METHOD = 545,        // no chooser row fits
  CK_E_WEAK_KEY = 546,         // a DES weak or semi-weak key
};

struct CkSurrender {
  int (*callback)(void* user);
  void* user;
};

// A byte string: pointer and length.
struct CkItem {
  unsigned char* data;
  unsigned int len;
};

struct CkKey;
struct CkAlgorithm;
struct CkMethod;

// A selector names a kind: stores its address, answers 0 (parameter kind) or
// 1 (key kind).
typedef int (*CkSelector)(const void** kind);

// A chooser: a list of method rows ended by a null pointer.
typedef const CkMethod* const* CkChooser;

// The tool's chooser (20 rows: RSA for private-key use runs by the four
// rows after DESX).
extern const CkMethod* const CkToolChooser[];

// ---- Parameter values --------------------------------------------------
struct CkRc2CbcParams {
  unsigned int effectiveBits;
  const unsigned char* iv;  // 8 bytes
};
struct CkRc5CbcParams {
  unsigned int version;
  unsigned int rounds;
  unsigned int wordSize;  // bits; must be 32
  const unsigned char* iv;  // 8 bytes
};
struct CkPbeParams {
  const unsigned char* salt;  // 8 bytes
  unsigned int iterations;
};
struct CkKeyGenParams {
  unsigned int count;
  CkItem bytes;  // big-endian; copied without leading zeros
};

// ---- Key values ----------------------------------------------------------
// All numbers are big-endian byte strings; leading zero bytes are dropped.
struct CkRsaPublicKey {
  CkItem modulus;
  CkItem exponent;
};
struct CkRsaPrivateKey {
  CkItem modulus;
  CkItem publicExponent;
  CkItem privateExponent;
  CkItem prime[2];
  CkItem primeExponent[2];
  CkItem coefficient;
};
struct CkRsaCrtKey {
  CkItem modulus;
  CkItem prime[2];
  CkItem primeExponent[2];
  CkItem coefficient;
};
struct CkRsaModulusPrivate {
  CkItem modulus;
  CkItem privateExponent;
};

// ---- Parameter kinds ----------------------------------------------------
int CKP_MD2(const void** kind);
int CKP_MD5(const void** kind);
int CKP_SHA1(const void** kind);
int CKP_RANDOM_MD5(const void** kind);
int CKP_RC2_CBC(const void** kind);       // CkRc2CbcParams
int CKP_RC5_CBC(const void** kind);       // CkRc5CbcParams
int CKP_DES_CBC(const void** kind);       // const unsigned char iv[8]
int CKP_DES_EDE3_CBC(const void** kind);  // const unsigned char iv[8]
int CKP_DESX_CBC(const void** kind);      // const unsigned char iv[8]
int CKP_RC2_CBC_PAD(const void** kind);
int CKP_RC5_CBC_PAD(const void** kind);
int CKP_DES_CBC_PAD(const void** kind);
int CKP_DES_EDE3_CBC_PAD(const void** kind);
int CKP_DESX_CBC_PAD(const void** kind);
int CKP_RSA(const void** kind);                // no value
int CKP_RSA_PKCS1_PUBLIC(const void** kind);   // no value
int CKP_RSA_PKCS1_PRIVATE(const void** kind);  // no value; a key with primes computes by them
// DER algorithm identifiers: value is a CkItem holding the DER.
int CKP_DER_DES_EDE3_CBC(const void** kind);
int CKP_DER_DESX_CBC(const void** kind);
int CKP_DER_DES_CBC(const void** kind);
int CKP_DER_RC2_CBC(const void** kind);
int CKP_DER_RC4(const void** kind);
int CKP_DER_SHA1(const void** kind);
int CKP_DER_MD5(const void** kind);
int CKP_DER_MD2(const void** kind);
int CKP_DER_PBE_MD2_DES(const void** kind);
int CKP_SECRET_SHARING(const void** kind);   // const unsigned int* threshold
int CKP_PBE_MD2_DES_CBC(const void** kind);  // CkPbeParams
int CKP_KEY_GENERATION(const void** kind);   // CkKeyGenParams

// ---- Key kinds ----------------------------------------------------------
int CKK_BYTES(const void** kind);          // CkItem
int CKK_DES8(const void** kind);           // const unsigned char[8]
int CKK_DES24(const void** kind);          // const unsigned char[24]
int CKK_DES_CHECKED(const void** kind);    // const unsigned char[8]
int CKK_DES24_CHECKED(const void** kind);  // const unsigned char[24]
int CKK_DES_PARITY(const void** kind);     // const unsigned char[8]
// DESX: DES key (parity adjusted, weak keys refused), input whitener, output
// whitener, each 8 bytes; the whiteners are kept as given.
int CKK_DESX(const void** kind);           // const unsigned char[24]
int CKK_RSA_PUBLIC(const void** kind);           // CkRsaPublicKey
int CKK_RSA_PRIVATE_FULL(const void** kind);     // CkRsaPrivateKey (get only)
int CKK_RSA_PRIVATE_CRT(const void** kind);      // CkRsaCrtKey
int CKK_RSA_MODULUS_PRIVATE(const void** kind);  // CkRsaModulusPrivate (get)
int CKK_RSA_PUBLIC_DER(const void** kind);       // CkItem: SubjectPublicKeyInfo
int CKK_RSA_PRIVATE_PKCS8(const void** kind);    // CkItem: PrivateKeyInfo

// ---- Memory ---------------------------------------------------------------
// Zero-filled block; a size of 0 is allocated as 1 byte. Null on failure.
void* CkAlloc(size_t size);
// Null block: a plain CkAlloc; size 0 counts as 1. On failure the old block
// is freed and null returned.
void* CkRealloc(void* block, size_t size);
void CkFree(void* block);
void CkMemset(void* dest, int value, size_t len);
void CkMemcpy(void* dest, const void* src, size_t len);
void CkMemmove(void* dest, const void* src, size_t len);
int CkMemcmp(const void* a, const void* b, size_t len);

// ---- Objects --------------------------------------------------------------
int CkKeyNew(CkKey** key);
int CkKeyFree(CkKey** key);
int CkKeySetParam(CkKey* key, CkSelector selector, const void* value);
int CkKeyGetParam(void** value, CkKey* key, CkSelector selector);
int CkAlgorithmNew(CkAlgorithm** algorithm);
int CkAlgorithmFree(CkAlgorithm** algorithm);
int CkAlgorithmSetParam(CkAlgorithm* algorithm, CkSelector selector, const void* value);
int CkAlgorithmGetParam(void** value, CkAlgorithm* algorithm, CkSelector selector);

// ---- Start, feed and finish ---------------------------------------------
int CkDigestStart(CkAlgorithm* algorithm, CkKey* key, CkChooser chooser, const CkSurrender* surrender);
int CkDigestFeed(CkAlgorithm* algorithm, const unsigned char* data, unsigned int length,
                 const CkSurrender* surrender);
int CkDigestFinish(CkAlgorithm* algorithm, unsigned char* out, unsigned int* outLength,
                   unsigned int maxLength, const CkSurrender* surrender);

int CkEncryptStart(CkAlgorithm* algorithm, CkKey* key, CkChooser chooser, const CkSurrender* surrender);
int CkEncryptFeed(CkAlgorithm* algorithm, unsigned char* out, unsigned int* outLength, unsigned int maxOut,
                  const unsigned char* in, unsigned int inLength, CkAlgorithm* random,
                  const CkSurrender* surrender);
int CkEncryptFinish(CkAlgorithm* algorithm, unsigned char* out, unsigned int* outLength, unsigned int maxOut,
                    CkAlgorithm* random, const CkSurrender* surrender);
int CkDecryptStart(CkAlgorithm* algorithm, CkKey* key, CkChooser chooser, const CkSurrender* surrender);
int CkDecryptFeed(CkAlgorithm* algorithm, unsigned char* out, unsigned int* outLength, unsigned int maxOut,
                  const unsigned char* in, unsigned int inLength, CkAlgorithm* random,
                  const CkSurrender* surrender);
int CkDecryptFinish(CkAlgorithm* algorithm, unsigned char* out, unsigned int* outLength, unsigned int maxOut,
                    CkAlgorithm* random, const CkSurrender* surrender);

int CkRandomStart(CkAlgorithm* algorithm, CkChooser chooser, const CkSurrender* surrender);
int CkRandomSeed(CkAlgorithm* algorithm, const unsigned char* data, unsigned int length,
                 const CkSurrender* surrender);
int CkRandomDraw(CkAlgorithm* algorithm, unsigned char* out, unsigned int length, const CkSurrender* surrender);

// ---- Key generation (no method in the tool's chooser: start answers 545) --
int CkKeyGenStart(CkAlgorithm* algorithm, CkChooser chooser, const CkSurrender* surrender);
int CkGenerateKeyPair(CkAlgorithm* algorithm, CkKey* publicKey, CkKey* privateKey, CkAlgorithm* random,
                      const CkSurrender* surrender);
int CkGenerateParameters(CkAlgorithm* algorithm, CkAlgorithm* resultAlgorithm, CkAlgorithm* random,
                         const CkSurrender* surrender);
