// RSA: the raw rows and the PKCS #1 layer, the key kinds, and keys of 512 to
// 2048 bits made by openssl genpkey checked against openssl pkeyutl.
#include <gtest/gtest.h>

#include "asn.h"
#include "oracle.h"

namespace {

CkItem Item(const Bytes& b) { return {const_cast<unsigned char*>(b.data()), unsigned(b.size())}; }

CkResult RsaOp(bool encrypt, CkSelector kind, const Bytes& n, const Bytes& e, const Bytes& in,
               CkAlgorithm* random = nullptr) {
  CkRsaPublicKey key = {Item(n), Item(e)};
  return Cipher(encrypt, kind, nullptr, CKK_RSA_PUBLIC, &key, in, random);
}

TEST(Rsa, SmallExample) {
  Bytes n = FromHex("0ca1"), e = FromHex("11");
  CkResult r = RsaOp(true, CKP_RSA, n, e, FromHex("0041"));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(ToHex(r.out), "0ae6");  // 65^17 mod 3233 = 2790
  EXPECT_EQ(RsaOp(false, CKP_RSA, n, FromHex("0ac1"), r.out).out, FromHex("0041"));  // d = 2753
  EXPECT_EQ(RsaOp(true, CKP_RSA, n, e, FromHex("0ca1")).code, CK_E_DATA);
  EXPECT_EQ(RsaOp(true, CKP_RSA, n, e, FromHex("004100")).code, CK_E_INPUT_LEN);  // one byte left over
  EXPECT_EQ(RsaOp(true, CKP_RSA, FromHex("0ca2"), e, FromHex("0041")).code, CK_E_RSA_RANGE);  // even modulus
  Bytes big(257, 0);
  big[0] = 1;  // 2049 bits
  EXPECT_EQ(RsaOp(true, CKP_RSA, big, e, Bytes(257)).code, CK_E_RSA_RANGE);
  EXPECT_EQ(RsaOp(true, CKP_RSA_PKCS1_PUBLIC, n, e, Bytes(1)).code, CK_E_PARAM_RANGE);  // k below 12
}

// p = 61, q = 53: the exponents of the CRT form differ modulo (p-1)/g and
// q-1, so e is combined from both.
TEST(Rsa, CrtKeyCompletesExponents) {
  CkKey* key = nullptr;
  ASSERT_EQ(CkKeyNew(&key), 0);
  Bytes n = FromHex("0ca1"), p = FromHex("3d"), q = FromHex("35"), dp = FromHex("35"), dq = FromHex("31"),
        qi = FromHex("26");
  CkRsaCrtKey crt = {Item(n), {Item(p), Item(q)}, {Item(dp), Item(dq)}, Item(qi)};
  ASSERT_EQ(CkKeySetParam(key, CKK_RSA_PRIVATE_CRT, &crt), 0);
  void* v = nullptr;
  ASSERT_EQ(CkKeyGetParam(&v, key, CKK_RSA_PUBLIC), 0);
  auto* pub = static_cast<CkRsaPublicKey*>(v);
  EXPECT_EQ(ToHex(Bytes(pub->exponent.data, pub->exponent.data + pub->exponent.len)), "11");
  ASSERT_EQ(CkKeyGetParam(&v, key, CKK_RSA_MODULUS_PRIVATE), 0);
  auto* mp = static_cast<CkRsaModulusPrivate*>(v);
  EXPECT_EQ(ToHex(Bytes(mp->privateExponent.data, mp->privateExponent.data + mp->privateExponent.len)), "0ac1");
  EXPECT_EQ(CkKeySetParam(key, CKK_RSA_PRIVATE_FULL, &crt), CK_E_KEY_SET);
  CkKeyFree(&key);
  ASSERT_EQ(CkKeyNew(&key), 0);
  EXPECT_EQ(CkKeySetParam(key, CKK_RSA_PRIVATE_FULL, &crt), CK_E_WRONG_KIND);
  Bytes e = FromHex("11");
  CkRsaPublicKey only = {Item(n), Item(e)};
  ASSERT_EQ(CkKeySetParam(key, CKK_RSA_PUBLIC, &only), 0);
  EXPECT_EQ(CkKeyGetParam(&v, key, CKK_RSA_MODULUS_PRIVATE), CK_E_KEY_FORMAT);
  CkKeyFree(&key);
}

TEST(Rsa, KeysWithoutUsableExponentsAreRefused) {
  Bytes n = FromHex("0ca1");
  struct Row {
    const char* exponent;
    int code;
  } rows[] = {{"", CK_E_KEY_FORMAT},   {"00", CK_E_KEY_FORMAT}, {"0000", CK_E_KEY_FORMAT},
              {"01", CK_E_KEY_FORMAT}, {"0001", CK_E_KEY_FORMAT}, {"03", 0}, {"0100", 0}};
  for (const Row& row : rows) {
    Bytes e = FromHex(row.exponent);
    CkRsaPublicKey value = {Item(n), Item(e)};
    CkKey* key = nullptr;
    ASSERT_EQ(CkKeyNew(&key), 0);
    EXPECT_EQ(CkKeySetParam(key, CKK_RSA_PUBLIC, &value), row.code) << row.exponent;
    CkKeyFree(&key);
  }
  // A CRT form whose exponents are all 1 completes to e = 1.
  Bytes p = FromHex("3d"), q = FromHex("35"), one = FromHex("01"), qi = FromHex("26");
  CkRsaCrtKey crt = {Item(n), {Item(p), Item(q)}, {Item(one), Item(one)}, Item(qi)};
  CkKey* key = nullptr;
  ASSERT_EQ(CkKeyNew(&key), 0);
  EXPECT_EQ(CkKeySetParam(key, CKK_RSA_PRIVATE_CRT, &crt), CK_E_KEY_FORMAT);
  CkKeyFree(&key);
}

// Keys made once for the suite by openssl genpkey (PKCS #8 DER).
struct KeyFiles {
  unsigned int bits;
  std::string privateDer, publicDer;
  Bytes n, e, d, p, q, dp, dq, qi;
};

class RsaPeer : public ::testing::Test {
 protected:
  // The keys are kept in the build folder, so each test process (ctest runs
  // every test alone) does not make them again.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    keys_ = new std::vector<KeyFiles>;
    const std::string store = std::string(QEL_TEST_BIN_DIR) + "/rsa-keys";
    std::vector<MadeFile> files;
    for (unsigned int bits : {512u, 768u, 1024u, 1032u, 2048u}) {
      KeyFiles k;
      k.bits = bits;
      std::string base = store + "/" + std::to_string(bits);
      k.privateDer = base + ".der";
      k.publicDer = base + ".pub.der";
      files.push_back({k.publicDer, "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" +
                                        std::to_string(bits) + " -out " + base +
                                        ".pem 2>/dev/null && openssl pkcs8 -topk8 -nocrypt -in " + base +
                                        ".pem -outform DER -out " + k.privateDer + " && openssl pkey -inform DER -in " +
                                        k.privateDer + " -pubout -outform DER -out " + base + ".tmp && mv " + base +
                                        ".tmp " + k.publicDer});
      keys_->push_back(k);
    }
    MakeFilesOnce(store, files);
    for (auto& k : *keys_) ReadKey(&k);
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete dir_;
  }
  // The components through our own PKCS #8 reader.
  static void ReadKey(KeyFiles* k) {
    Bytes der = ReadFile(k->privateDer);
    CkKey* key = nullptr;
    ASSERT_EQ(CkKeyNew(&key), 0);
    CkItem item = Item(der);
    int rc = CkKeySetParam(key, CKK_RSA_PRIVATE_PKCS8, &item);
    if (rc) CkKeyFree(&key);
    ASSERT_EQ(rc, 0);
    void* v = nullptr;
    ASSERT_EQ(CkKeyGetParam(&v, key, CKK_RSA_PRIVATE_FULL), 0);
    auto* f = static_cast<CkRsaPrivateKey*>(v);
    auto b = [](const CkItem& i) { return Bytes(i.data, i.data + i.len); };
    k->n = b(f->modulus);
    k->e = b(f->publicExponent);
    k->d = b(f->privateExponent);
    k->p = b(f->prime[0]);
    k->q = b(f->prime[1]);
    k->dp = b(f->primeExponent[0]);
    k->dq = b(f->primeExponent[1]);
    k->qi = b(f->coefficient);
    CkKeyFree(&key);
  }
  // A PKCS #8 key from components (any of them changed by the caller).
  static Bytes Pkcs8(const KeyFiles& k) {
    Bytes parts[8] = {k.n, k.e, k.d, k.p, k.q, k.dp, k.dq, k.qi};
    CkItem items[8];
    for (int i = 0; i < 8; ++i) items[i] = Item(parts[i]);
    unsigned int version = 0;
    void* keyValues[] = {&version,  &items[0], &items[1], &items[2], &items[3],
                         &items[4], &items[5], &items[6], &items[7]};
    CkItem inner = {}, der = {};
    EXPECT_EQ(CkAsnEncode(AsnRsaPrivateKey, keyValues, &inner.data, &inner.len), 0);
    Bytes oid = FromHex("2a864886f70d010101"), null = FromHex("0500");
    CkItem oidItem = Item(oid), nullItem = Item(null);
    void* values[] = {&version, &oidItem, &nullItem, &inner};
    EXPECT_EQ(CkAsnEncode(AsnPrivateKeyInfo, values, &der.data, &der.len), 0);
    Bytes out(der.data, der.data + der.len);
    CkFree(inner.data);
    CkFree(der.data);
    return out;
  }
  // The PKCS #1 layer for private-key use with a key object holding every
  // component (a PKCS #8 key): it computes by the primes.
  static CkResult ByPrimes(bool encrypt, const Bytes& pkcs8, const Bytes& in) {
    CkItem item = Item(pkcs8);
    return Cipher(encrypt, CKP_RSA_PKCS1_PRIVATE, nullptr, CKK_RSA_PRIVATE_PKCS8, &item, in);
  }

  static TempDir* dir_;
  static std::vector<KeyFiles>* keys_;
};
TempDir* RsaPeer::dir_ = nullptr;
std::vector<KeyFiles>* RsaPeer::keys_ = nullptr;

TEST_F(RsaPeer, Pkcs1Limits) {
  const KeyFiles& k = (*keys_)[2];  // 1024 bits, k = 128
  ASSERT_EQ(k.n.size(), 128u);
  CkAlgorithm* g = NewGenerator("limits");
  EXPECT_EQ(RsaOp(true, CKP_RSA_PKCS1_PUBLIC, k.n, k.e, Bytes(117, 5), g).code, 0);
  EXPECT_EQ(RsaOp(true, CKP_RSA_PKCS1_PUBLIC, k.n, k.e, Bytes(118, 5), g).code, CK_E_INPUT_LEN);
  EXPECT_EQ(RsaOp(true, CKP_RSA_PKCS1_PUBLIC, k.n, k.e, Bytes(3, 5), nullptr).code, CK_E_RANDOM_OBJECT);

  // Blocks made with the raw private operation, then read by the public layer.
  auto block = [&](const std::string& head, size_t ff, const std::string& tail) {
    Bytes b = FromHex(head);
    b.insert(b.end(), ff, 0xFF);
    Bytes t = FromHex(tail);
    b.insert(b.end(), t.begin(), t.end());
    b.resize(128, 0x5A);
    return RsaOp(true, CKP_RSA, k.n, k.d, b).out;
  };
  CkResult good = RsaOp(false, CKP_RSA_PKCS1_PUBLIC, k.n, k.e, block("0001", 100, "00"));
  ASSERT_EQ(good.code, 0);
  EXPECT_EQ(good.out, Bytes(128 - 103, 0x5A));
  EXPECT_EQ(RsaOp(false, CKP_RSA_PKCS1_PUBLIC, k.n, k.e, block("0001", 126, "")).code, CK_E_DATA);
  EXPECT_EQ(RsaOp(false, CKP_RSA_PKCS1_PUBLIC, k.n, k.e, block("0002", 100, "00")).code, CK_E_DATA);
  EXPECT_EQ(RsaOp(false, CKP_RSA_PKCS1_PUBLIC, k.n, k.e, block("0001", 5, "00")).code, CK_E_DATA);  // pad too short
  CkAlgorithmFree(&g);
}

TEST_F(RsaPeer, CrtFormGivesWorkingExponents) {
  for (const auto& k : *keys_) {
    CkKey* key = nullptr;
    ASSERT_EQ(CkKeyNew(&key), 0);
    CkRsaCrtKey crt = {Item(k.n), {Item(k.p), Item(k.q)}, {Item(k.dp), Item(k.dq)}, Item(k.qi)};
    ASSERT_EQ(CkKeySetParam(key, CKK_RSA_PRIVATE_CRT, &crt), 0);
    void* v = nullptr;
    ASSERT_EQ(CkKeyGetParam(&v, key, CKK_RSA_PUBLIC), 0);
    auto* pub = static_cast<CkRsaPublicKey*>(v);
    EXPECT_EQ(Bytes(pub->exponent.data, pub->exponent.data + pub->exponent.len), k.e);
    ASSERT_EQ(CkKeyGetParam(&v, key, CKK_RSA_MODULUS_PRIVATE), 0);
    auto* mp = static_cast<CkRsaModulusPrivate*>(v);
    Bytes d(mp->privateExponent.data, mp->privateExponent.data + mp->privateExponent.len);
    Bytes x(k.n.size(), 0x33);
    x[0] = 0;
    Bytes y = RsaOp(true, CKP_RSA, k.n, k.e, x).out;
    EXPECT_EQ(RsaOp(false, CKP_RSA, k.n, d, y).out, x) << k.bits;
    CkKeyFree(&key);
  }
}

TEST_F(RsaPeer, OperationsAgreeWithPkeyutl) {
  std::mt19937 rng(1234);
  CkAlgorithm* g = NewGenerator("peer");
  struct Case {
    const KeyFiles* key;
    Bytes raw, data, signed_, oursToPeer;
    std::string rawIn, dataIn, signIn, oursIn, rawPub, rawPriv, sign, peerDecrypt, peerEncrypt;
  };
  std::vector<Case> cases;
  std::vector<std::string> commands;
  int id = 0;
  for (const auto& k : *keys_) {
    const std::string priv = " -inkey " + k.privateDer + " -keyform DER";
    const std::string pub = " -pubin -inkey " + k.publicDer + " -keyform DER";
    for (int m = 0; m < 4; ++m, ++id) {
      Case c;
      c.key = &k;
      c.raw = RandomBytes(rng, k.n.size());
      c.raw[0] = 0;
      c.data = RandomBytes(rng, m == 0 ? 0 : 1 + rng() % (k.n.size() - 11));
      // pkeyutl signs at most 64 bytes without a digest.
      c.signed_.assign(c.data.begin(), c.data.begin() + std::min<size_t>(c.data.size(), 64));
      CkResult ours = RsaOp(true, CKP_RSA_PKCS1_PUBLIC, k.n, k.e, c.data, g);
      ASSERT_EQ(ours.code, 0);
      c.oursToPeer = ours.out;
      std::string base = dir_->Path(std::to_string(id));
      c.rawIn = base + ".raw";
      c.dataIn = base + ".data";
      c.oursIn = base + ".ours";
      c.signIn = base + ".tosign";
      WriteFile(c.signIn, c.signed_);
      WriteFile(c.rawIn, c.raw);
      WriteFile(c.dataIn, c.data);
      WriteFile(c.oursIn, c.oursToPeer);
      c.rawPub = base + ".rawpub";
      c.rawPriv = base + ".rawpriv";
      c.sign = base + ".sign";
      c.peerDecrypt = base + ".pdec";
      c.peerEncrypt = base + ".penc";
      const std::string none = " -pkeyopt rsa_padding_mode:none";
      commands.push_back("openssl pkeyutl -encrypt" + pub + none + " -in " + c.rawIn + " -out " + c.rawPub);
      commands.push_back("openssl pkeyutl -decrypt" + priv + none + " -in " + c.rawIn + " -out " + c.rawPriv);
      commands.push_back("openssl pkeyutl -sign" + priv + " -in " + c.signIn + " -out " + c.sign);
      commands.push_back("openssl pkeyutl -decrypt" + priv + " -in " + c.oursIn + " -out " + c.peerDecrypt);
      commands.push_back("openssl pkeyutl -encrypt" + pub + " -in " + c.dataIn + " -out " + c.peerEncrypt);
      cases.push_back(c);
    }
  }
  RunParallel(commands, dir_->dir());
  for (const auto& c : cases) {
    const KeyFiles& k = *c.key;
    SCOPED_TRACE(testing::Message() << k.bits << " bits, " << c.data.size() << " bytes");
    EXPECT_EQ(RsaOp(true, CKP_RSA, k.n, k.e, c.raw).out, ReadFile(c.rawPub));
    EXPECT_EQ(RsaOp(false, CKP_RSA, k.n, k.d, c.raw).out, ReadFile(c.rawPriv));
    Bytes signature = ReadFile(c.sign);
    EXPECT_EQ(RsaOp(true, CKP_RSA_PKCS1_PRIVATE, k.n, k.d, c.signed_).out, signature);
    EXPECT_EQ(ByPrimes(true, ReadFile(k.privateDer), c.signed_).out, signature);
    EXPECT_EQ(RsaOp(false, CKP_RSA_PKCS1_PUBLIC, k.n, k.e, signature).out, c.signed_);
    EXPECT_EQ(ReadFile(c.peerDecrypt), c.data);
    for (bool primes : {false, true}) {
      CkResult opened = primes ? ByPrimes(false, ReadFile(k.privateDer), ReadFile(c.peerEncrypt))
                               : RsaOp(false, CKP_RSA_PKCS1_PRIVATE, k.n, k.d, ReadFile(c.peerEncrypt));
      EXPECT_EQ(opened.code, 0) << primes;
      EXPECT_EQ(opened.out, c.data) << primes;
    }
  }
  CkAlgorithmFree(&g);
}

// A result by the primes is checked with the public exponent before it is
// released: components that disagree with the key give the signature made
// with d over the whole modulus, and a key whose d disagrees too gives
// none.
TEST_F(RsaPeer, PrivateResultsAreCheckedBeforeRelease) {
  const KeyFiles& good = (*keys_)[2];  // 1024 bits
  const Bytes data = FromHex("3021300906052b0e03021a05000414a9993e364706816aba3e25717850c26c9cd0d89d");
  const Bytes expected = RsaOp(true, CKP_RSA_PKCS1_PRIVATE, good.n, good.d, data).out;
  ASSERT_EQ(expected.size(), 128u);
  auto changed = [](Bytes b) {
    b.back() ^= 2;
    return b;
  };
  struct Row {
    const char* what;
    KeyFiles key;
    int code;
  };
  std::vector<Row> rows = {{"as made", good, 0}};
  KeyFiles k = good;
  k.qi = changed(good.qi);
  rows.push_back({"wrong coefficient", k, 0});
  k = good;
  k.dp = changed(good.dp);
  rows.push_back({"wrong first prime exponent", k, 0});
  k = good;
  std::swap(k.p, k.q);
  std::swap(k.dp, k.dq);
  rows.push_back({"primes swapped, coefficient kept", k, 0});
  k = good;
  k.d = changed(good.d);
  rows.push_back({"wrong d, primes right", k, 0});
  k.qi = changed(good.qi);
  rows.push_back({"wrong d and coefficient", k, CK_E_DATA});
  k = good;
  k.e = FromHex("01");
  rows.push_back({"public exponent 1", k, CK_E_KEY_FORMAT});
  for (const Row& row : rows) {
    CkResult r = ByPrimes(true, Pkcs8(row.key), data);
    EXPECT_EQ(r.code, row.code) << row.what;
    if (row.code == 0) {
      EXPECT_EQ(r.out, expected) << row.what;
    }
  }
}

}  // namespace
