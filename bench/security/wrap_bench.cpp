// Wrapping and unwrapping host data through the security tool's stage
// chains, beside OpenSSL's libcrypto doing the same cipher and HMAC on the
// same bytes, in the same run, sides alternated and repeated (medians):
//
//   wrap    the caller's bytes through DerPutSequence, Pkcs7PutContentInfo
//           and SendData into 119-byte packets
//   unwrap  "Wc" packets (contents of 60 KB inner packets) through
//           Pkcs7GetContentInfo, Batch and UnwrapPackets to delivery
//
// for suites 9 (triple DES, HMAC-SHA-1) and 2 (RC2 128, HMAC-MD5). The two
// sides take turns, which goes first alternating; prints the median times,
// the median ratio (our time / OpenSSL's, lower is better) with its range,
// and the rates.
//
//   bench_security_wrap [megabytes]   (default 4; QEL_BENCH_REPS turns, default 7)
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "asn_values.h"
#include "guard_session.h"
#include "random_objects.h"
#include "stages.h"
#include "suites.h"
#include "../common/ratio_timer.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// Plays the host for the library: the handshake and certificate calls do nothing and return 0,
// because main installs ready-made keys. The two packet calls are where the measured paths end,
// wrapped packets going out and unwrapped contents coming in.
class BenchSession : public SecGuardSession {
 public:
  explicit BenchSession(SecRandomObject* random) : SecGuardSession(random, nullptr) {}
  int SendHandshakeData(const SecByteBuffer&) override { return 0; }
  int HandshakeComplete() override { return 0; }
  int GetTrustedCertificate(SecCertStore*, SecCertList*, SecPeerIdentity*) override { return 0; }
  int StoreChain(const SecByteBuffer&) override { return 0; }
  int StoreCertificate(const SecByteBuffer&) override { return 0; }
  int DeleteStored() override { return 0; }
  int LoadChain(SecByteBuffer&) override { return 0; }
  int LoadCertificate(SecByteBuffer&) override { return 0; }
  int SendWrappedPacket(const SecByteBuffer& p) override {
    // Packets are copied only while PeerPackets collects them; in the wrap timing they are just
    // counted, so storing them does not weigh on our side.
    if (keep) packets.emplace_back(p.data(), p.data() + p.length());
    sent += p.length();
    return 0;
  }
  int DeliverInnerPacket(const SecByteBuffer& p) override {
    // main compares the growth of this count with the input size to see that each unwrap turn gave
    // back everything.
    delivered += p.length();
    return 0;
  }
  bool keep = false;
  std::vector<Bytes> packets;
  size_t sent = 0, delivered = 0;
};

// The head of the peer's chain: SEQUENCE { INTEGER, OCTET STRING } around
// each inner packet, as the host writes it.
class InnerPacketStage : public SecStage {
 public:
  explicit InnerPacketStage(uint32_t number) : SecStage("InnerPacket"), number_(number) {}

 protected:
  // Every call writes one complete packet, so the whole contents must arrive in a single Input; a
  // second call would start another packet with the same number.
  int OnInput(const SecByteBuffer& b) override {
    SecByteBuffer head = SecByteBuffer::WithCapacity(16);
    // A SEQUENCE tag with the indefinite-length form, so the total need not be known beforehand.
    // The octet string inside does have a definite length: 60000 bytes in the shortest form begin
    // 04 82 EA 60.
    const unsigned char open[2] = {0x30, 0x80};
    head.Append(open, 2);
    SecAsnInteger n(number_);
    SecAsnWriteObject(n, head);
    SecAsnWriteHeader(SecAsnMakeHeader(SEC_TAG_OCTET_STRING, b.length()), head);
    Output(head);
    Output(b);
    // Two zero bytes are the end-of-contents mark that closes the indefinite-length SEQUENCE.
    static const unsigned char kEnd[2] = {0, 0};
    Output(SecByteBuffer(kEnd, 2));
    return 0;
  }

 private:
  uint32_t number_;
};

// Constant inputs make a suite's keys the same on every run. A failed derivation aborts, as
// nothing could be measured without keys. The caller must release the result.
SecSuiteKeys* ClientKeys(uint16_t suite) {
  unsigned char m[48], c[28], s[28];
  std::memset(m, 0x11, 48);
  std::memset(c, 0x22, 28);
  std::memset(s, 0x33, 28);
  SecSuiteKeys* keys = nullptr;
  if (SecSuiteKeys::Derive(suite, SecByteBuffer(m, 48), SecByteBuffer(c, 28), SecByteBuffer(s, 28), &keys)) std::abort();
  return keys;
}

// The same keys from the host's side: its sending keys are the client's
// receiving ones.
SecKeySet* PeerKeys(SecKeySet* client) {
  SecUnknown* o[4] = {};
  // The exchange lies in the order of this table: receiving comes before sending in each pair, so
  // the client's receiving cipher and MAC land in the places of the peer's sending ones.
  const SecIid* which[4] = {&IID_SecRecvCipher, &IID_SecSendCipher, &IID_SecRecvMac, &IID_SecSendMac};
  for (int i = 0; i < 4; ++i) client->QueryService(*which[i], IID_SecUnknown, &o[i]);
  auto* keys = new SecKeySet(o[0], o[1], o[2], o[3]);
  // Gives back the references obtained above once the new set is built. There is no null check, so
  // the client's set must provide all four objects.
  for (SecUnknown* x : o) x->Release();
  return keys;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// ---- Ours --------------------------------------------------------------------------------------------
double OurWrap(BenchSession* client, const Bytes& data) {
  // Makes this session the current one for the scope. The chain below is never handed a session,
  // so this is how its packets find their way to the client.
  SecContextGuard context(client);
  const auto start = Clock::now();
  SecRef<SecStageChain> chain(SecMakeHostWrapChain(0x4141, 0x4142));
  chain->Start();
  // One chain takes the whole input in slices: 4 MB makes 69 of 60000 bytes and a last one of
  // 54304.
  for (size_t at = 0; at < data.size(); at += 60000)
    chain->Input(SecByteBuffer(data.data() + at, std::min<size_t>(60000, data.size() - at)));
  // Comes before the clock is read, so data that the stages hold until the end is wrapped within
  // the measured time.
  chain->EndOfInput();
  return Seconds(start, Clock::now());
}

// Makes the input for OurUnwrap, with a separate chain and inner packet for each slice. The
// caller's counter goes up by one per slice and carries on across turns: 4 MB uses 1 to 70 in the
// first turn and starts the next at 71.
std::vector<Bytes> PeerPackets(BenchSession* peer, const Bytes& data, uint32_t* number) {
  SecContextGuard context(peer);
  peer->packets.clear();
  peer->keep = true;
  for (size_t at = 0; at < data.size(); at += 60000) {
    SecRef<SecStageChain> chain(new SecStageChain);
    // Stages are attached from the output end backwards: the inner packet stage comes last and is
    // the one that receives Input.
    chain->Attach(new SecSendDataStage(0, 0));
    chain->Attach(new SecPkcs7PutStage(0, nullptr));
    chain->Attach(new InnerPacketStage((*number)++));
    chain->Start();
    chain->Input(SecByteBuffer(data.data() + at, std::min<size_t>(60000, data.size() - at)));
    chain->EndOfInput();
  }
  peer->keep = false;
  std::vector<Bytes> out;
  // Moves the packets out without copying them and leaves the session's list empty.
  out.swap(peer->packets);
  return out;
}

double OurUnwrap(BenchSession* client, const std::vector<Bytes>& packets) {
  SecContextGuard context(client);
  const auto start = Clock::now();
  SecChannelList& chains = client->unwrapChannels();
  for (const Bytes& p : packets) {
    // Bytes 2 and 3 form a big-endian word: the low 15 bits are the channel and the top bit marks
    // its last packet. C1 42 means channel 0x4142, ending here. Each packet must have at least
    // these 4 bytes.
    const uint16_t word = uint16_t((p[2] << 8) | p[3]);
    if (p.size() > 4) chains.Input(word & 0x7FFF, CLSID_SecUnwrapChannels, SecByteBuffer(p.data() + 4, p.size() - 4));
    // Tested separately from the contents and after them, so a packet's own data goes in before
    // its channel ends, and one with only a header can still end it.
    if (word & 0x8000) chains.End(word & 0x7FFF);
  }
  return Seconds(start, Clock::now());
}

// ---- OpenSSL -----------------------------------------------------------------------------------------
double OpensslRun(const char* cipher, const char* digest, size_t keyLength, const Bytes& data, bool encrypt) {
  // The algorithms are fetched before the clock starts and freed after it stops; the context made
  // for every slice is timed.
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, cipher, nullptr);
  EVP_MD* md = EVP_MD_fetch(nullptr, digest, nullptr);
  if (!c || !md) std::abort();
  Bytes key(keyLength, 0x3C), iv(8, 1), mac(20), out(60000 + 16);
  const auto start = Clock::now();
  for (size_t at = 0; at < data.size(); at += 60000) {
    const size_t n = std::min<size_t>(60000, data.size() - at);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The cipher is set first without a key, then the key length, then key and IV. RC2 accepts
    // different key lengths, so the length has to be fixed before the key is read.
    EVP_CipherInit_ex2(ctx, c, nullptr, nullptr, encrypt ? 1 : 0, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, int(keyLength));
    EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv.data(), encrypt ? 1 : 0, nullptr);
    // Decryption runs over the plain test data, not over real ciphertext, so its last block holds
    // no valid padding and the final call would fail with padding on.
    if (!encrypt) EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0, fin = 0;
    // Rounds down to whole 8-byte blocks, which the final call requires when padding is off. When
    // encrypting, 60000 bytes grow to 60008 and fit the output buffer.
    EVP_CipherUpdate(ctx, out.data(), &len, data.data() + at, int(n & ~size_t(7)));
    EVP_CipherFinal_ex(ctx, out.data() + len, &fin);
    EVP_CIPHER_CTX_free(ctx);
    unsigned int macLength = 0;
    HMAC(md, key.data(), 20, data.data() + at, n, mac.data(), &macLength);
  }
  const double t = Seconds(start, Clock::now());
  EVP_CIPHER_free(c);
  EVP_MD_free(md);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 4;
  // RC2 lives in the legacy provider. Loading any provider explicitly stops the default one from
  // being loaded by itself, so it is loaded by name as well.
  OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER_load(nullptr, "default");
  Bytes data(megabytes << 20);
  // The product is formed before the shift, and the cast keeps the low 8 bits of what remains:
  // index 1 gives 0x9E, index 2 gives 0x3C. The data varies but is the same on every run.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 2654435761u >> 24);
  // The number selects our suite and the other fields OpenSSL's side, so they must describe the
  // same algorithms for the ratio to mean anything.
  struct Suite {
    uint16_t number;
    const char *name, *cipher, *digest;
    size_t keyLength;
  } suites[] = {{9, "9 (triple DES, HMAC-SHA-1)", "DES-EDE3-CBC", "SHA1", 24},
                {2, "2 (RC2-128, HMAC-MD5)", "RC2-CBC", "MD5", 16}};
  const int turns = ratiobench::Repetitions(7);
  std::printf("%zu MB a run\n", megabytes);
  ratiobench::PrintHeader("openssl", ratiobench::Unit::kMs, turns);
  for (const Suite& s : suites) {
    auto* random = new SecRandomObject;
    random->Init(1);
    random->SeedWord(7);
    SecSuiteKeys* keys = ClientKeys(s.number);
    SecKeySet* peerKeys = PeerKeys(keys);
    auto* client = new BenchSession(random);
    auto* peer = new BenchSession(random);
    // The two sessions get mirrored keys, so the client can unwrap what the peer wraps.
    client->installer()->Install(keys);
    peer->installer()->Install(peerKeys);
    uint32_t number = 1;
    // Both sides return their own time in seconds, turned into milliseconds here, so work done
    // outside their clocks is not counted.
    const ratiobench::Ratio wrap = ratiobench::Measured(
        [&] { return 1000 * OurWrap(client, data); },
        [&] { return 1000 * OpensslRun(s.cipher, s.digest, s.keyLength, data, true); }, turns);
    // The packets of each turn are made before the turn, untimed.
    std::vector<double> unwrapOurs, unwrapTheirs;
    // The turns are written out here because fresh packets are needed for each one. Even turns
    // start with our side and odd ones with OpenSSL, so neither always gains from going second.
    for (int run = 0; run < turns; ++run) {
      std::vector<Bytes> packets = PeerPackets(peer, data, &number);
      const size_t before = client->delivered;
      double ours = 0, theirs = 0;
      if (run % 2 == 0) {
        ours = OurUnwrap(client, packets);
        theirs = OpensslRun(s.cipher, s.digest, s.keyLength, data, false);
      } else {
        theirs = OpensslRun(s.cipher, s.digest, s.keyLength, data, false);
        ours = OurUnwrap(client, packets);
      }
      // The count only ever grows, so the difference belongs to this turn. A mismatch is printed,
      // but the turn's times are still used.
      if (client->delivered - before != data.size())
        std::fprintf(stderr, "unwrap delivered %zu of %zu bytes\n", client->delivered - before, data.size());
      unwrapOurs.push_back(1000 * ours);
      unwrapTheirs.push_back(1000 * theirs);
    }
    const ratiobench::Ratio unwrap = ratiobench::FromTurns(unwrapOurs, unwrapTheirs);
    const double mb = double(data.size()) / (1 << 20);
    char note[96];
    // Rates come from the median times: 4 MB in 200 ms prints as 20.0 MB/s.
    std::snprintf(note, sizeof(note), "%.1f / %.1f MB/s", mb / (wrap.oursMs / 1000), mb / (wrap.anchorMs / 1000));
    ratiobench::PrintRow(std::string("suite ") + s.name + " wrap", wrap, note);
    std::snprintf(note, sizeof(note), "%.1f / %.1f MB/s", mb / (unwrap.oursMs / 1000), mb / (unwrap.anchorMs / 1000));
    ratiobench::PrintRow(std::string("suite ") + s.name + " unwrap", unwrap, note);
    // The sessions go first, then the key sets and the random object they were given. All are made
    // anew for the next suite.
    client->Release();
    peer->Release();
    keys->Release();
    peerKeys->Release();
    random->Release();
  }
  return 0;
}
