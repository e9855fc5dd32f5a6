// Protected records in both forms (the legacy one made by openssl) and the
// "SendData" stage's packets and stream numbers.
#include <gtest/gtest.h>

#include "local_records.h"
#include "oracle.h"
#include "stages.h"
#include "test_session.h"

namespace {

SecByteBuffer Buf(const Bytes& b) {
  SecByteBuffer out;
  out.SetBytes(b.data(), b.size(), true);
  return out;
}
Bytes Out(const SecByteBuffer& b) { return Bytes(b.data(), b.data() + b.length()); }

TEST(LocalRecords, CurrentFormRoundTripsAndRefusesEveryChange) {
  SecRef<SecRandomObject> random(TestRandom());
  const Bytes secretBytes(32, 0x5A);
  const SecByteBuffer secret = Buf(secretBytes);
  const SecByteBuffer serial = Buf({1, 2, 3, 4});
  std::mt19937 rng(3);
  for (size_t n : {0u, 8u, 32700u}) {
    SCOPED_TRACE(n);
    const Bytes plain = RandomBytes(rng, n);
    SecByteBuffer record, back;
    ASSERT_EQ(SecLocalEncrypt(secret, random.get(), Buf(plain), record), 0);
    // marker and version, IV, whole blocks, MAC
    EXPECT_EQ(record.length(), 16 + 8 + (n / 8 + 1) * 8 + 20);
    EXPECT_TRUE(SecIsCurrentLocalRecord(record));
    ASSERT_EQ(SecLocalDecrypt(&secret, serial, record, back), 0);
    EXPECT_EQ(Out(back), plain);
    // A changed byte anywhere after the marker, a cut record, or another
    // secret: the check fails and nothing is deciphered.
    for (size_t at : {size_t(16), size_t(24), size_t(record.length() - 21), size_t(record.length() - 1)}) {
      Bytes changed = Out(record);
      changed[at] ^= 0x01;
      SecByteBuffer none;
      EXPECT_EQ(SecLocalDecrypt(&secret, serial, Buf(changed), none), SEC_E_MAC) << at;
      EXPECT_TRUE(none.empty());
    }
    const Bytes cut(record.data(), record.data() + record.length() - 8);
    EXPECT_EQ(SecLocalDecrypt(&secret, serial, Buf(cut), back), SEC_E_MAC);
    const SecByteBuffer other = Buf(Bytes(32, 0x5B));
    EXPECT_EQ(SecLocalDecrypt(&other, serial, record, back), SEC_E_MAC);
    EXPECT_EQ(SecLocalDecrypt(nullptr, serial, record, back), SEC_E_NO_LOCAL_SECRET);
  }
  // Two records of the same bytes differ (a fresh IV each).
  SecByteBuffer a, b;
  ASSERT_EQ(SecLocalEncrypt(secret, random.get(), Buf({1, 2, 3}), a), 0);
  ASSERT_EQ(SecLocalEncrypt(secret, random.get(), Buf({1, 2, 3}), b), 0);
  EXPECT_FALSE(a.Equals(b));
  // Too long for a 16-bit result.
  SecByteBuffer big = SecByteBuffer::WithCapacity(SEC_LOCAL_MAX_INPUT + 1);
  big.SetLength(SEC_LOCAL_MAX_INPUT + 1);
  EXPECT_NE(SecLocalEncrypt(secret, random.get(), big, a), 0);
  big.SetLength(SEC_LOCAL_MAX_INPUT);
  EXPECT_EQ(SecLocalEncrypt(secret, random.get(), big, a), 0);
  EXPECT_EQ(a.length(), 65532);
}

TEST(LocalRecords, LegacyRecordsMadeByOpensslReadBack) {
  TempDir dir;
  const Bytes serial = {0x78, 0x56, 0x34, 0x12};
  Bytes keyInput = serial;
  keyInput.insert(keyInput.end(), kSecLocalKeyConstant, kSecLocalKeyConstant + 100);
  WriteFile(dir.Path("keyin"), keyInput);
  RunCommand("openssl dgst -md5 -binary -out " + dir.Path("md5") + " " + dir.Path("keyin"));
  const Bytes md5 = ReadFile(dir.Path("md5"));
  ASSERT_EQ(md5.size(), 16u);
  const std::string key = ToHex(Bytes(md5.begin(), md5.begin() + 5)), iv = ToHex(Bytes(md5.begin() + 5, md5.begin() + 13));
  std::mt19937 rng(8);
  struct Case {
    Bytes plain, cipher;
  };
  std::vector<Case> cases;
  std::vector<std::string> commands;
  for (size_t n : {0u, 8u, 100u, 32700u}) {
    Case c{RandomBytes(rng, n), {}};
    const std::string in = dir.Path("p" + std::to_string(n)), out = dir.Path("c" + std::to_string(n));
    WriteFile(in, c.plain);
    commands.push_back("openssl enc -rc2-40-cbc -e -K " + key + " -iv " + iv +
                       " -provider legacy -provider default -in " + in + " -out " + out);
    cases.push_back(c);
  }
  RunParallel(commands, dir.dir());
  const SecByteBuffer secret = Buf(Bytes(32, 1));
  size_t i = 0;
  for (size_t n : {0u, 8u, 100u, 32700u}) {
    SCOPED_TRACE(n);
    const Bytes cipher = ReadFile(dir.Path("c" + std::to_string(n)));
    EXPECT_EQ(cipher.size(), (n / 8 + 1) * 8);
    SecByteBuffer back;
    // With or without the installation secret: the legacy form needs none.
    ASSERT_EQ(SecLocalDecrypt(nullptr, Buf(serial), Buf(cipher), back), 0);
    EXPECT_EQ(Out(back), cases[i].plain);
    ASSERT_EQ(SecLocalDecrypt(&secret, Buf(serial), Buf(cipher), back), 0);
    EXPECT_EQ(Out(back), cases[i].plain);
    // Another volume's serial gives another key: the padding check fails
    // (or, rarely, garbage of the right shape; never the plaintext).
    SecByteBuffer wrong;
    if (SecLocalDecrypt(nullptr, Buf({1, 1, 1, 1}), Buf(cipher), wrong) == 0) {
      EXPECT_NE(Out(wrong), cases[i].plain);
    }
    ++i;
  }
  // Damaged legacy records: a length not a whole number of blocks, a bad pad.
  SecByteBuffer back;
  EXPECT_EQ(SecLegacyLocalDecrypt(Buf(serial), Buf(Bytes(12, 0)), back), SecLibraryError(CK_E_INPUT_LEN));
  Bytes bad = ReadFile(dir.Path("c8"));
  bad.back() ^= 0x55;
  EXPECT_EQ(SecLegacyLocalDecrypt(Buf(serial), Buf(bad), back), SecLibraryError(CK_E_DATA));
}

TEST(SendData, PacketsOf119BytesAndTheLastFlag) {
  struct Row {
    size_t content;
    std::vector<size_t> packets;
  } rows[] = {
      {0, {4}}, {1, {5}}, {115, {119}}, {116, {119, 5}}, {230, {119, 119}}, {231, {119, 119, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    StoredItems stored;
    SecRef<SecRandomObject> random(TestRandom());
    SecRef<TestSession> session(new TestSession(TestSession::Host, &stored, random.get()));
    SecContextGuard context(session.get());
    SecRef<SecStageChain> chain(new SecStageChain);
    auto* stage = new SecSendDataStage(0x4142, 0x4344);  // "AB", "CD"
    chain->Attach(stage);
    ASSERT_EQ(chain->Start(), 0);
    // In pieces: a full packet leaves only when more comes.
    Bytes content(row.content, 0x7E);
    for (size_t at = 0; at < content.size(); at += 50)
      ASSERT_EQ(chain->Input(Buf(Bytes(content.begin() + long(at), content.begin() + long(std::min(at + 50, content.size()))))), 0);
    ASSERT_EQ(chain->EndOfInput(), 0);
    ASSERT_EQ(session->packets.size(), row.packets.size());
    for (size_t i = 0; i < row.packets.size(); ++i) {
      const std::string& p = session->packets[i];
      EXPECT_EQ(p.size(), row.packets[i]);
      EXPECT_EQ(p.substr(0, 2), i == 0 ? "AB" : "CD");
      EXPECT_EQ((uint8_t(p[2]) & 0x80) != 0, i + 1 == row.packets.size());
      EXPECT_EQ(((uint8_t(p[2]) & 0x7F) << 8) | uint8_t(p[3]), stage->stream());
    }
  }
}

TEST(SendData, StreamNumbersWrapToZeroAfter32768) {
  SecResetStreamNumber();
  for (int i = 0; i < 32767; ++i) delete new SecSendDataStage(0, 0);
  EXPECT_EQ(SecPeekStreamNumber(), 0x7FFF);
  SecSendDataStage last(0, 0);
  EXPECT_EQ(last.stream(), 0x7FFF);
  EXPECT_EQ(SecPeekStreamNumber(), 0);
}

}  // namespace
