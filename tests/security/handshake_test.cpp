// The client handshake against the host simulator's independent server
// (host/handshake.py): every suite, the server's faults, the
// identity certificate, the cached chain, and the state machine's refusals.
#include <gtest/gtest.h>

#include <string>

#include "handshake.h"
#include "oracle.h"
#include "peer_process.h"
#include "suites.h"
#include "test_session.h"

namespace {

const std::string kData = std::string(QEL_TEST_DATA_DIR) + "/security/host/";

std::string HexOf(const std::string& bytes) { return ToHex(Bytes(bytes.begin(), bytes.end())); }

std::vector<std::string> ServerArgs(const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"python3", std::string(QEL_SOURCE_DIR) + "/host/handshake.py",
                                   "serve", "--key", kData + "server.key.pem"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

struct Outcome {
  int rc = 0;
  std::map<std::string, std::string> server;  // the server's last words
};

// Runs the handshake: client bytes to the server, the server's answer back
// in pieces of the given size (0: whole), until the client has nothing more
// to say.
Outcome Drive(TestSession* session, PeerProcess& peer, size_t piece) {
  Outcome o;
  o.rc = session->StartHandshake();
  for (int round = 0; round < 8 && o.rc == 0; ++round) {
    std::string out = session->TakeOutput();
    if (out.empty()) break;
    o.server = Words(peer.Ask(HexOf(out)));
    Bytes answer = FromHex(o.server["out"]);
    for (size_t at = 0; at < answer.size() && o.rc == 0;) {
      size_t n = piece == 0 ? answer.size() - at : std::min(piece, answer.size() - at);
      o.rc = session->HandshakeInput(answer.data() + at, n);
      at += n;
    }
  }
  // The client's last words (an alert after an error) reach the server.
  std::string rest = session->TakeOutput();
  if (!rest.empty()) o.server = Words(peer.Ask(HexOf(rest)));
  return o;
}

Bytes KeyOf(SecKeySet* keys, const SecIid& which) {
  SecUnknown* found = nullptr;
  if (which == IID_SecSendCipher || which == IID_SecRecvCipher) {
    EXPECT_EQ(keys->QueryService(which, IID_SecCipherKey, &found), 0);
    SecRef<SecSuiteCipherKey> key(static_cast<SecSuiteCipherKey*>(found));
    SecRef<SecRandomObject> random(TestRandom());
    EXPECT_EQ(key->MakeFromSource(OP_SecGetContext, IID_SecCipherContext, &found, random.get()), 0);
    SecRef<SecCipherContext> context(static_cast<SecCipherContext*>(found));
    SecByteBuffer bytes;
    context->GetKey(bytes);
    return Bytes(bytes.data(), bytes.data() + bytes.length());
  }
  EXPECT_EQ(keys->QueryService(which, IID_SecMacSecret, &found), 0);
  SecRef<SecMacSecret> secret(static_cast<SecMacSecret*>(found));
  EXPECT_EQ(secret->MakeKeyEmpty(OP_SecSetMacKey, IID_SecMacKey, &found), 0);
  SecRef<SecMacKey> key(static_cast<SecMacKey*>(found));
  SecByteBuffer bytes;
  key->GetKey(bytes);
  return Bytes(bytes.data(), bytes.data() + bytes.length());
}

TEST(Handshake, EverySuiteCompletesAgainstTheHostPeer) {
  const size_t pieces[] = {0, 1, 2, 7, 64, 117};
  int i = 0;
  PeerProcess peer(ServerArgs({"--chain", kData + "server.der"}));
  for (const SecSuiteRow& row : kSecSuites) {
    SCOPED_TRACE("suite " + std::to_string(row.suite));
    StoredItems stored;
    SecRef<SecRandomObject> random(TestRandom());
    random->SeedWord(row.suite);
    SecRef<TestSession> session(new TestSession(TestSession::Host, &stored, random.get()));
    ASSERT_EQ(peer.Ask("new suite=" + std::to_string(row.suite)), "ready");
    Outcome o = Drive(session.get(), peer, pieces[i++ % 6]);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.server["client-finished"], "ok");
    EXPECT_EQ(o.server["state"], "done");
    EXPECT_EQ(session->completions, 1);
    EXPECT_TRUE(session->ready());
    EXPECT_FALSE(session->pending());
    EXPECT_EQ(session->handshake(), nullptr);
    // The write keys and MAC secrets are the server's (export suites: one
    // key, MD5 of the server write key and the randoms, both ways).
    auto keys = Words(peer.Ask("keys"));
    EXPECT_EQ(ToHex(KeyOf(session->keys(), IID_SecSendCipher)), keys["client_key"]);
    EXPECT_EQ(ToHex(KeyOf(session->keys(), IID_SecRecvCipher)), keys["server_key"]);
    EXPECT_EQ(ToHex(KeyOf(session->keys(), IID_SecSendMac)), keys["client_mac"]);
    EXPECT_EQ(ToHex(KeyOf(session->keys(), IID_SecRecvMac)), keys["server_mac"]);
    if (row.exportable) {
      EXPECT_EQ(keys["client_key"], keys["server_key"]);
    }
    // The accepted chain is stored, and the hello carried no cached serial.
    EXPECT_FALSE(stored.chain.empty());
    EXPECT_EQ(keys["session_id"], "");
  }
}

TEST(Handshake, ServerFaultsAndTheClientsAnswers) {
  struct Row {
    std::string options;
    int rc;
    const char* alerts;       // what the server received
    const char* serverState;  // where the server stopped
    bool complete;
  } rows[] = {
      {"fault=alert", SEC_E_HS_MALFORMED, "2.2", "failed", false},
      {"fault=unexpected", SEC_E_HS_UNEXPECTED, "2.1", "failed", false},
      {"fault=bad-finished", SEC_E_HS_FINISHED, "2.2", "failed", false},
      {"fault=bit7", 0, "", "done", true},
      {"fault=request", 0, "1.3", "done", true},
      {"fault=bit7 fault=request suite=2", 0, "1.3", "done", true},
      // A suite that was not offered ends the handshake before any key
      // exchange leaves.
      {"suite=14", SEC_E_HS_SUITE, "2.2", "failed", false},
      {"fault=no-done", 0, "", "failed", false},
  };
  PeerProcess peer(ServerArgs({"--chain", kData + "server.der"}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    StoredItems stored;
    SecRef<SecRandomObject> random(TestRandom());
    SecRef<TestSession> session(new TestSession(TestSession::Host, &stored, random.get()));
    ASSERT_EQ(peer.Ask("new " + row.options), "ready");
    Outcome o = Drive(session.get(), peer, 5);
    EXPECT_EQ(o.rc, row.rc);
    EXPECT_EQ(o.server["alerts"], row.alerts);
    EXPECT_EQ(o.server["state"], row.serverState);
    EXPECT_EQ(session->ready(), row.complete);
    if (row.rc) {
      // The error sticks: later input gets the same answer and sends nothing.
      const unsigned char more[] = {6, 0, 0};
      EXPECT_EQ(session->HandshakeInput(more, 3), row.rc);
      EXPECT_EQ(session->TakeOutput(), "");
    }
  }
}

TEST(Handshake, IdentityCertificateThenHelloDone) {
  // An IP server that sends only its identity certificate (type 9) and
  // "hello done": the identity, signed by a built-in IP key, is the chain.
  StoredItems stored;
  SecRef<SecRandomObject> random(TestRandom());
  SecRef<TestSession> session(new TestSession(TestSession::Ip, &stored, random.get()));
  PeerProcess peer(ServerArgs({"--identity", kData + "ip-identity.der", "--suite", "5"}));
  Outcome o = Drive(session.get(), peer, 0);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.server["client-finished"], "ok");
  EXPECT_TRUE(session->ready());
  ASSERT_NE(session->certManager()->identity(), nullptr);
  const SecByteBuffer& name = session->certManager()->identity()->name();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data()), name.length()), "secure.qelora.test");
  EXPECT_FALSE(stored.certificate.empty());
}

TEST(Handshake, SecondSessionOffersTheCachedSerialAndDropsAStaleCache) {
  StoredItems stored;
  SecRef<SecRandomObject> random(TestRandom());
  PeerProcess peer(ServerArgs({"--chain", kData + "server.der"}));
  {
    SecRef<TestSession> first(new TestSession(TestSession::Host, &stored, random.get()));
    ASSERT_EQ(Drive(first.get(), peer, 0).rc, 0);
  }
  ASSERT_FALSE(stored.chain.empty());
  {
    SecRef<TestSession> second(new TestSession(TestSession::Host, &stored, random.get()));
    ASSERT_EQ(peer.Ask("new"), "ready");
    ASSERT_EQ(Drive(second.get(), peer, 0).rc, 0);
    EXPECT_EQ(Words(peer.Ask("keys"))["session_id"], "07d1");  // the server certificate's serial
  }
  {
    // Long after the certificate has expired the cache no longer passes: the
    // hello goes without it and the stored items are deleted.
    SecRef<TestSession> third(new TestSession(TestSession::Host, &stored, random.get()));
    third->SetTime(0xFFFFFFF0u);
    EXPECT_EQ(third->StartHandshake(), 0);
    std::string hello = third->TakeOutput();
    ASSERT_GE(hello.size(), 35u);
    EXPECT_EQ(hello[33], 0);
    EXPECT_EQ(hello[34], 0);
    EXPECT_TRUE(stored.chain.empty());
    EXPECT_EQ(stored.deletes, 1);
  }
}

// Hand-built server messages against the state machine.
TEST(Handshake, StateMachineRefusals) {
  auto msg = [](uint8_t type, const Bytes& body) {
    Bytes m = {type, uint8_t(body.size()), uint8_t(body.size() >> 8)};
    m.insert(m.end(), body.begin(), body.end());
    return m;
  };
  Bytes hello = {1, 0};
  hello.resize(30, 0x42);
  hello.push_back(9);
  hello.push_back(0);
  struct Row {
    const char* what;
    std::vector<Bytes> messages;
    int rc;
    uint8_t alert;
  } rows[] = {
      {"hello done before the hello", {msg(6, {})}, SEC_E_HS_UNEXPECTED, 1},
      {"short server hello", {msg(3, Bytes(31, 0))}, SEC_E_HS_MALFORMED, 2},
      {"certificate entry past the list", {msg(3, hello), msg(4, {4, 0, 9, 0, 1, 2})}, SEC_E_HS_MALFORMED, 2},
      {"identity shorter than its length", {msg(3, hello), msg(9, {1})}, SEC_E_HS_MALFORMED, 2},
      {"no certificates at all", {msg(3, hello), msg(6, {})}, SEC_E_NOT_AVAILABLE, 2},
      {"finished before hello done", {msg(3, hello), msg(8, Bytes(20, 0))}, SEC_E_HS_UNEXPECTED, 1},
      {"an alert", {msg(1, {2, 40})}, SEC_E_HS_MALFORMED, 2},
      {"a message too long to hold", {{3, 0xFF, 0xFF, 1, 2}}, SEC_E_HS_MALFORMED, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StoredItems stored;
    SecRef<SecRandomObject> random(TestRandom());
    SecRef<TestSession> session(new TestSession(TestSession::Host, &stored, random.get()));
    ASSERT_EQ(session->StartHandshake(), 0);
    session->TakeOutput();
    int rc = 0;
    for (const Bytes& m : row.messages)
      if (!rc) rc = session->HandshakeInput(m.data(), m.size());
    EXPECT_EQ(rc, row.rc);
    std::string out = session->TakeOutput();
    ASSERT_GE(out.size(), 5u);
    // The alert is the last message of the flight.
    EXPECT_EQ(out.substr(out.size() - 5, 4), std::string("\x01\x02\x00\x02", 4));
    EXPECT_EQ(uint8_t(out.back()), row.alert);
  }
  // Start is refused once the hello has gone.
  StoredItems stored;
  SecRef<SecRandomObject> random(TestRandom());
  SecRef<SecHandshake> engine;
  SecRef<TestSession> session(new TestSession(TestSession::Host, &stored, random.get()));
  ASSERT_EQ(session->StartHandshake(), 0);
  EXPECT_EQ(session->handshake()->Start(), SEC_E_HS_MALFORMED);
}

}  // namespace
