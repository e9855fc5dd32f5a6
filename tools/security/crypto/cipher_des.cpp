// DES (FIPS 46), DES-EDE3 and DESX in CBC mode as chooser rows.
//
// The permutations and S-boxes of the standard are turned at compile time
// into lookup tables: byte-indexed tables for the initial and final
// permutations, and eight tables that merge each S-box with the P
// permutation, so a round is eight lookups.
#include "cbc.h"

#include <array>

namespace {

constexpr unsigned char IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr unsigned char P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr unsigned char PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr unsigned char PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr unsigned char SHIFTS[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr unsigned char SBOX[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7, 0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4, 7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5, 8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7, 0,  9,  3, 4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0, 11, 1,  2, 12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8, 5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4, 7,
     13, 1,  5,  0,  15, 10, 3,  9, 8, 6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9, 12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1, 14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0, 11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2, 12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9, 7, 5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1, 4, 11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7, 9, 5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1, 10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2, 7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

struct Tables {
  uint64_t ip[8][256];  // IP of a block holding only byte i = v
  uint64_t fp[8][256];  // the inverse permutation likewise
  uint32_t sp[8][64];   // S-box j merged with P
};

// Bit n (1 = most significant) of a 64-bit block.
constexpr uint64_t bit64(int n) { return uint64_t(1) << (64 - n); }

Tables buildTables() {
  Tables t{};
  unsigned char fpTable[64] = {};
  for (int i = 0; i < 64; ++i) fpTable[IP[i] - 1] = static_cast<unsigned char>(i + 1);
  for (int byte = 0; byte < 8; ++byte)
    for (int v = 0; v < 256; ++v) {
      uint64_t in = uint64_t(v) << (56 - 8 * byte);
      uint64_t a = 0, b = 0;
      for (int i = 0; i < 64; ++i) {
        if (in & bit64(IP[i])) a |= bit64(i + 1);
        if (in & bit64(fpTable[i])) b |= bit64(i + 1);
      }
      t.ip[byte][v] = a;
      t.fp[byte][v] = b;
    }
  for (int j = 0; j < 8; ++j)
    for (int x = 0; x < 64; ++x) {
      int row = ((x >> 4) & 2) | (x & 1);
      int col = (x >> 1) & 15;
      uint32_t s = uint32_t(SBOX[j][row * 16 + col]) << (28 - 4 * j);
      uint32_t p = 0;
      for (int i = 0; i < 32; ++i)
        if (s & (uint32_t(1) << (32 - P[i]))) p |= uint32_t(1) << (31 - i);
      t.sp[j][x] = p;
    }
  return t;
}

// Built once when the library is loaded.
const Tables T = buildTables();

struct DesSchedule {
  uint32_t k[16][2];  // per round: groups 0,2,4,6 and groups 1,3,5,7, a 6-bit group per byte
};

void desKeySchedule(DesSchedule* ks, const unsigned char key[8], bool decrypt) {
  uint64_t k = 0;
  for (int i = 0; i < 8; ++i) k = (k << 8) | key[i];
  uint32_t c = 0, d = 0;
  for (int i = 0; i < 28; ++i) {
    c = (c << 1) | uint32_t((k >> (64 - PC1[i])) & 1);
    d = (d << 1) | uint32_t((k >> (64 - PC1[28 + i])) & 1);
  }
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < SHIFTS[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0fffffff;
      d = ((d << 1) | (d >> 27)) & 0x0fffffff;
    }
    uint64_t cd = (uint64_t(c) << 28) | d;  // 56 bits, bit 1 at position 55
    unsigned char g[8] = {};
    for (int i = 0; i < 48; ++i) {
      unsigned b = unsigned((cd >> (56 - PC2[i])) & 1);
      g[i / 6] = static_cast<unsigned char>((g[i / 6] << 1) | b);
    }
    int slot = decrypt ? 15 - round : round;
    ks->k[slot][0] = (uint32_t(g[0]) << 24) | (uint32_t(g[2]) << 16) | (uint32_t(g[4]) << 8) | g[6];
    ks->k[slot][1] = (uint32_t(g[1]) << 24) | (uint32_t(g[3]) << 16) | (uint32_t(g[5]) << 8) | g[7];
  }
}

inline uint32_t feistel(uint32_t r, const uint32_t* k) {
  uint32_t y = CkRotr(r, 1);
  uint32_t u = ((y >> 2) & 0x3f3f3f3fu) ^ k[0];
  uint32_t v = ((CkRotl(y, 4) >> 2) & 0x3f3f3f3fu) ^ k[1];
  return T.sp[0][u >> 24] | T.sp[2][(u >> 16) & 63] | T.sp[4][(u >> 8) & 63] | T.sp[6][u & 63] |
         T.sp[1][v >> 24] | T.sp[3][(v >> 16) & 63] | T.sp[5][(v >> 8) & 63] | T.sp[7][v & 63];
}

inline uint64_t initialPermutation(const unsigned char b[8]) {
  return T.ip[0][b[0]] | T.ip[1][b[1]] | T.ip[2][b[2]] | T.ip[3][b[3]] | T.ip[4][b[4]] | T.ip[5][b[5]] |
         T.ip[6][b[6]] | T.ip[7][b[7]];
}

inline void finalPermutation(uint64_t x, unsigned char b[8]) {
  uint64_t y = T.fp[0][(x >> 56) & 255] | T.fp[1][(x >> 48) & 255] | T.fp[2][(x >> 40) & 255] |
               T.fp[3][(x >> 32) & 255] | T.fp[4][(x >> 24) & 255] | T.fp[5][(x >> 16) & 255] |
               T.fp[6][(x >> 8) & 255] | T.fp[7][x & 255];
  for (int i = 7; i >= 0; --i, y >>= 8) b[i] = uint8_t(y);
}

// Sixteen rounds without the permutations (for chaining three in DES-EDE3).
inline void rounds(const DesSchedule& ks, uint32_t& l, uint32_t& r) {
  for (int i = 0; i < 16; i += 2) {
    l ^= feistel(r, ks.k[i]);
    r ^= feistel(l, ks.k[i + 1]);
  }
  uint32_t t = l;
  l = r;
  r = t;
}

inline void desBlock(const DesSchedule& ks, unsigned char b[8]) {
  uint64_t x = initialPermutation(b);
  uint32_t l = uint32_t(x >> 32), r = uint32_t(x);
  rounds(ks, l, r);
  finalPermutation((uint64_t(l) << 32) | r, b);
}

inline void des3Block(const DesSchedule ks[3], unsigned char b[8]) {
  uint64_t x = initialPermutation(b);
  uint32_t l = uint32_t(x >> 32), r = uint32_t(x);
  rounds(ks[0], l, r);
  rounds(ks[1], l, r);
  rounds(ks[2], l, r);
  finalPermutation((uint64_t(l) << 32) | r, b);
}

struct DesContext {
  CkCbc cbc;
  DesSchedule ks;
};
struct Des3Context {
  CkCbc cbc;
  DesSchedule ks[3];
};

struct Des {
  static void Encrypt(const DesSchedule& ks, unsigned char b[8]) { desBlock(ks, b); }
  static void Decrypt(const DesSchedule& ks, unsigned char b[8]) { desBlock(ks, b); }
};
// The schedules are built in the order they are applied, so both
// directions run the same three passes.
struct Des3 {
  static void Encrypt(const DesSchedule (&ks)[3], unsigned char b[8]) { des3Block(ks, b); }
  static void Decrypt(const DesSchedule (&ks)[3], unsigned char b[8]) { des3Block(ks, b); }
};

// DESX: the block is XORed with the input whitener, enciphered by DES and
// XORed with the output whitener. The 24 key bytes are the DES key, the
// input whitener and the output whitener, in that order.
struct DesxSchedule {
  DesSchedule des;
  unsigned char in[8];
  unsigned char out[8];
};
struct DesxContext {
  CkCbc cbc;
  DesxSchedule ks;
};
struct Desx {
  static void Encrypt(const DesxSchedule& ks, unsigned char b[8]) {
    CkXor8(b, ks.in);
    desBlock(ks.des, b);
    CkXor8(b, ks.out);
  }
  static void Decrypt(const DesxSchedule& ks, unsigned char b[8]) {
    CkXor8(b, ks.out);
    desBlock(ks.des, b);
    CkXor8(b, ks.in);
  }
};

using DesCbc = CkCbcMethod<Des, DesContext>;
using DesxCbc = CkCbcMethod<Desx, DesxContext>;
using Des3Cbc = CkCbcMethod<Des3, Des3Context>;

int desSize(unsigned int* size, const void*, const CkMethodParam*) {
  *size = sizeof(DesContext);
  return 0;
}
int des3Size(unsigned int* size, const void*, const CkMethodParam*) {
  *size = sizeof(Des3Context);
  return 0;
}

int desxSize(unsigned int* size, const void*, const CkMethodParam*) {
  *size = sizeof(DesxContext);
  return 0;
}
int desxInit(void* ctx, const void* key, const CkMethodParam* p, bool decrypt) {
  auto* c = static_cast<DesxContext*>(ctx);
  auto* k = static_cast<const unsigned char*>(key);
  desKeySchedule(&c->ks.des, k, decrypt);
  CkMemcpy(c->ks.in, k + 8, 8);
  CkMemcpy(c->ks.out, k + 16, 8);
  return CkCbcInit(&c->cbc, p->value, p->padMode);
}
int desxInitEncrypt(void* ctx, const void* key, const CkMethodParam* p, const CkSurrender*) {
  return desxInit(ctx, key, p, false);
}
int desxInitDecrypt(void* ctx, const void* key, const CkMethodParam* p, const CkSurrender*) {
  return desxInit(ctx, key, p, true);
}

int desInitEncrypt(void* ctx, const void* key, const CkMethodParam* p, const CkSurrender*) {
  auto* c = static_cast<DesContext*>(ctx);
  desKeySchedule(&c->ks, static_cast<const unsigned char*>(key), false);
  return CkCbcInit(&c->cbc, p->value, p->padMode);
}
int desInitDecrypt(void* ctx, const void* key, const CkMethodParam* p, const CkSurrender*) {
  auto* c = static_cast<DesContext*>(ctx);
  desKeySchedule(&c->ks, static_cast<const unsigned char*>(key), true);
  return CkCbcInit(&c->cbc, p->value, p->padMode);
}
// Encryption E(k3, D(k2, E(k1, x))); decryption D(k1, E(k2, D(k3, x))).
int des3InitEncrypt(void* ctx, const void* key, const CkMethodParam* p, const CkSurrender*) {
  auto* c = static_cast<Des3Context*>(ctx);
  auto* k = static_cast<const unsigned char*>(key);
  desKeySchedule(&c->ks[0], k, false);
  desKeySchedule(&c->ks[1], k + 8, true);
  desKeySchedule(&c->ks[2], k + 16, false);
  return CkCbcInit(&c->cbc, p->value, p->padMode);
}
int des3InitDecrypt(void* ctx, const void* key, const CkMethodParam* p, const CkSurrender*) {
  auto* c = static_cast<Des3Context*>(ctx);
  auto* k = static_cast<const unsigned char*>(key);
  desKeySchedule(&c->ks[0], k + 16, true);
  desKeySchedule(&c->ks[1], k + 8, false);
  desKeySchedule(&c->ks[2], k, true);
  return CkCbcInit(&c->cbc, p->value, p->padMode);
}

}  // namespace

const CkMethodOps ckDesEncryptOps = {.cipher = {desSize,          desInitEncrypt,    DesCbc::EncryptUpdate, DesCbc::EncryptFinal,
                                     DesCbc::OutputSize, DesCbc::BlockSize, nullptr}};
const CkMethodOps ckDesDecryptOps = {.cipher = {desSize,          desInitDecrypt,    DesCbc::DecryptUpdate, DesCbc::DecryptFinal,
                                     DesCbc::OutputSize, DesCbc::BlockSize, nullptr}};
const CkMethodOps ckDes3EncryptOps = {.cipher = {des3Size,           des3InitEncrypt,    Des3Cbc::EncryptUpdate,
                                      Des3Cbc::EncryptFinal, Des3Cbc::OutputSize, Des3Cbc::BlockSize,
                                      nullptr}};
const CkMethodOps ckDes3DecryptOps = {.cipher = {des3Size,           des3InitDecrypt,    Des3Cbc::DecryptUpdate,
                                      Des3Cbc::DecryptFinal, Des3Cbc::OutputSize, Des3Cbc::BlockSize,
                                      nullptr}};
const CkMethodOps ckDesxEncryptOps = {.cipher = {desxSize, desxInitEncrypt, DesxCbc::EncryptUpdate,
                                      DesxCbc::EncryptFinal, DesxCbc::OutputSize, DesxCbc::BlockSize, nullptr}};
const CkMethodOps ckDesxDecryptOps = {.cipher = {desxSize, desxInitDecrypt, DesxCbc::DecryptUpdate,
                                      DesxCbc::DecryptFinal, DesxCbc::OutputSize, DesxCbc::BlockSize, nullptr}};
