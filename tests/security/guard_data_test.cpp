// Wrapped data through the security tool against the host's peer
// (host/wrapped.py behind handshake.py): messages 1 and 2 and
// their packets, "Wc" contents unwrapped and put back on the bus, tampering
// and replay, IP sessions' whole-buffer wrap and unwrap with selectors and
// the strength limit.
#include <gtest/gtest.h>

#include <cstring>

#include "guard_app.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qelguard.h"

namespace {

const std::string kHost = std::string(QEL_TEST_DATA_DIR) + "/security/host/";

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A host session secured with the peer under the suite.
void Secure(GuardApp& app, PeerProcess& peer, const std::string& suite) {
  ASSERT_EQ(peer.Ask("new suite=" + suite), "ready");
  app.Message(MSG_SEC_START_SESSION);
  ASSERT_EQ(DriveHost(app, peer, 300)["client-finished"], "ok");
  ASSERT_EQ(app.TakeBoxes(), std::vector<std::string>{});
}

void Wrap(GuardApp& app, uint32_t key, const char* first, const char* next, const Bytes& data) {
  const QelWord f = (uint8_t(first[0]) << 8) | uint8_t(first[1]), n = (uint8_t(next[0]) << 8) | uint8_t(next[1]);
  app.Message(MSG_SEC_WRAP_DATA, {key, f, n, 0, reinterpret_cast<QelWord>(data.data()), data.size()});
}

// The packets as the peer's "packets" command takes them: each with a
// length byte in front.
std::string PacketBlob(const std::vector<Bytes>& packets) {
  Bytes blob;
  for (const Bytes& p : packets) {
    blob.push_back(uint8_t(p.size()));
    blob.insert(blob.end(), p.begin(), p.end());
  }
  return ToHex(blob);
}

// The host's content for an inner packet, cut into "Wc" packets of the
// stream and delivered.
// The packets delivered.
std::vector<Bytes> HostSends(GuardApp& app, PeerProcess& peer, const Bytes& inner, int number, uint16_t stream,
                             const std::string& options = "") {
  auto w = Words(peer.Ask("wrap " + ToHex(inner) + " number=" + std::to_string(number) + " " + options));
  EXPECT_EQ(w["error"], "");
  Bytes content = FromHex(w["out"]);
  std::vector<Bytes> packets;
  for (size_t at = 0; at < content.size() || at == 0; at += 115) {
    const bool last = at + 115 >= content.size();
    Bytes packet = {uint8_t((stream >> 8) | (last ? 0x80 : 0)), uint8_t(stream)};
    packet.insert(packet.end(), content.begin() + long(at), content.begin() + long(std::min(at + 115, content.size())));
    app.Deliver("Wc", packet);
    packets.push_back(packet);
  }
  return packets;
}

// An inner packet as the line carries it: token, data, the trailing byte.
Bytes Inner(const std::string& token, const Bytes& data) {
  Bytes p = Of(token);
  p.insert(p.end(), data.begin(), data.end());
  p.push_back(0x0D);
  return p;
}

TEST(GuardData, EverySuiteWrapsAndUnwrapsWithTheHostPeer) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  PeerProcess peer(HostPeerArgs({"--chain", kHost + "server.der"}));
  TempDir dir;
  int i = 0;
  for (const char* suite : {"9", "7", "10", "12", "13", "5", "2", "6", "8", "4", "3", "1", "11"}) {
    SCOPED_TRACE(suite);
    Secure(app, peer, suite);
    // Messages 1 and 2: the caller's bytes reach the peer, deciphered and
    // MACed, with its tokens.
    std::mt19937 rng(i);
    Bytes a = RandomBytes(rng, 300 + size_t(i) * 41);
    Bytes b = Of("and the rest of it");
    Wrap(app, 7, "Aa", "Ab", a);
    Wrap(app, 7, "Zz", "Zy", b);  // later tokens do not change the channel's
    app.Message(MSG_SEC_WRAP_END, {7});
    std::vector<Bytes> packets = app.TakePackets();
    ASSERT_GE(packets.size(), 2u);
    for (size_t p = 0; p < packets.size(); ++p) {
      EXPECT_EQ(Text(Bytes(packets[p].begin(), packets[p].begin() + 2)), p == 0 ? "Aa" : "Ab");
      EXPECT_LE(packets[p].size(), 119u);
      EXPECT_EQ((packets[p][2] & 0x80) != 0, p + 1 == packets.size());
      if (p + 1 < packets.size()) {
        EXPECT_EQ(packets[p].size(), 119u);
      }
    }
    auto got = Words(peer.Ask("packets " + PacketBlob(packets)));
    ASSERT_EQ(got["streams"], "1") << got["error"];
    EXPECT_EQ(got["number"], "1");
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(got["data"], ToHex(joined));
    // openssl reads the joined content as BER.
    Bytes content;
    for (const Bytes& p : packets) content.insert(content.end(), p.begin() + 4, p.end());
    WriteFile(dir.Path("content"), content);
    std::string listing = RunCommand("openssl asn1parse -inform DER -in " + dir.Path("content"));
    EXPECT_NE(listing.find("pkcs7-data"), std::string::npos);
    EXPECT_NE(listing.find("2.25.164975786987987496712242576211760095042.1"), std::string::npos);

    // What the peer wraps comes back as the inner token, data and length
    // exactly as the line would have delivered them.
    HostSends(app, peer, Inner("Qd", Of("payload of suite " + std::string(suite))), 1, 3, "piece=33");
    std::vector<SeenToken> seen = app.TakeTokens();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].word, uint16_t('Q' | ('d' << 8)));
    Bytes expect = Of("payload of suite " + std::string(suite));
    expect.push_back(0x0D);
    EXPECT_EQ(seen[0].data, expect);
    EXPECT_EQ(app.TakeBoxes(), std::vector<std::string>{});
    app.Broadcast(NOTIFY_OFFLINE);
    ++i;
  }
}

TEST(GuardData, ChannelsAreIndependentStreams) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  PeerProcess peer(HostPeerArgs({"--chain", kHost + "server.der"}));
  Secure(app, peer, "9");
  // Two channels interleaved by key: two streams of their own numbers.
  for (int round = 0; round < 3; ++round) {
    Wrap(app, 1, "Ka", "Kb", Bytes(200, uint8_t('a' + round)));
    Wrap(app, 2, "Ma", "Mb", Bytes(150, uint8_t('A' + round)));
  }
  app.Message(MSG_SEC_WRAP_END, {2});
  app.Message(MSG_SEC_WRAP_END, {1});
  std::vector<Bytes> packets = app.TakePackets();
  std::map<std::string, int> streams;
  for (const Bytes& p : packets) streams[Text(Bytes(p.begin(), p.begin() + 1))] = (p[2] & 0x7F) << 8 | p[3];
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_NE(streams["K"], streams["M"]);
  auto got = Words(peer.Ask("packets " + PacketBlob(packets)));
  EXPECT_EQ(got["streams"], "2") << got["error"];

  // Incoming streams interleave too: two contents whose packets alternate.
  auto contentOf = [&](const Bytes& inner, int number) {
    return FromHex(Words(peer.Ask("wrap " + ToHex(inner) + " number=" + std::to_string(number)))["out"]);
  };
  Bytes c1 = contentOf(Inner("Xa", Bytes(300, 1)), 1), c2 = contentOf(Inner("Xb", Bytes(250, 2)), 2);
  for (size_t at = 0; at < std::max(c1.size(), c2.size()); at += 100) {
    for (auto [content, stream] : {std::pair<Bytes*, uint16_t>{&c1, 5}, {&c2, 6}}) {
      if (at >= content->size()) continue;
      const bool last = at + 100 >= content->size();
      Bytes packet = {uint8_t(last ? 0x80 : 0), uint8_t(stream)};
      packet.insert(packet.end(), content->begin() + long(at), content->begin() + long(std::min(at + 100, content->size())));
      app.Deliver("Wc", packet);
    }
  }
  std::vector<SeenToken> seen = app.TakeTokens();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].data.size() + seen[1].data.size(), 301u + 251u);
}

TEST(GuardData, TamperedReplayedAndTruncatedContentsDeliverNothing) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  PeerProcess peer(HostPeerArgs({"--chain", kHost + "server.der"}));
  Secure(app, peer, "5");
  HostSends(app, peer, Inner("Ok", Of("first")), 1, 1);
  ASSERT_EQ(app.TakeTokens().size(), 1u);
  struct Row {
    const char* what;
    std::string options;
    int number;
  } rows[] = {
      {"a flipped ciphertext byte", "fault=ciphertext", 2},
      {"a flipped IV byte", "fault=iv", 3},
      {"a flipped MAC byte", "fault=mac", 4},
      {"a flipped content type", "fault=oid", 5},
      {"a changed sequence number", "fault=number", 7},
      {"plain data, neither enciphered nor MACed", "fault=plain", 6},
      {"a replayed number", "", 1},
  };
  int boxes = 0, good = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HostSends(app, peer, Inner("Bd", Of("never")), row.number, 2, row.options);
    EXPECT_TRUE(app.TakeTokens().empty());
    boxes += int(app.TakeBoxes().size());
    // Another stream goes on.
    HostSends(app, peer, Inner("Ok", Of("still")), ++good, 9);
    EXPECT_EQ(app.TakeTokens().size(), 1u);
  }
  EXPECT_EQ(boxes, 1);  // one box for the session, the rest traced

  // A stream cut short: its last packet claims the end early.
  auto w = Words(peer.Ask("wrap " + ToHex(Inner("Cu", Of("cut"))) + " number=150"));
  Bytes content = FromHex(w["out"]);
  Bytes first = {0x00, 0x04};
  first.insert(first.end(), content.begin(), content.begin() + 60);
  app.Deliver("Wc", first);
  app.Deliver("Wc", {0x80, 0x04});
  EXPECT_TRUE(app.TakeTokens().empty());
  // A replayed stream, packet for packet.
  std::vector<Bytes> recorded = HostSends(app, peer, Inner("Rp", Of("once")), 160, 11);
  EXPECT_EQ(app.TakeTokens().size(), 1u);
  for (const Bytes& p : recorded) app.Deliver("Wc", p);
  EXPECT_TRUE(app.TakeTokens().empty());
}

TEST(GuardData, BoundsOnStreamsAndNesting) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  PeerProcess peer(HostPeerArgs({"--chain", kHost + "server.der"}));
  Secure(app, peer, "9");
  // Streams the host opens and never ends: at most 16 live.
  for (uint16_t s = 0; s < 20; ++s) app.Deliver("Wc", {uint8_t(s >> 8), uint8_t(s), 0x30, 0x80});
  EXPECT_EQ(app.TakeBoxes().size(), 1u);
  for (uint16_t s = 0; s < 20; ++s) app.Deliver("Wc", {uint8_t(0x80 | (s >> 8)), uint8_t(s)});
  app.TakeBoxes();
  // "Wc" inside "Wc" inside ...: unwrapped to a depth of 4, then refused.
  int number = 10;
  auto nest = [&](int levels) {
    Bytes inner = Inner("Ok", Of("deep"));
    Bytes data;
    for (int level = 0; level < levels; ++level) {
      Bytes content = FromHex(Words(peer.Ask("wrap " + ToHex(inner) + " number=" + std::to_string(number++)))["out"]);
      data = {0x80, uint8_t(level)};
      data.insert(data.end(), content.begin(), content.end());
      inner = Inner("Wc", data);
    }
    app.Deliver("Wc", data);
    std::vector<SeenToken> seen = app.TakeTokens();
    return !seen.empty() && seen.back().word == uint16_t('O' | ('k' << 8));
  };
  EXPECT_TRUE(nest(3));
  EXPECT_FALSE(nest(6));
}

TEST(GuardData, DataBeforeKeysAndWithSecurityOff) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  // No host session: nothing.
  Wrap(app, 1, "Aa", "Ab", Of("x"));
  EXPECT_TRUE(app.TakePackets().empty());
  EXPECT_TRUE(app.TakeBoxes().empty());
  // A session without keys: 0x80005.
  app.Message(MSG_SEC_START_SESSION);
  app.TakePackets();
  Wrap(app, 1, "Aa", "Ab", Of("x"));
  EXPECT_TRUE(app.TakePackets().empty());
  EXPECT_EQ(app.TakeBoxes().size(), 1u);
  // Switched off by a token while pending: the caller's bytes go out as they are.
  TempDir dir;
  const std::string anchors = std::string(QEL_TEST_DATA_DIR) + "/security/anchors/";
  RunCommand("openssl pkeyutl -sign -inkey " + anchors + "switch-key.key.pem -in " + anchors +
             "switch-constant.bin -out " + dir.Path("token"));
  app.Deliver("Ws", ReadFile(dir.Path("token")));
  Bytes raw = Of("Xyplain");
  app.Message(MSG_SEC_WRAP_DATA, {1, 0, 0, 0, reinterpret_cast<QelWord>(raw.data()), raw.size()});
  std::vector<Bytes> packets = app.TakePackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0], raw);
}

// ---- IP sessions ------------------------------------------------------------------------------------

constexpr uint32_t kHandle = 0x77;
const char kName[] = "secure.qelora.test";

struct Output {
  void* block = nullptr;
  uint16_t length = 0;
  ~Output() {
    if (block) Mem_Free2(block);
  }
  Bytes bytes() const {
    auto* b = static_cast<unsigned char*>(block);
    return b ? Bytes(b, b + length) : Bytes();
  }
};

void IpMessage(GuardApp& app, uint16_t msg, const char* name, uint16_t selector, const Bytes& data, Output& out) {
  app.Message(msg, {reinterpret_cast<QelWord>(name), std::strlen(name), selector,
                    reinterpret_cast<QelWord>(data.data()), data.size(), reinterpret_cast<QelWord>(&out.block),
                    reinterpret_cast<QelWord>(&out.length)});
}

TEST(GuardData, IpSessionsWrapAndUnwrapWholeBuffers) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  PeerProcess peer(HostPeerArgs({"--identity", kHost + "ip-identity.der", "--suite", "9"}));
  app.Message(MSG_SEC_START_IP_SESSION, {kHandle, 0x5370, reinterpret_cast<QelWord>(kName), sizeof kName - 1});
  ASSERT_EQ(DriveIp(app, peer, kHandle, 1000)["client-finished"], "ok");

  // Message 8, found by the peer's name: a type 1 content the peer reads.
  {
    Output out;
    IpMessage(app, MSG_SEC_WRAP_IP_DATA, kName, 0, Of("card number"), out);
    ASSERT_NE(out.block, nullptr);
    EXPECT_EQ(Mem_Size2(out.block) >= out.length, true);
    auto got = Words(peer.Ask("unwrap " + ToHex(out.bytes())));
    EXPECT_EQ(got["data"], ToHex(Of("card number"))) << got["error"];
  }
  // With a selector: type 2 under that suite's keys.
  {
    Output out;
    IpMessage(app, MSG_SEC_WRAP_IP_DATA, kName, 4, Of("under DES"), out);
    auto got = Words(peer.Ask("unwrap " + ToHex(out.bytes())));
    EXPECT_EQ(got["data"], ToHex(Of("under DES"))) << got["error"];
  }
  // Message 7: the peer's content, as text ending in a 0 byte.
  {
    auto w = Words(peer.Ask("wrap " + ToHex(Of("secret reply")) + " number=1"));
    Output out;
    IpMessage(app, MSG_SEC_UNWRAP_IP_DATA, kName, 0, FromHex(w["out"]), out);
    EXPECT_EQ(Text(out.bytes()), "secret reply");
    EXPECT_EQ(static_cast<char*>(out.block)[out.length], 0);
  }
  // A type 2 content under a suite no stronger than the limit and the
  // session's suite is read; a stronger one is refused (0x70002), and so is
  // plain data.
  struct Row {
    std::string options;
    uint16_t limit;
    bool read;
  } rows[] = {
      {"selector=4", 8, true},    // DES under a DES limit
      {"selector=1", 4, true},    // 40 bits under 56
      {"selector=5", 4, false},   // triple DES over a DES limit
      {"selector=7", 9, false},   // 128 bits over the session's 112
      {"fault=plain", 0, false},  // not enciphered, not MACed
      {"fault=mac", 0, false},
  };
  int number = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    auto w = Words(peer.Ask("wrap " + ToHex(Of("typed")) + " number=" + std::to_string(number++) + " " + row.options));
    Output out;
    IpMessage(app, MSG_SEC_UNWRAP_IP_DATA, kName, row.limit, FromHex(w["out"]), out);
    EXPECT_EQ(Text(out.bytes()), row.read ? "typed" : " ");
    if (!row.read) {
      auto atoms = app.TakeAtoms();
      ASSERT_EQ(atoms.size(), 1u);
      EXPECT_EQ(atoms[0].atom, SEC_ERROR_CODE);
    }
  }
  // An unknown name: " " and length 1.
  Output none;
  IpMessage(app, MSG_SEC_UNWRAP_IP_DATA, "nobody", 0, Of("x"), none);
  EXPECT_EQ(Text(none.bytes()), " ");
  EXPECT_EQ(none.length, 1);
}

}  // namespace
