// SHA-1 (FIPS 180-1) as a digest row of the chooser.
#include "digest_sha1.h"

#include <atomic>
#include <cstddef>

#include "ck_methods.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

struct Sha1Context {
  uint32_t state[5];
  uint32_t countHigh, countLow;  // byte count
  unsigned char block[64];
};

// The compression function runs over a whole run of blocks, so the message
// schedule is wiped once per run rather than once per block.
using CompressRun = void (*)(uint32_t state[5], const unsigned char* p, size_t blocks);

#define SHA_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// The schedule keeps the last 16 words: word i replaces word i - 16.
#define SHA_W(i) w[(i) & 15]
#define SHA_NEXT(i) (SHA_W(i) = CkRotl(SHA_W((i) - 3) ^ SHA_W((i) - 8) ^ SHA_W((i) - 14) ^ SHA_W(i), 1))
#define SHA_ROUND(f, k, a, b, c, d, e, x) \
  (e) += CkRotl((a), 5) + f((b), (c), (d)) + (k) + (x); \
  (b) = CkRotl((b), 30)
#define SHA_FIVE_LOAD(i)                                          \
  SHA_ROUND(SHA_F1, 0x5a827999u, a, b, c, d, e, SHA_W(i));         \
  SHA_ROUND(SHA_F1, 0x5a827999u, e, a, b, c, d, SHA_W((i) + 1));   \
  SHA_ROUND(SHA_F1, 0x5a827999u, d, e, a, b, c, SHA_W((i) + 2));   \
  SHA_ROUND(SHA_F1, 0x5a827999u, c, d, e, a, b, SHA_W((i) + 3));   \
  SHA_ROUND(SHA_F1, 0x5a827999u, b, c, d, e, a, SHA_W((i) + 4))
#define SHA_FIVE(f, k, i)                                   \
  SHA_ROUND(f, k, a, b, c, d, e, SHA_NEXT(i));             \
  SHA_ROUND(f, k, e, a, b, c, d, SHA_NEXT((i) + 1));       \
  SHA_ROUND(f, k, d, e, a, b, c, SHA_NEXT((i) + 2));       \
  SHA_ROUND(f, k, c, d, e, a, b, SHA_NEXT((i) + 3));       \
  SHA_ROUND(f, k, b, c, d, e, a, SHA_NEXT((i) + 4))

void compressPortable(uint32_t state[5], const unsigned char* p, size_t blocks) {
  uint32_t w[16];
  for (; blocks; --blocks, p += 64) {
    for (int i = 0; i < 16; ++i) w[i] = CkLoad32be(p + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    SHA_FIVE_LOAD(0);
    SHA_FIVE_LOAD(5);
    SHA_FIVE_LOAD(10);
    SHA_ROUND(SHA_F1, 0x5a827999u, a, b, c, d, e, SHA_W(15));
    SHA_ROUND(SHA_F1, 0x5a827999u, e, a, b, c, d, SHA_NEXT(16));
    SHA_ROUND(SHA_F1, 0x5a827999u, d, e, a, b, c, SHA_NEXT(17));
    SHA_ROUND(SHA_F1, 0x5a827999u, c, d, e, a, b, SHA_NEXT(18));
    SHA_ROUND(SHA_F1, 0x5a827999u, b, c, d, e, a, SHA_NEXT(19));
    SHA_FIVE(SHA_F2, 0x6ed9eba1u, 20);
    SHA_FIVE(SHA_F2, 0x6ed9eba1u, 25);
    SHA_FIVE(SHA_F2, 0x6ed9eba1u, 30);
    SHA_FIVE(SHA_F2, 0x6ed9eba1u, 35);
    SHA_FIVE(SHA_F3, 0x8f1bbcdcu, 40);
    SHA_FIVE(SHA_F3, 0x8f1bbcdcu, 45);
    SHA_FIVE(SHA_F3, 0x8f1bbcdcu, 50);
    SHA_FIVE(SHA_F3, 0x8f1bbcdcu, 55);
    SHA_FIVE(SHA_F2, 0xca62c1d6u, 60);
    SHA_FIVE(SHA_F2, 0xca62c1d6u, 65);
    SHA_FIVE(SHA_F2, 0xca62c1d6u, 70);
    SHA_FIVE(SHA_F2, 0xca62c1d6u, 75);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
  CkWipe(w, sizeof w);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SHA1_HAVE_SHA_INSTRUCTIONS 1

// Four rounds per group g (rounds 4g .. 4g + 3). msg[g % 4] holds words
// 4g .. 4g + 3 in big-endian order with the first word in the top lane.
// The schedule for the group four ahead is built in three steps spread over
// the next groups: sha1msg1 with the following words, xor with the words two
// groups on, sha1msg2 with the words three groups on.
#define SHA_GROUP(g, f)                                                           \
  do {                                                                            \
    if ((g) == 0) {                                                               \
      ew = _mm_add_epi32(ew, msg[0]);                                             \
    } else {                                                                      \
      ew = _mm_sha1nexte_epu32(prevAbcd, msg[(g) % 4]);                           \
    }                                                                             \
    prevAbcd = abcd;                                                              \
    abcd = _mm_sha1rnds4_epu32(abcd, ew, f);                                      \
    if ((g) >= 3 && (g) <= 18)                                                    \
      msg[((g) + 1) % 4] = _mm_sha1msg2_epu32(msg[((g) + 1) % 4], msg[(g) % 4]); \
    if ((g) >= 2 && (g) <= 17) msg[((g) + 2) % 4] = _mm_xor_si128(msg[((g) + 2) % 4], msg[(g) % 4]); \
    if ((g) >= 1 && (g) <= 16)                                                    \
      msg[((g) + 3) % 4] = _mm_sha1msg1_epu32(msg[((g) + 3) % 4], msg[(g) % 4]); \
  } while (0)

__attribute__((target("sha,sse4.1,ssse3"))) void compressShaInstructions(uint32_t state[5],
                                                                          const unsigned char* p,
                                                                          size_t blocks) {
  // Reverses the 16 bytes: big-endian words, the first in the top lane.
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
  __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
  __m128i msg[4];
  for (; blocks; --blocks, p += 64) {
    const __m128i startAbcd = abcd, startE = e;
    for (int i = 0; i < 4; ++i)
      msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), reverse);
    __m128i ew = e, prevAbcd;
    SHA_GROUP(0, 0);
    SHA_GROUP(1, 0);
    SHA_GROUP(2, 0);
    SHA_GROUP(3, 0);
    SHA_GROUP(4, 0);
    SHA_GROUP(5, 1);
    SHA_GROUP(6, 1);
    SHA_GROUP(7, 1);
    SHA_GROUP(8, 1);
    SHA_GROUP(9, 1);
    SHA_GROUP(10, 2);
    SHA_GROUP(11, 2);
    SHA_GROUP(12, 2);
    SHA_GROUP(13, 2);
    SHA_GROUP(14, 2);
    SHA_GROUP(15, 3);
    SHA_GROUP(16, 3);
    SHA_GROUP(17, 3);
    SHA_GROUP(18, 3);
    SHA_GROUP(19, 3);
    // E after 80 rounds comes from A four rounds before the end.
    e = _mm_sha1nexte_epu32(prevAbcd, startE);
    abcd = _mm_add_epi32(abcd, startAbcd);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = uint32_t(_mm_extract_epi32(e, 3));
  CkWipe(msg, sizeof msg);
}

bool cpuHasShaInstructions() {
  unsigned int a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}
#else
bool cpuHasShaInstructions() { return false; }
#endif

std::atomic<bool> forcePortable{false};

bool cpuHasShaCached() {
  static const bool has = cpuHasShaInstructions();
  return has;
}

CompressRun compressFunction() {
#ifdef SHA1_HAVE_SHA_INSTRUCTIONS
  if (cpuHasShaCached() && !forcePortable.load(std::memory_order_relaxed)) return compressShaInstructions;
#endif
  return compressPortable;
}

void sha1Start(Sha1Context* c) {
  c->state[0] = 0x67452301;
  c->state[1] = 0xefcdab89;
  c->state[2] = 0x98badcfe;
  c->state[3] = 0x10325476;
  c->state[4] = 0xc3d2e1f0;
  c->countHigh = c->countLow = 0;
  CkWipe(c->block, sizeof c->block);
}

void sha1Feed(Sha1Context* c, const unsigned char* data, unsigned int len) {
  const CompressRun compress = compressFunction();
  unsigned int have = c->countLow & 63;
  c->countLow += len;
  if (c->countLow < len) c->countHigh++;
  if (have) {
    unsigned int take = 64 - have;
    if (len < take) {
      CkMemcpy(c->block + have, data, len);
      return;
    }
    CkMemcpy(c->block + have, data, take);
    compress(c->state, c->block, 1);
    data += take;
    len -= take;
  }
  if (len >= 64) {
    compress(c->state, data, len / 64);
    data += len & ~63u;
    len &= 63;
  }
  CkMemcpy(c->block, data, len);
}

int contextSize(unsigned int* size, const void*) {
  *size = sizeof(Sha1Context);
  return 0;
}
int init(void* ctx, const void*, const CkSurrender*) {
  sha1Start(static_cast<Sha1Context*>(ctx));
  return 0;
}
int update(void* ctx, const unsigned char* data, unsigned int len) {
  sha1Feed(static_cast<Sha1Context*>(ctx), data, len);
  return 0;
}
int final(void* ctx, unsigned char* out, unsigned int* outLen, unsigned int maxLen) {
  if (maxLen < 20) return CKI_OUTPUT;
  auto* c = static_cast<Sha1Context*>(ctx);
  unsigned char tail[8];
  CkStore32be(tail, (c->countHigh << 3) | (c->countLow >> 29));
  CkStore32be(tail + 4, c->countLow << 3);
  unsigned int have = c->countLow & 63;
  static const unsigned char pad[64] = {0x80};
  sha1Feed(c, pad, have < 56 ? 56 - have : 120 - have);
  sha1Feed(c, tail, 8);
  for (int i = 0; i < 5; ++i) CkStore32be(out + 4 * i, c->state[i]);
  *outLen = 20;
  sha1Start(c);
  return 0;
}
int digestLength(void*, unsigned int* len) {
  *len = 20;
  return 0;
}

}  // namespace

CkSha1Engine CkSha1ActiveEngine() {
#ifdef SHA1_HAVE_SHA_INSTRUCTIONS
  if (compressFunction() == compressShaInstructions) return CkSha1Engine::ShaInstructions;
#endif
  return CkSha1Engine::Portable;
}

bool CkSha1CpuHasShaInstructions() { return cpuHasShaCached(); }

void CkSha1ForcePortable(bool force) { forcePortable.store(force, std::memory_order_relaxed); }

const CkMethodOps ckSha1Ops = {.digest = {contextSize, init, update, final, digestLength}};
