// Certificate chains made with openssl (tests/data/security/make_chains.sh)
// through the certificate manager of a session: the best path, the trust
// decision with its time check, issuers that may not issue, identity
// certificates, and stored items that no longer pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include "cert_manager.h"
#include "oracle.h"
#include "test_session.h"

namespace {

const std::string& ChainDir() {
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = std::string(QEL_TEST_BIN_DIR) + "/sec-chains";
  if (ReadFile(dir + "/ready").empty()) {
    // Made beside and renamed into place, so that test processes running
    // side by side never see half-made files.
    const std::string tmp = dir + ".tmp." + std::to_string(getpid());
    RunCommand("sh '" + std::string(QEL_TEST_DATA_DIR) + "/security/make_chains.sh' '" + QEL_TEST_DATA_DIR +
               "/security/anchors' '" + tmp + "' && (mv -T '" + tmp + "' '" + dir + "' 2>/dev/null || rm -rf '" +
               tmp + "')");
  }
  return dir;
}

Bytes Cert(const std::string& name) { return ReadFile(ChainDir() + "/" + name + ".der"); }

SecByteBuffer Buf(const Bytes& b) {
  SecByteBuffer out;
  out.SetBytes(b.data(), b.size(), true);
  return out;
}

SecCertList* ListOf(const std::vector<Bytes>& certs) {
  auto* list = new SecCertList;
  for (const Bytes& c : certs) list->Append(Buf(c));
  return list;
}

// The validity of a certificate, for moving the session's clock past it.
std::pair<uint32_t, uint32_t> Validity(const Bytes& der) {
  SecRef<SecCertificate> c(new SecCertificate);
  EXPECT_EQ(c->Decode(Buf(der)), 0);
  return {c->notBefore(), c->notAfter()};
}

TEST(Chains, OpensslChainsThroughTheTrustDecision) {
  Bytes badSignature = Cert("leaf");
  badSignature[badSignature.size() - 5] ^= 0x10;
  const auto leafTimes = Validity(Cert("leaf"));
  struct Row {
    const char* what;
    std::vector<Bytes> list;
    uint32_t now;  // 0: the real clock
    int rc;
    uint16_t status;  // the path's status (0: not checked)
  } rows[] = {
      {"leaf under the anchor", {Cert("leaf")}, 0, 0, 0x1131},
      {"via an intermediate", {Cert("via"), Cert("inter")}, 0, 0, 0x1131},
      {"the intermediate missing", {Cert("via")}, 0, SEC_E_CHAIN, 0x2431},
      {"expired", {Cert("leaf")}, leafTimes.second + 1, SEC_E_CERT_EXPIRED, 0x1133},
      {"not yet valid", {Cert("leaf")}, leafTimes.first - 1, SEC_E_CERT_NOT_YET, 0x1132},
      // A broken link scores worse than the certificate alone, so the path
      // ends at the leaf.
      {"wrong issuer (the anchor's name, another key)", {Cert("wrong-issuer")}, 0, SEC_E_CHAIN, 0x2431},
      {"an impostor root in the list", {Cert("wrong-issuer"), Cert("fake-root")}, 0, SEC_E_CHAIN, 0},
      {"bad signature", {badSignature}, 0, SEC_E_CHAIN, 0x2431},
      {"unrelated self-signed", {Cert("self")}, 0, SEC_E_CHAIN, 0x2431},
      {"an issuer whose basic constraints say no CA", {Cert("under-noca"), Cert("noca")}, 0, SEC_E_CHAIN, 0},
      {"an issuer whose key usage lacks certificate signing",
       {Cert("under-nosign"), Cert("nosign")}, 0, SEC_E_CHAIN, 0},
      {"a twin intermediate beside the real one", {Cert("via"), Cert("twin"), Cert("inter")}, 0, 0, 0x1131},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StoredItems stored;
    SecRef<SecRandomObject> random(TestRandom());
    SecRef<TestSession> session(new TestSession(TestSession::Host, &stored, random.get()));
    session->SetTime(row.now);
    SecRef<SecCertList> list(ListOf(row.list));
    EXPECT_EQ(session->certManager()->SetChain(list.get()), row.rc);
    if (row.status) {
      EXPECT_EQ(session->certManager()->lastStatus(), row.status);
    }
    // Only an accepted chain is stored.
    EXPECT_EQ(stored.chain.empty(), row.rc != 0);
  }
}

TEST(Chains, CertificatesSignedWithADigestTheToolLacksAreRefusedCleanly) {
  StoredItems stored;
  SecRef<SecRandomObject> random(TestRandom());
  SecRef<TestSession> session(new TestSession(TestSession::Host, &stored, random.get()));
  SecRef<SecCertList> list(ListOf({Cert("leaf-sha256")}));
  EXPECT_NE(session->certManager()->SetChain(list.get()), 0);
  EXPECT_TRUE(stored.chain.empty());
}

TEST(Chains, IdentityCertificates) {
  struct Row {
    const char* what;
    const char* file;
    int rc;
  } rows[] = {
      {"signed by a built-in IP key", "identity", 0},
      {"signed by another key", "identity-other", SEC_E_IDENTITY},
      {"a server certificate under the host anchor", "leaf", SEC_E_IDENTITY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StoredItems stored;
    SecRef<SecRandomObject> random(TestRandom());
    SecRef<TestSession> session(new TestSession(TestSession::Ip, &stored, random.get()));
    SecContextGuard context(session.get());  // the trusted keys are found through it
    EXPECT_EQ(session->certManager()->SetIdentity(Buf(Cert(row.file))), row.rc);
    if (row.rc) {
      EXPECT_EQ(session->certManager()->identity(), nullptr);
      continue;
    }
    const SecByteBuffer& name = session->certManager()->identity()->name();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data()), name.length()), "field.qelora.test");
    EXPECT_EQ(Bytes(stored.certificate.data(), stored.certificate.data() + stored.certificate.length()),
              Cert(row.file));
    // Without a list, the identity alone is the chain: its own anchor.
    SecCertList* chain = nullptr;
    ASSERT_EQ(session->certManager()->GetChain(&chain), 0);
    EXPECT_EQ(chain->count(), 1u);
    chain->Release();
  }
}

TEST(Chains, StoredItemsThatFailAreDeleted) {
  struct Row {
    const char* what;
    Bytes chain, certificate;
    bool ip;
  } rows[] = {
      {"a damaged stored chain", {0x30, 0x82, 0x01}, {}, false},
      {"a stored chain without certificates", {0x30, 0x00}, {}, false},
      {"a stored chain that no longer passes", {}, {}, false},
      {"a stored identity signed by another key", {}, Cert("identity-other"), true},
  };
  // A chain the anchor never signed, stored as an accepted one would be.
  {
    SecRef<SecCertList> self(ListOf({Cert("self")}));
    SecByteBuffer encoded;
    ASSERT_EQ(self->Encode(encoded), 0);
    rows[2].chain.assign(encoded.data(), encoded.data() + encoded.length());
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StoredItems stored;
    stored.chain = Buf(row.chain);
    stored.certificate = Buf(row.certificate);
    SecRef<SecRandomObject> random(TestRandom());
    SecRef<TestSession> session(new TestSession(row.ip ? TestSession::Ip : TestSession::Host, &stored, random.get()));
    SecContextGuard context(session.get());
    SecCertList* chain = nullptr;
    EXPECT_NE(session->certManager()->GetChain(&chain), 0);
    EXPECT_EQ(chain, nullptr);
    EXPECT_GE(stored.deletes, 1);
    EXPECT_TRUE(stored.chain.empty());
    EXPECT_TRUE(stored.certificate.empty());
  }
}

TEST(Chains, StoreKeepsOneObjectPerCertificate) {
  SecRef<SecCertStore> store(new SecCertStore);
  SecCertificate *a = nullptr, *b = nullptr;
  ASSERT_EQ(store->Add(Buf(Cert("leaf")), &a), 0);
  ASSERT_EQ(store->Add(Buf(Cert("leaf")), &b), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(store->count(), 1u);
  // Bytes after the certificate are refused.
  Bytes trailing = Cert("leaf");
  trailing.push_back(0);
  SecCertificate* c = nullptr;
  EXPECT_EQ(store->Add(Buf(trailing), &c), SEC_E_ASN_FORMAT);
  a->Release();
  b->Release();
}

TEST(Chains, CombineKeepsTheWeakestLinkAndTheBestTrust) {
  struct Row {
    uint16_t accumulated, link, expected;
  } rows[] = {
      {0x2431, 0x1131, 0x1131},  // a leaf alone, then a verified link to an anchor
      {0x1131, 0x3431, 0x3431},  // a broken link to an untrusted issuer: its class and trust
      {0x3131, 0x1131, 0x3131},  // a broken path stays broken
      {0x1131, 0x1033, 0x1133},  // an expired link sets the time
      {0x1231, 0x1131, 0x1231},  // trust 2 stays over 1
      {0x1431, 0x1131, 0x1131},  // trust 0x400 gives way
  };
  for (const Row& r : rows) EXPECT_EQ(SecCombineStatus(r.accumulated, r.link), r.expected) << std::hex << r.link;
}

}  // namespace
