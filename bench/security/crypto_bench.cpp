// Throughput of the digests and CBC ciphers on 8 KB messages, and RSA
// operations per second on two fixed keys (bench/security/data, made once by
// openssl genpkey: the same input every run): private (PKCS #1 signatures by
// a key with its primes, and the raw operation with d alone) and public.
// compare_with_openssl.sh runs it in turns with `openssl speed`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bignum.h"
#include "ck.h"
#include "digest_sha1.h"

namespace {

using Bytes = std::vector<unsigned char>;
const unsigned int kMessage = 8192;

void BM_Digest(benchmark::State& state, CkSelector kind) {
  Bytes data(kMessage, 0x5A);
  CkAlgorithm* a = nullptr;
  CkAlgorithmNew(&a);
  CkAlgorithmSetParam(a, kind, nullptr);
  CkDigestStart(a, nullptr, CkToolChooser, nullptr);
  unsigned char out[20];
  unsigned int len = 0;
  for (auto _ : state) {
    CkDigestFeed(a, data.data(), kMessage, nullptr);
    CkDigestFinish(a, out, &len, sizeof out, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMessage);
  CkAlgorithmFree(&a);
}

// SHA-1 on the portable compression function even where the CPU has the
// SHA instructions.
void BM_Sha1Portable(benchmark::State& state) {
  CkSha1ForcePortable(true);
  BM_Digest(state, CKP_SHA1);
  CkSha1ForcePortable(false);
}

void BM_Cipher(benchmark::State& state, CkSelector kind, CkSelector keyKind, unsigned int keyLength) {
  Bytes data(kMessage, 0x5A), out(kMessage + 16), key(keyLength, 0x3C), iv(8, 1);
  CkAlgorithm* a = nullptr;
  CkKey* k = nullptr;
  CkAlgorithmNew(&a);
  CkKeyNew(&k);
  CkAlgorithmSetParam(a, kind, iv.data());
  CkKeySetParam(k, keyKind, key.data());
  if (CkEncryptStart(a, k, CkToolChooser, nullptr) != 0) state.SkipWithError("start failed");
  unsigned int n = 0;
  for (auto _ : state) {
    CkEncryptFeed(a, out.data(), &n, unsigned(out.size()), data.data(), kMessage, nullptr, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMessage);
  CkKeyFree(&k);
  CkAlgorithmFree(&a);
}

// A fixed key, read through the library's PKCS #8 kind: the DER
// (for a key object holding every component) and n, e, d.
struct RsaKey {
  Bytes der, n, e, d;
};

RsaKey ReadKey(unsigned int bits) {
  const std::string path = std::string(QEL_BENCH_DATA) + "/rsa" + std::to_string(bits) + ".p8.der";
  RsaKey key;
  std::ifstream f(path, std::ios::binary);
  Bytes der((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (der.empty()) return key;
  CkKey* k = nullptr;
  CkKeyNew(&k);
  CkItem item = {der.data(), unsigned(der.size())};
  void* v = nullptr;
  if (CkKeySetParam(k, CKK_RSA_PRIVATE_PKCS8, &item) == 0 && CkKeyGetParam(&v, k, CKK_RSA_PRIVATE_FULL) == 0) {
    auto* full = static_cast<CkRsaPrivateKey*>(v);
    auto b = [](const CkItem& i) { return Bytes(i.data, i.data + i.len); };
    key = {der, b(full->modulus), b(full->publicExponent), b(full->privateExponent)};
  }
  CkKeyFree(&k);
  return key;
}

const RsaKey& KeyOf(unsigned int bits) {
  static RsaKey keys[2] = {ReadKey(1024), ReadKey(2048)};
  return keys[bits == 2048];
}

enum class RsaUse {
  Public,        // the raw operation with the public exponent
  Private,       // a PKCS #1 signature by a key holding every component (by its primes)
  PrivatePlain,  // the raw operation with d over the whole modulus (a key of n and d only)
};

void BM_Rsa(benchmark::State& state, unsigned int bits, RsaUse use) {
  const RsaKey& key = KeyOf(bits);
  if (key.n.empty()) {
    state.SkipWithError("no key (bench/security/data)");
    return;
  }
  CkAlgorithm* a = nullptr;
  CkKey* k = nullptr;
  CkAlgorithmNew(&a);
  CkKeyNew(&k);
  Bytes in(key.n.size(), 0x42), out(key.n.size());
  in[0] = 0;
  int rc = 0;
  if (use == RsaUse::Private) {
    // 36 bytes signed, as openssl speed does.
    in.assign(36, 0x42);
    CkItem der = {const_cast<unsigned char*>(key.der.data()), unsigned(key.der.size())};
    CkAlgorithmSetParam(a, CKP_RSA_PKCS1_PRIVATE, nullptr);
    rc = CkKeySetParam(k, CKK_RSA_PRIVATE_PKCS8, &der);
  } else {
    const Bytes& exponent = use == RsaUse::Public ? key.e : key.d;
    CkRsaPublicKey value = {{const_cast<unsigned char*>(key.n.data()), unsigned(key.n.size())},
                            {const_cast<unsigned char*>(exponent.data()), unsigned(exponent.size())}};
    CkAlgorithmSetParam(a, CKP_RSA, nullptr);
    rc = CkKeySetParam(k, CKK_RSA_PUBLIC, &value);
  }
  if (!rc) rc = CkEncryptStart(a, k, CkToolChooser, nullptr);
  if (rc) state.SkipWithError("start failed");
  unsigned int n = 0, m = 0;
  for (auto _ : state) {
    if (use == RsaUse::Private) {
      CkEncryptFeed(a, out.data(), &n, unsigned(out.size()), in.data(), unsigned(in.size()), nullptr, nullptr);
      CkEncryptFinish(a, out.data(), &m, unsigned(out.size()), nullptr, nullptr);
    } else {
      CkEncryptFeed(a, out.data(), &n, unsigned(out.size()), in.data(), unsigned(in.size()), nullptr, nullptr);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  CkKeyFree(&k);
  CkAlgorithmFree(&a);
}

// The RSA private operation on the portable loops even where the CPU has
// MULX/ADX.
void BM_RsaPortable(benchmark::State& state, unsigned int bits) {
  CkBnForcePortableLoops(true);
  BM_Rsa(state, bits, RsaUse::Private);
  CkBnForcePortableLoops(false);
}

BENCHMARK_CAPTURE(BM_Digest, md5, CKP_MD5);
BENCHMARK_CAPTURE(BM_Digest, sha1, CKP_SHA1);
BENCHMARK(BM_Sha1Portable)->Name("BM_Digest/sha1_portable");
BENCHMARK_CAPTURE(BM_Cipher, des_cbc, CKP_DES_CBC, CKK_DES8, 8);
BENCHMARK_CAPTURE(BM_Cipher, des_ede3_cbc, CKP_DES_EDE3_CBC, CKK_DES24, 24);
BENCHMARK_CAPTURE(BM_Rsa, rsa1024_private, 1024, RsaUse::Private);
BENCHMARK_CAPTURE(BM_Rsa, rsa1024_private_plain, 1024, RsaUse::PrivatePlain);
BENCHMARK_CAPTURE(BM_Rsa, rsa1024_public, 1024, RsaUse::Public);
BENCHMARK_CAPTURE(BM_Rsa, rsa2048_private, 2048, RsaUse::Private);
BENCHMARK_CAPTURE(BM_Rsa, rsa2048_private_plain, 2048, RsaUse::PrivatePlain);
BENCHMARK_CAPTURE(BM_Rsa, rsa2048_public, 2048, RsaUse::Public);
BENCHMARK_CAPTURE(BM_RsaPortable, rsa1024_private_portable, 1024);
BENCHMARK_CAPTURE(BM_RsaPortable, rsa2048_private_portable, 2048);

}  // namespace

BENCHMARK_MAIN();
