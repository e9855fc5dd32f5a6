// Protected records through the real record database and the security
// tool: written in the current form, read back after a reopen, legacy
// records read and rewritten, a tampered record refused with the store
// intact, an installation copied with its Windows directory, and a missing
// installation secret.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <algorithm>
#include <cstring>

#include "guard_app.h"
#include "local_records.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qelguard.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kProtected = DB_TYPE_PLAIN | DB_FLAG_PROTECTED;
const uint32_t kGids[] = {MAKE_GID(20, 3, 500), MAKE_GID(20, 3, 501), MAKE_GID(20, 3, 502)};
const size_t kSizes[] = {0, 8, 32700};

Bytes Get(uint32_t gid, bool* found = nullptr) {
  uint16_t length = 0;
  void* data = DB_GetDataAndLength(gid, nullptr, &length, "test");
  if (found) *found = data != nullptr;
  if (!data) return {};
  Bytes out(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + length);
  Mem_Free2(data);
  return out;
}

// The folder of the test application (host path), from its Windows form.
std::string HostOf(const std::string& win) {
  std::string host = win.substr(2);
  for (char& c : host)
    if (c == '\\') c = '/';
  return host;
}

// The bytes of every file of the record store.
Bytes StoreBytes(const std::string& appHost) {
  Bytes all;
  for (const auto& e : fs::directory_iterator(appHost + "/IDB")) {
    Bytes b = ReadFile(e.path().string());
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

void Reopen(GuardApp& app) {
  DatabaseTerminate();
  ASSERT_EQ(DatabaseInit(app.win().c_str()), 1u);
}

TEST(GuardRecords, ProtectedRecordsThroughTheDatabase) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  std::mt19937 rng(12);
  std::vector<Bytes> plain;
  for (size_t i = 0; i < 3; ++i) {
    plain.push_back(RandomBytes(rng, kSizes[i]));
    if (kSizes[i] >= 8) std::copy_n("PASSWORD", 8, plain[i].begin());
    static const unsigned char kNone = 0;  // the database takes no null pointer for empty data
    ASSERT_EQ(DB_PutEx(kGids[i], plain[i].empty() ? &kNone : plain[i].data(), uint32_t(plain[i].size()), &kProtected),
              1u);
  }
  Reopen(app);
  for (size_t i = 0; i < 3; ++i) {
    bool found = false;
    EXPECT_EQ(Get(kGids[i], &found), plain[i]) << i;
    EXPECT_TRUE(found);
  }
  // On disk: no plaintext, and the records are of the current form.
  const Bytes store = StoreBytes(HostOf(app.win()));
  EXPECT_FALSE(Contains(store, Bytes{'P', 'A', 'S', 'S', 'W', 'O', 'R', 'D'}));
  EXPECT_TRUE(Contains(store, Bytes{'Q', 'e', 'l', 'g', 'u', 'a', 'r', 'd', 'R', 'e', 'c', 'o', 'r', 'd', 0x1A, 1}));
  // The secret is the owner's alone.
  const fs::path secret = fs::path(HostOf(app.win())) / "WINDOWS" / "QELGUARD.SEC";
  ASSERT_TRUE(fs::exists(secret));
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(app.TakeBoxes().empty());
}

TEST(GuardRecords, TamperedRecordIsRefusedAndTheStoreStaysWhole) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  const Bytes secretText = {'s', 'e', 'c', 'r', 'e', 't', '!', '!'};
  const Bytes other = {'o', 't', 'h', 'e', 'r'};
  ASSERT_EQ(DB_PutEx(kGids[0], secretText.data(), 8, &kProtected), 1u);
  ASSERT_EQ(DB_Put(kGids[1], other.data(), 5), 1u);
  DatabaseTerminate();
  // Flip a byte of the record's ciphertext in the data file.
  const std::string host = HostOf(app.win());
  const Bytes marker = {'Q', 'e', 'l', 'g', 'u', 'a', 'r', 'd', 'R', 'e', 'c', 'o', 'r', 'd', 0x1A, 1};
  bool flipped = false;
  for (const auto& e : fs::directory_iterator(host + "/IDB")) {
    Bytes b = ReadFile(e.path().string());
    auto at = std::search(b.begin(), b.end(), marker.begin(), marker.end());
    if (at == b.end()) continue;
    at[30] ^= 0x20;
    WriteFile(e.path().string(), b);
    flipped = true;
  }
  ASSERT_TRUE(flipped);
  ASSERT_EQ(DatabaseInit(app.win().c_str()), 1u);
  bool found = true;
  EXPECT_TRUE(Get(kGids[0], &found).empty());
  EXPECT_FALSE(found);
  auto boxes = app.TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Qelora Error|Qelora could not process your request.");
  EXPECT_EQ(Get(kGids[1]), other);
  EXPECT_GT(DB_GetLength(kGids[0]), 0u);  // the record is still there, unread
}

TEST(GuardRecords, LegacyRecordsAreReadAndRewrittenInTheCurrentForm) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  // A legacy record as the older form wrote it, made with openssl under this
  // machine's volume serial and planted through the database.
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformation("C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
  TempDir dir;
  Bytes keyInput = {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24)};
  keyInput.insert(keyInput.end(), kSecLocalKeyConstant, kSecLocalKeyConstant + 100);
  WriteFile(dir.Path("keyin"), keyInput);
  RunCommand("openssl dgst -md5 -binary -out " + dir.Path("md5") + " " + dir.Path("keyin"));
  const Bytes md5 = ReadFile(dir.Path("md5"));
  const Bytes plain = {'o', 'l', 'd', ' ', 'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
  WriteFile(dir.Path("plain"), plain);
  RunCommand("openssl enc -rc2-40-cbc -e -K " + ToHex(Bytes(md5.begin(), md5.begin() + 5)) + " -iv " +
             ToHex(Bytes(md5.begin() + 5, md5.begin() + 13)) + " -provider legacy -provider default -in " +
             dir.Path("plain") + " -out " + dir.Path("cipher"));
  static Bytes legacy;
  legacy = ReadFile(dir.Path("cipher"));
  // For this one write, the database's call to encipher gets the legacy
  // bytes (a handler at the head of the chain claims it).
  auto plant = [](uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) -> QelWord {
    if (msg != MSG_SEC_LOCAL_ENCRYPT || nargs < 4) return 0;
    void* block = Mem_StdAlloc2(legacy.size(), 1);
    std::memcpy(block, legacy.data(), legacy.size());
    *reinterpret_cast<void**>(args[2]) = block;
    *reinterpret_cast<uint16_t*>(args[3]) = uint16_t(legacy.size());
    *result = 1;
    return 0;
  };
  ToolRegister(TOOL_CLASS_MSG, SVC_SECURITY, plant, "test", 1);
  ASSERT_EQ(DB_PutEx(kGids[2], plain.data(), uint32_t(plain.size()), &kProtected), 1u);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SECURITY, plant);
  EXPECT_TRUE(Contains(StoreBytes(HostOf(app.win())), legacy));
  EXPECT_EQ(Get(kGids[2]), plain);
  // Written again, it takes the current form: what the database hands to be
  // deciphered now starts with the marker.
  ASSERT_EQ(DB_Put(kGids[2], plain.data(), uint32_t(plain.size())), 1u);
  Reopen(app);
  static Bytes seen;
  auto spy = [](uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) -> QelWord {
    if (msg == MSG_SEC_LOCAL_DECRYPT && nargs >= 2)
      seen.assign(reinterpret_cast<const unsigned char*>(args[0]),
                  reinterpret_cast<const unsigned char*>(args[0]) + uint16_t(args[1]));
    return 0;
  };
  ToolRegister(TOOL_CLASS_MSG, SVC_SECURITY, spy, "test", 1);
  EXPECT_EQ(Get(kGids[2]), plain);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SECURITY, spy);
  ASSERT_GE(seen.size(), 16u);
  EXPECT_EQ(std::string(seen.begin(), seen.begin() + 14), "QelguardRecord");
  EXPECT_TRUE(app.TakeBoxes().empty());
}

TEST(GuardRecords, CopiedInstallationReadsAndAMissingSecretLosesNothing) {
  GuardApp app;
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  const Bytes plain = {'k', 'e', 'p', 't'};
  ASSERT_EQ(DB_PutEx(kGids[0], plain.data(), 4, &kProtected), 1u);
  DatabaseTerminate();
  app.Unload();
  // A copy of the whole installation, Windows directory included.
  const std::string host = HostOf(app.win());
  const std::string copy = host + "-copy";
  fs::copy(host, copy, fs::copy_options::recursive);
  std::string copyWin = "C:" + copy;
  for (char& c : copyWin)
    if (c == '/') c = '\\';
  setenv("QEL_WINDIR", (copy + "/WINDOWS").c_str(), 1);
  ASSERT_EQ(DatabaseInit(copyWin.c_str()), 1u);
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  EXPECT_EQ(Get(kGids[0]), plain);
  DatabaseTerminate();
  app.Unload();

  // Without the secret the record cannot be read: an error, and the record
  // stays as it was.
  fs::remove(fs::path(copy) / "WINDOWS" / "QELGUARD.SEC");
  const Bytes marker = {'Q', 'e', 'l', 'g', 'u', 'a', 'r', 'd', 'R', 'e', 'c', 'o', 'r', 'd', 0x1A, 1};
  const Bytes all = StoreBytes(copy);
  const auto at = std::search(all.begin(), all.end(), marker.begin(), marker.end());
  ASSERT_NE(at, all.end());
  const Bytes record(at, at + 52);  // marker, IV, one block, MAC
  ASSERT_EQ(DatabaseInit(copyWin.c_str()), 1u);
  ASSERT_EQ(app.Load(), QELGUARD_TOOL_ID);
  bool found = true;
  Get(kGids[0], &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(app.TakeBoxes().size(), 1u);
  DatabaseTerminate();
  EXPECT_TRUE(Contains(StoreBytes(copy), record));
  std::error_code ec;
  fs::remove_all(copy, ec);
  setenv("QEL_WINDIR", (host + "/WINDOWS").c_str(), 1);
  ASSERT_EQ(DatabaseInit(app.win().c_str()), 1u);
}

}  // namespace
