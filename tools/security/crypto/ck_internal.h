// Inner records of the cryptographic library: objects, kinds, handlers and
// method rows. Only the library's own files include this.
#pragma once

#include "ck.h"

#include <cstring>

// Internal codes of the methods (mapped to library codes by CkMapInternal).
enum : int {
  CKI_DATA = 5,        // big-number failure of RSA  -> 524
  CKI_PARTIAL = 6,     // partial block at finish    -> 525
  CKI_RANGE = 7,       // RSA modulus or operand     -> 533
  CKI_PARAM = 9,       // cipher parameter range     -> 535
  CKI_OUTPUT = 10,     // output buffer too small    -> 536
  CKI_PAD_MODE = 11,   // unknown CBC padding mode   -> 534
  CKI_ALLOC = 128,     // allocation failure         -> 518
};
int CkMapInternal(int internal);

// Overwrites a block with zeros in a way the compiler may not drop.
void CkWipe(void* block, size_t len);
// Wipes and frees a block of known length.
void CkWipeFree(void* block, size_t len);

// ---- Scratch list ----------------------------------------------------------
struct CkScratchRow {
  void* block;
  size_t length;
  void (*release)(void* block);
};
struct CkScratchList {
  CkScratchRow* rows;
  unsigned int count;
  unsigned int capacity;
};
// A new zero-filled block registered in the list; null on failure.
void* CkScratchAlloc(CkScratchList* list, size_t size);
// A copy of bytes registered in the list; null on failure.
void* CkScratchCopy(CkScratchList* list, const void* bytes, size_t size);
// Re-sizes a block, registering it when it is not yet registered.
void* CkScratchRealloc(CkScratchList* list, void* block, size_t size);
// Registers a block with a release function (it is released, not wiped).
int CkScratchRegister(CkScratchList* list, void* block, size_t size, void (*release)(void*));
void CkScratchReleaseAll(CkScratchList* list);

struct CkParamRow {
  const void* kind;
  void* value;
};
struct CkParamList {
  CkParamRow* rows;
  unsigned int count;
};
int CkParamPush(CkParamList* list, const void* kind, void* value);
void* CkParamFind(const CkParamList* list, const void* kind, bool* found);
void CkParamReleaseAll(CkParamList* list);

class CkHandler;

struct CkKey {
  CkScratchList scratch;
  CkParamList params;
  const void* tag;
  CkKey* self;
};

enum : unsigned int { CK_ALG_STARTED = 1u, CK_ALG_CBC = 2u };

struct CkAlgorithm {
  CkScratchList scratch;
  CkParamList params;
  CkHandler* handler;
  unsigned int flags;
  const void* tag;
  CkAlgorithm* self;
};

bool CkKeyValid(const CkKey* key);
bool CkAlgorithmValid(const CkAlgorithm* algorithm);

// ---- Kinds -------------------------------------------------------------------
struct CkParamKind;
struct CkParamKindOps {
  int (*Set)(const CkParamKind* kind, CkAlgorithm* algorithm, const void* value);
  CkHandler* (*NewHandler)(const CkParamKind* kind, CkAlgorithm* algorithm);  // null: none made
  int (*Get)(const CkParamKind* kind, void** value, CkAlgorithm* algorithm);
};
struct CkParamKind {
  const CkParamKindOps* ops;
  const void* extra;  // the kind's own word
};
struct CkKeyKind {
  int (*Set)(CkKey* key, const void* value);
  int (*Get)(void** value, CkKey* key);
};

// Reads a key in a kind by address (CkKeyGetParam semantics, no selector).
int CkKeyGetByKind(void** value, CkKey* key, const CkKeyKind* kind);
// Records a row {kind, value} on a key without the "already set" test.
int CkKeyPushRow(CkKey* key, const void* kind, void* value);
// A byte string copied into the key's scratch list as a new CkItem.
CkItem* CkKeyCopyItem(CkKey* key, const unsigned char* data, unsigned int len, bool dropLeadingZeros);
CkItem* CkScratchCopyItem(CkScratchList* list, const unsigned char* data, unsigned int len, bool dropLeadingZeros);

// Sets a parameter kind on an algorithm by address (the kind's Set only).
int CkAlgorithmSetKind(CkAlgorithm* algorithm, const CkParamKind* kind, const void* value);

// Shared operations for kinds whose value cannot be read back.
int CkGetUnsupported(const CkParamKind* kind, void** value, CkAlgorithm* algorithm);

// ---- Method rows ---------------------------------------------------------------
struct CkContextHolder {
  void* block;
  unsigned int size;
  void (*release)(void* block);  // called before the block is wiped and freed
};

// What a cipher row is given at ContextSize and Init.
struct CkMethodParam {
  const void* value;  // the raw kind's value
  int padMode;        // 1 when started through a padded kind
};

struct CkCipherOps {
  int (*ContextSize)(unsigned int* size, const void* key, const CkMethodParam* param);
  int (*Init)(void* context, const void* key, const CkMethodParam* param, const CkSurrender* surrender);
  int (*Update)(void* context, unsigned char* out, unsigned int* outLength, unsigned int maxOut,
                const unsigned char* in, unsigned int inLength, const CkSurrender* surrender);
  int (*Final)(void* context, unsigned char* out, unsigned int* outLength, unsigned int maxOut);
  int (*OutputSize)(void* context, unsigned int* size, unsigned int inputLength);
  int (*BlockSize)(void* context, unsigned int* size);
  void (*SetRelease)(CkContextHolder* holder);
};
struct CkDigestOps {
  int (*ContextSize)(unsigned int* size, const void* param);
  int (*Init)(void* context, const void* param, const CkSurrender* surrender);
  int (*Update)(void* context, const unsigned char* data, unsigned int length);
  int (*Final)(void* context, unsigned char* out, unsigned int* outLength, unsigned int maxLength);
  int (*DigestLength)(void* context, unsigned int* length);
};
struct CkRandomOps {
  int (*ContextSize)(unsigned int* size, const void* param);
  int (*Init)(void* context, const void* param, const CkSurrender* surrender);
  int (*Seed)(void* context, const unsigned char* data, unsigned int length);
  int (*Draw)(void* context, unsigned char* out, unsigned int length);
};
// Key-generation rows: the tool's chooser has none.
struct CkKeyGenOps {
  int (*ContextSize)(unsigned int* size, const void* param);
  int (*Init)(void* context, const void* param, const CkSurrender* surrender);
  // Random bytes the method needs for one attempt.
  int (*RandomSize)(void* context, unsigned int* size);
  // One attempt; internal 8 asks for a new attempt with fresh random bytes.
  // On success *result is a value in resultKind, kept in the context.
  int (*Generate)(void* context, void** result, const unsigned char* random, unsigned int randomLength,
                  const CkSurrender* surrender);
  const CkKeyKind* privateKind;
  const CkKeyKind* publicKind;
  const CkParamKind* parameterKind;  // kind of the result of GenerateParameters, or null
};

// The operations of a method row, in the slot layout of its sort.
union CkMethodOps {
  CkCipherOps cipher;
  CkDigestOps digest;
  CkRandomOps random;
  CkKeyGenOps keyGen;
};

struct CkMethod {
  const void* kind;         // parameter kind address
  int direction;            // 1 encrypt, 0 decrypt / digest / random
  const CkKeyKind* keyKind; // or null
  const CkMethodOps* ops;
};

// ---- Handlers ------------------------------------------------------------------
enum class CkMethodSort { Cipher, Digest, Random, KeyGen };

// Made by a parameter kind's NewHandler, owned by the algorithm object. The
// base operations answer 520: a handler is only asked for the operations of
// its own class.
class CkHandler {
 public:
  CkHandler(CkAlgorithm* owner, const CkParamKind* rawKind, const void* value)
      : owner_(owner), rawKind_(rawKind), value_(value) {}
  virtual ~CkHandler();

  virtual int DigestStart(CkKey* key, CkChooser chooser, const CkSurrender* surrender);
  virtual int DigestFeed(const unsigned char* data, unsigned int length, const CkSurrender* surrender);
  virtual int DigestFinish(unsigned char* out, unsigned int* outLength, unsigned int maxLength,
                           const CkSurrender* surrender);

  virtual int RandomStart(CkChooser chooser, const CkSurrender* surrender);
  virtual int RandomSeed(const unsigned char* data, unsigned int length);
  virtual int RandomDraw(unsigned char* out, unsigned int length);

  virtual int BlockSize(unsigned int* size);
  virtual int EncryptStart(CkKey* key, CkChooser chooser, const CkSurrender* surrender);
  virtual int DecryptStart(CkKey* key, CkChooser chooser, const CkSurrender* surrender);
  virtual int EncryptFeed(unsigned char* out, unsigned int* outLength, unsigned int maxOut,
                          const unsigned char* in, unsigned int inLength, CkAlgorithm* random,
                          const CkSurrender* surrender);
  virtual int DecryptFeed(unsigned char* out, unsigned int* outLength, unsigned int maxOut,
                          const unsigned char* in, unsigned int inLength, CkAlgorithm* random,
                          const CkSurrender* surrender);
  virtual int EncryptFinish(unsigned char* out, unsigned int* outLength, unsigned int maxOut, CkAlgorithm* random,
                            const CkSurrender* surrender);
  virtual int DecryptFinish(unsigned char* out, unsigned int* outLength, unsigned int maxOut, CkAlgorithm* random,
                            const CkSurrender* surrender);

  virtual int KeyGenStart(CkChooser chooser, const CkSurrender* surrender);
  virtual int GenerateKeyPair(CkKey* publicKey, CkKey* privateKey, CkAlgorithm* random,
                              const CkSurrender* surrender);
  virtual int GenerateParameters(CkAlgorithm* result, CkAlgorithm* random, const CkSurrender* surrender);

 protected:
  // The chooser walk: takes the first row of the raw kind and direction whose
  // key and context can be made; the row's operations become the handler's.
  int Choose(CkMethodSort sort, int direction, CkKey* key, CkChooser chooser, const CkMethodParam* param,
             const CkSurrender* surrender);
  void ReleaseContext();

  CkAlgorithm* owner_;
  const CkParamKind* rawKind_;
  const void* value_;
  const CkMethodOps* method_ = nullptr;  // the chosen row's operations
  CkContextHolder context_ = {nullptr, 0, nullptr};
};

// A handler for raw or padded cipher kinds.
CkHandler* CkNewCipherHandler(CkAlgorithm* owner, const CkParamKind* rawKind, const void* value, bool padded);

// The kinds (addresses compared by the chooser).
extern const CkParamKind ckKindMd2, ckKindMd5, ckKindSha1, ckKindRandomMd5;
extern const CkParamKind ckKindRc2Cbc, ckKindRc5Cbc, ckKindDesCbc, ckKindDesEde3Cbc, ckKindDesxCbc;
extern const CkParamKind ckKindRc2CbcPad, ckKindRc5CbcPad, ckKindDesCbcPad, ckKindDesEde3CbcPad,
    ckKindDesxCbcPad;
extern const CkParamKind ckKindRsa, ckKindRsaPkcs1Public, ckKindRsaPkcs1Private;
// The raw kind beneath the PKCS #1 layer for private-key use (no selector).
extern const CkParamKind ckKindRsaPrivate;
extern const CkParamKind ckKindRc4;
extern const CkParamKind ckKindPbeMd2DesCbc;
extern const CkKeyKind ckKeyBytes, ckKeyDes8, ckKeyDes24, ckKeyDesChecked, ckKeyDes24Checked, ckKeyDesParity,
    ckKeyDesx;
extern const CkKeyKind ckKeyRsaPublic, ckKeyRsaPrivateFull, ckKeyRsaPrivateCrt, ckKeyRsaModulusPrivate;
extern const CkKeyKind ckKeyRsaPublicDer, ckKeyRsaPrivatePkcs8;

// The method rows of the tool's chooser.
extern const CkMethod ckRowMd2, ckRowMd5, ckRowSha1, ckRowRandomMd5;
extern const CkMethod ckRowRc2Encrypt, ckRowRc2Decrypt, ckRowRsaDecrypt, ckRowRsaEncrypt;
extern const CkMethod ckRowDesEncrypt, ckRowDesDecrypt, ckRowDes3Encrypt, ckRowDes3Decrypt;
extern const CkMethod ckRowRc5Encrypt, ckRowRc5Decrypt, ckRowDesxEncrypt, ckRowDesxDecrypt;
extern const CkMethod ckRowRsaPrivateDecrypt, ckRowRsaPrivateEncrypt, ckRowRsaExponentDecrypt,
    ckRowRsaExponentEncrypt;

// Builds the full RSA private key row on a key from a CRT key (computing the
// public and private exponents).
int CkRsaBuildFullFromCrt(CkKey* key, const CkRsaCrtKey* crt);
// Records a full RSA private key (copies every component).
int CkRsaPushFull(CkKey* key, const CkRsaPrivateKey* full);
// Records a public key (copies both numbers) as CKK_RSA_PUBLIC.
int CkRsaPushPublic(CkKey* key, const CkRsaPublicKey* pub);

// One-shot digest through a chooser (used by the password-based kind).
int CkDigestOnce(const CkParamKind* kind, CkChooser chooser, const unsigned char* a, unsigned int aLen,
                 const unsigned char* b, unsigned int bLen, unsigned char* out, unsigned int* outLen);

// Big-endian / little-endian helpers.
inline uint32_t CkLoad32be(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void CkStore32be(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint32_t CkLoad32le(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void CkStore32le(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint32_t CkRotl(uint32_t x, unsigned n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }
inline uint32_t CkRotr(uint32_t x, unsigned n) { return (x >> (n & 31)) | (x << ((32 - n) & 31)); }
