// SHA-1 runs on the CPU's SHA instructions when present and on portable code
// otherwise: both must give the same digests as nettle and the standard's
// known answers, for whole messages and for messages fed in pieces.
#include <gtest/gtest.h>
#include <nettle/sha1.h>

#include "digest_sha1.h"
#include "oracle.h"

namespace {

Bytes NettleSha1(const Bytes& data) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data.size(), data.data());
  Bytes out(SHA1_DIGEST_SIZE);
  sha1_digest(&ctx, out.size(), out.data());
  return out;
}

// Digest of data fed in pieces of the given sizes, cycling through them.
Bytes PiecewiseSha1(const Bytes& data, const std::vector<size_t>& pieces) {
  CkAlgorithm* a = nullptr;
  EXPECT_EQ(CkAlgorithmNew(&a), 0);
  EXPECT_EQ(CkAlgorithmSetParam(a, CKP_SHA1, nullptr), 0);
  EXPECT_EQ(CkDigestStart(a, nullptr, CkToolChooser, nullptr), 0);
  size_t at = 0;
  for (size_t i = 0; at < data.size(); ++i) {
    size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
    EXPECT_EQ(CkDigestFeed(a, data.data() + at, unsigned(n), nullptr), 0);
    at += n;
  }
  Bytes out(20);
  unsigned int len = 0;
  EXPECT_EQ(CkDigestFinish(a, out.data(), &len, unsigned(out.size()), nullptr), 0);
  CkAlgorithmFree(&a);
  return out;
}

void CheckEngine() {
  const struct {
    std::string message;
    int repeat;
    const char* digest;
  } known[] = {
      {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& row : known) {
    std::string m;
    for (int i = 0; i < row.repeat; ++i) m += row.message;
    EXPECT_EQ(ToHex(Digest(CKP_SHA1, Bytes(m.begin(), m.end())).out), row.digest) << m.substr(0, 40);
  }
  std::mt19937 rng(23);
  for (size_t len = 0; len < 600; len += 1 + rng() % 7) {
    Bytes data = RandomBytes(rng, len);
    Bytes expected = NettleSha1(data);
    EXPECT_EQ(ToHex(Digest(CKP_SHA1, data).out), ToHex(expected)) << len;
    EXPECT_EQ(ToHex(PiecewiseSha1(data, {1, 63, 130, 64, 5})), ToHex(expected)) << len;
  }
}

class Sha1Engine : public ::testing::Test {
 protected:
  void TearDown() override { CkSha1ForcePortable(false); }
};

TEST_F(Sha1Engine, CpuChoiceFollowsCpuid) {
  CkSha1ForcePortable(false);
  EXPECT_EQ(CkSha1ActiveEngine(),
            CkSha1CpuHasShaInstructions() ? CkSha1Engine::ShaInstructions : CkSha1Engine::Portable);
  CheckEngine();
}

TEST_F(Sha1Engine, ForcedPortableAgreesWithNettle) {
  CkSha1ForcePortable(true);
  EXPECT_EQ(CkSha1ActiveEngine(), CkSha1Engine::Portable);
  CheckEngine();
}

}  // namespace
