// The session's members: service routing, the handshake output sink, the
// key installer and the channel lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_members.h"

namespace {

// A session that records what its members ask of it.
class RecordingSession : public SecSession {
 public:
  int SendHandshakeData(const SecByteBuffer& data) override {
    sent.emplace_back(data.data(), data.data() + data.length());
    return sendResult;
  }
  int HandshakeComplete() override {
    ++completions;
    return SEC_OK;
  }
  std::vector<std::vector<unsigned char>> sent;
  int completions = 0;
  int sendResult = SEC_OK;

 protected:
  ~RecordingSession() override = default;
};

// A plain member object; counts its destruction.
class Member : public SecUnknown {
 public:
  explicit Member(int* gone = nullptr) : gone_(gone) {}

 protected:
  ~Member() override {
    if (gone_) ++*gone_;
  }

 private:
  int* gone_;
};

struct ChainLog {
  std::string events;
  int destroyed = 0;
  int failOn = -1;  // the input number that fails, -1 for none
  int endResult = SEC_OK;
  SecChannelList* list = nullptr;
  bool sawItselfCurrent = true;
};

class LoggingChain : public SecChannelChain {
 public:
  LoggingChain(ChainLog* log, char tag) : log_(log), tag_(tag) {}
  int Start() override {
    log_->events += std::string("S") + tag_;
    return SEC_OK;
  }
  int Input(const SecByteBuffer& data) override {
    if (log_->list && log_->list->current() != this) log_->sawItselfCurrent = false;
    log_->events += std::string("I") + tag_ + std::to_string(data.length());
    return inputs_++ == log_->failOn ? 0xA0002 : SEC_OK;
  }
  int EndOfInput() override {
    log_->events += std::string("E") + tag_;
    return log_->endResult;
  }

 protected:
  ~LoggingChain() override { ++log_->destroyed; }

 private:
  ChainLog* log_;
  char tag_;
  int inputs_ = 0;
};

class LoggingFactory : public SecChannelFactory {
 public:
  explicit LoggingFactory(ChainLog* log) : log_(log) {}
  int QueryInterface(const SecIid& iid, SecUnknown** out) override {
    static const SecIid* const known[] = {&IID_SecChannelFactory};
    return Answer(iid, out, known, 1);
  }
  int MakeChain(SecChannelChain** out) override {
    *out = new LoggingChain(log_, static_cast<char>('a' + made_++));
    return SEC_OK;
  }

 protected:
  ~LoggingFactory() override = default;

 private:
  ChainLog* log_;
  int made_ = 0;
};

TEST(SecSessionMembers, RoutesEachClassToItsMember) {
  auto* session = new RecordingSession;
  auto* random = new Member;
  auto* sequence = new Member;
  session->SetRandom(random);
  session->SetSequence(sequence);

  SecUnknown* out = nullptr;
  ASSERT_EQ(session->QueryService(CLSID_SecRandom, IID_SecUnknown, &out), SEC_OK);
  EXPECT_EQ(out, random);
  out->Release();
  ASSERT_EQ(session->QueryService(CLSID_SecSequence, IID_SecUnknown, &out), SEC_OK);
  EXPECT_EQ(out, sequence);
  out->Release();
  ASSERT_EQ(session->QueryService(CLSID_SecKeyInstaller, IID_SecKeyInstaller, &out), SEC_OK);
  EXPECT_EQ(out, session->installer());
  out->Release();
  // The packet sink member answers with the session itself.
  ASSERT_EQ(session->QueryService(IID_SecHostOps, IID_SecHostOps, &out), SEC_OK);
  EXPECT_EQ(out, session);
  out->Release();

  // Members the session was not given, keys before installation, and
  // classes it does not know: 0x70002 and no object.
  const SecIid* absent[] = {&CLSID_SecCertStore, &CLSID_SecCertManager, &CLSID_SecCertChain,
                            &CLSID_SecTrustedKeys, &CLSID_SecWrapChannels, &IID_SecSendCipher,
                            &IID_SecRecvMac, &CLSID_SecKeyExchange};
  for (const SecIid* clsid : absent) {
    out = random;
    EXPECT_EQ(session->QueryService(*clsid, IID_SecUnknown, &out), SEC_E_NOT_AVAILABLE);
    EXPECT_EQ(out, nullptr);
  }
  // A member that lacks the interface answers 0x70001.
  EXPECT_EQ(session->QueryService(CLSID_SecRandom, IID_SecDigest, &out), SEC_E_NO_INTERFACE);

  random->Release();
  sequence->Release();
  session->Release();
}

TEST(SecSessionMembers, KeyInstallerMakesTheKeysReachableAndCompletesOnce) {
  auto* session = new RecordingSession;
  int gone = 0;
  auto* sendCipher = new Member(&gone);
  auto* recvMac = new Member(&gone);
  auto* keys = new SecKeySet(sendCipher, nullptr, nullptr, recvMac);
  sendCipher->Release();
  recvMac->Release();

  SecUnknown* out = nullptr;
  EXPECT_EQ(session->QueryService(IID_SecSendCipher, IID_SecUnknown, &out), SEC_E_NOT_AVAILABLE);
  EXPECT_FALSE(session->ready());

  SecKeyInstaller* installer = nullptr;
  ASSERT_EQ(SecQuery(session->installer(), IID_SecKeyInstaller, &installer), SEC_OK);
  ASSERT_EQ(installer->Install(keys), SEC_OK);
  keys->Release();
  EXPECT_TRUE(session->ready());
  EXPECT_EQ(session->completions, 1);

  ASSERT_EQ(session->QueryService(IID_SecSendCipher, IID_SecUnknown, &out), SEC_OK);
  EXPECT_EQ(out, sendCipher);
  out->Release();
  ASSERT_EQ(session->QueryService(IID_SecRecvMac, IID_SecUnknown, &out), SEC_OK);
  EXPECT_EQ(out, recvMac);
  out->Release();
  // A key slot the set does not fill.
  EXPECT_EQ(session->QueryService(IID_SecRecvCipher, IID_SecUnknown, &out), SEC_E_NOT_AVAILABLE);

  // The installer outlives its session: it answers 0x70002, touching
  // nothing, and the keys went with the session.
  session->Release();
  EXPECT_EQ(gone, 2);
  auto* again = new SecKeySet(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(installer->Install(again), SEC_E_NOT_AVAILABLE);
  again->Release();
  installer->Release();
}

TEST(SecSessionMembers, SinkGrowsPastItsFirstCapacityAndFlushesOneFlight) {
  auto* session = new RecordingSession;
  SecHandshakeSink* sink = session->sink();
  std::vector<unsigned char> flight(500);
  for (size_t i = 0; i < flight.size(); ++i) flight[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(sink->Append(flight.data(), 100), SEC_OK);
  ASSERT_EQ(sink->Append(SecByteBuffer(flight.data() + 100, 400)), SEC_OK);
  ASSERT_EQ(sink->Flush(), SEC_OK);
  ASSERT_EQ(session->sent.size(), 1u);
  EXPECT_EQ(session->sent[0], flight);
  EXPECT_EQ(sink->pending().length(), 0);

  // The next flight starts empty; the session's send result comes back.
  session->sendResult = 0x80005;
  ASSERT_EQ(sink->Append(flight.data(), 3), SEC_OK);
  EXPECT_EQ(sink->Flush(), 0x80005);
  ASSERT_EQ(session->sent.size(), 2u);
  EXPECT_EQ(session->sent[1].size(), 3u);

  // A flight cannot pass the buffers' 16-bit size; nothing is added.
  std::vector<unsigned char> big(0xFFFF);
  ASSERT_EQ(sink->Append(big.data(), 0xFFFF), SEC_OK);
  EXPECT_EQ(sink->Append(big.data(), 1), SEC_E_STREAM);
  EXPECT_EQ(sink->pending().length(), 0xFFFF);
  session->Release();
}

// The session on the context stack answers the wrap class with its factory.
TEST(SecSessionMembers, ChannelListMakesReusesAndEndsChainsPerKey) {
  ChainLog log;
  auto* session = new RecordingSession;
  auto* factory = new LoggingFactory(&log);
  session->SetChannelFactories(factory, nullptr);
  factory->Release();
  SecChannelList& list = session->wrapChannels();
  log.list = &list;

  const unsigned char bytes[5] = {1, 2, 3, 4, 5};
  SecByteBuffer two(bytes, 2), five(bytes, 5);

  // Without the session on the context stack no factory is found.
  EXPECT_EQ(list.Input(7, CLSID_SecWrapChannels, two), SEC_E_NO_INTERFACE);
  {
    SecContextGuard guard(session);
    // The unwrap class has no factory in this session.
    EXPECT_EQ(list.Input(7, CLSID_SecUnwrapChannels, two), SEC_E_NO_INTERFACE);
    ASSERT_EQ(list.Input(7, CLSID_SecWrapChannels, two), SEC_OK);
    ASSERT_EQ(list.Input(9, CLSID_SecWrapChannels, five), SEC_OK);
    ASSERT_EQ(list.Input(7, CLSID_SecWrapChannels, five), SEC_OK);  // same chain again
    EXPECT_EQ(list.live(), 2);
    EXPECT_EQ(list.current(), nullptr);
    log.endResult = 0x77;
    EXPECT_EQ(list.End(7), 0x77);
    EXPECT_EQ(list.End(7), SEC_OK);  // no chain any more
    EXPECT_EQ(list.live(), 1);
    // Key 11 takes the slot that key 7 left.
    ASSERT_EQ(list.Input(11, CLSID_SecWrapChannels, two), SEC_OK);
    EXPECT_EQ(list.live(), 2);
  }
  EXPECT_EQ(log.events, "SaIa2SbIb5Ia5EaScIc2");
  EXPECT_TRUE(log.sawItselfCurrent);
  EXPECT_EQ(log.destroyed, 1);
  session->Release();  // the remaining chains go with the list
  EXPECT_EQ(log.destroyed, 3);
}

TEST(SecSessionMembers, FailingChainIsRemovedAndItsErrorReturned) {
  ChainLog log;
  log.failOn = 1;
  auto* session = new RecordingSession;
  auto* factory = new LoggingFactory(&log);
  session->SetChannelFactories(nullptr, factory);
  factory->Release();
  SecChannelList& list = session->unwrapChannels();
  const unsigned char byte = 0;
  SecByteBuffer one(&byte, 1);
  {
    SecContextGuard guard(session);
    ASSERT_EQ(list.Input(3, CLSID_SecUnwrapChannels, one), SEC_OK);
    EXPECT_EQ(list.Input(3, CLSID_SecUnwrapChannels, one), 0xA0002);
    EXPECT_EQ(list.live(), 0);
    EXPECT_EQ(log.destroyed, 1);
    // The next input for the key starts a new chain.
    ASSERT_EQ(list.Input(3, CLSID_SecUnwrapChannels, one), SEC_OK);
  }
  EXPECT_EQ(log.events, "SaIa1Ia1SbIb1");
  session->Release();
  EXPECT_EQ(log.destroyed, 2);
  EXPECT_EQ(SecContextDepth(), 0u);
}

}  // namespace
