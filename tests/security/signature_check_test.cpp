// Signature checks of the digest objects held against `openssl dgst
// -verify`, on keys with public exponents 3 and 65537 of 1024 and 2048
// bits: good signatures made by openssl and by Python's cryptography
// package, and blocks that a check reading the recovered block would take
// (bytes after the DigestInfo, other parameters, the cube-root forgery that
// an exponent of 3 allows, blocks and signatures of the wrong length).
#include <gtest/gtest.h>

#include <sstream>

#include "digest_objects.h"
#include "oracle.h"

namespace {

SecByteBuffer Buf(const Bytes& b) {
  SecByteBuffer v;
  v.SetBytes(b.data(), b.size(), true);
  return v;
}

struct SigKey {
  unsigned int bits, exponent;
  std::string base;  // base.der (PKCS #8), base.pub.der, base.pem, base.pub.pem
};

struct SigCase {
  size_t key;
  std::string name, digest;
  int expected;
  std::string file;
  int openssl = -1;
};

std::vector<SigKey> MakeKeys() {
  const std::string store = std::string(QEL_TEST_BIN_DIR) + "/signature-keys";
  std::vector<SigKey> keys;
  std::vector<MadeFile> files;
  for (unsigned int bits : {1024u, 2048u}) {
    for (unsigned int exponent : {3u, 65537u}) {
      SigKey k = {bits, exponent, store + "/" + std::to_string(bits) + "-" + std::to_string(exponent)};
      const std::string& b = k.base;
      files.push_back({b + ".der", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                                       " -pkeyopt rsa_keygen_pubexp:" + std::to_string(exponent) + " -out " + b +
                                       ".pem 2>/dev/null && openssl pkey -in " + b + ".pem -pubout -out " + b +
                                       ".pub.pem && openssl pkey -in " + b + ".pem -pubout -outform DER -out " + b +
                                       ".pub.der && openssl pkcs8 -topk8 -nocrypt -in " + b +
                                       ".pem -outform DER -out " + b + ".tmp && mv " + b + ".tmp " + b + ".der"});
      keys.push_back(k);
    }
  }
  MakeFilesOnce(store, files);
  return keys;
}

// Our answer: the flag of VerifySignature for the message's digest.
int OurVerdict(const Bytes& message, const SigCase& c, SecRsaKeyObject* key) {
  auto* digest = new SecDigestObject;
  EXPECT_EQ(digest->Begin(c.digest == "md5" ? SEC_DIGEST_MD5 : SEC_DIGEST_SHA1), 0);
  digest->Update(Buf(message));
  EXPECT_EQ(digest->Finish(), 0);
  int verified = -1;
  digest->VerifySignature(Buf(ReadFile(c.file)), key, &verified);
  digest->Release();
  return verified;
}

TEST(SignatureCheck, EveryAnswerIsOpenssls) {
  const std::vector<SigKey> keys = MakeKeys();
  TempDir dir;
  const std::string message = dir.Path("message");
  const std::string text = "the message whose signatures are checked\n";
  const Bytes messageBytes(text.begin(), text.end());
  WriteFile(message, messageBytes);

  // Good signatures by openssl; the rest by the script.
  std::vector<SigCase> cases;
  std::vector<std::string> commands;
  std::string keyArgs;
  for (size_t i = 0; i < keys.size(); ++i) {
    SigCase c = {i, "openssl-sha1", "sha1", 1, dir.Path(std::to_string(i) + ".openssl-sha1.sig")};
    commands.push_back("openssl dgst -sha1 -sign " + keys[i].base + ".pem -out " + c.file + " " + message);
    cases.push_back(c);
    keyArgs += " " + keys[i].base + ".der";
  }
  RunParallel(commands, dir.dir());
  std::istringstream lines(RunCommand(std::string("/usr/bin/python3 ") + QEL_SOURCE_DIR + "/tests/security/signature_cases.py " +
                                      message + " " + dir.dir() + keyArgs));
  SigCase c;
  while (lines >> c.key >> c.name >> c.digest >> c.expected >> c.file) cases.push_back(c);
  size_t forgeries = 0;
  for (const SigCase& s : cases) forgeries += s.name == "cube-root-forgery";
  EXPECT_GE(forgeries, 1u) << "the 2048-bit key with exponent 3 must give a forgery";

  // openssl's verdicts.
  commands.clear();
  for (const SigCase& s : cases)
    commands.push_back("openssl dgst -" + s.digest + " -verify " + keys[s.key].base + ".pub.pem -signature " + s.file +
                       " " + message + " > " + s.file + ".out 2>&1; echo $? > " + s.file + ".rc");
  RunParallel(commands, dir.dir());

  std::vector<SecRsaKeyObject*> objects;
  for (const SigKey& k : keys) {
    objects.push_back(new SecRsaKeyObject);
    EXPECT_EQ(objects.back()->InitFromDer(Buf(ReadFile(k.base + ".pub.der")), nullptr), 0);
  }
  for (SigCase& s : cases) {
    const SigKey& k = keys[s.key];
    SCOPED_TRACE(testing::Message() << k.bits << " bits, e = " << k.exponent << ": " << s.name);
    const Bytes rc = ReadFile(s.file + ".rc");
    ASSERT_FALSE(rc.empty());
    s.openssl = rc[0] == '0' ? 1 : 0;
    const Bytes said = ReadFile(s.file + ".out");
    EXPECT_EQ(s.openssl, s.expected) << "openssl says: " << std::string(said.begin(), said.end());
    EXPECT_EQ(OurVerdict(messageBytes, s, objects[s.key]), s.openssl);
  }
  for (SecRsaKeyObject* o : objects) o->Release();
}

}  // namespace
